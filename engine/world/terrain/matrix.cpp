/*
 * Builds numbered grids of textured tiles as Direct3D vertex and index buffers and lets commands
 * edit them. Edits of heights, normals, tile numbers and insets go to the grid's own memory;
 * UpdateGrid carries them into the vertex buffer, so they show after UpdateMatrix or
 * PrepareMatrixTexture. Commands find their grid through FindMatrix, which also makes it the
 * current one that the shared position commands read. A grid can be built only after SetUpDevice
 * has found a device. The layout of four vertices per tile, row by row, is shared by the vertex,
 * index and update code and must change in all three together.
 */
#include "engine/world/terrain/matrix.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/display/display_setup.h"
#include "engine/graphics2d/image.h"
#include "engine/scene/camera_module.h"
#include "engine/world/position/position.h"
#include "engine/world/terrain/matrix_internal.h"
#include "engine/world/terrain/matrix_module.h"
#include "platform/os/os.h"

namespace engine::matrix {

namespace {

// The table of grids owns them; current merely points at one of them and has to be cleared before
// that grid is removed.
MatrixState g_state;

// Takes the pointer by reference and nulls it, so a second call does nothing.
void Release(gfx::IndexBuffer*& buffer) {
  if (buffer != nullptr) buffer->Release();
  buffer = nullptr;
}

// ---- Device set-up ----------------------------------------------------------------
void SetUpDevice() {
  g_state.device = display::GetDirect3DDevice();
  gfx::Device* d = g_state.device;
  // Without a device the settings are skipped, and BuildMatrix refuses to build until a later
  // set-up finds one.
  if (d == nullptr) return;
  d->SetRenderState(gfx::D3DRS_FOGENABLE, 0);
  d->SetRenderState(gfx::D3DRS_FOGCOLOR, 0);
  d->SetRenderState(gfx::D3DRS_FOGVERTEXMODE, gfx::D3DFOG_LINEAR);
  // Direct3D takes render states as 32-bit integers and reads these as float bits. Converting
  // 50000.0f to the integer 50000 would give a fog end of nearly 0.
  d->SetRenderState(gfx::D3DRS_FOGSTART, std::bit_cast<uint32_t>(0.0f));
  d->SetRenderState(gfx::D3DRS_FOGEND, std::bit_cast<uint32_t>(50000.0f));
  gfx::Light sun;
  sun.type = gfx::D3DLIGHT_DIRECTIONAL;
  sun.diffuse = {1, 1, 1, 0};
  sun.direction = {0.1f, -0.7f, 0.2f};
  sun.range = 5000.0f;
  sun.attenuation0 = 1.0f;
  d->SetLight(0, &sun);
  d->LightEnable(0, true);
}

// The pointer goes first because clearing the table frees the grid it refers to.
void DestroyAll() {
  g_state.current = nullptr;
  g_state.grids.Clear();
}

// ---- Building a grid -------------------------------------------------------------------
// Indices of tiles first .. first + tiles - 1, counted from the chunk's
// first vertex: two triangles (b, b+1, b+2), (b, b+2, b+3) per tile.
gfx::IndexBuffer* MakeIndexBuffer(gfx::Device* d, int64_t tiles, const char* createText, const char* lockText,
                                  const char* unlockText) {
  gfx::IndexBuffer* buffer = nullptr;
  // Six 16-bit indices make 12 bytes per tile.
  const auto bytes = static_cast<uint32_t>(tiles * 6 * sizeof(uint16_t));
  if (gfx::Failed(
          d->CreateIndexBuffer(bytes, gfx::D3DUSAGE_WRITEONLY, gfx::D3DFMT_INDEX16, gfx::D3DPOOL_DEFAULT, &buffer))) {
    // A null text keeps the failure silent; the null result still tells the caller.
    if (createText) ReportTextError(createText);
    return nullptr;
  }
  void* data = nullptr;
  if (gfx::Failed(buffer->Lock(0, 0, &data, 0))) {
    if (lockText) ReportTextError(lockText);
    // Each failure after creation releases the buffer, so a null result leaves nothing for the
    // caller to free.
    buffer->Release();
    return nullptr;
  }
  auto* out = static_cast<uint16_t*>(data);
  for (int64_t k = 0; k < tiles; ++k) {
    // Indices are 16-bit, so b + 3 must stay within 65,535, which allows 16,384 tiles at most. A
    // full chunk of 21,844 triangles is 10,922 tiles and ends at index 43,687.
    const auto b = static_cast<uint16_t>(4 * k);
    const uint16_t six[6] = {b, static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b + 2),
                             b, static_cast<uint16_t>(b + 2), static_cast<uint16_t>(b + 3)};
    std::memcpy(out + 6 * k, six, sizeof six);
  }
  if (gfx::Failed(buffer->Unlock())) {
    if (unlockText) ReportTextError(unlockText);
    buffer->Release();
    return nullptr;
  }
  return buffer;
}

// Each tile gets four vertices of its own instead of sharing them with its neighbours, because a
// shared corner would need a different texture coordinate for each tile.
bool BuildVertices(MatrixData& grid, gfx::Device* d) {
  const int64_t tiles = grid.TileCount();
  const auto bytes = static_cast<uint32_t>(tiles * 4 * static_cast<int64_t>(sizeof(MatrixVertex)));
  if (gfx::Failed(
          d->CreateVertexBuffer(bytes, gfx::D3DUSAGE_DYNAMIC, kMatrixFvf, gfx::D3DPOOL_DEFAULT, &grid.vertices))) {
    // Keeps the grid's destructor from releasing a pointer that a failed call may have left
    // behind.
    grid.vertices = nullptr;
    ReportTextError("Failed to create matrix vertex buffer");
    return false;
  }
  void* data = nullptr;
  if (gfx::Failed(grid.vertices->Lock(0, 0, &data, 0))) {
    // The buffer already belongs to the grid here, so failing without a release is enough: the
    // destructor frees it.
    ReportTextError("Failed to lock vertex buffer for matrix creation");
    return false;
  }
  // Tile sizes may be fractional: a width of 10 over 4 segments gives 2.5.
  const float w = static_cast<float>(grid.width) / static_cast<float>(grid.xSegments);
  const float h = static_cast<float>(grid.depth) / static_cast<float>(grid.zSegments);
  auto* v = static_cast<MatrixVertex*>(data);
  for (int32_t z = 0; z < grid.zSegments; ++z) {
    const float y0 = static_cast<float>(z) * h;
    for (int32_t x = 0; x < grid.xSegments; ++x, v += 4) {
      const float x0 = static_cast<float>(x) * w;
      // The grid is built upright in the x-y plane, facing -z. The 90 degree X rotation set by
      // MakeMatrix lays it down, turning y into ground depth and -z into up.
      v[0] = {x0, y0, 0, 0, 0, -1, kVertexColour, 0, 1};
      v[1] = {x0, y0 + h, 0, 0, 0, -1, kVertexColour, 0, 0};
      v[2] = {x0 + w, y0 + h, 0, 0, 0, -1, kVertexColour, 1, 0};
      v[3] = {x0 + w, y0, 0, 0, 0, -1, kVertexColour, 1, 1};
    }
  }
  if (gfx::Failed(grid.vertices->Unlock())) {
    ReportTextError("Failed to unlock vertex buffer for matrix creation");
    return false;
  }
  return true;
}

// One index buffer for up to 65,535 bytes of indices; else chunks of 21,844
// triangles, each indexing from its own first vertex, and one for the rest.
bool BuildIndices(MatrixData& grid, gfx::Device* d) {
  const int64_t tiles = grid.TileCount();
  // 5,461 tiles need 65,532 bytes and fit one buffer; 5,462 need 65,544 and go to the chunk list.
  if (tiles * 6 * static_cast<int64_t>(sizeof(uint16_t)) <= kSingleBufferBytes) {
    grid.indices = MakeIndexBuffer(d, tiles, "Failed to create index buffer for matrix",
                                   "Failed to lock index buffer for matrix", "Failed to unlock index buffer");
    return grid.indices != nullptr;
  }
  const int64_t triangles = tiles * 2;
  // Both numbers are even, so no tile is split between two chunks. 25,000 tiles make 50,000
  // triangles: 2 full chunks and a rest of 6,312.
  const int64_t full = triangles / kChunkTriangles, rest = triangles % kChunkTriangles;
  // Counts the full chunks alone. The list has one slot more, at index chunkCount, which holds the
  // rest or stays null when there is none.
  grid.chunkCount = static_cast<int32_t>(full);
  grid.chunks.assign(static_cast<size_t>(full + 1), nullptr);
  for (int64_t i = 0; i <= full; ++i) {
    const int64_t chunkTriangles = i < full ? kChunkTriangles : rest;
    if (chunkTriangles == 0) continue;
    grid.chunks[static_cast<size_t>(i)] = MakeIndexBuffer(d, chunkTriangles / 2, nullptr, nullptr, nullptr);
    // Chunks made so far stay in the list and are released with the grid.
    if (grid.chunks[static_cast<size_t>(i)] == nullptr) return false;
  }
  return true;
}

// Whether the grid's buffers fit what the device takes: a vertex buffer's
// length is 32-bit. The tile count (below 2^62) is compared with the most
// tiles such a buffer holds, so the test itself cannot overflow.
bool DeviceHolds(int64_t tiles) {
  constexpr int64_t kMostTiles =
      int64_t{std::numeric_limits<uint32_t>::max()} / (4 * static_cast<int64_t>(sizeof(MatrixVertex)));
  return tiles <= kMostTiles;
}

std::unique_ptr<MatrixData> BuildMatrix(int32_t id, int32_t width, int32_t depth, int32_t xSegments,
                                        int32_t zSegments) {
  gfx::Device* d = g_state.device;
  // Widening the first factor makes the product 64-bit. The test also runs before anything is
  // allocated, so the buffer sizes computed later fit in 32 bits.
  if (d == nullptr || !DeviceHolds(int64_t{xSegments} * zSegments)) return nullptr;
  // Owned from the start: every early return below destroys the half-built grid together with its
  // buffers.
  auto grid = std::make_unique<MatrixData>();
  position::ClearPositionBlock(grid->position);
  grid->device = d;
  grid->id = id;
  grid->width = width;
  grid->depth = depth;
  grid->xSegments = xSegments;
  grid->zSegments = zSegments;
  // Points lie on tile corners, so there is one more than tiles each way: 4 by 3 tiles have 5 by 4
  // points. The tile limit above keeps the additions from overflowing.
  grid->pointsAcross = xSegments + 1;
  grid->pointsDown = zSegments + 1;
  try {
    // The factors are widened before they are multiplied. resize throws length_error for a count
    // beyond the vector's maximum and bad_alloc when memory runs out, hence both handlers.
    grid->points.resize(static_cast<size_t>(grid->pointsAcross) * static_cast<size_t>(grid->pointsDown));
  } catch (const std::bad_alloc&) {
    ReportTextError("Unable to allocate tile properties array for matrix");
    return nullptr;
  } catch (const std::length_error&) {
    ReportTextError("Unable to allocate tile properties array for matrix");
    return nullptr;
  }
  if (!BuildVertices(*grid, d) || !BuildIndices(*grid, d)) return nullptr;
  return grid;
}

// ---- Editing -----------------------------------------------------------------------
bool PointInside(const MatrixData& grid, int32_t x, int32_t z) {
  // Points include the far edge and tiles do not: with 4 segments, points run from 0 to 4 and
  // tiles from 0 to 3.
  return x >= 0 && z >= 0 && x <= grid.xSegments && z <= grid.zSegments;
}
bool TileInside(const MatrixData& grid, int32_t x, int32_t z) {
  return x >= 0 && z >= 0 && x < grid.xSegments && z < grid.zSegments;
}
bool TileNumberLegal(const MatrixData& grid, int32_t tile) {
  // An image cut 4 by 2 allows tile numbers 1 to 8. The product is 64-bit so that large counts do
  // not overflow.
  return tile >= 1 && int64_t{tile} <= int64_t{grid.textureAcross} * grid.textureDown;
}

// The point of the grid, or null after 7017.
MatrixPointData* CheckedPoint(int32_t id, int32_t x, int32_t z, const char* where = __builtin_FUNCTION()) {
  // As a default argument, the builtin yields the name of the calling function, so the error is
  // reported under the command and not under this helper.
  MatrixData* grid = CheckedMatrix(id, where);
  if (grid == nullptr) return nullptr;
  if (!PointInside(*grid, x, z)) {
    SetRunTimeError(errors::kMatrixPointOutside, where);
    return nullptr;
  }
  return &grid->Point(x, z);
}

// The setter's checks of SetMatrixTile: position, then number.
void SetTile(MatrixData& grid, int32_t x, int32_t z, int32_t tile, const char* where = __builtin_FUNCTION()) {
  if (!TileInside(grid, x, z)) return SetRunTimeError(errors::kMatrixPointOutside, where);
  if (!TileNumberLegal(grid, tile)) return SetRunTimeError(errors::kMatrixTileIllegal, where);
  // A tile's number is kept in the point at its (x, z) corner; the last row and column of points
  // start no tile.
  grid.Point(x, z).tile = tile;
}

// Scrolls by one row (alongX false) or column. For every line t of points,
// heights and normals come from line pointSource(t) (t itself: unchanged)
// and, for the lines of tiles, tile numbers from line tileSource(t).
template <typename PointSource, typename TileSource>
void Shift(int32_t id, bool alongX, PointSource pointSource, TileSource tileSource,
           const char* where = __builtin_FUNCTION()) {
  MatrixData* grid = CheckedMatrix(id, where);
  if (grid == nullptr) return;
  // Lines are overwritten while others still have to read them, and the wrapped line is read from
  // the far end, so the sources come from an untouched copy.
  const std::vector<MatrixPointData> copy = grid->points;
  const int32_t lines = alongX ? grid->xSegments : grid->zSegments;
  // Maps a line and a place on it to an index into the points, which are stored row by row; alongX
  // swaps the two roles.
  const auto at = [&](int32_t line, int32_t other) -> size_t {
    const int32_t x = alongX ? line : other, z = alongX ? other : line;
    return static_cast<size_t>(z) * static_cast<size_t>(grid->pointsAcross) + static_cast<size_t>(x);
  };
  const int32_t across = alongX ? grid->pointsDown : grid->pointsAcross;
  for (int32_t t = 0; t <= lines; ++t) {
    const int32_t from = pointSource(t, lines);
    // The last line of points starts no tiles, so its tile source is a placeholder that is not
    // read.
    const int32_t tileFrom = t < lines ? tileSource(t, lines) : t;
    for (int32_t o = 0; o < across; ++o) {
      MatrixPointData& point = grid->points[at(t, o)];
      const MatrixPointData& source = copy[at(from, o)];
      point.height = source.height;
      std::memcpy(point.normal, source.normal, sizeof point.normal);
      // The last point on a line starts no tile either and keeps its tile number.
      const bool tileLine = alongX ? o < grid->zSegments : o < grid->xSegments;
      if (t < lines && tileLine) point.tile = copy[at(tileFrom, o)].tile;
    }
  }
}

// Towards + (up, right): line t + 1 takes line t, line 0 the last line of
// tiles; the last line of points stays.
int32_t FromBelow(int32_t t, int32_t lines) {
  if (t == lines) return t;
  return t == 0 ? lines - 1 : t - 1;
}
// Towards - (down, left): line t takes line t + 1, the last line of points
// line 1; tiles come from line (t + 1) mod lines.
int32_t FromAbove(int32_t t, int32_t lines) { return t < lines ? t + 1 : 1; }
int32_t TileFromAbove(int32_t t, int32_t lines) { return (t + 1) % lines; }

// Texture coordinates of the tile's four vertices from its cell.
void WriteMatrixTileUV(const MatrixData& grid, int32_t tile, MatrixVertex* v) {
  // Numbers start at 1 and run row by row. In an image cut 4 by 2, tile 6 gives k = 5, column 1
  // and row 1, so u runs from 0.25 to 0.5 and v from 0.5 to 1.
  const int32_t k = tile - 1;
  const int32_t column = k % grid.textureAcross;
  const int32_t row = (k - column) / grid.textureAcross;
  const float left = static_cast<float>(column) / static_cast<float>(grid.textureAcross);
  const float right = left + 1.0f / static_cast<float>(grid.textureAcross);
  const float top = static_cast<float>(row) / static_cast<float>(grid.textureDown);
  const float bottom = top + 1.0f / static_cast<float>(grid.textureDown);
  // The insets are in texture coordinates and pull all four edges inwards, which keeps texture
  // filtering from blending in the neighbouring cell.
  const float su = grid.insetU, sv = grid.insetV;
  v[0].u = left + su, v[0].v = bottom - sv;
  v[1].u = left + su, v[1].v = top + sv;
  v[2].u = right - su, v[2].v = top + sv;
  v[3].u = right - su, v[3].v = bottom - sv;
}

void WritePoint(MatrixVertex& vertex, const MatrixPointData& point) {
  // The sign follows from the grid being built facing -z: a positive height becomes upwards once
  // the grid is laid flat.
  vertex.z = -point.height;
  vertex.nx = point.normal[0];
  vertex.ny = point.normal[1];
  vertex.nz = point.normal[2];
}

void UpdateGrid(MatrixData& grid) {
  void* data = nullptr;
  // Locked without a discard flag because the x, y and colour written by BuildVertices have to
  // survive; the loop below replaces the rest.
  if (grid.vertices == nullptr || gfx::Failed(grid.vertices->Lock(0, 0, &data, 0))) {
    ReportTextError("Failed to lock vertex buffer for matrix manipulation");
    return;
  }
  // Tile by tile: vertex 0 lies on point (x, z), 1 on (x, z + 1), 2 on
  // (x + 1, z + 1) and 3 on (x + 1, z).
  auto* v = static_cast<MatrixVertex*>(data);
  // Same tile order as BuildVertices. A point inside the grid is written to the vertices of all
  // four tiles that meet there, which keeps the surface closed.
  for (int32_t z = 0; z < grid.zSegments; ++z) {
    for (int32_t x = 0; x < grid.xSegments; ++x, v += 4) {
      WritePoint(v[0], grid.Point(x, z));
      WritePoint(v[1], grid.Point(x, z + 1));
      WritePoint(v[2], grid.Point(x + 1, z + 1));
      WritePoint(v[3], grid.Point(x + 1, z));
      WriteMatrixTileUV(grid, grid.Point(x, z).tile, v);
    }
  }
  grid.vertices->Unlock();
}

// A look-up through the position family makes the grid current, just as the matrix commands do.
text::PositionData* FindBlock(int32_t id) {
  MatrixData* grid = FindMatrix(id);
  return grid != nullptr ? &grid->position : nullptr;
}
text::PositionData* CurrentBlock() { return g_state.current != nullptr ? &g_state.current->position : nullptr; }

}  // namespace

