// Windows, the message queue and its messages, cursors and the .cur reader,
// on SDL's headless video driver; input arrives as real SDL events.
#include "platform/window/window.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/os/text_encoding.h"
#include "platform/window/cursor_file.h"
#include "platform/window/keymap.h"
#include "platform/window/window_shared.h"

namespace win = platform::window;

namespace {

// Drives the window layer from both ends and checks what comes out. The fixture creates windows
// whose procedure records each call in seen_ before passing it to the default procedure, while
// Drain empties the queue without dispatching. Sent messages therefore show up in seen_, and
// posted messages and translated SDL events in the drained list. Tests drain after creating a
// window so that start-up messages do not upset their counts. The cursor tests build .cur files in
// memory with CursorFile, then parse them whole, damaged or from disk.
struct Seen {
  win::Handle window;
  uint32_t message;
  std::uintptr_t wParam;
  std::intptr_t lParam;
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(win::Initialise());
    // The queue outlasts a single test, so leftovers are thrown out before the test starts
    // counting.
    Drain();
  }
  void TearDown() override {
    // Windows that a test has already destroyed are still in the list; DestroyWindow just returns
    // false for them.
    for (win::Handle h : windows_) win::DestroyWindow(h);
    Drain();
  }

  win::Handle Make(uint32_t style = win::WS_POPUP, int w = 320, int h = 200) {
    win::WindowDesc d;
    d.title = "test window";
    d.style = style;
    d.width = w;
    d.height = h;
    // The procedure captures the fixture, so the window must not outlive it. TearDown sees to that
    // by destroying every handle recorded in windows_.
    d.proc = [this](win::Handle hw, uint32_t m, std::uintptr_t wp, std::intptr_t lp) -> std::intptr_t {
      seen_.push_back(Seen{hw, m, wp, lp});
      return win::DefWindowProc(hw, m, wp, lp);
    };
    const win::Handle made = win::CreateWindow(d);
    EXPECT_NE(made, 0);
    windows_.push_back(made);
    return made;
  }

  // Takes every message; returns them in order.
  static std::vector<win::Message> Drain() {
    std::vector<win::Message> out;
    win::Message m;
    while (win::PeekMessage(&m)) out.push_back(m);
    return out;
  }

  static std::vector<win::Message> Only(const std::vector<win::Message>& all, uint32_t message) {
    std::vector<win::Message> out;
    for (const auto& m : all) {
      if (m.message == message) out.push_back(m);
    }
    return out;
  }

  // SDL_PushEvent returns 1 when the event was queued, 0 when a filter dropped it and a negative
  // number on failure. A failed assertion here leaves Push but not the calling test.
  static void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); }

  // SDL events name their window by SDL's own id, not by our handle, so a pushed event needs this
  // translation.
  static uint32_t SdlId(win::Handle h) { return SDL_GetWindowID(win::SdlWindowOf(h)); }

  std::vector<win::Handle> windows_;
  std::vector<Seen> seen_;
};

// ---- Windows -----------------------------------------------------------------

TEST_F(WindowTest, HandlesAreOurOwnWindowsOnly) {
  // Both windows carry the same title: the search finds a while it lives and b once a is gone.
  const win::Handle a = Make();
  const win::Handle b = Make();
  EXPECT_NE(a, b);
  EXPECT_TRUE(win::IsWindow(a));
  EXPECT_FALSE(win::IsWindow(0));
  EXPECT_FALSE(win::IsWindow(12));  // e.g. a host window number from a command line
  EXPECT_FALSE(win::PostMessage(12, win::WM_USER + 1, 0, 0));
  EXPECT_EQ(win::SendMessage(12, win::WM_USER + 1, 0, 0), 0);
  EXPECT_EQ(win::FindWindowByTitle("test window"), a);
  EXPECT_EQ(win::FindWindowByTitle("no such window"), 0);

  seen_.clear();
  EXPECT_TRUE(win::DestroyWindow(a));
  // Nothing was pumped in between: both messages reached the procedure before DestroyWindow
  // returned.
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[0].message, win::WM_DESTROY);
  EXPECT_EQ(seen_[1].message, win::WM_NCDESTROY);
  EXPECT_FALSE(win::IsWindow(a));
  EXPECT_FALSE(win::DestroyWindow(a));
  EXPECT_EQ(win::FindWindowByTitle("test window"), b);
}

