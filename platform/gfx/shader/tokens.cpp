// The token reader: version, instructions, parameters, with every length
// and register number checked against the tokens present and the version's
// limits.
#include <cstdio>

#include "platform/gfx/shader/shader.h"

namespace platform::gfx::detail {

namespace {

struct OpInfo {
  uint16_t opcode;
  int8_t dst;   // destination parameters (0 or 1)
  int8_t src;   // source parameters (shader model 1 streams)
};

// Parameter counts where shader model 1 streams give no length.
constexpr OpInfo kOps[] = {
    {kOpNop, 0, 0},  {kOpMov, 1, 1},  {kOpAdd, 1, 2},  {kOpSub, 1, 2},  {kOpMad, 1, 3},    {kOpMul, 1, 2},
    {kOpRcp, 1, 1},  {kOpRsq, 1, 1},  {kOpDp3, 1, 2},  {kOpDp4, 1, 2},  {kOpMin, 1, 2},    {kOpMax, 1, 2},
    {kOpSlt, 1, 2},  {kOpSge, 1, 2},  {kOpExp, 1, 1},  {kOpLog, 1, 1},  {kOpLit, 1, 1},    {kOpDst, 1, 2},
    {kOpLrp, 1, 3},  {kOpFrc, 1, 1},  {kOpM4x4, 1, 2}, {kOpM4x3, 1, 2}, {kOpM3x4, 1, 2},   {kOpM3x3, 1, 2},
    {kOpM3x2, 1, 2}, {kOpDcl, 1, 0},  {kOpPow, 1, 2},  {kOpCrs, 1, 2},  {kOpSgn, 1, 3},    {kOpAbs, 1, 1},
    {kOpNrm, 1, 1},  {kOpSinCos, 1, 3}, {kOpMova, 1, 1}, {kOpDefB, 1, 0}, {kOpDefI, 1, 0}, {kOpTexCoord, 1, 0},
    {kOpTexKill, 1, 0}, {kOpTex, 1, 0}, {kOpExpP, 1, 1}, {kOpLogP, 1, 1}, {kOpCnd, 1, 3},   {kOpDef, 1, 0},
    {kOpCmp, 1, 3},  {kOpDp2Add, 1, 3}, {kOpTexLdl, 1, 2}, {kOpPhase, 0, 0},
};

const OpInfo* FindOp(uint16_t opcode) {
  for (const OpInfo& o : kOps) {
    if (o.opcode == opcode) return &o;
  }
  return nullptr;
}

uint8_t RegisterType(uint32_t t) { return static_cast<uint8_t>(((t >> 28) & 7) | ((t >> 8) & 0x18)); }

// Registers a version has of a type (0: none).
uint32_t RegisterCount(const ShaderProgram& p, uint8_t type, bool dst) {
  const bool sm3 = p.major >= 3, sm2 = p.major == 2;
  switch (type) {
    case kRegTemp: return p.pixel ? (sm3 ? 32 : sm2 ? 12 : 6) : (sm3 ? 32 : 12);
    case kRegInput: return p.pixel ? (sm3 ? 10 : 2) : 16;
    case kRegConst: return p.pixel ? (sm3 ? 224 : sm2 ? 32 : 8) : 256;
    case kRegTexture: return p.pixel ? (p.major == 1 ? 4 + (p.minor >= 4 ? 2 : 0) : sm3 ? 0 : 8) : 1;  // vs: a0
    case kRegRastOut: return p.pixel || sm3 ? 0 : 3;
    case kRegAttrOut: return p.pixel || sm3 ? 0 : 2;
    case kRegOutput: return p.pixel ? 0 : (sm3 ? 12 : 8);
    case kRegConstInt: return p.major >= 2 ? 16 : 0;
    case kRegColorOut: return p.pixel && p.major >= 2 ? 4 : 0;
    case kRegDepthOut: return p.pixel && p.major >= 2 ? 1 : 0;
    case kRegSampler: return p.pixel && p.major >= 2 ? 8 : 0;  // the device samples 8 textures
    case kRegConstBool: return p.major >= 2 ? 16 : 0;
    case kRegLoop: return p.major >= 2 ? 1 : 0;
    case kRegMiscType: return sm3 && p.pixel && !dst ? 2 : 0;
    default: return 0;
  }
}

bool Fail(std::string* error, const char* what, size_t at) {
  char b[160];
  std::snprintf(b, sizeof b, "shader token %zu: %s", at, what);
  *error = b;
  return false;
}

}  // namespace

bool ReadShaderTokens(std::span<const uint32_t> tokens, ShaderProgram* out, std::string* error) {
  *out = ShaderProgram{};
  if (tokens.empty()) return Fail(error, "no version token", 0);
  const uint32_t version = tokens[0];
  if ((version >> 16) == 0xFFFE) {
    out->pixel = false;
  } else if ((version >> 16) == 0xFFFF) {
    out->pixel = true;
  } else {
    return Fail(error, "not a shader version token", 0);
  }
  out->major = static_cast<uint8_t>((version >> 8) & 0xFF);
  out->minor = static_cast<uint8_t>(version & 0xFF);
  const bool known = out->pixel ? ((out->major == 1 && out->minor >= 1 && out->minor <= 4) ||
                                   (out->major == 2 && out->minor <= 1) || (out->major == 3 && out->minor == 0))
                                : ((out->major == 1 && out->minor == 1) || (out->major == 2 && out->minor <= 1) ||
                                   (out->major == 3 && out->minor == 0));
  if (!known) return Fail(error, "unsupported shader version", 0);
  const bool sized = out->major >= 2;
  size_t at = 1;
  bool ended = false;
  while (at < tokens.size()) {
    const uint32_t token = tokens[at];
    const uint16_t opcode = static_cast<uint16_t>(token & 0xFFFF);
    if (opcode == kOpEnd) {
      ended = true;
      break;
    }
    if (opcode == kOpComment) {
      const size_t length = (token >> 16) & 0x7FFF;
      if (length > tokens.size() - at - 1) return Fail(error, "comment runs past the end", at);
      at += 1 + length;
      continue;
    }
    const OpInfo* info = FindOp(opcode);
    if (info == nullptr) return Fail(error, "unsupported instruction", at);
    if (token & 0x10000000u) return Fail(error, "predicated instructions are not supported", at);
    ShaderInstruction ins;
    ins.opcode = opcode;
    ins.control = static_cast<uint8_t>((token >> 16) & 0xFF);
    const size_t start = at + 1;
    size_t end;
    if (sized) {
      end = start + ((token >> 24) & 0xF);
    } else {
      // Shader model 1: the count from the instruction itself.
      size_t count = static_cast<size_t>(info->dst + info->src);
      if (opcode == kOpDcl) count = 2;
      if (opcode == kOpDef || opcode == kOpDefI) count = 5;
      if (opcode == kOpDefB) count = 2;
      if ((opcode == kOpTex || opcode == kOpTexCoord) && out->pixel && out->minor >= 4) count = 2;
      end = start + count;
    }
    if (end > tokens.size()) return Fail(error, "instruction runs past the end", at);
    size_t p = start;
    auto param = [&](bool dst, ShaderParam* sp) -> bool {
      if (p >= end) return Fail(error, "missing parameter", p);
      const uint32_t t = tokens[p++];
      if ((t & 0x80000000u) == 0) return Fail(error, "not a parameter token", p - 1);
      sp->type = RegisterType(t);
      sp->number = static_cast<uint16_t>(t & 0x7FF);
      if (dst) {
        sp->mask = static_cast<uint8_t>((t >> 16) & 0xF);
        sp->saturate = static_cast<uint8_t>((t >> 20) & 1);
      } else {
        sp->swizzle = static_cast<uint8_t>((t >> 16) & 0xFF);
        sp->modifier = static_cast<uint8_t>((t >> 24) & 0xF);
        if (sp->modifier > 13) return Fail(error, "unknown source modifier", p - 1);
      }
      if (t & 0x2000) {
        sp->relative = true;
        if (sized) {
          if (p >= end) return Fail(error, "missing relative address", p);
          const uint32_t r = tokens[p++];
          const uint8_t rt = RegisterType(r);
          if ((rt != kRegAddr && rt != kRegLoop) || (r & 0x7FF) != 0) return Fail(error, "bad relative address", p - 1);
          sp->relativeComponent = static_cast<uint8_t>((r >> 16) & 3);
        }
        if (sp->type != kRegConst || out->pixel) return Fail(error, "relative addressing of this register", p - 1);
      }
      const uint32_t limit = RegisterCount(*out, sp->type, dst);
      if (sp->number >= limit && !(sp->type == kRegTexture && !out->pixel && limit == 1 && sp->number == 0)) {
        return Fail(error, "register out of range", p - 1);
      }
      return true;
    };
    if (opcode == kOpDcl) {
      if (p >= end) return Fail(error, "missing declaration", p);
      const uint32_t d = tokens[p++];
      ins.usage = static_cast<uint8_t>(d & 0x1F);
      ins.usageIndex = static_cast<uint8_t>((d >> 16) & 0xF);
      ins.samplerType = static_cast<uint8_t>((d >> 27) & 0xF);
      ins.hasDst = true;
      if (!param(true, &ins.dst)) return false;
    } else if (opcode == kOpDef || opcode == kOpDefI || opcode == kOpDefB) {
      ins.hasDst = true;
      if (!param(true, &ins.dst)) return false;
      const size_t values = opcode == kOpDefB ? 1 : 4;
      if (end - p < values) return Fail(error, "missing constant values", p);
      for (size_t i = 0; i < values; ++i) ins.values[i] = tokens[p++];
    } else {
      if (info->dst) {
        ins.hasDst = true;
        if (!param(true, &ins.dst)) return false;
      }
      while (p < end) {
        ShaderParam s;
        if (!param(false, &s)) return false;
        ins.src.push_back(s);
      }
    }
    if (p != end) return Fail(error, "instruction length does not match its parameters", at);
    // Each instruction reads as many sources as it has.
    const size_t want = opcode == kOpTex || opcode == kOpTexCoord ? ins.src.size() : static_cast<size_t>(info->src);
    if (opcode != kOpDcl && opcode != kOpDef && opcode != kOpDefI && opcode != kOpDefB && opcode != kOpSinCos &&
        opcode != kOpSgn && ins.src.size() != want) {
      return Fail(error, "wrong number of sources", at);
    }
    out->code.push_back(std::move(ins));
    at = end;
  }
  if (!ended) return Fail(error, "no end token", at);
  return true;
}

}  // namespace platform::gfx::detail
