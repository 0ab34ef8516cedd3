// The display set-up module on the real device: the mode checks and mode
// fitting, the presentation parameters, pixels through the back-buffer lock
// and the screen, gamma, the mode list, the window layout, and device loss
// with the refresh broadcast to every module.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/core/checklist.h"
#include "engine/core/errors.h"
#include "engine/core/file_services.h"
#include "engine/core/startup.h"
#include "engine/core/window.h"
#include "engine/data/vectors.h"
#include "engine/data/vectors_module.h"
#include "engine/display/display_internal.h"
#include "engine/display/display_setup.h"
#include "engine/display/display_setup_module.h"
#include "engine/graphics2d/basic2d.h"
#include "engine/graphics2d/basic2d_module.h"
#include "engine/graphics2d/bitmap.h"
#include "engine/graphics2d/bitmap_module.h"
#include "engine/graphics2d/image.h"
#include "engine/graphics2d/image_module.h"
#include "engine/graphics2d/sprites.h"
#include "engine/graphics2d/sprites_module.h"
#include "engine/graphics2d/text.h"
#include "engine/graphics2d/text_module.h"
#include "engine/input/input.h"
#include "engine/input/input_module.h"
#include "engine/media/music.h"
#include "engine/media/music_module.h"
#include "engine/media/sound.h"
#include "engine/media/sound_module.h"
#include "engine/media/video.h"
#include "engine/media/video_module.h"
#include "engine/net/multiplayer.h"
#include "engine/net/multiplayer_module.h"
#include "engine/scene/camera.h"
#include "engine/scene/camera_module.h"
#include "engine/scene/light.h"
#include "engine/scene/light_module.h"
#include "engine/scene/memblock.h"
#include "engine/scene/memblock_module.h"
#include "engine/scene/objects.h"
#include "engine/scene/objects_module.h"
#include "engine/system/system.h"
#include "engine/system/system_module.h"
#include "engine/world/level/world_module.h"
#include "engine/world/particles/particles.h"
#include "engine/world/particles/particles_module.h"
#include "engine/world/terrain/matrix.h"
#include "engine/world/terrain/matrix_module.h"

namespace {

using namespace engine;
namespace gfx = platform::gfx;
namespace win = platform::window;
using display::DisplayState;

gfx::DisplayMode Mode(uint32_t w, uint32_t h, gfx::Format f, uint32_t hz = 60) { return {w, h, hz, f}; }

void UseModes(std::vector<gfx::DisplayMode> modes) {
  display::AdapterInfo& a = DisplayState().adapters.at(0);
  a.modes = std::move(modes);
  a.modeCount = static_cast<int32_t>(a.modes.size());
}

uint32_t PixelOf(gfx::Surface* surface, int x, int y) {
  gfx::LockedRect locked;
  if (gfx::Failed(surface->LockRect(&locked, nullptr, gfx::D3DLOCK_READONLY))) return 0xDEADBEEF;
  const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.bits) + y * locked.pitch);
  const uint32_t value = row[x];
  surface->UnlockRect();
  return value;
}

// The display module alone on a window of its own, as the window start-up
// sets it up; the refresh broadcast reaches no other module.
class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitialiseCoreData();
    EngineErrorRecord().currentError = 0;
    SetErrorHandler(&EngineErrorRecord());
    win::WindowDesc desc;
    desc.title = "display test";
    desc.style = win::WS_POPUP;
    desc.width = 640;
    desc.height = 480;
    window_ = win::CreateWindow(desc);
    ASSERT_NE(window_, 0);
    CoreData& core = Core();
    core.window = window_;
    core.windowMode = 0;
    core.windowWidth = core.displayWidth = 640;
    core.windowHeight = core.displayHeight = 480;
    core.displayDepth = 32;
    ASSERT_EQ(display::Constructor(), 1);
    display::PassCoreData(&core, 0);
    display::SetErrorHandler(&EngineErrorRecord());
    display::OverrideHWND(window_);
    DisplayState().fillRefreshHooks = [](display::RefreshHookTable& t) { t = {}; };
  }
  void TearDown() override {
    display::Destructor();
    DisplayState().fillRefreshHooks = display::FillRefreshHookTable;
    win::DestroyWindow(window_);
  }
  // The first mode, as the print surface sets it, then the start chain's step.
  void StartDisplay() {
    ASSERT_EQ(display::SetDisplayMode(640, 480, 0, 1, 0, 1), 1);
    Core().allocateString = AllocateEngineString;
    display::PassCoreData(&Core(), 1);
  }

  win::Handle window_ = 0;
};

