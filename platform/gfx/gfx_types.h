// Numbers and records of the graphics device: result codes, surface formats,
// render-state, sampler-state and texture-stage-state numbers and their
// values, vertex-format bits, primitive types, flags. The numbers are those
// the engine's callers and files use (Direct3D 9's), so they pass through
// unchanged; the names are the ones the engine's code is written with.
#pragma once

#include <cstdint>

#include "platform/window/window.h"

namespace platform::gfx {

using Result = int32_t;      // 0 = success, negative = failure
using Format = uint32_t;     // surface format number
using Colour = uint32_t;     // 0xAARRGGBB

// Tests the sign alone, so positive codes count as success too, not just D3D_OK. The failure codes
// below have their top bit set: 0x8876086C read as a signed 32-bit number is -2005530516, which
// gives false here.
constexpr bool Succeeded(Result r) { return r >= 0; }
// The exact complement of Succeeded: for a given code one of the two is true, so either can guard
// a call.
constexpr bool Failed(Result r) { return r < 0; }

// ---- Results ---------------------------------------------------------------
inline constexpr Result D3D_OK = 0;
// These literals are larger than an int32_t can hold, so the cast is needed to keep the bit
// pattern and turn it into a negative number. Dropping the cast and widening Result to an unsigned
// type would make r < 0 false for each of them.
inline constexpr Result D3DERR_WRONGTEXTUREFORMAT = static_cast<Result>(0x88760818u);
inline constexpr Result D3DERR_DRIVERINTERNALERROR = static_cast<Result>(0x88760827u);
inline constexpr Result D3DERR_NOTFOUND = static_cast<Result>(0x88760866u);
inline constexpr Result D3DERR_MOREDATA = static_cast<Result>(0x88760867u);
// In Direct3D 9 a lost device cannot be reset yet. The caller keeps polling until the answer
// changes to D3DERR_DEVICENOTRESET.
inline constexpr Result D3DERR_DEVICELOST = static_cast<Result>(0x88760868u);
// The device can now be reset. Telling this apart from D3DERR_DEVICELOST matters, because a reset
// attempted while the device is still lost fails.
inline constexpr Result D3DERR_DEVICENOTRESET = static_cast<Result>(0x88760869u);
inline constexpr Result D3DERR_NOTAVAILABLE = static_cast<Result>(0x8876086Au);
inline constexpr Result D3DERR_INVALIDCALL = static_cast<Result>(0x8876086Cu);
inline constexpr Result D3DERR_OUTOFVIDEOMEMORY = static_cast<Result>(0x8876017Cu);
// This and E_FAIL are the general COM codes, not Direct3D's own, which is why their high words
// differ from the 0x8876 of the codes above.
inline constexpr Result E_OUTOFMEMORY = static_cast<Result>(0x8007000Eu);
inline constexpr Result E_FAIL = static_cast<Result>(0x80004005u);

// ---- Formats ---------------------------------------------------------------
inline constexpr Format D3DFMT_UNKNOWN = 0;
inline constexpr Format D3DFMT_R8G8B8 = 20;
// Format names list the channels from the highest bit to the lowest. This layout is the same as a
// Colour word, so 0xAARRGGBB needs no channel swap.
inline constexpr Format D3DFMT_A8R8G8B8 = 21;   // 32-bit, BGRA bytes in memory
inline constexpr Format D3DFMT_X8R8G8B8 = 22;   // 32-bit, alpha byte not used
inline constexpr Format D3DFMT_R5G6B5 = 23;     // 16-bit, red in bits 15..11
inline constexpr Format D3DFMT_X1R5G5B5 = 24;
inline constexpr Format D3DFMT_A1R5G5B5 = 25;
inline constexpr Format D3DFMT_A4R4G4B4 = 26;
inline constexpr Format D3DFMT_R3G3B2 = 27;
inline constexpr Format D3DFMT_A8 = 28;
inline constexpr Format D3DFMT_A8R3G3B2 = 29;
inline constexpr Format D3DFMT_X4R4G4B4 = 30;
inline constexpr Format D3DFMT_A2B10G10R10 = 31;
// Red and blue change places compared with D3DFMT_A8R8G8B8: the colour 0xFF112233 is the word
// 0xFF332211 here. Copying words between the two formats without swapping shows red as blue.
inline constexpr Format D3DFMT_A8B8G8R8 = 32;
inline constexpr Format D3DFMT_X8B8G8R8 = 33;
inline constexpr Format D3DFMT_G16R16 = 34;
inline constexpr Format D3DFMT_A2R10G10B10 = 35;
inline constexpr Format D3DFMT_A8P8 = 40;
inline constexpr Format D3DFMT_P8 = 41;
inline constexpr Format D3DFMT_L8 = 50;
inline constexpr Format D3DFMT_A8L8 = 51;
inline constexpr Format D3DFMT_A4L4 = 52;
inline constexpr Format D3DFMT_D16_LOCKABLE = 70;
inline constexpr Format D3DFMT_D32 = 71;
inline constexpr Format D3DFMT_D15S1 = 73;
inline constexpr Format D3DFMT_D24S8 = 75;
inline constexpr Format D3DFMT_D24X8 = 77;
inline constexpr Format D3DFMT_D24X4S4 = 79;
inline constexpr Format D3DFMT_D16 = 80;
// Index widths share the Format number space, which lets IndexBufferDesc carry one in its format
// field. One index takes 2 bytes here and 4 bytes in D3DFMT_INDEX32.
inline constexpr Format D3DFMT_INDEX16 = 101;
inline constexpr Format D3DFMT_INDEX32 = 102;

// Bits per pixel of the colour formats above (0 for the others).
uint32_t FormatBits(Format format);

// The one conversion between 0xAARRGGBB words and the packed pixels of the
// formats the engine reads and writes on the CPU: A8R8G8B8, X8R8G8B8,
// R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4. Packing keeps the top bits of each
// channel; X1R5G5B5's unused top bit is written set (an opaque pixel, as the
// 1-5-5-5 frames of video are), A1R5G5B5's is set for alpha 128 and above.
// Unpacking widens each channel to 8 bits (rounded); X formats read opaque.
// PackedPixelBytes is 4 or 2 for those formats, else 0 (nothing is stored
// and 0 is loaded).
uint32_t PackedPixelBytes(Format format);
// The destination needs room for PackedPixelBytes(format) bytes. For example, 0xFF8040C0 stored as
// R5G6B5 keeps red 0x80>>3 = 16, green 0x40>>2 = 16 and blue 0xC0>>3 = 24, giving 0x8218.
void StorePackedPixel(Format format, uint8_t* destination, uint32_t argb);
// Not an exact inverse of StorePackedPixel for the 16-bit formats, since the dropped low bits are
// gone. Red 0x80 stored in 5 bits is 16, and 16*255/31 rounds to 132 (0x84), so repeated blending
// through a 16-bit surface can drift.
uint32_t LoadPackedPixel(Format format, const uint8_t* source);

// ---- Adapter, device type, creation ----------------------------------------
inline constexpr uint32_t D3D_SDK_VERSION = 32;
inline constexpr uint32_t D3DADAPTER_DEFAULT = 0;
inline constexpr uint32_t D3DDEVTYPE_HAL = 1, D3DDEVTYPE_REF = 2, D3DDEVTYPE_SW = 3, D3DDEVTYPE_NULLREF = 4;
// Without this flag Direct3D 9 may switch the calling thread's x87 unit to single precision, which
// changes the results of double arithmetic elsewhere in the program.
inline constexpr uint32_t D3DCREATE_FPU_PRESERVE = 0x02;
inline constexpr uint32_t D3DCREATE_MULTITHREADED = 0x04;
// In Direct3D 9 a pure device needs hardware vertex processing and does not answer queries for
// most states, so callers must keep their own copy of what they set.
inline constexpr uint32_t D3DCREATE_PUREDEVICE = 0x10;
// Direct3D 9 wants exactly one of the software, hardware and mixed vertex-processing flags at
// creation; the other creation flags are combined with it by OR.
inline constexpr uint32_t D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
inline constexpr uint32_t D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
inline constexpr uint32_t D3DCREATE_MIXED_VERTEXPROCESSING = 0x80;

inline constexpr uint32_t D3DSWAPEFFECT_DISCARD = 1, D3DSWAPEFFECT_FLIP = 2, D3DSWAPEFFECT_COPY = 3;
inline constexpr uint32_t D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 0x1;
inline constexpr uint32_t D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL = 0x2;
inline constexpr uint32_t D3DPRESENTFLAG_DEVICECLIP = 0x4;
inline constexpr uint32_t D3DPRESENT_INTERVAL_DEFAULT = 0x0;
inline constexpr uint32_t D3DPRESENT_INTERVAL_ONE = 0x1;
// The top bit makes this value larger than a signed 32-bit integer can hold, so it has to be kept
// and compared as unsigned.
inline constexpr uint32_t D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;
inline constexpr uint32_t D3DMULTISAMPLE_NONE = 0;
inline constexpr uint32_t D3DBACKBUFFER_TYPE_MONO = 0;

// ---- Resources -------------------------------------------------------------
inline constexpr uint32_t D3DRTYPE_SURFACE = 1, D3DRTYPE_VOLUME = 2, D3DRTYPE_TEXTURE = 3,
                          D3DRTYPE_VOLUMETEXTURE = 4, D3DRTYPE_CUBETEXTURE = 5, D3DRTYPE_VERTEXBUFFER = 6,
                          D3DRTYPE_INDEXBUFFER = 7;
// Usage values are bits that combine, for instance D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY = 0x208,
// while the D3DPOOL numbers below are a plain choice of one.
inline constexpr uint32_t D3DUSAGE_RENDERTARGET = 0x1;
inline constexpr uint32_t D3DUSAGE_DEPTHSTENCIL = 0x2;
inline constexpr uint32_t D3DUSAGE_WRITEONLY = 0x8;
inline constexpr uint32_t D3DUSAGE_SOFTWAREPROCESSING = 0x10;
inline constexpr uint32_t D3DUSAGE_DONOTCLIP = 0x20;
inline constexpr uint32_t D3DUSAGE_POINTS = 0x40;
inline constexpr uint32_t D3DUSAGE_DYNAMIC = 0x200;
inline constexpr uint32_t D3DUSAGE_AUTOGENMIPMAP = 0x400;
// Under Direct3D 9's rules, resources in the default pool must be released before the device is
// reset and created again afterwards, while managed and system-memory ones survive it.
inline constexpr uint32_t D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2, D3DPOOL_SCRATCH = 3;
inline constexpr uint32_t D3DLOCK_READONLY = 0x10;
inline constexpr uint32_t D3DLOCK_NOSYSLOCK = 0x800;
// The caller promises not to touch data that draws already issued may still read, so the lock need
// not wait for them. Breaking that promise corrupts those draws.
inline constexpr uint32_t D3DLOCK_NOOVERWRITE = 0x1000;
// The old contents are given up, so the caller must rewrite whatever it still needs. The usual
// streaming pattern appends with D3DLOCK_NOOVERWRITE and switches to this flag when the buffer is
// full and writing restarts at offset 0.
inline constexpr uint32_t D3DLOCK_DISCARD = 0x2000;
inline constexpr uint32_t D3DLOCK_DONOTWAIT = 0x4000;
inline constexpr uint32_t D3DLOCK_NO_DIRTY_UPDATE = 0x8000;
// The locker names every rectangle it writes (Surface::ReportWrittenRect)
// instead of the surface watching its memory for writes.
inline constexpr uint32_t kLockWritesReported = 0x40000000;

// ---- Clear, primitives, vertex formats ------------------------------------
inline constexpr uint32_t D3DCLEAR_TARGET = 0x1, D3DCLEAR_ZBUFFER = 0x2, D3DCLEAR_STENCIL = 0x4;

// The primitive type decides how many vertices a draw of n primitives reads: n for points, 2n for
// a line list, n+1 for a line strip, 3n for a triangle list, n+2 for a strip or fan. Ten triangles
// take 30 vertices as a list but 12 as a strip.
inline constexpr uint32_t D3DPT_POINTLIST = 1, D3DPT_LINELIST = 2, D3DPT_LINESTRIP = 3,
                          D3DPT_TRIANGLELIST = 4, D3DPT_TRIANGLESTRIP = 5, D3DPT_TRIANGLEFAN = 6;

inline constexpr uint32_t D3DFVF_XYZ = 0x002;
// Marks positions already in screen space, with the reciprocal of w as a fourth float. Such
// vertices skip the world, view and projection transforms and lighting.
inline constexpr uint32_t D3DFVF_XYZRHW = 0x004;
// These are not independent bits: 0x006 is also D3DFVF_XYZ | D3DFVF_XYZRHW. Testing fvf &
// D3DFVF_XYZ would therefore accept blended positions too, so mask the code first and compare the
// whole result. Each step from B1 to B5 adds one 4-byte blending value after the position.
inline constexpr uint32_t D3DFVF_XYZB1 = 0x006, D3DFVF_XYZB2 = 0x008, D3DFVF_XYZB3 = 0x00A,
                          D3DFVF_XYZB4 = 0x00C, D3DFVF_XYZB5 = 0x00E;
inline constexpr uint32_t D3DFVF_XYZW = 0x4002;
// Covers bits 1 to 3 and bit 14, the last being what separates D3DFVF_XYZW (0x4002) from
// D3DFVF_XYZ (0x002). A mask of 0x00E would confuse those two.
inline constexpr uint32_t D3DFVF_POSITION_MASK = 0x400E;
inline constexpr uint32_t D3DFVF_NORMAL = 0x010;
inline constexpr uint32_t D3DFVF_PSIZE = 0x020;
inline constexpr uint32_t D3DFVF_DIFFUSE = 0x040;
inline constexpr uint32_t D3DFVF_SPECULAR = 0x080;
inline constexpr uint32_t D3DFVF_TEXCOUNT_MASK = 0xF00;
// The number of texture coordinate sets is (fvf & D3DFVF_TEXCOUNT_MASK) >> 8. For 0x142, which is
// XYZ | DIFFUSE | TEX1, that gives 1. With two floats a set, the vertex takes 12 + 4 + 8 = 24
// bytes.
inline constexpr uint32_t D3DFVF_TEXCOUNT_SHIFT = 8;
inline constexpr uint32_t D3DFVF_TEX0 = 0x000, D3DFVF_TEX1 = 0x100, D3DFVF_TEX2 = 0x200, D3DFVF_TEX3 = 0x300,
                          D3DFVF_TEX4 = 0x400, D3DFVF_TEX5 = 0x500, D3DFVF_TEX6 = 0x600, D3DFVF_TEX7 = 0x700,
                          D3DFVF_TEX8 = 0x800;
// The last blending value holds four byte-sized matrix indices instead of a float weight. It takes
// 4 bytes either way, so the vertex size does not change, only the meaning.
inline constexpr uint32_t D3DFVF_LASTBETA_UBYTE4 = 0x1000;
inline constexpr uint32_t D3DFVF_LASTBETA_D3DCOLOR = 0x8000;
// Size in bytes of one vertex of the format (0 when the format is invalid).
uint32_t FvfVertexSize(uint32_t fvf);

// ---- Render states ---------------------------------------------------------
inline constexpr uint32_t D3DRS_ZENABLE = 7, D3DRS_FILLMODE = 8, D3DRS_SHADEMODE = 9, D3DRS_ZWRITEENABLE = 14,
                          D3DRS_ALPHATESTENABLE = 15, D3DRS_LASTPIXEL = 16, D3DRS_SRCBLEND = 19,
                          D3DRS_DESTBLEND = 20, D3DRS_CULLMODE = 22, D3DRS_ZFUNC = 23, D3DRS_ALPHAREF = 24,
                          D3DRS_ALPHAFUNC = 25, D3DRS_DITHERENABLE = 26, D3DRS_ALPHABLENDENABLE = 27,
                          D3DRS_FOGENABLE = 28, D3DRS_SPECULARENABLE = 29, D3DRS_FOGCOLOR = 34,
                          D3DRS_FOGTABLEMODE = 35, D3DRS_FOGSTART = 36, D3DRS_FOGEND = 37, D3DRS_FOGDENSITY = 38,
                          D3DRS_RANGEFOGENABLE = 48, D3DRS_STENCILENABLE = 52, D3DRS_STENCILFAIL = 53,
                          D3DRS_STENCILZFAIL = 54, D3DRS_STENCILPASS = 55, D3DRS_STENCILFUNC = 56,
                          D3DRS_STENCILREF = 57, D3DRS_STENCILMASK = 58, D3DRS_STENCILWRITEMASK = 59,
                          D3DRS_TEXTUREFACTOR = 60, D3DRS_WRAP0 = 128, D3DRS_CLIPPING = 136, D3DRS_LIGHTING = 137,
                          D3DRS_AMBIENT = 139, D3DRS_FOGVERTEXMODE = 140, D3DRS_COLORVERTEX = 141,
                          D3DRS_LOCALVIEWER = 142, D3DRS_NORMALIZENORMALS = 143,
                          D3DRS_DIFFUSEMATERIALSOURCE = 145, D3DRS_SPECULARMATERIALSOURCE = 146,
                          D3DRS_AMBIENTMATERIALSOURCE = 147, D3DRS_EMISSIVEMATERIALSOURCE = 148,
                          D3DRS_VERTEXBLEND = 151, D3DRS_CLIPPLANEENABLE = 152, D3DRS_POINTSIZE = 154,
                          D3DRS_POINTSIZE_MIN = 155, D3DRS_POINTSPRITEENABLE = 156, D3DRS_POINTSCALEENABLE = 157,
                          D3DRS_POINTSCALE_A = 158, D3DRS_POINTSCALE_B = 159, D3DRS_POINTSCALE_C = 160,
                          D3DRS_MULTISAMPLEANTIALIAS = 161, D3DRS_MULTISAMPLEMASK = 162,
                          D3DRS_PATCHEDGESTYLE = 163, D3DRS_DEBUGMONITORTOKEN = 165, D3DRS_POINTSIZE_MAX = 166,
                          D3DRS_INDEXEDVERTEXBLENDENABLE = 167, D3DRS_COLORWRITEENABLE = 168,
                          D3DRS_TWEENFACTOR = 170, D3DRS_BLENDOP = 171, D3DRS_POSITIONDEGREE = 172,
                          D3DRS_NORMALDEGREE = 173, D3DRS_SCISSORTESTENABLE = 174,
                          D3DRS_SLOPESCALEDEPTHBIAS = 175, D3DRS_ANTIALIASEDLINEENABLE = 176,
                          D3DRS_MINTESSELLATIONLEVEL = 178, D3DRS_MAXTESSELLATIONLEVEL = 179,
                          D3DRS_ADAPTIVETESS_X = 180, D3DRS_ADAPTIVETESS_Y = 181, D3DRS_ADAPTIVETESS_Z = 182,
                          D3DRS_ADAPTIVETESS_W = 183, D3DRS_ENABLEADAPTIVETESSELLATION = 184,
                          D3DRS_TWOSIDEDSTENCILMODE = 185, D3DRS_CCW_STENCILFAIL = 186,
                          D3DRS_CCW_STENCILZFAIL = 187, D3DRS_CCW_STENCILPASS = 188, D3DRS_CCW_STENCILFUNC = 189,
                          D3DRS_COLORWRITEENABLE1 = 190, D3DRS_COLORWRITEENABLE2 = 191,
                          D3DRS_COLORWRITEENABLE3 = 192, D3DRS_BLENDFACTOR = 193, D3DRS_SRGBWRITEENABLE = 194,
                          D3DRS_DEPTHBIAS = 195, D3DRS_WRAP8 = 198, D3DRS_SEPARATEALPHABLENDENABLE = 206,
                          D3DRS_SRCBLENDALPHA = 207, D3DRS_DESTBLENDALPHA = 208, D3DRS_BLENDOPALPHA = 209;
// Render-state numbers run 0..kRenderStateCount-1.
inline constexpr uint32_t kRenderStateCount = 256;

// Values
inline constexpr uint32_t D3DZB_FALSE = 0, D3DZB_TRUE = 1, D3DZB_USEW = 2;
// Like the shading, culling, comparison, blend and stencil-operation values that follow, these
// start at 1. A state table filled with zeros therefore holds no named value for them and needs
// proper defaults written in.
inline constexpr uint32_t D3DFILL_POINT = 1, D3DFILL_WIREFRAME = 2, D3DFILL_SOLID = 3;
inline constexpr uint32_t D3DSHADE_FLAT = 1, D3DSHADE_GOURAUD = 2, D3DSHADE_PHONG = 3;
// The name says which winding is thrown away, not which is kept: D3DCULL_CCW drops triangles whose
// vertices run counter-clockwise on screen.
inline constexpr uint32_t D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3;
// Value minus one is a set of three bits: 1 for less, 2 for equal, 4 for greater. D3DCMP_LESSEQUAL
// is 4, and 4-1 = 3 = less + equal; D3DCMP_NOTEQUAL is 6, and 6-1 = 5 = less + greater. The
// incoming value stands on the left, the stored or reference value on the right.
inline constexpr uint32_t D3DCMP_NEVER = 1, D3DCMP_LESS = 2, D3DCMP_EQUAL = 3, D3DCMP_LESSEQUAL = 4,
                          D3DCMP_GREATER = 5, D3DCMP_NOTEQUAL = 6, D3DCMP_GREATEREQUAL = 7, D3DCMP_ALWAYS = 8;
// Each factor multiplies the source or destination colour before D3DRS_BLENDOP joins them.
// Ordinary transparency uses D3DBLEND_SRCALPHA with D3DBLEND_INVSRCALPHA. The two BLENDFACTOR
// entries take their colour from D3DRS_BLENDFACTOR.
inline constexpr uint32_t D3DBLEND_ZERO = 1, D3DBLEND_ONE = 2, D3DBLEND_SRCCOLOR = 3, D3DBLEND_INVSRCCOLOR = 4,
                          D3DBLEND_SRCALPHA = 5, D3DBLEND_INVSRCALPHA = 6, D3DBLEND_DESTALPHA = 7,
                          D3DBLEND_INVDESTALPHA = 8, D3DBLEND_DESTCOLOR = 9, D3DBLEND_INVDESTCOLOR = 10,
                          D3DBLEND_SRCALPHASAT = 11, D3DBLEND_BOTHSRCALPHA = 12, D3DBLEND_BOTHINVSRCALPHA = 13,
                          D3DBLEND_BLENDFACTOR = 14, D3DBLEND_INVBLENDFACTOR = 15;
// Operand order matters: SUBTRACT is source minus destination and REVSUBTRACT is destination minus
// source. MIN and MAX compare the colours without applying the blend factors.
inline constexpr uint32_t D3DBLENDOP_ADD = 1, D3DBLENDOP_SUBTRACT = 2, D3DBLENDOP_REVSUBTRACT = 3,
                          D3DBLENDOP_MIN = 4, D3DBLENDOP_MAX = 5;
// The SAT forms stop at the ends of the range, while INCR and DECR wrap. In an 8-bit stencil,
// INCRSAT leaves 255 at 255 and INCR turns it into 0.
inline constexpr uint32_t D3DSTENCILOP_KEEP = 1, D3DSTENCILOP_ZERO = 2, D3DSTENCILOP_REPLACE = 3,
                          D3DSTENCILOP_INCRSAT = 4, D3DSTENCILOP_DECRSAT = 5, D3DSTENCILOP_INVERT = 6,
                          D3DSTENCILOP_INCR = 7, D3DSTENCILOP_DECR = 8;
// Selects where lighting reads a material colour: the Material record, the vertex's diffuse colour
// (COLOR1) or its specular colour (COLOR2).
inline constexpr uint32_t D3DMCS_MATERIAL = 0, D3DMCS_COLOR1 = 1, D3DMCS_COLOR2 = 2;
// One bit a channel; 0xF writes all four and 0 leaves the colour target untouched while depth and
// stencil can still be written.
inline constexpr uint32_t D3DCOLORWRITEENABLE_RED = 1, D3DCOLORWRITEENABLE_GREEN = 2,
                          D3DCOLORWRITEENABLE_BLUE = 4, D3DCOLORWRITEENABLE_ALPHA = 8;

// ---- Sampler states --------------------------------------------------------
inline constexpr uint32_t D3DSAMP_ADDRESSU = 1, D3DSAMP_ADDRESSV = 2, D3DSAMP_ADDRESSW = 3,
                          D3DSAMP_BORDERCOLOR = 4, D3DSAMP_MAGFILTER = 5, D3DSAMP_MINFILTER = 6,
                          D3DSAMP_MIPFILTER = 7, D3DSAMP_MIPMAPLODBIAS = 8, D3DSAMP_MAXMIPLEVEL = 9,
                          D3DSAMP_MAXANISOTROPY = 10, D3DSAMP_SRGBTEXTURE = 11, D3DSAMP_ELEMENTINDEX = 12,
                          D3DSAMP_DMAPOFFSET = 13;
// The highest state number, 13, plus one, so a table of this size can be indexed by the D3DSAMP
// number itself. Slot 0 has no named state. A higher state number added above needs this raised as
// well.
inline constexpr uint32_t kSamplerStateCount = 14;
inline constexpr uint32_t kSamplerCount = 16;
inline constexpr uint32_t D3DTADDRESS_WRAP = 1, D3DTADDRESS_MIRROR = 2, D3DTADDRESS_CLAMP = 3,
                          D3DTADDRESS_BORDER = 4, D3DTADDRESS_MIRRORONCE = 5;
inline constexpr uint32_t D3DTEXF_NONE = 0, D3DTEXF_POINT = 1, D3DTEXF_LINEAR = 2, D3DTEXF_ANISOTROPIC = 3;

// ---- Texture-stage states --------------------------------------------------
inline constexpr uint32_t D3DTSS_COLOROP = 1, D3DTSS_COLORARG1 = 2, D3DTSS_COLORARG2 = 3, D3DTSS_ALPHAOP = 4,
                          D3DTSS_ALPHAARG1 = 5, D3DTSS_ALPHAARG2 = 6, D3DTSS_BUMPENVMAT00 = 7,
                          D3DTSS_BUMPENVMAT01 = 8, D3DTSS_BUMPENVMAT10 = 9, D3DTSS_BUMPENVMAT11 = 10,
                          D3DTSS_TEXCOORDINDEX = 11, D3DTSS_BUMPENVLSCALE = 22, D3DTSS_BUMPENVLOFFSET = 23,
                          D3DTSS_TEXTURETRANSFORMFLAGS = 24, D3DTSS_COLORARG0 = 26, D3DTSS_ALPHAARG0 = 27,
                          D3DTSS_RESULTARG = 28, D3DTSS_CONSTANT = 32;
// Sized by the highest number, D3DTSS_CONSTANT = 32, and not by how many states are named. The
// numbers have gaps, such as 12 to 21 and 29 to 31, so a loop over the whole table also meets
// slots with no named state.
inline constexpr uint32_t kTextureStageStateCount = 33;
// Matches the eight texture transforms, D3DTS_TEXTURE0 (16) to D3DTS_TEXTURE7 (23): stage s uses
// transform 16 + s.
inline constexpr uint32_t kTextureStageCount = 8;
// Stages run in order, each working on the result of the one before. The first stage whose colour
// operation is D3DTOP_DISABLE ends the chain, so later stages have no effect even when they are
// set up.
inline constexpr uint32_t D3DTOP_DISABLE = 1, D3DTOP_SELECTARG1 = 2, D3DTOP_SELECTARG2 = 3, D3DTOP_MODULATE = 4,
                          D3DTOP_MODULATE2X = 5, D3DTOP_MODULATE4X = 6, D3DTOP_ADD = 7, D3DTOP_ADDSIGNED = 8,
                          D3DTOP_ADDSIGNED2X = 9, D3DTOP_SUBTRACT = 10, D3DTOP_ADDSMOOTH = 11,
                          D3DTOP_BLENDDIFFUSEALPHA = 12, D3DTOP_BLENDTEXTUREALPHA = 13,
                          D3DTOP_BLENDFACTORALPHA = 14, D3DTOP_BLENDTEXTUREALPHAPM = 15,
                          D3DTOP_BLENDCURRENTALPHA = 16, D3DTOP_PREMODULATE = 17,
                          D3DTOP_MODULATEALPHA_ADDCOLOR = 18, D3DTOP_MODULATECOLOR_ADDALPHA = 19,
                          D3DTOP_MODULATEINVALPHA_ADDCOLOR = 20, D3DTOP_MODULATEINVCOLOR_ADDALPHA = 21,
                          D3DTOP_BUMPENVMAP = 22, D3DTOP_BUMPENVMAPLUMINANCE = 23, D3DTOP_DOTPRODUCT3 = 24,
                          D3DTOP_MULTIPLYADD = 25, D3DTOP_LERP = 26;
// An argument is a source in the low four bits plus optional modifier bits. 0x32 is TEXTURE |
// COMPLEMENT | ALPHAREPLICATE: masking with 0x0F gives source 2, the texture, whose alpha is
// copied to all channels and then inverted. Comparing without the mask misses modified arguments.
inline constexpr uint32_t D3DTA_SELECTMASK = 0x0F, D3DTA_DIFFUSE = 0x00, D3DTA_CURRENT = 0x01,
                          D3DTA_TEXTURE = 0x02, D3DTA_TFACTOR = 0x03, D3DTA_SPECULAR = 0x04, D3DTA_TEMP = 0x05,
                          D3DTA_CONSTANT = 0x06, D3DTA_COMPLEMENT = 0x10, D3DTA_ALPHAREPLICATE = 0x20;

// Texture coordinate generation (high word of D3DTSS_TEXCOORDINDEX) and
// texture transform flags.
inline constexpr uint32_t D3DTSS_TCI_PASSTHRU = 0x00000, D3DTSS_TCI_CAMERASPACENORMAL = 0x10000,
                          D3DTSS_TCI_CAMERASPACEPOSITION = 0x20000,
                          D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR = 0x30000, D3DTSS_TCI_SPHEREMAP = 0x40000;
// The count and the projected flag share one word. 259 is COUNT3 | PROJECTED: three coordinates
// come out of the transform and the first two are divided by the third. Strip bit 256 before
// reading the count.
inline constexpr uint32_t D3DTTFF_DISABLE = 0, D3DTTFF_COUNT1 = 1, D3DTTFF_COUNT2 = 2, D3DTTFF_COUNT3 = 3,
                          D3DTTFF_COUNT4 = 4, D3DTTFF_PROJECTED = 256;

// ---- Cube faces --------------------------------------------------------------
inline constexpr uint32_t D3DCUBEMAP_FACE_POSITIVE_X = 0, D3DCUBEMAP_FACE_NEGATIVE_X = 1,
                          D3DCUBEMAP_FACE_POSITIVE_Y = 2, D3DCUBEMAP_FACE_NEGATIVE_Y = 3,
                          D3DCUBEMAP_FACE_POSITIVE_Z = 4, D3DCUBEMAP_FACE_NEGATIVE_Z = 5;

// ---- Fog ---------------------------------------------------------------------
inline constexpr uint32_t D3DFOG_NONE = 0, D3DFOG_EXP = 1, D3DFOG_EXP2 = 2, D3DFOG_LINEAR = 3;

// ---- Transforms ----------------------------------------------------------------
inline constexpr uint32_t D3DTS_VIEW = 2, D3DTS_PROJECTION = 3, D3DTS_TEXTURE0 = 16, D3DTS_TEXTURE7 = 23,
                          D3DTS_WORLD = 256;
// World matrices sit above the view, projection and texture numbers, so the index can grow without
// colliding with them. Index 0 gives 256, the same as D3DTS_WORLD, and index 3 gives 259.
constexpr uint32_t D3DTS_WORLDMATRIX(uint32_t index) { return 256 + index; }
// D3DRS_VERTEXBLEND: how many world matrices a vertex's weights blend.
inline constexpr uint32_t D3DVBF_DISABLE = 0, D3DVBF_1WEIGHTS = 1, D3DVBF_2WEIGHTS = 2, D3DVBF_3WEIGHTS = 3,
                          D3DVBF_TWEENING = 255, D3DVBF_0WEIGHTS = 256;

// ---- Clip planes ----------------------------------------------------------------
inline constexpr uint32_t kMaxClipPlanes = 8;
inline constexpr uint32_t kMaxLights = 8;

// ---- Records ---------------------------------------------------------------
struct Rect {                      // left/top inclusive, right/bottom exclusive
  // With exclusive right and bottom edges, the size is a plain difference: {10, 20, 42, 36} is 32
  // wide and 16 high. The default is an empty rectangle.
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct DisplayMode {
  uint32_t width = 0, height = 0;
  uint32_t refreshRate = 0;
  Format format = D3DFMT_UNKNOWN;
};

struct PresentParameters {
  uint32_t backBufferWidth = 0;        // 0 in windowed mode: the client width
  uint32_t backBufferHeight = 0;       // 0 in windowed mode: the client height
  Format backBufferFormat = D3DFMT_UNKNOWN;  // UNKNOWN in windowed mode: the desktop format
  uint32_t backBufferCount = 1;
  uint32_t multiSampleType = D3DMULTISAMPLE_NONE;
  uint32_t multiSampleQuality = 0;
  // In Direct3D 9 the copy effect goes with a single back buffer, which agrees with the default
  // count of 1. Raising backBufferCount calls for another swap effect.
  uint32_t swapEffect = D3DSWAPEFFECT_COPY;
  window::Handle deviceWindow = 0;     // 0: the window given to CreateDevice
  int32_t windowed = 1;
  // When this is non-zero, autoDepthStencilFormat must name a real depth format; its default of
  // D3DFMT_UNKNOWN suits the disabled case only.
  int32_t enableAutoDepthStencil = 0;
  Format autoDepthStencilFormat = D3DFMT_UNKNOWN;
  uint32_t flags = 0;                  // D3DPRESENTFLAG_*
  // Has to stay 0 in windowed mode under Direct3D 9's rules, since the desktop sets the rate
  // there.
  uint32_t fullScreenRefreshRate = 0;
  uint32_t presentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
};

struct AdapterIdentifier {
  // The fixed sizes include the terminating zero, so at most 511 characters of text fit here and
  // 31 in deviceName. The arrays start zeroed, which makes an unfilled record read as empty
  // strings.
  char driver[512] = {};
  char description[512] = {};
  char deviceName[32] = {};
  uint32_t vendorId = 0, deviceId = 0, subSysId = 0, revision = 0;
};

// Capability bits the device reports.
inline constexpr uint32_t D3DCAPS2_FULLSCREENGAMMA = 0x20000, D3DCAPS2_CANCALIBRATEGAMMA = 0x100000,
                          D3DCAPS2_DYNAMICTEXTURES = 0x20000000;
inline constexpr uint32_t D3DDEVCAPS_EXECUTESYSTEMMEMORY = 0x10, D3DDEVCAPS_TLVERTEXSYSTEMMEMORY = 0x40,
                          D3DDEVCAPS_TLVERTEXVIDEOMEMORY = 0x80, D3DDEVCAPS_TEXTURESYSTEMMEMORY = 0x100,
                          D3DDEVCAPS_TEXTUREVIDEOMEMORY = 0x200, D3DDEVCAPS_DRAWPRIMTLVERTEX = 0x400,
                          D3DDEVCAPS_CANRENDERAFTERFLIP = 0x800, D3DDEVCAPS_DRAWPRIMITIVES2 = 0x2000,
                          D3DDEVCAPS_DRAWPRIMITIVES2EX = 0x8000, D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x10000,
                          D3DDEVCAPS_CANBLTSYSTONONLOCAL = 0x20000, D3DDEVCAPS_HWRASTERIZATION = 0x80000,
                          D3DDEVCAPS_PUREDEVICE = 0x100000;
inline constexpr uint32_t D3DPMISCCAPS_MASKZ = 0x2, D3DPMISCCAPS_CULLNONE = 0x10, D3DPMISCCAPS_CULLCW = 0x20,
                          D3DPMISCCAPS_CULLCCW = 0x40, D3DPMISCCAPS_COLORWRITEENABLE = 0x80,
                          D3DPMISCCAPS_CLIPPLANESCALEDPOINTS = 0x100, D3DPMISCCAPS_CLIPTLVERTS = 0x200,
                          D3DPMISCCAPS_TSSARGTEMP = 0x400, D3DPMISCCAPS_BLENDOP = 0x800,
                          D3DPMISCCAPS_PERSTAGECONSTANT = 0x8000,
                          D3DPMISCCAPS_SEPARATEALPHABLEND = 0x20000, D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS = 0x40000;
inline constexpr uint32_t D3DPRASTERCAPS_DITHER = 0x1, D3DPRASTERCAPS_ZTEST = 0x10, D3DPRASTERCAPS_FOGVERTEX = 0x80,
                          D3DPRASTERCAPS_FOGTABLE = 0x100, D3DPRASTERCAPS_MIPMAPLODBIAS = 0x2000,
                          D3DPRASTERCAPS_FOGRANGE = 0x10000, D3DPRASTERCAPS_ANISOTROPY = 0x20000,
                          D3DPRASTERCAPS_WFOG = 0x100000, D3DPRASTERCAPS_ZFOG = 0x200000,
                          D3DPRASTERCAPS_SCISSORTEST = 0x1000000, D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS = 0x2000000,
                          D3DPRASTERCAPS_DEPTHBIAS = 0x4000000;
inline constexpr uint32_t D3DPTEXTURECAPS_PERSPECTIVE = 0x1, D3DPTEXTURECAPS_ALPHA = 0x4,
                          D3DPTEXTURECAPS_PROJECTED = 0x400, D3DPTEXTURECAPS_CUBEMAP = 0x800,
                          D3DPTEXTURECAPS_VOLUMEMAP = 0x2000, D3DPTEXTURECAPS_MIPMAP = 0x4000,
                          D3DPTEXTURECAPS_MIPVOLUMEMAP = 0x8000, D3DPTEXTURECAPS_MIPCUBEMAP = 0x10000;
inline constexpr uint32_t D3DLINECAPS_TEXTURE = 0x1, D3DLINECAPS_ZTEST = 0x2, D3DLINECAPS_BLEND = 0x4,
                          D3DLINECAPS_ALPHACMP = 0x8, D3DLINECAPS_FOG = 0x10;
// Each operation's bit is 1 << (D3DSTENCILOP value - 1): INVERT is operation 6, and 1 << 5 = 0x20.
// TWOSIDED lies outside that pattern and reports separate states for the back faces.
inline constexpr uint32_t D3DSTENCILCAPS_KEEP = 0x1, D3DSTENCILCAPS_ZERO = 0x2, D3DSTENCILCAPS_REPLACE = 0x4,
                          D3DSTENCILCAPS_INCRSAT = 0x8, D3DSTENCILCAPS_DECRSAT = 0x10, D3DSTENCILCAPS_INVERT = 0x20,
                          D3DSTENCILCAPS_INCR = 0x40, D3DSTENCILCAPS_DECR = 0x80, D3DSTENCILCAPS_TWOSIDED = 0x100;
// The low word is a number, the count of texture coordinate sets, and not a group of flags. Mask
// it out before comparing; D3DFVFCAPS_PSIZE above it is an ordinary bit.
inline constexpr uint32_t D3DFVFCAPS_TEXCOORDCOUNTMASK = 0xFFFF, D3DFVFCAPS_PSIZE = 0x100000;
inline constexpr uint32_t D3DVTXPCAPS_TEXGEN = 0x1, D3DVTXPCAPS_MATERIALSOURCE7 = 0x2,
                          D3DVTXPCAPS_DIRECTIONALLIGHTS = 0x8, D3DVTXPCAPS_POSITIONALLIGHTS = 0x10,
                          D3DVTXPCAPS_LOCALVIEWER = 0x20, D3DVTXPCAPS_TEXGEN_SPHEREMAP = 0x100;
// Major and minor each take one byte, so a minor of 256 or more would spill into the major.
// Version 1.1 is 0xFFFE0101 and 2.0 is 0xFFFE0200, which lets two vertex shader versions be
// compared with < and >=.
constexpr uint32_t D3DVS_VERSION(uint32_t major, uint32_t minor) { return 0xFFFE0000u | (major << 8) | minor; }
// The high word differs from the vertex shader one, so 1.4 is 0xFFFF0104. Compare pixel versions
// with pixel versions only: each of them is numerically above the vertex shader ones.
constexpr uint32_t D3DPS_VERSION(uint32_t major, uint32_t minor) { return 0xFFFF0000u | (major << 8) | minor; }

// The capabilities the engine reads, with Direct3D's meanings; the rest of
// the system's record is not kept.
struct Caps {
  uint32_t deviceType = D3DDEVTYPE_HAL;
  uint32_t adapterOrdinal = 0;
  uint32_t caps2 = 0;
  uint32_t devCaps = 0;
  uint32_t primitiveMiscCaps = 0;
  uint32_t rasterCaps = 0;
  uint32_t textureCaps = 0;
  uint32_t lineCaps = 0;
  uint32_t stencilCaps = 0;
  uint32_t fvfCaps = 0;
  uint32_t vertexProcessingCaps = 0;
  uint32_t maxTextureWidth = 0, maxTextureHeight = 0;
  uint32_t maxVolumeExtent = 0;
  uint32_t maxTextureBlendStages = 0;
  uint32_t maxSimultaneousTextures = 0;
  uint32_t maxActiveLights = 0;
  uint32_t maxVertexBlendMatrices = 0;
  uint32_t maxUserClipPlanes = 0;
  uint32_t maxStreams = 0;
  uint32_t maxStreamStride = 0;
  uint32_t maxPrimitiveCount = 0;
  uint32_t maxVertexIndex = 0;
  float maxPointSize = 0.0f;
  uint32_t numSimultaneousRTs = 0;
  // The default 0 is below anything D3DVS_VERSION returns, so a test such as vertexShaderVersion
  // >= D3DVS_VERSION(1, 1) fails until a version is filled in. The same holds for
  // pixelShaderVersion.
  uint32_t vertexShaderVersion = 0;
  uint32_t maxVertexShaderConst = 0;
  uint32_t pixelShaderVersion = 0;
  float pixelShader1xMaxValue = 0.0f;
};

struct SurfaceDesc {
  Format format = D3DFMT_UNKNOWN;
  uint32_t type = D3DRTYPE_SURFACE;
  uint32_t usage = 0;
  uint32_t pool = D3DPOOL_DEFAULT;
  uint32_t multiSampleType = D3DMULTISAMPLE_NONE;
  uint32_t multiSampleQuality = 0;
  uint32_t width = 0, height = 0;
};

struct Box {                       // left/top/front inclusive, right/bottom/back exclusive
  // Front and back come after the four flat edges, not beside left and top, which matters when the
  // box is written as a list: {0, 0, 64, 32, 0, 4} is 64 wide, 32 high and 4 deep.
  uint32_t left = 0, top = 0, right = 0, bottom = 0, front = 0, back = 0;
};

struct VolumeDesc {
  Format format = D3DFMT_UNKNOWN;
  uint32_t type = D3DRTYPE_VOLUME;
  uint32_t usage = 0;
  uint32_t pool = D3DPOOL_DEFAULT;
  uint32_t width = 0, height = 0, depth = 0;
};

struct LockedBox {
  // Both are byte distances. The voxel at x, y, z lies at bits + z * slicePitch + y * rowPitch + x
  // * bytes per pixel, so do the sum on a byte pointer.
  int32_t rowPitch = 0, slicePitch = 0;
  void* bits = nullptr;
};

struct LockedRect {
  // May be larger than width times pixel size because rows can be padded, so step by pitch and not
  // by the row's pixels. A 100-pixel row of 16-bit pixels holds 200 bytes, yet its pitch may be
  // more.
  int32_t pitch = 0;       // bytes from one row to the next
  void* bits = nullptr;    // the first pixel of the locked rectangle
};

struct IndexBufferDesc {
  Format format = D3DFMT_INDEX16;   // D3DFMT_INDEX16 or D3DFMT_INDEX32
  uint32_t type = D3DRTYPE_INDEXBUFFER;
  uint32_t usage = 0;
  uint32_t pool = D3DPOOL_DEFAULT;
  // Counted in bytes, not indices: 600 bytes hold 300 indices of D3DFMT_INDEX16 or 150 of
  // D3DFMT_INDEX32.
  uint32_t size = 0;
};

struct VertexBufferDesc {
  Format format = D3DFMT_UNKNOWN;   // always D3DFMT_UNKNOWN ("vertex data")
  uint32_t type = D3DRTYPE_VERTEXBUFFER;
  uint32_t usage = 0;
  uint32_t pool = D3DPOOL_DEFAULT;
  uint32_t size = 0;
  uint32_t fvf = 0;
};

struct Viewport {
  uint32_t x = 0, y = 0, width = 0, height = 0;
  // The defaults pass depth through unchanged. In general a projected depth z becomes minZ + z *
  // (maxZ - minZ), so a range of 0 to 0.1 squeezes a scene in front of everything drawn beyond
  // 0.1.
  float minZ = 0.0f, maxZ = 1.0f;
};

// A default ramp is all zeros, which maps every level to black, so fill it before use. The neutral
// ramp has entry i equal to i * 257, running from 0 to 65535.
struct GammaRamp {
  uint16_t red[256] = {};
  uint16_t green[256] = {};
  uint16_t blue[256] = {};
};

// ---- Maths records the device and its callers share -------------------------
// Row vectors, as the engine's matrices are written: a point p is transformed
// as p * M, and the translation lives in the fourth row (_41, _42, _43).
struct Vector3 {
  float x = 0, y = 0, z = 0;
};
struct Vector4 {
  float x = 0, y = 0, z = 0, w = 0;
};
// The default is all zeros, not the identity, and would collapse every point to the origin. With
// row vectors, transforms are multiplied in the order they apply: world * view * projection. For a
// point with w = 1, the new x is x*m[0][0] + y*m[1][0] + z*m[2][0] + m[3][0].
struct Matrix {
  float m[4][4] = {};  // m[row][column]; _11 is m[0][0], _43 is m[3][2]
};
struct ColorValue {  // 0..1 a channel, unclamped
  float r = 0, g = 0, b = 0, a = 0;
};

// ---- Fixed-function lights and material ---------------------------------------
inline constexpr uint32_t D3DLIGHT_POINT = 1, D3DLIGHT_SPOT = 2, D3DLIGHT_DIRECTIONAL = 3;
// A point or spot light at distance d is scaled by 1 / (attenuation0 + attenuation1*d +
// attenuation2*d*d), so at least one attenuation must be non-zero. With 1, 0 and 0.01, a point 10
// units away gets 1 / (1 + 1) = 0.5. Theta and phi are a spotlight's full inner and outer cone
// angles in radians. Directional lights use direction and ignore position, range and attenuation.
struct Light {
  uint32_t type = D3DLIGHT_DIRECTIONAL;
  ColorValue diffuse, specular, ambient;
  Vector3 position, direction;
  float range = 0, falloff = 0;
  float attenuation0 = 0, attenuation1 = 0, attenuation2 = 0;
  float theta = 0, phi = 0;
};
// The colour order here is diffuse, ambient, specular, whereas Light has diffuse, specular,
// ambient. Copy between the two by field name, since a positional list would swap the last two.
struct Material {
  ColorValue diffuse, ambient, specular, emissive;
  float power = 0;
};

// ---- Vertex declarations ---------------------------------------------------------
inline constexpr uint8_t D3DDECLTYPE_FLOAT1 = 0, D3DDECLTYPE_FLOAT2 = 1, D3DDECLTYPE_FLOAT3 = 2,
                         D3DDECLTYPE_FLOAT4 = 3, D3DDECLTYPE_D3DCOLOR = 4, D3DDECLTYPE_UBYTE4 = 5,
                         D3DDECLTYPE_SHORT2 = 6, D3DDECLTYPE_SHORT4 = 7, D3DDECLTYPE_UBYTE4N = 8,
                         D3DDECLTYPE_SHORT2N = 9, D3DDECLTYPE_SHORT4N = 10, D3DDECLTYPE_USHORT2N = 11,
                         D3DDECLTYPE_USHORT4N = 12, D3DDECLTYPE_UDEC3 = 13, D3DDECLTYPE_DEC3N = 14,
                         D3DDECLTYPE_FLOAT16_2 = 15, D3DDECLTYPE_FLOAT16_4 = 16, D3DDECLTYPE_UNUSED = 17;
inline constexpr uint8_t D3DDECLMETHOD_DEFAULT = 0;
inline constexpr uint8_t D3DDECLUSAGE_POSITION = 0, D3DDECLUSAGE_BLENDWEIGHT = 1, D3DDECLUSAGE_BLENDINDICES = 2,
                         D3DDECLUSAGE_NORMAL = 3, D3DDECLUSAGE_PSIZE = 4, D3DDECLUSAGE_TEXCOORD = 5,
                         D3DDECLUSAGE_TANGENT = 6, D3DDECLUSAGE_BINORMAL = 7, D3DDECLUSAGE_TESSFACTOR = 8,
                         D3DDECLUSAGE_POSITIONT = 9, D3DDECLUSAGE_COLOR = 10, D3DDECLUSAGE_FOG = 11,
                         D3DDECLUSAGE_DEPTH = 12, D3DDECLUSAGE_SAMPLE = 13;
// One element of a vertex declaration; a declaration ends with kDeclEnd.
struct VertexElement {
  uint16_t stream = 0;
  // Bytes from the start of the vertex within its own stream. In one stream, a FLOAT3 position at
  // 0 is followed by the next element at 12.
  uint16_t offset = 0;
  uint8_t type = D3DDECLTYPE_FLOAT3;
  uint8_t method = D3DDECLMETHOD_DEFAULT;
  uint8_t usage = D3DDECLUSAGE_POSITION;
  // Tells apart elements of the same usage: the second texture coordinate set has usage
  // D3DDECLUSAGE_TEXCOORD and index 1.
  uint8_t usageIndex = 0;
  // Compares all six fields, which lets a scan stop at the element equal to kDeclEnd and lets two
  // declarations be matched element by element.
  bool operator==(const VertexElement&) const = default;
};
// Two 16-bit fields and four bytes make 8 with no padding, the size of Direct3D 9's own element
// record. A new or wider field would break arrays laid out that way, and this check stops the
// build.
static_assert(sizeof(VertexElement) == 8);
// Stream 0xFF marks the end. A declaration array without this element has no stopping point,
// because its length is not stored anywhere in the elements.
inline constexpr VertexElement kDeclEnd{0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};
// Leaves room for 64 real elements and the marker. Loops that look for kDeclEnd can use this as
// their upper bound.
inline constexpr uint32_t kMaxDeclLength = 65;  // elements including the end marker

}  // namespace platform::gfx
