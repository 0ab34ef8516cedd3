// Letter case of ASCII text. The engine's names (files, archive members,
// textures, shaders, fonts, remote files) compare ignoring it; other bytes
// compare as they are, whatever the locale.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

constexpr bool EqualNoCaseAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

constexpr bool StartsWithNoCaseAscii(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualNoCaseAscii(text.substr(0, prefix.size()), prefix);
}

constexpr bool EndsWithNoCaseAscii(std::string_view text, std::string_view ending) {
  return text.size() >= ending.size() && EqualNoCaseAscii(text.substr(text.size() - ending.size()), ending);
}

}  // namespace engine
