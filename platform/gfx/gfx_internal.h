// The device's own records behind the interfaces of gfx.h. Internal.
#pragma once

#include <SDL2/SDL.h>

#include <array>
#include <memory>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/gfx/gl_api.h"
#include "platform/gfx/pixel_store.h"

namespace platform::gfx::detail {

// How a format is stored on the GPU and in memory.
struct FormatInfo {
  Format format = D3DFMT_UNKNOWN;
  uint32_t bytes = 0;          // per pixel in memory (colour formats)
  GLenum internal = 0;         // GL internal format
  GLenum glFormat = 0, glType = 0;  // transfer format of the memory layout
  bool colour = false;
  bool depth = false;
  bool stencil = false;
  bool opaque = false;         // X formats: alpha reads as 1
};
const FormatInfo* FindColourFormat(Format format);
const FormatInfo* FindDepthFormat(Format format);
bool IsDisplayFormat(Format format);

// What the one adapter's hardware device can do.
Caps AdapterCaps();

// State of the simulated device loss.
struct LossState {
  bool lost = false;
  bool resettable = false;
};
LossState& Loss();

// One GL context (the device's) and the objects every resource of it shares.
// Resources keep it alive, so releasing them after the device is safe.
struct Context {
  SDL_Window* window = nullptr;
  window::Handle handle = 0;
  SDL_GLContext gl = nullptr;
  GlApi api;
  bool deviceAlive = true;
  int defaultPoolResources = 0;   // resources of the default pool (for Reset)

  ~Context();
  // Makes the context current; false when its window is gone (GL objects
  // then go with the context).
  bool MakeCurrent();
};


class TextureImpl;

// Pending uploads: rectangles of the CPU copy that the GPU copy lacks.
struct DirtyRects {
  std::vector<Rect> rects;
  void Add(const Rect& r);
  bool empty() const { return rects.empty(); }
  void clear() { rects.clear(); }
};

Rect Union(const Rect& a, const Rect& b);
bool Intersect(const Rect& a, const Rect& b, Rect* out);
bool Empty(const Rect& r);

class SurfaceImpl final : public Surface {
 public:
  enum class Kind { RenderTarget, BackBuffer, DepthStencil, Plain, TextureLevel };

  SurfaceImpl(std::shared_ptr<Context> ctx, Kind kind, const SurfaceDesc& desc, const FormatInfo* fmt,
              bool lockable);
  ~SurfaceImpl();

  uint32_t AddRef() override;
  uint32_t Release() override;
  Result GetDesc(SurfaceDesc* desc) override;
  Result LockRect(LockedRect* locked, const Rect* rect, uint32_t flags) override;
  Result UnlockRect() override;

  // Internal references that keep the surface alive while bound.
  void Bind();
  void Unbind();

  // Creates the GPU storage (colour texture, or depth renderbuffer).
  bool CreateGpu();
  bool gpu() const { return ctx_ != nullptr && (texture_ != 0 || renderbuffer_ != 0); }
  bool cpuOnly() const { return desc_.pool == D3DPOOL_SYSTEMMEM || desc_.pool == D3DPOOL_SCRATCH; }
  // Before the GPU reads or writes the surface: pending CPU writes go up.
  void FlushToGpu();
  // After the GPU wrote the rectangle: the CPU copy is stale.
  void GpuWrote(const Rect& r);
  // Makes the CPU copy current (allocating it); false when that fails.
  bool EnsureCpu();
  // Harvests the writes of an open lock into the pending uploads.
  void CollectLockWrites();
  // Drops pending uploads inside a rectangle the GPU is about to overwrite
  // whole.
  void DiscardPending() { pending_.clear(); }

  Rect Bounds() const { return Rect{0, 0, static_cast<int32_t>(desc_.width), static_cast<int32_t>(desc_.height)}; }
  const SurfaceDesc& desc() const { return desc_; }
  const FormatInfo* fmt() const { return fmt_; }
  Kind kind() const { return kind_; }
  Context* ctx() const { return ctx_.get(); }
  GLuint texture() const { return texture_; }
  GLuint renderbuffer() const { return renderbuffer_; }
  GLint level() const { return level_; }
  bool locked() const { return locked_; }
  uint32_t pitch() const { return pitch_; }
  PixelStore& store() { return store_; }
  bool renderTarget() const { return (desc_.usage & D3DUSAGE_RENDERTARGET) != 0 || kind_ == Kind::BackBuffer; }

