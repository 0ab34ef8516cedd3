// Surfaces, textures and vertex buffers: GPU storage, the CPU copy behind
// locks and the rules that keep the two in step.
#include <algorithm>
#include <atomic>
#include <limits>

#include "platform/gfx/resources/resources.h"
#include "platform/window/window_shared.h"

namespace platform::gfx::detail {

// ---- Formats ---------------------------------------------------------------

namespace {

// X8R8G8B8 and X1R5G5B5 share their GL storage with the formats that have alpha, so an alpha value
// is really stored. Code that creates textures of a format marked opaque sets a swizzle that makes
// sampled alpha read as one.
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

// The result points into a table that lives as long as the program, so surfaces and textures can
// keep it without owning it. Depth formats are not found here and give null, as unknown ones do.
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

// The values are fixed and ask nothing of the GL, so they can be given before a context exists. A
// limit raised here must also be honoured by the code that creates or draws.
Caps AdapterCaps() {
  Caps c;
  c.deviceType = D3DDEVTYPE_HAL;
  c.adapterOrdinal = 0;
  // The gamma ramp is applied by present, windowed or not.
  c.caps2 = D3DCAPS2_FULLSCREENGAMMA | D3DCAPS2_DYNAMICTEXTURES;
  c.devCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY | D3DDEVCAPS_TLVERTEXVIDEOMEMORY |
              D3DDEVCAPS_TEXTUREVIDEOMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX | D3DDEVCAPS_CANRENDERAFTERFLIP |
              D3DDEVCAPS_DRAWPRIMITIVES2 | D3DDEVCAPS_DRAWPRIMITIVES2EX | D3DDEVCAPS_HWTRANSFORMANDLIGHT |
              D3DDEVCAPS_HWRASTERIZATION;
  c.primitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                        D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_CLIPTLVERTS | D3DPMISCCAPS_TSSARGTEMP |
                        D3DPMISCCAPS_BLENDOP | D3DPMISCCAPS_PERSTAGECONSTANT | D3DPMISCCAPS_SEPARATEALPHABLEND;
  c.rasterCaps = D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE |
                 D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_FOGRANGE | D3DPRASTERCAPS_ANISOTROPY |
                 D3DPRASTERCAPS_WFOG | D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS | D3DPRASTERCAPS_DEPTHBIAS;
  c.textureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_PROJECTED |
                  D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_VOLUMEMAP | D3DPTEXTURECAPS_MIPMAP |
                  D3DPTEXTURECAPS_MIPVOLUMEMAP | D3DPTEXTURECAPS_MIPCUBEMAP;
  c.lineCaps = D3DLINECAPS_TEXTURE | D3DLINECAPS_ZTEST | D3DLINECAPS_BLEND | D3DLINECAPS_ALPHACMP | D3DLINECAPS_FOG;
  c.stencilCaps = D3DSTENCILCAPS_KEEP | D3DSTENCILCAPS_ZERO | D3DSTENCILCAPS_REPLACE | D3DSTENCILCAPS_INCRSAT |
                  D3DSTENCILCAPS_DECRSAT | D3DSTENCILCAPS_INVERT | D3DSTENCILCAPS_INCR | D3DSTENCILCAPS_DECR |
                  D3DSTENCILCAPS_TWOSIDED;
  c.fvfCaps = 8 | D3DFVFCAPS_PSIZE;
  c.vertexProcessingCaps = D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_MATERIALSOURCE7 | D3DVTXPCAPS_DIRECTIONALLIGHTS |
                           D3DVTXPCAPS_POSITIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER;
  c.maxTextureWidth = c.maxTextureHeight = 16384;
  c.maxVolumeExtent = 2048;
  c.maxTextureBlendStages = kTextureStageCount;
  c.maxSimultaneousTextures = kTextureStageCount;
  c.maxActiveLights = kMaxLights;
  c.maxVertexBlendMatrices = 4;  // the world matrix and three more
  c.maxUserClipPlanes = kMaxClipPlanes;
  c.maxStreams = 1;  // declarations and draws read stream 0 only
  c.maxStreamStride = 255;
  c.maxPrimitiveCount = 0xFFFFF;
  // Above 0xFFFF: 32-bit indices are offered. The engine sizes its shared
  // vertex pools by this value: at a typical 32-byte vertex a pool is 8 MiB
  // (CPU copy and GL buffer), which a buffer can always be made of.
  c.maxVertexIndex = 0x3FFFF;
  c.maxPointSize = 64.0f;
  c.numSimultaneousRTs = 2;
  // Shader tokens up to model 3 are translated (flow control and
  // predicates included); 256 vertex and 224 pixel float registers.
  c.vertexShaderVersion = 0xFFFE0300u;
  c.maxVertexShaderConst = 256;
  c.pixelShaderVersion = 0xFFFF0300u;
  // The translated arithmetic is never clamped to a 1.x range.
  c.pixelShader1xMaxValue = std::numeric_limits<float>::max();
  return c;
}

// One state for the whole process, built on the first call; callers get a reference to the same
// object.
LossState& Loss() {
  static LossState state;
  return state;
}

// ---- Rectangles --------------------------------------------------------------

bool Empty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

// The bounding box, which may cover area that is in neither: 0,0,10,10 and 20,20,30,30 give
// 0,0,30,30. An empty rectangle would still stretch the result, which is why DirtyRects::Add drops
// empty ones first.
Rect Union(const Rect& a, const Rect& b) {
  return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

// out is written even when there is no overlap and is then an empty or inverted rectangle, so use
// it only after a true result. The result is built in a local first, so out may be one of the
// inputs.
bool Intersect(const Rect& a, const Rect& b, Rect* out) {
  Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  *out = r;
  return !Empty(r);
}

// Keeps two rules for the list: no two rectangles in it overlap or share an edge, and it holds at
// most 16.
void DirtyRects::Add(const Rect& r) {
  if (Empty(r)) return;
  Rect merged = r;
  // Fold in every rectangle that touches the new one, until none does.
  bool again = true;
  // A merge makes the rectangle larger, so one that was passed over before may touch it now and
  // the search starts again. Each restart has removed an entry, so the loop ends.
  while (again) {
    again = false;
    for (size_t i = 0; i < rects.size(); ++i) {
      const Rect& o = rects[i];
      // Equal edges count as touching: columns 0 to 10 and 10 to 20 on the same rows become one
      // rectangle of 0 to 20.
      const bool touch = o.left <= merged.right && merged.left <= o.right && o.top <= merged.bottom &&
                         merged.top <= o.bottom;
      if (touch) {
        // Merge before erasing, since o refers to the element that erase removes.
        merged = Union(merged, o);
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(i));
        again = true;
        break;
      }
    }
  }
  rects.push_back(merged);
  constexpr size_t kMaxRects = 16;
  // The 17th separate rectangle collapses the list into one bounding box. That may upload more
  // pixels than changed, but it bounds the number of uploads and the cost of the search above.
  if (rects.size() > kMaxRects) {
    Rect all = rects[0];
    for (const Rect& o : rects) all = Union(all, o);
    rects.assign(1, all);
  }
}

// ---- Live objects ------------------------------------------------------------

namespace {
// Resources can be released on any thread that holds the context.
std::atomic<int64_t> g_live[static_cast<size_t>(LiveKind::Count)];
}  // namespace

// LiveKind::Count gives the size of the array, so it is not a valid kind to pass here or to
// LiveCount.
void CountLive(LiveKind kind, int delta) { g_live[static_cast<size_t>(kind)] += delta; }
int64_t LiveCount(LiveKind kind) { return g_live[static_cast<size_t>(kind)]; }

// ---- Context -----------------------------------------------------------------

Context::~Context() {
  // Surfaces and textures share ownership of the context, so this runs after the last of them is
  // gone and their destructors can still delete their GL objects.
  if (gl == nullptr) return;
  SDL_GL_DeleteContext(gl);
}

bool Context::MakeCurrent() {
  if (gl == nullptr) return false;
  // The handle must still lead to the same window. If that window is gone or was replaced, fail
  // here rather than give SDL an old pointer.
  if (window::SdlWindowOf(handle) != window) return false;
  // Nearly every GL operation in these classes starts with this call, so the switch is skipped
  // when it would change nothing.
  if (SDL_GL_GetCurrentContext() == gl && SDL_GL_GetCurrentWindow() == window) return true;
  return SDL_GL_MakeCurrent(window, gl) == 0;
}

// ---- Surfaces ----------------------------------------------------------------

SurfaceImpl::SurfaceImpl(std::shared_ptr<Context> ctx, Kind kind, const SurfaceDesc& desc, const FormatInfo* fmt,
                         bool lockable)
    : ctx_(std::move(ctx)), kind_(kind), desc_(desc), fmt_(fmt), lockable_(lockable) {
  // Texture levels are left out because MipChain's destructor takes its whole chain off the count
  // once. Destroy repeats this condition, and the two must stay the same or the count drifts.
  if (ctx_ && desc_.pool == D3DPOOL_DEFAULT && kind_ != Kind::BackBuffer && kind_ != Kind::TextureLevel) {
    ++ctx_->defaultPoolResources;
  }
}

SurfaceImpl::~SurfaceImpl() { Destroy(); }

// The count is lowered on each call, so this must run once for each constructed surface.
void SurfaceImpl::Destroy() {
  DropGpu();
  if (ctx_ && desc_.pool == D3DPOOL_DEFAULT && kind_ != Kind::BackBuffer && kind_ != Kind::TextureLevel) {
    --ctx_->defaultPoolResources;
  }
}

void SurfaceImpl::DropGpu() {
  if (!ctx_ || (texture_ == 0 && renderbuffer_ == 0)) return;
  // When the context cannot be made current, the names are forgotten without being deleted. Either
  // way they are zeroed below, so no later call uses them. A texture name the surface does not own
  // is neither deleted nor cleared.
  if (ctx_->MakeCurrent()) {
    if (ownsTexture_ && texture_ != 0) ctx_->api.DeleteTextures(1, &texture_);
    if (renderbuffer_ != 0) ctx_->api.DeleteRenderbuffers(1, &renderbuffer_);
  }
  if (ownsTexture_) texture_ = 0;
  renderbuffer_ = 0;
}

uint32_t SurfaceImpl::AddRef() {
  // A surface inside a container has no lifetime of its own: its references are counted on the
  // container, which stays alive as long as one of its surfaces is held.
  if (container_ != nullptr) return container_->Ref();
  return ++refs_;
}

uint32_t SurfaceImpl::Release() {
  if (container_ != nullptr) return container_->Unref();
  // An extra Release stays at zero; the unsigned count would otherwise wrap round to a huge value.
  if (refs_ == 0) return 0;
  const uint32_t left = --refs_;
  // References and binds are counted apart, and the surface goes when both are zero. With one bind
  // left, the last Release returns 0 but the object lives on until Unbind. The count is returned
  // from a local because the object may be gone by then.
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
  // The counterpart of the test in Release: whichever call brings the second count to zero deletes
  // the surface, so the caller must not touch it afterwards.
  if (binds_ == 0 && refs_ == 0) delete this;
}

Result SurfaceImpl::GetDesc(SurfaceDesc* desc) {
  if (desc == nullptr) return D3DERR_INVALIDCALL;
  *desc = desc_;
  return D3D_OK;
}

// Depth formats get a renderbuffer, colour formats a texture with a single level. On failure the
// names already made stay in the members, where DropGpu finds them.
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
    // Storage named with the surface's own pixel layout, so that the GL
    // keeps it in that layout: uploads, read-backs and presents then copy
    // rows as they are instead of converting every pixel.
    gl.TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(fmt_->internal), w, h, 0, fmt_->glFormat, fmt_->glType, nullptr);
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
  // The GL keeps an error until it is asked for, so this one check covers the whole sequence
  // above.
  return gl.GetError() == GL_NO_ERROR;
}

