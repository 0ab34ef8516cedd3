// The terrain grid module's records and state, for the module and its tests.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/core_data.h"
#include "engine/core/numbered_table.h"
#include "engine/graphics2d/text.h"
#include "engine/world/position/position.h"
#include "platform/gfx/gfx.h"

namespace engine::matrix {

namespace gfx = platform::gfx;

// Vertex format of a grid: position, normal, diffuse colour, one texture
// coordinate pair.
inline constexpr uint32_t kMatrixFvf = gfx::D3DFVF_XYZ | gfx::D3DFVF_NORMAL | gfx::D3DFVF_DIFFUSE | gfx::D3DFVF_TEX1;
inline constexpr uint32_t kVertexColour = 0x80FFFFFFu;  // white, alpha 128
// The most triangles one 16-bit index chunk holds: 43,688 vertices of its own.
inline constexpr int64_t kChunkTriangles = 21844;
// The most bytes of 16-bit indices one index buffer of the whole grid holds
// (5,461 tiles); larger grids have chunks.
inline constexpr int64_t kSingleBufferBytes = 65535;

struct MatrixVertex {
  float x, y, z;
  float nx, ny, nz;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(MatrixVertex) == 36);

// One grid point. The normal is kept in the grid's own frame: (x, z, -y) of
// the world normal.
struct MatrixPointData {
  float height = 0.0f;
  int32_t tile = 0;  // the image cell of the tile whose lower-left corner this is
  float normal[3] = {0.0f, 0.0f, -1.0f};
};

// One grid. Built in its own XY plane (x across, y down the grid, height as
// -z); the default rotation of 90 degrees about X lays it flat with heights
// along world +y. Each tile has four vertices of its own.
struct MatrixData {
  text::PositionData position;
  gfx::VertexBuffer* vertices = nullptr;
  gfx::IndexBuffer* indices = nullptr;  // null when the indices are held in chunks
  // Full chunks of kChunkTriangles; the chunk array holds one entry more
  // (the remainder, or null when there is none).
  int32_t chunkCount = 0;
  std::vector<gfx::IndexBuffer*> chunks;
  // Entry 0 is the grid's texture, held with a reference of the grid's own
  // while its image still shows it (deleting or replacing the image drops
  // it); the others stay null.
  gfx::Texture* textures[4] = {nullptr, nullptr, nullptr, nullptr};
  int32_t image = 0;
  gfx::Device* device = nullptr;
  std::vector<MatrixPointData> points;  // (x segments + 1) x (z segments + 1), row by row along x
  int32_t id = 0;
  int32_t width = 0, depth = 0;
  int32_t xSegments = 0, zSegments = 0;
  int32_t pointsAcross = 0, pointsDown = 0;
  int32_t textureAcross = 1, textureDown = 1;
  int32_t filter = 2;  // linear
  int32_t ghostMode = 0;
  int32_t addressMode = 1;  // wrap
  int32_t mipFilter = 2;    // linear
  uint8_t wireframe = 1;
  uint8_t light = 1;
  uint8_t cull = 1;
  uint8_t transparency = 0;
  uint8_t depthTest = 1;
  uint8_t fog = 1;
  uint8_t ambient = 1;
  uint8_t ghost = 0;
  uint8_t latePass = 0;
  float insetU = 0.0f, insetV = 0.0f;

  MatrixData() = default;
  MatrixData(const MatrixData&) = delete;
  MatrixData& operator=(const MatrixData&) = delete;
  // Releases the buffers; the texture belongs to its image.
  ~MatrixData();

  int64_t TileCount() const { return int64_t{xSegments} * zSegments; }
  MatrixPointData& Point(int32_t x, int32_t z) {
    return points[static_cast<size_t>(z) * static_cast<size_t>(pointsAcross) + static_cast<size_t>(x)];
  }
};

// The module's one state record.
struct MatrixState {
  CoreData* core = nullptr;
  gfx::Device* device = nullptr;
  NumberedTable<std::unique_ptr<MatrixData>> grids;
  MatrixData* current = nullptr;  // the grid found last; its position block is the current block
};

MatrixState& State();

// How the position family reaches the grids.
extern const position::PositionFamily kGridFamily;

// Clears the current grid and looks the number up; a found grid becomes the
// current one.
MatrixData* FindMatrix(int32_t id);

// The common check of the grid commands: 7010 outside 1..22,000,000, 7013
// for a missing grid.
MatrixData* CheckedMatrix(int32_t id, const char* where = __builtin_FUNCTION());

// The grid's texture while its image still shows it; null (and the grid's
// hold let go) once the image was deleted or replaced.
gfx::Texture* GridTexture(MatrixData& grid);

// The draw of one pass of every grid (0: the grids of the main pass, 1: those
// of the late pass).
void DrawMatrixList(int32_t pass);

}  // namespace engine::matrix
