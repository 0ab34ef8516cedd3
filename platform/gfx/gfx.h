// The graphics object and device the engine draws through, with the
// behaviour of the Direct3D 9 object and device that the engine's drawing
// code is written against: one adapter with its display modes and format
// checks, a device on an engine window with a back buffer, surfaces,
// textures (2D, cube, volume), vertex and index buffers and declarations
// with reference counts, render, sampler and texture-stage states under
// their numbers, transforms, lights and material, the fixed-function
// pipeline and shaders from Direct3D 9 tokens, clears, drawing, render
// targets, surface copies, locks, gamma, presentation and device loss.
//
// Backed by OpenGL 4.5 (compatibility profile) in SDL2's GL context of the
// window. How it maps:
// - The back buffer is an offscreen colour texture with a framebuffer object
//   of its own; its contents stay across presents (every swap effect behaves
//   as copy). Present draws it stretched to the window's client area.
// - Colour surfaces are stored top row first, so locked memory, rectangles
//   and pixel rows keep the engine's y-down numbering. 32-bit surfaces are
//   BGRA bytes in memory (one uint32 0xAARRGGBB per pixel), R5G6B5 one
//   uint16 per pixel; 16-bit surfaces are really 16-bit on the GPU.
// - Locks go through a CPU copy of the surface that is read back only when
//   the GPU drew into the surface since, and written back only before the
//   next GPU use. Only the memory pages written while locked are written back
//   (a page-protection write tracker), so a lock, one pixel and an unlock
//   cost the same on any surface size. Consequence for callers: a locked
//   pointer must not be used after UnlockRect (the memory is read-only then,
//   a write faults as the use-after-unlock it is).
// - Pre-transformed vertices (XYZRHW) land on Direct3D 9's pixels: pixel
//   centres at integer coordinates, the top-left fill rule, the last pixel
//   of a line left out (whatever D3DRS_LASTPIXEL says); depth runs 0..1 and
//   is clamped rather than clipped.
// - States are all kept under their numbers (Get* gives back what Set* was
//   given). Drawing runs a program generated for the fixed-function states
//   in force (transforms, lights and material, fog, texture stages with
//   coordinate generation and texture transforms, alpha test, point
//   sprites, clip planes), cached by those states; the GL state that
//   follows from the render and sampler states (depth, bias, blending,
//   faces, fill, colour mask, stencil) is sent only when it changed.
// - Vertices come from an FVF code or a declaration (stream 0 only), from
//   vertex buffers with 16- or 32-bit index buffers, or from caller memory
//   (streamed through one ring buffer). Transformed vertices are clipped at
//   depth 0 and 1 (pre-transformed ones clamped).
// - Not done: multisampling, vertex blending, the scissor state, the bump
//   stage operations, and shader flow control and predicates (shader
//   versions are not advertised in the caps).
// - The gamma ramp is applied by the present pass (a lookup in the shader),
//   windowed or not; the desktop's own gamma is never changed.
// - Device loss happens only when a test asks for it (SimulateDeviceLoss).
//
// All calls run on the window thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/gfx/gfx_types.h"

namespace platform::gfx {

struct Device;
struct Surface;
struct BaseTexture;
struct Texture;
struct CubeTexture;
struct VolumeTexture;
struct VertexBuffer;
struct IndexBuffer;
struct VertexDeclaration;
struct VertexShader;
struct PixelShader;

// Reference counting as the engine expects it: a created or returned object
// carries one reference for the caller; Release returns the count left and
// frees the object at 0. Objects the device has bound (render target,
// textures, streams) stay alive while bound even when the caller's count
// reached 0. Resources do not hold a counted reference to the device; they
// stay safe to release after the device is gone.
struct Unknown {
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~Unknown() = default;
};

struct Surface : Unknown {
  virtual Result GetDesc(SurfaceDesc* desc) = 0;
  // rect null: the whole surface. Fails on a surface that is not lockable
  // (a render target made with lockable false, a back buffer without
  // D3DPRESENTFLAG_LOCKABLE_BACKBUFFER, a depth surface) or already locked.
  virtual Result LockRect(LockedRect* locked, const Rect* rect, uint32_t flags) = 0;
  virtual Result UnlockRect() = 0;
  // Under a lock with kLockWritesReported: the rectangle (in surface
  // coordinates) that was written, clipped to the locked one. Nothing else
  // of such a lock reaches the GPU copy.
  virtual void ReportWrittenRect(const Rect& rect) = 0;

