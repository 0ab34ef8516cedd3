// File helpers of the level reader: the list type of the mounted archives and
// of the files a level was read from, path pieces, whole files and the two
// searches through a folder tree. The searches walk paths and never change
// the process's current folder; they do not enter symbolic links.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/files.h"

namespace engine {

// A file the level reader knows: its name, where it is (a folder, an
// archive, or a folder inside an archive) and its full path or member name.
struct BSPPathEntry {
  std::string name;
  std::string folder;
  std::string path;
};

// The list type of the mounted archives (name with extension, folder, path as
// given) and of the files a level was read from.
struct BSPPathList {
  std::vector<BSPPathEntry> entries;
  std::string source;  // the archive a member listing came from
};

// Adds the entry unless one with the same name (ASCII case ignored) is
// listed; true when it was added.
bool AddUniqueBSPPath(BSPPathList& list, BSPPathEntry entry);

// The file name with its extension and the folder before it (without the
// final '\' or '/'); either may be null.
void SplitBSPPath(std::string_view path, std::string* name, std::string* folder);
// The file the path names as one spelling: absolute, its letter case as on
// disk, ".", ".." and symbolic links resolved (as far as the path exists).
std::string ResolvedBSPPath(std::string_view path);
// True when no '.' follows the last '/' or '\'.
bool HasNoExtension(std::string_view path);
// Where path lies below folder: "" when they are equal (ASCII case ignored),
// the rest after the folder and one separator when the folder is a prefix.
// False when path is not inside folder.
bool RelativeBSPPath(std::string_view path, std::string_view folder, std::string& out);

// The size of an open file, or -1 when none is open.
int64_t GetOpenFileSize(const platform::os::File& file);
// The size of the named file; false when it does not open.
bool ReadBSPFileSize(std::string_view name, int64_t& size);
// The whole named file; false when it does not open or cannot be read.
bool ReadWholeFile(std::string_view name, std::vector<uint8_t>& data);

// True when name matches pattern ('*' any run, '?' one character), ASCII
// case ignored, as the folder searches of the system the levels come from match.
bool MatchesFilePattern(std::string_view pattern, std::string_view name);

// Folders deeper than these below the start folder are not searched.
inline constexpr int kFindFileDepth = 100;
inline constexpr int kFindFilesDepth = 248;

// The first folder below the start folder (the start folder itself is not
// searched; depth first, in name order) that holds a file named fileName
// (ASCII case ignored; a name with a separator or ".." is refused): out is
// that folder, '/' and the file's name as the folder spells it.
bool FindFileInTree(std::string_view fileName, std::string_view startFolder, std::string& out);
// Clears the list and adds every file matching the pattern in the start
// folder ("" is the current folder) and every folder below it: each folder's
// files by name, then its subfolders depth first, as (name, folder,
// folder/name). True when at least one file was found.
bool FindFilesInTree(std::string_view pattern, std::string_view startFolder, BSPPathList& list);

}  // namespace engine
