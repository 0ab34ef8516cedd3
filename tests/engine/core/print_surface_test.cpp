// The print surface draws through the text and basic 2D entries of the
// module table once the display is ready: text at the print cursor, line
// breaks that scroll at the bottom, and a typed input line.
#include "engine/core/print_surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/file_services.h"
#include "engine/core/startup.h"
#include "engine/core/sync.h"
#include "engine/core/window.h"
#include "platform/window/window.h"

namespace {

using namespace engine;
namespace win = platform::window;

// Log of the drawing calls in the order they were made. It is global because the recording lambdas
// are stored as plain function pointers and cannot capture anything.
std::vector<std::string> g_drawn;
// Fixed sizes let each expected position be worked out by hand, independent of any real font.
constexpr int32_t kCharWidth = 8, kLineHeight = 16;

class PrintSurfaceTest : public ::testing::Test {
 protected:
  // The window is opened once and shared by all tests of the suite, so a test that changes the
  // window's record must put it back.
  static void SetUpTestSuite() {
    InitialiseCoreData();
    EngineErrorRecord().currentError = 0;
    SetErrorHandler(&EngineErrorRecord());
    ASSERT_EQ(OpenDisplayWindow(1, 640, 480, 32, nullptr, "print", 0, 0, 0), 0);
    EnableManualSync();
  }
  static void TearDownTestSuite() { CloseDisplayWindow(); }

  void SetUp() override {
    ModuleFunctionTable& t = Modules();
    t.text.DrawTextAt = [](int32_t x, int32_t y, const char* text) {
      g_drawn.push_back("text " + std::to_string(x) + "," + std::to_string(y) + " " + text);
    };
    t.text.GetTextWidth = [](const char* text) { return static_cast<int32_t>(strlen(text)) * kCharWidth; };
    // Empty text has no height here, so a line break after an empty print cannot take its step
    // from the measured text.
    t.text.GetTextHeight = [](const char* text) { return text[0] ? kLineHeight : 0; };
    // The ink is logged at the moment of the call, because an erase changes it only for a short
    // time and the final value would not show it.
    t.basic2d.DrawBox = [](int32_t l, int32_t top, int32_t r, int32_t b) {
      g_drawn.push_back("box " + std::to_string(l) + "," + std::to_string(top) + "," + std::to_string(r) + "," +
                        std::to_string(b) + " ink " + std::to_string(Core().inkColour));
    };
    t.basic2d.CopyScreenArea = [](int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t sx, int32_t sy) {
      g_drawn.push_back("copy " + std::to_string(dx) + "," + std::to_string(dy) + "," + std::to_string(w) + "," +
                        std::to_string(h) + "," + std::to_string(sx) + "," + std::to_string(sy));
    };
    // The two inks differ, so a logged box tells which one was in use.
    Core().inkColour = 7;
    Core().backgroundInkColour = 3;
    SetPrintCursor(0, 0);
    g_drawn.clear();
  }

