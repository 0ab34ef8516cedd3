// The registry export text format: reading (UTF-8 or UTF-16 with a byte-order
// mark), writing (UTF-8), and the Windows-1252 conversions at its boundary.
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Vendor]
//   "Count"=dword:0000000a
//   "Path"="C:\\Program Files\\\"quoted\""
//   @="the default value"
//   "Other"=hex(2):25,00,00,00

#include "platform/os/text_encoding.h"
#include "platform/registry/registry.h"

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <utility>

namespace platform::registry {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr char32_t kReplacement = 0xFFFD;
// A binary file would give a message for every line: the first few tell enough.
constexpr std::size_t kMaxMessages = 10;

using platform::os::AppendUtf8;

// Decodes the UTF-8 character at `pos` and moves past it. Bytes that do not
// form a character (overlong forms and surrogates included) give U+FFFD and
// clear `valid`; the next character starts at the first byte that broke it.
char32_t DecodeUtf8(std::string_view s, std::size_t& pos, bool& valid) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char first = byte(pos);
  if (first < 0x80) {
    ++pos;
    return first;
  }
  std::size_t length = 0;
  char32_t c = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
    c = first & 0x1F;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    c = first & 0x0F;
    if (first == 0xE0) low = 0xA0;
    if (first == 0xED) high = 0x9F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    c = first & 0x07;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;
  } else {
    ++pos;
    valid = false;
    return kReplacement;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (pos + i >= s.size() || byte(pos + i) < low || byte(pos + i) > high) {
      pos += i;
      valid = false;
      return kReplacement;
    }
    c = (c << 6) | (byte(pos + i) & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  pos += length;
  return c;
}

// Decodes the UTF-16 character at `pos` and moves past it; a lone surrogate
// gives U+FFFD and clears `valid`.
char32_t DecodeUtf16(const std::u16string& units, std::size_t& pos, bool& valid) {
  const char32_t unit = units[pos++];
  if (unit < 0xD800 || unit > 0xDFFF) return unit;
  if (unit <= 0xDBFF && pos < units.size() && units[pos] >= 0xDC00 && units[pos] <= 0xDFFF) {
    return 0x10000 + ((unit - 0xD800) << 10) + (units[pos++] - 0xDC00);
  }
  valid = false;
  return kReplacement;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string units;
  bool valid = true;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = DecodeUtf8(text, pos, valid);
    if (c >= 0x10000) {
      units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      units += static_cast<char16_t>(c);
    }
  }
  return units;
}

// Collects messages, at most kMaxMessages of them, then a count of the rest.
struct Reporter {
  std::string_view file;
  std::vector<std::string>& messages;
  std::size_t untold = 0;

  void Add(std::size_t line, std::string_view what) {
    if (messages.size() >= kMaxMessages) {
      ++untold;
      return;
    }
    messages.push_back(std::string(file) + ":" + std::to_string(line) + ": " + std::string(what));
  }
  void Finish() {
    if (untold > 0) {
      messages.push_back(std::string(file) + ": further problems not shown: " + std::to_string(untold));
    }
  }
};

