// Video (animation) module: 32 numbered video slots, and the texture
// renderer that keeps a playing video's frames in a texture.
//
// The step that opens a video in a slot yields nothing in this system: every
// load reports 2002 and no slot ever becomes open. The commands, their checks
// and the per-frame update behave all the same; what they do to an open slot
// is what an open step would have to serve.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/core_data.h"

namespace platform::gfx {
struct Device;
struct Texture;
}  // namespace platform::gfx
namespace platform::mediaplayer {
struct Player;
}

namespace engine::video {

inline constexpr int32_t kSlotCount = 32;

struct AnimationStatusData {
  uint8_t open = 0;
  uint8_t playing = 0;
  uint8_t paused = 0;
  uint8_t looping = 0;
  int32_t volume = 0;  // percent, 100 when opened
  int32_t speed = 0;   // percent, 100 when opened
};

// The media type a video decoder offers the renderer.
struct VideoMediaType {
  uint32_t majorType = 0;   // kMediaTypeVideo for video
  uint32_t subtype = 0;     // kSubtypeRgb24 for 24-bit RGB frames
  uint32_t formatType = 0;  // kFormatVideoInfo for a video info header
  int32_t width = 0;
  int32_t height = 0;  // negative for top-down frames; its size counts
};
inline constexpr uint32_t kMediaTypeVideo = 0x73646976;   // "vids"
inline constexpr uint32_t kSubtypeRgb24 = 0x52474233;     // "RGB3"
inline constexpr uint32_t kFormatVideoInfo = 0x48464956;  // "VIFH"

inline constexpr int32_t kResultInvalidArgument = static_cast<int32_t>(0x80070057u);
inline constexpr int32_t kResultFail = static_cast<int32_t>(0x80004005u);
inline constexpr int32_t kResultTypeNotAccepted = static_cast<int32_t>(0x8004022Au);

// Keeps a video's latest frame (24-bit, bottom-up rows) and uploads it into a
// texture of its own. No slot of this system ever creates one.
class CTextureRenderer {
 public:
  explicit CTextureRenderer(platform::gfx::Device* device) : device_(device) {}
  virtual ~CTextureRenderer();
  CTextureRenderer(const CTextureRenderer&) = delete;
  CTextureRenderer& operator=(const CTextureRenderer&) = delete;

  virtual int32_t CheckMediaType(const VideoMediaType& type);
  virtual int32_t SetMediaType(const VideoMediaType& type);
  virtual int32_t DoRenderSample(const uint8_t* data, size_t size);
  // Copies the buffered frame into the texture (nothing when skip is set or
  // no frame came yet).
  void UploadFrameToTexture(bool skip);

  platform::gfx::Texture* texture() const { return texture_; }
  float uExtent() const { return u_; }
  float vExtent() const { return v_; }

 private:
  platform::gfx::Device* device_ = nullptr;
  platform::gfx::Texture* texture_ = nullptr;
  int32_t width_ = 0, height_ = 0, pitch_ = 0;
  int32_t format_ = 0;
  float u_ = 0.0f, v_ = 0.0f;
  uint8_t* frame_ = nullptr;
  size_t frameSize_ = 0;
};

struct AnimationData {
  char fileName[256] = {};
  // Playback (control, events, audio, position and seeking) of the slot.
  platform::mediaplayer::Player* graph = nullptr;
  CTextureRenderer* renderer = nullptr;
  platform::gfx::Texture* texture = nullptr;
  float u = 0.0f, v = 0.0f;
  int32_t rect[4] = {};        // current screen rectangle: left, top, right, bottom
  int32_t storedRect[4] = {};  // from the last play command; right = bottom = 0: natural size
  int32_t naturalWidth = 0, naturalHeight = 0;
  uint8_t started = 0;
  uint8_t loopFlag = 0;
  int32_t image = 0;
  platform::gfx::Texture* imageTexture = nullptr;
};

// Commands.
void LoadAnimation(const char* fileName, int32_t number);
void ReopenAnimation(int32_t number);
void DeleteAnimation(int32_t number);
void PlayAnimation(int32_t number);
void PlayAnimation(int32_t number, int32_t x, int32_t y);
void PlayAnimation(int32_t number, int32_t ignored, int32_t left, int32_t top, int32_t right, int32_t bottom);
void LoopAnimation(int32_t number);
void LoopAnimation(int32_t number, int32_t ignored, int32_t left, int32_t top, int32_t right, int32_t bottom);
void PlayAnimationToImage(int32_t number, int32_t image, int32_t left, int32_t top, int32_t right, int32_t bottom);
void PlaceAnimation(int32_t number, int32_t left, int32_t top, int32_t right, int32_t bottom);
void StopAnimation(int32_t number);
void PauseAnimation(int32_t number);
void ResumeAnimation(int32_t number);
void SetAnimationVolume(int32_t number, int32_t volume);
void SetAnimationSpeed(int32_t number, int32_t speed);
int32_t AnimationExist(int32_t number);
int32_t AnimationPlaying(int32_t number);
int32_t AnimationPaused(int32_t number);
int32_t AnimationLooping(int32_t number);
int32_t GetAnimationX(int32_t number);
int32_t GetAnimationY(int32_t number);
int32_t GetAnimationWidth(int32_t number);
int32_t GetAnimationHeight(int32_t number);
int32_t GetAnimationVolume(int32_t number);
int32_t GetAnimationSpeed(int32_t number);
void PlayAnimationTitle(int32_t number, int32_t title, int32_t chapter);
int32_t QueryAnimationTitle(int32_t number, int32_t title);

}  // namespace engine::video
