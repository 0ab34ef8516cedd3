// Starts single modules for the tests of one area, with the very steps of the
// engine's start chains (engine/modules.cpp): started byte, constructor with
// the arguments the chain gives it, error record, core record (and a
// module's own extra steps, such as the image module's sprite link).
#pragma once

#include <initializer_list>
#include <string_view>

namespace testsupport {

// Starts the named modules in the order given; names are those of the
// module table ("basic2d", "text", "image", "sprites", "input", "system",
// "sound", "music", "bitmap", ...). The engine's core record, module table
// (filled when empty) and error record take part; an unknown name fails the
// test.
void StartModules(std::initializer_list<std::string_view> names);

}  // namespace testsupport
