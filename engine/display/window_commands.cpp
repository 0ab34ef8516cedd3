// The engine window's layout and show state, its sizing after a mode change,
// windowed and full-screen presentation, gamma, frame rate, display queries,
// the back-buffer lock, present rectangles and the external-window settings.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/core/caller_numbers.h"
#include "engine/core/checklist.h"
#include "engine/core/errors.h"
#include "engine/display/display_internal.h"
#include "engine/display/display_setup.h"
#include "engine/display/display_setup_module.h"
#include "platform/os/os.h"

namespace engine::display {

namespace window = platform::window;

namespace {

// Commands for the engine window and the display store what the program asked for in the one
// shared state record, then push it to the window layer or the device. Layout, position, size and
// show commands meet in ApplyWindowSettings, which rebuilds the window from the record, so a field
// must be stored before that call. Mode changes go through the reset functions in the same way:
// the windowed flag, vsync and related settings are written first. SizeWindowForMode measures the
// frame that the later layout commands add to the client size. Back-buffer queries depend on a
// lock taken earlier, and PresentRectangles on a list built up beforehand.
WindowHandle CoreWindow() {
  const DisplaySetupState& s = DisplayState();
  return s.core ? s.core->window : 0;
}

// One value of an ini file's section, or empty.
std::string IniValue(const std::string& file, std::string_view section, std::string_view key) {
  // The carriage return is stripped at the end only, so files with CRLF line ends give the same
  // values as files with plain newlines.
  auto trim = [](std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) v.remove_suffix(1);
    return v;
  };
  auto lower = [](std::string_view v) {
    std::string out(v);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  };
  const auto content = platform::os::ReadWholeFile(file);
  // A file that cannot be read gives the same empty result as a missing key, so callers cannot
  // tell the two apart.
  if (!content) return {};
  std::string_view text(reinterpret_cast<const char*>(content->data()), content->size());
  bool inSection = false;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = trim(text.substr(0, end));
    // A last line without a newline leaves text empty, which ends the loop after that line has
    // been handled.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      // For "[External]" the bracket closes at index 9, so eight characters from index 1 are
      // compared, ignoring case. A header without a closing bracket ends the current section, and
      // the keys below it are skipped.
      inSection = close != std::string_view::npos && lower(trim(line.substr(1, close - 1))) == lower(section);
      continue;
    }
    if (!inSection) continue;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    // The first matching key wins. Only the first equals sign splits the line, so a value may
    // itself contain one.
    if (lower(trim(line.substr(0, equals))) == lower(key)) return std::string(trim(line.substr(equals + 1)));
  }
  return {};
}

}  // namespace

// Pushes the stored settings to the device window: everything when all is set, otherwise the show
// state alone. When embedded it returns at once, though callers have already stored their values
// in the record.
void ApplyWindowSettings(bool all, bool everywhere) {
  DisplaySetupState& s = DisplayState();
  if (Embedded()) return;
  const WindowHandle w = s.deviceWindow;
  if (all) {
    // An empty title is skipped here, so clearing the title relies on SetDisplayWindowTitle
    // calling the window layer itself.
    if (s.title[0] != '\0') window::SetWindowText(w, s.title);
    window::SetWindowStyle(w, s.style);
    const int32_t x = s.core ? s.core->windowX : 0, y = s.core ? s.core->windowY : 0;
    // The frame is measured off the window and the client size is the
    // program's: their sum saturates rather than wrapping.
    window::SetWindowPos(w, window::HWND_TOP, x, y, SaturatingAdd(s.clientWidth, s.frameWidth),
                         SaturatingAdd(s.clientHeight, s.frameHeight), window::SWP_SHOWWINDOW);
    // This must follow the positioning, which shows the window by its flag: the stored command has
    // the last word, so a window hidden earlier is hidden again after a move or a resize.
    window::ShowWindow(w, s.showCommand);
    window::SetWindowIcon(w, s.icon);
  } else {
    window::ShowWindow(w, s.showCommand);
  }
  // Only this process's windows can be painted again, so "everywhere" is the
  // engine window too.
  (void)everywhere;
  window::InvalidateWindow(w);
  window::UpdateWindow(w);
}