bool SurfaceImpl::AllocateCpu() {
  if (store_.allocated()) return true;
  if (fmt_ == nullptr || fmt_->depth) return false;
  // Rows are padded to a multiple of 4 bytes: 5 pixels of 2 bytes take 10 bytes and get a pitch of
  // 12.
  pitch_ = (desc_.width * fmt_->bytes + 3) / 4 * 4;
  if (!store_.Allocate(static_cast<size_t>(pitch_) * desc_.height)) return false;
  // Only surfaces whose writes are tracked stay read-only between locks.
  const bool tracked = !cpuOnly() && kind_ != Kind::TextureLevel;
  // Writes to the other kinds are not watched, so a read-only mapping would just make them fault
  // with no slot to match. They are opened once, here.
  if (!tracked) store_.SetWritable(true);
  return true;
}

// Makes the CPU copy exist and be current. It reads back the whole image, and does so just when
// the GPU has written since the last read-back.
bool SurfaceImpl::EnsureCpu() {
  if (!AllocateCpu()) return false;
  if (!cpuStale_ || !gpu()) return true;
  if (!ctx_->MakeCurrent()) return false;
  GlApi& gl = ctx_->api;
  const bool tracked = kind_ != Kind::TextureLevel;
  // GetTexImage writes straight into the store, which may be read-only at this point and outside
  // the handler's slot table.
  if (tracked) store_.SetWritable(true);
  gl.BindTexture(bindTarget_, texture_);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  // The row length is counted in pixels, not bytes: a pitch of 12 with 2-byte pixels gives 6, so
  // the padding is stepped over.
  gl.PixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(pitch_ / fmt_->bytes));
  gl.GetTexImage(imageTarget_, level_, fmt_->glFormat, fmt_->glType, store_.data());
  gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
  gl.BindTexture(bindTarget_, 0);
  // A store held open for locks with reported writes must stay open; LockRect relies on
  // openForReports_ telling the true state and would not open it again.
  if (tracked && !openForReports_) store_.SetWritable(false);
  cpuStale_ = false;
  return true;
}

