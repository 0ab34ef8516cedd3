// How a numbered 3D object is drawn: fill mode, transparency, culling,
// filtering, lighting, fog, ambient light, material colours, ghost blending,
// depth test, write and bias, visibility, the cameras that draw it, its own
// field of view, its rotation order and the screen-locked and overlay
// passes. Each command checks the object number, then applies one setting to
// every mesh of the object's mesh list (an instance owns no meshes: only its
// object bytes change) and, where the draw order can change, tells the
// object manager.
//
// On/off arguments are bytes, as the public call layer passes them: a value
// is taken modulo 256 and "on" means exactly 1 unless a command says
// non-zero.
#pragma once

#include <cstdint>

namespace engine::objects {

/// \addtogroup objects_appearance
/// Each command applies its setting to every mesh of the object. A number
/// outside 1..22,000,000 records ObjectNumberIllegal (7006), a missing
/// object ObjectNotExist (7008); an instance takes only the commands that
/// say so (the others leave it as it is). On/off arguments are bytes: the
/// value is taken modulo 256 and only 1 means on unless a command says
/// otherwise. Colours are 0xAARRGGBB.
/// @{

/// Sets several draw switches at once: wireframe when solid is 0, blending
/// when transparent is not 0 (also choosing the draw pass as
/// SetObjectTransparency's mode does), back faces culled when cull is 1; the
/// longer forms also set the texture filter of stage 0 (as SetObjectFilter)
/// and switch lighting, fog and ambient light (each on when 1).
/// @{
void SetObjectRenderFlags(int32_t object, uint8_t solid, uint8_t transparent, uint8_t cull);
void SetObjectRenderFlags(int32_t object, uint8_t solid, uint8_t transparent, uint8_t cull, int32_t filter);
void SetObjectRenderFlags(int32_t object, uint8_t solid, uint8_t transparent, uint8_t cull, int32_t filter,
                          uint8_t light);
void SetObjectRenderFlags(int32_t object, uint8_t solid, uint8_t transparent, uint8_t cull, int32_t filter,
                          uint8_t light, uint8_t fog);
void SetObjectRenderFlags(int32_t object, uint8_t solid, uint8_t transparent, uint8_t cull, int32_t filter,
                          uint8_t light, uint8_t fog, uint8_t ambient);
/// @}
/// Draws the object as lines along its triangles' edges (1) or filled (0).
void SetObjectWireframe(int32_t object, uint8_t on);
/// Mode 0 opaque; any other mode blends by the texture's and colours'
/// alpha. 4 and 6 also drop pixels of alpha below 207; 2, 3, 5 and 6 draw
/// the object in the pass of transparent objects, sorted far to near (5: as
/// water, after what reaches below it). Takes instances (only their draw
/// pass changes).
void SetObjectTransparency(int32_t object, int32_t mode);
/// 0 draws both sides, 2 hides counter-clockwise faces, 3 clockwise ones,
/// 1 (or above 3) the engine's usual back faces.
void SetObjectCullMode(int32_t object, uint8_t mode);
/// The texture filter of one stage (0..15) for magnification and
/// minification: 0 point (blocky), 1 linear (smooth, the default), 2
/// anisotropic.
void SetObjectStageFilter(int32_t object, int32_t stage, int32_t filter);
/// The texture filter of stage 0, as SetObjectStageFilter.
void SetObjectFilter(int32_t object, int32_t filter);
/// Switches lighting: lit by the lights (1, the default) or drawn at its
/// full colours (0).
void SetObjectLighting(int32_t object, uint8_t on);
/// Switches whether the fog (FogOn) covers the object (1, the default).
void SetObjectFog(int32_t object, uint8_t on);
/// Switches whether the ambient light lights the object (1, the default).
void SetObjectAmbient(int32_t object, uint8_t on);
// Bit (camera number modulo 32) set: that camera draws the object.
void SetObjectCameraMask(int32_t object, int32_t mask);
/// With flag 1 the object is drawn even when its bounds lie outside the
/// camera's view (no culling by the view); 0 culls it again.
void SetObjectAlwaysVisible(int32_t object, uint8_t flag);

/// Colours the object in one material colour at full intensity, taking its
/// textures off; its shadow volumes and reflection are removed.
void SetObjectColour(int32_t object, uint32_t colour);
/// Sets the colour of the material's diffuse part (lit by the lights). With
/// vertexFlag 1 every vertex's own diffuse colour is set instead. An
/// instance keeps the colour for itself, drawn in place of its source's.
/// @{
void SetObjectMaterialDiffuse(int32_t object, uint32_t colour);
void SetObjectMaterialDiffuse(int32_t object, uint32_t colour, int32_t vertexFlag);
/// @}
/// Sets the colour the material reflects of the ambient light.
void SetObjectMaterialAmbient(int32_t object, uint32_t colour);
/// Sets the colour of the material's highlights (with SpecularOn).
void SetObjectMaterialSpecular(int32_t object, uint32_t colour);
/// Sets the sharpness of the material's highlights (larger is smaller and
/// sharper).
void SetObjectMaterialPower(int32_t object, float power);
/// Sets the colour the material gives off by itself, unlit.
void SetObjectMaterialEmissive(int32_t object, uint32_t colour);
/// Dims the object to percent 0..100 of full brightness: its vertices' grey
/// colour, or without vertex colours its material's diffuse and ambient
/// (its specular and emissive go to black).
/// @{
void SetObjectIntensity(int32_t object, float percent);
void SetObjectIntensity(int32_t object, int32_t percent);
/// @}

/// Stops drawing the object (it stays, with its collision). Takes instances.
void HideObject(int32_t object);
/// Draws a hidden object again. Takes instances.
void ShowObject(int32_t object);
/// The object's Euler angles turn about x, then y, then z (the default).
/// Takes instances.
void SetObjectRotationXYZ(int32_t object);
/// The object's Euler angles turn about z, then y, then x. Takes instances.
void SetObjectRotationZYX(int32_t object);
/// Ghosts the object (blends it with what is behind it, in the transparent
/// pass) with a blend mode: 0 soft add, 1 multiply (darkens), 2 add (the
/// default), 3 by the source's alpha, 4 and 5 by source and screen colour;
/// -1 keeps the mode it had. Takes instances.
void SetObjectGhostMode(int32_t object, int32_t mode);
/// Ghosts the object in the mode it had (SetObjectGhostMode -1).
void SetObjectGhostOn(int32_t object);
/// Ends the ghosting; the mode is kept.
void SetObjectGhostOff(int32_t object);
/// Fixes the object to the screen: its position and angles are then taken
/// relative to the camera (z ahead of it), drawn after the scene over a
/// cleared depth with a field of view of its own. Takes instances.
void LockObjectToScreen(int32_t object);
/// Puts a screen-locked object back in the world. Takes instances.
void UnlockObjectFromScreen(int32_t object);
/// Draws the object last, over a cleared depth, so that it shows in front of
/// everything. Takes instances.
void SetObjectOverlayOn(int32_t object);
/// Draws an overlay object in the scene again. Takes instances.
void SetObjectOverlayOff(int32_t object);

/// Draws the object without testing depth: it shows over what is drawn
/// before it.
void DisableObjectDepthTest(int32_t object);
/// Tests the object's depth again (the default).
void EnableObjectDepthTest(int32_t object);
/// Draws the object without writing depth: what is drawn after it shows
/// through.
void DisableObjectDepthWrite(int32_t object);
/// Writes the object's depth again (the default).
void EnableObjectDepthWrite(int32_t object);
/// Takes the object's depth bias off.
void ClearObjectDepthBias(int32_t object);
/// Shifts the object's depth by depthBias plus slopeScaleBias times its
/// slope (depth units; small negative values pull it in front, for decals
/// on a surface).
void SetObjectDepthBias(int32_t object, float slopeScaleBias, float depthBias);

/// The field of view in degrees the camera takes while it draws this
/// object; 0 keeps the camera's own.
void SetObjectFOV(int32_t object, float angle);

/// @}

}  // namespace engine::objects
