// The device: states, clears, drawing, surface copies, presentation and the
// call trace.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/gfx/device/draw.h"
#include "platform/gfx/device/present_region.h"
#include "platform/gfx/device/stretch.h"
#include "platform/gfx/ffp/ffp.h"
#include "platform/gfx/gl/state_cache.h"
#include "platform/gfx/gl/stream_ring.h"
#include "platform/gfx/resources/resources.h"
#include "platform/gfx/shader/shader_object.h"
#include "platform/gfx/state/state.h"
#include "platform/os/trace.h"
#include "platform/window/window_shared.h"

namespace platform::gfx::detail {
namespace {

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

// Textures live in the default or managed pool; render targets in the
// default pool only; no texture is a depth surface.
bool TexturePoolAllowed(uint32_t usage, uint32_t pool) {
  if (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED) return false;
  if ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT) return false;
  return (usage & D3DUSAGE_DEPTHSTENCIL) == 0;
}

// Right and bottom edges are exclusive, so a rectangle may end exactly on the bounds: 0,0,640,480
// lies inside a 640 x 480 surface, while a right edge of 641 does not. An empty rectangle is
// refused wherever it lies, so callers need no extra test for one.
bool RectInside(const Rect& r, const Rect& bounds) {
  return !Empty(r) && r.left >= bounds.left && r.top >= bounds.top && r.right <= bounds.right &&
         r.bottom <= bounds.bottom;
}

// Setters store what they are given in state_ or in a binding slot and mark the StateGroup that
// changed; the GL learns of it in PrepareDraw, at the next draw. Two flags carry news between
// methods: glStale_ says GL state was set behind cache_, and fboDirty_ says the attachments of
// renderFbo_ no longer match the targets. Code here that touches GL state a draw relies on must
// set the matching flag. Resources in slots are held with Bind and Unbind, references handed to
// callers with AddRef and Release.
class DeviceImpl final : public Device {
  LiveToken<LiveKind::Device> live_;

 public:
  // Stores its arguments and makes no GL call. The object is of no use until Initialise has
  // returned true; if that fails the creator still has to Release it, which runs Teardown over
  // whatever was made.
  DeviceImpl(std::shared_ptr<Context> ctx, const PresentParameters& params, const DisplayMode& desktop,
             uint32_t behaviour)
      : ctx_(std::move(ctx)), params_(params), desktop_(desktop), behaviour_(behaviour) {}

  // Makes the GL objects, the swap chain and the default states, in that order. Called once,
  // straight after construction, by CreateDeviceOn.
  bool Initialise();

  // ---- Unknown ----
  uint32_t AddRef() override { return ++refs_; }
  // The count stays at zero once it gets there, so a Release that arrives while Teardown is
  // running neither wraps the count round nor deletes the device a second time.
  uint32_t Release() override {
    if (refs_ == 0) return 0;
    const uint32_t left = --refs_;
    if (left == 0) {
      // Runs while the members are still whole: it needs ctx_ and the GL owners, which the
      // destructor would take apart in member order and without making the context current.
      Teardown();
      delete this;
    }
    return left;
  }

  // ---- Device ----
  Result TestCooperativeLevel() override {
    // Loss() is state shared beyond this object. A lost device reports D3DERR_DEVICELOST until it
    // may be reset and D3DERR_DEVICENOTRESET from then on; a successful Reset clears the state and
    // brings D3D_OK back.
    if (Loss().lost) return Loss().resettable ? D3DERR_DEVICENOTRESET : D3DERR_DEVICELOST;
    return D3D_OK;
  }

