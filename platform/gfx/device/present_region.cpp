#include "platform/gfx/device/present_region.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <dlfcn.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/os/trace.h"

namespace platform::gfx::detail {
namespace {

bool g_presentWhole = false;

int32_t FloorToInt(double v) { return static_cast<int32_t>(std::clamp(std::floor(v), -1e9, 1e9)); }
int32_t CeilToInt(double v) { return static_cast<int32_t>(std::clamp(std::ceil(v), -1e9, 1e9)); }

}  // namespace

bool WindowAreaOf(const Rect& changed, const Rect& source, const Rect& destination, const Rect& window, Rect* area) {
  if (Empty(changed) || Empty(source) || Empty(destination)) return false;
  const double sx = static_cast<double>(destination.right - destination.left) / (source.right - source.left);
  const double sy = static_cast<double>(destination.bottom - destination.top) / (source.bottom - source.top);
  // A window pixel reads at most the back-buffer pixels next to the one under
  // its centre: one back-buffer pixel around the change covers the filter,
  // and one window pixel more covers the rounding of a shrinking stretch.
  const Rect mapped{FloorToInt(destination.left + (changed.left - 1 - source.left) * sx) - 1,
                    FloorToInt(destination.top + (changed.top - 1 - source.top) * sy) - 1,
                    CeilToInt(destination.left + (changed.right + 1 - source.left) * sx) + 1,
                    CeilToInt(destination.top + (changed.bottom + 1 - source.top) * sy) + 1};
  Rect shown;
  return Intersect(destination, window, &shown) && Intersect(mapped, shown, area);
}

Rect PretransformedBounds(const uint8_t* vertices, uint32_t stride, uint64_t count, const Rect& target) {
  if (vertices == nullptr || count == 0) return target;
  float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (uint64_t i = 0; i < count; ++i) {
    float p[4];
    std::memcpy(p, vertices + i * stride, sizeof p);
    // A vertex behind the eye (negative rhw) is clipped in homogeneous space,
    // which can reach beyond the box of the positions: take the whole target.
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !(p[3] >= 0.0f) || !std::isfinite(p[3])) return target;
    minX = std::min(minX, p[0]);
    maxX = std::max(maxX, p[0]);
    minY = std::min(minY, p[1]);
    maxY = std::max(maxY, p[1]);
  }
  constexpr double kMargin = 2.0;
  const Rect box{FloorToInt(minX - kMargin), FloorToInt(minY - kMargin), CeilToInt(maxX + kMargin) + 1,
                 CeilToInt(maxY + kMargin) + 1};
  Rect r;
  return Intersect(box, target, &r) ? r : Rect{};
}

void PlanPresent(const PresentInputs& in, PresentPlan* out) {
  PresentPlan& plan = *out;
  plan.compose.clear();
  plan.show.clear();
  plan.showWhole = false;
  const bool whole = g_presentWhole;
  if (!in.whole || in.composeAll || whole) {
    Rect r;
    if (Intersect(in.destination, in.window, &r)) plan.compose.Add(r);
  } else if (in.changed != nullptr) {
    for (const Rect& c : in.changed->rects) {
      Rect r;
      if (WindowAreaOf(c, in.source, in.destination, in.window, &r)) plan.compose.Add(r);
    }
  }
  if (in.showAll || !in.showsPart || whole) {
    plan.show.Add(in.window);
    plan.showWhole = true;
  } else {
    plan.show.rects.assign(plan.compose.rects.begin(), plan.compose.rects.end());
  }
}

void SetPresentWhole(bool whole) { g_presentWhole = whole; }
bool PresentWhole() { return g_presentWhole; }

struct SubBufferPresenter::Image {
#if defined(SDL_VIDEO_DRIVER_X11)
  XImage image{};
#endif
};

SubBufferPresenter::SubBufferPresenter() = default;
SubBufferPresenter::~SubBufferPresenter() { Close(); }

void SubBufferPresenter::Close() {
  ReleaseShared();
#if defined(SDL_VIDEO_DRIVER_X11)
  if (gc_ != nullptr) XFreeGC(static_cast<Display*>(display_), static_cast<GC>(gc_));
#endif
  gc_ = nullptr;
  image_.reset();
  visual_ = nullptr;
  copy_ = nullptr;
}

