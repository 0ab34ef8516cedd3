#include "engine/world/level/bsp_draw.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace engine {

namespace {

namespace gfx = platform::gfx;

gfx::BaseTexture* TextureOf(const BSPTextureTable& textures, int32_t number) {
  return number >= 0 && static_cast<size_t>(number) < textures.textures.size()
             ? textures.textures[static_cast<size_t>(number)].texture
             : nullptr;
}
gfx::BaseTexture* LightmapOf(const BSPTextureTable& textures, int32_t number) {
  return number >= 0 && static_cast<size_t>(number) < textures.lightmaps.size()
             ? textures.lightmaps[static_cast<size_t>(number)].texture
             : nullptr;
}

void StageSetUp(gfx::Device* device) {
  device->SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, gfx::D3DTSS_COLORARG1, gfx::D3DTA_TEXTURE);
  device->SetTextureStageState(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, gfx::D3DTSS_ALPHAARG1, gfx::D3DTA_TEXTURE);
  device->SetTextureStageState(1, gfx::D3DTSS_COLOROP, gfx::D3DTOP_MODULATE);
  device->SetTextureStageState(1, gfx::D3DTSS_COLORARG1, gfx::D3DTA_TEXTURE);
  device->SetTextureStageState(1, gfx::D3DTSS_COLORARG2, gfx::D3DTA_CURRENT);
  device->SetTextureStageState(1, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_SELECTARG1);
  device->SetTextureStageState(1, gfx::D3DTSS_ALPHAARG1, gfx::D3DTA_CURRENT);
  for (uint32_t sampler = 0; sampler < 2; ++sampler) {
    device->SetSamplerState(sampler, gfx::D3DSAMP_ADDRESSU, gfx::D3DTADDRESS_WRAP);
    device->SetSamplerState(sampler, gfx::D3DSAMP_ADDRESSV, gfx::D3DTADDRESS_WRAP);
    device->SetSamplerState(sampler, gfx::D3DSAMP_MINFILTER, gfx::D3DTEXF_LINEAR);
    device->SetSamplerState(sampler, gfx::D3DSAMP_MAGFILTER, gfx::D3DTEXF_LINEAR);
    device->SetSamplerState(sampler, gfx::D3DSAMP_MIPFILTER, gfx::D3DTEXF_LINEAR);
  }
  device->SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, 1);
  device->SetRenderState(gfx::D3DRS_LIGHTING, 1);
}

// The face's vertices and triangles: the level's own, or the copy given.
uint32_t DrawFace(gfx::Device* device, const BSPLevelData& level, const BSPFaceData& face,
                  const std::vector<BSPVertexData>* copy) {
  if (face.type == kBSPPolygon || face.type == kBSPMesh) {
    const uint32_t triangles = static_cast<uint32_t>(face.indexCount) / 3;
    if (triangles == 0 || face.vertexCount <= 0) return 0;
    const BSPVertexData* vertices = copy ? copy->data() : level.vertices.data() + face.firstVertex;
    device->DrawIndexedPrimitiveUP(gfx::D3DPT_TRIANGLELIST, 0, static_cast<uint32_t>(face.vertexCount), triangles,
                                   level.indices.data() + face.firstIndex, gfx::D3DFMT_INDEX32, vertices,
                                   sizeof(BSPVertexData));
    return triangles;
  }
  if (face.type == kBSPPatch && face.patch >= 0) {
    const BSPPatchData& patch = level.patches[static_cast<size_t>(face.patch)];
    const uint32_t triangles = static_cast<uint32_t>(patch.indices.size() / 3);
    if (triangles == 0) return 0;
    device->DrawIndexedPrimitiveUP(gfx::D3DPT_TRIANGLELIST, 0, static_cast<uint32_t>(patch.vertices.size()), triangles,
                                   patch.indices.data(), gfx::D3DFMT_INDEX32,
                                   copy ? copy->data() : patch.vertices.data(), sizeof(BSPVertexData));
    return triangles;
  }
  return 0;
}

