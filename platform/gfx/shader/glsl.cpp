// Decoded shaders to GLSL.
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "platform/gfx/resources/resources.h"
#include "platform/gfx/shader/shader.h"

namespace platform::gfx::detail {

namespace {

// Turns a decoded Direct3D 9 vertex or pixel shader into the text of one GLSL 3.30 shader. A first
// pass over the instructions records constants and declarations; a second writes one or more GLSL
// statements for most instructions, into the main body or a subroutine. Operands become vec4
// expressions, results pass through a single writer that applies shift, saturation, mask and
// predicate, and naming a register also records that it needs a declaration. The header is
// therefore put together last, around the finished bodies. Shaders that already carry GLSL skip
// this and are only wrapped.
std::string Num(uint32_t n) { return std::to_string(n); }

// Nine significant digits are enough to bring a 32-bit float back exactly. A whole number such as
// 1 prints as "1" and gets ".0", so that GLSL reads it as a float; the 'n' in the search set keeps
// "inf" and "nan" from getting that suffix. Infinities become large finite literals and NaN
// becomes zero, as GLSL has no literal for either.
std::string Float(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  char b[48];
  std::snprintf(b, sizeof b, "%.9g", static_cast<double>(f));
  std::string s = b;
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  if (s == "inf") s = "1e38";
  if (s == "-inf") s = "-1e38";
  if (s == "nan" || s == "-nan") s = "0.0";
  return s;
}

// Float constant registers of a version.
uint32_t FloatConstants(const ShaderProgram& p) { return p.pixel ? (p.major >= 3 ? 224 : p.major == 2 ? 32 : 8) : 256; }

// Holds the state of a single translation. The maps, sets and bodies only grow while Run works and
// are not reset, so an instance serves for one call of Run.
class Translator {
 public:
  Translator(const ShaderProgram& p, uint8_t alphaFunc, uint8_t clipPlanes, bool flat)
      : p_(p), alphaFunc_(alphaFunc), clipPlanes_(clipPlanes), flat_(flat) {}
  std::string Run();

 private:
  std::string Base(const ShaderParam& r, int offset = 0);
  std::string Source(const ShaderParam& r, int offset = 0);
  std::string DestName(const ShaderParam& r);
  std::string Condition(const ShaderParam& r);
  std::string IntRegister(uint32_t n);
  void Write(const ShaderParam& d, const std::string& value);
  void Emit(const ShaderInstruction& ins);
  void EmitFlow(const ShaderInstruction& ins);

