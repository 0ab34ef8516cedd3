// The model converters' fuzz targets convert each input from memory. What a
// converter still writes (the MDL converter's skin images) goes to a folder
// of this process's own under the engine's private temporary folder, which
// the target empties after every input and which is removed when the
// process ends.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/os/os.h"

// The folder's path, ending in '/'. Held for the whole run (never
// destroyed), so the clean-up at exit can still name it.
inline const std::string& FuzzFolder() {
  static const std::string* folder = [] {
    auto* path = new std::string(platform::os::PrivateTempFolder() + "fuzz-" +
                                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "/");
    std::filesystem::create_directories(*path);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(FuzzFolder(), ignored);
    });
    return path;
  }();
  return *folder;
}

// Removes whatever the last input left in the folder.
inline void EmptyFuzzFolder() {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(FuzzFolder(), ignored))
    std::filesystem::remove_all(entry.path(), ignored);
}
