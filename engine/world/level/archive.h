// The level archives (.pk3, ZIP files) and the members read out of them.
//
// The table keeps each archive's checked central directory, never the file:
// every read opens the file again, so any number of archives can be known
// at once. A file whose size or write time changed since its directory was
// read (or that was removed) has its directory read again (or dropped)
// before anything is taken from it. A member is returned only when it
// decodes to exactly its stated size with its stated CRC-32; encrypted
// members and methods the decoders do not know are not found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/world/level/level_files.h"
#include "engine/world/level/zip_directory.h"

namespace engine {

inline constexpr size_t kBSPArchiveSlots = 1024;
// Members are read whole into memory: one that states a larger size is
// refused before anything of it is decoded.
inline constexpr uint32_t kBSPMemberSizeLimit = uint32_t{64} << 20;

struct BSPArchiveSlot {
  std::string path;  // exactly as passed in
  // The file the directory was read from; unset until it was opened.
  bool identified = false;
  int64_t fileSize = 0;
  int64_t writeTime = 0;
  int32_t writeTimeNanoseconds = 0;
  bool readable = false;  // the directory passed its checks
  std::vector<BSPArchiveEntryData> directory;
};

// The archives known so far, by path (compared exactly, letter case too).
// When all slots are used, the last is given to the next new archive.
struct BSPArchiveTable {
  std::vector<BSPArchiveSlot> slots;
};

// The member whose name ends with memberName at a folder boundary (ASCII
// case ignored; "a/b.txt" ends with "b.txt" and "a/b.txt", not with
// ".txt"; the first such entry of the directory is the only candidate; an
// empty name matches the first entry), decoded. A member of size 0 or above
// kBSPMemberSizeLimit is never found. data and size may be null; why, when
// given, receives the reason nothing was returned.
bool ReadZipDirectory(BSPArchiveTable& table, std::string_view archivePath, std::string_view memberName,
                      std::vector<uint8_t>* data, uint32_t* size, std::string* why = nullptr);

// Clears the list, stores the archive path as its source and adds every
// member whose name contains text (ASCII case ignored) as (file name, folder
// inside the archive, member name). False when the archive cannot be read.
bool ListBSPArchiveMembers(BSPArchiveTable& table, std::string_view archivePath, std::string_view text,
                           BSPPathList& list);

// The stated size of the first member whose name contains text; false (and
// size 0) when there is none.
bool FindBSPMemberSize(BSPArchiveTable& table, std::string_view archivePath, std::string_view text, uint32_t& size);

// Adds the archive to the mounted archives unless it is listed already (the
// same file, however its path is spelled: paths are compared resolved). False
// when the file cannot be opened for reading.
bool AddBSPArchive(BSPPathList& archives, std::string_view path);

}  // namespace engine
