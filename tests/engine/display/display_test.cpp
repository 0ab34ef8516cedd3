// The display set-up module on the real device: the mode checks and mode
// fitting, the presentation parameters, pixels through the back-buffer lock
// and the screen, gamma, the mode list, the window layout, and device loss
// with the refresh broadcast to every module.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/calls/call_layer.h"

#include "engine/core/checklist.h"
#include "engine/core/error_codes.h"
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
#include "platform/os/os.h"
#include "tests/support/display_fixture.h"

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
  EXPECT_EQ(Core().checklistFlags[kChecklistFilledFlag], 1);

  display::ListDisplayAdapters();
  EXPECT_EQ(Core().checklistCount, display::GetAdapterCount());
  EXPECT_STREQ(ChecklistRow(0)->text, DisplayState().adapterName);
  FreeChecklist();
}

// The display's lists read through the checklist's readers as they were
// filled: the adapters' names (texts, no values), the modes (texts and
// values), and a mode list with no row reads as not filled, also after a
// list that was.
TEST_F(DisplayTest, TheDisplayListsReadAsTheyWereFilled) {
  StartDisplay();
  system::PassCoreData(&Core());
  const std::string adapter = DisplayState().adapters.at(0).description;
  const int32_t adapters = display::GetAdapterCount();
  const struct Case {
    const char* name;
    std::function<void()> fill;
    int32_t rows;
    std::string text;  // row 1's, or "" with its error
    int32_t textError, value, valueError;
  } cases[] = {
      {"adapters", [] { display::ListDisplayAdapters(); }, adapters, adapter, 0, 0, errors::kChecklistHasNoValues},
      {"modes",
       [] {
         UseModes({Mode(800, 600, gfx::D3DFMT_X8R8G8B8)});
         display::ListDisplayModes();
       },
       1, "800x600x32", 0, 800, 0},
      {"no mode of 16 bits or more",
       [] {
         display::ListDisplayAdapters();
         UseModes({Mode(320, 200, gfx::D3DFMT_A8)});
         display::ListDisplayModes();
       },
       0, "", errors::kChecklistNotFilled, 0, errors::kChecklistNotFilled},
      {"no mode at all",
       [] {
         UseModes({Mode(800, 600, gfx::D3DFMT_X8R8G8B8)});
         display::ListDisplayModes();
         UseModes({});
         display::ListDisplayModes();
       },
       0, "", errors::kChecklistNotFilled, 0, errors::kChecklistNotFilled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.fill();
    EXPECT_EQ(system::GetChecklistQuantity(), c.rows);
    SetRunTimeError(0);
    char* text = system::GetChecklistString(nullptr, 1);
    EXPECT_EQ(text ? std::string(text) : std::string(), c.text);
    EXPECT_EQ(GetRunTimeError(), c.textError);
    AllocateEngineString(&text, 0);
    SetRunTimeError(0);
    EXPECT_EQ(system::GetChecklistValueA(1), c.value);
    EXPECT_EQ(GetRunTimeError(), c.valueError);
  }
  SetRunTimeError(0);
  FreeChecklist();
}

// The frame rate keeps its time on the engine's clock of seconds: frames
// 1/64 s apart give 64 a second in a program that has run for days as in
// one just started (a float clock steps by 1/16 s at 12 days, 2 s at 200).
TEST_F(DisplayTest, TheFrameRateHoldsItsStepAfterDays) {
  StartDisplay();
  const auto frame = [](double at) {
    platform::os::SetClockForTesting(at);
    DisplayState().frameCounted = 1;
    return display::GetDisplayFrameRate();
  };
  for (const double days : {0.0, 12.0, 200.0}) {
    SCOPED_TRACE(days);
    const double start = days * 86400.0 + 10.0;
    frame(start);  // more than a second since the last: a new count begins
    int32_t rate = 0;
    for (int k = 1; k <= 65; ++k) rate = frame(start + k / 64.0);
    EXPECT_EQ(rate, 64);
  }
  platform::os::SetClockForTesting(std::nullopt);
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

TEST_F(DisplayTest, TheModeCountIsTheNumberOfModesTheModeTextsList) {
  StartDisplay();
  const int32_t count = display::GetDisplayModeCount();
  ASSERT_GT(count, 0);
  char text[64] = "";
  display::GetDisplayModeText(count - 1, text);
  EXPECT_NE(std::string(text), "");
  std::snprintf(text, sizeof text, "untouched");
  display::GetDisplayModeText(count, text);
  EXPECT_STREQ(text, "untouched");
  display::GetDisplayModeText(0, text);
  EXPECT_STREQ(text, "640 x 480 x 32");
}

// A mode the display refuses changes nothing: the mode in force keeps its
// sizes, its device and its render targets, and the switches between
// windowed and full screen go on from it.
TEST_F(DisplayTest, ARefusedModeLeavesTheModeInForce) {
  StartDisplay();
  ASSERT_EQ(display::ChangeDisplayModeVSync(800, 600, 32, 0), 1);
  ASSERT_EQ(EngineErrorRecord().currentError, 0);
  struct Case {
    int32_t width, height, depth;
    int32_t error;
  } const cases[] = {
      {0, 0, 32, 1501}, {640, -1, 32, 1501}, {640, 480, 24, 1514}, {640, 480, 8, 1502}, {9000, 9000, 32, 1507},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.depth));
    gfx::Device* device = display::GetDirect3DDevice();
    EngineErrorRecord().currentError = 0;
    display::ResetDisplayMode(c.width, c.height, c.depth);
    EXPECT_EQ(EngineErrorRecord().currentError, c.error);
    EXPECT_EQ(display::GetDirect3DDevice(), device);
    // The forms that give a result say it was refused.
    EngineErrorRecord().currentError = 0;
    EXPECT_EQ(display::ChangeDisplayModeVSync(c.width, c.height, c.depth, 0), 0);
    EXPECT_EQ(display::ChangeDisplayModeFull(c.width, c.height, c.depth, 0, 0, 0), 0);
    EXPECT_EQ(EngineErrorRecord().currentError, c.error);
    EXPECT_EQ(display::GetDirect3DDevice(), device);
    EXPECT_EQ(display::GetDisplayWidth(), 800);
    EXPECT_EQ(display::GetDisplayHeight(), 600);
    EXPECT_EQ(Core().displayDepth, 32);
    EXPECT_EQ(Core().windowWidth, 800);
    EXPECT_EQ(DisplayState().backBufferWidth, 800);
    EXPECT_NE(Core().renderTargetSurface, nullptr);

    EngineErrorRecord().currentError = 0;
    display::SetFullScreenDisplay();
    EXPECT_EQ(display::GetDisplayFlag(), 0);
    display::SetWindowedDisplay();
    EXPECT_EQ(EngineErrorRecord().currentError, 0);
    EXPECT_EQ(display::GetDisplayFlag(), 1);
    EXPECT_EQ(display::GetDisplayWidth(), 800);
    ASSERT_NE(display::GetDirect3DDevice(), nullptr);
    EXPECT_EQ(DisplayState().backBufferWidth, 800);
    display::ClearDisplay(10, 20, 30);
    display::LockDisplayBackBuffer();
    ASSERT_NE(display::GetDisplayBackBufferPointer(), -1);
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(display::GetDisplayBackBufferPointer()) & 0xFFFFFFu, 0x0A141Eu);
    display::UnlockDisplayBackBuffer();
  }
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

