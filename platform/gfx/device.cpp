// The device: states, clears, pre-transformed drawing, surface copies,
// presentation and the call trace.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/gfx/device/present_region.h"
#include "platform/gfx/gfx_internal.h"
#include "platform/os/trace.h"
#include "platform/window/window_internal.h"

namespace platform::gfx::detail {
namespace {

uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

float BitsFloat(uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// Pre-transformed vertices: pixel centres of Direct3D 9 lie on integer
// coordinates, OpenGL's at +0.5. Surfaces are stored top row first, so the
// y axis is not flipped either. Lines are nudged by a small fraction of a
// pixel so that a line starting exactly on a pixel centre always lights it
// (Direct3D's diamond-exit rule for the first pixel) whatever its direction.
const char* kDrawVertexShader = R"(#version 330 core
layout(location = 0) in vec4 aPosition;
layout(location = 1) in vec4 aDiffuse;
layout(location = 2) in vec4 aSpecular;
layout(location = 3) in vec4 aTexCoord;
uniform vec2 uScale;
uniform vec2 uOffset;
out vec4 vDiffuse;
out vec4 vSpecular;
out vec4 vTexCoord;
void main() {
  float w = aPosition.w != 0.0 ? 1.0 / aPosition.w : 1.0;
  vec2 ndc = (aPosition.xy + uOffset) * uScale - 1.0;
  gl_Position = vec4(ndc * w, aPosition.z * w, w);
  vDiffuse = aDiffuse;
  vSpecular = aSpecular;
  vTexCoord = aTexCoord;
}
)";

// Texture stage 0 as Direct3D combines it: an operation on two arguments for
// the colour and one for the alpha, then the specular colour and the alpha
// test.
const char* kDrawFragmentShader = R"(#version 330 core
in vec4 vDiffuse;
in vec4 vSpecular;
in vec4 vTexCoord;
uniform sampler2D uTexture;
uniform int uHasTexture;
uniform ivec3 uColourOp;
uniform ivec3 uAlphaOp;
uniform vec4 uFactor;
uniform int uSpecular;
uniform int uAlphaFunc;
uniform float uAlphaRef;
out vec4 fragColour;

vec4 Arg(int code, vec4 tex) {
  int sel = code & 15;
  vec4 v = vec4(0.0);
  if (sel == 0 || sel == 1) v = vDiffuse;
  else if (sel == 2) v = tex;
  else if (sel == 3) v = uFactor;
  else if (sel == 4) v = vSpecular;
  if ((code & 16) != 0) v = vec4(1.0) - v;
  if ((code & 32) != 0) v = vec4(v.a);
  return v;
}

vec4 Combine(int op, vec4 a1, vec4 a2, vec4 tex) {
  if (op == 2) return a1;
  if (op == 3) return a2;
  if (op == 4) return a1 * a2;
  if (op == 5) return 2.0 * a1 * a2;
  if (op == 6) return 4.0 * a1 * a2;
  if (op == 7) return a1 + a2;
  if (op == 8) return a1 + a2 - 0.5;
  if (op == 9) return 2.0 * (a1 + a2 - 0.5);
  if (op == 10) return a1 - a2;
  if (op == 11) return a1 + a2 - a1 * a2;
  if (op == 12 || op == 16) return mix(a2, a1, vDiffuse.a);
  if (op == 13) return mix(a2, a1, tex.a);
  if (op == 14) return mix(a2, a1, uFactor.a);
  if (op == 15) return a1 + a2 * (1.0 - tex.a);
  return a1 * a2;
}

bool Passes(int func, float a, float ref) {
  if (func == 1) return false;
  if (func == 2) return a < ref;
  if (func == 3) return a == ref;
  if (func == 4) return a <= ref;
  if (func == 5) return a > ref;
  if (func == 6) return a != ref;
  if (func == 7) return a >= ref;
  return true;
}

void main() {
  vec4 tex = uHasTexture != 0 ? texture(uTexture, vTexCoord.xy) : vec4(1.0);
  vec4 c = vDiffuse;
  if (uColourOp.x != 1) {
    c.rgb = clamp(Combine(uColourOp.x, Arg(uColourOp.y, tex), Arg(uColourOp.z, tex), tex).rgb, 0.0, 1.0);
    if (uAlphaOp.x != 1)
      c.a = clamp(Combine(uAlphaOp.x, Arg(uAlphaOp.y, tex), Arg(uAlphaOp.z, tex), tex).a, 0.0, 1.0);
  }
  if (uSpecular != 0) c.rgb = clamp(c.rgb + vSpecular.rgb, 0.0, 1.0);
  if (uAlphaFunc != 0 && !Passes(uAlphaFunc, floor(c.a * 255.0 + 0.5), uAlphaRef)) discard;
  fragColour = c;
}
)";

// Present: the back buffer (a rectangle of it) drawn over a rectangle of the
// window image, through the gamma ramp when one is set.
const char* kPresentVertexShader = R"(#version 330 core
uniform vec4 uSource;
uniform vec4 uDestination;
out vec2 vUv;
void main() {
  vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
  vUv = mix(uSource.xy, uSource.zw, corner);
  gl_Position = vec4(mix(uDestination.xy, uDestination.zw, corner), 0.0, 1.0);
}
)";

const char* kPresentFragmentShader = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uImage;
uniform sampler2D uRamp;
uniform int uGamma;
out vec4 fragColour;
float Ramp(float v, int channel) {
  float x = (floor(clamp(v, 0.0, 1.0) * 255.0 + 0.5) + 0.5) / 256.0;
  return texture(uRamp, vec2(x, 0.5))[channel];
}
void main() {
  vec4 c = texture(uImage, vUv);
  if (uGamma != 0) c.rgb = vec3(Ramp(c.r, 0), Ramp(c.g, 1), Ramp(c.b, 2));
  fragColour = vec4(c.rgb, 1.0);
}
)";

GLuint Compile(GlApi& gl, const char* vs, const char* fs) {
  auto stage = [&](GLenum type, const char* src) -> GLuint {
    GLuint s = gl.CreateShader(type);
    gl.ShaderSource(s, 1, &src, nullptr);
    gl.CompileShader(s);
    GLint ok = 0;
    gl.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
      char log[1024] = {};
      gl.GetShaderInfoLog(s, sizeof log, nullptr, log);
      platform::os::Trace(platform::os::TraceArea::kGfx, std::string("shader compile failed: ") + log);
      gl.DeleteShader(s);
      return 0;
    }
    return s;
  };
  GLuint v = stage(GL_VERTEX_SHADER, vs);
  GLuint f = stage(GL_FRAGMENT_SHADER, fs);
  if (v == 0 || f == 0) {
    if (v) gl.DeleteShader(v);
    if (f) gl.DeleteShader(f);
    return 0;
  }
  GLuint p = gl.CreateProgram();
  gl.AttachShader(p, v);
  gl.AttachShader(p, f);
  gl.LinkProgram(p);
  gl.DeleteShader(v);
  gl.DeleteShader(f);
  GLint ok = 0;
  gl.GetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    gl.GetProgramInfoLog(p, sizeof log, nullptr, log);
    platform::os::Trace(platform::os::TraceArea::kGfx, std::string("program link failed: ") + log);
    gl.DeleteProgram(p);
    return 0;
  }
  return p;
}

GLenum CompareFunc(uint32_t v) {
  switch (v) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
  }
}

GLenum BlendFactor(uint32_t v) {
  switch (v) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR: return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
  }
}

GLenum BlendOp(uint32_t v) {
  switch (v) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

GLenum StencilOp(uint32_t v) {
  switch (v) {
    case D3DSTENCILOP_ZERO: return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT: return GL_INVERT;
    case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
  }
}

GLenum AddressMode(uint32_t v) {
  switch (v) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
  }
}

// Vertices a primitive count stands for (0 for an unknown type).
uint64_t VertexCount(uint32_t type, uint32_t count) {
  switch (type) {
    case D3DPT_POINTLIST: return count;
    case D3DPT_LINELIST: return uint64_t{count} * 2;
    case D3DPT_LINESTRIP: return uint64_t{count} + 1;
    case D3DPT_TRIANGLELIST: return uint64_t{count} * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return uint64_t{count} + 2;
    default: return 0;
  }
}

GLenum PrimitiveMode(uint32_t type) {
  switch (type) {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLELIST: return GL_TRIANGLES;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    default: return GL_TRIANGLE_FAN;
  }
}

bool RectInside(const Rect& r, const Rect& bounds) {
  return !Empty(r) && r.left >= bounds.left && r.top >= bounds.top && r.right <= bounds.right &&
         r.bottom <= bounds.bottom;
}

}  // namespace

FvfLayout ParseFvf(uint32_t fvf) {
  FvfLayout l;
  uint32_t offset = 0;
  switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ: offset = 12; break;
    case D3DFVF_XYZRHW: offset = 16; l.pretransformed = true; break;
    case D3DFVF_XYZB1: offset = 16; break;
    case D3DFVF_XYZB2: offset = 20; break;
    case D3DFVF_XYZB3: offset = 24; break;
    case D3DFVF_XYZB4: offset = 28; break;
    case D3DFVF_XYZB5: offset = 32; break;
    case D3DFVF_XYZW: offset = 16; break;
    default: return l;  // no (or an unknown) position
  }
  if (fvf & D3DFVF_NORMAL) offset += 12;
  if (fvf & D3DFVF_PSIZE) offset += 4;
  if (fvf & D3DFVF_DIFFUSE) {
    l.diffuse = static_cast<int32_t>(offset);
    offset += 4;
  }
  if (fvf & D3DFVF_SPECULAR) {
    l.specular = static_cast<int32_t>(offset);
    offset += 4;
  }
  const uint32_t sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  if (sets > 8) return l;
  for (uint32_t i = 0; i < sets; ++i) {
    static constexpr int32_t kFloats[4] = {2, 3, 4, 1};
    const int32_t floats = kFloats[(fvf >> (16 + 2 * i)) & 3];
    l.texCoord[i] = static_cast<int32_t>(offset);
    l.texCoordFloats[i] = floats;
    offset += static_cast<uint32_t>(floats) * 4;
  }
  l.size = offset;
  l.valid = true;
  return l;
}