TEST_F(DisplayTest, ConstructionInhibitsTheScreenSaverForTheProcess) {
  EXPECT_TRUE(win::IsScreenSaverInhibited());
  display::Destructor();
  EXPECT_TRUE(win::IsScreenSaverInhibited());
  ASSERT_EQ(display::Constructor(), 1);
}

TEST_F(DisplayTest, TheFirstModeGivesALockableCopyBackBufferAndABegunScene) {
  StartDisplay();
  const display::DisplaySetupState& s = DisplayState();
  ASSERT_NE(display::GetDirect3DDevice(), nullptr);
  ASSERT_TRUE(s.presentParameters);
  const gfx::PresentParameters& p = *s.presentParameters;
  EXPECT_EQ(p.backBufferWidth, 640u);
  EXPECT_EQ(p.backBufferHeight, 480u);
  EXPECT_EQ(p.swapEffect, gfx::D3DSWAPEFFECT_COPY);
  EXPECT_EQ(p.flags, gfx::D3DPRESENTFLAG_LOCKABLE_BACKBUFFER);
  EXPECT_EQ(p.windowed, 1);
  EXPECT_EQ(p.enableAutoDepthStencil, 1);
  EXPECT_EQ(p.autoDepthStencilFormat, gfx::D3DFMT_D24S8);
  EXPECT_EQ(s.depth, 32);
  EXPECT_EQ(Core().displayDepth, 32);
  EXPECT_EQ(s.behaviourFlags, gfx::D3DCREATE_HARDWARE_VERTEXPROCESSING | gfx::D3DCREATE_MULTITHREADED);
  EXPECT_EQ(s.sceneOpen, 1);
  EXPECT_EQ(display::GetDisplayFlag(), 1);
  EXPECT_EQ(display::IsHardwareAccelerated(), 1);
  // The adapter table holds the 32-bit and the 16-bit modes, each size once.
  EXPECT_EQ(display::IsDisplayModeAvailable(640, 480, 32), 1);
  EXPECT_EQ(display::IsDisplayModeAvailable(640, 480, 16), 1);
  EXPECT_EQ(display::IsDisplayModeAvailable(641, 480, 32), 0);
  const display::AdapterInfo& adapter = s.adapters.at(0);
  for (int32_t i = 1; i < adapter.modeCount; ++i) {
    const gfx::DisplayMode &a = adapter.modes[i - 1], &b = adapter.modes[i];
    EXPECT_FALSE(a.width == b.width && a.height == b.height &&
                 display::FormatBits(a.format) == display::FormatBits(b.format));
  }
  EXPECT_NE(Core().renderTargetSurface, nullptr);
  EXPECT_EQ(Core().backBufferSurface, Core().renderTargetSurface);
  uint32_t value = 0;
  display::GetDirect3DDevice()->GetRenderState(gfx::D3DRS_AMBIENT, &value);
  EXPECT_EQ(value, 0xFF323232u);

  char* name = display::GetDisplayAdapterName(nullptr);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::string(name), s.adapterName);
  AllocateEngineString(&name, 0);
}

