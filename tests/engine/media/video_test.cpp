// The video module's slot commands: every load reports 2002 and leaves the
// slot closed, and every command checks its slot number and open state.
#include "engine/media/video.h"
#include "engine/media/video_internal.h"
#include "engine/media/video_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/errors.h"
#include "platform/gfx/gfx.h"
#include "platform/window/window.h"

namespace {

using namespace engine::video;
namespace gfx = platform::gfx;
namespace win = platform::window;

// Fixture that gives each test a newly constructed module and its own error record. Tests issue a
// command and then call TakeError, which reads the code the module left in errors_ and clears it
// for the next command.
class VideoTest : public ::testing::Test {
 protected:
  // The handler goes in before Constructor, so an error raised during construction already has
  // somewhere to land.
  void SetUp() override {
    SetErrorHandler(&errors_);
    Constructor(nullptr);
  }
  // Reverse order of SetUp: Destructor can still report into errors_. The handler must then be
  // cleared, because errors_ dies with the fixture and the module would keep a dangling pointer.
  void TearDown() override {
    Destructor();
    SetErrorHandler(nullptr);
  }
  // Reading also resets the code to 0. Without that, a 2002 from one load would satisfy the check
  // after the next load even if that one reported nothing.
  int32_t TakeError() {
    int32_t error = errors_.currentError;
    errors_.currentError = 0;
    return error;
  }
  engine::ErrorHandlerData errors_;
};

TEST_F(VideoTest, EveryLoadReports2002AndLeavesTheSlotClosed) {
  std::string path = "/tmp/vantrel-video-test.avi";
  // The file must really exist, so that the first name in the loop shows 2002 is not just the
  // answer for a missing file.
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("RIFF....AVI ", file);
  std::fclose(file);
  // The cast is needed because a bare nullptr has its own type and the braced list could not
  // deduce one element type.
  for (const char* name : {path.c_str(), "missing.mpg", "", static_cast<const char*>(nullptr)}) {
    // 1 and 32 are the two ends of the valid slot range; 0 and 33, just outside it, are tried
    // further down.
    for (int32_t slot : {1, 32}) {
      LoadAnimation(name, slot);
      EXPECT_EQ(TakeError(), 2002);
      EXPECT_EQ(AnimationExist(slot), 0);
    }
  }
  std::remove(path.c_str());
  // A name longer than the slot's buffer is cut, never overrun.
  std::string longName(1000, 'v');
  LoadAnimation(longName.c_str(), 2);
  EXPECT_EQ(TakeError(), 2002);

  // A bad slot number has to end in 2001, not in the 2002 that a load into a valid slot gives.
  LoadAnimation("a.avi", 0);
  EXPECT_EQ(TakeError(), 2001);
  LoadAnimation("a.avi", 33);
  EXPECT_EQ(TakeError(), 2001);

  // Reopening a closed slot does nothing and reports nothing.
  ReopenAnimation(1);
  EXPECT_EQ(TakeError(), 0);
  EXPECT_EQ(AnimationExist(1), 0);
  ReopenAnimation(33);
  EXPECT_EQ(TakeError(), 2001);
  AnimationExist(-1);
  EXPECT_EQ(TakeError(), 2001);
  // None of these calls may record an error while every slot is closed. One TakeError covers all
  // four, so a failure does not tell which call caused it.
  SetAnimationUploadSkip(1);
  Update();
  RefreshD3D(0);
  RefreshD3D(1);
  EXPECT_EQ(TakeError(), 0);
}

TEST_F(VideoTest, SlotCommandsCheckTheNumberAndTheOpenSlot) {
  using Command = std::function<int32_t(int32_t)>;
  // Wrappers return 0 for commands whose result is not examined, so the loop can treat them like
  // the getters, which are stored directly. A failure prints the position counted from 0: 0 is
  // DeleteAnimation, 15 is AnimationPlaying.
  const std::vector<Command> commands = {
      [](int32_t n) {
        DeleteAnimation(n);
        return 0;
      },
      [](int32_t n) {
        PlayAnimation(n);
        return 0;
      },
      [](int32_t n) {
        PlayAnimation(n, 10, 20);
        return 0;
      },
      [](int32_t n) {
        PlayAnimation(n, 0, 1, 2, 30, 40);
        return 0;
      },
      [](int32_t n) {
        LoopAnimation(n);
        return 0;
      },
      [](int32_t n) {
        LoopAnimation(n, 0, 1, 2, 30, 40);
        return 0;
      },
      [](int32_t n) {
        PlayAnimationToImage(n, 5, 0, 0, 64, 64);
        return 0;
      },
      [](int32_t n) {
        // The same command with 0 as its second argument: the slot error must still be the one
        // reported.
        PlayAnimationToImage(n, 0, 0, 0, 64, 64);
        return 0;
      },
      [](int32_t n) {
        PlaceAnimation(n, 1, 2, 3, 4);
        return 0;
      },
      [](int32_t n) {
        StopAnimation(n);
        return 0;
      },
      [](int32_t n) {
        PauseAnimation(n);
        return 0;
      },
      [](int32_t n) {
        ResumeAnimation(n);
        return 0;
      },
      [](int32_t n) {
        SetAnimationVolume(n, 150);
        return 0;
      },
      [](int32_t n) {
        SetAnimationSpeed(n, 250);
        return 0;
      },
      [](int32_t n) {
        PlayAnimationTitle(n, 1, 1);
        return 0;
      },
      AnimationPlaying,
      AnimationPaused,
      AnimationLooping,
      GetAnimationX,
      GetAnimationY,
      GetAnimationWidth,
      GetAnimationHeight,
      GetAnimationVolume,
      GetAnimationSpeed,
  };
  for (size_t i = 0; i < commands.size(); ++i) {
    for (int32_t bad : {0, 33, -5}) {
      EXPECT_EQ(commands[i](bad), 0) << "command " << i;
      EXPECT_EQ(TakeError(), 2001) << "command " << i << " slot " << bad;
    }
    // Valid numbers with nothing loaded: getters still answer 0, but the code is 2004 instead of
    // 2001, which keeps the two failures apart.
    for (int32_t closed : {1, 5, 32}) {
      EXPECT_EQ(commands[i](closed), 0) << "command " << i;
      EXPECT_EQ(TakeError(), 2004) << "command " << i << " slot " << closed;
    }
  }

  // The title query answers -1 for a closed slot and records nothing.
  EXPECT_EQ(QueryAnimationTitle(5, 1), -1);
  EXPECT_EQ(QueryAnimationTitle(5, 100), -1);
  EXPECT_EQ(TakeError(), 0);
  // A number out of range is handled differently from a closed slot: the answer is 0 instead of
  // -1, and 2001 is recorded.
  EXPECT_EQ(QueryAnimationTitle(33, 1), 0);
  EXPECT_EQ(TakeError(), 2001);
}

TEST(TextureRenderer, TakesOnlyRgb24VideoWithAVideoInfoFormat) {
  // The class is there for an open step; the module itself never makes one.
  CTextureRenderer renderer(nullptr);
  // The accepted base case, negative height included. Each variant below copies it and changes one
  // field, so a refusal can only come from that field.
  VideoMediaType type{kMediaTypeVideo, kSubtypeRgb24, kFormatVideoInfo, 64, -32};
  EXPECT_EQ(renderer.CheckMediaType(type), 0);
  VideoMediaType otherFormat = type;
  otherFormat.formatType = 1;
  EXPECT_EQ(renderer.CheckMediaType(otherFormat), kResultInvalidArgument);
  VideoMediaType audio = type;
  audio.majorType = 0x73647561;  // "auds"
  EXPECT_EQ(renderer.CheckMediaType(audio), kResultFail);
  VideoMediaType otherSubtype = type;
  otherSubtype.subtype = 0;
  EXPECT_EQ(renderer.CheckMediaType(otherSubtype), kResultFail);
  // Without a device there is no texture to make.
  EXPECT_EQ(renderer.SetMediaType(type), kResultFail);
  const uint8_t frame[16] = {};
  EXPECT_EQ(renderer.DoRenderSample(frame, sizeof frame), kResultFail);
  // With SetMediaType refused, the upload has no texture to write to and must simply return.
  renderer.UploadFrameToTexture(false);
  EXPECT_EQ(renderer.texture(), nullptr);
}

// The renderer on the real device: a bottom-up 24-bit frame arrives in its
// texture top row first, as opaque 32-bit pixels.
TEST(TextureRenderer, UploadsTheBufferedFrameIntoItsTexture) {
  ASSERT_TRUE(win::Initialise());
  win::WindowDesc desc;
  desc.title = "video test";
  desc.style = win::WS_POPUP;
  desc.width = 64;
  desc.height = 64;
  win::Handle window = win::CreateWindow(desc);
  ASSERT_NE(window, 0);
  gfx::Direct3D* d3d = gfx::CreateDirect3D();
  ASSERT_NE(d3d, nullptr);
  gfx::PresentParameters pp;
  pp.backBufferFormat = gfx::D3DFMT_X8R8G8B8;
  pp.swapEffect = gfx::D3DSWAPEFFECT_COPY;
  pp.windowed = 1;
  gfx::Device* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, gfx::D3DDEVTYPE_HAL, window, gfx::D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device),
            gfx::D3D_OK);
  {
    // The inner block destroys the renderer before the device is released; a texture still alive
    // would keep a reference to the device.
    CTextureRenderer renderer(device);
    // A row holds 3 * 3 = 9 bytes of pixels, padded to 12, so the whole frame is 24 bytes.
    constexpr int kW = 3, kH = 2, kPitch = 12;  // rows padded to 4 bytes
    ASSERT_EQ(renderer.SetMediaType({kMediaTypeVideo, kSubtypeRgb24, kFormatVideoInfo, kW, kH}), 0);
    ASSERT_NE(renderer.texture(), nullptr);
    gfx::SurfaceDesc level;
    ASSERT_EQ(renderer.texture()->GetLevelDesc(0, &level), gfx::D3D_OK);
    // The texture may be larger than the frame, and the extents give the part in use: a level 4
    // wide would give 3 / 4 = 0.75.
    EXPECT_FLOAT_EQ(renderer.uExtent(), std::min(1.0f, static_cast<float>(kW) / static_cast<float>(level.width)));
    EXPECT_FLOAT_EQ(renderer.vExtent(), std::min(1.0f, static_cast<float>(kH) / static_cast<float>(level.height)));

    // Frame rows bottom-up, pixels as blue, green, red.
    uint8_t frame[kPitch * kH] = {};
    for (int row = 0; row < kH; ++row)
      for (int x = 0; x < kW; ++x) {
        // Each channel depends on position in its own way, so swapped channels, rows or columns
        // show up. For x = 2, row = 1 the offset is 12 + 6 = 18 and the bytes are 12, 21, 33.
        uint8_t* p = frame + row * kPitch + x * 3;
        p[0] = static_cast<uint8_t>(10 + x);
        p[1] = static_cast<uint8_t>(20 + row);
        p[2] = static_cast<uint8_t>(30 + x + row);
      }
    // Before any frame, and while skipped, nothing is written.
    renderer.UploadFrameToTexture(false);
    // DoRenderSample only buffers the frame; the texture changes in UploadFrameToTexture. The
    // skipped upload must leave the buffer intact, since the later call with false uses it without
    // a new sample.
    ASSERT_EQ(renderer.DoRenderSample(frame, sizeof frame), 0);
    renderer.UploadFrameToTexture(true);
    gfx::LockedRect locked;
    ASSERT_EQ(renderer.texture()->LockRect(0, &locked, nullptr, gfx::D3DLOCK_READONLY), gfx::D3D_OK);
    uint32_t first = 0;
    std::memcpy(&first, locked.bits, 4);
    renderer.texture()->UnlockRect(0);
    EXPECT_NE(first, 0xFF000000u | 30u << 16 | 21u << 8 | 10u);

    renderer.UploadFrameToTexture(false);
    ASSERT_EQ(renderer.texture()->LockRect(0, &locked, nullptr, gfx::D3DLOCK_READONLY), gfx::D3D_OK);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        uint32_t pixel = 0;
        // Step by the locked pitch, not kW * 4, because texture rows can be wider than the frame.
        std::memcpy(&pixel, static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * 4, 4);
        // Texture row 0 comes from the last frame row. For y = 0, x = 2: row = 1, red 33, green
        // 21, blue 12, so the pixel is 0xFF21150C.
        const int row = kH - 1 - y;
        const uint32_t expected = 0xFF000000u | static_cast<uint32_t>(30 + x + row) << 16 |
                                  static_cast<uint32_t>(20 + row) << 8 | static_cast<uint32_t>(10 + x);
        EXPECT_EQ(pixel, expected) << x << "," << y;
      }
    renderer.texture()->UnlockRect(0);

    // A short sample fills only what it has; a long one is cut to the frame.
    std::vector<uint8_t> longSample(4096, 0xFF);
    // 4096 bytes against a 24-byte frame, then a single byte: both count as success.
    EXPECT_EQ(renderer.DoRenderSample(longSample.data(), longSample.size()), 0);
    EXPECT_EQ(renderer.DoRenderSample(frame, 1), 0);
    renderer.UploadFrameToTexture(false);
  }
  // Release returns the references left, so 0 proves the renderer gave back all of its own. The
  // window goes last, as the device was created on it.
  EXPECT_EQ(device->Release(), 0u);
  d3d->Release();
  win::DestroyWindow(window);
}

}  // namespace
