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

// A node's or leaf's integer box in level units, in engine units and axes.
void EngineBox(const int32_t mins[3], const int32_t maxs[3], float grow, Vector3& lo, Vector3& hi) {
  lo = {mins[0] * kBSPUnitScale - grow, mins[2] * kBSPUnitScale - grow, mins[1] * kBSPUnitScale - grow};
  hi = {maxs[0] * kBSPUnitScale + grow, maxs[2] * kBSPUnitScale + grow, maxs[1] * kBSPUnitScale + grow};
}

struct Sweep {
  const BSPLevelData& level;
  const BSPShaderTable& shaders;
  std::vector<uint8_t>& candidates;
  Vector3 start, end;
  float grow = 0;

  bool BoxReached(const int32_t mins[3], const int32_t maxs[3]) const {
    Vector3 lo, hi;
    EngineBox(mins, maxs, grow, lo, hi);
    return BoxBoundProbe(lo, hi, start, end - start) && BoxBoundProbe(lo, hi, end, start - end);
  }
  bool Blocks(const BSPFaceData& face) const {
    if (face.type == kBSPPatch) return face.patch >= 0;
    if (face.type != kBSPPolygon) return false;
    if (face.shader < 0) return true;
    const BSPShaderData& shader = shaders.shaders[static_cast<size_t>(face.shader)];
    return !shader.nonsolid || shader.playerclip;
  }
  // Visits the tree without recursion: a damaged tree could be deep.
  void MarkCandidates() {
    if (level.nodes.empty()) return;
    std::vector<int32_t> pending{0};
    std::vector<uint8_t> visited(level.nodes.size(), 0);
    while (!pending.empty()) {
      const int32_t child = pending.back();
      pending.pop_back();
      if (child >= 0) {
        const BSPNodeData& node = level.nodes[static_cast<size_t>(child)];
        if (visited[static_cast<size_t>(child)]++ || !BoxReached(node.mins, node.maxs)) continue;
        pending.push_back(node.children[0]);
        pending.push_back(node.children[1]);
        continue;
      }
      const BSPLeafData& leaf = level.leafs[static_cast<size_t>(-(child + 1))];
      if (!BoxReached(leaf.mins, leaf.maxs)) continue;
      for (int32_t i = 0; i < leaf.leafFaceCount; ++i) {
        const int32_t face = level.leafFaces[static_cast<size_t>(leaf.firstLeafFace + i)];
        if (Blocks(level.faces[static_cast<size_t>(face)])) candidates[static_cast<size_t>(face)] = 1;
      }
    }
  }
};

// One slide step's state, in sweep space.
struct Packet {
  Vector3 position, velocity, unitVelocity;
  float speed = 0;
  float radius = 1;
  float nearest = -1;
  bool found = false;
  Vector3 contact;
};

Vector3 ClosestOnEdge(const Vector3& a, const Vector3& b, const Vector3& p) {
  const Vector3 ab = b - a;
  const float length2 = gu::Vec3Dot(ab, ab);
  if (length2 <= 0) return a;
  const float t = std::clamp(gu::Vec3Dot(p - a, ab) / length2, 0.0f, 1.0f);
  return a + ab * t;
}

// The sum of the angles the point sees the corners under is a full turn
// when it lies inside the triangle.
bool InsideTriangle(const Vector3& p, const Vector3 corners[3]) {
  float angles = 0;
  for (int i = 0; i < 3; ++i) {
    const Vector3 a = gu::Vec3Normalize(corners[i] - p), b = gu::Vec3Normalize(corners[(i + 1) % 3] - p);
    angles += std::acos(std::clamp(gu::Vec3Dot(a, b), -1.0f, 1.0f));
  }
  return std::fabs(angles - 6.28f) < 0.01f;
}

