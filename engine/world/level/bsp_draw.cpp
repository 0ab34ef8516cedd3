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

// The gathered batch as one draw; the batch is emptied.
void DrawBatch(gfx::Device* device, BSPDrawBuffers& buffers) {
  if (!buffers.batchIndices.empty()) {
    device->DrawIndexedPrimitiveUP(gfx::D3DPT_TRIANGLELIST, 0, static_cast<uint32_t>(buffers.batchVertices.size()),
                                   static_cast<uint32_t>(buffers.batchIndices.size() / 3), buffers.batchIndices.data(),
                                   gfx::D3DFMT_INDEX32, buffers.batchVertices.data(), sizeof(BSPVertexData));
    buffers.batchIndices.clear();
    buffers.batchVertices.clear();
  }
  if (buffers.batchCount != 0) {
    device->SetStreamSource(0, buffers.vertices, 0, sizeof(BSPVertexData));
    device->SetIndices(buffers.indices);
    device->DrawIndexedPrimitive(gfx::D3DPT_TRIANGLELIST, 0, buffers.batchMin, buffers.batchMax - buffers.batchMin + 1,
                                 buffers.batchStart, buffers.batchCount / 3);
    buffers.batchCount = 0;
  }
}

// The triangles a face draws, its run in the index buffer added to the
// batch (drawn first when the face's run does not follow it).
uint32_t AddToBatch(gfx::Device* device, BSPDrawBuffers& buffers, int32_t index) {
  const BSPDrawBuffers::FaceRun& run = buffers.faces[static_cast<size_t>(index)];
  if (run.count == 0) return 0;
  if (buffers.batchCount != 0 && buffers.batchStart + buffers.batchCount != run.start) DrawBatch(device, buffers);
  if (buffers.batchCount == 0) {
    buffers.batchStart = run.start, buffers.batchMin = run.minIndex, buffers.batchMax = run.maxIndex;
  } else {
    buffers.batchMin = std::min(buffers.batchMin, run.minIndex);
    buffers.batchMax = std::max(buffers.batchMax, run.maxIndex);
  }
  buffers.batchCount += run.count;
  return run.count / 3;
}

// The face's animated copy appended to the batch's vertices, its indices to the batch.
uint32_t AddCopyToBatch(BSPDrawBuffers& buffers, const BSPLevelData& level, const BSPFaceData& face,
                        const std::vector<BSPVertexData>& copy) {
  const std::span<const uint32_t> indices = FaceIndices(level, face);
  const size_t triangles = indices.size() / 3;
  if (triangles == 0) return 0;
  const auto first = static_cast<uint32_t>(buffers.batchVertices.size());
  buffers.batchVertices.insert(buffers.batchVertices.end(), copy.begin(), copy.end());
  for (size_t i = 0; i < triangles * 3; ++i) buffers.batchIndices.push_back(first + indices[i]);
  return static_cast<uint32_t>(triangles);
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
    triangles += AddToBatch(device, buffers, index);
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
          faceTriangles = AddToBatch(device, *buffers, index);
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
  uint64_t vertexCount = level.vertices.size();
  for (const BSPPatchData& patch : level.patches) {
    buffers.patchFirstVertex.push_back(static_cast<uint32_t>(vertexCount));
    vertexCount += patch.vertices.size();
  }
  // The faces' indices group by group in the order they are drawn, so that
  // the visible faces that follow one another in a group are one run.
  std::vector<uint32_t> indices;
  buffers.faces.assign(level.faces.size(), {});
  for (auto group = level.groups.rbegin(); group != level.groups.rend(); ++group) {
    for (int32_t index : group->faces) {
      const BSPFaceData& face = level.faces[static_cast<size_t>(index)];
      const std::span<const uint32_t> own = FaceIndices(level, face);
      BSPDrawBuffers::FaceRun& run = buffers.faces[static_cast<size_t>(index)];
      if (own.size() < 3 || run.count != 0) continue;
      const uint32_t first = face.type == kBSPPatch ? buffers.patchFirstVertex[static_cast<size_t>(face.patch)]
                                                    : static_cast<uint32_t>(face.firstVertex);
      run.start = static_cast<uint32_t>(indices.size());
      run.count = static_cast<uint32_t>(own.size() / 3 * 3);
      run.minIndex = UINT32_MAX;
      for (size_t i = 0; i < run.count; ++i) {
        indices.push_back(first + own[i]);
        run.minIndex = std::min(run.minIndex, indices.back());
        run.maxIndex = std::max(run.maxIndex, indices.back());
      }
    }
  }
  if (indices.empty()) indices.assign(3, 0);
  const uint64_t vertexBytes = vertexCount * sizeof(BSPVertexData), indexBytes = indices.size() * 4;
  void* data = nullptr;
  void* indexData = nullptr;
  if (vertexBytes > UINT32_MAX || indexBytes > UINT32_MAX ||
      gfx::Failed(device->CreateVertexBuffer(static_cast<uint32_t>(vertexBytes), gfx::D3DUSAGE_WRITEONLY,
                                             kBSPVertexFormat, gfx::D3DPOOL_MANAGED, &buffers.vertices)) ||
      gfx::Failed(device->CreateIndexBuffer(static_cast<uint32_t>(indexBytes), gfx::D3DUSAGE_WRITEONLY,
                                            gfx::D3DFMT_INDEX32, gfx::D3DPOOL_MANAGED, &buffers.indices)) ||
      gfx::Failed(buffers.vertices->Lock(0, 0, &data, 0))) {
    ReleaseBSPDrawBuffers(buffers);
    return false;
  }
  auto* out = static_cast<BSPVertexData*>(data);
  out = std::copy(level.vertices.begin(), level.vertices.end(), out);
  for (const BSPPatchData& patch : level.patches) out = std::copy(patch.vertices.begin(), patch.vertices.end(), out);
  buffers.vertices->Unlock();
  if (gfx::Failed(buffers.indices->Lock(0, 0, &indexData, 0))) {
    ReleaseBSPDrawBuffers(buffers);
    return false;
  }
  std::memcpy(indexData, indices.data(), indexBytes);
  buffers.indices->Unlock();
  buffers.device = device;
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
