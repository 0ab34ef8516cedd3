// The token reader: version, instructions, parameters, with every length
// and register number checked against the tokens present and the version's
// limits.
#include <cstdio>

#include "platform/gfx/shader/shader.h"

namespace platform::gfx::detail {

namespace {

// One row of the table that says which opcodes are accepted and how many parameters they take. The
// source count also checks the streams that do give lengths.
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
    // Flow control and predicates (shader model 2 and up: their streams give
    // lengths).
    {kOpCall, 0, 1}, {kOpCallNz, 0, 2}, {kOpLoop, 0, 2}, {kOpRet, 0, 0},   {kOpEndLoop, 0, 0}, {kOpLabel, 0, 1},
    {kOpRep, 0, 1},  {kOpEndRep, 0, 0}, {kOpIf, 0, 1},   {kOpIfC, 0, 2},   {kOpElse, 0, 0},    {kOpEndIf, 0, 0},
    {kOpBreak, 0, 0}, {kOpBreakC, 0, 2}, {kOpSetP, 1, 2}, {kOpBreakP, 0, 1},
};

// The two ranges cover call to label (25 to 30) and rep to breakc (38 to 45). setp belongs here
// although it writes a register, so that CheckFlow tests its operands and it cannot itself be
// predicated.
bool IsFlowControl(uint16_t opcode) {
  return (opcode >= kOpCall && opcode <= kOpLabel) || (opcode >= kOpRep && opcode <= kOpBreakC) ||
         opcode == kOpSetP || opcode == kOpBreakP;
}

// vs_2_0 and up, ps_2_x and up have flow control; vs_2_x, ps_2_x and
// shader model 3 have the predicate register.
bool HasFlowControl(const ShaderProgram& p) { return p.major >= 3 || (p.major == 2 && (!p.pixel || p.minor == 1)); }
// Narrower than HasFlowControl: vs_2_0 has flow control but no predicate register.
bool HasPredicate(const ShaderProgram& p) { return p.major >= 3 || (p.major == 2 && p.minor == 1); }

// Null means the opcode is not accepted. Comment and end tokens are not in the table, so the
// reader must handle them before asking.
const OpInfo* FindOp(uint16_t opcode) {
  for (const OpInfo& o : kOps) {
    if (o.opcode == opcode) return &o;
  }
  return nullptr;
}

// The five type bits are split: bits 28 to 30 hold the low three, bits 11 and 12 the high two.
// Type 10 (sampler) has 2 in the low part and bit 11 set for the 8.
uint8_t RegisterType(uint32_t t) { return static_cast<uint8_t>(((t >> 28) & 7) | ((t >> 8) & 0x18)); }

// Registers a version has of a type (0: none).
uint32_t RegisterCount(const ShaderProgram& p, uint8_t type, bool dst) {
  // The result is the first register number refused, so 0 refuses the type altogether. Types 3 and
  // 6 have two meanings each, told apart by pixel or vertex and by version.
  const bool sm3 = p.major >= 3, sm2 = p.major == 2;
  switch (type) {
    case kRegTemp: return p.pixel ? (sm3 ? 32 : sm2 ? 12 : 6) : (sm3 ? 32 : 12);
    case kRegInput: return p.pixel ? (sm3 ? 10 : 2) : 16;
    case kRegConst: return p.pixel ? (sm3 ? 224 : sm2 ? 32 : 8) : 256;
    // Pixel shaders get 4 texture registers in ps_1_1 to ps_1_3, 6 in ps_1_4, 8 in model 2 and
    // none in model 3.
    case kRegTexture: return p.pixel ? (p.major == 1 ? 4 + (p.minor >= 4 ? 2 : 0) : sm3 ? 0 : 8) : 1;  // vs: a0
    case kRegRastOut: return p.pixel || sm3 ? 0 : 3;
    case kRegAttrOut: return p.pixel || sm3 ? 0 : 2;
    case kRegOutput: return p.pixel ? 0 : (sm3 ? 12 : 8);
    case kRegConstInt: return p.major >= 2 ? 16 : 0;
    case kRegColorOut: return p.pixel && p.major >= 2 ? 4 : 0;
    case kRegDepthOut: return p.pixel && p.major >= 2 ? 1 : 0;
    case kRegSampler: return p.pixel && p.major >= 2 ? 8 : 0;  // the device samples 8 textures
    case kRegConstBool: return p.major >= 2 ? 16 : 0;
    case kRegLoop: return HasFlowControl(p) ? 1 : 0;
    // Readable only: as a destination the count is 0, which makes any number out of range. Labels
    // below work the same way.
    case kRegMiscType: return sm3 && p.pixel && !dst ? 2 : 0;
    case kRegLabel: return HasFlowControl(p) && !dst ? 2048 : 0;
    case kRegPredicate: return HasPredicate(p) ? 1 : 0;
    default: return 0;
  }
}

// Returns false so that a caller can report and leave in one statement. The error pointer is
// written without a check, so it must not be null; longer texts are cut to the buffer.
bool Fail(std::string* error, const char* what, size_t at) {
  char b[160];
  std::snprintf(b, sizeof b, "shader token %zu: %s", at, what);
  *error = b;
  return false;
}

// Used once the tokens are decoded, when only the index in the instruction list is known. Comments
// are not in that list and do not count.
bool FailAt(std::string* error, const char* what, size_t instruction) {
  char b[160];
  std::snprintf(b, sizeof b, "shader instruction %zu: %s", instruction, what);
  *error = b;
  return false;
}

// Blocks deeper than this are refused (Direct3D allows 24 levels of
// dynamic flow control).
constexpr size_t kMaxNesting = 24;

// The operands of flow-control instructions are of the kinds they take.
bool OperandsFit(const ShaderInstruction& ins) {
  // Tests the size first, so an instruction with too few sources is refused instead of read past
  // its end.
  auto is = [&](size_t i, uint8_t type) { return i < ins.src.size() && ins.src[i].type == type; };
  auto condition = [&](size_t i) { return is(i, kRegConstBool) || is(i, kRegPredicate); };
  switch (ins.opcode) {
    case kOpCall:
    case kOpLabel: return is(0, kRegLabel);
    case kOpCallNz: return is(0, kRegLabel) && condition(1);
    case kOpLoop: return is(0, kRegLoop) && is(1, kRegConstInt);
    case kOpRep: return is(0, kRegConstInt);
    case kOpIf: return condition(0);
    case kOpBreakP: return is(0, kRegPredicate);
    case kOpIfC:
    // The control bits must name one of the six comparisons, 1 to 6; 0 and 7 are refused.
    case kOpBreakC: return ins.control >= kCmpGt && ins.control <= kCmpLe;
    case kOpSetP: return ins.dst.type == kRegPredicate && ins.control >= kCmpGt && ins.control <= kCmpLe;
    default: return true;
  }
}

// Nesting, breaks, subroutines and calls (see ReadShaderTokens).
bool CheckFlow(const ShaderProgram& p, std::string* error) {
  enum Block : uint8_t { kIf, kElse, kLoop, kRep };
  std::vector<Block> open;
  // The size equals the label count in RegisterCount, so a label number that passed the reader is
  // a valid index here.
  std::vector<int> labels(2048, -1);  // label -> the subroutine's number
  std::vector<std::pair<int, uint16_t>> calls;  // caller (-1: main), label
  int current = -1, subroutines = 0;
  bool returned = false;  // a ret ended the current body
  for (size_t i = 0; i < p.code.size(); ++i) {
    const ShaderInstruction& ins = p.code[i];
    // Declarations and constants are not part of a body's flow, so they are accepted even after a
    // ret.
    if (ins.opcode == kOpDcl || ins.opcode == kOpDef || ins.opcode == kOpDefI || ins.opcode == kOpDefB) continue;
    // Has to come before the cases below: it proves that label, call and callnz have a label as
    // src[0], which they read without a further test.
    if (IsFlowControl(ins.opcode) && !OperandsFit(ins)) return FailAt(error, "flow-control operand of the wrong kind", i);
    if (ins.opcode == kOpLabel) {
      if (!open.empty()) return FailAt(error, "label inside a block", i);
      if (labels[ins.src[0].number] >= 0) return FailAt(error, "label defined twice", i);
      // Numbers the subroutines in order of appearance and makes this one the caller of the calls
      // that follow.
      labels[ins.src[0].number] = current = subroutines++;
      returned = false;
      continue;
    }
    // After a ret, only a new label can start more code; it clears the flag above before this test
    // is reached.
    if (returned) return FailAt(error, "instruction after ret outside a subroutine", i);
    if (!IsFlowControl(ins.opcode)) continue;
    switch (ins.opcode) {
      case kOpIf:
      case kOpIfC:
      case kOpLoop:
      case kOpRep:
        // With 24 blocks open, one more is refused.
        if (open.size() >= kMaxNesting) return FailAt(error, "flow control nested too deep", i);
        open.push_back(ins.opcode == kOpLoop ? kLoop : ins.opcode == kOpRep ? kRep : kIf);
        break;
      case kOpElse:
        if (open.empty() || open.back() != kIf) return FailAt(error, "else without if", i);
        // Swapping the entry instead of pushing one keeps the depth the same, lets endif close it,
        // and makes a second else fail because the top is no longer kIf.
        open.back() = kElse;
        break;
      case kOpEndIf:
        if (open.empty() || (open.back() != kIf && open.back() != kElse)) return FailAt(error, "endif without if", i);
        open.pop_back();
        break;
      case kOpEndLoop:
      case kOpEndRep: {
        const Block want = ins.opcode == kOpEndLoop ? kLoop : kRep;
        if (open.empty() || open.back() != want) return FailAt(error, "end of a loop that is not open", i);
        open.pop_back();
        break;
      }
      case kOpBreak:
      case kOpBreakC:
      case kOpBreakP: {
        bool inLoop = false;
        // The whole stack is searched because a break usually sits in an if within the loop: open
        // blocks loop, if still count as inside a loop.
        for (Block b : open) inLoop = inLoop || b == kLoop || b == kRep;
        if (!inLoop) return FailAt(error, "break outside a loop", i);
        break;
      }
      case kOpRet:
        if (!open.empty()) return FailAt(error, "ret inside a block", i);
        returned = true;
        break;
      case kOpCall:
      // Only noted here, because the label may be defined further down. callnz counts like call,
      // whatever its condition would be at run time.
      case kOpCallNz: calls.emplace_back(current, ins.src[0].number); break;
      default: break;
    }
  }
  if (!open.empty()) return FailAt(error, "block not closed at the end", p.code.size());
  // Calls reach defined labels, and no subroutine reaches itself again.
  std::vector<std::vector<int>> callees(static_cast<size_t>(subroutines));
  for (auto [caller, label] : calls) {
    if (labels[label] < 0) return FailAt(error, "call of a label that is not defined", p.code.size());
    // Calls from main add no edge, since nothing can call main and it cannot be part of a cycle.
    // Their labels are still checked above.
    if (caller >= 0) callees[static_cast<size_t>(caller)].push_back(labels[label]);
  }
  // A depth-first walk with its own stack, started from each subroutine so that those main never
  // calls are checked too. If 0 calls 1 and 1 calls 0, the walk marks both 1 and then finds 0
  // still on the path.
  std::vector<uint8_t> state(static_cast<size_t>(subroutines), 0);  // 0 new, 1 on the path, 2 done
  std::vector<std::pair<int, size_t>> stack;
  for (int start = 0; start < subroutines; ++start) {
    if (state[static_cast<size_t>(start)] != 0) continue;
    stack.emplace_back(start, 0);
    state[static_cast<size_t>(start)] = 1;
    while (!stack.empty()) {
      // These refer into the stack, so the emplace_back below may leave them dangling. They are
      // not used after it: next has already moved on and to is a copy.
      auto& [node, next] = stack.back();
      const auto& out = callees[static_cast<size_t>(node)];
      if (next == out.size()) {
        state[static_cast<size_t>(node)] = 2;
        stack.pop_back();
        continue;
      }
      const int to = out[next++];
      // State 1 means the callee is an ancestor on the current path. State 2 is fine: two
      // subroutines may share a callee.
      if (state[static_cast<size_t>(to)] == 1) return FailAt(error, "recursive call", p.code.size());
      if (state[static_cast<size_t>(to)] == 0) {
        state[static_cast<size_t>(to)] = 1;
        stack.emplace_back(to, 0);
      }
    }
  }
  return true;
}

}  // namespace

