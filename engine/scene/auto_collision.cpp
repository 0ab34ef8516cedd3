#include "engine/scene/auto_collision.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/caller_numbers.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/numbered_table.h"
#include "engine/model/matrices.h"
#include "engine/scene/camera_internal.h"
#include "engine/scene/camera_module.h"
#include "engine/scene/object_collision.h"
#include "engine/scene/object_collision_internal.h"
#include "engine/scene/objects_module.h"
#include "platform/gfxutil/maths.h"

namespace engine::objects {

namespace gu = platform::gfxutil;
using gu::operator-;

namespace {

// The camera's box is this much taller than it is wide.
constexpr float kCameraHeightFactor = 3.3f;
constexpr int32_t kCameraBody = -1;

bool Differs(const Vector3& a, const Vector3& b) { return a.x != b.x || a.y != b.y || a.z != b.z; }

void PlaceRecord(ObjectData* o, const Vector3& position) {
  o->transform.position = position;
  o->transform.angles = {};
  model::UpdateObjectWorldMatrix(o);
}

// The records in the order both passes walk them: the camera's body first
// (number -1), then the objects in the order they were added.
struct Participants {
  ObjectData* cameraBody = nullptr;
  camera::CameraData* camera = nullptr;  // the body's camera while it takes part
  ObjectTable table;

