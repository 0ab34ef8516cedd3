#include "platform/window/window.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>

#include "platform/os/os.h"
#include "platform/os/text_encoding.h"
#include "platform/os/trace.h"
#include "platform/window/cursor_file.h"
#include "platform/window/display_wait.h"
#include "platform/window/keymap.h"
#include "platform/window/native_window.h"
#include "platform/window/window_shared.h"

namespace platform::window {

namespace os = platform::os;
namespace {

constexpr Handle kFirstHandle = 0x10000;
constexpr Size kHeadlessDesktop{1920, 1080};

struct WindowRecord {
  Handle handle = 0;
  SDL_Window* sdl = nullptr;
  uint32_t sdlId = 0;
  std::string title;                       // Windows-1252
  uint32_t style = 0;                      // without the show-state bits
  std::shared_ptr<const WindowProc> proc;  // shared so a running procedure survives its replacement
  bool paintPending = false;
  bool exposed = false;       // an exposure arrived since the window was last shown
  uint32_t contentsLost = 0;  // times what it showed may have been lost
  bool maximised = false;     // SW_SHOWMAXIMIZED in force
  bool destroying = false;
  bool adopted = false;  // another program's window: drawn into, never changed
  IconHandle icon = 0;
};

struct CursorRecord {
  SDL_Cursor* cursor = nullptr;  // null where the video driver has no cursors
  bool system = false;
};

struct State {
  bool initialised = false;
  bool videoOk = false;
  bool rendererThreads = true;  // SetRendererThreads
  std::string videoError;  // SDL's reason when the video subsystem did not start
  std::map<Handle, std::unique_ptr<WindowRecord>> windows;
  std::deque<Message> queue;
  bool quitPosted = false;
  int32_t quitCode = 0;
  Handle nextHandle = kFirstHandle;
  std::map<CursorHandle, CursorRecord> cursors;
  std::map<uint32_t, CursorHandle> systemCursors;
  CursorHandle currentCursor = 0;
  int32_t cursorCount = 0;
  std::map<IconHandle, SDL_Surface*> icons;
  std::intptr_t nextObject = 1;
  std::function<void(const SDL_Event&)> observer;
};

State& S() {
  static State state;
  return state;
}

WindowRecord* Find(Handle h) {
  auto& w = S().windows;
  auto it = w.find(h);
  return it == w.end() ? nullptr : it->second.get();
}

WindowRecord* FindBySdlId(uint32_t id) {
  for (auto& [h, rec] : S().windows) {
    if (rec->sdlId == id) return rec.get();
  }
  return nullptr;
}

void Queue(Handle window, uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  S().queue.push_back(Message{window, message, wParam, lParam, SDL_GetTicks()});
}

void Borders(SDL_Window* w, int* left, int* top, int* right, int* bottom) {
  *left = *top = *right = *bottom = 0;
  if (SDL_GetWindowBordersSize(w, top, left, bottom, right) != 0) *left = *top = *right = *bottom = 0;
}

void ApplyCursor() {
  State& s = S();
  const bool visible = s.cursorCount >= 0 && s.currentCursor != 0;
  if (visible) {
    auto it = s.cursors.find(s.currentCursor);
    if (it != s.cursors.end() && it->second.cursor != nullptr) SDL_SetCursor(it->second.cursor);
  }
  SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

uint32_t MouseKeys(uint32_t buttons) {
  uint32_t k = 0;
  if (buttons & SDL_BUTTON_LMASK) k |= MK_LBUTTON;
  if (buttons & SDL_BUTTON_RMASK) k |= MK_RBUTTON;
  if (buttons & SDL_BUTTON_MMASK) k |= MK_MBUTTON;
  const SDL_Keymod mod = SDL_GetModState();
  if (mod & KMOD_SHIFT) k |= MK_SHIFT;
  if (mod & KMOD_CTRL) k |= MK_CONTROL;
  return k;
}

void TranslateKey(const SDL_KeyboardEvent& e, WindowRecord* rec) {
  KeyCodes codes = KeyCodesOfScancode(e.keysym.scancode);
  // Letters and digits follow the keyboard layout, as virtual keys do.
  const SDL_Keycode sym = e.keysym.sym;
  if (sym >= 'a' && sym <= 'z') codes.virtualKey = static_cast<uint8_t>(sym - 'a' + 'A');
  if (sym >= '0' && sym <= '9') codes.virtualKey = static_cast<uint8_t>(sym);
  if (codes.virtualKey == 0) return;
  const bool down = e.type == SDL_KEYDOWN;
  const bool alt = (e.keysym.mod & KMOD_ALT) != 0;
  const bool ctrl = (e.keysym.mod & KMOD_CTRL) != 0;
  const bool system = (alt && !ctrl) || codes.virtualKey == VK_MENU || codes.virtualKey == VK_F10;
  uint32_t data = 1u | (static_cast<uint32_t>(codes.scanCode) << 16);
  if (codes.extended) data |= 1u << 24;
  if (alt) data |= 1u << 29;
  if (!down || e.repeat) data |= 1u << 30;
  if (!down) data |= 1u << 31;
  uint32_t message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  Queue(rec->handle, message, codes.virtualKey, static_cast<std::intptr_t>(static_cast<int32_t>(data)));
}

void TranslateText(const SDL_TextInputEvent& e, WindowRecord* rec) {
  const std::string bytes = os::Utf8ToWindows1252(e.text, '\0');
  for (char c : bytes) Queue(rec->handle, WM_CHAR, static_cast<uint8_t>(c), 1);
}

void TranslateWindowEvent(const SDL_WindowEvent& e, WindowRecord* rec) {
  int w = 0, h = 0;
  SDL_GetWindowSize(rec->sdl, &w, &h);
  switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE: Queue(rec->handle, WM_CLOSE, 0, 0); break;
    case SDL_WINDOWEVENT_MOVED: Queue(rec->handle, WM_MOVE, 0, MakeLParam(e.data1, e.data2)); break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      Queue(rec->handle, WM_SIZE, rec->maximised ? SIZE_MAXIMIZED : SIZE_RESTORED, MakeLParam(w, h));
      rec->paintPending = true;
      ++rec->contentsLost;
      break;
    case SDL_WINDOWEVENT_MINIMIZED: Queue(rec->handle, WM_SIZE, SIZE_MINIMIZED, 0); break;
    case SDL_WINDOWEVENT_MAXIMIZED:
      Queue(rec->handle, WM_SIZE, SIZE_MAXIMIZED, MakeLParam(w, h));
      ++rec->contentsLost;
      break;
    case SDL_WINDOWEVENT_RESTORED:
      Queue(rec->handle, WM_SIZE, SIZE_RESTORED, MakeLParam(w, h));
      ++rec->contentsLost;
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      rec->paintPending = true;
      rec->exposed = true;
      ++rec->contentsLost;
      break;
    case SDL_WINDOWEVENT_SHOWN: ++rec->contentsLost; break;
    case SDL_WINDOWEVENT_HIDDEN: rec->exposed = false; break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: Queue(rec->handle, WM_ACTIVATE, WA_ACTIVE, 0); break;
    case SDL_WINDOWEVENT_FOCUS_LOST: Queue(rec->handle, WM_ACTIVATE, WA_INACTIVE, 0); break;
    default: break;
  }
}

void Translate(const SDL_Event& e) {
  State& s = S();
  if (s.observer) s.observer(e);
  switch (e.type) {
    case SDL_QUIT: {
      // A request to end the program (a signal): the main window is asked to
      // close, as the user closing it would.
      if (!s.windows.empty()) {
        Queue(s.windows.begin()->first, WM_CLOSE, 0, 0);
      } else {
        PostQuitMessage(0);
      }
      break;
    }
    case SDL_WINDOWEVENT:
      if (WindowRecord* rec = FindBySdlId(e.window.windowID)) TranslateWindowEvent(e.window, rec);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      if (WindowRecord* rec = FindBySdlId(e.key.windowID)) TranslateKey(e.key, rec);
      break;
    case SDL_TEXTINPUT:
      if (WindowRecord* rec = FindBySdlId(e.text.windowID)) TranslateText(e.text, rec);
      break;
    case SDL_MOUSEMOTION:
      if (WindowRecord* rec = FindBySdlId(e.motion.windowID)) {
        Queue(rec->handle, WM_MOUSEMOVE, MouseKeys(e.motion.state), MakeLParam(e.motion.x, e.motion.y));
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (WindowRecord* rec = FindBySdlId(e.button.windowID)) {
        const bool down = e.type == SDL_MOUSEBUTTONDOWN;
        uint32_t message = 0;
        if (e.button.button == SDL_BUTTON_LEFT) message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        if (e.button.button == SDL_BUTTON_RIGHT) message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        if (e.button.button == SDL_BUTTON_MIDDLE) message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
        if (message != 0) {
          Queue(rec->handle, message, MouseKeys(SDL_GetMouseState(nullptr, nullptr)),
                MakeLParam(e.button.x, e.button.y));
        }
      }
      break;
    default: break;
  }
}

// When the window system was last pumped, and last looked at for input.
// The engine asks in bursts (the message pump, state queries, the frame
// wait): one look serves every caller within two milliseconds. While the
// display sends nothing and no joystick is there to poll, SDL's pump runs
// only when woken and every tenth of a second: what it does besides reading
// the display (the hot-plug monitors, a signal's quit, the screen saver's
// reset) can wait that long.
struct PumpClock {
  static constexpr int64_t kIntervalNs = 2'000'000;
  static constexpr int64_t kIdleIntervalNs = 100'000'000;
  std::atomic<int64_t> look{INT64_MIN}, pump{INT64_MIN};
  static int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};
PumpClock& Clock() {
  static PumpClock clock;
  return clock;
}

// SDL reads joysticks in its pump: while one is there, every pump is made.
bool JoystickToPoll() { return SDL_WasInit(SDL_INIT_JOYSTICK) != 0 && SDL_NumJoysticks() > 0; }

// Takes every event SDL has queued (pumping the window system first when
// the pump interval allows) and turns it into messages.
void PumpSdl() {
  if (!S().videoOk) return;
  PumpWindowSystem(false);
  SDL_Event e;
  while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) Translate(e);
}

// Sleeps until the window system has something for us or the time is up;
// true when woken (the events are then pumped). On an X display the sleep is
// one wait on the connection, in slices, so that an event another thread
// puts into SDL's queue (which the connection does not show) is seen within
// a slice.
bool WaitForWindowSystem(int timeoutMs) {
  constexpr int kSliceMs = 20;
  SDL_Window* any = S().windows.empty() ? nullptr : S().windows.begin()->second->sdl;
  if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return true;
  const int woken = WaitOnDisplayConnection(any, std::min(timeoutMs, kSliceMs));
  if (woken < 0) return SDL_WaitEventTimeout(nullptr, timeoutMs) != 0;
  if (woken == 0 && !SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) {
    // The display sent nothing until now: a pump in the next moments need
    // not look again (unless a joystick wants polling).
    if (!JoystickToPoll()) Clock().look.store(PumpClock::Now(), std::memory_order_relaxed);
    return false;
  }
  PumpWindowSystem(true);
  return true;
}

bool Matches(const Message& m, Handle window, uint32_t first, uint32_t last) {
  if (window != 0 && m.window != window) return false;
  if (first == 0 && last == 0) return true;
  return m.message >= first && m.message <= last;
}

bool InRange(uint32_t message, uint32_t first, uint32_t last) {
  return (first == 0 && last == 0) || (message >= first && message <= last);
}

std::intptr_t CallProc(Handle window, uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  WindowRecord* rec = Find(window);
  if (rec == nullptr) return 0;
  std::shared_ptr<const WindowProc> proc = rec->proc;
  if (proc && *proc) return (*proc)(window, message, wParam, lParam);
  return DefWindowProc(window, message, wParam, lParam);
}

SDL_Rect DisplayUsableBounds(SDL_Window* w) {
  int display = w != nullptr ? SDL_GetWindowDisplayIndex(w) : 0;
  if (display < 0) display = 0;
  SDL_Rect r{0, 0, 0, 0};
  if (SDL_GetDisplayUsableBounds(display, &r) != 0 || r.w <= 0 || r.h <= 0) {
    const Size d = GetDesktopSize();
    r = SDL_Rect{0, 0, d.width, d.height};
  }
  return r;
}

void Maximise(WindowRecord* rec) {
  SDL_ShowWindow(rec->sdl);
  SDL_MaximizeWindow(rec->sdl);
  // Without a window manager nothing maximises the window: place it on the
  // usable bounds directly (harmless where one did).
  const SDL_Rect r = DisplayUsableBounds(rec->sdl);
  SDL_SetWindowPosition(rec->sdl, r.x, r.y);
  SDL_SetWindowSize(rec->sdl, r.w, r.h);
  rec->maximised = true;
}

}  // namespace

SDL_Window* SdlWindowOf(Handle window) {
  WindowRecord* rec = Find(window);
  return rec == nullptr ? nullptr : rec->sdl;
}

uint32_t ContentsLostCount(Handle window) {
  WindowRecord* rec = Find(window);
  return rec == nullptr ? 0 : rec->contentsLost;
}

void SetSdlEventObserver(std::function<void(const SDL_Event&)> observer) { S().observer = std::move(observer); }

namespace {

void SdlLogLine(void*, int category, SDL_LogPriority priority, const char* message) {
  os::Trace(os::TraceArea::kWindow, std::string("SDL: ") + message);
}

// libwayland writes its complaints (no XDG_RUNTIME_DIR, no compositor) to
// standard error while SDL looks for a Wayland display; they go to the
// trace instead. The library is there only when a library of ours pulled it
// in, so it is looked up rather than linked.
void WaylandLogLine(const char* format, va_list arguments) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, arguments);
  std::string line = std::string("Wayland: ") + text;
  while (!line.empty() && line.back() == '\n') line.pop_back();
  os::Trace(os::TraceArea::kWindow, line);
}

}  // namespace