// Fits the window to the core record's window mode and records the client and frame sizes that
// ApplyWindowSettings adds together later. Without a core record nothing changes, and an unlisted
// mode keeps the recorded sizes.
void SizeWindowForMode() {
  DisplaySetupState& s = DisplayState();
  CoreData* core = s.core;
  if (core == nullptr) return;
  const WindowHandle w = core->window;
  // The icon is kept twice: SetWindowLayout may drop the one in use, and the saved one lets a
  // later layout bring it back.
  s.savedIcon = s.icon = window::GetWindowIcon(w);
  const bool embedded = Embedded();
  switch (core->windowMode) {
    case 1: {
      window::Rect client;
      window::GetClientRect(w, &client);
      s.clientWidth = core->displayWidth;
      s.clientHeight = core->displayHeight;
      // The frame is what the client area lacks of the display size. With a 640 x 480 display and
      // a 634 x 452 client area it is 6 x 28, and the window is then sized 646 x 508 so that the
      // client area can hold the whole display. A width already saved is not measured again.
      if (s.savedFrameWidth == 0 && s.measureFrame == 1) {
        s.savedFrameWidth = core->displayWidth - (client.right - client.left);
        s.savedFrameHeight = core->displayHeight - (client.bottom - client.top);
      }
      s.frameWidth = s.savedFrameWidth;
      s.frameHeight = s.savedFrameHeight;
      // Drawing into another program's window, the engine's own window is
      // sized but never shown.
      if (!embedded)
        window::SetWindowPos(w, window::HWND_TOP, 0, 0, SaturatingAdd(core->displayWidth, s.frameWidth),
                             SaturatingAdd(core->displayHeight, s.frameHeight),
                             (s.renderingExternally ? 0u : window::SWP_SHOWWINDOW) | window::SWP_NOMOVE);
      break;
    }
    // The client area takes the whole work area. Zeroing the saved frame as well means that a
    // later type 1 layout adds no frame until one is measured again.
    case 2: {
      const window::Rect area = window::GetWorkArea();
      s.clientWidth = area.right - area.left;
      s.clientHeight = area.bottom - area.top;
      s.frameWidth = s.frameHeight = s.savedFrameWidth = s.savedFrameHeight = 0;
      if (!embedded) window::SetWindowPos(w, window::HWND_TOP, 0, 0, s.clientWidth, s.clientHeight, window::SWP_NOMOVE);
      break;
    }
    // The size comes from the back buffer here, not from the display size in the core record.
    case 3:
      s.clientWidth = s.backBufferWidth;
      s.clientHeight = s.backBufferHeight;
      s.frameWidth = s.frameHeight = s.savedFrameWidth = s.savedFrameHeight = 0;
      window::SetWindowPos(w, window::HWND_TOP, 0, 0, s.clientWidth, s.clientHeight, window::SWP_NOMOVE);
      break;
    // Both modes record the desktop's size, but only mode 4 resizes the window.
    case 0:
    case 4: {
      const window::Size screen = window::GetDesktopSize();
      s.clientWidth = screen.width;
      s.clientHeight = screen.height;
      s.frameWidth = s.frameHeight = s.savedFrameWidth = s.savedFrameHeight = 0;
      if (core->windowMode == 4 && !embedded)
        window::SetWindowPos(w, window::HWND_TOP, 0, 0, s.clientWidth, s.clientHeight, window::SWP_NOMOVE);
      break;
    }
    default: break;
  }
  // Cleared in every mode, so the frame is measured again only after something sets this back to
  // 1.
  s.measureFrame = 0;
}

