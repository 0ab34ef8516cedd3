/*
 * Prints text and numbers at a cursor held in the core record, and reads typed lines back at that
 * cursor. Each call asks DisplayReady: if the display is ready, the work goes through the module
 * table's text, 2D and set-up entries, most of them tested for null first; if not, only the cursor
 * moves and the window is invalidated, and that only after CreatePrintSurface has set the fallback
 * flag. The number and text printers all meet in Print, and the number readers build on
 * InputString.
 */
#include "engine/core/print_surface.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "engine/core/caller_numbers.h"
#include "engine/core/core_data.h"
#include "engine/core/file_services.h"
#include "engine/core/startup.h"
#include "engine/core/sync.h"
#include "engine/core/window.h"
#include "platform/os/os.h"
#include "platform/window/window.h"

namespace engine {

namespace win = platform::window;

namespace {

// Before the display set-up module is ready the console has no drawing
// surface of its own (the window layer offers no text output of its own):
// it keeps the print cursor moving in cells of the fixed system font.
constexpr int32_t kCellWidth = 8;
constexpr int32_t kCellHeight = 16;

struct PrintSurfaceState {
  bool fallbackSurface = false;  // the surface used while the display is not ready exists
};

PrintSurfaceState g_print;

// Measured by the text module when the display is ready, or 0 without its entry; otherwise eight
// pixels a byte, so "abc" is 24 wide.
int32_t TextWidth(const char* text) {
  if (DisplayReady()) {
    auto entry = Modules().text.GetTextWidth;
    return entry ? entry(text) : 0;
  }
  // The length is capped before the 64-bit multiplication, so the product cannot overflow before
  // it is clamped.
  return ClampToInt32(static_cast<int64_t>(std::min<size_t>(strlen(text), INT32_MAX)) * kCellWidth);
}

int32_t TextHeight(const char* text) {
  if (DisplayReady()) {
    auto entry = Modules().text.GetTextHeight;
    return entry ? entry(text) : 0;
  }
  return text[0] != '\0' ? kCellHeight : 0;
}

// The ink is the background ink while a box clears a part of the screen.
void ClearBox(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  CoreData& core = Core();
  auto box = Modules().basic2d.DrawBox;
  if (!box) return;
  // DrawBox takes no colour argument, so the shared ink is swapped for the call and put back, or
  // later drawing would use the background colour.
  const uint32_t ink = core.inkColour;
  core.inkColour = core.backgroundInkColour;
  box(left, top, right, bottom);
  core.inkColour = ink;
}

void Scroll(int32_t dy) {
  if (!DisplayReady()) return;
  const win::Size screen = win::GetDesktopSize();
  if (auto copy = Modules().basic2d.CopyScreenArea) copy(0, 0, screen.width, screen.height, 0, dy);
}

// Clears a strip one line high at the cursor's current row, so the cursor must still be on the
// line being erased.
void Erase(int32_t left, int32_t right) {
  if (!DisplayReady()) return;
  ClearBox(left, Core().printCursorY, right, SaturatingAdd(Core().printCursorY, TextHeight("_")));
}

// The height of the window's usable area for printing (the window's height
// is a program's number).
int32_t UsableHeight() {
  const CoreData& core = Core();
  win::Rect outer, client;
  win::GetWindowRect(core.window, &outer);
  win::GetClientRect(core.window, &client);
  // Takes the frame's share off the window height: with height 600, outer top 100 and bottom 700,
  // and client bottom 562, it gives 600 + 100 + 562 - 700 = 562.
  return ClampToInt32(int64_t{core.windowHeight} + outer.top + client.bottom - outer.bottom);
}

void PrintDirect(const char* text, bool lineBreak) {
  CoreData& core = Core();
  const int32_t w = TextWidth(text);
  int32_t h = TextHeight(text);
  // Empty text may measure 0 high; a blank's height lets an empty line still move the cursor down.
  if (h == 0) h = TextHeight(" ");
  if (auto draw = Modules().text.DrawTextAt) draw(core.printCursorX, core.printCursorY, text);
  // The cursor is wherever a program set it: its moves saturate.
  if (!lineBreak) {
    core.printCursorX = SaturatingAdd(core.printCursorX, w);
    return;
  }
  core.printCursorY = SaturatingAdd(core.printCursorY, h);
  core.printCursorX = 0;
  const int32_t f = UsableHeight();
  const int32_t last = SaturatingAdd(f, -h);
  // With a usable height of 480 and lines of 16, last is 464. A line printed at 464 moves the
  // cursor to 480, so the screen scrolls by 480 + 16 - 480 = 16, the strip from 464 down is
  // cleared and the cursor returns to 464.
  if (core.printCursorY > last) {
    Scroll(ClampToInt32(int64_t{core.printCursorY} + h - f));
    const win::Size screen = win::GetDesktopSize();
    ClearBox(0, last, screen.width, screen.height);
    core.printCursorY = last;
  }
}

void PrintFallback(const char* text, bool lineBreak) {
  if (!g_print.fallbackSurface) return;
  CoreData& core = Core();
  int32_t w = TextWidth(text);
  int32_t h = TextHeight(text);
  if (h == 0) {
    h = TextHeight(" ");
    w = 0;
  }
  if (lineBreak) {
    core.printCursorY = SaturatingAdd(core.printCursorY, h);
    core.printCursorX = 0;
    win::Rect client;
    win::GetClientRect(core.window, &client);
    const int32_t last = SaturatingAdd(client.bottom, -h);
    // There is no picture to scroll here, so the cursor just stays on the last line.
    if (core.printCursorY > last) core.printCursorY = last;
  } else {
    core.printCursorX = SaturatingAdd(core.printCursorX, w);
  }
  win::InvalidateWindow(core.window);
}

std::string FormatFloat(float value) {
  char text[64];
  // Six significant digits whatever the locale: 0.1f gives 0.1 and 1234567 gives 1.23457e+06.
  // to_chars writes no terminator, so the string is cut at result.ptr.
  const auto result =
      std::to_chars(text, text + sizeof text, static_cast<double>(value), std::chars_format::general, 6);
  return std::string(text, result.ptr);
}

// Skips the blanks and a plus sign that the standard conversions accept.
const char* NumberStart(const char* text) {
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' || *text == '\v') ++text;
  // from_chars rejects a leading plus. One followed by a minus is left in place, so "+-5" reads as
  // 0 and not as -5.
  if (*text == '+' && text[1] != '-') ++text;
  return text;
}

}  // namespace

void CreatePrintSurface(int32_t windowMode) {
  CoreData& core = Core();
  if (DisplayReady()) {
    if (auto setMode = Modules().setup.SetDisplayMode) {
      // Only mode 3 passes on the core record's display depth; the others pass 0. Window width and
      // height must be in the core record by now.
      if (windowMode == 3)
        setMode(core.windowWidth, core.windowHeight, core.displayDepth, 0, 0, 1);
      else
        setMode(core.windowWidth, core.windowHeight, 0, 1, 0, 1);
    }
  } else {
    g_print.fallbackSurface = true;
  }
}

void ReleasePrintSurface() {
  if (DisplayReady()) {
    if (auto reset = Modules().setup.ResetDevice) reset();
  } else {
    g_print.fallbackSurface = false;
  }
}

void SelectPrintFont() {
  if (!DisplayReady()) return;
  if (auto font = Modules().text.SetFont) font("Fixedsys", 0);
}

void ClearPrintSurface() {
  if (DisplayReady()) {
    if (auto clear = Modules().setup.ClearDisplay) clear(0, 0, 0);
  } else if (g_print.fallbackSurface) {
    win::InvalidateWindow(Core().window);
  }
}

void Print(const char* text, bool lineBreak) {
  if (text == nullptr) text = "";
  if (DisplayReady())
    PrintDirect(text, lineBreak);
  else
    PrintFallback(text, lineBreak);
}

void PrintEntry(const char* text) { Print(text, true); }

void PrintClear() {
  ClearPrintSurface();
  SetPrintCursor(0, 0);
}

void SetPrintCursor(int32_t x, int32_t y) {
  Core().printCursorX = x;
  Core().printCursorY = y;
}

// The temporary string lives until Print returns, so its c_str stays valid throughout the call.
void PrintInteger(int64_t value) { Print(platform::os::FormatInt64(value).c_str(), true); }
void PrintFloat(float value) { Print(FormatFloat(value).c_str(), true); }
void PrintText(const char* text) { Print(text, true); }
void PrintNewLine() { Print("", true); }
void PrintIntegerNoBreak(int64_t value) { Print(platform::os::FormatInt64(value).c_str(), false); }
void PrintFloatNoBreak(float value) { Print(FormatFloat(value).c_str(), false); }
void PrintTextNoBreak(const char* text) { Print(text, false); }

char* InputString(char* previous) {
  CoreData& core = Core();
  if (previous) AllocateEngineString(&previous, 0);
  ClearTypedCharacters();
  const int32_t x0 = core.printCursorX, y0 = core.printCursorY;
  std::string line;
  line.reserve(32);
  size_t taken = 0;
  int32_t shownEnd = x0;
  bool finished = false;
  // Each pass takes at most one new character from the key buffer, then redraws the whole line
  // from its starting point. Codes 13 and 27 both end the input and keep what was typed; a result
  // of 1 from PumpAndRender ends it too.
  for (;;) {
    const size_t typed = core.keyBuffer ? strlen(core.keyBuffer) : 0;
    if (typed > taken) {
      const char c = core.keyBuffer[taken++];
      if (c == 13 || c == 27)
        finished = true;
      else if (c == 8) {
        if (!line.empty()) line.pop_back();
      } else {
        line.push_back(c);
      }
    } else if (typed < taken) {
      // The key buffer has become shorter than what was read from it: one character is dropped
      // from the line and the read position falls back to the new end.
      if (!line.empty()) line.pop_back();
      taken = typed;
    }
    SetPrintCursor(x0, y0);
    Print(line.c_str(), false);
    // A line now narrower leaves old letters to its right: with 8-pixel letters at x 0, "abc" cut
    // to "ab" clears from 16 to 24.
    if (core.printCursorX < shownEnd) Erase(core.printCursorX, shownEnd);
    shownEnd = core.printCursorX;
    if (DisplayReady()) RenderFrame(0);
    if (PumpAndRender() == 1 || finished) break;
  }
  core.printCursorX = 0;
  core.printCursorY += TextHeight(" ");
  char* result = nullptr;
  // One byte more than the text, for the terminator. The caller owns the string, as InputNumber
  // shows by handing it back to the allocator.
  AllocateEngineString(&result, static_cast<uint32_t>(line.size() + 1));
  if (result) memcpy(result, line.c_str(), line.size() + 1);
  return result;
}

namespace {

// A line typed at the print cursor, read as a number in the C locale (0 when
// it holds none).
template <typename Number>
Number InputNumber() {
  char* text = InputString(nullptr);
  Number value{};
  if (text) {
    const char* start = NumberStart(text);
    // Reads the longest number at the start, so "12abc" gives 12. With no number, or one out of
    // range, from_chars leaves value at its initial 0.
    std::from_chars(start, start + strlen(start), value);
    AllocateEngineString(&text, 0);
  }
  return value;
}

}  // namespace

int64_t InputInteger() { return InputNumber<int64_t>(); }
double InputFloat() { return InputNumber<double>(); }

}  // namespace engine
