// Object and frame matrices, world matrices, bounds and level of detail.
// Products are row-vector products: A * B transforms by A first.
#pragma once

#include <cstdint>

#include "engine/model/object_data.h"

namespace engine::model {

inline constexpr float kDegreesToRadians = 0.017453292f;
inline constexpr float kBoundsStart = 1000000.0f;
inline constexpr float kShadowCullingMargin = 3000.0f;

// Objects are numbered by the object commands; a glued object finds its
// target through this look-up, which those commands install (null: no
// object can be found, so glued objects are treated as not glued).
using ObjectLookup = ObjectData* (*)(int32_t number);
void SetObjectLookup(ObjectLookup lookup);
ObjectData* LookUpObject(int32_t number);

void BuildObjectRotationMatrix(ObjectData* object);
void UpdateObjectRotationMatrix(ObjectData* object);
bool BuildObjectWorldMatrix(ObjectData* object, FrameData* targetFrame);
bool UpdateObjectWorldMatrix(ObjectData* object);
void UpdateFrameWorldMatrix(ObjectData* object, FrameData* frame, MeshData* mesh);
bool UpdateFrameCombinedMatrices(FrameData* frame, const Matrix* parent);
void ResetFrameLocalMatrices(FrameData* frame);
void UpdateFrameWorldData(ObjectData* object, FrameData* frame);
void BuildFrameUserMatrix(FrameData* frame);
void AccumulateBounds(int32_t mode, float x, float y, float z, Vector3* minimum, Vector3* maximum, Vector3* centre,
                      float* squaredRadius);
bool CalculateMeshBounds(MeshData* mesh);
bool CalculateTransformedMeshBounds(int32_t mode, MeshData* mesh, const Matrix& matrix, Vector3* minimum,
                                    Vector3* maximum, Vector3* centre, float* squaredRadius);
bool CalculateObjectBounds(ObjectData* object);
void SelectObjectLOD(ObjectData* object);

// Euler angles in degrees of a rotation matrix, consistent with rotation
// order 0 (x, then y, then z).
Vector3 MatrixToEulerAngles(const Matrix& rotation);

}  // namespace engine::model
