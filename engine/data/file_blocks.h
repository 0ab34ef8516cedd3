// The file block (a 4-byte byte count, then the bytes) and the directory
// block (a 4-byte record count, then per record a 4-byte name length with
// its zero byte, the name, folders separated by backslashes, and the file's
// file block) as read from a file. Every count and length is checked against
// the bytes left before anything is allocated or read; names never leave the
// folder they are read into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::file {

// Where the blocks are read from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to size bytes (fewer only at the end); -1 when the read failed.
  virtual int64_t Read(void* data, size_t size) = 0;
  // Bytes left to read.
  virtual int64_t Remaining() = 0;
};

enum class BlockRead {
  kOk,
  kEnded,     // nothing was there to read (the end-of-file flag is set)
  kFailed,    // a read call failed
  kTooLarge,  // a count or length claims more bytes than are left
};

// Reads a little-endian 32-bit value; unread bytes count as 0.
BlockRead ReadU32(ByteSource& source, uint32_t* value);

// Reads one file block's bytes. A block of no bytes reads as kEnded (nothing
// was read), with bytes empty.
BlockRead ReadFileBlock(ByteSource& source, std::vector<uint8_t>* bytes);

// A name taken from a block as a relative path joined with '/', or empty
// when it is refused: an absolute path, a drive letter, a ".." piece, no
// file name, or longer than the path limit. "." pieces and doubled
// separators are dropped.
std::string SafeRelativeName(std::string_view name);

struct DirectoryRecord {
  std::string name;  // SafeRelativeName of the recorded name; empty = refused
  std::vector<uint8_t> bytes;
};

struct DirectoryBlockResult {
  bool ended = false;    // a read found nothing: the end-of-file flag is set
  bool failed = false;   // a read call failed or a length was refused
  uint32_t records = 0;  // records handed to the sink
};

// Reads a directory block, handing each record to sink in order; stops at
// the first read that finds nothing, fails, or is refused.
DirectoryBlockResult ReadDirectoryBlock(ByteSource& source, const std::function<void(const DirectoryRecord&)>& sink);

}  // namespace engine::file