  int32_t count() const { return table.inUseCount + 1; }
  // The record at place k (0 the camera's body) and its number; null for an
  // empty slot.
  ObjectData* at(int32_t k, int32_t* number) const {
    if (k == 0) {
      *number = kCameraBody;
      return cameraBody;
    }
    const int32_t n = table.inUse[k - 1];
    *number = n;
    return n >= 0 && n < table.arraySize ? table.objects[n] : nullptr;
  }
};

// The camera is looked up by number every frame, so a deleted camera is
// never read: its deletion ends the camera's automatic collision.
Participants Gather() {
  CollisionState& s = Collision();
  Participants p;
  p.table = InUseObjects();
  p.cameraBody = s.cameraRecord.get();
  ObjectData* body = p.cameraBody;
  if (body && body->bounds.collisionOn && AutomaticResponse(body) > 0) {
    p.camera = camera::GetCameraData(s.cameraNumber);
    if (p.camera == nullptr) {
      body->bounds.collisionOn = 0;
      AutomaticResponse(body) = 0;
    }
  }
  return p;
}

bool TakesPart(const ObjectData* o) { return o->bounds.collisionOn && !o->excluded; }

// ---- The broad phase ------------------------------------------------------------------
// A pair test finds a contact only where the two objects' reach spheres,
// about their positions, meet: the reach covers the axis-aligned box (scaled
// bounds about the position), the turned box (the box tests give up beyond
// 1.001 times the two bounding reaches, measured between the world matrices'
// places, which the reach bridges) and the collision sphere (about the
// cached or soon computed collision centre). A polygon test starts with the
// box test. Objects whose reach cannot be read off the frame's state (glued
// to a limb, given a world matrix or a pivot, bounds still to be computed)
// are candidates of every mover and test every object when they move.
struct Reach {
  double x = 0, y = 0, z = 0;
  double radius = 0;
  // The radius with room for rounding: two objects may meet when their
  // places are at most the sum of their slacks apart.
  double slack = 0;
  bool everywhere = false;
  bool listed = false;  // a collision object: a candidate at all
};

double Length(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }
double Larger(double a, double b) { return a > b ? a : b; }
double Extent(const Reach& r) { return Larger(std::fabs(r.x), Larger(std::fabs(r.y), std::fabs(r.z))); }

// A bound on the length of u turned by r; below 0 when r is not a pure
// linear map (its last row or column not those of the identity).
double TurnedLengthBound(const Vector3& u, const model::Matrix& r) {
  const auto& m = r.m;
  if (m[0][3] != 0.0f || m[1][3] != 0.0f || m[2][3] != 0.0f || m[3][0] != 0.0f || m[3][1] != 0.0f || m[3][2] != 0.0f ||
      m[3][3] != 1.0f)
    return -1;
  const auto row = [&](int i) { return Length(m[i][0], m[i][1], m[i][2]); };
  return std::fabs(u.x) * row(0) + std::fabs(u.y) * row(1) + std::fabs(u.z) * row(2);
}

Reach ReachOf(ObjectData* o) {
  const model::ObjectTransformData& t = o->transform;
  const model::CollisionData& b = o->bounds;
  Reach r;
  r.listed = true;
  r.x = t.position.x;
  r.y = t.position.y;
  r.z = t.position.z;
  if (t.glueObject != 0 || t.worldGiven || t.pivotOn || o->boundsChanged == 1) {
    r.everywhere = true;
    return r;
  }
  const Vector3& s = t.scale;
  const auto half = [&](float low, float high, float scale) { return 0.5 * (double(high) - double(low)) * scale; };
  const auto middle = [&](float low, float high, float scale) {
    return (double(low) + 0.5 * (double(high) - double(low))) * scale;
  };
  const double boxReach = Length(middle(b.boundsMin.x, b.boundsMax.x, s.x), middle(b.boundsMin.y, b.boundsMax.y, s.y),
                                 middle(b.boundsMin.z, b.boundsMax.z, s.z)) +
                          Length(half(b.boundsMin.x, b.boundsMax.x, s.x), half(b.boundsMin.y, b.boundsMax.y, s.y),
                                 half(b.boundsMin.z, b.boundsMax.z, s.z));
  const Vector3 world = WorldPosition(o);
  const double drift = Length(world.x - r.x, world.y - r.y, world.z - r.z);
  const double box = boxReach * 1.001 + drift + 1e-4;
  double centre = 0;
  if (CentreValid(o)) {
    centre = Length(b.collisionCentre.x, b.collisionCentre.y, b.collisionCentre.z);
  } else {
    // The centre the sphere test will compute: the bounds' centre scaled and
    // turned by the rebuilt rotation.
    const Vector3 u{b.boundsCentre.x * s.x, b.boundsCentre.y * s.y, b.boundsCentre.z * s.z};
    if (t.freeRotation) {
      centre = TurnedLengthBound(u, t.freeRotationMatrix);
    } else if (t.rotationOrder == 0 || t.rotationOrder == 1) {
      centre = std::fabs(u.x) + std::fabs(u.y) + std::fabs(u.z);
    } else {
      centre = TurnedLengthBound(u, t.rotationMatrix);
    }
    centre *= 1.001;
  }
  const double sphere = centre + std::fabs((double(s.x) + s.y + s.z) / 3.0 * b.collisionRadius) * 1.001 + 1e-4;
  r.radius = Larger(box, sphere);
  r.slack = r.radius * 1.001 + 5e-4 + 1e-5 * Extent(r);
  // Not a number anywhere makes the box tests' early outs fail: such an
  // object may touch anything.
  if (centre < 0 || !std::isfinite(box) || !std::isfinite(sphere) || !std::isfinite(r.slack) ||
      !std::isfinite(r.x + r.y + r.z))
    r.everywhere = true;
  return r;
}

bool MayMeet(const Reach& a, const Reach& b) {
  if (a.everywhere || b.everywhere) return true;
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  const double reach = a.slack + b.slack;
  return dx * dx + dy * dy + dz * dz <= reach * reach;
}

// The collision objects of the frame in cubic cells by position: the
// places sorted by cell, and an open-addressed table from a cell to its run
// of places. Objects wider than half a cell, those without a bound and
// movers put back since the grid was built are loose, checked by every
// query; many of the last make the grid be built again.
struct ContactGrid {
  double cell = 1;
  std::vector<Reach> reach;   // by place in the participants
  std::vector<uint64_t> key;  // the cell each place was sorted into, or kLoose
  std::vector<std::pair<uint64_t, int32_t>> sorted;
  struct Run {
    uint64_t key = 0;
    uint32_t begin = 0, end = 0;  // end 0: an empty slot
  };
  std::vector<Run> table;
  uint32_t shift = 64;
  std::vector<int32_t> loose;
  size_t putBack = 0;  // movers made loose since the last build
  std::vector<double> radii;
};

constexpr uint64_t kLoose = ~uint64_t{0};
constexpr int64_t kCellLimit = int64_t{1} << 20;

ContactGrid& FrameGrid() {
  static ContactGrid grid;
  return grid;
}

bool CellOf(const ContactGrid& g, double x, double y, double z, int64_t cell[3]) {
  const double v[3] = {x, y, z};
  for (int i = 0; i < 3; ++i) {
    const double f = std::floor(v[i] / g.cell);
    if (!(f > -kCellLimit && f < kCellLimit)) return false;
    cell[i] = static_cast<int64_t>(f);
  }
  return true;
}

uint64_t KeyOf(int64_t x, int64_t y, int64_t z) {
  return static_cast<uint64_t>(x + kCellLimit) << 42 | static_cast<uint64_t>(y + kCellLimit) << 21 |
         static_cast<uint64_t>(z + kCellLimit);
}

size_t SlotOf(const ContactGrid& g, uint64_t key) {
  return g.shift >= 64 ? 0 : static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> g.shift);
}

const ContactGrid::Run* FindRun(const ContactGrid& g, uint64_t key) {
  const size_t mask = g.table.size() - 1;
  for (size_t slot = SlotOf(g, key);; slot = (slot + 1) & mask) {
    const ContactGrid::Run& run = g.table[slot];
    if (run.end == 0) return nullptr;
    if (run.key == key) return &run;
  }
}

// Sorts the listed places with their reaches as they stand into cells.
void SortIntoCells(ContactGrid* g) {
  g->sorted.clear();
  g->loose.clear();
  g->putBack = 0;
  for (size_t k = 0; k < g->reach.size(); ++k) {
    const Reach& r = g->reach[k];
    g->key[k] = kLoose;
    if (!r.listed) continue;
    int64_t c[3];
    if (!r.everywhere && r.radius <= g->cell * 0.5 && CellOf(*g, r.x, r.y, r.z, c)) {
      g->key[k] = KeyOf(c[0], c[1], c[2]);
      g->sorted.emplace_back(g->key[k], static_cast<int32_t>(k));
    } else {
      g->loose.push_back(static_cast<int32_t>(k));
    }
  }
  std::sort(g->sorted.begin(), g->sorted.end());
  size_t slots = 8;
  uint32_t bits = 3;
  while (slots < 2 * g->sorted.size()) {
    slots *= 2;
    ++bits;
  }
  g->table.assign(slots, ContactGrid::Run{});
  g->shift = 64 - bits;
  for (size_t i = 0; i < g->sorted.size();) {
    size_t end = i + 1;
    while (end < g->sorted.size() && g->sorted[end].first == g->sorted[i].first) ++end;
    size_t slot = SlotOf(*g, g->sorted[i].first);
    while (g->table[slot].end != 0) slot = (slot + 1) & (slots - 1);
    g->table[slot] = {g->sorted[i].first, static_cast<uint32_t>(i), static_cast<uint32_t>(end)};
    i = end;
  }
}

void BuildGrid(const Participants& p, ContactGrid* g) {
  const auto count = static_cast<size_t>(p.count());
  g->reach.assign(count, Reach{});
  g->key.assign(count, kLoose);
  g->radii.clear();
  for (int32_t k = 0; k < p.count(); ++k) {
    int32_t number = 0;
    ObjectData* o = p.at(k, &number);
    if (o == nullptr || !o->bounds.collisionOn) continue;
    const Reach r = ReachOf(o);
    g->reach[static_cast<size_t>(k)] = r;
    if (!r.everywhere) g->radii.push_back(r.radius);
  }
  // Four times the middle radius: most objects sit in a cell, most queries
  // look at three cells a side.
  g->cell = 1;
  if (!g->radii.empty()) {
    const auto middle = g->radii.begin() + static_cast<std::ptrdiff_t>(g->radii.size() / 2);
    std::nth_element(g->radii.begin(), middle, g->radii.end());
    if (*middle > 1e-6) g->cell = 4 * *middle;
  }
  SortIntoCells(g);
}

// A mover put back mostly stays in its cell: it stays in its run then.
void MoveInGrid(ContactGrid* g, int32_t k, const Reach& r) {
  g->reach[static_cast<size_t>(k)] = r;
  uint64_t& key = g->key[static_cast<size_t>(k)];
  int64_t c[3];
  if (key != kLoose && !r.everywhere && r.radius <= g->cell * 0.5 && CellOf(*g, r.x, r.y, r.z, c) &&
      KeyOf(c[0], c[1], c[2]) == key)
    return;
  if (key != kLoose) {
    key = kLoose;
    g->loose.push_back(k);
    ++g->putBack;
  }
  if (g->putBack > 64 && g->putBack * 8 > g->reach.size()) SortIntoCells(g);
}

// The places that may touch the one at k, in participant order; returns
// the work it took (cells and places looked at).
size_t QueryGrid(const ContactGrid& g, int32_t k, std::vector<int32_t>* out) {
  out->clear();
  const Reach& m = g.reach[static_cast<size_t>(k)];
  size_t work = 0;
  const auto consider = [&](int32_t j) {
    ++work;
    if (MayMeet(m, g.reach[static_cast<size_t>(j)])) out->push_back(j);
  };
  // Objects in cells reach at most half a cell, and their slack is within
  // rounding room of that: the span holds every place MayMeet can accept.
  const double span = m.slack + (0.5 * g.cell) * 1.002 + 1e-3 + 2e-5 * (Extent(m) + m.slack + g.cell);
  int64_t low[3], high[3];
  const bool bounded = !m.everywhere && CellOf(g, m.x - span, m.y - span, m.z - span, low) &&
                       CellOf(g, m.x + span, m.y + span, m.z + span, high);
  const double cells =
      bounded ? double(high[0] - low[0] + 1) * double(high[1] - low[1] + 1) * double(high[2] - low[2] + 1) : 0.0;
  if (!bounded || cells > double(g.reach.size())) {
    for (size_t j = 0; j < g.reach.size(); ++j)
      if (g.reach[j].listed) consider(static_cast<int32_t>(j));
    return work + g.reach.size();
  }
  for (int64_t x = low[0]; x <= high[0]; ++x)
    for (int64_t y = low[1]; y <= high[1]; ++y)
      for (int64_t z = low[2]; z <= high[2]; ++z) {
        ++work;
        const uint64_t key = KeyOf(x, y, z);
        const ContactGrid::Run* run = FindRun(g, key);
        if (run == nullptr) continue;
        for (uint32_t i = run->begin; i < run->end; ++i) {
          const int32_t j = g.sorted[i].second;
          if (g.key[static_cast<size_t>(j)] == key) consider(j);
        }
      }
  for (int32_t j : g.loose) consider(j);
  std::sort(out->begin(), out->end());
  return work;
}

// A mover put back asks the grid again for the places after the one it met
// while its last question was at most this much work. In a crowd (a longer
// answer) it goes through the later places in turn instead, each tested
// against its reach as it then stands: the same places, in the same order,
// for at most the participants' count of reach tests however often it is
// put back, never more than the all-pairs pass looks at.
constexpr size_t kRequeryWork = 64;

// The last pair test that leaves results (both objects taking part) of the
// pass over all pairs.
struct LastCall {
  int32_t mover = -1, other = -1;
  bool operator==(const LastCall&) const = default;
};

LastCall LastPairOfAllPairs(const Participants& p) {
  const CollisionState& s = Collision();
  for (int32_t k = p.count() - 1; k >= 0; --k) {
    int32_t number = 0;
    ObjectData* m = p.at(k, &number);
    if (m == nullptr || !m->bounds.collisionOn || AutomaticResponse(m) <= 0 || MovedFlag(m) != 1 || !TakesPart(m))
      continue;
    for (int32_t j = p.count() - 1; j >= 0; --j) {
      int32_t other = 0;
      ObjectData* o = p.at(j, &other);
      if (o == nullptr || o == m || !TakesPart(o)) continue;
      if (number == kCameraBody && s.staticOnly == 1 && Differs(o->transform.position, o->transform.oldPosition))
        continue;
      return {k, j};
    }
  }
  return {};
}

}  // namespace