  // What of the back buffer changed since the device last presented it
  // whole: the present shows only that (other surfaces keep nothing).
  DirtyRects changed;
  void AddDamage(const Rect& r) {
    if (kind_ == Kind::BackBuffer) changed.Add(r);
  }

  // Texture levels share the texture's GL object and reference count.
  void AttachToTexture(TextureImpl* container, GLuint texture, GLint level) {
    container_ = container;
    texture_ = texture;
    level_ = level;
    ownsTexture_ = false;
  }
  // Releases GPU objects now (the device is going); the record lives on.
  void DropGpu();
  bool AllocateCpu();

 private:
  void Upload(const Rect& r);
  void Destroy();

  std::shared_ptr<Context> ctx_;
  Kind kind_;
  SurfaceDesc desc_;
  const FormatInfo* fmt_;
  bool lockable_;
  uint32_t refs_ = 1;
  uint32_t binds_ = 0;
  TextureImpl* container_ = nullptr;
  GLuint texture_ = 0;
  GLuint renderbuffer_ = 0;
  GLint level_ = 0;
  bool ownsTexture_ = true;
  uint32_t pitch_ = 0;
  PixelStore store_;
  bool cpuStale_ = false;   // the GPU drew since the CPU copy was made
  DirtyRects pending_;
  bool locked_ = false;
  bool trackWrites_ = false;
  Rect lockRect_{};
  uint32_t lockFlags_ = 0;
};

class TextureImpl final : public Texture {
 public:
  TextureImpl(std::shared_ptr<Context> ctx, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
              const FormatInfo* fmt, uint32_t pool);
  ~TextureImpl();
  bool Create();

  uint32_t AddRef() override;
  uint32_t Release() override;
  uint32_t GetLevelCount() override;
  Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) override;
  Result GetSurfaceLevel(uint32_t level, Surface** surface) override;
  Result LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) override;
  Result UnlockRect(uint32_t level) override;

  void Bind() { ++binds_; }
  void Unbind();
  // Before sampling: every level's pending writes go up.
  void FlushToGpu();
  GLuint texture() const { return texture_; }
  Context* ctx() const { return ctx_.get(); }
  const FormatInfo* fmt() const { return fmt_; }
  uint32_t levelCount() const { return static_cast<uint32_t>(levels_.size()); }

 private:
  std::shared_ptr<Context> ctx_;
  uint32_t width_, height_, usage_, pool_;
  const FormatInfo* fmt_;
  uint32_t refs_ = 1;
  uint32_t binds_ = 0;
  GLuint texture_ = 0;
  std::vector<std::unique_ptr<SurfaceImpl>> levels_;
  uint32_t requestedLevels_;
};

class VertexBufferImpl final : public VertexBuffer {
 public:
  VertexBufferImpl(std::shared_ptr<Context> ctx, uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool);
  ~VertexBufferImpl();
  bool Create();

  uint32_t AddRef() override;
  uint32_t Release() override;
  Result GetDesc(VertexBufferDesc* desc) override;
  Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override;
  Result Unlock() override;

  void Bind() { ++binds_; }
  void Unbind();
  // Before drawing: the written range goes up. Returns the GL buffer.
  GLuint FlushToGpu();
  Context* ctx() const { return ctx_.get(); }
  uint32_t size() const { return static_cast<uint32_t>(data_.size()); }
  const uint8_t* data() const { return data_.data(); }
  bool locked() const { return locked_; }

 private:
  std::shared_ptr<Context> ctx_;
  uint32_t usage_, fvf_, pool_;
  uint32_t refs_ = 1;
  uint32_t binds_ = 0;
  std::vector<uint8_t> data_;
  GLuint buffer_ = 0;
  bool locked_ = false;
  uint32_t lockBegin_ = 0, lockEnd_ = 0;
  uint32_t dirtyBegin_ = 0, dirtyEnd_ = 0;  // empty when equal
};

// Where each part of a vertex of a flexible vertex format lies (-1: absent).
struct FvfLayout {
  bool valid = false;
  bool pretransformed = false;
  uint32_t size = 0;
  int32_t diffuse = -1, specular = -1;
  int32_t texCoord[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  int32_t texCoordFloats[8] = {};
};
FvfLayout ParseFvf(uint32_t fvf);

// Creates a device on a window (used by the graphics object).
Result CreateDeviceOn(window::Handle window, uint32_t behaviourFlags, PresentParameters* parameters,
                      const DisplayMode& desktop, const std::vector<DisplayMode>& modes, Device** device);

}  // namespace platform::gfx::detail