// Hands the shared position commands their way to the grids, so that they work on a grid's
// position block without knowing MatrixData.
const position::PositionFamily kGridFamily{FindBlock, CurrentBlock};

MatrixState& State() { return g_state; }

// Copes with a half-built grid, whose buffers and chunks may still be null. The textures are
// released because the grid holds references of its own.
MatrixData::~MatrixData() {
  Release(indices);
  for (gfx::IndexBuffer*& chunk : chunks) Release(chunk);
  if (vertices != nullptr) vertices->Release();
  for (gfx::Texture* texture : textures)
    if (texture != nullptr) texture->Release();
}

// Gives up the grid's reference once its image no longer has that same texture, and the grid then
// counts as untextured. Calling this can therefore change the grid.
gfx::Texture* GridTexture(MatrixData& grid) {
  gfx::Texture*& texture = grid.textures[0];
  if (texture != nullptr && image::GetImageTexture(grid.image) != texture) {
    texture->Release();
    texture = nullptr;
  }
  return texture;
}

MatrixData* FindMatrix(int32_t id) {
  // Cleared first, so a failed look-up leaves no current grid instead of the previous one.
  g_state.current = nullptr;
  auto* found = g_state.grids.Find(id);
  if (found != nullptr) g_state.current = found->get();
  return g_state.current;
}