  Result GetDeviceCaps(Caps* caps) override;
  Result GetDisplayMode(uint32_t swapChain, DisplayMode* mode) override {
    if (mode == nullptr || swapChain != 0) return D3DERR_INVALIDCALL;
    // A windowed device reports the desktop's mode as it was given at creation. A full-screen one
    // reports its back buffer's size and format with a fixed rate of 60.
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
  // There is one swap chain with one buffer to hand out, so any other chain, index or type is
  // refused, even where the parameters asked for more back buffers. The caller receives a
  // reference of its own and must release it.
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
  // Hands back the stored copy, which Initialise fills with the identity ramp, so a caller that
  // never set a ramp still reads a usable one. The swap chain number is not looked at.
  void GetGammaRamp(uint32_t swapChain, GammaRamp* ramp) override {
    if (ramp != nullptr) *ramp = gamma_;
  }

  Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                       uint32_t pool, Texture** texture) override;
  Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, uint32_t pool,
                           CubeTexture** texture) override;
  Result CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                             Format format, uint32_t pool, VolumeTexture** texture) override;
  Result ColorFill(Surface* surface, const Rect* rect, Colour colour) override;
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
  // An empty slot means different things: target 0 missing is an invalid call, target 1 missing is
  // the normal case of no second target and gives D3DERR_NOTFOUND. In both cases the caller's
  // pointer has already been set to null.
  Result GetRenderTarget(uint32_t index, Surface** surface) override {
    if (surface == nullptr || index > 1) return D3DERR_INVALIDCALL;
    SurfaceImpl* target = index == 0 ? renderTarget_ : secondTarget_;
    *surface = target;
    if (target == nullptr) return index == 0 ? D3DERR_INVALIDCALL : D3DERR_NOTFOUND;
    target->AddRef();
    return D3D_OK;
  }
  Result SetDepthStencilSurface(Surface* surface) override;
  // With no depth surface set the caller's pointer is nulled and D3DERR_NOTFOUND returned, so the
  // two outcomes can be told apart without reading the pointer. On success the reference belongs
  // to the caller.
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

  // inScene_ serves to pair this call with EndScene: a second BeginScene without an EndScene
  // between is refused and leaves the scene open. Draws and clears do not consult the flag.
  Result BeginScene() override {
    const Result r = inScene_ ? D3DERR_INVALIDCALL : D3D_OK;
    if (r == D3D_OK) inScene_ = true;
    Record({TraceCall::BeginScene}, r);
    return r;
  }
  Result EndScene() override {
    const Result r = inScene_ ? D3D_OK : D3DERR_INVALIDCALL;
    // Cleared even when no scene was open, so after any EndScene the next BeginScene succeeds.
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

  // Keeps the raw 32-bit value; its meaning is worked out at the draw. States whose value is a
  // float, such as the point size, are stored here as that float's bits.
  Result SetRenderState(uint32_t state, uint32_t value) override {
    TraceRecord t{TraceCall::SetRenderState};
    t.state = state;
    t.value = value;
    if (state >= kRenderStateCount) return Record(t, D3DERR_INVALIDCALL);
    // Writing the value already held marks nothing, which spares the programs an upload when a
    // caller sets its whole state block again for each object.
    if (state_.rs[state] != value) {
      state_.rs[state] = value;
      const StateGroup g = GroupOfRenderState(state);
      // StateGroup::Count stands for a state that belongs to no group of uniforms. Such a state
      // still takes effect, because PrepareDraw passes the whole of state_ to the program key and
      // to ApplyRenderStates.
      if (g != StateGroup::Count) state_.Changed(g);
    }
    return Record(t, D3D_OK);
  }
  Result GetRenderState(uint32_t state, uint32_t* value) override {
    if (value == nullptr || state >= kRenderStateCount) return D3DERR_INVALIDCALL;
    *value = state_.rs[state];
    return D3D_OK;
  }
  Result SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value) override {
    TraceRecord t{TraceCall::SetSamplerState};
    t.stage = sampler;
    t.state = state;
    t.value = value;
    if (sampler >= kSamplerCount || state >= kSamplerStateCount) return Record(t, D3DERR_INVALIDCALL);
    // No group is marked: PrepareDraw hands each sampled stage's row of this table to samplers_ at
    // every draw, so the new value is seen there without a flag.
    state_.ss[sampler][state] = value;
    return Record(t, D3D_OK);
  }
  Result GetSamplerState(uint32_t sampler, uint32_t state, uint32_t* value) override {
    if (value == nullptr || sampler >= kSamplerCount || state >= kSamplerStateCount) return D3DERR_INVALIDCALL;
    *value = state_.ss[sampler][state];
    return D3D_OK;
  }
  Result SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) override {
    TraceRecord t{TraceCall::SetTextureStageState};
    t.stage = stage;
    t.state = state;
    t.value = value;
    if (stage >= kTextureStageCount || state >= kTextureStageStateCount) return Record(t, D3DERR_INVALIDCALL);
    state_.tss[stage][state] = value;
    // The stage constant is a uniform value, so its group has to be marked for upload. The other
    // stage states reach the draw through the state_ that BuildFfpKey is given each time.
    if (state == D3DTSS_CONSTANT) state_.Changed(StateGroup::Factor);
    return Record(t, D3D_OK);
  }
  Result GetTextureStageState(uint32_t stage, uint32_t state, uint32_t* value) override {
    if (value == nullptr || stage >= kTextureStageCount || state >= kTextureStageStateCount) {
      return D3DERR_INVALIDCALL;
    }
    *value = state_.tss[stage][state];
    return D3D_OK;
  }
  Result SetTexture(uint32_t stage, BaseTexture* texture) override;
  // Returns the pointer exactly as SetTexture received it, from texturesSet_, not the
  // implementation pointer in textures_. An empty stage gives null and still D3D_OK.
  Result GetTexture(uint32_t stage, BaseTexture** texture) override {
    if (texture == nullptr || stage >= kTextureStageCount) return D3DERR_INVALIDCALL;
    *texture = texturesSet_[stage];
    if (*texture != nullptr) (*texture)->AddRef();
    return D3D_OK;
  }
  // An FVF and a declaration exclude each other: the declaration is dropped so that Layout() falls
  // through to the layout derived here. The call succeeds even when that layout is not valid;
  // CheckDraw then refuses the draws that would use it.
  Result SetFVF(uint32_t fvf) override {
    TraceRecord t{TraceCall::SetFVF};
    t.value = fvf;
    fvf_ = fvf;
    fvfLayout_ = LayoutFromFvf(fvf);
    SetDeclaration(nullptr);
    return Record(t, D3D_OK);
  }
  Result GetFVF(uint32_t* fvf) override {
    if (fvf == nullptr) return D3DERR_INVALIDCALL;
    *fvf = fvf_;
    return D3D_OK;
  }
  Result CreateVertexShader(const uint32_t* tokens, size_t count, VertexShader** shader) override {
    return CreateShader<VertexShaderImpl>(tokens, count, false, shader);
  }
  Result CreatePixelShader(const uint32_t* tokens, size_t count, PixelShader** shader) override {
    return CreateShader<PixelShaderImpl>(tokens, count, true, shader);
  }
  Result CreateVertexShaderFromGlsl(const GlslShaderSource& source, VertexShader** shader) override {
    return CreateGlslShader<VertexShaderImpl>(source, false, shader);
  }
  Result CreatePixelShaderFromGlsl(const GlslShaderSource& source, PixelShader** shader) override {
    return CreateGlslShader<PixelShaderImpl>(source, true, shader);
  }
  Result SetVertexShader(VertexShader* shader) override {
    TraceRecord t{TraceCall::SetVertexShader};
    t.object = shader;
    return Record(t, BindShader(static_cast<VertexShaderImpl*>(shader), &vertexShader_));
  }
  Result SetPixelShader(PixelShader* shader) override {
    TraceRecord t{TraceCall::SetPixelShader};
    t.object = shader;
    return Record(t, BindShader(static_cast<PixelShaderImpl*>(shader), &pixelShader_));
  }
  Result GetVertexShader(VertexShader** shader) override { return GetBound(vertexShader_, shader); }
  Result GetPixelShader(PixelShader** shader) override { return GetBound(pixelShader_, shader); }
  // The register file is 256 registers of four floats. start and count are in registers, so start
  // 10 with count 2 writes floats 40 to 47.
  Result SetVertexShaderConstantF(uint32_t start, const float* v, uint32_t count) override {
    return SetConstants(state_.vsFloat.data(), 256, 4, start, v, count, StateGroup::VertexConstants);
  }
  Result SetVertexShaderConstantI(uint32_t start, const int32_t* v, uint32_t count) override {
    return SetConstants(state_.vsInt.data(), 16, 4, start, v, count, StateGroup::VertexConstants);
  }
  // Boolean registers hold one integer each, hence the width of 1 where the float and integer
  // files use 4.
  Result SetVertexShaderConstantB(uint32_t start, const int32_t* v, uint32_t count) override {
    return SetConstants(state_.vsBool.data(), 16, 1, start, v, count, StateGroup::VertexConstants);
  }
  // The pixel side has 224 float registers against the vertex side's 256; the bound here must
  // match the one in GetPixelShaderConstantF.
  Result SetPixelShaderConstantF(uint32_t start, const float* v, uint32_t count) override {
    return SetConstants(state_.psFloat.data(), 224, 4, start, v, count, StateGroup::PixelConstants);
  }
  Result SetPixelShaderConstantI(uint32_t start, const int32_t* v, uint32_t count) override {
    return SetConstants(state_.psInt.data(), 16, 4, start, v, count, StateGroup::PixelConstants);
  }
  Result SetPixelShaderConstantB(uint32_t start, const int32_t* v, uint32_t count) override {
    return SetConstants(state_.psBool.data(), 16, 1, start, v, count, StateGroup::PixelConstants);
  }
  Result GetVertexShaderConstantF(uint32_t start, float* v, uint32_t count) override {
    return GetConstants(state_.vsFloat.data(), 256, start, v, count);
  }
  Result GetPixelShaderConstantF(uint32_t start, float* v, uint32_t count) override {
    return GetConstants(state_.psFloat.data(), 224, start, v, count);
  }
  Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) override;
  Result GetStreamSource(uint32_t stream, VertexBuffer** buffer, uint32_t* offset, uint32_t* stride) override;
  Result CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, uint32_t pool,
                           IndexBuffer** buffer) override;
  Result SetIndices(IndexBuffer* buffer) override;
  Result GetIndices(IndexBuffer** buffer) override;
  Result CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** declaration) override;
  Result SetVertexDeclaration(VertexDeclaration* declaration) override;
  Result GetVertexDeclaration(VertexDeclaration** declaration) override;
  Result SetTransform(uint32_t state, const Matrix* matrix) override;
  Result GetTransform(uint32_t state, Matrix* matrix) override;
  Result MultiplyTransform(uint32_t state, const Matrix* matrix) override;
  Result SetLight(uint32_t index, const Light* light) override;
  Result GetLight(uint32_t index, Light* light) override;
  Result LightEnable(uint32_t index, bool enable) override;
  Result GetLightEnable(uint32_t index, bool* enable) override;
  // The active slot the light number holds while it is on; -1 when off.
  int LightSlot(uint32_t index) const;
  void AssignLightSlots();
  Result SetMaterial(const Material* material) override;
  Result GetMaterial(Material* material) override;
  Result SetClipPlane(uint32_t index, const float* plane) override;
  Result GetClipPlane(uint32_t index, float* plane) override;
  Result DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) override;
  Result DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
                              uint32_t startIndex, uint32_t primitiveCount) override;
  Result DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* vertices, uint32_t stride) override;
  Result DrawIndexedPrimitiveUP(uint32_t type, uint32_t minIndex, uint32_t vertexCount, uint32_t primitiveCount,
                                const void* indices, Format indexFormat, const void* vertices,
                                uint32_t stride) override;

  // An empty recorder switches the trace off, since Record tests it before calling.
  void SetTraceRecorder(TraceRecorder recorder) override { trace_ = std::move(recorder); }

 private:
  // Completes a trace record with the outcome and returns that outcome, so that a method can end
  // in one "return Record(...)" on each path. Refused calls are traced like accepted ones. The
  // recorder runs on the caller's stack, after the call has done its work.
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
  // Attaches a colour surface (null: none) to a framebuffer attachment.
  void AttachColour(GLenum framebuffer, GLenum attachment, const SurfaceImpl* s);
  // The layout in force: the declaration's, else the FVF's.
  const InputLayout& Layout() const { return declaration_ ? declaration_->layout() : fvfLayout_; }
  // Puts a declaration, or none for null, in the slot and moves the device's binding from the old
  // one to the new. It leaves the FVF fields alone; callers decide what becomes of them.
  void SetDeclaration(VertexDeclarationImpl* d);
  // Shared by both kinds of shader. The caller's pointer is nulled before the tokens are looked
  // at, so on each later failure it holds null. A token stream that reads well but is of the other
  // kind, a pixel shader given to CreateVertexShader for instance, is refused as well.
  template <typename Impl, typename Interface>
  Result CreateShader(const uint32_t* tokens, size_t count, bool pixel, Interface** shader) {
    if (shader == nullptr) return D3DERR_INVALIDCALL;
    *shader = nullptr;
    if (tokens == nullptr || count == 0) return D3DERR_INVALIDCALL;
    ShaderProgram program;
    std::string error;
    if (!ReadShaderTokens(std::span<const uint32_t>(tokens, count), &program, &error) || program.pixel != pixel) {
      // ReadShaderTokens fills the error text when it fails; an empty text is therefore taken to
      // mean that reading went well and the kind was wrong.
      platform::os::Trace(platform::os::TraceArea::kGfx,
                          std::string("shader refused: ") + (error.empty() ? "wrong kind" : error));
      return D3DERR_INVALIDCALL;
    }
    *shader = new Impl(ctx_, std::move(program));
    return D3D_OK;
  }
  // The counterpart of CreateShader for shaders supplied as GLSL text. The source is copied into
  // shared storage owned by the program, so the caller's object may go away after the call.
  template <typename Impl, typename Interface>
  Result CreateGlslShader(const GlslShaderSource& source, bool pixel, Interface** shader) {
    if (shader == nullptr) return D3DERR_INVALIDCALL;
    *shader = nullptr;
    // The check is a plain text search for the entry point's name, with no parsing: the word
    // inside a comment would satisfy it as well.
    if (source.code.find("fxMain") == std::string::npos) return D3DERR_INVALIDCALL;
    ShaderProgram program;
    program.pixel = pixel;
    program.major = 3;
    program.glsl = std::make_shared<const GlslShaderSource>(source);
    *shader = new Impl(ctx_, std::move(program));
    return D3D_OK;
  }
  // Puts a shader, or none, into a slot. One made on another context is refused before anything
  // changes, so the shader in force stays in force. Null is accepted and empties the slot, which
  // is how ResetStates uses it.
  template <typename Impl>
  Result BindShader(Impl* s, Impl** slot) {
    if (s != nullptr && s->ctx() != ctx_.get()) return D3DERR_INVALIDCALL;
    // The new shader is bound before the old one is unbound. Where both are the same object and
    // the slot holds its last binding, the other order could destroy it before it was bound again.
    // The setters for textures, streams, indices and targets keep the same order.
    if (s) s->Bind();
    if (*slot) (*slot)->Unbind();
    *slot = s;
    return D3D_OK;
  }
  // An empty slot is not an error here: the caller gets null and D3D_OK. Otherwise the caller gets
  // a reference of its own.
  template <typename Impl, typename Interface>
  static Result GetBound(Impl* bound, Interface** shader) {
    if (shader == nullptr) return D3DERR_INVALIDCALL;
    *shader = bound;
    if (bound) bound->AddRef();
    return D3D_OK;
  }
  // Copies whole registers into one of the constant files and marks its group. size, start and
  // count are in registers, width is the number of components in each, and values must hold count
  // * width of them.
  template <typename T>
  Result SetConstants(T* registers, uint32_t size, uint32_t width, uint32_t start, const T* values, uint32_t count,
                      StateGroup group) {
    // start is tested first so that size - start cannot wrap. With 256 registers, start 250 and
    // count 7 fails because 7 > 6; adding start and count instead could overflow for huge
    // arguments and let them through. Start 256 with count 0 passes and copies nothing.
    if (values == nullptr || start > size || count > size - start) return D3DERR_INVALIDCALL;
    std::copy(values, values + size_t{count} * width, registers + size_t{start} * width);
    state_.Changed(group);
    return D3D_OK;
  }
  // The reading side for float registers, four components each, with the same bounds test as
  // SetConstants.
  static Result GetConstants(const float* registers, uint32_t size, uint32_t start, float* values, uint32_t count) {
    if (values == nullptr || start > size || count > size - start) return D3DERR_INVALIDCALL;
    std::copy(registers + size_t{start} * 4, registers + (size_t{start} + count) * 4, values);
    return D3D_OK;
  }
  // Drops stream 0 and the index buffer. Used when the states are reset and after each draw from
  // caller memory.
  void UnsetStreams();
  // Checks common to every draw; D3D_OK when it may go ahead.
  Result CheckDraw(uint32_t type, uint32_t primitiveCount, uint32_t stride) const;
  // Sets every GL state of a draw from vertices in buffer at base; false
  // when no program can be had.
  bool PrepareDraw(uint32_t type, GLuint buffer, uintptr_t base, uint32_t stride);
  // Marks what a draw wrote. For pre-transformed vertices read in order from
  // `vertices` (`count` of them, `stride` apart) that is the box of their
  // positions, where it can be known; otherwise the whole target.
  void FinishDraw(uint32_t type, const uint8_t* vertices = nullptr, uint32_t stride = 0, uint64_t count = 0);
  // Counts the vertices a draw sent and hands what was recorded to the GL
  // for drawing once enough has gathered (see kFlushVertices).
  void Submitted(uint64_t vertices);
  // Clears a new depth surface whole to the values it is known to hold
  // (depth 1 and stencil 0 unless said otherwise), so that they are known
  // from the start.
  void StartDepth(SurfaceImpl* s);
  // The automatic depth surface gets its GPU storage when something first
  // needs its pixels (a draw that tests depth or stencil, a clear of part of
  // it): a device that never draws in 3D never holds one. False where it
  // cannot be had.
  bool EnsureDepthStorage();
  bool EnsureWindowImage(int w, int h);
  // The program of a present through a gamma ramp, compiled when first
  // needed: other presents are copies, and a device that never compiles a
  // program never holds the GL's shader compiler.
  bool EnsurePresentProgram();
  void Compose(const DirtyRects& rects, bool direct, bool whole, const Rect& sr, const Rect& dr, int w, int h);
  // The put path's pixels for a window of w x h: the back buffer's copy in
  // memory (stretched over the window where the sizes differ), or the
  // changed parts read back from its GPU copy.
  bool PutsFromMemory(int w, int h) const;
  // Brings that source up to date (a read-back into memory, or pending
  // writes up to the GPU); false when memory for it cannot be had.
  bool PutSourceReady(int w, int h);
  // Calls `use` with that source, bound for reading.
  template <typename Use>
  void WithPutSource(int w, int h, const Use& use) {
    // PutSourceReady must have returned true for the same size just before: the memory branch
    // reads the store without checking that it exists or is current. The source object is a
    // temporary that lives for the one call of use, so use must not keep a reference to it.
    if (PutsFromMemory(w, h)) {
      const Rect bb = backBuffer_->Bounds();
      stretch_.Prepare(bb.right, bb.bottom, w, h);
      use(StretchSource(stretch_, backBuffer_->store().data(), backBuffer_->pitch()));
      return;
    }
    GlApi& gl = ctx_->api;
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, blitReadFbo_);
    gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, backBuffer_->texture(), 0);
    use(ReadBackSource(gl));
    // Detached again because a texture attached to a framebuffer keeps its memory after it is
    // deleted, and because blitReadFbo_ is shared with StretchRect and Compose.
    gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  }
  // Turns a caller's surface into the implementation, or null when it belongs to another device. A
  // surface with no context at all is accepted: CreateOffscreenPlainSurface makes those for the
  // memory pools. Callers must therefore still check gpu() or cpuOnly() before using a GL name.
  SurfaceImpl* Own(Surface* s) const {
    auto* impl = static_cast<SurfaceImpl*>(s);
    return impl != nullptr && (impl->ctx() == ctx_.get() || impl->ctx() == nullptr) ? impl : nullptr;
  }

  // Shared with the resources, which are constructed with the same pointer. Teardown clears its
  // programs pointer and its deviceAlive flag for whoever still holds it.
  std::shared_ptr<Context> ctx_;
  // Starts at one for the creator, which receives the device without a further AddRef.
  uint32_t refs_ = 1;
  // The parameters now in force, after defaults were filled in; Reset replaces them once it has
  // accepted the new ones.
  PresentParameters params_;
  DisplayMode desktop_;
  uint32_t behaviour_;

  // The device holds one binding on the back buffer and on the automatic depth surface for as long
  // as the swap chain lives. Serving as the current target adds a second binding, so choosing
  // another target does not free them.
  SurfaceImpl* backBuffer_ = nullptr;
  SurfaceImpl* autoDepth_ = nullptr;
  SurfaceImpl* renderTarget_ = nullptr;
  SurfaceImpl* secondTarget_ = nullptr;  // render target 1
  SurfaceImpl* depthStencil_ = nullptr;
  DeviceState state_;
  // Two views of the same bindings: textures_ for drawing, texturesSet_ for GetTexture. They must
  // be written together.
  std::array<TextureBase*, kTextureStageCount> textures_{};
  std::array<BaseTexture*, kTextureStageCount> texturesSet_{};  // as the caller gave them
  VertexBufferImpl* stream_ = nullptr;
  // In bytes, and checked against the buffer only at the draw, since either may be set before the
  // other makes sense.
  uint32_t streamOffset_ = 0, streamStride_ = 0;
  IndexBufferImpl* indices_ = nullptr;
  VertexDeclarationImpl* declaration_ = nullptr;
  VertexShaderImpl* vertexShader_ = nullptr;
  PixelShaderImpl* pixelShader_ = nullptr;
  // Zero while a declaration took the FVF's place; fvfLayout_ is its decoded form and must change
  // with it.
  uint32_t fvf_ = 0;
  InputLayout fvfLayout_;
  Viewport viewport_;
  GammaRamp gamma_;
  // True while the ramp maps each level to itself. Presents can then copy or blit, and the present
  // program is not needed.
  bool gammaIdentity_ = true;
  bool inScene_ = false;
  TraceRecorder trace_;

  // GL objects
  std::unique_ptr<GlStateCache> cache_;
  std::unique_ptr<FfpProgramCache> programs_;
  std::unique_ptr<StreamRing> vertexRing_, indexRing_;
  SamplerBank samplers_;
  AttributeBinder attributes_;
  bool glStale_ = true;        // GL state was changed outside the cache
  // Compared with kFlushVertices in Submitted and set back to zero by Present.
  uint64_t unflushed_ = 0;     // vertices drawn since the GL was last flushed
  GLuint presentProgram_ = 0;
  GLuint vao_ = 0;
  GLuint renderFbo_ = 0, blitReadFbo_ = 0, blitDrawFbo_ = 0, windowFbo_ = 0;
  // windowTexture_ is zero while no window image exists. It is made by EnsureWindowImage and
  // dropped again by Present when the picture goes straight into the window's back buffer.
  GLuint windowTexture_ = 0, rampTexture_ = 0;
  GLuint presentSampler_ = 0;
  // The size windowTexture_ was made with. It can differ from shownWidth_ and shownHeight_, which
  // follow each present whether or not it used the window image.
  int windowWidth_ = 0, windowHeight_ = 0;
  bool composeAll_ = true;     // the window image must be composed whole
  bool defaultKeeps_ = false;  // the window's framebuffer keeps its content (single-buffered)
  bool blitAll_ = true;        // the window framebuffer must be filled whole
  // Set when a target changes or new depth storage appears; BindTarget then attaches everything
  // anew and marks the GL state stale too.
  bool fboDirty_ = true;
  SubBufferPresenter subBuffer_;    // shows part of the window, where GLX can
  Stretch stretch_;                 // the back buffer over the window, on the processor
  PresentPlan plan_, changePlan_;   // kept from one present to the next for their memory
  std::vector<Rect> clearAreas_;    // the same for the areas of a clear
  uint32_t contentsLost_ = 0;       // the window's count when it was last shown whole
  bool windowImageHolds_ = false;   // the window image holds the picture last presented
  bool backBufferHolds_ = false;    // so does the window's back buffer
  bool frontHolds_ = false;         // the window's front buffer does (shown by a swap of the back buffer)
  bool putHolds_ = false;           // the window does, put straight from the back buffer
  int shownWidth_ = 0, shownHeight_ = 0;  // the window's size at the last present
  // Uniform locations of presentProgram_, meaningful once EnsurePresentProgram has succeeded.
  struct {
    GLint source, destination, image, ramp, gamma;
  } pu_{};
};