void RouteLibraryLogs() {
  static bool routed = false;
  if (routed) return;
  routed = true;
  SDL_LogSetOutputFunction(SdlLogLine, nullptr);
  using SetHandler = void (*)(void (*)(const char*, va_list));
  if (auto set = reinterpret_cast<SetHandler>(dlsym(RTLD_DEFAULT, "wl_log_set_handler_client"))) set(WaylandLogLine);
}

namespace {

// SDL connects to the session bus as its video subsystem starts (input
// methods, the screen saver inhibit). Where the environment names no bus and
// none listens in the user's runtime folder, libdbus would launch one
// (dbus-launch: a fork of this process, and a daemon left behind) for a bus
// on which no input method or screen saver can be listening. For the video
// start the bus is named off instead, which SDL takes as no bus for good;
// returns whether it was, for the name to be taken back afterwards.
bool TurnOffLaunchedSessionBus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return false;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
    struct stat bus {};
    if (stat((std::string(runtime) + "/bus").c_str(), &bus) == 0 && S_ISSOCK(bus.st_mode)) return false;
  }
  return setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1) == 0;
}

}  // namespace

bool Initialise() {
  State& s = S();
  if (s.initialised) return s.videoOk;
  s.initialised = true;
  RouteLibraryLogs();
  // A signal or the last window closing must not turn into an unasked quit:
  // the engine decides through WM_CLOSE.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
  // Mesa's software rasteriser starts a thread per processor and wakes them
  // all for every scene: a 3D frame draws faster so, but for a frame that
  // changes a few pixels that costs more than the drawing itself. A program
  // that asked for it rasterises on the drawing thread instead, unless the
  // environment gives a count. (Read when the GL library opens its first
  // screen, below; an empty value counts as none, as Mesa reads it.)
  if (!s.rendererThreads) {
    const char* asked = std::getenv("LP_NUM_THREADS");
    if (asked == nullptr || *asked == '\0') setenv("LP_NUM_THREADS", "0", 1);
  }
  const bool busTurnedOff = TurnOffLaunchedSessionBus();
  s.videoOk = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  if (busTurnedOff) unsetenv("DBUS_SESSION_BUS_ADDRESS");
  if (!s.videoOk) s.videoError = SDL_GetError();
  if (s.videoOk) {
    SDL_DisableScreenSaver();
    // The OpenGL library stays loaded for the life of the process: SDL
    // would otherwise unload and reload it whenever the last OpenGL window
    // goes, which is slow and loses track of the driver's memory.
    SDL_GL_LoadLibrary(nullptr);
    // The device draws into surfaces of its own and only shows them in the
    // window: the window's buffers need no depth or stencil (which would
    // take memory the size of the window).
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  }
  return s.videoOk;
}

