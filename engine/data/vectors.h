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

/// \addtogroup vectors
/// A vector or matrix is named by any 32-bit id of the program's choosing;
/// one id holds one value (a 2D, 3D or 4D vector or a 4 x 4 matrix), and
/// Create replaces what the id held. Angles are in radians. Matrices are
/// row-vector matrices (a point is transformed as the row v times M, so
/// A times B applies A first), as the 3D commands use them. An operand that
/// holds a value of another kind records VectorInvalid (7801); a missing one
/// records VectorInvalid, or MatrixInvalid (7802) for a matrix operand of a
/// matrix command. A result id is an operand too: it must already hold a
/// value of the result's kind (Create it first). A command that fails writes
/// nothing and returns 0, 0.0 or a zero value.
/// @{

/// 1 when the id holds a value of any kind, else 0 (never an error).
int32_t VectorExist(int32_t id);
/// The value a 2D vector id holds (zero, and VectorInvalid, when it holds
/// none).
Vector2 GetVector2(int32_t id);
/// The value a 3D vector id holds (zero, and VectorInvalid, when it holds
/// none).
Vector3 GetVector3(int32_t id);
/// The value a 4D vector id holds (zero, and VectorInvalid, when it holds
/// none).
Vector4 GetVector4(int32_t id);
/// The value a matrix id holds (zero, and VectorInvalid, when it holds
/// none).
Matrix GetMatrix(int32_t id);