std::span<const BSPVertexData> FaceVertices(const BSPLevelData& level, const BSPFaceData& face) {
  if (face.type == kBSPPatch && face.patch >= 0) return level.patches[static_cast<size_t>(face.patch)].vertices;
  if (face.vertexCount <= 0) return {};
  return std::span(level.vertices)
      .subspan(static_cast<size_t>(face.firstVertex), static_cast<size_t>(face.vertexCount));
}

// The face's vertices with the stage's coordinate animation applied.
void AnimatedCopy(const BSPLevelData& level, const BSPFaceData& face, const BSPShaderStageData& stage,
                  const BSPDrawContext& context, std::vector<BSPVertexData>& copy,
                  std::vector<BSPStageVertex>& coordinates) {
  const auto source = FaceVertices(level, face);
  copy.assign(source.begin(), source.end());
  coordinates.resize(copy.size());
  for (size_t i = 0; i < copy.size(); ++i) {
    const BSPVertexData& v = copy[i];
    coordinates[i] = {{v.x, v.y, v.z}, {v.nx, v.ny, v.nz}, v.u, v.v};
  }
  const float eye[3] = {context.environmentEye.x, context.environmentEye.y, context.environmentEye.z};
  AnimateStageCoordinates(stage, face.type == kBSPPatch, eye, context.clockMs, coordinates);
  for (size_t i = 0; i < copy.size(); ++i) copy[i].u = coordinates[i].u, copy[i].v = coordinates[i].v;
}

// The indices of the face's triangles into its own vertices; none for a
// face that draws nothing.
std::span<const uint32_t> FaceIndices(const BSPLevelData& level, const BSPFaceData& face) {
  if ((face.type == kBSPPolygon || face.type == kBSPMesh) && face.vertexCount > 0)
    return std::span(level.indices).subspan(static_cast<size_t>(face.firstIndex), static_cast<size_t>(face.indexCount));
  if (face.type == kBSPPatch && face.patch >= 0) return level.patches[static_cast<size_t>(face.patch)].indices;
  return {};
}

// The triangles a face draws, with its indices into the draw buffers'
// vertex buffer appended to the batch.
uint32_t AddToBatch(BSPDrawBuffers& buffers, const BSPLevelData& level, const BSPFaceData& face) {
  const std::span<const uint32_t> indices = FaceIndices(level, face);
  const size_t triangles = indices.size() / 3;
  if (triangles == 0) return 0;
  const uint32_t first = face.type == kBSPPatch ? buffers.patchFirstVertex[static_cast<size_t>(face.patch)]
                                                : static_cast<uint32_t>(face.firstVertex);
  if (buffers.batch.empty()) buffers.batchMin = UINT32_MAX, buffers.batchMax = 0;
  for (size_t i = 0; i < triangles * 3; ++i) {
    const uint32_t index = first + indices[i];
    buffers.batchMin = std::min(buffers.batchMin, index);
    buffers.batchMax = std::max(buffers.batchMax, index);
    buffers.batch.push_back(index);
  }
  return static_cast<uint32_t>(triangles);
}

// The face's animated copy appended to the batch's vertices, its indices to the batch.
uint32_t AddCopyToBatch(BSPDrawBuffers& buffers, const BSPLevelData& level, const BSPFaceData& face,
                        const std::vector<BSPVertexData>& copy) {
  const std::span<const uint32_t> indices = FaceIndices(level, face);
  const size_t triangles = indices.size() / 3;
  if (triangles == 0) return 0;
  const auto first = static_cast<uint32_t>(buffers.batchVertices.size());
  buffers.batchVertices.insert(buffers.batchVertices.end(), copy.begin(), copy.end());
  for (size_t i = 0; i < triangles * 3; ++i) buffers.batch.push_back(first + indices[i]);
  return static_cast<uint32_t>(triangles);
}

