// The graphics object: the adapter, its display modes, format checks and
// device creation.
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/gfx/resources/resources.h"
#include "platform/window/window_shared.h"

namespace platform::gfx {

// A format outside the table gives 0, so a caller that divides by the result has to test for it
// first.
uint32_t FormatBits(Format format) {
  switch (format) {
    case D3DFMT_R8G8B8: return 24;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A2B10G10R10:
    case D3DFMT_G16R16: return 32;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8R3G3B2:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8L8: return 16;
    case D3DFMT_R3G3B2:
    case D3DFMT_A8:
    case D3DFMT_A8P8:
    case D3DFMT_P8:
    case D3DFMT_L8:
    case D3DFMT_A4L4: return 8;
    default: return 0;
  }
}

namespace {
// The top `to` bits of an 8-bit channel, and a `bits`-bit channel widened.
uint32_t Narrow(uint32_t v, int to) { return v >> (8 - to); }
// Scales by 255/max, rounding to nearest, so 0 stays 0 and a full channel becomes 255. With 5
// bits, 16 gives (4080 + 15) / 31 = 132. For the 4, 5 and 6 bits used here, Narrow on the result
// returns the starting value, so loading and re-storing a pixel does not drift.
uint32_t Widen(uint32_t v, int bits) {
  const uint32_t max = (1u << bits) - 1;
  return (v * 255 + max / 2) / max;
}
}  // namespace

// Names the formats that StorePackedPixel and LoadPackedPixel handle, so the three switches must
// change together. Being 16 bits wide is not enough: A8L8 has 16 in FormatBits but gives 0 here.
uint32_t PackedPixelBytes(Format format) {
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: return 4;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4: return 2;
    default: return 0;
  }
}

// Takes alpha in the top byte, then red, green and blue, and cuts each channel to its top bits
// without rounding. For R5G6B5, 0xFF8040C0 becomes 16, 16 and 24, packed as 0x8218. An unhandled
// format leaves the destination untouched.
void StorePackedPixel(Format format, uint8_t* destination, uint32_t argb) {
  const uint32_t a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  uint32_t v = 0;
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: std::memcpy(destination, &argb, 4); return;
    case D3DFMT_R5G6B5: v = Narrow(r, 5) << 11 | Narrow(g, 6) << 5 | Narrow(b, 5); break;
    // The unused top bit is set, so the same word read as A1R5G5B5 is opaque.
    case D3DFMT_X1R5G5B5: v = 0x8000u | Narrow(r, 5) << 10 | Narrow(g, 5) << 5 | Narrow(b, 5); break;
    // One bit of alpha: 127 and below become transparent, 128 and above opaque.
    case D3DFMT_A1R5G5B5: v = (a >= 128 ? 0x8000u : 0u) | Narrow(r, 5) << 10 | Narrow(g, 5) << 5 | Narrow(b, 5); break;
    case D3DFMT_A4R4G4B4: v = Narrow(a, 4) << 12 | Narrow(r, 4) << 8 | Narrow(g, 4) << 4 | Narrow(b, 4); break;
    default: return;
  }
  // The shifted channels fill at most 16 bits, so the cast loses nothing; memcpy spares the
  // destination any alignment need.
  const auto word = static_cast<uint16_t>(v);
  std::memcpy(destination, &word, 2);
}

// Reverses StorePackedPixel, filling in opaque alpha where the format has none. The R5G6B5 word
// 0x8218 comes back as 0xFF8441C5: the cut low bits are lost, but storing that colour again gives
// 0x8218. An unhandled format reads as 0, which is also a valid transparent black.
uint32_t LoadPackedPixel(Format format, const uint8_t* source) {
  if (PackedPixelBytes(format) == 4) {
    uint32_t v;
    std::memcpy(&v, source, 4);
    return format == D3DFMT_X8R8G8B8 ? (v | 0xFF000000u) : v;
  }
  // Also what makes the default case below sound: past this test, the one format without its own
  // case is A4R4G4B4.
  if (PackedPixelBytes(format) != 2) return 0;
  uint16_t word;
  std::memcpy(&word, source, 2);
  const uint32_t v = word;
  switch (format) {
    case D3DFMT_R5G6B5:
      return 0xFF000000u | Widen(v >> 11, 5) << 16 | Widen((v >> 5) & 63, 6) << 8 | Widen(v & 31, 5);
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: {
      // Bit 15 counts as alpha for A1R5G5B5 and is ignored for X1R5G5B5.
      const uint32_t a = format == D3DFMT_X1R5G5B5 || (v & 0x8000) ? 0xFF000000u : 0u;
      return a | Widen((v >> 10) & 31, 5) << 16 | Widen((v >> 5) & 31, 5) << 8 | Widen(v & 31, 5);
    }
    default:  // A4R4G4B4
      return Widen(v >> 12, 4) << 24 | Widen((v >> 8) & 15, 4) << 16 | Widen((v >> 4) & 15, 4) << 8 | Widen(v & 15, 4);
  }
}

