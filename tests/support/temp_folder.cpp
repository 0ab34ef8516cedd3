/*
 * Makes uniquely named test folders with mkdtemp, which writes the final name into the pattern,
 * and deletes them with their contents.
 */
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace testsupport {

std::filesystem::path MakeTempFolder(std::string_view stem) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a folder like " << pattern;
    return {};
  }
  return pattern;
}

TempFolder::~TempFolder() {
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

}  // namespace testsupport
