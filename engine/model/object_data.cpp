/*
 * Builds and tears down the object tree. Deleting an ObjectData runs down through its frames,
 * meshes, bones, texture stages and animation tracks, each destructor releasing what its own
 * record owns and clearing the pointer. The destructors share two global function pointers, the
 * effect deleter and the mesh hook; both are null until set, so they must be installed before the
 * first mesh that needs them is destroyed.
 */
#include "engine/model/object_data.h"

#include <cstring>
#include <new>

#include "engine/core/ascii.h"

namespace engine::model {

namespace {
EffectDeleter gEffectDeleter = nullptr;
MeshGoingHook gMeshGoing = nullptr;
}  // namespace

void SetEffectDeleter(EffectDeleter deleter) { gEffectDeleter = deleter; }
void SetMeshGoingHook(MeshGoingHook hook) { gMeshGoing = hook; }
void DeleteMeshEffect(MeshData* mesh) {
  if (mesh == nullptr) return;
  if (mesh->effect && gEffectDeleter) gEffectDeleter(mesh->effect);
  mesh->effect = nullptr;
}

void CopyName(char (&target)[kNameLength], const char* text) {
  // Clearing comes first, so a null text leaves an empty name and the last byte stays zero however
  // long the text is. The text must not lie inside target, as it would be wiped before the copy.
  std::memset(target, 0, sizeof target);
  if (text == nullptr) return;
  const size_t n = strnlen(text, kNameLength - 1);
  std::memcpy(target, text, n);
}

// A null name reads as empty.
bool EqualsIgnoringCase(const char* a, const char* b) { return EqualNoCaseAscii(a ? a : "", b ? b : ""); }

TextureStageData::~TextureStageData() {
  if (ownTexture) ownTexture->Release();
  ownTexture = nullptr;
}

BoneData::~BoneData() {
  delete[] vertexIndices;
  vertexIndices = nullptr;
  delete[] weights;
  weights = nullptr;
}

MeshData::MeshData() {
  // A mesh's bounds start all zero, collision defaults included.
  bounds.collisionOn = 0;
  // These three are the CollisionData numbers whose defaults are not zero (1, 2 and 1), so
  // resetting them is enough.
  bounds.collisionMode = 0;
  bounds.autoCollisionFlag = 0;
}

MeshData::~MeshData() {
  // The hook runs first, while the mesh's fields and arrays are still intact.
  if (gMeshGoing) gMeshGoing(this);
  if (effect && !effectShared && gEffectDeleter) gEffectDeleter(effect);
  effect = nullptr;
  // The mesh holds its own reference to each shader interface it names.
  HoldInterface<platform::gfx::VertexShader>(&vertexShader, nullptr);
  HoldInterface<platform::gfx::VertexDeclaration>(&vertexDeclaration, nullptr);
  HoldInterface<platform::gfx::PixelShader>(&pixelShader, nullptr);
  delete[] vertexBackup;
  vertexBackup = nullptr;
  delete[] vertices;
  vertices = nullptr;
  delete[] indices;
  indices = nullptr;
  delete[] bones;
  bones = nullptr;
  // The frames and matrices named here are not the mesh's; only the two pointer arrays are freed.
  delete[] boneFrames;
  boneFrames = nullptr;
  delete[] boneMatrices;
  boneMatrices = nullptr;
  delete[] stageMaterials;
  stageMaterials = nullptr;
  delete[] stages;
  stages = nullptr;
  delete[] materialGroups;
  materialGroups = nullptr;
  delete drawData;
  drawData = nullptr;
  delete[] triangleMaterials;
  triangleMaterials = nullptr;
  delete[] animationFrames;
  animationFrames = nullptr;
}

FrameData::~FrameData() {
  // Empty slots are fine, but one mesh must not sit in two slots, or it would be deleted twice.
  for (MeshData** slot : {&mesh, &shadowMesh, &boundsBoxMesh, &boundsSphereMesh, &lodMesh1, &lodMesh2}) {
    delete *slot;
    *slot = nullptr;
  }
  // Children are freed by recursion, so stack use grows with the depth of the tree, not with its
  // width.
  delete firstChild;
  firstChild = nullptr;
  // Siblings are freed one after the other, not by recursion, so that a long
  // list of top-level frames cannot exhaust the stack.
  FrameData* sibling = nextSibling;
  nextSibling = nullptr;
  while (sibling) {
    FrameData* after = sibling->nextSibling;
    // Unlinked before the delete; otherwise the sibling's destructor would free the rest of the
    // list, which this loop still has to walk.
    sibling->nextSibling = nullptr;
    delete sibling;
    sibling = after;
  }
}

FrameAnimationData::~FrameAnimationData() {
  delete[] vertexBones;
  vertexBones = nullptr;
  if (sampledMatrices) {
    for (int32_t i = 0; i < sampledFrameCount; ++i) delete[] sampledMatrices[i];
    delete[] sampledMatrices;
    sampledMatrices = nullptr;
  }
  delete[] positionKeys;
  positionKeys = nullptr;
  delete[] rotationKeys;
  rotationKeys = nullptr;
  delete[] scaleKeys;
  scaleKeys = nullptr;
  delete[] matrixKeys;
  matrixKeys = nullptr;
  // Later tracks are freed in a loop, as sibling frames are; alias is left alone.
  FrameAnimationData* track = next;
  next = nullptr;
  while (track) {
    FrameAnimationData* after = track->next;
    track->next = nullptr;
    delete track;
    track = after;
  }
}

void AnimationSetData::FreeFrameBounds() {
  delete[] frameBoundsMin;
  frameBoundsMin = nullptr;
  delete[] frameBoundsMax;
  frameBoundsMax = nullptr;
  delete[] frameBoundsCentre;
  frameBoundsCentre = nullptr;
  delete[] frameRadius;
  frameRadius = nullptr;
}

AnimationSetData::~AnimationSetData() {
  FreeFrameBounds();
  // Deleting the first track frees the whole list behind it.
  delete animations;
  animations = nullptr;
  AnimationSetData* set = nextSet;
  nextSet = nullptr;
  while (set) {
    AnimationSetData* after = set->nextSet;
    set->nextSet = nullptr;
    delete set;
    set = after;
  }
}

ObjectData::~ObjectData() {
  // Meshes that frames hold are deleted with their frames; the list keeps
  // only those no frame holds.
  if (meshList) {
    // Must run before the frames are deleted, since it reads their mesh pointers. With frames
    // holding A and B and a list of A, B, C, the list becomes null, null, C, and only C is deleted
    // from it below.
    for (int32_t m = 0; m < meshCount; ++m) {
      for (int32_t f = 0; f < frameCount && frameList; ++f) {
        if (frameList[f] && frameList[f]->mesh == meshList[m]) {
          meshList[m] = nullptr;
          break;
        }
      }
    }
  }
  delete[] instanceLimbVisible;
  instanceLimbVisible = nullptr;
  delete rootFrame;
  rootFrame = nullptr;
  delete animationSets;
  animationSets = nullptr;
  // The frames themselves went with the root's tree, so just the array is left to free.
  delete[] frameList;
  frameList = nullptr;
  if (meshList) {
    for (int32_t m = 0; m < meshCount; ++m) delete meshList[m];
    delete[] meshList;
    meshList = nullptr;
  }
  delete[] customData;
  customData = nullptr;
  // The entries are dropped here without being called.
  delete[] deleteCallbacks;
  deleteCallbacks = nullptr;
}

bool CreateObject(ObjectData** out, const char* name) {
  if (out == nullptr) return false;
  *out = new (std::nothrow) ObjectData();
  if (*out == nullptr) return false;
  (*out)->rootFrame = new (std::nothrow) FrameData();
  // From here on a failure leaves a partial object in *out, which the caller has to pass to
  // FreeObjectData.
  if ((*out)->rootFrame == nullptr) return false;
  (*out)->rootFrame->mesh = new (std::nothrow) MeshData();
  if ((*out)->rootFrame->mesh == nullptr) return false;
  // A result of 256 means no terminator was found in range; such a name is left out whole, not cut
  // short.
  if (name && strnlen(name, kNameLength) < static_cast<size_t>(kNameLength)) CopyName((*out)->rootFrame->name, name);
  return true;
}

bool FreeObjectData(ObjectData** object) {
  if (object && *object) {
    delete *object;
    *object = nullptr;
  }
  return true;
}

void DeleteEffect(cSpecialEffect* effect) {
  if (effect && gEffectDeleter) gEffectDeleter(effect);
}

bool AddDeleteCallback(ObjectData* object, DeleteCallback callback, int32_t userValue) {
  if (object == nullptr) return false;
  // The table is made on first use, so objects without callbacks carry none.
  if (object->deleteCallbacks == nullptr) {
    object->deleteCallbacks = new (std::nothrow) DeleteCallbackEntry[kDeleteCallbackCapacity];
    if (object->deleteCallbacks == nullptr) return false;
    object->deleteCallbackCapacity = kDeleteCallbackCapacity;
    object->deleteCallbackCount = 0;
  }
  if (object->deleteCallbackCount >= object->deleteCallbackCapacity) return false;
  object->deleteCallbacks[object->deleteCallbackCount++] = {callback, userValue};
  return true;
}

}  // namespace engine::model