TEST_F(WindowTest, RectanglesStylesAndShowStates) {
  const win::Handle h = Make(win::WS_POPUP, 320, 200);
  win::Rect r;
  ASSERT_TRUE(win::GetClientRect(h, &r));
  EXPECT_EQ(r.right, 320);
  EXPECT_EQ(r.bottom, 200);
  EXPECT_FALSE(win::IsWindowVisible(h));
  EXPECT_EQ(win::GetWindowStyle(h) & win::WS_VISIBLE, 0u);

  ASSERT_TRUE(win::SetWindowPos(h, win::HWND_TOP, 10, 20, 400, 300, win::SWP_SHOWWINDOW));
  EXPECT_TRUE(win::IsWindowVisible(h));
  EXPECT_NE(win::GetWindowStyle(h) & win::WS_VISIBLE, 0u);
  ASSERT_TRUE(win::GetWindowRect(h, &r));
  EXPECT_EQ(r.right - r.left, 400);
  EXPECT_EQ(r.bottom - r.top, 300);
  ASSERT_TRUE(win::GetClientRect(h, &r));
  EXPECT_EQ(r.right, 400);
  // With both flags set, the position and the 111 x 111 size must be ignored.
  ASSERT_TRUE(win::SetWindowPos(h, win::HWND_TOP, 0, 0, 111, 111, win::SWP_NOSIZE | win::SWP_NOMOVE));
  ASSERT_TRUE(win::GetClientRect(h, &r));
  EXPECT_EQ(r.right, 400);

  EXPECT_TRUE(win::SetWindowStyle(h, win::WS_OVERLAPPEDWINDOW));
  // The window is visible by now, so the visible bit is masked out before comparing with the style
  // that was set.
  EXPECT_EQ(win::GetWindowStyle(h) & ~win::WS_VISIBLE, win::WS_OVERLAPPEDWINDOW);
  EXPECT_TRUE(win::SetWindowStyle(h, 0x80CD0000));
  EXPECT_EQ(win::GetWindowStyle(h) & ~win::WS_VISIBLE, 0x80CD0000u);

  // Maximised covers the usable bounds even where nothing maximises windows.
  EXPECT_TRUE(win::ShowWindow(h, win::SW_SHOWMAXIMIZED));
  const win::Rect work = win::GetWorkArea();
  ASSERT_TRUE(win::GetWindowRect(h, &r));
  EXPECT_EQ(r.left, work.left);
  EXPECT_EQ(r.top, work.top);
  EXPECT_EQ(r.right, work.right);
  EXPECT_EQ(r.bottom, work.bottom);
  EXPECT_TRUE(win::IsZoomed(h));
  EXPECT_NE(win::GetWindowStyle(h) & win::WS_MAXIMIZE, 0u);
  // ShowWindow returns whether the window was visible before the call: true when hiding it here,
  // false when showing it again below.
  EXPECT_TRUE(win::ShowWindow(h, win::SW_HIDE));
  EXPECT_FALSE(win::IsWindowVisible(h));
  EXPECT_FALSE(win::ShowWindow(h, win::SW_SHOW));
  EXPECT_TRUE(win::IsWindowVisible(h));
}

TEST_F(WindowTest, WindowTextGoesThroughTheProcedure) {
  const win::Handle h = Make();
  seen_.clear();
  EXPECT_TRUE(win::SetWindowText(h, "Zorbo Application"));
  // The title change is sent, not posted, so the procedure has seen it by the time SetWindowText
  // returns.
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].message, win::WM_SETTEXT);
  EXPECT_EQ(win::GetWindowText(h), "Zorbo Application");

  // A procedure that takes the text itself leaves the title alone.
  std::string taken;
  // The lambda refers to a local that is gone when TearDown destroys the window. It touches that
  // local for WM_SETTEXT alone; the destroy messages go on to the default procedure.
  win::SetWindowProc(h, [&](win::Handle hw, uint32_t m, std::uintptr_t wp, std::intptr_t lp) -> std::intptr_t {
    // For WM_SETTEXT, lParam carries a pointer to the text; 7 is the length of "PARENT|".
    if (m == win::WM_SETTEXT && std::strncmp(reinterpret_cast<const char*>(lp), "PARENT|", 7) == 0) {
      taken = reinterpret_cast<const char*>(lp);
      return 0;
    }
    return win::DefWindowProc(hw, m, wp, lp);
  });
  win::SetWindowText(h, "PARENT|12");
  EXPECT_EQ(taken, "PARENT|12");
  EXPECT_EQ(win::GetWindowText(h), "Zorbo Application");
  win::SetWindowText(h, "caf\xE9");  // Windows-1252 e acute
  EXPECT_EQ(win::GetWindowText(h), "caf\xE9");
  // Our side keeps Windows-1252 bytes while SDL takes UTF-8, so the single byte E9 becomes C3 A9
  // in SDL's title.
  EXPECT_STREQ(SDL_GetWindowTitle(win::SdlWindowOf(h)), "caf\xC3\xA9");
}

