/*
 * Brings up Direct3D, chooses a display mode and creates or replaces the device the engine draws
 * with. Constructor makes the interface and fills the adapter table, and PassCoreData attaches the
 * core record. SetDisplayMode then checks a request against that table, stores it and runs Setup,
 * which fills the presentation parameters and calls CreateDisplayDevice. These steps share one
 * state record, and the small commands towards the end read it or pass values on to the device.
 * Constructor has to run first, because SetDisplayMode refuses every mode while the table is
 * empty.
 */
#include "engine/display/display_setup.h"
#include "engine/display/display_setup_module.h"

#include <cstdio>
#include <cstring>

#include "engine/core/caller_numbers.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/display/display_internal.h"

namespace engine::display {

namespace window = platform::window;

namespace {

// The direct3d and device pointers each own one COM reference. While a mode is being replaced,
// retiredDevice owns a further one on the old device.
DisplaySetupState g_state;

// The six formats whose modes the adapter table keeps, in enumeration order.
constexpr gfx::Format kEnumerationFormats[] = {gfx::D3DFMT_X8R8G8B8, gfx::D3DFMT_A8R8G8B8, gfx::D3DFMT_X1R5G5B5,
                                               gfx::D3DFMT_A1R5G5B5, gfx::D3DFMT_R5G6B5,   gfx::D3DFMT_A2R10G10B10};

// Depth-stencil candidates in the order they are tried.
constexpr gfx::Format kDepthStencilCandidates[] = {75, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 40, 41,
                                                   50, 51, 52, 60, 61, 62, 63, 64, 70, 71, 73, 80, 77, 79};

// Copies text into a fixed buffer, cut to its size.
template <size_t N>
void CopyText(char (&buffer)[N], const char* text) {
  // A null text counts as empty. Stopping at N - 1 leaves room for the terminator, so a
  // 300-character text in a 256-byte buffer keeps its first 255 characters.
  size_t length = text ? strnlen(text, N - 1) : 0;
  if (length > 0) memcpy(buffer, text, length);
  buffer[length] = '\0';
}

// Fills one table entry per adapter. The table must already hold adapterCount entries, which
// Constructor sees to. A query that fails is reported and the loop goes on with the next one.
void FindHardWareInfo() {
  DisplaySetupState& s = g_state;
  if (s.direct3d == nullptr) {
    ReportTextError("Invalid D3D device for FindHardWareInfo");
    return;
  }
  for (int32_t a = 0; a < s.adapterCount; ++a) {
    AdapterInfo& info = s.adapters[a];
    const auto adapter = static_cast<uint32_t>(a);
    if (gfx::Failed(s.direct3d->GetAdapterDisplayMode(adapter, &info.currentMode)))
      ReportTextError("Failed to get adapter display mode");
    if (gfx::Failed(s.direct3d->GetDeviceCaps(adapter, gfx::D3DDEVTYPE_HAL, &info.caps)))
      ReportTextError("Failed to get device caps");
    if (gfx::Failed(s.direct3d->GetAdapterIdentifier(adapter, 0, &info.identifier)))
      ReportTextError("Failed to get adapter identifier");
    CopyText(info.description, info.identifier.description);

    uint32_t total = 0;
    // This sum is an upper bound, as repeats are dropped below. The vector keeps this full size,
    // so readers must stop at modeCount and not at modes.size().
    for (gfx::Format format : kEnumerationFormats) total += s.direct3d->GetAdapterModeCount(adapter, format);
    info.modes.assign(total, gfx::DisplayMode{});

    // Of a run of modes that differ only in refresh rate the first one stays:
    // a mode that repeats the one enumerated just before it is overwritten by
    // the next one.
    uint32_t cursor = 0;
    // The cursor runs on across the formats, so the modes of all six lie one after another in a
    // single list.
    for (gfx::Format format : kEnumerationFormats) {
      s.enumerationFormat = format;
      const uint32_t count = s.direct3d->GetAdapterModeCount(adapter, format);
      gfx::DisplayMode previous{};
      // The count is asked for a second time here, so the test against total keeps the writes
      // inside the vector should it have grown since.
      for (uint32_t i = 0; i < count && cursor < total; ++i) {
        gfx::DisplayMode mode{};
        if (gfx::Failed(s.direct3d->EnumAdapterModes(adapter, format, i, &mode))) {
          ReportTextError("Failed to enumerate adapter display modes");
          continue;
        }
        // With 800x600 at 60 Hz, 800x600 at 75 Hz and 1024x768 at 60 Hz, the first goes to slot 0
        // and moves the cursor to 1. The second goes to slot 1 but leaves the cursor there, and
        // the third overwrites it and moves the cursor to 2. A repeat at the very end stays in the
        // vector beyond modeCount.
        const bool repeats = i > 0 && mode.width == previous.width && mode.height == previous.height &&
                             FormatBits(mode.format) == FormatBits(previous.format);
        previous = mode;
        info.modes[cursor] = mode;
        if (!repeats) ++cursor;
      }
    }
    info.modeCount = static_cast<int32_t>(cursor);
  }
}

// The depth-stencil format for the back-buffer format, or the previous one
// when no candidate passes. False when none passed.
bool SearchDepthStencilFormat() {
  DisplaySetupState& s = g_state;
  const gfx::Format found = FindDepthStencilFormat(s.direct3d, s.backBufferFormat);
  if (found == gfx::D3DFMT_UNKNOWN) return false;
  s.depthStencilFormat = found;
  return true;
}

}  // namespace

// A candidate must be usable as a depth-stencil surface and also match the colour format, which is
// passed as both adapter and render-target format. The first to pass wins, so the order of the
// candidate table is the order of preference. Only the HAL device of adapter 0 is asked.
gfx::Format FindDepthStencilFormat(gfx::Direct3D* direct3d, gfx::Format format) {
  if (direct3d == nullptr) return gfx::D3DFMT_UNKNOWN;
  for (gfx::Format candidate : kDepthStencilCandidates) {
    if (gfx::Succeeded(direct3d->CheckDeviceFormat(0, gfx::D3DDEVTYPE_HAL, format, gfx::D3DUSAGE_DEPTHSTENCIL,
                                                   gfx::D3DRTYPE_SURFACE, candidate)) &&
        gfx::Succeeded(direct3d->CheckDepthStencilMatch(0, gfx::D3DDEVTYPE_HAL, format, format, candidate)))
      return candidate;
  }
  return gfx::D3DFMT_UNKNOWN;
}

namespace {

// Tries the stored behaviour flags first and software vertex processing second. Setup has checked
// direct3d before calling. The default argument takes the name of the calling function, which goes
// with the error number.
bool CreateDisplayDevice(gfx::PresentParameters& parameters, WindowHandle deviceWindow,
                         const char* where = __builtin_FUNCTION()) {
  DisplaySetupState& s = g_state;
  gfx::DisplayMode current{};
  s.direct3d->GetAdapterDisplayMode(0, &current);
  // Has to come before the release, since EndDisplayScene needs s.device to close an open scene.
  EndDisplayScene();
  // Gives up the module's own reference only. In a mode change SetDisplayMode has taken another,
  // so the object lives on as retiredDevice.
  if (s.device != nullptr) {
    s.device->Release();
    s.device = nullptr;
  }
  parameters.deviceWindow = deviceWindow;
  if (s.core) s.core->softwareVertexProcessing = 0;

  gfx::Result result =
      s.direct3d->CreateDevice(0, gfx::D3DDEVTYPE_HAL, deviceWindow, s.behaviourFlags, &parameters, &s.device);
  if (gfx::Failed(result)) {
    s.device = nullptr;
    result = s.direct3d->CreateDevice(0, gfx::D3DDEVTYPE_HAL, deviceWindow, gfx::D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                      &parameters, &s.device);
    if (gfx::Succeeded(result) && s.core) s.core->softwareVertexProcessing = 1;
  }
  // Three results have an error number of their own; any other failure is reported as text alone.
  if (gfx::Failed(result)) {
    s.device = nullptr;
    ReportTextError("Unable to create device");
    if (result == gfx::D3DERR_INVALIDCALL)
      SetRunTimeError(errors::kDisplayDeviceInvalidCall, where);
    else if (result == gfx::D3DERR_NOTAVAILABLE)
      SetRunTimeError(errors::kDisplayDeviceNotAvailable, where);
    else if (result == gfx::D3DERR_OUTOFVIDEOMEMORY)
      SetRunTimeError(errors::kDisplayDeviceOutOfVideoMemory, where);
    return false;
  }
  if (s.renderingExternally && s.core) s.core->window = s.ownWindow;
  // Success without a device still returns true here. Setup tests the pointer afterwards and turns
  // that case into an error.
  if (s.device == nullptr) return true;

  gfx::Device* d = s.device;
  // Sampler and render states belong to the device, so these starting values are set again on each
  // new one. What the state commands set on the previous device does not carry over.
  d->SetSamplerState(0, gfx::D3DSAMP_MAGFILTER, gfx::D3DTEXF_LINEAR);
  d->SetSamplerState(0, gfx::D3DSAMP_MINFILTER, gfx::D3DTEXF_LINEAR);
  d->SetSamplerState(0, gfx::D3DSAMP_MIPFILTER, gfx::D3DTEXF_LINEAR);
  d->SetRenderState(gfx::D3DRS_DITHERENABLE, 1);
  d->SetRenderState(gfx::D3DRS_ZENABLE, 1);
  d->SetRenderState(gfx::D3DRS_SHADEMODE, gfx::D3DSHADE_GOURAUD);
  d->SetRenderState(gfx::D3DRS_SPECULARENABLE, 0);
  d->SetRenderState(gfx::D3DRS_LIGHTING, 1);
  d->SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_NONE);
  // An opaque dark grey: 0x32 is 50 out of 255 in each colour channel.
  d->SetRenderState(gfx::D3DRS_AMBIENT, 0xFF323232u);
  // Setup has set autoDepthStencil by now, so this clears the depth buffer as well as the picture.
  if (!Embedded()) ClearDisplay(0, 0, 0);
  return true;
}

// Fills the presentation parameters for the stored mode and creates the
// device.
bool Setup(const char* where = __builtin_FUNCTION()) {
  DisplaySetupState& s = g_state;
  if (s.direct3d == nullptr) {
    ReportTextError("Invalid D3D pointer for Setup ( )");
    SetRunTimeError(errors::kDisplayNoDirect3D, where);
    return false;
  }
  for (int32_t a = 0; a < s.adapterCount; ++a) {
    gfx::AdapterIdentifier identifier;
    s.direct3d->GetAdapterIdentifier(static_cast<uint32_t>(a), 0, &identifier);
  }
  s.adapterOrdinal = 0;

  // Direct3D 9 accepts multisampling only with the discard swap effect and without a lockable back
  // buffer, so a lockable request is dropped here. The requested type decides this, even if the
  // support check below then falls back to no multisampling.
  if (s.multisampleType >= 1) {
    s.swapEffect = static_cast<int32_t>(gfx::D3DSWAPEFFECT_DISCARD);
    s.presentFlags = 0;
  } else {
    s.swapEffect = static_cast<int32_t>(gfx::D3DSWAPEFFECT_COPY);
  }

  s.autoDepthStencil = 1;
  s.presentParameters = std::make_unique<gfx::PresentParameters>();
  gfx::PresentParameters& p = *s.presentParameters;
  p.backBufferWidth = static_cast<uint32_t>(s.backBufferWidth);
  p.backBufferHeight = static_cast<uint32_t>(s.backBufferHeight);
  // The copy swap effect allows no more than one back buffer.
  p.backBufferCount = 1;
  p.swapEffect = static_cast<uint32_t>(s.swapEffect);
  p.flags = s.presentFlags;
  p.enableAutoDepthStencil = 1;
  // Zero leaves the refresh rate to the driver, and is the only value allowed for a windowed
  // device.
  p.fullScreenRefreshRate = 0;

  p.multiSampleType = gfx::D3DMULTISAMPLE_NONE;
  p.multiSampleQuality = 0;
  if (s.multisampleType >= 1) {
    uint32_t levels = 0;
    if (gfx::Succeeded(s.direct3d->CheckDeviceMultiSampleType(0, gfx::D3DDEVTYPE_HAL, s.desktopMode.format, true,
                                                              static_cast<uint32_t>(s.multisampleType), &levels))) {
      p.multiSampleType = static_cast<uint32_t>(s.multisampleType);
      // Quality runs from 0 to levels - 1, so with 4 levels the best one, 3, is asked for.
      p.multiSampleQuality = levels > 0 ? levels - 1 : 0;
    }
  }

  // Full screen takes its format from the mode table. The loop does not stop at a match, so the
  // last fitting entry wins and formats later in kEnumerationFormats take precedence. With no
  // match the format set first stays.
  if (s.windowed == 0) {
    s.backBufferFormat = gfx::D3DFMT_R8G8B8;
    if (!s.adapters.empty()) {
      const AdapterInfo& info = s.adapters[0];
      for (int32_t i = 0; i < info.modeCount; ++i) {
        const gfx::DisplayMode& m = info.modes[i];
        if (static_cast<int32_t>(m.width) == s.backBufferWidth &&
            static_cast<int32_t>(m.height) == s.backBufferHeight && FormatBits(m.format) == s.depth)
          s.backBufferFormat = m.format;
      }
    }
    SearchDepthStencilFormat();
    p.windowed = 0;
  } else {
    p.windowed = 1;
    // In a window the back buffer follows the desktop's format, whatever depth was requested.
    s.backBufferFormat = s.desktopMode.format;
    // A failed search keeps the depth-stencil format found for an earlier mode, so the text is
    // reported only when there has been none since Constructor.
    if (!SearchDepthStencilFormat() && s.depthStencilFormat == gfx::D3DFMT_UNKNOWN)
      ReportTextError("Failed to find valid stencil buffer");
    // No adapter-name rule applies here: a rule that turned multisampling on
    // for one maker's adapters would also drop the lockable back buffer that
    // every dot is drawn through.
  }
  p.backBufferFormat = s.backBufferFormat;
  p.autoDepthStencilFormat = s.depthStencilFormat;
  // Only the value 1 waits for the vertical blank; any other presents at once.
  p.presentationInterval = s.vsync == 1 ? gfx::D3DPRESENT_INTERVAL_ONE : gfx::D3DPRESENT_INTERVAL_IMMEDIATE;

  if (!CreateDisplayDevice(p, s.deviceWindow, where)) return false;
  if (s.device == nullptr) {
    SetRunTimeError(errors::kDisplayDeviceInvalidCall, where);
    return false;
  }
  return true;
}

// Looks for the requested mode on adapter 0: the same size and depth, else
// the first strictly larger mode of that depth (the request then grows to it).
bool FitDisplayMode(int32_t& width, int32_t& height, int32_t depth) {
  DisplaySetupState& s = g_state;
  if (s.adapters.empty()) return false;
  const AdapterInfo& info = s.adapters[0];
  for (int32_t i = 0; i < info.modeCount; ++i) {
    const gfx::DisplayMode& m = info.modes[i];
    if (static_cast<int64_t>(m.width) == width && static_cast<int64_t>(m.height) == height &&
        FormatBits(m.format) == depth) {
      s.modeOffsetX = 0;
      s.modeOffsetY = 0;
      return true;
    }
  }
  // Both sides must be strictly larger, and the first such entry in table order is taken, not the
  // nearest. If the table holds 1024x768 and then 1280x1024, a request for 1000x700 grows to
  // 1024x768 with offsets 24 and 68. A request for 1024x700 passes over 1024x768, as the width is
  // equal, and grows to 1280x1024.
  for (int32_t i = 0; i < info.modeCount; ++i) {
    const gfx::DisplayMode& m = info.modes[i];
    if (static_cast<int64_t>(m.width) > width && static_cast<int64_t>(m.height) > height &&
        FormatBits(m.format) == depth) {
      s.modeOffsetX = static_cast<int32_t>(m.width) - width;
      s.modeOffsetY = static_cast<int32_t>(m.height) - height;
      width = static_cast<int32_t>(m.width);
      height = static_cast<int32_t>(m.height);
      return true;
    }
  }
  return false;
}

// Gives back the reference SetDisplayMode took with AddRef. The pointer is cleared, so a second
// call does nothing.
void ReleaseRetiredDevice() {
  DisplaySetupState& s = g_state;
  if (s.retiredDevice != nullptr) s.retiredDevice->Release();
  s.retiredDevice = nullptr;
}

// The result is false in every case, so a check can report and leave in one return statement; in
// SetDisplayMode it becomes 0.
bool Fail(const char* text, int32_t number, const char* where = __builtin_FUNCTION()) {
  ReportTextError(text);
  SetRunTimeError(number, where);
  return false;
}

}  // namespace

