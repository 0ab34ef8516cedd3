// Shader assembly text to tokens.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/gfx/shader/shader.h"

namespace platform::gfx::detail {

namespace {

// Turns shader assembly text into a token stream that opens with a version token and closes with
// an end token. The text is first cut into words that remember their line. Run then reads the
// version word, which must come first because the later encoding depends on shader kind and major
// version, and hands the rest to Instruction one instruction at a time. Instruction gathers the
// operand words, has Register encode each one, and appends the finished tokens to the caller's
// vector. The first failure stops the run with a message, and a complete stream must still pass
// ReadShaderTokens before it counts as a success.
struct Word {
  std::string text;
  int line;
};

// Cuts the text in one pass. Line ends and comments leave no word behind, so later steps cannot
// tell where a line ended except by the number each word carries. A comma becomes a word of its
// own, because Instruction uses it to tell where an operand list goes on.
std::vector<Word> Split(std::string_view text) {
  std::vector<Word> words;
  int line = 1;
  size_t i = 0;
  while (i < text.size()) {
    const char ch = text[i];
    if (ch == '\n') {
      ++line;
      ++i;
    } else if (ch == ';' || (ch == '/' && i + 1 < text.size() && text[i + 1] == '/')) {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\0') {
      // A NUL byte separates words like a space (strchr would match the
      // separator list's own terminator and never move on).
      ++i;
    } else if (ch == ',') {
      words.push_back({",", line});
      ++i;
    } else {
      // The character at i is known to be no separator here, so j moves at least one step and the
      // outer loop always advances. A single slash stays part of the word; only a double one ends
      // it.
      size_t j = i;
      // The explicit length 7 takes in the literal's closing NUL, so that a NUL byte ends a word
      // too. With the six visible separators alone it would be swallowed into the word.
      while (j < text.size() && std::string_view(" \t\r\n,;", 7).find(text[j]) == std::string_view::npos &&
             !(text[j] == '/' && j + 1 < text.size() && text[j + 1] == '/')) {
        ++j;
      }
      words.push_back({std::string(text.substr(i, j - i)), line});
      i = j;
    }
  }
  return words;
}

struct Mnemonic {
  const char* name;
  uint16_t opcode;
  uint8_t control;
};

// Names are compared whole and in lower case, so the order of rows does not matter. Several names
// may share an opcode and differ in the control value: texld, texldp and texldb give 0, 1 and 2.
// Compare forms such as if_gt are resolved before this table is used and have no row here.
constexpr Mnemonic kMnemonics[] = {
    {"nop", kOpNop, 0},     {"mov", kOpMov, 0},       {"add", kOpAdd, 0},       {"sub", kOpSub, 0},
    {"mad", kOpMad, 0},     {"mul", kOpMul, 0},       {"rcp", kOpRcp, 0},       {"rsq", kOpRsq, 0},
    {"dp3", kOpDp3, 0},     {"dp4", kOpDp4, 0},       {"min", kOpMin, 0},       {"max", kOpMax, 0},
    {"slt", kOpSlt, 0},     {"sge", kOpSge, 0},       {"exp", kOpExp, 0},       {"log", kOpLog, 0},
    {"lit", kOpLit, 0},     {"dst", kOpDst, 0},       {"lrp", kOpLrp, 0},       {"frc", kOpFrc, 0},
    {"m4x4", kOpM4x4, 0},   {"m4x3", kOpM4x3, 0},     {"m3x4", kOpM3x4, 0},     {"m3x3", kOpM3x3, 0},
    {"m3x2", kOpM3x2, 0},   {"pow", kOpPow, 0},       {"crs", kOpCrs, 0},       {"sgn", kOpSgn, 0},
    {"abs", kOpAbs, 0},     {"nrm", kOpNrm, 0},       {"sincos", kOpSinCos, 0}, {"mova", kOpMova, 0},
    {"texcoord", kOpTexCoord, 0}, {"texkill", kOpTexKill, 0}, {"tex", kOpTex, 0}, {"texld", kOpTex, 0},
    {"texldp", kOpTex, 1},  {"texldb", kOpTex, 2},    {"expp", kOpExpP, 0},     {"logp", kOpLogP, 0},
    {"cnd", kOpCnd, 0},     {"cmp", kOpCmp, 0},       {"dp2add", kOpDp2Add, 0}, {"texldl", kOpTexLdl, 0},
    {"def", kOpDef, 0},     {"defi", kOpDefI, 0},     {"defb", kOpDefB, 0},     {"phase", kOpPhase, 0},
    {"call", kOpCall, 0},   {"callnz", kOpCallNz, 0}, {"loop", kOpLoop, 0},     {"ret", kOpRet, 0},
    {"endloop", kOpEndLoop, 0}, {"label", kOpLabel, 0}, {"rep", kOpRep, 0},     {"endrep", kOpEndRep, 0},
    {"if", kOpIf, 0},       {"else", kOpElse, 0},     {"endif", kOpEndIf, 0},   {"break", kOpBreak, 0},
    {"breakp", kOpBreakP, 0},
};

// Comparison suffixes: if_gt is ifc, break_gt breakc, setp_gt setp.
struct Comparison {
  const char* suffix;
  uint8_t control;
};
// The control values must not be 0, since Instruction reads a comparison of 0 as "no comparison
// suffix".
constexpr Comparison kComparisons[] = {{"_gt", kCmpGt}, {"_eq", kCmpEq}, {"_ge", kCmpGe},
                                       {"_lt", kCmpLt}, {"_ne", kCmpNe}, {"_le", kCmpLe}};

// Instructions without operands, and those whose first operand is a source.
bool TakesNoOperands(const std::string& name) {
  // Plain break belongs here, but break_gt does not: by the time this is asked, that name has
  // become breakc, which takes operands.
  for (const char* n : {"nop", "phase", "ret", "endloop", "endrep", "else", "endif", "break"}) {
    if (name == n) return true;
  }
  return false;
}

// For these opcodes the first operand is encoded as a source, with swizzle and modifier. For every
// other opcode that reaches this test, operand 0 gets a write mask instead, so an opcode missing
// here has its first operand encoded in the wrong form.
bool HasNoDestination(uint32_t opcode) {
  switch (opcode) {
    case kOpCall:
    case kOpCallNz:
    case kOpLoop:
    case kOpLabel:
    case kOpRep:
    case kOpIf:
    case kOpIfC:
    case kOpBreakC:
    case kOpBreakP: return true;
    default: return false;
  }
}

struct Usage {
  const char* name;
  uint8_t usage;
};
// A name is matched as a prefix and what follows must be a number. Thus positiont first meets
// position, fails because "t" is no number, and goes on to its own row.
constexpr Usage kUsages[] = {{"position", 0}, {"blendweight", 1}, {"blendindices", 2}, {"normal", 3},
                             {"psize", 4},    {"texcoord", 5},    {"tangent", 6},      {"binormal", 7},
                             {"tessfactor", 8}, {"positiont", 9}, {"color", 10},       {"fog", 11},
                             {"depth", 12},   {"sample", 13}};

class Assembler {
 public:
  // Both pointers are kept, not copied from, so they must stay valid until Run returns.
  Assembler(std::vector<uint32_t>* out, std::string* error) : out_(out), error_(error) {}
  bool Run(std::string_view text);