namespace {
// Set by the program before the engine starts, so it lives outside the
// module's state.
int64_t g_externalWindow = 0;

// The window another program asked us to draw into becomes the window of
// the core record and the device's window, as a child window found by the
// settings would.
void AdoptExternalWindow(DisplaySetupState& s) {
  if (g_externalWindow == 0 || s.core == nullptr) return;
  const WindowHandle adopted = window::AdoptWindow(static_cast<uint64_t>(g_externalWindow));
  // A failed adoption leaves the record untouched, and the engine goes on with its own window.
  if (adopted == 0) return;
  // The three fields change together: ApplyWindowSettings works on the device window, sizing and
  // presenting use the core record's window, and the flag keeps SizeWindowForMode from asking for
  // the window to be shown in mode 1.
  s.deviceWindow = adopted;
  s.core->window = adopted;
  s.renderingExternally = 1;
}
}  // namespace

// Only stores the request; ReadExternalWindowSettings carries it out. Zero skips the existence
// check and withdraws an earlier request, while a refused id leaves the earlier request standing.
bool SetExternalDisplayWindow(int64_t nativeWindow) {
  if (nativeWindow != 0 && !window::NativeWindowExists(static_cast<uint64_t>(nativeWindow))) return false;
  g_externalWindow = nativeWindow;
  return true;
}

void SetRendererThreads(int32_t own) { window::SetRendererThreads(own != 0); }

int64_t GetDesktopRootWindow() { return static_cast<int64_t>(window::RootWindowId()); }

void ReadExternalWindowSettings(const char* path) {
  DisplaySetupState& s = DisplayState();
  // Adoption comes before the path checks, so a requested window is taken even when there is no
  // path to read settings from.
  AdoptExternalWindow(s);
  if (path == nullptr) return;
  std::string ini(path);
  // At least one character must stand before the four that are replaced: "game.exe" becomes
  // "game.ini". The last four characters are replaced whatever they are.
  if (ini.size() < 5) return;
  ini.replace(ini.size() - 4, 4, ".ini");
  std::snprintf(s.mainWindowTitle, sizeof s.mainWindowTitle, "%s", IniValue(ini, "External", "Main Window").c_str());
  std::snprintf(s.childWindowTitle, sizeof s.childWindowTitle, "%s", IniValue(ini, "External", "Child Window").c_str());
  // The window layer knows only this process's own top-level windows and no
  // child windows, so no other program's child window can be found to render
  // into: the engine keeps rendering into its own window.
}

// Each type assigns the style and the frame size afresh, then the caption and icon choices are
// laid over them before everything is applied.
void SetWindowLayout(int32_t type, int32_t caption, int32_t icon) {
  DisplaySetupState& s = DisplayState();
  switch (type) {
    case 1:
      s.frameWidth = s.savedFrameWidth;
      s.frameHeight = s.savedFrameHeight;
      s.style = 0x00CF0000u;
      break;
    case 2:
      s.frameWidth = s.frameHeight = 0;
      s.style = 0x80CD0000u;
      break;
    case 3:
      s.frameWidth = s.frameHeight = 0;
      s.style = 0x80CB0000u;
      break;
    case 4:
      s.frameWidth = s.frameHeight = 0;
      s.style = 0x80CE0000u;
      break;
    default:
      s.frameWidth = s.frameHeight = 0;
      s.style = window::WS_POPUP;
      break;
  }
  // This has to follow the switch, which overwrites the style and frame. The caption takes its
  // frame from the saved one whatever the type: a saved 6 x 28 gives 4 x 26.
  if (caption == 1) {
    s.style |= window::WS_CAPTION;
    s.frameWidth = s.savedFrameWidth - 2;
    s.frameHeight = s.savedFrameHeight - 2;
  }
  s.icon = icon == 1 ? s.savedIcon : 0;
  ApplyWindowSettings(true, true);
}

void SetDisplayWindowPosition(int32_t x, int32_t y) {
  DisplaySetupState& s = DisplayState();
  // The position lives in the core record because ApplyWindowSettings reads it from there; without
  // a record the window is placed at 0, 0.
  if (s.core) {
    s.core->windowX = x;
    s.core->windowY = y;
  }
  ApplyWindowSettings(true, true);
}

// Changes the client size only. The frame is added when the settings are applied, so 800 x 600
// with a 6 x 28 frame makes a window of 806 x 628.
void SetDisplayWindowSize(int32_t width, int32_t height) {
  DisplaySetupState& s = DisplayState();
  s.clientWidth = width;
  s.clientHeight = height;
  ApplyWindowSettings(true, true);
}

