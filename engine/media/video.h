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

/// \addtogroup video
/// 32 video slots, numbered 1..32 (another number records
/// AnimationNumberIllegal, 2001). No video file can be opened on this
/// system: every load records AnimationNotOpened (2002), so no slot is ever
/// open and every command on a slot records AnimationNotOpen (2004).
/// Rectangles are in screen pixels: left, top, right, bottom.
/// @{

/// Opens a video file in the slot: records AnimationNotOpened (2002), as no
/// video can be opened here.
void LoadAnimation(const char* fileName, int32_t number);
/// Opens the slot's file again (as LoadAnimation, it opens nothing here).
void ReopenAnimation(int32_t number);
/// Closes the slot.
void DeleteAnimation(int32_t number);
/// Plays the video once at its last place (its natural size at the top
/// left the first time).
void PlayAnimation(int32_t number);
/// Plays the video once at its natural size with its top left at (x, y).
void PlayAnimation(int32_t number, int32_t x, int32_t y);
/// Plays the video once stretched to the rectangle (the second argument is
/// not used).
void PlayAnimation(int32_t number, int32_t ignored, int32_t left, int32_t top, int32_t right, int32_t bottom);
/// Plays the video over and over at its last place.
void LoopAnimation(int32_t number);
/// Plays the video over and over, stretched to the rectangle (the second
/// argument is not used).
void LoopAnimation(int32_t number, int32_t ignored, int32_t left, int32_t top, int32_t right, int32_t bottom);
/// Plays the video into image number image (1..), the part of each frame
/// inside the rectangle; ImageNumberIllegal for an image number out of
/// range.
void PlayAnimationToImage(int32_t number, int32_t image, int32_t left, int32_t top, int32_t right, int32_t bottom);
/// Moves a playing video to the rectangle.
void PlaceAnimation(int32_t number, int32_t left, int32_t top, int32_t right, int32_t bottom);
/// Stops the video (AnimationNoControl, 2008, when it cannot be).
void StopAnimation(int32_t number);
/// Holds the video at its frame (AnimationNoControl when it cannot be).
void PauseAnimation(int32_t number);
/// Plays a paused video on.
void ResumeAnimation(int32_t number);
/// Sets the video's sound volume in percent (100: its own).
void SetAnimationVolume(int32_t number, int32_t volume);
/// Sets the video's speed in percent (100: its own).
void SetAnimationSpeed(int32_t number, int32_t speed);
/// 1 when the slot holds an open video, else 0 (never, on this system).
int32_t AnimationExist(int32_t number);
/// 1 while the slot's video plays, else 0.
int32_t AnimationPlaying(int32_t number);
/// 1 while the slot's video is paused, else 0.
int32_t AnimationPaused(int32_t number);
/// 1 while the slot's video loops, else 0.
int32_t AnimationLooping(int32_t number);
/// The left edge of the video's rectangle in pixels (0 at its natural
/// place).
int32_t GetAnimationX(int32_t number);
/// The top edge of the video's rectangle in pixels (0 at its natural
/// place).
int32_t GetAnimationY(int32_t number);
/// The width the video is shown at, in pixels (its natural width until
/// placed).
int32_t GetAnimationWidth(int32_t number);
/// The height the video is shown at, in pixels (its natural height until
/// placed).
int32_t GetAnimationHeight(int32_t number);
/// The volume last set (percent; 100 when opened).
int32_t GetAnimationVolume(int32_t number);
/// The speed last set (percent; 100 when opened).
int32_t GetAnimationSpeed(int32_t number);
/// Plays a title and chapter of a disc video (there is none on this
/// system).
void PlayAnimationTitle(int32_t number, int32_t title, int32_t chapter);
/// The chapter count of a disc video's title: -1 for a slot that is not
/// open (or a disc without title information), 0 for a title outside
/// 1..99.
int32_t QueryAnimationTitle(int32_t number, int32_t title);

/// @}

}  // namespace engine::video
