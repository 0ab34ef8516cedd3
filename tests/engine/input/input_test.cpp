// The input module's key and mouse commands on the real input layer, fed
// with SDL events pushed for a real (offscreen) window. SDL 2.26 keeps its
// own key state, focus and pointer position only for the video driver's
// events; the input layer's event watch sees pushed events as well, so these
// tests drive it exactly as the window system would.
#include "engine/input/input.h"
#include "engine/input/input_module.h"
#include "platform/input/input.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

#include "engine/core/errors.h"
#include "engine/core/startup.h"
#include "platform/window/window.h"
#include "tests/support/module_start.h"
#include "tests/support/sdl_events.h"

namespace {

using namespace engine;
namespace pw = platform::window;

class InputModuleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(pw::Initialise());
    // Keeps the GL library loaded after each test's window is gone, so that
    // its allocations are not taken for leaks of an unloaded module.
    SDL_GL_LoadLibrary(nullptr);
  }

  void SetUp() override {
    InitialiseCoreData();
    SetErrorHandler(&EngineErrorRecord());
    EngineErrorRecord().currentError = 0;
    pw::WindowDesc desc;
    desc.title = "input module test";
    desc.style = pw::WS_OVERLAPPEDWINDOW | pw::WS_VISIBLE;
    desc.width = 640;
    desc.height = 480;
    window_ = pw::CreateWindow(desc);
    ASSERT_NE(window_, 0);
    sdlId_ = testsupport::SdlWindowId(window_);
    Core().window = window_;
    Core().windowWidth = 640;
    Core().windowHeight = 480;
    testsupport::StartModules({"input"});
    Focus(true);
    // The devices were made before the window had the focus: the first reads
    // find them unacquired and acquire them.
    input::GetScanCode();
    input::GetMouseClick();
  }

  void TearDown() override {
    input::Destructor();
    pw::DestroyWindow(window_);
  }

  void Focus(bool gained) { ASSERT_TRUE(testsupport::PushFocus(sdlId_, gained)); }

  void Key(SDL_Scancode code, bool down) {
    ASSERT_TRUE(testsupport::PushKey(sdlId_, code, down));
    // A key reads as down for a short while after its press; past that the
    // reads show the release.
    if (!down) SDL_Delay(platform::input::kShortestPressMs + 10);
  }

  void MoveTo(int32_t x, int32_t y) { ASSERT_TRUE(testsupport::PushMotion(sdlId_, x, y)); }
  void Button(uint8_t button, bool down) { ASSERT_TRUE(testsupport::PushButton(sdlId_, button, down)); }

  // The window layer's cursor display counter, left as it was.
  static int32_t CursorCounter() {
    int32_t counter = pw::ShowCursor(true) - 1;
    pw::ShowCursor(false);
    return counter;
  }

  pw::Handle window_ = 0;
  uint32_t sdlId_ = 0;
};

struct KeyTest {
  const char* name;
  int32_t (*test)();
  std::initializer_list<SDL_Scancode> keys;
};

const KeyTest kKeyTests[] = {
    {"up", input::IsUpKeyPressed, {SDL_SCANCODE_UP}},
    {"down", input::IsDownKeyPressed, {SDL_SCANCODE_DOWN}},
    {"left", input::IsLeftKeyPressed, {SDL_SCANCODE_LEFT}},
    {"right", input::IsRightKeyPressed, {SDL_SCANCODE_RIGHT}},
    {"control", input::IsControlKeyPressed, {SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL}},
    {"shift", input::IsShiftKeyPressed, {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT}},
    {"space", input::IsSpaceKeyPressed, {SDL_SCANCODE_SPACE}},
    {"escape", input::IsEscapeKeyPressed, {SDL_SCANCODE_ESCAPE}},
    {"return", input::IsReturnKeyPressed, {SDL_SCANCODE_RETURN}},
};

TEST_F(InputModuleTest, EachKeyTestSeesItsOwnKeysOnly) {
  for (const KeyTest& pressed : kKeyTests) {
    for (SDL_Scancode key : pressed.keys) {
      Key(key, true);
      for (const KeyTest& test : kKeyTests)
        EXPECT_EQ(test.test(), &test == &pressed ? 1 : 0) << test.name << " with " << SDL_GetScancodeName(key);
      Key(key, false);
      EXPECT_EQ(pressed.test(), 0) << pressed.name << " released";
    }
  }
}

