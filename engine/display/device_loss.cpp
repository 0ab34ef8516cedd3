// Present, device loss and the refresh broadcast that lets every module
// release its device objects before the device is replaced and re-create
// them afterwards.
#include <algorithm>
#include <vector>

#include "engine/core/module_list.h"
#include "engine/display/display_internal.h"
#include "engine/display/display_setup.h"
#include "engine/display/display_setup_module.h"
#include "platform/os/os.h"

namespace engine::display {

namespace window = platform::window;

namespace {

// The plug-in library table the core record may point at: 256 handles, then
// one flag byte per handle (1 = the library takes part). Place 0 is unused.
struct PluginLibraryTable {
  // WalkPluginLibraries casts an untyped pointer from the core record to this struct, so the order
  // and sizes of both arrays must match what fills the table.
  void* handles[256];
  uint8_t flags[256];
};

// Calls the named function of every plug-in library that takes part.
template <typename Call>
void WalkPluginLibraries(const char* name, Call call) {
  // Goes through the handles from place 1 and stops at the first null one, so the used places must
  // be contiguous. A library whose flag is not 1 is stepped over without ending the walk, and one
  // that does not export the name is skipped.
  const DisplaySetupState& s = DisplayState();
  if (s.core == nullptr || s.core->pluginLibraryTable == nullptr) return;
  const auto* table = static_cast<const PluginLibraryTable*>(s.core->pluginLibraryTable);
  for (int i = 1; i < 256; ++i) {
    if (table->handles[i] == nullptr) break;
    if (table->flags[i] != 1) continue;
    if (void* symbol = platform::os::LibrarySymbol(table->handles[i], name)) call(symbol);
  }
}

// Type 1 tells the plug-ins that the device is lost, 2 that it can now be reset, and 3 that the
// reset worked; any other type calls nothing. The strings are decorated C++ export names and must
// match a library's export exactly.
void NotifyPlugins(int type) {
  const char* name = type == 1   ? "?D3DDeviceLost@@YAXXZ"
                     : type == 2 ? "?D3DDeviceNotReset@@YAXXZ"
                     : type == 3 ? "?D3DDeviceReset@@YAXXZ"
                                 : nullptr;
  if (name == nullptr) return;
  WalkPluginLibraries(name, [](void* symbol) { reinterpret_cast<void (*)()>(symbol)(); });
}

// Each edge is scaled and truncated on its own, so two pieces that share an edge still share it
// after scaling. With a 640 x 480 display in a 1280 x 720 client area the scales are 2 and 1.5,
// and {10, 10, 20, 20} becomes {20, 15, 40, 30}.
gfx::Rect Scaled(const gfx::Rect& r, float scaleX, float scaleY) {
  using platform::os::TruncateToInt32;
  return gfx::Rect{
      TruncateToInt32(static_cast<float>(r.left) * scaleX), TruncateToInt32(static_cast<float>(r.top) * scaleY),
      TruncateToInt32(static_cast<float>(r.right) * scaleX), TruncateToInt32(static_cast<float>(r.bottom) * scaleY)};
}

bool Inside(const gfx::Rect& inner, const gfx::Rect& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// Cuts piece into the parts not covered by cover (at most four bands).
void Subtract(const gfx::Rect& piece, const gfx::Rect& cover, std::vector<gfx::Rect>& out) {
  // The overlap of the two rectangles. If it is empty, as when they merely touch, the piece is
  // kept whole.
  const int32_t left = std::max(piece.left, cover.left), right = std::min(piece.right, cover.right);
  const int32_t top = std::max(piece.top, cover.top), bottom = std::min(piece.bottom, cover.bottom);
  if (left >= right || top >= bottom) {
    out.push_back(piece);
    return;
  }
  // The top and bottom bands take the piece's full width and the side bands only the overlap's
  // height, so the bands never overlap each other. Cutting {20, 30, 60, 70} out of {0, 0, 100,
  // 100} gives {0, 0, 100, 30}, {0, 70, 100, 100}, {0, 30, 20, 70} and {60, 30, 100, 70}.
  if (piece.top < top) out.push_back({piece.left, piece.top, piece.right, top});
  if (bottom < piece.bottom) out.push_back({piece.left, bottom, piece.right, piece.bottom});
  if (piece.left < left) out.push_back({piece.left, top, left, bottom});
  if (right < piece.right) out.push_back({right, top, piece.right, bottom});
}

// The parts of the display not covered by any listed rectangle.
std::vector<gfx::Rect> UncoveredPieces(const gfx::Rect& display, const int32_t* list, int32_t count) {
  // The list holds four integers per rectangle: left, top, right, bottom.
  std::vector<gfx::Rect> covers;
  for (int32_t i = 0; i < count; ++i)
    covers.push_back({list[4 * i], list[4 * i + 1], list[4 * i + 2], list[4 * i + 3]});
  // A rectangle wholly inside another adds nothing.
  std::vector<gfx::Rect> kept;
  for (size_t i = 0; i < covers.size(); ++i) {
    bool inside = false;
    for (size_t j = 0; j < covers.size() && !inside; ++j) {
      if (i == j) continue;
      // Equal rectangles lie inside each other, so the index decides: the first of them is kept
      // and the later ones are dropped. Without that test both would go and their area would count
      // as uncovered.
      if (Inside(covers[i], covers[j]) && (!Inside(covers[j], covers[i]) || j < i)) inside = true;
    }
    if (!inside) kept.push_back(covers[i]);
  }
  // Starts with the whole display and lets each cover cut every piece left so far. A fully covered
  // display ends with no pieces.
  std::vector<gfx::Rect> pieces{display};
  for (const gfx::Rect& cover : kept) {
    std::vector<gfx::Rect> next;
    for (const gfx::Rect& piece : pieces) Subtract(piece, cover, next);
    pieces.swap(next);
  }
  return pieces;
}

}  // namespace

void FillRefreshHookTable(RefreshHookTable& table) {
  // Clearing first leaves the unused places null, which RefreshD3D skips. Hooks beyond
  // kRefreshHookPlaces are not copied.
  table = RefreshHookTable{};
  const auto order = modules::RefreshBroadcast();
  std::copy(order.begin(), order.begin() + std::min<size_t>(order.size(), kRefreshHookPlaces), table.places);
}

void AcquireRenderTargets() {
  DisplaySetupState& s = DisplayState();
  CoreData* core = s.core;
  if (core == nullptr) return;
  // The record owns one reference to each surface, and the getters below add a new one, so the old
  // ones are given back first.
  if (core->renderTargetSurface) core->renderTargetSurface->Release();
  if (core->depthSurface) core->depthSurface->Release();
  core->renderTargetSurface = nullptr;
  core->depthSurface = nullptr;
  if (s.device != nullptr) {
    if (gfx::Failed(s.device->GetRenderTarget(0, &core->renderTargetSurface))) core->renderTargetSurface = nullptr;
    if (gfx::Failed(s.device->GetDepthStencilSurface(&core->depthSurface))) core->depthSurface = nullptr;
    if (core->renderTargetSurface) s.device->SetRenderTarget(0, core->renderTargetSurface);
    s.device->SetDepthStencilSurface(core->depthSurface);
  }
  // A second name for the same surface without a reference of its own, so it must not be released
  // separately.
  core->backBufferSurface = core->renderTargetSurface;
  core->currentBitmap = 0;
}

// The fields are nulled after the release, so a second call in a row releases nothing twice.
void ReleaseRenderTargets() {
  DisplaySetupState& s = DisplayState();
  if (CoreData* core = s.core) {
    if (core->renderTargetSurface) core->renderTargetSurface->Release();
    if (core->depthSurface) core->depthSurface->Release();
    core->renderTargetSurface = nullptr;
    core->depthSurface = nullptr;
    // The back-buffer field names the render target while the screen is
    // current; it must not outlive it.
    core->backBufferSurface = nullptr;
  }
  UnlockDisplayBackBuffer();
}

void RefreshD3D(int32_t mode) {
  DisplaySetupState& s = DisplayState();
  // The table is refilled on every broadcast, even when there is no core record and no hook is
  // then called.
  s.fillRefreshHooks(s.refreshHooks);
  if (s.core == nullptr) return;
  // This module goes before the hooks, so in mode 1 they already find the new surfaces in the core
  // record. Other modes are only passed on to the hooks and plug-ins.
  if (mode == 0)
    ReleaseRenderTargets();
  else if (mode == 1)
    AcquireRenderTargets();
  for (RefreshHook hook : s.refreshHooks.places)
    if (hook) hook(mode);
  WalkPluginLibraries("?RefreshD3D@@YAXH@Z",
                      [mode](void* symbol) { reinterpret_cast<void (*)(int32_t)>(symbol)(mode); });
}

void PresentDisplay() {
  DisplaySetupState& s = DisplayState();
  if (s.device == nullptr || s.core == nullptr) return;
  const CoreData& core = *s.core;
  window::Rect client;
  window::GetClientRect(core.window, &client);
  // Display pixels to client-area pixels, since the window may differ in size from the display
  // mode.
  const float scaleX = static_cast<float>(client.right - client.left) / static_cast<float>(core.displayWidth);
  const float scaleY = static_cast<float>(client.bottom - client.top) / static_cast<float>(core.displayHeight);
  const gfx::Rect display{0, 0, core.displayWidth, core.displayHeight};

  gfx::Result result = gfx::D3D_OK;
  auto present = [&](const gfx::Rect& source) {
    const gfx::Rect destination = Scaled(source, scaleX, scaleY);
    result = s.device->Present(&source, &destination, 0, nullptr);
  };

  // Covered rectangles take precedence over the video rectangle, and both leave the areas they
  // name unpresented so that what is shown there is not overwritten.
  if (core.coveredRectCount > 0 && core.coveredRects != nullptr) {
    for (const gfx::Rect& piece : UncoveredPieces(display, core.coveredRects, core.coveredRectCount)) present(piece);
  } else if (core.videoRect[2] != 0) {
    const int32_t left = core.videoRect[0], top = core.videoRect[1];
    const int32_t right = core.videoRect[2], bottom = core.videoRect[3];
    // Four strips around the video rectangle: above and below at full width, left and right at its
    // height.
    present({0, 0, core.displayWidth, top});
    present({0, top, left, bottom});
    present({right, top, core.displayWidth, bottom});
    present({0, bottom, core.displayWidth, core.displayHeight});
  } else if (s.modeOffsetX != 0 || s.modeOffsetY != 0) {
    // A null destination means the whole client area.
    result = s.device->Present(&display, nullptr, 0, nullptr);
  } else {
    result = s.device->Present(nullptr, nullptr, 0, nullptr);
  }
  if (result == gfx::D3DERR_DEVICELOST) CheckDeviceState();
}

// A device that is still lost cannot be reset yet, so the plug-ins are told and the work is left
// to a later call. Once it reports that it can be reset, the current mode is set again.
void CheckDeviceState() {
  DisplaySetupState& s = DisplayState();
  if (s.device == nullptr) return;
  const gfx::Result level = s.device->TestCooperativeLevel();
  if (level == gfx::D3DERR_DEVICELOST) {
    NotifyPlugins(1);
    return;
  }
  if (level == gfx::D3DERR_DEVICENOTRESET) {
    NotifyPlugins(2);
    if (s.core == nullptr) return;
    ResetDisplayMode(s.core->displayWidth, s.core->displayHeight, s.core->displayDepth);
    // ResetDisplayMode returns nothing, so the device is asked again, and plug-ins hear of a reset
    // only if it is really usable.
    if (s.device != nullptr && s.device->TestCooperativeLevel() == gfx::D3D_OK) NotifyPlugins(3);
  }
}

// Keeps the present windowed or full-screen state and hands back SetDisplayMode's result.
int32_t ResetToDisplayMode(int32_t width, int32_t height, int32_t depth) {
  // Setting a mode over the device in use is the reset: the broadcasts and
  // the core record's new size come with it, and a refused mode changes
  // nothing.
  return SetDisplayMode(width, height, depth, DisplayState().windowed, 64, 1);
}

void ResetDisplayMode(int32_t width, int32_t height, int32_t depth) { ResetToDisplayMode(width, height, depth); }

void ResetDisplayDevice() {
  DisplaySetupState& s = DisplayState();
  // Acts only on a full-screen device, which it switches to windowed.
  if (!s.presentParameters || s.device == nullptr || s.presentParameters->windowed != 0) return;
  s.presentParameters->windowed = 1;
  // Direct3D 9 refuses a Reset while references to the old render target or depth surface are
  // held, so they are released before it and fetched again after.
  ReleaseRenderTargets();
  s.device->Reset(s.presentParameters.get());
  AcquireRenderTargets();
}

}  // namespace engine::display