void SetDisplayWindowTitle(const char* text) {
  DisplaySetupState& s = DisplayState();
  // A title longer than the buffer is cut to fit, and null is stored as an empty title.
  std::snprintf(s.title, sizeof s.title, "%s", text ? text : "");
  window::SetWindowText(s.deviceWindow, s.title);
}

namespace {
// The command is stored as well as applied, so that later layout, move and size calls repeat it
// instead of undoing it.
void ApplyShow(int32_t command) {
  DisplayState().showCommand = command;
  ApplyWindowSettings(false, true);
}
}  // namespace

void HideDisplayWindow() { ApplyShow(window::SW_HIDE); }
void ShowDisplayWindow() { ApplyShow(window::SW_SHOW); }
void MinimiseDisplayWindow() { ApplyShow(window::SW_MINIMIZE); }
void MaximiseDisplayWindow() { ApplyShow(window::SW_SHOWMAXIMIZED); }
void RestoreDisplayWindow() { ApplyShow(window::SW_SHOWNORMAL); }

void SetWindowedDisplay() {
  DisplaySetupState& s = DisplayState();
  if (s.windowed == 0 && s.core) {
    // Set before the reset, which makes the device in whichever form this flag names at that
    // moment.
    s.windowed = 1;
    ResetDisplayMode(s.core->displayWidth, s.core->displayHeight, s.core->displayDepth);
  }
  if (s.core) {
    s.core->windowMode = 1;
    // Read after the reset, so the client area follows the size the display really has, even when
    // the mode was refused.
    s.clientWidth = s.core->displayWidth;
    s.clientHeight = s.core->displayHeight;
  }
  s.frameWidth = s.savedFrameWidth;
  s.frameHeight = s.savedFrameHeight;
  // Replaces an earlier hide or minimise command. The style below is the one SetWindowLayout gives
  // type 1.
  s.showCommand = window::SW_SHOWDEFAULT;
  s.style = 0x00CF0000u;
  ApplyWindowSettings(true, true);
}

// Lays the window over the work area first and only then changes the mode. When the display is
// already full screen the window is fitted again and the device is left alone.
void SetFullScreenDisplay() {
  DisplaySetupState& s = DisplayState();
  s.showCommand = window::SW_SHOWDEFAULT;
  const window::Rect area = window::GetWorkArea();
  s.clientWidth = area.right - area.left;
  s.clientHeight = area.bottom - area.top;
  s.icon = s.savedIcon;
  s.frameWidth = s.frameHeight = 0;
  s.style = 0x800A0000u;
  ApplyWindowSettings(true, true);
  if (s.windowed != 0 && s.core) {
    // Both the window mode and the flag must be in place before the reset, which takes only the
    // size and depth as arguments.
    s.core->windowMode = 3;
    s.windowed = 0;
    ResetDisplayMode(s.core->displayWidth, s.core->displayHeight, s.core->displayDepth);
  }
}

void ChangeDisplayMode(int32_t width, int32_t height, int32_t depth) { ResetDisplayMode(width, height, depth); }

int32_t ChangeDisplayModeVSync(int32_t width, int32_t height, int32_t depth, int32_t vsync) {
  // Stored before the change because the reset has no parameter for it. Values other than 1 count
  // as off.
  DisplayState().vsync = vsync == 1 ? 1 : 0;
  return ResetToDisplayMode(width, height, depth);
}

int32_t ChangeDisplayModeFull(int32_t width, int32_t height, int32_t depth, int32_t vsync, int32_t multisampleType,
                              int32_t doubleWidth) {
  DisplaySetupState& s = DisplayState();
  // Both settings travel through the state record, since the call below carries only size, depth
  // and vsync; they must be stored before it.
  s.multisampleType = multisampleType;
  s.doubleWidth = doubleWidth;
  return ChangeDisplayModeVSync(width, height, depth, vsync);
}