MatrixData* CheckedMatrix(int32_t id, const char* where) {
  // An illegal number returns before the look-up and keeps the current grid; a missing one clears
  // it.
  if (!CheckResourceNumber(id, errors::kMatrixNumberIllegal, where)) return nullptr;
  MatrixData* grid = FindMatrix(id);
  if (grid == nullptr) SetRunTimeError(errors::kMatrixNotExist, where);
  return grid;
}

// ---- Module entries ----------------------------------------------------------------
void Constructor(LibraryHandle, LibraryHandle) {
  // A start begins empty: what was made while the engine was stopped goes.
  Destructor();
  // Has to follow Destructor, which sets the device to null.
  SetUpDevice();
}
void Destructor() {
  DestroyAll();
  g_state.device = nullptr;
}
void SetErrorHandler(ErrorHandlerData* record) { SetSharedErrorRecord(record); }
void PassCoreData(CoreData* core) { g_state.core = core; }
void RefreshD3D(int32_t mode) {
  // The grids' buffers are in the default pool, which Direct3D wants released before a device
  // reset. Mode 1 fetches the device again but does not bring the grids back.
  if (mode == 0) DestroyAll();
  if (mode == 1) {
    SetUpDevice();
    PassCoreData(g_state.core);
  }
}
void DrawMatrices() { DrawMatrixList(0); }
void DrawTransparentMatrices() { DrawMatrixList(1); }

