// A mesh's texture stages, and the effects and vertex shaders put on
// meshes: the stage array that grows on demand, image textures, images
// combined with the stages before them, cube textures, plain colours, the
// attachment of a loaded effect, and the library's three built-in effects
// (bump mapping "bump.fx", cartoon shading "cartoon.fx", rainbow shading
// "rainbow.fx"). Stage n of a mesh's array drives device stage n. None of
// these draws; the object manager reads the stages when it draws the mesh.
#pragma once

#include <cstdint>

#include "engine/model/object_data.h"

namespace engine::model {

// Colour operations and arguments of the stages.
inline constexpr int32_t kStageSelectArg1 = 2, kStageModulate = 4;
inline constexpr int32_t kStageDiffuse = 0, kStageCurrent = 1, kStageTexture = 2;

// The array holds at least stage + 1 stages (new ones take the defaults;
// the existing ones move unchanged). False when it cannot grow (the mesh is
// then unchanged) or stage is negative.
bool EnsureTextureStages(MeshData* mesh, int32_t stage);
// One plain stage 0 (the diffuse colour), no alpha factor and no effect.
void ResetMeshTextureStages(MeshData* mesh);
// The effect removed and count stages; false without vertex shaders.
bool PrepareMeshTextureStages(MeshData* mesh, int32_t count);
// Stage -1 means 0. An image without a texture gives a stage showing the
// diffuse colour.
void SetMeshTexture(MeshData* mesh, int32_t stage, int32_t image);
// Stage -1 resets the mesh to one stage first (removing its effect).
void TextureMesh(MeshData* mesh, int32_t stage, int32_t image);
void SetMeshTextureStage(MeshData* mesh, int32_t stage, int32_t colourOp, int32_t texCoordMode, int32_t image);
// The stage owns the cube texture from now on (reflection coordinates).
void SetMeshCubeTexture(MeshData* mesh, int32_t stage, platform::gfx::BaseTexture* cube);
void SetMeshColour(MeshData* mesh, uint32_t argb);
void ApplyVertexShaderToMesh(MeshData* mesh, platform::gfx::VertexShader* shader,
                             platform::gfx::VertexDeclaration* declaration, int32_t stageCount);

// Puts the effect on the mesh with count stages; false when it cannot be.
bool BindMeshEffect(MeshData* mesh, int32_t count, cSpecialEffect* effect);
// A loaded effect attached (null: the effect removed, true). False, with no
// effect left on the mesh, when the effect leaves more textures to the
// stages than a mesh has room for, or its model cannot be applied.
bool AttachMeshEffect(MeshData* mesh, cSpecialEffect* effect, bool prepare = false);
bool SetMeshEffect(MeshData* mesh, cSpecialEffect* effect);

// The built-in effects. False when the effect cannot be put on the mesh; a
// file that does not load leaves the effect on it uncompiled, and the mesh
// is then drawn with its fixed stages.
bool SetMeshBumpMapping(MeshData* mesh, int32_t bumpImage, int32_t normalsFlag);
bool SetMeshCartoonMapping(MeshData* mesh, int32_t image, int32_t secondImage);
bool SetMeshRainbowMapping(MeshData* mesh, int32_t image);

}  // namespace engine::model