// A code that yields no valid layout gives 0 rather than an error.
uint32_t FvfVertexSize(uint32_t fvf) {
  const detail::InputLayout layout = detail::LayoutFromFvf(fvf);
  return layout.valid ? layout.size : 0;
}

// Resettable is kept only together with lost, so passing false clears both whatever the second
// argument. CreateDevice reads this shared state and clears it on success.
void SimulateDeviceLoss(bool lost, bool resettable) {
  detail::Loss() = detail::LossState{lost, lost && resettable};
}

void SetHeapPixelStore(bool on) { detail::PixelStore::SetHeapMode(on); }

// The counters are read one after another, so the result is not a single atomic snapshot.
LiveObjects CountLiveObjects() {
  using detail::LiveKind;
  const auto count = [](LiveKind kind) { return static_cast<uint32_t>(detail::LiveCount(kind)); };
  LiveObjects live;
  live.direct3d = count(LiveKind::Direct3D);
  live.devices = count(LiveKind::Device);
  live.programs = count(LiveKind::Program);
  live.shaders = count(LiveKind::Shader);
  live.textures = count(LiveKind::Texture);
  live.surfaces = count(LiveKind::Surface);
  live.buffers = count(LiveKind::Buffer);
  live.declarations = count(LiveKind::Declaration);
  return live;
}

namespace {

using detail::FindColourFormat;
using detail::FindDepthFormat;
using detail::IsDisplayFormat;

// Reported for every mode in place of the driver's own rate, which lets modes be told apart by
// size alone.
constexpr uint32_t kRefreshRate = 60;

// Sizes a display adapter offers as a matter of course.
constexpr std::pair<uint32_t, uint32_t> kStandardSizes[] = {
    {640, 480},   {720, 480},   {720, 576},   {800, 600},   {1024, 768},  {1152, 864},  {1280, 720},
    {1280, 768},  {1280, 800},  {1280, 960},  {1280, 1024}, {1360, 768},  {1366, 768},  {1440, 900},
    {1600, 900},  {1600, 1200}, {1680, 1050}, {1920, 1080}, {1920, 1200}, {2560, 1440}, {2560, 1600},
    {3840, 2160},
};

class Direct3DImpl final : public Direct3D {
  detail::LiveToken<detail::LiveKind::Direct3D> live_;

 public:
  Direct3DImpl() {
    const window::Size desktop = window::GetDesktopSize();
    desktop_ = DisplayMode{static_cast<uint32_t>(desktop.width), static_cast<uint32_t>(desktop.height), kRefreshRate,
                           D3DFMT_X8R8G8B8};
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    for (auto s : kStandardSizes) {
      // Both sides must fit: a 1920x1080 desktop keeps 1680x1050 but drops 1600x1200.
      if (s.first <= desktop_.width && s.second <= desktop_.height) sizes.push_back(s);
    }
    // Added without a test, so the list is never empty and an unusual desktop size can still be
    // picked for fullscreen.
    sizes.emplace_back(desktop_.width, desktop_.height);
    // Whatever the video driver itself lists (an X server lists its screen).
    const int count = SDL_GetNumDisplayModes(0);
    // SDL returns a negative count on failure; the loop then does not run and the sizes gathered
    // so far stand.
    for (int i = 0; i < count; ++i) {
      SDL_DisplayMode m{};
      // The sign is tested before the casts, since a negative size would turn into a huge unsigned
      // one.
      if (SDL_GetDisplayMode(0, i, &m) == 0 && m.w > 0 && m.h > 0 && static_cast<uint32_t>(m.w) <= desktop_.width &&
          static_cast<uint32_t>(m.h) <= desktop_.height) {
        sizes.emplace_back(static_cast<uint32_t>(m.w), static_cast<uint32_t>(m.h));
      }
    }
    // std::unique drops only neighbouring duplicates, so the sort must come first. It also sets
    // the order EnumAdapterModes shows: by width, then height.
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    for (auto s : sizes) modes_.push_back(DisplayMode{s.first, s.second, kRefreshRate, D3DFMT_X8R8G8B8});
  }

  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    if (refs_ == 0) return 0;
    // The count is copied out because refs_ is gone once the object deletes itself. After a return
    // of 0 the caller's pointer is dead.
    const uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  uint32_t GetAdapterCount() override { return 1; }

  Result GetAdapterIdentifier(uint32_t adapter, uint32_t, AdapterIdentifier* id) override {
    if (adapter != 0 || id == nullptr) return D3DERR_INVALIDCALL;
    *id = AdapterIdentifier{};
    std::snprintf(id->driver, sizeof id->driver, "%s", "OpenGL (SDL2)");
    std::snprintf(id->description, sizeof id->description, "%s", "OpenGL 4.5 display adapter");
    std::snprintf(id->deviceName, sizeof id->deviceName, "%s", "DISPLAY1");
    return D3D_OK;
  }

