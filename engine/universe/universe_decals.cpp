// Decals stuck onto universe surfaces where the last ray hit them, kept in one
// pool mesh used as a ring of quads, and the stencil shadow volumes of the
// universe's shadow casters for up to 256 numbered light positions.
#include <algorithm>
#include <new>

#include "engine/display/display_setup.h"
#include "engine/model/builtin_effects.h"
#include "engine/model/mesh_data.h"
#include "engine/model/mesh_render.h"
#include "engine/model/object_manager.h"
#include "engine/model/shadow_volume.h"
#include "engine/model/vertex_layout.h"
#include "engine/universe/universe.h"

namespace engine::universe {

namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;

namespace {

model::ObjectManager& Manager() { return model::TheObjectManager; }

constexpr uint32_t kDecalFvf = gfx::D3DFVF_XYZ | gfx::D3DFVF_TEX1;
// Four vertices for each of the 10922 quads. The highest index, 43687, still fits the 16-bit index
// buffer.
constexpr int32_t kDecalVertices = 43688;
// The quads use 6 x 10922 = 65532 of these, and the last three stay unused.
constexpr int32_t kDecalIndices = 65535;

void SetDecalVertex(MeshData* pool, int32_t n, const Vector3& p, float u, float v) {
  model::SetFVFVertexPositionUV(kDecalFvf, reinterpret_cast<float*>(pool->vertices), n, p.x, p.y, p.z, u, v);
}

}  // namespace

// The pool and its frame grid are made by the first call that succeeds. Later calls keep that grid
// and the decals already placed, whatever across and down they pass, and only set the image and
// render settings again.
void MakeUniverseDecals(CUniverse* u, int32_t image, int32_t across, int32_t down) {
  if (u == nullptr) return;
  if (u->decalPool == nullptr) {
    // A grid of at least one frame each way, whose frame numbers the pool's
    // 32-bit records hold; a larger grid makes no pool.
    across = std::max(across, 1);
    down = std::max(down, 1);
    // Multiplied in 64 bits so that the product cannot overflow before the test. The largest grid
    // allowed has INT32_MAX as its last frame number.
    if (int64_t{across} * down > kMaxDecalFrames) return;
    auto* pool = new (std::nothrow) MeshData;
    if (pool == nullptr) return;
    if (!model::SetupMeshData(pool, kDecalFvf, kDecalVertices, kDecalIndices)) {
      // decalPool is still null here, so a later call tries again.
      delete pool;
      return;
    }
    for (int32_t i = 0; i < kDecalQuads; ++i) {
      const float y = 0.01f * static_cast<float>(i);
      SetDecalVertex(pool, 4 * i, {0, y, 0}, 0, 0);
      SetDecalVertex(pool, 4 * i + 1, {0, y, 10}, 0, 1);
      SetDecalVertex(pool, 4 * i + 2, {10, y, 0}, 1, 0);
      SetDecalVertex(pool, 4 * i + 3, {10, y, 10}, 1, 1);
      const uint16_t b = static_cast<uint16_t>(4 * i);
      // Two triangles sharing the edge between the second and third vertex; quad 2 gets 8, 9, 10
      // and 10, 9, 11.
      const uint16_t quad[6] = {b, static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b + 2),
                                static_cast<uint16_t>(b + 2), static_cast<uint16_t>(b + 1),
                                static_cast<uint16_t>(b + 3)};
      std::copy(quad, quad + 6, pool->indices + 6 * i);
    }
    pool->primitiveType = gfx::D3DPT_TRIANGLELIST;
    pool->drawVertexCount = kDecalVertices;
    // Nothing is drawn until AddUniverseDecal raises this count.
    pool->drawPrimitiveCount = 0;
    pool->transparency = 1;
    pool->depthWrite = 0;
    Manager().AddMeshToBuffers(pool, true);
    u->decalPool = pool;
    u->decalDrawn = 0;
    u->decalLastFrame = static_cast<int32_t>(int64_t{across} * down - 1);
    u->decalAcross = across;
    u->decalAcrossStep = 1.0f / static_cast<float>(across);
    u->decalDownStep = 1.0f / static_cast<float>(down);
  }
  MeshData* pool = u->decalPool;
  model::TextureMesh(pool, 0, image);
  model::SetMeshAddressing(pool, 3, 0);
  model::SetMeshGhost(pool, 1, 11);
  if (pool->stages != nullptr && pool->stageCount > 0) {
    pool->stages[0].colourOp = gfx::D3DTOP_MODULATE;
    pool->stages[0].colourArg1 = gfx::D3DTA_TEXTURE;
    pool->stages[0].colourArg2 = gfx::D3DTA_DIFFUSE;
  }
  pool->fog = 1;
}

