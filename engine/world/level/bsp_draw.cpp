#include "engine/world/level/bsp_draw.h"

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

uint32_t DrawPlainGroup(gfx::Device* device, const BSPLevelData& level, const BSPTextureTable& textures,
                        const BSPFaceGroupData& group, const std::vector<uint8_t>& visible) {
  device->SetTexture(0, TextureOf(textures, group.key));
  device->SetRenderState(gfx::D3DRS_SRCBLEND, gfx::D3DBLEND_ONE);
  device->SetRenderState(gfx::D3DRS_DESTBLEND, gfx::D3DBLEND_ZERO);
  device->SetRenderState(gfx::D3DRS_ZFUNC, gfx::D3DCMP_LESSEQUAL);
  device->SetRenderState(gfx::D3DRS_ZWRITEENABLE, 1);
  device->SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_NONE);
  device->SetRenderState(gfx::D3DRS_ALPHATESTENABLE, 0);
  if (group.key < 0) return 0;  // faces whose texture was not found are not drawn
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
                         const std::vector<uint8_t>& visible, const BSPDrawContext& context) {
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
    uint32_t drawn = 0;
    for (int32_t index : group.faces) {
      if (!visible[static_cast<size_t>(index)]) continue;
      const BSPFaceData& face = level.faces[static_cast<size_t>(index)];
      if (lightmap) device->SetTexture(0, LightmapOf(textures, face.lightmap));
      if (animated) AnimatedCopy(level, face, stage, context, copy, coordinates);
      const uint32_t faceTriangles = DrawFace(device, level, face, animated ? &copy : nullptr);
      triangles += faceTriangles;
      if (faceTriangles) ++drawn;
    }
    device->SetTextureStageState(0, gfx::D3DTSS_TEXCOORDINDEX, 0);
    device->SetTextureStageState(1, gfx::D3DTSS_TEXCOORDINDEX, 1);
    if (drawn == 0) break;  // a stage that drew nothing ends the shader
  }
  return triangles;
}

}  // namespace

uint32_t DrawBSPFaceGroups(gfx::Device* device, const BSPLevelData& level, const BSPShaderTable& shaders,
                           const BSPTextureTable& textures, const std::vector<uint8_t>& visible,
                           const BSPDrawContext& context) {
  if (device == nullptr || level.vertices.empty() || visible.size() != level.faces.size()) return 0;
  device->SetVertexShader(nullptr);
  device->SetFVF(kBSPVertexFormat);
  StageSetUp(device);
  uint32_t triangles = 0;
  for (auto group = level.groups.rbegin(); group != level.groups.rend(); ++group) {
    if (group->key >= -1)
      triangles += DrawPlainGroup(device, level, textures, *group, visible);
    else if (static_cast<size_t>(-group->key - 2) < shaders.shaders.size())
      triangles += DrawShaderGroup(device, level, shaders, textures, *group, visible, context);
  }
  device->SetTextureStageState(1, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DISABLE);
  device->SetTextureStageState(2, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DISABLE);
  return triangles;
}

}  // namespace engine