// The context must be current before anything else, since each step after it talks to the GL. On
// false the object is left partly built; Teardown copes with that because it deletes zero names
// and resets empty pointers without harm.
bool DeviceImpl::Initialise() {
  if (!ctx_->MakeCurrent()) return false;
  GlApi& gl = ctx_->api;
  cache_ = std::make_unique<GlStateCache>(&gl);
  programs_ = std::make_unique<FfpProgramCache>(&gl);
  // Lets a shader that is destroyed later find the cache that may hold programs built from it.
  // Teardown clears the pointer before the cache goes.
  ctx_->programs = programs_.get();
  // The rings take the vertices and indices of the draws from caller memory. 4 << 20 is 4,194,304
  // bytes for vertices and 1 << 20 is 1,048,576 for indices.
  vertexRing_ = std::make_unique<StreamRing>(&gl, GL_ARRAY_BUFFER, size_t{4} << 20);
  indexRing_ = std::make_unique<StreamRing>(&gl, GL_ELEMENT_ARRAY_BUFFER, size_t{1} << 20);
  samplers_.Create(gl);

  gl.GenVertexArrays(1, &vao_);
  gl.GenFramebuffers(1, &renderFbo_);
  gl.GenFramebuffers(1, &blitReadFbo_);
  gl.GenFramebuffers(1, &blitDrawFbo_);
  gl.GenFramebuffers(1, &windowFbo_);
  gl.GenSamplers(1, &presentSampler_);
  gl.SamplerParameteri(presentSampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.SamplerParameteri(presentSampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

  gl.GenTextures(1, &rampTexture_);
  gl.BindTexture(GL_TEXTURE_2D, rampTexture_);
  // One texel for each of the 256 levels, 16 bits a channel so that the ramp's values keep their
  // full precision. The filter is nearest, so a level reads its own entry unmixed. Nothing is
  // uploaded yet: with gammaIdentity_ true the texture is not read, and SetGammaRamp fills it.
  gl.TexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA16, 256, 1);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  gl.BindTexture(GL_TEXTURE_2D, 0);
  for (int i = 0; i < 256; ++i) {
    // Spreads 0..255 over the full 16-bit range: 1 gives 257, 255 gives 65535. SetGammaRamp
    // recognises an identity ramp by the same formula, so the two must agree.
    const uint16_t v = static_cast<uint16_t>(i * 257);
    gamma_.red[i] = gamma_.green[i] = gamma_.blue[i] = v;
  }

  // Depth 0..1 as Direct3D has it; surfaces keep y down (no flip).
  gl.ClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
  // Point sizes come from the programs; sprite coordinates start at the top
  // row (which is GL's bottom row here).
  gl.Enable(GL_PROGRAM_POINT_SIZE);
  gl.Enable(GL_POINT_SPRITE);
  gl.PointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
  // Uploads and read-backs bind textures on a unit no stage uses.
  gl.ActiveTexture(GL_TEXTURE0 + kScratchUnit);

  // GL_DOUBLEBUFFER describes the framebuffer that is bound, so the window's own has to be bound
  // for the question. The variable starts at 1, which makes a query that writes nothing count as
  // double-buffered.
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  GLint doubleBuffered = 1;
  gl.GetIntegerv(GL_DOUBLEBUFFER, &doubleBuffered);
  defaultKeeps_ = doubleBuffered == 0;
  // Showing parts of the window matters only where a swap would otherwise be needed; a
  // single-buffered window already keeps what is drawn into it.
  if (!defaultKeeps_) subBuffer_.Open(ctx_->window);

  // Interval 0 swaps at once; each other presentation interval is treated as waiting for one
  // refresh. Reset applies the same rule to its new parameters.
  SDL_GL_SetSwapInterval(params_.presentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
  if (!CreateSwapChain()) return false;
  ResetStates();
  // Catches an error left pending by the GL calls above, which are not checked one by one.
  return gl.GetError() == GL_NO_ERROR;
}

// Builds the back buffer, and the automatic depth surface if asked for, from params_ and makes
// them the current targets. It overwrites the pointers without unbinding, so an earlier swap chain
// must have gone through ReleaseSwapChain first.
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
    // No CreateGpu here, unlike the back buffer: the renderbuffer stays 0 until EnsureDepthStorage
    // makes it. SetDepthStencilSurface, BindTarget and Clear each allow for that.
    autoDepth_ = new SurfaceImpl(ctx_, SurfaceImpl::Kind::BackBuffer, z, FindDepthFormat(z.format), false);
    autoDepth_->Bind();
    autoDepth_->Release();
    // Known as cleared to depth 1 and stencil 0 until it is made.
    autoDepth_->cleared.depthKnown = true;
    autoDepth_->cleared.depth = 1.0f;
    // A format without stencil must not be marked as known, or a stencil value would seem to be
    // there to rely on.
    autoDepth_->cleared.stencilKnown = autoDepth_->fmt()->stencil;
    autoDepth_->cleared.stencil = 0;
  }
  renderTarget_ = backBuffer_;
  // A binding of its own for the role of target, on top of the one that keeps the back buffer
  // alive.
  renderTarget_->Bind();
  depthStencil_ = autoDepth_;
  if (depthStencil_) depthStencil_->Bind();
  // The new surfaces are not attached anywhere yet and nothing on the window matches them, so
  // attachments, composition and the window's contents all start over.
  fboDirty_ = true;
  composeAll_ = true;
  blitAll_ = true;
  return true;
}

// The target roles are given up first, then the device's own hold on the swap chain's surfaces. A
// surface that the caller still has a reference to outlives this; the device merely forgets it.
void DeviceImpl::ReleaseSwapChain() {
  if (renderTarget_) renderTarget_->Unbind();
  if (secondTarget_) secondTarget_->Unbind();
  if (depthStencil_) depthStencil_->Unbind();
  renderTarget_ = secondTarget_ = depthStencil_ = nullptr;
  if (backBuffer_) backBuffer_->Unbind();
  if (autoDepth_) autoDepth_->Unbind();
  backBuffer_ = autoDepth_ = nullptr;
}

// Returns all bindings and states to their defaults, except the targets, which belong to the swap
// chain functions. The viewport is taken from params_, so it must run after those hold the size
// wanted. Whether depth testing starts on may depend on the automatic depth surface, which is why
// that flag is passed on.
void DeviceImpl::ResetStates() {
  ResetDeviceState(&state_, params_.enableAutoDepthStencil != 0);
  for (auto& t : textures_) {
    if (t) t->Unbind();
    t = nullptr;
  }
  texturesSet_.fill(nullptr);
  UnsetStreams();
  SetDeclaration(nullptr);
  BindShader<VertexShaderImpl>(nullptr, &vertexShader_);
  BindShader<PixelShaderImpl>(nullptr, &pixelShader_);
  fvf_ = 0;
  fvfLayout_ = InputLayout{};
  viewport_ = Viewport{0, 0, params_.backBufferWidth, params_.backBufferHeight, 0.0f, 1.0f};
}

// Offset and stride go back to zero with the buffer, so a later draw without a new SetStreamSource
// fails CheckDraw instead of using stale numbers.
void DeviceImpl::UnsetStreams() {
  if (stream_) stream_->Unbind();
  stream_ = nullptr;
  streamOffset_ = streamStride_ = 0;
  if (indices_) indices_->Unbind();
  indices_ = nullptr;
}

void DeviceImpl::SetDeclaration(VertexDeclarationImpl* d) {
  // Bound before the old one is let go, for the case where both are the same declaration.
  if (d) d->Bind();
  if (declaration_) declaration_->Unbind();
  declaration_ = d;
}

// Called by Release when the last reference goes. Bindings are dropped first, because that may
// destroy resources which still need the context; the GL objects follow, and deviceAlive is
// cleared last.
void DeviceImpl::Teardown() {
  // Shaders released from here on have no programs of this device to take.
  ctx_->programs = nullptr;
  ResetStates();
  ReleaseSwapChain();
  if (ctx_->MakeCurrent()) {
    GlApi& gl = ctx_->api;
    // An object that is bound when it is deleted is kept or silently replaced by the GL, so the
    // framebuffer, program and vertex array are unbound before they go.
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.UseProgram(0);
    gl.BindVertexArray(0);
    if (presentProgram_ != 0) gl.DeleteProgram(presentProgram_);
    gl.DeleteVertexArrays(1, &vao_);
    // These own GL objects and must let them go while the context is current, hence the explicit
    // resets here in place of leaving it to the destructor.
    programs_.reset();
    vertexRing_.reset();
    indexRing_.reset();
    samplers_.Destroy(gl);
    const GLuint fbos[] = {renderFbo_, blitReadFbo_, blitDrawFbo_, windowFbo_};
    gl.DeleteFramebuffers(4, fbos);
    // The window image may not exist at this point; the GL ignores a zero name in a delete.
    const GLuint textures[] = {windowTexture_, rampTexture_};
    gl.DeleteTextures(2, textures);
    gl.DeleteSamplers(1, &presentSampler_);
  }
  // Cleared even when the context could not be made current, since the device is gone either way.
  ctx_->deviceAlive = false;
}

Result DeviceImpl::GetDeviceCaps(Caps* caps) {
  if (caps == nullptr) return D3DERR_INVALIDCALL;
  *caps = AdapterCaps();
  return D3D_OK;
}