int32_t SetAutomaticObjectCollision(ObjectData* object, float radius, int32_t response) {
  if (radius > 0.0f) SetObjectRadius(object, radius);
  object->transform.oldPosition = object->transform.position;
  AutomaticResponse(object) = SaturatingAdd(response, 1);
  PushOutFlag(object) = 1;
  return AutomaticResponse(object);
}

void SetAutomaticCameraCollision(int32_t camera, float radius, int32_t response, int32_t staticOnly) {
  if (camera < 0 || camera > kMaxResourceNumber) {
    SetRunTimeError(errors::kCameraNumberIllegal);
    return;
  }
  camera::CameraData* c = camera::GetCameraData(camera);
  if (c == nullptr) {
    SetRunTimeError(errors::kCameraNotExist);
    return;
  }
  CollisionState& s = Collision();
  s.staticOnly = staticOnly;
  s.cameraNumber = camera;
  // A fresh body; its scale stays 1 so that its box has the size given.
  s.cameraRecord = std::make_unique<ObjectData>();
  ObjectData* body = s.cameraRecord.get();
  model::CollisionData& b = body->bounds;
  b.collisionRadius = radius;
  b.boundsMin = {-radius, -radius * kCameraHeightFactor, -radius};
  b.boundsMax = {radius, radius * kCameraHeightFactor, radius};
  b.boundsCentre = {};
  b.collisionOn = 1;
  b.collisionMode = 2;
  AxisAligned(body) = 1;
  AutomaticResponse(body) = SaturatingAdd(response, 1);
  PushOutFlag(body) = 0;
  body->visible = 0;
  PlaceRecord(body, c->position);
  body->transform.oldPosition = c->position;
  s.lastCameraPosition = c->position;
}

