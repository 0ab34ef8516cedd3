// Surfaces, textures and vertex buffers: GPU storage, the CPU copy behind
// locks and the rules that keep the two in step.
#include <algorithm>

#include "platform/gfx/resources/resources.h"
#include "platform/window/window_internal.h"

namespace platform::gfx::detail {

// ---- Formats ---------------------------------------------------------------

namespace {

const FormatInfo kColourFormats[] = {
    {D3DFMT_A8R8G8B8, 4, GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, true, false, false, false},
    {D3DFMT_X8R8G8B8, 4, GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, true, false, false, true},
    {D3DFMT_R5G6B5, 2, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, true, false, false, true},
    {D3DFMT_X1R5G5B5, 2, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, true, false, false, true},
    {D3DFMT_A1R5G5B5, 2, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, true, false, false, false},
    {D3DFMT_A4R4G4B4, 2, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, true, false, false, false},
};

// In the order a depth search should find them best.
const FormatInfo kDepthFormats[] = {
    {D3DFMT_D24S8, 4, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, false, true, true, false},
    {D3DFMT_D24X4S4, 4, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, false, true, true, false},
    {D3DFMT_D24X8, 4, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, false, true, false, false},
    {D3DFMT_D32, 4, GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, false, true, false, false},
    {D3DFMT_D16, 2, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, false, true, false, false},
};

}  // namespace

const FormatInfo* FindColourFormat(Format format) {
  for (const FormatInfo& f : kColourFormats) {
    if (f.format == format) return &f;
  }
  return nullptr;
}

const FormatInfo* FindDepthFormat(Format format) {
  for (const FormatInfo& f : kDepthFormats) {
    if (f.format == format) return &f;
  }
  return nullptr;
}

bool IsDisplayFormat(Format format) { return format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5; }

Caps AdapterCaps() {
  Caps c;
  c.deviceType = D3DDEVTYPE_HAL;
  c.adapterOrdinal = 0;
  c.maxTextureWidth = c.maxTextureHeight = 16384;
  c.maxTextureBlendStages = kTextureStageCount;
  c.maxSimultaneousTextures = kTextureStageCount;
  c.maxStreams = 16;
  c.maxStreamStride = 255;
  c.maxPrimitiveCount = 0xFFFFF;
  c.maxVertexIndex = 0xFFFFFF;
  c.maxPointSize = 64.0f;
  return c;
}

LossState& Loss() {
  static LossState state;
  return state;
}

// ---- Rectangles --------------------------------------------------------------

bool Empty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

Rect Union(const Rect& a, const Rect& b) {
  return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

bool Intersect(const Rect& a, const Rect& b, Rect* out) {
  Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  *out = r;
  return !Empty(r);
}

void DirtyRects::Add(const Rect& r) {
  if (Empty(r)) return;
  Rect merged = r;
  // Fold in every rectangle that touches the new one, until none does.
  bool again = true;
  while (again) {
    again = false;
    for (size_t i = 0; i < rects.size(); ++i) {
      const Rect& o = rects[i];
      const bool touch = o.left <= merged.right && merged.left <= o.right && o.top <= merged.bottom &&
                         merged.top <= o.bottom;
      if (touch) {
        merged = Union(merged, o);
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(i));
        again = true;
        break;
      }
    }
  }
  rects.push_back(merged);
  constexpr size_t kMaxRects = 16;
  if (rects.size() > kMaxRects) {
    Rect all = rects[0];
    for (const Rect& o : rects) all = Union(all, o);
    rects.assign(1, all);
  }
}

// ---- Context -----------------------------------------------------------------

Context::~Context() {
  if (gl == nullptr) return;
  SDL_GL_DeleteContext(gl);
}

bool Context::MakeCurrent() {
  if (gl == nullptr) return false;
  if (window::SdlWindowOf(handle) != window) return false;
  if (SDL_GL_GetCurrentContext() == gl && SDL_GL_GetCurrentWindow() == window) return true;
  return SDL_GL_MakeCurrent(window, gl) == 0;
}

// ---- Surfaces ----------------------------------------------------------------

SurfaceImpl::SurfaceImpl(std::shared_ptr<Context> ctx, Kind kind, const SurfaceDesc& desc, const FormatInfo* fmt,
                         bool lockable)
    : ctx_(std::move(ctx)), kind_(kind), desc_(desc), fmt_(fmt), lockable_(lockable) {
  if (ctx_ && desc_.pool == D3DPOOL_DEFAULT && kind_ != Kind::BackBuffer && kind_ != Kind::TextureLevel) {
    ++ctx_->defaultPoolResources;
  }
}

SurfaceImpl::~SurfaceImpl() { Destroy(); }

void SurfaceImpl::Destroy() {
  DropGpu();
  if (ctx_ && desc_.pool == D3DPOOL_DEFAULT && kind_ != Kind::BackBuffer && kind_ != Kind::TextureLevel) {
    --ctx_->defaultPoolResources;
  }
}

void SurfaceImpl::DropGpu() {
  if (!ctx_ || (texture_ == 0 && renderbuffer_ == 0)) return;
  if (ctx_->MakeCurrent()) {
    if (ownsTexture_ && texture_ != 0) ctx_->api.DeleteTextures(1, &texture_);
    if (renderbuffer_ != 0) ctx_->api.DeleteRenderbuffers(1, &renderbuffer_);
  }
  if (ownsTexture_) texture_ = 0;
  renderbuffer_ = 0;
}

uint32_t SurfaceImpl::AddRef() {
  if (container_ != nullptr) return container_->AddRef();
  return ++refs_;
}

uint32_t SurfaceImpl::Release() {
  if (container_ != nullptr) return container_->Release();
  if (refs_ == 0) return 0;
  const uint32_t left = --refs_;
  if (left == 0 && binds_ == 0) delete this;
  return left;
}

void SurfaceImpl::Bind() {
  if (container_ != nullptr) {
    container_->Bind();
    return;
  }
  ++binds_;
}

void SurfaceImpl::Unbind() {
  if (container_ != nullptr) {
    container_->Unbind();
    return;
  }
  if (binds_ > 0) --binds_;
  if (binds_ == 0 && refs_ == 0) delete this;
}

Result SurfaceImpl::GetDesc(SurfaceDesc* desc) {
  if (desc == nullptr) return D3DERR_INVALIDCALL;
  *desc = desc_;
  return D3D_OK;
}

bool SurfaceImpl::CreateGpu() {
  if (!ctx_ || !ctx_->MakeCurrent()) return false;
  GlApi& gl = ctx_->api;
  const GLsizei w = static_cast<GLsizei>(desc_.width), h = static_cast<GLsizei>(desc_.height);
  if (fmt_->depth) {
    gl.GenRenderbuffers(1, &renderbuffer_);
    gl.BindRenderbuffer(GL_RENDERBUFFER, renderbuffer_);
    gl.RenderbufferStorage(GL_RENDERBUFFER, fmt_->internal, w, h);
    gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
  } else {
    gl.GenTextures(1, &texture_);
    gl.BindTexture(GL_TEXTURE_2D, texture_);
    gl.TexStorage2D(GL_TEXTURE_2D, 1, fmt_->internal, w, h);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    if (fmt_->opaque) gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    // New surfaces start black, so a CPU copy made later (zero-filled)
    // matches without a read-back.
    gl.ClearTexImage(texture_, 0, fmt_->glFormat, fmt_->glType, nullptr);
    gl.BindTexture(GL_TEXTURE_2D, 0);
  }
  return gl.GetError() == GL_NO_ERROR;
}

bool SurfaceImpl::AllocateCpu() {
  if (store_.allocated()) return true;
  if (fmt_ == nullptr || fmt_->depth) return false;
  pitch_ = (desc_.width * fmt_->bytes + 3) / 4 * 4;
  if (!store_.Allocate(static_cast<size_t>(pitch_) * desc_.height)) return false;
  // Only surfaces whose writes are tracked stay read-only between locks.
  const bool tracked = !cpuOnly() && kind_ != Kind::TextureLevel;
  if (!tracked) store_.SetWritable(true);
  return true;
}

bool SurfaceImpl::EnsureCpu() {
  if (!AllocateCpu()) return false;
  if (!cpuStale_ || !gpu()) return true;
  if (!ctx_->MakeCurrent()) return false;
  GlApi& gl = ctx_->api;
  const bool tracked = kind_ != Kind::TextureLevel;
  if (tracked) store_.SetWritable(true);
  gl.BindTexture(GL_TEXTURE_2D, texture_);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl.PixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(pitch_ / fmt_->bytes));
  gl.GetTexImage(GL_TEXTURE_2D, level_, fmt_->glFormat, fmt_->glType, store_.data());
  gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
  gl.BindTexture(GL_TEXTURE_2D, 0);
  if (tracked) store_.SetWritable(false);
  cpuStale_ = false;
  return true;
}