// Gives the device a new swap chain and default states. Everything that can be checked is checked
// before the first change, so a refusal up to that point leaves the old swap chain and states in
// use. It is refused while default-pool resources exist, and while a lost device may not be reset
// yet.
Result DeviceImpl::Reset(PresentParameters* parameters) {
  TraceRecord t{TraceCall::Reset};
  if (parameters == nullptr || ctx_->defaultPoolResources > 0) return Record(t, D3DERR_INVALIDCALL);
  if (Loss().lost && !Loss().resettable) return Record(t, D3DERR_DEVICELOST);
  // Worked on as a copy: the caller's structure is written back, with the defaults filled in, only
  // once the parameters have been accepted.
  PresentParameters p = *parameters;
  if (p.deviceWindow == 0) p.deviceWindow = params_.deviceWindow;
  // A device stays with the window it was made for. Zero means that window; naming another one is
  // an error.
  if (p.deviceWindow != params_.deviceWindow) return Record(t, D3DERR_INVALIDCALL);
  // Only a windowed device may leave its size or format open. Full screen with a width of 0 skips
  // this block and is refused by the test below.
  if (p.windowed) {
    window::Rect client;
    window::GetClientRect(ctx_->handle, &client);
    // A minimised window has a client area of zero; at least one pixel keeps the swap chain
    // creatable.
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
  // Lets go of textures, streams and shaders, then of the surfaces. This first call still sees the
  // old parameters; a second one follows once the new swap chain exists.
  ResetStates();
  ReleaseSwapChain();
  params_ = p;
  *parameters = p;
  if (!window::IsAdoptedWindow(ctx_->handle))
    SDL_SetWindowFullscreen(ctx_->window, p.windowed ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  if (ctx_->MakeCurrent()) SDL_GL_SetSwapInterval(p.presentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
  if (!CreateSwapChain()) return Record(t, D3DERR_NOTAVAILABLE);
  // Repeated because the viewport and the depth default come from params_, which have changed
  // since the first call.
  ResetStates();
  inScene_ = false;
  // Reached only after the new swap chain exists, so a failed attempt leaves the device lost and
  // the caller can try again.
  if (Loss().lost) Loss() = LossState{};
  return Record(t, D3D_OK);
}

// ---- Resources ----------------------------------------------------------------

Result DeviceImpl::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                                 uint32_t pool, Texture** texture) {
  // The order is the same in each of the Create functions: a null result pointer is refused, then
  // the result is nulled, then the arguments are tested. On failure after that the caller reads
  // null.
  if (texture == nullptr) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  const FormatInfo* fmt = FindColourFormat(format);
  if (width == 0 || height == 0 || width > 16384 || height > 16384) return D3DERR_INVALIDCALL;
  if (fmt == nullptr) return D3DERR_INVALIDCALL;
  if (!TexturePoolAllowed(usage, pool)) return D3DERR_INVALIDCALL;
  auto* t = new TextureImpl(ctx_, pool);
  if (!t->Create(width, height, levels, usage, fmt)) {
    // Dropping the only reference destroys the half-made texture together with whatever Create had
    // already allocated.
    t->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *texture = t;
  return D3D_OK;
}

Result DeviceImpl::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, uint32_t pool,
                                     CubeTexture** texture) {
  if (texture == nullptr) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  const Caps caps = AdapterCaps();
  const FormatInfo* fmt = FindColourFormat(format);
  // The edge is held to the adapter's reported texture width, since each of the faces is a square
  // of that side.
  if (edge == 0 || edge > caps.maxTextureWidth || fmt == nullptr || !TexturePoolAllowed(usage, pool)) {
    return D3DERR_INVALIDCALL;
  }
  auto* t = new CubeTextureImpl(ctx_, pool);
  if (!t->Create(edge, levels, usage, fmt)) {
    t->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *texture = t;
  return D3D_OK;
}

Result DeviceImpl::CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                       uint32_t usage, Format format, uint32_t pool, VolumeTexture** texture) {
  if (texture == nullptr) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  const Caps caps = AdapterCaps();
  const FormatInfo* fmt = FindColourFormat(format);
  // Each of the three dimensions has the same limit. A volume cannot be a render target here, so
  // that usage is refused before the rule for pools is applied.
  if (width == 0 || height == 0 || depth == 0 || width > caps.maxVolumeExtent || height > caps.maxVolumeExtent ||
      depth > caps.maxVolumeExtent || fmt == nullptr || (usage & D3DUSAGE_RENDERTARGET) ||
      !TexturePoolAllowed(usage, pool)) {
    return D3DERR_INVALIDCALL;
  }
  auto* t = new VolumeTextureImpl(ctx_, pool);
  if (!t->Create(width, height, depth, levels, usage, fmt)) {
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
  // The comparison relies on the order of the pool numbers: default, managed and system memory
  // pass, scratch and anything above it do not.
  if (length == 0 || pool > D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
  // A buffer that names an FVF must hold at least one vertex of it: 16 bytes for a vertex that
  // takes 20 is refused. Zero means that no format was named, and then any length but zero will
  // do.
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
  // fmt is null when the caller's lookup found no such format of the wanted kind, so passing a
  // depth format for a render target ends here.
  if (fmt == nullptr || width == 0 || height == 0 || width > 16384 || height > 16384) return D3DERR_INVALIDCALL;
  // Reported apart from bad arguments: the request is well formed, but multisampled surfaces are
  // not offered.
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
  const Result r = CreateGpuSurface(ctx_, SurfaceImpl::Kind::DepthStencil, D3DUSAGE_DEPTHSTENCIL,
                                    FindDepthFormat(format), format, width, height, multiSample, false, surface);
  // The fresh renderbuffer holds undefined values until this clear. It also lets Clear recognise a
  // repeated clear from the very first one.
  if (r == D3D_OK) StartDepth(static_cast<SurfaceImpl*>(*surface));
  return r;
}

// True also when no depth surface is set or it already has storage: nothing is missing then. Call
// it before BindTarget, because making the storage sets fboDirty_ and the new renderbuffer is
// attached only when that flag is seen.
bool DeviceImpl::EnsureDepthStorage() {
  if (depthStencil_ == nullptr || depthStencil_->renderbuffer() != 0) return true;
  if (!depthStencil_->CreateGpu()) return false;
  StartDepth(depthStencil_);
  return true;
}

void DeviceImpl::StartDepth(SurfaceImpl* s) {
  if (!ctx_->MakeCurrent()) return;
  GlApi& gl = ctx_->api;
  const bool stencil = s->fmt()->stencil;
  // A framebuffer of its own is used because renderFbo_ may hold other targets at this moment, and
  // the surface need not be the one in use as depth target.
  GLuint fbo = 0;
  gl.GenFramebuffers(1, &fbo);
  gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
  gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                             GL_RENDERBUFFER, s->renderbuffer());
  // A GL clear obeys the scissor and the write masks. Left as the last draw set them, they could
  // keep the clear from parts of the surface or from some of its bits.
  gl.Disable(GL_SCISSOR_TEST);
  gl.DepthMask(GL_TRUE);
  gl.StencilMask(0xFF);
  SurfaceImpl::ClearedValues& known = s->cleared;
  // Values noted by whole clears before the storage existed are kept. If the automatic surface was
  // cleared to depth 0.5 while it had no pixels, it starts at 0.5 here and not at 1.
  if (!known.depthKnown) known.depth = 1.0f;
  if (!known.stencilKnown) known.stencil = 0;
  gl.ClearDepth(known.depth);
  gl.ClearStencil(static_cast<GLint>(known.stencil));
  gl.Clear(GL_DEPTH_BUFFER_BIT | (stencil ? GL_STENCIL_BUFFER_BIT : 0));
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.DeleteFramebuffers(1, &fbo);
  // Masks, clear values and the framebuffer binding were set directly, past cache_, and the new
  // renderbuffer still has to be attached to renderFbo_.
  glStale_ = true;
  fboDirty_ = true;
  known.depthKnown = true;
  known.stencilKnown = stencil;
}

Result DeviceImpl::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, uint32_t pool,
                                               Surface** surface) {
  if (surface == nullptr) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  const FormatInfo* fmt = FindColourFormat(format);
  if (fmt == nullptr || width == 0 || height == 0 || width > 16384 || height > 16384) return D3DERR_INVALIDCALL;
  // Default, system memory and scratch are the pools a plain surface may live in.
  if (pool == D3DPOOL_MANAGED || pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  SurfaceDesc d;
  d.format = format;
  d.pool = pool;
  d.width = width;
  d.height = height;
  // Only a default-pool surface is tied to the context. The others are plain memory with no
  // context, which is why Own lets surfaces without one through.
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
  // Only target 1 may be taken away. A null for target 0 falls through to the test below and is
  // refused, so SetRenderTarget cannot leave the device without a main target.
  if (index == 1 && surface == nullptr) {
    if (secondTarget_) secondTarget_->Unbind();
    secondTarget_ = nullptr;
    fboDirty_ = true;
    return Record(t, D3D_OK);
  }
  if (index > 1 || s == nullptr || !s->gpu() || !s->renderTarget() || s->fmt() == nullptr || !s->fmt()->colour) {
    return Record(t, D3DERR_INVALIDCALL);
  }
  s->Bind();
  // A reference to the slot, so that the exchange below is written once for both targets.
  SurfaceImpl*& slot = index == 0 ? renderTarget_ : secondTarget_;
  if (slot) slot->Unbind();
  slot = s;
  // Direct3D resets the viewport to the whole surface with each new target 0, even when the size
  // is the same. A change of target 1 leaves it alone.
  if (index == 0) viewport_ = Viewport{0, 0, s->desc().width, s->desc().height, 0.0f, 1.0f};
  fboDirty_ = true;
  return Record(t, D3D_OK);
}

// The surface supplies the texture target and level, so a cube face or a lower mip level is
// attached as itself. For null a texture name of 0 detaches what was there, and the other
// arguments do not matter.
void DeviceImpl::AttachColour(GLenum framebuffer, GLenum attachment, const SurfaceImpl* s) {
  ctx_->api.FramebufferTexture2D(framebuffer, attachment, s ? s->imageTarget() : GL_TEXTURE_2D, s ? s->texture() : 0,
                                 s ? s->level() : 0);
}

Result DeviceImpl::ColorFill(Surface* surface, const Rect* rect, Colour colour) {
  SurfaceImpl* s = Own(surface);
  // The surface must have a texture, so depth surfaces and plain memory are refused. A locked one
  // is refused because the caller may be writing its pixels.
  if (s == nullptr || !s->gpu() || s->texture() == 0 || s->locked() || s->cpuOnly()) return D3DERR_INVALIDCALL;
  const Rect r = rect ? *rect : s->Bounds();
  if (!RectInside(r, s->Bounds()) || !ctx_->MakeCurrent()) return D3DERR_INVALIDCALL;
  GlApi& gl = ctx_->api;
  // Pending processor writes go to the GPU first. Sent later, they would overwrite the fill.
  s->FlushToGpu();
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, blitDrawFbo_);
  AttachColour(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, s);
  // The fill is a clear, which covers the whole attachment unless the scissor confines it to the
  // rectangle.
  gl.Enable(GL_SCISSOR_TEST);
  gl.Scissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
  gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // The colour is packed as alpha, red, green, blue from the top byte down: 0x80FF0000 gives red
  // 1, green 0, blue 0 and alpha 128 / 255.
  gl.ClearColor(static_cast<float>((colour >> 16) & 0xFF) / 255.0f, static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                static_cast<float>(colour & 0xFF) / 255.0f, static_cast<float>(colour >> 24) / 255.0f);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  gl.Disable(GL_SCISSOR_TEST);
  AttachColour(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, nullptr);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  // Tells the surface which pixels now exist only on the GPU, so a later lock or read-back fetches
  // them.
  s->GpuWrote(r);
  glStale_ = true;
  fboDirty_ = true;
  return D3D_OK;
}

Result DeviceImpl::SetDepthStencilSurface(Surface* surface) {
  TraceRecord t{TraceCall::SetDepthStencilSurface};
  t.object = surface;
  SurfaceImpl* s = nullptr;
  if (surface != nullptr) {
    s = Own(surface);
    // The automatic depth surface is let through without a renderbuffer, since its storage is made
    // on first need. Any other surface without one cannot serve as depth.
    if (s == nullptr || s->fmt() == nullptr || !s->fmt()->depth || (s->renderbuffer() == 0 && s != autoDepth_)) {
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
  // Summed in 64 bits: x = 0xFFFFFFFF with width 2 would wrap to 1 in 32 bits and pass for a
  // viewport inside the target. A refused viewport leaves the old one in force.
  const uint64_t right = uint64_t{viewport->x} + viewport->width;
  const uint64_t bottom = uint64_t{viewport->y} + viewport->height;
  if (viewport->width == 0 || viewport->height == 0 || right > renderTarget_->desc().width ||
      bottom > renderTarget_->desc().height) {
    return Record(t, D3DERR_INVALIDCALL);
  }
  viewport_ = *viewport;
  return Record(t, D3D_OK);
}

// Binds the framebuffer that draws and clears go to. The binding is made each time, because other
// methods leave another framebuffer bound; the attachments are renewed only when fboDirty_ says
// so. It may set glStale_, so test that flag after this call, as PrepareDraw does.
void DeviceImpl::BindTarget() {
  GlApi& gl = ctx_->api;
  gl.BindFramebuffer(GL_FRAMEBUFFER, renderFbo_);
  if (!fboDirty_) return;
  // Present and target changes set GL state of their own.
  glStale_ = true;
  AttachColour(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, renderTarget_);
  AttachColour(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, secondTarget_);
  const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
  gl.DrawBuffers(secondTarget_ ? 2 : 1, buffers);
  // Both points are emptied first. If a depth-stencil surface is followed by one with depth alone,
  // the old stencil would otherwise stay attached beside the new depth.
  gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
  gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
  // Without storage nothing is attached; EnsureDepthStorage sets fboDirty_ when it makes some, and
  // the next call comes back here.
  if (depthStencil_ && depthStencil_->renderbuffer() != 0) {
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
  // The trace keeps the first rectangle, with the full count in extra.
  if (rects != nullptr && count > 0) t.rect = rects[0];
  // The count and the pointer must agree: rectangles without a count, or a count without
  // rectangles, are refused. So are unknown flag bits and a clear of nothing.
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
  std::vector<Rect>& areas = clearAreas_;
  areas.clear();
  if (count == 0) {
    areas.push_back(vp);
  } else {
    // Rectangles are cut to the viewport and those outside it vanish. If none remain the list is
    // empty, nothing is cleared and the call still succeeds.
    for (uint32_t i = 0; i < count; ++i) {
      Rect r;
      if (Intersect(rects[i], vp, &r)) areas.push_back(r);
    }
  }
  // A depth or stencil clear that finds the whole depth surface at those
  // values already does nothing (a frame that draws no 3D clears depth
  // alone, every frame).
  const float depth = std::clamp(z, 0.0f, 1.0f);
  bool wholeDepth = false;
  if (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) {
    const Rect all = depthStencil_->Bounds();
    // Whole means a single area that covers the depth surface itself, not just the viewport. With
    // a 640 x 480 viewport on an 800 x 600 depth surface it is false. Two rectangles that together
    // cover the surface also count as partial, which costs time but not correctness.
    wholeDepth = areas.size() == 1 && areas[0].left <= all.left && areas[0].top <= all.top &&
                 areas[0].right >= all.right && areas[0].bottom >= all.bottom;
    SurfaceImpl::ClearedValues& known = depthStencil_->cleared;
    if (depthStencil_->renderbuffer() == 0) {
      // Not made yet: a whole clear only changes the values it will start
      // with; a clear of part of it needs its pixels.
      if (wholeDepth) {
        // StartDepth reads these values when the storage is finally made, so the clear is carried
        // out then.
        if (flags & D3DCLEAR_ZBUFFER) known.depth = depth;
        if (flags & D3DCLEAR_STENCIL) known.stencil = stencil & 0xFF;
        // The depth part is done, so only a colour clear may remain to go to the GL.
        flags &= ~(D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL);
        if (flags == 0) return Record(t, D3D_OK);
      } else if (!EnsureDepthStorage()) {
        return Record(t, D3DERR_OUTOFVIDEOMEMORY);
      }
    }
    // Taken only when no colour is asked for. Depth already 1 everywhere and a clear to 1 ends
    // here; if a draw could have written depth since, FinishDraw has marked it unknown and the
    // clear goes ahead.
    if ((flags & D3DCLEAR_TARGET) == 0 && wholeDepth &&
        (!(flags & D3DCLEAR_ZBUFFER) || (known.depthKnown && known.depth == depth)) &&
        (!(flags & D3DCLEAR_STENCIL) || (known.stencilKnown && known.stencil == (stencil & 0xFF)))) {
      return Record(t, D3D_OK);
    }
  }
  if (flags & D3DCLEAR_TARGET) {
    // A clear of the whole target makes pending CPU writes moot.
    const Rect all = renderTarget_->Bounds();
    const bool whole = areas.size() == 1 && areas[0].left <= all.left && areas[0].top <= all.top &&
                       areas[0].right >= all.right && areas[0].bottom >= all.bottom;
    if (whole) {
      // Sending writes to the GPU that are cleared a moment later would be wasted. This is right
      // only for a whole clear: pixels outside a partial one must still receive theirs, hence the
      // flush in the other branch.
      renderTarget_->DiscardPending();
    } else {
      renderTarget_->FlushToGpu();
    }
    if (secondTarget_) secondTarget_->FlushToGpu();
  }
  GlApi& gl = ctx_->api;
  BindTarget();
  // A GL clear obeys the write masks of the last draw, while Direct3D's does not, so they are all
  // opened.
  gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl.DepthMask(GL_TRUE);
  gl.StencilMask(0xFF);
  gl.ClearColor(static_cast<float>((colour >> 16) & 0xFF) / 255.0f, static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                static_cast<float>(colour & 0xFF) / 255.0f, static_cast<float>(colour >> 24) / 255.0f);
  gl.ClearDepth(depth);
  gl.ClearStencil(static_cast<GLint>(stencil & 0xFF));
  GLbitfield mask = 0;
  if (flags & D3DCLEAR_TARGET) mask |= GL_COLOR_BUFFER_BIT;
  if (flags & D3DCLEAR_ZBUFFER) mask |= GL_DEPTH_BUFFER_BIT;
  if (flags & D3DCLEAR_STENCIL) mask |= GL_STENCIL_BUFFER_BIT;
  // Depth alone, of a whole surface whose stencil is known everywhere:
  // clearing the stencil to the value it holds too makes one plain clear of
  // the surface instead of a masked write of every pixel.
  if ((flags & D3DCLEAR_ZBUFFER) && !(flags & D3DCLEAR_STENCIL) && wholeDepth && depthStencil_->fmt()->stencil &&
      depthStencil_->cleared.stencilKnown) {
    // The value set for the stencil just above is replaced by the one the surface holds, so this
    // extra clear changes no stencil pixel. Were the stencil not known everywhere, it would
    // destroy what draws had put there.
    mask |= GL_STENCIL_BUFFER_BIT;
    gl.ClearStencil(static_cast<GLint>(depthStencil_->cleared.stencil));
  }
  gl.Enable(GL_SCISSOR_TEST);
  for (const Rect& r : areas) {
    // The GL clears one scissor box at a time, so each area takes a clear of its own. Both colour
    // targets receive the same colour in the same area, and each is told so.
    gl.Scissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
    gl.Clear(mask);
    if (flags & D3DCLEAR_TARGET) renderTarget_->GpuWrote(r);
    if ((flags & D3DCLEAR_TARGET) && secondTarget_) secondTarget_->GpuWrote(r);
  }
  gl.Disable(GL_SCISSOR_TEST);
  glStale_ = true;
  if (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) {
    SurfaceImpl::ClearedValues& known = depthStencil_->cleared;
    if (flags & D3DCLEAR_ZBUFFER) {
      // A partial clear makes the values unknown even where they happen to match: the record
      // describes the whole surface or nothing. FinishDraw takes the knowledge away in the same
      // manner.
      known.depthKnown = wholeDepth;
      known.depth = depth;
    }
    if (flags & D3DCLEAR_STENCIL) {
      known.stencilKnown = wholeDepth;
      known.stencil = stencil & 0xFF;
    }
  }
  return Record(t, D3D_OK);
}

// ---- Drawing --------------------------------------------------------------------------

Result DeviceImpl::SetTexture(uint32_t stage, BaseTexture* texture) {
  TraceRecord t{TraceCall::SetTexture};
  t.stage = stage;
  t.object = texture;
  // A checked cast, because the caller's pointer is to the common interface and may stand for a
  // 2D, cube or volume texture. A null result for a pointer that is not null means an object this
  // device cannot draw with.
  auto* impl = dynamic_cast<TextureBase*>(texture);
  if (stage >= kTextureStageCount || (texture != nullptr && (impl == nullptr || impl->ctx() != ctx_.get()))) {
    return Record(t, D3DERR_INVALIDCALL);
  }
  if (impl) impl->Bind();
  if (textures_[stage]) textures_[stage]->Unbind();
  // Both arrays change together: draws use the first, GetTexture returns the second.
  textures_[stage] = impl;
  texturesSet_[stage] = texture;
  return Record(t, D3D_OK);
}

Result DeviceImpl::SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) {
  TraceRecord t{TraceCall::SetStreamSource};
  t.stage = stream;
  t.value = offset;
  t.extra = stride;
  t.object = buffer;
  auto* impl = static_cast<VertexBufferImpl*>(buffer);
  // Vertices come from stream 0 alone. A refusal leaves the buffer, offset and stride in force
  // untouched.
  if (stream != 0 || (impl != nullptr && impl->ctx() != ctx_.get())) return Record(t, D3DERR_INVALIDCALL);
  if (impl) impl->Bind();
  if (stream_) stream_->Unbind();
  stream_ = impl;
  // Taken as they are, also with a null buffer. Whether they fit the buffer and the layout is
  // settled at each draw, because the layout may change after this call.
  streamOffset_ = offset;
  streamStride_ = stride;
  return Record(t, D3D_OK);
}

Result DeviceImpl::GetStreamSource(uint32_t stream, VertexBuffer** buffer, uint32_t* offset, uint32_t* stride) {
  // All three results are required; they are written together or not at all.
  if (stream != 0 || buffer == nullptr || offset == nullptr || stride == nullptr) return D3DERR_INVALIDCALL;
  *buffer = stream_;
  if (stream_) stream_->AddRef();
  *offset = streamOffset_;
  *stride = streamStride_;
  return D3D_OK;
}

Result DeviceImpl::CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, uint32_t pool,
                                     IndexBuffer** buffer) {
  if (buffer == nullptr) return D3DERR_INVALIDCALL;
  *buffer = nullptr;
  if (length == 0 || pool > D3DPOOL_SYSTEMMEM || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32)) {
    return D3DERR_INVALIDCALL;
  }
  auto* b = new IndexBufferImpl(ctx_, length, usage, format, pool);
  if (!b->Create()) {
    b->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *buffer = b;
  return D3D_OK;
}

Result DeviceImpl::SetIndices(IndexBuffer* buffer) {
  TraceRecord t{TraceCall::SetIndices};
  t.object = buffer;
  auto* impl = static_cast<IndexBufferImpl*>(buffer);
  if (impl != nullptr && impl->ctx() != ctx_.get()) return Record(t, D3DERR_INVALIDCALL);
  if (impl) impl->Bind();
  if (indices_) indices_->Unbind();
  indices_ = impl;
  return Record(t, D3D_OK);
}

Result DeviceImpl::GetIndices(IndexBuffer** buffer) {
  if (buffer == nullptr) return D3DERR_INVALIDCALL;
  *buffer = indices_;
  if (indices_) indices_->AddRef();
  return D3D_OK;
}

Result DeviceImpl::CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** declaration) {
  if (declaration == nullptr) return D3DERR_INVALIDCALL;
  *declaration = nullptr;
  if (elements == nullptr) return D3DERR_INVALIDCALL;
  uint32_t count = 0;
  while (count < kMaxDeclLength && !(elements[count] == kDeclEnd)) ++count;
  // The loop stops on the marker or at the limit, so a count equal to the limit means the marker
  // was not found. At most kMaxDeclLength elements are read from the caller's array.
  if (count == kMaxDeclLength) return D3DERR_INVALIDCALL;  // no end marker within the longest declaration
  const InputLayout layout = LayoutFromDeclaration(elements, count);
  if (!layout.valid) return D3DERR_INVALIDCALL;
  // One more than count, so that the end marker is copied along with the elements.
  std::vector<VertexElement> copy(elements, elements + count + 1);
  *declaration = new VertexDeclarationImpl(ctx_.get(), std::move(copy), layout);
  return D3D_OK;
}

Result DeviceImpl::SetVertexDeclaration(VertexDeclaration* declaration) {
  TraceRecord t{TraceCall::SetVertexDeclaration};
  t.object = declaration;
  auto* impl = static_cast<VertexDeclarationImpl*>(declaration);
  if (impl != nullptr && impl->ctx() != ctx_.get()) return Record(t, D3DERR_INVALIDCALL);
  SetDeclaration(impl);
  // A declaration displaces the FVF, so GetFVF reports 0 afterwards. Setting null does not touch
  // the FVF fields: if an FVF is still stored, Layout() returns to it.
  if (impl) {
    fvf_ = 0;
    fvfLayout_ = InputLayout{};
  }
  return Record(t, D3D_OK);
}

Result DeviceImpl::GetVertexDeclaration(VertexDeclaration** declaration) {
  if (declaration == nullptr) return D3DERR_INVALIDCALL;
  *declaration = declaration_;
  if (declaration_) declaration_->AddRef();
  return D3D_OK;
}

// ---- Transforms, lights, material, clip planes ----------------------------------------

Result DeviceImpl::SetTransform(uint32_t state, const Matrix* matrix) {
  TraceRecord t{TraceCall::SetTransform};
  t.state = state;
  // The slot is null for a transform number that state_ has no place for, and the call is then
  // refused.
  Matrix* slot = TransformSlot(&state_, state);
  if (slot == nullptr || matrix == nullptr) return Record(t, D3DERR_INVALIDCALL);
  // The same matrix again (a camera's, set for every pass) changes nothing
  // the programs must receive again.
  if (std::memcmp(slot, matrix, sizeof *matrix) == 0) return Record(t, D3D_OK);
  *slot = *matrix;
  // The group decides what is sent again at the next draw: texture matrices, the camera (view and
  // projection), or the remaining transforms. Marking the wrong one would leave a stale matrix in
  // the programs.
  if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7) {
    state_.Changed(StateGroup::TextureTransforms);
  } else {
    state_.Changed(state == D3DTS_VIEW || state == D3DTS_PROJECTION ? StateGroup::Camera : StateGroup::Transforms);
  }
  return Record(t, D3D_OK);
}

Result DeviceImpl::GetTransform(uint32_t state, Matrix* matrix) {
  Matrix* slot = TransformSlot(&state_, state);
  if (slot == nullptr || matrix == nullptr) return D3DERR_INVALIDCALL;
  *matrix = *slot;
  return D3D_OK;
}

Result DeviceImpl::MultiplyTransform(uint32_t state, const Matrix* matrix) {
  Matrix* slot = TransformSlot(&state_, state);
  if (slot == nullptr || matrix == nullptr) return D3DERR_INVALIDCALL;
  // The given matrix stands on the left, so with Direct3D's row vectors it is applied before the
  // one already set. The product is a separate value, which keeps the stored matrix intact while
  // it is being read.
  const Matrix product = Multiply(*matrix, *slot);
  // Goes through SetTransform for the comparison, the group and the trace, so the recorder sees a
  // SetTransform.
  return SetTransform(state, &product);
}

Result DeviceImpl::SetLight(uint32_t index, const Light* light) {
  TraceRecord t{TraceCall::SetLight};
  t.stage = index;
  // The three light types are consecutive numbers, so a range test covers them. A negative range
  // is refused only for lights that have one; a directional light's is not looked at.
  if (light == nullptr || light->type < D3DLIGHT_POINT || light->type > D3DLIGHT_DIRECTIONAL ||
      (light->type != D3DLIGHT_DIRECTIONAL && light->range < 0.0f)) {
    return Record(t, D3DERR_INVALIDCALL);
  }
  t.state = light->type;
  // Stored under its number whether or not the light is on. The programs do not read this table
  // but the copy in lights, which is why a light that holds a slot is written there as well.
  state_.lightsByNumber[index] = *light;
  if (const int slot = LightSlot(index); slot >= 0) {
    state_.lights[static_cast<size_t>(slot)] = *light;
    state_.Changed(StateGroup::Lights);
  }
  return Record(t, D3D_OK);
}

Result DeviceImpl::GetLight(uint32_t index, Light* light) {
  const auto found = state_.lightsByNumber.find(index);
  if (found == state_.lightsByNumber.end() || light == nullptr) return D3DERR_INVALIDCALL;
  *light = found->second;
  return D3D_OK;
}

// lightOn has to be tested beside the number: a slot that was switched off keeps the last number
// it held.
int DeviceImpl::LightSlot(uint32_t index) const {
  for (uint32_t s = 0; s < kMaxLights; ++s)
    if (state_.lightOn[s] && state_.slotLight[s] == index) return static_cast<int>(s);
  return -1;
}

Result DeviceImpl::LightEnable(uint32_t index, bool enable) {
  TraceRecord t{TraceCall::LightEnable};
  t.stage = index;
  t.value = enable ? 1 : 0;
  // A light enabled before it was set is Direct3D's default: white,
  // directional, down +z.
  auto [entry, made] = state_.lightsByNumber.try_emplace(index);
  // True only when this call created the entry. A light that was set before keeps its values,
  // whichever way it is switched.
  if (made) {
    entry->second.type = D3DLIGHT_DIRECTIONAL;
    entry->second.diffuse = ColorValue{1, 1, 1, 0};
    entry->second.direction = Vector3{0, 0, 1};
  }
  if (enable)
    state_.lightsEnabled.insert(index);
  else
    state_.lightsEnabled.erase(index);
  // Every switch recomputes the slots, because one light turned on or off can move the others up
  // or down, or let in one that had found no slot.
  AssignLightSlots();
  return Record(t, D3D_OK);
}

// The active slots hold the lowest-numbered lights that are on, in number
// order: which lights draw depends only on which are on, never on the order
// they were switched on in, so it is the same every frame.
void DeviceImpl::AssignLightSlots() {
  bool changed = false;
  uint32_t s = 0;
  for (auto on = state_.lightsEnabled.begin(); on != state_.lightsEnabled.end() && s < kMaxLights; ++on, ++s) {
    // A slot that already holds this light needs no copy, since SetLight keeps it current. With
    // lights 2, 5 and 9 on and 3 switched on, slot 0 is skipped, while slots 1, 2 and 3 become 3,
    // 5 and 9. Lights past kMaxLights stay enabled but have no slot.
    if (state_.lightOn[s] && state_.slotLight[s] == *on) continue;
    state_.lightOn[s] = true;
    state_.slotLight[s] = *on;
    state_.lights[s] = state_.lightsByNumber[*on];
    changed = true;
  }
  // The slots left over go off. One that was on counts as a change; if all were off already, the
  // lights are not uploaded again.
  for (; s < kMaxLights; ++s) {
    changed = changed || state_.lightOn[s];
    state_.lightOn[s] = false;
  }
  if (changed) state_.Changed(StateGroup::Lights);
}

Result DeviceImpl::GetLightEnable(uint32_t index, bool* enable) {
  // Only a light that was set or enabled at some time can be asked about. Whether it holds an
  // active slot is not part of the answer: with more lights on than slots, one can be enabled and
  // not drawn.
  if (enable == nullptr || state_.lightsByNumber.count(index) == 0) return D3DERR_INVALIDCALL;
  *enable = state_.lightsEnabled.count(index) != 0;
  return D3D_OK;
}

Result DeviceImpl::SetMaterial(const Material* material) {
  TraceRecord t{TraceCall::SetMaterial};
  if (material == nullptr) return Record(t, D3DERR_INVALIDCALL);
  // Meshes set their material before every draw, most often the one in force.
  if (std::memcmp(&state_.material, material, sizeof *material) == 0) return Record(t, D3D_OK);
  state_.material = *material;
  state_.Changed(StateGroup::Material);
  return Record(t, D3D_OK);
}

Result DeviceImpl::GetMaterial(Material* material) {
  if (material == nullptr) return D3DERR_INVALIDCALL;
  *material = state_.material;
  return D3D_OK;
}

Result DeviceImpl::SetClipPlane(uint32_t index, const float* plane) {
  TraceRecord t{TraceCall::SetClipPlane};
  t.stage = index;
  if (index >= kMaxClipPlanes || plane == nullptr) return Record(t, D3DERR_INVALIDCALL);
  // Four floats, the plane's coefficients. Unlike materials and transforms they are not compared
  // first, so the group is marked each time.
  std::copy(plane, plane + 4, state_.clipPlanes[index].begin());
  state_.Changed(StateGroup::ClipPlanes);
  return Record(t, D3D_OK);
}

Result DeviceImpl::GetClipPlane(uint32_t index, float* plane) {
  if (index >= kMaxClipPlanes || plane == nullptr) return D3DERR_INVALIDCALL;
  std::copy(state_.clipPlanes[index].begin(), state_.clipPlanes[index].end(), plane);
  return D3D_OK;
}

// ---- Draws ------------------------------------------------------------------------------

Result DeviceImpl::CheckDraw(uint32_t type, uint32_t primitiveCount, uint32_t stride) const {
  const InputLayout& layout = Layout();
  // The stride may exceed the layout's size, for padding or unused data, but must not be smaller,
  // or one vertex would read into the next. Each draw method adds its own checks on buffers and
  // ranges.
  if (!IsPrimitiveType(type) || !layout.valid || stride < layout.size || renderTarget_ == nullptr ||
      renderTarget_->locked() || primitiveCount > AdapterCaps().maxPrimitiveCount) {
    return D3DERR_INVALIDCALL;
  }
  return D3D_OK;
}

bool DeviceImpl::PrepareDraw(uint32_t type, GLuint buffer, uintptr_t base, uint32_t stride) {
  GlApi& gl = ctx_->api;
  // Processor writes still waiting must reach the targets before the draw; uploaded afterwards
  // they would cover it.
  renderTarget_->FlushToGpu();
  if (secondTarget_) secondTarget_->FlushToGpu();
  // Comes before BindTarget so that a depth surface made here is attached for this very draw. A
  // draw that tests neither depth nor stencil does not cause the storage to be made.
  if ((state_.rs[D3DRS_ZENABLE] != D3DZB_FALSE || state_.rs[D3DRS_STENCILENABLE] != 0) && !EnsureDepthStorage()) {
    return false;
  }
  BindTarget();
  // Tested after BindTarget, which may set the flag. The caches forget what they believe the GL
  // holds, so each state is sent again; skipping that would leave the settings of a clear or a
  // present in force.
  if (glStale_) {
    cache_->Invalidate();
    attributes_.Invalidate();
    // The texture flushes just below bind textures. On a stage's own unit that would replace a
    // binding the cache thinks is in place.
    gl.ActiveTexture(GL_TEXTURE0 + kScratchUnit);
    glStale_ = false;
  }
  std::array<TextureKind, 8> kinds{};
  for (uint32_t i = 0; i < kTextureStageCount; ++i) {
    TextureBase* tex = textures_[i];
    if (tex == nullptr) continue;
    // Waiting texel uploads are sent before the draw samples them. An empty stage keeps the
    // default kind.
    tex->FlushToGpu();
    kinds[i] = tex->kind();
  }
  const InputLayout& layout = Layout();
  // The key gathers what shapes the program: states, layout, texture kinds, primitive type and
  // shaders. A serial of 0 stands for the fixed-function half. An equal key lets programs_ return
  // the program built earlier.
  const FfpKey key = BuildFfpKey(state_, layout, kinds, type, vertexShader_ ? vertexShader_->serial() : 0,
                                 pixelShader_ ? pixelShader_->serial() : 0);
  FfpProgram* program = programs_->Get(key, vertexShader_ ? &vertexShader_->program() : nullptr,
                                       pixelShader_ ? &pixelShader_->program() : nullptr);
  if (program == nullptr) return false;
  cache_->UseProgram(program->program);
  const bool line = type == D3DPT_LINELIST || type == D3DPT_LINESTRIP;
  // Follows UseProgram, because plain uniform calls write to the program in use.
  UploadFfpUniforms(gl, program, key, state_, viewport_, renderTarget_->desc().width, renderTarget_->desc().height,
                    line);
  ApplyRenderStates(*cache_, state_, *renderTarget_, depthStencil_, viewport_, key);
  // With a pixel shader each stage may be sampled, so all are bound. The fixed function uses the
  // first stageCount stages, and textures in later ones are left alone.
  const uint32_t sampled = pixelShader_ ? kTextureStageCount : key.stageCount;
  for (uint32_t i = 0; i < sampled; ++i) {
    TextureBase* tex = textures_[i];
    if (tex == nullptr) continue;
    cache_->BindTexture(i, tex->texture());
    // Mip filtering makes sense only for a texture with more than one level, so the sampler is
    // told which case it has.
    samplers_.Apply(gl, *cache_, i, state_.ss[i], tex->levelCount() > 1);
  }
  // Attribute pointers are stored in the vertex array that is bound, so it has to be vao_ before
  // they are set. Callers that draw with indices bind their element buffer after this function for
  // the same reason.
  cache_->BindVertexArray(vao_);
  attributes_.Bind(gl, buffer, base, stride, layout);
  return true;
}

// A frame of many draws is handed to the GL in parts of about this many
// vertices: a renderer that draws on threads of its own (llvmpipe) starts on
// the first part while the rest are still being recorded, instead of at the
// end of the frame.
constexpr uint64_t kFlushVertices = 196608;

// Two draws of 100,000 vertices give 200,000, which passes the limit of 196,608, so the second one
// flushes and the count starts again from zero. Flush only hands the commands over and does not
// wait for them.
void DeviceImpl::Submitted(uint64_t vertices) {
  unflushed_ += vertices;
  if (unflushed_ < kFlushVertices) return;
  unflushed_ = 0;
  ctx_->api.Flush();
}

void DeviceImpl::FinishDraw(uint32_t type, const uint8_t* vertices, uint32_t stride, uint64_t count) {
  // Depth and stencil stay as cleared where the draw could not write them.
  if (depthStencil_) {
    SurfaceImpl::ClearedValues& known = depthStencil_->cleared;
    // A draw that could write depth ends the knowledge for the whole surface, even if each of its
    // pixels failed the test. Disabling the depth write, or the test altogether, keeps it.
    if (state_.rs[D3DRS_ZENABLE] != D3DZB_FALSE && state_.rs[D3DRS_ZWRITEENABLE] != 0) known.depthKnown = false;
    if (state_.rs[D3DRS_STENCILENABLE] != 0 && (state_.rs[D3DRS_STENCILWRITEMASK] & 0xFF) != 0) {
      known.stencilKnown = false;
    }
  }
  const Rect all = renderTarget_->Bounds();
  // Positions are pixels only without a vertex shader, and points wider than
  // the box's margin (or sized per vertex) reach beyond it.
  const InputLayout& layout = Layout();
  const InputElement* position = layout.Find(D3DDECLUSAGE_POSITIONT, 0);
  float pointSize = 1.0f;
  // The render state holds the bits of a float, so they are copied into one; converting the
  // integer by value would give a meaningless number.
  std::memcpy(&pointSize, &state_.rs[D3DRS_POINTSIZE], sizeof pointSize);
  const bool points = type == D3DPT_POINTLIST || state_.rs[D3DRS_FILLMODE] == D3DFILL_POINT;
  // The box is used only if the stored positions are truly pixels: no vertex shader, a
  // pre-transformed layout and a four-float position. Points must have a fixed size of at most 4.
  // If any of these fails the whole target is marked, which costs more at present but misses
  // nothing.
  const bool boxed = vertices != nullptr && vertexShader_ == nullptr && layout.pretransformed && position != nullptr &&
                     position->type == D3DDECLTYPE_FLOAT4 &&
                     (!points || (layout.Find(D3DDECLUSAGE_PSIZE, 0) == nullptr && pointSize <= 4.0f));
  renderTarget_->GpuWrote(boxed ? PretransformedBounds(vertices + position->offset, stride, count, all) : all);
  // The second target is marked whole for each draw; no box is worked out for it.
  if (secondTarget_) secondTarget_->GpuWrote(secondTarget_->Bounds());
}

Result DeviceImpl::DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) {
  TraceRecord t{TraceCall::DrawPrimitive};
  t.state = type;
  t.value = primitiveCount;
  t.extra = startVertex;
  t.fvf = fvf_;
  t.object = stream_;
  const uint64_t vertices = VertexCount(type, primitiveCount);
  // A valid type with no primitives succeeds without looking at the stream or the target. An
  // invalid type also has no vertices, but it goes on to CheckDraw and is refused.
  if (vertices == 0 && IsPrimitiveType(type)) return Record(t, D3D_OK);
  if (CheckDraw(type, primitiveCount, streamStride_) != D3D_OK || stream_ == nullptr || stream_->locked()) {
    return Record(t, D3DERR_INVALIDCALL);
  }
  const uint64_t end = uint64_t{streamOffset_} + (uint64_t{startVertex} + vertices) * streamStride_;
  // The last vertex needs only the layout's bytes, not a full stride. With stride 32, a layout of
  // 20 and 3 vertices, end is 96; a buffer of 84 bytes gives 84 + 32 - 20 = 96 and passes, one of
  // 83 does not. The sums are in 64 bits, so large arguments cannot wrap.
  if (end > stream_->size() + uint64_t{streamStride_} - Layout().size) return Record(t, D3DERR_INVALIDCALL);
  if (!ctx_->MakeCurrent()) return Record(t, D3DERR_INVALIDCALL);
  // The vertex data is uploaded while the arguments are evaluated, so the context has to be
  // current first. The stream's offset becomes the attribute base, and startVertex is left to the
  // draw call.
  if (!PrepareDraw(type, stream_->FlushToGpu(), streamOffset_, streamStride_)) return Record(t, D3DERR_INVALIDCALL);
  ctx_->api.DrawArrays(PrimitiveMode(type), static_cast<GLint>(startVertex), static_cast<GLsizei>(vertices));
  // Reads the positions from the buffer's copy in memory to find the box the draw touched,
  // starting at the first vertex actually drawn.
  FinishDraw(type, stream_->data() + streamOffset_ + uint64_t{startVertex} * streamStride_, streamStride_, vertices);
  Submitted(vertices);
  return Record(t, D3D_OK);
}