void SetGamma(int32_t red, int32_t green, int32_t blue) {
  DisplaySetupState& s = DisplayState();
  // The values are kept even without a device, so GetGamma gives back what was asked for,
  // unclamped.
  s.gammaRed = red;
  s.gammaGreen = green;
  s.gammaBlue = blue;
  // Entry i is i x value; values above 257 would overflow 16 bits, so each
  // entry stays within 0..65535 instead of wrapping round to dark.
  auto entry = [](int32_t i, int32_t value) {
    // At 255 the last entry is 255 x 255 = 65025. At 300, entry 218 is 65400 and entry 219 would
    // be 65700, so everything from there up stays at 65535. Negative values give 0, and the 64-bit
    // product cannot overflow.
    return static_cast<uint16_t>(std::clamp<int64_t>(static_cast<int64_t>(i) * value, 0, 65535));
  };
  gfx::GammaRamp ramp;
  for (int32_t i = 0; i < 256; ++i) {
    ramp.red[i] = entry(i, red);
    ramp.green[i] = entry(i, green);
    ramp.blue[i] = entry(i, blue);
  }
  if (s.device) s.device->SetGammaRamp(0, 0, &ramp);
}

void GetGamma(int32_t* red, int32_t* green, int32_t* blue) {
  const DisplaySetupState& s = DisplayState();
  // One null pointer is enough to leave all three outputs unwritten.
  if (red == nullptr || green == nullptr || blue == nullptr) {
    ReportTextError("Invalid pointers passed to GetGamma");
    return;
  }
  *red = s.gammaRed;
  *green = s.gammaGreen;
  *blue = s.gammaBlue;
}

int32_t GetDisplayFrameRate() {
  DisplaySetupState& s = DisplayState();
  // The flag is cleared below, so further calls within the same frame add nothing and only return
  // the last rate.
  if (s.frameCounted) {
    const double now = platform::os::SecondsSinceStart();
    s.framesCounted += 1;
    // The rate is an average over the time since it was last taken: 61 frames in 1.02 seconds give
    // 59.8, returned as 59. Until more than a second has passed, the previous rate stands.
    if (now - s.lastRateTime > 1.0) {
      s.frameRate = static_cast<float>(s.framesCounted / (now - s.lastRateTime));
      s.framesCounted = 0;
      s.lastRateTime = now;
    }
    s.frameCounted = 0;
  }
  return platform::os::TruncateToInt32(s.frameRate);
}

int32_t CheckDisplayChanged() {
  // Nothing in the engine marks the display as changed.
  return 0;
}

int32_t DisplayWindowExists(const char* title) {
  return title != nullptr && window::FindWindowByTitle(title) != 0 ? 1 : 0;
}

void BringDisplayWindowToFront() { window::SetForegroundWindow(CoreWindow()); }

void SendDisplayWindowToBack() {
  // The zeros are ignored because of the two flags; only the stacking order changes.
  window::SetWindowPos(CoreWindow(), window::HWND_BOTTOM, 0, 0, 0, 0, window::SWP_NOMOVE | window::SWP_NOSIZE);
}

void BringWindowToFront(const char* title) {
  window::SetForegroundWindow(title ? window::FindWindowByTitle(title) : 0);
}

void SendWindowToBack(const char* title) {
  window::SetWindowPos(title ? window::FindWindowByTitle(title) : 0, window::HWND_BOTTOM, 0, 0, 0, 0,
                       window::SWP_NOMOVE | window::SWP_NOSIZE);
}

int32_t GetScreenWidth() { return window::GetDesktopSize().width; }
int32_t GetScreenHeight() { return window::GetDesktopSize().height; }

