#include "engine/world/level/bsp_draw.h"

#include <algorithm>
#include <array>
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

void SamplerSetUp(gfx::Device* device, uint32_t sampler) {
  device->SetSamplerState(sampler, gfx::D3DSAMP_ADDRESSU, gfx::D3DTADDRESS_WRAP);
  device->SetSamplerState(sampler, gfx::D3DSAMP_ADDRESSV, gfx::D3DTADDRESS_WRAP);
  device->SetSamplerState(sampler, gfx::D3DSAMP_MINFILTER, gfx::D3DTEXF_LINEAR);
  device->SetSamplerState(sampler, gfx::D3DSAMP_MAGFILTER, gfx::D3DTEXF_LINEAR);
  device->SetSamplerState(sampler, gfx::D3DSAMP_MIPFILTER, gfx::D3DTEXF_LINEAR);
}

// Texture stage k > 0 combining its texture with what the stages before
// gave by operation, keeping their alpha.
void CombiningStage(gfx::Device* device, uint32_t k, uint32_t operation) {
  device->SetTextureStageState(k, gfx::D3DTSS_COLOROP, operation);
  device->SetTextureStageState(k, gfx::D3DTSS_COLORARG1, gfx::D3DTA_TEXTURE);
  device->SetTextureStageState(k, gfx::D3DTSS_COLORARG2, gfx::D3DTA_CURRENT);
  device->SetTextureStageState(k, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_SELECTARG1);
  device->SetTextureStageState(k, gfx::D3DTSS_ALPHAARG1, gfx::D3DTA_CURRENT);
}

void StageSetUp(gfx::Device* device) {
  device->SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, gfx::D3DTSS_COLORARG1, gfx::D3DTA_TEXTURE);
  device->SetTextureStageState(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, gfx::D3DTSS_ALPHAARG1, gfx::D3DTA_TEXTURE);
  CombiningStage(device, 1, gfx::D3DTOP_MODULATE);
  for (uint32_t sampler = 0; sampler < 2; ++sampler) SamplerSetUp(device, sampler);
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

bool IsLightmapStage(const BSPShaderStageData& stage, int frame) {
  return EqualNoCaseAscii(stage.textureNames[static_cast<size_t>(frame)], "$lightmap");
}
bool Blends(const BSPShaderStageData& stage, int32_t source, int32_t destination) {
  return stage.sourceBlend == source && stage.destinationBlend == destination;
}
bool Filters(const BSPShaderStageData& stage) {
  return Blends(stage, kBSPBlendDestinationColor, kBSPBlendZero) || Blends(stage, kBSPBlendZero, kBSPBlendSourceColor);
}
// The stage's texture is its own frame's or the face's lightmap (one naming
// a texture that is not there draws with the texture set before it).
bool HasTexture(const BSPShaderStageData& stage, uint32_t clockMs) {
  const int frame = BSPStageFrame(stage, clockMs);
  return stage.textureNumbers[static_cast<size_t>(frame)] >= 0 || IsLightmapStage(stage, frame);
}

// How a stage's coordinates are made: the vertices' own; the base ones
// through a texture matrix (scales and scrolls); or a copy of the vertices
// animated on the processor (environment coordinates, rotation).
enum class Coordinates { kOwn, kMapped, kCopied };
Coordinates CoordinatesOf(const BSPShaderStageData& stage) {
  if (stage.coordinateSource == kBSPCoordinatesEnvironment) return Coordinates::kCopied;
  if (stage.tcmods.empty()) return Coordinates::kOwn;
  BSPCoordinateMap map;
  if (!BSPStageCoordinateMap(stage, false, 0, map)) return Coordinates::kCopied;
  // A stage reading the lightmap coordinates reads them unanimated.
  return stage.coordinateSource == kBSPCoordinatesLightmap ? Coordinates::kOwn : Coordinates::kMapped;
}

// Drawing stage over shows nothing of it: over is opaque and reaches every
// pixel stage wrote and no other, and writes their depth itself.
bool Overdraws(const BSPShaderStageData& over, const BSPShaderStageData& stage, uint32_t clockMs) {
  return over.frameCount != 0 && Blends(over, kBSPBlendOne, kBSPBlendZero) && over.alphaTest == 0 &&
         over.depthWrite != 0 && over.depthFunction == kBSPCompareLessEqual && HasTexture(over, clockMs) &&
         stage.alphaTest == 0 && stage.depthFunction == kBSPCompareLessEqual;
}

