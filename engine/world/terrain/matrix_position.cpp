// The grids' command set of the position family (position.h), and the grid
// commands built on it.
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/data/vectors.h"
#include "engine/data/vectors_module.h"
#include "engine/world/position/position.h"
#include "engine/world/terrain/matrix.h"
#include "engine/world/terrain/matrix_internal.h"

namespace engine::matrix {

namespace pos = engine::position;

namespace {

// The grid's position block after the grid number check (7010, 7013).
text::PositionData* CheckedGridBlock(int32_t id, const char* where = __builtin_FUNCTION()) {
  // Handing where on makes a recorded error carry the name of the command that called this helper.
  MatrixData* grid = CheckedMatrix(id, where);
  return grid != nullptr ? &grid->position : nullptr;
}

}  // namespace

// From here to RollMatrixRight each command only forwards to the shared position code, with
// kGridFamily telling it how to reach the grids. Number checks and their errors happen there, not
// through CheckedMatrix.
float MatrixPositionX(int32_t id) { return pos::PositionX(kGridFamily, id); }
float MatrixPositionY(int32_t id) { return pos::PositionY(kGridFamily, id); }
float MatrixPositionZ(int32_t id) { return pos::PositionZ(kGridFamily, id); }
float MatrixAngleX(int32_t id) { return pos::AngleX(kGridFamily, id); }
float MatrixAngleY(int32_t id) { return pos::AngleY(kGridFamily, id); }
float MatrixAngleZ(int32_t id) { return pos::AngleZ(kGridFamily, id); }
// Takes no number: the result depends on which grid was looked up last, so read it before a
// command on another grid changes that.
platform::gfx::Vector3 MatrixPositionVector() { return pos::PositionVector(kGridFamily); }
platform::gfx::Vector3 MatrixAngleVector() { return pos::AngleVector(kGridFamily); }
void SetMatrixLook(int32_t id, float x, float y, float z) { pos::SetLook(kGridFamily, id, x, y, z); }
void SetMatrixScale(int32_t id, float x, float y, float z) { pos::SetScale(kGridFamily, id, x, y, z); }
void RotateMatrix(int32_t id, float x, float y, float z) { pos::Rotate(kGridFamily, id, x, y, z); }
void XRotateMatrix(int32_t id, float angle) { pos::XRotate(kGridFamily, id, angle); }
void YRotateMatrix(int32_t id, float angle) { pos::YRotate(kGridFamily, id, angle); }
void ZRotateMatrix(int32_t id, float angle) { pos::ZRotate(kGridFamily, id, angle); }
void PointMatrix(int32_t id, float x, float y, float z) { pos::Point(kGridFamily, id, x, y, z); }
void MoveMatrix(int32_t id, float distance) { pos::Move(kGridFamily, id, distance); }
void MoveMatrixLeft(int32_t id, float distance) { pos::MoveLeft(kGridFamily, id, distance); }
void MoveMatrixRight(int32_t id, float distance) { pos::MoveRight(kGridFamily, id, distance); }
void MoveMatrixUp(int32_t id, float distance) { pos::MoveUp(kGridFamily, id, distance); }
void MoveMatrixDown(int32_t id, float distance) { pos::MoveDown(kGridFamily, id, distance); }
void TurnMatrixLeft(int32_t id, float angle) { pos::TurnLeft(kGridFamily, id, angle); }
void TurnMatrixRight(int32_t id, float angle) { pos::TurnRight(kGridFamily, id, angle); }
void PitchMatrixUp(int32_t id, float angle) { pos::PitchUp(kGridFamily, id, angle); }
void PitchMatrixDown(int32_t id, float angle) { pos::PitchDown(kGridFamily, id, angle); }
void RollMatrixLeft(int32_t id, float angle) { pos::RollLeft(kGridFamily, id, angle); }
void RollMatrixRight(int32_t id, float angle) { pos::RollRight(kGridFamily, id, angle); }

// CheckedMatrix runs first so that a bad number is recorded as 7010 or 7013 and the command ends
// before the position family's own check could record its errors.
void PositionMatrix(int32_t id, float x, float y, float z) {
  if (CheckedMatrix(id) == nullptr) return;
  pos::SetPositionBlockPosition(kGridFamily, id, x, y, z);
  // Pending edits of heights, normals and tiles reach the drawn grid here too, not just the new
  // position.
  UpdateMatrix(id);
}

void PositionMatrixAtVector(int32_t id, int32_t vector) {
  vectors::Vector3 p;
  // The grid is checked before the vector: when both are bad only the grid's error is recorded, as
  // the vector is then not read. p is used only after a successful read.
  if (CheckedMatrix(id) == nullptr || !vectors::ReadVector3(vector, &p)) return;
  pos::SetPositionBlockPosition(kGridFamily, id, p.x, p.y, p.z);
  UpdateMatrix(id);
}

// The vector number comes first here, the reverse of PositionMatrixAtVector, yet the grid is still
// the first to be checked.
void SetVectorToMatrixPosition(int32_t vector, int32_t id) {
  const text::PositionData* block = CheckedGridBlock(id);
  // Both checks come before the write, so a missing grid leaves the vector as it was.
  if (block == nullptr || !vectors::CheckVectorExists(vector)) return;
  vectors::SetVector3(vector, block->position[0], block->position[1], block->position[2]);
}

// Unlike MatrixPositionX, this goes through the grid check and reads the block directly. A result
// of 0 can mean a failed check as well as a grid at 0; MatrixExist tells them apart.
float GetMatrixPositionX(int32_t id) {
  const text::PositionData* block = CheckedGridBlock(id);
  return block != nullptr ? block->position[0] : 0.0f;
}
float GetMatrixPositionY(int32_t id) {
  const text::PositionData* block = CheckedGridBlock(id);
  return block != nullptr ? block->position[1] : 0.0f;
}
float GetMatrixPositionZ(int32_t id) {
  const text::PositionData* block = CheckedGridBlock(id);
  return block != nullptr ? block->position[2] : 0.0f;
}

}  // namespace engine::matrix