void SurfaceImpl::Upload(const Rect& r) {
  GlApi& gl = ctx_->api;
  gl.BindTexture(GL_TEXTURE_2D, texture_);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(pitch_ / fmt_->bytes));
  const uint8_t* first = store_.data() + static_cast<size_t>(r.top) * pitch_ + static_cast<size_t>(r.left) * fmt_->bytes;
  gl.TexSubImage2D(GL_TEXTURE_2D, level_, r.left, r.top, r.right - r.left, r.bottom - r.top, fmt_->glFormat,
                   fmt_->glType, first);
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  gl.BindTexture(GL_TEXTURE_2D, 0);
  AddDamage(r);
}

void SurfaceImpl::FlushToGpu() {
  CollectLockWrites();
  if (pending_.empty() || !gpu() || texture_ == 0) {
    pending_.clear();
    return;
  }
  if (!ctx_->MakeCurrent()) return;
  for (const Rect& r : pending_.rects) Upload(r);
  pending_.clear();
}

void SurfaceImpl::GpuWrote(const Rect& r) {
  cpuStale_ = true;
  AddDamage(r);
}

void SurfaceImpl::CollectLockWrites() {
  if (!locked_ || !trackWrites_) return;
  std::vector<std::pair<size_t, size_t>> ranges;
  store_.CollectWrites(&ranges);
  const size_t used = static_cast<size_t>(pitch_) * desc_.height;
  const int32_t width = static_cast<int32_t>(desc_.width);
  for (auto [begin, end] : ranges) {
    if (begin >= used) continue;
    end = std::min(end, used);
    const size_t rowBegin = begin / pitch_;
    const size_t rowEnd = (end - 1) / pitch_ + 1;
    Rect r{0, static_cast<int32_t>(rowBegin), width, static_cast<int32_t>(rowEnd)};
    if (rowEnd - rowBegin == 1) {
      const size_t rowStart = rowBegin * pitch_;
      r.left = static_cast<int32_t>(std::min<size_t>((begin - rowStart) / fmt_->bytes, desc_.width));
      r.right = static_cast<int32_t>(std::min<size_t>((end - 1 - rowStart) / fmt_->bytes + 1, desc_.width));
    }
    Rect clipped;
    if (Intersect(r, lockRect_, &clipped)) pending_.Add(clipped);
  }
}