DisplaySetupState& DisplayState() { return g_state; }

// False until PassCoreData has supplied a record, and a true result also tells the caller that
// s.core is not null.
bool Embedded() { return g_state.core != nullptr && g_state.core->hostWindow != 0; }

uint8_t RendersExternally() { return g_state.renderingExternally; }

int32_t FormatBits(gfx::Format format) { return static_cast<int32_t>(gfx::FormatBits(format)); }

// Returns 0 when the Direct3D interface cannot be made, else 1. The pointers are overwritten
// without being released, so Destructor must run before this is called again.
uint8_t Constructor() {
  DisplaySetupState& s = g_state;
  s.direct3d = nullptr;
  s.device = nullptr;
  s.modulesReleased = 0;
  s.retiredDevice = nullptr;
  s.windowed = 1;
  s.backBufferFormat = gfx::D3DFMT_UNKNOWN;
  s.depthStencilFormat = gfx::D3DFMT_UNKNOWN;

  s.direct3d = gfx::CreateDirect3D(gfx::D3D_SDK_VERSION);
  if (s.direct3d == nullptr) {
    ReportTextError("Unable to create Direct3D interface");
    return 0;
  }

  s.adapterCount = static_cast<int32_t>(s.direct3d->GetAdapterCount());
  s.adapters.clear();
  s.adapters.resize(static_cast<size_t>(s.adapterCount));

  // The window in front at this moment serves as the device's window unless OverrideHWND supplies
  // another.
  s.deviceWindow = window::GetForegroundWindow();
  s.gammaRed = s.gammaGreen = s.gammaBlue = 255;

  FindHardWareInfo();
  if (!s.adapters.empty()) CopyText(s.adapterName, s.adapters[0].description);

  s.title[0] = '\0';
  s.frameWidth = s.savedFrameWidth;
  s.frameHeight = s.savedFrameHeight;
  s.clientWidth = s.backBufferWidth;
  s.clientHeight = s.backBufferHeight;
  s.showCommand = window::SW_SHOWDEFAULT;
  s.icon = 0;
  s.style = window::WS_OVERLAPPEDWINDOW;
  s.measureFrame = 1;

  // Setup depends on this mode: it gives the back-buffer format in a window and the format for the
  // multisample check.
  s.direct3d->GetAdapterDisplayMode(0, &s.desktopMode);

  // The desktop's screen saver stays off while the engine runs; the
  // inhibition belongs to the process, so it ends with it however it ends.
  window::InhibitScreenSaver();
  return 1;
}

