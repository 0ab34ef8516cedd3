#include "platform/os/own_module.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "platform/os/files.h"
#include "platform/os/os.h"

namespace platform::os {

namespace {

const void* Refuse(const char* fileName, TraceArea area, const std::string& reason) {
  Trace(area, std::string("cannot load ") + fileName + ": " + reason);
  return nullptr;
}

}  // namespace

namespace {

// The module's table from the file at path, or null with the reason.
const void* LoadFrom(const std::string& path, const char* entry, uint32_t version, std::string* why) {
  if (!FileExists(path)) {
    struct stat folder {};
    *why = stat(path.substr(0, path.rfind('/') + 1).c_str(), &folder) == 0 && S_ISDIR(folder.st_mode)
               ? "not there"
               : "no such folder";
    return nullptr;
  }
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* error = dlerror();
    *why = error ? error : "dlopen failed";
    return nullptr;
  }
  using Entry = const void* (*)();
  auto table_of = reinterpret_cast<Entry>(dlsym(module, entry));
  const void* table = table_of ? table_of() : nullptr;
  if (table == nullptr) {
    dlclose(module);
    *why = std::string("no entry ") + entry;
    return nullptr;
  }
  uint32_t given = 0;
  std::memcpy(&given, table, sizeof given);
  if (given != version) {
    dlclose(module);
    *why = "version " + std::to_string(given) + ", this program needs " + std::to_string(version);
    return nullptr;
  }
  // The module stays for the life of the process: its libraries keep
  // threads and handlers that do not survive an unload.
  return table;
}

}  // namespace

const void* LoadOwnModule(const char* fileName, const char* entry, uint32_t version, TraceArea area) {
  // Named folders only: a bare name would have dlopen search the library
  // path, which the environment can point anywhere.
  if (std::strchr(fileName, '/') != nullptr) return Refuse(fileName, area, "a module's name holds no folder");
  // Each folder in turn, until one holds a module that loads; the trace
  // names every folder tried and why it was passed over.
  std::string refusals;
  for (const std::string& folder : EngineFolders()) {
    std::string why;
    if (folder.empty() || folder[0] != '/') {
      why = "not a folder the program can name (the program's folder is not known)";
    } else if (const void* table = LoadFrom(folder + fileName, entry, version, &why)) {
      return table;
    }
    refusals += (refusals.empty() ? "" : "; ") + folder + ": " + why;
  }
  return Refuse(fileName, area, refusals);
}

namespace {
MissingModuleHandler g_missingModuleHandler = nullptr;
}

void SetMissingModuleHandler(MissingModuleHandler handler) { g_missingModuleHandler = handler; }

void ReportMissingModule(const char* where) {
  if (g_missingModuleHandler != nullptr) g_missingModuleHandler(where);
}

}  // namespace platform::os