namespace {

class DeviceImpl final : public Device {
 public:
  DeviceImpl(std::shared_ptr<Context> ctx, const PresentParameters& params, const DisplayMode& desktop,
             uint32_t behaviour)
      : ctx_(std::move(ctx)), params_(params), desktop_(desktop), behaviour_(behaviour) {}

  bool Initialise();

  // ---- Unknown ----
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    if (refs_ == 0) return 0;
    const uint32_t left = --refs_;
    if (left == 0) {
      Teardown();
      delete this;
    }
    return left;
  }

  // ---- Device ----
  Result TestCooperativeLevel() override {
    if (Loss().lost) return Loss().resettable ? D3DERR_DEVICENOTRESET : D3DERR_DEVICELOST;
    return D3D_OK;
  }

  Result GetDeviceCaps(Caps* caps) override;
  Result GetDisplayMode(uint32_t swapChain, DisplayMode* mode) override {
    if (mode == nullptr || swapChain != 0) return D3DERR_INVALIDCALL;
    if (params_.windowed) {
      *mode = desktop_;
    } else {
      *mode = DisplayMode{params_.backBufferWidth, params_.backBufferHeight, 60, params_.backBufferFormat};
    }
    return D3D_OK;
  }
  Result Reset(PresentParameters* parameters) override;
  Result Present(const Rect* source, const Rect* destination, window::Handle overrideWindow,
                 const void* dirtyRegion) override;
  Result GetBackBuffer(uint32_t swapChain, uint32_t index, uint32_t type, Surface** surface) override {
    if (surface == nullptr || swapChain != 0 || index != 0 || type != D3DBACKBUFFER_TYPE_MONO ||
        backBuffer_ == nullptr) {
      return D3DERR_INVALIDCALL;
    }
    backBuffer_->AddRef();
    *surface = backBuffer_;
    return D3D_OK;
  }
  Result GetFrontBufferData(uint32_t swapChain, Surface* destination) override;
  void SetGammaRamp(uint32_t swapChain, uint32_t flags, const GammaRamp* ramp) override;
  void GetGammaRamp(uint32_t swapChain, GammaRamp* ramp) override {
    if (ramp != nullptr) *ramp = gamma_;
  }

  Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                       uint32_t pool, Texture** texture) override;
  Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                            VertexBuffer** buffer) override;
  Result CreateRenderTarget(uint32_t width, uint32_t height, Format format, uint32_t multiSample,
                            uint32_t multiSampleQuality, bool lockable, Surface** surface) override;
  Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, uint32_t multiSample,
                                   uint32_t multiSampleQuality, bool discard, Surface** surface) override;
  Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, uint32_t pool,
                                     Surface** surface) override;
  Result StretchRect(Surface* source, const Rect* sourceRect, Surface* destination, const Rect* destinationRect,
                     uint32_t filter) override;
  Result GetRenderTargetData(Surface* renderTarget, Surface* destination) override;
  Result UpdateSurface(Surface* source, const Rect* sourceRect, Surface* destination,
                       const int32_t* destinationPoint) override;

  Result SetRenderTarget(uint32_t index, Surface* surface) override;
  Result GetRenderTarget(uint32_t index, Surface** surface) override {
    if (surface == nullptr || index != 0 || renderTarget_ == nullptr) return D3DERR_INVALIDCALL;
    renderTarget_->AddRef();
    *surface = renderTarget_;
    return D3D_OK;
  }
  Result SetDepthStencilSurface(Surface* surface) override;
  Result GetDepthStencilSurface(Surface** surface) override {
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    if (depthStencil_ == nullptr) {
      *surface = nullptr;
      return D3DERR_NOTFOUND;
    }
    depthStencil_->AddRef();
    *surface = depthStencil_;
    return D3D_OK;
  }

  Result BeginScene() override {
    const Result r = inScene_ ? D3DERR_INVALIDCALL : D3D_OK;
    if (r == D3D_OK) inScene_ = true;
    Record({TraceCall::BeginScene}, r);
    return r;
  }
  Result EndScene() override {
    const Result r = inScene_ ? D3D_OK : D3DERR_INVALIDCALL;
    inScene_ = false;
    Record({TraceCall::EndScene}, r);
    return r;
  }
  Result Clear(uint32_t count, const Rect* rects, uint32_t flags, Colour colour, float z,
               uint32_t stencil) override;
  Result SetViewport(const Viewport* viewport) override;
  Result GetViewport(Viewport* viewport) override {
    if (viewport == nullptr) return D3DERR_INVALIDCALL;
    *viewport = viewport_;
    return D3D_OK;
  }

  Result SetRenderState(uint32_t state, uint32_t value) override {
    TraceRecord t{TraceCall::SetRenderState};
    t.state = state;
    t.value = value;
    if (state >= kRenderStateCount) return Record(t, D3DERR_INVALIDCALL);
    rs_[state] = value;
    return Record(t, D3D_OK);
  }
  Result GetRenderState(uint32_t state, uint32_t* value) override {
    if (value == nullptr || state >= kRenderStateCount) return D3DERR_INVALIDCALL;
    *value = rs_[state];
    return D3D_OK;
  }
  Result SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value) override {
    TraceRecord t{TraceCall::SetSamplerState};
    t.stage = sampler;
    t.state = state;
    t.value = value;
    if (sampler >= kSamplerCount || state >= kSamplerStateCount) return Record(t, D3DERR_INVALIDCALL);
    ss_[sampler][state] = value;
    return Record(t, D3D_OK);
  }
  Result GetSamplerState(uint32_t sampler, uint32_t state, uint32_t* value) override {
    if (value == nullptr || sampler >= kSamplerCount || state >= kSamplerStateCount) return D3DERR_INVALIDCALL;
    *value = ss_[sampler][state];
    return D3D_OK;
  }
  Result SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) override {
    TraceRecord t{TraceCall::SetTextureStageState};
    t.stage = stage;
    t.state = state;
    t.value = value;
    if (stage >= kTextureStageCount || state >= kTextureStageStateCount) return Record(t, D3DERR_INVALIDCALL);
    tss_[stage][state] = value;
    return Record(t, D3D_OK);
  }
  Result GetTextureStageState(uint32_t stage, uint32_t state, uint32_t* value) override {
    if (value == nullptr || stage >= kTextureStageCount || state >= kTextureStageStateCount) {
      return D3DERR_INVALIDCALL;
    }
    *value = tss_[stage][state];
    return D3D_OK;
  }
  Result SetTexture(uint32_t stage, Texture* texture) override;
  Result GetTexture(uint32_t stage, Texture** texture) override {
    if (texture == nullptr || stage >= kTextureStageCount) return D3DERR_INVALIDCALL;
    *texture = textures_[stage];
    if (*texture != nullptr) (*texture)->AddRef();
    return D3D_OK;
  }
  Result SetFVF(uint32_t fvf) override {
    TraceRecord t{TraceCall::SetFVF};
    t.value = fvf;
    fvf_ = fvf;
    return Record(t, D3D_OK);
  }
  Result GetFVF(uint32_t* fvf) override {
    if (fvf == nullptr) return D3DERR_INVALIDCALL;
    *fvf = fvf_;
    return D3D_OK;
  }
  Result SetVertexShader(VertexShader* shader) override {
    TraceRecord t{TraceCall::SetVertexShader};
    t.object = shader;
    return Record(t, shader == nullptr ? D3D_OK : D3DERR_INVALIDCALL);
  }
  Result SetPixelShader(PixelShader* shader) override {
    TraceRecord t{TraceCall::SetPixelShader};
    t.object = shader;
    return Record(t, shader == nullptr ? D3D_OK : D3DERR_INVALIDCALL);
  }
  Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) override;
  Result DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) override;
  Result DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* vertices, uint32_t stride) override;

  void SetTraceRecorder(TraceRecorder recorder) override { trace_ = std::move(recorder); }

 private:
  Result Record(TraceRecord t, Result r) {
    t.result = r;
    if (trace_) trace_(t);
    return r;
  }
  bool CreateSwapChain();
  void ReleaseSwapChain();
  void ResetStates();
  void Teardown();
  void BindTarget();
  void ApplyDrawState(uint32_t type, const FvfLayout& layout, uintptr_t base, uint32_t stride);
  Result Draw(uint32_t type, uint32_t count, const FvfLayout& layout, GLuint buffer, uintptr_t offset,
              uint32_t first, uint32_t stride, const uint8_t* firstVertex);
  bool EnsureWindowImage(int w, int h);
  SurfaceImpl* Own(Surface* s) const {
    auto* impl = static_cast<SurfaceImpl*>(s);
    return impl != nullptr && (impl->ctx() == ctx_.get() || impl->ctx() == nullptr) ? impl : nullptr;
  }

  std::shared_ptr<Context> ctx_;
  uint32_t refs_ = 1;
  PresentParameters params_;
  DisplayMode desktop_;
  uint32_t behaviour_;

  SurfaceImpl* backBuffer_ = nullptr;
  SurfaceImpl* autoDepth_ = nullptr;
  SurfaceImpl* renderTarget_ = nullptr;
  SurfaceImpl* depthStencil_ = nullptr;
  std::array<uint32_t, kRenderStateCount> rs_{};
  std::array<std::array<uint32_t, kSamplerStateCount>, kSamplerCount> ss_{};
  std::array<std::array<uint32_t, kTextureStageStateCount>, kTextureStageCount> tss_{};
  std::array<TextureImpl*, kTextureStageCount> textures_{};
  VertexBufferImpl* stream_ = nullptr;
  uint32_t streamOffset_ = 0, streamStride_ = 0;
  uint32_t fvf_ = 0;
  Viewport viewport_;
  GammaRamp gamma_;
  bool gammaIdentity_ = true;
  bool inScene_ = false;
  TraceRecorder trace_;

  // GL objects
  GLuint drawProgram_ = 0, presentProgram_ = 0;
  GLuint vao_ = 0, upBuffer_ = 0;
  GLuint renderFbo_ = 0, blitReadFbo_ = 0, blitDrawFbo_ = 0, windowFbo_ = 0;
  GLuint windowTexture_ = 0, rampTexture_ = 0;
  GLuint sampler_ = 0, presentSampler_ = 0;
  int windowWidth_ = 0, windowHeight_ = 0;
  bool composeAll_ = true;     // the window image must be composed whole
  bool defaultKeeps_ = false;  // the window's framebuffer keeps its content (single-buffered)
  bool blitAll_ = true;        // the window framebuffer must be filled whole
  bool fboDirty_ = true;
  SubBufferPresenter subBuffer_;    // shows part of the window, where GLX can
  uint32_t contentsLost_ = 0;       // the window's count when it was last shown whole
  bool windowImageHolds_ = false;   // the window image holds the picture last presented
  bool backBufferHolds_ = false;    // so does the window's back buffer
  struct {
    GLint scale, offset, texture, hasTexture, colourOp, alphaOp, factor, specular, alphaFunc, alphaRef;
  } du_{};
  struct {
    GLint source, destination, image, ramp, gamma;
  } pu_{};
};

