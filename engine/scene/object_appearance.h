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

// Wireframe = (solid is 0), transparency = (transparent non-zero), culling =
// (cull is 1); the longer forms also set the stage 0 filter, lighting, fog
// and ambient light (each on when 1). The transparent value also chooses the
// object's draw pass as SetObjectTransparency's mode does.
void SetObjectRenderFlags(int32_t object, uint8_t solid, uint8_t transparent, uint8_t cull);
void SetObjectRenderFlags(int32_t object, uint8_t solid, uint8_t transparent, uint8_t cull, int32_t filter);
void SetObjectRenderFlags(int32_t object, uint8_t solid, uint8_t transparent, uint8_t cull, int32_t filter,
                          uint8_t light);
void SetObjectRenderFlags(int32_t object, uint8_t solid, uint8_t transparent, uint8_t cull, int32_t filter,
                          uint8_t light, uint8_t fog);
void SetObjectRenderFlags(int32_t object, uint8_t solid, uint8_t transparent, uint8_t cull, int32_t filter,
                          uint8_t light, uint8_t fog, uint8_t ambient);
void SetObjectWireframe(int32_t object, uint8_t on);
// Mode 0 opaque; any other mode blends. 4 and 6 also alpha-test at 207; 2,
// 3, 5 and 6 move the object to the sorted transparent pass (5: as water,
// drawn after what reaches below it). Instances take only the pass bytes.
void SetObjectTransparency(int32_t object, int32_t mode);
// 0 no culling, 2 counter-clockwise faces culled, 3 clockwise, other values
// the engine's default direction.
void SetObjectCullMode(int32_t object, uint8_t mode);
// Filter: 0 point, 1 linear, 2 anisotropic (magnification and minification).
void SetObjectStageFilter(int32_t object, int32_t stage, int32_t filter);
void SetObjectFilter(int32_t object, int32_t filter);
void SetObjectLighting(int32_t object, uint8_t on);
void SetObjectFog(int32_t object, uint8_t on);
void SetObjectAmbient(int32_t object, uint8_t on);
// Bit (camera number modulo 32) set: that camera draws the object.
void SetObjectCameraMask(int32_t object, int32_t mask);
// The object stays in the visible list even when it lies outside the view.
void SetObjectAlwaysVisible(int32_t object, uint8_t flag);

// ---- Colours (0xAARRGGBB) -----------------------------------------------------
// An untextured object of one material colour at full intensity; its
// shadow volumes and reflection are removed.
void SetObjectColour(int32_t object, uint32_t colour);
// An instance keeps the colour in its own colour block (drawn in place of
// its source's diffuse colour); an ordinary object sets every mesh's
// material diffuse, or with vertexFlag 1 every vertex's diffuse colour.
void SetObjectMaterialDiffuse(int32_t object, uint32_t colour);
void SetObjectMaterialDiffuse(int32_t object, uint32_t colour, int32_t vertexFlag);
void SetObjectMaterialAmbient(int32_t object, uint32_t colour);
void SetObjectMaterialSpecular(int32_t object, uint32_t colour);
void SetObjectMaterialPower(int32_t object, float power);
void SetObjectMaterialEmissive(int32_t object, uint32_t colour);
// Percent 0..100 of the full vertex colour (or material, without vertex
// colours).
void SetObjectIntensity(int32_t object, float percent);
void SetObjectIntensity(int32_t object, int32_t percent);

// ---- Visibility, passes and orientation ---------------------------------------
void HideObject(int32_t object);
void ShowObject(int32_t object);
void SetObjectRotationXYZ(int32_t object);
void SetObjectRotationZYX(int32_t object);
// Mode 0..5 chooses the blend factors; -1 keeps the meshes' current mode.
void SetObjectGhostMode(int32_t object, int32_t mode);
void SetObjectGhostOn(int32_t object);
void SetObjectGhostOff(int32_t object);
void LockObjectToScreen(int32_t object);
void UnlockObjectFromScreen(int32_t object);
void SetObjectOverlayOn(int32_t object);
void SetObjectOverlayOff(int32_t object);

// ---- Depth ------------------------------------------------------------------------
void DisableObjectDepthTest(int32_t object);
void EnableObjectDepthTest(int32_t object);
void DisableObjectDepthWrite(int32_t object);
void EnableObjectDepthWrite(int32_t object);
void ClearObjectDepthBias(int32_t object);
void SetObjectDepthBias(int32_t object, float slopeScaleBias, float depthBias);

// The field of view (degrees) the camera takes while it draws this object;
// 0 = the camera's own.
void SetObjectFOV(int32_t object, float angle);

}  // namespace engine::objects