Result DeviceImpl::DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
                                        uint32_t startIndex, uint32_t primitiveCount) {
  TraceRecord t{TraceCall::DrawIndexedPrimitive};
  t.state = type;
  t.value = primitiveCount;
  t.extra = startIndex;
  // The base vertex may be negative; the trace carries its bits in an unsigned field.
  t.stage = static_cast<uint32_t>(baseVertex);
  t.fvf = fvf_;
  t.object = stream_;
  const uint64_t count = VertexCount(type, primitiveCount);
  if (count == 0 && IsPrimitiveType(type)) return Record(t, D3D_OK);
  if (CheckDraw(type, primitiveCount, streamStride_) != D3D_OK || stream_ == nullptr || stream_->locked() ||
      indices_ == nullptr || indices_->locked() || vertexCount == 0) {
    return Record(t, D3DERR_INVALIDCALL);
  }
  const uint64_t indexBytes = indices_->indexBytes();
  // startIndex and count are in indices, so their sum is scaled by the index size: start 6 and
  // count 6 with 16-bit indices needs 24 bytes.
  if ((uint64_t{startIndex} + count) * indexBytes > indices_->size()) return Record(t, D3DERR_INVALIDCALL);
  // The vertices the indices reach (as the caller declares them) lie inside
  // the stream.
  const int64_t first = int64_t{baseVertex} + minIndex;
  const int64_t end = int64_t{streamOffset_} + (first + vertexCount) * int64_t{streamStride_};
  // The base may be negative as long as the first vertex reached is not: base -10 with minIndex 10
  // starts at vertex 0. The upper bound has the same allowance for the last vertex as
  // DrawPrimitive.
  if (first < 0 || end > int64_t{stream_->size()} + streamStride_ - Layout().size) {
    return Record(t, D3DERR_INVALIDCALL);
  }
  // Every index lies in the range the caller declared, so no vertex outside
  // the stream (or a stale one the caller did not mean) is read.
  const IndexRange range = indices_->Range(startIndex, static_cast<uint32_t>(count));
  // The first test guarantees that the subtraction in the second cannot go below zero. With
  // minIndex 4 and vertexCount 4, index 7 passes (3 < 4) and index 8 is refused.
  if (range.lowest < minIndex || range.highest - minIndex >= vertexCount) return Record(t, D3DERR_INVALIDCALL);
  if (!ctx_->MakeCurrent()) return Record(t, D3DERR_INVALIDCALL);
  if (!PrepareDraw(type, stream_->FlushToGpu(), streamOffset_, streamStride_)) return Record(t, D3DERR_INVALIDCALL);
  GlApi& gl = ctx_->api;
  // Bound only now because PrepareDraw may bind another vertex array, and this binding is stored
  // in the one in force.
  gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_->FlushToGpu());
  // With the range of the indices the GL's vertex stage (llvmpipe's) shades
  // those vertices in one run instead of looking each index up in a cache.
  gl.DrawRangeElementsBaseVertex(PrimitiveMode(type), range.lowest, range.highest, static_cast<GLsizei>(count),
                                 indexBytes == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                 reinterpret_cast<const void*>(uintptr_t{startIndex} * indexBytes), baseVertex);
  FinishDraw(type);  // indices may reach any vertex: the whole target
  Submitted(count);
  return Record(t, D3D_OK);
}