// The caller must have made the context current and must pass a rectangle inside the surface;
// neither is checked here.
void SurfaceImpl::Upload(const Rect& r) {
  GlApi& gl = ctx_->api;
  gl.BindTexture(bindTarget_, texture_);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(pitch_ / fmt_->bytes));
  // With a pitch of 12 and 2-byte pixels, a rectangle at left 3, top 2 starts at byte 2 * 12 + 3 *
  // 2 = 30.
  const uint8_t* first = store_.data() + static_cast<size_t>(r.top) * pitch_ + static_cast<size_t>(r.left) * fmt_->bytes;
  gl.TexSubImage2D(imageTarget_, level_, r.left, r.top, r.right - r.left, r.bottom - r.top, fmt_->glFormat,
                   fmt_->glType, first);
  // Back to zero, the GL default: VolumeTextureImpl::FlushToGpu sets just the alignment and relies
  // on rows being taken as tightly packed.
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  gl.BindTexture(bindTarget_, 0);
}

void SurfaceImpl::AddPending(const Rect& r) {
  // The two records have separate lives: FlushToGpu empties pending_ once it has uploaded, but
  // leaves the damage alone.
  pending_.Add(r);
  // The back buffer's own copy in memory may be shown before it goes up.
  AddDamage(r);
}