 protected:
  ~Surface() = default;
};

// What every texture kind shares; SetTexture takes any of them.
struct BaseTexture : Unknown {
  virtual uint32_t GetType() = 0;  // D3DRTYPE_TEXTURE, _CUBETEXTURE or _VOLUMETEXTURE
  virtual uint32_t GetLevelCount() = 0;

 protected:
  ~BaseTexture() = default;
};

struct Texture : BaseTexture {
  virtual Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) = 0;
  // The level's surface; it shares the texture's reference count. Levels of
  // a render-target texture are render targets.
  virtual Result GetSurfaceLevel(uint32_t level, Surface** surface) = 0;
  virtual Result LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) = 0;
  virtual Result UnlockRect(uint32_t level) = 0;

 protected:
  ~Texture() = default;
};

// Six square faces (D3DCUBEMAP_FACE_*), each with the same mip levels, laid
// out and sampled as Direct3D has them.
struct CubeTexture : BaseTexture {
  virtual Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) = 0;
  virtual Result GetCubeMapSurface(uint32_t face, uint32_t level, Surface** surface) = 0;
  virtual Result LockRect(uint32_t face, uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) = 0;
  virtual Result UnlockRect(uint32_t face, uint32_t level) = 0;

 protected:
  ~CubeTexture() = default;
};

// Slices of 2D images; locked as boxes (rows, then slices).
struct VolumeTexture : BaseTexture {
  virtual Result GetLevelDesc(uint32_t level, VolumeDesc* desc) = 0;
  virtual Result LockBox(uint32_t level, LockedBox* locked, const Box* box, uint32_t flags) = 0;
  virtual Result UnlockBox(uint32_t level) = 0;

 protected:
  ~VolumeTexture() = default;
};

struct VertexBuffer : Unknown {
  virtual Result GetDesc(VertexBufferDesc* desc) = 0;
  // offset and size in bytes; size 0 locks from offset to the end.
  virtual Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
  virtual Result Unlock() = 0;

 protected:
  ~VertexBuffer() = default;
};

// 16-bit or 32-bit indices. Locks work as on vertex buffers.
struct IndexBuffer : Unknown {
  virtual Result GetDesc(IndexBufferDesc* desc) = 0;
  virtual Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
  virtual Result Unlock() = 0;

 protected:
  ~IndexBuffer() = default;
};

// The elements a declaration was made of, the end marker included. With
// elements null, count receives the number of elements; otherwise count
// gives the room and receives the number copied.
struct VertexDeclaration : Unknown {
  virtual Result GetDeclaration(VertexElement* elements, uint32_t* count) = 0;

 protected:
  ~VertexDeclaration() = default;
};

// Shaders made from Direct3D 9 shader tokens.
struct VertexShader : Unknown {
 protected:
  ~VertexShader() = default;
};
struct PixelShader : Unknown {
 protected:
  ~PixelShader() = default;
};

// Assembles shader assembly text (vs_1_1 .. vs_3_0, ps_1_1 .. ps_3_0; one
// instruction a line or instructions separated by tabs; "//" and ";"
// comments) into the tokens CreateVertexShader and CreatePixelShader take.
// False with the error text (line first) when the text is not a shader the
// device runs.
bool AssembleShader(const char* text, size_t length, std::vector<uint32_t>* tokens, std::string* errors);

// A shader written in GLSL outside the device (by a shading-language
// compiler). code holds GLSL 3.30 declarations and functions without a
// #version line, ending in "void fxMain()". Its inputs and outputs are plain
// globals of the code, named here with their Direct3D usage; the device
// writes the main function around fxMain that fills the inputs (vertex:
// from the attributes of the declaration or FVF; pixel: from the varyings
// of the vertex half, COLOR 0/1 and TEXCOORD 0..7) and takes the outputs
// (vertex: POSITION (else gl_Position as fxMain left it), COLOR, TEXCOORD,
// FOG, PSIZE; pixel: COLOR n into render target n, DEPTH). Constants are
// read from "uniform vec4 uVsC[256]" / "uniform vec4 uPsC[224]", the
// device's float constant registers; samplers are "uSamplerN" on stage N.
struct GlslShaderSource {
  struct Varying {
    std::string name;
    uint8_t usage = 0;       // D3DDECLUSAGE_*
    uint8_t usageIndex = 0;
    uint8_t components = 4;  // 1..4 floats
  };
  std::string code;
  std::vector<Varying> inputs;
  std::vector<Varying> outputs;
};

