// The device's own records behind the interfaces of gfx.h. Internal.
#pragma once

#include <SDL2/SDL.h>

#include <array>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/gfx/gl/gl_api.h"
#include "platform/gfx/resources/pixel_store.h"

namespace platform::gfx::detail {

class FfpProgramCache;

// What the layer holds, counted by kind for CountLiveObjects: each counted
// record carries a token of its kind, so that it counts from its making to
// its end however it ends.
enum class LiveKind : uint8_t { Direct3D, Device, Program, Shader, Texture, Surface, Buffer, Declaration, Count };
void CountLive(LiveKind kind, int delta);
int64_t LiveCount(LiveKind kind);
template <LiveKind Kind>
struct LiveToken {
  LiveToken() { CountLive(Kind, 1); }
  LiveToken(const LiveToken&) { CountLive(Kind, 1); }
  LiveToken& operator=(const LiveToken&) { return *this; }
  ~LiveToken() { CountLive(Kind, -1); }
};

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
  // The device's program cache while the device lives: a shader that goes
  // takes the programs made with it along.
  FfpProgramCache* programs = nullptr;

  ~Context();
  // Makes the context current; false when its window is gone (GL objects
  // then go with the context).
  bool MakeCurrent();
};


enum class TextureKind : uint8_t { None = 0, Flat = 1, Cube = 2, Volume = 3 };

// What the device needs of any texture it samples, and what a texture's
// surfaces forward their reference counts to.
class TextureBase {
 public:
  virtual uint32_t Ref() = 0;    // the texture's AddRef
  virtual uint32_t Unref() = 0;  // its Release
  virtual void Bind() = 0;
  virtual void Unbind() = 0;
  virtual TextureKind kind() const = 0;
  virtual GLuint texture() const = 0;
  virtual uint32_t levelCount() const = 0;
  virtual Context* ctx() const = 0;
  // Before sampling: pending CPU writes go up.
  virtual void FlushToGpu() = 0;

 protected:
  ~TextureBase() = default;
};

// The mip levels a number of levels asks for (0: all down to 1 x 1).
uint32_t MipCount(uint32_t requested, uint32_t width, uint32_t height, uint32_t depth);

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
  LiveToken<LiveKind::Surface> live_;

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
  void ReportWrittenRect(const Rect& rect) override;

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
  // True while the CPU copy holds what the GPU drew (nothing drew since it
  // was made or read back).
  bool cpuCurrent() const { return store_.allocated() && !cpuStale_; }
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

  // Depth-stencil surfaces: the values a clear of the whole surface left
  // everywhere, while nothing drew since (a clear to the same values again
  // then needs no GPU work).
  struct ClearedValues {
    bool depthKnown = false, stencilKnown = false;
    float depth = 0.0f;
    uint32_t stencil = 0;
  };
  ClearedValues cleared;

  // What of the back buffer changed since the device last presented it
  // whole: the present shows only that (other surfaces keep nothing).
  DirtyRects changed;
  void AddDamage(const Rect& r) {
    if (kind_ == Kind::BackBuffer) changed.Add(r);
  }

  // Texture levels (and cube faces) share the texture's GL object and
  // reference count. bindTarget: the texture's target; imageTarget: the
  // level's image (a cube face, or the same).
  void AttachToTexture(TextureBase* container, GLuint texture, GLint level, GLenum bindTarget, GLenum imageTarget) {
    container_ = container;
    texture_ = texture;
    level_ = level;
    bindTarget_ = bindTarget;
    imageTarget_ = imageTarget;
    ownsTexture_ = false;
  }
  GLenum bindTarget() const { return bindTarget_; }
  GLenum imageTarget() const { return imageTarget_; }
  // The cube face (0 for other surfaces).
  GLint layer() const {
    return bindTarget_ == GL_TEXTURE_CUBE_MAP ? static_cast<GLint>(imageTarget_ - GL_TEXTURE_CUBE_MAP_POSITIVE_X) : 0;
  }
  // Releases GPU objects now (the device is going); the record lives on.
  void DropGpu();
  bool AllocateCpu();

 private:
  void Upload(const Rect& r);
  // A rectangle of the CPU copy the GPU copy now lacks.
  void AddPending(const Rect& r);
  void Destroy();

  std::shared_ptr<Context> ctx_;
  Kind kind_;
  SurfaceDesc desc_;
  const FormatInfo* fmt_;
  bool lockable_;
  uint32_t refs_ = 1;
  uint32_t binds_ = 0;
  TextureBase* container_ = nullptr;
  GLenum bindTarget_ = GL_TEXTURE_2D, imageTarget_ = GL_TEXTURE_2D;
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
  bool writesReported_ = false;
  // The store is open for writing, unwatched, since a lock whose writes were
  // reported: it stays so until a watched lock (no page faults per write).
  bool openForReports_ = false;
  Rect lockRect_{};
  uint32_t lockFlags_ = 0;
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