// ---- The queue ---------------------------------------------------------------------

TEST_F(WindowTest, PostedMessagesComeInOrderThenQuitThenPaint) {
  const win::Handle h = Make();
  Drain();
  win::Message m;
  EXPECT_FALSE(win::PeekMessage(&m));  // nothing there: no wait
  // The requests are made in the reverse of the order expected: paint first, then quit, then the
  // posts. Delivery must follow the kind of message, not the time of the request.
  win::InvalidateWindow(h);
  win::PostQuitMessage(3);
  ASSERT_TRUE(win::PostMessage(h, win::WM_USER + 1, 0, 0));
  ASSERT_TRUE(win::PostMessage(h, win::WM_USER + 1, 1, 0));
  // PM_NOREMOVE leaves the message queued, so the drain below still finds four.
  ASSERT_TRUE(win::PeekMessage(&m, 0, 0, 0, win::PM_NOREMOVE));
  EXPECT_EQ(m.message, win::WM_USER + 1u);
  std::vector<win::Message> all = Drain();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].message, win::WM_USER + 1u);
  EXPECT_EQ(all[0].wParam, 0u);
  EXPECT_EQ(all[1].wParam, 1u);
  EXPECT_EQ(all[2].message, win::WM_QUIT);
  EXPECT_EQ(all[2].wParam, 3u);
  // A quit message belongs to no window.
  EXPECT_EQ(all[2].window, 0);
  EXPECT_EQ(all[3].message, win::WM_PAINT);
  EXPECT_EQ(all[3].window, h);
  // A paint is handed out once per request: it does not come back although nothing has painted the
  // window.
  EXPECT_FALSE(win::PeekMessage(&m));

  // Filters by window and by range; what does not match stays queued.
  const win::Handle other = Make();
  Drain();
  win::PostMessage(other, win::WM_USER + 5, 0, 0);
  win::PostMessage(h, win::WM_USER + 6, 0, 0);
  // The message for h was queued second, behind the one for the other window, so the filter has to
  // look past the head of the queue.
  ASSERT_TRUE(win::PeekMessage(&m, h));
  EXPECT_EQ(m.message, win::WM_USER + 6u);
  EXPECT_FALSE(win::PeekMessage(&m, 0, win::WM_KEYDOWN, win::WM_KEYUP));
  ASSERT_TRUE(win::PeekMessage(&m));
  EXPECT_EQ(m.window, other);
}

TEST_F(WindowTest, DispatchAndSendCallTheProcedureWithItsResult) {
  const win::Handle h = Make();
  win::SetWindowProc(h, [](win::Handle, uint32_t m, std::uintptr_t wp, std::intptr_t) -> std::intptr_t {
    return m == win::WM_USER + 1 ? static_cast<std::intptr_t>(wp) * 2 : 0;
  });
  // Sending returns the procedure's result directly, 21 * 2 = 42. The posted message below gives
  // its result, 5 * 2 = 10, through DispatchMessage.
  EXPECT_EQ(win::SendMessage(h, win::WM_USER + 1, 21, 0), 42);
  Drain();
  win::PostMessage(h, win::WM_USER + 1, 5, 0);
  win::Message m;
  ASSERT_TRUE(win::PeekMessage(&m));
  EXPECT_EQ(win::DispatchMessage(m), 10);
  // WM_CLOSE passed to the default procedure destroys the window.
  win::SetWindowProc(h, nullptr);
  win::SendMessage(h, win::WM_CLOSE, 0, 0);
  EXPECT_FALSE(win::IsWindow(h));
}