Result DeviceImpl::DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* vertices, uint32_t stride) {
  TraceRecord t{TraceCall::DrawPrimitiveUP};
  t.state = type;
  t.value = primitiveCount;
  t.extra = stride;
  t.fvf = fvf_;
  const uint64_t count = VertexCount(type, primitiveCount);
  if (count == 0 && IsPrimitiveType(type)) return Record(t, D3D_OK);
  // The product is held below 2 GB. A count of zero cannot get past this line, so the count - 1 in
  // the ring write does not wrap.
  if (CheckDraw(type, primitiveCount, stride) != D3D_OK || vertices == nullptr || count * stride > 0x7FFFFFFF) {
    return Record(t, D3DERR_INVALIDCALL);
  }
  if (!ctx_->MakeCurrent()) return Record(t, D3DERR_INVALIDCALL);
  GlApi& gl = ctx_->api;
  // The bytes a draw reads: the last vertex needs only the layout's size.
  const int64_t at = vertexRing_->Write(vertices, (count - 1) * stride + Layout().size, stride);
  // A negative offset means that the ring could not take the data. Otherwise the offset becomes
  // the attribute base, which lets the draw itself start at vertex 0.
  if (at < 0 || !PrepareDraw(type, vertexRing_->buffer(), static_cast<uintptr_t>(at), stride)) {
    return Record(t, D3DERR_INVALIDCALL);
  }
  gl.DrawArrays(PrimitiveMode(type), 0, static_cast<GLsizei>(count));
  // The box is computed from the caller's own memory, which is still valid since the call has not
  // returned.
  FinishDraw(type, static_cast<const uint8_t*>(vertices), stride, count);
  Submitted(count);
  // As after every draw from caller memory, stream 0 and the indices are
  // unset.
  UnsetStreams();
  return Record(t, D3D_OK);
}

Result DeviceImpl::DrawIndexedPrimitiveUP(uint32_t type, uint32_t minIndex, uint32_t vertexCount,
                                          uint32_t primitiveCount, const void* indexData, Format indexFormat,
                                          const void* vertexData, uint32_t stride) {
  TraceRecord t{TraceCall::DrawIndexedPrimitiveUP};
  t.state = type;
  t.value = primitiveCount;
  t.extra = stride;
  t.fvf = fvf_;
  const uint64_t count = VertexCount(type, primitiveCount);
  if (count == 0 && IsPrimitiveType(type)) return Record(t, D3D_OK);
  // Counts from vertex 0, not from minIndex: the vertices before the range are copied too, so the
  // indices can be used unchanged. With minIndex 10, vertexCount 4 and stride 24 that is 14 * 24 =
  // 336 bytes.
  const uint64_t vertexBytes = (uint64_t{minIndex} + vertexCount) * stride;
  if (CheckDraw(type, primitiveCount, stride) != D3D_OK || indexData == nullptr || vertexData == nullptr ||
      vertexCount == 0 || (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32) ||
      vertexBytes > 0x7FFFFFFF || count * 4 > 0x7FFFFFFF) {
    return Record(t, D3DERR_INVALIDCALL);
  }
  const uint32_t indexBytes = indexFormat == D3DFMT_INDEX32 ? 4 : 2;
  // Only the declared vertices are copied: an index outside them would read
  // whatever the ring held before.
  const IndexRange range = ScanIndices(static_cast<const uint8_t*>(indexData), indexBytes, count);
  // Checked before anything is written to the rings, in the same way as for draws from buffers.
  if (range.lowest < minIndex || range.highest - minIndex >= vertexCount) return Record(t, D3DERR_INVALIDCALL);
  if (!ctx_->MakeCurrent()) return Record(t, D3DERR_INVALIDCALL);
  GlApi& gl = ctx_->api;
  // The padding after the last vertex is left out of the copy, because the caller's memory may end
  // with the layout's last byte.
  const int64_t at = vertexRing_->Write(vertexData, vertexBytes - stride + Layout().size, stride);
  if (at < 0 || !PrepareDraw(type, vertexRing_->buffer(), static_cast<uintptr_t>(at), stride)) {
    return Record(t, D3DERR_INVALIDCALL);
  }
  // The element buffer binding belongs to the vertex array, bound by now.
  const int64_t indexAt = indexRing_->Write(indexData, count * indexBytes, indexBytes);
  if (indexAt < 0) return Record(t, D3DERR_INVALIDCALL);
  // The base vertex is 0, as the place in the ring is already in the attribute base. The index
  // offset travels as a pointer, which is how the GL takes an offset into the bound element
  // buffer.
  gl.DrawRangeElementsBaseVertex(PrimitiveMode(type), range.lowest, range.highest, static_cast<GLsizei>(count),
                                 indexBytes == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                 reinterpret_cast<const void*>(static_cast<uintptr_t>(indexAt)), 0);
  FinishDraw(type);  // indices may reach any vertex: the whole target
  Submitted(count);
  UnsetStreams();
  return Record(t, D3D_OK);
}

// ---- Copies ------------------------------------------------------------------------

Result DeviceImpl::StretchRect(Surface* source, const Rect* sourceRect, Surface* destination,
                               const Rect* destinationRect, uint32_t filter) {
  TraceRecord t{TraceCall::StretchRect};
  t.state = filter;
  t.object = destination;
  SurfaceImpl* src = Own(source);
  SurfaceImpl* dst = Own(destination);
  // The destination must be a render target, the source any surface with a texture. The filter
  // numbers run none, point, linear, and higher ones are refused.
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
  // Both surfaces are brought up to date: the source so that the copy sees its latest pixels, the
  // destination so that old writes do not land on top of the result.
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
    // The GL leaves a blit undefined when source and destination overlap in one image. The copied
    // rectangle sits at the origin of the temporary, so the read rectangle is moved there:
    // 10,10,50,50 becomes 0,0,40,40.
    gl.CopyImageSubData(src->texture(), src->bindTarget(), src->level(), sr.left, sr.top, src->layer(), temp,
                        GL_TEXTURE_2D, 0, 0, 0, 0, sr.right - sr.left, sr.bottom - sr.top, 1);
    readTexture = temp;
    readLevel = 0;
    readRect = Rect{0, 0, sr.right - sr.left, sr.bottom - sr.top};
  }
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, blitReadFbo_);
  gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, temp != 0 ? GL_TEXTURE_2D : src->imageTarget(),
                          readTexture, readLevel);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, blitDrawFbo_);
  AttachColour(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, dst);
  // The scissor and the colour masks would also confine a blit, so both are opened.
  gl.Disable(GL_SCISSOR_TEST);
  gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // Rectangles of different sizes make the GL scale. Linear filtering applies on request only; the
  // other filter values take the nearest pixel.
  gl.BlitFramebuffer(readRect.left, readRect.top, readRect.right, readRect.bottom, dr.left, dr.top, dr.right,
                     dr.bottom, GL_COLOR_BUFFER_BIT, filter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
  // Both attachments are dropped before the temporary is deleted, so that its memory is freed and
  // neither framebuffer holds on to a caller's surface.
  gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  if (temp != 0) gl.DeleteTextures(1, &temp);
  dst->GpuWrote(dr);
  // The two blit framebuffers were used, so the attachments of renderFbo_ are unchanged and
  // fboDirty_ need not be set; only the GL state has to be sent again.
  glStale_ = true;
  return Record(t, D3D_OK);
}