void ListDisplayModes() {
  DisplaySetupState& s = DisplayState();
  CoreData* core = s.core;
  if (core == nullptr) return;
  // Without an adapter the list is filled with no rows (and reads as not filled).
  std::vector<gfx::DisplayMode> modes;
  // Only the first modeCount entries are in use. They are copied because the duplicate search
  // below blanks entries, and the adapter's own table must stay whole.
  if (!s.adapters.empty())
    modes.assign(s.adapters[0].modes.begin(), s.adapters[0].modes.begin() + s.adapters[0].modeCount);
  // Of each group of equal modes the last one stays.
  for (size_t i = 0; i < modes.size(); ++i) {
    for (size_t j = 0; j < modes.size(); ++j) {
      // Blanked entries are skipped, which is what keeps one of each group. With the same mode at
      // 0 and 2, entry 0 finds entry 2 and is blanked; entry 2 then finds no live equal and stays.
      // Formats with equal bits per pixel count as the same mode.
      if (i == j || modes[j].width == 0) continue;
      if (modes[j].width == modes[i].width && modes[j].height == modes[i].height &&
          FormatBits(modes[j].format) == FormatBits(modes[i].format)) {
        modes[i].width = modes[i].height = 0;
        break;
      }
    }
  }
  core->checklistFlags[kChecklistValuesFlag] = 1;
  core->checklistFlags[kChecklistTextsFlag] = 1;
  // A zero width marks a blanked duplicate. The depth test also drops formats that FormatBits
  // counts as 0.
  auto listed = [](const gfx::DisplayMode& m) { return m.width != 0 && FormatBits(m.format) > 15; };
  const auto count = static_cast<int32_t>(std::count_if(modes.begin(), modes.end(), listed));
  constexpr uint32_t kTextLength = 32;
  // All rows are given their capacity before any is written, so the second loop only has to fetch
  // and fill them.
  for (int32_t row = 0; row < count; ++row) EnsureChecklistCapacity(static_cast<uint32_t>(row), kTextLength);
  int32_t row = 0;
  for (const gfx::DisplayMode& m : modes) {
    if (!listed(m)) continue;
    ChecklistItem* item = ChecklistRow(row);
    // Stopping here keeps the count honest: row has counted only the rows really written, and the
    // count and filled flag below come from it.
    if (item == nullptr) break;
    item->valueA = static_cast<int32_t>(m.width);
    item->valueB = static_cast<int32_t>(m.height);
    item->valueC = FormatBits(m.format);
    if (item->text)
      std::snprintf(item->text, static_cast<size_t>(item->textSize) + 1, "%dx%dx%d", item->valueA, item->valueB,
                    item->valueC);
    ++row;
  }
  core->checklistCount = row;
  core->checklistFlags[kChecklistFilledFlag] = row > 0 ? 1 : 0;
}

void ListDisplayAdapters() {
  DisplaySetupState& s = DisplayState();
  CoreData* core = s.core;
  if (core == nullptr) return;
  // Rows carry text alone here, so the values flag is cleared in case an earlier list set it.
  core->checklistFlags[kChecklistValuesFlag] = 0;
  core->checklistFlags[kChecklistTextsFlag] = 1;
  const int32_t count = static_cast<int32_t>(s.adapters.size());
  size_t longest = 0;
  // Every row gets room for the longest name. The bounded length stops at the array's end even if
  // a description has no terminator.
  for (const AdapterInfo& a : s.adapters) longest = std::max(longest, strnlen(a.description, sizeof a.description));
  for (int32_t row = 0; row < count; ++row)
    EnsureChecklistCapacity(static_cast<uint32_t>(row), static_cast<uint32_t>(longest));
  int32_t written = 0;
  for (int32_t row = 0; row < count; ++row) {
    ChecklistItem* item = ChecklistRow(row);
    if (item == nullptr) break;
    if (item->text)
      std::snprintf(item->text, static_cast<size_t>(item->textSize) + 1, "%s", s.adapters[row].description);
    ++written;
  }
  core->checklistCount = written;
  core->checklistFlags[kChecklistFilledFlag] = written > 0 ? 1 : 0;
}