bool DeviceImpl::Initialise() {
  if (!ctx_->MakeCurrent()) return false;
  GlApi& gl = ctx_->api;
  drawProgram_ = Compile(gl, kDrawVertexShader, kDrawFragmentShader);
  presentProgram_ = Compile(gl, kPresentVertexShader, kPresentFragmentShader);
  if (drawProgram_ == 0 || presentProgram_ == 0) return false;
  du_.scale = gl.GetUniformLocation(drawProgram_, "uScale");
  du_.offset = gl.GetUniformLocation(drawProgram_, "uOffset");
  du_.texture = gl.GetUniformLocation(drawProgram_, "uTexture");
  du_.hasTexture = gl.GetUniformLocation(drawProgram_, "uHasTexture");
  du_.colourOp = gl.GetUniformLocation(drawProgram_, "uColourOp");
  du_.alphaOp = gl.GetUniformLocation(drawProgram_, "uAlphaOp");
  du_.factor = gl.GetUniformLocation(drawProgram_, "uFactor");
  du_.specular = gl.GetUniformLocation(drawProgram_, "uSpecular");
  du_.alphaFunc = gl.GetUniformLocation(drawProgram_, "uAlphaFunc");
  du_.alphaRef = gl.GetUniformLocation(drawProgram_, "uAlphaRef");
  pu_.source = gl.GetUniformLocation(presentProgram_, "uSource");
  pu_.destination = gl.GetUniformLocation(presentProgram_, "uDestination");
  pu_.image = gl.GetUniformLocation(presentProgram_, "uImage");
  pu_.ramp = gl.GetUniformLocation(presentProgram_, "uRamp");
  pu_.gamma = gl.GetUniformLocation(presentProgram_, "uGamma");

  gl.GenVertexArrays(1, &vao_);
  gl.GenBuffers(1, &upBuffer_);
  gl.GenFramebuffers(1, &renderFbo_);
  gl.GenFramebuffers(1, &blitReadFbo_);
  gl.GenFramebuffers(1, &blitDrawFbo_);
  gl.GenFramebuffers(1, &windowFbo_);
  gl.GenSamplers(1, &sampler_);
  gl.GenSamplers(1, &presentSampler_);
  gl.SamplerParameteri(presentSampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.SamplerParameteri(presentSampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

  gl.GenTextures(1, &rampTexture_);
  gl.BindTexture(GL_TEXTURE_2D, rampTexture_);
  gl.TexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA16, 256, 1);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  gl.BindTexture(GL_TEXTURE_2D, 0);
  for (int i = 0; i < 256; ++i) {
    const uint16_t v = static_cast<uint16_t>(i * 257);
    gamma_.red[i] = gamma_.green[i] = gamma_.blue[i] = v;
  }

  // Depth 0..1 as Direct3D has it; surfaces keep y down (no flip).
  gl.ClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
  gl.Enable(GL_DEPTH_CLAMP);

  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  GLint doubleBuffered = 1;
  gl.GetIntegerv(GL_DOUBLEBUFFER, &doubleBuffered);
  defaultKeeps_ = doubleBuffered == 0;
  if (!defaultKeeps_) subBuffer_.Open(ctx_->window);

  SDL_GL_SetSwapInterval(params_.presentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
  if (!CreateSwapChain()) return false;
  ResetStates();
  return gl.GetError() == GL_NO_ERROR;
}

bool DeviceImpl::CreateSwapChain() {
  SurfaceDesc d;
  d.format = params_.backBufferFormat;
  d.type = D3DRTYPE_SURFACE;
  d.usage = D3DUSAGE_RENDERTARGET;
  d.pool = D3DPOOL_DEFAULT;
  d.width = params_.backBufferWidth;
  d.height = params_.backBufferHeight;
  const bool lockable = (params_.flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
  backBuffer_ = new SurfaceImpl(ctx_, SurfaceImpl::Kind::BackBuffer, d, FindColourFormat(d.format), lockable);
  backBuffer_->Bind();
  backBuffer_->Release();  // the device's binding alone keeps it
  if (!backBuffer_->CreateGpu()) return false;
  if (params_.enableAutoDepthStencil) {
    SurfaceDesc z = d;
    z.format = params_.autoDepthStencilFormat;
    z.usage = D3DUSAGE_DEPTHSTENCIL;
    autoDepth_ = new SurfaceImpl(ctx_, SurfaceImpl::Kind::BackBuffer, z, FindDepthFormat(z.format), false);
    autoDepth_->Bind();
    autoDepth_->Release();
    if (!autoDepth_->CreateGpu()) return false;
  }
  renderTarget_ = backBuffer_;
  renderTarget_->Bind();
  depthStencil_ = autoDepth_;
  if (depthStencil_) depthStencil_->Bind();
  fboDirty_ = true;
  composeAll_ = true;
  blitAll_ = true;
  return true;
}

void DeviceImpl::ReleaseSwapChain() {
  if (renderTarget_) renderTarget_->Unbind();
  if (depthStencil_) depthStencil_->Unbind();
  renderTarget_ = depthStencil_ = nullptr;
  if (backBuffer_) backBuffer_->Unbind();
  if (autoDepth_) autoDepth_->Unbind();
  backBuffer_ = autoDepth_ = nullptr;
}

void DeviceImpl::ResetStates() {
  rs_.fill(0);
  rs_[D3DRS_ZENABLE] = params_.enableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
  rs_[D3DRS_FILLMODE] = D3DFILL_SOLID;
  rs_[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  rs_[D3DRS_ZWRITEENABLE] = 1;
  rs_[D3DRS_LASTPIXEL] = 1;
  rs_[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  rs_[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  rs_[D3DRS_CULLMODE] = D3DCULL_CCW;
  rs_[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  rs_[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  rs_[D3DRS_FOGEND] = FloatBits(1.0f);
  rs_[D3DRS_FOGDENSITY] = FloatBits(1.0f);
  rs_[D3DRS_STENCILFAIL] = rs_[D3DRS_STENCILZFAIL] = rs_[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs_[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
  rs_[D3DRS_STENCILMASK] = rs_[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
  rs_[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
  rs_[D3DRS_CLIPPING] = 1;
  rs_[D3DRS_LIGHTING] = 1;
  rs_[D3DRS_COLORVERTEX] = 1;
  rs_[D3DRS_LOCALVIEWER] = 1;
  rs_[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  rs_[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  rs_[D3DRS_POINTSIZE] = FloatBits(1.0f);
  rs_[D3DRS_POINTSIZE_MIN] = FloatBits(1.0f);
  rs_[D3DRS_POINTSCALE_A] = FloatBits(1.0f);
  rs_[D3DRS_MULTISAMPLEANTIALIAS] = 1;
  rs_[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFFu;
  rs_[D3DRS_POINTSIZE_MAX] = FloatBits(64.0f);
  rs_[D3DRS_COLORWRITEENABLE] = rs_[D3DRS_COLORWRITEENABLE1] = rs_[D3DRS_COLORWRITEENABLE2] =
      rs_[D3DRS_COLORWRITEENABLE3] = 0xF;
  rs_[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
  rs_[D3DRS_POSITIONDEGREE] = 3;
  rs_[D3DRS_NORMALDEGREE] = 1;
  rs_[D3DRS_MINTESSELLATIONLEVEL] = FloatBits(1.0f);
  rs_[D3DRS_MAXTESSELLATIONLEVEL] = FloatBits(1.0f);
  rs_[D3DRS_ADAPTIVETESS_Z] = FloatBits(1.0f);
  rs_[D3DRS_CCW_STENCILFAIL] = rs_[D3DRS_CCW_STENCILZFAIL] = rs_[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs_[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
  rs_[D3DRS_BLENDFACTOR] = 0xFFFFFFFFu;
  rs_[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
  rs_[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
  rs_[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;

  for (auto& s : ss_) {
    s.fill(0);
    s[D3DSAMP_ADDRESSU] = s[D3DSAMP_ADDRESSV] = s[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    s[D3DSAMP_MAGFILTER] = s[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    s[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    s[D3DSAMP_MAXANISOTROPY] = 1;
  }
  for (uint32_t i = 0; i < kTextureStageCount; ++i) {
    auto& t = tss_[i];
    t.fill(0);
    t[D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    t[D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    t[D3DTSS_TEXCOORDINDEX] = i;
    t[D3DTSS_COLORARG0] = t[D3DTSS_ALPHAARG0] = t[D3DTSS_RESULTARG] = D3DTA_CURRENT;
  }
  for (auto& t : textures_) {
    if (t) t->Unbind();
    t = nullptr;
  }
  if (stream_) stream_->Unbind();
  stream_ = nullptr;
  streamOffset_ = streamStride_ = 0;
  fvf_ = 0;
  viewport_ = Viewport{0, 0, params_.backBufferWidth, params_.backBufferHeight, 0.0f, 1.0f};
}

void DeviceImpl::Teardown() {
  ResetStates();
  ReleaseSwapChain();
  if (ctx_->MakeCurrent()) {
    GlApi& gl = ctx_->api;
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.UseProgram(0);
    gl.BindVertexArray(0);
    gl.DeleteProgram(drawProgram_);
    gl.DeleteProgram(presentProgram_);
    gl.DeleteVertexArrays(1, &vao_);
    gl.DeleteBuffers(1, &upBuffer_);
    const GLuint fbos[] = {renderFbo_, blitReadFbo_, blitDrawFbo_, windowFbo_};
    gl.DeleteFramebuffers(4, fbos);
    const GLuint textures[] = {windowTexture_, rampTexture_};
    gl.DeleteTextures(2, textures);
    const GLuint samplers[] = {sampler_, presentSampler_};
    gl.DeleteSamplers(2, samplers);
  }
  ctx_->deviceAlive = false;
}

Result DeviceImpl::GetDeviceCaps(Caps* caps) {
  if (caps == nullptr) return D3DERR_INVALIDCALL;
  *caps = AdapterCaps();
  return D3D_OK;
}

Result DeviceImpl::Reset(PresentParameters* parameters) {
  TraceRecord t{TraceCall::Reset};
  if (parameters == nullptr || ctx_->defaultPoolResources > 0) return Record(t, D3DERR_INVALIDCALL);
  if (Loss().lost && !Loss().resettable) return Record(t, D3DERR_DEVICELOST);
  PresentParameters p = *parameters;
  if (p.deviceWindow == 0) p.deviceWindow = params_.deviceWindow;
  if (p.deviceWindow != params_.deviceWindow) return Record(t, D3DERR_INVALIDCALL);
  if (p.windowed) {
    window::Rect client;
    window::GetClientRect(ctx_->handle, &client);
    if (p.backBufferWidth == 0) p.backBufferWidth = static_cast<uint32_t>(std::max(1, client.right));
    if (p.backBufferHeight == 0) p.backBufferHeight = static_cast<uint32_t>(std::max(1, client.bottom));
    if (p.backBufferFormat == D3DFMT_UNKNOWN) p.backBufferFormat = desktop_.format;
  }
  if (p.backBufferCount == 0) p.backBufferCount = 1;
  if (FindColourFormat(p.backBufferFormat) == nullptr || p.backBufferWidth == 0 || p.backBufferHeight == 0 ||
      p.backBufferCount > 3 || p.multiSampleType != D3DMULTISAMPLE_NONE ||
      (p.enableAutoDepthStencil && FindDepthFormat(p.autoDepthStencilFormat) == nullptr)) {
    return Record(t, D3DERR_INVALIDCALL);
  }
  ResetStates();
  ReleaseSwapChain();
  params_ = p;
  *parameters = p;
  SDL_SetWindowFullscreen(ctx_->window, p.windowed ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  if (ctx_->MakeCurrent()) SDL_GL_SetSwapInterval(p.presentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
  if (!CreateSwapChain()) return Record(t, D3DERR_NOTAVAILABLE);
  ResetStates();
  inScene_ = false;
  if (Loss().lost) Loss() = LossState{};
  return Record(t, D3D_OK);
}

// ---- Resources ----------------------------------------------------------------

Result DeviceImpl::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                                 uint32_t pool, Texture** texture) {
  if (texture == nullptr) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  const FormatInfo* fmt = FindColourFormat(format);
  if (width == 0 || height == 0 || width > 16384 || height > 16384) return D3DERR_INVALIDCALL;
  if (fmt == nullptr) return D3DERR_INVALIDCALL;
  if (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  if (usage & D3DUSAGE_DEPTHSTENCIL) return D3DERR_INVALIDCALL;
  auto* t = new TextureImpl(ctx_, width, height, levels, usage, fmt, pool);
  if (!t->Create()) {
    t->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *texture = t;
  return D3D_OK;
}

Result DeviceImpl::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                                      VertexBuffer** buffer) {
  if (buffer == nullptr) return D3DERR_INVALIDCALL;
  *buffer = nullptr;
  if (length == 0 || pool > D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
  if (fvf != 0 && length < FvfVertexSize(fvf)) return D3DERR_INVALIDCALL;
  auto* b = new VertexBufferImpl(ctx_, length, usage, fvf, pool);
  if (!b->Create()) {
    b->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *buffer = b;
  return D3D_OK;
}

namespace {

// A render target or depth surface of the device: both live on the GPU only
// until a lock asks for their pixels.
Result CreateGpuSurface(const std::shared_ptr<Context>& ctx, SurfaceImpl::Kind kind, uint32_t usage,
                        const FormatInfo* fmt, Format format, uint32_t width, uint32_t height, uint32_t multiSample,
                        bool lockable, Surface** surface) {
  if (surface == nullptr) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (fmt == nullptr || width == 0 || height == 0 || width > 16384 || height > 16384) return D3DERR_INVALIDCALL;
  if (multiSample != D3DMULTISAMPLE_NONE) return D3DERR_NOTAVAILABLE;
  SurfaceDesc d;
  d.format = format;
  d.usage = usage;
  d.pool = D3DPOOL_DEFAULT;
  d.width = width;
  d.height = height;
  auto* s = new SurfaceImpl(ctx, kind, d, fmt, lockable);
  if (!s->CreateGpu()) {
    s->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *surface = s;
  return D3D_OK;
}

}  // namespace

Result DeviceImpl::CreateRenderTarget(uint32_t width, uint32_t height, Format format, uint32_t multiSample,
                                      uint32_t, bool lockable, Surface** surface) {
  return CreateGpuSurface(ctx_, SurfaceImpl::Kind::RenderTarget, D3DUSAGE_RENDERTARGET, FindColourFormat(format),
                          format, width, height, multiSample, lockable, surface);
}

Result DeviceImpl::CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, uint32_t multiSample,
                                             uint32_t, bool, Surface** surface) {
  return CreateGpuSurface(ctx_, SurfaceImpl::Kind::DepthStencil, D3DUSAGE_DEPTHSTENCIL, FindDepthFormat(format),
                          format, width, height, multiSample, false, surface);
}

Result DeviceImpl::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, uint32_t pool,
                                               Surface** surface) {
  if (surface == nullptr) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  const FormatInfo* fmt = FindColourFormat(format);
  if (fmt == nullptr || width == 0 || height == 0 || width > 16384 || height > 16384) return D3DERR_INVALIDCALL;
  if (pool == D3DPOOL_MANAGED || pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  SurfaceDesc d;
  d.format = format;
  d.pool = pool;
  d.width = width;
  d.height = height;
  auto* s = new SurfaceImpl(pool == D3DPOOL_DEFAULT ? ctx_ : nullptr, SurfaceImpl::Kind::Plain, d, fmt, true);
  if (pool == D3DPOOL_DEFAULT ? !s->CreateGpu() : !s->AllocateCpu()) {
    s->Release();
    return pool == D3DPOOL_DEFAULT ? D3DERR_OUTOFVIDEOMEMORY : E_OUTOFMEMORY;
  }
  *surface = s;
  return D3D_OK;
}

// ---- Targets --------------------------------------------------------------------

Result DeviceImpl::SetRenderTarget(uint32_t index, Surface* surface) {
  TraceRecord t{TraceCall::SetRenderTarget};
  t.stage = index;
  t.object = surface;
  SurfaceImpl* s = Own(surface);
  if (index != 0 || s == nullptr || !s->gpu() || !s->renderTarget() || s->fmt() == nullptr || !s->fmt()->colour) {
    return Record(t, D3DERR_INVALIDCALL);
  }
  s->Bind();
  if (renderTarget_) renderTarget_->Unbind();
  renderTarget_ = s;
  viewport_ = Viewport{0, 0, s->desc().width, s->desc().height, 0.0f, 1.0f};
  fboDirty_ = true;
  return Record(t, D3D_OK);
}

Result DeviceImpl::SetDepthStencilSurface(Surface* surface) {
  TraceRecord t{TraceCall::SetDepthStencilSurface};
  t.object = surface;
  SurfaceImpl* s = nullptr;
  if (surface != nullptr) {
    s = Own(surface);
    if (s == nullptr || s->fmt() == nullptr || !s->fmt()->depth || s->renderbuffer() == 0) {
      return Record(t, D3DERR_INVALIDCALL);
    }
    s->Bind();
  }
  if (depthStencil_) depthStencil_->Unbind();
  depthStencil_ = s;
  fboDirty_ = true;
  return Record(t, D3D_OK);
}

Result DeviceImpl::SetViewport(const Viewport* viewport) {
  TraceRecord t{TraceCall::SetViewport};
  if (viewport == nullptr || renderTarget_ == nullptr) return Record(t, D3DERR_INVALIDCALL);
  t.rect = Rect{static_cast<int32_t>(viewport->x), static_cast<int32_t>(viewport->y),
                static_cast<int32_t>(viewport->x + viewport->width),
                static_cast<int32_t>(viewport->y + viewport->height)};
  const uint64_t right = uint64_t{viewport->x} + viewport->width;
  const uint64_t bottom = uint64_t{viewport->y} + viewport->height;
  if (viewport->width == 0 || viewport->height == 0 || right > renderTarget_->desc().width ||
      bottom > renderTarget_->desc().height) {
    return Record(t, D3DERR_INVALIDCALL);
  }
  viewport_ = *viewport;
  return Record(t, D3D_OK);
}

void DeviceImpl::BindTarget() {
  GlApi& gl = ctx_->api;
  gl.BindFramebuffer(GL_FRAMEBUFFER, renderFbo_);
  if (!fboDirty_) return;
  gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                          renderTarget_ ? renderTarget_->texture() : 0, renderTarget_ ? renderTarget_->level() : 0);
  gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
  gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
  if (depthStencil_) {
    const GLenum attachment = depthStencil_->fmt()->stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, depthStencil_->renderbuffer());
  }
  fboDirty_ = false;
}

// ---- Clear ------------------------------------------------------------------------

Result DeviceImpl::Clear(uint32_t count, const Rect* rects, uint32_t flags, Colour colour, float z,
                         uint32_t stencil) {
  TraceRecord t{TraceCall::Clear};
  t.state = flags;
  t.value = colour;
  t.extra = count;
  if (rects != nullptr && count > 0) t.rect = rects[0];
  if ((flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0 || flags == 0 ||
      (count > 0) != (rects != nullptr) || renderTarget_ == nullptr) {
    return Record(t, D3DERR_INVALIDCALL);
  }
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && depthStencil_ == nullptr) {
    return Record(t, D3DERR_INVALIDCALL);
  }
  if ((flags & D3DCLEAR_STENCIL) && !depthStencil_->fmt()->stencil) return Record(t, D3DERR_INVALIDCALL);
  if (!ctx_->MakeCurrent()) return Record(t, D3DERR_INVALIDCALL);
  if ((flags & D3DCLEAR_TARGET) && renderTarget_->locked()) return Record(t, D3DERR_INVALIDCALL);

  const Rect vp{static_cast<int32_t>(viewport_.x), static_cast<int32_t>(viewport_.y),
                static_cast<int32_t>(viewport_.x + viewport_.width),
                static_cast<int32_t>(viewport_.y + viewport_.height)};
  std::vector<Rect> areas;
  if (count == 0) {
    areas.push_back(vp);
  } else {
    for (uint32_t i = 0; i < count; ++i) {
      Rect r;
      if (Intersect(rects[i], vp, &r)) areas.push_back(r);
    }
  }
  if (flags & D3DCLEAR_TARGET) {
    // A clear of the whole target makes pending CPU writes moot.
    const Rect all = renderTarget_->Bounds();
    const bool whole = areas.size() == 1 && areas[0].left <= all.left && areas[0].top <= all.top &&
                       areas[0].right >= all.right && areas[0].bottom >= all.bottom;
    if (whole) {
      renderTarget_->DiscardPending();
    } else {
      renderTarget_->FlushToGpu();
    }
  }
  GlApi& gl = ctx_->api;
  BindTarget();
  gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl.DepthMask(GL_TRUE);
  gl.StencilMask(0xFF);
  gl.ClearColor(static_cast<float>((colour >> 16) & 0xFF) / 255.0f, static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                static_cast<float>(colour & 0xFF) / 255.0f, static_cast<float>(colour >> 24) / 255.0f);
  gl.ClearDepth(std::clamp(z, 0.0f, 1.0f));
  gl.ClearStencil(static_cast<GLint>(stencil & 0xFF));
  GLbitfield mask = 0;
  if (flags & D3DCLEAR_TARGET) mask |= GL_COLOR_BUFFER_BIT;
  if (flags & D3DCLEAR_ZBUFFER) mask |= GL_DEPTH_BUFFER_BIT;
  if (flags & D3DCLEAR_STENCIL) mask |= GL_STENCIL_BUFFER_BIT;
  gl.Enable(GL_SCISSOR_TEST);
  for (const Rect& r : areas) {
    gl.Scissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
    gl.Clear(mask);
    if (flags & D3DCLEAR_TARGET) renderTarget_->GpuWrote(r);
  }
  gl.Disable(GL_SCISSOR_TEST);
  return Record(t, D3D_OK);
}

// ---- Drawing --------------------------------------------------------------------------

Result DeviceImpl::SetTexture(uint32_t stage, Texture* texture) {
  TraceRecord t{TraceCall::SetTexture};
  t.stage = stage;
  t.object = texture;
  auto* impl = static_cast<TextureImpl*>(texture);
  if (stage >= kTextureStageCount || (impl != nullptr && impl->ctx() != ctx_.get())) {
    return Record(t, D3DERR_INVALIDCALL);
  }
  if (impl) impl->Bind();
  if (textures_[stage]) textures_[stage]->Unbind();
  textures_[stage] = impl;
  return Record(t, D3D_OK);
}

Result DeviceImpl::SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) {
  TraceRecord t{TraceCall::SetStreamSource};
  t.stage = stream;
  t.value = offset;
  t.extra = stride;
  t.object = buffer;
  auto* impl = static_cast<VertexBufferImpl*>(buffer);
  if (stream != 0 || (impl != nullptr && impl->ctx() != ctx_.get())) return Record(t, D3DERR_INVALIDCALL);
  if (impl) impl->Bind();
  if (stream_) stream_->Unbind();
  stream_ = impl;
  streamOffset_ = offset;
  streamStride_ = stride;
  return Record(t, D3D_OK);
}

void DeviceImpl::ApplyDrawState(uint32_t type, const FvfLayout& layout, uintptr_t base, uint32_t stride) {
  GlApi& gl = ctx_->api;
  const uint32_t w = renderTarget_->desc().width, h = renderTarget_->desc().height;
  gl.Viewport(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
  gl.Disable(GL_SCISSOR_TEST);

  // Depth
  if (depthStencil_ != nullptr && rs_[D3DRS_ZENABLE] != D3DZB_FALSE) {
    gl.Enable(GL_DEPTH_TEST);
    gl.DepthFunc(CompareFunc(rs_[D3DRS_ZFUNC]));
  } else {
    gl.Disable(GL_DEPTH_TEST);
  }
  gl.DepthMask(rs_[D3DRS_ZWRITEENABLE] != 0 ? GL_TRUE : GL_FALSE);

  // Blending
  if (rs_[D3DRS_ALPHABLENDENABLE] != 0) {
    gl.Enable(GL_BLEND);
    auto factors = [](uint32_t src, uint32_t dst, GLenum* s, GLenum* d) {
      if (src == D3DBLEND_BOTHSRCALPHA) {
        *s = GL_SRC_ALPHA;
        *d = GL_ONE_MINUS_SRC_ALPHA;
      } else if (src == D3DBLEND_BOTHINVSRCALPHA) {
        *s = GL_ONE_MINUS_SRC_ALPHA;
        *d = GL_SRC_ALPHA;
      } else {
        *s = BlendFactor(src);
        *d = BlendFactor(dst);
      }
    };
    GLenum cs, cd, as, ad;
    factors(rs_[D3DRS_SRCBLEND], rs_[D3DRS_DESTBLEND], &cs, &cd);
    if (rs_[D3DRS_SEPARATEALPHABLENDENABLE] != 0) {
      factors(rs_[D3DRS_SRCBLENDALPHA], rs_[D3DRS_DESTBLENDALPHA], &as, &ad);
    } else {
      as = cs;
      ad = cd;
    }
    gl.BlendFuncSeparate(cs, cd, as, ad);
    const GLenum opColour = BlendOp(rs_[D3DRS_BLENDOP]);
    const GLenum opAlpha = rs_[D3DRS_SEPARATEALPHABLENDENABLE] != 0 ? BlendOp(rs_[D3DRS_BLENDOPALPHA]) : opColour;
    gl.BlendEquationSeparate(opColour, opAlpha);
    const uint32_t f = rs_[D3DRS_BLENDFACTOR];
    gl.BlendColor(static_cast<float>((f >> 16) & 0xFF) / 255.0f, static_cast<float>((f >> 8) & 0xFF) / 255.0f,
                  static_cast<float>(f & 0xFF) / 255.0f, static_cast<float>(f >> 24) / 255.0f);
  } else {
    gl.Disable(GL_BLEND);
  }

  // Faces: surfaces are not flipped, so a triangle that is clockwise on the
  // screen (y down) is counter-clockwise in GL's window coordinates.
  gl.FrontFace(GL_CCW);
  switch (rs_[D3DRS_CULLMODE]) {
    case D3DCULL_CW:
      gl.Enable(GL_CULL_FACE);
      gl.CullFace(GL_FRONT);
      break;
    case D3DCULL_CCW:
      gl.Enable(GL_CULL_FACE);
      gl.CullFace(GL_BACK);
      break;
    default:
      gl.Disable(GL_CULL_FACE);
      break;
  }
  switch (rs_[D3DRS_FILLMODE]) {
    case D3DFILL_POINT: gl.PolygonMode(GL_FRONT_AND_BACK, GL_POINT); break;
    case D3DFILL_WIREFRAME: gl.PolygonMode(GL_FRONT_AND_BACK, GL_LINE); break;
    default: gl.PolygonMode(GL_FRONT_AND_BACK, GL_FILL); break;
  }
  const uint32_t cw = rs_[D3DRS_COLORWRITEENABLE];
  gl.ColorMask((cw & 1) != 0, (cw & 2) != 0, (cw & 4) != 0, (cw & 8) != 0);

  // Stencil (clockwise faces are GL's front faces)
  if (depthStencil_ != nullptr && depthStencil_->fmt()->stencil && rs_[D3DRS_STENCILENABLE] != 0) {
    gl.Enable(GL_STENCIL_TEST);
    const GLint ref = static_cast<GLint>(rs_[D3DRS_STENCILREF] & 0xFF);
    const GLuint mask = rs_[D3DRS_STENCILMASK];
    const bool twoSided = rs_[D3DRS_TWOSIDEDSTENCILMODE] != 0;
    gl.StencilFuncSeparate(GL_FRONT, CompareFunc(rs_[D3DRS_STENCILFUNC]), ref, mask);
    gl.StencilOpSeparate(GL_FRONT, StencilOp(rs_[D3DRS_STENCILFAIL]), StencilOp(rs_[D3DRS_STENCILZFAIL]),
                         StencilOp(rs_[D3DRS_STENCILPASS]));
    const uint32_t backFunc = twoSided ? rs_[D3DRS_CCW_STENCILFUNC] : rs_[D3DRS_STENCILFUNC];
    gl.StencilFuncSeparate(GL_BACK, CompareFunc(backFunc), ref, mask);
    gl.StencilOpSeparate(GL_BACK, StencilOp(twoSided ? rs_[D3DRS_CCW_STENCILFAIL] : rs_[D3DRS_STENCILFAIL]),
                         StencilOp(twoSided ? rs_[D3DRS_CCW_STENCILZFAIL] : rs_[D3DRS_STENCILZFAIL]),
                         StencilOp(twoSided ? rs_[D3DRS_CCW_STENCILPASS] : rs_[D3DRS_STENCILPASS]));
    gl.StencilMask(rs_[D3DRS_STENCILWRITEMASK]);
  } else {
    gl.Disable(GL_STENCIL_TEST);
  }

  // Program and stage 0
  gl.UseProgram(drawProgram_);
  gl.Uniform2f(du_.scale, 2.0f / static_cast<float>(w), 2.0f / static_cast<float>(h));
  const bool line = type == D3DPT_LINELIST || type == D3DPT_LINESTRIP;
  const float nudge = line ? 1.0f / 128.0f : 0.0f;
  gl.Uniform2f(du_.offset, 0.5f + nudge, 0.5f + nudge);
  const auto& s0 = tss_[0];
  gl.Uniform3i(du_.colourOp, static_cast<GLint>(s0[D3DTSS_COLOROP]), static_cast<GLint>(s0[D3DTSS_COLORARG1]),
               static_cast<GLint>(s0[D3DTSS_COLORARG2]));
  gl.Uniform3i(du_.alphaOp, static_cast<GLint>(s0[D3DTSS_ALPHAOP]), static_cast<GLint>(s0[D3DTSS_ALPHAARG1]),
               static_cast<GLint>(s0[D3DTSS_ALPHAARG2]));
  const uint32_t tf = rs_[D3DRS_TEXTUREFACTOR];
  gl.Uniform4f(du_.factor, static_cast<float>((tf >> 16) & 0xFF) / 255.0f, static_cast<float>((tf >> 8) & 0xFF) / 255.0f,
               static_cast<float>(tf & 0xFF) / 255.0f, static_cast<float>(tf >> 24) / 255.0f);
  gl.Uniform1i(du_.specular, rs_[D3DRS_SPECULARENABLE] != 0 ? 1 : 0);
  gl.Uniform1i(du_.alphaFunc, rs_[D3DRS_ALPHATESTENABLE] != 0 ? static_cast<GLint>(rs_[D3DRS_ALPHAFUNC]) : 0);
  gl.Uniform1f(du_.alphaRef, static_cast<float>(rs_[D3DRS_ALPHAREF] & 0xFF));
  gl.Uniform1i(du_.texture, 0);
  gl.ActiveTexture(GL_TEXTURE0);
  TextureImpl* tex = textures_[0];
  gl.Uniform1i(du_.hasTexture, tex != nullptr ? 1 : 0);
  gl.BindTexture(GL_TEXTURE_2D, tex != nullptr ? tex->texture() : 0);
  if (tex != nullptr) {
    const auto& s = ss_[0];
    const bool linearMin = s[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
    GLenum minFilter = linearMin ? GL_LINEAR : GL_NEAREST;
    if (tex->levelCount() > 1 && s[D3DSAMP_MIPFILTER] == D3DTEXF_POINT) {
      minFilter = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    } else if (tex->levelCount() > 1 && s[D3DSAMP_MIPFILTER] >= D3DTEXF_LINEAR) {
      minFilter = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    }
    gl.SamplerParameteri(sampler_, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
    gl.SamplerParameteri(sampler_, GL_TEXTURE_MAG_FILTER,
                         s[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    gl.SamplerParameteri(sampler_, GL_TEXTURE_WRAP_S, static_cast<GLint>(AddressMode(s[D3DSAMP_ADDRESSU])));
    gl.SamplerParameteri(sampler_, GL_TEXTURE_WRAP_T, static_cast<GLint>(AddressMode(s[D3DSAMP_ADDRESSV])));
    const uint32_t b = s[D3DSAMP_BORDERCOLOR];
    const float border[4] = {static_cast<float>((b >> 16) & 0xFF) / 255.0f,
                             static_cast<float>((b >> 8) & 0xFF) / 255.0f, static_cast<float>(b & 0xFF) / 255.0f,
                             static_cast<float>(b >> 24) / 255.0f};
    gl.SamplerParameterfv(sampler_, GL_TEXTURE_BORDER_COLOR, border);
    gl.SamplerParameterf(sampler_, GL_TEXTURE_LOD_BIAS, BitsFloat(s[D3DSAMP_MIPMAPLODBIAS]));
    gl.BindSampler(0, sampler_);
  } else {
    gl.BindSampler(0, 0);
  }

  // Vertex attributes
  gl.BindVertexArray(vao_);
  const auto* at = reinterpret_cast<const void*>(base);
  gl.VertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(stride), at);
  gl.EnableVertexAttribArray(0);
  auto optional = [&](GLuint index, int32_t offset, GLint size, GLenum type, GLboolean norm, float d0, float d1,
                      float d2, float d3) {
    if (offset >= 0) {
      gl.VertexAttribPointer(index, size, type, norm, static_cast<GLsizei>(stride),
                             reinterpret_cast<const void*>(base + static_cast<uintptr_t>(offset)));
      gl.EnableVertexAttribArray(index);
    } else {
      gl.DisableVertexAttribArray(index);
      gl.VertexAttrib4f(index, d0, d1, d2, d3);
    }
  };
  optional(1, layout.diffuse, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 1.0f, 1.0f, 1.0f, 1.0f);
  optional(2, layout.specular, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 0.0f, 0.0f, 0.0f, 0.0f);
  const uint32_t set = s0[D3DTSS_TEXCOORDINDEX] & 0xFFFF;
  const int32_t texOffset = set < 8 ? layout.texCoord[set] : -1;
  optional(3, texOffset, texOffset >= 0 ? layout.texCoordFloats[set] : 2, GL_FLOAT, GL_FALSE, 0.0f, 0.0f, 0.0f,
           1.0f);
}

Result DeviceImpl::Draw(uint32_t type, uint32_t count, const FvfLayout& layout, GLuint buffer, uintptr_t offset,
                        uint32_t first, uint32_t stride, const uint8_t* firstVertex) {
  GlApi& gl = ctx_->api;
  renderTarget_->FlushToGpu();
  if (textures_[0] != nullptr) textures_[0]->FlushToGpu();
  BindTarget();
  gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
  ApplyDrawState(type, layout, offset, stride);
  gl.DrawArrays(PrimitiveMode(type), static_cast<GLint>(first), static_cast<GLsizei>(VertexCount(type, count)));
  gl.BindBuffer(GL_ARRAY_BUFFER, 0);
  const Rect all = renderTarget_->Bounds();
  renderTarget_->GpuWrote(layout.pretransformed ? PretransformedBounds(firstVertex, stride, VertexCount(type, count), all)
                                                : all);
  return D3D_OK;
}

Result DeviceImpl::DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) {
  TraceRecord t{TraceCall::DrawPrimitive};
  t.state = type;
  t.value = primitiveCount;
  t.extra = startVertex;
  t.fvf = fvf_;
  t.object = stream_;
  const uint64_t vertices = VertexCount(type, primitiveCount);
  const FvfLayout layout = ParseFvf(fvf_);
  if (vertices == 0 && type >= D3DPT_POINTLIST && type <= D3DPT_TRIANGLEFAN) return Record(t, D3D_OK);
  if (vertices == 0 || stream_ == nullptr || stream_->locked() || !layout.valid || !layout.pretransformed ||
      streamStride_ < layout.size || renderTarget_ == nullptr || renderTarget_->locked()) {
    return Record(t, D3DERR_INVALIDCALL);
  }
  const uint64_t end = uint64_t{streamOffset_} + (uint64_t{startVertex} + vertices) * streamStride_;
  if (end > stream_->size() + uint64_t{streamStride_} - layout.size) return Record(t, D3DERR_INVALIDCALL);
  if (!ctx_->MakeCurrent()) return Record(t, D3DERR_INVALIDCALL);
  const GLuint buffer = stream_->FlushToGpu();
  const uint8_t* firstVertex = stream_->data() + streamOffset_ + uint64_t{startVertex} * streamStride_;
  return Record(t, Draw(type, primitiveCount, layout, buffer, streamOffset_, startVertex, streamStride_, firstVertex));
}

Result DeviceImpl::DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* vertices, uint32_t stride) {
  TraceRecord t{TraceCall::DrawPrimitiveUP};
  t.state = type;
  t.value = primitiveCount;
  t.extra = stride;
  t.fvf = fvf_;
  const uint64_t count = VertexCount(type, primitiveCount);
  const FvfLayout layout = ParseFvf(fvf_);
  if (count == 0 && type >= D3DPT_POINTLIST && type <= D3DPT_TRIANGLEFAN) return Record(t, D3D_OK);
  if (count == 0 || vertices == nullptr || !layout.valid || !layout.pretransformed || stride < layout.size ||
      renderTarget_ == nullptr || renderTarget_->locked() || count * stride > 0x7FFFFFFF) {
    return Record(t, D3DERR_INVALIDCALL);
  }
  if (!ctx_->MakeCurrent()) return Record(t, D3DERR_INVALIDCALL);
  GlApi& gl = ctx_->api;
  gl.BindBuffer(GL_ARRAY_BUFFER, upBuffer_);
  gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * stride), vertices, GL_STREAM_DRAW);
  const Result r = Draw(type, primitiveCount, layout, upBuffer_, 0, 0, stride, static_cast<const uint8_t*>(vertices));
  // As after every draw from caller memory, stream 0 is unset.
  if (stream_) stream_->Unbind();
  stream_ = nullptr;
  streamOffset_ = streamStride_ = 0;
  return Record(t, r);
}

// ---- Copies ------------------------------------------------------------------------

Result DeviceImpl::StretchRect(Surface* source, const Rect* sourceRect, Surface* destination,
                               const Rect* destinationRect, uint32_t filter) {
  TraceRecord t{TraceCall::StretchRect};
  t.state = filter;
  t.object = destination;
  SurfaceImpl* src = Own(source);
  SurfaceImpl* dst = Own(destination);
  if (src == nullptr || dst == nullptr || !src->gpu() || !dst->gpu() || src->texture() == 0 ||
      dst->texture() == 0 || !dst->renderTarget() || src->locked() || dst->locked() || filter > D3DTEXF_LINEAR) {
    return Record(t, D3DERR_INVALIDCALL);
  }
  const Rect sr = sourceRect ? *sourceRect : src->Bounds();
  const Rect dr = destinationRect ? *destinationRect : dst->Bounds();
  t.rect = dr;
  if (!RectInside(sr, src->Bounds()) || !RectInside(dr, dst->Bounds())) return Record(t, D3DERR_INVALIDCALL);
  if (!ctx_->MakeCurrent()) return Record(t, D3DERR_INVALIDCALL);
  GlApi& gl = ctx_->api;
  src->FlushToGpu();
  dst->FlushToGpu();
  GLuint readTexture = src->texture();
  GLint readLevel = src->level();
  Rect readRect = sr;
  GLuint temp = 0;
  Rect overlap;
  if (src == dst && Intersect(sr, dr, &overlap)) {
    // Same surface, overlapping: go through a copy of the source rectangle.
    gl.GenTextures(1, &temp);
    gl.BindTexture(GL_TEXTURE_2D, temp);
    gl.TexStorage2D(GL_TEXTURE_2D, 1, src->fmt()->internal, sr.right - sr.left, sr.bottom - sr.top);
    gl.BindTexture(GL_TEXTURE_2D, 0);
    gl.CopyImageSubData(src->texture(), GL_TEXTURE_2D, src->level(), sr.left, sr.top, 0, temp, GL_TEXTURE_2D, 0, 0,
                        0, 0, sr.right - sr.left, sr.bottom - sr.top, 1);
    readTexture = temp;
    readLevel = 0;
    readRect = Rect{0, 0, sr.right - sr.left, sr.bottom - sr.top};
  }
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, blitReadFbo_);
  gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, readTexture, readLevel);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, blitDrawFbo_);
  gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, dst->texture(), dst->level());
  gl.Disable(GL_SCISSOR_TEST);
  gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl.BlitFramebuffer(readRect.left, readRect.top, readRect.right, readRect.bottom, dr.left, dr.top, dr.right,
                     dr.bottom, GL_COLOR_BUFFER_BIT, filter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
  gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  if (temp != 0) gl.DeleteTextures(1, &temp);
  dst->GpuWrote(dr);
  return Record(t, D3D_OK);
}

Result DeviceImpl::GetRenderTargetData(Surface* renderTarget, Surface* destination) {
  SurfaceImpl* src = Own(renderTarget);
  SurfaceImpl* dst = Own(destination);
  if (src == nullptr || dst == nullptr || !src->gpu() || !dst->cpuOnly() || src->locked() || dst->locked() ||
      src->desc().width != dst->desc().width || src->desc().height != dst->desc().height ||
      src->desc().format != dst->desc().format || src->fmt() == nullptr || !src->fmt()->colour) {
    return D3DERR_INVALIDCALL;
  }
  src->FlushToGpu();
  if (!src->EnsureCpu() || !dst->AllocateCpu()) return E_OUTOFMEMORY;
  const size_t rowBytes = static_cast<size_t>(src->desc().width) * src->fmt()->bytes;
  for (uint32_t y = 0; y < src->desc().height; ++y) {
    std::memcpy(dst->store().data() + static_cast<size_t>(y) * dst->pitch(),
                src->store().data() + static_cast<size_t>(y) * src->pitch(), rowBytes);
  }
  return D3D_OK;
}

Result DeviceImpl::UpdateSurface(Surface* source, const Rect* sourceRect, Surface* destination,
                                 const int32_t* destinationPoint) {
  SurfaceImpl* src = Own(source);
  SurfaceImpl* dst = Own(destination);
  if (src == nullptr || dst == nullptr || !src->cpuOnly() || !dst->gpu() || dst->texture() == 0 ||
      src->locked() || dst->locked() || src->desc().format != dst->desc().format) {
    return D3DERR_INVALIDCALL;
  }
  const Rect sr = sourceRect ? *sourceRect : src->Bounds();
  const int32_t px = destinationPoint ? destinationPoint[0] : sr.left;
  const int32_t py = destinationPoint ? destinationPoint[1] : sr.top;
  const Rect dr{px, py, px + (sr.right - sr.left), py + (sr.bottom - sr.top)};
  if (!RectInside(sr, src->Bounds()) || !RectInside(dr, dst->Bounds())) return D3DERR_INVALIDCALL;
  if (!src->AllocateCpu() || !ctx_->MakeCurrent()) return D3DERR_INVALIDCALL;
  dst->FlushToGpu();
  GlApi& gl = ctx_->api;
  const FormatInfo* f = dst->fmt();
  gl.BindTexture(GL_TEXTURE_2D, dst->texture());
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(src->pitch() / f->bytes));
  gl.TexSubImage2D(GL_TEXTURE_2D, dst->level(), dr.left, dr.top, dr.right - dr.left, dr.bottom - dr.top, f->glFormat,
                   f->glType,
                   src->store().data() + static_cast<size_t>(sr.top) * src->pitch() +
                       static_cast<size_t>(sr.left) * f->bytes);
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  gl.BindTexture(GL_TEXTURE_2D, 0);
  dst->GpuWrote(dr);
  return D3D_OK;
}

// ---- Presentation ---------------------------------------------------------------------

bool DeviceImpl::EnsureWindowImage(int w, int h) {
  if (windowTexture_ != 0 && w == windowWidth_ && h == windowHeight_) return true;
  GlApi& gl = ctx_->api;
  if (windowTexture_ != 0) gl.DeleteTextures(1, &windowTexture_);
  gl.GenTextures(1, &windowTexture_);
  gl.BindTexture(GL_TEXTURE_2D, windowTexture_);
  gl.TexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, w, h);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  gl.ClearTexImage(windowTexture_, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  gl.BindTexture(GL_TEXTURE_2D, 0);
  gl.BindFramebuffer(GL_FRAMEBUFFER, windowFbo_);
  gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, windowTexture_, 0);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  windowWidth_ = w;
  windowHeight_ = h;
  composeAll_ = true;
  blitAll_ = true;
  return gl.GetError() == GL_NO_ERROR;
}

Result DeviceImpl::Present(const Rect* source, const Rect* destination, window::Handle overrideWindow,
                           const void* dirtyRegion) {
  TraceRecord t{TraceCall::Present};
  if (source) t.rect = *source;
  if (Loss().lost) return Record(t, D3DERR_DEVICELOST);
  if ((overrideWindow != 0 && overrideWindow != ctx_->handle) || dirtyRegion != nullptr || backBuffer_ == nullptr) {
    return Record(t, D3DERR_INVALIDCALL);
  }
  if (!ctx_->MakeCurrent()) return Record(t, D3DERR_INVALIDCALL);
  GlApi& gl = ctx_->api;
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(ctx_->window, &w, &h);
  if (w <= 0 || h <= 0) return Record(t, D3D_OK);  // nothing to show into (minimised)
  if (!EnsureWindowImage(w, h)) return Record(t, D3DERR_INVALIDCALL);

  backBuffer_->FlushToGpu();
  const Rect bb = backBuffer_->Bounds();
  const Rect sr = source ? *source : bb;
  const Rect dr = destination ? *destination : Rect{0, 0, w, h};
  if (!RectInside(sr, bb) || Empty(dr)) return Record(t, D3DERR_INVALIDCALL);
  const bool whole = source == nullptr && destination == nullptr;

  // Where GLX can show part of the window, the picture is composed straight
  // into the window's back buffer, which is never swapped and so keeps it;
  // otherwise into the window image, copied to the window and swapped.
  const bool direct = subBuffer_.Fits(w, h);
  bool& holds = direct ? backBufferHolds_ : windowImageHolds_;
  const uint32_t lost = window::ContentsLostCount(ctx_->handle);
  PresentInputs in;
  in.whole = whole;
  in.composeAll = composeAll_ || !holds;
  in.showAll = blitAll_ || lost != contentsLost_;
  in.showsPart = direct || defaultKeeps_;
  in.changed = &backBuffer_->changed;
  in.source = sr;
  in.destination = dr;
  in.window = Rect{0, 0, w, h};
  const PresentPlan plan = PlanPresent(in);

  if (!plan.compose.empty()) {
    // The window's own framebuffer runs bottom up, the window image top down.
    gl.BindFramebuffer(GL_FRAMEBUFFER, direct ? 0 : windowFbo_);
    gl.Viewport(0, 0, w, h);
    gl.Enable(GL_SCISSOR_TEST);
    gl.Disable(GL_BLEND);
    gl.Disable(GL_DEPTH_TEST);
    gl.Disable(GL_STENCIL_TEST);
    gl.Disable(GL_CULL_FACE);
    gl.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.UseProgram(presentProgram_);
    const float bw = static_cast<float>(bb.right), bh = static_cast<float>(bb.bottom);
    gl.Uniform4f(pu_.source, static_cast<float>(sr.left) / bw, static_cast<float>(sr.top) / bh,
                 static_cast<float>(sr.right) / bw, static_cast<float>(sr.bottom) / bh);
    const float fw = static_cast<float>(w), fh = static_cast<float>(h), flip = direct ? -1.0f : 1.0f;
    gl.Uniform4f(pu_.destination, static_cast<float>(dr.left) / fw * 2.0f - 1.0f,
                 flip * (static_cast<float>(dr.top) / fh * 2.0f - 1.0f), static_cast<float>(dr.right) / fw * 2.0f - 1.0f,
                 flip * (static_cast<float>(dr.bottom) / fh * 2.0f - 1.0f));
    gl.Uniform1i(pu_.image, 0);
    gl.Uniform1i(pu_.ramp, 1);
    gl.Uniform1i(pu_.gamma, gammaIdentity_ ? 0 : 1);
    const bool sameSize = (sr.right - sr.left) == (dr.right - dr.left) && (sr.bottom - sr.top) == (dr.bottom - dr.top);
    gl.SamplerParameteri(presentSampler_, GL_TEXTURE_MIN_FILTER, sameSize ? GL_NEAREST : GL_LINEAR);
    gl.SamplerParameteri(presentSampler_, GL_TEXTURE_MAG_FILTER, sameSize ? GL_NEAREST : GL_LINEAR);
    gl.ActiveTexture(GL_TEXTURE1);
    gl.BindTexture(GL_TEXTURE_2D, rampTexture_);
    gl.BindSampler(1, 0);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, backBuffer_->texture());
    gl.BindSampler(0, presentSampler_);
    gl.BindVertexArray(vao_);
    for (const Rect& r : plan.compose.rects) {
      gl.Scissor(r.left, direct ? h - r.bottom : r.top, r.right - r.left, r.bottom - r.top);
      gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    gl.BindSampler(0, 0);
    gl.Disable(GL_SCISSOR_TEST);
  }

  if (direct) {
    for (const Rect& r : plan.show.rects) subBuffer_.Show(r);
  } else {
    // The window image to the window (flipped). Where the window keeps what
    // it showed, only the changed part goes over.
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, windowFbo_);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    for (const Rect& r : plan.show.rects) {
      gl.BlitFramebuffer(r.left, r.top, r.right, r.bottom, r.left, h - r.top, r.right, h - r.bottom,
                         GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    SDL_GL_SwapWindow(ctx_->window);
    subBuffer_.Swapped();
    backBufferHolds_ = false;  // a swap leaves it undefined
  }
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  fboDirty_ = true;
  blitAll_ = false;
  contentsLost_ = lost;
  (direct ? windowImageHolds_ : backBufferHolds_) = false;  // it missed what was composed now
  if (whole) {
    holds = true;
    composeAll_ = false;
    backBuffer_->changed.clear();
  }
  return Record(t, D3D_OK);
}

Result DeviceImpl::GetFrontBufferData(uint32_t swapChain, Surface* destination) {
  SurfaceImpl* dst = Own(destination);
  if (swapChain != 0 || dst == nullptr || !dst->cpuOnly() || dst->desc().format != D3DFMT_A8R8G8B8 ||
      dst->locked() || windowTexture_ == 0 || dst->desc().width < static_cast<uint32_t>(windowWidth_) ||
      dst->desc().height < static_cast<uint32_t>(windowHeight_)) {
    return D3DERR_INVALIDCALL;
  }
  if (!dst->AllocateCpu() || !ctx_->MakeCurrent()) return D3DERR_INVALIDCALL;
  GlApi& gl = ctx_->api;
  gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl.PixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(dst->pitch() / 4));
  if (windowImageHolds_ || !backBufferHolds_) {
    gl.BindTexture(GL_TEXTURE_2D, windowTexture_);
    gl.GetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, dst->store().data());
    gl.BindTexture(GL_TEXTURE_2D, 0);
  } else {
    // Composed straight into the window's back buffer, whose rows run bottom up.
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl.ReadBuffer(GL_BACK);
    gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
    std::vector<uint32_t> rows(static_cast<size_t>(windowWidth_) * windowHeight_);
    gl.ReadPixels(0, 0, windowWidth_, windowHeight_, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, rows.data());
    for (int y = 0; y < windowHeight_; ++y) {
      std::memcpy(dst->store().data() + static_cast<size_t>(y) * dst->pitch(),
                  &rows[static_cast<size_t>(windowHeight_ - 1 - y) * windowWidth_], static_cast<size_t>(windowWidth_) * 4);
    }
  }
  gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
  for (int y = 0; y < windowHeight_; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(dst->store().data() + static_cast<size_t>(y) * dst->pitch());
    for (int x = 0; x < windowWidth_; ++x) row[x] |= 0xFF000000u;
  }
  return D3D_OK;
}

void DeviceImpl::SetGammaRamp(uint32_t swapChain, uint32_t, const GammaRamp* ramp) {
  TraceRecord t{TraceCall::SetGammaRamp};
  if (ramp == nullptr || swapChain != 0) {
    Record(t, D3DERR_INVALIDCALL);
    return;
  }
  gamma_ = *ramp;
  gammaIdentity_ = true;
  std::vector<uint16_t> texels(256 * 4);
  for (int i = 0; i < 256; ++i) {
    const uint16_t identity = static_cast<uint16_t>(i * 257);
    if (ramp->red[i] != identity || ramp->green[i] != identity || ramp->blue[i] != identity) gammaIdentity_ = false;
    texels[static_cast<size_t>(i) * 4 + 0] = ramp->red[i];
    texels[static_cast<size_t>(i) * 4 + 1] = ramp->green[i];
    texels[static_cast<size_t>(i) * 4 + 2] = ramp->blue[i];
    texels[static_cast<size_t>(i) * 4 + 3] = 0xFFFF;
  }
  if (ctx_->MakeCurrent()) {
    GlApi& gl = ctx_->api;
    gl.BindTexture(GL_TEXTURE_2D, rampTexture_);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 256, 1, GL_RGBA, GL_UNSIGNED_SHORT, texels.data());
    gl.BindTexture(GL_TEXTURE_2D, 0);
  }
  composeAll_ = true;
  Record(t, D3D_OK);
}

}  // namespace

Result CreateDeviceOn(window::Handle handle, uint32_t behaviourFlags, PresentParameters* parameters,
                      const DisplayMode& desktop, const std::vector<DisplayMode>&, Device** device) {
  auto ctx = std::make_shared<Context>();
  ctx->handle = handle;
  ctx->window = window::SdlWindowOf(handle);
  if (ctx->window == nullptr) return D3DERR_INVALIDCALL;
  if (!(SDL_GetWindowFlags(ctx->window) & SDL_WINDOW_OPENGL)) return D3DERR_NOTAVAILABLE;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  ctx->gl = SDL_GL_CreateContext(ctx->window);
  if (ctx->gl == nullptr) return D3DERR_NOTAVAILABLE;
  if (!ctx->MakeCurrent() || !ctx->api.Load()) return D3DERR_NOTAVAILABLE;
  SDL_SetWindowFullscreen(ctx->window, parameters->windowed ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  auto* d = new DeviceImpl(ctx, *parameters, desktop, behaviourFlags);
  if (!d->Initialise()) {
    d->Release();
    return D3DERR_NOTAVAILABLE;
  }
  *device = d;
  return D3D_OK;
}

}  // namespace platform::gfx::detail
