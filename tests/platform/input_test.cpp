// The input layer driven by SDL events pushed the way the window system
// queues them. SDL 2.26 does not update its own key state, keyboard focus or
// pointer position for pushed events (only the video driver's events do
// that), so these tests exercise the input layer's event watch, which sees
// both kinds alike.
#include "platform/input/input.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "tests/support/sdl_events.h"

namespace {

namespace pin = platform::input;
namespace pw = platform::window;

// Gives each test a fresh window, an open input layer and a keyboard and a mouse bound to that
// window. The helpers push SDL events carrying the window's SDL id, and the tests then look at the
// result through the devices. Neither device is acquired here: a test first gives focus, then
// calls Acquire. An ASSERT inside a helper ends only that helper, so the test body goes on after
// such a failure.
class InputTest : public ::testing::Test {
 protected:
  // SDL unloads the GL library with the last GL window; what that library
  // allocated would then show as leaks of an unknown module.
  static void SetUpTestSuite() {
    ASSERT_TRUE(pw::Initialise());
    // Null picks the default GL library. SDL counts the loads, so this extra one, which nothing
    // here undoes, keeps the library in memory after a test's window is gone. It needs SDL's video
    // part, hence its place after Initialise.
    SDL_GL_LoadLibrary(nullptr);
  }

  // The order matters: the devices need the open input layer, and binding them needs a live
  // window. When an ASSERT fails here, gtest skips the test body but still runs TearDown, with the
  // zero defaults in whatever was not created.
  void SetUp() override {
    pw::WindowDesc desc;
    desc.title = "input test";
    desc.style = pw::WS_OVERLAPPEDWINDOW | pw::WS_VISIBLE;
    desc.width = 320;
    desc.height = 240;
    window_ = pw::CreateWindow(desc);
    ASSERT_NE(window_, 0);
    sdlId_ = testsupport::SdlWindowId(window_);
    ASSERT_TRUE(pin::OpenInput());
    keyboard_ = pin::CreateDevice(pin::DeviceKind::Keyboard);
    mouse_ = pin::CreateDevice(pin::DeviceKind::Mouse);
    ASSERT_TRUE(keyboard_ && mouse_);
    ASSERT_TRUE(pin::SetCooperativeWindow(keyboard_, window_));
    ASSERT_TRUE(pin::SetCooperativeWindow(mouse_, window_));
  }

  // Undoes SetUp backwards: the devices go while the input layer is still open, and the window
  // they are bound to goes last.
  void TearDown() override {
    pin::ReleaseDevice(keyboard_);
    pin::ReleaseDevice(mouse_);
    pin::CloseInput();
    pw::DestroyWindow(window_);
  }

  void Focus(bool gained) { ASSERT_TRUE(testsupport::PushFocus(sdlId_, gained)); }
  void Key(SDL_Scancode code, bool down) { ASSERT_TRUE(testsupport::PushKey(sdlId_, code, down)); }

  // Takes an absolute position and works out the relative part from the previous call: after 10,
  // 10 a move to 15, 13 carries 5, 3. A test that warps the pointer has to set lastX_ and lastY_
  // itself if the relative part is to match.
  void MoveTo(int32_t x, int32_t y) {
    ASSERT_TRUE(testsupport::PushMotion(sdlId_, x, y, x - lastX_, y - lastY_));
    lastX_ = x;
    lastY_ = y;
  }

  void Button(uint8_t button, bool down) { ASSERT_TRUE(testsupport::PushButton(sdlId_, button, down)); }
  void Wheel(int32_t notches, bool flipped = false) { ASSERT_TRUE(testsupport::PushWheel(sdlId_, notches, flipped)); }

  // Uses EXPECT because gtest's ASSERT macros cannot return from a function with a result. Reading
  // also uses up the movement counted so far, so a test that needs x and y together keeps the
  // returned state instead of calling twice.
  pin::MouseState ReadMouse() {
    pin::MouseState state;
    EXPECT_TRUE(pin::ReadMouse(mouse_, state));
    return state;
  }