void TestTriangle(Packet& packet, const Vector3 corners[3], const Vector3& normal) {
  const Vector3& a = corners[0];
  const Vector3 q = packet.position - normal * packet.radius;
  const float dist = gu::Vec3Dot(normal, q - a);
  if (dist > packet.speed || dist < -2 * packet.radius) return;
  const Vector3 direction = dist < 0 ? normal * packet.radius : packet.velocity;
  const float denominator = gu::Vec3Dot(normal, direction);
  if (std::fabs(denominator) < 0.00001f) return;
  const float t = gu::Vec3Dot(normal, a - q) / denominator;
  if (!(t > 0 && t <= 1)) return;
  const Vector3 onPlane = q + direction * t;

  Vector3 contact, back;
  if (InsideTriangle(onPlane, corners)) {
    contact = onPlane;
    back = packet.unitVelocity * -1.0f;
  } else {
    float best = -1;
    Vector3 edge;
    for (int i = 0; i < 3; ++i) {
      const Vector3 from = corners[i], to = corners[(i + 1) % 3];
      const Vector3 point = ClosestOnEdge(from, to, onPlane);
      const Vector3 d = point - onPlane;
      const float distance2 = gu::Vec3Dot(d, d);
      if (best < 0 || distance2 < best) best = distance2, contact = point, edge = to - from;
    }
    back = gu::Vec3Normalize(gu::Vec3Cross(edge, gu::Vec3Cross(packet.unitVelocity, edge))) * -1.0f;
  }
  // The ray back from the contact towards the sphere where it stands.
  const Vector3 toSphere = packet.position - contact;
  const float c = gu::Vec3Length(toSphere), v = gu::Vec3Dot(toSphere, back);
  const float d = packet.radius * packet.radius - (c * c - v * v);
  if (d < 0) return;
  const float distance = v - std::sqrt(d);
  if (distance < 0 || distance > packet.speed) return;
  if (packet.found && distance >= packet.nearest) return;
  packet.found = true;
  packet.nearest = distance;
  packet.contact = contact;
}

struct SweepSpace {
  bool ellipsoid = false;
  Vector3 radii;
  float radius = 1;
  Vector3 In(const Vector3& p) const { return ellipsoid ? Divide(p, radii) : p; }
  Vector3 Normal(const Vector3& n) const { return ellipsoid ? gu::Vec3Normalize(Times(n, radii)) : n; }
};

void TestFaces(const BSPLevelData& level, const std::vector<uint8_t>& candidates, const SweepSpace& space,
               Packet& packet) {
  auto position = [](const BSPVertexData& v) { return Vector3{v.x, v.y, v.z}; };
  for (size_t f = 0; f < level.faces.size(); ++f) {
    if (!candidates[f]) continue;
    const BSPFaceData& face = level.faces[f];
    if (face.type == kBSPPolygon) {
      const BSPVertexData& first = level.vertices[static_cast<size_t>(face.firstVertex)];
      const Vector3 normal = space.Normal({first.nx, first.ny, first.nz});
      for (int32_t i = 0; i + 2 < face.indexCount; i += 3) {
        Vector3 corners[3];
        for (int k = 0; k < 3; ++k) {
          const uint32_t index = level.indices[static_cast<size_t>(face.firstIndex + i + k)];
          corners[k] = space.In(position(level.vertices[static_cast<size_t>(face.firstVertex) + index]));
        }
        TestTriangle(packet, corners, normal);
      }
    } else if (face.type == kBSPPatch && face.patch >= 0) {
      const BSPPatchData& patch = level.patches[static_cast<size_t>(face.patch)];
      for (size_t i = 0; i + 2 < patch.indices.size(); i += 3) {
        Vector3 world[3], corners[3];
        for (int k = 0; k < 3; ++k) {
          world[k] = position(patch.vertices[patch.indices[i + k]]);
          corners[k] = space.In(world[k]);
        }
        const Vector3 normal = space.Normal(gu::Vec3Normalize(gu::Vec3Cross(world[1] - world[0], world[2] - world[0])));
        TestTriangle(packet, corners, normal);
      }
    }
  }
}

}  // namespace

bool BoxBoundProbe(const Vector3& min, const Vector3& max, const Vector3& origin, const Vector3& direction) {
  const float o[3] = {origin.x, origin.y, origin.z}, d[3] = {direction.x, direction.y, direction.z};
  const float lo[3] = {min.x, min.y, min.z}, hi[3] = {max.x, max.y, max.z};
  float enter = 0, leave = INFINITY;
  for (int k = 0; k < 3; ++k) {
    if (d[k] == 0) {
      if (o[k] < lo[k] || o[k] > hi[k]) return false;
      continue;
    }
    float t0 = (lo[k] - o[k]) / d[k], t1 = (hi[k] - o[k]) / d[k];
    if (t0 > t1) std::swap(t0, t1);
    enter = std::max(enter, t0);
    leave = std::min(leave, t1);
    if (enter > leave) return false;
  }
  return true;
}

bool SweepBSPLevel(const BSPLevelData& level, const BSPShaderTable& shaders, const Vector3& start, const Vector3& end,
                   const Vector3& radii, Vector3& out, BSPSweepScratch& scratch) {
  scratch.candidates.assign(level.faces.size(), 0);
  Sweep sweep{level, shaders, scratch.candidates, start, end};
  sweep.grow = std::max({radii.x, radii.y, radii.z});
  sweep.MarkCandidates();

  SweepSpace space;
  space.ellipsoid = !(radii.x == radii.y && radii.y == radii.z);
  space.radii = radii;
  space.radius = space.ellipsoid ? 1.0f : radii.x;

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
    TestFaces(level, scratch.candidates, space, packet);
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