// ---- Making and editing -------------------------------------------------------------
void MakeMatrix(int32_t id, float width, float depth, int32_t xSegments, int32_t zSegments) {
  if (!CheckResourceNumber(id, errors::kMatrixNumberIllegal)) return;
  if (g_state.grids.Contains(id)) return SetRunTimeError(errors::kMatrixExists);
  // Written as negated comparisons so that NaN is refused as well.
  if (!(width > 0.0f) || !(depth > 0.0f)) return SetRunTimeError(errors::kMatrixSizeIllegal);
  if (xSegments <= 0 || zSegments <= 0) return SetRunTimeError(errors::kMatrixSegmentsIllegal);
  const int32_t wholeWidth = platform::os::TruncateToInt32(width);
  const int32_t wholeDepth = platform::os::TruncateToInt32(depth);
  std::unique_ptr<MatrixData> grid;
  // A size of 0.5 passes the check above, but its whole part is 0 and it ends as a failed build.
  if (wholeWidth < 1 || wholeDepth < 1) {
    ReportTextError("Invalid parameter specifed for matrix creation");
  } else {
    grid = BuildMatrix(id, wholeWidth, wholeDepth, xSegments, zSegments);
  }
  if (grid == nullptr) return SetRunTimeError(errors::kMatrixBuildFailed);
  // Stored before the position commands run, since they find the grid by its number.
  g_state.grids.Add(id, std::move(grid));
  position::SetScale(kGridFamily, id, 100, 100, 100);
  position::SetPositionBlockPosition(kGridFamily, id, 0, 0, 0);
  // Lays the upright grid flat on the ground; heights and normals are stored with this turn in
  // mind.
  position::Rotate(kGridFamily, id, 90, 0, 0);
  camera::PlaceCameraForObject(width * 0.5f, 0.0f, depth * 0.5f, (width + depth) / 10.0f);
}

