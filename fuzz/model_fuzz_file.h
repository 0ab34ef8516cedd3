// The model converters read files by name: each fuzz input is written to a
// file of this process's own folder under the engine's private temporary
// folder first.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os/os.h"

inline std::string FuzzFolder() {
  static const std::string folder = [] {
    std::string path = platform::os::PrivateTempFolder() + "fuzz-" +
                       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "/";
    std::filesystem::create_directories(path);
    return path;
  }();
  return folder;
}

inline std::string WriteFuzzFile(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = FuzzFolder() + name;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) std::abort();
  return path;
}