// Goes from the dependent objects to their makers: surfaces and the back-buffer lock first, then
// the device, the retired device and last the interface. Clearing modulesReleased makes the next
// start's first mode count as a first mode again.
void Destructor() {
  DisplaySetupState& s = g_state;
  ReleaseRenderTargets();
  UnlockDisplayBackBuffer();
  s.presentParameters.reset();
  s.sceneOpen = 0;
  if (s.device != nullptr) {
    s.device->Release();
    s.device = nullptr;
  }
  ReleaseRetiredDevice();
  s.modulesReleased = 0;
  if (s.direct3d != nullptr) {
    s.direct3d->Release();
    s.direct3d = nullptr;
  }
  s.adapters.clear();
  s.adapters.shrink_to_fit();
  s.adapterCount = 0;
  s.presentRectangles.clear();
}

void SetErrorHandler(ErrorHandlerData* record) { SetSharedErrorRecord(record); }

// Called in two stages. Mode 0 stores the record and the engine's own window and reads the ini
// settings. Mode 1 belongs after the first mode has been set, because it clears the screen and
// takes surfaces from the device. Other values do nothing.
void PassCoreData(CoreData* core, int32_t mode) {
  DisplaySetupState& s = g_state;
  if (mode == 0) {
    s.core = core;
    s.ownWindow = core ? core->window : 0;
    ReadExternalWindowSettings(core ? core->iniPath : nullptr);
  } else if (mode == 1) {
    s.core = core;
    s.allocateString = core ? core->allocateString : nullptr;
    ClearDisplay(0, 0, 0);
    AcquireRenderTargets();
  }
}

