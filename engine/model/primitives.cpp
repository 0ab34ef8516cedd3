#include "engine/model/primitives.h"

#include <cmath>

#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/model/mesh_data.h"
#include "engine/model/vertex_layout.h"
#include "platform/gfxutil/maths.h"

namespace engine::model {

using platform::gfxutil::Vec3Normalize;

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Set-up: gives the mesh its format and arrays; without set-up the arrays
// must already hold the counts (so writing stays inside them).
bool PrepareMesh(bool setUp, MeshData* mesh, uint32_t fvf, int32_t vertices, int32_t indices, int32_t error) {
  if (mesh == nullptr) return false;
  if (setUp) {
    if (!SetupMeshData(mesh, fvf, vertices, indices)) {
      SetRunTimeError(error);
      return false;
    }
    return true;
  }
  return mesh->vertices != nullptr && mesh->vertexCount == vertices && mesh->indexCount == indices &&
         (indices == 0 || mesh->indices != nullptr) && mesh->fvf != 0 &&
         static_cast<uint32_t>(mesh->vertexSize) >= platform::gfx::FvfVertexSize(mesh->fvf) &&
         platform::gfx::FvfVertexSize(mesh->fvf) != 0;
}

void Finish(MeshData* mesh, int32_t primitiveType, int32_t primitives) {
  mesh->primitiveType = primitiveType;
  mesh->drawVertexCount = mesh->vertexCount;
  mesh->drawPrimitiveCount = primitives;
}

struct PlaneCorner {
  float x, y, u, v;  // x and y in units of the half width and height
};

bool MakePlane(MeshData* mesh, float w, float h, const PlaneCorner (&corners)[6], float normalZ) {
  if (!PrepareMesh(true, mesh, kPlaneFvf, 6, 0, errors::kMeshNotCreated)) return false;
  float* v = reinterpret_cast<float*>(mesh->vertices);
  for (int i = 0; i < 6; ++i)
    SetFVFVertex(kPlaneFvf, v, i, corners[i].x * w, corners[i].y * h, 0, 0, 0, normalZ, kWhite, corners[i].u,
                 corners[i].v);
  Finish(mesh, platform::gfx::D3DPT_TRIANGLELIST, 2);
  return true;
}

struct BoxCorner {
  int x, y, z;  // 0: the first corner's coordinate, 1: the second's; 2: the apex
  float u, v;
};

constexpr float kFaceNormals[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}};