// ---- Call trace --------------------------------------------------------------
// The device can report every call it receives to a recorder, so tests check
// the order and values of states and draws on the real device.
enum class TraceCall : uint16_t {
  SetRenderState,        // state, value
  SetSamplerState,       // stage = sampler, state, value
  SetTextureStageState,  // stage, state, value
  SetTexture,            // stage, object
  SetFVF,                // value = FVF
  SetStreamSource,       // stage = stream, value = offset, extra = stride, object
  SetVertexShader,       // object
  SetPixelShader,        // object
  SetRenderTarget,       // stage = index, object
  SetDepthStencilSurface,  // object
  SetViewport,           // rect = x, y, x + width, y + height
  Clear,                 // state = flags, value = colour, extra = rect count
  BeginScene,
  EndScene,
  DrawPrimitive,         // state = type, value = count, extra = start vertex, fvf
  DrawPrimitiveUP,       // state = type, value = count, extra = stride, fvf
  StretchRect,           // state = filter, object = destination, rect = destination
  Present,
  SetGammaRamp,
  Reset,
  SetTransform,          // state = transform number
  SetIndices,            // object
  SetVertexDeclaration,  // object
  DrawIndexedPrimitive,  // state = type, value = count, extra = start index, stage = base vertex, fvf
  DrawIndexedPrimitiveUP,  // state = type, value = count, extra = stride, fvf
  SetLight,              // stage = light index, state = type
  LightEnable,           // stage = light index, value = on
  SetMaterial,
  SetClipPlane,          // stage = plane index
};

struct TraceRecord {
  TraceCall call{};
  uint32_t stage = 0;
  uint32_t state = 0;
  uint32_t value = 0;
  uint32_t extra = 0;
  uint32_t fvf = 0;          // vertex format in force (draws)
  Rect rect{};
  const void* object = nullptr;
  Result result = D3D_OK;
};

using TraceRecorder = std::function<void(const TraceRecord&)>;

// ---- The device -------------------------------------------------------------
struct Device : Unknown {
  // D3D_OK, or D3DERR_DEVICELOST / D3DERR_DEVICENOTRESET while lost.
  virtual Result TestCooperativeLevel() = 0;
  virtual Result GetDeviceCaps(Caps* caps) = 0;
  // The desktop mode in windowed presentation, the full-screen mode otherwise.
  virtual Result GetDisplayMode(uint32_t swapChain, DisplayMode* mode) = 0;
  // Re-creates the back buffer and the automatic depth surface with new
  // parameters and puts every state back to its default. Fails with
  // D3DERR_INVALIDCALL while resources of the default pool still exist, and
  // with D3DERR_DEVICELOST while the device is lost and not resettable.
  virtual Result Reset(PresentParameters* parameters) = 0;
  // Shows the back buffer: source rect of the back buffer (null: all) to
  // destination rect of the client area (null: all). overrideWindow and
  // dirtyRegion must be 0/null. D3DERR_DEVICELOST while lost.
  virtual Result Present(const Rect* source, const Rect* destination, window::Handle overrideWindow,
                         const void* dirtyRegion) = 0;
  virtual Result GetBackBuffer(uint32_t swapChain, uint32_t index, uint32_t type, Surface** surface) = 0;
  // Copies the image last presented in the window (client size, from the
  // presented image the device keeps) into a D3DFMT_A8R8G8B8 surface of the
  // system-memory or scratch pool at least that large.
  virtual Result GetFrontBufferData(uint32_t swapChain, Surface* destination) = 0;
  virtual void SetGammaRamp(uint32_t swapChain, uint32_t flags, const GammaRamp* ramp) = 0;
  virtual void GetGammaRamp(uint32_t swapChain, GammaRamp* ramp) = 0;

