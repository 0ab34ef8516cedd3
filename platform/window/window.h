// Top-level windows with the model the engine's window code is written
// against: integer window handles, a window procedure that receives numbered
// messages (wParam, lParam) with their classic numbers and virtual-key codes,
// a message queue that is drained without blocking, styles and show commands,
// outer and client rectangles, cursors loaded from .cur files, message boxes.
//
// Backed by SDL2. Everything runs on the thread that created the windows; the
// window procedure is entered only from DispatchMessage, SendMessage and the
// window calls that send messages (SetWindowText, DestroyWindow).
//
// Text passed in and out (titles, message-box texts, WM_CHAR) is 8-bit
// Windows-1252, as the engine keeps it; it is converted to UTF-8 for SDL.
//
// Differences from the system this replaces, kept small on purpose:
// - Only this process's own windows exist: IsWindow, FindWindowByTitle and
//   every other call know nothing of other programs' windows.
// - Messages that the system would send synchronously during a window call
//   (WM_SIZE, WM_MOVE after SetWindowPos, WM_ACTIVATE) arrive through the
//   queue, in the order SDL reports the changes.
// - WM_CHAR of printable characters comes from SDL's text input whether or
//   not TranslateMessage is called; TranslateMessage adds the WM_CHAR of the
//   control keys (Backspace 8, Tab 9, Enter 13, Escape 27).
// - WM_PAINT is produced once per invalidation (the window counts as painted
//   when the message is taken from the queue).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::window {

// A window as a number (0 = none). Handles are never reused in one process.
using Handle = std::intptr_t;

// The window procedure: (window, message, wParam, lParam) -> result.
using WindowProc = std::function<std::intptr_t(Handle, uint32_t, std::uintptr_t, std::intptr_t)>;

struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};
struct Size {
  int32_t width = 0, height = 0;
};

struct Message {
  Handle window = 0;  // 0 for messages to the thread (WM_QUIT)
  uint32_t message = 0;
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;
  uint32_t time = 0;  // milliseconds (SDL ticks) when it was queued
};

// ---- Message numbers -------------------------------------------------------
inline constexpr uint32_t WM_NULL = 0x0000;
inline constexpr uint32_t WM_CREATE = 0x0001;
inline constexpr uint32_t WM_DESTROY = 0x0002;
inline constexpr uint32_t WM_MOVE = 0x0003;      // lParam: client x | y << 16 (screen)
inline constexpr uint32_t WM_SIZE = 0x0005;      // wParam: SIZE_*, lParam: width | height << 16
inline constexpr uint32_t WM_ACTIVATE = 0x0006;  // wParam low word: WA_*, lParam: other window (0)
inline constexpr uint32_t WM_SETFOCUS = 0x0007;
inline constexpr uint32_t WM_KILLFOCUS = 0x0008;
inline constexpr uint32_t WM_SETTEXT = 0x000C;  // lParam: const char* (Windows-1252)
inline constexpr uint32_t WM_PAINT = 0x000F;
inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_QUIT = 0x0012;  // wParam: exit code
inline constexpr uint32_t WM_ERASEBKGND = 0x0014;
inline constexpr uint32_t WM_SHOWWINDOW = 0x0018;
inline constexpr uint32_t WM_NCDESTROY = 0x0082;
inline constexpr uint32_t WM_KEYDOWN = 0x0100;  // wParam: virtual key, lParam: key data (below)
inline constexpr uint32_t WM_KEYUP = 0x0101;
inline constexpr uint32_t WM_CHAR = 0x0102;        // wParam: Windows-1252 byte
inline constexpr uint32_t WM_SYSKEYDOWN = 0x0104;  // a key while Alt is held, Alt itself, F10
inline constexpr uint32_t WM_SYSKEYUP = 0x0105;
inline constexpr uint32_t WM_MOUSEMOVE = 0x0200;  // wParam: MK_*, lParam: client x | y << 16
inline constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr uint32_t WM_LBUTTONUP = 0x0202;
inline constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
inline constexpr uint32_t WM_RBUTTONUP = 0x0205;
inline constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
inline constexpr uint32_t WM_MBUTTONUP = 0x0208;
inline constexpr uint32_t WM_SIZING = 0x0214;
inline constexpr uint32_t WM_MOVING = 0x0216;
inline constexpr uint32_t WM_USER = 0x0400;