// The gathered batch as one draw; the batch is emptied.
void DrawBatch(gfx::Device* device, BSPDrawBuffers& buffers) {
  const auto count = static_cast<uint32_t>(buffers.batch.size());
  if (count == 0) return;
  if (!buffers.batchVertices.empty()) {
    device->DrawIndexedPrimitiveUP(gfx::D3DPT_TRIANGLELIST, 0, static_cast<uint32_t>(buffers.batchVertices.size()),
                                   count / 3, buffers.batch.data(), gfx::D3DFMT_INDEX32, buffers.batchVertices.data(),
                                   sizeof(BSPVertexData));
    buffers.batch.clear();
    buffers.batchVertices.clear();
    return;
  }
  uint32_t flags = gfx::D3DLOCK_NOOVERWRITE;
  if (buffers.indexCursor + count > buffers.indexCapacity) buffers.indexCursor = 0, flags = gfx::D3DLOCK_DISCARD;
  void* data = nullptr;
  if (gfx::Succeeded(buffers.indices->Lock(buffers.indexCursor * 4, count * 4, &data, flags))) {
    std::memcpy(data, buffers.batch.data(), count * 4);
    buffers.indices->Unlock();
    device->SetStreamSource(0, buffers.vertices, 0, sizeof(BSPVertexData));
    device->SetIndices(buffers.indices);
    device->DrawIndexedPrimitive(gfx::D3DPT_TRIANGLELIST, 0, buffers.batchMin, buffers.batchMax - buffers.batchMin + 1,
                                 buffers.indexCursor, count / 3);
    buffers.indexCursor += count;
  }
  buffers.batch.clear();
}

// The plain group's visible faces in runs of one lightmap and kind (meshes
// draw without the lightmap, by their vertex colours).
uint32_t DrawPlainFacesBatched(gfx::Device* device, const BSPLevelData& level, const BSPTextureTable& textures,
                               const BSPFaceGroupData& group, const std::vector<uint8_t>& visible,
                               BSPDrawBuffers& buffers) {
  uint32_t triangles = 0;
  bool started = false, mesh = false;
  int32_t lightmap = 0;
  for (int32_t index : group.faces) {
    if (!visible[static_cast<size_t>(index)]) continue;
    const BSPFaceData& face = level.faces[static_cast<size_t>(index)];
    const bool faceMesh = face.type == kBSPMesh;
    if (!started || faceMesh != mesh || face.lightmap != lightmap) {
      DrawBatch(device, buffers);
      if (started && mesh && !faceMesh) StageSetUp(device);
      device->SetTexture(1, LightmapOf(textures, face.lightmap));
      if (faceMesh && !(started && mesh)) {
        device->SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_MODULATE);
        device->SetTextureStageState(0, gfx::D3DTSS_COLORARG2, gfx::D3DTA_DIFFUSE);
        device->SetTextureStageState(1, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DISABLE);
        device->SetTextureStageState(2, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DISABLE);
      }
      started = true, mesh = faceMesh, lightmap = face.lightmap;
    }
    triangles += AddToBatch(buffers, level, face);
  }
  DrawBatch(device, buffers);
  if (started && mesh) StageSetUp(device);
  return triangles;
}

uint32_t DrawPlainGroup(gfx::Device* device, const BSPLevelData& level, const BSPTextureTable& textures,
                        const BSPFaceGroupData& group, const std::vector<uint8_t>& visible, BSPDrawBuffers* buffers) {
  device->SetTexture(0, TextureOf(textures, group.key));
  device->SetRenderState(gfx::D3DRS_SRCBLEND, gfx::D3DBLEND_ONE);
  device->SetRenderState(gfx::D3DRS_DESTBLEND, gfx::D3DBLEND_ZERO);
  device->SetRenderState(gfx::D3DRS_ZFUNC, gfx::D3DCMP_LESSEQUAL);
  device->SetRenderState(gfx::D3DRS_ZWRITEENABLE, 1);
  device->SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_NONE);
  device->SetRenderState(gfx::D3DRS_ALPHATESTENABLE, 0);
  if (group.key < 0) return 0;  // faces whose texture was not found are not drawn
  if (buffers) return DrawPlainFacesBatched(device, level, textures, group, visible, *buffers);
  uint32_t triangles = 0;
  for (int32_t index : group.faces) {
    if (!visible[static_cast<size_t>(index)]) continue;
    const BSPFaceData& face = level.faces[static_cast<size_t>(index)];
    device->SetTexture(1, LightmapOf(textures, face.lightmap));
    if (face.type == kBSPMesh) {
      device->SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_MODULATE);
      device->SetTextureStageState(0, gfx::D3DTSS_COLORARG2, gfx::D3DTA_DIFFUSE);
      device->SetTextureStageState(1, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DISABLE);
      device->SetTextureStageState(2, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DISABLE);
      triangles += DrawFace(device, level, face, nullptr);
      StageSetUp(device);
    } else {
      triangles += DrawFace(device, level, face, nullptr);
    }
  }
  return triangles;
}