 private:
  // Sets the error text and returns false in every case, so that callers can write "return
  // Fail(...)". The fixed buffer holds only the line prefix; the message itself is joined as a
  // string and may have any length.
  bool Fail(int line, const std::string& what) {
    char b[64];
    std::snprintf(b, sizeof b, "line %d: ", line);
    *error_ = b + what;
    return false;
  }
  // Encodes one register operand. relative is written only when hasRelative comes back true, so
  // callers must test the flag before they use it.
  bool Register(const std::string& text, int line, bool dst, uint32_t* token, uint32_t* relative, bool* hasRelative);
  bool Instruction(size_t* at);

  // "(p0.x)" or "(!p0)" before an instruction: its predicate token.
  bool predicated_ = false;
  // Meaningful only while predicated_ is true; the old value stays behind after use.
  uint32_t predicate_ = 0;

  std::vector<uint32_t>* out_;
  std::string* error_;
  std::vector<Word> words_;
  bool pixel_ = false;
  int major_ = 0, minor_ = 0;
};

// Splits the five-bit register type over a token: the low three bits go to bits 28 to 30, the
// upper two to bits 11 and 12. Type 10, for example, gives 0x20000800. Run joins the halves again
// to recognise a predicate, so the two must change together.
uint32_t TypeBits(uint32_t type) { return ((type & 7) << 28) | (((type >> 3) & 3) << 11); }

// Accepts only a word that is decimal digits to its end and fits 32 bits: "12" passes, while "",
// "+1", "-1" and "3x" fail. The value may have been changed even when the result is false, as "3x"
// stores 3 first.
bool ParseNumber(std::string_view s, uint32_t* value) {
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *value);
  return ec == std::errc() && p == s.data() + s.size();
}

// xyzw or rgba letters to component numbers; false on anything else.
bool Components(std::string_view s, int* out, size_t* count) {
  // Only the entries for letters present are written; callers fill or ignore the rest. The two
  // alphabets may be mixed, so "bgra" gives 2, 1, 0, 3 and "xg" gives 0, 1.
  if (s.empty() || s.size() > 4) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char* at = std::strchr("xyzw", s[i]);
    const char* rgba = std::strchr("rgba", s[i]);
    if (s[i] == 0 || (at == nullptr && rgba == nullptr)) return false;
    out[i] = static_cast<int>(at ? at - "xyzw" : rgba - "rgba");
  }
  *count = s.size();
  return true;
}

