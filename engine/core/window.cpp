#include "engine/core/window.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/errors.h"
#include "engine/core/file_services.h"
#include "engine/core/print_surface.h"
#include "engine/core/startup.h"
#include "engine/core/sync.h"
#include "platform/os/os.h"
#include "platform/window/window.h"

namespace engine {

namespace win = platform::window;

namespace {

// Messages the window procedure handles beyond the standard ones: the first
// user message plus one shows (wParam 1) or hides (0) the mouse pointer.
constexpr uint32_t kShowCursorMessage = win::WM_USER + 1;
constexpr int kCursorSlots = 32;

struct WindowState {
  int32_t quitFlag = 0;
  uint8_t quitSeen = 0;
  uint16_t currentKeyCode = 0;
  uint8_t lastCharacter = 0;
  int32_t keyCapacity = 0;
  int32_t keyLength = 0;
  // Slot 0 the arrow, 1 the hourglass, 2..31 the pointer images.
  win::CursorHandle cursors[kCursorSlots] = {};
  win::CursorHandle currentCursor = 0;
  win::IconHandle icon = 0;
  std::string className;
  // The window in the core record is the one OpenDisplayWindow made (not a
  // host's whose procedure it took over), so closing the engine destroys it.
  bool ownsWindow = false;
};

WindowState g_window;

constexpr char kClassSuffix[] = "12345";
constexpr char kDefaultTitle[] = "Zorbo Application";

// The integer at the start of text, read the way atoi reads it (0 when there
// is none), without overflow.
int32_t LeadingInteger(const char* text) {
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' || *text == '\v') ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  int64_t value = 0;
  while (*text >= '0' && *text <= '9') {
    value = value * 10 + (*text++ - '0');
    if (value > INT32_MAX) value = INT32_MAX + int64_t{1};
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  return static_cast<int32_t>(value);
}

bool StartsWithParent(const char* text) {
  static const char kPrefix[] = "parent|";
  for (size_t i = 0; i + 1 < sizeof kPrefix; ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kPrefix[i]) return false;
  }
  return true;
}

void AppendTypedCharacter(char character) {
  CoreData& core = Core();
  WindowState& w = g_window;
  if (core.keyBuffer && core.keyBuffer[0] == '\0') w.keyLength = 0;
  if (core.keyBuffer == nullptr) {
    w.keyCapacity = 32;
    AllocateEngineString(&core.keyBuffer, static_cast<uint32_t>(w.keyCapacity));
    w.keyLength = 0;
    if (core.keyBuffer == nullptr) return;
  }
  if (w.keyLength > w.keyCapacity - 4) {
    const int32_t capacity = w.keyCapacity * 2;
    char* grown = nullptr;
    AllocateEngineString(&grown, static_cast<uint32_t>(capacity));
    if (grown == nullptr) return;
    memcpy(grown, core.keyBuffer, static_cast<size_t>(w.keyLength));
    AllocateEngineString(&core.keyBuffer, 0);
    core.keyBuffer = grown;
    w.keyCapacity = capacity;
  }
  core.keyBuffer[w.keyLength++] = character;
  core.keyBuffer[w.keyLength] = '\0';
}

void ActivationTest(WindowHandle window, uintptr_t wParam, intptr_t lParam) {
  const uint32_t state = win::LowWord(wParam);
  if ((lParam == 0 || lParam == window) && (state == win::WA_ACTIVE || state == win::WA_CLICKACTIVE))
    Core().activated = 1;
}

// Window-text commands; true when the text was taken.
bool WindowTextCommand(WindowHandle window, const char* text) {
  CoreData& core = Core();
  if (text == nullptr) return false;
  if (core.hostWindow == 0) {
    if (strlen(text) > 7 && StartsWithParent(text)) {
      // A host is adopted only when the number names a live window of this
      // process: an outside number must not make the engine render into
      // (and resize) a window it does not own.
      const int32_t host = LeadingInteger(text + 7);
      if (host != 0 && win::IsWindow(host)) {
        core.hostWindow = host;
        return true;
      }
    }
    return false;
  }
  if (window == core.window && core.editorLibrary) {
    if (void* symbol = platform::os::LibrarySymbol(core.editorLibrary, "?IglAddSetTextString@@YAXPAD@Z"))
      reinterpret_cast<void (*)(char*)>(symbol)(const_cast<char*>(text));
    return true;
  }
  return false;
}

void Paint() {
  const ModuleFunctionTable& t = Modules();
  if (Core().windowMode == 1 && t.setup.EndScene && t.setup.Present && t.setup.BeginScene) {
    t.setup.EndScene();
    t.setup.Present();
    t.setup.BeginScene();
  }
}

void ScaleMouse(WindowHandle window, intptr_t lParam) {
  CoreData& core = Core();
  win::Rect client;
  win::GetClientRect(window, &client);
  const float ratioX = static_cast<float>(core.windowWidth) / static_cast<float>(client.right - client.left);
  const float ratioY = static_cast<float>(core.windowHeight) / static_cast<float>(client.bottom - client.top);
  core.mouseX =
      platform::os::TruncateToInt32(static_cast<float>(win::LowWord(static_cast<uintptr_t>(lParam))) * ratioX);
  core.mouseY =
      platform::os::TruncateToInt32(static_cast<float>(win::HighWord(static_cast<uintptr_t>(lParam))) * ratioY);
}

void SetFocusOnClick(WindowHandle window) {
  if (win::GetForegroundWindow() != window) win::SetForegroundWindow(window);
}

// Gives back the cursor of every slot (the system's cursors are shared and
// stay with the window layer).
void ReleaseCursors(WindowState& w) {
  for (win::CursorHandle& cursor : w.cursors) {
    if (cursor == 0) continue;
    if (cursor == w.currentCursor) {
      w.currentCursor = 0;
      win::SetCursor(0);
    }
    win::DestroyCursor(cursor);
    cursor = 0;
  }
}

// The slots' cursors, from the files beside the program; what the slots
// held from an earlier open goes first.
void LoadCursors(WindowState& w) {
  ReleaseCursors(w);
  w.cursors[0] = win::LoadCursorFile("arrow.cur", 32, 32);
  if (w.cursors[0] == 0) w.cursors[0] = win::LoadSystemCursor(win::IDC_ARROW);
  w.cursors[1] = win::LoadCursorFile("hourglass.cur", 32, 32);
  if (w.cursors[1] == 0) w.cursors[1] = win::LoadSystemCursor(win::IDC_WAIT);
  for (int i = 2; i < kCursorSlots; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "pointer%d.cur", i);
    w.cursors[i] = win::LoadCursorFile(name, 32, 32);
  }
}

}  // namespace