void LockDisplayBackBuffer() {
  DisplaySetupState& s = DisplayState();
  // A second call keeps the existing lock, so an address already handed out stays the current one.
  if (s.lockBits != nullptr || s.device == nullptr) return;
  // A surface can still be held from a call whose LockRect failed; it is used again rather than
  // fetched twice, which would take a second reference.
  if (s.lockSurface == nullptr &&
      gfx::Failed(s.device->GetBackBuffer(0, 0, gfx::D3DBACKBUFFER_TYPE_MONO, &s.lockSurface))) {
    s.lockSurface = nullptr;
    return;
  }
  gfx::SurfaceDesc desc;
  s.lockSurface->GetDesc(&desc);
  gfx::LockedRect locked;
  // The null rectangle locks the whole surface. On failure the surface stays held, for the next
  // attempt or for UnlockDisplayBackBuffer to release.
  if (gfx::Failed(s.lockSurface->LockRect(&locked, nullptr, gfx::D3DLOCK_NOSYSLOCK))) return;
  // This pointer doubles as the locked marker that the query functions test.
  s.lockBits = locked.bits;
  s.lockWidth = static_cast<int32_t>(desc.width);
  s.lockHeight = static_cast<int32_t>(desc.height);
  s.lockDepth = FormatBits(desc.format);
  // Rows must be stepped by the pitch, which can be larger than the width times the bytes per
  // pixel.
  s.lockPitch = locked.pitch;
}

void UnlockDisplayBackBuffer() {
  DisplaySetupState& s = DisplayState();
  // The test is on the surface, not the lock, so a surface left by a failed lock is released as
  // well. Direct3D 9 refuses to reset a device while a back-buffer reference is held, so this must
  // run before a mode change.
  if (s.lockSurface == nullptr) return;
  if (s.lockBits != nullptr) s.lockSurface->UnlockRect();
  s.lockBits = nullptr;
  s.lockWidth = s.lockHeight = s.lockDepth = s.lockPitch = 0;
  s.lockSurface->Release();
  s.lockSurface = nullptr;
}

intptr_t GetDisplayBackBufferPointer() {
  const DisplaySetupState& s = DisplayState();
  return s.lockBits ? reinterpret_cast<intptr_t>(s.lockBits) : -1;
}
// Like the pointer query, these test the lock itself, because the stored sizes are 0, not -1,
// after an unlock.
int32_t GetDisplayBackBufferWidth() { return DisplayState().lockBits ? DisplayState().lockWidth : -1; }
int32_t GetDisplayBackBufferHeight() { return DisplayState().lockBits ? DisplayState().lockHeight : -1; }
int32_t GetDisplayBackBufferDepth() { return DisplayState().lockBits ? DisplayState().lockDepth : -1; }
int32_t GetDisplayBackBufferPitch() { return DisplayState().lockBits ? DisplayState().lockPitch : -1; }

void AddPresentRectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // Rectangles are stored as given: duplicates, empty areas and areas outside the display are not
  // filtered out.
  DisplayState().presentRectangles.push_back({left, top, right, bottom});
}

void ClearPresentRectangles() { DisplayState().presentRectangles.clear(); }

// The list is not emptied by presenting, so the same areas are presented on each call until
// ClearPresentRectangles.
int32_t PresentRectangles() {
  DisplaySetupState& s = DisplayState();
  if (s.device == nullptr || s.core == nullptr) return 0;
  gfx::Result result = 0;
  for (const gfx::Rect& r : s.presentRectangles) {
    window::Rect client;
    window::GetClientRect(s.core->window, &client);
    // Source rectangles are in display pixels and destinations in client pixels. A 1280-wide
    // client area over a 640-wide display gives a scale of 2, so a left edge of 10 lands at 20;
    // fractions are cut off.
    const float scaleX = static_cast<float>(client.right - client.left) / static_cast<float>(s.core->displayWidth);
    const float scaleY = static_cast<float>(client.bottom - client.top) / static_cast<float>(s.core->displayHeight);
    using platform::os::TruncateToInt32;
    const gfx::Rect destination{TruncateToInt32(r.left * scaleX), TruncateToInt32(r.top * scaleY),
                                TruncateToInt32(r.right * scaleX), TruncateToInt32(r.bottom * scaleY)};
    // Each result overwrites the one before, so an earlier failure neither stops the loop nor
    // shows in the return value if the last rectangle succeeds.
    result = s.device->Present(&r, &destination, 0, nullptr);
  }
  return result;
}

}  // namespace engine::display
