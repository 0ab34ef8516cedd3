// A registry folder of the test's own: ZORBO_REGISTRY_DIR points at a new
// temporary folder for the life of the object.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry/registry.h"

namespace savertest {

class RegistryFolder {
 public:
  RegistryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-registry-XXXXXX").string();
    if (mkdtemp(pattern.data())) folder_ = pattern;
    setenv("ZORBO_REGISTRY_DIR", folder_.c_str(), 1);
  }
  ~RegistryFolder() {
    unsetenv("ZORBO_REGISTRY_DIR");
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  const std::string& folder() const { return folder_; }
  std::string CurrentUserFile() const { return folder_ + "/HKEY_CURRENT_USER.reg"; }
  bool HasCurrentUserFile() const { return std::filesystem::exists(CurrentUserFile()); }

  std::string CurrentUserText() const {
    std::ifstream in(CurrentUserFile(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Writes the current user's file: one key with the given lines under it.
  void WriteCurrentUser(const std::string& keyPath, const std::vector<std::string>& lines) const {
    std::ofstream out(CurrentUserFile(), std::ios::binary);
    out << "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\" << keyPath << "]\n";
    for (const auto& line : lines) out << line << "\n";
  }

  // The values of one key of the current user's file, in file order.
  std::vector<platform::registry::FileValue> ValuesOf(const std::string& keyPath) const {
    using namespace platform::registry;
    FileContents contents = ParseRegistryFile(CurrentUserText(), Root::CurrentUser, "test");
    std::vector<std::string> wanted;
    size_t start = 0;
    for (;;) {
      size_t slash = keyPath.find('\\', start);
      wanted.push_back(keyPath.substr(start, slash - start));
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    for (const FileKey& key : contents.keys)
      if (key.path == wanted) return key.values;
    return {};
  }

 private:
  std::string folder_;
};

}  // namespace savertest