  pw::Handle window_ = 0;
  uint32_t sdlId_ = 0;
  pin::Device* keyboard_ = nullptr;
  pin::Device* mouse_ = nullptr;
  int32_t lastX_ = 0, lastY_ = 0;
};

TEST(ScanCodeTable, KeysHaveTheirDirectInputNumbers) {
  // Keys of the extended group have the code of their plain partner plus 128: left Ctrl is 29 and
  // right Ctrl 157, Return is 28 and keypad Enter 156. Zero means that a key has no code, as for
  // F20.
  const std::pair<SDL_Scancode, int> cases[] = {
      {SDL_SCANCODE_ESCAPE, 1},        {SDL_SCANCODE_1, 2},        {SDL_SCANCODE_0, 11},
      {SDL_SCANCODE_BACKSPACE, 14},    {SDL_SCANCODE_TAB, 15},     {SDL_SCANCODE_Q, 16},
      {SDL_SCANCODE_RETURN, 28},       {SDL_SCANCODE_LCTRL, 29},   {SDL_SCANCODE_A, 30},
      {SDL_SCANCODE_LSHIFT, 42},       {SDL_SCANCODE_Z, 44},       {SDL_SCANCODE_M, 50},
      {SDL_SCANCODE_RSHIFT, 54},       {SDL_SCANCODE_LALT, 56},    {SDL_SCANCODE_SPACE, 57},
      {SDL_SCANCODE_F1, 59},           {SDL_SCANCODE_F10, 68},     {SDL_SCANCODE_KP_7, 71},
      {SDL_SCANCODE_KP_0, 82},         {SDL_SCANCODE_F11, 87},     {SDL_SCANCODE_F12, 88},
      {SDL_SCANCODE_KP_ENTER, 156},    {SDL_SCANCODE_RCTRL, 157},  {SDL_SCANCODE_KP_DIVIDE, 181},
      {SDL_SCANCODE_RALT, 184},        {SDL_SCANCODE_HOME, 199},   {SDL_SCANCODE_UP, 200},
      {SDL_SCANCODE_PAGEUP, 201},      {SDL_SCANCODE_LEFT, 203},   {SDL_SCANCODE_RIGHT, 205},
      {SDL_SCANCODE_END, 207},         {SDL_SCANCODE_DOWN, 208},   {SDL_SCANCODE_PAGEDOWN, 209},
      {SDL_SCANCODE_INSERT, 210},      {SDL_SCANCODE_DELETE, 211}, {SDL_SCANCODE_LGUI, 219},
      {SDL_SCANCODE_APPLICATION, 221}, {SDL_SCANCODE_UNKNOWN, 0},  {SDL_SCANCODE_F20, 0},
  };
  for (const auto& [sdl, code] : cases) EXPECT_EQ(pin::ScanCodeOfSdlScancode(sdl), code) << SDL_GetScancodeName(sdl);
  // The argument is a plain int, so values just outside SDL's range on either side must give 0 as
  // well.
  EXPECT_EQ(pin::ScanCodeOfSdlScancode(-1), 0);
  EXPECT_EQ(pin::ScanCodeOfSdlScancode(SDL_NUM_SCANCODES), 0);
}

TEST(ScanCodeTable, DifferentKeysNeverShareACode) {
  // Pairs that are one key under two SDL names.
  const std::set<std::set<int>> sameKey = {
      {SDL_SCANCODE_BACKSLASH, SDL_SCANCODE_NONUSHASH},
      {SDL_SCANCODE_MUTE, SDL_SCANCODE_AUDIOMUTE},
      {SDL_SCANCODE_PRINTSCREEN, SDL_SCANCODE_SYSREQ},
  };
  // Maps each code to the first SDL scancode found with it.
  std::map<int, int> owner;
  for (int sdl = 0; sdl < SDL_NUM_SCANCODES; ++sdl) {
    int code = pin::ScanCodeOfSdlScancode(sdl);
    // Many scancodes have no code at all, so sharing 0 is no clash.
    if (code == 0) continue;
    // emplace leaves an existing entry alone, so on a clash the iterator still points to the
    // earlier scancode, which the check below pairs with the current one. The pairs are sets, so
    // their order does not matter.
    auto [it, fresh] = owner.emplace(code, sdl);
    if (!fresh) {
      EXPECT_TRUE(sameKey.count({it->second, sdl})) << "code " << code << " for " << it->second << " and " << sdl;
    }
  }
}

TEST_F(InputTest, KeyboardFollowsEveryKeyEventAtEachRead) {
  uint8_t state[pin::kScanCodeCount];
  Focus(true);
  // Acquire succeeds only while the window has the focus, so the focus event has to come first.
  ASSERT_TRUE(pin::Acquire(keyboard_));
  Key(SDL_SCANCODE_A, true);
  Key(SDL_SCANCODE_RCTRL, true);
  // Reading must not use up a held key, so three reads in a row agree. Index 29 is left Ctrl,
  // which must stay up while right Ctrl, 157, is down.
  for (int read = 0; read < 3; ++read) {
    ASSERT_TRUE(pin::ReadKeyboard(keyboard_, state));
    EXPECT_EQ(state[30], 0x80);
    EXPECT_EQ(state[157], 0x80);
    EXPECT_EQ(state[29], 0);
  }
  Key(SDL_SCANCODE_A, false);
  // A press stays visible for a short time even when its release has already come, so the test
  // waits that time out, with 10 ms to spare.
  SDL_Delay(pin::kShortestPressMs + 10);
  ASSERT_TRUE(pin::ReadKeyboard(keyboard_, state));
  EXPECT_EQ(state[30], 0);
  EXPECT_EQ(state[157], 0x80);
  // A tap between two reads is seen by every read for a moment, then not.
  Key(SDL_SCANCODE_SPACE, true);
  Key(SDL_SCANCODE_SPACE, false);
  for (int read = 0; read < 2; ++read) {
    ASSERT_TRUE(pin::ReadKeyboard(keyboard_, state));
    EXPECT_EQ(state[57], 0x80);
  }
  // This fixed wait has to stay longer than kShortestPressMs, or the tap would still show in the
  // next read.
  SDL_Delay(60);
  ASSERT_TRUE(pin::ReadKeyboard(keyboard_, state));
  EXPECT_EQ(state[57], 0);
  // A mouse is not a keyboard.
  EXPECT_FALSE(pin::ReadKeyboard(mouse_, state));
}

TEST_F(InputTest, NoKeysWithoutFocusAndAcquiredAgainWhenItReturns) {
  uint8_t state[pin::kScanCodeCount];
  EXPECT_FALSE(pin::Acquire(keyboard_)) << "no focus yet";
  Focus(true);
  ASSERT_TRUE(pin::Acquire(keyboard_));
  Key(SDL_SCANCODE_ESCAPE, true);
  ASSERT_TRUE(pin::ReadKeyboard(keyboard_, state));
  EXPECT_EQ(state[1], 0x80);

  // Losing the focus takes the device away: reading fails from here on, and so does acquiring
  // until the focus is back.
  Focus(false);
  EXPECT_FALSE(pin::ReadKeyboard(keyboard_, state));
  EXPECT_FALSE(pin::Acquire(keyboard_));

  Focus(true);
  ASSERT_TRUE(pin::Acquire(keyboard_));
  ASSERT_TRUE(pin::ReadKeyboard(keyboard_, state));
  // Its release went elsewhere: the key is not stuck.
  EXPECT_EQ(state[1], 0);
}

TEST_F(InputTest, FocusOnAnotherWindowUnacquires) {
  Focus(true);
  ASSERT_TRUE(pin::Acquire(keyboard_));
  // An id other than the test window's stands for another window. No focus loss is pushed for our
  // own window, so the gain elsewhere has to be enough to end the acquisition.
  ASSERT_TRUE(testsupport::PushFocus(sdlId_ + 1000, true));
  uint8_t state[pin::kScanCodeCount];
  EXPECT_FALSE(pin::ReadKeyboard(keyboard_, state));
  EXPECT_FALSE(pin::Acquire(keyboard_));
}

TEST_F(InputTest, MouseReportsMovementSinceItsPreviousRead) {
  Focus(true);
  MoveTo(10, 10);  // before acquisition: only the position counts from
  ASSERT_TRUE(pin::Acquire(mouse_));
  MoveTo(15, 13);
  MoveTo(12, 20);
  // From 10, 10 the two moves add 5 - 3 = 2 across and 3 + 7 = 10 down. The relative steps add up
  // between reads; the last one alone would give -3, 7.
  pin::MouseState state = ReadMouse();
  EXPECT_EQ(state.x, 2);
  EXPECT_EQ(state.y, 10);
  state = ReadMouse();
  EXPECT_EQ(state.x, 0);
  EXPECT_EQ(state.y, 0);
  Wheel(2);
  Wheel(1, true);
  // One notch counts 120 and a flipped event counts backwards: 2 x 120 - 120 = 120.
  EXPECT_EQ(ReadMouse().z, 120);
}

TEST_F(InputTest, WarpsAndFocusChangesAreNoMovement) {
  Focus(true);
  ASSERT_TRUE(pin::Acquire(mouse_));
  // The first motion after acquiring only sets the starting point; the second counts 2.
  MoveTo(10, 10);
  MoveTo(12, 10);
  // SDL reports the warp with a motion event of its own.
  ASSERT_TRUE(pin::WarpMouse(window_, 200, 150));
  // Keeps the helper in step with the warp, so that the next move carries a relative x of 3 and
  // not 191. The total read is then 2 + 3 = 5, with nothing for the jump itself.
  lastX_ = 200, lastY_ = 150;
  MoveTo(203, 150);
  pin::MouseState state = ReadMouse();
  EXPECT_EQ(state.x, 5);
  EXPECT_EQ(state.y, 0);
  int x = 0, y = 0;
  // Pushed motion does not change SDL's own pointer position, so 200, 150 can only come from the
  // warp, which shows that it reached SDL.
  SDL_GetMouseState(&x, &y);
  EXPECT_EQ(x, 200);
  EXPECT_EQ(y, 150);

  // Gaining the focus back, the pointer turns up far from where it left.
  Focus(false);
  Focus(true);
  ASSERT_TRUE(pin::Acquire(mouse_));
  // The first motion after the focus returns only sets a new starting point, so the jump counts
  // nothing and the next move gives just 1, 2.
  MoveTo(20, 220);
  state = ReadMouse();
  EXPECT_EQ(state.x, 0);
  EXPECT_EQ(state.y, 0);
  MoveTo(21, 222);
  state = ReadMouse();
  EXPECT_EQ(state.x, 1);
  EXPECT_EQ(state.y, 2);
}

TEST_F(InputTest, WarpWithoutMotionOfItsOwnStillMovesTheCount) {
  Focus(true);
  ASSERT_TRUE(pin::Acquire(mouse_));
  ASSERT_TRUE(pin::WarpMouse(window_, 100, 100));
  MoveTo(40, 40);
  // Throws away the movement counted so far, so that the reads below see only what follows.
  ReadMouse();
  // SDL believes the pointer is at 100, 100 already and reports nothing for
  // this warp; the count goes on from its target all the same.
  ASSERT_TRUE(pin::WarpMouse(window_, 100, 100));
  EXPECT_EQ(ReadMouse().x, 0);
  // lastX_ is still 40, so this event carries a relative x of 70. Expecting 10 proves that the
  // count is taken from the absolute position, starting at the warp's target of 100.
  MoveTo(110, 100);
  EXPECT_EQ(ReadMouse().x, 10);
  // A target beyond the client area: SDL keeps the pointer inside.
  ASSERT_TRUE(pin::WarpMouse(window_, 500, -20));
  pin::MouseState state = ReadMouse();
  EXPECT_EQ(state.x, 0);
  EXPECT_EQ(state.y, 0);
}

TEST_F(InputTest, MovementWithoutFocusIsLost) {
  Focus(true);
  ASSERT_TRUE(pin::Acquire(mouse_));
  MoveTo(10, 10);
  MoveTo(30, 10);
  Focus(false);
  pin::MouseState state;
  EXPECT_FALSE(pin::ReadMouse(mouse_, state));
  Focus(true);
  ASSERT_TRUE(pin::Acquire(mouse_));
  // The 20 counted before the focus was lost must not turn up after acquiring again.
  EXPECT_EQ(ReadMouse().x, 0);
}

TEST_F(InputTest, ButtonsAreHeldUntilReleased) {
  Focus(true);
  ASSERT_TRUE(pin::Acquire(mouse_));
  // The engine's order differs from SDL's numbering: right comes before middle here, while SDL
  // numbers middle 2 and right 3.
  const std::pair<uint8_t, int> buttons[] = {
      {SDL_BUTTON_LEFT, 0}, {SDL_BUTTON_RIGHT, 1}, {SDL_BUTTON_MIDDLE, 2}, {SDL_BUTTON_X1, 3}};
  for (const auto& [sdl, index] : buttons) {
    Button(sdl, true);
    pin::MouseState state = ReadMouse();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(state.buttons[i], i == index ? 0x80 : 0) << "button " << int(sdl);
    EXPECT_EQ(ReadMouse().buttons[index], 0x80) << "still held";
    Button(sdl, false);
    EXPECT_EQ(ReadMouse().buttons[index], 0);
  }
  Button(SDL_BUTTON_X2, true);  // no fifth button
  pin::MouseState state = ReadMouse();
  for (uint8_t b : state.buttons) EXPECT_EQ(b, 0);
}

TEST_F(InputTest, DevicesNeedALiveWindow) {
  pin::Device* device = pin::CreateDevice(pin::DeviceKind::Keyboard);
  ASSERT_NE(device, nullptr);
  EXPECT_FALSE(pin::SetCooperativeWindow(device, 0));
  // A handle that belongs to no window is refused just like the null handle.
  EXPECT_FALSE(pin::SetCooperativeWindow(device, window_ + 12345));
  // With the focus given, the missing window is the only reason left for Acquire to fail.
  Focus(true);
  EXPECT_FALSE(pin::Acquire(device)) << "bound to no window";
  pin::ReleaseDevice(device);
  EXPECT_FALSE(pin::WarpMouse(0, 1, 1));
}

TEST(InputService, DevicesOnlyWhileOpen) {
  // This test does without the fixture, whose SetUp would already have opened the input layer;
  // here it must start closed.
  EXPECT_EQ(pin::CreateDevice(pin::DeviceKind::Mouse), nullptr);
  ASSERT_TRUE(pin::OpenInput());
  // Opening is counted: after two opens one close leaves the layer usable, and only the second
  // close ends it.
  ASSERT_TRUE(pin::OpenInput());
  pin::CloseInput();
  pin::Device* device = pin::CreateDevice(pin::DeviceKind::Mouse);
  EXPECT_NE(device, nullptr) << "still open once";
  pin::ReleaseDevice(device);
  pin::CloseInput();
  EXPECT_EQ(pin::CreateDevice(pin::DeviceKind::Mouse), nullptr);
}

}  // namespace