// The file's text as UTF-8, from UTF-8 or from UTF-16 with a byte-order mark.
// Characters that cannot be decoded become U+FFFD; `bad_lines` receives the
// numbers of the lines that hold any, in order.
std::string DecodeFileText(std::string_view bytes, std::vector<std::size_t>& bad_lines) {
  const auto starts_with = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
  std::string text;
  std::size_t line = 1;
  bool line_valid = true;
  const auto add = [&](char32_t c) {
    AppendUtf8(text, c);
    if (c == '\n') {
      if (!line_valid) bad_lines.push_back(line);
      line_valid = true;
      ++line;
    }
  };

  if (starts_with("\xFF\xFE") || starts_with("\xFE\xFF")) {
    const bool big_endian = bytes[0] == '\xFE';
    std::u16string units;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const auto b0 = static_cast<unsigned char>(bytes[i]);
      const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
      units += static_cast<char16_t>(big_endian ? (b0 << 8) | b1 : (b1 << 8) | b0);
    }
    for (std::size_t pos = 0; pos < units.size();) add(DecodeUtf16(units, pos, line_valid));
    if (bytes.size() % 2 != 0) line_valid = false;  // half a character at the end
  } else {
    if (starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    for (std::size_t pos = 0; pos < bytes.size();) add(DecodeUtf8(bytes, pos, line_valid));
  }
  if (!line_valid) bad_lines.push_back(line);
  return text;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lower(std::string_view s) {
  std::string lower(s);
  for (char& c : lower) c = AsciiLower(c);
  return lower;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

bool StartsWithIgnoreCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualsIgnoreCase(s.substr(0, prefix.size()), prefix);
}

// Number of leading key names two paths share.
std::size_t CommonPrefix(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && EqualsIgnoreCase(a[n], b[n])) ++n;
  return n;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = AsciiLower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads 1..max_digits hex digits making up all of `s`.
bool ParseHexNumber(std::string_view s, std::size_t max_digits, std::uint32_t& value) {
  if (s.empty() || s.size() > max_digits) return false;
  value = 0;
  for (char c : s) {
    const int digit = HexDigit(c);
    if (digit < 0) return false;
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  return true;
}

// Reads a quoted string starting at s[pos] == '"' with the escapes \\ and \";
// on success `pos` is just past the closing quote.
bool ReadQuoted(std::string_view s, std::size_t& pos, std::string& out) {
  if (pos >= s.size() || s[pos] != '"') return false;
  for (++pos; pos < s.size(); ++pos) {
    const char c = s[pos];
    if (c == '"') {
      ++pos;
      return true;
    }
    if (c == '\\') {
      if (pos + 1 >= s.size() || (s[pos + 1] != '\\' && s[pos + 1] != '"')) return false;
      ++pos;
    }
    out += s[pos];
  }
  return false;
}

void AppendQuoted(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
}

// Reads "hex:..." or "hex(N):..." data: the type number (3, binary, for plain
// "hex") and the comma-separated bytes.
bool ParseHexData(std::string_view data, std::uint32_t& type, std::string& bytes) {
  std::size_t pos = 3;  // past "hex"
  type = 3;
  if (pos < data.size() && data[pos] == '(') {
    const std::size_t close = data.find(')', pos);
    if (close == std::string_view::npos || !ParseHexNumber(data.substr(pos + 1, close - pos - 1), 8, type)) {
      return false;
    }
    pos = close + 1;
  }
  if (pos >= data.size() || data[pos] != ':') return false;
  std::string_view list = Trim(data.substr(pos + 1));
  bytes.clear();
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view token = Trim(list.substr(0, comma));
    std::uint32_t byte = 0;
    if (!ParseHexNumber(token, 2, byte)) return false;
    bytes += static_cast<char>(byte);
    if (comma == std::string_view::npos) break;
    list = Trim(list.substr(comma + 1));  // a comma at the very end is allowed
  }
  return true;
}

// A string value stored as hex(1): UTF-16LE text, ending at its terminator.
std::string StringFromHex(std::string_view bytes) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto unit =
        static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
    if (unit == 0) break;
    units += unit;
  }
  std::string text;
  bool valid = true;
  for (std::size_t pos = 0; pos < units.size();) AppendUtf8(text, DecodeUtf16(units, pos, valid));
  return text;
}

void AppendHexByte(std::string& out, unsigned value) {
  constexpr char kDigits[] = "0123456789abcdef";
  out += kDigits[(value >> 4) & 0xF];
  out += kDigits[value & 0xF];
}

