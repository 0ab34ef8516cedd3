// Lighting one triangle: its plane and planar coordinates, the square of the
// plane its block covers, and the light every texel of the block gets. Each
// triangle's block depends on nothing but the triangle and the lights, so the
// triangles of a mesh are lit on all cores at once with the same result as on
// one.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <system_error>
#include <thread>

#include "engine/core/caller_numbers.h"
#include "engine/model/frustum.h"
#include "engine/world/lightmap/lightmap_internal.h"

namespace engine::lightmap {

namespace gu = platform::gfxutil;
using gu::operator+;
using gu::operator-;
using gu::operator*;

namespace {

// The coordinate of the plane that the projection axis leaves out, from the
// planar pair (u, v).
Vector3 PlanePointFromPlanar(const LightMapTriangleWork& w, float u, float v) {
  const Vector3& n = w.normal;
  switch (w.axis) {
    case 1: return {-(w.planeD + n.y * u + n.z * v) / n.x, u, v};
    case 2: return {u, -(w.planeD + n.x * u + n.z * v) / n.y, v};
    default: return {u, v, -(w.planeD + n.x * u + n.y * v) / n.z};
  }
}

float AxisComponent(const Vector3& n, int32_t axis) { return axis == 1 ? n.x : axis == 2 ? n.y : n.z; }

// A light's share of one channel: whole steps of the quality, when it is set.
// The steps are cut in floating point, so that a share beyond the range of an
// int keeps its size (and its sign).
float Stepped(float value, int32_t quality) {
  if (quality <= 0 || !std::isfinite(value)) return value;
  const float whole = std::trunc(value);
  return whole - std::fmod(whole, static_cast<float>(quality));
}

// The point of the triangle nearest to p: inside it, on an edge or at a
// corner, by the region of the triangle's plane that p projects into.
Vector3 NearestPointOfTriangle(const Vector3& p, const Vector3 (&t)[3]) {
  const Vector3 &a = t[0], &b = t[1], &c = t[2];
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
  const float sum = va + vb + vc;
  // A triangle without area has no inside: its nearest corner stands in.
  if (!(sum != 0)) {
    Vector3 best = a;
    for (const Vector3& q : t)
      if (gu::Vec3Length(p - q) < gu::Vec3Length(p - best)) best = q;
    return best;
  }
  return a + ab * (vb / sum) + ac * (vc / sum);
}

}  // namespace

void SetupLightMapTriangle(LightMapTriangleWork& w, LightMapVertex* vertices) {
  w.vertices = vertices;
  w.flat = false;
  const Vector3& p0 = vertices[0].position;
  w.planePoint = p0;
  const Vector3 cross = gu::Vec3Cross(vertices[1].position - p0, vertices[2].position - p0);
  const float length = gu::Vec3Length(cross);
  w.normal = length > 0 ? cross * (1.0f / length) : Vector3{};
  const float ax = std::fabs(w.normal.x), ay = std::fabs(w.normal.y), az = std::fabs(w.normal.z);
  w.axis = (ax > ay && ax > az) ? 1 : (ay > ax && ay > az) ? 2 : 3;
  for (int k = 0; k < 3; ++k) {
    const Vector3& p = vertices[k].position;
    vertices[k].u1 = w.axis == 1 ? p.y : p.x;
    vertices[k].v1 = w.axis == 3 ? p.y : p.z;
  }
}

void NormaliseLightMapUV(LightMapTriangleWork& w) {
  LightMapVertex* v = w.vertices;
  w.lowU = std::min({v[0].u1, v[1].u1, v[2].u1});
  w.highU = std::max({v[0].u1, v[1].u1, v[2].u1});
  w.lowV = std::min({v[0].v1, v[1].v1, v[2].v1});
  w.highV = std::max({v[0].v1, v[1].v1, v[2].v1});
  const float extentU = w.highU - w.lowU, extentV = w.highV - w.lowV;
  // Without extent along an axis, or edge-on to the projection (the plane
  // cannot be solved for the coordinate the axis leaves out), the triangle
  // has no square to spread its texels over: one colour, from its centre.
  if (!(extentU > 0) || !(extentV > 0) || AxisComponent(w.normal, w.axis) == 0.0f) {
    w.flat = true;
    for (int k = 0; k < 3; ++k) v[k].u1 = v[k].v1 = 0.5f;
    return;
  }
  for (int k = 0; k < 3; ++k) {
    v[k].u1 = (v[k].u1 - w.lowU) / extentU;
    v[k].v1 = (v[k].v1 - w.lowV) / extentV;
  }
}

void BuildLightMapPlane(LightMapTriangleWork& w) {
  w.planeD = -gu::Vec3Dot(w.normal, w.planePoint);
  if (w.flat) {
    const LightMapVertex* v = w.vertices;
    w.origin = (v[0].position + v[1].position + v[2].position) * (1.0f / 3.0f);
    w.edgeU = w.edgeV = Vector3{};
    return;
  }
  w.origin = PlanePointFromPlanar(w, w.lowU, w.lowV);
  w.edgeU = PlanePointFromPlanar(w, w.highU, w.lowV) - w.origin;
  w.edgeV = PlanePointFromPlanar(w, w.lowU, w.highV) - w.origin;
}

int32_t ClassifyPointToPlane(const LightMapTriangleWork& w, const Vector3& point) {
  const float side = gu::Vec3Dot(point - w.planePoint, w.normal);
  return side > 0.01f ? 1 : side < -0.01f ? -1 : 0;
}

bool LightTriangleTexels(LightMapTriangleWork& w, const std::vector<MeshLightData>& lights, int32_t size,
                         int32_t quality) {
  const int32_t s = size;
  const size_t count = static_cast<size_t>(s) * static_cast<size_t>(s);
  std::vector<float> sum(count * 3, 0.0f);
  w.texelPositions.assign(count, w.origin);
  bool shadow = false;
  const Vector3 corner[3] = {w.vertices[0].position, w.vertices[1].position, w.vertices[2].position};
  for (const MeshLightData& entry : lights) {
    const LightMapLightData& light = *entry.light;
    const bool limited = !entry.frustums.empty();
    if (limited && std::none_of(entry.frustums.begin(), entry.frustums.end(), [&](const Plane* f) {
          return model::IsTriangleInFrustum(f, corner[0], corner[1], corner[2]);
        }))
      continue;
    // A light reaches the face when its radius reaches the face's nearest
    // point (inside it, on an edge or at a corner).
    if (light.radius < gu::Vec3Length(light.position - NearestPointOfTriangle(light.position, corner))) continue;
    if (ClassifyPointToPlane(w, light.position) != 1) continue;
    for (int32_t j = 0; j < s; ++j) {
      for (int32_t i = 0; i < s; ++i) {
        const size_t at = static_cast<size_t>(j) * static_cast<size_t>(s) + static_cast<size_t>(i);
        // P lies on the square stretched by one texel each way, so that the
        // block's border texels (which filtering reaches) are lit too.
        const float pi = static_cast<float>(i - 1) / static_cast<float>(s - 2);
        const float pj = static_cast<float>(j - 1) / static_cast<float>(s - 2);
        const Vector3 p = w.origin + w.edgeU * pi + w.edgeV * pj;
        w.texelPositions[at] = p;
        if (light.shadow) {
          const Vector3 q = w.origin + w.edgeU * (static_cast<float>(i) / static_cast<float>(s)) +
                            w.edgeV * (static_cast<float>(j) / static_cast<float>(s));
          const bool outside =
              limited && std::none_of(entry.frustums.begin(), entry.frustums.end(),
                                      [&](const Plane* f) { return model::IsPointInFrustumSides(f, q); });
          if (outside || std::any_of(entry.occluders.begin(), entry.occluders.end(),
                                     [&](const MeshData* o) { return IsSegmentBlocked(o, light.position, p); })) {
            shadow = true;
            continue;
          }
        }
        const Vector3 toLight = light.position - p;
        const float d = gu::Vec3Length(toLight);
        if (!(d > 0) || d > light.radius) continue;
        float a = 1.0f - d / light.radius;
        a *= 1.0f + gu::Vec3Dot(w.normal, toLight * (1.0f / d));
        sum[at * 3 + 0] += Stepped(light.r * a, quality);
        sum[at * 3 + 1] += Stepped(light.g * a, quality);
        sum[at * 3 + 2] += Stepped(light.b * a, quality);
      }
    }
  }
  w.texels.resize(count);
  for (size_t at = 0; at < count; ++at)
    // Negative light (and NaN) gives 0, more than 255 gives 255: no channel
    // spills into its neighbours.
    w.texels[at] = 0xFF000000u | ChannelOfScaled(sum[at * 3]) << 16 | ChannelOfScaled(sum[at * 3 + 1]) << 8 |
                   ChannelOfScaled(sum[at * 3 + 2]);
  return shadow;
}

void LightMeshTriangles(LightMapVertex* vertices, int32_t triangleCount, const std::vector<MeshLightData>& lights,
                        int32_t size, int32_t quality, int32_t threads, std::vector<std::vector<uint32_t>>* blocks,
                        std::vector<uint8_t>* shadows) {
  const size_t triangles = static_cast<size_t>(std::max(triangleCount, 0));
  blocks->assign(triangles, {});
  shadows->assign(triangles, 0);
  std::atomic<size_t> next{0};
  const auto work = [&] {
    LightMapTriangleWork w;
    for (size_t t = next++; t < triangles; t = next++) {
      SetupLightMapTriangle(w, vertices + t * 3);
      NormaliseLightMapUV(w);
      BuildLightMapPlane(w);
      (*shadows)[t] = LightTriangleTexels(w, lights, size, quality) ? 1 : 0;
      (*blocks)[t] = std::move(w.texels);
      w.texels.clear();
    }
  };
  size_t wanted = threads > 0 ? static_cast<size_t>(threads) : std::max(1u, std::thread::hardware_concurrency());
  wanted = std::min(wanted, triangles);
  std::vector<std::thread> helpers;
  // This thread is one of the workers; a helper that cannot be started
  // leaves its share to the others.
  for (size_t k = 1; k < wanted; ++k) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace engine::lightmap