  // Pools: textures in the default and managed pool (usage render target:
  // default pool only); every colour format of CheckDeviceFormat.
  virtual Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                               uint32_t pool, Texture** texture) = 0;
  // Cube and volume textures: managed or default pool, colour formats.
  virtual Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, uint32_t pool,
                                   CubeTexture** texture) = 0;
  virtual Result CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                     uint32_t usage, Format format, uint32_t pool, VolumeTexture** texture) = 0;
  virtual Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                                    VertexBuffer** buffer) = 0;
  virtual Result CreateRenderTarget(uint32_t width, uint32_t height, Format format, uint32_t multiSample,
                                    uint32_t multiSampleQuality, bool lockable, Surface** surface) = 0;
  virtual Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, uint32_t multiSample,
                                           uint32_t multiSampleQuality, bool discard, Surface** surface) = 0;
  // A plain surface: default pool (GPU, a StretchRect source), system-memory
  // or scratch pool (CPU only).
  virtual Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, uint32_t pool,
                                            Surface** surface) = 0;

  // Copies between colour surfaces of the default pool, scaling with no
  // filter (D3DTEXF_NONE / POINT) or LINEAR; rects null mean whole surfaces.
  // Source and destination may be the same surface, also overlapping.
  virtual Result StretchRect(Surface* source, const Rect* sourceRect, Surface* destination,
                             const Rect* destinationRect, uint32_t filter) = 0;
  // Whole-surface copies: a render target into a system-memory surface of
  // the same size and format, and a system-memory surface (rectangle) into a
  // default-pool surface (at a point).
  virtual Result GetRenderTargetData(Surface* renderTarget, Surface* destination) = 0;
  virtual Result UpdateSurface(Surface* source, const Rect* sourceRect, Surface* destination,
                               const int32_t* destinationPoint) = 0;

  // Fills a rectangle (null: all) of a default-pool colour surface.
  virtual Result ColorFill(Surface* surface, const Rect* rect, Colour colour) = 0;

  // Render targets 0 and 1 (1 may be null: none); setting target 0 resets
  // the viewport to its size. The fixed-function pipeline writes target 0.
  virtual Result SetRenderTarget(uint32_t index, Surface* surface) = 0;
  virtual Result GetRenderTarget(uint32_t index, Surface** surface) = 0;
  virtual Result SetDepthStencilSurface(Surface* surface) = 0;  // null: none
  // D3DERR_NOTFOUND when none is set.
  virtual Result GetDepthStencilSurface(Surface** surface) = 0;

  virtual Result BeginScene() = 0;
  virtual Result EndScene() = 0;
  // Clears the rectangles (count 0 / rects null: the viewport) within the
  // viewport: colour (D3DCLEAR_TARGET), depth (ZBUFFER), stencil (STENCIL).
  // Not affected by render states.
  virtual Result Clear(uint32_t count, const Rect* rects, uint32_t flags, Colour colour, float z,
                       uint32_t stencil) = 0;
  virtual Result SetViewport(const Viewport* viewport) = 0;
  virtual Result GetViewport(Viewport* viewport) = 0;

  virtual Result SetRenderState(uint32_t state, uint32_t value) = 0;
  virtual Result GetRenderState(uint32_t state, uint32_t* value) = 0;
  virtual Result SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value) = 0;
  virtual Result GetSamplerState(uint32_t sampler, uint32_t state, uint32_t* value) = 0;
  virtual Result SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) = 0;
  virtual Result GetTextureStageState(uint32_t stage, uint32_t state, uint32_t* value) = 0;
  virtual Result SetTexture(uint32_t stage, BaseTexture* texture) = 0;  // null: none
  virtual Result GetTexture(uint32_t stage, BaseTexture** texture) = 0;
  // The 2D texture of a stage (null when none, or one of another kind, is
  // set).
  Result GetTexture(uint32_t stage, Texture** texture) {
    if (texture == nullptr) return D3DERR_INVALIDCALL;
    BaseTexture* base = nullptr;
    const Result r = GetTexture(stage, &base);
    *texture = nullptr;
    if (base != nullptr && base->GetType() == D3DRTYPE_TEXTURE) {
      *texture = static_cast<Texture*>(base);
    } else if (base != nullptr) {
      base->Release();
    }
    return r;
  }

  virtual Result SetFVF(uint32_t fvf) = 0;
  virtual Result GetFVF(uint32_t* fvf) = 0;
  // Shaders from tokens (count of 32-bit tokens given, the end token
  // included); D3DERR_INVALIDCALL for a stream the device does not run.
  // Under a vertex shader, inputs are matched to the declaration's elements
  // by usage and index, and clip planes are in clip space. Either shader
  // may be combined with the fixed-function other half.
  virtual Result CreateVertexShader(const uint32_t* tokens, size_t count, VertexShader** shader) = 0;
  virtual Result CreatePixelShader(const uint32_t* tokens, size_t count, PixelShader** shader) = 0;
  // Shaders from GLSL made outside the device (see GlslShaderSource); the
  // GLSL is compiled when first drawn with (a failure is traced and the draw
  // refused, as for a program that does not link).
  virtual Result CreateVertexShaderFromGlsl(const GlslShaderSource& source, VertexShader** shader) = 0;
  virtual Result CreatePixelShaderFromGlsl(const GlslShaderSource& source, PixelShader** shader) = 0;
  virtual Result SetVertexShader(VertexShader* shader) = 0;  // null: the fixed-function pipeline
  virtual Result SetPixelShader(PixelShader* shader) = 0;
  virtual Result GetVertexShader(VertexShader** shader) = 0;
  virtual Result GetPixelShader(PixelShader** shader) = 0;
  // Constants: float4 registers (256 vertex, 224 pixel), int4 and bool (16
  // each).
  virtual Result SetVertexShaderConstantF(uint32_t start, const float* values, uint32_t count) = 0;
  virtual Result SetVertexShaderConstantI(uint32_t start, const int32_t* values, uint32_t count) = 0;
  virtual Result SetVertexShaderConstantB(uint32_t start, const int32_t* values, uint32_t count) = 0;
  virtual Result SetPixelShaderConstantF(uint32_t start, const float* values, uint32_t count) = 0;
  virtual Result SetPixelShaderConstantI(uint32_t start, const int32_t* values, uint32_t count) = 0;
  virtual Result SetPixelShaderConstantB(uint32_t start, const int32_t* values, uint32_t count) = 0;
  virtual Result GetVertexShaderConstantF(uint32_t start, float* values, uint32_t count) = 0;
  virtual Result GetPixelShaderConstantF(uint32_t start, float* values, uint32_t count) = 0;
  virtual Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) = 0;
  virtual Result GetStreamSource(uint32_t stream, VertexBuffer** buffer, uint32_t* offset, uint32_t* stride) = 0;
  virtual Result CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, uint32_t pool,
                                   IndexBuffer** buffer) = 0;
  virtual Result SetIndices(IndexBuffer* buffer) = 0;  // null: none
  virtual Result GetIndices(IndexBuffer** buffer) = 0;
  // Elements end with kDeclEnd; all on stream 0, each usage and index once,
  // inside the room a vertex of 255 bytes gives.
  virtual Result CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** declaration) = 0;
  // A declaration in force draws in place of the FVF; SetFVF sets it back
  // to none (and SetVertexDeclaration the FVF to 0).
  virtual Result SetVertexDeclaration(VertexDeclaration* declaration) = 0;
  virtual Result GetVertexDeclaration(VertexDeclaration** declaration) = 0;

  // World, view, projection (D3DTS_*) and the eight texture transforms, with
  // row vectors: a position p lands at p * world * view * projection, in
  // clip space with depth 0..1 (left-handed projections as Direct3D has
  // them). Untransformed vertices go through the viewport; pixel centres lie
  // on integer coordinates, as for pre-transformed vertices.
  virtual Result SetTransform(uint32_t state, const Matrix* matrix) = 0;
  virtual Result GetTransform(uint32_t state, Matrix* matrix) = 0;
  // Multiplies the transform by the matrix (matrix * current).
  virtual Result MultiplyTransform(uint32_t state, const Matrix* matrix) = 0;

  // Fixed-function lighting: lights by any number (positions and directions
  // in world space), any number of them on, of which drawing uses the
  // kMaxLights lowest-numbered ones that are on; the material, and the clip planes
  // (a x + b y + c z + d >= 0 is kept; world space under the fixed pipeline).
  virtual Result SetLight(uint32_t index, const Light* light) = 0;
  virtual Result GetLight(uint32_t index, Light* light) = 0;
  virtual Result LightEnable(uint32_t index, bool enable) = 0;
  virtual Result GetLightEnable(uint32_t index, bool* enable) = 0;
  virtual Result SetMaterial(const Material* material) = 0;
  virtual Result GetMaterial(Material* material) = 0;
  virtual Result SetClipPlane(uint32_t index, const float* plane) = 0;
  virtual Result GetClipPlane(uint32_t index, float* plane) = 0;

  // Draws from stream 0 with the declaration or FVF in force.
  virtual Result DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) = 0;
  // Draws indices startIndex.. of the index buffer, each plus baseVertex,
  // from stream 0. minIndex and vertexCount give the range of vertices the
  // indices (before baseVertex) reach; it must lie inside the stream.
  virtual Result DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
                                      uint32_t startIndex, uint32_t primitiveCount) = 0;
  // Draws from caller memory (streamed through a ring buffer); stream 0 and
  // the indices are unset afterwards.
  virtual Result DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* vertices,
                                 uint32_t stride) = 0;
  virtual Result DrawIndexedPrimitiveUP(uint32_t type, uint32_t minIndex, uint32_t vertexCount,
                                        uint32_t primitiveCount, const void* indices, Format indexFormat,
                                        const void* vertices, uint32_t stride) = 0;

  // The call recorder (null: none).
  virtual void SetTraceRecorder(TraceRecorder recorder) = 0;

 protected:
  ~Device() = default;
};