Result DeviceImpl::GetRenderTargetData(Surface* renderTarget, Surface* destination) {
  SurfaceImpl* src = Own(renderTarget);
  SurfaceImpl* dst = Own(destination);
  // From a surface on the GPU to one in memory, with equal size and format: there is no scaling
  // and no conversion here.
  if (src == nullptr || dst == nullptr || !src->gpu() || !dst->cpuOnly() || src->locked() || dst->locked() ||
      src->desc().width != dst->desc().width || src->desc().height != dst->desc().height ||
      src->desc().format != dst->desc().format || src->fmt() == nullptr || !src->fmt()->colour) {
    return D3DERR_INVALIDCALL;
  }
  src->FlushToGpu();
  // The flush above sends pending writes over first, then the source's copy in memory is brought
  // up to date. The destination may not have any memory until this call.
  if (!src->EnsureCpu() || !dst->AllocateCpu()) return E_OUTOFMEMORY;
  const size_t rowBytes = static_cast<size_t>(src->desc().width) * src->fmt()->bytes;
  for (uint32_t y = 0; y < src->desc().height; ++y) {
    // Row by row, because the two surfaces may have different pitches; only the pixel bytes are
    // copied, not the padding after them.
    std::memcpy(dst->store().data() + static_cast<size_t>(y) * dst->pitch(),
                src->store().data() + static_cast<size_t>(y) * src->pitch(), rowBytes);
  }
  return D3D_OK;
}

Result DeviceImpl::UpdateSurface(Surface* source, const Rect* sourceRect, Surface* destination,
                                 const int32_t* destinationPoint) {
  SurfaceImpl* src = Own(source);
  SurfaceImpl* dst = Own(destination);
  // The opposite direction to GetRenderTargetData: the source in memory, the destination with a
  // texture, both of one format. The sizes may differ as long as both rectangles fit.
  if (src == nullptr || dst == nullptr || !src->cpuOnly() || !dst->gpu() || dst->texture() == 0 ||
      src->locked() || dst->locked() || src->desc().format != dst->desc().format) {
    return D3DERR_INVALIDCALL;
  }
  const Rect sr = sourceRect ? *sourceRect : src->Bounds();
  // Without a destination point the pixels keep their place: a source rectangle at 16,16 lands at
  // 16,16.
  const int32_t px = destinationPoint ? destinationPoint[0] : sr.left;
  const int32_t py = destinationPoint ? destinationPoint[1] : sr.top;
  const Rect dr{px, py, px + (sr.right - sr.left), py + (sr.bottom - sr.top)};
  if (!RectInside(sr, src->Bounds()) || !RectInside(dr, dst->Bounds())) return D3DERR_INVALIDCALL;
  if (!src->AllocateCpu() || !ctx_->MakeCurrent()) return D3DERR_INVALIDCALL;
  // Earlier writes to the destination go first, so that they cannot overwrite the pixels uploaded
  // below.
  dst->FlushToGpu();
  GlApi& gl = ctx_->api;
  const FormatInfo* f = dst->fmt();
  gl.BindTexture(dst->bindTarget(), dst->texture());
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // The row length is in pixels, hence the division. It lets the GL step over the rest of each
  // source row when the rectangle is narrower than the surface.
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(src->pitch() / f->bytes));
  gl.TexSubImage2D(dst->imageTarget(), dst->level(), dr.left, dr.top, dr.right - dr.left, dr.bottom - dr.top, f->glFormat,
                   f->glType,
                   src->store().data() + static_cast<size_t>(sr.top) * src->pitch() +
                       static_cast<size_t>(sr.left) * f->bytes);
  // Back to the GL's default, which stands for rows packed to the width of the upload. Left set,
  // it would skew the next upload that counts on the default.
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  gl.BindTexture(dst->bindTarget(), 0);
  dst->GpuWrote(dr);
  return D3D_OK;
}

// ---- Presentation ---------------------------------------------------------------------

bool DeviceImpl::EnsurePresentProgram() {
  // Compiled at most once with success. After a failure the name stays 0, so the next present with
  // a ramp tries again, and Compose uses a blit in the meantime.
  if (presentProgram_ != 0) return true;
  GlApi& gl = ctx_->api;
  presentProgram_ = CompileProgram(gl, kPresentVertexShader, kPresentFragmentShader);
  if (presentProgram_ == 0) return false;
  pu_.source = gl.GetUniformLocation(presentProgram_, "uSource");
  pu_.destination = gl.GetUniformLocation(presentProgram_, "uDestination");
  pu_.image = gl.GetUniformLocation(presentProgram_, "uImage");
  pu_.ramp = gl.GetUniformLocation(presentProgram_, "uRamp");
  pu_.gamma = gl.GetUniformLocation(presentProgram_, "uGamma");
  return true;
}

// Keeps one image of the window's size. Its storage is immutable, so a new size means a new
// texture, and everything drawn into the old one is lost.
bool DeviceImpl::EnsureWindowImage(int w, int h) {
  if (windowTexture_ != 0 && w == windowWidth_ && h == windowHeight_) return true;
  GlApi& gl = ctx_->api;
  if (windowTexture_ != 0) gl.DeleteTextures(1, &windowTexture_);
  gl.GenTextures(1, &windowTexture_);
  gl.BindTexture(GL_TEXTURE_2D, windowTexture_);
  gl.TexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, w, h);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  // A null pointer clears to zero, so parts no present draws into show black and not whatever the
  // memory held.
  gl.ClearTexImage(windowTexture_, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  gl.BindTexture(GL_TEXTURE_2D, 0);
  gl.BindFramebuffer(GL_FRAMEBUFFER, windowFbo_);
  gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, windowTexture_, 0);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  windowWidth_ = w;
  windowHeight_ = h;
  // The new image is empty and the window has a new size, so the next present composes and shows
  // everything.
  composeAll_ = true;
  blitAll_ = true;
  return gl.GetError() == GL_NO_ERROR;
}

// Draws rectangles rects (window pixels, rows top down) of the picture:
// the back buffer's source part stretched over the window's destination
// part, through the gamma ramp; into the window's back buffer (direct) or
// the window image.
void DeviceImpl::Compose(const DirtyRects& rects, bool direct, bool whole, const Rect& sr, const Rect& dr, int w,
                         int h) {
  GlApi& gl = ctx_->api;
  // The window's own framebuffer runs bottom up, the window image top down.
  const Rect bb = backBuffer_->Bounds();
  // Four things must hold: no source or destination rectangle, an identity ramp, and equal widths
  // and heights. A 640 x 480 back buffer in a 640 x 480 window qualifies; in an 800 x 600 window
  // it takes the stretch below.
  const bool copyOnly = whole && gammaIdentity_ && bb.right == w && bb.bottom == h;
  if (copyOnly) {
    // The back buffer pixel for pixel: a copy costs far less than a draw.
    gl.Disable(GL_SCISSOR_TEST);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, blitReadFbo_);
    gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, backBuffer_->texture(), 0);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, direct ? 0 : windowFbo_);
    for (const Rect& r : rects.rects) {
      // For the window's own framebuffer the rows are counted from the bottom. With h = 600, rows
      // 100 to 200 become top 500 and bottom 400; the destination running downwards makes the blit
      // flip the picture.
      const int top = direct ? h - r.top : r.top, bottom = direct ? h - r.bottom : r.bottom;
      gl.BlitFramebuffer(r.left, r.top, r.right, r.bottom, r.left, top, r.right, bottom, GL_COLOR_BUFFER_BIT,
                         GL_NEAREST);
    }
    gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  } else if (gammaIdentity_ || !EnsurePresentProgram()) {
    // A stretch without a ramp: the GL's own blit, filtered, clipped to
    // each rectangle.
    const bool sameSize = (sr.right - sr.left) == (dr.right - dr.left) && (sr.bottom - sr.top) == (dr.bottom - dr.top);
    // The full stretch is issued for each rectangle and the scissor cuts out the part. Scaling
    // each piece by itself would round its edges differently and leave seams between old and new
    // parts.
    gl.Enable(GL_SCISSOR_TEST);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, blitReadFbo_);
    gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, backBuffer_->texture(), 0);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, direct ? 0 : windowFbo_);
    const int top = direct ? h - dr.top : dr.top, bottom = direct ? h - dr.bottom : dr.bottom;
    for (const Rect& r : rects.rects) {
      // The scissor's origin is its lower edge in the window's own framebuffer, so it starts at h
      // - r.bottom: rows 100 to 200 of 600 give y = 400 with height 100.
      gl.Scissor(r.left, direct ? h - r.bottom : r.top, r.right - r.left, r.bottom - r.top);
      gl.BlitFramebuffer(sr.left, sr.top, sr.right, sr.bottom, dr.left, top, dr.right, bottom, GL_COLOR_BUFFER_BIT,
                         sameSize ? GL_NEAREST : GL_LINEAR);
    }
    gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    gl.Disable(GL_SCISSOR_TEST);
  } else {
    gl.BindFramebuffer(GL_FRAMEBUFFER, direct ? 0 : windowFbo_);
    gl.Viewport(0, 0, w, h);
    gl.Enable(GL_SCISSOR_TEST);
    // What the last draw left enabled would act on this quad too, so each test and mode that could
    // hide or alter it is set here.
    gl.Disable(GL_BLEND);
    gl.Disable(GL_DEPTH_TEST);
    gl.Disable(GL_STENCIL_TEST);
    gl.Disable(GL_CULL_FACE);
    gl.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.UseProgram(presentProgram_);
    const float bw = static_cast<float>(bb.right), bh = static_cast<float>(bb.bottom);
    // The source rectangle as fractions of the back buffer: a left edge of 160 in a width of 640
    // is 0.25.
    gl.Uniform4f(pu_.source, static_cast<float>(sr.left) / bw, static_cast<float>(sr.top) / bh,
                 static_cast<float>(sr.right) / bw, static_cast<float>(sr.bottom) / bh);
    const float fw = static_cast<float>(w), fh = static_cast<float>(h), flip = direct ? -1.0f : 1.0f;
    // Window pixels to the range -1..1: 200 of 800 gives 200 / 800 * 2 - 1 = -0.5. The sign of y
    // is turned for the window's own framebuffer, whose rows run upwards.
    gl.Uniform4f(pu_.destination, static_cast<float>(dr.left) / fw * 2.0f - 1.0f,
                 flip * (static_cast<float>(dr.top) / fh * 2.0f - 1.0f), static_cast<float>(dr.right) / fw * 2.0f - 1.0f,
                 flip * (static_cast<float>(dr.bottom) / fh * 2.0f - 1.0f));
    gl.Uniform1i(pu_.image, 0);
    gl.Uniform1i(pu_.ramp, 1);
    gl.Uniform1i(pu_.gamma, gammaIdentity_ ? 0 : 1);
    const bool sameSize = (sr.right - sr.left) == (dr.right - dr.left) && (sr.bottom - sr.top) == (dr.bottom - dr.top);
    // At equal sizes each pixel maps onto one texel and nearest keeps it exact; otherwise linear
    // smooths the scaling.
    gl.SamplerParameteri(presentSampler_, GL_TEXTURE_MIN_FILTER, sameSize ? GL_NEAREST : GL_LINEAR);
    gl.SamplerParameteri(presentSampler_, GL_TEXTURE_MAG_FILTER, sameSize ? GL_NEAREST : GL_LINEAR);
    gl.ActiveTexture(GL_TEXTURE1);
    gl.BindTexture(GL_TEXTURE_2D, rampTexture_);
    // No sampler object on the ramp's unit, so the texture's own nearest filter applies and
    // neighbouring levels are not blended.
    gl.BindSampler(1, 0);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, backBuffer_->texture());
    gl.BindSampler(0, presentSampler_);
    gl.BindVertexArray(vao_);
    for (const Rect& r : rects.rects) {
      gl.Scissor(r.left, direct ? h - r.bottom : r.top, r.right - r.left, r.bottom - r.top);
      // Four vertices without any vertex data: the vertex shader derives the corners from
      // gl_VertexID. The scissor limits each pass to its rectangle.
      gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    // A sampler left on unit 0 would override the texture settings of later users of that unit.
    // The rest of the state set here is covered by the fboDirty_ that both callers set afterwards.
    gl.BindSampler(0, 0);
    gl.Disable(GL_SCISSOR_TEST);
  }
}

bool DeviceImpl::PutsFromMemory(int w, int h) const {
  const Format format = backBuffer_->fmt()->format;
  // The put path takes 32-bit pixels with eight bits a channel; other back buffer formats are left
  // to the GL.
  if (format != D3DFMT_X8R8G8B8 && format != D3DFMT_A8R8G8B8) return false;
  // The same size is put from memory only while that holds what the GPU
  // drew; otherwise the changed parts are read back from the GPU.
  const Rect bb = backBuffer_->Bounds();
  // A differing size goes through memory in any case, because the stretch runs on the processor,
  // even if the picture must be read back for it first.
  return bb.right != w || bb.bottom != h || backBuffer_->cpuCurrent();
}

// Must ask PutsFromMemory with the same size as WithPutSource will, so that both take the same
// branch. Its answer can depend on whether the copy in memory is current.
bool DeviceImpl::PutSourceReady(int w, int h) {
  if (PutsFromMemory(w, h)) return backBuffer_->EnsureCpu();
  backBuffer_->FlushToGpu();
  return true;
}

