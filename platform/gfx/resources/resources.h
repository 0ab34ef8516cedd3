// The device's own records behind the interfaces of gfx.h. Internal.
#pragma once

#include <SDL2/SDL.h>

#include <array>
#include <memory>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/gfx/gl/gl_api.h"
#include "platform/gfx/resources/pixel_store.h"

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

  // Damage: what changed on the GPU since the device last presented (the
  // back buffer only).
  bool damaged = false;
  Rect damage{};
  void AddDamage(const Rect& r) {
    damage = damaged ? Union(damage, r) : r;
    damaged = true;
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

// The memory of a vertex or index buffer: a CPU copy that locks hand out
// and a GL buffer that receives the written range before the next draw.
class BufferStore {
 public:
  BufferStore(std::shared_ptr<Context> ctx, uint32_t length, uint32_t pool);
  ~BufferStore();
  BufferStore(const BufferStore&) = delete;
  BufferStore& operator=(const BufferStore&) = delete;
  bool Create();
  Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
  Result Unlock();
  // Before drawing: the written range goes up. Returns the GL buffer.
  GLuint FlushToGpu();
  Context* ctx() const { return ctx_.get(); }
  const uint8_t* data() const { return data_.data(); }
  uint32_t size() const { return static_cast<uint32_t>(data_.size()); }
  uint32_t pool() const { return pool_; }
  bool locked() const { return locked_; }

 private:
  std::shared_ptr<Context> ctx_;
  uint32_t pool_;
  std::vector<uint8_t> data_;
  GLuint buffer_ = 0;
  bool locked_ = false;
  uint32_t lockBegin_ = 0, lockEnd_ = 0;
  uint32_t dirtyBegin_ = 0, dirtyEnd_ = 0;  // empty when equal
};

// Reference counts of an object that the device can also bind: it is freed
// when both the caller's references and the bindings are gone.
template <typename Self>
struct BindCount {
  uint32_t refs = 1;
  uint32_t binds = 0;
  uint32_t AddRef() { return ++refs; }
  uint32_t Release(Self* self) {
    if (refs == 0) return 0;
    const uint32_t left = --refs;
    if (left == 0 && binds == 0) delete self;
    return left;
  }
  void Bind() { ++binds; }
  void Unbind(Self* self) {
    if (binds > 0) --binds;
    if (binds == 0 && refs == 0) delete self;
  }
};

class VertexBufferImpl final : public VertexBuffer {
 public:
  VertexBufferImpl(std::shared_ptr<Context> ctx, uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool)
      : store_(std::move(ctx), length, pool), usage_(usage), fvf_(fvf) {}
  bool Create() { return store_.Create(); }

  uint32_t AddRef() override { return count_.AddRef(); }
  uint32_t Release() override { return count_.Release(this); }
  Result GetDesc(VertexBufferDesc* desc) override;
  Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override {
    return store_.Lock(offset, size, data, flags);
  }
  Result Unlock() override { return store_.Unlock(); }

  void Bind() { count_.Bind(); }
  void Unbind() { count_.Unbind(this); }
  GLuint FlushToGpu() { return store_.FlushToGpu(); }
  Context* ctx() const { return store_.ctx(); }
  uint32_t size() const { return store_.size(); }
  bool locked() const { return store_.locked(); }

 private:
  BufferStore store_;
  uint32_t usage_, fvf_;
  BindCount<VertexBufferImpl> count_;
};

class IndexBufferImpl final : public IndexBuffer {
 public:
  IndexBufferImpl(std::shared_ptr<Context> ctx, uint32_t length, uint32_t usage, Format format, uint32_t pool)
      : store_(std::move(ctx), length, pool), usage_(usage), format_(format) {}
  bool Create() { return store_.Create(); }

  uint32_t AddRef() override { return count_.AddRef(); }
  uint32_t Release() override { return count_.Release(this); }
  Result GetDesc(IndexBufferDesc* desc) override;
  Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override {
    return store_.Lock(offset, size, data, flags);
  }
  Result Unlock() override { return store_.Unlock(); }

  void Bind() { count_.Bind(); }
  void Unbind() { count_.Unbind(this); }
  GLuint FlushToGpu() { return store_.FlushToGpu(); }
  Context* ctx() const { return store_.ctx(); }
  uint32_t size() const { return store_.size(); }
  bool locked() const { return store_.locked(); }
  Format format() const { return format_; }
  uint32_t indexBytes() const { return format_ == D3DFMT_INDEX32 ? 4 : 2; }
  const uint8_t* data() const { return store_.data(); }

 private:
  BufferStore store_;
  uint32_t usage_;
  Format format_;
  BindCount<IndexBufferImpl> count_;
};

// One attribute of a vertex: where it lies and how it is read.
struct InputElement {
  uint8_t usage = 0, usageIndex = 0, type = 0;
  uint16_t offset = 0;
};

// The attributes of a vertex, from an FVF or a declaration.
struct InputLayout {
  bool valid = false;
  bool pretransformed = false;
  uint32_t size = 0;  // bytes one vertex spans (the FVF's vertex size)
  uint32_t count = 0;
  std::array<InputElement, 16> elements{};
  const InputElement* Find(uint8_t usage, uint8_t index) const {
    for (uint32_t i = 0; i < count; ++i) {
      if (elements[i].usage == usage && elements[i].usageIndex == index) return &elements[i];
    }
    return nullptr;
  }
};
InputLayout LayoutFromFvf(uint32_t fvf);
// A declaration's layout; invalid when an element breaks the rules of
// CreateVertexDeclaration.
InputLayout LayoutFromDeclaration(const VertexElement* elements, uint32_t count);

// How GL reads a declaration type (components 0: a type it cannot read).
struct AttributeFormat {
  GLint components = 0;  // GL_BGRA for D3DCOLOR
  GLenum type = 0;
  GLboolean normalised = GL_FALSE;
  uint32_t bytes = 0;
};
AttributeFormat AttributeFormatOf(uint8_t declType);

// The attribute location the fixed-function programs read a usage from
// (-1: not read).
int AttributeLocation(uint8_t usage, uint8_t index);

class VertexDeclarationImpl final : public VertexDeclaration {
 public:
  VertexDeclarationImpl(Context* ctx, std::vector<VertexElement> elements, const InputLayout& layout)
      : ctx_(ctx), elements_(std::move(elements)), layout_(layout) {}
  uint32_t AddRef() override { return count_.AddRef(); }
  uint32_t Release() override { return count_.Release(this); }
  Result GetDeclaration(VertexElement* elements, uint32_t* count) override;

  void Bind() { count_.Bind(); }
  void Unbind() { count_.Unbind(this); }
  Context* ctx() const { return ctx_; }
  const InputLayout& layout() const { return layout_; }

 private:
  Context* ctx_;  // only compared, never used
  std::vector<VertexElement> elements_;  // with the end marker
  InputLayout layout_;
  BindCount<VertexDeclarationImpl> count_;
};

// Creates a device on a window (used by the graphics object).
Result CreateDeviceOn(window::Handle window, uint32_t behaviourFlags, PresentParameters* parameters,
                      const DisplayMode& desktop, const std::vector<DisplayMode>& modes, Device** device);

}  // namespace platform::gfx::detail