// Key data in lParam of the key messages: repeat count in bits 0..15 (1),
// scan code (set 1) in bits 16..23, extended key in bit 24, Alt held in bit
// 29, previous state (down) in bit 30, transition (1 for up) in bit 31.

// WM_ACTIVATE
inline constexpr uint32_t WA_INACTIVE = 0;
inline constexpr uint32_t WA_ACTIVE = 1;
inline constexpr uint32_t WA_CLICKACTIVE = 2;
// WM_SIZE
inline constexpr uint32_t SIZE_RESTORED = 0;
inline constexpr uint32_t SIZE_MINIMIZED = 1;
inline constexpr uint32_t SIZE_MAXIMIZED = 2;
// Mouse-message wParam
inline constexpr uint32_t MK_LBUTTON = 0x0001;
inline constexpr uint32_t MK_RBUTTON = 0x0002;
inline constexpr uint32_t MK_SHIFT = 0x0004;
inline constexpr uint32_t MK_CONTROL = 0x0008;
inline constexpr uint32_t MK_MBUTTON = 0x0010;

// Low and high 16-bit words of a parameter; the coordinates in mouse
// messages are signed words.
constexpr uint32_t LowWord(std::uintptr_t v) { return static_cast<uint32_t>(v & 0xFFFF); }
constexpr uint32_t HighWord(std::uintptr_t v) { return static_cast<uint32_t>((v >> 16) & 0xFFFF); }
constexpr int32_t SignedLowWord(std::intptr_t v) { return static_cast<int16_t>(v & 0xFFFF); }
constexpr int32_t SignedHighWord(std::intptr_t v) { return static_cast<int16_t>((v >> 16) & 0xFFFF); }
constexpr std::intptr_t MakeLParam(int32_t low, int32_t high) {
  return static_cast<std::intptr_t>((static_cast<uint32_t>(low) & 0xFFFF) |
                                    ((static_cast<uint32_t>(high) & 0xFFFF) << 16));
}

// ---- Virtual-key codes -----------------------------------------------------
// Letters and digits are their upper-case ASCII codes ('A' = 0x41, '0' = 0x30).
inline constexpr uint32_t VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_MBUTTON = 0x04;
inline constexpr uint32_t VK_BACK = 0x08, VK_TAB = 0x09, VK_CLEAR = 0x0C, VK_RETURN = 0x0D;
inline constexpr uint32_t VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14;
inline constexpr uint32_t VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23,
                          VK_HOME = 0x24;
inline constexpr uint32_t VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28;
inline constexpr uint32_t VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D, VK_DELETE = 0x2E;
inline constexpr uint32_t VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_APPS = 0x5D;
inline constexpr uint32_t VK_NUMPAD0 = 0x60;  // .. VK_NUMPAD9 = 0x69
inline constexpr uint32_t VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SEPARATOR = 0x6C, VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E,
                          VK_DIVIDE = 0x6F;
inline constexpr uint32_t VK_F1 = 0x70;  // .. VK_F24 = 0x87
inline constexpr uint32_t VK_F10 = 0x79;
inline constexpr uint32_t VK_NUMLOCK = 0x90, VK_SCROLL = 0x91;
inline constexpr uint32_t VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3, VK_LMENU = 0xA4,
                          VK_RMENU = 0xA5;
inline constexpr uint32_t VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC, VK_OEM_MINUS = 0xBD,
                          VK_OEM_PERIOD = 0xBE, VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB, VK_OEM_5 = 0xDC,
                          VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE, VK_OEM_102 = 0xE2;