void SurfaceImpl::FlushToGpu() {
  // The surface may still be locked; what has been written so far is collected first, so that the
  // upload includes it.
  CollectLockWrites();
  if (pending_.empty() || !gpu() || texture_ == 0) {
    pending_.clear();
    return;
  }
  // Without a context the list is kept, so a later flush can still send it. Above, with no texture
  // to send to, it is dropped.
  if (!ctx_->MakeCurrent()) return;
  for (const Rect& r : pending_.rects) Upload(r);
  pending_.clear();
}

void SurfaceImpl::GpuWrote(const Rect& r) {
  // The rectangle matters just for the damage. The CPU copy is marked stale as a whole, and the
  // next EnsureCpu reads back the full image.
  cpuStale_ = true;
  AddDamage(r);
}

// Turns the byte ranges found by the store into pixel rectangles and queues them. Can be called
// repeatedly during a lock, since the store reports a change once.
void SurfaceImpl::CollectLockWrites() {
  if (!locked_ || !trackWrites_) return;
  std::vector<std::pair<size_t, size_t>> ranges;
  store_.CollectWrites(&ranges);
  // The store is rounded up to whole pages, and an untracked one reports its full size, so ranges
  // can reach past the last row.
  const size_t used = static_cast<size_t>(pitch_) * desc_.height;
  const int32_t width = static_cast<int32_t>(desc_.width);
  for (auto [begin, end] : ranges) {
    if (begin >= used) continue;
    end = std::min(end, used);
    const size_t rowBegin = begin / pitch_;
    // The end is exclusive, hence the step back by one. With a pitch of 12, bytes 26 to 30 give
    // row 2 and an end row of 3, while a range ending exactly at 36 also stays within row 2.
    const size_t rowEnd = (end - 1) / pitch_ + 1;
    Rect r{0, static_cast<int32_t>(rowBegin), width, static_cast<int32_t>(rowEnd)};
    // Within one row the columns are exact: with a pitch of 12 and 2-byte pixels, bytes 26 to 30
    // are pixels 1 and 2, so left 1 and right 3. A range over several rows starts and ends
    // anywhere in them, so it takes the full width.
    if (rowEnd - rowBegin == 1) {
      const size_t rowStart = rowBegin * pitch_;
      // Limiting both edges to the width handles bytes written into the row padding: left and
      // right become equal and Intersect rejects the empty result.
      r.left = static_cast<int32_t>(std::min<size_t>((begin - rowStart) / fmt_->bytes, desc_.width));
      r.right = static_cast<int32_t>(std::min<size_t>((end - 1 - rowStart) / fmt_->bytes + 1, desc_.width));
    }
    Rect clipped;
    if (Intersect(r, lockRect_, &clipped)) AddPending(clipped);
  }
}