// A string that holds a line break cannot be written between quotes without
// breaking the file's lines: it is written as hex(1), UTF-16LE with its
// terminator, which is how the format stores any string.
void AppendStringData(std::string& out, std::string_view text) {
  if (text.find_first_of("\r\n") == std::string_view::npos) {
    AppendQuoted(out, text);
    return;
  }
  out += "hex(1):";
  for (char16_t unit : Utf8ToUtf16(text)) {
    AppendHexByte(out, unit & 0xFF);
    out += ',';
    AppendHexByte(out, unit >> 8);
    out += ',';
  }
  out += "00,00";
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

class Parser {
 public:
  Parser(Root root, Reporter& report, FileContents& out) : root_(root), report_(report), out_(out) {}

  void Run(const std::vector<std::string_view>& lines, const std::vector<std::size_t>& bad_lines) {
    bool first = true;
    auto next_bad = bad_lines.begin();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      for (; next_bad != bad_lines.end() && *next_bad <= i + 1; ++next_bad) {
        report_.Add(*next_bad, "characters that are not valid text were read as U+FFFD");
      }
      const std::string_view line = Trim(lines[i]);
      if (line.empty() || line.front() == ';') continue;  // blank lines and comments
      const bool key_or_value = line.front() == '[' || line.front() == '"' || line.front() == '@';
      if (first) {
        first = false;
        if (line == kHeader) continue;
        report_.Add(i + 1, key_or_value ? "the file does not start with \"Windows Registry Editor Version 5.00\""
                                        : "not the header line \"Windows Registry Editor Version 5.00\"; line skipped");
        if (!key_or_value) continue;
      }
      if (line.front() == '[') {
        KeyLine(line, i + 1);
      } else if (key_or_value) {
        ValueLine(lines, i);
      } else {
        report_.Add(i + 1, "neither a key nor a value; line skipped");
      }
    }
    for (; next_bad != bad_lines.end(); ++next_bad) {  // half a character after the last line
      report_.Add(*next_bad, "characters that are not valid text were read as U+FFFD");
    }
  }

 private:
  static constexpr std::size_t kNoKey = static_cast<std::size_t>(-1);

  void KeyLine(std::string_view line, std::size_t number) {
    key_ = kNoKey;
    in_bad_key_ = true;  // until the line proves good: its values go with it
    if (line.size() < 2 || line.back() != ']') {
      report_.Add(number, "key line without a closing ']'; the key and its values are skipped");
      return;
    }
    std::string_view inner = line.substr(1, line.size() - 2);
    std::vector<std::string> names;
    while (true) {
      const std::size_t slash = inner.find('\\');
      if (!inner.substr(0, slash).empty()) names.emplace_back(inner.substr(0, slash));
      if (slash == std::string_view::npos) break;
      inner.remove_prefix(slash + 1);
    }
    if (names.empty() || !EqualsIgnoreCase(names.front(), RootName(root_))) {
      report_.Add(number, "key not below " + std::string(RootName(root_)) + "; the key and its values are skipped");
      return;
    }
    names.erase(names.begin());
    key_ = FindOrAddKey(std::move(names));
    in_bad_key_ = false;
  }

  // The parser keeps its own indexes by lower-case name so that even a huge
  // file is read in linear time.

  // The key's index in out_.keys, appending it when new. Each name takes the
  // spelling it was first seen with at its place in the tree.
  std::size_t FindOrAddKey(std::vector<std::string> names) {
    std::string path;  // lower case, '\' between names (no name holds one)
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) path += '\\';
      path += Lower(names[i]);
      names[i] = spelling_.try_emplace(path, names[i]).first->second;
    }
    const auto [found, added] = key_index_.try_emplace(path, out_.keys.size());
    if (added) {
      out_.keys.push_back(FileKey{std::move(names), {}});
      value_index_.emplace_back();
    }
    return found->second;
  }

  // Same as PutFileValue.
  void PutValue(std::size_t key, FileValue value) {
    std::vector<FileValue>& values = out_.keys[key].values;
    const auto [found, added] = value_index_[key].try_emplace(Lower(value.name), values.size());
    if (added) {
      values.push_back(std::move(value));
    } else {
      value.name = std::move(values[found->second].name);
      values[found->second] = std::move(value);
    }
  }

  // Reads the value line lines[i]; "hex" data may go on over the following
  // lines, each but the last ending in '\', and `i` moves past them.
  void ValueLine(const std::vector<std::string_view>& lines, std::size_t& i) {
    const std::size_t number = i + 1;
    const std::string_view line = Trim(lines[i]);
    FileValue value;
    std::size_t pos = 1;  // past '@'
    if (line.front() == '"') {
      pos = 0;
      if (!ReadQuoted(line, pos, value.name)) {
        return Skip(number, "value name without a closing quote or with a bad escape");
      }
    }
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    if (pos >= line.size() || line[pos] != '=') return Skip(number, "no '=' after the value name");
    const std::string_view data = Trim(line.substr(pos + 1));

    if (StartsWithIgnoreCase(data, "hex")) {
      std::string joined(data);
      while (!joined.empty() && joined.back() == '\\' && i + 1 < lines.size()) {
        const std::string_view next = Trim(lines[i + 1]);
        if (next.empty() || next.front() == '[' || next.front() == '"' || next.front() == '@') break;
        joined.pop_back();
        joined += next;
        ++i;
      }
      std::uint32_t type = 0;
      std::string bytes;
      if (!ParseHexData(joined, type, bytes)) return Skip(number, "bad hex value data");
      if (type == static_cast<std::uint32_t>(ValueType::String)) {
        value.kind = FileValueKind::String;
        value.text = StringFromHex(bytes);
      } else {
        value.kind = FileValueKind::Other;  // kept as written
        value.text = std::move(joined);
      }
    } else if (StartsWithIgnoreCase(data, "dword:")) {
      value.kind = FileValueKind::Dword;
      if (!ParseHexNumber(data.substr(6), 8, value.dword)) {
        return Skip(number, "dword value is not 1 to 8 hex digits");
      }
    } else if (!data.empty() && data.front() == '"') {
      value.kind = FileValueKind::String;
      pos = 0;
      if (!ReadQuoted(data, pos, value.text) || pos != data.size()) {
        return Skip(number, "string value without a closing quote, with a bad escape or with text after it");
      }
      value.text.resize(std::min(value.text.size(), value.text.find('\0')));  // a string ends at a 0
    } else {
      return Skip(number, "value data is neither a string, dword: nor hex:");
    }

    if (key_ == kNoKey) {
      if (!in_bad_key_) report_.Add(number, "value before any key; line skipped");
      return;
    }
    PutValue(key_, std::move(value));
  }

  void Skip(std::size_t number, std::string_view why) {
    if (in_bad_key_) return;  // already reported with its key
    report_.Add(number, std::string(why) + "; line skipped");
  }

  Root root_;
  Reporter& report_;
  FileContents& out_;
  std::size_t key_ = kNoKey;  // index of the key the value lines belong to
  bool in_bad_key_ = false;
  std::unordered_map<std::string, std::size_t> key_index_;                 // path -> index in out_.keys
  std::unordered_map<std::string, std::string> spelling_;                  // path -> spelling of its last name
  std::vector<std::unordered_map<std::string, std::size_t>> value_index_;  // per key: name -> index
};

}  // namespace

