// Strings of the engine's allocator, as the commands that return strings and
// the run time of compiled programs hand them out: zero-terminated blocks
// that the caller owns and gives back through the same allocator.
#pragma once

#include <cstdint>
#include <string_view>

namespace engine {

// A new string holding text, in a zero-filled block of at least capacity
// bytes (and always room for the text and its terminator); null when the
// block cannot be had.
char* NewEngineString(std::string_view text, uint64_t capacity = 0);
// Gives a string back (null: nothing to do).
void FreeEngineString(char* text);

}  // namespace engine