TEST_F(DisplayTest, NoAdapterNameTakesTheLockableBackBufferAway) {
  snprintf(DisplayState().adapterName, sizeof DisplayState().adapterName, "NVIDIA GeForce GTX");
  StartDisplay();
  const gfx::PresentParameters& p = *DisplayState().presentParameters;
  EXPECT_EQ(p.flags, gfx::D3DPRESENTFLAG_LOCKABLE_BACKBUFFER);
  EXPECT_EQ(p.multiSampleType, gfx::D3DMULTISAMPLE_NONE);
  EXPECT_EQ(p.swapEffect, gfx::D3DSWAPEFFECT_COPY);

  // Asking for multisampling itself does drop the lockable flag.
  DisplayState().multisampleType = 2;
  ASSERT_EQ(display::SetDisplayMode(640, 480, 0, 1, 0, 1), 1);
  EXPECT_EQ(DisplayState().presentParameters->flags, 0u);
  EXPECT_EQ(DisplayState().presentParameters->swapEffect, gfx::D3DSWAPEFFECT_DISCARD);
  DisplayState().multisampleType = 0;
}

TEST_F(DisplayTest, ModeChecksRunInOrderAndLeaveTheDeviceAsItWas) {
  StartDisplay();
  gfx::Device* device = display::GetDirect3DDevice();
  UseModes(
      {Mode(640, 480, gfx::D3DFMT_X8R8G8B8), Mode(800, 600, gfx::D3DFMT_X8R8G8B8), Mode(640, 480, gfx::D3DFMT_R5G6B5)});
  struct Case {
    int32_t width, height, depth, windowed, vertexProcessing, lockable;
    int32_t error;
  } const cases[] = {
      {0, 600, 32, 1, 0, 1, 1501},    {800, -1, 32, 1, 0, 1, 1501},    {0, 600, 8, 1, 0, 1, 1501},
      {800, 600, 24, 1, 0, 1, 1514},  {800, 600, 8, 1, 0, 1, 1502},    {800, 600, 32, 2, 0, 9, 1503},
      {1024, 768, 16, 1, 0, 1, 1505}, {1024, 768, 32, 1, 0, 1, 1507},  {800, 600, 32, 1, 3, 9, 1508},
      {800, 600, 32, 1, 64, 2, 1509}, {1024, 768, 32, 1, 99, 9, 1507},
  };
  for (const Case& c : cases) {
    EngineErrorRecord().currentError = 0;
    EXPECT_EQ(display::SetDisplayMode(c.width, c.height, c.depth, c.windowed, c.vertexProcessing, c.lockable), 0);
    EXPECT_EQ(EngineErrorRecord().currentError, c.error) << c.width << "x" << c.height << "x" << c.depth;
    EXPECT_EQ(display::GetDirect3DDevice(), device);
  }

  // Depth 0 takes the desktop depth into the core record even when a later
  // check fails.
  Core().displayDepth = 0;
  EXPECT_EQ(display::SetDisplayMode(640, 480, 0, 2, 0, 1), 0);
  EXPECT_EQ(Core().displayDepth, 32);
}

TEST_F(DisplayTest, ARequestBetweenModesTakesTheNextLargerModeWithItsOffsets) {
  StartDisplay();
  UseModes({Mode(640, 480, gfx::D3DFMT_X8R8G8B8), Mode(800, 600, gfx::D3DFMT_X8R8G8B8)});
  ASSERT_EQ(display::SetDisplayMode(700, 500, 32, 1, 0, 1), 1);
  const display::DisplaySetupState& s = DisplayState();
  EXPECT_EQ(s.backBufferWidth, 800);
  EXPECT_EQ(s.backBufferHeight, 600);
  EXPECT_EQ(s.modeOffsetX, 100);
  EXPECT_EQ(s.modeOffsetY, 100);
  EXPECT_EQ(s.presentParameters->backBufferWidth, 800u);

  ASSERT_EQ(display::SetDisplayMode(640, 480, 32, 1, 0, 1), 1);
  EXPECT_EQ(s.modeOffsetX, 0);
  EXPECT_EQ(s.modeOffsetY, 0);

  char text[64] = "untouched";
  display::GetDisplayModeText(2, text);
  EXPECT_STREQ(text, "untouched");
  display::GetDisplayModeText(1, text);
  EXPECT_STREQ(text, "800 x 600 x 32");
  EXPECT_EQ(display::IsDisplayModeAvailable(800, 600, 32), 1);
  EXPECT_EQ(display::IsDisplayModeAvailable(800, 600, 16), 0);
}

