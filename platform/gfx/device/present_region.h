// Presenting only what changed. The device keeps the rectangles of the back
// buffer changed since the last present; a present composes only the window
// areas that show them and, where the GL platform can show part of a window
// (GLX_MESA_copy_sub_buffer), brings only those areas to the screen. A
// screen saver that adds one dot a frame then costs next to nothing, whatever
// the window's size. Internal to the device.
#pragma once

#include <cstdint>

#include <memory>
#include <vector>

#include "platform/gfx/gl/gl_api.h"
#include "platform/gfx/resources/resources.h"

namespace platform::gfx::detail {

// The window area that shows the back-buffer rectangle `changed` when
// `source` is stretched over `destination`, widened by a back-buffer pixel
// and a window pixel so that every window pixel whose filter reads a changed
// pixel is in, and clipped to `window`. False when none of it shows.
bool WindowAreaOf(const Rect& changed, const Rect& source, const Rect& destination, const Rect& window, Rect* area);

// What a draw of `count` pre-transformed vertices (positions in pixels at the
// start of each vertex) can touch: the box of the positions widened by two
// pixels (rasterisation rules, wide points), clipped to the target; the whole
// target when a position is not a finite number.
Rect PretransformedBounds(const uint8_t* vertices, uint32_t stride, uint64_t count, const Rect& target);

// What one present draws again and shows, in window pixels (rows top down).
struct PresentPlan {
  DirtyRects compose;      // drawn again from the back buffer into the window image
  DirtyRects show;         // copied from the window image to the window
  bool showWhole = false;  // show is the whole window, brought to the screen by a swap
};

struct PresentInputs {
  bool whole = true;            // the whole back buffer over the whole window
  bool composeAll = false;      // the window image must be drawn whole (first frame, resize, gamma, reset)
  bool showAll = false;         // the window must be shown whole (its contents were spoiled)
  bool showsPart = false;       // the window keeps what it showed, so a part can be shown alone
  const DirtyRects* changed = nullptr;  // back-buffer rectangles changed since the last whole present
  Rect source, destination, window;
};

// Fills `plan` (keeping the memory of its lists: a present allocates nothing).
void PlanPresent(const PresentInputs& in, PresentPlan* plan);

// Writes rectangle r of a picture (window pixels, rows top down) to `out`,
// whose rows are `pitch` pixels apart.
class PixelSource {
 public:
  virtual void Fill(const Rect& r, uint32_t* out, size_t pitch) const = 0;

 protected:
  ~PixelSource() = default;
};

// The framebuffer bound for reading (rows top down) as a picture.
class ReadBackSource final : public PixelSource {
 public:
  explicit ReadBackSource(const GlApi& gl) : gl_(gl) {}
  void Fill(const Rect& r, uint32_t* out, size_t pitch) const override;

 private:
  const GlApi& gl_;
};

// Every present draws and shows the whole window, as without change tracking
// (to compare against, in tests and benchmarks).
void SetPresentWhole(bool whole);
bool PresentWhole();

// Shows parts of a window's back buffer without a swap
// (GLX_MESA_copy_sub_buffer). A part may be shown only while the drawable has
// the size it had at the last swap: the GL back buffer follows a resize at a
// swap, and a copy beyond it is an X error.
//
// Where the window's visual takes the GL back buffer's bytes as they are
// (32-bit pixels, 8 bits of red, green and blue in the order GL reads them
// as BGRA), a part is read back and put to the window with XPutImage
// instead: the copy of the extension puts through shared memory and then
// waits for the X server to answer (a round trip every frame), while a put
// goes out with the connection's next flush and costs no wait.
class SubBufferPresenter {
 public:
  SubBufferPresenter();
  SubBufferPresenter(const SubBufferPresenter&) = delete;
  SubBufferPresenter& operator=(const SubBufferPresenter&) = delete;
  ~SubBufferPresenter();

  // Looks the extension up for the window, whose GL context must be current.
  // False where there is none (other video drivers, EGL): presents then swap.
  bool Open(SDL_Window* window);
  bool available() const { return copy_ != nullptr; }
  // After every swap: takes the drawable's size as the X server has it.
  void Swapped();
  // True when parts can be shown into a window of w x h.
  bool Fits(int w, int h) const { return available() && w == width_ && h == height_; }
  // Brings rectangle r (window pixels, rows top down) of the back buffer to
  // the screen. The window's framebuffer must be bound for reading.
  void Show(const GlApi& gl, const Rect& r);

  // True where pixels read as BGRA go to the window as they are (the put
  // path), so that a picture whose rows run top down, as the device's
  // surfaces do, is put straight from its framebuffer or from its copy in
  // memory: no draw into the window's own buffers, no swap.
  bool puts() const { return gc_ != nullptr; }
  // Puts rectangle r of the picture at the same place of the window, w x h,
  // in bands of rows so that the rows asked of the source stay few.
  void Put(const PixelSource& source, const Rect& r, int w, int h);
  // Lets go of the memory shared with the X server for large puts (until
  // the next large put).
  void ReleaseShared();
  // What the window shows, as the X server has it: w x h pixels into rows
  // top down, `pitch` bytes apart. False where it cannot be read.
  bool Read(int w, int h, uint8_t* rows, size_t pitch) const;

 private:
  using CopyFunction = void (*)(void* display, unsigned long drawable, int x, int y, int width, int height);
  void Close();
  void OpenPut();
  // Puts pixels_ (w x h, rows top down) at x, y of the window; false where
  // no image could be made of them.
  bool PutPixels(int x, int y, int w, int h);
  struct Image;  // the image record of the puts, made at the first
  std::unique_ptr<Image> image_;
  // A large part goes through a segment of memory shared with the X server
  // (MIT-SHM), which reads it in place: no copy through the connection.
  struct Shared;
  bool PutShared(const PixelSource& source, const Rect& r, int w, int h);
  std::unique_ptr<Shared> shared_;
  bool sharedFailed_ = false;
  CopyFunction copy_ = nullptr;
  void* display_ = nullptr;
  unsigned long drawable_ = 0;
  int width_ = -1, height_ = -1;
  // The put path: the window's visual and depth and a graphics context for
  // it (null: copy through the extension), and the rows read back.
  void* visual_ = nullptr;
  int depth_ = 0;
  void* gc_ = nullptr;
  std::vector<uint32_t> pixels_;
};

}  // namespace platform::gfx::detail
