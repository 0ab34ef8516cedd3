// Points entries of the module table at functions that record their names,
// so that tests can check the order in which the engine calls them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

namespace testsupport {

// The names recorded so far, in call order.
inline std::vector<std::string>& RecordedCalls() {
  static std::vector<std::string> calls;
  return calls;
}

template <size_t N>
struct EntryName {
  constexpr EntryName(const char (&text)[N]) { std::copy_n(text, N, value); }
  char value[N];
};

// The entry records its name and returns a zero value.
template <EntryName N, typename R, typename... A>
void Record(R (*&slot)(A...)) {
  slot = [](A...) -> R {
    RecordedCalls().emplace_back(N.value);
    if constexpr (!std::is_void_v<R>) return R{};
  };
}

}  // namespace testsupport

#define RECORD(slot, name) ::testsupport::Record<name>(slot)