TEST_F(DisplayTest, ALockedPixelIsOnScreenAfterTheNextPresentAndAClearIsReadBackByTheNextLock) {
  StartDisplay();
  gfx::Device* device = display::GetDirect3DDevice();
  gfx::Surface* screen = nullptr;
  ASSERT_EQ(device->CreateOffscreenPlainSurface(640, 480, gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_SYSTEMMEM, &screen),
            gfx::D3D_OK);

  display::ClearDisplay(10, 20, 30);
  EXPECT_EQ(display::GetDisplayBackBufferPitch(), -1);
  display::LockDisplayBackBuffer();
  ASSERT_NE(display::GetDisplayBackBufferPointer(), -1);
  EXPECT_EQ(display::GetDisplayBackBufferWidth(), 640);
  EXPECT_EQ(display::GetDisplayBackBufferHeight(), 480);
  EXPECT_EQ(display::GetDisplayBackBufferDepth(), 32);
  const int32_t pitch = display::GetDisplayBackBufferPitch();
  auto* bits = reinterpret_cast<uint8_t*>(display::GetDisplayBackBufferPointer());
  auto* row = reinterpret_cast<uint32_t*>(bits + 7 * pitch);
  EXPECT_EQ(row[5] & 0xFFFFFFu, 0x0A141Eu);
  row[5] = 0xFFC08040u;
  display::UnlockDisplayBackBuffer();
  EXPECT_EQ(display::GetDisplayBackBufferPointer(), -1);

  display::EndDisplayScene();
  display::PresentDisplay();
  display::BeginDisplayScene();
  ASSERT_EQ(device->GetFrontBufferData(0, screen), gfx::D3D_OK);
  EXPECT_EQ(PixelOf(screen, 5, 7) & 0xFFFFFFu, 0xC08040u);
  EXPECT_EQ(PixelOf(screen, 6, 7) & 0xFFFFFFu, 0x0A141Eu);
  screen->Release();
}

TEST_F(DisplayTest, GammaRampsAreBuiltPerChannelAndClampedToSixteenBits) {
  StartDisplay();
  display::SetGamma(255, 255, 255);
  gfx::GammaRamp ramp;
  display::GetDirect3DDevice()->GetGammaRamp(0, &ramp);
  for (int i : {0, 1, 128, 255}) EXPECT_EQ(ramp.red[i], i * 255);

  display::SetGamma(300, 256, 0);
  display::GetDirect3DDevice()->GetGammaRamp(0, &ramp);
  EXPECT_EQ(ramp.red[200], 60000);
  EXPECT_EQ(ramp.red[219], 65535);  // 65700 would wrap to 164
  EXPECT_EQ(ramp.red[255], 65535);
  EXPECT_EQ(ramp.green[255], 65280);
  EXPECT_EQ(ramp.blue[255], 0);

  int32_t r = 0, g = 0, b = 0;
  display::GetGamma(&r, &g, &b);
  EXPECT_EQ(r, 300);
  EXPECT_EQ(g, 256);
  EXPECT_EQ(b, 0);
  r = -1;
  display::GetGamma(&r, nullptr, &b);
  EXPECT_EQ(r, -1);
}