void DestroyMatrix(int32_t id) {
  if (CheckedMatrix(id) == nullptr) return;
  // Cleared before the removal frees the grid it points to.
  g_state.current = nullptr;
  g_state.grids.Remove(id);
}

int32_t MatrixExist(int32_t id) {
  if (!CheckResourceNumber(id, errors::kMatrixNumberIllegal)) return 0;
  // A missing grid is an answer here and not an error, but asking still changes the current grid.
  return FindMatrix(id) != nullptr ? 1 : 0;
}

void SetMatrixHeight(int32_t id, int32_t x, int32_t z, float height) {
  if (MatrixPointData* point = CheckedPoint(id, x, z)) point->height = height;
}

float GetMatrixHeight(int32_t id, int32_t x, int32_t z) {
  const MatrixPointData* point = CheckedPoint(id, x, z);
  return point != nullptr ? point->height : 0.0f;
}

void SetMatrixNormal(int32_t id, int32_t x, int32_t z, float nx, float ny, float nz) {
  MatrixPointData* point = CheckedPoint(id, x, z);
  if (point == nullptr) return;
  // Converts from the laid-out grid to the upright one: up, (0, 1, 0), is stored as (0, 0, -1),
  // the normal the vertices start with, and the X rotation turns it back.
  point->normal[0] = nx;
  point->normal[1] = nz;
  point->normal[2] = -ny;
}