// Writes one quad into the ring at decalNext, lying on the mesh the last ray hit. Without a pool
// or a hit mesh nothing happens, and a frame outside the grid is clamped to its first or last one.
void AddUniverseDecal(CUniverse* u, float size, int32_t frame, const Vector3& hitPoint, const Vector3& normal,
                      const Vector3& angles) {
  if (u == nullptr || u->decalPool == nullptr || u->lastHitMesh == nullptr) return;
  MeshData* pool = u->decalPool;
  const int32_t f = std::clamp(frame, 0, u->decalLastFrame);
  // Frames run along the rows. In a grid 4 across and 2 down, frame 5 is row 1, column 1, so u
  // runs from 0.25 to 0.5 and v from 0.5 to 1.
  const int32_t row = f / u->decalAcross, column = f % u->decalAcross;
  const float left = static_cast<float>(column) * u->decalAcrossStep, right = left + u->decalAcrossStep;
  const float top = static_cast<float>(row) * u->decalDownStep, bottom = top + u->decalDownStep;
  constexpr float kRadians = 0.017453292f;
  // Vectors multiply from the left, so the turn about z comes first, while the quad still lies in
  // its own plane, then x, then y.
  const Matrix rotation = gu::MatrixRotationZ(angles.z * kRadians) * gu::MatrixRotationX(angles.x * kRadians) *
                          gu::MatrixRotationY(angles.y * kRadians);
  const float h = size / 2.0f;
  const Vector3 local[4] = {{-h, h, 0}, {-h, -h, 0}, {h, h, 0}, {h, -h, 0}};
  Vector3 corner[4];
  for (int k = 0; k < 4; ++k) {
    // Lifted off the surface along the normal, since a quad in the same plane would fight with it
    // for depth.
    corner[k] = gu::Vec3TransformCoord(local[k], rotation) + normal * 0.2f + hitPoint;
    float best = 99999.0f;
    // Each corner must find the mesh beneath it before any vertex is written. A decal hanging over
    // an edge is therefore dropped whole, with the ring unchanged.
    if (!IntersectUniverseMesh(u, u->lastHitMesh, corner[k] + normal, corner[k] - normal, &best, false)) return;
  }
  const int32_t n = u->decalNext;
  // The quad is built looking toward the normal but seen from the other side, where +x lies to the
  // left. The right edge of the frame therefore goes to the -x corners, or the picture would be
  // mirrored.
  SetDecalVertex(pool, n, corner[0], right, top);
  SetDecalVertex(pool, n + 1, corner[1], right, bottom);
  SetDecalVertex(pool, n + 2, corner[2], left, top);
  SetDecalVertex(pool, n + 3, corner[3], left, bottom);
  // Four vertices make two triangles, so n = 4 needs (4 + 4) / 2 = 4. The count only grows: after
  // the ring wraps, the older quads further on are still drawn.
  if ((n + 4) / 2 > u->decalDrawn) {
    u->decalDrawn = (n + 4) / 2;
    pool->drawPrimitiveCount = u->decalDrawn;
    // The manager draws the count it holds for the mesh.
    if (pool->drawData != nullptr) pool->drawData->primitiveCount = u->decalDrawn;
  }
  // With 43688 vertices the last quad starts at 43684; after it the ring returns to 0 and
  // overwrites the oldest decal.
  u->decalNext = n + 4 > pool->vertexCount - 4 ? 0 : n + 4;
  Manager().UploadMeshVertexRange(pool, n, n + 4);
}

// Moves a numbered light and extrudes its shadow volumes again from the new position. Numbers
// outside 1 to 256 are ignored. Without rebuild, a light that has no volumes yet only stores its
// position and range.
void SetUniverseShadowLight(CUniverse* u, int32_t number, float x, float y, float z, float range, bool rebuild) {
  if (u == nullptr || number < 1 || number > kMaxShadowLights) return;
  // The number is used directly as the index, so setting light 3 first creates entries 0 to 3;
  // entry 0 is never set.
  while (static_cast<int32_t>(u->shadowLights.size()) <= number)
    u->shadowLights.push_back(std::make_unique<UniverseShadowLightData>());
  UniverseShadowLightData& light = *u->shadowLights[static_cast<size_t>(number)];
  light.position = {x, y, z};
  light.range = range;
  // Volumes are made only while the light has none; later calls reuse them.
  if (rebuild && light.shadowMeshes.empty()) {
    for (auto& caster : u->casters) {
      MeshData* volume = nullptr;
      if (!model::MakeShadowMesh(caster->mesh, &volume, 0) || volume == nullptr) continue;
      Manager().AddMeshToBuffers(volume, true);
      // Both lists grow together, so that the loop below can pair them by index. A caster whose
      // volume could not be made is in neither.
      light.casters.push_back(caster.get());
      light.shadowMeshes.push_back(volume);
    }
  }
  for (size_t i = 0; i < light.shadowMeshes.size(); ++i) {
    UniverseShadowCasterData* caster = light.casters[i];
    const Vector3 c = caster->mesh->bounds.boundsCentre;
    caster->matrix.m[3][0] = c.x, caster->matrix.m[3][1] = c.y, caster->matrix.m[3][2] = c.z;
    // The caster's vertices are in world space already: the volume is
    // extruded from them as they are.
    const Matrix identity = gu::MatrixIdentity();
    model::UpdateShadowVolume(x, y, z, range, caster->mesh, light.shadowMeshes[i], &identity, &caster->matrix);
    Manager().UploadMeshData(light.shadowMeshes[i]);
  }
  Manager().UnlockVertexBuffers();
}

bool DrawUniverseShadows(CUniverse* u) {
  if (u == nullptr) return false;
  if (gfx::Device* d = display::GetDirect3DDevice()) {
    // The volumes are already in world space, so a world matrix left by an earlier draw would
    // displace them.
    const Matrix identity = gu::MatrixIdentity();
    d->SetTransform(gfx::D3DTS_WORLD, &identity);
  }
  Manager().SetShadowVolumeStates();
  bool ok = true;
  for (const auto& light : u->shadowLights) {
    if (!light) continue;
    // The draw stands before ok, so one failure does not keep the remaining volumes from being
    // drawn.
    for (MeshData* volume : light->shadowMeshes) ok = Manager().DrawShadowVolumesTwoSided(0, nullptr, volume) && ok;
  }
  Manager().RestoreShadowStates();
  return ok;
}

}  // namespace engine::universe