// The GL texture and level surfaces of a 2D or cube texture (faces 1 or 6;
// surfaces face by face, level by level).
class MipChain {
 public:
  MipChain(std::shared_ptr<Context> ctx, uint32_t pool) : ctx_(std::move(ctx)), pool_(pool) {
    if (pool_ == D3DPOOL_DEFAULT) ++ctx_->defaultPoolResources;
  }
  ~MipChain();
  MipChain(const MipChain&) = delete;
  MipChain& operator=(const MipChain&) = delete;
  bool Create(TextureBase* owner, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
              const FormatInfo* fmt, uint32_t faces);
  SurfaceImpl* Surface(uint32_t face, uint32_t level) const {
    return face < faces_ && level < levels_ ? surfaces_[face * levels_ + level].get() : nullptr;
  }
  void FlushToGpu();
  GLuint texture() const { return texture_; }
  uint32_t levels() const { return levels_; }
  Context* ctx() const { return ctx_.get(); }

 private:
  std::shared_ptr<Context> ctx_;
  uint32_t pool_;
  uint32_t faces_ = 1, levels_ = 0;
  GLuint texture_ = 0;
  std::vector<std::unique_ptr<SurfaceImpl>> surfaces_;
};

// What every texture kind does alike: the caller's references and the
// device's bindings in one count (AddRef and Release, and the device's Ref,
// Unref, Bind and Unbind), and its kind.
template <typename Self, typename Interface, TextureKind Kind>
class CountedTexture : public Interface, public TextureBase {
  LiveToken<LiveKind::Texture> live_;

 public:
  uint32_t AddRef() override { return count_.AddRef(); }
  uint32_t Release() override { return count_.Release(static_cast<Self*>(this)); }
  uint32_t Ref() override { return AddRef(); }
  uint32_t Unref() override { return Release(); }
  void Bind() override { count_.Bind(); }
  void Unbind() override { count_.Unbind(static_cast<Self*>(this)); }
  TextureKind kind() const override { return Kind; }

 private:
  BindCount<Self> count_;
};

// A 2D or cube texture: its levels (and faces) in one mip chain.
template <typename Self, typename Interface, TextureKind Kind, uint32_t Type>
class ChainTexture : public CountedTexture<Self, Interface, Kind> {
 public:
  ChainTexture(std::shared_ptr<Context> ctx, uint32_t pool) : chain_(std::move(ctx), pool) {}

  uint32_t GetType() override { return Type; }
  uint32_t GetLevelCount() override { return chain_.levels(); }
  GLuint texture() const override { return chain_.texture(); }
  uint32_t levelCount() const override { return chain_.levels(); }
  Context* ctx() const override { return chain_.ctx(); }
  void FlushToGpu() override { chain_.FlushToGpu(); }

 protected:
  MipChain chain_;
};

class TextureImpl final : public ChainTexture<TextureImpl, Texture, TextureKind::Flat, D3DRTYPE_TEXTURE> {
 public:
  using ChainTexture::ChainTexture;
  bool Create(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, const FormatInfo* fmt) {
    return chain_.Create(this, width, height, levels, usage, fmt, 1);
  }

  Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) override;
  Result GetSurfaceLevel(uint32_t level, Surface** surface) override;
  Result LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) override;
  Result UnlockRect(uint32_t level) override;
};