// Peels the operand from the outside in: prefixes, suffix modifiers, swizzle or mask, then the
// index in brackets, until only the register name is left. Modifiers are looked for on sources
// only, so on a destination they stay in the text and make the name or mask fail. Register names
// are case-sensitive, unlike instruction names.
bool Assembler::Register(const std::string& textIn, int line, bool dst, uint32_t* token, uint32_t* relative,
                         bool* hasRelative) {
  std::string text = textIn;
  uint32_t modifier = 0;
  bool negate = false;
  if (!dst && text.rfind("1-", 0) == 0) {
    modifier = 6;
    text = text.substr(2);
  }
  bool inverted = false;
  if (!dst && !text.empty() && text[0] == '!') {
    inverted = true;
    text = text.substr(1);
  }
  if (!dst && !text.empty() && text[0] == '-') {
    negate = true;
    text = text.substr(1);
  }
  // Suffix modifiers of sources (before the swizzle or at the end).
  struct Suffix {
    const char* name;
    uint32_t plain, negated;
  };
  constexpr Suffix kSuffixes[] = {{"_bias", 2, 3}, {"_bx2", 4, 5}, {"_x2", 7, 8}, {"_dz", 9, 9},
                                  {"_db", 9, 9},   {"_dw", 10, 10}, {"_da", 10, 10}, {"_abs", 11, 12}};
  for (const Suffix& s : kSuffixes) {
    const size_t at = text.find(s.name);
    if (at != std::string::npos && !dst) {
      // A minus sign is folded into the suffix's own code and then cleared, so that it is not
      // applied again below. For -r0_bx2 the modifier becomes 5 and the text left is r0.
      modifier = negate ? s.negated : s.plain;
      negate = false;
      text.erase(at, std::strlen(s.name));
    }
  }
  if (negate) modifier = modifier == 6 ? 6 : 1;
  // A token has one modifier field, so a negated predicate cannot carry a second modifier.
  if (inverted) {
    if (modifier != 0) return Fail(line, "! with another modifier in " + textIn);
    modifier = kModifierNot;
  }
  std::string swizzle;
  const size_t close = text.find(']');
  // The search starts at the closing bracket, because the address register has a dot of its own.
  // In c[a0.x+3].yz the dot inside the brackets is passed over and the swizzle is "yz".
  const size_t dot = text.find('.', close == std::string::npos ? 0 : close);
  if (dot != std::string::npos) {
    swizzle = text.substr(dot + 1);
    text = text.substr(0, dot);
  }
  uint32_t type = 0, number = 0;
  *hasRelative = false;
  size_t open = text.find('[');
  std::string name = open == std::string::npos ? text : text.substr(0, open);
  // The DirectX 8 form of a plain constant: c[4] is c4.
  if (open != std::string::npos && close != std::string::npos && close > open && name == "c") {
    std::string inside;
    for (char ch : text.substr(open + 1, close - open - 1))
      if (ch != ' ') inside += ch;
    if (!inside.empty() && std::all_of(inside.begin(), inside.end(),
                                       [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)) != 0; })) {
      // From here on c[12] is handled exactly as c12: open is cleared so that the branch for plain
      // names takes it, and no relative token is produced.
      text = name + inside;
      name = text;
      open = std::string::npos;
    }
  }
  if (open != std::string::npos) {
    // c[a0.x + n] or c[n + a0.x] or c[a0.x]
    if (close == std::string::npos || close < open) return Fail(line, "unclosed [ in " + textIn);
    std::string inside = text.substr(open + 1, close - open - 1);
    std::string cleaned;
    for (char ch : inside) {
      if (ch != ' ') cleaned += ch;
    }
    // Only a plus sign separates the two parts. With c[a0.x+3] the index is a0.x and the number 3;
    // without a plus the number is 0.
    size_t plus = cleaned.find('+');
    std::string a = plus == std::string::npos ? cleaned : cleaned.substr(0, plus);
    std::string b = plus == std::string::npos ? "0" : cleaned.substr(plus + 1);
    auto isIndex = [](const std::string& s) { return s.rfind("a0", 0) == 0 || s == "aL"; };
    // Puts the index part first whichever way round it was written. If neither half is a0 or aL,
    // the next test fails: c[r0] turns into index "0" and number "r0".
    if (!isIndex(a)) std::swap(a, b);
    if (!isIndex(a) || !ParseNumber(b, &number)) return Fail(line, "bad relative address " + textIn);
    const bool loop = a == "aL";
    int comp[4];
    size_t n = 0;
    // Whatever follows "a0." must be exactly one component letter. This also refuses c[a0.x-1],
    // where "x-1" is left over.
    if (!loop && a.size() > 3 && (!Components(a.substr(3), comp, &n) || n != 1)) {
      return Fail(line, "bad address component");
    }
    // A bare a0, and aL in any case, use component 0.
    if (loop || a.size() <= 3) comp[0] = 0;
    *hasRelative = true;
    // The chosen component is repeated in all four swizzle places: for a0.y c is 1, which gives
    // 0x55 in bits 16 to 23.
    const uint32_t c = static_cast<uint32_t>(comp[0]);
    *relative = 0x80000000u | TypeBits(loop ? kRegLoop : kRegAddr) | ((c | c << 2 | c << 4 | c << 6) << 16);
    if (name != "c") return Fail(line, "only constants can be indexed");
    type = kRegConst;
  } else {
    struct Name {
      const char* prefix;
      uint8_t type;
      int fixed;  // -1: a number follows
    };
    // A row matches only if it uses up the whole name, either exactly or with digits to the end.
    // Rows with a fixed number are special registers that share a type and differ by that number,
    // as oPos, oFog and oPts do with 0, 1 and 2. A failed row just passes the name on to the next.
    const Name names[] = {{"oPos", kRegRastOut, 0}, {"oFog", kRegRastOut, 1}, {"oPts", kRegRastOut, 2},
                          {"oDepth", kRegDepthOut, 0}, {"oD", kRegAttrOut, -1}, {"oT", kRegTexCrdOut, -1},
                          {"oC", kRegColorOut, -1}, {"o", kRegOutput, -1}, {"vPos", kRegMiscType, 0},
                          {"vFace", kRegMiscType, 1}, {"aL", kRegLoop, 0}, {"r", kRegTemp, -1},
                          {"v", kRegInput, -1}, {"c", kRegConst, -1}, {"a", kRegAddr, -1},
                          {"t", kRegTexture, -1}, {"s", kRegSampler, -1}, {"i", kRegConstInt, -1},
                          {"b", kRegConstBool, -1}, {"l", kRegLabel, -1}, {"p", kRegPredicate, -1}};
    bool found = false;
    for (const Name& n : names) {
      const size_t len = std::strlen(n.prefix);
      if (name.compare(0, len, n.prefix) != 0) continue;
      if (n.fixed >= 0) {
        if (name.size() != len) continue;
        number = static_cast<uint32_t>(n.fixed);
      } else if (!ParseNumber(std::string_view(name).substr(len), &number)) {
        continue;
      }
      type = n.type;
      found = true;
      break;
    }
    // The number has bits 0 to 10 of the token; anything above 0x7FF would run into the type bits
    // that start at bit 11.
    if (!found || number > 0x7FF) return Fail(line, "unknown register " + textIn);
  }
  uint32_t t = 0x80000000u | TypeBits(type) | number;
  int comp[4];
  size_t count = 0;
  if (dst) {
    // Without a mask all four components are written. Otherwise letters must rise in order without
    // repeats: .xz gives 5, while .zx and .xx are refused.
    uint32_t mask = 0xF;
    if (!swizzle.empty()) {
      if (!Components(swizzle, comp, &count)) return Fail(line, "bad write mask " + textIn);
      mask = 0;
      for (size_t i = 0; i < count; ++i) {
        if (i > 0 && comp[i] <= comp[i - 1]) return Fail(line, "write mask out of order " + textIn);
        mask |= 1u << comp[i];
      }
    }
    t |= mask << 16;
  } else {
    // 0xE4 is the unchanged order x, y, z, w: 0 + 4 + 32 + 192.
    uint32_t sw = 0xE4;
    if (!swizzle.empty()) {
      if (!Components(swizzle, comp, &count)) return Fail(line, "bad swizzle " + textIn);
      // A short swizzle repeats its last letter: .xy is read as x, y, y, y, which packs to 0x54,
      // and .y to 0x55.
      for (size_t i = count; i < 4; ++i) comp[i] = comp[count - 1];
      sw = static_cast<uint32_t>(comp[0] | comp[1] << 2 | comp[2] << 4 | comp[3] << 6);
    }
    t |= sw << 16 | modifier << 24;
    // Marks the register as indexed. Which register supplies the index is told by the separate
    // relative token, which Instruction writes from major version 2 on.
    if (*hasRelative) t |= 0x2000;
  }
  *token = t;
  return true;
}