void StoreAutomaticCollisionPositions() {
  CollisionState& s = Collision();
  if (!s.systemOn) return;
  const Participants p = Gather();
  for (int32_t k = 0; k < p.count(); ++k) {
    int32_t number = 0;
    ObjectData* r = p.at(k, &number);
    if (r == nullptr) continue;
    model::ObjectTransformData& t = r->transform;
    if (r->bounds.collisionOn && AutomaticResponse(r) > 0) {
      MovedFlag(r) = 0;
      if (number == kCameraBody && p.camera) {
        PlaceRecord(r, p.camera->position);
        s.lastCameraPosition = p.camera->position;
      }
    }
    t.oldPosition = t.position;
    t.oldAngles = t.angles;
    t.oldFreeRotationMatrix = t.freeRotationMatrix;
  }
  s.positionsStored = 1;
}

void CorrectAutomaticCollisions() { CorrectAutomaticCollisions(PairSearch::kGrid); }

void CorrectAutomaticCollisions(PairSearch search) {
  CollisionState& s = Collision();
  if (!s.systemOn || !s.positionsStored) return;
  s.positionsStored = 0;
  const Participants p = Gather();
  ContactGrid& grid = FrameGrid();
  bool gridBuilt = false;
  std::vector<int32_t> candidates;
  LastCall last;
  for (int32_t k = 0; k < p.count(); ++k) {
    int32_t moverNumber = 0;
    ObjectData* m = p.at(k, &moverNumber);
    if (m == nullptr || !m->bounds.collisionOn || AutomaticResponse(m) <= 0) continue;
    model::ObjectTransformData& t = m->transform;
    const bool isCamera = moverNumber == kCameraBody;
    if (isCamera) {
      PlaceRecord(m, p.camera->position);
      if (Differs(t.position, s.lastCameraPosition)) MovedFlag(m) = 1;
    }
    if (MovedFlag(m) != 1) continue;
    // Nothing has changed before the first mover's tests (the camera's body,
    // the only record placed on its turn, comes first): the grid is built
    // from the frame's places here, once.
    if (search == PairSearch::kGrid && !gridBuilt) {
      BuildGrid(p, &grid);
      gridBuilt = true;
    }
    size_t queryWork = 0;
    const auto query = [&] {
      if (search == PairSearch::kGrid) {
        queryWork = QueryGrid(grid, k, &candidates);
        s.placesLookedAt += queryWork;
      } else {
        candidates.resize(static_cast<size_t>(p.count()));
        for (int32_t j = 0; j < p.count(); ++j) candidates[static_cast<size_t>(j)] = j;
      }
    };
    query();
    // walking: the later places in turn (next a place), else the candidates
    // (next a position among them).
    bool walking = false;
    for (size_t next = 0;;) {
      int32_t j = 0;
      if (walking) {
        if (next >= grid.reach.size()) break;
        j = static_cast<int32_t>(next++);
        ++s.placesLookedAt;
        const Reach& r = grid.reach[static_cast<size_t>(j)];
        if (!r.listed || !MayMeet(grid.reach[static_cast<size_t>(k)], r)) continue;
      } else {
        if (next >= candidates.size()) break;
        j = candidates[next++];
        ++s.placesLookedAt;
      }
      int32_t otherNumber = 0;
      ObjectData* o = p.at(j, &otherNumber);
      if (o == nullptr) continue;
      if (isCamera && s.staticOnly == 1 && Differs(o->transform.position, o->transform.oldPosition)) continue;
      if (o == m || !o->bounds.collisionOn) continue;
      if (TakesPart(m) && TakesPart(o)) last = {k, j};
      if (ObjectCollision(moverNumber, m, otherNumber, o) <= 0) continue;
      if (s.pushValid == 1 && AutomaticResponse(m) == 1) {
        t.position = t.position - s.push;
      } else {
        t.position = t.oldPosition;
      }
      const Vector3 turn = t.angles - t.oldAngles;
      if (std::fabs(turn.x) + std::fabs(turn.y) + std::fabs(turn.z) > 0.0f && m->bounds.collisionMode != 1) {
        t.angles = t.oldAngles;
        t.freeRotationMatrix = t.oldFreeRotationMatrix;
        UpdateObjectDirections(m);
        CentreValid(m) = 0;
      }
      s.pushValid = 1;
      // The next contact is tested (and the frame drawn) from the corrected
      // place: the mover's reach moves with it and the later candidates are
      // those of the new place.
      model::UpdateObjectWorldMatrix(m);
      if (isCamera) {
        camera::CameraData* c = camera::GetCameraData(s.cameraNumber);
        if (c) {
          c->position = t.position;
          camera::UpdateCameraView();
        }
      }
      if (search == PairSearch::kGrid) {
        MoveInGrid(&grid, k, ReachOf(m));
        if (walking || queryWork > kRequeryWork) {
          walking = true;
          next = static_cast<size_t>(j) + 1;
        } else {
          query();
          next = static_cast<size_t>(std::upper_bound(candidates.begin(), candidates.end(), j) - candidates.begin());
        }
      }
    }
  }
  // Every test leaves its push-out and caches behind, also a miss; the last
  // test of the pass over all pairs may have been a miss the grid never
  // made: made now, it leaves the same results.
  if (search == PairSearch::kGrid) {
    const LastCall expected = LastPairOfAllPairs(p);
    if (expected.mover >= 0 && !(expected == last)) {
      int32_t moverNumber = 0, otherNumber = 0;
      ObjectData* m = p.at(expected.mover, &moverNumber);
      ObjectData* o = p.at(expected.other, &otherNumber);
      ObjectCollision(moverNumber, m, otherNumber, o);
    }
  }
}

}  // namespace engine::objects