// The texture operation that gives in a texture stage of first's pass what
// drawing next over the pass's pixels gives, or 0 when next must be a pass of
// its own. A pass keeps first's blend, depth and alpha test: next must reach
// the pixels first wrote and only those (an opaque first writes depth; a
// blended one, like next, does not and tests as next does), and its blend
// must commute with first's (filters over a filter, additions over an
// addition, any over an opaque first). A copy of first's vertices changes
// their base coordinates, so next then reads the lightmap ones.
uint32_t JoiningOperation(const BSPShaderStageData& first, const BSPShaderStageData& next, uint32_t clockMs) {
  if (next.frameCount == 0 || next.alphaTest != 0 || !HasTexture(next, clockMs) ||
      CoordinatesOf(next) == Coordinates::kCopied)
    return 0;
  if (CoordinatesOf(first) == Coordinates::kCopied && next.coordinateSource != kBSPCoordinatesLightmap) return 0;
  uint32_t operation = 0;
  if (Filters(next)) operation = gfx::D3DTOP_MODULATE;
  if (Blends(next, kBSPBlendDestinationColor, kBSPBlendSourceColor)) operation = gfx::D3DTOP_MODULATE2X;
  if (Blends(next, kBSPBlendOne, kBSPBlendOne)) operation = gfx::D3DTOP_ADD;
  if (operation == 0) return 0;
  if (Blends(first, kBSPBlendOne, kBSPBlendZero)) {
    const bool reachesWhatFirstWrote =
        next.depthFunction == kBSPCompareEqual || (next.depthFunction == kBSPCompareLessEqual && first.alphaTest == 0);
    return first.depthWrite != 0 && first.depthFunction == kBSPCompareLessEqual && reachesWhatFirstWrote ? operation
                                                                                                         : 0;
  }
  const bool commutes = (Filters(first) && operation == gfx::D3DTOP_MODULATE) ||
                        (Blends(first, kBSPBlendOne, kBSPBlendOne) && operation == gfx::D3DTOP_ADD);
  return commutes && first.depthWrite == 0 && next.depthWrite == 0 && first.alphaTest == 0 &&
                 next.depthFunction == first.depthFunction
             ? operation
             : 0;
}

// One draw of a shader's stages: stage first and the stages joined to it,
// each in a texture stage of the device.
struct StagePass {
  size_t length = 0;
  std::array<bool, kBSPShaderStageLimit> lightmap{};  // takes the face's lightmap
  std::array<bool, kBSPShaderStageLimit> mapped{};    // its coordinates through a texture matrix
  bool anyLightmap = false, anyMapped = false;
  bool faceKindMatters = false;  // a map differs between patches and other faces
};

// The texture matrix of a map: (u, v, 1, 0) times it is the mapped u, v.
gfx::Matrix CoordinateMatrix(const BSPCoordinateMap& map) {
  gfx::Matrix m;
  m.m[0][0] = map.scale[0], m.m[1][1] = map.scale[1];
  m.m[2][0] = map.offset[0], m.m[2][1] = map.offset[1];
  m.m[2][2] = m.m[3][3] = 1;
  return m;
}

// Sets the pass's textures and texture stages up (the first stage's
// texture stage 0 as before).
StagePass SetUpPass(gfx::Device* device, const BSPShaderData& shader, size_t first, const BSPTextureTable& textures,
                    uint32_t clockMs) {
  StagePass pass;
  const BSPShaderStageData& stage = shader.stages[first];
  for (size_t k = 0; k < kBSPShaderStageLimit && first + k < shader.stages.size(); ++k) {
    const BSPShaderStageData& s = shader.stages[first + k];
    const auto unit = static_cast<uint32_t>(k);
    if (k > 0) {
      const uint32_t operation = JoiningOperation(stage, s, clockMs);
      if (operation == 0) break;
      if (k >= 2) SamplerSetUp(device, unit);
      CombiningStage(device, unit, operation);
    }
    const int frame = BSPStageFrame(s, clockMs);
    pass.lightmap[k] = IsLightmapStage(s, frame);
    pass.anyLightmap = pass.anyLightmap || pass.lightmap[k];
    const int32_t number = s.textureNumbers[static_cast<size_t>(frame)];
    if (number >= 0 && !pass.lightmap[k]) device->SetTexture(unit, TextureOf(textures, number));
    device->SetTextureStageState(unit, gfx::D3DTSS_TEXCOORDINDEX,
                                 s.coordinateSource == kBSPCoordinatesLightmap ? 1 : 0);
    pass.mapped[k] = CoordinatesOf(s) == Coordinates::kMapped;
    device->SetTextureStageState(unit, gfx::D3DTSS_TEXTURETRANSFORMFLAGS,
                                 pass.mapped[k] ? gfx::D3DTTFF_COUNT2 : gfx::D3DTTFF_DISABLE);
    if (pass.mapped[k]) {
      BSPCoordinateMap plain, patch;
      BSPStageCoordinateMap(s, false, clockMs, plain);
      BSPStageCoordinateMap(s, true, clockMs, patch);
      pass.anyMapped = true;
      pass.faceKindMatters = pass.faceKindMatters || !(plain == patch);
    }
    pass.length = k + 1;
  }
  if (pass.length < gfx::kTextureStageCount)
    device->SetTextureStageState(static_cast<uint32_t>(pass.length), gfx::D3DTSS_COLOROP, gfx::D3DTOP_DISABLE);
  device->SetRenderState(gfx::D3DRS_SRCBLEND, static_cast<uint32_t>(stage.sourceBlend));
  device->SetRenderState(gfx::D3DRS_DESTBLEND, static_cast<uint32_t>(stage.destinationBlend));
  device->SetRenderState(gfx::D3DRS_ZFUNC, static_cast<uint32_t>(stage.depthFunction));
  device->SetRenderState(gfx::D3DRS_ZWRITEENABLE, static_cast<uint32_t>(stage.depthWrite));
  device->SetRenderState(gfx::D3DRS_ALPHATESTENABLE, static_cast<uint32_t>(stage.alphaTest));
  device->SetRenderState(gfx::D3DRS_ALPHAREF, stage.alphaReference);
  device->SetRenderState(gfx::D3DRS_ALPHAFUNC, static_cast<uint32_t>(stage.alphaFunction));
  return pass;
}

