/*
 * Poses meshes on the processor. AnimateMesh chooses between vertex animation for meshes without
 * bones, a sampled track with one bone per vertex, and weighted skinning, and skips boned meshes
 * whose animation has not moved. Both skinning paths read the rest pose from the vertex backup and
 * write the live vertices, so repeated calls do not accumulate.
 */
#include "engine/model/skinning.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "engine/model/vertex_edit.h"
#include "engine/model/vertex_layout.h"
#include "platform/gfxutil/maths.h"

namespace engine::model {

using namespace platform::gfxutil;

bool AnimateMesh(ObjectData* object, FrameData* frame, MeshData* mesh) {
  if (object == nullptr || mesh == nullptr) return true;
  if (mesh->boneCount == 0) {
    AnimateMeshVertices(object, frame);
    return true;
  }
  // An object standing on one frame still counts as moved while its blend factor changes.
  const bool moved = object->currentFrame != object->previousFrame || object->animationChanged ||
                     (object->blending && object->blendFactor != object->previousBlend);
  if (!moved) return true;
  const FrameAnimationData* first = object->animationSets ? object->animationSets->animations : nullptr;
  // The first animation decides for the whole object: without keys, the sampled path poses the
  // meshes in the object's list, not just this one.
  if (first && first->hasKeys == 0) {
    ApplySampledSkinAnimation(object, frame);
  } else if (!mesh->effectSkinned) {
    SkinMeshVertices(object, frame, mesh);
  }
  return true;
}

void AnimateFrameMesh(ObjectData* object, FrameData* frame) {
  if (frame) AnimateMesh(object, frame, frame->mesh);
}

namespace {

// Float offsets of the position and the normal in the mesh's vertices; the
// normal is -1 when the layout has none inside the vertex.
struct SkinLayout {
  int32_t position = 0;
  int32_t normal = -1;
  bool valid = false;
};

SkinLayout SkinLayoutOf(const MeshData* mesh) {
  SkinLayout s;
  VertexLayoutData l;
  GetMeshVertexLayout(mesh, &l);
  if (l.entry[kLayoutPositionZ] != 0) s.position = l.entry[kLayoutPositionX];
  // The three position floats must end inside the vertex: at offset 0 this takes 12 bytes.
  s.valid = (static_cast<int64_t>(s.position) + 3) * 4 <= mesh->vertexSize;
  // The normal is written as three floats in a row, so any other arrangement counts as having
  // none.
  if (FitsVertex(l.entry[kLayoutNormalZ], mesh->vertexSize) && l.entry[kLayoutNormalY] == l.entry[kLayoutNormalX] + 1 &&
      l.entry[kLayoutNormalZ] == l.entry[kLayoutNormalX] + 2)
    s.normal = l.entry[kLayoutNormalX];
  return s;
}

}  // namespace

// Blends each valid influence onto its vertex from the rest pose. A vertex that none of them names
// keeps its current contents.
void SkinMeshVertices(ObjectData*, FrameData*, MeshData* mesh) {
  if (mesh == nullptr || mesh->vertices == nullptr || mesh->bones == nullptr || mesh->boneCount <= 0) return;
  const SkinLayout layout = SkinLayoutOf(mesh);
  if (!layout.valid) return;
  BackupMeshVertices(mesh);
  if (mesh->vertexBackup == nullptr) return;
  std::vector<Matrix> matrices;
  std::vector<uint8_t> touched;
  try {
    matrices.resize(static_cast<size_t>(mesh->boneCount));
    touched.assign(static_cast<size_t>(std::max(mesh->vertexCount, 0)), 0);
  } catch (const std::bad_alloc&) {
    return;
  }
  for (int32_t b = 0; b < mesh->boneCount; ++b) {
    const Matrix* bone = mesh->boneMatrices ? mesh->boneMatrices[b] : nullptr;
    // The offset matrix comes first in the product, so it acts before the bone's matrix.
    matrices[b] = bone ? mesh->bones[b].offsetMatrix * *bone : mesh->bones[b].offsetMatrix;
  }
  for (int32_t b = 0; b < mesh->boneCount; ++b) {
    const BoneData& bone = mesh->bones[b];
    if (bone.vertexIndices == nullptr || bone.weights == nullptr) continue;
    for (int32_t i = 0; i < bone.influenceCount; ++i) {
      const int32_t v = bone.vertexIndices[i];
      // Influences come from files: one naming no vertex is skipped.
      if (v < 0 || v >= mesh->vertexCount) continue;
      const float w = bone.weights[i];
      float* out = VertexFloat(mesh->vertices, mesh->vertexSize, v, 0);
      const float* rest = reinterpret_cast<const float*>(
          mesh->vertexBackup + static_cast<size_t>(v) * static_cast<size_t>(mesh->vertexSize));
      float* position = out + layout.position;
      float* normal = layout.normal >= 0 ? out + layout.normal : nullptr;
      // The first influence clears the old pose and later ones add to it. Weights are not
      // rescaled: 0.25 and 0.75 blend fully, while a sum below 1 pulls the vertex towards the
      // origin.
      if (!touched[v]) {
        position[0] = position[1] = position[2] = 0.0f;
        if (normal) normal[0] = normal[1] = normal[2] = 0.0f;
        touched[v] = 1;
      }
      const float* rp = rest + layout.position;
      const Vector4 p = Vec3Transform({rp[0], rp[1], rp[2]}, matrices[b]);
      position[0] += w * p.x;
      position[1] += w * p.y;
      position[2] += w * p.z;
      if (normal) {
        const float* rn = rest + layout.normal;
        // Directions take no translation, and the blended sum is not brought back to unit length.
        const Vector3 n = Vec3TransformNormal({rn[0], rn[1], rn[2]}, matrices[b]);
        normal[0] += w * n.x;
        normal[1] += w * n.y;
        normal[2] += w * n.z;
      }
    }
  }
  mesh->verticesChanged = 1;
}

void ApplySampledSkinAnimation(ObjectData* object, FrameData*) {
  if (object == nullptr || object->animationSets == nullptr || object->meshList == nullptr) return;
  const FrameAnimationData* track = object->animationSets->animations;
  if (track == nullptr || track->sampledMatrices == nullptr || track->vertexBones == nullptr) return;
  // Frames are cut, not interpolated: 12.9 uses frame 12. A value that is not finite, or falls
  // outside the samples once cut, leaves the meshes as they are.
  const double truncated = std::trunc(static_cast<double>(object->currentFrame));
  if (!std::isfinite(truncated) || truncated < 0 || truncated >= track->sampledFrameCount) return;
  const int32_t f = static_cast<int32_t>(truncated);
  const Matrix* frameMatrices = track->sampledMatrices[f];
  if (frameMatrices == nullptr) return;
  // vertexBones runs on through the meshes in list order, so the count carries over and also
  // advances past skipped vertices. After a mesh of 100 vertices, vertex 10 of the next reads
  // entry 110. A mesh without vertex data takes up no entries.
  int64_t counter = 0;
  for (int32_t m = 0; m < object->meshCount; ++m) {
    MeshData* mesh = object->meshList[m];
    if (mesh == nullptr || mesh->vertices == nullptr) continue;
    BackupMeshVertices(mesh);
    const SkinLayout layout = SkinLayoutOf(mesh);
    for (int32_t v = 0; v < mesh->vertexCount; ++v, ++counter) {
      if (!layout.valid || mesh->vertexBackup == nullptr || counter >= track->vertexBoneCount) continue;
      const int32_t bone = track->vertexBones[counter];
      if (bone < 0 || bone >= track->boneCount) continue;
      const float* rest = reinterpret_cast<const float*>(
                              mesh->vertexBackup + static_cast<size_t>(v) * static_cast<size_t>(mesh->vertexSize)) +
                          layout.position;
      Vector3 out;
      // One bone moves the vertex at full weight, and only the position is written, so normals
      // keep their values.
      TransformPointByValues(rest[0], rest[1], rest[2], &frameMatrices[bone].m[0][0], &out);
      float* position = VertexFloat(mesh->vertices, mesh->vertexSize, v, layout.position);
      position[0] = out.x;
      position[1] = out.y;
      position[2] = out.z;
    }
    mesh->verticesChanged = 1;
  }
}

}  // namespace engine::model
