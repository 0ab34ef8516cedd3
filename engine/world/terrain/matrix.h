// Terrain grid module ("matrix"): numbered height fields of width x depth
// world units divided into x segments x z segments tiles, each tile showing
// one cell of an image cut into cells across x down. Point x, z runs from
// 0 to the segment counts; tile x, z from 0 to the segment counts - 1, and
// tile (x, z) has point (x, z) as its lower-left corner.
//
// Every grid command finds its grid first (it becomes the current grid): a
// number outside 1..22,000,000 gives 7010, a missing grid 7013; the position
// and rotation commands give 7006 and 7008 instead. A failed command
// changes nothing and value commands give 0.
//
// Edits of heights, normals and tiles change the grid's points only; the
// drawn grid follows at the next UpdateMatrix (PrepareMatrixTexture and
// PositionMatrix run it themselves). The core draws the grids in every
// camera pass: before the 3D objects, and the late-pass grids (ghosted or
// given priority) after them.
#pragma once

#include <cstdint>

#include "platform/gfx/gfx_types.h"

namespace engine::matrix {

// ---- Making and editing -------------------------------------------------------------
// A flat grid of whole width x depth units at the origin, lying in the XZ
// plane (x across, z down), drawn as an untextured wireframe until
// PrepareMatrixTexture. 7009 when it exists, 7011 for a width or depth not
// above 0, 7012 for a segment count not above 0, 7015 when it cannot be
// built (a width or depth below 1, no memory, or buffers larger than the
// device holds); a failed build leaves no grid.
void MakeMatrix(int32_t id, float width, float depth, int32_t xSegments, int32_t zSegments);
void DestroyMatrix(int32_t id);
// 1 when the grid exists; 7010 and 0 for an illegal number, no error when
// missing.
int32_t MatrixExist(int32_t id);
// Point heights and normals (world terms); 7017 outside the grid.
void SetMatrixHeight(int32_t id, int32_t x, int32_t z, float height);
float GetMatrixHeight(int32_t id, int32_t x, int32_t z);
void SetMatrixNormal(int32_t id, int32_t x, int32_t z, float nx, float ny, float nz);
// Tile (x, z) shows cell tile (1..across x down, else 7016; 7017 outside).
void SetMatrixTile(int32_t id, int32_t x, int32_t z, int32_t tile);
// Every point the height and every tile the tile (checked first: 7016).
void FillMatrix(int32_t id, float height, int32_t tile);
// Every point a whole height 0..maximum - 1 from the engine's random
// generator as it stands (row by row), or 0 for a maximum of 0 or less.
void RandomizeMatrix(int32_t id, int32_t maximum);
// Scroll heights, normals and tiles by one row (up: towards +z; down) or
// column (right: towards +x; left), wrapping round.
void ShiftMatrixUp(int32_t id);
void ShiftMatrixDown(int32_t id);
void ShiftMatrixLeft(int32_t id);
void ShiftMatrixRight(int32_t id);
// Textures the grid from the image cut into across x down cells (an image
// not a power of two in size is resized to one first); every tile then
// shows cell 1 and the wireframe ends. 501 for an illegal image number, 502
// for a missing image; across or down 0 changes nothing more.
void PrepareMatrixTexture(int32_t id, int32_t image, int32_t across, int32_t down);
// Insets of every tile's texture cell, in texture coordinates.
void SetMatrixTileInset(int32_t id, float insetU, float insetV);
// Writes the points' heights, normals and tile cells into the drawn grid.
void UpdateMatrix(int32_t id);
// The ground height at (x, z) of the grid's own frame (0..width across,
// 0..depth down; position, rotation and scale not applied), interpolated on
// the tile's two triangles; beyond the edges the last row or column serves.
float GetGroundHeight(int32_t id, float x, float z);
int32_t GetMatrixTileCount(int32_t id);
int32_t GetMatrixTextured(int32_t id);

// ---- Drawing -----------------------------------------------------------------------
// Each flag is on only for a value of exactly 1; filter is a texture filter
// type for magnification and minification.
void SetMatrix(int32_t id, int32_t wireframe, int32_t transparency, int32_t cull, int32_t filter, int32_t light,
               int32_t fog, int32_t ambient);
void SetMatrixWireframeOn(int32_t id);
void SetMatrixWireframeOff(int32_t id);
int32_t GetMatrixWireframe(int32_t id);
// Ghost blending (modes 0..4 pick the blend pair; others keep the
// transparency blend) in the late pass.
void GhostMatrixOn(int32_t id);
void GhostMatrixOn(int32_t id, int32_t mode);
void GhostMatrixOff(int32_t id);
// 1: the late pass; any other value the main pass.
void SetMatrixPriority(int32_t id, int32_t flag);
// Address mode 0 wrap, 1 mirror, 2 clamp (another value changes nothing at
// all); the mip filter is a texture filter type.
void SetMatrixTextureMode(int32_t id, int32_t addressMode, int32_t mipFilter);

// ---- Position and rotation ----------------------------------------------------------
// 7006 and 7008 (position.h), unless said otherwise.
float MatrixPositionX(int32_t id);
float MatrixPositionY(int32_t id);
// No number check and no error: 0.0 when missing.
float MatrixPositionZ(int32_t id);
float MatrixAngleX(int32_t id);
float MatrixAngleY(int32_t id);
float MatrixAngleZ(int32_t id);
// The current grid's position and angles (no number).
platform::gfx::Vector3 MatrixPositionVector();
platform::gfx::Vector3 MatrixAngleVector();
void SetMatrixLook(int32_t id, float x, float y, float z);
// Percentages.
void SetMatrixScale(int32_t id, float x, float y, float z);
void RotateMatrix(int32_t id, float x, float y, float z);
void XRotateMatrix(int32_t id, float angle);
void YRotateMatrix(int32_t id, float angle);
void ZRotateMatrix(int32_t id, float angle);
void PointMatrix(int32_t id, float x, float y, float z);
void MoveMatrix(int32_t id, float distance);
void MoveMatrixLeft(int32_t id, float distance);
void MoveMatrixRight(int32_t id, float distance);
void MoveMatrixUp(int32_t id, float distance);
void MoveMatrixDown(int32_t id, float distance);
void TurnMatrixLeft(int32_t id, float angle);
void TurnMatrixRight(int32_t id, float angle);
void PitchMatrixUp(int32_t id, float angle);
void PitchMatrixDown(int32_t id, float angle);
void RollMatrixLeft(int32_t id, float angle);
void RollMatrixRight(int32_t id, float angle);
// These check the grid with 7010 and 7013; a missing vector gives 7801.
void PositionMatrix(int32_t id, float x, float y, float z);
void PositionMatrixAtVector(int32_t id, int32_t vector);
void SetVectorToMatrixPosition(int32_t vector, int32_t id);
float GetMatrixPositionX(int32_t id);
float GetMatrixPositionY(int32_t id);
float GetMatrixPositionZ(int32_t id);

}  // namespace engine::matrix