// ---- The graphics object ----------------------------------------------------
// One adapter (number 0). Its modes, for D3DFMT_X8R8G8B8 and D3DFMT_R5G6B5
// alike, are the standard sizes up to the desktop size plus the desktop size
// itself and any size SDL reports, in ascending order (width, then height),
// at 60 Hz. The desktop format is D3DFMT_X8R8G8B8.
struct Direct3D : Unknown {
  virtual uint32_t GetAdapterCount() = 0;
  virtual Result GetAdapterIdentifier(uint32_t adapter, uint32_t flags, AdapterIdentifier* identifier) = 0;
  virtual uint32_t GetAdapterModeCount(uint32_t adapter, Format format) = 0;
  virtual Result EnumAdapterModes(uint32_t adapter, Format format, uint32_t index, DisplayMode* mode) = 0;
  virtual Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) = 0;
  virtual Result GetDeviceCaps(uint32_t adapter, uint32_t deviceType, Caps* caps) = 0;
  // D3D_OK when a resource of the type, usage and format can be made with
  // this adapter format (X8R8G8B8 or R5G6B5): depth-stencil usage passes the
  // depth formats D24S8, D24X8, D24X4S4, D32 and D16 only (surfaces); render
  // targets, textures and cube textures (and volume textures, not as render
  // targets) the colour formats A8R8G8B8, X8R8G8B8, R5G6B5, X1R5G5B5,
  // A1R5G5B5, A4R4G4B4. Otherwise D3DERR_NOTAVAILABLE.
  virtual Result CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, Format adapterFormat, uint32_t usage,
                                   uint32_t resourceType, Format checkFormat) = 0;
  virtual Result CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType, Format adapterFormat,
                                        Format renderTargetFormat, Format depthStencilFormat) = 0;
  // Only D3DMULTISAMPLE_NONE is available (quality levels 1).
  virtual Result CheckDeviceMultiSampleType(uint32_t adapter, uint32_t deviceType, Format surfaceFormat,
                                            bool windowed, uint32_t type, uint32_t* qualityLevels) = 0;
  // Creates the device on one of this process's windows (parameters
  // deviceWindow, else focusWindow). Results: D3DERR_INVALIDCALL for bad
  // arguments, D3DERR_NOTAVAILABLE for a device type, format or
  // multisampling that is not offered or when no OpenGL context can be had,
  // D3DERR_DEVICELOST while a simulated loss is not resettable. Fills the
  // defaults (sizes, formats, count) into parameters.
  virtual Result CreateDevice(uint32_t adapter, uint32_t deviceType, window::Handle focusWindow,
                              uint32_t behaviourFlags, PresentParameters* parameters, Device** device) = 0;

 protected:
  ~Direct3D() = default;
};

