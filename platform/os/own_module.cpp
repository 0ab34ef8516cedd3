#include "platform/os/own_module.h"

#include <dlfcn.h>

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

const void* LoadOwnModule(const char* fileName, const char* entry, uint32_t version, TraceArea area) {
  // The program's own folder only: a bare name would have dlopen search the
  // library path, which the environment can point anywhere.
  if (std::strchr(fileName, '/') != nullptr) return Refuse(fileName, area, "a module's name holds no folder");
  const std::string program = ProgramPath();
  const size_t slash = program.rfind('/');
  if (program.empty() || program[0] != '/' || slash == std::string::npos)
    return Refuse(fileName, area, "the program's folder is not known");
  std::string path = program.substr(0, slash + 1) + fileName;
  // A program built against the installed engine has no modules beside it.
  if (!FileExists(path)) {
    const std::string installed = InstalledFolder() + fileName;
    if (installed[0] == '/' && FileExists(installed)) path = installed;
  }
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* why = dlerror();
    return Refuse(fileName, area, why ? why : "dlopen failed");
  }
  using Entry = const void* (*)();
  auto table_of = reinterpret_cast<Entry>(dlsym(module, entry));
  const void* table = table_of ? table_of() : nullptr;
  if (table == nullptr) {
    dlclose(module);
    return Refuse(fileName, area, std::string("no entry ") + entry);
  }
  uint32_t given = 0;
  std::memcpy(&given, table, sizeof given);
  if (given != version) {
    dlclose(module);
    return Refuse(fileName, area,
                  "version " + std::to_string(given) + ", this program needs " + std::to_string(version));
  }
  // The module stays for the life of the process: its libraries keep
  // threads and handlers that do not survive an unload.
  return table;
}

}  // namespace platform::os
