// Fuzz target for the engine's string functions as a program calls them: a
// sequence of calls read from the input, over a few held strings that are
// passed both as the string a result replaces and as arguments, with the
// work buffer freed and made again between calls as a device loss does.
// Strings come from an allocator that knows every block it handed out, so a
// free of a string not handed out, a double free or a leak aborts, and the
// sanitizer sees every byte read or written past a block.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "engine/core/core_data.h"
#include "engine/core/errors.h"
#include "engine/core/file_services.h"
#include "engine/graphics2d/strings.h"

// The two engine services the string functions call, standing in for the
// core's (which would bring the whole engine): errors are ignored, and the
// engine's own allocator must never be reached, since the core record names
// the harness's.
namespace engine {
void SetRunTimeError(int32_t, const char*) {}
void AllocateEngineString(char**, uint32_t) { std::abort(); }
}  // namespace engine

namespace {

namespace st = engine::strings;

std::map<char*, uint32_t> g_live;

void Allocate(char** slot, uint32_t size) {
  if (size > 0) {
    *slot = static_cast<char*>(calloc(size, 1));
    if (*slot != nullptr) g_live[*slot] = size;
  } else if (*slot != nullptr) {
    if (g_live.erase(*slot) != 1) std::abort();
    free(*slot);
  }
}

// A result must be a block of the allocator holding a terminated string.
void CheckResult(const char* result) {
  if (result == nullptr) return;
  const auto found = g_live.find(const_cast<char*>(result));
  if (found == g_live.end() || memchr(result, 0, found->second) == nullptr) std::abort();
}

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  bool more() const { return pos < size; }
  uint8_t Byte() { return pos < size ? data[pos++] : 0; }
  int32_t Int() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
    return static_cast<int32_t>(v);
  }
  // A string of up to 255 bytes (stopping at a zero byte, as C strings do).
  std::string Text() {
    const size_t length = Byte();
    std::string text;
    for (size_t i = 0; i < length && more(); ++i) text += static_cast<char>(Byte());
    return std::string(text.c_str());
  }
};

constexpr int kSlots = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  engine::CoreData core{};
  core.allocateString = Allocate;
  st::SetStringCore(&core);
  st::CreateWorkBuffer();
  char* held[kSlots] = {};
  Reader in{data, size};
  while (in.more()) {
    const uint8_t op = in.Byte();
    char*& slot = held[(op >> 5) % kSlots];
    // The argument: another held string (possibly the same one), or text of the input.
    std::string text;
    const uint8_t choice = in.Byte();
    const char* argument = nullptr;
    if ((choice & 0x80) != 0) {
      argument = held[choice % kSlots];
    } else if ((choice & 0x40) == 0) {
      text = in.Text();
      argument = text.c_str();
    }
    switch (op & 0x1F) {
      case 0: slot = st::MakeCharString(slot, in.Int()); break;
      case 1: slot = st::MakeBinaryString(slot, in.Int()); break;
      case 2: slot = st::MakeHexString(slot, in.Int()); break;
      case 3: slot = st::IntegerToString(slot, in.Int()); break;
      case 4: {
        const int32_t bits = in.Int();
        float value;
        memcpy(&value, &bits, 4);
        slot = st::FloatToString(slot, value);
        break;
      }
      case 5: {
        const uint64_t bits =
            static_cast<uint64_t>(static_cast<uint32_t>(in.Int())) << 32 | static_cast<uint32_t>(in.Int());
        double value;
        memcpy(&value, &bits, 8);
        slot = st::DoubleToString(slot, value);
        break;
      }
      case 6: slot = st::LeftString(slot, argument, in.Int()); break;
      case 7: slot = st::RightString(slot, argument, in.Int()); break;
      case 8: slot = st::MidString(slot, argument, in.Int()); break;
      case 9: slot = st::LowerString(slot, argument); break;
      case 10: slot = st::UpperString(slot, argument); break;
      case 11: slot = st::SpaceString(slot, in.Int() % 4096); break;
      case 12: slot = st::FirstToken(slot, argument, held[in.Byte() % kSlots]); break;
      case 13: slot = st::NextToken(slot, argument); break;
      case 14: st::FreeWorkBuffer(); break;  // a device loss
      case 15: st::CreateWorkBuffer(); break;
      case 16: {
        // Searches, comparisons and conversions read only.
        const char* other = held[in.Byte() % kSlots];
        (void)st::FindFirstChar(argument, other);
        (void)st::FindLastChar(argument, other);
        (void)st::FindSubstring(argument, other);
        (void)st::CompareStrings(argument, other);
        (void)st::StringToFloat(argument);
        (void)st::StringToInteger64(argument);
        (void)st::GetAsciiCode(argument);
        (void)st::StringLength(argument);
        break;
      }
      case 17:
        // Reversing works in place on a held string.
        if (slot != nullptr) st::ReverseString(slot);
        break;
      case 18:
        // Giving a string back, as a program does.
        Allocate(&slot, 0);
        slot = nullptr;
        break;
      default: break;
    }
    CheckResult(slot);
  }
  for (char*& s : held) {
    if (s != nullptr) Allocate(&s, 0);
    s = nullptr;
  }
  st::FreeWorkBuffer();
  st::SetStringCore(nullptr);
  if (!g_live.empty()) std::abort();
  return 0;
}
