// Vector module: numbered two-, three- and four-component vectors and 4 x 4
// matrices, any 32-bit id, one value per id, with their maths. Angles are in
// radians. Every command first checks its operands: an id holding a value of
// another kind gives 7801 (and nothing else); a missing one gives 7801, or
// 7802 for a matrix operand of a matrix command, with the text "<command> -
// <role> does not exist". On failure nothing is written and the neutral
// result (0, 0.0 or a zero value) comes back.
#pragma once

#include <cstdint>

#include "platform/gfxutil/vector_maths.h"

namespace engine::vectors {

using platform::gfxutil::Matrix;
using platform::gfxutil::Vector2;
using platform::gfxutil::Vector3;
using platform::gfxutil::Vector4;

// ---- Values other modules read and write ---------------------------------------
// 1 when the id holds a value of any kind; never an error.
int32_t VectorExist(int32_t id);
Vector2 GetVector2(int32_t id);
Vector3 GetVector3(int32_t id);
Vector4 GetVector4(int32_t id);
Matrix GetMatrix(int32_t id);

// ---- Vector commands, one per kind ----------------------------------------------
// Create makes a zero value (replacing whatever the id held); Delete removes
// whatever the id holds. Both return 1.
int32_t CreateVector2(int32_t id);
int32_t CreateVector3(int32_t id);
int32_t CreateVector4(int32_t id);
int32_t DeleteVector2(int32_t id);
int32_t DeleteVector3(int32_t id);
int32_t DeleteVector4(int32_t id);
void SetVector2(int32_t id, float x, float y);
void SetVector3(int32_t id, float x, float y, float z);
void SetVector4(int32_t id, float x, float y, float z, float w);
// destination = source (the source is looked up first).
void CopyVector2(int32_t destination, int32_t source);
void CopyVector3(int32_t destination, int32_t source);
void CopyVector4(int32_t destination, int32_t source);
void AddVector2(int32_t result, int32_t a, int32_t b);
void AddVector3(int32_t result, int32_t a, int32_t b);
void AddVector4(int32_t result, int32_t a, int32_t b);
void SubtractVector2(int32_t result, int32_t a, int32_t b);
void SubtractVector3(int32_t result, int32_t a, int32_t b);
void SubtractVector4(int32_t result, int32_t a, int32_t b);
void MultiplyVector2(int32_t id, float s);
void MultiplyVector3(int32_t id, float s);
void MultiplyVector4(int32_t id, float s);
// Multiplies by 1 / s (a zero s gives infinities, no error).
void DivideVector2(int32_t id, float s);
void DivideVector3(int32_t id, float s);
void DivideVector4(int32_t id, float s);
int32_t IsEqualVector2(int32_t a, int32_t b);
int32_t IsEqualVector3(int32_t a, int32_t b);
int32_t IsEqualVector4(int32_t a, int32_t b);
int32_t IsNotEqualVector2(int32_t a, int32_t b);
int32_t IsNotEqualVector3(int32_t a, int32_t b);
int32_t IsNotEqualVector4(int32_t a, int32_t b);
float GetXVector2(int32_t id);
float GetYVector2(int32_t id);
float GetXVector3(int32_t id);
float GetYVector3(int32_t id);
float GetZVector3(int32_t id);
float GetXVector4(int32_t id);
float GetYVector4(int32_t id);
float GetZVector4(int32_t id);
float GetWVector4(int32_t id);
// result = a + f (b - a) + g (c - a)
void GetBaryCentricCoordinatesVector2(int32_t result, int32_t a, int32_t b, int32_t c, float f, float g);
void GetBaryCentricCoordinatesVector3(int32_t result, int32_t a, int32_t b, int32_t c, float f, float g);
void GetBaryCentricCoordinatesVector4(int32_t result, int32_t a, int32_t b, int32_t c, float f, float g);
void CatmullRomVector2(int32_t result, int32_t a, int32_t b, int32_t c, int32_t d, float s);
void CatmullRomVector3(int32_t result, int32_t a, int32_t b, int32_t c, int32_t d, float s);
void CatmullRomVector4(int32_t result, int32_t a, int32_t b, int32_t c, int32_t d, float s);
// From position a with tangent b to position c with tangent d.
void HermiteVector2(int32_t result, int32_t a, int32_t b, int32_t c, int32_t d, float s);
void HermiteVector3(int32_t result, int32_t a, int32_t b, int32_t c, int32_t d, float s);
void HermiteVector4(int32_t result, int32_t a, int32_t b, int32_t c, int32_t d, float s);
void LinearInterpolationVector2(int32_t result, int32_t a, int32_t b, float s);
void LinearInterpolationVector3(int32_t result, int32_t a, int32_t b, float s);
void LinearInterpolationVector4(int32_t result, int32_t a, int32_t b, float s);
void MaximizeVector2(int32_t result, int32_t a, int32_t b);
void MaximizeVector3(int32_t result, int32_t a, int32_t b);
void MaximizeVector4(int32_t result, int32_t a, int32_t b);
void MinimizeVector2(int32_t result, int32_t a, int32_t b);
void MinimizeVector3(int32_t result, int32_t a, int32_t b);
void MinimizeVector4(int32_t result, int32_t a, int32_t b);
void NormalizeVector2(int32_t result, int32_t source);
void NormalizeVector3(int32_t result, int32_t source);
void NormalizeVector4(int32_t result, int32_t source);
void ScaleVector2(int32_t result, int32_t source, float s);
void ScaleVector3(int32_t result, int32_t source, float s);
void ScaleVector4(int32_t result, int32_t source, float s);
float GetLengthVector2(int32_t id);
float GetLengthVector3(int32_t id);
float GetLengthVector4(int32_t id);
float GetLengthSquaredVector2(int32_t id);
float GetLengthSquaredVector3(int32_t id);
float GetLengthSquaredVector4(int32_t id);
float DotProductVector2(int32_t a, int32_t b);
float DotProductVector3(int32_t a, int32_t b);
// a.x b.y - a.y b.x
float GetCCWVector2(int32_t a, int32_t b);
void CrossProductVector3(int32_t result, int32_t a, int32_t b);
void TransformVectorCoordinates2(int32_t result, int32_t source, int32_t matrix);
void TransformVectorCoordinates3(int32_t result, int32_t source, int32_t matrix);
void TransformVectorNormalCoordinates3(int32_t result, int32_t source, int32_t matrix);
void TransformVectorCoordinates4(int32_t result, int32_t source, int32_t matrix);
// Through world, view and projection to the device's current viewport.
void ProjectVector3(int32_t result, int32_t source, int32_t projection, int32_t view, int32_t world);

// ---- Matrix commands -----------------------------------------------------------
int32_t CreateMatrix(int32_t id);  // sixteen zeros, not the identity
int32_t DeleteMatrix(int32_t id);
// destination = source; the source comes first, unlike the vector copies.
void CopyMatrix(int32_t source, int32_t destination);
void AddMatrix(int32_t result, int32_t a, int32_t b);
void SubtractMatrix(int32_t result, int32_t a, int32_t b);
void MultiplyMatrix(int32_t result, int32_t a, int32_t b);
void MultiplyMatrix(int32_t id, float s);
void DivideMatrix(int32_t id, float s);
// Bit for bit: 0.0 and -0.0 differ.
int32_t IsEqualMatrix(int32_t a, int32_t b);
int32_t IsNotEqualMatrix(int32_t a, int32_t b);
void SetIdentityMatrix(int32_t id);
int32_t IsIdentityMatrix(int32_t id);
// Returns the source's determinant (0.0 for a singular source, which leaves
// the result as it was).
float InverseMatrix(int32_t result, int32_t source);
void TransposeMatrix(int32_t result, int32_t source);
void BuildLookAtRHMatrix(int32_t result, int32_t eye, int32_t at, int32_t up);
void BuildLookAtLHMatrix(int32_t result, int32_t eye, int32_t at, int32_t up);
void BuildOrthoRHMatrix(int32_t id, float width, float height, float zNear, float zFar);
void BuildOrthoLHMatrix(int32_t id, float width, float height, float zNear, float zFar);
void BuildPerspectiveRHMatrix(int32_t id, float width, float height, float zNear, float zFar);
void BuildPerspectiveLHMatrix(int32_t id, float width, float height, float zNear, float zFar);
void BuildPerspectiveFovRHMatrix(int32_t id, float fov, float aspect, float zNear, float zFar);
void BuildPerspectiveFovLHMatrix(int32_t id, float fov, float aspect, float zNear, float zFar);
void BuildReflectionMatrix(int32_t id, float a, float b, float c, float d);
void BuildRotationAxisMatrix(int32_t result, int32_t axis, float angle);
void RotateXMatrix(int32_t id, float angle);
void RotateYMatrix(int32_t id, float angle);
void RotateZMatrix(int32_t id, float angle);
void RotateYawPitchRollMatrix(int32_t id, float yaw, float pitch, float roll);
void ScaleMatrix(int32_t id, float x, float y, float z);
void TranslateMatrix(int32_t id, float x, float y, float z);
// The identity, whatever is drawn.
void GetWorldMatrix(int32_t id);
// The current camera's matrices; nothing while no camera module is bound.
void GetViewMatrix(int32_t id);
void GetProjectionMatrix(int32_t id);

}  // namespace engine::vectors
