// The engine window: it opens with the whole engine in every window mode,
// its procedure turns messages into the engine's input state, the pump
// drains the queue without blocking, and closing it stops the engine.
#include "engine/core/window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/file_services.h"
#include "engine/core/startup.h"
#include "engine/core/sync.h"
#include "engine/display/display_setup.h"
#include "engine/display/display_setup_module.h"
#include "engine/graphics2d/basic2d.h"
#include "engine/graphics2d/basic2d_module.h"
#include "platform/os/os.h"
#include "platform/window/window.h"
#include "tests/support/display_fixture.h"
#include "tests/support/fifo_guard.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace engine;
namespace win = platform::window;

class WindowProcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitialiseCoreData();
    win::WindowDesc desc;
    desc.title = "window proc test";
    desc.proc = EngineWindowProc;
    desc.style = win::WS_POPUP;
    desc.width = 640;
    desc.height = 480;
    window_ = win::CreateWindow(desc);
    ASSERT_NE(window_, 0);
    Core().windowWidth = 320;  // half the client: coordinates halve
    Core().windowHeight = 960;
  }
  void TearDown() override {
    AllocateEngineString(&Core().keyBuffer, 0);
    Core().keyBuffer = nullptr;
    // Destroying it must not raise the engine's quit flag.
    win::SetWindowProc(window_, nullptr);
    win::DestroyWindow(window_);
  }

  intptr_t Send(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0) {
    return EngineWindowProc(window_, message, wParam, lParam);
  }

  win::Handle window_ = 0;
};

TEST_F(WindowProcTest, KeysAndCharactersSetTheInputState) {
  EXPECT_EQ(Send(win::WM_KEYDOWN, 'A'), 1);
  EXPECT_EQ(CurrentKeyCode(), 'A');
  EXPECT_EQ(Send(win::WM_CHAR, 'a'), 1);
  EXPECT_EQ(LastTypedCharacter(), 'a');
  EXPECT_EQ(Send(win::WM_KEYUP, 'A'), 1);
  EXPECT_EQ(CurrentKeyCode(), 0);
  EXPECT_EQ(LastTypedCharacter(), 0);
  Send(win::WM_SYSKEYDOWN, win::VK_F10);
  EXPECT_EQ(CurrentKeyCode(), win::VK_F10);
  EXPECT_EQ(Send(win::WM_SYSKEYUP, win::VK_F10), 1);
  EXPECT_EQ(CurrentKeyCode(), 0);
  EXPECT_EQ(Send(win::WM_ERASEBKGND), 1);
  EXPECT_EQ(Send(win::WM_USER + 1, 1), 1);

  // The typed-character buffer grows past its first 32 bytes and stays
  // terminated.
  ClearTypedCharacters();
  std::string typed;
  for (int i = 0; i < 100; ++i) {
    const char c = static_cast<char>('a' + i % 26);
    Send(win::WM_CHAR, static_cast<uint8_t>(c));
    typed.push_back(c);
  }
  ASSERT_NE(Core().keyBuffer, nullptr);
  EXPECT_EQ(std::string(Core().keyBuffer), typed);
  ClearTypedCharacters();
  Send(win::WM_CHAR, 'z');
  EXPECT_EQ(std::string(Core().keyBuffer), "z");
}

TEST_F(WindowProcTest, MouseMovesAreScaledAndReleasesClearTheirButton) {
  Send(win::WM_MOUSEMOVE, 0, win::MakeLParam(300, 100));
  EXPECT_EQ(Core().mouseX, 150);
  EXPECT_EQ(Core().mouseY, 200);

  struct Case {
    std::vector<uint32_t> messages;
    int32_t buttons;
  } const cases[] = {
      {{win::WM_LBUTTONDOWN, win::WM_LBUTTONUP}, 0},
      {{win::WM_LBUTTONUP}, 0},  // a release without a press leaves the bit clear
      {{win::WM_RBUTTONDOWN, win::WM_RBUTTONUP, win::WM_RBUTTONUP}, 0},
      {{win::WM_LBUTTONDOWN, win::WM_RBUTTONDOWN, win::WM_LBUTTONUP}, 2},
      {{win::WM_LBUTTONDOWN, win::WM_LBUTTONDOWN, win::WM_RBUTTONDOWN}, 3},
  };
  for (const Case& c : cases) {
    Core().mouseButtons = 0;
    for (uint32_t m : c.messages) Send(m);
    EXPECT_EQ(Core().mouseButtons, c.buttons);
  }
}