uint32_t DrawShaderGroup(gfx::Device* device, const BSPLevelData& level, const BSPShaderTable& shaders,
                         const BSPTextureTable& textures, const BSPFaceGroupData& group,
                         const std::vector<uint8_t>& visible, const BSPDrawContext& context, BSPDrawBuffers* buffers) {
  const BSPShaderData& shader = shaders.shaders[static_cast<size_t>(-group.key - 2)];
  device->SetRenderState(gfx::D3DRS_CULLMODE, static_cast<uint32_t>(shader.cull));
  device->SetTexture(1, nullptr);
  uint32_t triangles = 0;
  std::vector<BSPVertexData> copy;
  std::vector<BSPStageVertex> coordinates;
  for (const BSPShaderStageData& stage : shader.stages) {
    if (stage.frameCount == 0) continue;
    const int frame = BSPStageFrame(stage, context.clockMs);
    const std::string& name = stage.textureNames[static_cast<size_t>(frame)];
    const bool lightmap = EqualNoCaseAscii(name, "$lightmap");
    const int32_t number = stage.textureNumbers[static_cast<size_t>(frame)];
    if (number >= 0) device->SetTexture(0, TextureOf(textures, number));
    device->SetRenderState(gfx::D3DRS_SRCBLEND, static_cast<uint32_t>(stage.sourceBlend));
    device->SetRenderState(gfx::D3DRS_DESTBLEND, static_cast<uint32_t>(stage.destinationBlend));
    device->SetRenderState(gfx::D3DRS_ZFUNC, static_cast<uint32_t>(stage.depthFunction));
    device->SetRenderState(gfx::D3DRS_ZWRITEENABLE, static_cast<uint32_t>(stage.depthWrite));
    device->SetRenderState(gfx::D3DRS_ALPHATESTENABLE, static_cast<uint32_t>(stage.alphaTest));
    device->SetRenderState(gfx::D3DRS_ALPHAREF, stage.alphaReference);
    device->SetRenderState(gfx::D3DRS_ALPHAFUNC, static_cast<uint32_t>(stage.alphaFunction));
    device->SetTextureStageState(0, gfx::D3DTSS_TEXCOORDINDEX,
                                 stage.coordinateSource == kBSPCoordinatesLightmap ? 1 : 0);
    device->SetTextureStageState(1, gfx::D3DTSS_TEXCOORDINDEX, 1);
    const bool animated = !stage.tcmods.empty() || stage.coordinateSource == kBSPCoordinatesEnvironment;
    const bool batched = buffers != nullptr;
    uint32_t drawn = 0;
    bool started = false;
    int32_t batchLightmap = 0;
    for (int32_t index : group.faces) {
      if (!visible[static_cast<size_t>(index)]) continue;
      const BSPFaceData& face = level.faces[static_cast<size_t>(index)];
      uint32_t faceTriangles = 0;
      if (batched) {
        // A lightmap stage draws a run of faces per lightmap.
        if (lightmap && (!started || face.lightmap != batchLightmap)) {
          DrawBatch(device, *buffers);
          device->SetTexture(0, LightmapOf(textures, face.lightmap));
          started = true, batchLightmap = face.lightmap;
        }
        if (animated) {
          AnimatedCopy(level, face, stage, context, copy, coordinates);
          faceTriangles = AddCopyToBatch(*buffers, level, face, copy);
        } else {
          faceTriangles = AddToBatch(*buffers, level, face);
        }
      } else {
        if (lightmap) device->SetTexture(0, LightmapOf(textures, face.lightmap));
        if (animated) AnimatedCopy(level, face, stage, context, copy, coordinates);
        faceTriangles = DrawFace(device, level, face, animated ? &copy : nullptr);
      }
      triangles += faceTriangles;
      if (faceTriangles) ++drawn;
    }
    if (batched) DrawBatch(device, *buffers);
    device->SetTextureStageState(0, gfx::D3DTSS_TEXCOORDINDEX, 0);
    device->SetTextureStageState(1, gfx::D3DTSS_TEXCOORDINDEX, 1);
    if (drawn == 0) break;  // a stage that drew nothing ends the shader
  }
  return triangles;
}

}  // namespace