TEST_F(WindowTest, WaitEndsAtTheTimeoutOrAtOnceWhenSomethingArrives) {
  const win::Handle h = Make();
  Drain();
  using Clock = std::chrono::steady_clock;
  auto t0 = Clock::now();
  EXPECT_FALSE(win::WaitMessageTimeout(60));
  // The wait asks for 60 ms but 50 is accepted, which leaves room for coarse timers.
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(), 50);

  win::PostMessage(h, win::WM_USER + 2, 0, 0);
  t0 = Clock::now();
  EXPECT_TRUE(win::WaitMessageTimeout(5000));
  // The message was queued before the wait began, so the call must return long before its 5000 ms
  // are up.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(), 100);
  Drain();

  // An event from elsewhere wakes the wait.
  const uint32_t id = SdlId(h);
  std::thread pusher([id] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    e.window.windowID = id;
    SDL_PushEvent(&e);
  });
  t0 = Clock::now();
  EXPECT_TRUE(win::WaitMessageTimeout(5000));
  // Measured before the join, so the time spent waiting for the thread to end does not count.
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  // The join comes before the assertions that can leave the test: destroying a thread that is
  // still joinable ends the program.
  pusher.join();
  EXPECT_LT(waited, 2000);
  std::vector<win::Message> all = Drain();
  ASSERT_EQ(Only(all, win::WM_CLOSE).size(), 1u);
  EXPECT_EQ(Only(all, win::WM_CLOSE)[0].window, h);
}

// ---- Input messages ------------------------------------------------------------------

TEST_F(WindowTest, KeysBecomeVirtualKeyMessagesAndCharacters) {
  const win::Handle h = Make();
  Drain();
  auto key = [&](uint32_t type, SDL_Scancode sc, SDL_Keycode sym, uint16_t mod) {
    SDL_Event e{};
    e.type = type;
    e.key.windowID = SdlId(h);
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    Push(e);
  };
  key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0);
  key(SDL_KEYUP, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0);
  // Alt is given as a modifier on the X event, with no event for the Alt key itself; that is
  // enough to make it WM_SYSKEYDOWN.
  key(SDL_KEYDOWN, SDL_SCANCODE_X, SDLK_x, KMOD_LALT);
  key(SDL_KEYDOWN, SDL_SCANCODE_UP, SDLK_UP, 0);
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  text.text.windowID = SdlId(h);
  std::snprintf(text.text.text, sizeof text.text.text, "%s", "a\xC3\xA9\xE2\x82\xAC\xE4\xB8\x80");  // a é € (CJK)
  Push(text);

  std::vector<win::Message> all;
  win::Message m;
  while (win::PeekMessage(&m)) {
    all.push_back(m);
    // Translating inside the loop lets Escape's character arrive before the key-up, although that
    // event was pushed before the loop began.
    win::TranslateMessage(m);
  }
  // Five messages come from keys, counting Escape's character, and three from the text. Alt+X and
  // the Up arrow add no character of their own.
  ASSERT_EQ(all.size(), 8u);
  EXPECT_EQ(all[0].message, win::WM_KEYDOWN);
  EXPECT_EQ(all[0].wParam, win::VK_ESCAPE);
  EXPECT_EQ((all[0].lParam >> 16) & 0xFF, 0x01);  // scan code
  EXPECT_EQ(all[0].lParam & 0xFFFF, 1);           // repeat count
  EXPECT_EQ(all[1].message, win::WM_CHAR);        // from TranslateMessage
  EXPECT_EQ(all[1].wParam, 27u);
  EXPECT_EQ(all[2].message, win::WM_KEYUP);
  // lParam is a signed, pointer-sized value, so it is cut to 32 bits before testing bit 31, which
  // marks a release.
  EXPECT_NE(static_cast<uint32_t>(all[2].lParam) & 0x80000000u, 0u);
  EXPECT_EQ(all[3].message, win::WM_SYSKEYDOWN);
  EXPECT_EQ(all[3].wParam, static_cast<std::uintptr_t>('X'));
  EXPECT_EQ(all[4].message, win::WM_KEYDOWN);
  EXPECT_EQ(all[4].wParam, win::VK_UP);
  EXPECT_NE(all[4].lParam & (1 << 24), 0);  // extended key
  EXPECT_EQ(all[5].message, win::WM_CHAR);
  EXPECT_EQ(all[5].wParam, static_cast<std::uintptr_t>('a'));
  EXPECT_EQ(all[6].wParam, 0xE9u);
  EXPECT_EQ(all[7].wParam, 0x80u);  // the euro sign's byte; the CJK character has none
}