// ---- Styles and show commands ----------------------------------------------
// Styles are kept as the engine stores them. Of the style bits only these
// change the window: WS_CAPTION (both bits) gives a decorated window (else
// borderless), WS_THICKFRAME a resizable one, WS_VISIBLE, WS_MINIMIZE and
// WS_MAXIMIZE its show state at creation. WS_POPUP alone is a borderless
// window.
inline constexpr uint32_t WS_OVERLAPPED = 0x00000000;
inline constexpr uint32_t WS_POPUP = 0x80000000;
inline constexpr uint32_t WS_CHILD = 0x40000000;
inline constexpr uint32_t WS_MINIMIZE = 0x20000000;
inline constexpr uint32_t WS_VISIBLE = 0x10000000;
inline constexpr uint32_t WS_MAXIMIZE = 0x01000000;
inline constexpr uint32_t WS_CAPTION = 0x00C00000;
inline constexpr uint32_t WS_BORDER = 0x00800000;
inline constexpr uint32_t WS_DLGFRAME = 0x00400000;
inline constexpr uint32_t WS_SYSMENU = 0x00080000;
inline constexpr uint32_t WS_THICKFRAME = 0x00040000;
inline constexpr uint32_t WS_MINIMIZEBOX = 0x00020000;
inline constexpr uint32_t WS_MAXIMIZEBOX = 0x00010000;
inline constexpr uint32_t WS_OVERLAPPEDWINDOW = 0x00CF0000;

inline constexpr int32_t SW_HIDE = 0;
inline constexpr int32_t SW_SHOWNORMAL = 1;
inline constexpr int32_t SW_SHOWMINIMIZED = 2;
inline constexpr int32_t SW_SHOWMAXIMIZED = 3;  // also SW_MAXIMIZE
inline constexpr int32_t SW_SHOWNOACTIVATE = 4;
inline constexpr int32_t SW_SHOW = 5;
inline constexpr int32_t SW_MINIMIZE = 6;
inline constexpr int32_t SW_SHOWMINNOACTIVE = 7;
inline constexpr int32_t SW_SHOWNA = 8;
inline constexpr int32_t SW_RESTORE = 9;
inline constexpr int32_t SW_SHOWDEFAULT = 10;

// SetWindowPos: the insert-after handles and flags.
inline constexpr Handle HWND_TOP = 0;
inline constexpr Handle HWND_BOTTOM = 1;
inline constexpr Handle HWND_TOPMOST = -1;
inline constexpr Handle HWND_NOTOPMOST = -2;
inline constexpr uint32_t SWP_NOSIZE = 0x0001;
inline constexpr uint32_t SWP_NOMOVE = 0x0002;
inline constexpr uint32_t SWP_NOZORDER = 0x0004;
inline constexpr uint32_t SWP_NOACTIVATE = 0x0010;
inline constexpr uint32_t SWP_SHOWWINDOW = 0x0040;
inline constexpr uint32_t SWP_HIDEWINDOW = 0x0080;
inline constexpr uint32_t SWP_ASYNCWINDOWPOS = 0x4000;

// PeekMessage
inline constexpr uint32_t PM_NOREMOVE = 0x0000;
inline constexpr uint32_t PM_REMOVE = 0x0001;

// ---- Message boxes ---------------------------------------------------------
inline constexpr uint32_t MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3,
                          MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5;
inline constexpr uint32_t MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40;
inline constexpr uint32_t MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200;
inline constexpr int32_t IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

// ---- Set-up ----------------------------------------------------------------
// Starts SDL's video subsystem (once; later calls only report the result).
// Every call below starts it on first use too. False when there is no video.
bool Initialise();
// Why the window system could not start, as one line for the user ("" when
// it did): on X, that no display was found (DISPLAY unset or not reachable).
std::string StartFailure();
// Whether Mesa's software rasteriser draws with threads of its own (one per
// processor, the default: 3D frames draw faster) or on the drawing thread
// alone (false: cheaper for frames that change a few pixels, as the saver's
// do). Heard only before the window system starts; LP_NUM_THREADS in the
// environment wins either way.
void SetRendererThreads(bool own);

// ---- Windows ---------------------------------------------------------------
struct WindowDesc {
  std::string title;  // Windows-1252
  uint32_t style = WS_OVERLAPPEDWINDOW;
  int32_t x = 0, y = 0;  // outer rectangle, screen coordinates
  int32_t width = 640, height = 480;
  WindowProc proc;  // null: DefWindowProc handles everything
};