TEST_F(WindowProcTest, AHostWindowIsAdoptedOnlyWhenItIsAWindowOfThisProcess) {
  win::WindowDesc desc;
  desc.title = "host";
  const win::Handle host = win::CreateWindow(desc);
  ASSERT_NE(host, 0);

  // A number that names no window of this process is no command: the text
  // goes on to the activation test and default processing.
  const std::string foreign = "PARENT|" + std::to_string(host + 1000);
  Send(win::WM_SETTEXT, 0, reinterpret_cast<intptr_t>(foreign.c_str()));
  EXPECT_EQ(Core().hostWindow, 0);

  const std::string own = "parent|" + std::to_string(host);
  EXPECT_EQ(Send(win::WM_SETTEXT, 0, reinterpret_cast<intptr_t>(own.c_str())), 0);
  EXPECT_EQ(Core().hostWindow, host);
  // Once embedded, a second such text is not parsed again.
  const std::string again = "PARENT|" + std::to_string(window_);
  Send(win::WM_SETTEXT, 0, reinterpret_cast<intptr_t>(again.c_str()));
  EXPECT_EQ(Core().hostWindow, host);
  Core().hostWindow = 0;

  // Short texts and plain titles are not commands either.
  Send(win::WM_SETTEXT, 0, reinterpret_cast<intptr_t>("PARENT|"));
  EXPECT_EQ(Core().hostWindow, 0);
  Send(win::WM_SETTEXT, win::WA_ACTIVE, 0);
  EXPECT_EQ(Core().activated, 1);
  win::DestroyWindow(host);
}

TEST_F(WindowProcTest, ThePumpDispatchesQueuedMessagesWithoutBlocking) {
  win::PostMessage(window_, win::WM_KEYDOWN, 'Q', 0);
  const uint32_t start = platform::os::GetTimeMs();
  EXPECT_EQ(PumpMessages(), 0);
  EXPECT_EQ(CurrentKeyCode(), 'Q');
  EXPECT_EQ(PumpMessages(), 0);
  EXPECT_LT(platform::os::GetTimeMs() - start, 100u);
}

TEST_F(WindowProcTest, EscapeWithTheEscapeKeyDisabledOnlySetsTheKeyCode) {
  int32_t cell = 0;
  SetEscapeStateCell(&cell);
  Core().escapeKeyEnabled = 0;
  Send(win::WM_KEYDOWN, win::VK_ESCAPE);
  EXPECT_EQ(CurrentKeyCode(), win::VK_ESCAPE);
  EXPECT_EQ(cell, 1);
  EXPECT_EQ(QuitFlag(), 0);
  EXPECT_TRUE(CheckRunning());
  SetEscapeStateCell(nullptr);
}

// The engine opened for real, in every window mode, with every module.
class EngineWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitialiseCoreData();
    EngineErrorRecord().currentError = 0;
    SetErrorHandler(&EngineErrorRecord());
  }
};