// Returns 1 when the device exists in the new mode, else 0. All the argument checks come before
// the old device is touched, so a refused request leaves it in use.
int32_t SetDisplayMode(int32_t width, int32_t height, int32_t depth, int32_t windowed, int32_t vertexProcessing,
                       int32_t lockable) {
  DisplaySetupState& s = g_state;
  if (width <= 0 || height <= 0) return Fail("Invalid display resolution", errors::kDisplayResolutionIllegal);
  // FitDisplayMode may enlarge width and height. The core record is given these original values
  // while the back buffer takes the fitted ones: for 1000x700 fitted to 1024x768 the commands
  // still report 1000x700.
  const int32_t requestedWidth = width, requestedHeight = height;
  // Zero asks for the depth adapter 0 had when Constructor ran. With no adapters it stays 0 and
  // the depth check below refuses it.
  if (depth == 0) {
    depth = s.adapters.empty() ? 0 : FormatBits(s.adapters[0].currentMode.format);
    if (s.core) s.core->displayDepth = depth;
  }
  if (depth == 24) return Fail("Invalid bit depth specified", errors::kDisplayDepth24);
  if (depth != 16 && depth != 32) return Fail("Invalid bit depth specified", errors::kDisplayDepthIllegal);
  if (windowed > 1) return Fail("Invalid display mode specified", errors::kDisplayWindowedIllegal);
  if (!FitDisplayMode(width, height, depth))
    return Fail("Display mode not supported",
                depth == 16 ? errors::kDisplayMode16Unsupported : errors::kDisplayMode32Unsupported);
  if (vertexProcessing != 64 && vertexProcessing != 32 && vertexProcessing != 0 && vertexProcessing != 1 &&
      vertexProcessing != 2)
    return Fail("Unknown vertex processing mode", errors::kDisplayVertexProcessingIllegal);
  if (lockable > 1) return Fail("Invalid lockable flag", errors::kDisplayLockableIllegal);

  // The short values are translated here: 0 means hardware, 1 and 2 mean software. 32 and 64 pass
  // through unchanged as creation flags.
  if (vertexProcessing == 0) vertexProcessing = static_cast<int32_t>(gfx::D3DCREATE_HARDWARE_VERTEXPROCESSING);
  if (vertexProcessing == 1 || vertexProcessing == 2)
    vertexProcessing = static_cast<int32_t>(gfx::D3DCREATE_SOFTWARE_VERTEXPROCESSING);

  // Past the checks the old device goes. Replacing a device the modules draw
  // with is a device reset, whichever command asks for it: every module lets
  // go of what it made on the old device first, the core record takes the
  // new mode's size, and the modules make theirs again on the new device
  // once it exists. The first mode of a start replaces nothing (the window
  // start gave the core record its size). A change whose device could not be
  // made leaves the modules released: the next mode that succeeds brings
  // them back, after they let go again of what they made meanwhile.
  const bool reset = s.device != nullptr || s.modulesReleased;
  if (reset) {
    RefreshD3D(0);
    s.modulesReleased = 1;
  }
  if (s.device != nullptr) {
    // What the modules took from the old device stays a live object until
    // they move to a new one: a device that cannot be made leaves them
    // released, and their next command must not reach freed memory.
    s.retiredDevice = s.device;
    // CreateDisplayDevice will release the reference in s.device, and this one keeps the object
    // alive. After a failed creation s.device is null, so the next attempt skips this block and
    // the same retired device stays held.
    s.retiredDevice->AddRef();
  }
  if (reset && s.core) {
    s.core->windowWidth = s.core->displayWidth = requestedWidth;
    s.core->windowHeight = s.core->displayHeight = requestedHeight;
    s.core->displayDepth = depth;
  }

  s.presentParameters.reset();
  // Doubling comes after the fit, so the mode is looked up at its single width: a fitted 800 gives
  // a back buffer 1600 wide.
  if (s.doubleWidth == 1) width *= 2;
  s.backBufferHeight = height;
  s.backBufferWidth = width;
  s.depth = depth;
  s.windowed = windowed;
  s.backBufferCount = 1;
  // The multithreaded flag makes Direct3D guard its own calls, so that more than one thread may
  // use the device.
  s.behaviourFlags = static_cast<uint32_t>(vertexProcessing) | gfx::D3DCREATE_MULTITHREADED;
  s.lockable = lockable;
  s.presentFlags = lockable == 1 ? gfx::D3DPRESENTFLAG_LOCKABLE_BACKBUFFER : 0;

  if (!Setup()) {
    ReportTextError("Unable to setup 3D device");
    return 0;
  }
  SizeWindowForMode();
  // The old scene was closed with the old device, so a new one is opened before the modules and
  // the caller draw again.
  BeginDisplayScene();
  // The first mode of a start sends no message; later ones do when there is a host window.
  if (s.modeSetBefore && Embedded()) {
    static const char kEmbedMe[] = "EMBEDME";
    window::SendMessage(s.core->hostWindow, window::WM_SETTEXT, 0, reinterpret_cast<intptr_t>(kEmbedMe));
  }
  s.modeSetBefore = 1;
  // The new device is in place by now, so the old one can go and the modules can build on its
  // successor.
  if (reset) {
    s.modulesReleased = 0;
    ReleaseRetiredDevice();
    RefreshD3D(1);
    if (!Embedded()) ClearDisplay(0, 0, 0);
  }
  return 1;
}