void SubBufferPresenter::OpenPut() {
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* display = static_cast<Display*>(display_);
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, drawable_, &attributes) == 0 || attributes.visual == nullptr) return;
  const Visual* visual = attributes.visual;
  // GL may draw through a DirectColor visual: its pixel values have the same
  // layout (the colour map between them and the screen is the window's either way).
  const bool colours = visual->c_class == TrueColor || visual->c_class == DirectColor;
  if (!colours || visual->red_mask != 0xFF0000 || visual->green_mask != 0xFF00 || visual->blue_mask != 0xFF ||
      ImageByteOrder(display) != LSBFirst) {
    return;
  }
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
  bool fourBytes = false;
  for (int i = 0; i < count; ++i) {
    if (formats[i].depth == attributes.depth) fourBytes = formats[i].bits_per_pixel == 32;
  }
  if (formats != nullptr) XFree(formats);
  if (!fourBytes) return;
  gc_ = XCreateGC(display, drawable_, 0, nullptr);
  if (gc_ != nullptr) {
    visual_ = attributes.visual;
    depth_ = attributes.depth;
    platform::os::Trace(platform::os::TraceArea::kGfx, "present: changed parts are put to the window");
  }
#endif
}

bool SubBufferPresenter::Open(SDL_Window* window) {
  Close();
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* display = info.info.x11.display;
  // Only a GLX context drawing into this very window can copy from its back
  // buffer (SDL may run OpenGL through EGL instead).
  using CurrentContext = void* (*)();
  using CurrentDrawable = unsigned long (*)();
  using QueryExtensions = const char* (*)(Display*, int);
  auto currentContext = reinterpret_cast<CurrentContext>(SDL_GL_GetProcAddress("glXGetCurrentContext"));
  auto currentDrawable = reinterpret_cast<CurrentDrawable>(SDL_GL_GetProcAddress("glXGetCurrentDrawable"));
  auto queryExtensions = reinterpret_cast<QueryExtensions>(SDL_GL_GetProcAddress("glXQueryExtensionsString"));
  auto copy = reinterpret_cast<CopyFunction>(SDL_GL_GetProcAddress("glXCopySubBufferMESA"));
  if (display == nullptr || currentContext == nullptr || currentDrawable == nullptr || queryExtensions == nullptr ||
      copy == nullptr || currentContext() == nullptr || currentDrawable() != info.info.x11.window) {
    return false;
  }
  const char* extensions = queryExtensions(display, DefaultScreen(display));
  const char* name = "GLX_MESA_copy_sub_buffer";
  const size_t length = std::strlen(name);
  for (const char* p = extensions; p != nullptr && (p = std::strstr(p, name)) != nullptr; p += length) {
    const bool starts = p == extensions || p[-1] == ' ';
    const bool ends = p[length] == '\0' || p[length] == ' ';
    if (starts && ends) {
      copy_ = copy;
      display_ = display;
      drawable_ = info.info.x11.window;
      OpenPut();
      // The GL back buffer was made at the drawable's present size.
      Swapped();
      return true;
    }
  }
#endif
  return false;
}

void SubBufferPresenter::Swapped() {
  width_ = height_ = -1;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (copy_ == nullptr) return;
  ::Window root;
  int x = 0, y = 0;
  unsigned int w = 0, h = 0, border = 0, depth = 0;
  if (XGetGeometry(static_cast<Display*>(display_), drawable_, &root, &x, &y, &w, &h, &border, &depth) != 0) {
    width_ = static_cast<int>(w);
    height_ = static_cast<int>(h);
  }
#endif
}

void SubBufferPresenter::Show(const GlApi& gl, const Rect& r) {
  Rect inside;
  if (copy_ == nullptr || !Intersect(r, Rect{0, 0, width_, height_}, &inside)) return;
  const int w = inside.right - inside.left, h = inside.bottom - inside.top;
  // GLX counts rows from the bottom of the window.
  if (gc_ == nullptr) {
    copy_(display_, drawable_, inside.left, height_ - inside.bottom, w, h);
    return;
  }
#if defined(SDL_VIDEO_DRIVER_X11)
  pixels_.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  gl.ReadBuffer(GL_BACK);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl.ReadPixels(inside.left, height_ - inside.bottom, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels_.data());
  // Read bottom up; the image goes top down.
  for (int top = 0, bottom = h - 1; top < bottom; ++top, --bottom) {
    std::swap_ranges(pixels_.begin() + static_cast<ptrdiff_t>(top) * w,
                     pixels_.begin() + static_cast<ptrdiff_t>(top + 1) * w,
                     pixels_.begin() + static_cast<ptrdiff_t>(bottom) * w);
  }
  if (!PutPixels(inside.left, inside.top, w, h)) copy_(display_, drawable_, inside.left, height_ - inside.bottom, w, h);
#endif
}