void SetMatrixTile(int32_t id, int32_t x, int32_t z, int32_t tile) {
  if (MatrixData* grid = CheckedMatrix(id)) SetTile(*grid, x, z, tile);
}

void FillMatrix(int32_t id, float height, int32_t tile) {
  MatrixData* grid = CheckedMatrix(id);
  if (grid == nullptr) return;
  // Checked once before the loop, so an illegal number leaves the heights unchanged too.
  if (!TileNumberLegal(*grid, tile)) return SetRunTimeError(errors::kMatrixTileIllegal);
  for (int32_t z = 0; z < grid->pointsDown; ++z)
    for (int32_t x = 0; x < grid->pointsAcross; ++x) {
      MatrixPointData& point = grid->Point(x, z);
      point.height = height;
      if (TileInside(*grid, x, z)) point.tile = tile;
    }
}

// Draws from the engine's one generator without seeding it: programs that
// seed it themselves keep their sequence.
void RandomizeMatrix(int32_t id, int32_t maximum) {
  // Heights are whole numbers: a maximum of 10 keeps them below 10. A maximum of 0 or less
  // flattens the grid without drawing a number, which also avoids a remainder by zero.
  MatrixData* grid = CheckedMatrix(id);
  if (grid == nullptr) return;
  for (int32_t z = 0; z < grid->pointsDown; ++z)
    for (int32_t x = 0; x < grid->pointsAcross; ++x)
      grid->Point(x, z).height = maximum > 0 ? static_cast<float>(platform::os::Random() % maximum) : 0.0f;
}

