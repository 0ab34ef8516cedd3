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

/// \addtogroup memblocks
/// Blocks are numbered 1..257 (1..255 for copies); positions are byte
/// offsets from 0, and a block's bytes start as zeros. Values are stored
/// little-endian. Errors: MemblockNumberIllegal (5101) for a number out of
/// range, MemblockExists (5102), MemblockNotExist (5103), MemblockNoMemory
/// (5104), MemblockRangeIllegal (5105) for a position or range outside the
/// block, MemblockSizeIllegal (5106) for a size below 1, MemblockByteIllegal
/// (5107) and MemblockWordIllegal (5108) for values out of range. The
/// layouts of the image, sound and mesh blocks are in memblock_layouts.h.
/// @{

/// Makes block id of size bytes, all zero; returns 1, or 0 after recording
/// an error (MemblockNumberIllegal outside 1..257, MemblockExists when the
/// number is taken, MemblockSizeIllegal for a size below 1, MemblockNoMemory
/// when the bytes cannot be had).
int32_t CreateMemblock(int32_t id, int32_t size);
/// Frees the block (MemblockNotExist when there is none).
void DeleteMemblock(int32_t id);
/// 1 when block id exists, else 0 (MemblockNumberIllegal outside 1..257;
/// no error when missing).
int32_t MemblockExist(int32_t id);
/// The address of the block's first byte, for the program to read and write
/// directly; it stays the same until the block is freed or replaced. Null
/// for a missing block (MemblockNotExist recorded).
uint8_t* GetMemblockPointer(int32_t id);
/// The block's size in bytes (0 for a missing block, MemblockNotExist
/// recorded).
int32_t GetMemblockSize(int32_t id);
/// Copies count bytes from block from at fromPosition to block to at
/// toPosition (the two ranges may be in one block and overlap). Both blocks
/// are numbered 1..255; each position must lie inside its block even for a
/// count of 0, and a range outside either block or a negative count records
/// MemblockRangeIllegal and copies nothing.
void CopyMemblock(int32_t from, int32_t to, int32_t fromPosition, int32_t toPosition, int32_t count);
/// Writes a byte, 0..255 (else MemblockByteIllegal), at position.
void WriteMemblockByte(int32_t id, int32_t position, int32_t value);
/// Writes the unsigned byte at position (its value never fails the check).
void WriteMemblockByte(int32_t id, int32_t position, uint8_t value);
/// The byte at position, 0..255.
int32_t ReadMemblockByte(int32_t id, int32_t position);
/// Writes a 16-bit word, 0..65535 (else MemblockWordIllegal), at position.
void WriteMemblockWord(int32_t id, int32_t position, int32_t value);
/// Writes the unsigned 16-bit word at position.
void WriteMemblockWord(int32_t id, int32_t position, uint16_t value);
/// The 16-bit word at position, 0..65535.
int32_t ReadMemblockWord(int32_t id, int32_t position);
/// Writes a 32-bit integer at position.
void WriteMemblockDword(int32_t id, int32_t position, int32_t value);
/// The 32-bit integer at position.
int32_t ReadMemblockDword(int32_t id, int32_t position);
/// Writes a 32-bit float at position.
void WriteMemblockFloat(int32_t id, int32_t position, float value);
/// The 32-bit float at position.
float ReadMemblockFloat(int32_t id, int32_t position);
/// The addresses of the size table and of the pointer table (258 entries
/// each, by block number; entry 0 is never used).
void GetMemblockTables(int32_t** sizes, uint8_t*** pointers);

/// Conversions: each returns 1 on success and 0 on failure, but for the
/// bitmap and sound makers (below). Making a block replaces one the number
/// holds; making an item hands the block's header and data to the item's
/// module, which records its own errors, and an image, bitmap or mesh
/// header that describes more data than the block holds records
/// MemblockRangeIllegal and makes nothing. Items are numbered as their
/// modules number them, up to 22,000,000 (bitmaps from 0, the screen;
/// images, sounds and meshes from 1); another number records
/// the item module's number error (BitmapNumberIllegal, ImageNumberIllegal,
/// SoundNumberIllegal, MeshNumberIllegal), a missing item its missing error.
/// A block of bitmap number bitmap's pixels (bitmap 0 is the screen, whose
/// block holds the header alone when the screen cannot be read).
int32_t MakeMemblockFromBitmap(int32_t block, int32_t bitmap);
/// Makes bitmap number bitmap from an image block (width, height, depth,
/// then the rows; bitmap 0, the screen, takes them at its top left).
/// Returns 1 when the bitmap has the block's picture, 0 when the bitmap
/// module makes nothing of it (a size the device cannot make, above 16,384
/// a side: reported as text, and no bitmap remains under the number).
int32_t MakeBitmapFromMemblock(int32_t bitmap, int32_t block);
/// A block of the image's pixels (width, height, depth, then the rows);
/// ImageLockFailed when the image's pixels cannot be read.
int32_t MakeMemblockFromImage(int32_t block, int32_t image);
/// Makes image number image from an image block; a picture no image can
/// hold (a depth other than 16 or 32, a side above 16,384) records
/// MemblockRangeIllegal as well and makes nothing.
int32_t MakeImageFromMemblock(int32_t image, int32_t block);
/// A block of the sound's wave format and samples.
int32_t MakeMemblockFromSound(int32_t block, int32_t sound);
/// Makes sound number sound from a sound block. Returns 1 when the sound is
/// made, 0 when the sound module refuses the block (SoundNotLoaded, 3002,
/// for a block shorter than its header says or a format the device cannot
/// play) or there is no audio device (3002 as for every sound command).
int32_t MakeSoundFromMemblock(int32_t sound, int32_t block);
/// A block of the mesh's vertex format, vertex size, vertex count and
/// triangle-list vertices.
int32_t MakeMemblockFromMesh(int32_t block, int32_t mesh);
/// Makes mesh number mesh from a mesh block; a block that is no mesh block
/// (its vertices are not all there, or its vertex size is not that of its
/// vertex format, as in a block made from an image, a bitmap or a sound)
/// records MemblockRangeIllegal (5105) and makes nothing.
int32_t MakeMeshFromMemblock(int32_t mesh, int32_t block);
/// A block of the array's data area (count x element size bytes);
/// ArrayNotExist (109) without an array, ArrayEmpty (53) when it has no
/// elements. An array that owns texts (a string array, or a type with
/// string fields) is refused with ArrayTypeCannotBeSaved (54) and no block
/// is made or changed: its elements are the addresses of its own texts.
int32_t MakeMemblockFromArray(int32_t block, ArrayPointer array);
/// Copies the block's bytes into the array's data area, no more than either
/// holds (a missing block copies nothing and still returns 1; the array's
/// errors as above). An array that owns texts (a string array, or a type
/// with string fields) is refused with ArrayTypeCannotBeSaved (54) and left
/// as it was: its elements are the addresses of its own texts.
int32_t MakeArrayFromMemblock(ArrayPointer array, int32_t block);

/// @}

}  // namespace engine::memblock