void SetRendererThreads(bool own) {
  if (!S().initialised) S().rendererThreads = own;
}

std::string StartFailure() {
  const bool started = Initialise();
  const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  if (asked != nullptr && *asked != '\0' && std::string_view(asked) != "x11") {
    if (started) return "";
    return std::string("the video driver \"") + asked + "\" did not start: " + S().videoError;
  }
  // With no display at all SDL falls back to its offscreen driver, which
  // shows nothing and never sees a key: that is no display for the user.
  const char* driver = started ? SDL_GetCurrentVideoDriver() : nullptr;
  if (driver != nullptr && std::string_view(driver) != "offscreen" && std::string_view(driver) != "dummy") return "";
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return "no X display found: DISPLAY is not set";
  return std::string("no X display found: cannot open display \"") + display + "\" (DISPLAY)";
}

bool PumpWindowSystem(bool force) {
  PumpClock& clock = Clock();
  const int64_t now = PumpClock::Now();
  const int64_t looked = clock.look.load(std::memory_order_relaxed);
  const int64_t pumped = clock.pump.load(std::memory_order_relaxed);
  if (!force && pumped != INT64_MIN && now - pumped < PumpClock::kIdleIntervalNs) {
    if (now - looked < PumpClock::kIntervalNs) return false;
    clock.look.store(now, std::memory_order_relaxed);
    if (!JoystickToPoll() && !S().windows.empty() && DisplayConnectionHasInput(S().windows.begin()->second->sdl) == 0) {
      return false;
    }
  }
  clock.look.store(now, std::memory_order_relaxed);
  clock.pump.store(now, std::memory_order_relaxed);
  SDL_PumpEvents();
  return true;
}