bool SubBufferPresenter::PutPixels(int x, int y, int w, int h) {
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* display = static_cast<Display*>(display_);
  if (!image_) {
    // One image record for every put (XCreateImage would allocate one each
    // frame): 32-bit pixels in the visual's layout, of a size set per put.
    const auto* visual = static_cast<const Visual*>(visual_);
    auto record = std::make_unique<Image>();
    XImage& image = record->image;
    image.width = 1;
    image.height = 1;
    image.format = ZPixmap;
    image.byte_order = ImageByteOrder(display);
    image.bitmap_unit = BitmapUnit(display);
    image.bitmap_bit_order = BitmapBitOrder(display);
    image.bitmap_pad = 32;
    image.depth = depth_;
    image.bytes_per_line = 4;
    image.bits_per_pixel = 32;
    image.red_mask = visual->red_mask;
    image.green_mask = visual->green_mask;
    image.blue_mask = visual->blue_mask;
    if (XInitImage(&image) == 0) return false;
    image_ = std::move(record);
  }
  XImage& image = image_->image;
  image.width = w;
  image.height = h;
  image.bytes_per_line = w * 4;
  image.data = reinterpret_cast<char*>(pixels_.data());
  // XPutImage copies the pixels into the connection's buffer (or out to the
  // server) at once.
  XPutImage(display, drawable_, static_cast<GC>(gc_), &image, 0, 0, x, y, static_cast<unsigned>(w),
            static_cast<unsigned>(h));
  image.data = nullptr;
  return true;
#else
  (void)x, (void)y, (void)w, (void)h;
  return false;
#endif
}

// The MIT-SHM calls, looked up in libXext (which SDL's X11 driver loads
// too) rather than linked: only a present of a large part needs them.
struct SubBufferPresenter::Shared {
#if defined(SDL_VIDEO_DRIVER_X11)
  using Query = Bool (*)(Display*);
  using Attach = Bool (*)(Display*, XShmSegmentInfo*);
  using Create = XImage* (*)(Display*, Visual*, unsigned int, int, char*, XShmSegmentInfo*, unsigned int, unsigned int);
  using PutImage = Bool (*)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned int, unsigned int, Bool);
  void* library = nullptr;
  Attach attach = nullptr, detach = nullptr;
  Create create = nullptr;
  PutImage put = nullptr;
  XShmSegmentInfo info{};
  size_t bytes = 0;
  bool attached = false;
  bool pending = false;  // the server may still read the segment
#endif
};

namespace {
#if defined(SDL_VIDEO_DRIVER_X11)
bool g_xError = false;
int NoteXError(Display*, XErrorEvent*) {
  g_xError = true;
  return 0;
}
#endif
}  // namespace

void SubBufferPresenter::ReleaseShared() {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (!shared_) return;
  Display* display = static_cast<Display*>(display_);
  if (shared_->attached) {
    shared_->detach(display, &shared_->info);
    XSync(display, False);
  }
  if (shared_->info.shmaddr != nullptr) shmdt(shared_->info.shmaddr);
  if (shared_->library != nullptr) dlclose(shared_->library);
#endif
  shared_.reset();
}

