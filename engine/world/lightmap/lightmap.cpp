// The lightmapper's collection commands and the build: every named mesh is
// brought into the lightmapper's vertex layout and into world space, its
// triangles lit, its blocks packed into the open page, and the mesh moved
// back; then the last page is saved.
#include "engine/world/lightmap/lightmap.h"

#include <algorithm>
#include <unordered_set>

#include "engine/core/error_codes.h"
#include "engine/model/matrices.h"
#include "engine/model/mesh_data.h"
#include "engine/model/vertex_edit.h"
#include "engine/world/lightmap/lightmap_internal.h"
#include "platform/gfx/gfx_types.h"

namespace engine::lightmap {

namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;

namespace {

constexpr uint32_t kLightMapFvf = gfx::D3DFVF_XYZ | gfx::D3DFVF_NORMAL | gfx::D3DFVF_TEX2;
constexpr int32_t kTriangleList = 4;

// The object whose frames are lit: an instance's source, placed where the
// instance is.
ObjectData* FramesOf(ObjectData* object) {
  ObjectData* source = object->instanceSource;
  if (source == nullptr) return object;
  source->transform = object->transform;
  return source;
}

// Triangle list in the lightmapper's layout, with fresh normals; false when
// the mesh cannot be lit.
bool PrepareLightMapMesh(CLightMapper& m, MeshData* mesh) {
  if (mesh->primitiveType != kTriangleList && !model::ConvertMeshToTriangleList(mesh)) return false;
  model::UnindexMesh(mesh);
  model::ConvertMeshFVF(mesh, kLightMapFvf);
  if (mesh->fvf != kLightMapFvf || mesh->vertexSize != static_cast<int32_t>(sizeof(LightMapVertex)) ||
      mesh->vertices == nullptr || mesh->vertexCount < 3)
    return false;
  model::RecalculateMeshNormals(mesh);
  m.triangleCount = mesh->vertexCount / 3;
  return true;
}

LightMapVertex* Vertices(MeshData* mesh) { return reinterpret_cast<LightMapVertex*>(mesh->vertices); }

// The frame of the object that holds the mesh; null when none does.
FrameData* FrameOf(const ObjectData* object, const MeshData* mesh) {
  for (int32_t f = 0; object->frameList && f < object->frameCount; ++f)
    if (object->frameList[f] && object->frameList[f]->mesh == mesh) return object->frameList[f];
  return nullptr;
}

// The one lightmapper lives until the program ends; meshes destroyed after
// it find no list to leave.
bool g_mapperAlive = false;
struct LightMapperHolder {
  CLightMapper mapper;
  LightMapperHolder() { g_mapperAlive = true; }
  ~LightMapperHolder() { g_mapperAlive = false; }
};
LightMapperHolder g_holder;

}  // namespace

void AddLightMapMesh(CLightMapper& m, MeshData* mesh, ObjectData* object) {
  if (mesh == nullptr) return;
  if (std::any_of(m.meshes.begin(), m.meshes.end(), [&](const LightMapMeshData& e) { return e.mesh == mesh; })) return;
  m.meshes.push_back({mesh, object});
}

void AddLightMapMeshes(CLightMapper& m, const std::vector<MeshData*>& meshes, ObjectData* object) {
  std::unordered_set<const MeshData*> listed;
  for (const LightMapMeshData& e : m.meshes) listed.insert(e.mesh);
  for (MeshData* mesh : meshes)
    if (mesh != nullptr && listed.insert(mesh).second) m.meshes.push_back({mesh, object});
}

CLightMapper& LightMapper() { return g_holder.mapper; }

void AddLightMapObject(ObjectData* object) {
  if (object == nullptr) return;
  ObjectData* frames = FramesOf(object);
  for (int32_t f = 0; frames->frameList && f < frames->frameCount; ++f) {
    FrameData* frame = frames->frameList[f];
    if (frame && frame->mesh) AddLightMapMesh(LightMapper(), frame->mesh, frames);
  }
}

void AddLightMapLimb(ObjectData* object, int32_t limb) {
  if (object == nullptr) return;
  ObjectData* frames = FramesOf(object);
  if (frames->frameList == nullptr || limb < 0 || limb >= frames->frameCount) return;
  FrameData* frame = frames->frameList[limb];
  if (frame && frame->mesh) AddLightMapMesh(LightMapper(), frame->mesh, frames);
}

void ForgetLightMapMesh(const MeshData* mesh) {
  if (!g_mapperAlive) return;
  std::erase_if(g_holder.mapper.meshes, [mesh](const LightMapMeshData& entry) { return entry.mesh == mesh; });
}

void AddLightMapLight(float x, float y, float z, float radius, float red, float green, float blue, float brightness,
                      bool shadow) {
  LightMapLightData light;
  light.position = {x, y, z};
  light.radius = radius;
  light.factor = brightness / 100.0f;
  light.r = red * light.factor;
  light.g = green * light.factor;
  light.b = blue * light.factor;
  light.shadow = shadow ? 1 : 0;
  LightMapper().lights.push_back(light);
}

void ClearLightMapLights() { LightMapper().lights.clear(); }

bool BuildLightMaps(int32_t size, int32_t quality, const char* folder) {
  CLightMapper& m = LightMapper();
  m.folder = folder ? folder : "";
  size = std::clamp(size, 4, 128);
  quality = std::clamp(quality, 0, 255);
  m.texelWidth = m.texelHeight = size;
  m.quality = quality;
  m.pageCounter = 0;
  m.buildError = 0;
  m.pendingPages.clear();
  const bool world = HasLightMapUniverse();
  if (world) AssignLightNodes(m);
  m.page = std::make_unique<LightMapPageData>();
  m.page->folder = m.folder;
  BeginLightMapPage(*m.page, size, size, &m.pageCounter);
  bool retried = false;
  bool failed = false;
  for (size_t h = 0; h < m.meshes.size() && !failed;) {
    const LightMapMeshData entry = m.meshes[h];
    MeshData* mesh = entry.mesh;
    if (mesh == nullptr || mesh->vertices == nullptr || mesh->vertexCount <= 0) {
      ++h;
      continue;
    }
    if (!PrepareLightMapMesh(m, mesh)) {
      // Whatever the conversion changed is drawn as it now is.
      PlaceLightMapMesh(mesh, entry.object);
      ++h;
      continue;
    }
    // Limbs are lit where the object places them; their own positions come
    // back exactly afterwards.
    LightMapVertex* v = Vertices(mesh);
    std::vector<Vector3> ownPositions;
    FrameData* frame = entry.object ? FrameOf(entry.object, mesh) : nullptr;
    if (frame && !MeshInWorldSpace(mesh)) {
      model::UpdateObjectWorldMatrix(entry.object);
      model::UpdateFrameWorldMatrix(entry.object, frame, mesh);
      const model::Matrix& place = frame->worldMatrix;
      ownPositions.reserve(static_cast<size_t>(mesh->vertexCount));
      for (int32_t k = 0; k < mesh->vertexCount; ++k) {
        ownPositions.push_back(v[k].position);
        v[k].position = gu::Vec3TransformCoord(v[k].position, place);
      }
    }
    // The lights are chosen by the box of the mesh where it is lit.
    ClearMeshLights(m);
    if (world) {
      Vector3 low = v[0].position, high = v[0].position;
      for (int32_t k = 1; k < mesh->vertexCount; ++k) {
        low = {std::min(low.x, v[k].position.x), std::min(low.y, v[k].position.y), std::min(low.z, v[k].position.z)};
        high = {std::max(high.x, v[k].position.x), std::max(high.y, v[k].position.y),
                std::max(high.z, v[k].position.z)};
      }
      SelectMeshLights(m, low, high);
    }
    LightMeshTriangles(Vertices(mesh), m.triangleCount, m.meshLights, size, quality, m.threads, &m.triangleBlocks,
                       &m.triangleShadows);
    ClearMeshLights(m);
    for (size_t k = 0; k < ownPositions.size(); ++k) v[k].position = ownPositions[k];
    const bool retry = AttachMeshToLightMapPage(m, mesh, entry.object, &failed);
    m.triangleBlocks.clear();
    m.triangleShadows.clear();
    if (retry && !retried) {
      retried = true;
      continue;
    }
    // A mesh given up on keeps its stages, drawn with its new vertices.
    if (retry) PlaceLightMapMesh(mesh, entry.object);
    if (!retry) retried = false;
    ++h;
  }
  if (!SaveLightMapPage(*m.page, &m.pendingPages)) failed = true;
  // The build's pages go into their files together, or none do.
  if (failed) {
    DropLightMapPages(m.pendingPages);
  } else if (!PutLightMapPagesInPlace(m.pendingPages)) {
    failed = true;
  }
  m.page.reset();
  m.meshes.clear();
  if (failed) m.buildError = errors::kLightMapPageNotSaved;
  return !failed;
}

}  // namespace engine::lightmap