// ---- Windows ---------------------------------------------------------------

Handle CreateWindow(const WindowDesc& desc) {
  if (!Initialise()) return 0;
  State& s = S();
  const uint32_t style = desc.style;
  uint32_t flags = SDL_WINDOW_OPENGL;
  if ((style & WS_VISIBLE) == 0) flags |= SDL_WINDOW_HIDDEN;
  if ((style & WS_CAPTION) != WS_CAPTION) flags |= SDL_WINDOW_BORDERLESS;
  if (style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
  if (style & WS_MINIMIZE) flags |= SDL_WINDOW_MINIMIZED;
  const int w = std::max(1, desc.width);
  const int h = std::max(1, desc.height);
  const std::string title = os::Windows1252ToUtf8(desc.title);
  SDL_Window* sdl = SDL_CreateWindow(title.c_str(), desc.x, desc.y, w, h, flags);
  if (sdl == nullptr) {
    // A video driver without OpenGL still gives a window (no device on it).
    sdl = SDL_CreateWindow(title.c_str(), desc.x, desc.y, w, h, flags & ~SDL_WINDOW_OPENGL);
  }
  if (sdl == nullptr) return 0;
  auto rec = std::make_unique<WindowRecord>();
  rec->handle = s.nextHandle++;
  rec->sdl = sdl;
  rec->sdlId = SDL_GetWindowID(sdl);
  rec->title = desc.title;
  rec->style = style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
  if (desc.proc) rec->proc = std::make_shared<const WindowProc>(desc.proc);
  rec->paintPending = (style & WS_VISIBLE) != 0;
  WindowRecord* raw = rec.get();
  s.windows.emplace(raw->handle, std::move(rec));
  if ((style & WS_MAXIMIZE) && (style & WS_VISIBLE)) Maximise(raw);
  return raw->handle;
}

Handle AdoptWindow(uint64_t nativeWindow) {
  if (!Initialise() || !NativeWindowExists(nativeWindow)) return 0;
  State& s = S();
  for (auto& [h, rec] : s.windows) {
    if (rec->adopted && NativeIdOf(rec->sdl) == nativeWindow) return h;
  }
  // The device draws with OpenGL into it, through a context made for the
  // window's own visual.
  SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "1");
  SDL_Window* sdl = SDL_CreateWindowFrom(reinterpret_cast<const void*>(static_cast<uintptr_t>(nativeWindow)));
  SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "0");
  if (sdl == nullptr) return 0;
  FollowNativeWindow(sdl);
  auto rec = std::make_unique<WindowRecord>();
  rec->handle = s.nextHandle++;
  rec->sdl = sdl;
  rec->sdlId = SDL_GetWindowID(sdl);
  rec->adopted = true;
  rec->style = WS_CHILD;
  rec->paintPending = true;
  const Handle handle = rec->handle;
  s.windows.emplace(handle, std::move(rec));
  return handle;
}