// The box's 24 corners: face k uses vertices 4k..4k+3.
constexpr BoxCorner kBoxCorners[24] = {
    {0, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {1, 0, 0, 1, 1}, {0, 0, 0, 0, 1},  // face 0
    {0, 1, 1, 1, 0}, {0, 0, 1, 1, 1}, {1, 0, 1, 0, 1}, {1, 1, 1, 0, 0},  // face 1
    {0, 1, 1, 0, 0}, {1, 1, 1, 1, 0}, {1, 1, 0, 1, 1}, {0, 1, 0, 0, 1},  // face 2
    {0, 0, 1, 0, 1}, {0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {1, 0, 1, 1, 1},  // face 3
    {1, 1, 0, 0, 0}, {1, 1, 1, 1, 0}, {1, 0, 1, 1, 1}, {1, 0, 0, 0, 1},  // face 4
    {0, 1, 0, 1, 0}, {0, 0, 0, 1, 1}, {0, 0, 1, 0, 1}, {0, 1, 1, 0, 0},  // face 5
};

// Positions of the pyramid per slot: 'a' the apex, otherwise corner signs
// of x, y (always -s) and z.
struct PyramidSlot {
  bool apex;
  int sx, sz;
};
constexpr PyramidSlot kPyramid[24] = {
    {true, 0, 0},   {true, 0, 0},    {false, 1, -1}, {false, -1, -1},  // face 0
    {true, 0, 0},   {false, -1, 1},  {false, 1, 1},  {true, 0, 0},     // face 1
    {true, 0, 0},   {true, 0, 0},    {true, 0, 0},   {true, 0, 0},     // face 2 (collapsed)
    {false, -1, 1}, {false, -1, -1}, {false, 1, -1}, {false, 1, 1},    // face 3 (the base)
    {true, 0, 0},   {true, 0, 0},    {false, 1, 1},  {false, 1, -1},   // face 4
    {true, 0, 0},   {false, -1, -1}, {false, -1, 1}, {true, 0, 0},     // face 5
};

void WriteBoxIndices(MeshData* mesh) {
  for (int k = 0; k < 6; ++k) {
    const uint16_t b = static_cast<uint16_t>(4 * k);
    const uint16_t list[6] = {b,
                              static_cast<uint16_t>(b + 1),
                              static_cast<uint16_t>(b + 2),
                              static_cast<uint16_t>(b + 2),
                              static_cast<uint16_t>(b + 3),
                              b};
    for (int i = 0; i < 6; ++i) mesh->indices[6 * k + i] = list[i];
  }
}

}  // namespace

bool MakePlaneMesh(bool, MeshData* mesh, float w, float h) {
  static constexpr PlaneCorner kCorners[6] = {{-1, 1, 1, 0}, {1, 1, 0, 0},  {-1, -1, 1, 1},
                                              {1, 1, 0, 0},  {1, -1, 0, 1}, {-1, -1, 1, 1}};
  return MakePlane(mesh, w, h, kCorners, 1.0f);
}

bool MakePlaneMeshReversed(bool, MeshData* mesh, float w, float h) {
  static constexpr PlaneCorner kCorners[6] = {{-1, 1, 0, 0}, {1, 1, 1, 0},   {1, -1, 1, 1},
                                              {1, -1, 1, 1}, {-1, -1, 0, 1}, {-1, 1, 0, 0}};
  return MakePlane(mesh, w, h, kCorners, -1.0f);
}

bool MakeBoxMesh(bool setUp, MeshData* mesh, float x1, float y1, float z1, float x2, float y2, float z2, uint32_t fvf,
                 uint32_t colour) {
  if (!PrepareMesh(setUp, mesh, fvf, 24, 36, errors::kMeshNotCreated)) return false;
  const uint32_t format = setUp ? fvf : mesh->fvf;
  const float xs[2] = {x1, x2}, ys[2] = {y1, y2}, zs[2] = {z1, z2};
  float* v = reinterpret_cast<float*>(mesh->vertices);
  for (int i = 0; i < 24; ++i) {
    const BoxCorner& c = kBoxCorners[i];
    const float* n = kFaceNormals[i / 4];
    SetFVFVertex(format, v, i, xs[c.x], ys[c.y], zs[c.z], n[0], n[1], n[2], colour, c.u, c.v);
  }
  WriteBoxIndices(mesh);
  Finish(mesh, platform::gfx::D3DPT_TRIANGLELIST, 12);
  return true;
}

bool MakePyramidMesh(bool setUp, MeshData* mesh, float s, uint32_t fvf, uint32_t colour) {
  if (!PrepareMesh(setUp, mesh, fvf, 24, 36, errors::kMeshNotCreated)) return false;
  const uint32_t format = setUp ? fvf : mesh->fvf;
  float* v = reinterpret_cast<float*>(mesh->vertices);
  for (int i = 0; i < 24; ++i) {
    const PyramidSlot& p = kPyramid[i];
    const float x = p.apex ? 0.0f : p.sx * s, y = p.apex ? s : -s, z = p.apex ? 0.0f : p.sz * s;
    const float* n = kFaceNormals[i / 4];
    SetFVFVertex(format, v, i, x, y, z, n[0], n[1], n[2], colour, kBoxCorners[i].u, kBoxCorners[i].v);
  }
  WriteBoxIndices(mesh);
  Finish(mesh, platform::gfx::D3DPT_TRIANGLELIST, 12);
  return true;
}

bool MakeSphereMesh(bool setUp, MeshData* mesh, float x, float y, float z, float r, int32_t rings, int32_t segments,
                    uint32_t fvf, uint32_t colour) {
  // The steps divide by both counts: fewer than one of either is refused.
  if (mesh == nullptr || rings < 1 || segments < 1) {
    SetRunTimeError(errors::kMeshTooLarge);
    return false;
  }
  const int64_t vertexCount = (static_cast<int64_t>(rings) + 1) * (static_cast<int64_t>(segments) + 1);
  const int64_t indexCount = static_cast<int64_t>(rings) * (static_cast<int64_t>(segments) + 1) * 2;
  if (indexCount > kMaxIndexCount || vertexCount > kMaxIndexCount + 1) {
    SetRunTimeError(errors::kMeshTooLarge);
    return false;
  }
  if (!PrepareMesh(setUp, mesh, fvf, static_cast<int32_t>(vertexCount), static_cast<int32_t>(indexCount),
                   errors::kMeshTooLarge))
    return false;
  const uint32_t format = setUp ? fvf : mesh->fvf;
  const float ringStep = 3.1415927f / static_cast<float>(rings);
  const float segmentStep = 6.2831855f / static_cast<float>(segments);
  float* v = reinterpret_cast<float*>(mesh->vertices);
  int32_t index = 0;
  for (int32_t j = 0; j <= rings; ++j) {
    const float a = static_cast<float>(j) * ringStep;
    const float sa = std::sin(a), ca = std::cos(a);
    for (int32_t k = 0; k <= segments; ++k) {
      const float b = static_cast<float>(k) * segmentStep;
      const Vector3 d{std::sin(b) * sa, ca, std::cos(b) * sa};
      const Vector3 n = Vec3Normalize(d);
      const int32_t number = j * (segments + 1) + k;
      SetFVFVertex(format, v, number, x + r * d.x, y + r * d.y, z + r * d.z, n.x, n.y, n.z, colour,
                   1.0f - static_cast<float>(k) / static_cast<float>(segments),
                   static_cast<float>(j) / static_cast<float>(rings));
      if (j < rings) {
        mesh->indices[index++] = static_cast<uint16_t>(number);
        mesh->indices[index++] = static_cast<uint16_t>(number + segments + 1);
      }
    }
  }
  Finish(mesh, platform::gfx::D3DPT_TRIANGLESTRIP, static_cast<int32_t>(indexCount) - 2);
  return true;
}

}  // namespace engine::model