// Encodes the instruction whose name stands at *at and leaves *at on the first word after its
// operands. Suffixes are stripped from the name step by step, since the table holds bare names
// only. Run must have set pixel_ and major_ before, and must have handled a leading comma or
// predicate.
bool Assembler::Instruction(size_t* at) {
  const Word& w = words_[*at];
  ++*at;
  std::string name = w.text;
  for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  bool saturate = false;
  // Instruction modifiers.
  for (const char* m : {"_sat", "_pp", "_centroid"}) {
    const size_t p = name.find(m);
    if (p != std::string::npos) {
      // Only _sat is remembered; the other two are just removed so that the bare name can be
      // found.
      if (std::strcmp(m, "_sat") == 0) saturate = true;
      name.erase(p, std::strlen(m));
    }
  }
  // The result scales of ps_1_x: the result times 2, 4 or 8, or divided by
  // 2, 4 or 8 (the destination's shift bits, a signed 4-bit count).
  uint32_t shift = 0;
  // The bits are a four-bit two's complement power of two: 1 to 3 multiply by 2, 4 and 8, while
  // 15, 14 and 13 stand for -1, -2 and -3 and divide.
  struct Scale {
    const char* suffix;
    uint32_t bits;
  };
  for (const Scale& sc : {Scale{"_x2", 1}, Scale{"_x4", 2}, Scale{"_x8", 3}, Scale{"_d2", 15}, Scale{"_d4", 14},
                          Scale{"_d8", 13}}) {
    const size_t p = name.find(sc.suffix);
    if (p == std::string::npos) continue;
    if (!pixel_ || major_ != 1) return Fail(w.line, std::string(sc.suffix) + " is for ps_1_x only");
    shift = sc.bits;
    name.erase(p, std::strlen(sc.suffix));
  }
  // Operands: words joined while brackets are open, separated by commas.
  std::vector<std::string> operands;
  // Takes one operand, or returns false without moving when a comma or the end of the text comes
  // first. An index written with spaces arrives in pieces: "c[", "a0.x", "+", "3", "]" are joined
  // to c[a0.x+3]. An unclosed bracket swallows the remaining words.
  auto take = [&]() -> bool {
    if (*at >= words_.size() || words_[*at].text == ",") return false;
    std::string op = words_[(*at)++].text;
    int depth = 0;
    for (char ch : op) depth += ch == '[' ? 1 : ch == ']' ? -1 : 0;
    while (depth > 0 && *at < words_.size()) {
      const std::string& more = words_[(*at)++].text;
      op += more;
      for (char ch : more) depth += ch == '[' ? 1 : ch == ']' ? -1 : 0;
    }
    operands.push_back(op);
    return true;
  };
  uint32_t comparison = 0;
  // This must run before the operand check, because the new name decides whether operands are
  // expected. Names with such an ending but another stem are left as they are. if_gt becomes ifc
  // with the control value kCmpGt.
  for (const Comparison& c : kComparisons) {
    const size_t len = std::strlen(c.suffix);
    if (name.size() > len && name.compare(name.size() - len, len, c.suffix) == 0) {
      const std::string stem = name.substr(0, name.size() - len);
      if (stem != "if" && stem != "break" && stem != "setp") continue;
      name = stem == "if" ? "ifc" : stem == "break" ? "breakc" : "setp";
      comparison = c.control;
    }
  }
  const bool noOperands = TakesNoOperands(name);
  if (!noOperands) {
    if (!take()) return Fail(w.line, "missing operand of " + w.text);
    // Only a comma continues the list, so an instruction may spread over several lines, and a word
    // after an operand without a comma starts the next instruction.
    while (*at < words_.size() && words_[*at].text == ",") {
      ++*at;
      if (!take()) return Fail(w.line, "missing operand after a comma");
    }
  }
  // The operand tokens are collected apart from the output because their number goes into the
  // instruction token, which is written first.
  std::vector<uint32_t> body;
  uint32_t opcode = 0, control = 0;
  if (name.rfind("dcl", 0) == 0) {
    opcode = kOpDcl;
    uint32_t decl = 0x80000000u;
    // Skips "dcl" and the underscore; a bare dcl leaves the kind empty and declares neither a
    // texture kind nor a usage.
    const std::string kind = name.size() > 3 ? name.substr(4) : "";
    if (kind == "2d") decl |= 2u << 27;
    else if (kind == "cube") decl |= 3u << 27;
    else if (kind == "volume") decl |= 4u << 27;
    else if (!kind.empty()) {
      bool ok = false;
      for (const Usage& u : kUsages) {
        const size_t len = std::strlen(u.name);
        if (kind.compare(0, len, u.name) != 0) continue;
        uint32_t index = 0;
        if (kind.size() > len && !ParseNumber(std::string_view(kind).substr(len), &index)) continue;
        // The usage index has four bits, 16 to 19. dcl_texcoord3 gives 0x80030005, while
        // texcoord16 finds no row and is refused.
        if (index > 15) continue;
        decl |= u.usage | index << 16;
        ok = true;
        break;
      }
      if (!ok) return Fail(w.line, "unknown declaration " + w.text);
    }
    if (operands.size() != 1) return Fail(w.line, "dcl takes one register");
    uint32_t token, rel;
    bool hasRel;
    // The register is read as a destination, so it carries a write mask, .xyzw when none is given.
    if (!Register(operands[0], w.line, true, &token, &rel, &hasRel)) return false;
    body = {decl, token};
  } else if (name == "def" || name == "defi" || name == "defb") {
    opcode = name == "def" ? kOpDef : name == "defi" ? kOpDefI : kOpDefB;
    const size_t values = opcode == kOpDefB ? 1 : 4;
    // The register comes on top of the values: def and defi need five operands, defb two.
    if (operands.size() != values + 1) return Fail(w.line, "wrong number of values for " + name);
    uint32_t token, rel;
    bool hasRel;
    if (!Register(operands[0], w.line, true, &token, &rel, &hasRel)) return false;
    body.push_back(token);
    for (size_t i = 1; i <= values; ++i) {
      const std::string& v = operands[i];
      uint32_t bits = 0;
      if (opcode == kOpDef) {
        float f = 0;
        auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), f);
        // The number must fill the whole word, so 1.0f is refused at its "f".
        if (ec != std::errc() || p != v.data() + v.size()) return Fail(w.line, "bad number " + v);
        // The stream holds the float's bit pattern, not a converted integer: 1.0 becomes
        // 0x3F800000.
        std::memcpy(&bits, &f, 4);
      } else if (opcode == kOpDefB) {
        if (v != "true" && v != "false") return Fail(w.line, "defb takes true or false");
        bits = v == "true" ? 1 : 0;
      } else {
        int32_t n = 0;
        auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        if (ec != std::errc() || p != v.data() + v.size()) return Fail(w.line, "bad integer " + v);
        bits = static_cast<uint32_t>(n);
      }
      body.push_back(bits);
    }
  } else {
    const Mnemonic* m = nullptr;
    for (const Mnemonic& candidate : kMnemonics) {
      if (name == candidate.name) m = &candidate;
    }
    // This test goes first since ifc, breakc and setp are not in the table and m is null for them.
    if (comparison != 0) {
      opcode = name == "ifc" ? kOpIfC : name == "breakc" ? kOpBreakC : kOpSetP;
      control = comparison;
    } else if (m != nullptr) {
      opcode = m->opcode;
      control = m->control;
    } else {
      return Fail(w.line, "unknown instruction " + w.text);
    }
    const bool destination = !HasNoDestination(opcode);
    for (size_t i = 0; i < operands.size(); ++i) {
      uint32_t token, rel;
      bool hasRel;
      const bool dst = destination && i == 0;
      if (!Register(operands[i], w.line, dst, &token, &rel, &hasRel)) return false;
      // Register leaves bits 20 and 24 to 27 of a destination clear, so the saturate flag and the
      // result scale can be added here.
      if (dst && saturate) token |= 1u << 20;
      if (dst) token |= shift << 24;
      body.push_back(token);
      // The relative token follows its register directly. For major version 1 it is dropped, and
      // only the flag set in Register tells of the index.
      if (hasRel && major_ >= 2) body.push_back(rel);
      // The predicate follows the destination.
      if (dst && predicated_) body.push_back(predicate_);
    }
  }
  const bool predicated = predicated_;
  // A predicate holds for one instruction only; without this reset it would carry over to all that
  // follow.
  predicated_ = false;
  // The length field has four bits, so 15 is the largest count it can hold.
  if (body.size() > 15) return Fail(w.line, "too many operands");
  uint32_t ins = opcode | control << 16;
  // The length counts the tokens after this one: mov r0, r1 has 2. Major version 1 leaves the
  // field 0.
  if (major_ >= 2) ins |= static_cast<uint32_t>(body.size()) << 24;
  if (predicated) ins |= 0x10000000u;
  out_->push_back(ins);
  out_->insert(out_->end(), body.begin(), body.end());
  return true;
}