// The shorter forms fill in what is left out: full screen, hardware vertex processing and a back
// buffer that cannot be locked.
int32_t SetDisplayModeVariant(int32_t width, int32_t height, int32_t depth) {
  return SetDisplayMode(width, height, depth, 0, 0, 0);
}
int32_t SetDisplayModeVariant(int32_t width, int32_t height, int32_t depth, int32_t windowed) {
  return SetDisplayMode(width, height, depth, windowed, 0, 0);
}
int32_t SetDisplayModeVariant(int32_t width, int32_t height, int32_t depth, int32_t windowed,
                              int32_t vertexProcessing) {
  return SetDisplayMode(width, height, depth, windowed, vertexProcessing, 0);
}
// Without a depth, 16 bits are asked for, not the desktop's depth.
int32_t SetDisplayModeVariant(int32_t width, int32_t height) { return SetDisplayMode(width, height, 16, 0, 0, 0); }

gfx::Device* GetDirect3DDevice() { return g_state.device; }
gfx::Direct3D* GetDirect3D() { return g_state.direct3d; }

// sceneOpen is set only when BeginScene succeeds, which lets EndDisplayScene pair its call
// correctly. With external rendering the engine's own window is hidden again on each call.
void BeginDisplayScene() {
  DisplaySetupState& s = g_state;
  s.frameCounted = 1;
  if (s.renderingExternally) window::ShowWindow(s.ownWindow, window::SW_HIDE);
  if (s.device != nullptr && gfx::Succeeded(s.device->BeginScene())) s.sceneOpen = 1;
}