int32_t OpenDisplayWindow(int32_t mode, int32_t width, int32_t height, int32_t depth, InstanceHandle instance,
                          const char* title, int32_t, int32_t, int32_t style) {
  CoreData& core = Core();
  WindowState& w = g_window;

  // Opened over a running engine, the window starts it afresh: what the
  // running start holds (its device, every module's items) is stopped
  // first, as a close would, so that the new start leaves nothing behind.
  if (DisplayReady()) StopEngineModules();

  const win::Size screen = win::GetDesktopSize();
  core.windowWidth = width;
  core.windowHeight = height;
  core.displayWidth = width;
  core.displayHeight = height;
  core.displayDepth = depth;
  core.windowX = 0;
  core.windowY = 0;

  if (core.setupLibrary == nullptr) {
    if (mode == 2) {
      const win::Rect area = win::GetWorkArea();
      core.windowWidth = area.right - area.left;
      core.windowHeight = area.bottom - area.top;
    } else if (mode >= 3) {
      core.windowWidth = screen.width;
      core.windowHeight = screen.height;
    }
  }

  uint32_t windowStyle = 0;
  bool show = true;
  switch (mode) {
    case 0:
      windowStyle = win::WS_POPUP;
      show = false;
      break;
    case 1: windowStyle = 0x00CF0000u; break;
    case 2:
    case 3:
    case 4: windowStyle = win::WS_POPUP; break;
    case 5: windowStyle = static_cast<uint32_t>(style); break;
    case 6:
      windowStyle = static_cast<uint32_t>(style);
      show = false;
      break;
    default: windowStyle = 0; break;
  }

  // The program carries no icon resource, so the window has no icon.
  w.icon = 0;
  LoadCursors(w);

  const std::string windowTitle = title ? title : kDefaultTitle;
  // The window layer has no window classes; the class name is kept as the
  // window's identity would be.
  if (core.window == 0) w.className = windowTitle + kClassSuffix;

  w.currentCursor = w.cursors[0];
  win::SetCursor(w.currentCursor);

  // In 64 bits: the size is the caller's, not yet checked by any mode.
  if (mode == 1) {
    core.windowX = static_cast<int32_t>((int64_t{screen.width} - core.windowWidth) / 2);
    core.windowY = static_cast<int32_t>((int64_t{screen.height} - core.windowHeight) / 2);
  }

  core.instance = instance;
  if (core.window != 0) {
    // A host's window, or the engine's own opened again (which stays its
    // own, to be destroyed at the close).
    win::SetWindowProc(core.window, EngineWindowProc);
  } else {
    win::WindowDesc desc;
    desc.title = windowTitle;
    desc.style = windowStyle;
    desc.x = core.windowX;
    desc.y = core.windowY;
    desc.width = core.windowWidth;
    desc.height = core.windowHeight;
    desc.proc = EngineWindowProc;
    core.window = win::CreateWindow(desc);
    w.ownsWindow = core.window != 0;
  }

  core.windowMode = mode;
  // The start stops early on an error of its own only: one the program left
  // pending would stop it before any module started, leaving what the stop
  // above found for no stop to find again.
  SetRunTimeError(0);
  if (!StartDisplayAndModules(core.window, instance)) return 1;

  // A device drawing into another program's window leaves the engine's own
  // window hidden.
  const bool external = Modules().setup.RendersExternally && Modules().setup.RendersExternally();
  if (show && !external) {
    if (core.hostWindow != 0) {
      if (Modules().setup.ClearDisplay) Modules().setup.ClearDisplay(255, 255, 255);
      win::SetWindowPos(core.window, 0, 0, 0, 640, 480, win::SWP_ASYNCWINDOWPOS | win::SWP_SHOWWINDOW);
    } else {
      ClearPrintSurface();
      win::InvalidateWindow(core.window);
      win::UpdateWindow(core.window);
      win::ShowWindow(core.window, win::SW_SHOW);
    }
  }

  SetEngineStarted(true);
  SelectPrintFont();

  // The start pump renders frames and pumps messages until the window
  // system has put the shown window on screen and its exposure has been
  // painted (at once for a window left hidden), for at most 100 ms: past
  // that point it would only present the same frame again.
  const bool awaitExposure = win::IsWindowVisible(core.window);
  const uint32_t start = platform::os::GetTimeMs();
  while (platform::os::GetTimeMs() - start < 100) {
    if (DisplayReady()) RenderFrame(0);
    PumpAndRender();
    if (!awaitExposure || win::WindowExposed(core.window)) break;
  }
  return 0;
}