/// Makes the id a zero vector of 2, 3 or 4 components, replacing whatever
/// it held; returns 1.
/// @{
int32_t CreateVector2(int32_t id);
int32_t CreateVector3(int32_t id);
int32_t CreateVector4(int32_t id);
/// @}
/// Removes whatever the id holds (nothing when it holds nothing); returns 1.
/// @{
int32_t DeleteVector2(int32_t id);
int32_t DeleteVector3(int32_t id);
int32_t DeleteVector4(int32_t id);
/// @}
/// Sets the components of an existing vector.
/// @{
void SetVector2(int32_t id, float x, float y);
void SetVector3(int32_t id, float x, float y, float z);
void SetVector4(int32_t id, float x, float y, float z, float w);
/// @}
/// destination = source; both must exist (the source is looked up first).
/// @{
void CopyVector2(int32_t destination, int32_t source);
void CopyVector3(int32_t destination, int32_t source);
void CopyVector4(int32_t destination, int32_t source);
/// @}
/// result = a + b.
/// @{
void AddVector2(int32_t result, int32_t a, int32_t b);
void AddVector3(int32_t result, int32_t a, int32_t b);
void AddVector4(int32_t result, int32_t a, int32_t b);
/// @}
/// result = a - b.
/// @{
void SubtractVector2(int32_t result, int32_t a, int32_t b);
void SubtractVector3(int32_t result, int32_t a, int32_t b);
void SubtractVector4(int32_t result, int32_t a, int32_t b);
/// @}
/// Multiplies the vector by s in place.
/// @{
void MultiplyVector2(int32_t id, float s);
void MultiplyVector3(int32_t id, float s);
void MultiplyVector4(int32_t id, float s);
/// @}
/// Multiplies the vector by 1 / s in place (a zero s gives infinities, no
/// error).
/// @{
void DivideVector2(int32_t id, float s);
void DivideVector3(int32_t id, float s);
void DivideVector4(int32_t id, float s);
/// @}
/// 1 when every component of a equals b's, else 0.
/// @{
int32_t IsEqualVector2(int32_t a, int32_t b);
int32_t IsEqualVector3(int32_t a, int32_t b);
int32_t IsEqualVector4(int32_t a, int32_t b);
/// @}
/// 1 when some component of a differs from b's, else 0.
/// @{
int32_t IsNotEqualVector2(int32_t a, int32_t b);
int32_t IsNotEqualVector3(int32_t a, int32_t b);
int32_t IsNotEqualVector4(int32_t a, int32_t b);
/// @}
/// One component of a vector (0.0 when the vector is missing).
/// @{
float GetXVector2(int32_t id);
float GetYVector2(int32_t id);
float GetXVector3(int32_t id);
float GetYVector3(int32_t id);
float GetZVector3(int32_t id);
float GetXVector4(int32_t id);
float GetYVector4(int32_t id);
float GetZVector4(int32_t id);
float GetWVector4(int32_t id);
/// @}
/// result = a + f (b - a) + g (c - a): the point of weights f and g in the
/// triangle a, b, c.
/// @{
void GetBaryCentricCoordinatesVector2(int32_t result, int32_t a, int32_t b, int32_t c, float f, float g);
void GetBaryCentricCoordinatesVector3(int32_t result, int32_t a, int32_t b, int32_t c, float f, float g);
void GetBaryCentricCoordinatesVector4(int32_t result, int32_t a, int32_t b, int32_t c, float f, float g);
/// @}
/// The Catmull-Rom spline through b and c (with a and d the points beside
/// them) at s, 0 at b and 1 at c.
/// @{
void CatmullRomVector2(int32_t result, int32_t a, int32_t b, int32_t c, int32_t d, float s);
void CatmullRomVector3(int32_t result, int32_t a, int32_t b, int32_t c, int32_t d, float s);
void CatmullRomVector4(int32_t result, int32_t a, int32_t b, int32_t c, int32_t d, float s);
/// @}
/// The Hermite curve from position a with tangent b to position c with
/// tangent d, at s (0 at a, 1 at c).
/// @{
void HermiteVector2(int32_t result, int32_t a, int32_t b, int32_t c, int32_t d, float s);
void HermiteVector3(int32_t result, int32_t a, int32_t b, int32_t c, int32_t d, float s);
void HermiteVector4(int32_t result, int32_t a, int32_t b, int32_t c, int32_t d, float s);
/// @}
/// result = a + s (b - a).
/// @{
void LinearInterpolationVector2(int32_t result, int32_t a, int32_t b, float s);
void LinearInterpolationVector3(int32_t result, int32_t a, int32_t b, float s);
void LinearInterpolationVector4(int32_t result, int32_t a, int32_t b, float s);
/// @}
/// The larger of a's and b's value in each component.
/// @{
void MaximizeVector2(int32_t result, int32_t a, int32_t b);
void MaximizeVector3(int32_t result, int32_t a, int32_t b);
void MaximizeVector4(int32_t result, int32_t a, int32_t b);
/// @}
/// The smaller of a's and b's value in each component.
/// @{
void MinimizeVector2(int32_t result, int32_t a, int32_t b);
void MinimizeVector3(int32_t result, int32_t a, int32_t b);
void MinimizeVector4(int32_t result, int32_t a, int32_t b);
/// @}
/// The source scaled to length 1.
/// @{
void NormalizeVector2(int32_t result, int32_t source);
void NormalizeVector3(int32_t result, int32_t source);
void NormalizeVector4(int32_t result, int32_t source);
/// @}
/// result = source times s.
/// @{
void ScaleVector2(int32_t result, int32_t source, float s);
void ScaleVector3(int32_t result, int32_t source, float s);
void ScaleVector4(int32_t result, int32_t source, float s);
/// @}
/// The length of the vector.
/// @{
float GetLengthVector2(int32_t id);
float GetLengthVector3(int32_t id);
float GetLengthVector4(int32_t id);
/// @}
/// The square of the vector's length (no square root taken).
/// @{
float GetLengthSquaredVector2(int32_t id);
float GetLengthSquaredVector3(int32_t id);
float GetLengthSquaredVector4(int32_t id);
/// @}
/// The dot product of a and b.
/// @{
float DotProductVector2(int32_t a, int32_t b);
float DotProductVector3(int32_t a, int32_t b);
/// @}
/// a.x b.y - a.y b.x: positive when b lies counter-clockwise of a.
float GetCCWVector2(int32_t a, int32_t b);
/// result = a x b.
void CrossProductVector3(int32_t result, int32_t a, int32_t b);
/// The point source transformed by the matrix (w taken as 1, the result
/// divided by its w).
/// @{
void TransformVectorCoordinates2(int32_t result, int32_t source, int32_t matrix);
void TransformVectorCoordinates3(int32_t result, int32_t source, int32_t matrix);
/// @}
/// The direction source transformed by the matrix (its translation not
/// applied).
void TransformVectorNormalCoordinates3(int32_t result, int32_t source, int32_t matrix);
/// The 4D vector source times the matrix.
void TransformVectorCoordinates4(int32_t result, int32_t source, int32_t matrix);
/// The point source through the world, view and projection matrices to
/// the device's current viewport: x and y in pixels, z its depth 0..1.
void ProjectVector3(int32_t result, int32_t source, int32_t projection, int32_t view, int32_t world);