bool IsAdoptedWindow(Handle window) {
  WindowRecord* rec = Find(window);
  return rec != nullptr && rec->adopted;
}

bool NativeWindowExists(uint64_t nativeWindow) { return NativeWindowExistsOnDisplay(nativeWindow); }

uint64_t RootWindowId() { return NativeRootWindow(); }

bool DestroyWindow(Handle window) {
  WindowRecord* rec = Find(window);
  if (rec == nullptr || rec->destroying) return false;
  rec->destroying = true;
  CallProc(window, WM_DESTROY, 0, 0);
  CallProc(window, WM_NCDESTROY, 0, 0);
  rec = Find(window);
  if (rec == nullptr) return true;
  SDL_DestroyWindow(rec->sdl);
  S().windows.erase(window);
  auto& q = S().queue;
  q.erase(std::remove_if(q.begin(), q.end(), [&](const Message& m) { return m.window == window; }), q.end());
  return true;
}

bool IsWindow(Handle window) { return window != 0 && Find(window) != nullptr; }

WindowProc SetWindowProc(Handle window, WindowProc proc) {
  WindowRecord* rec = Find(window);
  if (rec == nullptr) return {};
  WindowProc old = rec->proc ? *rec->proc : WindowProc{};
  rec->proc = proc ? std::make_shared<const WindowProc>(std::move(proc)) : nullptr;
  return old;
}

std::intptr_t DefWindowProc(Handle window, uint32_t message, std::uintptr_t, std::intptr_t lParam) {
  switch (message) {
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_SETTEXT: {
      WindowRecord* rec = Find(window);
      if (rec == nullptr) return 0;
      const char* text = reinterpret_cast<const char*>(lParam);
      rec->title = text != nullptr ? std::string(text) : std::string();
      if (!rec->adopted) SDL_SetWindowTitle(rec->sdl, os::Windows1252ToUtf8(rec->title).c_str());
      return 1;
    }
    case WM_ERASEBKGND: return 1;
    default: return 0;
  }
}

uint32_t GetWindowStyle(Handle window) {
  WindowRecord* rec = Find(window);
  if (rec == nullptr) return 0;
  const uint32_t flags = SDL_GetWindowFlags(rec->sdl);
  uint32_t style = rec->style;
  if ((flags & SDL_WINDOW_SHOWN) && !(flags & SDL_WINDOW_HIDDEN)) style |= WS_VISIBLE;
  if (flags & SDL_WINDOW_MINIMIZED) style |= WS_MINIMIZE;
  if (rec->maximised || (flags & SDL_WINDOW_MAXIMIZED)) style |= WS_MAXIMIZE;
  return style;
}