// The graphics object (sdkVersion is D3D_SDK_VERSION); null when there is no
// video.
Direct3D* CreateDirect3D(uint32_t sdkVersion = D3D_SDK_VERSION);

// ---- Test control ------------------------------------------------------------
// Makes every device report a lost device (lost true): TestCooperativeLevel
// gives D3DERR_DEVICENOTRESET when resettable, else D3DERR_DEVICELOST;
// Present gives D3DERR_DEVICELOST. A device created or reset while the loss
// is resettable ends it. SimulateDeviceLoss(false, false) ends it at once.
void SimulateDeviceLoss(bool lost, bool resettable);
// Surfaces made after SetHeapPixelStore(true) keep their CPU pixels in
// ordinary heap blocks of their exact size instead of page-mapped, write-
// tracked memory, so that the address sanitizer sees every access past them
// (their locks then count as writing the whole surface).
void SetHeapPixelStore(bool on);

// What the layer holds at this moment, over every device of the process:
// the counts that show what was made has been given back.
struct LiveObjects {
  uint32_t direct3d = 0;      // graphics objects
  uint32_t devices = 0;
  uint32_t programs = 0;      // GL programs the devices made for their draws
  uint32_t shaders = 0;       // vertex and pixel shaders
  uint32_t textures = 0;      // of every kind
  uint32_t surfaces = 0;      // texture levels and back buffers among them
  uint32_t buffers = 0;       // vertex and index buffers
  uint32_t declarations = 0;  // vertex declarations
};
LiveObjects CountLiveObjects();

}  // namespace platform::gfx
