#include "engine/scene/memblock.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/numbered_table.h"
#include "engine/data/memblock_layouts.h"
#include "engine/graphics2d/bitmap.h"
#include "engine/graphics2d/image.h"
#include "engine/media/sound.h"
#include "engine/scene/memblock_internal.h"
#include "platform/gfx/gfx_types.h"
#include "platform/os/memory.h"

namespace engine::memblock {

MemblockState& State() {
  static MemblockState state;
  return state;
}

namespace {

// The conversions take bitmaps from 0 (the screen), images, sounds and
// meshes from 1, all up to 22,000,000, the largest number each module keeps
// and the multiplayer module sends.
constexpr int32_t kMaxConvertedItem = kMaxResourceNumber;

bool ValidId(int32_t id, int32_t max = kMaxMemblock) { return id >= 1 && id <= max; }

// The block's memory after the number and presence checks (5101, 5103).
uint8_t* Checked(int32_t id, int32_t max = kMaxMemblock, const char* where = __builtin_FUNCTION()) {
  if (!ValidId(id, max)) {
    SetRunTimeError(errors::kMemblockNumberIllegal, where);
    return nullptr;
  }
  uint8_t* p = State().pointers[static_cast<size_t>(id)];
  if (p == nullptr) SetRunTimeError(errors::kMemblockNotExist, where);
  return p;
}

// True when width bytes at position lie inside block id (else 5105).
bool InBlock(int32_t id, int32_t position, int64_t width, const char* where = __builtin_FUNCTION()) {
  const int64_t size = State().sizes[static_cast<size_t>(id)];
  if (position < 0 || width < 0 || position + width > size) {
    SetRunTimeError(errors::kMemblockRangeIllegal, where);
    return false;
  }
  return true;
}

void Free(int32_t id) {
  MemblockState& s = State();
  free(s.pointers[static_cast<size_t>(id)]);
  s.pointers[static_cast<size_t>(id)] = nullptr;
  s.sizes[static_cast<size_t>(id)] = 0;
}

// A new zero-filled block of size bytes under id (which is free); 5104 and
// null when it cannot be had.
uint8_t* Allocate(int32_t id, int64_t size, const char* where = __builtin_FUNCTION()) {
  MemblockState& s = State();
  void* p = size <= std::numeric_limits<int32_t>::max() && platform::os::MemoryCanHold(static_cast<uint64_t>(size))
                ? calloc(static_cast<size_t>(size), 1)
                : nullptr;
  if (p == nullptr) {
    SetRunTimeError(errors::kMemblockNoMemory, where);
    return nullptr;
  }
  s.pointers[static_cast<size_t>(id)] = static_cast<uint8_t*>(p);
  s.sizes[static_cast<size_t>(id)] = static_cast<int32_t>(size);
  return static_cast<uint8_t*>(p);
}

// A conversion's new block: the old one goes without an error.
uint8_t* Replace(int32_t id, int64_t size, const char* where = __builtin_FUNCTION()) {
  Free(id);
  return Allocate(id, size, where);
}

// A conversion's new block holding bytes already laid out.
int32_t BlockFromBytes(int32_t id, const std::vector<uint8_t>& bytes, const char* where = __builtin_FUNCTION()) {
  uint8_t* p = Replace(id, static_cast<int64_t>(bytes.size()), where);
  if (p == nullptr) return 0;
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  return 1;
}

bool ItemInRange(int32_t n, int32_t low, int32_t high, int32_t error, const char* where = __builtin_FUNCTION()) {
  if (n >= low && n <= high) return true;
  SetRunTimeError(error, where);
  return false;
}

// The checks of the item makers, in order: item number, block id, block
// present. The block's bytes, or null after the error.
uint8_t* SourceBlock(int32_t item, int32_t low, int32_t high, int32_t itemError, int32_t block,
                     const char* where = __builtin_FUNCTION()) {
  if (!ItemInRange(item, low, high, itemError, where)) return nullptr;
  return Checked(block, kMaxMemblock, where);
}

template <typename T>
T ReadAt(const uint8_t* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

template <typename T>
void WriteAt(int32_t id, int32_t position, T value, const char* where = __builtin_FUNCTION()) {
  uint8_t* p = Checked(id, kMaxMemblock, where);
  if (p == nullptr || !InBlock(id, position, sizeof(T), where)) return;
  std::memcpy(p + position, &value, sizeof value);
}

template <typename T>
T ReadFrom(int32_t id, int32_t position, const char* where = __builtin_FUNCTION()) {
  const uint8_t* p = Checked(id, kMaxMemblock, where);
  if (p == nullptr || !InBlock(id, position, sizeof(T), where)) return T{};
  return ReadAt<T>(p + position);
}

}  // namespace

// ---- Module entries -----------------------------------------------------------------

void Destructor() {
  for (int32_t id = 0; id <= kMaxMemblock; ++id) Free(id);
}

// Starts with empty tables; blocks of an earlier start are freed, not lost.
void Constructor(InstanceHandle) { Destructor(); }

void SetErrorHandler(ErrorHandlerData* record) { SetSharedErrorRecord(record); }
void PassCoreData(CoreData* core) { State().core = core; }
void RefreshD3D(int32_t) {}
void BindMeshHooks(const MeshHooks& hooks) { State().meshHooks = hooks; }

// ---- Block commands ---------------------------------------------------------------------

int32_t CreateMemblock(int32_t id, int32_t size) {
  if (!ValidId(id)) {
    SetRunTimeError(errors::kMemblockNumberIllegal);
    return 0;
  }
  if (State().pointers[static_cast<size_t>(id)] != nullptr) {
    SetRunTimeError(errors::kMemblockExists);
    return 0;
  }
  if (size < 1) {
    SetRunTimeError(errors::kMemblockSizeIllegal);
    return 0;
  }
  return Allocate(id, size) != nullptr ? 1 : 0;
}

void DeleteMemblock(int32_t id) {
  if (Checked(id) != nullptr) Free(id);
}

int32_t MemblockExist(int32_t id) {
  if (!ValidId(id)) {
    SetRunTimeError(errors::kMemblockNumberIllegal);
    return 0;
  }
  return State().pointers[static_cast<size_t>(id)] != nullptr ? 1 : 0;
}

uint8_t* GetMemblockPointer(int32_t id) { return Checked(id); }

int32_t GetMemblockSize(int32_t id) { return Checked(id) != nullptr ? State().sizes[static_cast<size_t>(id)] : 0; }

void CopyMemblock(int32_t from, int32_t to, int32_t fromPosition, int32_t toPosition, int32_t count) {
  const uint8_t* source = Checked(from, kMaxTransferMemblock);
  if (source == nullptr) return;
  uint8_t* target = Checked(to, kMaxTransferMemblock);
  if (target == nullptr) return;
  const MemblockState& s = State();
  // Positions must lie inside their blocks, and the ranges too; a negative
  // count is refused as well, so nothing outside either block is touched.
  if (fromPosition < 0 || fromPosition >= s.sizes[static_cast<size_t>(from)] || toPosition < 0 ||
      toPosition >= s.sizes[static_cast<size_t>(to)]) {
    SetRunTimeError(errors::kMemblockRangeIllegal);
    return;
  }
  if (!InBlock(from, fromPosition, count) || !InBlock(to, toPosition, count)) return;
  std::memmove(target + toPosition, source + fromPosition, static_cast<size_t>(count));
}

void WriteMemblockByte(int32_t id, int32_t position, int32_t value) {
  uint8_t* p = Checked(id);
  if (p == nullptr || !InBlock(id, position, 1)) return;
  if (static_cast<uint32_t>(value) > 255u) return SetRunTimeError(errors::kMemblockByteIllegal);
  p[position] = static_cast<uint8_t>(value);
}

void WriteMemblockByte(int32_t id, int32_t position, uint8_t value) { WriteAt<uint8_t>(id, position, value); }
int32_t ReadMemblockByte(int32_t id, int32_t position) { return ReadFrom<uint8_t>(id, position); }

void WriteMemblockWord(int32_t id, int32_t position, int32_t value) {
  uint8_t* p = Checked(id);
  if (p == nullptr || !InBlock(id, position, 2)) return;
  if (static_cast<uint32_t>(value) > 65535u) return SetRunTimeError(errors::kMemblockWordIllegal);
  const auto word = static_cast<uint16_t>(value);
  std::memcpy(p + position, &word, 2);
}

void WriteMemblockWord(int32_t id, int32_t position, uint16_t value) { WriteAt<uint16_t>(id, position, value); }
int32_t ReadMemblockWord(int32_t id, int32_t position) { return ReadFrom<uint16_t>(id, position); }
void WriteMemblockDword(int32_t id, int32_t position, int32_t value) { WriteAt<int32_t>(id, position, value); }
int32_t ReadMemblockDword(int32_t id, int32_t position) { return ReadFrom<int32_t>(id, position); }
void WriteMemblockFloat(int32_t id, int32_t position, float value) { WriteAt<float>(id, position, value); }
float ReadMemblockFloat(int32_t id, int32_t position) { return ReadFrom<float>(id, position); }

void GetMemblockTables(int32_t** sizes, uint8_t*** pointers) {
  MemblockState& s = State();
  if (sizes != nullptr) *sizes = s.sizes.data();
  if (pointers != nullptr) *pointers = s.pointers.data();
}

// ---- Entries of the file and multiplayer modules -----------------------------------------

uint8_t* ReplaceMemblock(int32_t id, int32_t size) {
  if (ValidId(id)) Free(id);
  return CreateMemblock(id, size) ? State().pointers[static_cast<size_t>(id)] : nullptr;
}

void FreeMemblockQuiet(int32_t id) {
  if (ValidId(id)) Free(id);
}

int32_t GetMemblockSizeQuiet(int32_t id) {
  return ValidId(id) && State().pointers[static_cast<size_t>(id)] ? State().sizes[static_cast<size_t>(id)] : 0;
}

uint8_t* GetMemblockPointerQuiet(int32_t id) {
  return ValidId(id) ? State().pointers[static_cast<size_t>(id)] : nullptr;
}

void SetMemblockSizeQuiet(int32_t id, int32_t size) {
  if (ValidId(id) && State().pointers[static_cast<size_t>(id)]) State().sizes[static_cast<size_t>(id)] = size;
}

std::span<uint8_t> MemblockBytes(int32_t id) {
  uint8_t* p = GetMemblockPointerQuiet(id);
  if (p == nullptr) return {};
  return {p, static_cast<size_t>(State().sizes[static_cast<size_t>(id)])};
}

bool MakeMemblockFromBytes(int32_t id, const uint8_t* bytes, int32_t size) {
  uint8_t* p = ReplaceMemblock(id, size);
  if (p == nullptr) return false;
  if (bytes != nullptr) std::memcpy(p, bytes, static_cast<size_t>(size));
  return true;
}

// ---- Conversions --------------------------------------------------------------------------

int32_t MakeMemblockFromBitmap(int32_t block, int32_t bitmap) {
  if (!ValidId(block)) return SetRunTimeError(errors::kMemblockNumberIllegal), 0;
  if (!ItemInRange(bitmap, 0, kMaxConvertedItem, errors::kBitmapNumberIllegal)) return 0;
  uint32_t width = 0, height = 0, depth = 0, size = 0;
  uint8_t* pixels = nullptr;
  bitmap::GetBitmapData(bitmap, &width, &height, &depth, &pixels, &size, 1);
  // The screen gives its block even when it could not be read.
  if (pixels == nullptr && bitmap != 0) return SetRunTimeError(errors::kBitmapNotExist), 0;
  if (pixels == nullptr) size = 0;
  std::vector<uint8_t> bytes(kImageHeaderSize + size);
  WriteImageBlock(bytes.data(),
                  {static_cast<int32_t>(width), static_cast<int32_t>(height), static_cast<int32_t>(depth)}, pixels,
                  size);
  bitmap::GetBitmapData(bitmap, nullptr, nullptr, nullptr, &pixels, nullptr, 0);
  return BlockFromBytes(block, bytes);
}

int32_t MakeBitmapFromMemblock(int32_t bitmap, int32_t block) {
  const uint8_t* p = SourceBlock(bitmap, 0, kMaxConvertedItem, errors::kBitmapNumberIllegal, block);
  if (p == nullptr) return 0;
  const auto image = ReadImageBlock(p, static_cast<size_t>(State().sizes[static_cast<size_t>(block)]));
  if (!image) return SetRunTimeError(errors::kMemblockRangeIllegal), 0;
  bitmap::MakeBitmapFromData(bitmap, image->header.width, image->header.height, image->header.depth, image->pixels,
                             static_cast<int32_t>(image->pixelBytes));
  // Made or refilled: the bitmap now has the block's size (the screen keeps
  // its own and takes the rows at its top left).
  if (bitmap == 0) return 1;
  return bitmap::BitmapExist(bitmap) == 1 && bitmap::GetBitmapWidth(bitmap) == image->header.width &&
                 bitmap::GetBitmapHeight(bitmap) == image->header.height
             ? 1
             : 0;
}

int32_t MakeMemblockFromImage(int32_t block, int32_t number) {
  if (!ValidId(block)) return SetRunTimeError(errors::kMemblockNumberIllegal), 0;
  if (!ItemInRange(number, 1, kMaxResourceNumber, errors::kImageNumberIllegal)) return 0;
  const std::vector<uint8_t> bytes = image::ImageToMemblock(number);
  if (bytes.empty()) {
    // An image with a texture that gave no pixels failed to lock.
    const image::ImageData* record = image::FindImageRecord(number);
    SetRunTimeError(record != nullptr && record->texture != nullptr ? errors::kImageLockFailed
                                                                    : errors::kImageNotExist);
    return 0;
  }
  return BlockFromBytes(block, bytes);
}

int32_t MakeImageFromMemblock(int32_t number, int32_t block) {
  const uint8_t* p = SourceBlock(number, 1, kMaxResourceNumber, errors::kImageNumberIllegal, block);
  if (p == nullptr) return 0;
  const size_t size = static_cast<size_t>(State().sizes[static_cast<size_t>(block)]);
  return image::ImageFromMemblock(number, p, size) ? 1 : 0;
}

int32_t MakeMemblockFromSound(int32_t block, int32_t number) {
  if (!ValidId(block)) return SetRunTimeError(errors::kMemblockNumberIllegal), 0;
  if (!ItemInRange(number, 1, kMaxConvertedItem, errors::kSoundNumberIllegal)) return 0;
  std::vector<uint8_t> bytes;
  if (!sound::MakeMemblockBytesFromSound(number, &bytes)) return SetRunTimeError(errors::kSoundNotExist), 0;
  return BlockFromBytes(block, bytes);
}

int32_t MakeSoundFromMemblock(int32_t number, int32_t block) {
  const uint8_t* p = SourceBlock(number, 1, kMaxConvertedItem, errors::kSoundNumberIllegal, block);
  if (p == nullptr) return 0;
  const uint32_t size = static_cast<uint32_t>(State().sizes[static_cast<size_t>(block)]);
  return sound::MakeSoundFromMemblockBytes(number, p, size) ? 1 : 0;
}

int32_t MakeMemblockFromMesh(int32_t block, int32_t mesh) {
  if (!ValidId(block)) return SetRunTimeError(errors::kMemblockNumberIllegal), 0;
  if (!ItemInRange(mesh, 1, kMaxConvertedItem, errors::kMeshNumberIllegal)) return 0;
  const MeshHooks& hooks = State().meshHooks;
  MemblockMeshHeader header{0, 0, 0};
  uint8_t* vertices = nullptr;
  int32_t byteCount = 0;
  if (hooks.getMeshDataForBlock != nullptr)
    hooks.getMeshDataForBlock(mesh, &header.format, &header.bytesPerVertex, &header.vertexCount, &vertices, &byteCount,
                              1);
  if (vertices == nullptr) return SetRunTimeError(errors::kMeshNotExist), 0;
  const size_t count = byteCount > 0 ? static_cast<size_t>(byteCount) : 0;
  std::vector<uint8_t> bytes(kMeshHeaderSize + count);
  WriteMeshBlock(bytes.data(), header, vertices, count);
  hooks.getMeshDataForBlock(mesh, nullptr, nullptr, nullptr, &vertices, nullptr, 0);
  return BlockFromBytes(block, bytes);
}

int32_t MakeMeshFromMemblock(int32_t mesh, int32_t block) {
  const uint8_t* p = SourceBlock(mesh, 1, kMaxConvertedItem, errors::kMeshNumberIllegal, block);
  if (p == nullptr) return 0;
  const auto meshBlock = ReadMeshBlock(p, static_cast<size_t>(State().sizes[static_cast<size_t>(block)]));
  // A mesh block names a vertex format of exactly its vertex size: a block
  // of an image, a bitmap or a sound read as one names none.
  if (!meshBlock ||
      platform::gfx::FvfVertexSize(meshBlock->header.format) != static_cast<uint32_t>(meshBlock->header.bytesPerVertex))
    return SetRunTimeError(errors::kMemblockRangeIllegal), 0;
  // A mesh that was not made is not reported as made.
  const auto make = State().meshHooks.makeMeshFromBlock;
  return make != nullptr && make(mesh, meshBlock->header.format, meshBlock->header.bytesPerVertex, meshBlock->vertices,
                                 meshBlock->header.vertexCount)
             ? 1
             : 0;
}

namespace {

// The array's data area and its size in bytes; 109 without an array, 53
// without elements.
uint8_t* ArrayData(ArrayPointer array, int64_t* bytes, const char* where = __builtin_FUNCTION()) {
  const ArrayHeader* header = ArrayHeaderOf(array);
  if (header == nullptr) return SetRunTimeError(errors::kArrayNotExist, where), nullptr;
  if (header->count <= 0 || header->elementSize <= 0) return SetRunTimeError(errors::kArrayEmpty, where), nullptr;
  *bytes = static_cast<int64_t>(header->count) * header->elementSize;
  return ArrayDataArea(array);
}

}  // namespace

int32_t MakeMemblockFromArray(int32_t block, ArrayPointer array) {
  if (!ValidId(block)) return SetRunTimeError(errors::kMemblockNumberIllegal), 0;
  int64_t bytes = 0;
  const uint8_t* data = ArrayData(array, &bytes);
  if (data == nullptr) return 0;
  // The elements of an array that owns texts are the addresses of its
  // texts: no block carries those (to a file or a peer).
  if (ArrayOwnsTexts(array)) return SetRunTimeError(errors::kArrayTypeCannotBeSaved), 0;
  uint8_t* p = Replace(block, bytes);
  if (p == nullptr) return 0;
  std::memcpy(p, data, static_cast<size_t>(bytes));
  return 1;
}

int32_t MakeArrayFromMemblock(ArrayPointer array, int32_t block) {
  if (!ValidId(block)) return SetRunTimeError(errors::kMemblockNumberIllegal), 0;
  int64_t bytes = 0;
  uint8_t* data = ArrayData(array, &bytes);
  if (data == nullptr) return 0;
  // An array that owns texts keeps their addresses in its elements: bytes
  // from a block there would be freed and read as texts the array never
  // made.
  if (ArrayOwnsTexts(array)) return SetRunTimeError(errors::kArrayTypeCannotBeSaved), 0;
  const uint8_t* p = GetMemblockPointerQuiet(block);
  if (p == nullptr) return 1;  // a missing block copies nothing and reports nothing
  // Never more than either side holds.
  const int64_t n = std::min<int64_t>(bytes, State().sizes[static_cast<size_t>(block)]);
  std::memcpy(data, p, static_cast<size_t>(n));
  return 1;
}

}  // namespace engine::memblock
