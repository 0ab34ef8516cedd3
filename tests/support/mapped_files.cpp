/*
 * Reads the kernel's list of a process's mappings and reduces it to a set of file names, which the
 * other two functions filter by prefix.
 */
#include "tests/support/mapped_files.h"

#include <fstream>
#include <sstream>

namespace testsupport {

std::set<std::string> MappedFileNames(pid_t pid) {
  // If the list cannot be opened, the loop reads nothing and the set is empty.
  std::ifstream maps(pid == 0 ? std::string("/proc/self/maps") : "/proc/" + std::to_string(pid) + "/maps");
  std::set<std::string> names;
  std::string line;
  while (std::getline(maps, line)) {
    // address perms offset device inode path
    std::istringstream fields(line);
    std::string address, perms, offset, device, inode, path;
    fields >> address >> perms >> offset >> device >> inode >> path;
    // Anonymous mappings have no path, and entries such as [heap] are not files.
    if (path.empty() || path[0] != '/') continue;
    // A library is mapped in several pieces; the set keeps its name once.
    names.insert(path.substr(path.rfind('/') + 1));
  }
  return names;
}

std::set<std::string> MappedWithPrefix(const std::set<std::string>& mapped, const std::set<std::string>& prefixes) {
  std::set<std::string> found;
  for (const std::string& name : mapped)
    for (const std::string& prefix : prefixes)
      if (name.compare(0, prefix.size(), prefix) == 0) found.insert(name);
  return found;
}

std::set<std::string> OwnModulesLoaded() {
  return MappedWithPrefix(MappedFileNames(),
                          {"vantrel-audio.so", "vantrel-media.so", "vantrel-dialog.so", "vantrel-fonts.so"});
}

}  // namespace testsupport