// The flag is cleared even without a device, so calling this twice in a row is harmless.
void EndDisplayScene() {
  DisplaySetupState& s = g_state;
  if (s.sceneOpen && s.device != nullptr) s.device->EndScene();
  s.sceneOpen = 0;
}

void ClearDisplay(int32_t red, int32_t green, int32_t blue) {
  DisplaySetupState& s = g_state;
  if (s.device == nullptr) return;
  const uint32_t colour = 0xFF000000u | PackRgb(red, green, blue);
  uint32_t flags = gfx::D3DCLEAR_TARGET;
  // Direct3D refuses a depth clear when no depth buffer is attached, so the flag is added only if
  // the device was made with one. The depth value 1.0 is the far end of the range.
  if (s.autoDepthStencil) flags |= gfx::D3DCLEAR_ZBUFFER;
  s.device->Clear(0, nullptr, flags, colour, 1.0f, 0);
}

// Width and height come from the core record, so they give the requested size and not a fitted or
// doubled back buffer.
int32_t GetDisplayWidth() { return g_state.core ? g_state.core->displayWidth : 0; }
int32_t GetDisplayHeight() { return g_state.core ? g_state.core->displayHeight : 0; }
int32_t GetDisplayDepth() { return g_state.depth; }
int32_t GetDisplayFlag() { return g_state.windowed == 1 ? 1 : 0; }