Result DeviceImpl::Present(const Rect* source, const Rect* destination, window::Handle overrideWindow,
                           const void* dirtyRegion) {
  TraceRecord t{TraceCall::Present};
  if (source) t.rect = *source;
  // A lost device presents nothing. The caller learns the next step from TestCooperativeLevel and
  // Reset.
  if (Loss().lost) return Record(t, D3DERR_DEVICELOST);
  if ((overrideWindow != 0 && overrideWindow != ctx_->handle) || dirtyRegion != nullptr || backBuffer_ == nullptr) {
    return Record(t, D3DERR_INVALIDCALL);
  }
  if (!ctx_->MakeCurrent()) return Record(t, D3DERR_INVALIDCALL);
  GlApi& gl = ctx_->api;
  unflushed_ = 0;  // the present hands the frame over whole
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(ctx_->window, &w, &h);
  if (w <= 0 || h <= 0) return Record(t, D3D_OK);  // nothing to show into (minimised)

  const Rect bb = backBuffer_->Bounds();
  const Rect sr = source ? *source : bb;
  // The destination is in window pixels and may be partly outside the window; only an empty one is
  // refused. The source has to lie inside the back buffer.
  const Rect dr = destination ? *destination : Rect{0, 0, w, h};
  if (!RectInside(sr, bb) || Empty(dr)) return Record(t, D3DERR_INVALIDCALL);
  const bool whole = source == nullptr && destination == nullptr;

  // Read before anything is shown and stored at the end. If the window loses its contents during
  // this present, the count will differ next time and the window is filled again.
  const uint32_t lost = window::ContentsLostCount(ctx_->handle);
  // Where the window takes the back buffer's pixels as they are, the
  // picture goes from the back buffer straight to the window, whole or the
  // parts that changed: nothing is drawn into the window's own buffers and
  // nothing swapped. A back buffer stretched over the window is stretched
  // on the processor from its copy in memory, which the 2D commands draw
  // into: a frame of a few dots then costs no GL work at all.
  const bool sameSize = bb.right == w && bb.bottom == h;
  backBuffer_->CollectLockWrites();
  // (Where the copy in memory cannot be had, the GL stretches as below.)
  if (whole && gammaIdentity_ && subBuffer_.puts() && (sameSize || PutsFromMemory(w, h)) && PutSourceReady(w, h)) {
    PresentInputs in;
    // The window needs everything when the picture now on it was not put there by this path, when
    // something asked for a full composition, or when the window lost contents since. Otherwise
    // only the changes are put.
    in.composeAll = composeAll_ || blitAll_ || !putHolds_ || lost != contentsLost_;
    in.showsPart = true;
    in.changed = &backBuffer_->changed;
    in.source = sr;
    in.destination = dr;
    in.window = Rect{0, 0, w, h};
    PlanPresent(in, &plan_);
    WithPutSource(w, h, [&](const PixelSource& pixels) {
      for (const Rect& r : plan_.compose.rects) subBuffer_.Put(pixels, r, w, h);
    });
    putHolds_ = true;
    shownWidth_ = w;
    shownHeight_ = h;
    // The window image and the window's own buffers missed this picture. If a later present leaves
    // this path, these flags make it compose whole.
    windowImageHolds_ = backBufferHolds_ = frontHolds_ = false;
    composeAll_ = blitAll_ = false;
    contentsLost_ = lost;
    // Empty from here on, so the next present sees just what changed after this one.
    // GetFrontBufferData also takes an empty list to mean that the back buffer still is the
    // picture shown.
    backBuffer_->changed.clear();
    return Record(t, D3D_OK);
  }
  // The picture is about to be shown by another path, so the window no longer counts as holding
  // one put straight from the back buffer.
  putHolds_ = false;
  subBuffer_.ReleaseShared();
  backBuffer_->FlushToGpu();
  shownWidth_ = w;
  shownHeight_ = h;

  // Where GLX can show part of the window, the picture is composed straight
  // into the window's back buffer, which keeps it while parts are shown (a
  // swap, when most of the window changed, leaves it undefined); otherwise
  // into the window image, copied to the window and swapped.
  const bool fits = subBuffer_.Fits(w, h);
  // Where parts could be shown but the window's size is new to its back
  // buffer, the picture is composed whole into that and swapped, after
  // which parts fit again.
  const bool direct = fits || (whole && subBuffer_.available() && !defaultKeeps_);
  if (direct && !fits) {
    backBufferHolds_ = false;
    blitAll_ = true;
  }
  // The window image is made only where it is drawn into.
  if (!direct && !EnsureWindowImage(w, h)) return Record(t, D3DERR_INVALIDCALL);
  // A reference to the flag of whichever buffer is composed into. It is read for the plan and
  // written after the picture is shown, so for a direct present it is backBufferHolds_ itself.
  bool& holds = direct ? backBufferHolds_ : windowImageHolds_;
  PresentInputs in;
  in.whole = whole;
  in.composeAll = composeAll_ || !holds;
  // Separate from composeAll: the composed picture may be complete while the window, uncovered or
  // new, still needs all of it.
  in.showAll = blitAll_ || lost != contentsLost_;
  in.showsPart = direct || defaultKeeps_;
  in.changed = &backBuffer_->changed;
  in.source = sr;
  in.destination = dr;
  in.window = Rect{0, 0, w, h};
  PresentPlan& plan = plan_;
  PlanPresent(in, &plan);
  // The window shows the picture last presented: where only the back buffer
  // lost it (to a swap), it is composed whole but only the change is shown.
  if (direct && whole && !composeAll_ && !holds && !in.showAll && !plan.showWhole) {
    // The same inputs with composeAll off give the rectangles that really changed; those replace
    // the show list, while the compose list stays whole. changePlan_ is separate storage so that
    // the first plan is not overwritten.
    PresentInputs change = in;
    change.composeAll = false;
    PlanPresent(change, &changePlan_);
    plan.show.rects.assign(changePlan_.show.rects.begin(), changePlan_.show.rects.end());
  }
  // Most of the window changed: the GL platform's swap shows it whole for
  // less than reading the parts back and putting them to the window.
  int64_t shownArea = 0;
  for (const Rect& r : plan.show.rects) shownArea += int64_t{r.right - r.left} * (r.bottom - r.top);
  // From half the window up it is swapped. For 800 x 600 that is 480,000 pixels, so changes of
  // 240,000 or more go by a swap. A present with rectangles of its own does not.
  const bool swapWhole = direct && whole && 2 * shownArea >= int64_t{w} * h;

  if (!plan.compose.empty()) Compose(plan.compose, direct, whole, sr, dr, w, h);

  if (swapWhole) {
    SDL_GL_SwapWindow(ctx_->window);
    // subBuffer_ has to hear of each swap, since the back buffer it shows parts from is undefined
    // afterwards.
    subBuffer_.Swapped();
  } else if (direct) {
    // Show takes its pixels from the window's framebuffer, so that has to be the one bound for
    // reading after Compose bound others.
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    for (const Rect& r : plan.show.rects) subBuffer_.Show(gl, r);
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
  // Compose and the blits changed GL state directly. BindTarget turns this flag into glStale_ at
  // the next draw.
  fboDirty_ = true;
  blitAll_ = false;
  contentsLost_ = lost;
  (direct ? windowImageHolds_ : backBufferHolds_) = false;  // it missed what was composed now
  if (direct && windowTexture_ != 0) {
    // Left behind by the presents before the window's back buffer could be
    // shown in parts: its memory goes until a present needs it again (a
    // texture still attached to a framebuffer would keep it).
    gl.BindFramebuffer(GL_FRAMEBUFFER, windowFbo_);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.DeleteTextures(1, &windowTexture_);
    windowTexture_ = 0;
  }
  // After a swap the picture is in the front buffer and no buffer that can be drawn to has a copy;
  // GetFrontBufferData handles that case apart.
  frontHolds_ = swapWhole;
  // A present of part of the picture brings no buffer fully up to date, so the flags and the list
  // of changes are kept for the next whole one.
  if (whole) {
    holds = true;
    composeAll_ = false;
    backBuffer_->changed.clear();
  }
  // Must follow the block above: for a direct present, holds is this same flag and was just set to
  // true.
  if (swapWhole) backBufferHolds_ = false;  // a swap leaves it undefined
  return Record(t, D3D_OK);
}

Result DeviceImpl::GetFrontBufferData(uint32_t swapChain, Surface* destination) {
  SurfaceImpl* dst = Own(destination);
  const int shownWidth = shownWidth_, shownHeight = shownHeight_;
  // The destination is an A8R8G8B8 surface in memory, at least as large as the window at the last
  // present. A shown width of 0 means that nothing has been presented yet.
  if (swapChain != 0 || dst == nullptr || !dst->cpuOnly() || dst->desc().format != D3DFMT_A8R8G8B8 ||
      dst->locked() || shownWidth == 0 || dst->desc().width < static_cast<uint32_t>(shownWidth) ||
      dst->desc().height < static_cast<uint32_t>(shownHeight)) {
    return D3DERR_INVALIDCALL;
  }
  if (!dst->AllocateCpu() || !ctx_->MakeCurrent()) return D3DERR_INVALIDCALL;
  GlApi& gl = ctx_->api;
  // Every row of the picture shown made opaque.
  const auto opaque = [&](int w, int h) {
    for (int y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(dst->store().data() + static_cast<size_t>(y) * dst->pitch());
      // Alpha in the picture carries no meaning for a screen, so it is forced to 255 and the
      // colours are left alone.
      for (int x = 0; x < w; ++x) row[x] |= 0xFF000000u;
    }
  };
  if (putHolds_) {
    // Put straight from the back buffer: while that is as it was presented
    // it is the picture; otherwise the window is read from the X server.
    if (backBuffer_ != nullptr && backBuffer_->changed.empty() && PutSourceReady(shownWidth, shownHeight)) {
      WithPutSource(shownWidth, shownHeight, [&](const PixelSource& pixels) {
        pixels.Fill(Rect{0, 0, shownWidth, shownHeight}, reinterpret_cast<uint32_t*>(dst->store().data()),
                    dst->pitch() / 4);
      });
    } else if (!subBuffer_.Read(shownWidth, shownHeight, dst->store().data(), dst->pitch())) {
      return D3DERR_INVALIDCALL;
    }
    opaque(shownWidth, shownHeight);
    return D3D_OK;
  }
  gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  // Row length in pixels, four bytes each, so that GetTexImage below can write straight into a
  // surface wider than the picture.
  gl.PixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(dst->pitch() / 4));
  // One of the window's own buffers, whose rows run bottom up.
  const auto readWindowBuffer = [&](GLenum buffer) {
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl.ReadBuffer(buffer);
    // The rows go into a tightly packed buffer first, so the surface's row length must not apply
    // to this read.
    gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
    std::vector<uint32_t> rows(static_cast<size_t>(shownWidth) * shownHeight);
    gl.ReadPixels(0, 0, shownWidth, shownHeight, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, rows.data());
    // Reading goes back to the back buffer, from which Present shows parts of the window.
    gl.ReadBuffer(GL_BACK);
    for (int y = 0; y < shownHeight; ++y) {
      // Turns the picture over: row 0 of the surface takes the last row read, the top of the
      // window.
      std::memcpy(dst->store().data() + static_cast<size_t>(y) * dst->pitch(),
                  &rows[static_cast<size_t>(shownHeight - 1 - y) * shownWidth], static_cast<size_t>(shownWidth) * 4);
    }
  };
  // The window image, made (black) where no present has drawn into it.
  const bool composeAgain = frontHolds_ && backBuffer_ != nullptr && backBuffer_->changed.empty();
  // The image is needed when it will be composed into, or when it is the copy read below. A read
  // from one of the window's own buffers does not cause it to be made.
  if (composeAgain || (!frontHolds_ && (windowImageHolds_ || !backBufferHolds_))) {
    if (!EnsureWindowImage(shownWidth, shownHeight)) return D3DERR_INVALIDCALL;
  }
  if (composeAgain) {
    // Shown by a swap, which keeps no copy to read back: the back buffer is
    // as it was presented, so the picture is composed again.
    DirtyRects all;
    all.Add(Rect{0, 0, shownWidth, shownHeight});
    // Composed as a whole present into the window image, not the window, so nothing visible
    // changes.
    Compose(all, false, true, backBuffer_->Bounds(), Rect{0, 0, shownWidth, shownHeight}, shownWidth,
            shownHeight);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    fboDirty_ = true;
    // The image now holds the picture, and clearing frontHolds_ sends the choice below to it. A
    // second call can then read it without composing again.
    windowImageHolds_ = true;
    frontHolds_ = false;
  }
  if (frontHolds_) {
    readWindowBuffer(GL_FRONT);  // shown by a swap, changed since
  } else if (windowImageHolds_ || !backBufferHolds_) {
    gl.BindTexture(GL_TEXTURE_2D, windowTexture_);
    // Rows of the window image already run top down and the format matches the surface, so it can
    // be read in place without the flip.
    gl.GetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, dst->store().data());
    gl.BindTexture(GL_TEXTURE_2D, 0);
  } else {
    readWindowBuffer(GL_BACK);  // composed straight into the window's back buffer
  }
  // Restored to the default for later read-backs; the branch through readWindowBuffer has already
  // done so.
  gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
  opaque(shownWidth, shownHeight);
  return D3D_OK;
}

void DeviceImpl::SetGammaRamp(uint32_t swapChain, uint32_t, const GammaRamp* ramp) {
  TraceRecord t{TraceCall::SetGammaRamp};
  if (ramp == nullptr || swapChain != 0) {
    Record(t, D3DERR_INVALIDCALL);
    return;
  }
  gamma_ = *ramp;
  // Assumed until an entry differs. One value off in one channel is enough to send presents
  // through the ramp.
  gammaIdentity_ = true;
  std::vector<uint16_t> texels(256 * 4);
  for (int i = 0; i < 256; ++i) {
    const uint16_t identity = static_cast<uint16_t>(i * 257);
    if (ramp->red[i] != identity || ramp->green[i] != identity || ramp->blue[i] != identity) gammaIdentity_ = false;
    // Red, green and blue share a texel, so the shader's Ramp picks the curve by channel. The
    // fourth component is filler to complete RGBA.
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
  // The pixels on the window went through the old ramp, and the back buffer lists no change for
  // them, so the next present must compose all of it.
  composeAll_ = true;
  Record(t, D3D_OK);
}

}  // namespace

// Makes a GL context on an existing window and a device on top of it. The result pointer is
// written only on success. The window must already have been created for OpenGL, since that cannot
// be added to it here.
Result CreateDeviceOn(window::Handle handle, uint32_t behaviourFlags, PresentParameters* parameters,
                      const DisplayMode& desktop, const std::vector<DisplayMode>&, Device** device) {
  auto ctx = std::make_shared<Context>();
  ctx->handle = handle;
  ctx->window = window::SdlWindowOf(handle);
  if (ctx->window == nullptr) return D3DERR_INVALIDCALL;
  if (!(SDL_GetWindowFlags(ctx->window) & SDL_WINDOW_OPENGL)) return D3DERR_NOTAVAILABLE;
  // SDL reads these attributes when it creates the context, so they have to be set before that.
  // The compatibility profile is asked for because Initialise enables GL_POINT_SPRITE, which the
  // core profile does not have.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  ctx->gl = SDL_GL_CreateContext(ctx->window);
  if (ctx->gl == nullptr) return D3DERR_NOTAVAILABLE;
  // Function pointers are loaded once the context is current, as their addresses may depend on it.
  if (!ctx->MakeCurrent() || !ctx->api.Load()) return D3DERR_NOTAVAILABLE;
  // Another program's window keeps the size and state that program gives it.
  if (!window::IsAdoptedWindow(handle))
    SDL_SetWindowFullscreen(ctx->window, parameters->windowed ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  auto* d = new DeviceImpl(ctx, *parameters, desktop, behaviourFlags);
  if (!d->Initialise()) {
    // Drops the creator's only reference, which runs Teardown over what Initialise had made.
    d->Release();
    return D3DERR_NOTAVAILABLE;
  }
  *device = d;
  return D3D_OK;
}

}  // namespace platform::gfx::detail
