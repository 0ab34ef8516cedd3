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

/// \addtogroup objects_textures
/// Images are the image module's numbers (0 = none); texture stages run
/// 0..15 (TextureStageIllegal, 7004, above). Colour operations and
/// texture-coordinate modes are the device's numbers: operations 4
/// modulate, 7 add; modes 0 the stage's own coordinate set, 1 sphere map, 2
/// reflection vector, 3 set 0, 10..17 sets 0..7. Effect numbers run
/// 1..65535 (EffectNumberIllegal 7721, EffectNotExist 7722); shader slots
/// 0..30 (ShaderSlotIllegal 7701). Object numbers record 7006 or 7008.
/// @{

/// Textures the object with the image on stage 0 of every mesh (0, or an
/// image that does not exist: no texture, no error), taking each mesh's
/// effect and transparency off; the other stages stay as they are. Shadow
/// volumes and reflection are removed.
void TextureObject(int32_t object, int32_t image);
/// Puts the image on one texture stage of every mesh; shadows and
/// reflection are removed. Stages are 0..15, and -1 is stage 0; another
/// stage records TextureStageIllegal (7004) and changes nothing.
void TextureObjectStage(int32_t object, int32_t stage, int32_t image);
/// Moves the texture coordinates of set 0 by (du, dv), in texture widths
/// (1.0 = once across); the change is kept through animation.
void ScrollObjectTexture(int32_t object, float du, float dv);
/// Multiplies the texture coordinates of set 0 by (su, sv) (2.0 repeats the
/// texture twice).
void ScaleObjectTexture(int32_t object, float su, float sv);
/// Multiplies the texture coordinates of one set (0..2) by (su, sv); a mesh
/// without that set, or a set outside 0..2, is left as it is.
void ScaleObjectTextureStage(int32_t object, int32_t set, float su, float sv);
/// Smooths the normals of vertices shared by faces whose normals differ by
/// less than percent 0..100 (clamped), for rounder shading.
/// @{
void SmoothObjectNormals(int32_t object, float percent);
void SmoothObjectNormals(int32_t object, int32_t percent);
/// @}
/// Works out the object's normals afresh from its faces.
void RecalculateObjectNormals(int32_t object);
/// How one stage's texture repeats past 0..1: address mode 1 wrap, 2
/// mirror, 3 clamp, 4 border; mip filter 0 none, 1 point, 2 linear.
void SetObjectStageAddressing(int32_t object, int32_t stage, int32_t addressMode, int32_t mipFilter);
/// SetObjectStageAddressing for stage 0.
void SetObjectAddressing(int32_t object, int32_t addressMode, int32_t mipFilter);
/// Puts a light map on stage 1: the image modulates the texture over the
/// coordinates of set 0. With flag non-zero, meshes of two or more stages
/// instead add stage 0 to the vertex colour and modulate stage 1 over it
/// (the image is not used).
/// @{
void SetObjectLightMap(int32_t object, int32_t image);
void SetObjectLightMap(int32_t object, int32_t image, int32_t flag);
/// @}
/// Puts the image on stage 1 as a sphere map (a reflection that follows the
/// view), modulating the texture.
void SetObjectSphereMap(int32_t object, int32_t image);
/// Makes one cube texture from six images of one square size (faces +x,
/// -x, +y, -y, +z, -z) and puts it on stage 1 as a reflection. The images
/// become the cube's faces: a camera drawing into one of them
/// (SetCameraToImage) draws into that face.
void SetObjectCubeMap(int32_t object, int32_t face0, int32_t face1, int32_t face2, int32_t face3, int32_t face4,
                      int32_t face5);
/// Puts the image on stage 1, added to the texture over the coordinates of
/// set 0.
void SetObjectAdditiveMap(int32_t object, int32_t image);
/// Puts the image on the stage (0..15; another records TextureStageIllegal,
/// 7004, and changes nothing) with a coordinate mode and a colour operation
/// (see the module's numbers).
void SetObjectBlendMap(int32_t object, int32_t stage, int32_t image, int32_t mode, int32_t operation);
/// SetObjectBlendMap on stage 1 over the coordinates of set 0.
void SetObjectBlendMapStage1(int32_t object, int32_t image, int32_t operation);
/// Puts the image on the stage for a shader to read (modulate, the stage's
/// own coordinates). Stages are 0..15; another records TextureStageIllegal
/// (7004) and changes nothing.
void SetObjectShaderTexture(int32_t object, int32_t stage, int32_t image);
/// Makes the object see-through: below 100 percent it blends at that alpha,
/// 100 is opaque again (the object stays in the blended, sorted pass). An
/// instance keeps an alpha of its own, and stays blended even at 100.
/// Takes instances.
/// @{
void SetObjectAlpha(int32_t object, float percent);
void SetObjectAlpha(int32_t object, int32_t percent);
/// @}