// A program that changes the display mode and goes on drawing: whichever
// command changes the mode, every module is on the new device with what it
// holds made again, and the picture is the one a program started in that
// mode draws.
namespace scene {

constexpr int kWidth = 800, kHeight = 600;

// The back buffer's pixels as the device holds them (read through a copy:
// the forms that set no lockable back buffer cannot be locked).
testsupport::SurfaceImage BackBuffer() {
  gfx::Device* device = display::GetDirect3DDevice();
  gfx::Surface* target = Core().renderTargetSurface;
  gfx::SurfaceDesc desc;
  if (device == nullptr || target == nullptr || gfx::Failed(target->GetDesc(&desc))) return {};
  gfx::Surface* copy = nullptr;
  if (gfx::Failed(
          device->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format, gfx::D3DPOOL_SYSTEMMEM, &copy)))
    return {};
  testsupport::SurfaceImage image;
  if (gfx::Succeeded(device->GetRenderTargetData(target, copy))) image = testsupport::ReadSurface(copy);
  copy->Release();
  return image;
}

// Images, a sprite, a bitmap (the drawing target while it is drawn on), a
// lit box seen by camera 0, then a line, a pasted image, the bitmap copied
// to the screen and text, drawn after the frame. Nothing here locks the
// back buffer, which the mode forms without a lockable one refuse.
void Draw() {
  engine::EnableManualSync();
  engine::ClearScreen(engine::MakeColour(20, 30, 60));
  const std::vector<uint32_t> red(16 * 16, 0xFFE62828u), green(24 * 8, 0xFF28C85Au);
  image::MakeImageFromData(1, 16, 16, 32, reinterpret_cast<const uint8_t*>(red.data()), 16 * 16 * 4);
  image::MakeImageFromData(2, 24, 8, 32, reinterpret_cast<const uint8_t*>(green.data()), 24 * 8 * 4);

  engine::CreateBitmap(1, 40, 30);
  engine::SetInk(engine::MakeColour(200, 200, 40), 0);
  engine::DrawBox(4, 4, 36, 26);
  engine::SetCurrentBitmap(0);

  engine::MakeObjectBox(1, 10);
  engine::AutomaticCameraPlacementOff();
  // Without a backdrop the camera draws over the screen as the sprites
  // (drawn before the cameras) leave it.
  engine::CameraBackdropOff(0);
  engine::PositionCamera(0, 0, 6, -25);
  engine::PointCamera(0, 0, 0, 0);
  engine::DrawSprite(1, 250, 20, 1);
  engine::SetSprite(1, 0, 1);
  engine::Sync();

  engine::SetInk(engine::MakeColour(255, 255, 255), 0);
  engine::DrawLine(10, 230, 300, 180);
  engine::PasteImage(2, 200, 200);
  engine::CopyBitmapRect(1, 0, 0, 40, 30, 0, 20, 150, 60, 180);
  engine::SetTextFont("Fixedsys");
  engine::SetTextSize(16);
  engine::DrawTextAt(100, 120, "Vantrel 800");
}