// out is cleared first and filled as reading goes on, so after a false return it may hold part of
// a shader and must not be used. error must not be null.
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
  // 0xFFFF0104, for example, gives a pixel shader with major 1 and minor 4.
  out->major = static_cast<uint8_t>((version >> 8) & 0xFF);
  out->minor = static_cast<uint8_t>(version & 0xFF);
  const bool known = out->pixel ? ((out->major == 1 && out->minor >= 1 && out->minor <= 4) ||
                                   (out->major == 2 && out->minor <= 1) || (out->major == 3 && out->minor == 0))
                                : ((out->major == 1 && out->minor == 1) || (out->major == 2 && out->minor <= 1) ||
                                   (out->major == 3 && out->minor == 0));
  if (!known) return Fail(error, "unsupported shader version", 0);
  // From model 2 on, each instruction token carries its length; model 1 streams rely on the table.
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
      // at is below tokens.size(), so the subtraction cannot wrap. With 5 tokens and the comment
      // at 2, at most 2 tokens of text fit.
      if (length > tokens.size() - at - 1) return Fail(error, "comment runs past the end", at);
      at += 1 + length;
      continue;
    }
    const OpInfo* info = FindOp(opcode);
    if (info == nullptr) return Fail(error, "unsupported instruction", at);
    if (IsFlowControl(opcode) && !HasFlowControl(*out)) {
      return Fail(error, "flow control in a version that has none", at);
    }
    const bool predicated = (token & 0x10000000u) != 0;
    // A predicate decides whether a destination is written, so instructions without one are
    // refused, as are flow control, declarations and constants.
    if (predicated && (!HasPredicate(*out) || IsFlowControl(opcode) || !info->dst || opcode == kOpDcl ||
                       opcode == kOpDef || opcode == kOpDefI || opcode == kOpDefB)) {
      return Fail(error, "predicated instruction where none can be", at);
    }
    ShaderInstruction ins;
    ins.opcode = opcode;
    ins.control = static_cast<uint8_t>((token >> 16) & 0xFF);
    const size_t start = at + 1;
    size_t end;
    if (sized) {
      // The length in bits 24 to 27 counts the tokens after the instruction token, 0 to 15.
      end = start + ((token >> 24) & 0xF);
    } else {
      // Shader model 1: the count from the instruction itself.
      size_t count = static_cast<size_t>(info->dst + info->src);
      // The table counts registers only. dcl also has a usage token (1 + 1), def and defi four
      // values (1 + 4), defb one value (1 + 1).
      if (opcode == kOpDcl) count = 2;
      if (opcode == kOpDef || opcode == kOpDefI) count = 5;
      if (opcode == kOpDefB) count = 2;
      // In ps_1_4 these two take a source after the destination; in earlier pixel versions they
      // have the destination alone.
      if ((opcode == kOpTex || opcode == kOpTexCoord) && out->pixel && out->minor >= 4) count = 2;
      end = start + count;
    }
    // Past this check it is enough for the parameter reads to stay below end.
    if (end > tokens.size()) return Fail(error, "instruction runs past the end", at);
    size_t p = start;
    // Reads one parameter and moves p past it. A relative one may use two tokens, so the number of
    // parameters can be smaller than the length.
    auto param = [&](bool dst, ShaderParam* sp) -> bool {
      if (p >= end) return Fail(error, "missing parameter", p);
      const uint32_t t = tokens[p++];
      // Parameter tokens have the top bit set; one without it shows that the stream and the
      // expected layout have come apart.
      if ((t & 0x80000000u) == 0) return Fail(error, "not a parameter token", p - 1);
      sp->type = RegisterType(t);
      sp->number = static_cast<uint16_t>(t & 0x7FF);
      if (dst) {
        sp->mask = static_cast<uint8_t>((t >> 16) & 0xF);
        sp->saturate = static_cast<uint8_t>((t >> 20) & 1);
        sp->shift = static_cast<uint8_t>((t >> 24) & 0xF);
      } else {
        sp->swizzle = static_cast<uint8_t>((t >> 16) & 0xFF);
        sp->modifier = static_cast<uint8_t>((t >> 24) & 0xF);
        if (sp->modifier > kModifierNot) return Fail(error, "unknown source modifier", p - 1);
        // "not" applies to conditions only.
        if (sp->modifier == kModifierNot && RegisterType(t) != kRegPredicate && RegisterType(t) != kRegConstBool) {
          return Fail(error, "not of a register that is no condition", p - 1);
        }
      }
      if (t & 0x2000) {
        sp->relative = true;
        // Model 1 has no extra token for the address register, so the defaults stand: component x,
        // not the loop counter.
        if (sized) {
          if (p >= end) return Fail(error, "missing relative address", p);
          const uint32_t r = tokens[p++];
          const uint8_t rt = RegisterType(r);
          if ((rt != kRegAddr && rt != kRegLoop) || (r & 0x7FF) != 0 || (rt == kRegLoop && !HasFlowControl(*out)) ||
              (rt == kRegAddr && out->pixel)) {
            return Fail(error, "bad relative address", p - 1);
          }
          sp->relativeLoop = rt == kRegLoop;
          // The lowest two swizzle bits pick the component used as the index: 0 is x, 3 is w.
          sp->relativeComponent = static_cast<uint8_t>((r >> 16) & 3);
        }
        // Only float constants can be indexed, and in a pixel shader only by the loop counter.
        if (sp->type != kRegConst || (out->pixel && !sp->relativeLoop)) {
          return Fail(error, "relative addressing of this register", p - 1);
        }
      }
      const uint32_t limit = RegisterCount(*out, sp->type, dst);
      if (sp->number >= limit && !(sp->type == kRegTexture && !out->pixel && limit == 1 && sp->number == 0)) {
        return Fail(error, "register out of range", p - 1);
      }
      return true;
    };
    if (opcode == kOpDcl) {
      // Unlike other instructions, a declaration has a plain token first and its register second.
      // Usage, usage index and sampler type are all taken from that token, whichever kind of
      // register follows.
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
      // The values are copied as raw bits and must not go through param: 1.0f is 0x3F800000, whose
      // top bit is clear, and would be refused as a parameter.
      for (size_t i = 0; i < values; ++i) ins.values[i] = tokens[p++];
    } else {
      if (info->dst) {
        ins.hasDst = true;
        if (!param(true, &ins.dst)) return false;
      }
      if (predicated) {
        // The predicate comes between the destination and the sources.
        ins.predicated = true;
        if (!param(false, &ins.predicate)) return false;
        if (ins.predicate.type != kRegPredicate) return Fail(error, "predicate register expected", p - 1);
      }
      // Takes sources up to the end of the instruction, however many there are; their number is
      // checked below.
      while (p < end) {
        ShaderParam s;
        if (!param(false, &s)) return false;
        ins.src.push_back(s);
      }
    }
    // Catches declarations and constants with a length that is too large: a dcl of length 3 whose
    // register takes one token leaves one over.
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
  // Running out of tokens is an error even if every instruction was whole. Tokens after the end
  // token are not looked at.
  if (!ended) return Fail(error, "no end token", at);
  // Runs last because calls may name labels that come later in the stream.
  return CheckFlow(*out, error);
}

}  // namespace platform::gfx::detail