// Creates a window ready for OpenGL rendering. Hidden unless the style holds
// WS_VISIBLE. Returns 0 on failure.
Handle CreateWindow(const WindowDesc& desc);
// Sends WM_DESTROY and WM_NCDESTROY, then destroys the window. False for an
// unknown handle.
bool DestroyWindow(Handle window);
// True only for a live window of this process.
bool IsWindow(Handle window);

// Replaces the window procedure; returns the previous one.
WindowProc SetWindowProc(Handle window, WindowProc proc);
// What a window procedure passes on for messages it does not handle:
// WM_CLOSE destroys the window, WM_SETTEXT sets the title, WM_ERASEBKGND
// returns 1, everything else returns 0.
std::intptr_t DefWindowProc(Handle window, uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);

// Style: stored as given and applied (decorations, resizable).
uint32_t GetWindowStyle(Handle window);
bool SetWindowStyle(Handle window, uint32_t style);

// Title: SetWindowText sends WM_SETTEXT to the window procedure (the title
// changes when DefWindowProc handles it, as a procedure that takes the text
// itself can prevent).
bool SetWindowText(Handle window, std::string_view text);
std::string GetWindowText(Handle window);

// Outer rectangle in screen coordinates (client plus the frame the window
// manager draws, when it reports one) and client rectangle (0, 0, width,
// height) in pixels.
bool GetWindowRect(Handle window, Rect* rect);
bool GetClientRect(Handle window, Rect* rect);
// Moves and sizes by the outer rectangle (x, y, width, height), unless
// SWP_NOMOVE / SWP_NOSIZE; SWP_SHOWWINDOW / SWP_HIDEWINDOW show or hide;
// HWND_TOP raises the window unless SWP_NOZORDER; HWND_BOTTOM cannot be
// honoured and leaves the order as it is.
bool SetWindowPos(Handle window, Handle insertAfter, int32_t x, int32_t y, int32_t width, int32_t height,
                  uint32_t flags);

// Show commands (SW_*). SW_SHOWMAXIMIZED maximises; when the window manager
// does not (an X server without one), the window is placed on the display's
// usable bounds directly. Returns whether the window was visible before.
bool ShowWindow(Handle window, int32_t command);
bool IsWindowVisible(Handle window);
bool IsIconic(Handle window);
bool IsZoomed(Handle window);
// Minimises the window (it is not destroyed).
bool CloseWindow(Handle window);

// Painting: InvalidateWindow marks the window for one WM_PAINT (queued after
// the other messages); UpdateWindow sends that WM_PAINT at once when one is
// pending.
bool InvalidateWindow(Handle window);
bool UpdateWindow(Handle window);
// True once the window system has reported the window's contents on screen
// (an exposure) since it was last shown; false again once it is hidden.
bool WindowExposed(Handle window);

// Focus and order, for this process's windows only.
Handle GetForegroundWindow();
bool SetForegroundWindow(Handle window);
// The first live window of this process with exactly this title, or 0.
Handle FindWindowByTitle(std::string_view title);

// ---- Windows of other programs ----------------------------------------------
// A window another program made and asks us to draw into (the desktop's
// screen saver hands its hacks one this way), named by its X window id. It
// gets a handle like this process's own windows and an OpenGL device can be
// made on it; its size follows what the other program makes it (WM_SIZE
// arrives as for our own windows). It belongs to the other program: style,
// title, icon, position, size, show state and order are never changed from
// here (those calls do nothing and report success), and DestroyWindow only
// lets go of it. Returns 0 when the display has no window of that id.
Handle AdoptWindow(uint64_t nativeWindow);
bool IsAdoptedWindow(Handle window);
// True when the display has a window of this id.
bool NativeWindowExists(uint64_t nativeWindow);
// The id of the screen's root window; 0 without an X display.
uint64_t RootWindowId();

