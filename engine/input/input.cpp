#include "engine/input/input.h"
#include "engine/input/input_module.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/errors.h"
#include "engine/core/file_services.h"
#include "engine/input/control_device_internal.h"
#include "platform/input/input.h"
#include "platform/os/clipboard.h"
#include "platform/os/os.h"
#include "platform/os/trace.h"
#include "platform/registry/registry.h"
#include "platform/window/window.h"

namespace engine::input {

namespace {

namespace pin = platform::input;

struct InputState {
  bool inputOpen = false;  // the platform's input service
  pin::Device* keyboard = nullptr;
  pin::Device* mouse = nullptr;
  uint8_t keyState[pin::kScanCodeCount] = {};
  pin::MouseState mouseState;
  // Totals over every mouse read since the command of their axis last
  // returned them; the wheel position over every read since PassCoreData.
  // Kept as unsigned so that endless movement wraps instead of overflowing.
  uint32_t moveX = 0, moveY = 0, moveZ = 0;
  uint32_t wheelPosition = 0;
  CoreData* core = nullptr;
  void (*allocateString)(char** slot, uint32_t size) = nullptr;
  WindowHandle window = 0;
};

InputState g_input;

// ---- Devices -----------------------------------------------------------------

void ReleaseDevices() {
  pin::Unacquire(g_input.keyboard);
  pin::Unacquire(g_input.mouse);
  pin::ReleaseDevice(g_input.keyboard);
  pin::ReleaseDevice(g_input.mouse);
  g_input.keyboard = nullptr;
  g_input.mouse = nullptr;
}

// A failed device step gives up everything, the input service included.
void ReleaseEverything(const char* text) {
  ReleaseDevices();
  if (g_input.inputOpen) pin::CloseInput();
  g_input.inputOpen = false;
  ReportTextError(text);
}

void CreateKeyboard() {
  pin::Device* keyboard = pin::CreateDevice(pin::DeviceKind::Keyboard);
  if (!keyboard) return ReleaseEverything("Unable to access keyboard for input library");
  g_input.keyboard = keyboard;
  if (!pin::SetCooperativeWindow(keyboard, g_input.window))
    return ReleaseEverything("Failed to set cooperative level for keyboard in input library");
  pin::Acquire(keyboard);
}

void CreateMouse() {
  pin::Device* mouse = pin::CreateDevice(pin::DeviceKind::Mouse);
  if (!mouse) return ReleaseEverything("Unable to access mouse for input library");
  g_input.mouse = mouse;
  if (!pin::SetCooperativeWindow(mouse, g_input.window))
    return ReleaseEverything("Failed to set cooperative level for mouse in input library");
  pin::Acquire(mouse);
}

// Reads the keyboard into keyState. A read that fails (the window lost the
// focus) tries to acquire again and reports no key for this call. False
// only without a keyboard.
bool ReadKeyboard() {
  if (!g_input.keyboard) return false;
  if (!pin::ReadKeyboard(g_input.keyboard, g_input.keyState)) {
    pin::Acquire(g_input.keyboard);
    memset(g_input.keyState, 0, sizeof g_input.keyState);
  }
  return true;
}

bool KeyDown(uint8_t code) { return (g_input.keyState[code] & 0x80) != 0; }

// The result of a key test: a hit clears the whole state.
int32_t KeyTest(bool hit) {
  if (!hit) return 0;
  memset(g_input.keyState, 0, sizeof g_input.keyState);
  return 1;
}

// Reads the mouse and adds its movement to the totals; a failed read tries
// once more after acquiring, then reports nothing. False only without a mouse.
bool ReadMouse() {
  if (!g_input.mouse) return false;
  pin::MouseState state;
  if (!pin::ReadMouse(g_input.mouse, state)) {
    pin::Acquire(g_input.mouse);
    if (!pin::ReadMouse(g_input.mouse, state)) {
      g_input.mouseState = pin::MouseState{};
      return true;
    }
  }
  g_input.mouseState = state;
  g_input.moveX += static_cast<uint32_t>(state.x);
  g_input.moveY += static_cast<uint32_t>(state.y);
  g_input.moveZ += static_cast<uint32_t>(state.z);
  g_input.wheelPosition += static_cast<uint32_t>(state.z);
  return true;
}

int32_t TakeTotal(uint32_t& total) {
  int32_t value = static_cast<int32_t>(total);
  total = 0;
  return value;
}

// ---- Strings -------------------------------------------------------------------

void Allocate(char** slot, uint32_t size) {
  if (g_input.allocateString)
    g_input.allocateString(slot, size);
  else
    AllocateEngineString(slot, size);
}

void FreePrevious(char* previous) {
  if (previous) Allocate(&previous, 0);
}

// A new engine string holding text in a zero-filled block of text + extra
// bytes.
char* NewString(std::string_view text, uint32_t extra) {
  char* result = nullptr;
  Allocate(&result, static_cast<uint32_t>(text.size()) + extra);
  if (result && !text.empty()) memcpy(result, text.data(), text.size());
  return result;
}

// ---- Registry ------------------------------------------------------------------

namespace reg = platform::registry;

constexpr size_t kRegistryNameLimit = 254;
constexpr size_t kRegistryTextLimit = 255;
// The longest text ReadRegistryString gives back: it reads only a value
// below 255 bytes with its terminator.
constexpr size_t kRegistryTextReadable = kRegistryTextLimit - 2;

// The argument as text, when it is short enough to be used.
bool RegistryName(const char* text, std::string_view& name) {
  if (!text) text = "";
  size_t length = strnlen(text, kRegistryNameLimit + 1);
  if (length > kRegistryNameLimit) return false;
  name = std::string_view(text, length);
  return true;
}

// Opens (creating when needed) the key for writing. A key that was there
// already is opened again with write access only.
bool OpenKeyForWriting(std::string_view path, reg::Key& key) {
  reg::Disposition disposition = reg::Disposition::CreatedNewKey;
  if (reg::CreateKey(reg::Root::LocalMachine, path, reg::Access::All, key, &disposition) != reg::Status::Success)
    return false;
  if (disposition == reg::Disposition::OpenedExistingKey) {
    reg::CloseKey(key);
    if (reg::OpenKey(reg::Root::LocalMachine, path, reg::Access::Write, key) != reg::Status::Success) return false;
  }
  return true;
}

}  // namespace

// ---- Module entries --------------------------------------------------------------

void Constructor(InstanceHandle) {
  memset(g_input.keyState, 0, sizeof g_input.keyState);
  if (!g_input.inputOpen) {
    if (!pin::OpenInput()) {
      ReportTextError("Unable to create DirectInput interface");
      return;
    }
    g_input.inputOpen = true;
  }
  OpenControlDevices();
}

void Destructor() {
  CloseControlDevices();
  ReleaseDevices();
  if (g_input.inputOpen) pin::CloseInput();
  g_input.inputOpen = false;
}

void SetErrorHandler(ErrorHandlerData* record) { SetSharedErrorRecord(record); }

void PassCoreData(CoreData* core) {
  g_input.core = core;
  g_input.allocateString = core ? core->allocateString : nullptr;
  g_input.window = core ? core->window : 0;
  g_input.wheelPosition = 0;
  ReleaseDevices();
  CreateKeyboard();
  CreateMouse();
  PassControlDeviceCoreData(core);
}

void RefreshD3D(int32_t) {}
void Update() {}

// ---- Keyboard ----------------------------------------------------------------------

int32_t IsUpKeyPressed() { return ReadKeyboard() ? KeyTest(KeyDown(pin::scan::Up)) : 0; }
int32_t IsDownKeyPressed() { return ReadKeyboard() ? KeyTest(KeyDown(pin::scan::Down)) : 0; }
int32_t IsLeftKeyPressed() { return ReadKeyboard() ? KeyTest(KeyDown(pin::scan::Left)) : 0; }
int32_t IsRightKeyPressed() { return ReadKeyboard() ? KeyTest(KeyDown(pin::scan::Right)) : 0; }

int32_t IsControlKeyPressed() {
  return ReadKeyboard() ? KeyTest(KeyDown(pin::scan::LeftControl) || KeyDown(pin::scan::RightControl)) : 0;
}

int32_t IsShiftKeyPressed() {
  return ReadKeyboard() ? KeyTest(KeyDown(pin::scan::LeftShift) || KeyDown(pin::scan::RightShift)) : 0;
}

// The whole byte, not only bit 7.
int32_t IsSpaceKeyPressed() { return ReadKeyboard() ? KeyTest(g_input.keyState[pin::scan::Space] != 0) : 0; }

int32_t IsEscapeKeyPressed() { return ReadKeyboard() ? KeyTest(KeyDown(pin::scan::Escape)) : 0; }
int32_t IsReturnKeyPressed() { return ReadKeyboard() ? KeyTest(KeyDown(pin::scan::Return)) : 0; }

int32_t GetKeyState(int32_t scanCode) {
  if (!ReadKeyboard() || scanCode < 0 || scanCode >= pin::kScanCodeCount) return 0;
  return KeyDown(static_cast<uint8_t>(scanCode)) ? 1 : 0;
}

int32_t GetScanCode() {
  if (!ReadKeyboard()) return 0;
  for (int32_t code = 0; code < pin::kScanCodeCount; ++code)
    if (g_input.keyState[code] != 0) return code;
  return 0;
}

// ---- Mouse --------------------------------------------------------------------------

int32_t GetMouseX() {
  ReadMouse();
  return g_input.core ? g_input.core->mouseX : 0;
}

int32_t GetMouseY() {
  ReadMouse();
  return g_input.core ? g_input.core->mouseY : 0;
}

int32_t GetMouseZ() {
  ReadMouse();
  return static_cast<int32_t>(g_input.wheelPosition);
}

int32_t GetMouseClick() {
  if (!ReadMouse()) return 0;
  int32_t buttons = 0;
  for (int i = 0; i < 4; ++i)
    if (g_input.mouseState.buttons[i] & 0x80) buttons |= 1 << i;
  g_input.mouseState = pin::MouseState{};
  return buttons;
}

int32_t GetMouseMoveX() { return ReadMouse() ? TakeTotal(g_input.moveX) : 0; }
int32_t GetMouseMoveY() { return ReadMouse() ? TakeTotal(g_input.moveY) : 0; }
int32_t GetMouseMoveZ() { return ReadMouse() ? TakeTotal(g_input.moveZ) : 0; }

void HideMouse() {
  if (!g_input.core || g_input.core->cursorShown != 1) return;
  g_input.core->cursorShown = 0;
  platform::window::ShowCursor(false);
}

void ShowMouse() {
  if (!g_input.core || g_input.core->cursorShown != 0) return;
  g_input.core->cursorShown = 1;
  platform::window::ShowCursor(true);
}

void PositionMouse(int32_t x, int32_t y) {
  CoreData* core = g_input.core;
  if (!core) return;
  platform::window::Rect client;
  if (!platform::window::GetClientRect(core->window, &client)) return;
  // Display coordinates to client pixels: the client may be drawn at another
  // size than the display the program works in.
  const auto toClient = [](int32_t value, int32_t displaySize, int32_t clientSize) {
    if (displaySize <= 0 || clientSize <= 0) return value;
    float ratio = static_cast<float>(displaySize) / static_cast<float>(clientSize);
    return platform::os::TruncateToInt32(static_cast<float>(value) / ratio);
  };
  int32_t clientX = toClient(x, core->windowWidth, client.right - client.left);
  int32_t clientY = toClient(y, core->windowHeight, client.bottom - client.top);
  // The window procedure keeps the position in display coordinates, so that
  // is what is stored, as its next mouse message would store it.
  core->mouseX = x;
  core->mouseY = y;
  platform::input::WarpMouse(core->window, clientX, clientY);
}

void ChangeMouse(int32_t cursor) {
  if (g_input.core && g_input.core->selectCursor) g_input.core->selectCursor(static_cast<uint32_t>(cursor));
}

// ---- Clipboard ----------------------------------------------------------------------

int32_t SetClipboardText(const char* text) { return platform::os::SetClipboardText(text ? text : "") ? 1 : 0; }

char* GetClipboardText(char* previous) {
  FreePrevious(previous);
  std::optional<std::string> text = platform::os::GetClipboardText();
  if (!text) return nullptr;
  return NewString(*text, 2);
}

// ---- Registry -----------------------------------------------------------------------

void WriteRegistryDword(const char* keyPath, const char* valueName, int32_t value) {
  std::string_view path, name;
  if (!RegistryName(keyPath, path) || !RegistryName(valueName, name)) return;
  reg::Key key;
  if (!OpenKeyForWriting(path, key)) return;
  reg::SetDword(key, name, static_cast<uint32_t>(value));
  reg::CloseKey(key);
}

int32_t ReadRegistryDword(const char* keyPath, const char* valueName) {
  std::string_view path, name;
  if (!RegistryName(keyPath, path) || !RegistryName(valueName, name)) return 0;
  reg::Key key;
  if (reg::OpenKey(reg::Root::LocalMachine, path, reg::Access::Read, key) != reg::Status::Success) return 0;
  uint32_t value = 0;
  if (reg::QueryDword(key, name, value) != reg::Status::Success) value = 0;
  reg::CloseKey(key);
  return static_cast<int32_t>(value);
}

void WriteRegistryString(const char* keyPath, const char* valueName, const char* text) {
  std::string_view path, name;
  if (!RegistryName(keyPath, path) || !RegistryName(valueName, name)) return;
  const char* value = text ? text : "";
  // A text the reader could not give back whole is not stored: the value
  // stays as it was rather than read back as something else. The command
  // records no error for any failure; the trace says why.
  const size_t length = strnlen(value, kRegistryTextReadable + 1);
  if (length > kRegistryTextReadable) {
    if (platform::os::TraceEnabled(platform::os::TraceArea::kRegistry))
      platform::os::Trace(platform::os::TraceArea::kRegistry,
                          "WriteRegistryString: a text of more than 253 characters is not stored (it could not be "
                          "read back)");
    return;
  }
  reg::Key key;
  if (!OpenKeyForWriting(path, key)) return;
  reg::SetString(key, name, std::string_view(value, length));
  reg::CloseKey(key);
}

char* ReadRegistryString(char* previous, const char* keyPath, const char* valueName) {
  FreePrevious(previous);
  char buffer[kRegistryTextLimit + 1] = {};
  std::string_view path, name;
  if (RegistryName(keyPath, path) && RegistryName(valueName, name)) {
    reg::Key key;
    if (reg::OpenKey(reg::Root::LocalMachine, path, reg::Access::Read, key) == reg::Status::Success) {
      reg::ValueType type = reg::ValueType::String;
      uint32_t size = 0;
      // Only a string that fits the buffer with room to spare is read.
      if (reg::QueryValue(key, name, &type, nullptr, &size) == reg::Status::Success && type == reg::ValueType::String &&
          size < kRegistryTextLimit) {
        uint32_t capacity = sizeof buffer - 1;
        if (reg::QueryValue(key, name, &type, buffer, &capacity) != reg::Status::Success) buffer[0] = '\0';
      }
      reg::CloseKey(key);
    }
  }
  return NewString(std::string_view(buffer, strnlen(buffer, kRegistryTextLimit)), 1);
}

// ---- Typed text ---------------------------------------------------------------------

void ClearTypedText() {
  if (g_input.core && g_input.core->keyBuffer) g_input.core->keyBuffer[0] = '\0';
}

char* GetTypedText(char* previous) {
  FreePrevious(previous);
  if (!g_input.core || !g_input.core->keyBuffer) return nullptr;
  return NewString(g_input.core->keyBuffer, 1);
}

}  // namespace engine::input