bool SetWindowStyle(Handle window, uint32_t style) {
  WindowRecord* rec = Find(window);
  if (rec == nullptr) return false;
  if (rec->adopted) return true;
  rec->style = style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
  SDL_SetWindowBordered(rec->sdl, (style & WS_CAPTION) == WS_CAPTION ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowResizable(rec->sdl, (style & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
  return true;
}

bool SetWindowText(Handle window, std::string_view text) {
  if (Find(window) == nullptr) return false;
  const std::string copy(text);
  SendMessage(window, WM_SETTEXT, 0, reinterpret_cast<std::intptr_t>(copy.c_str()));
  return true;
}

std::string GetWindowText(Handle window) {
  WindowRecord* rec = Find(window);
  return rec == nullptr ? std::string() : rec->title;
}

bool GetWindowRect(Handle window, Rect* rect) {
  WindowRecord* rec = Find(window);
  if (rec == nullptr || rect == nullptr) return false;
  int x = 0, y = 0, w = 0, h = 0, l, t, r, b;
  SDL_GetWindowPosition(rec->sdl, &x, &y);
  SDL_GetWindowSize(rec->sdl, &w, &h);
  Borders(rec->sdl, &l, &t, &r, &b);
  *rect = Rect{x - l, y - t, x + w + r, y + h + b};
  return true;
}

bool GetClientRect(Handle window, Rect* rect) {
  WindowRecord* rec = Find(window);
  if (rec == nullptr || rect == nullptr) return false;
  int w = 0, h = 0;
  SDL_GetWindowSize(rec->sdl, &w, &h);
  *rect = Rect{0, 0, w, h};
  return true;
}

bool SetWindowPos(Handle window, Handle insertAfter, int32_t x, int32_t y, int32_t width, int32_t height,
                  uint32_t flags) {
  WindowRecord* rec = Find(window);
  if (rec == nullptr) return false;
  if (rec->adopted) return true;
  int l, t, r, b;
  Borders(rec->sdl, &l, &t, &r, &b);
  if ((flags & SWP_NOSIZE) == 0) {
    rec->maximised = false;
    SDL_SetWindowSize(rec->sdl, std::max(1, width - l - r), std::max(1, height - t - b));
  }
  if ((flags & SWP_NOMOVE) == 0) SDL_SetWindowPosition(rec->sdl, x + l, y + t);
  if (flags & SWP_SHOWWINDOW) SDL_ShowWindow(rec->sdl);
  if (flags & SWP_HIDEWINDOW) SDL_HideWindow(rec->sdl);
  if ((flags & SWP_NOZORDER) == 0) {
    if (insertAfter == HWND_TOPMOST) SDL_SetWindowAlwaysOnTop(rec->sdl, SDL_TRUE);
    if (insertAfter == HWND_NOTOPMOST) SDL_SetWindowAlwaysOnTop(rec->sdl, SDL_FALSE);
    if ((insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST) && (flags & SWP_NOACTIVATE) == 0) {
      SDL_RaiseWindow(rec->sdl);
    }
  }
  return true;
}

bool ShowWindow(Handle window, int32_t command) {
  WindowRecord* rec = Find(window);
  if (rec == nullptr) return false;
  if (rec->adopted) return IsWindowVisible(window);
  const bool wasVisible = IsWindowVisible(window);
  switch (command) {
    case SW_HIDE: SDL_HideWindow(rec->sdl); break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
      SDL_ShowWindow(rec->sdl);
      SDL_RestoreWindow(rec->sdl);
      rec->maximised = false;
      break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      SDL_ShowWindow(rec->sdl);
      SDL_MinimizeWindow(rec->sdl);
      rec->maximised = false;
      break;
    case SW_SHOWMAXIMIZED: Maximise(rec); break;
    default:  // SW_SHOW, SW_SHOWNA, SW_SHOWNOACTIVATE, SW_SHOWDEFAULT and others
      SDL_ShowWindow(rec->sdl);
      break;
  }
  if (!wasVisible && IsWindowVisible(window)) rec->paintPending = true;
  return wasVisible;
}

bool IsWindowVisible(Handle window) {
  WindowRecord* rec = Find(window);
  if (rec == nullptr) return false;
  const uint32_t flags = SDL_GetWindowFlags(rec->sdl);
  return (flags & SDL_WINDOW_SHOWN) != 0 && (flags & SDL_WINDOW_HIDDEN) == 0;
}

bool IsIconic(Handle window) {
  WindowRecord* rec = Find(window);
  return rec != nullptr && (SDL_GetWindowFlags(rec->sdl) & SDL_WINDOW_MINIMIZED) != 0;
}

bool IsZoomed(Handle window) {
  WindowRecord* rec = Find(window);
  return rec != nullptr && (rec->maximised || (SDL_GetWindowFlags(rec->sdl) & SDL_WINDOW_MAXIMIZED) != 0);
}

bool CloseWindow(Handle window) {
  WindowRecord* rec = Find(window);
  if (rec == nullptr) return false;
  if (rec->adopted) return true;
  SDL_MinimizeWindow(rec->sdl);
  rec->maximised = false;
  return true;
}

bool InvalidateWindow(Handle window) {
  WindowRecord* rec = Find(window);
  if (rec == nullptr) return false;
  rec->paintPending = true;
  return true;
}

bool UpdateWindow(Handle window) {
  WindowRecord* rec = Find(window);
  if (rec == nullptr) return false;
  if (rec->paintPending) {
    rec->paintPending = false;
    CallProc(window, WM_PAINT, 0, 0);
  }
  return true;
}

bool WindowExposed(Handle window) {
  WindowRecord* rec = Find(window);
  return rec != nullptr && rec->exposed;
}

Handle GetForegroundWindow() {
  for (auto& [h, rec] : S().windows) {
    if (SDL_GetWindowFlags(rec->sdl) & SDL_WINDOW_INPUT_FOCUS) return h;
  }
  return 0;
}

bool SetForegroundWindow(Handle window) {
  WindowRecord* rec = Find(window);
  if (rec == nullptr) return false;
  if (rec->adopted) return true;
  SDL_RaiseWindow(rec->sdl);
  return true;
}

Handle FindWindowByTitle(std::string_view title) {
  for (auto& [h, rec] : S().windows) {
    if (rec->title == title) return h;
  }
  return 0;
}

// ---- Icons and cursors -----------------------------------------------------

namespace {

// The image of an icon or cursor file, of the first of the file types that
// reads it.
std::optional<CursorImage> LoadImageFile(const std::string& path, std::initializer_list<uint16_t> types, int32_t w,
                                         int32_t h) {
  // Read by the one reader: a FIFO or device under the name is refused at
  // once, and cursor and icon files are small, so a huge file is not one.
  constexpr uint64_t kMaxFile = 16 * 1024 * 1024;
  const auto bytes = platform::os::ReadWholeFile(path, kMaxFile);
  if (!bytes || bytes->empty()) return std::nullopt;
  for (const uint16_t type : types)
    if (auto image = ParseCursorFile(bytes->data(), bytes->size(), type, w, h)) return image;
  return std::nullopt;
}

SDL_Surface* SurfaceOf(const CursorImage& image) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, image.width, image.height, 32, SDL_PIXELFORMAT_ARGB8888);
  if (surface == nullptr) return nullptr;
  for (int32_t y = 0; y < image.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch);
    for (int32_t x = 0; x < image.width; ++x) {
      row[x] = image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)];
    }
  }
  return surface;
}

}  // namespace