void ReleaseBSPDrawBuffers(BSPDrawBuffers& buffers) {
  if (buffers.vertices) buffers.vertices->Release();
  if (buffers.indices) buffers.indices->Release();
  buffers = BSPDrawBuffers{};
}

bool MakeBSPDrawBuffers(BSPDrawBuffers& buffers, gfx::Device* device, const BSPLevelData& level) {
  ReleaseBSPDrawBuffers(buffers);
  if (device == nullptr || level.vertices.empty()) return false;
  // Every index of the level once: no batch (the visible faces of one group) is longer.
  uint64_t vertexCount = level.vertices.size(), indexCount = level.indices.size();
  for (const BSPPatchData& patch : level.patches) {
    buffers.patchFirstVertex.push_back(static_cast<uint32_t>(vertexCount));
    vertexCount += patch.vertices.size();
    indexCount += patch.indices.size();
  }
  const uint64_t vertexBytes = vertexCount * sizeof(BSPVertexData), indexBytes = std::max<uint64_t>(indexCount, 3) * 4;
  void* data = nullptr;
  if (vertexBytes > UINT32_MAX || indexBytes > UINT32_MAX ||
      gfx::Failed(device->CreateVertexBuffer(static_cast<uint32_t>(vertexBytes), gfx::D3DUSAGE_WRITEONLY,
                                             kBSPVertexFormat, gfx::D3DPOOL_MANAGED, &buffers.vertices)) ||
      gfx::Failed(device->CreateIndexBuffer(static_cast<uint32_t>(indexBytes),
                                            gfx::D3DUSAGE_DYNAMIC | gfx::D3DUSAGE_WRITEONLY, gfx::D3DFMT_INDEX32,
                                            gfx::D3DPOOL_DEFAULT, &buffers.indices)) ||
      gfx::Failed(buffers.vertices->Lock(0, 0, &data, 0))) {
    ReleaseBSPDrawBuffers(buffers);
    return false;
  }
  auto* out = static_cast<BSPVertexData*>(data);
  out = std::copy(level.vertices.begin(), level.vertices.end(), out);
  for (const BSPPatchData& patch : level.patches) out = std::copy(patch.vertices.begin(), patch.vertices.end(), out);
  buffers.vertices->Unlock();
  buffers.device = device;
  buffers.indexCapacity = static_cast<uint32_t>(indexBytes / 4);
  return true;
}

uint32_t DrawBSPFaceGroups(gfx::Device* device, const BSPLevelData& level, const BSPShaderTable& shaders,
                           const BSPTextureTable& textures, const std::vector<uint8_t>& visible,
                           const BSPDrawContext& context, BSPDrawBuffers* buffers) {
  if (device == nullptr || level.vertices.empty() || visible.size() != level.faces.size()) return 0;
  if (buffers && (buffers->device != device || buffers->vertices == nullptr)) buffers = nullptr;
  device->SetVertexShader(nullptr);
  device->SetFVF(kBSPVertexFormat);
  StageSetUp(device);
  uint32_t triangles = 0;
  for (auto group = level.groups.rbegin(); group != level.groups.rend(); ++group) {
    if (group->key >= -1)
      triangles += DrawPlainGroup(device, level, textures, *group, visible, buffers);
    else if (static_cast<size_t>(-group->key - 2) < shaders.shaders.size())
      triangles += DrawShaderGroup(device, level, shaders, textures, *group, visible, context, buffers);
  }
  if (buffers) {
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
  }
  device->SetTextureStageState(1, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DISABLE);
  device->SetTextureStageState(2, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DISABLE);
  return triangles;
}

}  // namespace engine