int32_t OpenDisplayWindowDefault(int32_t mode, int32_t width, int32_t height, int32_t depth, InstanceHandle instance,
                                 const char* title) {
  return OpenDisplayWindow(mode, width, height, depth, instance, title, 0, 0, 0);
}

int32_t CloseDisplayWindow() {
  CoreData& core = Core();
  WindowState& w = g_window;
  StopEngineModules();
  AllocateEngineString(&core.keyBuffer, 0);
  core.keyBuffer = nullptr;
  w.keyCapacity = 0;
  w.keyLength = 0;
  if (core.window != 0) {
    win::ShowWindow(core.window, win::SW_HIDE);
    if (w.ownsWindow) {
      // The window goes with the engine, so that every later start makes
      // the one window it draws into. Its procedure is let go first: the
      // destruction of a window closed on purpose must not raise the quit
      // flag that ends the program's loop.
      win::SetWindowProc(core.window, nullptr);
      win::DestroyWindow(core.window);
    } else {
      win::CloseWindow(core.window);
    }
    w.ownsWindow = false;
    core.window = 0;
  }
  if (w.icon) win::DestroyIcon(w.icon);
  w.icon = 0;
  ReleaseCursors(w);
  return 0;
}

intptr_t EngineWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  CoreData& core = Core();
  WindowState& w = g_window;
  switch (message) {
    case win::WM_DESTROY:
    case win::WM_NCDESTROY:
      w.quitFlag = 1;
      win::PostQuitMessage(0);
      break;
    case win::WM_CLOSE:
      w.quitFlag = 1;
      win::PostQuitMessage(0);
      return 1;
    case win::WM_MOVE:
    case win::WM_SIZE:
    case win::WM_PAINT:
    case win::WM_SIZING:
    case win::WM_MOVING: Paint(); return 1;
    case win::WM_ERASEBKGND: return 1;
    case win::WM_KEYDOWN:
      w.currentKeyCode = static_cast<uint16_t>(wParam & 0xFFFF);
      if (w.currentKeyCode == win::VK_ESCAPE) {
        if (int32_t* cell = EscapeStateCell()) *cell = 1;
        if (core.escapeKeyEnabled) {
          w.quitFlag = 1;
          win::PostQuitMessage(0);
        }
      }
      return 1;
    case win::WM_KEYUP:
      w.lastCharacter = 0;
      w.currentKeyCode = 0;
      return 1;
    case win::WM_SYSKEYDOWN: w.currentKeyCode = static_cast<uint16_t>(wParam & 0xFFFF); break;
    case win::WM_SYSKEYUP: w.currentKeyCode = 0; return 1;
    case win::WM_CHAR:
      AppendTypedCharacter(static_cast<char>(wParam & 0xFF));
      w.lastCharacter = static_cast<uint8_t>(wParam & 0xFF);
      return 1;
    case win::WM_MOUSEMOVE:
      ScaleMouse(window, lParam);
      // No cursor (32, or an empty slot) hides the pointer from here on.
      win::SetCursor(w.currentCursor);
      break;
    case win::WM_LBUTTONDOWN:
      core.mouseButtons |= 1;
      SetFocusOnClick(window);
      break;
    case win::WM_LBUTTONUP: core.mouseButtons &= ~1; break;
    case win::WM_RBUTTONDOWN:
      core.mouseButtons |= 2;
      SetFocusOnClick(window);
      break;
    case win::WM_RBUTTONUP: core.mouseButtons &= ~2; break;
    case win::WM_SETTEXT:
      if (WindowTextCommand(window, reinterpret_cast<const char*>(lParam))) return 0;
      ActivationTest(window, wParam, lParam);
      break;
    case win::WM_ACTIVATE: ActivationTest(window, wParam, lParam); break;
    case kShowCursorMessage:
      if (wParam == 0)
        win::ShowCursor(false);
      else if (wParam == 1)
        win::ShowCursor(true);
      return 1;
    default: break;
  }
  return win::DefWindowProc(window, message, wParam, lParam);
}