IconHandle LoadIconFile(const std::string& path, int32_t width, int32_t height) {
  if (!Initialise()) return 0;
  // A cursor file's image serves as an icon too (its hot spot unused).
  const std::optional<CursorImage> image = LoadImageFile(path, {kIconFileType, kCursorFileType}, width, height);
  if (!image) return 0;
  SDL_Surface* surface = SurfaceOf(*image);
  if (surface == nullptr) return 0;
  const IconHandle h = S().nextObject++;
  S().icons[h] = surface;
  return h;
}

bool DestroyIcon(IconHandle icon) {
  auto& icons = S().icons;
  auto it = icons.find(icon);
  if (it == icons.end()) return false;
  SDL_FreeSurface(it->second);
  icons.erase(it);
  for (auto& [h, rec] : S().windows) {
    if (rec->icon == icon) rec->icon = 0;
  }
  return true;
}

bool SetWindowIcon(Handle window, IconHandle icon) {
  WindowRecord* rec = Find(window);
  if (rec == nullptr) return false;
  if (rec->adopted) return true;
  if (icon != 0) {
    auto it = S().icons.find(icon);
    if (it == S().icons.end()) return false;
    SDL_SetWindowIcon(rec->sdl, it->second);
  }
  rec->icon = icon;
  return true;
}

IconHandle GetWindowIcon(Handle window) {
  WindowRecord* rec = Find(window);
  return rec == nullptr ? 0 : rec->icon;
}

CursorHandle LoadCursorFile(const std::string& path, int32_t width, int32_t height) {
  if (!Initialise()) return 0;
  const std::optional<CursorImage> image = LoadImageFile(path, {kCursorFileType}, width, height);
  if (!image) return 0;
  CursorRecord rec;
  if (SDL_Surface* surface = SurfaceOf(*image)) {
    rec.cursor = SDL_CreateColorCursor(surface, image->hotX, image->hotY);
    SDL_FreeSurface(surface);
  }
  const CursorHandle h = S().nextObject++;
  S().cursors[h] = rec;
  return h;
}

CursorHandle LoadSystemCursor(uint32_t id) {
  if (!Initialise()) return 0;
  SDL_SystemCursor kind;
  switch (id) {
    case IDC_ARROW: kind = SDL_SYSTEM_CURSOR_ARROW; break;
    case IDC_IBEAM: kind = SDL_SYSTEM_CURSOR_IBEAM; break;
    case IDC_WAIT: kind = SDL_SYSTEM_CURSOR_WAIT; break;
    case IDC_CROSS: kind = SDL_SYSTEM_CURSOR_CROSSHAIR; break;
    case IDC_SIZEALL: kind = SDL_SYSTEM_CURSOR_SIZEALL; break;
    case IDC_NO: kind = SDL_SYSTEM_CURSOR_NO; break;
    case IDC_HAND: kind = SDL_SYSTEM_CURSOR_HAND; break;
    default: return 0;
  }
  State& s = S();
  auto it = s.systemCursors.find(id);
  if (it != s.systemCursors.end()) return it->second;
  CursorRecord rec;
  rec.cursor = SDL_CreateSystemCursor(kind);
  rec.system = true;
  const CursorHandle h = s.nextObject++;
  s.cursors[h] = rec;
  s.systemCursors[id] = h;
  return h;
}

bool DestroyCursor(CursorHandle cursor) {
  State& s = S();
  auto it = s.cursors.find(cursor);
  if (it == s.cursors.end()) return false;
  if (it->second.system) return true;  // shared, lives as long as the process
  if (s.currentCursor == cursor) {
    s.currentCursor = 0;
    ApplyCursor();
  }
  if (it->second.cursor != nullptr) SDL_FreeCursor(it->second.cursor);
  s.cursors.erase(it);
  return true;
}

CursorHandle SetCursor(CursorHandle cursor) {
  State& s = S();
  const CursorHandle previous = s.currentCursor;
  if (cursor != 0 && s.cursors.find(cursor) == s.cursors.end()) return previous;
  s.currentCursor = cursor;
  ApplyCursor();
  return previous;
}

CursorHandle GetCursor() { return S().currentCursor; }

int32_t ShowCursor(bool show) {
  State& s = S();
  s.cursorCount += show ? 1 : -1;
  ApplyCursor();
  return s.cursorCount;
}

// ---- Messages --------------------------------------------------------------

bool PeekMessage(Message* message, Handle window, uint32_t first, uint32_t last, uint32_t remove) {
  if (message == nullptr) return false;
  PumpSdl();
  State& s = S();
  for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
    if (!Matches(*it, window, first, last)) continue;
    *message = *it;
    if (remove & PM_REMOVE) s.queue.erase(it);
    return true;
  }
  if (s.quitPosted && InRange(WM_QUIT, first, last)) {
    *message = Message{0, WM_QUIT, static_cast<std::uintptr_t>(static_cast<uint32_t>(s.quitCode)), 0, SDL_GetTicks()};
    if (remove & PM_REMOVE) s.quitPosted = false;
    return true;
  }
  if (InRange(WM_PAINT, first, last)) {
    for (auto& [h, rec] : s.windows) {
      if (!rec->paintPending || (window != 0 && h != window)) continue;
      *message = Message{h, WM_PAINT, 0, 0, SDL_GetTicks()};
      if (remove & PM_REMOVE) rec->paintPending = false;
      return true;
    }
  }
  return false;
}