TEST_F(DisplayTest, TheModeListKeepsOneRowPerSizeAndDepth) {
  StartDisplay();
  UseModes({Mode(800, 600, gfx::D3DFMT_X8R8G8B8, 60), Mode(800, 600, gfx::D3DFMT_X8R8G8B8, 75),
            Mode(640, 480, gfx::D3DFMT_R5G6B5), Mode(320, 200, gfx::D3DFMT_A8)});
  display::ListDisplayModes();
  ASSERT_EQ(Core().checklistCount, 2);
  const ChecklistItem* first = ChecklistRow(0);
  EXPECT_STREQ(first->text, "800x600x32");
  EXPECT_EQ(first->valueA, 800);
  EXPECT_EQ(first->valueB, 600);
  EXPECT_EQ(first->valueC, 32);
  EXPECT_STREQ(ChecklistRow(1)->text, "640x480x16");
  EXPECT_EQ(Core().checklistFlags[2], 1);

  display::ListDisplayAdapters();
  EXPECT_EQ(Core().checklistCount, display::GetAdapterCount());
  EXPECT_STREQ(ChecklistRow(0)->text, DisplayState().adapterName);
  FreeChecklist();
}

TEST_F(DisplayTest, WindowLayoutsSetTheirStyles) {
  StartDisplay();
  struct Case {
    int32_t type, caption;
    uint32_t style;
  } const cases[] = {{1, 0, 0x00CF0000u},
                     {2, 0, 0x80CD0000u},
                     {3, 0, 0x80CB0000u},
                     {4, 0, 0x80CE0000u},
                     {0, 0, 0x80000000u},
                     {1, 1, 0x00CF0000u | win::WS_CAPTION},
                     {9, 1, 0x80000000u | win::WS_CAPTION}};
  for (const Case& c : cases) {
    display::SetWindowLayout(c.type, c.caption, 0);
    EXPECT_EQ(DisplayState().style, c.style) << c.type;
    EXPECT_EQ(win::GetWindowStyle(window_) & ~win::WS_VISIBLE, c.style) << c.type;
    if (c.caption) {
      EXPECT_EQ(DisplayState().frameWidth, DisplayState().savedFrameWidth - 2);
    }
  }
  display::HideDisplayWindow();
  EXPECT_FALSE(win::IsWindowVisible(window_));
  display::ShowDisplayWindow();
  EXPECT_TRUE(win::IsWindowVisible(window_));
  display::MaximiseDisplayWindow();
  EXPECT_TRUE(win::IsZoomed(window_));
  // The back buffer keeps the display mode's size.
  EXPECT_EQ(display::GetDisplayWidth(), 640);
  EXPECT_EQ(display::GetDisplayHeight(), 480);
}

TEST_F(DisplayTest, AModeChangeKeepsTheNewDepthAndASecondModeTellsTheHost) {
  StartDisplay();
  display::ChangeDisplayMode(800, 600, 16);
  EXPECT_EQ(Core().displayDepth, 16);
  EXPECT_EQ(DisplayState().depth, 16);
  EXPECT_EQ(DisplayState().backBufferWidth, 800);
  EXPECT_EQ(Core().displayWidth, 800);
  EXPECT_EQ(DisplayState().presentParameters->backBufferFormat, gfx::D3DFMT_X8R8G8B8);

  static std::vector<std::string> texts;
  win::WindowDesc desc;
  desc.title = "host";
  desc.proc = [](win::Handle, uint32_t m, uintptr_t, intptr_t l) -> intptr_t {
    if (m == win::WM_SETTEXT) texts.emplace_back(reinterpret_cast<const char*>(l));
    return 0;
  };
  const win::Handle host = win::CreateWindow(desc);
  Core().hostWindow = static_cast<int32_t>(host);
  DisplayState().modeSetBefore = 0;
  ASSERT_EQ(display::SetDisplayMode(640, 480, 32, 1, 0, 1), 1);
  EXPECT_TRUE(texts.empty());
  ASSERT_EQ(display::SetDisplayMode(640, 480, 32, 1, 0, 1), 1);
  EXPECT_EQ(texts, std::vector<std::string>{"EMBEDME"});
  Core().hostWindow = 0;
  win::DestroyWindow(host);
}