int32_t GetAdapterCount() { return g_state.direct3d ? static_cast<int32_t>(g_state.direct3d->GetAdapterCount()) : 0; }

int32_t GetDisplayModeCount() {
  const DisplaySetupState& s = g_state;
  return s.adapters.empty() ? 0 : s.adapters[0].modeCount;
}

// The text buffer must hold at least 64 bytes. A bad index or an empty table leaves it untouched,
// so the caller cannot rely on it being written.
void GetDisplayModeText(int32_t index, char* text) {
  const DisplaySetupState& s = g_state;
  if (text == nullptr || s.adapters.empty()) return;
  const AdapterInfo& info = s.adapters[0];
  if (index < 0 || index >= info.modeCount) return;
  const gfx::DisplayMode& m = info.modes[index];
  // Formats 20 to 22 are R8G8B8, A8R8G8B8 and X8R8G8B8, so an X8R8G8B8 mode reads "800 x 600 x
  // 32".
  const long bits = (m.format >= 20 && m.format <= 22) ? 32 : 16;
  std::snprintf(text, 64, "%ld x %ld x %ld", static_cast<long>(m.width), static_cast<long>(m.height), bits);
}

// Needs an exact size, and a depth other than 16 or 32 gives 0. SetDisplayMode may still accept a
// size refused here by growing it to a larger mode.
int32_t IsDisplayModeAvailable(int32_t width, int32_t height, int32_t depth) {
  const DisplaySetupState& s = g_state;
  if (s.adapters.empty()) return 0;
  const AdapterInfo& info = s.adapters[0];
  for (int32_t i = 0; i < info.modeCount; ++i) {
    const gfx::DisplayMode& m = info.modes[i];
    if (static_cast<int64_t>(m.width) != width || static_cast<int64_t>(m.height) != height) continue;
    const gfx::Format f = m.format;
    if (depth == 16 && (f == gfx::D3DFMT_R5G6B5 || f == gfx::D3DFMT_X1R5G5B5 || f == gfx::D3DFMT_A1R5G5B5)) return 1;
    if (depth == 32 && (f == gfx::D3DFMT_X8R8G8B8 || f == gfx::D3DFMT_A8R8G8B8 || f == gfx::D3DFMT_R8G8B8)) return 1;
  }
  return 0;
}