bool SubBufferPresenter::PutShared(const PixelSource& source, const Rect& r, int w, int h) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (sharedFailed_) return false;
  Display* display = static_cast<Display*>(display_);
  const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
  if (shared_ && shared_->bytes < bytes) ReleaseShared();
  if (!shared_) {
    // One segment of the window's size; any failure leaves the put path alone.
    sharedFailed_ = true;
    auto s = std::make_unique<Shared>();
    s->library = dlopen("libXext.so.6", RTLD_NOW | RTLD_LOCAL);
    if (s->library == nullptr) return false;
    auto query = reinterpret_cast<Shared::Query>(dlsym(s->library, "XShmQueryExtension"));
    s->attach = reinterpret_cast<Shared::Attach>(dlsym(s->library, "XShmAttach"));
    s->detach = reinterpret_cast<Shared::Attach>(dlsym(s->library, "XShmDetach"));
    s->create = reinterpret_cast<Shared::Create>(dlsym(s->library, "XShmCreateImage"));
    s->put = reinterpret_cast<Shared::PutImage>(dlsym(s->library, "XShmPutImage"));
    shared_ = std::move(s);
    if (query == nullptr || shared_->attach == nullptr || shared_->detach == nullptr || shared_->create == nullptr ||
        shared_->put == nullptr || !query(display)) {
      ReleaseShared();
      return false;
    }
    shared_->info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shared_->info.shmid < 0) {
      ReleaseShared();
      return false;
    }
    void* address = shmat(shared_->info.shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
      shmctl(shared_->info.shmid, IPC_RMID, nullptr);
      ReleaseShared();
      return false;
    }
    shared_->info.shmaddr = static_cast<char*>(address);
    shared_->info.readOnly = True;
    shared_->bytes = bytes;
    // An X server on another machine cannot attach: that shows as an error.
    XSync(display, False);
    g_xError = false;
    XErrorHandler previous = XSetErrorHandler(NoteXError);
    const bool attached = shared_->attach(display, &shared_->info) != 0;
    XSync(display, False);
    XSetErrorHandler(previous);
    // Freed once both sides let go of it.
    shmctl(shared_->info.shmid, IPC_RMID, nullptr);
    shared_->attached = attached && !g_xError;
    if (!shared_->attached) {
      ReleaseShared();
      return false;
    }
    sharedFailed_ = false;
  }
  const int width = r.right - r.left, height = r.bottom - r.top;
  XImage* image = shared_->create(display, static_cast<Visual*>(visual_), static_cast<unsigned>(depth_), ZPixmap,
                                  shared_->info.shmaddr, &shared_->info, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height));
  if (image == nullptr) return false;
  // The server reads the segment when it takes the put: the last one must
  // be done before the segment is written again.
  if (shared_->pending) XSync(display, False);
  source.Fill(r, reinterpret_cast<uint32_t*>(shared_->info.shmaddr), static_cast<size_t>(image->bytes_per_line) / 4);
  shared_->put(display, drawable_, static_cast<GC>(gc_), image, 0, 0, r.left, r.top, static_cast<unsigned>(width),
               static_cast<unsigned>(height), False);
  XFlush(display);
  shared_->pending = true;
  image->data = nullptr;
  XDestroyImage(image);
  return true;
#else
  (void)source, (void)r, (void)w, (void)h;
  return false;
#endif
}

void ReadBackSource::Fill(const Rect& r, uint32_t* out, size_t pitch) const {
  gl_.PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl_.PixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(pitch));
  gl_.ReadPixels(r.left, r.top, r.right - r.left, r.bottom - r.top, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, out);
  gl_.PixelStorei(GL_PACK_ROW_LENGTH, 0);
}

void SubBufferPresenter::Put(const PixelSource& source, const Rect& r, int w, int h) {
  Rect inside;
  if (gc_ == nullptr || !Intersect(r, Rect{0, 0, w, h}, &inside)) return;
  const int width = inside.right - inside.left;
  // A part of a quarter of the window or more goes through shared memory;
  // while parts stay small, none is kept.
  const int64_t area = int64_t{width} * (inside.bottom - inside.top);
  if (4 * area >= int64_t{w} * h && area >= 64 * 64) {
    if (PutShared(source, inside, w, h)) return;
  } else if (shared_) {
    ReleaseShared();
  }
  // A band of 256 KiB: a whole frame goes in a few puts without a copy of it.
  constexpr int kBandPixels = 64 * 1024;
  const int band = std::max(1, kBandPixels / width);
  for (int top = inside.top; top < inside.bottom; top += band) {
    const int rows = std::min(band, inside.bottom - top);
    pixels_.resize(static_cast<size_t>(width) * static_cast<size_t>(rows));
    source.Fill(Rect{inside.left, top, inside.right, top + rows}, pixels_.data(), static_cast<size_t>(width));
    PutPixels(inside.left, top, width, rows);
  }
  // Small rectangles are few; a vector of a whole band is not kept.
  if (pixels_.capacity() > static_cast<size_t>(kBandPixels)) std::vector<uint32_t>().swap(pixels_);
}

bool SubBufferPresenter::Read(int w, int h, uint8_t* rows, size_t pitch) const {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (gc_ == nullptr || w <= 0 || h <= 0) return false;
  Display* display = static_cast<Display*>(display_);
  XImage* image = XGetImage(display, drawable_, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes,
                            ZPixmap);
  if (image == nullptr) return false;
  const bool fits = image->bits_per_pixel == 32 && image->width >= w && image->height >= h;
  for (int y = 0; fits && y < h; ++y) {
    std::memcpy(rows + static_cast<size_t>(y) * pitch, image->data + static_cast<size_t>(y) * image->bytes_per_line,
                static_cast<size_t>(w) * 4);
  }
  XDestroyImage(image);
  return fits;
#else
  (void)w, (void)h, (void)rows, (void)pitch;
  return false;
#endif
}

}  // namespace platform::gfx::detail
