// Stencil shadows and reflections of 3D objects, and the global settings the
// object manager's stencil passes read (shadow light, colour, dimming layers,
// reflection colour, shadow clipping, the shadow rendering switch).
//
// A shadow is a set of shadow-volume meshes, one beside each limb's main mesh
// (or one made from a numbered mesh), extruded away from the shadow light on
// the processor (mode 0) or by their own effect (mode 1). An object holds
// either shadows or a reflection: making one removes the other. Without a
// stencil buffer neither is made. None of these commands reports an error of
// its own beyond the object-number checks.
#pragma once

#include <cstdint>

namespace engine::objects {

/// \addtogroup objects_shadows
/// Shadows are stencil shadow volumes cast from the shadow light (light 0
/// at start) and dim what they fall on; reflections draw the scene again
/// mirrored in an object. Both need a depth buffer with stencil (without
/// one they are not made). An object holds either shadows or a reflection:
/// making one removes the other. Colour parts are 0..255 (the low byte of
/// each value is taken).
/// @{

/// Makes the object cast a shadow, building its shadow volumes again: from
/// every limb's mesh when mesh is 0 or below, else from that numbered mesh
/// (a number that holds no mesh changes nothing). Mode 0 extrudes the
/// volumes on the processor each frame, mode 1 by an effect; range is how
/// far they reach in world units (-1: the default, 1000 in mode 1). A
/// hidden shadow is only shown again. Takes instances.
void SetObjectShadow(int32_t object, int32_t mesh, int32_t range, int32_t mode);
/// SetObjectShadow(object, 0, -1, 0): processor volumes from the limbs.
void SetObjectShadowOn(int32_t object);  // processor volumes from the limbs
// The volumes stay, the shadow pass skips them until SetObjectShadow.
void HideObjectShadow(int32_t object);
// The shadow pass skips (or draws again) the processor volume of one limb.
void ExcludeLimbFromShadow(int32_t object, int32_t limb);
void IncludeLimbInShadow(int32_t object, int32_t limb);

/// Makes the object a mirror: the scene is drawn a second time, mirrored in
/// the plane through its position facing along its look axis, only where
/// the object covers the screen.
void SetObjectReflection(int32_t object);
/// Removes the object's shadow volumes and reflection.
void ClearObjectStencil(int32_t object);

/// Casts the shadows from a light's number, or with -1 from the point (x,
/// y, z) (the point is kept only with -1).
void SetShadowLight(int32_t light, float x, float y, float z);
/// Mode 1: only limbs whose world z lies within bound1..bound2 cast
/// shadows; mode 0 (the default) all.
void SetShadowClipping(int32_t mode, float bound1, float bound2);
/// Sets the shadows' colour and how strongly they dim, alpha 0..255 (black
/// and 64 at start).
void SetShadowColour(int32_t red, int32_t green, int32_t blue, int32_t alpha);
/// Sets the number of dimming layers, 1..64 (clamped; 1 at start): where
/// shadows overlap, each layer dims further.
void SetShadowSteps(int32_t steps);
/// Sets the colour laid over the mirrored scene, alpha 0..255 (black at 64
/// at start).
void SetReflectionColour(int32_t red, int32_t green, int32_t blue, int32_t alpha);
/// Draws the shadows again (on at start).
void SetShadowRenderingOn();
/// Stops drawing shadows: the shadow pass neither clears the stencil nor
/// dims the scene.
void SetShadowRenderingOff();

/// @}

}  // namespace engine::objects