int32_t PumpMessages() {
  WindowState& w = g_window;
  if (w.quitSeen) return 1;
  win::Message message;
  while (win::PeekMessage(&message, 0, 0, 0, win::PM_REMOVE)) {
    if (message.message == win::WM_QUIT) {
      w.quitSeen = 1;
      return 1;
    }
    win::TranslateMessage(message);
    win::DispatchMessage(message);
  }
  // With pump sleep on, the pump rests for up to a millisecond on the window
  // queue; any message ends the rest at once.
  if (SyncStateRecord().pumpSleep) win::WaitMessageTimeout(1);
  return 0;
}

int32_t PumpAndRender() {
  const int32_t result = PumpMessages();
  if (DisplayReady() && SyncStateRecord().automaticSync) RenderFrame(0);
  return result;
}

bool CheckRunning() {
  if (g_window.quitFlag == 0) return true;
  win::PostQuitMessage(0);
  return false;
}

void SelectCursor(uint32_t cursor) {
  WindowState& w = g_window;
  if (cursor == 32) {
    w.currentCursor = 0;
    return;
  }
  if (cursor >= static_cast<uint32_t>(kCursorSlots)) return;
  // A slot without an image is no cursor: the pointer goes at once.
  w.currentCursor = w.cursors[cursor];
  win::SetCursor(w.currentCursor);
}

void EndProgram() {
  CoreData& core = Core();
  g_window.quitSeen = 1;
  if (int32_t* cell = EscapeStateCell()) *cell = 2;
  if (core.exitPromptText) {
    win::MessageBox(0, core.exitPromptText, core.exitPromptCaption ? core.exitPromptCaption : "", win::MB_OK);
    AllocateEngineString(&core.exitPromptText, 0);
    AllocateEngineString(&core.exitPromptCaption, 0);
    core.exitPromptText = nullptr;
    core.exitPromptCaption = nullptr;
  }
}

void SetEscapeState() {
  if (int32_t* cell = EscapeStateCell()) *cell = 1;
}

void ClearTypedCharacters() {
  CoreData& core = Core();
  g_window.keyLength = 0;
  g_window.lastCharacter = 0;
  if (core.keyBuffer) core.keyBuffer[0] = '\0';
}

uint16_t CurrentKeyCode() { return g_window.currentKeyCode; }
uint8_t LastTypedCharacter() { return g_window.lastCharacter; }
int32_t QuitFlag() { return g_window.quitFlag; }

}  // namespace engine