// Opens the engine window at width x height (windowed, as the start-up does).
void Start(int32_t width, int32_t height) {
  InitialiseCoreData();
  EngineErrorRecord().currentError = 0;
  SetErrorHandler(&EngineErrorRecord());
  ASSERT_EQ(OpenDisplayWindow(1, width, height, 32, nullptr, "mode change", 0, 0, 0), 0);
}

// A 5-6-5 colour as 32 bits, each channel's top bits repeated below.
uint32_t Widened(uint32_t r, uint32_t g, uint32_t b) {
  return ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}

// The frame with every pixel as 32-bit colour (a 16-bit back buffer
// widened).
std::vector<uint32_t> Frame(const testsupport::SurfaceImage& image, bool sixteen) {
  std::vector<uint32_t> out;
  for (uint32_t p : image.pixels)
    out.push_back(sixteen ? Widened((p >> 11) & 31, (p >> 5) & 63, p & 31) : p & 0xFFFFFFu);
  return out;
}

// A 32-bit colour as a 16-bit back buffer keeps it, widened again.
uint32_t As565(uint32_t p) { return Widened(((p >> 16) & 255) >> 3, ((p >> 8) & 255) >> 2, (p & 255) >> 3); }

// The picture of a program started in the mode kWidth x kHeight, taken once.
const testsupport::SurfaceImage& StartedPicture() {
  static const testsupport::SurfaceImage picture = [] {
    Start(kWidth, kHeight);
    Draw();
    testsupport::SurfaceImage image = BackBuffer();
    EXPECT_EQ(EngineErrorRecord().currentError, 0);
    StopEngineAtProgramEnd();
    return image;
  }();
  return picture;
}