bool TranslateMessage(const Message& message) {
  if (message.message != WM_KEYDOWN) return false;
  uint8_t ch = 0;
  switch (message.wParam) {
    case VK_BACK: ch = 8; break;
    case VK_TAB: ch = 9; break;
    case VK_RETURN: ch = 13; break;
    case VK_ESCAPE: ch = 27; break;
    default: return false;
  }
  S().queue.push_front(Message{message.window, WM_CHAR, ch, message.lParam, SDL_GetTicks()});
  return true;
}

std::intptr_t DispatchMessage(const Message& message) {
  if (message.window == 0) return 0;
  return CallProc(message.window, message.message, message.wParam, message.lParam);
}

bool WaitMessageTimeout(uint32_t timeoutMs) {
  Message m;
  if (PeekMessage(&m, 0, 0, 0, PM_NOREMOVE)) return true;
  if (!S().videoOk) return false;
  // Events that make no message (the window system's own) wait again for
  // the time that is left.
  const uint64_t deadline = SDL_GetTicks64() + timeoutMs;
  for (;;) {
    const uint64_t now = SDL_GetTicks64();
    if (now >= deadline) return false;
    const uint64_t left = std::min<uint64_t>(deadline - now, 0x7FFFFFFF);
    const bool woken = WaitForWindowSystem(static_cast<int>(left));
    if (PeekMessage(&m, 0, 0, 0, PM_NOREMOVE)) return true;
    if (!woken && SDL_GetTicks64() >= deadline) return false;
  }
}

bool PostMessage(Handle window, uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  if (Find(window) == nullptr) return false;
  Queue(window, message, wParam, lParam);
  return true;
}

std::intptr_t SendMessage(Handle window, uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  return CallProc(window, message, wParam, lParam);
}

void PostQuitMessage(int32_t exitCode) {
  S().quitPosted = true;
  S().quitCode = exitCode;
}

// ---- Message boxes ---------------------------------------------------------

int32_t MessageBox(Handle owner, std::string_view text, std::string_view caption, uint32_t type) {
  Initialise();
  struct Button {
    int32_t id;
    const char* label;
  };
  std::vector<Button> buttons;
  switch (type & 0xF) {
    case MB_OKCANCEL: buttons = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}}; break;
    case MB_ABORTRETRYIGNORE: buttons = {{IDABORT, "Abort"}, {IDRETRY, "Retry"}, {IDIGNORE, "Ignore"}}; break;
    case MB_YESNOCANCEL: buttons = {{IDYES, "Yes"}, {IDNO, "No"}, {IDCANCEL, "Cancel"}}; break;
    case MB_YESNO: buttons = {{IDYES, "Yes"}, {IDNO, "No"}}; break;
    case MB_RETRYCANCEL: buttons = {{IDRETRY, "Retry"}, {IDCANCEL, "Cancel"}}; break;
    default: buttons = {{IDOK, "OK"}}; break;
  }
  // Closing the box answers with Cancel where there is one, else with the
  // last button (No, or OK).
  int32_t escape = buttons.back().id;
  for (const Button& b : buttons) {
    if (b.id == IDCANCEL) escape = IDCANCEL;
  }
  size_t defaultIndex = (type & MB_DEFBUTTON3) ? 2 : (type & MB_DEFBUTTON2) ? 1 : 0;
  if (defaultIndex >= buttons.size()) defaultIndex = 0;
  std::vector<SDL_MessageBoxButtonData> data;
  for (size_t i = 0; i < buttons.size(); ++i) {
    uint32_t flags = 0;
    if (i == defaultIndex) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    if (buttons[i].id == escape) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    data.push_back(SDL_MessageBoxButtonData{flags, buttons[i].id, buttons[i].label});
  }
  uint32_t kind = SDL_MESSAGEBOX_INFORMATION;
  switch (type & 0xF0) {
    case MB_ICONERROR: kind = SDL_MESSAGEBOX_ERROR; break;
    case MB_ICONWARNING: kind = SDL_MESSAGEBOX_WARNING; break;
    default: break;
  }
  const std::string utf8Text = os::Windows1252ToUtf8(text);
  const std::string utf8Caption = os::Windows1252ToUtf8(caption);
  SDL_MessageBoxData box{};
  box.flags = kind | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  box.window = SdlWindowOf(owner);
  box.title = utf8Caption.c_str();
  box.message = utf8Text.c_str();
  box.numbuttons = static_cast<int>(data.size());
  box.buttons = data.data();
  int pressed = -1;
  if (SDL_ShowMessageBox(&box, &pressed) != 0) return 0;
  return pressed < 0 ? escape : pressed;
}

// ---- Desktop ---------------------------------------------------------------

Size GetDesktopSize() {
  if (!Initialise()) return kHeadlessDesktop;
  SDL_DisplayMode mode{};
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0 || mode.w <= 0 || mode.h <= 0) return kHeadlessDesktop;
  return Size{mode.w, mode.h};
}

Rect GetWorkArea() {
  const SDL_Rect r = DisplayUsableBounds(nullptr);
  return Rect{r.x, r.y, r.x + r.w, r.y + r.h};
}

void InhibitScreenSaver() {
  if (Initialise()) SDL_DisableScreenSaver();
}

void AllowScreenSaver() {
  if (Initialise()) SDL_EnableScreenSaver();
}

bool IsScreenSaverInhibited() { return Initialise() && SDL_IsScreenSaverEnabled() == SDL_FALSE; }

}  // namespace platform::window