Result SurfaceImpl::LockRect(LockedRect* locked, const Rect* rect, uint32_t flags) {
  // A surface takes one lock at a time; a second one fails until UnlockRect, even for a different
  // rectangle.
  if (locked == nullptr || locked_ || !lockable_ || fmt_ == nullptr || fmt_->depth) return D3DERR_INVALIDCALL;
  const Rect r = rect != nullptr ? *rect : Bounds();
  if (r.left < 0 || r.top < 0 || r.right > static_cast<int32_t>(desc_.width) ||
      r.bottom > static_cast<int32_t>(desc_.height) || Empty(r)) {
    return D3DERR_INVALIDCALL;
  }
  if (!EnsureCpu()) return E_OUTOFMEMORY;
  // Chooses how writes become known. Reported locks rely on ReportWrittenRect, tracked locks on
  // page faults. For texture levels neither applies, and UnlockRect queues the whole locked
  // rectangle instead.
  const bool watchable = !cpuOnly() && kind_ != Kind::TextureLevel && (flags & D3DLOCK_READONLY) == 0;
  writesReported_ = watchable && (flags & kLockWritesReported) != 0;
  trackWrites_ = watchable && !writesReported_;
  // The store stays open after the unlock, so a run of reported locks changes the page protection
  // once.
  if (writesReported_ && !openForReports_) {
    store_.SetWritable(true);
    openForReports_ = true;
  }
  if (trackWrites_) {
    // Coming from a reported lock, the pages must be closed first, or writes into them would raise
    // no fault and go unnoticed.
    if (openForReports_) {
      store_.SetWritable(false);
      openForReports_ = false;
    }
    // The result can be ignored: a store that cannot be tracked is opened whole, and CollectWrites
    // then reports all of it.
    store_.BeginTracking();
  }
  locked_ = true;
  lockRect_ = r;
  lockFlags_ = flags;
  locked->pitch = static_cast<int32_t>(pitch_);
  // Points at the first pixel of the locked rectangle, not of the surface; the pitch is still that
  // of a full surface row.
  locked->bits = store_.data() + static_cast<size_t>(r.top) * pitch_ + static_cast<size_t>(r.left) * fmt_->bytes;
  return D3D_OK;
}

