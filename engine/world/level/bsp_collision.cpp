#include "engine/world/level/bsp_collision.h"

#include <algorithm>
#include <cmath>

#include "platform/gfxutil/maths.h"

namespace engine {

namespace {

using platform::gfx::Vector3;
namespace gu = platform::gfxutil;
using gu::operator+;
using gu::operator-;
using gu::operator*;

constexpr int kMaxSlideSteps = 5;
constexpr float kMinimumMove = 0.003f;
constexpr float kCloseDistance = 0.001f;

Vector3 Divide(const Vector3& a, const Vector3& b) { return {a.x / b.x, a.y / b.y, a.z / b.z}; }
Vector3 Times(const Vector3& a, const Vector3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
float Axis(const Vector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

bool BoxesOverlap(const Vector3& aLo, const Vector3& aHi, const Vector3& bLo, const Vector3& bHi) {
  return aLo.x <= bHi.x && bLo.x <= aHi.x && aLo.y <= bHi.y && bLo.y <= aHi.y && aLo.z <= bHi.z && bLo.z <= aHi.z;
}

// Whether the face can stop a sweep: polygons with at least one triangle
// (unless their shader is nonsolid without playerclip) and built patches.
bool Blocks(const BSPFaceData& face, const BSPShaderTable& shaders) {
  if (face.type == kBSPPatch) return face.patch >= 0;
  if (face.type != kBSPPolygon || face.vertexCount < 3 || face.indexCount < 3) return false;
  if (face.shader < 0) return true;
  const BSPShaderData& shader = shaders.shaders[static_cast<size_t>(face.shader)];
  return !shader.nonsolid || shader.playerclip;
}

// The blocking faces whose boxes meet the region (engine units) the sweep
// can reach; every blocking face of a level without face boxes.
void ListCandidates(const BSPLevelData& level, const BSPShaderTable& shaders, const Vector3& lo, const Vector3& hi,
                    BSPSweepScratch& scratch) {
  scratch.faces.clear();
  const bool boxes = level.faceBoxes.size() == level.faces.size();
  for (size_t f = 0; f < level.faces.size(); ++f) {
    if (!Blocks(level.faces[f], shaders)) continue;
    if (boxes) {
      const BSPBoxData& box = level.faceBoxes[f];
      if (!BoxesOverlap({box.min[0], box.min[1], box.min[2]}, {box.max[0], box.max[1], box.max[2]}, lo, hi)) continue;
    }
    scratch.faces.push_back(static_cast<int32_t>(f));
  }
}

// One slide step's state, in sweep space.
struct Packet {
  Vector3 position, velocity, unitVelocity;
  float speed = 0;
  float radius = 1;
  float best = 1;      // the first contact so far, as a fraction of the velocity
  float nearest = -1;  // the same as a distance along the velocity
  bool found = false;
  Vector3 contact;
  Vector3 reachLo, reachHi;  // the box the sphere sweeps through in this step
};

// The point of the triangle nearest to p.
Vector3 ClosestOnTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c) {
  const Vector3 ab = b - a, ac = c - a, ap = p - a;
  const float d1 = gu::Vec3Dot(ab, ap), d2 = gu::Vec3Dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return a;
  const Vector3 bp = p - b;
  const float d3 = gu::Vec3Dot(ab, bp), d4 = gu::Vec3Dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return b;
  const float vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
  const Vector3 cp = p - c;
  const float d5 = gu::Vec3Dot(ab, cp), d6 = gu::Vec3Dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return c;
  const float vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
  const float va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
  const float scale = 1.0f / (va + vb + vc);
  return a + ab * (vb * scale) + ac * (vc * scale);
}

// True when p, a point of the triangle's plane, lies inside the triangle.
bool InsideTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c) {
  const Vector3 v0 = b - a, v1 = c - a, v2 = p - a;
  const float d00 = gu::Vec3Dot(v0, v0), d01 = gu::Vec3Dot(v0, v1), d11 = gu::Vec3Dot(v1, v1);
  const float d20 = gu::Vec3Dot(v2, v0), d21 = gu::Vec3Dot(v2, v1);
  const float denominator = d00 * d11 - d01 * d01;
  if (!(denominator > 0)) return false;
  const float v = (d11 * d20 - d01 * d21) / denominator, w = (d00 * d21 - d01 * d20) / denominator;
  constexpr float kEdge = 1e-5f;
  return v >= -kEdge && w >= -kEdge && v + w <= 1 + kEdge;
}

// When a t^2 + b t + c (a > 0) first turns negative in [0, limit): its
// smaller root, or 0 when it is not positive already and falling.
bool EntryRoot(float a, float b, float c, float limit, float& t) {
  if (!(a > 0)) return false;
  if (c <= 0) {
    if (b >= 0 || !(0 < limit)) return false;
    t = 0;
    return true;
  }
  const float discriminant = b * b - 4 * a * c;
  if (discriminant < 0) return false;
  const float root = (-b - std::sqrt(discriminant)) / (2 * a);
  if (!(root >= 0 && root < limit)) return false;
  t = root;
  return true;
}

// The moving sphere against one triangle, from either side: the first time
// (a fraction of the velocity below best) at which it touches the
// triangle's face, one of its edges or corners. A sphere that already
// reaches into the triangle is stopped at once when it moves further in,
// and let go when it moves out.
bool SweepTriangle(const Packet& packet, const Vector3 corners[3], float& best, Vector3& contact) {
  const Vector3& a = corners[0];
  const Vector3& b = corners[1];
  const Vector3& c = corners[2];
  const Vector3 cross = gu::Vec3Cross(b - a, c - a);
  const float area = gu::Vec3Length(cross);
  if (!(area > 0)) return false;  // no face: its edges are those of the triangles around it
  const float r = packet.radius;
  const Vector3& p = packet.position;
  const Vector3& v = packet.velocity;
  const float skin = r * 1e-4f;

  Vector3 n = cross * (1.0f / area);
  float d0 = gu::Vec3Dot(n, p - a);
  if (d0 < 0) n = n * -1.0f, d0 = -d0;
  const float nv = gu::Vec3Dot(n, v);
  if (d0 + std::min(0.0f, nv) > r) return false;  // never within r of the plane in this step

  if (d0 < r - skin) {
    const Vector3 closest = ClosestOnTriangle(p, a, b, c);
    const Vector3 away = p - closest;
    if (gu::Vec3Dot(away, away) < (r - skin) * (r - skin)) {
      if (gu::Vec3Dot(away, v) >= 0) return false;
      best = 0;
      contact = closest;
      return true;
    }
  }
  // The face, where the sphere first reaches the plane (when it does
  // inside the triangle, nothing else of it is met before).
  if (d0 >= r - skin && nv < 0) {
    const float t = std::max(0.0f, (d0 - r) / -nv);
    if (t >= best) return false;
    const Vector3 onPlane = p + v * t - n * (d0 + nv * t);
    if (InsideTriangle(onPlane, a, b, c)) {
      best = t;
      contact = onPlane;
      return true;
    }
  }
  bool found = false;
  const float vv = gu::Vec3Dot(v, v);
  for (int i = 0; i < 3; ++i) {
    const Vector3 fromCorner = p - corners[i];
    float t;
    if (EntryRoot(vv, 2 * gu::Vec3Dot(v, fromCorner), gu::Vec3Dot(fromCorner, fromCorner) - r * r, best, t)) {
      best = t;
      contact = corners[i];
      found = true;
    }
  }
  // An edge: where the sphere first comes within r of the edge's line,
  // when that point of the line lies on the edge.
  for (int i = 0; i < 3; ++i) {
    const Vector3& from = corners[i];
    const Vector3 edge = corners[(i + 1) % 3] - from, toFrom = from - p;
    const float ee = gu::Vec3Dot(edge, edge), ev = gu::Vec3Dot(edge, v), ef = gu::Vec3Dot(edge, toFrom);
    float t;
    if (!EntryRoot(ee * vv - ev * ev, 2 * (ev * ef - ee * gu::Vec3Dot(v, toFrom)),
                   ee * gu::Vec3Dot(toFrom, toFrom) - ef * ef - ee * r * r, best, t))
      continue;
    const float along = (ev * t - ef) / ee;
    if (along < 0 || along > 1) continue;
    best = t;
    contact = from + edge * along;
    found = true;
  }
  return found;
}

void TestTriangle(Packet& packet, const Vector3 corners[3]) {
  for (int axis = 0; axis < 3; ++axis) {
    const float lo = std::min({Axis(corners[0], axis), Axis(corners[1], axis), Axis(corners[2], axis)});
    const float hi = std::max({Axis(corners[0], axis), Axis(corners[1], axis), Axis(corners[2], axis)});
    if (hi < Axis(packet.reachLo, axis) || lo > Axis(packet.reachHi, axis)) return;
  }
  Vector3 contact;
  if (!SweepTriangle(packet, corners, packet.best, contact)) return;
  packet.found = true;
  packet.nearest = packet.best * packet.speed;
  packet.contact = contact;
}

struct SweepSpace {
  bool ellipsoid = false;
  Vector3 radii;
  float radius = 1;
  Vector3 In(const Vector3& p) const { return ellipsoid ? Divide(p, radii) : p; }
};

void TestFaces(const BSPLevelData& level, const std::vector<int32_t>& candidates, const SweepSpace& space,
               Packet& packet) {
  auto position = [&space](const BSPVertexData& v) { return space.In(Vector3{v.x, v.y, v.z}); };
  const Vector3 end = packet.position + packet.velocity;
  const float grow = packet.radius * 1.01f;
  packet.reachLo = {std::min(packet.position.x, end.x) - grow, std::min(packet.position.y, end.y) - grow,
                    std::min(packet.position.z, end.z) - grow};
  packet.reachHi = {std::max(packet.position.x, end.x) + grow, std::max(packet.position.y, end.y) + grow,
                    std::max(packet.position.z, end.z) + grow};
  for (const int32_t f : candidates) {
    const BSPFaceData& face = level.faces[static_cast<size_t>(f)];
    if (face.type == kBSPPolygon) {
      const BSPVertexData* vertices = level.vertices.data() + face.firstVertex;
      for (int32_t i = 0; i + 2 < face.indexCount; i += 3) {
        Vector3 corners[3];
        for (int k = 0; k < 3; ++k)
          corners[k] = position(vertices[level.indices[static_cast<size_t>(face.firstIndex + i + k)]]);
        TestTriangle(packet, corners);
      }
    } else if (face.type == kBSPPatch && face.patch >= 0) {
      const BSPPatchData& patch = level.patches[static_cast<size_t>(face.patch)];
      for (size_t i = 0; i + 2 < patch.indices.size(); i += 3) {
        Vector3 corners[3];
        for (int k = 0; k < 3; ++k) corners[k] = position(patch.vertices[patch.indices[i + k]]);
        TestTriangle(packet, corners);
      }
    }
  }
}

}  // namespace

bool SweepBSPLevel(const BSPLevelData& level, const BSPShaderTable& shaders, const Vector3& start, const Vector3& end,
                   const Vector3& radii, Vector3& out, BSPSweepScratch& scratch) {
  SweepSpace space;
  space.ellipsoid = !(radii.x == radii.y && radii.y == radii.z);
  space.radii = radii;
  space.radius = space.ellipsoid ? 1.0f : radii.x;

  // No slide is longer than what was left of the move before it, so the
  // sphere stays within the move's length of the start (stretched by the
  // ellipsoid's longest over its shortest radius).
  const float largest = std::max({radii.x, radii.y, radii.z}), smallest = std::min({radii.x, radii.y, radii.z});
  const float stretch = space.ellipsoid && smallest > 0 ? largest / smallest : 1.0f;
  const float reach = gu::Vec3Length(end - start) * stretch + largest;
  ListCandidates(level, shaders, start - Vector3{reach, reach, reach}, start + Vector3{reach, reach, reach}, scratch);

  Vector3 position = space.In(start);
  Vector3 velocity = space.In(end) - position;
  bool hit = false;
  for (int step = 1;; ++step) {
    Packet packet;
    packet.position = position;
    packet.velocity = velocity;
    packet.speed = gu::Vec3Length(velocity);
    packet.unitVelocity = gu::Vec3Normalize(velocity);
    packet.radius = space.radius;
    if (step > kMaxSlideSteps || packet.speed < kMinimumMove) break;
    TestFaces(level, scratch.faces, space, packet);
    if (!packet.found) {
      position = position + packet.unitVelocity * (packet.speed - kCloseDistance);
      break;
    }
    hit = true;
    const Vector3 base = packet.nearest >= kCloseDistance
                             ? position + packet.unitVelocity * (packet.nearest - kCloseDistance)
                             : position;
    Vector3 destination = position + velocity;
    const Vector3 normal = gu::Vec3Normalize(base - packet.contact);
    const float nn = gu::Vec3Dot(normal, normal);
    const float t =
        std::fabs(nn) < 0.001f ? -1.0f : -(gu::Vec3Dot(normal, destination) - gu::Vec3Dot(normal, packet.contact)) / nn;
    destination = destination + normal * t;
    velocity = destination - packet.contact;
    position = base;
  }
  out = space.ellipsoid ? Times(position, radii) : position;
  return hit;
}

}  // namespace engine