  // The keys wait in the window's message queue, so they are posted before InputString is called
  // to read them. The cast keeps characters above 127 from turning into negative values.
  void Type(const std::string& keys) {
    for (char c : keys) win::PostMessage(Core().window, win::WM_CHAR, static_cast<uint8_t>(c), 0);
  }
  // Copies the typed line into a string before the engine's own buffer is handed back, since the
  // pointer must not be read after that.
  std::string Input() {
    char* text = InputString(nullptr);
    std::string result = text ? text : "<null>";
    AllocateEngineString(&text, 0);
    return result;
  }
};

TEST_F(PrintSurfaceTest, NumbersAndTextArePrintedAtTheCursor) {
  PrintFloat(0.5f);
  PrintInteger(-1234567890123);
  PrintTextNoBreak("ab");
  PrintFloatNoBreak(1e20f);
  PrintIntegerNoBreak(7);
  PrintNewLine();
  // Unbroken prints continue on the same line: "ab" is 2 x 8 = 16 wide, "1e+20" adds 40 to reach
  // 56 and "7" adds 8 to reach 64. The final line break still moves down by 16, although the text
  // it prints is empty.
  EXPECT_EQ(g_drawn, (std::vector<std::string>{"text 0,0 0.5", "text 0,16 -1234567890123", "text 0,32 ab",
                                               "text 16,32 1e+20", "text 56,32 7", "text 64,32 "}));
  EXPECT_EQ(Core().printCursorX, 0);
  EXPECT_EQ(Core().printCursorY, 48);
}

TEST_F(PrintSurfaceTest, ALineBreakOnTheLastLineScrollsByOneLine) {
  const win::Size screen = win::GetDesktopSize();
  // The line at 464 ends exactly at the window's bottom, 480, so the next one would have no room.
  SetPrintCursor(0, 480 - kLineHeight);
  PrintText("last");
  const std::string w = std::to_string(screen.width), h = std::to_string(screen.height);
  // The picture is copied up by one line first and the freed strip is erased afterwards. The other
  // order would leave the old last line standing at the bottom. Both calls span the desktop's
  // size, not the window's.
  EXPECT_EQ(g_drawn, (std::vector<std::string>{"text 0,464 last", "copy 0,0," + w + "," + h + ",0,16",
                                               "box 0,464," + w + "," + h + " ink 3"}));
  EXPECT_EQ(Core().printCursorY, 480 - kLineHeight);
  EXPECT_EQ(Core().inkColour, 7u);  // restored after the erase
}

// The cursor and the window's height are a program's numbers: printing at
// either end of the int32 range saturates the cursor instead of overflowing.
TEST_F(PrintSurfaceTest, TheCursorSaturatesAtTheEndsOfItsRange) {
  const int32_t height = Core().windowHeight;
  // In the first row two characters add 16 to INT32_MAX, and x must stay there. In the second the
  // line step saturates and the scroll then brings y back by one line. In the last a cursor far
  // below the window returns to 480 - 16 = 464.
  struct Case {
    int32_t x, y, windowHeight;
    bool lineBreak;
    int32_t expectedX, expectedY;
  } const cases[] = {
      {INT32_MAX, 0, height, false, INT32_MAX, 0},
      {0, INT32_MAX, INT32_MAX, true, 0, INT32_MAX - kLineHeight},
      {0, INT32_MIN, INT32_MIN, true, 0, INT32_MIN},
      {0, INT32_MAX, height, true, 0, height - kLineHeight},
  };
  for (const Case& c : cases) {
    SetPrintCursor(c.x, c.y);
    Core().windowHeight = c.windowHeight;
    Print("ab", c.lineBreak);
    EXPECT_EQ(Core().printCursorX, c.expectedX) << c.x << "," << c.y << " in " << c.windowHeight;
    EXPECT_EQ(Core().printCursorY, c.expectedY) << c.x << "," << c.y << " in " << c.windowHeight;
  }
  // The other tests share this window and expect its real height.
  Core().windowHeight = height;
}

TEST_F(PrintSurfaceTest, InputStringTakesTypedCharactersUntilEnterOrEscape) {
  // In the first case Backspace removes the b before c is typed, which leaves "ac".
  struct Case {
    std::string keys, line;
  } const cases[] = {
      {"ab\bc\r", "ac"},
      {"\b\bx\r", "x"},               // Backspace on an empty line keeps it empty
      {"hello\x1bignored", "hello"},  // Escape ends the input with what was typed
  };
  for (const Case& c : cases) {
    SetPrintCursor(16, 32);
    Type(c.keys);
    EXPECT_EQ(Input(), c.line);
    EXPECT_EQ(Core().printCursorX, 0);
    // Enter and Escape both end with a line break: y goes from 32 to 48 and x returns to 0, not to
    // the 16 where the input began.
    EXPECT_EQ(Core().printCursorY, 48);
  }
  // A line that got shorter is erased behind its new end.
  g_drawn.clear();
  SetPrintCursor(0, 0);
  Type("ab\b\r");
  Input();
  // "ab" is 16 wide and "a" only 8, so the strip from 8 to 16 is cleared in the background ink.
  // Only this box is searched for, because the number of redraws is not part of the check.
  EXPECT_NE(std::find(g_drawn.begin(), g_drawn.end(), "box 8,0,16,16 ink 3"), g_drawn.end());
}

}  // namespace