Result SurfaceImpl::LockRect(LockedRect* locked, const Rect* rect, uint32_t flags) {
  if (locked == nullptr || locked_ || !lockable_ || fmt_ == nullptr || fmt_->depth) return D3DERR_INVALIDCALL;
  const Rect r = rect != nullptr ? *rect : Bounds();
  if (r.left < 0 || r.top < 0 || r.right > static_cast<int32_t>(desc_.width) ||
      r.bottom > static_cast<int32_t>(desc_.height) || Empty(r)) {
    return D3DERR_INVALIDCALL;
  }
  if (!EnsureCpu()) return E_OUTOFMEMORY;
  trackWrites_ = !cpuOnly() && kind_ != Kind::TextureLevel && (flags & D3DLOCK_READONLY) == 0;
  if (trackWrites_) store_.BeginTracking();
  locked_ = true;
  lockRect_ = r;
  lockFlags_ = flags;
  locked->pitch = static_cast<int32_t>(pitch_);
  locked->bits = store_.data() + static_cast<size_t>(r.top) * pitch_ + static_cast<size_t>(r.left) * fmt_->bytes;
  return D3D_OK;
}

Result SurfaceImpl::UnlockRect() {
  if (!locked_) return D3DERR_INVALIDCALL;
  if (trackWrites_) {
    CollectLockWrites();
    std::vector<std::pair<size_t, size_t>> rest;
    store_.EndTracking(&rest);  // nothing new since the collection above
  } else if (!cpuOnly() && (lockFlags_ & D3DLOCK_READONLY) == 0) {
    pending_.Add(lockRect_);
  }
  locked_ = false;
  trackWrites_ = false;
  return D3D_OK;
}