TEST(RefreshHookTableTest, HoldsEveryModuleInTheBroadcastOrder) {
  display::RefreshHookTable table;
  display::FillRefreshHookTable(table);
  const display::RefreshHook expected[] = {
      text::RefreshD3D,    basic2d::RefreshD3D,  sprites::RefreshD3D, image::RefreshD3D, input::RefreshD3D,
      system::RefreshD3D,  memblock::RefreshD3D, bitmap::RefreshD3D,  video::RefreshD3D, multiplayer::RefreshD3D,
      objects::RefreshD3D, camera::RefreshD3D,   matrix::RefreshD3D,  light::RefreshD3D, particles::RefreshD3D,
      world::RefreshD3D,   vectors::RefreshD3D,  sound::RefreshD3D,   music::RefreshD3D};
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(table.places[i], expected[i]) << i;
  for (size_t i = std::size(expected); i < display::kRefreshHookPlaces; ++i) EXPECT_EQ(table.places[i], nullptr);
}

// Device loss with the whole engine running: the broadcast reaches every
// real module, and drawing works again afterwards.
struct HookCall {
  int place;
  int32_t mode;
  bool targetsHeld;
  bool operator==(const HookCall&) const = default;
};
std::vector<HookCall> g_hookCalls;
display::RefreshHookTable g_realHooks;

template <int Place>
void RecordingHook(int32_t mode) {
  g_hookCalls.push_back({Place, mode, Core().renderTargetSurface != nullptr});
  g_realHooks.places[Place](mode);
}

template <int... Places>
void FillRecordingHooks(display::RefreshHookTable& table, std::integer_sequence<int, Places...>) {
  display::FillRefreshHookTable(g_realHooks);
  table = {};
  ((table.places[Places] = g_realHooks.places[Places] ? RecordingHook<Places> : nullptr), ...);
}

TEST(DeviceLossTest, ALostDeviceIsReplacedBetweenTheTwoBroadcastsAndDrawingWorksAgain) {
  InitialiseCoreData();
  EngineErrorRecord().currentError = 0;
  SetErrorHandler(&EngineErrorRecord());
  ASSERT_EQ(OpenDisplayWindow(1, 640, 480, 32, nullptr, "device loss", 0, 0, 0), 0);
  DisplayState().fillRefreshHooks = [](display::RefreshHookTable& t) {
    FillRecordingHooks(t, std::make_integer_sequence<int, display::kRefreshHookPlaces>{});
  };
  g_hookCalls.clear();

  // Lost and not resettable yet: presents keep trying, nothing is released.
  gfx::SimulateDeviceLoss(true, false);
  for (int i = 0; i < 5; ++i) display::PresentDisplay();
  EXPECT_TRUE(g_hookCalls.empty());

  gfx::SimulateDeviceLoss(true, true);
  display::PresentDisplay();
  std::vector<HookCall> expected;
  for (int32_t mode : {0, 1})
    for (int place = 0; place < 19; ++place) expected.push_back({place, mode, mode == 1});
  EXPECT_EQ(g_hookCalls, expected);
  ASSERT_NE(display::GetDirect3DDevice(), nullptr);
  EXPECT_EQ(display::GetDirect3DDevice()->TestCooperativeLevel(), gfx::D3D_OK);
  EXPECT_EQ(Core().displayDepth, 32);
  EXPECT_EQ(EngineErrorRecord().currentError, 0);

  basic2d::SetInk(0xFF336699u, 0);
  basic2d::DrawDot(3, 4);
  display::LockDisplayBackBuffer();
  ASSERT_NE(display::GetDisplayBackBufferPointer(), -1);
  const auto* row = reinterpret_cast<const uint32_t*>(display::GetDisplayBackBufferPointer() +
                                                      4 * display::GetDisplayBackBufferPitch());
  EXPECT_EQ(row[3] & 0xFFFFFFu, 0x336699u);
  display::UnlockDisplayBackBuffer();

  DisplayState().fillRefreshHooks = display::FillRefreshHookTable;
  CloseDisplayWindow();
}

}  // namespace
