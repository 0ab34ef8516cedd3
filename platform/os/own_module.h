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

// Loads fileName from the folder of the running program, or where it is not
// there from the folder the engine was installed to (never from a search
// path, nor from a folder the environment names), and returns the table its
// entry gives. Null when the module cannot be loaded, lacks the entry or
// gives another version; the reason goes to the area's trace as
// "cannot load <fileName>: <reason>".
const void* LoadOwnModule(const char* fileName, const char* entry, uint32_t version, TraceArea area);

}  // namespace platform::os