class CubeTextureImpl final
    : public ChainTexture<CubeTextureImpl, CubeTexture, TextureKind::Cube, D3DRTYPE_CUBETEXTURE> {
 public:
  using ChainTexture::ChainTexture;
  bool Create(uint32_t edge, uint32_t levels, uint32_t usage, const FormatInfo* fmt) {
    return chain_.Create(this, edge, edge, levels, usage, fmt, 6);
  }

  Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) override;
  Result GetCubeMapSurface(uint32_t face, uint32_t level, Surface** surface) override;
  Result LockRect(uint32_t face, uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) override;
  Result UnlockRect(uint32_t face, uint32_t level) override;
};

// Volume levels keep a CPU copy each, sent whole before the next sampling
// after a lock.
class VolumeTextureImpl final : public CountedTexture<VolumeTextureImpl, VolumeTexture, TextureKind::Volume> {
 public:
  VolumeTextureImpl(std::shared_ptr<Context> ctx, uint32_t pool);
  ~VolumeTextureImpl();
  bool Create(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
              const FormatInfo* fmt);

  uint32_t GetType() override { return D3DRTYPE_VOLUMETEXTURE; }
  uint32_t GetLevelCount() override { return static_cast<uint32_t>(levels_.size()); }
  Result GetLevelDesc(uint32_t level, VolumeDesc* desc) override;
  Result LockBox(uint32_t level, LockedBox* locked, const Box* box, uint32_t flags) override;
  Result UnlockBox(uint32_t level) override;

  GLuint texture() const override { return texture_; }
  uint32_t levelCount() const override { return static_cast<uint32_t>(levels_.size()); }
  Context* ctx() const override { return ctx_.get(); }
  void FlushToGpu() override;

 private:
  struct Level {
    VolumeDesc desc;
    std::vector<uint8_t> data;
    bool locked = false, dirty = false;
  };
  std::shared_ptr<Context> ctx_;
  uint32_t pool_;
  const FormatInfo* fmt_ = nullptr;
  GLuint texture_ = 0;
  std::vector<Level> levels_;
};

// The memory of a vertex or index buffer: a CPU copy that locks hand out
// and a GL buffer that receives the written range before the next draw.
class BufferStore {
  LiveToken<LiveKind::Buffer> live_;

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
  const uint8_t* data() const { return store_.data(); }
  bool locked() const { return store_.locked(); }

 private:
  BufferStore store_;
  uint32_t usage_, fvf_;
  BindCount<VertexBufferImpl> count_;
};

// The smallest and largest index a draw reads.
struct IndexRange {
  uint32_t lowest = 0, highest = 0;
};
IndexRange ScanIndices(const uint8_t* indices, uint32_t indexBytes, uint64_t count);

class IndexBufferImpl final : public IndexBuffer {
 public:
  IndexBufferImpl(std::shared_ptr<Context> ctx, uint32_t length, uint32_t usage, Format format, uint32_t pool)
      : store_(std::move(ctx), length, pool), usage_(usage), format_(format) {}
  bool Create() { return store_.Create(); }

  uint32_t AddRef() override { return count_.AddRef(); }
  uint32_t Release() override { return count_.Release(this); }
  Result GetDesc(IndexBufferDesc* desc) override;
  Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override {
    ranges_.clear();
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
  // The smallest and largest of count indices from start (inside the
  // buffer); the answers are kept until the buffer is locked again, since
  // the meshes a buffer holds are drawn with the same ranges frame after
  // frame.
  IndexRange Range(uint32_t start, uint32_t count);

 private:
  BufferStore store_;
  uint32_t usage_;
  Format format_;
  std::unordered_map<uint64_t, IndexRange> ranges_;  // by start << 32 | count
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
  LiveToken<LiveKind::Declaration> live_;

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