void ShiftMatrixUp(int32_t id) { Shift(id, false, FromBelow, FromBelow); }
void ShiftMatrixRight(int32_t id) { Shift(id, true, FromBelow, FromBelow); }
void ShiftMatrixDown(int32_t id) { Shift(id, false, FromAbove, TileFromAbove); }
void ShiftMatrixLeft(int32_t id) { Shift(id, true, FromAbove, TileFromAbove); }

void PrepareMatrixTexture(int32_t id, int32_t image, int32_t across, int32_t down) {
  MatrixData* grid = CheckedMatrix(id);
  if (grid == nullptr) return;
  if (!InResourceRange(image)) return SetRunTimeError(errors::kImageNumberIllegal);
  if (image::GetImageTexture(image) == nullptr) return SetRunTimeError(errors::kImageNotExist);
  // A zero count ends the command quietly, before the image or the grid is touched.
  if (across == 0 || down == 0) return;
  // A negative count cuts the image into no cells: every tile would be
  // refused or mirrored.
  if (across < 0 || down < 0) return SetRunTimeError(errors::kMatrixTileIllegal);
  const int32_t width = image::GetImageWidth(image), height = image::GetImageHeight(image);
  if (image::NextPowerOfTwo(width) != width || image::NextPowerOfTwo(height) != height)
    image::ResizeImageToPowerOfTwo(image, image::NextPowerOfTwo(width), image::NextPowerOfTwo(height));
  // The grid holds a reference of its own: the image may be deleted or
  // replaced while the grid still draws with the texture.
  gfx::Texture* texture = image::GetImageTexture(image);
  // The new reference is taken before the old one is dropped: preparing the same image again can
  // make both the same texture, whose count must not reach 0 in between.
  if (texture != nullptr) texture->AddRef();
  if (grid->textures[0] != nullptr) grid->textures[0]->Release();
  grid->textures[0] = texture;
  grid->image = image;
  // Set before the loop below, because SetTile checks each number against these counts.
  grid->textureAcross = across;
  grid->textureDown = down;
  if (texture == nullptr) ReportTextError("Invalid image specified for matrix");
  grid->wireframe = 0;
  // Old tile numbers may exceed the new count, so every tile goes back to 1; heights and normals
  // stay.
  for (int32_t z = 0; z < grid->zSegments; ++z)
    for (int32_t x = 0; x < grid->xSegments; ++x) SetTile(*grid, x, z, 1);
  UpdateGrid(*grid);
}

