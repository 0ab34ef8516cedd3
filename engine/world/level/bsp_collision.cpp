#include "engine/world/level/bsp_collision.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace engine {

namespace {

using platform::gfx::Vector3;

constexpr int kMaxSlideSteps = 5;
constexpr double kMinimumMove = 0.003;
constexpr double kCloseDistance = 0.001;

// Sweep space is worked in double: a move may be as long as a float holds
// (3e38 units), and its square and the contact-time quadratics of it stay
// finite and exact enough only there.
struct Vec {
  double x = 0, y = 0, z = 0;
};
Vec operator+(const Vec& a, const Vec& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(const Vec& a, const Vec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(const Vec& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Cross(const Vec& a, const Vec& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Length(const Vec& a) { return std::sqrt(Dot(a, a)); }
Vec Normalize(const Vec& a) {
  const double length = Length(a);
  if (!(length > 0) || !std::isfinite(length)) return {};
  return a * (1.0 / length);
}
double Axis(const Vec& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
Vec ToVec(const Vector3& v) { return {v.x, v.y, v.z}; }
bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
float ToFloat(double v) {
  return static_cast<float>(
      std::clamp(v, -double{std::numeric_limits<float>::max()}, double{std::numeric_limits<float>::max()}));
}

// Whether the face can stop a sweep: polygons with at least one triangle
// (unless their shader is nonsolid without playerclip) and built patches.
bool Blocks(const BSPFaceData& face, const BSPShaderTable& shaders) {
  if (!HasBSPCollisionTriangles(face)) return false;
  if (face.type == kBSPPatch || face.shader < 0) return true;
  const BSPShaderData& shader = shaders.shaders[static_cast<size_t>(face.shader)];
  return !shader.nonsolid || shader.playerclip;
}

// One slide step's state, in sweep space.
struct Packet {
  Vec position, velocity, unitVelocity;
  double speed = 0;
  double radius = 1;
  double best = 1;      // the first contact so far, as a fraction of the velocity
  double nearest = -1;  // the same as a distance along the velocity
  bool found = false;
  Vec contact;
  Vec reachLo, reachHi;  // the box the sphere sweeps through in this step
};

// The point of the triangle nearest to p.
Vec ClosestOnTriangle(const Vec& p, const Vec& a, const Vec& b, const Vec& c) {
  const Vec ab = b - a, ac = c - a, ap = p - a;
  const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return a;
  const Vec bp = p - b;
  const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return b;
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
  const Vec cp = p - c;
  const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return c;
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
  const double scale = 1.0 / (va + vb + vc);
  return a + ab * (vb * scale) + ac * (vc * scale);
}

// True when p, a point of the triangle's plane, lies inside the triangle.
bool InsideTriangle(const Vec& p, const Vec& a, const Vec& b, const Vec& c) {
  const Vec v0 = b - a, v1 = c - a, v2 = p - a;
  const double d00 = Dot(v0, v0), d01 = Dot(v0, v1), d11 = Dot(v1, v1);
  const double d20 = Dot(v2, v0), d21 = Dot(v2, v1);
  const double denominator = d00 * d11 - d01 * d01;
  if (!(denominator > 0)) return false;
  const double v = (d11 * d20 - d01 * d21) / denominator, w = (d00 * d21 - d01 * d20) / denominator;
  constexpr double kEdge = 1e-5;
  return v >= -kEdge && w >= -kEdge && v + w <= 1 + kEdge;
}

// When a t^2 + b t + c (a > 0) first turns negative in [0, limit): its
// smaller root (in the form that loses nothing when the two terms nearly
// cancel), or 0 when it is not positive already and falling.
bool EntryRoot(double a, double b, double c, double limit, double& t) {
  if (!(a > 0)) return false;
  if (c <= 0) {
    if (b >= 0 || !(0 < limit)) return false;
    t = 0;
    return true;
  }
  if (b >= 0) return false;  // moving away: both roots lie behind
  const double discriminant = b * b - 4 * a * c;
  if (discriminant < 0) return false;
  const double root = 2 * c / (-b + std::sqrt(discriminant));
  if (!(root >= 0 && root < limit)) return false;
  t = root;
  return true;
}

// What the moving sphere meets of one triangle, from either side: the first
// time (a fraction of the velocity below 1) at which it touches the
// triangle's face, one of its edges or corners, and where. A sphere that
// already reaches into the triangle is stopped at once when it moves
// further in (embedded), and let go when it moves out.
struct TriangleContact {
  bool met = false, embedded = false;
  double time = 1;
  Vec point;
};

TriangleContact MeetTriangleAnywhere(const Packet& packet, const Vec corners[3]);

// Whether the sphere's centre at the time lies within the triangle's box
// grown by the radius (and the inside test's tolerance, a hundred-thousandth
// of its sides): where any true contact puts it. A contact found elsewhere
// is one the arithmetic made up of a sliver of a triangle (whose inside test
// can take a point far off it), and is no contact.
bool CentreNear(const Packet& packet, const Vec corners[3], double time) {
  if (!(packet.radius > 0)) return true;
  const Vec centre = packet.position + packet.velocity * time;
  double lo[3], hi[3], extent = 0;
  for (int axis = 0; axis < 3; ++axis) {
    lo[axis] = std::min({Axis(corners[0], axis), Axis(corners[1], axis), Axis(corners[2], axis)});
    hi[axis] = std::max({Axis(corners[0], axis), Axis(corners[1], axis), Axis(corners[2], axis)});
    extent = std::max(extent, hi[axis] - lo[axis]);
  }
  const double grow = packet.radius * 1.01 + extent * 1e-4;
  for (int axis = 0; axis < 3; ++axis)
    if (Axis(centre, axis) < lo[axis] - grow || Axis(centre, axis) > hi[axis] + grow) return false;
  return true;
}

TriangleContact MeetTriangle(const Packet& packet, const Vec corners[3]) {
  TriangleContact met = MeetTriangleAnywhere(packet, corners);
  if (met.met && !CentreNear(packet, corners, met.time)) met = TriangleContact{};
  return met;
}

TriangleContact MeetTriangleAnywhere(const Packet& packet, const Vec corners[3]) {
  TriangleContact met;
  const Vec& a = corners[0];
  const Vec& b = corners[1];
  const Vec& c = corners[2];
  const Vec cross = Cross(b - a, c - a);
  const double area = Length(cross);
  if (!(area > 0)) return met;  // no face: its edges are those of the triangles around it
  const double r = packet.radius;
  const Vec& p = packet.position;
  const Vec& v = packet.velocity;
  const double skin = r * 1e-4;

  Vec n = cross * (1.0 / area);
  double d0 = Dot(n, p - a);
  if (d0 < 0) n = n * -1.0, d0 = -d0;
  const double nv = Dot(n, v);
  if (d0 + std::min(0.0, nv) > r) return met;  // never within r of the plane in this step

  if (d0 < r - skin) {
    const Vec closest = ClosestOnTriangle(p, a, b, c);
    const Vec away = p - closest;
    if (Dot(away, away) < (r - skin) * (r - skin)) {
      if (Dot(away, v) >= 0) return met;
      met.met = met.embedded = true;
      met.time = 0;
      met.point = closest;
      return met;
    }
  }
  // The face, where the sphere first reaches the plane (when it does
  // inside the triangle, nothing else of it is met before).
  if (d0 >= r - skin && nv < 0) {
    const double t = std::max(0.0, (d0 - r) / -nv);
    if (t >= met.time) return met;
    const Vec onPlane = p + v * t - n * (d0 + nv * t);
    if (InsideTriangle(onPlane, a, b, c)) {
      met.met = true;
      met.time = t;
      met.point = onPlane;
      return met;
    }
  }
  const double vv = Dot(v, v);
  for (int i = 0; i < 3; ++i) {
    const Vec fromCorner = p - corners[i];
    double t;
    if (EntryRoot(vv, 2 * Dot(v, fromCorner), Dot(fromCorner, fromCorner) - r * r, met.time, t)) {
      met.met = true;
      met.time = t;
      met.point = corners[i];
    }
  }
  // An edge: where the sphere first comes within r of the edge's line,
  // when that point of the line lies on the edge.
  for (int i = 0; i < 3; ++i) {
    const Vec& from = corners[i];
    const Vec edge = corners[(i + 1) % 3] - from, toFrom = from - p;
    const double ee = Dot(edge, edge), ev = Dot(edge, v), ef = Dot(edge, toFrom);
    double t;
    if (!EntryRoot(ee * vv - ev * ev, 2 * (ev * ef - ee * Dot(v, toFrom)),
                   ee * Dot(toFrom, toFrom) - ef * ef - ee * r * r, met.time, t))
      continue;
    const double along = (ev * t - ef) / ee;
    if (along < 0 || along > 1) continue;
    met.met = true;
    met.time = t;
    met.point = from + edge * along;
  }
  return met;
}

// Whether what a triangle meets becomes the step's first contact when the
// first so far is at best: a triangle the sphere reaches into always does
// (the last of them in the sweep's order stands); any other when it is met
// before best (the first in the sweep's order of the equally near stands).
// Each triangle's contact is its own, whatever was met before it, so the
// triangles of a step may be met in any order and the contact found as
// though they were taken in the sweep's order.
bool Takes(const TriangleContact& met, double best) { return met.embedded || (met.met && met.time < best); }
void Take(Packet& packet, const TriangleContact& met) {
  packet.best = met.time;
  packet.found = true;
  packet.nearest = packet.best * packet.speed;
  packet.contact = met.point;
}

// Whether the triangle's box meets the box the sphere sweeps through in
// the step; no triangle outside it is met.
bool InReach(const Packet& packet, const Vec corners[3]) {
  for (int axis = 0; axis < 3; ++axis) {
    const double lo = std::min({Axis(corners[0], axis), Axis(corners[1], axis), Axis(corners[2], axis)});
    const double hi = std::max({Axis(corners[0], axis), Axis(corners[1], axis), Axis(corners[2], axis)});
    if (hi < Axis(packet.reachLo, axis) || lo > Axis(packet.reachHi, axis)) return false;
  }
  return true;
}

void TestTriangle(Packet& packet, const Vec corners[3]) {
  if (!InReach(packet, corners)) return;
  const TriangleContact met = MeetTriangle(packet, corners);
  if (Takes(met, packet.best)) Take(packet, met);
}

struct SweepSpace {
  bool ellipsoid = false;
  Vec radii;
  double radius = 1;
  Vec In(const Vec& p) const { return ellipsoid ? Vec{p.x / radii.x, p.y / radii.y, p.z / radii.z} : p; }
  Vec Out(const Vec& p) const { return ellipsoid ? Vec{p.x * radii.x, p.y * radii.y, p.z * radii.z} : p; }
  // Whether a box (engine units) lies wholly outside the step's reach on
  // an axis. Its bounds go into sweep space as the corners within it do,
  // so every triangle inside it is one TestTriangle passes over too; a
  // bound that is not a number passes nothing over.
  bool Misses(const BSPBoxData& box, const Packet& packet) const {
    for (int axis = 0; axis < 3; ++axis) {
      const double scale = Axis(radii, axis);
      const double a = ellipsoid ? box.min[axis] / scale : box.min[axis];
      const double b = ellipsoid ? box.max[axis] / scale : box.max[axis];
      const double lo = Axis(packet.reachLo, axis), hi = Axis(packet.reachHi, axis);
      if ((a < lo && b < lo) || (a > hi && b > hi)) return true;
    }
    return false;
  }
};

// Where the step first comes near enough to a box (engine units) for any
// triangle inside it to be met: the fraction of the velocity at which the
// sphere's centre enters the box grown by the radius (and by what the
// triangle test's own tolerances and rounding can add), or nothing when it
// never does in this step. Only for a step whose numbers are all finite.
std::optional<double> EntryInto(const BSPBoxData& box, const SweepSpace& space, const Packet& packet) {
  double lo[3], hi[3], extent = 0, magnitude = 0;
  for (int axis = 0; axis < 3; ++axis) {
    const double scale = Axis(space.radii, axis);
    const double a = space.ellipsoid ? box.min[axis] / scale : box.min[axis];
    const double b = space.ellipsoid ? box.max[axis] / scale : box.max[axis];
    lo[axis] = std::min(a, b), hi[axis] = std::max(a, b);
    if (!std::isfinite(lo[axis]) || !std::isfinite(hi[axis])) return 0.0;
    extent = std::max(extent, hi[axis] - lo[axis]);
    const double p = Axis(packet.position, axis), q = p + Axis(packet.velocity, axis);
    magnitude = std::max({magnitude, std::fabs(lo[axis]), std::fabs(hi[axis]), std::fabs(p), std::fabs(q)});
  }
  // A contact counts only with the centre so near a triangle inside (see
  // CentreNear); a little more for the rounding of the times.
  const double grow = packet.radius * 1.01 + extent * 1e-4 + magnitude * 1e-9;
  double enter = 0, leave = 1;
  for (int axis = 0; axis < 3; ++axis) {
    const double p = Axis(packet.position, axis), v = Axis(packet.velocity, axis);
    const double from = lo[axis] - grow, to = hi[axis] + grow;
    if (v == 0) {
      if (p < from || p > to) return std::nullopt;
      continue;
    }
    double t0 = (from - p) / v, t1 = (to - p) / v;
    if (t0 > t1) std::swap(t0, t1);
    enter = std::max(enter, t0);
    leave = std::min(leave, t1);
    if (enter > leave) return std::nullopt;
  }
  return enter;
}

// What a step met among the triangles of the tree, whatever order they
// were met in: the contact the sweep's order would take (see Takes): the
// last in that order of the triangles the sphere reaches into, else the
// nearest contact, the first in that order of the equally near.
struct FirstContact {
  bool found = false, embedded = false;
  double time = 1;
  uint32_t triangle = 0;
  Vec point;

  void Offer(uint32_t number, const TriangleContact& met) {
    if (!met.met || (embedded && !met.embedded)) return;
    const bool first = met.embedded ? !embedded || number > triangle
                                    : !found || met.time < time || (met.time == time && number < triangle);
    if (!first) return;
    found = true, embedded = met.embedded, time = met.time, triangle = number, point = met.point;
  }
};

// The corners of the face's triangle whose corners start at first, in sweep space.
void Corners(const BSPLevelData& level, const BSPFaceData& face, uint32_t first, const SweepSpace& space,
             Vec corners[3]) {
  for (int k = 0; k < 3; ++k) {
    const BSPVertexData& v = BSPCollisionCorner(level, face, first, k);
    corners[k] = space.In(Vec{v.x, v.y, v.z});
  }
}

// Meets the triangle of the tree when its face blocks.
void MeetTreeTriangle(const BSPLevelData& level, const BSPShaderTable& shaders, const SweepSpace& space,
                      uint32_t number, const Packet& packet, BSPSweepScratch& scratch, FirstContact& first) {
  const BSPCollisionTriangle& triangle = level.collision.triangles[number];
  const BSPFaceData& face = level.faces[static_cast<size_t>(triangle.face)];
  if (!Blocks(face, shaders)) return;
  Vec corners[3];
  Corners(level, face, triangle.first, space, corners);
  ++scratch.trianglesTested;
  if (InReach(packet, corners)) first.Offer(number, MeetTriangle(packet, corners));
}

// The step against the triangles of the level's tree that it can reach,
// with the contact the test of every triangle in the sweep's order finds.
// The leaves are taken in the order the step reaches them, and the search
// ends at the first leaf it reaches only after the first contact so far
// (nothing in it can be met before). A step whose numbers are not all
// finite takes every leaf its box reaches.
void TestTree(const BSPLevelData& level, const BSPShaderTable& shaders, const SweepSpace& space, Packet& packet,
              BSPSweepScratch& scratch) {
  const BSPCollisionTree& tree = level.collision;
  FirstContact first;
  const auto leaf = [&](const BSPCollisionNode& node) {
    for (uint32_t i = node.first; i < node.first + node.count; ++i)
      MeetTreeTriangle(level, shaders, space, tree.order[i], packet, scratch, first);
  };
  const bool ordered = packet.radius > 0 && std::isfinite(packet.radius) && std::isfinite(Length(packet.position)) &&
                       std::isfinite(Length(packet.velocity));
  if (!ordered) {
    std::vector<uint32_t>& stack = scratch.stack;
    stack.assign(1, 0);
    while (!stack.empty()) {
      const uint32_t at = stack.back();
      stack.pop_back();
      ++scratch.boxesVisited;
      const BSPCollisionNode& node = tree.nodes[at];
      if (space.Misses(node.box, packet)) continue;
      if (node.count > 0) {
        leaf(node);
      } else {
        stack.push_back(node.second);
        stack.push_back(at + 1);
      }
    }
  } else {
    // Nodes by the fraction of the step at which it reaches them, nearest
    // first (the first in the tree among equally near ones).
    using Entry = std::pair<double, uint32_t>;
    std::vector<Entry>& queue = scratch.queue;
    queue.clear();
    const auto later = [](const Entry& a, const Entry& b) {
      return a.first > b.first || (a.first == b.first && a.second > b.second);
    };
    const auto reach = [&](uint32_t at) {
      ++scratch.boxesVisited;
      const BSPCollisionNode& node = tree.nodes[at];
      if (space.Misses(node.box, packet)) return;
      const std::optional<double> entry = EntryInto(node.box, space, packet);
      if (!entry) return;
      queue.push_back({*entry, at});
      std::push_heap(queue.begin(), queue.end(), later);
    };
    reach(0);
    while (!queue.empty()) {
      const Entry next = queue.front();
      if (first.found && next.first > first.time) break;
      std::pop_heap(queue.begin(), queue.end(), later);
      queue.pop_back();
      const BSPCollisionNode& node = tree.nodes[next.second];
      if (node.count > 0) {
        leaf(node);
      } else {
        reach(next.second + 1);
        reach(node.second);
      }
    }
  }
  if (first.found) Take(packet, {true, first.embedded, first.time, first.point});
}

void TestFaces(const BSPLevelData& level, const BSPShaderTable& shaders, const SweepSpace& space, Packet& packet,
               BSPSweepScratch& scratch) {
  const Vec end = packet.position + packet.velocity;
  const double grow = packet.radius * 1.01;
  packet.reachLo = {std::min(packet.position.x, end.x) - grow, std::min(packet.position.y, end.y) - grow,
                    std::min(packet.position.z, end.z) - grow};
  packet.reachHi = {std::max(packet.position.x, end.x) + grow, std::max(packet.position.y, end.y) + grow,
                    std::max(packet.position.z, end.z) + grow};
  if (level.collision.faces == level.faces.size()) {
    if (!level.collision.nodes.empty()) TestTree(level, shaders, space, packet, scratch);
    return;
  }
  // No tree made for these faces: every triangle, in order.
  for (const BSPFaceData& face : level.faces) {
    if (!Blocks(face, shaders)) continue;
    const uint32_t triangles = BSPCollisionTriangleCount(level, face);
    for (uint32_t t = 0; t < triangles; ++t) {
      Vec corners[3];
      Corners(level, face, 3 * t, space, corners);
      ++scratch.trianglesTested;
      TestTriangle(packet, corners);
    }
  }
}

// The planes a sweep has met, as unit normals pointing back at the sphere.
struct MetPlanes {
  Vec normal[kMaxSlideSteps];
  int count = 0;

  void Add(const Vec& n) {
    for (int i = 0; i < count; ++i)
      if (Dot(normal[i], n) > 1 - 1e-9) return;  // the same plane again
    if (count < kMaxSlideSteps) normal[count++] = n;
  }
  // Whether v runs into a plane met (other than skip a and b).
  bool Enters(const Vec& v, int a, int b) const {
    const double tolerance = 1e-9 * Length(v);
    for (int i = 0; i < count; ++i)
      if (i != a && i != b && Dot(v, normal[i]) < -tolerance) return true;
    return false;
  }
  // The slide's velocity kept out of every plane met so far: as it is when
  // it runs into none, else along the one plane or the crease of two that
  // leaves it clear of the others; nothing when no such way is left, or
  // when the way left turns back against the move's own direction.
  Vec Clip(const Vec& v, const Vec& travel) const {
    Vec clipped = v;
    bool clear = !Enters(v, -1, -1);
    for (int i = 0; !clear && i < count; ++i) {
      clipped = v - normal[i] * Dot(v, normal[i]);
      clear = !Enters(clipped, i, -1);
    }
    for (int i = 0; !clear && i < count; ++i) {
      for (int j = i + 1; !clear && j < count; ++j) {
        const Vec crease = Cross(normal[i], normal[j]);
        if (Length(crease) < 1e-6) continue;
        const Vec along = Normalize(crease);
        clipped = along * Dot(along, v);
        clear = !Enters(clipped, i, j);
      }
    }
    if (!clear || !(Dot(clipped, travel) > 0)) return {};
    return clipped;
  }
};

}  // namespace

bool SweepBSPLevel(const BSPLevelData& level, const BSPShaderTable& shaders, const Vector3& start, const Vector3& end,
                   const Vector3& radii, Vector3& out, BSPSweepScratch& scratch) {
  // A move from or to no point, or of no size, cannot be followed: it ends
  // where it started, having met nothing.
  out = start;
  scratch.trianglesTested = scratch.boxesVisited = 0;
  if (!Finite(start) || !Finite(end) || !Finite(radii)) return false;
  SweepSpace space;
  space.ellipsoid = !(radii.x == radii.y && radii.y == radii.z);
  space.radii = ToVec(radii);
  space.radius = space.ellipsoid ? 1.0 : radii.x;

  Vec position = space.In(ToVec(start));
  Vec velocity = space.In(ToVec(end)) - position;
  const Vec travel = velocity;
  MetPlanes planes;
  bool hit = false;
  for (int step = 1; step <= kMaxSlideSteps; ++step) {
    Packet packet;
    packet.position = position;
    packet.velocity = velocity;
    packet.speed = Length(velocity);
    packet.radius = space.radius;
    // The move itself is swept however short it is (else slow steps would
    // each stand, and creep through a wall); a slide too short to follow
    // ends where it is.
    if (!(packet.speed > 0) || (step > 1 && packet.speed < kMinimumMove)) break;
    packet.unitVelocity = velocity * (1.0 / packet.speed);
    TestFaces(level, shaders, space, packet, scratch);
    if (!packet.found) {
      // A move shorter than the minimum that meets nothing is left as it is.
      if (packet.speed >= kMinimumMove) position = position + packet.unitVelocity * (packet.speed - kCloseDistance);
      break;
    }
    hit = true;
    const Vec base = packet.nearest >= kCloseDistance
                         ? position + packet.unitVelocity * (packet.nearest - kCloseDistance)
                         : position;
    Vec destination = position + velocity;
    const Vec normal = Normalize(base - packet.contact);
    const double nn = Dot(normal, normal);
    const double t = std::fabs(nn) < 0.001 ? -1.0 : -(Dot(normal, destination) - Dot(normal, packet.contact)) / nn;
    destination = destination + normal * t;
    position = base;
    // The next step slides along this plane, and stays out of the planes
    // met before: a slide into a corner ends there, never carried back.
    if (nn >= 0.001) planes.Add(normal);
    velocity = planes.Clip(destination - packet.contact, travel);
  }
  const Vec result = space.Out(position);
  if (!std::isfinite(result.x) || !std::isfinite(result.y) || !std::isfinite(result.z)) return true;
  out = {ToFloat(result.x), ToFloat(result.y), ToFloat(result.z)};
  return hit;
}

}  // namespace engine