TEST_F(WindowTest, MouseAndWindowEventsBecomeTheirMessages) {
  const win::Handle h = Make();
  Drain();
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = SdlId(h);
  e.motion.x = 123;
  e.motion.y = 45;
  e.motion.state = SDL_BUTTON_LMASK;
  Push(e);
  // SDL_Event is a union, so it is cleared before it takes on another kind of event. The release
  // below keeps the window, button and position and changes the type alone.
  e = SDL_Event{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.windowID = SdlId(h);
  e.button.button = SDL_BUTTON_RIGHT;
  e.button.x = 7;
  e.button.y = 8;
  Push(e);
  e.type = SDL_MOUSEBUTTONUP;
  Push(e);
  e = SDL_Event{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = SdlId(h);
  e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
  Push(e);
  e.window.event = SDL_WINDOWEVENT_MOVED;
  e.window.data1 = 30;
  e.window.data2 = 40;
  Push(e);
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  Push(e);
  std::vector<win::Message> all = Drain();
  // Six events give exactly six messages, in the order they were pushed.
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[0].message, win::WM_MOUSEMOVE);
  EXPECT_EQ(win::SignedLowWord(all[0].lParam), 123);
  EXPECT_EQ(win::SignedHighWord(all[0].lParam), 45);
  EXPECT_NE(all[0].wParam & win::MK_LBUTTON, 0u);
  EXPECT_EQ(all[1].message, win::WM_RBUTTONDOWN);
  EXPECT_EQ(win::SignedLowWord(all[1].lParam), 7);
  EXPECT_EQ(all[2].message, win::WM_RBUTTONUP);
  EXPECT_EQ(all[3].message, win::WM_ACTIVATE);
  EXPECT_EQ(win::LowWord(all[3].wParam), win::WA_ACTIVE);
  EXPECT_EQ(all[4].message, win::WM_MOVE);
  EXPECT_EQ(win::SignedHighWord(all[4].lParam), 40);
  EXPECT_EQ(all[5].message, win::WM_CLOSE);
  EXPECT_TRUE(win::IsWindow(h));  // closing is the procedure's decision

  // A size change arrives as WM_SIZE with the client size, then a paint.
  win::SetWindowPos(h, win::HWND_TOP, 0, 0, 200, 150, win::SWP_NOMOVE);
  all = Drain();
  std::vector<win::Message> sizes = Only(all, win::WM_SIZE);
  // More than one WM_SIZE may come; the last one carries the final size, with 200 in the low word
  // and 150 in the high word.
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(win::LowWord(static_cast<std::uintptr_t>(sizes.back().lParam)), 200u);
  EXPECT_EQ(win::HighWord(static_cast<std::uintptr_t>(sizes.back().lParam)), 150u);
  // However many size messages there were, the paint requests merge into one.
  EXPECT_EQ(Only(all, win::WM_PAINT).size(), 1u);
}

// The start pump waits for this: the window system has put the window's
// contents on screen (an exposure, which also asks for a paint) since it was
// last hidden.
TEST_F(WindowTest, AnExposureMarksTheWindowExposedUntilItIsHidden) {
  const win::Handle h = Make();
  Drain();
  EXPECT_FALSE(win::WindowExposed(h));
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = SdlId(h);
  e.window.event = SDL_WINDOWEVENT_EXPOSED;
  Push(e);
  EXPECT_EQ(Only(Drain(), win::WM_PAINT).size(), 1u);
  EXPECT_TRUE(win::WindowExposed(h));
  // The event still holds the window id and type set above; just its subtype changes.
  e.window.event = SDL_WINDOWEVENT_HIDDEN;
  Push(e);
  Drain();
  EXPECT_FALSE(win::WindowExposed(h));
  EXPECT_FALSE(win::WindowExposed(0));
}

TEST_F(WindowTest, KeyCodesAndCodePageTables) {
  struct Case {
    SDL_Scancode sc;
    uint8_t vk, scan;
    bool extended;
  };
  // The extended flag is set for the left arrow, right Ctrl and keypad Enter and clear for the
  // other nine. Scan codes follow the key's place on the keyboard, so 1 gives 0x02 but 0 gives
  // 0x0B.
  const Case cases[] = {
      {SDL_SCANCODE_A, 'A', 0x1E, false},      {SDL_SCANCODE_Z, 'Z', 0x2C, false},
      {SDL_SCANCODE_1, '1', 0x02, false},      {SDL_SCANCODE_0, '0', 0x0B, false},
      {SDL_SCANCODE_SPACE, 0x20, 0x39, false}, {SDL_SCANCODE_F1, 0x70, 0x3B, false},
      {SDL_SCANCODE_F12, 0x7B, 0x58, false},   {SDL_SCANCODE_LEFT, 0x25, 0x4B, true},
      {SDL_SCANCODE_RCTRL, 0x11, 0x1D, true},  {SDL_SCANCODE_KP_ENTER, 0x0D, 0x1C, true},
      {SDL_SCANCODE_KP_7, 0x67, 0x47, false},  {SDL_SCANCODE_LSHIFT, 0x10, 0x2A, false},
  };
  for (const Case& c : cases) {
    const win::KeyCodes k = win::KeyCodesOfScancode(c.sc);
    EXPECT_EQ(k.virtualKey, c.vk) << c.sc;
    EXPECT_EQ(k.scanCode, c.scan) << c.sc;
    EXPECT_EQ(k.extended, c.extended) << c.sc;
  }
}

// ---- Cursors -------------------------------------------------------------------

// A cursor file of one w x h image with the given bit depth; colour(x, y)
// gives a palette index (bits <= 8) or 0xAARRGGBB, mask(x, y) the AND bit.
template <typename Colour, typename Mask>
std::vector<uint8_t> CursorFile(int w, int h, int bits, int hotX, int hotY, Colour colour, Mask mask,
                                uint16_t type = 2) {
  std::vector<uint8_t> out;
  // The format is little-endian, so the low byte goes first; bits above the sixteenth are dropped.
  auto u16 = [&](uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  const int paletteCount = bits <= 8 ? (1 << bits) : 0;
  // Rows are padded to whole 32-bit units. Eight 1-bit pixels take 4 bytes, and 32 pixels of 24
  // bits take 96.
  const int colourStride = ((w * bits + 31) / 32) * 4;
  const int maskStride = ((w + 31) / 32) * 4;
  // The 40-byte header, the palette at 4 bytes an entry, then both bitmaps. For 8 x 8 at 1 bit
  // that is 40 + 8 + (4 + 4) * 8 = 112.
  const uint32_t imageSize = 40 + paletteCount * 4 + (colourStride + maskStride) * h;
  u16(0);
  u16(type);
  u16(1);
  // Width and height have one byte each in the directory entry, so the images built here must stay
  // below 256 pixels a side.
  out.push_back(static_cast<uint8_t>(w));
  out.push_back(static_cast<uint8_t>(h));
  out.push_back(0);
  out.push_back(0);
  u16(hotX);
  u16(hotY);
  u32(imageSize);
  // The image starts at byte 22, after the 6-byte directory and its single 16-byte entry.
  u32(22);
  u32(40);
  u32(w);
  // The header's height counts the colour rows and the mask rows together, hence twice the image
  // height.
  u32(2 * h);
  u16(1);
  u16(bits);
  // Six zero fields complete the 40 bytes. The first is the compression and the fifth the number
  // of palette colours, where zero means the full count for the bit depth.
  for (int i = 0; i < 6; ++i) u32(0);
  // Entry 0 is black and entry 1 white; the others are 0xFF times their index, so entry 2 is
  // 0x0001FE.
  for (int i = 0; i < paletteCount; ++i) u32(i == 0 ? 0x000000 : i == 1 ? 0xFFFFFF : 0x0000FF * i);
  // Bitmap rows are stored from the bottom up, so the last image row is written first.
  for (int y = h - 1; y >= 0; --y) {
    std::vector<uint8_t> row(colourStride, 0);
    for (int x = 0; x < w; ++x) {
      const uint32_t c = colour(x, y);
      if (bits == 32) {
        std::memcpy(&row[x * 4], &c, 4);
      } else if (bits == 24) {
        row[x * 3] = c & 0xFF;
        row[x * 3 + 1] = (c >> 8) & 0xFF;
        row[x * 3 + 2] = (c >> 16) & 0xFF;
      } else {
        const int bit = x * bits;
        // The leftmost pixel takes the highest bits of its byte. At 1 bit, x = 2 shifts by 8 - 1 -
        // 2 = 5; at 4 bits, x = 1 shifts by 0. The index must fit the bit depth, or it would spill
        // into its neighbours.
        row[bit / 8] |= static_cast<uint8_t>(c << (8 - bits - bit % 8));
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  for (int y = h - 1; y >= 0; --y) {
    std::vector<uint8_t> row(maskStride, 0);
    for (int x = 0; x < w; ++x) {
      if (mask(x, y)) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

TEST_F(WindowTest, CursorFilesDecodeWithMaskAndHotSpot) {
  // 1-bit: white where x == y, the rest masked out.
  std::vector<uint8_t> mono = CursorFile(
      8, 8, 1, 3, 4, [](int x, int y) { return x == y ? 1u : 0u; }, [](int x, int y) { return x != y; });
  // A requested size of 0 x 0 keeps the size stored in the file.
  auto img = win::ParseCursorFile(mono.data(), mono.size(), win::kCursorFileType, 0, 0);
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(img->width, 8);
  EXPECT_EQ(img->hotX, 3);
  EXPECT_EQ(img->hotY, 4);
  // Pixels are indexed as y * width + x, so this is (2, 2) on the white diagonal. Its neighbour
  // (3, 2) is masked out and comes back as 0, fully transparent.
  EXPECT_EQ(img->pixels[2 * 8 + 2], 0xFFFFFFFFu);
  EXPECT_EQ(img->pixels[2 * 8 + 3], 0u);
  // Scaled to twice the size: the hot spot scales with it.
  auto big = win::ParseCursorFile(mono.data(), mono.size(), win::kCursorFileType, 16, 16);
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(big->width, 16);
  EXPECT_EQ(big->hotX, 6);
  // At twice the size, pixel (5, 5) falls within source pixel (2, 2), which is white.
  EXPECT_EQ(big->pixels[5 * 16 + 5], 0xFFFFFFFFu);
  // 32-bit with alpha: the alpha counts, top row first.
  std::vector<uint8_t> argb = CursorFile(
      4, 4, 32, 0, 0, [](int x, int y) { return y == 0 ? 0x80FF0000u : static_cast<uint32_t>(0xFF000000 | x); },
      [](int, int) { return false; });
  img = win::ParseCursorFile(argb.data(), argb.size(), win::kCursorFileType, 0, 0);
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(img->pixels[0], 0x80FF0000u);
  EXPECT_EQ(img->pixels[3 * 4 + 2], 0xFF000002u);
  // 8-bit palette.
  std::vector<uint8_t> pal = CursorFile(
      4, 4, 8, 1, 1, [](int x, int) { return static_cast<uint32_t>(x); }, [](int, int) { return false; });
  img = win::ParseCursorFile(pal.data(), pal.size(), win::kCursorFileType, 0, 0);
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(img->pixels[1], 0xFFFFFFFFu);
  // Palette colours carry no alpha and come out opaque: 0xFF * 2 is 0x1FE, so the pixel is
  // 0xFF0001FE.
  EXPECT_EQ(img->pixels[2], 0xFF000000u | 0x0000FF * 2);
  // An icon is not a cursor.
  EXPECT_FALSE(win::ParseCursorFile(mono.data(), mono.size(), win::kIconFileType, 0, 0).has_value());
}

TEST_F(WindowTest, BrokenCursorFilesGiveNothingAndNeverCrash) {
  std::vector<uint8_t> good = CursorFile(
      32, 32, 24, 5, 5, [](int x, int y) { return static_cast<uint32_t>(x * y); }, [](int x, int) { return x > 20; });
  // The undamaged file must parse first, or the failures below would prove nothing about the
  // damage.
  ASSERT_TRUE(win::ParseCursorFile(good.data(), good.size(), 2, 32, 32).has_value());
  // Every truncation.
  for (size_t n = 0; n < good.size(); ++n) {
    EXPECT_FALSE(win::ParseCursorFile(good.data(), n, 2, 0, 0).has_value()) << n;
  }
  struct Patch {
    size_t at;
    std::vector<uint8_t> bytes;
  };
  // Offsets 4, 14 and 18 lie in the directory and its entry. From 22 on they are in the image
  // header: 26 is its width at +4, 30 its height at +8, 36 its bit depth at +14 and 38 its
  // compression at +16.
  const Patch patches[] = {
      {4, {0xFF, 0xFF}},               // 65535 entries
      {14, {0xFF, 0xFF, 0xFF, 0x7F}},  // image size past the end
      {18, {0xF0, 0xFF, 0xFF, 0xFF}},  // offset past the end
      {22, {0xFF, 0xFF, 0xFF, 0xFF}},  // header size
      {26, {0x00, 0x00, 0x00, 0x80}},  // negative width
      {30, {0xFF, 0xFF, 0x00, 0x00}},  // huge height
      {36, {0x07, 0x00}},              // unknown bit depth
      {38, {0x01, 0x00, 0x00, 0x00}},  // compressed
      {22, {0x89, 'P', 'N', 'G'}},     // a PNG image
  };
  for (const Patch& p : patches) {
    std::vector<uint8_t> bad = good;
    std::copy(p.bytes.begin(), p.bytes.end(), bad.begin() + static_cast<std::ptrdiff_t>(p.at));
    EXPECT_FALSE(win::ParseCursorFile(bad.data(), bad.size(), 2, 0, 0).has_value()) << p.at;
  }
  // A palette larger than the bit depth allows.
  std::vector<uint8_t> pal = CursorFile(
      4, 4, 4, 0, 0, [](int, int) { return 1u; }, [](int, int) { return false; });
  // This sets the low byte of the header's palette count, at 22 + 32, to 255, while 4 bits can
  // address just 16 colours.
  pal[22 + 32] = 0xFF;
  EXPECT_FALSE(win::ParseCursorFile(pal.data(), pal.size(), 2, 0, 0).has_value());
}

TEST_F(WindowTest, CursorsLoadFromFilesAndTheDisplayCounterHides) {
  std::vector<uint8_t> file = CursorFile(
      32, 32, 1, 0, 0, [](int, int) { return 1u; }, [](int, int) { return false; });
  // mkstemp writes the real name over the X characters, so the path has to be a writable array.
  char path[] = "/tmp/vantrel-cursor-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
  close(fd);
  const win::CursorHandle c = win::LoadCursorFile(path, 32, 32);
  unlink(path);
  EXPECT_NE(c, 0);
  EXPECT_EQ(win::LoadCursorFile("/nonexistent/arrow.cur", 32, 32), 0);
  const win::CursorHandle arrow = win::LoadSystemCursor(win::IDC_ARROW);
  EXPECT_NE(arrow, 0);
  // Asking again for the same system cursor gives the same handle, not a new one.
  EXPECT_EQ(win::LoadSystemCursor(win::IDC_ARROW), arrow);
  EXPECT_EQ(win::LoadSystemCursor(12345), 0);

  win::SetCursor(arrow);
  // SetCursor returns the cursor it replaces.
  EXPECT_EQ(win::SetCursor(c), arrow);
  EXPECT_EQ(win::GetCursor(), c);
  // The display counter starts at 0 and the pointer shows while it is not negative: hiding takes
  // it to -1, showing brings it back to 0.
  EXPECT_EQ(win::ShowCursor(false), -1);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  EXPECT_EQ(win::ShowCursor(true), 0);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  // Setting no cursor hides the pointer even though the counter still allows it.
  win::SetCursor(0);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  win::SetCursor(arrow);
  EXPECT_TRUE(win::DestroyCursor(c));
  EXPECT_FALSE(win::DestroyCursor(c));
}

// ---- Desktop, message boxes, screen saver ------------------------------------------

TEST_F(WindowTest, DesktopWorkAreaScreenSaverAndMessageBoxes) {
  const win::Size desktop = win::GetDesktopSize();
  EXPECT_GE(desktop.width, 640);
  EXPECT_GE(desktop.height, 480);
  const win::Rect work = win::GetWorkArea();
  EXPECT_GT(work.right - work.left, 0);
  EXPECT_LE(work.right - work.left, desktop.width);

  // Nothing in this test has asked for it yet: the screen saver is already held off after the
  // fixture's set-up. The calls below release it and then restore that state.
  EXPECT_TRUE(win::IsScreenSaverInhibited());
  win::AllowScreenSaver();
  EXPECT_FALSE(win::IsScreenSaverInhibited());
  win::InhibitScreenSaver();
  EXPECT_TRUE(win::IsScreenSaverInhibited());

  // No display to show a box on: 0, at once.
  unsetenv("DISPLAY");
  // Removing these variables affects the whole process, so tests that run after this one have no
  // display either.
  unsetenv("WAYLAND_DISPLAY");
  EXPECT_EQ(win::MessageBox(0, "text", "caption", win::MB_YESNO | win::MB_ICONQUESTION), 0);
}

}  // namespace