  // Held by reference, so the program must outlive the translator.
  const ShaderProgram& p_;
  // alphaFunc_ of 0 means no alpha test; bit i of clipPlanes_ turns on clip distance i.
  uint8_t alphaFunc_, clipPlanes_;
  bool flat_;
  std::string body_;                               // main
  std::map<uint32_t, std::string> subroutines_;    // label -> body
  // Points at body_ or at a string inside subroutines_. Map nodes stay put when others are
  // inserted, so the pointer survives new labels, but a copied Translator would still write into
  // the original.
  std::string* out_ = &body_;                      // the body being written
  std::string predicate_;                          // bvec4 of a predicated instruction
  int loops_ = 0;                                  // loops and reps so far (names their counters)
  // Numbers of the loops and reps still open, innermost last, so that an end instruction finds the
  // names its start used.
  std::vector<int> openLoops_;
  std::map<uint32_t, std::string> defs_;          // constant register -> literal
  std::map<uint32_t, std::string> intDefs_, boolDefs_;  // defi, defb registers -> literal
  std::map<uint32_t, std::string> inputs_;        // input register -> GLSL name
  std::map<uint32_t, std::string> outputs_;       // vs_3_0 output register -> GLSL name
  // Type 2 is a 2D sampler, 3 a cube and 4 a volume.
  std::map<uint32_t, uint8_t> samplers_;          // sampler -> type
  // Filled as a side effect of naming registers in Base and DestName, so it is complete only once
  // the instructions have been emitted.
  std::set<uint32_t> temps_;
  std::set<uint32_t> textures_;                   // ps_1_x t registers
  std::set<uint32_t> colourOuts_;
  bool pointSize_ = false;
  bool depthOut_ = false;
};

// Gives the register as a vec4 expression before swizzle and modifier, whatever its own type, so
// that callers can add either. The offset selects a following register, which matrix instructions
// use for their rows.
std::string Translator::Base(const ShaderParam& r, int offset) {
  const uint32_t n = r.number + static_cast<uint32_t>(offset);
  switch (r.type) {
    case kRegTemp:
      temps_.insert(n);
      return "r" + Num(n);
    case kRegInput:
      if (!p_.pixel) return "vIn" + Num(n);
      if (p_.major < 3) return n == 0 ? "vDiffuse" : "vSpecular";
      // Only inputs whose declaration matched a varying are in the map; others read as zero.
      return inputs_.count(n) ? inputs_[n] : "vec4(0.0)";
    case kRegConst: {
      const char* array = p_.pixel ? "uPsC" : "uVsC";
      const uint32_t size = FloatConstants(p_);
      if (r.relative) {
        const std::string index = r.relativeLoop ? std::string("aL") : std::string("a0.") + "xyzw"[r.relativeComponent & 3];
        // Constants the shader defines itself are read by number as well.
        if (!defs_.empty()) return "ConstantAt(" + index + " + " + Num(n) + ")";
        // With a0.x and number 5 a vertex shader gets uVsC[clamp(a0.x + 5, 0, 255)], so a wild
        // index stays inside the array.
        return std::string(array) + "[clamp(" + index + " + " + Num(n) + ", 0, " + Num(size - 1) + ")]";
      }
      // A constant defined by the shader takes precedence over the uniform with the same number.
      if (defs_.count(n)) return defs_[n];
      // The number is capped too: c9 in a ps_1_x shader, which has 8 constants, reads uPsC[7].
      return std::string(array) + "[" + Num(std::min(n, size - 1)) + "]";
    }
    case kRegTexture:
      // Direct3D 9 uses one register type number for the vertex address register and the pixel
      // texture registers, so the stage decides which is meant.
      if (!p_.pixel) return "vec4(a0)";
      if (p_.major == 1) {
        // In ps_1_x a t register is a variable that instructions can overwrite, so it needs its
        // own declaration; later versions read the varying directly.
        textures_.insert(n);
        return "t" + Num(n);
      }
      return "vTex" + Num(n);
    case kRegConstInt: return "vec4(" + IntRegister(n) + ")";
    case kRegConstBool: return "vec4(" + Condition(r) + " ? 1.0 : 0.0)";
    case kRegLoop: return "vec4(aL)";
    case kRegPredicate: return "vec4(p0)";
    // gl_FragCoord lies at pixel centres, so taking off 0.5 gives whole pixel numbers: 10.5
    // becomes 10.
    case kRegMiscType: return n == 0 ? "vec4(gl_FragCoord.xy - 0.5, 0.0, 0.0)" : "vec4(gl_FrontFacing ? 1.0 : -1.0)";
    case kRegColorOut: return "oC" + Num(n);
    default: return "vec4(0.0)";
  }
}

// Applies the swizzle first and the modifier second. The result is a name, a call or a
// parenthesised expression, so callers can append ".x" or put operators around it without changing
// its meaning.
std::string Translator::Source(const ShaderParam& r, int offset) {
  std::string v = Base(r, offset);
  // 0xE4 is the identity xyzw, two bits per component from the lowest up. As another case, 0x1B
  // yields .wzyx.
  if (r.swizzle != 0xE4) {
    std::string s = ".";
    for (int i = 0; i < 4; ++i) s += "xyzw"[(r.swizzle >> (2 * i)) & 3];
    v = "(" + v + ")" + s;
  }
  switch (r.modifier) {
    case 1: return "(-" + v + ")";
    case 2: return "(" + v + " - 0.5)";
    case 3: return "(0.5 - " + v + ")";
    // Spreads 0..1 over -1..1, for example 0.75 becomes 0.5.
    case 4: return "(2.0 * " + v + " - 1.0)";
    case 5: return "(1.0 - 2.0 * " + v + ")";
    case 6: return "(1.0 - " + v + ")";
    case 7: return "(2.0 * " + v + ")";
    case 8: return "(-2.0 * " + v + ")";
    case 9: return "(" + v + " / " + v + ".z)";
    case 10: return "(" + v + " / " + v + ".w)";
    case 11: return "abs(" + v + ")";
    case 12: return "(-abs(" + v + "))";
    default: return v;
  }
}

// Names the variable to write and records that it is used, so that Run declares it. Destinations
// without a counterpart go to oUnused, which both stages declare, so the statement still compiles.
std::string Translator::DestName(const ShaderParam& d) {
  switch (d.type) {
    case kRegTemp:
      temps_.insert(d.number);
      return "r" + Num(d.number);
    // The comma operator records the t register before its name is returned.
    case kRegAddr: return p_.pixel ? (textures_.insert(d.number), "t" + Num(d.number)) : "a0";
    case kRegRastOut:
      if (d.number == 0) return "oPos";
      if (d.number == 1) return "oFog";
      pointSize_ = true;
      return "oPts";
    case kRegAttrOut: return d.number == 0 ? "vDiffuse" : "vSpecular";
    case kRegOutput:
      if (p_.major >= 3) return outputs_.count(d.number) ? outputs_[d.number] : "oUnused";
      // Before version 3 this register type holds texture coordinates; the mask keeps the number
      // within the eight varyings declared.
      return "vTex" + Num(d.number & 7);
    case kRegColorOut:
      colourOuts_.insert(d.number);
      return "oC" + Num(d.number);
    case kRegDepthOut:
      depthOut_ = true;
      return "oDepth";
    default: return "oUnused";
  }
}

// Values from defi win over the uniform array. Both forms are ivec4 expressions, so a component
// can be selected from the result.
std::string Translator::IntRegister(uint32_t n) {
  if (intDefs_.count(n)) return intDefs_[n];
  return std::string(p_.pixel ? "uPsI[" : "uVsI[") + Num(n) + "]";
}

// A boolean register or one component of the predicate, as a GLSL bool.
std::string Translator::Condition(const ShaderParam& r) {
  std::string c;
  if (r.type == kRegPredicate) {
    // Only the lowest swizzle field counts, since a condition is a single bool.
    c = std::string("p0.") + "xyzw"[r.swizzle & 3];
  } else if (boolDefs_.count(r.number)) {
    c = boolDefs_[r.number];
  } else {
    c = std::string(p_.pixel ? "uPsB[" : "uVsB[") + Num(r.number) + "]";
  }
  return r.modifier == kModifierNot ? "!" + c : c;
}

// Writes one assignment from a vec4 expression. The order is shift, then saturate, then mask; the
// mask stands on both sides, so a mask of x and z gives "r0.xz = (...).xz" and leaves y and w
// alone.
void Translator::Write(const ShaderParam& d, const std::string& value) {
  const std::string name = DestName(d);
  std::string mask;
  for (int i = 0; i < 4; ++i) {
    if (d.mask & (1 << i)) mask += "xyzw"[i];
  }
  // An empty mask would leave a bare dot in the GLSL. The register has already been recorded by
  // DestName at this point.
  if (mask.empty()) return;
  std::string v = "(" + value + ")";
  if (d.shift != 0) {
    // The shift is a signed four-bit number: 1 multiplies by 2.0, while 15 becomes -1 and
    // multiplies by 1.0 / 2.0.
    const int n = d.shift < 8 ? d.shift : d.shift - 16;
    v = "(" + v + " * " + (n > 0 ? Num(1u << n) + ".0" : "(1.0 / " + Num(1u << -n) + ".0)") + ")";
  }
  // Clamping follows the shift, so 0.75 doubled to 1.5 ends as 1.0.
  if (d.saturate) v = "clamp(" + v + ", 0.0, 1.0)";
  if (name == "a0") {
    // The address register: rounded (mova) or floored (vs_1_1 mov).
    const std::string a = "ivec4(" + std::string(p_.major >= 2 ? "round" : "floor") + "(" + v + "))";
    // In GLSL 3.30 mix with a bvec4 selector takes float vectors only, so the integer register
    // goes through vec4 and back.
    if (!predicate_.empty()) {
      *out_ += "  a0." + mask + " = ivec4(mix(vec4(a0), vec4(" + a + "), " + predicate_ + "))." + mask + ";\n";
    } else {
      *out_ += "  a0." + mask + " = " + a + "." + mask + ";\n";
    }
    return;
  }
  // A bvec4 selector makes mix choose rather than blend. Whole vectors are mixed and masked
  // afterwards, so each predicate component governs the component in the same position.
  if (!predicate_.empty()) {
    // Only the components whose predicate holds are written.
    *out_ += "  " + name + "." + mask + " = mix(" + name + ", " + v + ", " + predicate_ + ")." + mask + ";\n";
    return;
  }
  *out_ += "  " + name + "." + mask + " = " + v + "." + mask + ";\n";
}

namespace {

// The table is indexed by the comparison code, so its order must follow the kCmp constants. Codes
// outside kCmpGt to kCmpLe fall back to equality.
const char* ScalarComparison(uint8_t c) {
  static const char* kOps[] = {"", ">", "==", ">=", "<", "!=", "<="};
  return c >= kCmpGt && c <= kCmpLe ? kOps[c] : "==";
}

// GLSL's relational operators work on scalars only, so vectors need these functions. Table order
// and fallback match ScalarComparison.
const char* VectorComparison(uint8_t c) {
  static const char* kOps[] = {"",         "greaterThan", "equal",           "greaterThanEqual",
                               "lessThan", "notEqual",    "lessThanEqual"};
  return c >= kCmpGt && c <= kCmpLe ? kOps[c] : "equal";
}

}  // namespace

// Blocks, loops, breaks, subroutines and the predicate. The reader has made
// sure they nest and that their operands are of the right kinds.
void Translator::EmitFlow(const ShaderInstruction& ins) {
  // Unlike its namesake in Emit this does not check the operand count; it relies on the reader's
  // checks.
  auto s = [&](size_t i) { return Source(ins.src[i]); };
  auto compare = [&]() {
    return '(' + s(0) + ").x " + ScalarComparison(ins.control) + " (" + s(1) + ").x";
  };
  // Direct3D runs a loop at most 255 times.
  switch (ins.opcode) {
    case kOpIf: *out_ += "  if (" + Condition(ins.src[0]) + ") {\n"; break;
    case kOpIfC: *out_ += "  if (" + compare() + ") {\n"; break;
    case kOpElse: *out_ += "  } else {\n"; break;
    case kOpEndIf: *out_ += "  }\n"; break;
    case kOpLoop: {
      // aL starts at the integer's y and steps by its z, x times; an inner
      // loop's counter hides the outer one's until it ends.
      const std::string id = std::to_string(loops_);
      // Each loop or rep takes a fresh number, so the variables of nested loops have different
      // names. An integer register of (4, 2, 3, 0) runs the body four times with aL at 2, 5, 8 and
      // 11.
      openLoops_.push_back(loops_++);
      *out_ += "  { int savedL" + id + " = aL; ivec4 loop" + id + " = " + IntRegister(ins.src[1].number) +
               "; aL = loop" + id + ".y;\n  for (int n" + id + " = 0; n" + id + " < min(loop" + id + ".x, 255); ++n" +
               id + ", aL += loop" + id + ".z) {\n";
      break;
    }
    case kOpEndLoop: {
      // The number comes from the stack, not from loops_: when loop 1 is nested in loop 0, the
      // first end closes 1 and the next closes 0. The two closing braces end the for and the block
      // holding its variables.
      const std::string id = std::to_string(openLoops_.empty() ? 0 : openLoops_.back());
      if (!openLoops_.empty()) openLoops_.pop_back();
      *out_ += "  }\n  aL = savedL" + id + "; }\n";
      break;
    }
    case kOpRep: {
      const std::string id = std::to_string(loops_);
      // A rep leaves aL alone but still takes a place on the stack, so that an enclosing loop's
      // end finds its own number.
      openLoops_.push_back(loops_++);
      *out_ += "  { int rep" + id + " = min(" + IntRegister(ins.src[0].number) + ".x, 255);\n  for (int n" + id +
               " = 0; n" + id + " < rep" + id + "; ++n" + id + ") {\n";
      break;
    }
    case kOpEndRep:
      if (!openLoops_.empty()) openLoops_.pop_back();
      *out_ += "  } }\n";
      break;
    // This leaves the for statement only; the line restoring aL comes after it and still runs.
    case kOpBreak: *out_ += "  break;\n"; break;
    case kOpBreakC: *out_ += "  if (" + compare() + ") break;\n"; break;
    case kOpBreakP: *out_ += "  if (" + Condition(ins.src[0]) + ") break;\n"; break;
    case kOpCall: *out_ += "  L" + Num(ins.src[0].number) + "();\n"; break;
    case kOpCallNz: *out_ += "  if (" + Condition(ins.src[1]) + ") L" + Num(ins.src[0].number) + "();\n"; break;
    // From here on statements go to this label's body. Nothing switches back to the main body, so
    // main's instructions must precede the first label.
    case kOpLabel: out_ = &subroutines_[ins.src[0].number]; break;
    case kOpRet: break;  // a body ends at the next label or at the end
    case kOpSetP: {
      std::string mask;
      for (int i = 0; i < 4; ++i) {
        if (ins.dst.mask & (1 << i)) mask += "xyzw"[i];
      }
      // As in Write, an empty mask would produce invalid GLSL.
      if (mask.empty()) break;
      *out_ += "  p0." + mask + " = " + VectorComparison(ins.control) + "(" + s(0) + ", " + s(1) + ")." + mask + ";\n";
      break;
    }
    default: break;
  }
}

void Translator::Emit(const ShaderInstruction& ins) {
  // A missing operand reads as zero instead of running past the end of the list.
  auto s = [&](size_t i) { return i < ins.src.size() ? Source(ins.src[i]) : std::string("vec4(0.0)"); };
  const ShaderParam& d = ins.dst;
  // Takes the dot product of the first source with consecutive registers, starting at the second
  // one. With three rows and c10 these are c10, c11 and c12, and the fourth component is 0.0;
  // "four" selects four-component products over three-component ones.
  auto matrix = [&](int rows, bool four) {
    std::string v = "vec4(";
    for (int i = 0; i < 4; ++i) {
      if (i > 0) v += ", ";
      if (i < rows) {
        const std::string row = Source(ins.src[1], i);
        v += four ? "dot(" + s(0) + ", " + row + ")" : "dot((" + s(0) + ").xyz, (" + row + ").xyz)";
      } else {
        v += "0.0";
      }
    }
    Write(d, v + ")");
  };
  switch (ins.opcode) {
    // These produce no statement; Run's first pass has already taken what it needs from the
    // declarations and definitions.
    case kOpNop:
    case kOpPhase:
    case kOpDcl:
    case kOpDef:
    case kOpDefI:
    case kOpDefB: break;
    case kOpMov:
    // Both moves share this path because Write does the rounding when the destination is a0.
    case kOpMova: Write(d, s(0)); break;
    case kOpAdd: Write(d, s(0) + " + " + s(1)); break;
    case kOpSub: Write(d, s(0) + " - " + s(1)); break;
    // No extra parentheses are needed: each operand is self-contained and Write encloses the whole
    // value.
    case kOpMad: Write(d, s(0) + " * " + s(1) + " + " + s(2)); break;
    case kOpMul: Write(d, s(0) + " * " + s(1)); break;
    case kOpRcp: Write(d, "vec4(1.0 / " + s(0) + ".x)"); break;
    case kOpRsq: Write(d, "vec4(inversesqrt(abs(" + s(0) + ".x)))"); break;
    case kOpDp3: Write(d, "vec4(dot((" + s(0) + ").xyz, (" + s(1) + ").xyz))"); break;
    case kOpDp4: Write(d, "vec4(dot(" + s(0) + ", " + s(1) + "))"); break;
    case kOpMin: Write(d, "min(" + s(0) + ", " + s(1) + ")"); break;
    case kOpMax: Write(d, "max(" + s(0) + ", " + s(1) + ")"); break;
    // Converting a bvec4 to vec4 gives exactly 1.0 for true and 0.0 for false.
    case kOpSlt: Write(d, "vec4(lessThan(" + s(0) + ", " + s(1) + "))"); break;
    case kOpSge: Write(d, "vec4(greaterThanEqual(" + s(0) + ", " + s(1) + "))"); break;
    case kOpExpP:
      // vs_1_x: 2 to the whole part, the fraction, the power, 1.
      if (!p_.pixel && p_.major == 1) {
        // The scalar comes from w here, not from x as in the plain form. For 2.5 the result is 4,
        // 0.5, about 5.657 and 1.
        const std::string w = "(" + s(0) + ").w";
        Write(d, "vec4(exp2(floor(" + w + ")), " + w + " - floor(" + w + "), exp2(" + w + "), 1.0)");
        break;
      }
      [[fallthrough]];
    case kOpExp: Write(d, "vec4(exp2(" + s(0) + ".x))"); break;
    case kOpLogP:
      // vs_1_x: the exponent, the mantissa in 1..2, the logarithm, 1; of 0,
      // the lowest float twice and 1.
      if (!p_.pixel && p_.major == 1) {
        // For 10 the exponent is 3, the mantissa 10 / 8 = 1.25 and the logarithm about 3.32. Zero
        // is handled apart because log2(0) is undefined.
        const std::string v = "abs((" + s(0) + ").w)";
        Write(d, "(" + v + " == 0.0 ? vec4(-3.402823e38, 1.0, -3.402823e38, 1.0) : vec4(floor(log2(" + v +
                     ")), " + v + " / exp2(floor(log2(" + v + "))), log2(" + v + "), 1.0))");
        break;
      }
      [[fallthrough]];
    case kOpLog: Write(d, "vec4(log2(abs(" + s(0) + ".x)))"); break;
    case kOpLit: {
      const std::string v = s(0);
      // The power counts only when x is positive. Its base is raised to at least zero because pow
      // is undefined for negative bases, and the exponent is held to -128..128.
      Write(d, "vec4(1.0, max(" + v + ".x, 0.0), " + v + ".x > 0.0 ? pow(max(" + v + ".y, 0.0), clamp(" + v +
                   ".w, -128.0, 128.0)) : 0.0, 1.0)");
      break;
    }
    case kOpDst: Write(d, "vec4(1.0, " + s(0) + ".y * " + s(1) + ".y, " + s(0) + ".z, " + s(1) + ".w)"); break;
    // The first source is the weight of the second: 0 gives the third source and 1 gives the
    // second, hence the reversed order in mix.
    case kOpLrp: Write(d, "mix(" + s(2) + ", " + s(1) + ", " + s(0) + ")"); break;
    case kOpFrc: Write(d, "fract(" + s(0) + ")"); break;
    case kOpM4x4: matrix(4, true); break;
    case kOpM4x3: matrix(3, true); break;
    case kOpM3x4: matrix(4, false); break;
    case kOpM3x3: matrix(3, false); break;
    case kOpM3x2: matrix(2, false); break;
    case kOpPow: Write(d, "vec4(pow(abs(" + s(0) + ".x), " + s(1) + ".x))"); break;
    case kOpCrs: Write(d, "vec4(cross((" + s(0) + ").xyz, (" + s(1) + ").xyz), 0.0)"); break;
    case kOpSgn: Write(d, "sign(" + s(0) + ")"); break;
    case kOpAbs: Write(d, "abs(" + s(0) + ")"); break;
    // The floor of 1e-30 avoids an infinite factor, so a zero vector stays zero. The length comes
    // from xyz, but w is scaled by the same factor.
    case kOpNrm: Write(d, s(0) + " * inversesqrt(max(dot((" + s(0) + ").xyz, (" + s(0) + ").xyz), 1e-30))"); break;
    case kOpSinCos: Write(d, "vec4(cos(" + s(0) + ".x), sin(" + s(0) + ".x), 0.0, 0.0)"); break;
    // Chosen per component: above 0.5 takes the second source, while exactly 0.5 takes the third.
    case kOpCnd: Write(d, "mix(" + s(2) + ", " + s(1) + ", vec4(greaterThan(" + s(0) + ", vec4(0.5))))"); break;
    // Here zero itself takes the second source.
    case kOpCmp: Write(d, "mix(" + s(2) + ", " + s(1) + ", vec4(greaterThanEqual(" + s(0) + ", vec4(0.0))))"); break;
    case kOpDp2Add: Write(d, "vec4(dot((" + s(0) + ").xy, (" + s(1) + ").xy) + " + s(2) + ".x)"); break;
    // The register sits in the destination slot but is read, so it goes through Base, not
    // DestName. One negative value among x, y and z discards the pixel; w is ignored, and a
    // predicate counts by its x alone.
    case kOpTexKill:
      *out_ += "  if (" + (predicate_.empty() ? std::string() : predicate_ + ".x && ") + "any(lessThan((" + Base(d) +
               ").xyz, vec3(0.0)))) discard;\n";
      break;
    case kOpCall:
    case kOpCallNz:
    case kOpLoop:
    case kOpRet:
    case kOpEndLoop:
    case kOpLabel:
    case kOpRep:
    case kOpEndRep:
    case kOpIf:
    case kOpIfC:
    case kOpElse:
    case kOpEndIf:
    case kOpBreak:
    case kOpBreakC:
    case kOpSetP:
    case kOpBreakP: EmitFlow(ins); break;
    case kOpTexCoord:
      if (p_.major == 1 && p_.minor < 4) {
        Write(d, "vec4(clamp(vTex" + Num(d.number) + ".xyz, 0.0, 1.0), 1.0)");
      } else {
        Write(d, "vec4(" + s(0) + ".xyz, 1.0)");
      }
      break;
    case kOpTex:
    case kOpTexLdl: {
      uint32_t unit;
      std::string coord;
      // Up to ps_1_3 the destination number picks both the sampler and the coordinate. Version 1.4
      // keeps the sampler rule but names its coordinate, and later versions name both.
      if (p_.major == 1 && p_.minor < 4) {
        unit = d.number;
        coord = "vTex" + Num(unit);
      } else if (p_.major == 1) {
        unit = d.number;
        coord = s(0);
      } else {
        if (ins.src.size() < 2) return;
        unit = ins.src[1].number;
        coord = s(0);
      }
      // A sampler without a declaration is taken as 2D. Storing it here also makes Run declare its
      // uniform.
      if (!samplers_.count(unit)) samplers_[unit] = 2;
      const uint8_t type = samplers_[unit];
      const char* swz = type == 2 ? ".xy" : ".xyz";
      std::string sample;
      if (ins.opcode == kOpTexLdl) {
        sample = "textureLod(uSampler" + Num(unit) + ", (" + coord + ")" + swz + ", (" + coord + ").w)";
      } else if (ins.control == 1) {
        // The projected form divides by w: (4, 2, 0, 2) samples at (2, 1).
        sample = "texture(uSampler" + Num(unit) + ", (" + coord + ")" + swz + " / (" + coord + ").w)";
      } else if (ins.control == 2) {
        // Here w is a bias added to the level of detail, whereas textureLod above takes it as the
        // level itself.
        sample = "texture(uSampler" + Num(unit) + ", (" + coord + ")" + swz + ", (" + coord + ").w)";
      } else {
        sample = "texture(uSampler" + Num(unit) + ", (" + coord + ")" + swz + ")";
      }
      Write(d, sample);
      break;
    }
    // A GLSL comment keeps the shader compilable; the destination keeps its old value.
    default: *out_ += "  // unsupported instruction\n"; break;
  }
}

std::string Translator::Run() {
  // Declarations first: they name inputs, outputs, samplers and constants.
  std::string header = "#version 330 core\n";
  std::string inputs;
  for (const ShaderInstruction& ins : p_.code) {
    if (ins.opcode == kOpDef) {
      // Stored before any code is emitted, since Base looks here first when it names a constant.
      defs_[ins.dst.number] = "vec4(" + Float(ins.values[0]) + ", " + Float(ins.values[1]) + ", " +
                              Float(ins.values[2]) + ", " + Float(ins.values[3]) + ")";
    }
    if (ins.opcode == kOpDefI) {
      // The cast keeps the sign, so 0xFFFFFFFF is written as -1 and a loop can step downwards.
      auto i = [&](int k) { return std::to_string(static_cast<int32_t>(ins.values[k])); };
      intDefs_[ins.dst.number] = "ivec4(" + i(0) + ", " + i(1) + ", " + i(2) + ", " + i(3) + ")";
    }
    if (ins.opcode == kOpDefB) boolDefs_[ins.dst.number] = ins.values[0] ? "true" : "false";
    if (ins.opcode != kOpDcl) continue;
    const ShaderParam& r = ins.dst;
    if (r.type == kRegSampler) {
      samplers_[r.number] = ins.samplerType >= 2 && ins.samplerType <= 4 ? ins.samplerType : 2;
    } else if (r.type == kRegInput && !p_.pixel) {
      // The usage and its index choose the location, while the variable keeps the register number
      // that Base uses to name it.
      const int loc = AttributeLocation(ins.usage, ins.usageIndex);
      if (loc >= 0) inputs += "layout(location = " + Num(static_cast<uint32_t>(loc)) + ") in vec4 vIn" + Num(r.number) + ";\n";
      else inputs += "vec4 vIn" + Num(r.number) + " = vec4(0.0);\n";  // no attribute carries this usage
    } else if (r.type == kRegInput && p_.pixel && p_.major >= 3) {
      // Version 3 inputs link by usage, not by number: v3 declared as texture coordinate 2 reads
      // vTex2.
      if (ins.usage == D3DDECLUSAGE_COLOR) inputs_[r.number] = ins.usageIndex == 0 ? "vDiffuse" : "vSpecular";
      else if (ins.usage == D3DDECLUSAGE_TEXCOORD && ins.usageIndex < 8) inputs_[r.number] = "vTex" + Num(ins.usageIndex);
    } else if (r.type == kRegOutput && !p_.pixel && p_.major >= 3) {
      // Outputs whose usage has no counterpart keep this name, so their writes have no effect on
      // the result.
      std::string name = "oUnused";
      if (ins.usage == D3DDECLUSAGE_POSITION) name = "oPos";
      else if (ins.usage == D3DDECLUSAGE_COLOR) name = ins.usageIndex == 0 ? "vDiffuse" : "vSpecular";
      else if (ins.usage == D3DDECLUSAGE_TEXCOORD && ins.usageIndex < 8) name = "vTex" + Num(ins.usageIndex);
      else if (ins.usage == D3DDECLUSAGE_FOG) name = "oFog";
      else if (ins.usage == D3DDECLUSAGE_PSIZE) name = "oPts", pointSize_ = true;
      outputs_[r.number] = name;
    }
  }
  for (const ShaderInstruction& ins : p_.code) {
    // The predicate belongs to one instruction and must not carry over to the next.
    predicate_.clear();
    if (ins.predicated) {
      const ShaderParam& q = ins.predicate;
      std::string swizzle;
      for (int i = 0; i < 4; ++i) swizzle += "xyzw"[(q.swizzle >> (2 * i)) & 3];
      // The negation is not() because GLSL's ! accepts only a single bool.
      predicate_ = q.modifier == kModifierNot ? "not(p0." + swizzle + ")" : "p0." + swizzle;
    }
    Emit(ins);
  }
  predicate_.clear();
  // Registers are shared by the main body and the subroutines.
  std::string subroutines;
  // The condition must match the one in Base, which calls ConstantAt only when definitions exist.
  // With c5 defined, a0.x of 3 and number 2 returns the literal for c5.
  if (!defs_.empty()) {
    // Indexed reads of constants: those the shader defines, else the
    // device's.
    const char* array = p_.pixel ? "uPsC" : "uVsC";
    const uint32_t size = FloatConstants(p_);
    subroutines += "vec4 ConstantAt(int i) {\n  i = clamp(i, 0, " + Num(size - 1) + ");\n";
    for (const auto& [number, value] : defs_) subroutines += "  if (i == " + Num(number) + ") return " + value + ";\n";
    subroutines += "  return " + std::string(array) + "[i];\n}\n";
  }
  // Prototypes come first so that a subroutine can call one whose body follows later.
  for (const auto& entry : subroutines_) subroutines += "void L" + Num(entry.first) + "();\n";
  for (const auto& [label, body] : subroutines_) subroutines += "void L" + Num(label) + "() {\n" + body + "}\n";

  std::string s = header;
  // Both stages must be translated with the same flag, since GLSL 3.30 requires matching
  // interpolation qualifiers on the colours.
  const char* qualifier = flat_ ? "flat " : "";
  if (!p_.pixel) {
    s += inputs;
    s += "uniform vec4 uVsC[256];\nuniform ivec4 uVsI[16];\nuniform bool uVsB[16];\nuniform vec4 uPixel;\n"
         "uniform vec4 uClipPlane[8];\nuniform vec4 uPointParams[2];\n";
    s += std::string(qualifier) + "out vec4 vDiffuse;\n" + qualifier + "out vec4 vSpecular;\n";
    for (int i = 0; i < 8; ++i) s += "out vec4 vTex" + std::to_string(i) + ";\n";
    s += "out float vFog;\n";
    if (clipPlanes_) s += "out float gl_ClipDistance[8];\n";
    // Registers are globals, declared ahead of the subroutines that use them.
    s += "vec4 oPos, oFog, oPts, oUnused;\nivec4 a0;\nint aL;\nbvec4 p0;\n";
    for (uint32_t t : temps_) s += "vec4 r" + Num(t) + ";\n";
    s += subroutines;
    // GLSL globals start undefined, so main gives the registers their starting values before the
    // translated body runs.
    s += "void main() {\n  oPos = vec4(0.0, 0.0, 0.0, 1.0);\n  oFog = vec4(1.0);\n  oPts = uPointParams[0].xxxx;\n"
         "  a0 = ivec4(0);\n  aL = 0;\n  p0 = bvec4(false);\n";
    s += "  vDiffuse = vec4(0.0);\n  vSpecular = vec4(0.0);\n";
    for (int i = 0; i < 8; ++i) s += "  vTex" + std::to_string(i) + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
    for (uint32_t t : temps_) s += "  r" + Num(t) + " = vec4(0.0);\n";
    s += body_;
    // Y is negated and the uPixel offset is scaled by w, so it is constant after the perspective
    // divide: with w of 2, an offset of 0.01 adds 0.02, which divides back to 0.01.
    s += "  vFog = oFog.x;\n"
         "  gl_Position = vec4(oPos.x + oPos.w * uPixel.x, -oPos.y + oPos.w * uPixel.y, oPos.z, oPos.w);\n";
    for (int i = 0; i < 8; ++i) {
      // Distances use oPos as the shader wrote it, before the flip and offset. A mask of 5 writes
      // distances 0 and 2.
      if (clipPlanes_ & (1 << i)) s += "  gl_ClipDistance[" + std::to_string(i) + "] = dot(oPos, uClipPlane[" + std::to_string(i) + "]);\n";
    }
    s += "  gl_PointSize = clamp(oPts.x, uPointParams[0].y, uPointParams[0].z);\n}\n";
    return s;
  }
  s += "uniform vec4 uPsC[" + Num(FloatConstants(p_)) + "];\nuniform ivec4 uPsI[16];\nuniform bool uPsB[16];\nuniform float uAlphaRef;\n";
  s += std::string(qualifier) + "in vec4 vDiffuse;\n" + qualifier + "in vec4 vSpecular;\n";
  for (int i = 0; i < 8; ++i) s += "in vec4 vTex" + std::to_string(i) + ";\n";
  for (auto [unit, type] : samplers_) {
    const char* t = type == 3 ? "samplerCube" : type == 4 ? "sampler3D" : "sampler2D";
    s += std::string("uniform ") + t + " uSampler" + Num(unit) + ";\n";
  }
  const bool sm1 = p_.major == 1;
  // ps_1_x returns its colour in r0, so output 0 is added by hand, before the loops that declare
  // and copy the outputs.
  if (sm1) colourOuts_.insert(0);
  for (uint32_t c : colourOuts_) s += "layout(location = " + Num(c) + ") out vec4 fragColour" + Num(c) + ";\n";
  s += "vec4 oUnused, oDepth;\nint aL;\nbvec4 p0;\n";
  for (uint32_t c : colourOuts_) s += "vec4 oC" + Num(c) + ";\n";
  for (uint32_t t : textures_) s += "vec4 t" + Num(t) + ";\n";
  for (uint32_t t : temps_) s += "vec4 r" + Num(t) + ";\n";
  s += subroutines;
  // Depth starts as the fragment's own, so a conditional depth write leaves a sensible value on
  // the other path.
  s += "void main() {\n  oDepth = vec4(gl_FragCoord.z);\n  aL = 0;\n  p0 = bvec4(false);\n";
  for (uint32_t c : colourOuts_) s += "  oC" + Num(c) + " = vec4(0.0);\n";
  for (uint32_t t : textures_) s += "  t" + Num(t) + " = vec4(0.0);\n";
  for (uint32_t t : temps_) s += "  r" + Num(t) + " = vec4(0.0);\n";
  s += body_;
  if (sm1) s += "  oC0 = r0;\n";
  if (alphaFunc_) {
    static const char* kTests[] = {"", "false", "<", "==", "<=", ">", "!=", ">="};
    // Code 1 never passes, and codes of 8 and above add no test.
    if (alphaFunc_ == 1) {
      s += "  discard;\n";
    } else if (alphaFunc_ < 8) {
      // Alpha is rounded to a whole number from 0 to 255 before the comparison, so uAlphaRef must
      // be on that scale: 0.5 becomes 128.
      s += std::string("  if (!(floor(clamp(oC0.a, 0.0, 1.0) * 255.0 + 0.5) ") + kTests[alphaFunc_] +
           " uAlphaRef)) discard;\n";
    }
  }
  for (uint32_t c : colourOuts_) s += "  fragColour" + Num(c) + " = oC" + Num(c) + ";\n";
  // Written only if the shader names the depth output, because assigning gl_FragDepth replaces the
  // fixed depth and can cost early depth testing.
  if (depthOut_) s += "  gl_FragDepth = clamp(oDepth.x, 0.0, 1.0);\n";
  s += "}\n";
  return s;
}

}  // namespace

// Each call builds its own Translator, so nothing carries over between shaders. A program with
// GLSL of its own goes to WrapGlslShader with the same settings.
std::string TranslateShader(const ShaderProgram& program, uint8_t alphaFunc, uint8_t clipPlanes, bool flat) {
  if (program.glsl) return WrapGlslShader(*program.glsl, program.pixel, alphaFunc, clipPlanes, flat);
  Translator t(program, alphaFunc, clipPlanes, flat);
  return t.Run();
}

}  // namespace platform::gfx::detail