Result SurfaceImpl::UnlockRect() {
  if (!locked_) return D3DERR_INVALIDCALL;
  if (trackWrites_) {
    // Must come before locked_ and trackWrites_ are cleared, since CollectLockWrites does nothing
    // without them.
    CollectLockWrites();
    std::vector<std::pair<size_t, size_t>> rest;
    store_.EndTracking(&rest);  // nothing new since the collection above
  } else if (!writesReported_ && !cpuOnly() && (lockFlags_ & D3DLOCK_READONLY) == 0) {
    // Nothing recorded which pixels of a texture level were written, so the whole locked rectangle
    // counts as changed. It is queued here and goes up with the next FlushToGpu.
    AddPending(lockRect_);
  }
  locked_ = false;
  trackWrites_ = false;
  writesReported_ = false;
  return D3D_OK;
}

// Has an effect just during a lock taken with kLockWritesReported. Parts outside the locked
// rectangle are cut off.
void SurfaceImpl::ReportWrittenRect(const Rect& rect) {
  Rect clipped;
  if (locked_ && writesReported_ && Intersect(rect, lockRect_, &clipped)) AddPending(clipped);
}

// ---- Textures ----------------------------------------------------------------

uint32_t MipCount(uint32_t requested, uint32_t width, uint32_t height, uint32_t depth) {
  // Halves the largest side until it is 1: 256 by 64 gives 9 levels, and 5 by 3 gives 3 (5, 2, 1).
  // A request for 0 means the full chain, and a larger request is cut down to it.
  uint32_t full = 1;
  for (uint32_t size = std::max({width, height, depth}); size > 1; size >>= 1) ++full;
  return requested == 0 ? full : std::min(requested, full);
}

MipChain::~MipChain() {
  // The level surfaces carry the name of the shared texture, so they go before it is deleted.
  surfaces_.clear();
  if (texture_ != 0 && ctx_->MakeCurrent()) ctx_->api.DeleteTextures(1, &texture_);
  if (pool_ == D3DPOOL_DEFAULT) --ctx_->defaultPoolResources;
}

bool MipChain::Create(TextureBase* owner, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                      const FormatInfo* fmt, uint32_t faces) {
  const uint32_t count = MipCount(levels, width, height, 1);
  if (!ctx_->MakeCurrent()) return false;
  GlApi& gl = ctx_->api;
  const GLenum target = faces == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
  gl.GenTextures(1, &texture_);
  gl.BindTexture(target, texture_);
  // Immutable storage takes no more levels than the size allows; MipCount has already limited the
  // count.
  gl.TexStorage2D(target, static_cast<GLsizei>(count), fmt->internal, static_cast<GLsizei>(width),
                  static_cast<GLsizei>(height));
  gl.TexParameteri(target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(count - 1));
  if (fmt->opaque) gl.TexParameteri(target, GL_TEXTURE_SWIZZLE_A, GL_ONE);
  // New storage has undefined contents. Clearing it makes it match the zero-filled CPU copy that a
  // first lock creates, so no read-back is needed. For a cube map one call clears the level on its
  // six faces.
  for (uint32_t i = 0; i < count; ++i) {
    gl.ClearTexImage(texture_, static_cast<GLint>(i), fmt->glFormat, fmt->glType, nullptr);
  }
  gl.BindTexture(target, 0);
  // The texture name stays in texture_ after a failure, for the destructor to delete.
  if (gl.GetError() != GL_NO_ERROR) return false;
  faces_ = faces;
  levels_ = count;
  // Surfaces are stored face by face: with 4 levels, face 2 level 1 lands at index 2 * 4 + 1 = 9.
  for (uint32_t face = 0; face < faces; ++face) {
    for (uint32_t i = 0; i < count; ++i) {
      SurfaceDesc d;
      d.format = fmt->format;
      d.type = D3DRTYPE_SURFACE;
      d.usage = usage;
      d.pool = pool_;
      // The shorter side reaches 1 first and stays there: an 8 by 2 texture has a level 2 of 2 by
      // 1, not 2 by 0.
      d.width = std::max(1u, width >> i);
      d.height = std::max(1u, height >> i);
      // The pixels of a render target come from the GPU, so its levels refuse LockRect.
      const bool lockable = (usage & D3DUSAGE_RENDERTARGET) == 0;
      auto level = std::make_unique<SurfaceImpl>(ctx_, SurfaceImpl::Kind::TextureLevel, d, fmt, lockable);
      level->AttachToTexture(owner, texture_, static_cast<GLint>(i), target,
                             faces == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D);
      surfaces_.push_back(std::move(level));
    }
  }
  return true;
}