// The pass's textures and matrices that follow the face: its lightmap, and
// the maps of its kind.
void SetUpPassForFace(gfx::Device* device, const BSPShaderData& shader, size_t first, const StagePass& pass,
                      const BSPTextureTable& textures, const BSPFaceData& face, uint32_t clockMs) {
  for (size_t k = 0; k < pass.length; ++k) {
    const auto unit = static_cast<uint32_t>(k);
    if (pass.lightmap[k]) device->SetTexture(unit, LightmapOf(textures, face.lightmap));
    if (pass.mapped[k]) {
      BSPCoordinateMap map;
      BSPStageCoordinateMap(shader.stages[first + k], face.type == kBSPPatch, clockMs, map);
      const gfx::Matrix m = CoordinateMatrix(map);
      device->SetTransform(gfx::D3DTS_TEXTURE0 + unit, &m);
    }
  }
}

uint32_t DrawShaderGroup(gfx::Device* device, const BSPLevelData& level, const BSPShaderTable& shaders,
                         const BSPTextureTable& textures, const BSPFaceGroupData& group,
                         const std::vector<uint8_t>& visible, const BSPDrawContext& context, BSPDrawBuffers* buffers) {
  const BSPShaderData& shader = shaders.shaders[static_cast<size_t>(-group.key - 2)];
  device->SetRenderState(gfx::D3DRS_CULLMODE, static_cast<uint32_t>(shader.cull));
  device->SetTexture(1, nullptr);
  uint32_t triangles = 0;
  size_t unitsUsed = 1;
  std::vector<BSPVertexData> copy;
  std::vector<BSPStageVertex> coordinates;
  StagePass pass;
  for (size_t first = 0; first < shader.stages.size(); first += pass.length) {
    const BSPShaderStageData& stage = shader.stages[first];
    pass.length = 1;
    if (stage.frameCount == 0) continue;
    if (first + 1 < shader.stages.size() && Overdraws(shader.stages[first + 1], stage, context.clockMs)) continue;
    pass = SetUpPass(device, shader, first, textures, context.clockMs);
    unitsUsed = std::max(unitsUsed, pass.length);
    const bool copied = CoordinatesOf(stage) == Coordinates::kCopied;
    const bool perFace = pass.anyLightmap || pass.anyMapped;
    const bool batched = buffers != nullptr;
    uint32_t drawn = 0;
    const BSPFaceData* batchFace = nullptr;  // the face the pass's per-face state was set for
    for (int32_t index : group.faces) {
      if (!visible[static_cast<size_t>(index)]) continue;
      const BSPFaceData& face = level.faces[static_cast<size_t>(index)];
      uint32_t faceTriangles = 0;
      // Per-face state changes only between lightmaps, or kinds of face
      // whose maps differ; a batch is drawn before it changes.
      if (perFace && (batchFace == nullptr || (pass.anyLightmap && face.lightmap != batchFace->lightmap) ||
                      (pass.faceKindMatters && (face.type == kBSPPatch) != (batchFace->type == kBSPPatch)))) {
        if (batched) DrawBatch(device, *buffers);
        SetUpPassForFace(device, shader, first, pass, textures, face, context.clockMs);
        batchFace = &face;
      }
      if (copied) AnimatedCopy(level, face, stage, context, copy, coordinates);
      if (batched) {
        faceTriangles = copied ? AddCopyToBatch(*buffers, level, face, copy) : AddToBatch(device, *buffers, index);
      } else {
        faceTriangles = DrawFace(device, level, face, copied ? &copy : nullptr);
      }
      triangles += faceTriangles;
      if (faceTriangles) ++drawn;
    }
    if (batched) DrawBatch(device, *buffers);
    if (drawn == 0) break;  // a stage that drew nothing ends the shader
  }
  // Back to the texture stages the plain groups draw with.
  for (size_t k = 0; k < unitsUsed; ++k) {
    const auto unit = static_cast<uint32_t>(k);
    device->SetTextureStageState(unit, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, gfx::D3DTTFF_DISABLE);
    device->SetTextureStageState(unit, gfx::D3DTSS_TEXCOORDINDEX, std::min(unit, 1u));
    if (k >= 2) {
      device->SetTexture(unit, nullptr);
      device->SetTextureStageState(unit, gfx::D3DTSS_TEXCOORDINDEX, unit);
      device->SetTextureStageState(unit, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DISABLE);
    }
  }
  CombiningStage(device, 1, gfx::D3DTOP_MODULATE);
  return triangles;
}

