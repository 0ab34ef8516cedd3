// Terrain grid module ("matrix"): numbered height fields of width x depth
// world units divided into x segments x z segments tiles, each tile showing
// one cell of an image cut into cells across x down. Point x, z runs from
// 0 to the segment counts; tile x, z from 0 to the segment counts - 1, and
// tile (x, z) has point (x, z) as its lower-left corner.
//
// Every grid command finds its grid first (it becomes the current grid): a
// number outside 1..22,000,000 gives 7010, a missing grid 7013. The
// commands of the position family (MatrixPositionX..Z, MatrixAngleX..Z and
// the look, scale, rotate, point, move, turn, pitch and roll commands) give
// 7006 and 7008 instead; PositionMatrix, PositionMatrixAtVector,
// SetVectorToMatrixPosition and GetMatrixPositionX..Z check as the grid
// commands do. A failed command changes nothing and value commands give 0.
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

/// \addtogroup terrain
/// A grid ("matrix") is a height field of width x depth world units cut into x
/// segments x z segments tiles, each tile showing one cell of an image cut into
/// cells across x down. Point (x, z) runs from 0 to the segment counts; tile
/// (x, z) from 0 to the segment counts - 1, and tile (x, z) has point (x, z) as
/// its lower-left corner. Grids are numbered 1..22,000,000: another number
/// records MatrixNumberIllegal (7010), a missing grid MatrixNotExist (7013).
/// The commands of the position family (MatrixPositionX..Z, MatrixAngleX..Z,
/// SetMatrixLook, SetMatrixScale and the Rotate, Point, Move, Turn, Pitch and
/// Roll commands) record PositionNumberIllegal (7006) and
/// PositionRecordNotExist (7008) instead; PositionMatrix,
/// PositionMatrixAtVector, SetVectorToMatrixPosition and GetMatrixPositionX..Z
/// record the grid's own 7010 and 7013. Edits of heights, normals and tiles
/// change the grid's points only: the drawn grid follows at the next
/// UpdateMatrix. Angles are in degrees. A new grid is drawn lit by the scene's
/// lights (white material), fogged and with the ambient light, with linear
/// filtering: SetMatrix changes that.
/// @{

/// Makes a flat grid of whole width x depth units at the origin, lying in
/// the XZ plane (x across, z down), drawn as an untextured wireframe until
/// PrepareMatrixTexture. Records MatrixExists (7009) when the number is
/// taken, MatrixSizeIllegal (7011) for a width or depth not above 0,
/// MatrixSegmentsIllegal (7012) for a segment count not above 0, and
/// MatrixBuildFailed (7015) when it cannot be built (a width or depth below
/// 1, no memory, or buffers larger than the device holds); a failed build
/// leaves no grid. While automatic camera placement is on (the default),
/// the current camera moves to look at the new grid's centre.
void MakeMatrix(int32_t id, float width, float depth, int32_t xSegments, int32_t zSegments);
/// Deletes the grid.
void DestroyMatrix(int32_t id);
/// 1 when the grid exists, else 0 (MatrixNumberIllegal for an illegal
/// number; no error when missing).
int32_t MatrixExist(int32_t id);
/// Sets point (x, z)'s height in world units (MatrixPointOutside, 7017,
/// outside the grid).
void SetMatrixHeight(int32_t id, int32_t x, int32_t z, float height);
/// Point (x, z)'s height in world units.
float GetMatrixHeight(int32_t id, int32_t x, int32_t z);
/// Sets point (x, z)'s normal, in world terms (y up), used when the grid is
/// lit.
void SetMatrixNormal(int32_t id, int32_t x, int32_t z, float nx, float ny, float nz);
/// Tile (x, z) shows image cell tile, 1..across x down, counted along rows
/// of cells from the top left (MatrixTileIllegal, 7016, else;
/// MatrixPointOutside outside the grid).
void SetMatrixTile(int32_t id, int32_t x, int32_t z, int32_t tile);
/// Sets every point's height and every tile's cell (the tile is checked
/// first: MatrixTileIllegal).
void FillMatrix(int32_t id, float height, int32_t tile);
/// Gives every point a whole height 0..maximum - 1 from the engine's random
/// generator as it stands (row by row), or 0 for a maximum of 0 or less.
void RandomizeMatrix(int32_t id, int32_t maximum);
/// Scrolls the heights, normals and tiles by one row (up: towards +z;
/// down) or column (right: towards +x; left), wrapping round.
/// @{
void ShiftMatrixUp(int32_t id);
void ShiftMatrixDown(int32_t id);
void ShiftMatrixLeft(int32_t id);
void ShiftMatrixRight(int32_t id);
/// @}
/// Textures the grid from image number image cut into across x down cells
/// (an image not a power of two in size is resized to one first); every
/// tile then shows cell 1 and the wireframe ends. Records
/// ImageNumberIllegal (501) or ImageNotExist (502); across or down 0
/// changes nothing more, and a negative across or down records
/// MatrixTileIllegal (7016) and changes nothing.
void PrepareMatrixTexture(int32_t id, int32_t image, int32_t across, int32_t down);
/// Insets every tile's texture cell by insetU and insetV, in texture
/// coordinates (to keep filtering from taking in the next cell), from the
/// next UpdateMatrix.
void SetMatrixTileInset(int32_t id, float insetU, float insetV);
/// Writes the points' heights, normals and tile cells into the drawn grid.
void UpdateMatrix(int32_t id);
/// The ground height at (x, z) in the grid's own frame (0..width across,
/// 0..depth down; position, rotation and scale not applied), interpolated
/// on the tile's two triangles; beyond the edges the last row or column
/// serves.
float GetGroundHeight(int32_t id, float x, float z);
/// The number of cells the grid's image is cut into (across x down of
/// PrepareMatrixTexture; 1 before it), the highest tile SetMatrixTile takes.
int32_t GetMatrixTileCount(int32_t id);
/// 1 while the grid has the texture PrepareMatrixTexture gave it, else 0:
/// deleting or replacing the image takes it away (the grid then draws
/// untextured).
int32_t GetMatrixTextured(int32_t id);

