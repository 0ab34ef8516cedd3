/*
 * Keeps a tree of frames linked by firstChild, nextSibling and parent, and derives flat mesh and
 * frame arrays from it: BuildObjectLists counts, allocates and then fills, and SetupObject adds
 * the matrices. Bones point straight at the combined matrix of the frame bearing their name, so
 * deleting a frame must clear those pointers, the array entries and the key tracks before the
 * memory goes. Edits to the tree do not rebuild the arrays; that takes another BuildObjectLists
 * call. Key tracks of a second object can also be joined onto tracks with the same frame name.
 */
#include "engine/model/frames.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/model/animation.h"
#include "engine/model/matrices.h"
#include "engine/model/object_files.h"
#include "engine/model/primitives.h"

namespace engine::model {

using namespace platform::gfxutil;

// Adds to *counter without clearing it, so the caller starts it at zero. Siblings are looped over
// and only children recurse, so the stack grows with the depth of the tree, not with the number of
// siblings.
bool CountFrames(const FrameData* frame, int32_t* counter) {
  if (counter == nullptr) return false;
  for (const FrameData* f = frame; f; f = f->nextSibling) {
    ++*counter;
    if (f->firstChild) CountFrames(f->firstChild, counter);
  }
  return true;
}

// *index is shared by the whole recursion: it is the next free slot and also the number stored in
// listIndex. For a root with one child and one sibling, the child gets 1 and the sibling 2. At
// capacity the walk stops and later frames keep their old listIndex.
bool FillFrameList(FrameData** list, FrameData* frame, int32_t* index, int32_t capacity) {
  if (list == nullptr || index == nullptr) return false;
  for (FrameData* f = frame; f && *index < capacity; f = f->nextSibling) {
    f->listIndex = *index;
    list[(*index)++] = f;
    if (f->firstChild) FillFrameList(list, f->firstChild, index, capacity);
  }
  return true;
}

// object->meshCount is itself the running total, so it must be zero before the outermost call.
bool CountFrameMeshes(const FrameData* frame, ObjectData* object) {
  if (object == nullptr) return false;
  for (const FrameData* f = frame; f; f = f->nextSibling) {
    if (f->mesh) ++object->meshCount;
    if (f->firstChild) CountFrameMeshes(f->firstChild, object);
  }
  return true;
}

// Here meshCount is the write position, which is why BuildObjectLists saves the count and zeroes
// it again between counting and filling. A frame without a mesh takes no slot.
bool FillMeshList(MeshData** list, FrameData* frame, ObjectData* object, int32_t capacity) {
  if (list == nullptr || object == nullptr) return false;
  for (FrameData* f = frame; f; f = f->nextSibling) {
    if (f->mesh && object->meshCount < capacity) {
      f->listIndex = object->meshCount;
      list[object->meshCount++] = f->mesh;
    }
    if (f->firstChild) FillMeshList(list, f->firstChild, object, capacity);
  }
  return true;
}

// A negative count marks a list that is already in place: -3 becomes 3 and the array is left
// alone. With zero or a positive count the list is rebuilt from the tree, which needs a root
// frame.
bool BuildObjectLists(ObjectData* object) {
  if (object == nullptr) return false;
  if (object->meshCount < 0) {
    object->meshCount = -object->meshCount;
  } else {
    if (object->rootFrame == nullptr) return false;
    object->meshCount = 0;
    CountFrameMeshes(object->rootFrame, object);
    const int32_t count = object->meshCount;
    delete[] object->meshList;
    object->meshList = nullptr;
    object->meshCount = 0;
    if (count > 0) {
      object->meshList = new (std::nothrow) MeshData*[count]();
      if (object->meshList == nullptr) return false;
      FillMeshList(object->meshList, object->rootFrame, object, count);
    }
  }
  if (object->frameCount < 0) {
    object->frameCount = -object->frameCount;
  } else {
    if (object->rootFrame == nullptr) return false;
    int32_t count = 0;
    CountFrames(object->rootFrame, &count);
    delete[] object->frameList;
    object->frameList = nullptr;
    object->frameCount = 0;
    if (count > 0) {
      object->frameList = new (std::nothrow) FrameData*[count]();
      if (object->frameList == nullptr) return false;
      // Runs after the mesh list is filled, so listIndex ends up as the place in frameList,
      // replacing the mesh place that FillMeshList stored.
      FillFrameList(object->frameList, object->rootFrame, &object->frameCount, count);
    }
  }
  if (object->meshCount == 0) {
    delete[] object->meshList;
    object->meshList = nullptr;
    object->noMeshes = 1;
  } else {
    object->noMeshes = 0;
  }
  return true;
}

// A list that could not be allocated does not stop the setup: the loop checks frameList, and the
// later steps start from the root frame instead.
bool SetupObject(ObjectData* object) {
  if (object == nullptr || object->rootFrame == nullptr) return false;
  BuildObjectLists(object);
  for (int32_t f = 0; f < object->frameCount && object->frameList; ++f) BuildFrameUserMatrix(object->frameList[f]);
  ResetFrameLocalMatrices(object->rootFrame);
  const Matrix identity = MatrixIdentity();
  UpdateFrameCombinedMatrices(object->rootFrame, &identity);
  return true;
}

// Children are searched before the next sibling, so with duplicate names a match deep below an
// earlier frame wins over a later sibling. Case matters here, unlike in the track matching of
// AppendAnimationFromObject.
FrameData* FindFrameByName(const char* name, FrameData* frame) {
  if (name == nullptr) return frame;
  for (FrameData* f = frame; f; f = f->nextSibling) {
    if (std::strcmp(f->name, name) == 0) return f;
    if (FrameData* found = f->firstChild ? FindFrameByName(name, f->firstChild) : nullptr) return found;
  }
  return nullptr;
}

// Drops all links made before, so the bones must be linked to frames again afterwards. Entries
// start as null, meaning a bone without a frame.
void AllocateMeshBoneLinks(MeshData* mesh) {
  if (mesh == nullptr) return;
  delete[] mesh->boneFrames;
  delete[] mesh->boneMatrices;
  mesh->boneFrames = nullptr;
  mesh->boneMatrices = nullptr;
  if (mesh->boneCount <= 0) return;
  mesh->boneFrames = new (std::nothrow) FrameData*[mesh->boneCount]();
  mesh->boneMatrices = new (std::nothrow) Matrix*[mesh->boneCount]();
  // The two arrays exist together or not at all, because the linking code and DeleteFrame index
  // both with the same bone number.
  if (mesh->boneFrames == nullptr || mesh->boneMatrices == nullptr) {
    delete[] mesh->boneFrames;
    delete[] mesh->boneMatrices;
    mesh->boneFrames = nullptr;
    mesh->boneMatrices = nullptr;
  }
}

// Null entries, such as DeleteFrame leaves in an object's meshList, are passed over by
// AllocateMeshBoneLinks.
bool AllocateBoneLinksOfMeshes(MeshData** meshes, int32_t count) {
  if (meshes == nullptr) return false;
  for (int32_t m = 0; m < count; ++m) AllocateMeshBoneLinks(meshes[m]);
  return true;
}

namespace {

// Binds only the first bone of the mesh that has the frame's name. When two frames share a name,
// the later one in tree order replaces the earlier, since the callers visit frames in that order.
void LinkFrameToMeshBones(MeshData* mesh, FrameData* frame) {
  if (mesh == nullptr || mesh->bones == nullptr || mesh->boneFrames == nullptr || mesh->boneMatrices == nullptr) return;
  for (int32_t b = 0; b < mesh->boneCount; ++b) {
    if (std::strcmp(mesh->bones[b].boneName, frame->name) == 0) {
      mesh->boneFrames[b] = frame;
      // The address is stored, not a copy, so the bone follows later updates of the frame's matrix
      // without relinking. The frame must therefore outlive the link.
      mesh->boneMatrices[b] = &frame->combinedMatrix;
      return;
    }
  }
}

// The frame's links are read after visit returns, so visit must not free the frame. The visitor is
// copied at each level; shared state has to be captured by reference.
template <typename Visit>
void ForEachFrame(FrameData* frame, Visit visit) {
  for (FrameData* f = frame; f; f = f->nextSibling) {
    visit(f);
    if (f->firstChild) ForEachFrame(f->firstChild, visit);
  }
}

}  // namespace

// The bone arrays must be allocated first; meshes without them are skipped. A bone whose name
// matches no frame keeps what it held, which is null after AllocateMeshBoneLinks.
bool LinkBonesToFrames(MeshData** meshes, FrameData* frame, int32_t count) {
  if (meshes == nullptr) return false;
  ForEachFrame(frame, [&](FrameData* f) {
    for (int32_t m = 0; m < count; ++m) LinkFrameToMeshBones(meshes[m], f);
  });
  return true;
}

bool LinkMeshBonesToFrames(MeshData* mesh, FrameData* frame) {
  ForEachFrame(frame, [&](FrameData* f) { LinkFrameToMeshBones(mesh, f); });
  return true;
}

// Like the two setters below, this needs a non-null frame and makes no call to refresh the
// matrices combined with the parents; SetupObject does that for the whole tree.
void SetFrameOffset(FrameData* frame, float x, float y, float z) {
  frame->offset = {x, y, z};
  BuildFrameUserMatrix(frame);
}

void SetFrameRotation(FrameData* frame, float x, float y, float z) {
  frame->limbAngles = {x, y, z};
  BuildFrameUserMatrix(frame);
}

void SetFrameScale(FrameData* frame, float x, float y, float z) {
  frame->limbScale = {x, y, z};
  BuildFrameUserMatrix(frame);
}

// The new frame becomes the last sibling at the top level, not a child; LinkFrame can move it
// below another. The mesh pointer is stored as it is, and ReplaceFrameMesh deletes it through the
// frame, so two frames should not share one.
bool AddFrame(ObjectData* object, MeshData* mesh, const char* name) {
  if (object == nullptr) return false;
  FrameData* frame = new (std::nothrow) FrameData();
  if (frame == nullptr) return false;
  CopyName(frame->name, name);
  frame->mesh = mesh;
  if (object->rootFrame == nullptr) {
    object->rootFrame = frame;
  } else {
    FrameData* last = object->rootFrame;
    while (last->nextSibling) last = last->nextSibling;
    last->nextSibling = frame;
  }
  AddFrameAnimation(object, frame);
  return true;
}

// True does not mean that a track was added: an object without any track gets none, and a failed
// allocation returns true as well.
bool AddFrameAnimation(ObjectData* object, FrameData* frame) {
  if (object == nullptr || frame == nullptr || object->animationSets == nullptr ||
      object->animationSets->animations == nullptr)
    return true;
  FrameAnimationData* track = new (std::nothrow) FrameAnimationData();
  if (track == nullptr) return true;
  // Copies the full fixed-size array, so frame->name must be at least as large as frameName.
  std::memcpy(track->frameName, frame->name, sizeof track->frameName);
  track->frame = frame;
  FrameAnimationData* last = object->animationSets->animations;
  while (last->next) last = last->next;
  last->next = track;
  return true;
}

// Appends, so the order of the children is kept. The frame's own nextSibling is not cleared: if it
// still headed a list, its followers would come along with their parent unchanged.
void AttachFrameToParent(FrameData* parent, FrameData* frame) {
  if (parent == nullptr || frame == nullptr) return;
  frame->parent = parent;
  if (parent->firstChild == nullptr) {
    parent->firstChild = frame;
    return;
  }
  FrameData* last = parent->firstChild;
  while (last->nextSibling) last = last->nextSibling;
  last->nextSibling = frame;
}

// The children stay attached, so a whole subtree is taken out. One pointer is bridged over the
// gap: the previous sibling's, the list head for a frame without a parent, or the parent's
// firstChild.
void DetachFrame(FrameData* previousSibling, FrameData** listHead, FrameData* frame) {
  if (frame == nullptr) return;
  FrameData* next = frame->nextSibling;
  FrameData* parent = frame->parent;
  frame->nextSibling = nullptr;
  frame->parent = nullptr;
  if (previousSibling) {
    previousSibling->nextSibling = next;
  } else if (parent == nullptr) {
    if (listHead) *listHead = next;
  } else {
    parent->firstChild = next;
    if (next) next->parent = parent;
  }
}

// The recursion passes the address of firstChild as the list head, so each level works like the
// top one. A false result goes straight up, so no loop goes on from the removed frame, whose
// nextSibling is now null.
bool RemoveFrameFromTree(ObjectData* object, FrameData** listHead, FrameData* frame) {
  if (listHead == nullptr) return true;
  FrameData* previous = nullptr;
  for (FrameData* f = *listHead; f; previous = f, f = f->nextSibling) {
    if (f == frame) {
      DetachFrame(previous, listHead, frame);
      return false;
    }
    if (f->firstChild && !RemoveFrameFromTree(object, &f->firstChild, frame)) return false;
  }
  return true;
}

namespace {

// Looks at root and what is below it, not at root's siblings. A frame is in its own subtree, so
// LinkFrame also refuses a frame as its own parent.
bool InSubtree(const FrameData* root, const FrameData* frame) {
  if (root == frame) return true;
  for (const FrameData* c = root->firstChild; c; c = c->nextSibling)
    if (InSubtree(c, frame)) return true;
  return false;
}

}  // namespace

bool LinkFrame(ObjectData* object, FrameData* frame, FrameData* newParent) {
  if (object == nullptr || frame == nullptr || newParent == nullptr) return false;
  // A frame moved below itself would make the tree a loop.
  if (InSubtree(frame, newParent)) return false;
  // Must come before attaching, because it clears nextSibling; otherwise the old siblings would
  // follow to the new parent. The result is ignored, so a frame from outside the tree can be
  // linked in too.
  RemoveFrameFromTree(object, &object->rootFrame, frame);
  AttachFrameToParent(newParent, frame);
  return true;
}

bool DeleteFrame(ObjectData* object, FrameData* frame) {
  if (object == nullptr || frame == nullptr) return false;
  DeleteFrameAnimation(object, frame);
  // Starts at firstChild because DeleteSubtreeAnimations also covers later siblings; given the
  // frame itself, it would strip the tracks of siblings that stay.
  DeleteSubtreeAnimations(object, frame->firstChild);
  if (RemoveFrameFromTree(object, &object->rootFrame, frame)) return true;  // not in this object's tree
  // The lists are rebuilt by the caller; until then they must not name what
  // is freed here.
  auto forget = [&](FrameData* f) {
    // A skin elsewhere in the object whose bone follows the frame stops
    // following it.
    for (int32_t i = 0; i < object->frameCount && object->frameList; ++i) {
      FrameData* other = object->frameList[i];
      if (other == nullptr) continue;
      // The detail meshes have bone links of their own, so they are searched as well.
      for (MeshData* mesh : {other->mesh, other->lodMesh1, other->lodMesh2}) {
        for (int32_t b = 0; mesh && mesh->boneFrames && mesh->boneMatrices && b < mesh->boneCount; ++b) {
          if (mesh->boneFrames[b] != f) continue;
          mesh->boneFrames[b] = nullptr;
          mesh->boneMatrices[b] = nullptr;
        }
      }
    }
    // Slots become null while frameCount and meshCount stay, so a loop over the lists must expect
    // null entries until they are rebuilt.
    for (int32_t i = 0; i < object->frameCount && object->frameList; ++i)
      if (object->frameList[i] == f) object->frameList[i] = nullptr;
    for (int32_t i = 0; i < object->meshCount && object->meshList; ++i)
      if (f->mesh && object->meshList[i] == f->mesh) object->meshList[i] = nullptr;
  };
  // forget reads f->mesh, so it has to run for the frame and its whole subtree before the delete.
  forget(frame);
  ForEachFrame(frame->firstChild, forget);
  delete frame;
  return true;
}

// A frame without a mesh refuses the new one, which then stays with the caller. A null mesh is
// accepted and leaves the frame without one.
bool ReplaceFrameMesh(FrameData* frame, MeshData* mesh) {
  if (frame == nullptr || frame->mesh == nullptr) return false;
  delete frame->mesh;
  frame->mesh = mesh;
  if (mesh) mesh->geometryChanged = 1;
  return true;
}

namespace {

// A sphere of radius 2 is shown with radius 2.02 around the same centre. For a box the coordinates
// themselves are multiplied, so -5 to 5 becomes -5.05 to 5.05.
constexpr float kDisplayScale = 1.01f;

// setUp is true when CreateDisplayMesh fills a new mesh and false when RefitDisplayMesh rewrites
// an existing one. Both check frame->mesh first, which is read here unchecked.
bool BuildBoundsBox(FrameData* frame, MeshData* target, bool setUp) {
  const CollisionData& b = frame->mesh->bounds;
  return MakeBoxMesh(setUp, target, b.boundsMin.x * kDisplayScale, b.boundsMin.y * kDisplayScale,
                     b.boundsMin.z * kDisplayScale, b.boundsMax.x * kDisplayScale, b.boundsMax.y * kDisplayScale,
                     b.boundsMax.z * kDisplayScale, platform::gfx::D3DFVF_XYZ, 0);
}

bool BuildBoundsSphere(FrameData* frame, MeshData* target, bool setUp) {
  const CollisionData& b = frame->mesh->bounds;
  return MakeSphereMesh(setUp, target, b.boundsCentre.x, b.boundsCentre.y, b.boundsCentre.z, b.radius * kDisplayScale,
                        5, 8, platform::gfx::D3DFVF_XYZ, 0);
}

// A mesh already in the slot is kept, and the slot is set only after a successful build, so it
// does not hold a half-made mesh. The result is true even on failure; only the slot tells.
bool CreateDisplayMesh(FrameData* frame, MeshData** slot, bool (*build)(FrameData*, MeshData*, bool)) {
  if (frame->mesh == nullptr || *slot != nullptr) return true;
  MeshData* mesh = new (std::nothrow) MeshData();
  if (mesh == nullptr) return true;
  if (!build(frame, mesh, true)) {
    delete mesh;
    return true;
  }
  mesh->wireframe = 1;
  mesh->lighting = 0;
  mesh->culling = 0;
  mesh->verticesChanged = 1;
  *slot = mesh;
  return true;
}

// To be called after the bounds of frame->mesh change. It does not create a missing display mesh.
bool RefitDisplayMesh(FrameData* frame, MeshData* slot, bool (*build)(FrameData*, MeshData*, bool)) {
  if (frame == nullptr || frame->mesh == nullptr || slot == nullptr) return true;
  build(frame, slot, false);
  slot->verticesChanged = 1;
  return true;
}

}  // namespace

// A null frame counts as success here and in the three functions below; testing it first keeps its
// members from being reached.
bool CreateFrameBoundsMesh(FrameData* frame) {
  return frame == nullptr || CreateDisplayMesh(frame, &frame->boundsBoxMesh, BuildBoundsBox);
}
bool UpdateFrameBoundsMesh(FrameData* frame) {
  return frame == nullptr || RefitDisplayMesh(frame, frame->boundsBoxMesh, BuildBoundsBox);
}
bool CreateFrameBoundSphereMesh(FrameData* frame) {
  return frame == nullptr || CreateDisplayMesh(frame, &frame->boundsSphereMesh, BuildBoundsSphere);
}
bool UpdateFrameBoundSphereMesh(FrameData* frame) {
  return frame == nullptr || RefitDisplayMesh(frame, frame->boundsSphereMesh, BuildBoundsSphere);
}

// link is the address of the pointer leading to the current track, so the head and a middle track
// are unlinked the same way. Only the first track bound to the frame goes.
bool RemoveAnimationOfFrame(FrameAnimationData** listHead, const FrameData* frame) {
  if (listHead == nullptr) return true;
  for (FrameAnimationData** link = listHead; *link; link = &(*link)->next) {
    if ((*link)->frame == frame) {
      FrameAnimationData* track = *link;
      *link = track->next;
      // Cut off first, so that deleting the track cannot reach those still in the list.
      track->next = nullptr;
      delete track;
      return false;
    }
  }
  return true;
}

bool DeleteFrameAnimation(ObjectData* object, const FrameData* frame) {
  if (object && object->animationSets) RemoveAnimationOfFrame(&object->animationSets->animations, frame);
  return true;
}

bool DeleteSubtreeAnimations(ObjectData* object, const FrameData* frame) {
  for (const FrameData* f = frame; f; f = f->nextSibling) {
    DeleteFrameAnimation(object, f);
    if (f->firstChild) DeleteSubtreeAnimations(object, f->firstChild);
  }
  return true;
}

namespace {

// Joins two key arrays: a's keys, then b's with offset added to each time.
template <typename Key>
bool JoinKeys(Key*& keys, int32_t& count, const Key* other, int32_t otherCount, uint32_t offset) {
  // Added in 64 bits, so the sum cannot overflow before it is checked.
  const int64_t total = static_cast<int64_t>(count) + otherCount;
  if (otherCount <= 0 || other == nullptr) return true;
  if (total > INT32_MAX) return false;
  // The old array is replaced only once the new one is complete, so a failure changes nothing.
  // With 3 own keys, others at times 0 and 10, and offset 100, the result has 5 keys ending at 100
  // and 110. Nothing is sorted, so ascending times need an offset beyond the last own key.
  Key* joined = new (std::nothrow) Key[static_cast<size_t>(total)];
  if (joined == nullptr) return false;
  for (int32_t i = 0; i < count; ++i) joined[i] = keys[i];
  for (int32_t i = 0; i < otherCount; ++i) {
    joined[count + i] = other[i];
    joined[count + i].time = other[i].time + offset;
  }
  delete[] keys;
  keys = joined;
  count = static_cast<int32_t>(total);
  return true;
}

}  // namespace

bool AppendAnimationFromObject(ObjectData* object, ObjectData* other, int32_t startFrame) {
  if (object == nullptr || other == nullptr) return false;
  if (other->animationSets == nullptr || other->animationSets->animations == nullptr) return false;
  if (object->animationSets == nullptr || object->animationSets->animations == nullptr) return false;
  const uint32_t offset = static_cast<uint32_t>(startFrame);
  bool joinedAny = false;
  FrameAnimationData* lastMatched = nullptr;
  for (FrameAnimationData* theirs = other->animationSets->animations; theirs; theirs = theirs->next) {
    // The search resumes behind the last match, so repeated names pair off in order; after a miss
    // it restarts at the head. With own tracks A, B, C and theirs A, X, B, A matches, X finds
    // nothing, and B is then found from the head.
    FrameAnimationData* start = lastMatched ? lastMatched->next : object->animationSets->animations;
    FrameAnimationData* match = nullptr;
    for (FrameAnimationData* ours = start; ours; ours = ours->next) {
      if (EqualsIgnoringCase(ours->frameName, theirs->frameName)) {
        match = ours;
        break;
      }
    }
    lastMatched = match;
    if (match == nullptr) continue;
    JoinKeys(match->positionKeys, match->positionKeyCount, theirs->positionKeys, theirs->positionKeyCount, offset);
    JoinKeys(match->rotationKeys, match->rotationKeyCount, theirs->rotationKeys, theirs->rotationKeyCount, offset);
    JoinKeys(match->scaleKeys, match->scaleKeyCount, theirs->scaleKeys, theirs->scaleKeyCount, offset);
    JoinKeys(match->matrixKeys, match->matrixKeyCount, theirs->matrixKeys, theirs->matrixKeyCount, offset);
    if (match->positionKeys) ComputeKeyChanges(match->positionKeys, match->positionKeyCount);
    if (match->scaleKeys) ComputeKeyChanges(match->scaleKeys, match->scaleKeyCount);
    joinedAny = true;
    if (match->next == nullptr) break;
  }
  if (!joinedAny) return false;
  // The lengths are added whatever startFrame is: 100 and 50 give 150.
  object->animationSets->length += other->animationSets->length;
  PrepareObjectAnimation(object);
  return CalculateObjectBounds(object);
}

bool AppendAnimationFromFile(ObjectData* object, const char* fileName, int32_t startFrame) {
  ObjectData* other = nullptr;
  if (!LoadObjectFile(fileName, &other)) return false;
  const bool result = AppendAnimationFromObject(object, other, startFrame);
  // JoinKeys copied the keys, so the loaded object can go whether or not the joining worked.
  FreeObjectData(&other);
  return result;
}

bool AppendObjectAnimation(ObjectData* object, const char* fileName, int32_t startFrame) {
  const bool result = AppendAnimationFromFile(object, fileName, startFrame);
  // Set even when appending failed; endFrame then simply equals the present length.
  if (object && object->animationSets) object->endFrame = static_cast<float>(object->animationSets->length);
  return result;
}

}  // namespace engine::model
