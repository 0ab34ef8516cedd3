// The program's own loadable modules. The code that faces a system library
// the program needs only now and then (sound, music, dialogs) is built into a
// module of its own, which the platform loads the first time the program
// asks for it: until then neither the module nor the libraries it links are
// mapped, and their threads and memory cost nothing.
//
// A module exports one C entry that returns its table of functions; every
// table starts with its version (a uint32_t), which must be the one its
// caller was built with.
#pragma once

#include <cstdint>

#include "platform/os/trace.h"

namespace platform::os {

// Loads fileName from the first of the engine's folders (EngineFolders,
// os.h: the running program's folder, the installed package's it was built
// against, the folder the engine was configured for) that holds a module of
// that name that loads, gives the entry and has the version; never from a
// search path, nor from a folder the environment names. Returns the table
// the entry gives, or null when no folder holds such a module: then one
// line goes to the area's trace, "cannot load <fileName>: " followed by
// each folder searched and why it was passed over
// ("/opt/x/bin/: not there; /usr/local/lib/vantrel/: no entry ...").
const void* LoadOwnModule(const char* fileName, const char* entry, uint32_t version, TraceArea area);

// A service a program reaches without an engine command in between (dialogs
// and message boxes) tells here that a call failed because its module cannot
// be loaded, naming the call; the engine sets the handler, which records its
// run-time error. Unset, nothing is told.
using MissingModuleHandler = void (*)(const char* where);
void SetMissingModuleHandler(MissingModuleHandler handler);
void ReportMissingModule(const char* where = __builtin_FUNCTION());

}  // namespace platform::os