/// Sets how the grid is drawn; each flag is on only for exactly 1:
/// wireframe (outlines only), transparency (blends by the texture's alpha
/// and skips clear texels), cull (hides back faces), light (lit by the
/// scene's lights; off: the texture at full brightness), fog (fogged while
/// fog is on), ambient (takes the ambient light; off: full ambient). filter
/// is the texture filter for magnification and minification: 0 none,
/// 1 point (blocky), 2 linear (smooth, the default), 3 anisotropic.
void SetMatrix(int32_t id, int32_t wireframe, int32_t transparency, int32_t cull, int32_t filter, int32_t light,
               int32_t fog, int32_t ambient);
/// Draws only the grid's outlines.
void SetMatrixWireframeOn(int32_t id);
/// Draws the grid's tiles solid again.
void SetMatrixWireframeOff(int32_t id);
/// 1 while the grid draws as a wireframe, else 0.
int32_t GetMatrixWireframe(int32_t id);
/// Blends the grid over what is behind it (ghost), drawn after the 3D
/// objects; mode 0..4 picks the blend (0 the default).
/// @{
void GhostMatrixOn(int32_t id);
void GhostMatrixOn(int32_t id, int32_t mode);
/// @}
/// Draws the grid solid again, before the 3D objects.
void GhostMatrixOff(int32_t id);
/// 1: the grid draws after the 3D objects; any other value before them.
void SetMatrixPriority(int32_t id, int32_t flag);
/// The texture's address mode, 0 wrap, 1 mirror, 2 clamp (another value
/// changes nothing), and its mip filter (0 none, 1 point, 2 linear).
void SetMatrixTextureMode(int32_t id, int32_t addressMode, int32_t mipFilter);

/// The grid's position or angle (degrees) on that axis. MatrixPositionZ
/// makes no number check and records nothing: 0.0 when missing.
/// @{
float MatrixPositionX(int32_t id);
float MatrixPositionY(int32_t id);
float MatrixPositionZ(int32_t id);
float MatrixAngleX(int32_t id);
float MatrixAngleY(int32_t id);
float MatrixAngleZ(int32_t id);
/// @}
/// The position or angles of the grid the last grid command found.
/// @{
platform::gfx::Vector3 MatrixPositionVector();
platform::gfx::Vector3 MatrixAngleVector();
/// @}
/// Sets the grid's look direction alone (until its next move or turn).
void SetMatrixLook(int32_t id, float x, float y, float z);
/// Scales the grid by x, y and z percent (100: its own size).
void SetMatrixScale(int32_t id, float x, float y, float z);
/// Sets the grid's angles about x, y and z (degrees, applied x, then y,
/// then z); the grid starts at 90 degrees about x, which lays it flat.
void RotateMatrix(int32_t id, float x, float y, float z);
/// Sets the grid's angle about one axis, in degrees.
/// @{
void XRotateMatrix(int32_t id, float angle);
void YRotateMatrix(int32_t id, float angle);
void ZRotateMatrix(int32_t id, float angle);
/// @}
/// Turns the grid to look at the point (x, y, z).
void PointMatrix(int32_t id, float x, float y, float z);
/// Moves the grid distance units along its look direction, or to its left,
/// right, up or down.
/// @{
void MoveMatrix(int32_t id, float distance);
void MoveMatrixLeft(int32_t id, float distance);
void MoveMatrixRight(int32_t id, float distance);
void MoveMatrixUp(int32_t id, float distance);
void MoveMatrixDown(int32_t id, float distance);
/// @}
/// Turns (about its own up axis), pitches or rolls the grid by angle
/// degrees from where it is (free flight).
/// @{
void TurnMatrixLeft(int32_t id, float angle);
void TurnMatrixRight(int32_t id, float angle);
void PitchMatrixUp(int32_t id, float angle);
void PitchMatrixDown(int32_t id, float angle);
void RollMatrixLeft(int32_t id, float angle);
void RollMatrixRight(int32_t id, float angle);
/// @}
/// Places the grid's corner at (x, y, z) and brings the drawn grid up to
/// date (as UpdateMatrix). This command and the three below record
/// MatrixNumberIllegal (7010) and MatrixNotExist (7013), not the position
/// family's 7006 and 7008; a missing vector, or one of another kind, records
/// VectorInvalid (7801) and changes nothing.
void PositionMatrix(int32_t id, float x, float y, float z);
/// Places the grid at the position that 3D vector vector holds.
void PositionMatrixAtVector(int32_t id, int32_t vector);
/// Sets 3D vector vector to the grid's position.
void SetVectorToMatrixPosition(int32_t vector, int32_t id);
/// The grid's position on that axis.
/// @{
float GetMatrixPositionX(int32_t id);
float GetMatrixPositionY(int32_t id);
float GetMatrixPositionZ(int32_t id);
/// @}

/// @}

}  // namespace engine::matrix