std::string_view RootName(Root root) { return root == Root::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER"; }

std::string Windows1252ToUtf8(std::string_view text) { return os::Windows1252ToUtf8(text); }

std::string Utf8ToWindows1252(std::string_view text) { return os::Utf8ToWindows1252(text, '?'); }

FileContents ParseRegistryFile(std::string_view bytes, Root root, std::string_view file_name) {
  FileContents contents;
  Reporter report{file_name, contents.messages};
  std::vector<std::size_t> bad_lines;
  const std::string text = DecodeFileText(bytes, bad_lines);
  Parser(root, report, contents).Run(SplitLines(text), bad_lines);
  report.Finish();
  return contents;
}

std::string FormatRegistryFile(const FileContents& contents, Root root) {
  std::string out(kHeader);
  out += "\n\n";
  for (const FileKey& key : contents.keys) {
    out += '[';
    out += RootName(root);
    for (const std::string& name : key.path) {
      out += '\\';
      out += name;
    }
    out += "]\n";
    for (const FileValue& value : key.values) {
      if (value.name.empty()) {
        out += '@';
      } else {
        AppendQuoted(out, value.name);
      }
      out += '=';
      switch (value.kind) {
        case FileValueKind::String: AppendStringData(out, value.text); break;
        case FileValueKind::Dword:
          out += "dword:";
          for (int shift = 24; shift >= 0; shift -= 8) AppendHexByte(out, (value.dword >> shift) & 0xFF);
          break;
        case FileValueKind::Other: out += value.text; break;
      }
      out += '\n';
    }
    out += '\n';
  }
  return out;
}

const FileKey* FindFileKey(const FileContents& contents, const std::vector<std::string>& path) {
  for (const FileKey& key : contents.keys) {
    if (key.path.size() == path.size() && CommonPrefix(key.path, path) == path.size()) return &key;
  }
  return nullptr;
}

FileKey* FindFileKey(FileContents& contents, const std::vector<std::string>& path) {
  return const_cast<FileKey*>(FindFileKey(std::as_const(contents), path));
}

const FileValue* FindFileValue(const FileKey& key, std::string_view name) {
  for (const FileValue& value : key.values) {
    if (EqualsIgnoreCase(value.name, name)) return &value;
  }
  return nullptr;
}

bool FileKeyExists(const FileContents& contents, const std::vector<std::string>& path) {
  if (path.empty()) return true;
  for (const FileKey& key : contents.keys) {
    if (CommonPrefix(key.path, path) == path.size()) return true;
  }
  return false;
}

FileKey& AddFileKey(FileContents& contents, const std::vector<std::string>& path) {
  if (FileKey* key = FindFileKey(contents, path)) return *key;
  // The stored keys agree on the spelling of the keys they share, so the one
  // sharing the most names with the new path gives all the spellings needed.
  FileKey added{path, {}};
  std::size_t longest = 0;
  for (const FileKey& key : contents.keys) {
    const std::size_t shared = CommonPrefix(key.path, path);
    if (shared > longest) {
      longest = shared;
      std::copy(key.path.begin(), key.path.begin() + static_cast<std::ptrdiff_t>(shared), added.path.begin());
    }
  }
  contents.keys.push_back(std::move(added));
  return contents.keys.back();
}

void PutFileValue(FileKey& key, FileValue value) {
  for (FileValue& stored : key.values) {
    if (EqualsIgnoreCase(stored.name, value.name)) {
      value.name = std::move(stored.name);
      stored = std::move(value);
      return;
    }
  }
  key.values.push_back(std::move(value));
}

}  // namespace platform::registry