void MipChain::FlushToGpu() {
  for (auto& level : surfaces_) level->FlushToGpu();
}

Result TextureImpl::GetLevelDesc(uint32_t level, SurfaceDesc* desc) {
  SurfaceImpl* s = chain_.Surface(0, level);
  return s ? s->GetDesc(desc) : D3DERR_INVALIDCALL;
}

Result TextureImpl::GetSurfaceLevel(uint32_t level, Surface** surface) {
  SurfaceImpl* s = chain_.Surface(0, level);
  if (surface == nullptr || s == nullptr) return D3DERR_INVALIDCALL;
  // The reference is taken on the texture, because a level passes its own AddRef and Release on to
  // its container. The caller gives it back by releasing the surface. The checks come first, so a
  // failed call leaves the count alone.
  AddRef();
  *surface = s;
  return D3D_OK;
}

Result TextureImpl::LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) {
  SurfaceImpl* s = chain_.Surface(0, level);
  return s ? s->LockRect(locked, rect, flags) : D3DERR_INVALIDCALL;
}

Result TextureImpl::UnlockRect(uint32_t level) {
  SurfaceImpl* s = chain_.Surface(0, level);
  return s ? s->UnlockRect() : D3DERR_INVALIDCALL;
}

Result CubeTextureImpl::GetLevelDesc(uint32_t level, SurfaceDesc* desc) {
  // The six faces have the same sizes, so face 0 answers for the others.
  SurfaceImpl* s = chain_.Surface(0, level);
  return s ? s->GetDesc(desc) : D3DERR_INVALIDCALL;
}

Result CubeTextureImpl::GetCubeMapSurface(uint32_t face, uint32_t level, Surface** surface) {
  SurfaceImpl* s = chain_.Surface(face, level);
  if (surface == nullptr || s == nullptr) return D3DERR_INVALIDCALL;
  AddRef();
  *surface = s;
  return D3D_OK;
}

Result CubeTextureImpl::LockRect(uint32_t face, uint32_t level, LockedRect* locked, const Rect* rect,
                                 uint32_t flags) {
  SurfaceImpl* s = chain_.Surface(face, level);
  return s ? s->LockRect(locked, rect, flags) : D3DERR_INVALIDCALL;
}

Result CubeTextureImpl::UnlockRect(uint32_t face, uint32_t level) {
  SurfaceImpl* s = chain_.Surface(face, level);
  return s ? s->UnlockRect() : D3DERR_INVALIDCALL;
}

// ---- Volume textures -----------------------------------------------------------

VolumeTextureImpl::VolumeTextureImpl(std::shared_ptr<Context> ctx, uint32_t pool) : ctx_(std::move(ctx)), pool_(pool) {
  // Counted on construction rather than in Create, so the destructor's decrement matches even when
  // Create failed or never ran.
  if (pool_ == D3DPOOL_DEFAULT) ++ctx_->defaultPoolResources;
}

VolumeTextureImpl::~VolumeTextureImpl() {
  if (texture_ != 0 && ctx_->MakeCurrent()) ctx_->api.DeleteTextures(1, &texture_);
  if (pool_ == D3DPOOL_DEFAULT) --ctx_->defaultPoolResources;
}

bool VolumeTextureImpl::Create(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                               const FormatInfo* fmt) {
  // Depth shrinks along with width and height and counts for the number of levels: 4 by 4 by 16
  // gives 5.
  const uint32_t count = MipCount(levels, width, height, depth);
  if (!ctx_->MakeCurrent()) return false;
  GlApi& gl = ctx_->api;
  fmt_ = fmt;
  gl.GenTextures(1, &texture_);
  gl.BindTexture(GL_TEXTURE_3D, texture_);
  gl.TexStorage3D(GL_TEXTURE_3D, static_cast<GLsizei>(count), fmt->internal, static_cast<GLsizei>(width),
                  static_cast<GLsizei>(height), static_cast<GLsizei>(depth));
  gl.TexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(count - 1));
  if (fmt->opaque) gl.TexParameteri(GL_TEXTURE_3D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
  for (uint32_t i = 0; i < count; ++i) {
    gl.ClearTexImage(texture_, static_cast<GLint>(i), fmt->glFormat, fmt->glType, nullptr);
  }
  gl.BindTexture(GL_TEXTURE_3D, 0);
  if (gl.GetError() != GL_NO_ERROR) return false;
  // Just the descriptions are made here; a level gets CPU memory at its first lock.
  for (uint32_t i = 0; i < count; ++i) {
    Level l;
    l.desc = VolumeDesc{fmt->format, D3DRTYPE_VOLUME, usage, pool_, std::max(1u, width >> i),
                        std::max(1u, height >> i), std::max(1u, depth >> i)};
    levels_.push_back(std::move(l));
  }
  return true;
}

