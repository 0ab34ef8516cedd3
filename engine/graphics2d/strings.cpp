#include "engine/graphics2d/strings.h"

#include <locale.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/file_services.h"

namespace engine::strings {

namespace {

char* g_work = nullptr;
uint32_t g_capacity = 0;
CoreData* g_core = nullptr;
// The tokens' own copy of the text given to FirstToken, and where the next
// token search starts in it (strtok's saved place). Keeping a copy lets the
// caller free or replace its text between the calls.
std::string g_tokenText;
size_t g_tokenNext = 0;
bool g_tokenMore = false;

// The smallest work buffer ever made: the longest result of the number
// builders (the bit string's 33 characters and its terminator) fits, also
// after a copy remade the buffer for a short source.
constexpr uint32_t kWorkBufferMinimum = 256;
static_assert(kWorkBufferMinimum >= 34, "the bit string must fit the work buffer");

using Allocator = void (*)(char**, uint32_t);

Allocator TheAllocator() {
  if (g_core != nullptr && g_core->allocateString != nullptr) return g_core->allocateString;
  return AllocateEngineString;
}

void FreePrevious(char* previous) {
  if (previous != nullptr) TheAllocator()(&previous, 0);
}

// Copies the work buffer's string into a new engine string, then frees the
// string the caller held. The arguments (which may be that same string) have
// all been read by then.
char* ReturnTextString(char* previous) {
  char* result = nullptr;
  if (g_work != nullptr) {
    const size_t length = strlen(g_work);
    TheAllocator()(&result, static_cast<uint32_t>(length + 1));
    if (result != nullptr) memcpy(result, g_work, length + 1);
  }
  FreePrevious(previous);
  return result;
}

// Copies a source (null = empty) into the work buffer, growing it first.
bool CopyToWork(const char* text) {
  if (text == nullptr) text = "";
  const size_t length = strlen(text);
  if (length >= UINT32_MAX - 1) return false;
  EnsureWorkBuffer(static_cast<uint32_t>(length + 1));
  if (g_work == nullptr) return false;
  memcpy(g_work, text, length + 1);
  return true;
}

char* Formatted(char* previous, const char* format, auto value) {
  if (g_work != nullptr) snprintf(g_work, g_capacity, format, value);
  return ReturnTextString(previous);
}

// Numbers are printed and read in the C locale, whatever locale the process
// runs in.
char* FormattedReal(char* previous, double value, int precision) {
  if (g_work != nullptr) {
    const auto result = std::to_chars(g_work, g_work + g_capacity - 1, value, std::chars_format::general, precision);
    *(result.ec == std::errc{} ? result.ptr : g_work) = 0;
  }
  return ReturnTextString(previous);
}

double CLocaleStrtod(const char* text) {
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (cLocale == static_cast<locale_t>(0)) return strtod(text, nullptr);
  return strtod_l(text, nullptr, cLocale);
}

}  // namespace

void CreateWorkBuffer() { EnsureWorkBuffer(256); }

void FreeWorkBuffer() {
  free(g_work);
  g_work = nullptr;
  g_capacity = 0;
}

void EnsureWorkBuffer(uint32_t request) {
  request = std::clamp(request, kWorkBufferMinimum, UINT32_MAX - 1);
  if (g_work != nullptr && g_capacity >= request) return;
  free(g_work);
  g_work = static_cast<char*>(calloc(static_cast<size_t>(request) + 1, 1));
  g_capacity = g_work != nullptr ? request + 1 : 0;
}

uint32_t WorkBufferCapacity() { return g_capacity; }
bool WorkBufferExists() { return g_work != nullptr; }
void SetStringCore(CoreData* core) { g_core = core; }

int32_t GetAsciiCode(const char* text) { return text != nullptr ? static_cast<uint8_t>(text[0]) : 0; }

int32_t StringLength(const char* text) { return text != nullptr ? static_cast<int32_t>(strlen(text)) : 0; }

char* MakeCharString(char* previous, int32_t code) {
  if (g_work != nullptr) {
    g_work[0] = static_cast<char>(code & 0xFF);
    g_work[1] = 0;
  }
  return ReturnTextString(previous);
}

char* MakeBinaryString(char* previous, int32_t value) {
  if (g_work != nullptr) {
    const uint32_t bits = static_cast<uint32_t>(value);
    g_work[0] = '%';
    uint32_t mask = 0x80000000u;
    for (int i = 1; i <= 32; ++i, mask >>= 1) g_work[i] = (bits & mask) != 0 ? '1' : '0';
    g_work[33] = 0;
  }
  return ReturnTextString(previous);
}

char* MakeHexString(char* previous, int32_t value) {
  return Formatted(previous, "%X", static_cast<unsigned>(static_cast<uint32_t>(value)));
}
char* IntegerToString(char* previous, int32_t value) { return Formatted(previous, "%d", static_cast<int>(value)); }
char* FloatToString(char* previous, float value) { return FormattedReal(previous, static_cast<double>(value), 12); }
char* DoubleToString(char* previous, double value) { return FormattedReal(previous, value, 16); }

float StringToFloat(const char* text) { return text != nullptr ? static_cast<float>(CLocaleStrtod(text)) : 0.0f; }
float StringToFloatAlt(const char* text) { return StringToFloat(text); }
int64_t StringToInteger64(const char* text) { return text != nullptr ? atoll(text) : 0; }

namespace {

// The builders over a copied source: the source goes into the work buffer,
// edit changes it there (given its length), and the result is returned.
template <typename Edit>
char* EditedCopy(char* previous, const char* text, Edit edit) {
  if (!CopyToWork(text)) {
    FreePrevious(previous);
    return nullptr;
  }
  edit(static_cast<uint32_t>(strlen(g_work)));
  return ReturnTextString(previous);
}

}  // namespace

char* LeftString(char* previous, const char* text, int32_t n) {
  return EditedCopy(previous, text, [n](uint32_t length) {
    if (n <= 0)
      g_work[0] = 0;
    else if (static_cast<uint32_t>(n) < length)
      g_work[n] = 0;
  });
}

char* RightString(char* previous, const char* text, int32_t n) {
  return EditedCopy(previous, text, [n](uint32_t length) {
    if (n <= 0)
      g_work[0] = 0;
    else if (static_cast<uint32_t>(n) < length)
      memmove(g_work, g_work + (length - static_cast<uint32_t>(n)), static_cast<size_t>(n) + 1);
  });
}

char* MidString(char* previous, const char* text, int32_t n) {
  return EditedCopy(previous, text, [n](uint32_t length) {
    const uint32_t position = static_cast<uint32_t>(n);
    if (position == 0 || position > length) {
      g_work[0] = 0;
    } else {
      g_work[0] = g_work[position - 1];
      g_work[1] = 0;
    }
  });
}

char* LowerString(char* previous, const char* text) {
  return EditedCopy(previous, text, [](uint32_t) {
    for (char* c = g_work; *c != 0; ++c)
      if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
  });
}

char* UpperString(char* previous, const char* text) {
  return EditedCopy(previous, text, [](uint32_t) {
    for (char* c = g_work; *c != 0; ++c)
      if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
  });
}

char* SpaceString(char* previous, int32_t n) {
  FreePrevious(previous);
  char* result = nullptr;
  if (n < 0) {
    TheAllocator()(&result, 2);  // two zero bytes
    return result;
  }
  TheAllocator()(&result, static_cast<uint32_t>(n) + 1);
  if (result != nullptr) {
    memset(result, ' ', static_cast<size_t>(n));
    result[n] = 0;
  }
  return result;
}

int32_t AppendString(char* destination, const char* source) {
  if (source == nullptr) source = "";
  if (destination != nullptr) strcat(destination, source);
  return static_cast<int32_t>(strlen(source)) + 1;
}

char* ReverseString(char* text) {
  if (text == nullptr) return nullptr;
  size_t length = strlen(text);
  for (size_t i = 0; i < length / 2; ++i) {
    const char c = text[i];
    text[i] = text[length - 1 - i];
    text[length - 1 - i] = c;
  }
  return text;
}

int32_t FindFirstChar(const char* text, const char* characters) {
  if (text == nullptr) text = "";
  if (characters == nullptr) characters = "";
  const char* found = strchr(text, characters[0]);
  return found != nullptr ? static_cast<int32_t>(found - text) + 1 : 0;
}

int32_t FindLastChar(const char* text, const char* characters) {
  if (text == nullptr) text = "";
  if (characters == nullptr) characters = "";
  const char* found = strrchr(text, characters[0]);
  return found != nullptr ? static_cast<int32_t>(found - text) + 1 : 0;
}

int32_t FindSubstring(const char* text, const char* part) {
  if (text == nullptr) text = "";
  if (part == nullptr) part = "";
  const char* found = strstr(text, part);
  return found != nullptr ? static_cast<int32_t>(found - text) + 1 : 0;
}

int32_t CompareStrings(const char* first, const char* second) {
  if (first == nullptr) first = "";
  if (second == nullptr) second = "";
  return strcmp(first, second) == 0 ? 1 : 0;
}

namespace {

// strtok's rule on the kept copy: skip leading delimiters, the token runs to
// the next delimiter, and the search goes on after that delimiter. Null when
// no token is left.
const char* NextTokenOf(const char* delimiters, size_t* length) {
  if (delimiters == nullptr) delimiters = "";
  if (!g_tokenMore) return nullptr;
  const char* start = g_tokenText.c_str() + g_tokenNext;
  start += strspn(start, delimiters);
  if (*start == 0) {
    g_tokenMore = false;
    return nullptr;
  }
  *length = strcspn(start, delimiters);
  const size_t end = static_cast<size_t>(start - g_tokenText.c_str()) + *length;
  g_tokenMore = end < g_tokenText.size();
  g_tokenNext = end + 1;
  return start;
}

// A new string holding the token (an empty one for none); the string the
// caller held is freed after the copy.
char* CopyToken(char* previous, const char* token, size_t length, const char* where = __builtin_FUNCTION()) {
  if (token == nullptr) length = 0;
  char* result = nullptr;
  if (length < UINT32_MAX) TheAllocator()(&result, static_cast<uint32_t>(length + 1));
  if (result == nullptr) {
    SetRunTimeError(errors::kStringNotAllocated, where);
  } else {
    if (length > 0) memcpy(result, token, length);
    result[length] = 0;
  }
  FreePrevious(previous);
  return result;
}

}  // namespace

char* FirstToken(char* previous, const char* text, const char* delimiters) {
  size_t length = 0;
  const char* token = nullptr;
  if (text != nullptr) {
    g_tokenText.assign(text);
    g_tokenNext = 0;
    g_tokenMore = true;
    token = NextTokenOf(delimiters, &length);
  }
  return CopyToken(previous, token, length);
}

char* NextToken(char* previous, const char* delimiters) {
  size_t length = 0;
  const char* token = NextTokenOf(delimiters, &length);
  return CopyToken(previous, token, length);
}

}  // namespace engine::strings