// Until PassCoreData has run in mode 1 there is no allocator: the result is null and previous is
// left alone. After that previous is handed to the allocator with size 0, so the caller must go on
// with the returned pointer.
char* GetDisplayAdapterName(char* previous) {
  const DisplaySetupState& s = g_state;
  if (s.allocateString == nullptr) return nullptr;
  if (previous) s.allocateString(&previous, 0);
  const size_t length = strnlen(s.adapterName, sizeof s.adapterName);
  char* text = nullptr;
  s.allocateString(&text, static_cast<uint32_t>(length + 1));
  if (text) {
    memcpy(text, s.adapterName, length);
    text[length] = '\0';
  }
  return text;
}

// Reports the kind of device, not how vertices are processed: a HAL device made by the software
// fallback still gives 1.
int32_t IsHardwareAccelerated() {
  const DisplaySetupState& s = g_state;
  if (s.device == nullptr) return 0;
  gfx::Caps caps;
  if (gfx::Failed(s.device->GetDeviceCaps(&caps))) return 0;
  return caps.deviceType == gfx::D3DDEVTYPE_HAL ? 1 : 0;
}

// Without a device the value is dropped, not kept for later, so states have to be set after the
// mode.
void SetRenderStateValue(uint32_t state, uint32_t value) {
  if (g_state.device) g_state.device->SetRenderState(state, value);
}
void SetDitherState(uint32_t value) { SetRenderStateValue(gfx::D3DRS_DITHERENABLE, value); }
void SetShadeModeState(uint32_t value) { SetRenderStateValue(gfx::D3DRS_SHADEMODE, value); }
void SetLightingState(uint32_t value) { SetRenderStateValue(gfx::D3DRS_LIGHTING, value); }
void SetCullModeState(uint32_t value) { SetRenderStateValue(gfx::D3DRS_CULLMODE, value); }
void SetSpecularState(uint32_t value) { SetRenderStateValue(gfx::D3DRS_SPECULARENABLE, value); }

void OverrideHWND(WindowHandle handle) {
  if (handle == 0) {
    ReportTextError("Invalid window handle passed to OverrideHWND");
    return;
  }
  // The external window, once adopted, stays the device's window: the
  // engine window handed in here is the one hidden while drawing there.
  if (g_state.renderingExternally) return;
  // Takes effect when the next device is created; the present one keeps its window.
  g_state.deviceWindow = handle;
}

int32_t SetDisplayDebug() {
  ReportTextError("SetDisplayDebug mode disabled");
  return 1;
}

}  // namespace engine::display
