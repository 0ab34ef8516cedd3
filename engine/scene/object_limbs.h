// Limbs: the frames of an object's frame tree, numbered by their index in
// the object's frame list (limb 0 is the root frame). The limb-mesh
// commands act on the limb's main mesh and do nothing for a limb without
// one. Limb numbers are tested as the object checks do (7021 for a number
// above 22,000,000 or negative, 7023 for a limb the object does not have);
// the commands marked "instances too" accept an instance and bound its
// limbs by its source's limb count.
#pragma once

#include <cstdint>

#include "engine/model/object_data.h"

namespace engine::objects {

/// \addtogroup objects_limbs
/// Limbs are the parts of an object's frame tree, numbered by their index
/// in the object's frame list from 0 (limb 0 is the root). Offsets, angles
/// (degrees) and scales (percent) are relative to the limb's parent. The
/// commands on a limb's mesh do nothing for a limb without one. Records
/// ObjectNumberIllegal (7006), ObjectNotExist (7008), LimbNumberIllegal
/// (7021) for a limb above 22,000,000 or negative, LimbNotExist (7023) for a
/// limb the object does not have; instances are refused (silently) unless a
/// command says otherwise.
/// @{

/// Stops drawing the limb's mesh. Takes instances (each instance hides its
/// own limbs).
void HideLimb(int32_t object, int32_t limb);
/// Draws a hidden limb again. Takes instances.
void ShowLimb(int32_t object, int32_t limb);

/// Textures the limb's mesh with the image on stage 0, taking its effect
/// and its transparency off (image 0, or one that does not exist: no
/// texture, and no error).
void TextureLimb(int32_t object, int32_t limb, int32_t image);
/// Puts the image on one texture stage of the limb's mesh: 0..15, and -1 is
/// stage 0; another stage records TextureStageIllegal (7004) and does
/// nothing.
void TextureLimbStage(int32_t object, int32_t limb, int32_t stage, int32_t image);
/// Colours the limb's mesh in one material colour 0xAARRGGBB, taking its
/// textures off.
void SetLimbColour(int32_t object, int32_t limb, uint32_t colour);
/// Moves the texture coordinates of set 0 of the limb's mesh by (du, dv).
void ScrollLimbTexture(int32_t object, int32_t limb, float du, float dv);
// The same for texture-coordinate set 0..2.
void ScrollLimbTextureStage(int32_t object, int32_t limb, int32_t set, float du, float dv);
/// Multiplies the texture coordinates of set 0 of the limb's mesh by (su,
/// sv).
void ScaleLimbTexture(int32_t object, int32_t limb, float su, float sv);
// The same for texture-coordinate set 0..2.
void ScaleLimbTextureStage(int32_t object, int32_t limb, int32_t set, float su, float sv);
/// Smooths the normals of the limb's mesh where faces differ by less than
/// percent 0..100 (clamped), as SmoothObjectNormals.
/// @{
void SmoothLimbNormals(int32_t object, int32_t limb, float percent);
void SmoothLimbNormals(int32_t object, int32_t limb, int32_t percent);
/// @}
/// Works out the normals of the limb's mesh afresh from its faces.
void RecalculateLimbNormals(int32_t object, int32_t limb);

/// Moves the limb to (x, y, z) from its parent; the object's scale is
/// applied again (which rescales its collision radius).
void OffsetLimb(int32_t object, int32_t limb, float x, float y, float z);
// With recompute 1 the object's bounds are computed again.
void OffsetLimbMode(int32_t object, int32_t limb, float x, float y, float z, int32_t recompute);
/// Turns the limb to the angles x, y and z in degrees, relative to its
/// parent.
void RotateLimb(int32_t object, int32_t limb, float x, float y, float z);
/// RotateLimb; with recompute 1 the object's bounds are computed again.
void RotateLimbMode(int32_t object, int32_t limb, float x, float y, float z, int32_t recompute);
/// Scales the limb by percent on each axis (100 = its own size).
void ScaleLimb(int32_t object, int32_t limb, float x, float y, float z);
/// ScaleLimb; with recompute 1 the object's bounds are computed again.
void ScaleLimbMode(int32_t object, int32_t limb, float x, float y, float z, int32_t recompute);

/// Adds a limb named "new limb" holding a copy of the numbered mesh, beside
/// the root (LinkLimb moves it), at the next free index (the limb count). A
/// limb number of 0 or
/// more other than that index records LimbNumberNotNext (7026) but the limb
/// is still added; LimbNotAdded (7028) when it cannot be; the mesh number
/// records MeshNumberIllegal (7001) or MeshNotExist (7003).
void AddLimb(int32_t object, int32_t limb, int32_t mesh);
/// Removes the limb with the limbs below it; limb 0 records
/// LimbNumberIllegal (7021).
void RemoveLimb(int32_t object, int32_t limb);
/// Makes child the last child of parent. Records LimbNumberIllegal (7021)
/// for child 0 or child = parent, LimbNotExist (7023) when the move would
/// put a limb below itself.
void LinkLimb(int32_t object, int32_t parent, int32_t child);

/// Draws a box around every limb and a bounding sphere (for checking
/// collision and culling).
void ShowObjectBounds(int32_t object);
/// ShowObjectBounds: mode 0 boxes and spheres, any other boxes only.
void ShowObjectBoundsMode(int32_t object, int32_t mode);
/// Draws the box around one limb only. For a limb without a mesh or one the
/// object does not have (nothing is recorded for the limb), every limb's
/// box is drawn, as ShowObjectBoundsMode(object, 1).
void ShowLimbBounds(int32_t object, int32_t limb);
/// Stops drawing the bounds.
void HideObjectBounds(int32_t object);

/// Fills the checklist with the object's limbs: row i holds the limb's name,
/// A = i, B its parent's number, C its next sibling's, D its first child's
/// (-1 for none).
void ListObjectLimbs(int32_t object);
// One row per object drawn in the last camera pass: A = its number.
void ListVisibleObjects();

/// @}

// A copy of the sibling chain from first and all their subtrees, without
// meshes; the top chain's parent is parent (null for a new root).
model::FrameData* CopyFrameTree(const model::FrameData* first, model::FrameData* parent);

}  // namespace engine::objects
