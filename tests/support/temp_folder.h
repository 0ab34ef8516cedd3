// A new folder of the test's own under the system's temporary folder, with
// a unique name (stem-XXXXXX), removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace testsupport {

// Makes the folder (mode 0700); fails the test and returns an empty path
// when it cannot.
std::filesystem::path MakeTempFolder(std::string_view stem);

class TempFolder {
 public:
  explicit TempFolder(std::string_view stem) : path_(MakeTempFolder(stem)) {}
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of a file of the folder.
  std::string File(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace testsupport
