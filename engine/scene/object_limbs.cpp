/*
 * Moves, textures, links, hides and lists the limbs of objects. Most commands fetch their frame
 * through Limb or LimbMesh, which test the numbers and return null when the command has to do
 * nothing; hiding and showing go through SetLimbShown, since an instance stores that state itself.
 * A changed offset, angle or scale ends in LimbMoved, while adding or removing a limb ends in
 * TreeChanged, which rebuilds the object's lists. The two list commands fill checklist rows
 * between BeginChecklist and EndChecklist.
 */
#include "engine/scene/object_limbs.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "engine/core/checklist.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/model/builtin_effects.h"
#include "engine/model/frames.h"
#include "engine/model/matrices.h"
#include "engine/model/mesh_geometry.h"
#include "engine/model/mesh_render.h"
#include "engine/model/object_manager.h"
#include "engine/model/vertex_edit.h"
#include "engine/scene/object_transform.h"
#include "engine/scene/objects_internal.h"
#include "engine/scene/objects_module.h"
#include "engine/system/system.h"

namespace engine::objects {

using model::FrameData;
using model::MeshData;
using model::ObjectData;

namespace {

constexpr char kNewLimbName[] = "new limb";

// The limb's frame after the limb test (instances refused), or null.
FrameData* Limb(int32_t object, int32_t limb, ObjectData** owner = nullptr, const char* where = __builtin_FUNCTION()) {
  // The default of where is evaluated at the call, so the checks are given the name of the command
  // that called and not the name of this helper.
  if (!CheckLimbNumber(object, limb, false, where)) return nullptr;
  ObjectData* o = GetObjectData(object, where);
  // On this return owner is left unset, and the list entry returned below may itself be null.
  // Callers therefore test the frame before they use the owner.
  if (o == nullptr || o->frameList == nullptr || limb >= o->frameCount) return nullptr;
  if (owner) *owner = o;
  return o->frameList[limb];
}

// The limb's main mesh, or null (no error: such limbs are skipped).
MeshData* LimbMesh(int32_t object, int32_t limb, const char* where = __builtin_FUNCTION()) {
  FrameData* frame = Limb(object, limb, nullptr, where);
  return frame ? frame->mesh : nullptr;
}

// Hide and show: an instance keeps one byte per limb of its source; an
// ordinary object hides the limb's main mesh.
void SetLimbShown(int32_t object, int32_t limb, bool shown, const char* where = __builtin_FUNCTION()) {
  if (!CheckLimbNumber(object, limb, true, where)) return;
  ObjectData* o = FindObject(object);
  if (const ObjectData* source = o->instanceSource) {
    // The byte belongs to this instance alone, so the source and its other instances keep their
    // own state. The limb is bounded by the source's count because the array was sized from it.
    if (limb >= 0 && limb < source->frameCount && o->instanceLimbVisible) o->instanceLimbVisible[limb] = shown ? 1 : 0;
    return;
  }
  if (o->frameList == nullptr || limb < 0 || limb >= o->frameCount || o->frameList[limb] == nullptr) return;
  if (MeshData* mesh = o->frameList[limb]->mesh) shown ? model::ShowMesh(mesh) : model::HideMesh(mesh);
}

// After the frame's user matrix changed: the pose is evaluated again and,
// with recompute 1, the object's bounds.
void LimbMoved(ObjectData* o, FrameData* frame, int32_t recompute) {
  // The combined matrix restarts from the user matrix, and the flag asks for the pose to be worked
  // out again. Any recompute value other than 1 leaves the bounds as they were.
  o->animationChanged = 1;
  frame->combinedMatrix = frame->userMatrix;
  if (recompute == 1) model::CalculateObjectBounds(o);
}

// The instances of an object keep one visibility byte per limb of it: when
// the object gains limbs their arrays grow with it (new limbs shown), so the
// manager never reads past them.
void GrowInstanceLimbBytes(const ObjectData* source, int32_t oldCount) {
  const ObjectsState& s = State();
  const int32_t count = std::max(source->frameCount, 1);
  // Arrays are only ever made longer here; a count that stayed the same or fell leaves them alone.
  if (count <= oldCount) return;
  for (int32_t i = 0; i < s.inUseCount; ++i) {
    const int32_t n = s.inUse[i];
    if (n <= 0 || n >= s.objectTableSize || s.objects[n] == nullptr || s.objects[n]->instanceSource != source) continue;
    ObjectData* instance = s.objects[n];
    auto* bytes = new (std::nothrow) uint8_t[static_cast<size_t>(count)];
    if (bytes == nullptr) continue;
    std::fill_n(bytes, count, uint8_t{255});
    // Old bytes go over the filled ones, so hidden limbs stay hidden. Growing from 3 limbs to 4
    // copies three bytes and leaves the fourth at 255. At least one byte is copied because
    // InstanceObject allocates one even for a source without limbs.
    if (instance->instanceLimbVisible) std::copy_n(instance->instanceLimbVisible, std::max(oldCount, 1), bytes);
    delete[] instance->instanceLimbVisible;
    instance->instanceLimbVisible = bytes;
  }
}

// The lists rebuilt after the tree changed, and the object placed again.
void TreeChanged(ObjectData* o) {
  // The lists are rebuilt first, so the manager is flagged with an object whose lists already
  // match its tree.
  model::BuildObjectLists(o);
  o->boundsChanged = 1;
  Manager().FlagObjectForRebuild(o);
}

// One copy of a frame record without its links to children, siblings and
// meshes (the meshes stay with the original).
FrameData* CopyFrameRecord(const FrameData& from, FrameData* parent) {
  auto* copy = new (std::nothrow) FrameData();
  if (copy == nullptr) return nullptr;
  std::memcpy(copy->name, from.name, sizeof copy->name);
  copy->listIndex = from.listIndex;
  // The parent is the one passed in, not the source's, so the copy never points up into the
  // original tree. CopyFrameTree fills in the sibling and child links.
  copy->parent = parent;
  copy->baseMatrix = from.baseMatrix;
  copy->localMatrix = from.localMatrix;
  copy->combinedMatrix = from.combinedMatrix;
  copy->worldMatrix = from.worldMatrix;
  copy->fixedWorldOn = from.fixedWorldOn;
  copy->fixedWorldMatrix = from.fixedWorldMatrix;
  copy->userMatrix = from.userMatrix;
  copy->offset = from.offset;
  copy->limbScale = from.limbScale;
  copy->limbAngles = from.limbAngles;
  copy->worldPosition = from.worldPosition;
  copy->worldAngles = from.worldAngles;
  copy->worldUpdated = from.worldUpdated;
  copy->excludedLimb = from.excludedLimb;
  copy->frameFlags = from.frameFlags;
  return copy;
}

// The checklist rows of a list: flags, rows grown to the longest text.
void BeginChecklist(CoreData* core, int32_t rows, uint32_t textLength, bool texts) {
  core->checklistFlags[system::kChecklistValuesFlag] = 1;
  core->checklistFlags[system::kChecklistTextsFlag] = texts ? 1 : 0;
  // Every row is made large enough before the first is written, so the filling loops only have to
  // fetch rows.
  for (int32_t i = 0; i < rows; ++i) EnsureChecklistCapacity(static_cast<uint32_t>(i), textLength);
}

void EndChecklist(CoreData* core, int32_t rows) {
  // The count is that of the rows really filled, which is lower than planned when a loop stopped
  // early. With no rows the filled flag is 0.
  core->checklistCount = rows;
  core->checklistFlags[system::kChecklistFilledFlag] = rows > 0 ? 1 : 0;
}

}  // namespace

void HideLimb(int32_t object, int32_t limb) { SetLimbShown(object, limb, false); }
void ShowLimb(int32_t object, int32_t limb) { SetLimbShown(object, limb, true); }

void TextureLimb(int32_t object, int32_t limb, int32_t image) {
  MeshData* mesh = LimbMesh(object, limb);
  if (mesh) model::TextureMesh(mesh, -1, image);
}
void TextureLimbStage(int32_t object, int32_t limb, int32_t stage, int32_t image) {
  // The stage is tested first, so an illegal one returns before the object and limb are looked at.
  if (!CheckTextureStage(stage, -1)) return;
  MeshData* mesh = LimbMesh(object, limb);
  if (mesh) model::SetMeshTexture(mesh, stage, image);
}
void SetLimbColour(int32_t object, int32_t limb, uint32_t colour) {
  MeshData* mesh = LimbMesh(object, limb);
  if (mesh) model::SetMeshColour(mesh, colour);
}
void ScrollLimbTexture(int32_t object, int32_t limb, float du, float dv) {
  ScrollLimbTextureStage(object, limb, 0, du, dv);
}
void ScrollLimbTextureStage(int32_t object, int32_t limb, int32_t set, float du, float dv) {
  if (MeshData* mesh = LimbMesh(object, limb)) model::ScrollMeshUV(mesh, set, du, dv);
}
void ScaleLimbTexture(int32_t object, int32_t limb, float su, float sv) {
  ScaleLimbTextureStage(object, limb, 0, su, sv);
}
void ScaleLimbTextureStage(int32_t object, int32_t limb, int32_t set, float su, float sv) {
  if (MeshData* mesh = LimbMesh(object, limb)) model::ScaleMeshUV(mesh, set, su, sv);
}
void SmoothLimbNormals(int32_t object, int32_t limb, float percent) {
  // The percentage is clamped and then turned into a fraction: 50 gives 0.5, 250 gives 1.0 and -5
  // gives 0.
  if (MeshData* mesh = LimbMesh(object, limb))
    model::SmoothMeshNormals(mesh, std::clamp(percent, 0.0f, 100.0f) / 100.0f);
}
void SmoothLimbNormals(int32_t object, int32_t limb, int32_t percent) {
  // The cast selects the float overload; without it this function would call itself.
  SmoothLimbNormals(object, limb, static_cast<float>(percent));
}
void RecalculateLimbNormals(int32_t object, int32_t limb) {
  if (MeshData* mesh = LimbMesh(object, limb)) model::RecalculateMeshNormals(mesh);
}

void OffsetLimb(int32_t object, int32_t limb, float x, float y, float z) { OffsetLimbMode(object, limb, x, y, z, 0); }
void OffsetLimbMode(int32_t object, int32_t limb, float x, float y, float z, int32_t recompute) {
  ObjectData* o = nullptr;
  FrameData* frame = Limb(object, limb, &o);
  if (frame == nullptr) return;
  model::SetFrameOffset(frame, x, y, z);
  LimbMoved(o, frame, recompute);
  const model::Vector3 scale = o->transform.scale;
  // The stored scale is a factor while ScaleObject takes percent, so 1.5 is passed as 150 and the
  // object keeps its size.
  ScaleObject(object, scale.x * 100.0f, scale.y * 100.0f, scale.z * 100.0f);
}

void RotateLimb(int32_t object, int32_t limb, float x, float y, float z) { RotateLimbMode(object, limb, x, y, z, 0); }
void RotateLimbMode(int32_t object, int32_t limb, float x, float y, float z, int32_t recompute) {
  ObjectData* o = nullptr;
  FrameData* frame = Limb(object, limb, &o);
  if (frame == nullptr) return;
  model::SetFrameRotation(frame, x, y, z);
  LimbMoved(o, frame, recompute);
}

void ScaleLimb(int32_t object, int32_t limb, float x, float y, float z) { ScaleLimbMode(object, limb, x, y, z, 0); }
void ScaleLimbMode(int32_t object, int32_t limb, float x, float y, float z, int32_t recompute) {
  ObjectData* o = nullptr;
  FrameData* frame = Limb(object, limb, &o);
  if (frame == nullptr) return;
  // Percent becomes a factor: 50 gives 0.5 and 100 gives 1.
  model::SetFrameScale(frame, x / 100.0f, y / 100.0f, z / 100.0f);
  LimbMoved(o, frame, recompute);
}

void AddLimb(int32_t object, int32_t limb, int32_t mesh) {
  if (!CheckObjectNumber(object, false) || !CheckMeshNumber(mesh)) return;
  ObjectData* o = GetObjectData(object);
  // Read before the frame is added, because GrowInstanceLimbBytes needs the count from before and
  // after.
  const int32_t oldCount = o->frameCount;
  // There is no return here. On an object with 4 limbs, asking for 7 records the error and the
  // limb still becomes number 4; a negative number records nothing.
  if (limb >= 0 && limb != o->frameCount) SetRunTimeError(errors::kLimbNumberNotNext);
  // The pointer owns the copy until AddFrame has accepted it, so a failure of either step below
  // frees it.
  auto copy = std::make_unique<MeshData>();
  const model::Matrix identity = platform::gfxutil::MatrixIdentity();
  if (!model::MakeMeshFromMesh(true, copy.get(), FindMesh(mesh), &identity) ||
      !model::AddFrame(o, copy.get(), kNewLimbName)) {
    SetRunTimeError(errors::kLimbNotAdded);
    return;
  }
  copy.release();  // the new frame owns it
  TreeChanged(o);
  // Runs after the tree is updated, when the object's frame count includes the new limb.
  GrowInstanceLimbBytes(o, oldCount);
}

void RemoveLimb(int32_t object, int32_t limb) {
  ObjectData* o = nullptr;
  FrameData* frame = Limb(object, limb, &o);
  if (frame == nullptr) return;
  // The root is refused because the rest of the tree hangs from it.
  if (limb == 0) {
    SetRunTimeError(errors::kLimbNumberIllegal);
    return;
  }
  // The mesh leaves the shared buffers before its frame is deleted, since they would otherwise
  // still refer to it.
  if (frame->mesh) Manager().RemoveMeshFromBuffers(frame->mesh, true);
  if (!model::DeleteFrame(o, frame)) {
    SetRunTimeError(errors::kLimbNotExist);
    return;
  }
  TreeChanged(o);
}

void LinkLimb(int32_t object, int32_t parent, int32_t child) {
  ObjectData* o = nullptr;
  FrameData* parentFrame = Limb(object, parent, &o);
  if (parentFrame == nullptr) return;
  FrameData* childFrame = Limb(object, child);
  if (childFrame == nullptr) return;
  // The root cannot be moved below another limb, and no limb can be its own parent.
  if (child == 0 || child == parent) {
    SetRunTimeError(errors::kLimbNumberIllegal);
    return;
  }
  if (!model::LinkFrame(o, childFrame, parentFrame)) {
    SetRunTimeError(errors::kLimbNotExist);
    return;
  }
  // Both frames were already in the object, so only its lists and bounds are renewed; unlike
  // TreeChanged, this does not flag the object for a rebuild.
  model::BuildObjectLists(o);
  o->boundsChanged = 1;
}

void ShowObjectBounds(int32_t object) { ShowObjectBoundsMode(object, 0); }
void ShowObjectBoundsMode(int32_t object, int32_t mode) {
  if (!CheckObjectNumber(object, false)) return;
  ObjectData* o = GetObjectData(object);
  // An object without a frame list gets no bounds meshes, but its flag is still set after the
  // loop.
  for (int32_t f = 0; o->frameList && f < o->frameCount; ++f) {
    FrameData* frame = o->frameList[f];
    if (frame == nullptr) continue;
    model::CreateFrameBoundsMesh(frame);
    if (mode == 0) {
      model::CreateFrameBoundSphereMesh(frame);
    } else if (frame->boundsSphereMesh) {
      // Out of the shared buffers before it is freed: they still name it.
      Manager().RemoveMeshFromBuffers(frame->boundsSphereMesh, true);
      delete frame->boundsSphereMesh;
      frame->boundsSphereMesh = nullptr;
    }
  }
  o->showBounds = 1;
  Manager().FlagObjectForRebuild(o);
}

void ShowLimbBounds(int32_t object, int32_t limb) {
  // Makes the boxes for all limbs and turns the whole object's display on. Only when the limb
  // turns out to have a mesh is that narrowed to the limb, so each return below leaves every box
  // shown.
  ShowObjectBoundsMode(object, 1);
  // The call above may have refused the number, so it is tested again before the object is
  // fetched.
  if (!ObjectLoaded(object)) return;
  ObjectData* o = FindObject(object);
  if (o->instanceSource || o->frameList == nullptr || limb < 0 || limb >= o->frameCount) return;
  if (o->frameList[limb] && o->frameList[limb]->mesh) {
    o->frameList[limb]->mesh->showLimbBounds = 1;
    // The display passes from the object's flag to the mesh's own; leaving this at 1 would keep
    // all the boxes on.
    o->showBounds = 0;
  }
}

void HideObjectBounds(int32_t object) {
  if (!CheckObjectNumber(object, false)) return;
  ObjectData* o = GetObjectData(object);
  // Both kinds of flag are cleared, since ShowLimbBounds sets one on a mesh and not on the object.
  o->showBounds = 0;
  for (int32_t f = 0; o->frameList && f < o->frameCount; ++f)
    if (o->frameList[f] && o->frameList[f]->mesh) o->frameList[f]->mesh->showLimbBounds = 0;
}

void ListObjectLimbs(int32_t object) {
  if (!CheckObjectNumber(object, false)) return;
  const ObjectData* o = GetObjectData(object);
  CoreData* core = State().core;
  if (core == nullptr || o->frameList == nullptr) return;
  const int32_t count = o->frameCount;
  // The longest name is measured first so that the rows can be grown once to hold it. The search
  // for a name's end stops at kNameLength.
  size_t longest = 0;
  for (int32_t i = 0; i < count; ++i)
    if (o->frameList[i]) longest = std::max(longest, strnlen(o->frameList[i]->name, model::kNameLength));
  BeginChecklist(core, count, static_cast<uint32_t>(longest), true);
  auto index = [](const FrameData* frame) { return frame ? frame->listIndex : -1; };
  int32_t rows = 0;
  for (int32_t i = 0; i < count; ++i) {
    ChecklistItem* item = ChecklistRow(i);
    if (item == nullptr) break;
    const FrameData* frame = o->frameList[i];
    // The copy is cut to the row's text size, and a null frame gives length 0 and so an empty
    // name.
    const size_t length =
        frame ? std::min(strnlen(frame->name, model::kNameLength), static_cast<size_t>(item->textSize)) : 0;
    if (item->text) {
      if (length > 0) std::memcpy(item->text, frame->name, length);
      item->text[length] = '\0';
    }
    // For a root with two childless limbs 1 and 2, row 1 holds 1, 0, 2 and -1. A null frame keeps
    // its row, with -1 for all three links.
    item->valueA = i;
    item->valueB = frame ? index(frame->parent) : -1;
    item->valueC = frame ? index(frame->nextSibling) : -1;
    item->valueD = frame ? index(frame->firstChild) : -1;
    rows = i + 1;
  }
  EndChecklist(core, rows);
}

void ListVisibleObjects() {
  CoreData* core = State().core;
  if (core == nullptr) return;
  const model::ObjectManager& manager = Manager();
  ObjectData* const* visible = manager.GetVisibleObjectList();
  const int32_t count = manager.GetVisibleObjectCount();
  // The visible list may hold null entries, so the real ones are counted before the rows are
  // prepared.
  int32_t listed = 0;
  for (int32_t i = 0; i < count; ++i)
    if (visible[i]) ++listed;
  BeginChecklist(core, listed, 256, false);
  int32_t rows = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (visible[i] == nullptr) continue;
    // Rows have their own counter, so null entries leave no gaps: a list of A, null and B fills
    // rows 0 and 1.
    ChecklistItem* item = ChecklistRow(rows);
    if (item == nullptr) break;
    item->valueA = visible[i]->objectNumber;
    item->valueB = item->valueC = item->valueD = 0;
    ++rows;
  }
  EndChecklist(core, rows);
}

FrameData* CopyFrameTree(const FrameData* first, FrameData* parent) {
  FrameData* head = nullptr;
  FrameData* previous = nullptr;
  // Siblings are followed in this loop and children by recursion, so the call depth grows with the
  // depth of the tree and not with the number of limbs. Later siblings of first are copied too.
  for (const FrameData* frame = first; frame; frame = frame->nextSibling) {
    FrameData* copy = CopyFrameRecord(*frame, parent);
    // When memory runs out the chain ends here, and the caller gets the part copied so far, or
    // null if not even the first frame was made.
    if (copy == nullptr) break;
    (previous ? previous->nextSibling : head) = copy;
    previous = copy;
    if (frame->firstChild) copy->firstChild = CopyFrameTree(frame->firstChild, copy);
  }
  return head;
}

}  // namespace engine::objects