// The cull mode of the group's faces when their first pass is opaque,
// writes depth with the less-equal test and has no alpha test; 0 when not.
uint32_t OpaqueFirstPassCull(const BSPShaderTable& shaders, const BSPFaceGroupData& group, uint32_t clockMs) {
  if (group.key >= 0) return gfx::D3DCULL_NONE;  // plain faces
  if (group.key == -1 || static_cast<size_t>(-group.key - 2) >= shaders.shaders.size()) return 0;
  const BSPShaderData& shader = shaders.shaders[static_cast<size_t>(-group.key - 2)];
  for (size_t first = 0; first < shader.stages.size(); ++first) {
    const BSPShaderStageData& stage = shader.stages[first];
    if (stage.frameCount == 0) continue;
    if (first + 1 < shader.stages.size() && Overdraws(shader.stages[first + 1], stage, clockMs)) continue;
    const bool opaque = Blends(stage, kBSPBlendOne, kBSPBlendZero) && stage.depthWrite != 0 &&
                        stage.depthFunction == kBSPCompareLessEqual && stage.alphaTest == 0;
    return opaque ? static_cast<uint32_t>(shader.cull) : 0;
  }
  return 0;
}

// The depth of the visible faces whose first pass is opaque, laid before the
// colour passes so that they shade only what is seen. It changes no pixel:
// an opaque pass that writes depth keeps, at each pixel, the last of its
// nearest fragments, and those still pass the less-equal test; what the
// pre-pass hides is what a nearer opaque face covers, before or after.
void DrawDepthPrePass(gfx::Device* device, const BSPLevelData& level, const BSPShaderTable& shaders,
                      const std::vector<uint8_t>& visible, const BSPDrawContext& context, BSPDrawBuffers& buffers) {
  uint32_t colourWrites = 0xF;
  device->GetRenderState(gfx::D3DRS_COLORWRITEENABLE, &colourWrites);
  // The texture in force stays for the first pass after (a stage naming a
  // texture that is not there draws with it).
  gfx::BaseTexture* texture = nullptr;
  device->GetTexture(0, &texture);
  device->SetRenderState(gfx::D3DRS_COLORWRITEENABLE, 0);
  device->SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, 0);
  device->SetRenderState(gfx::D3DRS_ALPHATESTENABLE, 0);
  device->SetRenderState(gfx::D3DRS_ZFUNC, gfx::D3DCMP_LESSEQUAL);
  device->SetRenderState(gfx::D3DRS_ZWRITEENABLE, 1);
  device->SetTexture(0, nullptr);
  device->SetTextureStageState(0, gfx::D3DTSS_COLORARG1, gfx::D3DTA_DIFFUSE);
  device->SetTextureStageState(0, gfx::D3DTSS_ALPHAARG1, gfx::D3DTA_DIFFUSE);
  device->SetTextureStageState(1, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DISABLE);
  uint32_t cullInForce = 0;
  for (auto group = level.groups.rbegin(); group != level.groups.rend(); ++group) {
    const uint32_t cull = OpaqueFirstPassCull(shaders, *group, context.clockMs);
    if (cull == 0) continue;
    if (cull != cullInForce) {
      DrawBatch(device, buffers);
      device->SetRenderState(gfx::D3DRS_CULLMODE, cull);
      cullInForce = cull;
    }
    for (int32_t index : group->faces)
      if (visible[static_cast<size_t>(index)]) AddToBatch(device, buffers, index);
  }
  DrawBatch(device, buffers);
  device->SetRenderState(gfx::D3DRS_COLORWRITEENABLE, colourWrites);
  device->SetTexture(0, texture);
  if (texture) texture->Release();
  StageSetUp(device);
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
  if (buffers) DrawDepthPrePass(device, level, shaders, visible, context, *buffers);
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