// How many pixels of the displayed part of the back buffer differ from the
// picture of the program started in the mode.
int DifferingPixels(bool sixteen) {
  const testsupport::SurfaceImage& started = StartedPicture();
  const testsupport::SurfaceImage changed = BackBuffer();
  if (started.pixels.empty() || changed.width != started.width || changed.height != started.height) return -1;
  const std::vector<uint32_t> expected = Frame(started, false), frame = Frame(changed, sixteen);
  int differing = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const size_t i = static_cast<size_t>(y) * started.width + x;
      if (frame[i] != (sixteen ? As565(expected[i]) : expected[i])) ++differing;
    }
  return differing;
}

}  // namespace scene

TEST(ModeChangeTest, EveryModeCommandResetsTheModulesAndDrawsThePictureOfAProgramStartedInThatMode) {
  ASSERT_FALSE(scene::StartedPicture().pixels.empty());
  struct Case {
    const char* name;
    std::function<void()> change;
    int32_t windowed;
    bool sixteen;
  } const cases[] = {
      {"SetDisplayMode", [] { EXPECT_EQ(display::SetDisplayMode(800, 600, 32, 1, 0, 1), 1); }, 1, false},
      {"SetDisplayModeVariant(w, h, d, windowed)",
       [] { EXPECT_EQ(display::SetDisplayModeVariant(800, 600, 32, 1), 1); }, 1, false},
      {"SetDisplayModeVariant(w, h, d, windowed, vp)",
       [] { EXPECT_EQ(display::SetDisplayModeVariant(800, 600, 32, 1, 0), 1); }, 1, false},
      {"SetDisplayModeVariant(w, h, d)", [] { EXPECT_EQ(display::SetDisplayModeVariant(800, 600, 32), 1); }, 0, false},
      {"SetDisplayModeVariant(w, h)", [] { EXPECT_EQ(display::SetDisplayModeVariant(800, 600), 1); }, 0, true},
      {"ChangeDisplayMode", [] { display::ChangeDisplayMode(800, 600, 32); }, 1, false},
      // The print surface sets the mode of the window's size.
      {"CreatePrintSurface",
       [] {
         Core().windowWidth = 800;
         Core().windowHeight = 600;
         CreatePrintSurface(1);
       },
       1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scene::Start(640, 480);
    scene::Draw();
    // The text's buffers and the bitmap that is the drawing target, as a
    // program leaves them, cross the change too.
    engine::SetCurrentBitmap(1);
    engine::SetTextFont("Arial");
    c.change();
    EXPECT_EQ(EngineErrorRecord().currentError, 0);
    EXPECT_EQ(display::GetDisplayWidth(), 800);
    EXPECT_EQ(display::GetDisplayHeight(), 600);
    EXPECT_EQ(display::GetDisplayFlag(), c.windowed);
    EXPECT_EQ(Core().currentBitmap, 0);
    // The reset left only the screen's bitmap; the deletion of the old
    // number finds nothing.
    engine::DeleteBitmap(1);
    EngineErrorRecord().currentError = 0;
    scene::Draw();
    EXPECT_EQ(EngineErrorRecord().currentError, 0);
    EXPECT_EQ(scene::DifferingPixels(c.sixteen), 0);
    StopEngineAtProgramEnd();
  }

  // A size the adapter does not list takes the next larger mode; the next
  // frame's camera is on the new device and views the display's size: the
  // box is in the middle of what is shown.
  scene::Start(640, 480);
  scene::Draw();
  ASSERT_EQ(display::SetDisplayModeVariant(320, 240, 32, 1), 1);
  scene::Draw();
  EXPECT_EQ(EngineErrorRecord().currentError, 0);
  const testsupport::SurfaceImage small = scene::BackBuffer();
  ASSERT_FALSE(small.pixels.empty());
  EXPECT_NE(small.at(160, 120) & 0xFFFFFFu, 0x141E3Cu);
  EXPECT_EQ(small.at(160, 5) & 0xFFFFFFu, 0x141E3Cu);
  StopEngineAtProgramEnd();
}

// Every form of a mode change keeps the cameras where the program left them
// (position, angles, range, field of view), with camera 0's view fitted to
// the new display, and a grab of the screen works in every mode, the
// lockable back buffer or not.
TEST(ModeChangeTest, CamerasStayAndTheScreenIsGrabbedAfterEveryModeCommand) {
  struct Case {
    const char* name;
    std::function<void()> change;
    bool lockable;
  } const cases[] = {
      {"SetDisplayMode, lockable", [] { EXPECT_EQ(display::SetDisplayMode(800, 600, 32, 1, 0, 1), 1); }, true},
      {"SetDisplayMode, not lockable", [] { EXPECT_EQ(display::SetDisplayMode(800, 600, 32, 1, 0, 0), 1); }, false},
      {"SetDisplayModeVariant(w, h, d, windowed)",
       [] { EXPECT_EQ(display::SetDisplayModeVariant(800, 600, 32, 1), 1); }, false},
      {"SetDisplayModeVariant(w, h, d, windowed, vp)",
       [] { EXPECT_EQ(display::SetDisplayModeVariant(800, 600, 32, 1, 0), 1); }, false},
      {"SetDisplayModeVariant(w, h, d)", [] { EXPECT_EQ(display::SetDisplayModeVariant(800, 600, 32), 1); }, false},
      {"SetDisplayModeVariant(w, h)", [] { EXPECT_EQ(display::SetDisplayModeVariant(800, 600), 1); }, false},
      {"ChangeDisplayMode", [] { display::ChangeDisplayMode(800, 600, 32); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scene::Start(640, 480);
    engine::EnableManualSync();
    engine::AutomaticCameraPlacementOff();
    engine::MakeCamera(2);
    for (const int32_t n : {0, 2}) {
      engine::PositionCamera(n, 3.0f + n, 4.0f, -20.0f);
      engine::RotateCamera(n, 10.0f, 20.0f + n, 5.0f);
      engine::SetCameraRange(n, 2.0f, 500.0f + n);
      engine::SetCameraFOV(n, 45.0f);
    }
    // Each camera's view and projection matrices as the program set them
    // (both modes are 4:3, so the projection is the same).
    const auto matrices = [](int32_t camera, int32_t view, int32_t projection) {
      engine::SetCurrentCamera(camera);
      vectors::CreateMatrix(view);
      vectors::CreateMatrix(projection);
      vectors::GetViewMatrix(view);
      vectors::GetProjectionMatrix(projection);
    };
    matrices(0, 10, 11);
    matrices(2, 12, 13);
    c.change();
    EXPECT_EQ(EngineErrorRecord().currentError, 0);
    for (const int32_t n : {0, 2}) {
      SCOPED_TRACE(n);
      EXPECT_FLOAT_EQ(engine::CameraPositionX(n), 3.0f + n);
      EXPECT_FLOAT_EQ(engine::CameraPositionY(n), 4.0f);
      EXPECT_FLOAT_EQ(engine::CameraPositionZ(n), -20.0f);
      EXPECT_FLOAT_EQ(engine::CameraAngleX(n), 10.0f);
      EXPECT_FLOAT_EQ(engine::CameraAngleY(n), 20.0f + n);
      EXPECT_FLOAT_EQ(engine::CameraAngleZ(n), 5.0f);
      matrices(n, 20, 21);
      EXPECT_EQ(vectors::IsEqualMatrix(20, n == 0 ? 10 : 12), 1) << "the view";
      EXPECT_EQ(vectors::IsEqualMatrix(21, n == 0 ? 11 : 13), 1) << "the range and field of view";
    }
    engine::SetCurrentCamera(0);

    // The screen is grabbed in this mode, the picture and all.
    engine::ClearScreen(engine::MakeColour(40, 80, 120));
    EngineErrorRecord().currentError = 0;
    EXPECT_EQ(engine::GetImageFromScreen(5, 700, 500, 710, 510, 3), 1);
    EXPECT_EQ(EngineErrorRecord().currentError, 0);
    // Its pixels are read back where the image is 32-bit (the 16-bit mode's
    // images are 16-bit).
    if (engine::GetDisplayDepth() == 32) {
      engine::LockImage(5);
      int32_t r = 0, g = 0, b = 0;
      engine::ReadImagePixel(5, 9, 9, &r, &g, &b);
      engine::UnlockImage(5);
      EXPECT_EQ(r, 40);
      EXPECT_EQ(g, 80);
      EXPECT_EQ(b, 120);
    }
    // Dots, circles and the program's locks go through the back buffer's
    // lock: only a lockable one takes them (as the mode commands say).
    engine::DrawDotWithColour(3, 3, 0xFFFFFFFFu);
    engine::SetInk(0xFFFFFFFFu, 0);
    engine::DrawCircle(100, 100, 20);
    const testsupport::SurfaceImage screen = scene::BackBuffer();
    ASSERT_FALSE(screen.pixels.empty());
    EXPECT_EQ((screen.at(3, 3) & 0xFFFFFFu) == 0xFFFFFFu, c.lockable) << "a dot";
    EXPECT_EQ((screen.at(120, 100) & 0xFFFFFFu) == 0xFFFFFFu, c.lockable) << "a circle";
    EXPECT_EQ(engine::GetPixelColour(3, 3) & 0xFFFFFFu, c.lockable ? 0xFFFFFFu : 0u) << "a dot read";
    engine::LockBackBuffer();
    EXPECT_EQ(engine::GetBackBufferPointer() != nullptr, c.lockable) << "LockBackBuffer";
    engine::UnlockBackBuffer();
    engine::LockDisplayBackBuffer();
    EXPECT_EQ(engine::GetDisplayBackBufferPointer() != -1, c.lockable) << "LockDisplayBackBuffer";
    engine::UnlockDisplayBackBuffer();
    engine::DeleteCamera(2);
    StopEngineAtProgramEnd();
  }
}

// What a grab holds: the back buffer as it is when it is taken, the 3D the
// last Sync's cameras drew with the 2D drawn since on top, and no sprite,
// before Sync or after it, where the sprites' background mode takes them off
// or camera 0's backdrop clears over them; only a sprite left on the screen
// (background mode 0 without a backdrop) is in it. A sprite pasted is 2D
// like any other and is grabbed.
TEST(GrabTest, AGrabHoldsThe2DDrawnSinceTheLastSyncAndNoSprite) {
  constexpr uint32_t kBackground = 0x102030u, kSprite = 0xE02828u, kDrawn = 0x28C85Au;
  const struct {
    const char* name;
    int32_t backsave;
    bool afterScene, backdrop;
  } cases[] = {{"background cleared", 2, false, true},
               {"background restored", 1, false, true},
               {"sprites after the scene", 2, true, true},
               {"background kept, no backdrop", 0, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scene::Start(640, 480);
    engine::EnableManualSync();
    const std::vector<uint32_t> red(16 * 16, 0xFF000000u | kSprite);
    engine::MakeImageFromData(1, 16, 16, 32, reinterpret_cast<const uint8_t*>(red.data()), 16 * 16 * 4);
    engine::SetCameraBackdropColour(0, 0xFF000000u | kBackground);
    engine::ClearScreen(0xFF000000u | kBackground);
    if (c.backdrop) engine::CameraBackdropOn(0);
    engine::DrawSprite(1, 100, 100, 1);
    engine::SetSprite(1, c.backsave, 1);
    if (c.afterScene) engine::SpritesAfterSceneOn();
    engine::Sync();
    engine::Sync();
    // Before a Sync: the 2D drawn since the last one, no sprite.
    engine::SetInk(engine::MakeColour(0x28, 0xC8, 0x5A), 0);
    engine::DrawBox(200, 200, 220, 220);
    const auto colourAt = [](int32_t image, int32_t x, int32_t y) {
      engine::LockImage(image);
      int32_t r = 0, g = 0, b = 0;
      engine::ReadImagePixel(image, y, x, &r, &g, &b);
      engine::UnlockImage(image);
      return static_cast<uint32_t>(r << 16 | g << 8 | b);
    };
    ASSERT_EQ(engine::GetImageFromScreen(2, 0, 0, 640, 480, 3), 1);
    const uint32_t underSprite = c.backdrop ? kBackground : kSprite;
    EXPECT_EQ(colourAt(2, 108, 108), underSprite) << "the sprite before Sync";
    EXPECT_EQ(colourAt(2, 210, 210), kDrawn) << "the 2D drawn since the last Sync";
    // After it: the next frame's backdrop, still no sprite.
    engine::Sync();
    ASSERT_EQ(engine::GetImageFromScreen(3, 0, 0, 640, 480, 3), 1);
    EXPECT_EQ(colourAt(3, 108, 108), underSprite) << "the sprite after Sync";
    // Pasted, the sprite is 2D on the back buffer and is grabbed.
    engine::PasteSprite(1, 300, 300);
    ASSERT_EQ(engine::GetImageFromScreen(4, 0, 0, 640, 480, 3), 1);
    EXPECT_EQ(colourAt(4, 308, 308), kSprite) << "a pasted sprite";
    EXPECT_EQ(EngineErrorRecord().currentError, 0);
    engine::SpritesAfterSceneOff();
    StopEngineAtProgramEnd();
  }
}

// A mode whose device cannot be made (its window is gone) leaves the
// modules released with no device, and nothing they go on using is freed
// under them; the next mode that takes brings them back.
TEST(ModeChangeTest, AModeWithoutADeviceLeavesTheModulesReleasedUntilTheNextModeTakes) {
  ASSERT_FALSE(scene::StartedPicture().pixels.empty());
  scene::Start(640, 480);
  scene::Draw();
  const WindowHandle window = Core().window;
  display::OverrideHWND(window + 1000);
  display::ChangeDisplayMode(800, 600, 32);
  EXPECT_EQ(EngineErrorRecord().currentError, errors::kDisplayDeviceInvalidCall);
  EXPECT_EQ(display::GetDirect3DDevice(), nullptr);
  engine::Sync();
  scene::Draw();

  display::OverrideHWND(window);
  display::ChangeDisplayMode(800, 600, 32);
  ASSERT_NE(display::GetDirect3DDevice(), nullptr);
  EngineErrorRecord().currentError = 0;
  scene::Draw();
  EXPECT_EQ(EngineErrorRecord().currentError, 0);
  EXPECT_EQ(scene::DifferingPixels(false), 0);
  StopEngineAtProgramEnd();
}

// The makers that need the device make nothing while a mode left the
// engine without one, and record what their references say: a bitmap
// BitmapNotExist (1002), a grab ImageGrabOrSaveFailed (500), a sprite (its
// image went with the device) ImageNumberIllegal (501).
TEST(ModeChangeTest, MakersWithoutADeviceRecordTheirErrors) {
  scene::Start(640, 480);
  const WindowHandle window = Core().window;
  display::OverrideHWND(window + 1000);
  display::ChangeDisplayMode(800, 600, 32);
  ASSERT_EQ(EngineErrorRecord().currentError, errors::kDisplayDeviceInvalidCall);
  ASSERT_EQ(display::GetDirect3DDevice(), nullptr);
  const struct {
    const char* name;
    std::function<void()> make;
    std::function<int32_t()> exists;
    int32_t error;
  } cases[] = {
      {"bitmap", [] { engine::CreateBitmap(1, 16, 16); }, [] { return engine::BitmapExist(1); },
       errors::kBitmapNotExist},
      {"grabbed image", [] { engine::GetImageFromScreen(1, 0, 0, 16, 16); }, [] { return engine::ImageExist(1); },
       errors::kImageGrabOrSaveFailed},
      {"sprite", [] { engine::DrawSprite(1, 0, 0, 1); }, [] { return engine::SpriteExist(1); },
       errors::kImageNumberIllegal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineErrorRecord().currentError = 0;
    c.make();
    EXPECT_EQ(EngineErrorRecord().currentError, c.error);
    EngineErrorRecord().currentError = 0;
    EXPECT_EQ(c.exists(), 0);
  }
  display::OverrideHWND(window);
  display::ChangeDisplayMode(800, 600, 32);
  EngineErrorRecord().currentError = 0;
  StopEngineAtProgramEnd();
}

}  // namespace