  // The list is kept by size, so every display format has the same count; a bad adapter or format
  // gives 0.
  uint32_t GetAdapterModeCount(uint32_t adapter, Format format) override {
    if (adapter != 0 || !IsDisplayFormat(format)) return 0;
    return static_cast<uint32_t>(modes_.size());
  }

  Result EnumAdapterModes(uint32_t adapter, Format format, uint32_t index, DisplayMode* mode) override {
    if (adapter != 0 || mode == nullptr || !IsDisplayFormat(format) || index >= modes_.size()) {
      return D3DERR_INVALIDCALL;
    }
    *mode = modes_[index];
    // Stored modes carry X8R8G8B8; the copy handed out is relabelled with the format asked for.
    mode->format = format;
    return D3D_OK;
  }

  Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) override {
    if (adapter != 0 || mode == nullptr) return D3DERR_INVALIDCALL;
    *mode = desktop_;
    return D3D_OK;
  }

  Result GetDeviceCaps(uint32_t adapter, uint32_t deviceType, Caps* caps) override {
    if (adapter != 0 || caps == nullptr) return D3DERR_INVALIDCALL;
    if (deviceType != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    *caps = detail::AdapterCaps();
    return D3D_OK;
  }

  Result CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, Format adapterFormat, uint32_t usage,
                           uint32_t resourceType, Format checkFormat) override {
    if (adapter != 0) return D3DERR_INVALIDCALL;
    if (deviceType != D3DDEVTYPE_HAL || !IsDisplayFormat(adapterFormat)) return D3DERR_NOTAVAILABLE;
    // Depth usage is settled here and never reaches the colour test. It needs a plain surface
    // without render target usage, so a depth texture is reported as unavailable.
    if (usage & D3DUSAGE_DEPTHSTENCIL) {
      const bool type = resourceType == D3DRTYPE_SURFACE;
      return type && (usage & D3DUSAGE_RENDERTARGET) == 0 && FindDepthFormat(checkFormat) != nullptr
                 ? D3D_OK
                 : D3DERR_NOTAVAILABLE;
    }
    // Volume textures can be sampled but not rendered to, hence the extra usage test on that type
    // alone.
    const bool type = resourceType == D3DRTYPE_SURFACE || resourceType == D3DRTYPE_TEXTURE ||
                      resourceType == D3DRTYPE_CUBETEXTURE ||
                      (resourceType == D3DRTYPE_VOLUMETEXTURE && (usage & D3DUSAGE_RENDERTARGET) == 0);
    return type && FindColourFormat(checkFormat) != nullptr ? D3D_OK : D3DERR_NOTAVAILABLE;
  }

