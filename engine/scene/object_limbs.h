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

// ---- Visibility (instances too) ------------------------------------------------
void HideLimb(int32_t object, int32_t limb);
void ShowLimb(int32_t object, int32_t limb);

// ---- Textures, colour and normals of the limb's mesh -------------------------------
void TextureLimb(int32_t object, int32_t limb, int32_t image);
void TextureLimbStage(int32_t object, int32_t limb, int32_t stage, int32_t image);
void SetLimbColour(int32_t object, int32_t limb, uint32_t colour);
void ScrollLimbTexture(int32_t object, int32_t limb, float du, float dv);
void ScrollLimbTextureStage(int32_t object, int32_t limb, int32_t set, float du, float dv);
void ScaleLimbTexture(int32_t object, int32_t limb, float su, float sv);
void ScaleLimbTextureStage(int32_t object, int32_t limb, int32_t set, float su, float sv);
// Percent 0..100 (clamped) of the normals' difference that still smooths.
void SmoothLimbNormals(int32_t object, int32_t limb, float percent);
void SmoothLimbNormals(int32_t object, int32_t limb, int32_t percent);
void RecalculateLimbNormals(int32_t object, int32_t limb);

// ---- Limb transforms (relative to the parent) ---------------------------------------
// With recompute 1 the object's bounds are computed again; OffsetLimb also
// applies the object's scale again (which rescales its collision radius).
void OffsetLimb(int32_t object, int32_t limb, float x, float y, float z);
void OffsetLimbMode(int32_t object, int32_t limb, float x, float y, float z, int32_t recompute);
void RotateLimb(int32_t object, int32_t limb, float x, float y, float z);
void RotateLimbMode(int32_t object, int32_t limb, float x, float y, float z, int32_t recompute);
// Percent on each axis.
void ScaleLimb(int32_t object, int32_t limb, float x, float y, float z);
void ScaleLimbMode(int32_t object, int32_t limb, float x, float y, float z, int32_t recompute);

// ---- The tree -----------------------------------------------------------------------
// Adds a limb named "new limb" holding a copy of the numbered mesh at the
// next free index; a limb number of 0 or more other than that index reports
// 7026 (the limb is still added), 7028 when it cannot be added.
void AddLimb(int32_t object, int32_t limb, int32_t mesh);
// Removes the limb and its subtree; limb 0 reports 7021.
void RemoveLimb(int32_t object, int32_t limb);
// Makes child the last child of parent: 7021 for child 0 or child = parent,
// 7023 when the move would put a limb below itself.
void LinkLimb(int32_t object, int32_t parent, int32_t child);

// ---- Bounds display -----------------------------------------------------------------
// Boxes around every limb; spheres too in mode 0, removed in other modes.
void ShowObjectBounds(int32_t object);
void ShowObjectBoundsMode(int32_t object, int32_t mode);
// Boxes built for every limb, only this limb's drawn.
void ShowLimbBounds(int32_t object, int32_t limb);
void HideObjectBounds(int32_t object);

// ---- Lists into the checklist ----------------------------------------------------------
// Row i: the limb's name, A = i, B = parent's index, C = next sibling's, D =
// first child's (-1 for none).
void ListObjectLimbs(int32_t object);
// One row per object drawn in the last camera pass: A = its number.
void ListVisibleObjects();

// A copy of the sibling chain from first and all their subtrees, without
// meshes; the top chain's parent is parent (null for a new root).
model::FrameData* CopyFrameTree(const model::FrameData* first, model::FrameData* parent);

}  // namespace engine::objects