// ---- Icons -----------------------------------------------------------------
// Icons loaded from .ico (or .cur) files. 0 = none.
// With a width and height the directory's best fit for that size is taken
// and scaled to it; without, its largest image.
using IconHandle = std::intptr_t;
IconHandle LoadIconFile(const std::string& path, int32_t width = 0, int32_t height = 0);
bool DestroyIcon(IconHandle icon);
// Sets (0: clears) the window's icon; GetWindowIcon gives what was set.
bool SetWindowIcon(Handle window, IconHandle icon);
IconHandle GetWindowIcon(Handle window);

// ---- Cursors ---------------------------------------------------------------
using CursorHandle = std::intptr_t;
inline constexpr uint32_t IDC_ARROW = 32512, IDC_IBEAM = 32513, IDC_WAIT = 32514, IDC_CROSS = 32515,
                          IDC_SIZEALL = 32646, IDC_NO = 32648, IDC_HAND = 32649;
// A cursor from a .cur file, scaled to width x height when those are not 0
// (the hot spot scales with it). 0 when the file is missing or not a valid
// cursor file.
CursorHandle LoadCursorFile(const std::string& path, int32_t width = 0, int32_t height = 0);
// One of the system's cursors (IDC_*); 0 for an unknown number.
CursorHandle LoadSystemCursor(uint32_t id);
bool DestroyCursor(CursorHandle cursor);
// Makes the cursor current (0: no cursor, the pointer is invisible); returns
// the previous one.
CursorHandle SetCursor(CursorHandle cursor);
CursorHandle GetCursor();
// The display counter: ShowCursor(true) adds one, ShowCursor(false) takes
// one away; the pointer is shown while the counter is >= 0 (it starts at 0)
// and a cursor is current. Returns the new counter.
int32_t ShowCursor(bool show);

// ---- Messages --------------------------------------------------------------
// Takes (PM_REMOVE) or looks at (PM_NOREMOVE) the first message for the window
// (0: any) whose number lies in first..last (both 0: any) without waiting.
// Queued messages come first in order, then WM_QUIT once PostQuitMessage was
// called, then WM_PAINT of invalidated windows. False when there is none.
bool PeekMessage(Message* message, Handle window = 0, uint32_t first = 0, uint32_t last = 0,
                 uint32_t remove = PM_REMOVE);
// Adds the WM_CHAR of Backspace, Tab, Enter and Escape after their WM_KEYDOWN
// (ahead of the messages already queued). Returns true when it added one.
bool TranslateMessage(const Message& message);
// Calls the window procedure of message.window; 0 when it has none.
std::intptr_t DispatchMessage(const Message& message);
// Waits until a message can be taken or timeoutMs milliseconds have passed
// (any window-system event ends the wait at once). True when one is there.
bool WaitMessageTimeout(uint32_t timeoutMs);

// Queues a message for a window of this process (false for any other).
bool PostMessage(Handle window, uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
// Calls the window procedure at once and returns its result (0 for an
// unknown window).
std::intptr_t SendMessage(Handle window, uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
// Makes the queue yield WM_QUIT (wParam = exitCode) once it holds nothing
// else that was posted.
void PostQuitMessage(int32_t exitCode);

// ---- Message boxes ---------------------------------------------------------
// A modal message box (MB_* buttons and icon); returns the ID* of the button
// pressed, IDCANCEL (or IDNO / IDOK when the box has no Cancel) when it was
// closed, and 0 when no message box can be shown (no display).
int32_t MessageBox(Handle owner, std::string_view text, std::string_view caption, uint32_t type);

// ---- Desktop ---------------------------------------------------------------
// The desktop's size: the first display's desktop mode. Where the video
// driver reports 0 x 0 (a headless driver), 1920 x 1080.
Size GetDesktopSize();
// The usable part of the desktop (without panels), in screen coordinates; the
// whole desktop when the driver reports none.
Rect GetWorkArea();

// The screen saver of the desktop stays off while this process runs (SDL's
// default, made explicit) or may run again. Process-scoped: no desktop
// setting is changed, and nothing outlives the process.
void InhibitScreenSaver();
void AllowScreenSaver();
bool IsScreenSaverInhibited();

}  // namespace platform::window
