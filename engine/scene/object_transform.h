// Placing, turning and scaling numbered 3D objects, and reading their
// placement back. Angles are degrees, scales percent. Each command checks the
// object number (instances allowed): on a bad number it does nothing and a
// getter returns 0.
#pragma once

#include <cstdint>
#include <string>

#include "engine/model/object_data.h"

namespace engine::objects {

/// \addtogroup objects_transforms
/// Positions and distances are world units (left-handed: x right, y up, z
/// into the screen), angles degrees, scales percent (100 = own size). Euler
/// angles turn about x, then y, then z (SetObjectRotationZYX reverses it);
/// angle y 0 faces +z, a positive y angle turns towards +x, a positive x
/// angle tilts the nose down. Each command takes instances too; a bad number
/// records ObjectNumberIllegal (7006) or ObjectNotExist (7008), changes
/// nothing and a value command gives 0.
/// @{

/// Puts the object at (x, y, z); the old position is kept for the
/// automatic collision.
void PositionObject(int32_t object, float x, float y, float z);
/// Scales the object along its own x, y and z by percent (100 = own size);
/// its collision radius grows with the largest of the three.
void ScaleObject(int32_t object, float x, float y, float z);
/// Sets the object's Euler angles about x, y and z in degrees, ending free
/// flight.
void RotateObject(int32_t object, float x, float y, float z);
/// Sets the Euler angle about x, keeping the other two; ends free flight.
void XRotateObject(int32_t object, float angle);
/// Sets the Euler angle about y, keeping the other two; ends free flight.
void YRotateObject(int32_t object, float angle);
/// Sets the Euler angle about z, keeping the other two; ends free flight.
void ZRotateObject(int32_t object, float angle);
/// Turns the object from its position towards the point (angle z 0).
void PointObject(int32_t object, float x, float y, float z);
/// Moves the object distance along the way it faces (its look vector);
/// a negative distance moves it back.
void MoveObject(int32_t object, float distance);
/// Moves the object distance to its own left.
void ShiftObjectLeft(int32_t object, float distance);
/// Moves the object distance to its own right.
void ShiftObjectRight(int32_t object, float distance);
/// Moves the object distance along its own up vector.
void ShiftObjectUp(int32_t object, float distance);
/// Moves the object distance against its own up vector.
void ShiftObjectDown(int32_t object, float distance);
/// Turns the object angle degrees to its left about its own up axis. The
/// turn, pitch and roll commands work in free flight: each turn adds to the
/// current orientation, about the object's own axes.
void TurnObjectLeft(int32_t object, float angle);
/// Turns the object angle degrees to its right about its own up axis.
void TurnObjectRight(int32_t object, float angle);
/// Tilts the object's nose up by angle degrees about its own x axis.
void PitchObjectUp(int32_t object, float angle);
/// Tilts the object's nose down by angle degrees about its own x axis.
void PitchObjectDown(int32_t object, float angle);
/// Rolls the object angle degrees to its left about its own z axis.
void RollObjectLeft(int32_t object, float angle);
/// Rolls the object angle degrees to its right about its own z axis.
void RollObjectRight(int32_t object, float angle);
/// The object's position on one axis; for an object glued to another, its
/// position in the world.
/// @{
float ObjectPositionX(int32_t object);
float ObjectPositionY(int32_t object);
float ObjectPositionZ(int32_t object);
/// @}
/// The object's Euler angle about one axis in degrees, as RotateObject set
/// it; in free flight the angles are read back from the orientation as each
/// turn, pitch or roll starts, so they show the orientation before the
/// latest one.
/// @{
float ObjectAngleX(int32_t object);
float ObjectAngleY(int32_t object);
float ObjectAngleZ(int32_t object);
/// @}

/// @}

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
