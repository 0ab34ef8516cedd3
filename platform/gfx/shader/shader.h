// Direct3D 9 shader tokens: the reader that checks and decodes a token
// stream (vs_1_1 to vs_3_0, ps_1_1 to ps_3_0), the assembler from shader
// assembly text to tokens, and the translator from decoded shaders to GLSL
// that fits the device's programs. The reader never trusts a count, length
// or register number: bad input gives an error text, never a read outside
// the tokens. Internal.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/gfx.h"

namespace platform::gfx::detail {

// Register types (with the split high bits folded in).
enum ShaderRegister : uint8_t {
  kRegTemp = 0, kRegInput = 1, kRegConst = 2, kRegAddr = 3, kRegTexture = 3, kRegRastOut = 4, kRegAttrOut = 5,
  kRegTexCrdOut = 6, kRegOutput = 6, kRegConstInt = 7, kRegColorOut = 8, kRegDepthOut = 9, kRegSampler = 10,
  kRegConstBool = 14, kRegLoop = 15, kRegMiscType = 17, kRegLabel = 18, kRegPredicate = 19,
};

// Opcodes the device runs.
enum ShaderOpcode : uint16_t {
  kOpNop = 0, kOpMov = 1, kOpAdd = 2, kOpSub = 3, kOpMad = 4, kOpMul = 5, kOpRcp = 6, kOpRsq = 7, kOpDp3 = 8,
  kOpDp4 = 9, kOpMin = 10, kOpMax = 11, kOpSlt = 12, kOpSge = 13, kOpExp = 14, kOpLog = 15, kOpLit = 16,
  kOpDst = 17, kOpLrp = 18, kOpFrc = 19, kOpM4x4 = 20, kOpM4x3 = 21, kOpM3x4 = 22, kOpM3x3 = 23, kOpM3x2 = 24,
  kOpCall = 25, kOpCallNz = 26, kOpLoop = 27, kOpRet = 28, kOpEndLoop = 29, kOpLabel = 30,
  kOpDcl = 31, kOpPow = 32, kOpCrs = 33, kOpSgn = 34, kOpAbs = 35, kOpNrm = 36, kOpSinCos = 37, kOpRep = 38,
  kOpEndRep = 39, kOpIf = 40, kOpIfC = 41, kOpElse = 42, kOpEndIf = 43, kOpBreak = 44, kOpBreakC = 45, kOpMova = 46,
  kOpDefB = 47, kOpDefI = 48, kOpTexCoord = 64, kOpTexKill = 65, kOpTex = 66, kOpExpP = 78, kOpLogP = 79,
  kOpCnd = 80, kOpDef = 81, kOpCmp = 88, kOpDp2Add = 90, kOpSetP = 94, kOpTexLdl = 95, kOpBreakP = 96,
  kOpPhase = 0xFFFD, kOpComment = 0xFFFE,
  kOpEnd = 0xFFFF,
};

struct ShaderParam {
  uint8_t type = 0;
  uint16_t number = 0;
  uint8_t mask = 0xF;       // destinations
  uint8_t saturate = 0;     // destinations
  uint8_t shift = 0;        // destinations: the result scale 2^n, n a signed 4-bit count (ps_1_x)
  uint8_t swizzle = 0xE4;   // sources: xyzw
  uint8_t modifier = 0;     // sources: D3DSPSM_*
  bool relative = false;    // sources: indexed by a0.x (or aL)
  bool relativeLoop = false;  // indexed by the loop counter aL
  uint8_t relativeComponent = 0;
};

// Source modifier "not" (of a predicate or a boolean).
inline constexpr uint8_t kModifierNot = 13;

// Comparisons of ifc, breakc and setp (the instruction's control bits).
enum ShaderComparison : uint8_t { kCmpGt = 1, kCmpEq = 2, kCmpGe = 3, kCmpLt = 4, kCmpNe = 5, kCmpLe = 6 };

struct ShaderInstruction {
  uint16_t opcode = 0;
  uint8_t control = 0;          // comparison of ifc and friends; texld variants
  bool hasDst = false;
  ShaderParam dst;
  bool predicated = false;      // written only where the predicate holds
  ShaderParam predicate;
  std::vector<ShaderParam> src;
  uint8_t usage = 0, usageIndex = 0;  // dcl of an input or output
  uint8_t samplerType = 0;            // dcl of a sampler: 2 2D, 3 cube, 4 volume
  uint32_t values[4] = {};            // def, defi, defb
};

struct ShaderProgram {
  bool pixel = false;
  uint8_t major = 0, minor = 0;
  std::vector<ShaderInstruction> code;
  std::shared_ptr<const GlslShaderSource> glsl;  // made outside the translator: code is empty
};

// Decodes a token stream; false with an error text when it is not a shader
// this device runs. Flow control must nest properly (if/else/endif,
// loop/endloop, rep/endrep, break only inside a loop, subroutines between
// label and ret, every call to a label that exists and none recursive), so
// that what it gives the translator always makes a valid program.
bool ReadShaderTokens(std::span<const uint32_t> tokens, ShaderProgram* out, std::string* error);

// Assembles shader assembly text ("vs_1_1", "ps_2_0", ... then one
// instruction a line, or instructions separated by tabs; "//" and ";"
// comments); false with an error text (line number first).
bool AssembleShaderText(std::string_view text, std::vector<uint32_t>* tokens, std::string* error);

// GLSL of a decoded shader: a vertex shader writes the varyings the
// fixed-function fragment programs read (vDiffuse, vSpecular, vTex0..7,
// vFog) and positions with the device's conventions; a pixel shader reads
// them. alphaFunc: the alpha test to end a pixel shader with (0: none).
// clipPlanes: mask of clip planes (clip space) a vertex shader feeds.
std::string TranslateShader(const ShaderProgram& program, uint8_t alphaFunc, uint8_t clipPlanes, bool flat);

// The whole GLSL of a shader given as GLSL: its code and the main function
// around its fxMain, with the same varyings, alpha test and clip planes as
// TranslateShader gives.
std::string WrapGlslShader(const GlslShaderSource& source, bool pixel, uint8_t alphaFunc, uint8_t clipPlanes,
                           bool flat);

}  // namespace platform::gfx::detail