// ---- Textures ----------------------------------------------------------------

TextureImpl::TextureImpl(std::shared_ptr<Context> ctx, uint32_t width, uint32_t height, uint32_t levels,
                         uint32_t usage, const FormatInfo* fmt, uint32_t pool)
    : ctx_(std::move(ctx)), width_(width), height_(height), usage_(usage), pool_(pool), fmt_(fmt),
      requestedLevels_(levels) {
  if (pool_ == D3DPOOL_DEFAULT) ++ctx_->defaultPoolResources;
}

TextureImpl::~TextureImpl() {
  levels_.clear();
  if (texture_ != 0 && ctx_->MakeCurrent()) ctx_->api.DeleteTextures(1, &texture_);
  if (pool_ == D3DPOOL_DEFAULT) --ctx_->defaultPoolResources;
}

bool TextureImpl::Create() {
  uint32_t full = 1;
  for (uint32_t s = std::max(width_, height_); s > 1; s >>= 1) ++full;
  const uint32_t count = requestedLevels_ == 0 ? full : std::min(requestedLevels_, full);
  if (!ctx_->MakeCurrent()) return false;
  GlApi& gl = ctx_->api;
  gl.GenTextures(1, &texture_);
  gl.BindTexture(GL_TEXTURE_2D, texture_);
  gl.TexStorage2D(GL_TEXTURE_2D, static_cast<GLsizei>(count), fmt_->internal, static_cast<GLsizei>(width_),
                  static_cast<GLsizei>(height_));
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(count - 1));
  if (fmt_->opaque) gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
  for (uint32_t i = 0; i < count; ++i) {
    gl.ClearTexImage(texture_, static_cast<GLint>(i), fmt_->glFormat, fmt_->glType, nullptr);
  }
  gl.BindTexture(GL_TEXTURE_2D, 0);
  if (gl.GetError() != GL_NO_ERROR) return false;
  for (uint32_t i = 0; i < count; ++i) {
    SurfaceDesc d;
    d.format = fmt_->format;
    d.type = D3DRTYPE_SURFACE;
    d.usage = usage_;
    d.pool = pool_;
    d.width = std::max(1u, width_ >> i);
    d.height = std::max(1u, height_ >> i);
    const bool lockable = (usage_ & D3DUSAGE_RENDERTARGET) == 0;
    auto level = std::make_unique<SurfaceImpl>(ctx_, SurfaceImpl::Kind::TextureLevel, d, fmt_, lockable);
    level->AttachToTexture(this, texture_, static_cast<GLint>(i));
    levels_.push_back(std::move(level));
  }
  return true;
}

uint32_t TextureImpl::AddRef() { return ++refs_; }

uint32_t TextureImpl::Release() {
  if (refs_ == 0) return 0;
  const uint32_t left = --refs_;
  if (left == 0 && binds_ == 0) delete this;
  return left;
}

void TextureImpl::Unbind() {
  if (binds_ > 0) --binds_;
  if (binds_ == 0 && refs_ == 0) delete this;
}

uint32_t TextureImpl::GetLevelCount() { return levelCount(); }

Result TextureImpl::GetLevelDesc(uint32_t level, SurfaceDesc* desc) {
  if (level >= levels_.size()) return D3DERR_INVALIDCALL;
  return levels_[level]->GetDesc(desc);
}

Result TextureImpl::GetSurfaceLevel(uint32_t level, Surface** surface) {
  if (surface == nullptr || level >= levels_.size()) return D3DERR_INVALIDCALL;
  AddRef();
  *surface = levels_[level].get();
  return D3D_OK;
}

Result TextureImpl::LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) {
  if (level >= levels_.size()) return D3DERR_INVALIDCALL;
  return levels_[level]->LockRect(locked, rect, flags);
}

Result TextureImpl::UnlockRect(uint32_t level) {
  if (level >= levels_.size()) return D3DERR_INVALIDCALL;
  return levels_[level]->UnlockRect();
}

void TextureImpl::FlushToGpu() {
  for (auto& level : levels_) level->FlushToGpu();
}

}  // namespace platform::gfx::detail