  // The two formats are checked separately: any known colour format matches any known depth
  // format.
  Result CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType, Format adapterFormat,
                                Format renderTargetFormat, Format depthStencilFormat) override {
    if (adapter != 0) return D3DERR_INVALIDCALL;
    if (deviceType != D3DDEVTYPE_HAL || !IsDisplayFormat(adapterFormat) ||
        FindColourFormat(renderTargetFormat) == nullptr || FindDepthFormat(depthStencilFormat) == nullptr) {
      return D3DERR_NOTAVAILABLE;
    }
    return D3D_OK;
  }

  Result CheckDeviceMultiSampleType(uint32_t adapter, uint32_t deviceType, Format surfaceFormat, bool,
                                    uint32_t type, uint32_t* qualityLevels) override {
    if (adapter != 0) return D3DERR_INVALIDCALL;
    if (deviceType != D3DDEVTYPE_HAL || type != D3DMULTISAMPLE_NONE ||
        (FindColourFormat(surfaceFormat) == nullptr && FindDepthFormat(surfaceFormat) == nullptr)) {
      return D3DERR_NOTAVAILABLE;
    }
    // One quality level means that 0 is the sole valid quality index. The output is written on
    // success only.
    if (qualityLevels != nullptr) *qualityLevels = 1;
    return D3D_OK;
  }

  // Checks the request, fills defaults into a private copy, then creates the device. The caller's
  // parameters change only on success, while the device pointer is nulled first so that later
  // failures leave it null.
  Result CreateDevice(uint32_t adapter, uint32_t deviceType, window::Handle focusWindow, uint32_t behaviourFlags,
                      PresentParameters* parameters, Device** device) override {
    if (device == nullptr) return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (adapter != 0 || parameters == nullptr) return D3DERR_INVALIDCALL;
    // Known but unsupported device types are unavailable; an unknown value is an invalid call.
    if (deviceType == D3DDEVTYPE_REF || deviceType == D3DDEVTYPE_SW || deviceType == D3DDEVTYPE_NULLREF) {
      return D3DERR_NOTAVAILABLE;
    }
    if (deviceType != D3DDEVTYPE_HAL) return D3DERR_INVALIDCALL;
    const uint32_t processing = behaviourFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING |
                                                  D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                                  D3DCREATE_MIXED_VERTEXPROCESSING);
    // Exactly one mode must be set: software and hardware together equal none of the three values
    // and are refused, as is no mode at all.
    if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING && processing != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
        processing != D3DCREATE_MIXED_VERTEXPROCESSING) {
      return D3DERR_INVALIDCALL;
    }
    PresentParameters p = *parameters;
    if (p.deviceWindow == 0) p.deviceWindow = focusWindow;
    if (!window::IsWindow(p.deviceWindow)) return D3DERR_INVALIDCALL;
    if (p.windowed) {
      window::Rect client;
      window::GetClientRect(p.deviceWindow, &client);
      // A zero size means the window's client size, raised to at least 1 so an empty client area
      // still gives a usable buffer.
      if (p.backBufferWidth == 0) p.backBufferWidth = static_cast<uint32_t>(std::max(1, client.right));
      if (p.backBufferHeight == 0) p.backBufferHeight = static_cast<uint32_t>(std::max(1, client.bottom));
      if (p.backBufferFormat == D3DFMT_UNKNOWN) p.backBufferFormat = desktop_.format;
    } else {
      // Fullscreen gets no defaults: the size must equal a listed mode and the format must be
      // given.
      const bool listed = std::any_of(modes_.begin(), modes_.end(), [&](const DisplayMode& m) {
        return m.width == p.backBufferWidth && m.height == p.backBufferHeight;
      });
      if (!listed || !IsDisplayFormat(p.backBufferFormat)) return D3DERR_INVALIDCALL;
    }
    // Zero buffers means one, so this must precede the range check, which accepts up to 3.
    if (p.backBufferCount == 0) p.backBufferCount = 1;
    if (p.backBufferCount > 3 || p.swapEffect < D3DSWAPEFFECT_DISCARD || p.swapEffect > D3DSWAPEFFECT_COPY ||
        p.backBufferWidth > 16384 || p.backBufferHeight > 16384) {
      return D3DERR_INVALIDCALL;
    }
    const Format f = p.backBufferFormat;
    // Windowed requests have had no format check before this point, so an unsupported explicit
    // format is turned away here.
    if (f != D3DFMT_X8R8G8B8 && f != D3DFMT_A8R8G8B8 && f != D3DFMT_R5G6B5 && f != D3DFMT_X1R5G5B5 &&
        f != D3DFMT_A1R5G5B5) {
      return D3DERR_NOTAVAILABLE;
    }
    if (p.multiSampleType != D3DMULTISAMPLE_NONE) return D3DERR_NOTAVAILABLE;
    if (p.enableAutoDepthStencil && FindDepthFormat(p.autoDepthStencilFormat) == nullptr) {
      return D3DERR_INVALIDCALL;
    }
    // A reference, so the assignment after creation resets the shared state itself. After
    // SimulateDeviceLoss(true, false) creation stops here; a resettable loss lets it go on.
    detail::LossState& loss = detail::Loss();
    if (loss.lost && !loss.resettable) return D3DERR_DEVICELOST;
    const Result r = detail::CreateDeviceOn(p.deviceWindow, behaviourFlags, &p, desktop_, modes_, device);
    // A failed creation leaves the loss state and the caller's parameters as they were.
    if (r != D3D_OK) return r;
    loss = detail::LossState{};
    *parameters = p;
    return D3D_OK;
  }

 private:
  // Starts at one for the caller of CreateDirect3D, who must give it back with Release.
  uint32_t refs_ = 1;
  DisplayMode desktop_;
  std::vector<DisplayMode> modes_;
};

}  // namespace

// The version is tested first, so a mismatch returns null without touching the window system.
// Initialise must succeed before the object is built, because its constructor asks for the desktop
// size and display modes.
Direct3D* CreateDirect3D(uint32_t sdkVersion) {
  if (sdkVersion != D3D_SDK_VERSION || !window::Initialise()) return nullptr;
  // Mesa's software renderer allocates large buffers every frame; with
  // glibc's adaptive thresholds they go back to the kernel and are faulted
  // in again, which makes 3D frames several times slower and uneven. Fixed
  // thresholds keep them (measured with bench/gfx3d_bench).
  static const bool thresholds = [] {
    // 32 MiB here and 256 MiB below. Setting either one switches off glibc's own adjustment; the
    // static initialiser makes this process-wide change once, however many objects are created.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    return true;
  }();
  (void)thresholds;
  return new Direct3DImpl();
}

}  // namespace platform::gfx
