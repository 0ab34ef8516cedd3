// Memory-block module: numbered blocks of zero-filled bytes (1..257) that a
// program reads and writes directly, copies between, and turns into and out
// of bitmaps, images, sounds, meshes and engine arrays in the layouts of
// memblock_layouts.h. A block stays at one address until it is freed or
// replaced. Errors: 5101 number outside 1..257 (1..255 for copies), 5102
// block exists, 5103 block missing, 5104 no memory, 5105 position or range
// outside the block, 5106 size below 1, 5107 byte and 5108 word value out of
// range.
#pragma once

#include <cstdint>

#include "engine/core/arrays.h"
#include "engine/data/memblock_layouts.h"

namespace engine::memblock {

inline constexpr int32_t kMaxMemblock = 257;

int32_t CreateMemblock(int32_t id, int32_t size);
void DeleteMemblock(int32_t id);
int32_t MemblockExist(int32_t id);
uint8_t* GetMemblockPointer(int32_t id);
int32_t GetMemblockSize(int32_t id);
void CopyMemblock(int32_t from, int32_t to, int32_t fromPosition, int32_t toPosition, int32_t count);
void WriteMemblockByte(int32_t id, int32_t position, int32_t value);
// The value as an unsigned byte: its check never fails.
void WriteMemblockByte(int32_t id, int32_t position, uint8_t value);
int32_t ReadMemblockByte(int32_t id, int32_t position);
void WriteMemblockWord(int32_t id, int32_t position, int32_t value);
void WriteMemblockWord(int32_t id, int32_t position, uint16_t value);
int32_t ReadMemblockWord(int32_t id, int32_t position);
void WriteMemblockDword(int32_t id, int32_t position, int32_t value);
int32_t ReadMemblockDword(int32_t id, int32_t position);
void WriteMemblockFloat(int32_t id, int32_t position, float value);
float ReadMemblockFloat(int32_t id, int32_t position);
// The addresses of the size table and of the pointer table (258 entries
// each, by block number; entry 0 is never used).
void GetMemblockTables(int32_t** sizes, uint8_t*** pointers);

// Conversions; 1 on success, 0 on failure. Making a block replaces an
// existing one. Making an item hands the block's header and data to the
// item's module, which reports its own errors; a header that describes more
// data than the block holds gives 5105 and makes nothing.
int32_t MakeMemblockFromBitmap(int32_t block, int32_t bitmap);  // bitmap 0 is the screen
int32_t MakeBitmapFromMemblock(int32_t bitmap, int32_t block);
int32_t MakeMemblockFromImage(int32_t block, int32_t image);
int32_t MakeImageFromMemblock(int32_t image, int32_t block);
int32_t MakeMemblockFromSound(int32_t block, int32_t sound);
int32_t MakeSoundFromMemblock(int32_t sound, int32_t block);
int32_t MakeMemblockFromMesh(int32_t block, int32_t mesh);
int32_t MakeMeshFromMemblock(int32_t mesh, int32_t block);
// The array's data area, count x element size bytes.
int32_t MakeMemblockFromArray(int32_t block, ArrayPointer array);
int32_t MakeArrayFromMemblock(ArrayPointer array, int32_t block);

}  // namespace engine::memblock