TEST_F(InputModuleTest, HeldKeyIsSeenByEveryTestThoughAHitClearsTheState) {
  Key(SDL_SCANCODE_ESCAPE, true);
  // Every call reads afresh: the clearing after a hit does not hide the key
  // from the next call, nor from the readers that never clear.
  for (int call = 0; call < 3; ++call) EXPECT_EQ(input::IsEscapeKeyPressed(), 1) << "call " << call;
  EXPECT_EQ(input::GetKeyState(1), 1);
  EXPECT_EQ(input::GetScanCode(), 1);
  Key(SDL_SCANCODE_ESCAPE, false);
  EXPECT_EQ(input::IsEscapeKeyPressed(), 0);
}

// A tap (press and release at once) that no read sees within its own short
// time, as on a busy machine whose next frame comes late, is still seen by
// the read that comes, and goes a short time after it.
TEST_F(InputModuleTest, ATapIsSeenByTheNextFrameHoweverLateItComes) {
  ASSERT_TRUE(testsupport::PushKey(sdlId_, SDL_SCANCODE_ESCAPE, true));
  ASSERT_TRUE(testsupport::PushKey(sdlId_, SDL_SCANCODE_ESCAPE, false));
  SDL_Delay(4 * platform::input::kShortestPressMs);
  EXPECT_EQ(input::IsEscapeKeyPressed(), 1);
  SDL_Delay(platform::input::kShortestPressMs + 10);
  EXPECT_EQ(input::IsEscapeKeyPressed(), 0);
}

TEST_F(InputModuleTest, ScanCodeIsTheLowestKeyDown) {
  EXPECT_EQ(input::GetScanCode(), 0);
  Key(SDL_SCANCODE_A, true);
  EXPECT_EQ(input::GetScanCode(), 30);
  Key(SDL_SCANCODE_ESCAPE, true);
  EXPECT_EQ(input::GetScanCode(), 1);
  EXPECT_EQ(input::GetScanCode(), 1) << "GetScanCode does not clear";
  Key(SDL_SCANCODE_ESCAPE, false);
  EXPECT_EQ(input::GetScanCode(), 30);
  EXPECT_EQ(input::GetKeyState(30), 1);
  EXPECT_EQ(input::GetKeyState(31), 0);
  EXPECT_EQ(input::GetKeyState(-1), 0);
  EXPECT_EQ(input::GetKeyState(256), 0);
  Key(SDL_SCANCODE_A, false);
  EXPECT_EQ(input::GetScanCode(), 0);
}

TEST_F(InputModuleTest, KeysWaitForTheFocusAndTheReadThatAcquiresAgain) {
  Key(SDL_SCANCODE_SPACE, true);
  Focus(false);
  EXPECT_EQ(input::GetScanCode(), 0);
  EXPECT_EQ(input::IsSpaceKeyPressed(), 0);
  Focus(true);
  Key(SDL_SCANCODE_SPACE, true);
  // The read that finds the keyboard unacquired acquires it and reports no
  // key; the next one reads.
  EXPECT_EQ(input::IsSpaceKeyPressed(), 0);
  EXPECT_EQ(input::IsSpaceKeyPressed(), 1);
}

TEST_F(InputModuleTest, MoveTotalsBelongToTheirCommand) {
  MoveTo(100, 100);
  input::GetMouseMoveX();
  input::GetMouseMoveY();
  MoveTo(105, 103);
  // The Y command's read adds to every total but resets only its own.
  EXPECT_EQ(input::GetMouseMoveY(), 3);
  MoveTo(107, 103);
  EXPECT_EQ(input::GetMouseMoveX(), 7);
  EXPECT_EQ(input::GetMouseMoveX(), 0);
  EXPECT_EQ(input::GetMouseMoveY(), 0);
  // Position queries read the mouse too.
  MoveTo(97, 110);
  EXPECT_EQ(input::GetMouseX(), Core().mouseX);
  EXPECT_EQ(input::GetMouseMoveX(), -10);
  EXPECT_EQ(input::GetMouseMoveY(), 7);
}

TEST_F(InputModuleTest, WheelHasATotalAndAPosition) {
  ASSERT_TRUE(testsupport::PushWheel(sdlId_, 1));
  EXPECT_EQ(input::GetMouseMoveZ(), 120);
  EXPECT_EQ(input::GetMouseMoveZ(), 0);
  ASSERT_TRUE(testsupport::PushWheel(sdlId_, -3));
  EXPECT_EQ(input::GetMouseZ(), -240);
  EXPECT_EQ(input::GetMouseZ(), -240);
  // A new core record starts the position again.
  input::PassCoreData(&Core());
  Focus(true);
  EXPECT_EQ(input::GetMouseZ(), 0);
}