/// Makes the id a matrix of sixteen zeros (not the identity), replacing
/// whatever it held; returns 1.
int32_t CreateMatrix(int32_t id);
/// Removes whatever the id holds; returns 1.
int32_t DeleteMatrix(int32_t id);
/// destination = source: the source comes first, unlike the vector copies.
void CopyMatrix(int32_t source, int32_t destination);
/// result = a + b, element by element.
void AddMatrix(int32_t result, int32_t a, int32_t b);
/// result = a - b, element by element.
void SubtractMatrix(int32_t result, int32_t a, int32_t b);
/// result = a times b (a applied first).
void MultiplyMatrix(int32_t result, int32_t a, int32_t b);
/// Multiplies every element of the matrix by s in place.
void MultiplyMatrix(int32_t id, float s);
/// Multiplies every element of the matrix by 1 / s in place.
void DivideMatrix(int32_t id, float s);
/// 1 when a and b are equal bit for bit (0.0 and -0.0 differ), else 0.
int32_t IsEqualMatrix(int32_t a, int32_t b);
/// 1 when a and b differ in some bit, else 0.
int32_t IsNotEqualMatrix(int32_t a, int32_t b);
/// Makes the matrix the identity.
void SetIdentityMatrix(int32_t id);
/// 1 when the matrix is the identity, else 0.
int32_t IsIdentityMatrix(int32_t id);
/// result = the inverse of source. Returns the source's determinant; 0.0
/// for a singular source, which leaves the result as it was.
float InverseMatrix(int32_t result, int32_t source);
/// result = source with its rows and columns exchanged.
void TransposeMatrix(int32_t result, int32_t source);
/// A view matrix from the eye's position towards the point at, with the
/// up direction (three 3D vector ids), for right-handed (RH) or
/// left-handed (LH) axes.
/// @{
void BuildLookAtRHMatrix(int32_t result, int32_t eye, int32_t at, int32_t up);
void BuildLookAtLHMatrix(int32_t result, int32_t eye, int32_t at, int32_t up);
/// @}
/// An orthographic projection of a width x height view between the near
/// and far planes, right- or left-handed.
/// @{
void BuildOrthoRHMatrix(int32_t id, float width, float height, float zNear, float zFar);
void BuildOrthoLHMatrix(int32_t id, float width, float height, float zNear, float zFar);
/// @}
/// A perspective projection whose view is width x height at the near
/// plane, right- or left-handed.
/// @{
void BuildPerspectiveRHMatrix(int32_t id, float width, float height, float zNear, float zFar);
void BuildPerspectiveLHMatrix(int32_t id, float width, float height, float zNear, float zFar);
/// @}
/// A perspective projection of vertical field of view fov (radians) and
/// aspect (width / height), right- or left-handed.
/// @{
void BuildPerspectiveFovRHMatrix(int32_t id, float fov, float aspect, float zNear, float zFar);
void BuildPerspectiveFovLHMatrix(int32_t id, float fov, float aspect, float zNear, float zFar);
/// @}
/// The reflection in the plane a x + b y + c z + d = 0.
void BuildReflectionMatrix(int32_t id, float a, float b, float c, float d);
/// The rotation by angle (radians) about the 3D vector axis.
void BuildRotationAxisMatrix(int32_t result, int32_t axis, float angle);
/// Makes the matrix the rotation by angle (radians) about the x, y or z
/// axis (it replaces the matrix; it does not rotate what was there).
/// @{
void RotateXMatrix(int32_t id, float angle);
void RotateYMatrix(int32_t id, float angle);
void RotateZMatrix(int32_t id, float angle);
/// @}
/// Makes the matrix the rotation by roll about z, then pitch about x, then
/// yaw about y (radians).
void RotateYawPitchRollMatrix(int32_t id, float yaw, float pitch, float roll);
/// Makes the matrix the scaling by x, y and z.
void ScaleMatrix(int32_t id, float x, float y, float z);
/// Makes the matrix the translation by x, y and z.
void TranslateMatrix(int32_t id, float x, float y, float z);
/// Makes the matrix the identity (the world matrix the 2D and 3D commands
/// leave, whatever is drawn).
void GetWorldMatrix(int32_t id);
/// The view matrix of the camera last named by SetCurrentCamera, ResetCamera
/// or MakeCamera, whichever came last (so after MakeCamera the new camera's,
/// while the camera commands still act on the current camera). The matrix
/// is left as it was while the camera module is not started or that camera
/// is gone.
void GetViewMatrix(int32_t id);
/// The projection matrix of the same camera as GetViewMatrix reads (the
/// matrix is left as it was while the camera module is not started or that
/// camera is gone).
void GetProjectionMatrix(int32_t id);

/// @}

}  // namespace engine::vectors
