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

// Builds the object's shadow volumes again: from every limb's main mesh when
// mesh is 0 or below, else from that numbered mesh into the first limb's
// slot (a number that holds no mesh changes nothing). range: the processor
// extrusion length or, in mode 1, the effect's (-1: the default). A hidden
// shadow is only shown again (with mode 1 and a range other than -1 the
// effect volumes take the new range).
void SetObjectShadow(int32_t object, int32_t mesh, int32_t range, int32_t mode);
void SetObjectShadowOn(int32_t object);  // processor volumes from the limbs
// The volumes stay, the shadow pass skips them until SetObjectShadow.
void HideObjectShadow(int32_t object);
// The shadow pass skips (or draws again) the processor volume of one limb.
void ExcludeLimbFromShadow(int32_t object, int32_t limb);
void IncludeLimbInShadow(int32_t object, int32_t limb);

// The object becomes a stencil mirror: the scene is drawn a second time,
// mirrored in the plane through its position facing along its look axis,
// only where the object covers the screen.
void SetObjectReflection(int32_t object);
// Removes the object's shadow volumes and reflection.
void ClearObjectStencil(int32_t object);

// Shadow light: a device light number, or -1 for the position given (the
// position is kept only with -1).
void SetShadowLight(int32_t light, float x, float y, float z);
// Mode 1: only limbs whose world z lies within [bound1, bound2] cast.
void SetShadowClipping(int32_t mode, float bound1, float bound2);
// Colour of the dimming (low bytes of red, green and blue) and its total alpha.
void SetShadowColour(int32_t red, int32_t green, int32_t blue, int32_t alpha);
// Number of dimming layers, 1..64: overlapping shadows dim further.
void SetShadowSteps(int32_t steps);
// Colour laid over the mirrored scene (low bytes of each).
void SetReflectionColour(int32_t red, int32_t green, int32_t blue, int32_t alpha);
// While off, the shadow pass neither clears the stencil nor dims the scene.
void SetShadowRenderingOn();
void SetShadowRenderingOff();

}  // namespace engine::objects
