// Skinning and per-frame mesh animation on the processor: meshes with
// bones follow their bones' frames, objects animated by sampled matrices
// get those applied per vertex, meshes without bones play their
// vertex-animation frames. The rest pose is the vertex backup.
#pragma once

#include "engine/model/object_data.h"

namespace engine::model {

bool AnimateMesh(ObjectData* object, FrameData* frame, MeshData* mesh);
void AnimateFrameMesh(ObjectData* object, FrameData* frame);
void SkinMeshVertices(ObjectData* object, FrameData* frame, MeshData* mesh);
void ApplySampledSkinAnimation(ObjectData* object, FrameData* frame);

}  // namespace engine::model
