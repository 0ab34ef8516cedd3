#include "engine/graphics2d/strings.h"

#include <locale.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/file_services.h"

namespace engine::strings {

namespace {

char* g_work = nullptr;
uint32_t g_capacity = 0;
CoreData* g_core = nullptr;
char* g_tokenNext = nullptr;  // where the next token search starts (strtok's saved place)

using Allocator = void (*)(char**, uint32_t);

Allocator TheAllocator() {
  if (g_core != nullptr && g_core->allocateString != nullptr) return g_core->allocateString;
  return AllocateEngineString;
}

void FreePrevious(char* previous) {
  if (previous != nullptr) TheAllocator()(&previous, 0);
}

// Copies the work buffer's string into a new engine string.
char* ReturnTextString() {
  if (g_work == nullptr) return nullptr;
  const size_t length = strlen(g_work);
  char* result = nullptr;
  TheAllocator()(&result, static_cast<uint32_t>(length + 1));
  if (result != nullptr) memcpy(result, g_work, length + 1);
  return result;
}

// Copies a source (null = empty) into the work buffer, growing it first.
bool CopyToWork(const char* text) {
  if (text == nullptr) text = "";
  const size_t length = strlen(text);
  EnsureWorkBuffer(static_cast<uint32_t>(length + 1));
  if (g_work == nullptr) return false;
  memcpy(g_work, text, length + 1);
  return true;
}

char* Formatted(char* previous, const char* format, auto value) {
  FreePrevious(previous);
  if (g_work == nullptr) return nullptr;
  snprintf(g_work, g_capacity, format, value);
  return ReturnTextString();
}

// Numbers are printed and read in the C locale, whatever locale the process
// runs in.
char* FormattedReal(char* previous, double value, int precision) {
  FreePrevious(previous);
  if (g_work == nullptr) return nullptr;
  const auto result = std::to_chars(g_work, g_work + g_capacity - 1, value, std::chars_format::general, precision);
  *(result.ec == std::errc{} ? result.ptr : g_work) = 0;
  return ReturnTextString();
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
  FreePrevious(previous);
  if (g_work == nullptr) return nullptr;
  g_work[0] = static_cast<char>(code & 0xFF);
  g_work[1] = 0;
  return ReturnTextString();
}

char* MakeBinaryString(char* previous, int32_t value) {
  FreePrevious(previous);
  if (g_work == nullptr) return nullptr;
  const uint32_t bits = static_cast<uint32_t>(value);
  g_work[0] = '%';
  uint32_t mask = 0x80000000u;
  for (int i = 1; i <= 32; ++i, mask >>= 1) g_work[i] = (bits & mask) != 0 ? '1' : '0';
  g_work[33] = 0;
  return ReturnTextString();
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

char* LeftString(char* previous, const char* text, int32_t n) {
  FreePrevious(previous);
  if (!CopyToWork(text)) return nullptr;
  const int32_t length = static_cast<int32_t>(strlen(g_work));
  if (n <= 0)
    g_work[0] = 0;
  else if (n < length)
    g_work[n] = 0;
  return ReturnTextString();
}

char* RightString(char* previous, const char* text, int32_t n) {
  FreePrevious(previous);
  if (!CopyToWork(text)) return nullptr;
  const int32_t length = static_cast<int32_t>(strlen(g_work));
  if (n <= 0)
    g_work[0] = 0;
  else if (n < length)
    memmove(g_work, g_work + (length - n), static_cast<size_t>(n) + 1);
  return ReturnTextString();
}

char* MidString(char* previous, const char* text, int32_t n) {
  FreePrevious(previous);
  if (!CopyToWork(text)) return nullptr;
  const uint32_t length = static_cast<uint32_t>(strlen(g_work));
  const uint32_t position = static_cast<uint32_t>(n);
  if (position == 0 || position > length) {
    g_work[0] = 0;
  } else {
    g_work[0] = g_work[position - 1];
    g_work[1] = 0;
  }
  return ReturnTextString();
}

char* LowerString(char* previous, const char* text) {
  FreePrevious(previous);
  if (!CopyToWork(text)) return nullptr;
  for (char* c = g_work; *c != 0; ++c)
    if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
  return ReturnTextString();
}

char* UpperString(char* previous, const char* text) {
  FreePrevious(previous);
  if (!CopyToWork(text)) return nullptr;
  for (char* c = g_work; *c != 0; ++c)
    if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
  return ReturnTextString();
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

// strtok's rule on the remembered text: skip leading delimiters, end the
// token with a terminator written into the text.
char* NextTokenOf(char* start, const char* delimiters) {
  if (delimiters == nullptr) delimiters = "";
  if (start == nullptr) return nullptr;
  start += strspn(start, delimiters);
  if (*start == 0) {
    g_tokenNext = nullptr;
    return nullptr;
  }
  char* end = start + strcspn(start, delimiters);
  if (*end != 0) {
    *end = 0;
    g_tokenNext = end + 1;
  } else {
    g_tokenNext = nullptr;
  }
  return start;
}

char* CopyToken(const char* token) {
  if (token == nullptr) token = "";
  const size_t length = strlen(token);
  char* result = nullptr;
  TheAllocator()(&result, static_cast<uint32_t>(length + 1));
  if (result == nullptr) {
    SetRunTimeError(errors::kStringNotAllocated);
    return nullptr;
  }
  memcpy(result, token, length + 1);
  return result;
}

}  // namespace

char* FirstToken(char* previous, char* text, const char* delimiters) {
  FreePrevious(previous);
  return CopyToken(NextTokenOf(text, delimiters));
}

char* NextToken(char* previous, const char* delimiters) {
  FreePrevious(previous);
  return CopyToken(NextTokenOf(g_tokenNext, delimiters));
}

}  // namespace engine::strings
