// Images on a numbered object's texture stages, texture-coordinate scrolling
// and scaling, normals, the built-in bump, cartoon and rainbow effects,
// numbered effects and their parameters, and the module's 31 vertex-shader
// and 31 pixel-shader slots. Images are the image module's numbers (0 =
// none); colour operations and texture-coordinate modes are the device's
// numbers (operations 4 modulate, 7 add; modes 0 the stage's own set, 1
// sphere map, 2 reflection vector, 3 set 0, 10..17 set 0..7).
#pragma once

#include <cstdint>

namespace engine::objects {

// ---- Textures ----------------------------------------------------------------------
// Every mesh back to one stage showing the image (0: no texture); the
// object's shadow volumes and reflection are removed.
void TextureObject(int32_t object, int32_t image);
void TextureObjectStage(int32_t object, int32_t stage, int32_t image);
// Texture coordinates of set 0 moved by (du, dv) or scaled by (su, sv); the
// vertex backups follow, so animation restores the new coordinates.
void ScrollObjectTexture(int32_t object, float du, float dv);
void ScaleObjectTexture(int32_t object, float su, float sv);
void ScaleObjectTextureStage(int32_t object, int32_t set, float su, float sv);
// Percent 0..100 (clamped) of the normal difference that still smooths.
void SmoothObjectNormals(int32_t object, float percent);
void SmoothObjectNormals(int32_t object, int32_t percent);
void RecalculateObjectNormals(int32_t object);
// Address mode: 1 wrap, 2 mirror, 3 clamp, 4 border; mip filter 0 none, 1
// point, 2 linear.
void SetObjectStageAddressing(int32_t object, int32_t stage, int32_t addressMode, int32_t mipFilter);
void SetObjectAddressing(int32_t object, int32_t addressMode, int32_t mipFilter);
// Flag 0: stage 1 modulates the image over set 0's coordinates. Flag
// non-zero: meshes with two or more stages add stage 0 to the diffuse colour
// and modulate stage 1 over it (the image is not used).
void SetObjectLightMap(int32_t object, int32_t image);
void SetObjectLightMap(int32_t object, int32_t image, int32_t flag);
void SetObjectSphereMap(int32_t object, int32_t image);
// One cube texture from six images (faces in the device's face order) on
// stage 1 with reflection-vector coordinates.
void SetObjectCubeMap(int32_t object, int32_t face0, int32_t face1, int32_t face2, int32_t face3, int32_t face4,
                      int32_t face5);
void SetObjectAdditiveMap(int32_t object, int32_t image);
void SetObjectBlendMap(int32_t object, int32_t stage, int32_t image, int32_t mode, int32_t operation);
void SetObjectBlendMapStage1(int32_t object, int32_t image, int32_t operation);
void SetObjectShaderTexture(int32_t object, int32_t stage, int32_t image);
// Below 100 percent the object blends at that alpha; an instance keeps its
// own alpha and draws blended.
void SetObjectAlpha(int32_t object, float percent);
void SetObjectAlpha(int32_t object, int32_t percent);

// ---- Effects --------------------------------------------------------------------------
void SetObjectBumpMapping(int32_t object, int32_t image);
void SetObjectCartoonShading(int32_t object, int32_t image1, int32_t image2);
void SetObjectRainbowShading(int32_t object, int32_t image);
// The numbered effect on every mesh (shared, never owned by the mesh); 0
// removes every mesh's effect.
void SetObjectEffect(int32_t object, int32_t effect);
void SetLimbEffect(int32_t object, int32_t limb, int32_t effect);
void SetEffectTechnique(int32_t effect, const char* technique);
// 1: the engine sends its matrices transposed.
void SetEffectTransposeFlag(int32_t effect, int32_t value);
// A parameter set by name is no longer fed by the engine every frame.
void SetEffectBool(int32_t effect, const char* parameter, int32_t value);
void SetEffectInt(int32_t effect, const char* parameter, int32_t value);
void SetEffectFloat(int32_t effect, const char* parameter, float value);
void SetEffectVector(int32_t effect, const char* parameter, int32_t vector4);
void SetEffectMatrix(int32_t effect, const char* parameter, int32_t matrix);
int32_t EffectExist(int32_t effect);
// Checklist rows: name (or "<noname>"), A kind (1 bool, 2 int, 3 float, 4
// vector, 5 matrix, 0 other), B 1 when the engine supplies it, C class, D
// type.
void ListEffectParameters(int32_t effect);
// Checklist rows: the messages of the last effect that failed to compile.
void ListEffectErrors();

// ---- Shader slots (0..30) ---------------------------------------------------------------
// A declaration of count elements (all empty until set) for the slot.
void MakeVertexShaderDeclaration(int32_t slot, int32_t count);
// Element index 1..count: usage 0..13 and type of the next element, packed
// behind the earlier elements of stream 0.
void SetVertexShaderElement(int32_t slot, int32_t index, int32_t usage, int32_t type);
void LoadVertexShader(int32_t slot, const char* fileName);
void DeleteVertexShader(int32_t slot);
int32_t VertexShaderExist(int32_t slot);
void SetObjectVertexShader(int32_t object, int32_t slot);
void ClearObjectShaders(int32_t object);
void ConvertObjectFVF(int32_t object, int32_t fvf);
void SetVertexShaderVector(int32_t slot, int32_t firstRegister, int32_t vector4);
// Four registers from firstRegister, the rows as stored.
void SetVertexShaderMatrix(int32_t slot, int32_t firstRegister, int32_t matrix);
void LoadPixelShader(int32_t slot, const char* fileName);
void DeletePixelShader(int32_t slot);
int32_t PixelShaderExist(int32_t slot);
void SetObjectPixelShader(int32_t object, int32_t slot);
void ClearObjectPixelShader(int32_t object);

}  // namespace engine::objects
