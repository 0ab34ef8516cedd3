// The frame tree of an object (its limbs), the mesh and frame lists built
// from it, bones bound to frames by name, limb transforms, the bound-box and
// bound-sphere display meshes, and adding or removing key tracks.
// Tree order is depth first: a frame, its children, then its later siblings.
#pragma once

#include <cstdint>

#include "engine/model/object_data.h"

namespace engine::model {

bool CountFrames(const FrameData* frame, int32_t* counter);
bool FillFrameList(FrameData** list, FrameData* frame, int32_t* index, int32_t capacity);
bool CountFrameMeshes(const FrameData* frame, ObjectData* object);
bool FillMeshList(MeshData** list, FrameData* frame, ObjectData* object, int32_t capacity);
bool BuildObjectLists(ObjectData* object);
bool SetupObject(ObjectData* object);
// First frame in tree order from frame (its siblings included) whose name is
// exactly name; a null name gives frame itself.
FrameData* FindFrameByName(const char* name, FrameData* frame);

void AllocateMeshBoneLinks(MeshData* mesh);
bool AllocateBoneLinksOfMeshes(MeshData** meshes, int32_t count);
bool LinkBonesToFrames(MeshData** meshes, FrameData* frame, int32_t count);
bool LinkMeshBonesToFrames(MeshData* mesh, FrameData* frame);

void SetFrameOffset(FrameData* frame, float x, float y, float z);
void SetFrameRotation(FrameData* frame, float x, float y, float z);
void SetFrameScale(FrameData* frame, float x, float y, float z);

bool AddFrame(ObjectData* object, MeshData* mesh, const char* name);
bool AddFrameAnimation(ObjectData* object, FrameData* frame);
void AttachFrameToParent(FrameData* parent, FrameData* frame);
void DetachFrame(FrameData* previousSibling, FrameData** listHead, FrameData* frame);
// False when the frame was found and removed, true when it is not there.
bool RemoveFrameFromTree(ObjectData* object, FrameData** listHead, FrameData* frame);
bool LinkFrame(ObjectData* object, FrameData* frame, FrameData* newParent);
bool DeleteFrame(ObjectData* object, FrameData* frame);
bool ReplaceFrameMesh(FrameData* frame, MeshData* mesh);

bool CreateFrameBoundsMesh(FrameData* frame);
bool UpdateFrameBoundsMesh(FrameData* frame);
bool CreateFrameBoundSphereMesh(FrameData* frame);
bool UpdateFrameBoundSphereMesh(FrameData* frame);

// False when a track was removed, true when none was bound to the frame.
bool RemoveAnimationOfFrame(FrameAnimationData** listHead, const FrameData* frame);
bool DeleteFrameAnimation(ObjectData* object, const FrameData* frame);
bool DeleteSubtreeAnimations(ObjectData* object, const FrameData* frame);
bool AppendAnimationFromFile(ObjectData* object, const char* fileName, int32_t startFrame);
bool AppendObjectAnimation(ObjectData* object, const char* fileName, int32_t startFrame);
// The joining step of AppendAnimationFromFile, with the second object
// already loaded (it is not freed here).
bool AppendAnimationFromObject(ObjectData* object, ObjectData* other, int32_t startFrame);

}  // namespace engine::model