TEST_F(EngineWindowTest, OpensInEveryWindowModeWithTheFirstDisplayMode) {
  const win::Size screen = win::GetDesktopSize();
  const win::Rect area = win::GetWorkArea();
  const int32_t areaWidth = area.right - area.left, areaHeight = area.bottom - area.top;
  constexpr uint32_t kCallerStyle = win::WS_POPUP | win::WS_SYSMENU;
  struct Case {
    int32_t mode;
    uint32_t style;
    bool shown;
    int32_t backBufferWidth, backBufferHeight;
    int32_t windowed;
  } const cases[] = {
      {0, win::WS_POPUP, false, 640, 480, 1},
      {1, 0x00CF0000u, true, 640, 480, 1},
      {2, win::WS_POPUP, true, areaWidth, areaHeight, 1},
      {3, win::WS_POPUP, true, screen.width, screen.height, 0},
      {4, win::WS_POPUP, true, screen.width, screen.height, 1},
      {5, kCallerStyle, true, screen.width, screen.height, 1},
      {6, kCallerStyle, false, screen.width, screen.height, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("window mode " + std::to_string(c.mode));
    SetUp();
    ASSERT_EQ(OpenDisplayWindow(c.mode, 640, 480, 32, nullptr, "Mode test", 0, 0, static_cast<int32_t>(kCallerStyle)),
              0);
    const CoreData& core = Core();
    ASSERT_TRUE(win::IsWindow(core.window));
    EXPECT_EQ(win::GetWindowText(core.window), "Mode test");
    EXPECT_EQ(win::GetWindowStyle(core.window) & ~win::WS_VISIBLE, c.style);
    EXPECT_EQ(win::IsWindowVisible(core.window), c.shown);
    EXPECT_TRUE(DisplayReady());
    EXPECT_TRUE(EngineStarted());
    EXPECT_EQ(EngineErrorRecord().currentError, 0);

    const testsupport::DisplayModeRecord d = testsupport::CurrentDisplayMode();
    ASSERT_NE(display::GetDirect3DDevice(), nullptr);
    EXPECT_EQ(d.backBufferWidth, c.backBufferWidth);
    EXPECT_EQ(d.backBufferHeight, c.backBufferHeight);
    EXPECT_EQ(d.depth, 32);
    EXPECT_EQ(d.windowed, c.windowed);
    EXPECT_EQ(core.displayWidth, 640);
    EXPECT_EQ(core.displayHeight, 480);
    EXPECT_EQ(core.displayDepth, 32);
    if (c.mode == 1) {
      win::Rect client;
      win::GetClientRect(core.window, &client);
      EXPECT_EQ(client.right - client.left, 640);
      EXPECT_EQ(client.bottom - client.top, 480);
    }

    const win::Handle window = core.window;
    EXPECT_EQ(CloseDisplayWindow(), 0);
    EXPECT_FALSE(DisplayReady());
    EXPECT_FALSE(EngineStarted());
    EXPECT_EQ(display::GetDirect3DDevice(), nullptr);
    EXPECT_EQ(Core().window, 0);
    EXPECT_FALSE(win::IsWindow(window));  // the engine's window goes with it
    // The stop chain leaves basic 2D standing (its library handle is 0); the
    // next start constructs it afresh, so give its device objects back here.
    basic2d::Destructor();
  }
}

// A framed window is centred on the screen whatever size it is asked for;
// a size no mode can take stops the start at the first display mode.
TEST_F(EngineWindowTest, AnyRequestedSizeIsCentredAndASizeNoModeTakesStopsTheStart) {
  const win::Size screen = win::GetDesktopSize();
  struct Case {
    int32_t width, height;
    bool withDefaults;
  } const cases[] = {
      {INT32_MIN, 480, false},
      {640, INT32_MIN, false},
      {INT32_MIN, INT32_MIN, true},
      {INT32_MAX, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    SetUp();
    const int32_t started = c.withDefaults ? OpenDisplayWindowDefault(1, c.width, c.height, 32, nullptr, "size")
                                           : OpenDisplayWindow(1, c.width, c.height, 32, nullptr, "size", 0, 0, 0);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(EngineErrorRecord().currentError, 1501);
    EXPECT_EQ(Core().windowX, (int64_t{screen.width} - c.width) / 2);
    EXPECT_EQ(Core().windowY, (int64_t{screen.height} - c.height) / 2);
    EXPECT_FALSE(EngineStarted());
    EXPECT_EQ(CloseDisplayWindow(), 0);
  }
}

TEST_F(EngineWindowTest, TheWholeEngineStartsDrawsAndStops) {
  ASSERT_EQ(EngineStart(), 1);
  ASSERT_TRUE(EngineStarted());
  const CoreData& core = Core();
  EXPECT_EQ(win::GetWindowText(core.window), "");
  EXPECT_TRUE(win::IsWindowVisible(core.window));
  EXPECT_NE(core.pumpMessages, nullptr);
  EXPECT_NE(core.backBufferSurface, nullptr);
  for (int m = 0; m < kStartedUpdatePlugin; ++m) EXPECT_EQ(core.started[m], 1) << m;

  // Frames run the real modules' hooks.
  EnableManualSync();
  SetSyncRate(60);
  for (int i = 0; i < 3; ++i) Sync();
  // A dot of the basic 2D module is on the back buffer the next lock reads.
  basic2d::SetInk(0xFF2040C0u, 0);
  basic2d::DrawDot(10, 20);
  display::LockDisplayBackBuffer();
  const auto* row = reinterpret_cast<const uint32_t*>(display::GetDisplayBackBufferPointer() +
                                                      20 * display::GetDisplayBackBufferPitch());
  EXPECT_EQ(row[10] & 0xFFFFFFu, 0x2040C0u);
  display::UnlockDisplayBackBuffer();

  EXPECT_EQ(CloseDisplayWindow(), 0);
  EXPECT_FALSE(DisplayReady());
  EXPECT_FALSE(EngineStarted());
  EXPECT_EQ(display::GetDirect3DDevice(), nullptr);
  EXPECT_EQ(core.backBufferSurface, nullptr);
}

// 0 and 1 set their pointer at once; a slot without a pointer file hides
// the pointer at once; 32 hides it from the next mouse move; other numbers
// change nothing.
TEST_F(EngineWindowTest, TheCursorNumbersSetHideOrKeepThePointer) {
  ASSERT_EQ(EngineStart(), 1);
  const win::Handle window = Core().window;
  SelectCursor(1);
  const win::CursorHandle hourglass = win::GetCursor();
  ASSERT_NE(hourglass, 0);
  SelectCursor(0);
  const win::CursorHandle arrow = win::GetCursor();
  ASSERT_NE(arrow, 0);
  EXPECT_NE(arrow, hourglass);

  SelectCursor(33);
  EXPECT_EQ(win::GetCursor(), arrow);
  SelectCursor(0xFFFFFFFFu);
  EXPECT_EQ(win::GetCursor(), arrow);

  SelectCursor(32);
  EXPECT_EQ(win::GetCursor(), arrow);
  EngineWindowProc(window, win::WM_MOUSEMOVE, 0, win::MakeLParam(10, 10));
  EXPECT_EQ(win::GetCursor(), 0);

  SelectCursor(1);
  EXPECT_EQ(win::GetCursor(), hourglass);
  EngineWindowProc(window, win::WM_MOUSEMOVE, 0, win::MakeLParam(12, 10));
  EXPECT_EQ(win::GetCursor(), hourglass);

  SelectCursor(17);  // no pointer17.cur beside the program
  EXPECT_EQ(win::GetCursor(), 0);
  SelectCursor(0);
  EXPECT_EQ(win::GetCursor(), arrow);
  EXPECT_EQ(CloseDisplayWindow(), 0);
}

// A program started in a folder whose cursor files are FIFOs opens its
// window all the same: the cursors are read by the one reader, which takes
// no FIFO, and the system's cursors stand in.
TEST_F(EngineWindowTest, CursorFilesThatAreFifosNeverHoldTheWindow) {
  testsupport::TempFolder folder("fifo-cursors");
  const std::filesystem::path start = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  {
    testsupport::FifoGuard fifos({"arrow.cur", "hourglass.cur", "pointer2.cur"});
    ASSERT_TRUE(fifos.made());
    int32_t opened = -1;
    EXPECT_TRUE(fifos.ReturnsWithoutBlocking([&] {
      opened = OpenDisplayWindow(1, 640, 480, 32, nullptr, "FIFO cursors", 0, 0, 0);
    })) << "the window waited for a writer of a cursor file";
    EXPECT_EQ(opened, 0);
    SelectCursor(0);
    EXPECT_NE(win::GetCursor(), 0);
    EXPECT_EQ(CloseDisplayWindow(), 0);
    basic2d::Destructor();
  }
  std::filesystem::current_path(start);
}

// A 4 x 4 cursor file of opaque 32-bit pixels, hot spot at its corner.
std::vector<uint8_t> SmallCursorFile() {
  std::vector<uint8_t> out;
  const auto put = [&out](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  put(0, 2), put(2, 2), put(1, 2);                        // a cursor file of one image
  put(4, 1), put(4, 1), put(0, 2), put(0, 2), put(0, 2);  // 4 x 4, hot spot (0, 0)
  put(40 + 4 * 4 * 4 + 4 * 4, 4), put(22, 4);             // the image's size and offset
  put(40, 4), put(4, 4), put(8, 4), put(1, 2), put(32, 2);
  for (int i = 0; i < 6; ++i) put(0, 4);
  for (int i = 0; i < 16; ++i) put(0xFF20A040u, 4);  // colour rows
  for (int i = 0; i < 4; ++i) put(0, 4);             // mask rows: all shown
  return out;
}

// The cursors loaded from the files beside the program go with the window:
// a close gives back every slot's, and a window opened over the open one
// gives back those of the first open before it loads its own.
TEST_F(EngineWindowTest, EveryCursorLoadedGoesWithTheWindow) {
  testsupport::TempFolder folder("cursors");
  const std::vector<uint8_t> cursor = SmallCursorFile();
  for (const char* name : {"arrow.cur", "pointer2.cur", "pointer31.cur"})
    ASSERT_TRUE(platform::os::WriteWholeFile(folder.File(name), cursor.data(), cursor.size()));
  const std::filesystem::path start = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  const auto slots = [] {
    std::vector<win::CursorHandle> handles;
    for (const uint32_t slot : {0u, 2u, 31u}) {
      SelectCursor(slot);
      handles.push_back(win::GetCursor());
      EXPECT_NE(handles.back(), 0) << "slot " << slot << " holds its file's cursor";
    }
    return handles;
  };
  // True when the handle names a cursor no longer (destroying one still
  // alive gives it back here).
  const auto gone = [](win::CursorHandle handle) { return !win::DestroyCursor(handle); };
  ASSERT_EQ(OpenDisplayWindow(1, 160, 120, 32, nullptr, "cursors", 0, 0, 0), 0);
  const std::vector<win::CursorHandle> first = slots();
  ASSERT_EQ(OpenDisplayWindow(1, 160, 120, 32, nullptr, "cursors", 0, 0, 0), 0);
  const std::vector<win::CursorHandle> second = slots();
  for (const win::CursorHandle handle : first) EXPECT_TRUE(gone(handle)) << "a cursor of the first open";
  EXPECT_EQ(CloseDisplayWindow(), 0);
  for (const win::CursorHandle handle : second) EXPECT_TRUE(gone(handle)) << "a cursor of the open closed";
  std::filesystem::current_path(start);
}

// Last: the quit flag and the quit latch stay set for the rest of the process.
class WindowQuitTest : public WindowProcTest {};

TEST_F(WindowQuitTest, CloseSetsTheQuitFlagAndTheNextPumpSeesTheQuit) {
  EXPECT_EQ(Send(win::WM_CLOSE), 1);
  EXPECT_TRUE(win::IsWindow(window_));  // not passed on, so not destroyed
  EXPECT_EQ(QuitFlag(), 1);
  EXPECT_FALSE(CheckRunning());
  EXPECT_EQ(PumpMessages(), 1);
  EXPECT_EQ(PumpMessages(), 1);
}

}  // namespace