Result VolumeTextureImpl::GetLevelDesc(uint32_t level, VolumeDesc* desc) {
  if (level >= levels_.size() || desc == nullptr) return D3DERR_INVALIDCALL;
  *desc = levels_[level].desc;
  return D3D_OK;
}

Result VolumeTextureImpl::LockBox(uint32_t level, LockedBox* locked, const Box* box, uint32_t flags) {
  if (level >= levels_.size() || locked == nullptr) return D3DERR_INVALIDCALL;
  Level& l = levels_[level];
  const VolumeDesc& d = l.desc;
  const Box b = box ? *box : Box{0, 0, d.width, d.height, 0, d.depth};
  // The box is half-open, so equal edges mean an empty box and are refused. A level takes one lock
  // at a time, while other levels can be locked meanwhile.
  if (l.locked || b.left >= b.right || b.top >= b.bottom || b.front >= b.back || b.right > d.width ||
      b.bottom > d.height || b.back > d.depth) {
    return D3DERR_INVALIDCALL;
  }
  // Rows have no padding here, unlike surfaces. Widening to size_t before multiplying keeps the
  // slice size from overflowing 32 bits.
  const size_t row = size_t{d.width} * fmt_->bytes, slice = row * d.height;
  // The memory is kept after the unlock, so a later lock of a part finds what was written before.
  if (l.data.empty()) l.data.assign(slice * d.depth, 0);  // the GPU copy starts zeroed too
  l.locked = true;
  // The whole level is marked, whatever the box.
  if ((flags & D3DLOCK_READONLY) == 0) l.dirty = true;
  locked->rowPitch = static_cast<int32_t>(row);
  locked->slicePitch = static_cast<int32_t>(slice);
  // For a level 4 wide and 4 high with 2-byte pixels, a row is 8 bytes and a slice 32, so a box at
  // left 1, top 2, front 1 starts at byte 32 + 16 + 2 = 50.
  locked->bits = l.data.data() + b.front * slice + b.top * row + size_t{b.left} * fmt_->bytes;
  return D3D_OK;
}

Result VolumeTextureImpl::UnlockBox(uint32_t level) {
  if (level >= levels_.size() || !levels_[level].locked) return D3DERR_INVALIDCALL;
  levels_[level].locked = false;
  return D3D_OK;
}

void VolumeTextureImpl::FlushToGpu() {
  if (!ctx_->MakeCurrent()) return;
  GlApi& gl = ctx_->api;
  for (uint32_t i = 0; i < levels_.size(); ++i) {
    Level& l = levels_[i];
    // A level still locked is skipped but stays dirty, so it goes up at the first flush after its
    // unlock.
    if (!l.dirty || l.locked) continue;
    gl.BindTexture(GL_TEXTURE_3D, texture_);
    // Rows are tight: 3 pixels of 2 bytes take 6 bytes, which the GL default alignment of 4 would
    // read as 8.
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.TexSubImage3D(GL_TEXTURE_3D, static_cast<GLint>(i), 0, 0, 0, static_cast<GLsizei>(l.desc.width),
                     static_cast<GLsizei>(l.desc.height), static_cast<GLsizei>(l.desc.depth), fmt_->glFormat,
                     fmt_->glType, l.data.data());
    gl.BindTexture(GL_TEXTURE_3D, 0);
    l.dirty = false;
  }
}

}  // namespace platform::gfx::detail
