// Placing, turning and scaling numbered 3D objects, and reading their
// placement back. Angles are degrees, scales percent. Each command checks the
// object number (instances allowed): on a bad number it does nothing and a
// getter returns 0.
#pragma once

#include <cstdint>
#include <string>

#include "engine/model/object_data.h"

namespace engine::objects {

void PositionObject(int32_t object, float x, float y, float z);
void ScaleObject(int32_t object, float x, float y, float z);
void RotateObject(int32_t object, float x, float y, float z);
void XRotateObject(int32_t object, float angle);
void YRotateObject(int32_t object, float angle);
void ZRotateObject(int32_t object, float angle);
// Turns the object from its position towards the point (z angle 0).
void PointObject(int32_t object, float x, float y, float z);
// Along the look direction.
void MoveObject(int32_t object, float distance);
void ShiftObjectLeft(int32_t object, float distance);
void ShiftObjectRight(int32_t object, float distance);
void ShiftObjectUp(int32_t object, float distance);
void ShiftObjectDown(int32_t object, float distance);
// Free-flight turns about the object's own axes.
void TurnObjectLeft(int32_t object, float angle);
void TurnObjectRight(int32_t object, float angle);
void PitchObjectUp(int32_t object, float angle);
void PitchObjectDown(int32_t object, float angle);
void RollObjectLeft(int32_t object, float angle);
void RollObjectRight(int32_t object, float angle);
// The position; for a glued object its world position.
float ObjectPositionX(int32_t object);
float ObjectPositionY(int32_t object);
float ObjectPositionZ(int32_t object);
float ObjectAngleX(int32_t object);
float ObjectAngleY(int32_t object);
float ObjectAngleZ(int32_t object);

// A new object's placement: at the origin, 100 percent, unturned.
void ResetObjectTransform(int32_t object);

// The mesh of an X file (its materials and textures are not used) as a new
// triangle-list mesh; false (mesh untouched) when the file cannot be read.
bool LoadMeshFromX(const char* fileName, model::MeshData** mesh);
// Writes the mesh as an X text file; false when it cannot be written.
bool SaveMeshToX(const char* fileName, model::MeshData* mesh);
// Destroys the mesh (null allowed); true.
bool FreeMeshData(model::MeshData* mesh);

}  // namespace engine::objects