TEST_F(InputModuleTest, ClickHasABitPerButton) {
  EXPECT_EQ(input::GetMouseClick(), 0);
  Button(SDL_BUTTON_LEFT, true);
  Button(SDL_BUTTON_MIDDLE, true);
  EXPECT_EQ(input::GetMouseClick(), 5);
  EXPECT_EQ(input::GetMouseClick(), 5) << "held buttons stay down";
  Button(SDL_BUTTON_LEFT, false);
  Button(SDL_BUTTON_RIGHT, true);
  Button(SDL_BUTTON_X1, true);
  EXPECT_EQ(input::GetMouseClick(), 14);
  Button(SDL_BUTTON_MIDDLE, false);
  Button(SDL_BUTTON_RIGHT, false);
  Button(SDL_BUTTON_X1, false);
  EXPECT_EQ(input::GetMouseClick(), 0);
}

TEST_F(InputModuleTest, FocusChangeIsNoMovement) {
  MoveTo(10, 10);
  input::GetMouseMoveX();
  Focus(false);
  MoveTo(50, 60);
  Focus(true);
  // Where the pointer turns up after the focus came back is no movement.
  MoveTo(400, 300);
  EXPECT_EQ(input::GetMouseMoveX(), 0);
  EXPECT_EQ(input::GetMouseMoveY(), 0);
  MoveTo(404, 299);
  EXPECT_EQ(input::GetMouseMoveX(), 4);
  EXPECT_EQ(input::GetMouseMoveY(), -1);
}

TEST_F(InputModuleTest, PositionMouseWarpsWithoutMovement) {
  MoveTo(10, 10);
  input::GetMouseMoveX();
  input::PositionMouse(300, 200);
  int x = 0, y = 0;
  SDL_GetMouseState(&x, &y);
  EXPECT_EQ(x, 300);
  EXPECT_EQ(y, 200);
  EXPECT_EQ(Core().mouseX, 300);
  EXPECT_EQ(Core().mouseY, 200);
  EXPECT_EQ(input::GetMouseMoveX(), 0);
  EXPECT_EQ(input::GetMouseMoveY(), 0);

  // A display twice the client's size: display positions halve.
  Core().windowWidth = 1280;
  Core().windowHeight = 960;
  input::PositionMouse(200, 100);
  SDL_GetMouseState(&x, &y);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 50);
  EXPECT_EQ(Core().mouseX, 200);
  EXPECT_EQ(Core().mouseY, 100);
  EXPECT_EQ(input::GetMouseMoveX(), 0);
}

TEST_F(InputModuleTest, HideAndShowCallTheCursorOnceEach) {
  const int32_t start = CursorCounter();
  input::HideMouse();
  input::HideMouse();
  EXPECT_EQ(Core().cursorShown, 0);
  EXPECT_EQ(CursorCounter(), start - 1);
  input::ShowMouse();
  input::ShowMouse();
  EXPECT_EQ(Core().cursorShown, 1);
  EXPECT_EQ(CursorCounter(), start);
}

uint32_t g_selectedCursor = 0;

TEST_F(InputModuleTest, ChangeMouseSelectsThroughTheCore) {
  Core().selectCursor = [](uint32_t cursor) { g_selectedCursor = cursor + 1000; };
  input::ChangeMouse(7);
  EXPECT_EQ(g_selectedCursor, 1007u);
  Core().selectCursor = nullptr;
  input::ChangeMouse(3);  // no callback: nothing happens
  EXPECT_EQ(g_selectedCursor, 1007u);
}

TEST_F(InputModuleTest, WithoutDevicesQueriesGiveNothingAndNoError) {
  Key(SDL_SCANCODE_A, true);
  Button(SDL_BUTTON_LEFT, true);
  MoveTo(10, 10);
  // A core record without a window: the devices cannot be set up.
  Core().window = 0;
  input::PassCoreData(&Core());
  MoveTo(30, 30);
  EXPECT_EQ(input::GetScanCode(), 0);
  EXPECT_EQ(input::IsUpKeyPressed(), 0);
  EXPECT_EQ(input::GetMouseClick(), 0);
  EXPECT_EQ(input::GetMouseMoveX(), 0);
  EXPECT_EQ(GetRunTimeError(), 0) << "device failures report texts only";
  // The input service went with them: a new core record cannot bring the
  // devices back until the module is constructed again.
  Core().window = window_;
  input::PassCoreData(&Core());
  EXPECT_EQ(input::GetScanCode(), 0);
  input::Constructor(nullptr);
  input::PassCoreData(&Core());
  Focus(true);
  input::GetScanCode();
  Key(SDL_SCANCODE_A, true);
  EXPECT_EQ(input::GetScanCode(), 30);
}

}  // namespace
