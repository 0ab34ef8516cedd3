/*
 * Sets up how a mesh is coloured: its texture stages, its material and the shader or effect drawn
 * with it. The stage setters first call EnsureTextureStages, which may replace the array, and only
 * then take a reference to a stage. Effects go through BindMeshEffect, and the built-in mappings
 * then fill in stage images and load their effect file. A stage's ownTexture holds a reference
 * that is released here, whereas texture is just pointed at.
 */
#include "engine/model/builtin_effects.h"

#include <cstring>
#include <new>

#include "engine/core/core_data.h"
#include "engine/model/mesh_data.h"
#include "engine/model/mesh_render.h"
#include "engine/model/special_effects.h"
#include "engine/model/vertex_edit.h"

namespace engine::model {

namespace {

// Progress codes written into the core record's trace word while a texture
// is set: how far the last call got.
void Progress(int32_t code) { Core().traceValue = code; }

platform::gfx::Texture* ImageTexture(int32_t image) {
  const ImageEntries& images = GetImageEntries();
  return images.getImageTexture ? images.getImageTexture(image) : nullptr;
}

void ReleaseOwnTexture(TextureStageData& stage) {
  if (stage.ownTexture) stage.ownTexture->Release();
  stage.ownTexture = nullptr;
}

// The effect taken off the mesh again after a refused attachment (the
// effect stays its caller's).
bool Refuse(MeshData* mesh) {
  mesh->effect = nullptr;
  return false;
}

}  // namespace

// Takes an index, not a count: stage 3 on a mesh with 2 stages builds 4 and copies the first 2.
// The array never shrinks, and a failed allocation leaves the old one in place. Growth moves the
// array, so references to stages taken earlier become invalid.
bool EnsureTextureStages(MeshData* mesh, int32_t stage) {
  if (mesh == nullptr || stage < 0 || stage >= kMaxTextureStages) return false;
  if (mesh->stages != nullptr && mesh->stageCount >= stage + 1) return true;
  Progress(11013);
  auto* grown = new (std::nothrow) TextureStageData[static_cast<size_t>(stage) + 1];
  if (grown == nullptr) return false;
  for (int32_t s = 0; mesh->stages != nullptr && s < mesh->stageCount; ++s) {
    // The copy takes its own reference; the old stages release theirs.
    CopyTextureStage(grown[s], mesh->stages[s]);
  }
  delete[] mesh->stages;
  mesh->stages = grown;
  mesh->stageCount = stage + 1;
  return true;
}

// Leaves stage 0 set to the plain diffuse colour and takes the effect off. Higher stages keep
// their settings, as do texture and imageNumber of stage 0.
void ResetMeshTextureStages(MeshData* mesh) {
  if (mesh == nullptr || !EnsureTextureStages(mesh, 0)) return;
  mesh->alphaFactor = 0;
  mesh->alphaOn = 0;
  TextureStageData& stage = mesh->stages[0];
  ReleaseOwnTexture(stage);
  stage.stage = 0;
  stage.colourOp = kStageSelectArg1;
  stage.colourArg1 = kStageDiffuse;
  stage.colourArg2 = 0;
  stage.texCoordMode = 0;
  RemoveMeshEffect(mesh);
}

// The old effect is gone even when the shader check then fails. baseFvf is filled only while it is
// 0, so a later effect does not replace the first recorded layout with a changed one.
bool PrepareMeshTextureStages(MeshData* mesh, int32_t count) {
  if (mesh == nullptr) return false;
  RemoveMeshEffect(mesh);
  if (!HasVertexShader1_1()) return false;
  if (count > 0 && !EnsureTextureStages(mesh, count - 1)) return false;
  if (mesh->baseFvf == 0 && mesh->fvf != 0) mesh->baseFvf = mesh->fvf;
  return true;
}

void SetMeshTexture(MeshData* mesh, int32_t stage, int32_t image) {
  if (mesh == nullptr) return;
  if (stage == -1) stage = 0;
  Progress(11012);
  if (!EnsureTextureStages(mesh, stage)) return;
  TextureStageData& s = mesh->stages[stage];
  Progress(11014);
  s.stage = stage;
  s.imageNumber = image;
  s.texture = ImageTexture(image);
  if (s.texture) {
    s.colourOp = kStageModulate;
    s.colourArg1 = kStageTexture;
    s.colourArg2 = kStageDiffuse;
  } else {
    s.colourOp = kStageSelectArg1;
    s.colourArg1 = kStageDiffuse;
  }
  s.texCoordMode = 0;
  Progress(11015);
  const ImageEntries& images = GetImageEntries();
  if (image > 0 && images.getImageFileName) {
    const char* name = images.getImageFileName(image);
    if (name && std::strlen(name) < sizeof s.fileName) std::strcpy(s.fileName, name);
  }
  mesh->materialOn = 0;
  Progress(11016);
}

// A stage of -1 means start afresh: the effect and the old stage 0 setup go before the image is
// set. Another stage number skips that reset.
void TextureMesh(MeshData* mesh, int32_t stage, int32_t image) {
  if (mesh == nullptr) return;
  if (stage == -1) {
    ResetMeshTextureStages(mesh);
    stage = 0;
  }
  SetMeshTexture(mesh, stage, image);
}

void SetMeshTextureStage(MeshData* mesh, int32_t stage, int32_t colourOp, int32_t texCoordMode, int32_t image) {
  if (!EnsureTextureStages(mesh, stage)) return;
  TextureStageData& s = mesh->stages[stage];
  ReleaseOwnTexture(s);
  s.stage = stage;
  s.imageNumber = image;
  s.texture = ImageTexture(image);
  s.colourOp = colourOp;
  s.colourArg1 = kStageTexture;
  s.colourArg2 = kStageCurrent;
  s.texCoordMode = texCoordMode;
}

// Takes over the caller's reference to cube, on failure too, when it is released at once; the
// caller must not release it again.
void SetMeshCubeTexture(MeshData* mesh, int32_t stage, platform::gfx::BaseTexture* cube) {
  if (!EnsureTextureStages(mesh, stage)) {
    // The stage would have owned it.
    if (cube) cube->Release();
    return;
  }
  TextureStageData& s = mesh->stages[stage];
  ReleaseOwnTexture(s);
  s.stage = stage;
  s.imageNumber = 0;
  s.texture = nullptr;
  s.ownTexture = cube;
  s.colourOp = kStageModulate;
  s.colourArg1 = kStageTexture;
  s.colourArg2 = kStageCurrent;
  s.texCoordMode = 2;
}

void SetMeshColour(MeshData* mesh, uint32_t argb) {
  if (mesh == nullptr) return;
  ResetMeshTextureStages(mesh);
  if (mesh->stages == nullptr) return;
  TextureStageData& s = mesh->stages[0];
  s.imageNumber = 0;
  s.texture = nullptr;
  s.colourArg1 = s.colourArg2 = kStageDiffuse;
  s.texCoordMode = 0;
  s.colourOp = kStageSelectArg1;
  mesh->materialOn = 1;
  // The default material comes first, as it would overwrite the diffuse colour.
  SetDefaultMaterial(&mesh->material);
  ARGBToColour(argb, &mesh->material.diffuse);
}

void ApplyVertexShaderToMesh(MeshData* mesh, platform::gfx::VertexShader* shader,
                             platform::gfx::VertexDeclaration* declaration, int32_t stageCount) {
  if (mesh == nullptr) return;
  ResetMeshTextureStages(mesh);
  if (!PrepareMeshTextureStages(mesh, stageCount)) return;
  mesh->vertexShader = shader;
  mesh->shaderOn = 1;
  mesh->vertexDeclaration = declaration;
  for (int32_t i = 0; i < stageCount && i < mesh->stageCount; ++i) {
    TextureStageData& s = mesh->stages[i];
    s.stage = i;
    s.colourOp = kStageModulate;
    s.colourArg1 = kStageTexture;
    // Stage 0 has no earlier result to build on, so it multiplies its texture by the diffuse
    // colour; later stages multiply by the outcome of the stage before.
    s.colourArg2 = i == 0 ? kStageDiffuse : kStageCurrent;
    s.texCoordMode = 0;
  }
}

// The preparation must come before the new effect is stored, since it removes whatever effect the
// mesh holds and would otherwise take off the new one.
bool BindMeshEffect(MeshData* mesh, int32_t count, cSpecialEffect* effect) {
  if (!PrepareMeshTextureStages(mesh, count)) return false;
  mesh->shaderOn = 1;
  mesh->effect = effect;
  if (effect == nullptr) return false;
  HoldInterface<platform::gfx::PixelShader>(&mesh->pixelShader, nullptr);
  mesh->pixelShaderOn = 1;
  RestoreMeshVertices(mesh);
  return true;
}

// A null effect takes the present one off and counts as success. With prepare false the effect is
// applied, but PrepareEffectMesh is left to the caller.
bool AttachMeshEffect(MeshData* mesh, cSpecialEffect* effect, bool prepare) {
  if (mesh == nullptr) return false;
  if (effect == nullptr) {
    RemoveMeshEffect(mesh);
    return true;
  }
  if (!BindMeshEffect(mesh, mesh->stageCount, effect)) return false;
  if (effect->keepLayout == 0) effect->addNormals = 1;
  delete[] mesh->vertexBackup;
  mesh->vertexBackup = nullptr;
  // Textures left to the stages are taken from stages 0..7 only.
  if (effect->deferredCount > kDeferredTextureCapacity) return Refuse(mesh);
  if (!effect->ApplyEffectMesh(mesh)) return Refuse(mesh);
  if (prepare) effect->PrepareEffectMesh(mesh);
  std::strncpy(mesh->effectFile, effect->fileName, sizeof mesh->effectFile - 1);
  mesh->effectFile[sizeof mesh->effectFile - 1] = 0;
  return true;
}

bool SetMeshEffect(MeshData* mesh, cSpecialEffect* effect) { return AttachMeshEffect(mesh, effect, true); }

namespace {

// Binds a new built-in effect to the mesh with two stages; the effect is
// deleted when that fails.
template <typename Builtin>
Builtin* BindBuiltin(MeshData* mesh) {
  if (mesh == nullptr) return nullptr;
  auto* effect = new (std::nothrow) Builtin();
  if (effect == nullptr) return nullptr;
  if (!BindMeshEffect(mesh, 2, effect)) {
    // The pointer is cleared before the delete, or the mesh would keep a dangling one; a different
    // effect on the mesh is left alone.
    if (mesh->effect == effect) mesh->effect = nullptr;
    delete effect;
    return nullptr;
  }
  mesh->effectShared = 0;
  return effect;
}

// Has no range check: stages 0 and 1 exist because BindBuiltin asked for two. The stage's
// operation and arguments stay as they are.
void SetStageImage(MeshData* mesh, int32_t stage, int32_t image) {
  mesh->stages[stage].imageNumber = image;
  mesh->stages[stage].texture = ImageTexture(image);
}

// The mappings call this last, once addNormals, the stage images and the vertex layout are set.
void LoadBuiltin(cSpecialEffect* effect, MeshData* mesh, const char* file) {
  effect->LoadEffect(file, false, false);
  effect->ApplyEffectMesh(mesh);
  effect->PrepareEffectMesh(mesh);
}

}  // namespace

// Only stage 1 gets an image, so stage 0 keeps the texture the mesh already had.
bool SetMeshBumpMapping(MeshData* mesh, int32_t bumpImage, int32_t normalsFlag) {
  cBumpMapping* effect = BindBuiltin<cBumpMapping>(mesh);
  if (effect == nullptr) return false;
  if (normalsFlag == 1) effect->addNormals = 1;
  SetStageImage(mesh, 1, bumpImage);
  LoadBuiltin(effect, mesh, "bump.fx");
  return true;
}

bool SetMeshCartoonMapping(MeshData* mesh, int32_t image, int32_t secondImage) {
  cCartoonMapping* effect = BindBuiltin<cCartoonMapping>(mesh);
  if (effect == nullptr) return false;
  effect->addNormals = 1;
  SetStageImage(mesh, 0, image);
  SetStageImage(mesh, 1, secondImage);
  // The layout changes after the binding, so that PrepareMeshTextureStages can record the earlier
  // one in baseFvf.
  ChangeMeshFVF(mesh, platform::gfx::D3DFVF_XYZ | platform::gfx::D3DFVF_NORMAL | platform::gfx::D3DFVF_DIFFUSE);
  LoadBuiltin(effect, mesh, "cartoon.fx");
  return true;
}

// The same image fills both stages, and the layout is set to position and normal, without the
// diffuse colour that the cartoon mapping includes.
bool SetMeshRainbowMapping(MeshData* mesh, int32_t image) {
  cRainbowMapping* effect = BindBuiltin<cRainbowMapping>(mesh);
  if (effect == nullptr) return false;
  effect->addNormals = 1;
  SetStageImage(mesh, 0, image);
  SetStageImage(mesh, 1, image);
  ChangeMeshFVF(mesh, platform::gfx::D3DFVF_XYZ | platform::gfx::D3DFVF_NORMAL);
  LoadBuiltin(effect, mesh, "rainbow.fx");
  return true;
}

}  // namespace engine::model