// The output is cleared before anything can fail, so old tokens never survive a call. After a
// failure it may still hold the tokens written so far.
bool Assembler::Run(std::string_view text) {
  words_ = Split(text);
  out_->clear();
  // Text that is empty or holds nothing but comments ends here, which makes the access to the
  // first word valid.
  if (words_.empty()) return Fail(1, "no shader version");
  const std::string& v = words_[0].text;
  std::string lower = v;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // The old form of the version token: "vs.1.1".
  if (lower.size() == 6 && lower[2] == '.' && lower[4] == '.') lower[2] = lower[4] = '_';
  // The length is tested first, which keeps the fixed positions read after it inside the string.
  if (lower.size() != 6 || (lower.compare(0, 3, "vs_") != 0 && lower.compare(0, 3, "ps_") != 0) || lower[4] != '_' ||
      lower[3] < '1' || lower[3] > '3') {
    return Fail(words_[0].line, "not a shader version: " + v);
  }
  pixel_ = lower[0] == 'p';
  major_ = lower[3] - '0';
  // A minor version of x is stored as 1, so ps_2_x opens the stream with 0xFFFF0201. Other letters
  // give values above 4 and are refused just below.
  minor_ = lower[5] == 'x' ? 1 : lower[5] - '0';
  if (minor_ < 0 || minor_ > 4) return Fail(words_[0].line, "not a shader version: " + v);
  out_->push_back((pixel_ ? 0xFFFF0000u : 0xFFFE0000u) | static_cast<uint32_t>(major_ << 8 | minor_));
  size_t at = 1;
  while (at < words_.size()) {
    const Word& w = words_[at];
    if (w.text == ",") return Fail(w.line, "unexpected comma");
    // The predicate must be one word, so there can be no space inside the parentheses. It is read
    // as a source, which allows both the "!" and a swizzle, and is held back until Instruction
    // places it.
    if (w.text.size() > 2 && w.text.front() == '(' && w.text.back() == ')') {
      // A predicate for the next instruction.
      uint32_t token, rel;
      bool hasRel;
      if (!Register(w.text.substr(1, w.text.size() - 2), w.line, false, &token, &rel, &hasRel)) return false;
      // The reverse of TypeBits: bits 28 to 30 give the low part of the type, bits 11 and 12 move
      // down to bits 3 and 4.
      const uint32_t type = ((token >> 28) & 7) | ((token >> 8) & 0x18);
      if (type != kRegPredicate || hasRel) return Fail(w.line, "not a predicate: " + w.text);
      predicated_ = true;
      predicate_ = token;
      ++at;
      if (at >= words_.size()) return Fail(w.line, "predicate without an instruction");
      continue;
    }
    if (!Instruction(&at)) return false;
  }
  out_->push_back(kOpEnd);
  // What the device would refuse is refused here already.
  ShaderProgram check;
  std::string why;
  // This check reads the tokens rather than the words, so its message goes out without the line
  // prefix that Fail adds.
  if (!ReadShaderTokens(*out_, &check, &why)) {
    *error_ = why;
    return false;
  }
  return true;
}

}  // namespace

// The only way in from outside this file's inner namespace. Each call uses a fresh Assembler, so
// nothing carries over between texts. The error string is written only on failure and keeps its
// old content on success; the result, not the string, tells whether the tokens may be used.
bool AssembleShaderText(std::string_view text, std::vector<uint32_t>* tokens, std::string* error) {
  Assembler a(tokens, error);
  return a.Run(text);
}

}  // namespace platform::gfx::detail