void SetMatrixTileInset(int32_t id, float insetU, float insetV) {
  MatrixData* grid = CheckedMatrix(id);
  if (grid == nullptr) return;
  // Takes effect at the next UpdateGrid, when the texture coordinates are written again.
  grid->insetU = insetU;
  grid->insetV = insetV;
}

void UpdateMatrix(int32_t id) {
  if (MatrixData* grid = CheckedMatrix(id)) UpdateGrid(*grid);
}

float GetGroundHeight(int32_t id, float x, float z) {
  MatrixData* grid = CheckedMatrix(id);
  if (grid == nullptr) return 0.0f;
  // x and z are measured from the grid's own corner; its position, rotation and scale play no part
  // here.
  const float w = static_cast<float>(grid->width) / static_cast<float>(grid->xSegments);
  const float d = static_cast<float>(grid->depth) / static_cast<float>(grid->zSegments);
  const auto clamp = [](int32_t v, int32_t most) { return v < 0 ? 0 : v > most ? most : v; };
  const int32_t ix0 = platform::os::TruncateToInt32(x / w), iz0 = platform::os::TruncateToInt32(z / d);
  const int32_t ix = clamp(ix0, grid->xSegments), iz = clamp(iz0, grid->zSegments);
  // Clamping keeps the indices within the points, and the test for the largest int32_t keeps the +
  // 1 from overflowing.
  const int32_t ix1 = clamp(ix0 == std::numeric_limits<int32_t>::max() ? ix0 : ix0 + 1, grid->xSegments);
  const int32_t iz1 = clamp(iz0 == std::numeric_limits<int32_t>::max() ? iz0 : iz0 + 1, grid->zSegments);
  const float x0 = static_cast<float>(ix) * w, z0 = static_cast<float>(iz) * d;
  const float h00 = grid->Point(ix, iz).height, h10 = grid->Point(ix1, iz).height;
  const float h01 = grid->Point(ix, iz1).height, h11 = grid->Point(ix1, iz1).height;
  const float dx = x - x0, dz = z - z0;
  // How far along the tile's depth the point lies, as a fraction. The same fraction gives the
  // height and x on the diagonal from corner (0, 0) to corner (1, 1).
  const float f = d != 0.0f ? dz / d : 0.0f;
  // On the tile's diagonal, then along the edge on the point's side. The
  // side is judged in tile units: on a tile that is not square the raw
  // offsets would pick the other triangle than the one drawn.
  const float hd = h00 + f * (h11 - h00), xd = x0 + f * w;
  float he = 0.0f, xe = 0.0f;
  if (dx * d <= dz * w) {
    he = h00 + f * (h01 - h00);
    xe = x0;
  } else {
    he = h10 + f * (h11 - h10);
    xe = x0 + w;
  }
  // At the corner where the edge meets the diagonal both x values agree, and the division below
  // would be by zero.
  if (xe == xd) return hd;
  // On a 10 by 10 tile with h00 = 0, h10 = 4, h11 = 8 and the point (7.5, 2.5), f is 0.25, hd 2 at
  // x 2.5 and he 5 at x 10, so the result is 2 + 5 / 7.5 * 3 = 4.
  return hd + (x - xd) / (xe - xd) * (he - hd);
}

int32_t GetMatrixTileCount(int32_t id) {
  const MatrixData* grid = CheckedMatrix(id);
  if (grid == nullptr) return 0;
  // Multiplied in 64 bits and then clamped, so a huge count is reported as the largest int32_t
  // instead of wrapping.
  const int64_t count = int64_t{grid->textureAcross} * grid->textureDown;
  return static_cast<int32_t>(
      std::clamp<int64_t>(count, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int32_t GetMatrixTextured(int32_t id) {
  MatrixData* grid = CheckedMatrix(id);
  // Goes through GridTexture, so a texture its image no longer has is released here and reported
  // as 0.
  return grid != nullptr && GridTexture(*grid) != nullptr ? 1 : 0;
}

}  // namespace engine::matrix