/// Gives the object the built-in bump-mapping effect with the image as its
/// normal map (on stage 1).
void SetObjectBumpMapping(int32_t object, int32_t image);
/// Gives the object the built-in cartoon shading: image1 on stage 0 and
/// image2 on stage 1 (the shade and edge ramps); the meshes lose their
/// texture coordinates.
void SetObjectCartoonShading(int32_t object, int32_t image1, int32_t image2);
/// Gives the object the built-in rainbow shading with the image as its
/// colour ramp; the meshes lose their texture coordinates.
void SetObjectRainbowShading(int32_t object, int32_t image);
/// Puts the numbered effect (LoadEffectNumber) on every mesh of the object,
/// shared with the other objects that use it; 0 removes every mesh's effect.
void SetObjectEffect(int32_t object, int32_t effect);
/// Puts the numbered effect on one limb's mesh; 0 removes it. Records the
/// limb's errors (7021, 7023) too.
void SetLimbEffect(int32_t object, int32_t limb, int32_t effect);
/// Chooses the effect's technique by name; an unknown name is ignored. The
/// choice is kept through a device reset.
void SetEffectTechnique(int32_t effect, const char* technique);
/// With value 1 the engine sends its matrices to the effect transposed; any
/// other value as they are.
void SetEffectTransposeFlag(int32_t effect, int32_t value);
/// Sets the effect's parameter of that name (any case): a bool (non-zero
/// true), int, float, 4D vector or matrix (by vector or matrix number). A
/// parameter set so is no longer fed by the engine each frame; the value is
/// kept through a device reset. An unknown name is ignored. A missing
/// vector or matrix records VectorInvalid (7801) and the parameter is set
/// to zeros.
/// @{
void SetEffectBool(int32_t effect, const char* parameter, int32_t value);
void SetEffectInt(int32_t effect, const char* parameter, int32_t value);
void SetEffectFloat(int32_t effect, const char* parameter, float value);
void SetEffectVector(int32_t effect, const char* parameter, int32_t vector4);
void SetEffectMatrix(int32_t effect, const char* parameter, int32_t matrix);
/// @}
/// 1 when the effect number holds a loaded effect, else 0; records
/// EffectNumberIllegal (7721) outside 1..65535.
int32_t EffectExist(int32_t effect);
/// Fills the checklist with the effect's parameters: the name (or
/// "<noname>"), A the kind (1 bool, 2 int, 3 float, 4 vector, 5 matrix, 0
/// other), B 1 when the engine feeds it, C its class, D its type.
void ListEffectParameters(int32_t effect);
/// Fills the checklist with the messages of the last effect that failed to
/// compile, one row each; when none did, the checklist is emptied.
void ListEffectErrors();

/// Starts a vertex declaration of count elements (at least 1, else
/// ShaderElementCountIllegal 7702) for the slot, all empty until set.
void MakeVertexShaderDeclaration(int32_t slot, int32_t count);
/// Sets element index (1..count, else ShaderElementIllegal 7704) of the
/// slot's declaration: usage 0..13 (else ShaderUsageIllegal 7705) and the
/// device's element type, placed after the elements before it.
void SetVertexShaderElement(int32_t slot, int32_t index, int32_t usage, int32_t type);
/// Assembles a vertex shader file into the slot, with the slot's
/// declaration (the name is used as it is, not looked for in the media
/// folder). The slot's old shader goes first, so a failed load leaves it
/// empty. Records ShaderAssemblyFailed (7707) when the file is missing or
/// does not assemble, ShaderNotCreated (7703) when the device refuses it or
/// there is no declaration (the shader is then kept without one).
void LoadVertexShader(int32_t slot, const char* fileName);
/// Empties the slot of its shader and declaration.
void DeleteVertexShader(int32_t slot);
/// 1 when the slot holds a vertex shader, else 0.
int32_t VertexShaderExist(int32_t slot);
/// Draws every mesh of the object with the slot's vertex shader. Records
/// ShaderWithoutDeclaration (7708) when the slot has no declaration.
void SetObjectVertexShader(int32_t object, int32_t slot);
/// Takes the vertex shader (and its declaration) off every mesh of the
/// object.
void ClearObjectShaders(int32_t object);
/// Converts every mesh of the object to the vertex format fvf
/// (flexible-vertex-format bits), keeping what both formats hold.
void ConvertObjectFVF(int32_t object, int32_t fvf);
/// Sends the 4D vector to the vertex shader constant register firstRegister
/// (0 and up; a negative one does nothing) at once; the slot is only
/// checked (7701). A missing vector records 7801 and zeros are sent.
void SetVertexShaderVector(int32_t slot, int32_t firstRegister, int32_t vector4);
/// Sends the matrix to four vertex shader constant registers from
/// firstRegister, the rows as stored (a missing matrix records 7801 and
/// zeros are sent).
void SetVertexShaderMatrix(int32_t slot, int32_t firstRegister, int32_t matrix);
/// Assembles a pixel shader file into the slot (its old shader goes first).
/// Records ShaderAssemblyFailed (7707) or ShaderNotCreated (7703).
void LoadPixelShader(int32_t slot, const char* fileName);
/// Empties the pixel shader slot.
void DeletePixelShader(int32_t slot);
/// 1 when the slot holds a pixel shader, else 0.
int32_t PixelShaderExist(int32_t slot);
/// Draws every mesh of the object with the slot's pixel shader (an empty
/// slot: none).
void SetObjectPixelShader(int32_t object, int32_t slot);
/// Takes the pixel shader off every mesh of the object.
void ClearObjectPixelShader(int32_t object);

/// @}

}  // namespace engine::objects
