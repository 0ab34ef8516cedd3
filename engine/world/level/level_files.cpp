/*
 * Path and file helpers for finding and opening level files. Names are split, joined, resolved and
 * made relative as text, with both slash kinds accepted as separators. Two recursive searches walk
 * folders through ListFolder and test names with MatchesFilePattern: one stops at its first hit,
 * the other collects every match into a BSPPathList. Neither follows symlinked folders, and each
 * has its own depth limit.
 */
#include "engine/world/level/level_files.h"

#include <filesystem>
#include <system_error>

#include "engine/core/ascii.h"
#include "engine/world/level/zip_directory.h"
#include "platform/os/os.h"

namespace engine {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::string JoinPath(std::string_view folder, std::string_view name) {
  // An empty folder means the current one, so no slash is added; "/name" would point at the root.
  if (folder.empty()) return std::string(name);
  std::string out(folder);
  if (!IsSeparator(out.back())) out += '/';
  out += name;
  return out;
}

// The entries of a folder without "." and "..", in name order.
std::vector<platform::os::DirectoryEntry> ListFolder(std::string_view folder) {
  std::vector<platform::os::DirectoryEntry> out;
  auto entries = platform::os::ListDirectory(folder.empty() ? std::string_view(".") : folder);
  // A folder that can't be listed looks the same as an empty one, so a search carries on past it.
  if (!entries) return out;
  for (auto& entry : *entries)
    if (entry.name != "." && entry.name != "..") out.push_back(std::move(entry));
  return out;
}

// Tests the files inside each subfolder, never those directly in folder. A subfolder's own files
// come first, then everything below it, then its next sibling. out is set only on success.
bool FindFileBelow(std::string_view fileName, const std::string& folder, int depth, std::string& out) {
  if (depth > kFindFileDepth) return false;
  for (const auto& entry : ListFolder(folder)) {
    // Skipping symlinks keeps a link to a parent folder from leading the search round in circles.
    if (!entry.info.isDirectory || entry.info.isSymlink) continue;
    const std::string sub = JoinPath(folder, entry.name);
    for (const auto& file : ListFolder(sub)) {
      if (file.info.isRegular && MatchesFilePattern(fileName, file.name)) {
        out = sub + "/" + file.name;
        return true;
      }
    }
    if (FindFileBelow(fileName, sub, depth + 1, out)) return true;
  }
  return false;
}

// Lists a folder's own files before descending. The start folder has depth 0, and a folder at the
// depth limit still has its files listed. Equal names in different folders are all kept.
void FindFilesIn(std::string_view pattern, const std::string& folder, int depth, BSPPathList& list) {
  const auto entries = ListFolder(folder);
  for (const auto& entry : entries)
    if (entry.info.isRegular && MatchesFilePattern(pattern, entry.name))
      list.entries.push_back({entry.name, folder, JoinPath(folder, entry.name)});
  if (depth == kFindFilesDepth) return;
  for (const auto& entry : entries)
    if (entry.info.isDirectory && !entry.info.isSymlink)
      FindFilesIn(pattern, JoinPath(folder, entry.name), depth + 1, list);
}

}  // namespace

// Only the name counts, ignoring ASCII case: the first entry listed wins, even when the folders
// differ.
bool AddUniqueBSPPath(BSPPathList& list, BSPPathEntry entry) {
  for (const BSPPathEntry& listed : list.entries)
    if (EqualNoCaseAscii(listed.name, entry.name)) return false;
  list.entries.push_back(std::move(entry));
  return true;
}

// "maps/a.bsp" gives "a.bsp" and "maps"; without a separator the whole path is the name and the
// folder is empty. Either pointer may be null.
void SplitBSPPath(std::string_view path, std::string* name, std::string* folder) {
  const size_t cut = path.find_last_of("/\\");
  if (name) *name = std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
  if (folder) *folder = std::string(cut == std::string_view::npos ? std::string_view() : path.substr(0, cut));
}

std::string ResolvedBSPPath(std::string_view path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path native = platform::os::PathCaseResolver().Resolve(path);
  fs::path absolute = fs::absolute(native, error);
  if (error) return native.lexically_normal().string();
  // weakly_canonical accepts a path whose last parts don't exist. If it fails, the absolute path
  // is tidied as text only, without resolving links.
  const fs::path canonical = fs::weakly_canonical(absolute, error);
  return (error ? absolute.lexically_normal() : canonical).string();
}

bool HasNoExtension(std::string_view path) {
  const size_t cut = path.find_last_of("/\\");
  const std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  // Only the last component is searched, so "maps.old/e1m1" has no extension.
  return name.find('.') == std::string_view::npos;
}

bool RelativeBSPPath(std::string_view path, std::string_view folder, std::string& out) {
  if (EqualNoCaseAscii(path, folder)) {
    out.clear();
    return true;
  }
  if (path.size() > folder.size() && path.substr(0, folder.size()) == folder) {
    std::string_view rest = path.substr(folder.size());
    // The match must end at a component boundary: "maps2/a.bsp" is not inside "maps". rest can't
    // be empty here, because path is strictly longer than folder.
    if (!folder.empty() && !IsSeparator(folder.back()) && !IsSeparator(rest.front())) return false;
    if (IsSeparator(rest.front())) rest.remove_prefix(1);
    out = std::string(rest);
    return true;
  }
  return false;
}

int64_t GetOpenFileSize(const platform::os::File& file) { return file.IsOpen() ? file.Size() : -1; }

bool ReadBSPFileSize(std::string_view name, int64_t& size) {
  const platform::os::File file = platform::os::File::Open(name, platform::os::File::Mode::kRead);
  if (!file.IsOpen()) return false;
  size = file.Size();
  return size >= 0;
}

bool ReadWholeFile(std::string_view name, std::vector<uint8_t>& data) {
  auto bytes = platform::os::ReadWholeFile(platform::os::NativePath(name));
  if (!bytes) return false;
  // data keeps its old content when the read fails.
  data = std::move(*bytes);
  return true;
}

bool MatchesFilePattern(std::string_view pattern, std::string_view name) {
  // Iterative match with one step back to the last '*'.
  size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // Lets the star match nothing at first and remembers where to retry. A later star replaces
      // an earlier one, which never needs revisiting.
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      // The star takes one more character and matching restarts after it. For "*ab" against "aab",
      // the first try fails at the second 'a', the star then takes the first 'a', and "ab" fits.
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Unused pattern other than stars is a failure: "a?" doesn't match "a".
  return p == pattern.size();
}

bool FindFileInTree(std::string_view fileName, std::string_view startFolder, std::string& out) {
  // Names are compared with single directory entries, so one holding a separator could not match.
  if (fileName.empty() || fileName.find_first_of("/\\") != std::string_view::npos || fileName == "." ||
      fileName == "..")
    return false;
  // Starting at depth 1 means startFolder's own files are not considered.
  return FindFileBelow(fileName, std::string(startFolder), 1, out);
}

bool FindFilesInTree(std::string_view pattern, std::string_view startFolder, BSPPathList& list) {
  list.entries.clear();
  FindFilesIn(pattern, std::string(startFolder), 0, list);
  return !list.entries.empty();
}

}  // namespace engine
