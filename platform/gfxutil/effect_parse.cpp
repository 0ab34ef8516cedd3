// The effect-file front end: a small lexer over the text, a parser of the
// top-level declarations and techniques, and the blanked HLSL text.
#include "platform/gfxutil/effect_parse.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

namespace platform::gfxutil {

namespace {

// Limits against files that would make the parser or its records huge.
constexpr uint32_t kMaxElements = 65536;
constexpr uint64_t kMaxWords = 1u << 20;  // numeric words of one parameter
// and of all parameters of one effect together (real effects hold a few
// thousand: the constant registers of a shader)
constexpr uint64_t kMaxEffectWords = kMaxWords;
constexpr int kMaxDepth = 64;             // nesting of braces and brackets

// Gives the bit pattern of v as a 32-bit float. Converting a double that a float cannot hold is
// undefined, so finite values are first clamped to plus or minus 3.4e38, and infinities and NaN
// become 0. FloatBits(1.0) gives 0x3F800000. The bits are copied with memcpy because reading a
// float through an integer pointer would break the aliasing rules.
uint32_t FloatBits(double v) {
  const float f = static_cast<float>(std::isfinite(v) ? std::fmax(std::fmin(v, 3.4e38), -3.4e38) : 0.0);
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// ---- State tables -------------------------------------------------------------------

enum class Enum : uint8_t {
  // Marks a state that takes a number. It has no table in EnumValues, so a bare word other than
  // true, false or a parameter's name is an error for such a state.
  kNone,
  kBool,
  kBlend,
  kCmp,
  kStencilOp,
  kCull,
  kFill,
  kShade,
  kBlendOp,
  kTextureOp,
  kTextureArg,
  kFilter,
  kAddress,
  kFog,
  kMaterialSource
};

struct NamedValue {
  const char* name;
  uint32_t value;
};

// The same word has different numbers in different tables: "add" is 1 for kBlendOp but 7 for
// kTextureOp, and "zero" is 1 for kBlend but 2 for kStencilOp. That is why a state names its own
// table. The names are written in lower case and the caller compares them with EqualNoCase. The
// tables are built on the first call and live until the program ends, so the returned reference
// stays valid.
const std::vector<NamedValue>& EnumValues(Enum e) {
  static const std::map<Enum, std::vector<NamedValue>> kTables = {
      {Enum::kBool, {{"true", 1}, {"false", 0}}},
      {Enum::kBlend,
       {{"zero", 1},
        {"one", 2},
        {"srccolor", 3},
        {"invsrccolor", 4},
        {"srcalpha", 5},
        {"invsrcalpha", 6},
        {"destalpha", 7},
        {"invdestalpha", 8},
        {"destcolor", 9},
        {"invdestcolor", 10},
        {"srcalphasat", 11},
        {"blendfactor", 14},
        {"invblendfactor", 15}}},
      {Enum::kCmp,
       {{"never", 1},
        {"less", 2},
        {"equal", 3},
        {"lessequal", 4},
        {"greater", 5},
        {"notequal", 6},
        {"greaterequal", 7},
        {"always", 8}}},
      {Enum::kStencilOp,
       {{"keep", 1},
        {"zero", 2},
        {"replace", 3},
        {"incrsat", 4},
        {"decrsat", 5},
        {"invert", 6},
        {"incr", 7},
        {"decr", 8}}},
      {Enum::kCull, {{"none", 1}, {"cw", 2}, {"ccw", 3}}},
      {Enum::kFill, {{"point", 1}, {"wireframe", 2}, {"solid", 3}}},
      {Enum::kShade, {{"flat", 1}, {"gouraud", 2}, {"phong", 3}}},
      {Enum::kBlendOp, {{"add", 1}, {"subtract", 2}, {"revsubtract", 3}, {"min", 4}, {"max", 5}}},
      {Enum::kTextureOp,
       {{"disable", 1},
        {"selectarg1", 2},
        {"selectarg2", 3},
        {"modulate", 4},
        {"modulate2x", 5},
        {"modulate4x", 6},
        {"add", 7},
        {"addsigned", 8},
        {"addsigned2x", 9},
        {"subtract", 10},
        {"addsmooth", 11},
        {"blenddiffusealpha", 12},
        {"blendtexturealpha", 13},
        {"blendfactoralpha", 14},
        {"blendtexturealphapm", 15},
        {"blendcurrentalpha", 16},
        {"premodulate", 17},
        {"modulatealpha_addcolor", 18},
        {"modulatecolor_addalpha", 19},
        {"modulateinvalpha_addcolor", 20},
        {"modulateinvcolor_addalpha", 21},
        {"bumpenvmap", 22},
        {"bumpenvmapluminance", 23},
        {"dotproduct3", 24},
        {"multiplyadd", 25},
        {"lerp", 26}}},
      {Enum::kTextureArg,
       {{"diffuse", 0}, {"current", 1}, {"texture", 2}, {"tfactor", 3}, {"specular", 4}, {"temp", 5}, {"constant", 6}}},
      {Enum::kFilter, {{"none", 0}, {"point", 1}, {"linear", 2}, {"anisotropic", 3}}},
      {Enum::kAddress, {{"wrap", 1}, {"mirror", 2}, {"clamp", 3}, {"border", 4}, {"mirroronce", 5}}},
      {Enum::kFog, {{"none", 0}, {"exp", 1}, {"exp2", 2}, {"linear", 3}}},
      {Enum::kMaterialSource, {{"material", 0}, {"color1", 1}, {"color2", 2}}},
  };
  static const std::vector<NamedValue> kEmpty;
  auto it = kTables.find(e);
  return it == kTables.end() ? kEmpty : it->second;
}

// One row of a state table. ParseAssignment copies number and isFloat into the FxState and uses
// values to look up words. With isFloat set, a literal value is stored as the bits of a float;
// otherwise it is stored as a 32-bit integer.
struct StateName {
  const char* name;
  uint32_t number;
  Enum values;
  bool isFloat;
};

// States that take no index other than 0; ParseAssignment rejects a higher one. This table is
// searched last, after the sampler and stage tables, so a name added here that is also in one of
// those would not be reached from a pass. Names must match in full, which keeps PointSize apart
// from PointSize_Min.
const StateName kRenderStates[] = {
    {"ZEnable", 7, Enum::kBool, false},
    {"FillMode", 8, Enum::kFill, false},
    {"ShadeMode", 9, Enum::kShade, false},
    {"ZWriteEnable", 14, Enum::kBool, false},
    {"AlphaTestEnable", 15, Enum::kBool, false},
    {"LastPixel", 16, Enum::kBool, false},
    {"SrcBlend", 19, Enum::kBlend, false},
    {"DestBlend", 20, Enum::kBlend, false},
    {"CullMode", 22, Enum::kCull, false},
    {"ZFunc", 23, Enum::kCmp, false},
    {"AlphaRef", 24, Enum::kNone, false},
    {"AlphaFunc", 25, Enum::kCmp, false},
    {"DitherEnable", 26, Enum::kBool, false},
    {"AlphaBlendEnable", 27, Enum::kBool, false},
    {"FogEnable", 28, Enum::kBool, false},
    {"SpecularEnable", 29, Enum::kBool, false},
    {"FogColor", 34, Enum::kNone, false},
    {"FogTableMode", 35, Enum::kFog, false},
    {"FogStart", 36, Enum::kNone, true},
    {"FogEnd", 37, Enum::kNone, true},
    {"FogDensity", 38, Enum::kNone, true},
    {"RangeFogEnable", 48, Enum::kBool, false},
    {"StencilEnable", 52, Enum::kBool, false},
    {"StencilFail", 53, Enum::kStencilOp, false},
    {"StencilZFail", 54, Enum::kStencilOp, false},
    {"StencilPass", 55, Enum::kStencilOp, false},
    {"StencilFunc", 56, Enum::kCmp, false},
    {"StencilRef", 57, Enum::kNone, false},
    {"StencilMask", 58, Enum::kNone, false},
    {"StencilWriteMask", 59, Enum::kNone, false},
    {"TextureFactor", 60, Enum::kNone, false},
    {"Clipping", 136, Enum::kBool, false},
    {"Lighting", 137, Enum::kBool, false},
    {"Ambient", 139, Enum::kNone, false},
    {"FogVertexMode", 140, Enum::kFog, false},
    {"ColorVertex", 141, Enum::kBool, false},
    {"LocalViewer", 142, Enum::kBool, false},
    {"NormalizeNormals", 143, Enum::kBool, false},
    {"DiffuseMaterialSource", 145, Enum::kMaterialSource, false},
    {"SpecularMaterialSource", 146, Enum::kMaterialSource, false},
    {"AmbientMaterialSource", 147, Enum::kMaterialSource, false},
    {"EmissiveMaterialSource", 148, Enum::kMaterialSource, false},
    {"ClipPlaneEnable", 152, Enum::kNone, false},
    {"PointSize", 154, Enum::kNone, true},
    {"PointSize_Min", 155, Enum::kNone, true},
    {"PointSpriteEnable", 156, Enum::kBool, false},
    {"PointScaleEnable", 157, Enum::kBool, false},
    {"PointScale_A", 158, Enum::kNone, true},
    {"PointScale_B", 159, Enum::kNone, true},
    {"PointScale_C", 160, Enum::kNone, true},
    {"PointSize_Max", 166, Enum::kNone, true},
    {"ColorWriteEnable", 168, Enum::kNone, false},
    {"BlendOp", 171, Enum::kBlendOp, false},
    {"SlopeScaleDepthBias", 175, Enum::kNone, true},
    {"TwoSidedStencilMode", 185, Enum::kBool, false},
    {"CCW_StencilFail", 186, Enum::kStencilOp, false},
    {"CCW_StencilZFail", 187, Enum::kStencilOp, false},
    {"CCW_StencilPass", 188, Enum::kStencilOp, false},
    {"CCW_StencilFunc", 189, Enum::kCmp, false},
    {"DepthBias", 195, Enum::kNone, true},
    {"SeparateAlphaBlendEnable", 206, Enum::kBool, false},
    {"SrcBlendAlpha", 207, Enum::kBlend, false},
    {"DestBlendAlpha", 208, Enum::kBlend, false},
    {"BlendOpAlpha", 209, Enum::kBlendOp, false},
};

const StateName kStageStates[] = {
    {"ColorOp", 1, Enum::kTextureOp, false},     {"ColorArg1", 2, Enum::kTextureArg, false},
    {"ColorArg2", 3, Enum::kTextureArg, false},  {"AlphaOp", 4, Enum::kTextureOp, false},
    {"AlphaArg1", 5, Enum::kTextureArg, false},  {"AlphaArg2", 6, Enum::kTextureArg, false},
    {"TexCoordIndex", 11, Enum::kNone, false},   {"TextureTransformFlags", 24, Enum::kNone, false},
    {"ColorArg0", 26, Enum::kTextureArg, false}, {"AlphaArg0", 27, Enum::kTextureArg, false},
    {"ResultArg", 28, Enum::kTextureArg, false}, {"Constant", 32, Enum::kNone, false},
};

// The one table that is used in both places: inside sampler_state blocks and directly in a pass,
// where the index in brackets is kept. In a pass, MinFilter[1] = Linear gives index 1, number 6
// and value 2.
const StateName kSamplerStates[] = {
    {"AddressU", 1, Enum::kAddress, false}, {"AddressV", 2, Enum::kAddress, false},
    {"AddressW", 3, Enum::kAddress, false}, {"BorderColor", 4, Enum::kNone, false},
    {"MagFilter", 5, Enum::kFilter, false}, {"MinFilter", 6, Enum::kFilter, false},
    {"MipFilter", 7, Enum::kFilter, false}, {"MipMapLodBias", 8, Enum::kNone, true},
    {"MaxMipLevel", 9, Enum::kNone, false}, {"MaxAnisotropy", 10, Enum::kNone, false},
};

template <size_t N>
const StateName* FindState(const StateName (&table)[N], std::string_view name) {
  // A linear search where the first match wins. The array is taken by reference so that its length
  // is part of the type and the loop needs no end marker.
  for (const StateName& s : table)
    if (EqualNoCase(s.name, name)) return &s;
  return nullptr;
}

// ---- Lexer --------------------------------------------------------------------------

enum class Tok : uint8_t { kEnd, kIdent, kNumber, kString, kPunct };

// A token does not own its text: the view points into the source, which must outlive it. The
// offsets begin and end count from the start of the source, so the parser can use them to blank
// the same range in its copy. A string token keeps its quotes in text, so comparing text with a
// keyword cannot match a quoted word.
struct Token {
  Tok kind = Tok::kEnd;
  std::string_view text;
  size_t begin = 0, end = 0;
  uint32_t line = 1, column = 1;
  // Punctuation comes as one character per token, so a single character is enough to test for it;
  // a pair such as "<=" arrives as two tokens.
  bool is(char c) const { return kind == Tok::kPunct && text.size() == 1 && text[0] == c; }
  // Ignores case, unlike the direct comparisons of text in the parser: "Technique" and "PASS" are
  // accepted as keywords, while "struct", "compile" and "asm" must be in lower case.
  bool word(std::string_view w) const { return kind == Tok::kIdent && EqualNoCase(text, w); }
};

// Splits the source into tokens on demand, dropping white space, comments and preprocessor lines.
// It works on a length, not on a terminator, and after the end it keeps returning kEnd tokens, so
// asking for one token too many does no harm.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : t_(text) {}
  Token Next();
  size_t pos() const { return p_; }
  // Moves to offset (for raw blocks); line and column follow.
  void Seek(size_t offset) {
    while (p_ < offset && p_ < t_.size()) Advance();
  }
  std::string_view text() const { return t_; }
  uint32_t line() const { return line_; }
  uint32_t column() const { return col_; }

 private:
  // The one place where the position moves, which keeps line and column in step with it. The
  // caller must make sure that p_ is inside the text. Columns count bytes, so a tab is one column.
  void Advance() {
    if (t_[p_] == '\n') {
      ++line_;
      col_ = 1;
    } else {
      ++col_;
    }
    ++p_;
  }
  std::string_view t_;
  size_t p_ = 0;
  uint32_t line_ = 1, col_ = 1;
  bool lineStart_ = true;
};

Token Lexer::Next() {
  // Skips whatever is not a token. One kind of skipped text may follow another, so each skip
  // starts the loop again until none applies.
  for (;;) {
    while (p_ < t_.size() &&
           (t_[p_] == ' ' || t_[p_] == '\t' || t_[p_] == '\r' || t_[p_] == '\n' || t_[p_] == '\f' || t_[p_] == '\v')) {
      // A '#' opens a preprocessor line only when no token came before it on its line; elsewhere
      // it is ordinary punctuation. White space and comments before it do not count, since the
      // flag is cleared only once a token is about to be read.
      if (t_[p_] == '\n') lineStart_ = true;
      Advance();
    }
    if (p_ + 1 < t_.size() && t_[p_] == '/' && t_[p_ + 1] == '/') {
      while (p_ < t_.size() && t_[p_] != '\n') Advance();
      continue;
    }
    if (p_ + 1 < t_.size() && t_[p_] == '/' && t_[p_ + 1] == '*') {
      Advance();
      Advance();
      while (p_ < t_.size() && !(t_[p_] == '*' && p_ + 1 < t_.size() && t_[p_ + 1] == '/')) Advance();
      if (p_ < t_.size()) {
        Advance();
        Advance();
      }
      continue;
    }
    // Preprocessor lines belong to the shader compiler.
    if (p_ < t_.size() && t_[p_] == '#' && lineStart_) {
      while (p_ < t_.size() && t_[p_] != '\n') {
        // A backslash directly before the newline continues the directive. This call steps over
        // the backslash and the next one over the newline, so the loop goes on into the following
        // line instead of stopping there.
        if (t_[p_] == '\\' && p_ + 1 < t_.size() && t_[p_ + 1] == '\n') Advance();
        Advance();
      }
      continue;
    }
    break;
  }
  lineStart_ = false;
  Token k;
  k.begin = p_;
  k.line = line_;
  k.column = col_;
  if (p_ >= t_.size()) {
    k.end = p_;
    return k;
  }
  const char c = t_[p_];
  auto identChar = [](char x) {
    return (x >= 'a' && x <= 'z') || (x >= 'A' && x <= 'Z') || (x >= '0' && x <= '9') || x == '_';
  };
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
    k.kind = Tok::kIdent;
    while (p_ < t_.size() && identChar(t_[p_])) Advance();
  } else if ((c >= '0' && c <= '9') || (c == '.' && p_ + 1 < t_.size() && t_[p_ + 1] >= '0' && t_[p_ + 1] <= '9')) {
    k.kind = Tok::kNumber;
    // Takes the longest run that can be part of a number, such as 1.5f or 1e-3, and leaves it to
    // the parser to judge whether it is well formed. A sign belongs to the number only directly
    // after an e, so 1-3 is three tokens. The first character is a digit or a point and passes the
    // earlier tests, so t_[p_ - 1] is read from the second character on.
    while (p_ < t_.size() && (identChar(t_[p_]) || t_[p_] == '.' ||
                              ((t_[p_] == '+' || t_[p_] == '-') && (t_[p_ - 1] == 'e' || t_[p_ - 1] == 'E'))))
      Advance();
  } else if (c == '"') {
    k.kind = Tok::kString;
    Advance();
    while (p_ < t_.size() && t_[p_] != '"' && t_[p_] != '\n') {
      // Steps over the backslash so that the character after it is passed too; an escaped quote
      // therefore does not end the string. The escapes are resolved later, in ParseInitialiser.
      if (t_[p_] == '\\' && p_ + 1 < t_.size() && t_[p_ + 1] != '\n') Advance();
      Advance();
    }
    if (p_ < t_.size() && t_[p_] == '"')
      Advance();
    else
      k.kind = Tok::kEnd, k.text = "\"";  // unterminated
  } else {
    k.kind = Tok::kPunct;
    Advance();
  }
  k.end = p_;
  if (k.text.empty()) k.text = t_.substr(k.begin, k.end - k.begin);
  return k;
}

// ---- Parser -------------------------------------------------------------------------

struct ParseError {};

// The numbers printed after the X in messages: kSyntax appears as "error X3000".
enum Code : uint32_t {
  kSyntax = 3000,
  kRedefinition = 3003,
  kUndeclared = 3004,
  kMismatch = 3017,
  kBadState = 3049,
  kTooLarge = 3059,
  kBadProfile = 3505,
  kUnsupported = 3539,
};

// A recursive descent parser with one token of lookahead in tok_. It fills the document and edits
// blank_, a copy of the source that becomes the HLSL text for the shader compiler. While parsing,
// blank_ keeps the length of the source so that token offsets fit both. Run moves blank_ out at
// the end, so a parser is good for one run.
class Parser {
 public:
  Parser(std::string_view text, std::string_view name, FxDocument* doc)
      : lex_(text), name_(name), doc_(doc), blank_(text) {
    Advance();
  }
  void Run();
  std::string errors;

 private:
  // The lexer's position is always directly after tok_, because no further token is read ahead.
  // The raw reading of asm blocks relies on this.
  void Advance() { tok_ = lex_.Next(); }
  [[noreturn]] void Fail(const Token& at, uint32_t code, const std::string& message);
  void Expect(char c) {
    if (!tok_.is(c)) Fail(tok_, kSyntax, std::string("syntax error: expected '") + c + "'" + Found());
    Advance();
  }
  std::string Found() const {
    if (tok_.kind == Tok::kEnd) return " at end of file";
    return " near '" + std::string(tok_.text) + "'";
  }
  std::string Identifier(const char* what) {
    if (tok_.kind != Tok::kIdent) Fail(tok_, kSyntax, std::string("syntax error: expected ") + what + Found());
    std::string s(tok_.text);
    Advance();
    return s;
  }
  // Overwrites a range with spaces but keeps the newlines and the length. Lines and columns of the
  // remaining HLSL stay those of the source, and offsets of later tokens stay usable.
  void Blank(size_t from, size_t to) {
    for (size_t i = from; i < to && i < blank_.size(); ++i)
      if (blank_[i] != '\n') blank_[i] = ' ';
  }
  void SkipBalanced(char open, char close);
  bool ParseType(FxParameter* p);
  void ParseDeclaration();
  void ParseAnnotations(std::vector<FxParameter>* out);
  void ParseInitialiser(FxParameter* p);
  void ParseValues(std::vector<double>* out, int depth);
  double ParseExpression(int depth);
  double ParseTerm(int depth);
  double ParseUnary(int depth);
  void ParseSamplerState(FxParameter* p);
  void ParseTechnique();
  void ParseAssignment(std::vector<FxState>* out, bool inSampler);
  int ParseShaderValue(bool pixel);
  // Finds parameters declared so far, so a state can refer only to a parameter that stands before
  // it in the text. Case matters here, unlike in the lookups of state names. The result indexes
  // doc_->parameters, and -1 means none.
  int FindParameter(std::string_view name) const {
    for (size_t i = 0; i < doc_->parameters.size(); ++i)
      if (doc_->parameters[i].name == name) return static_cast<int>(i);
    return -1;
  }
  void StoreValues(FxParameter* p, const std::vector<double>& v, const Token& at);

  Lexer lex_;
  std::string_view name_;
  FxDocument* doc_;
  std::string blank_;
  Token tok_;
  std::set<std::string> structs_;
  uint64_t declaredWords_ = 0;  // numeric words of the declarations so far
  // A replacement of length characters at offset at in blank_. It is recorded during parsing and
  // carried out at the end of Run, because the new text may differ in length and would shift the
  // offsets of later tokens.
  struct Rewrite {
    size_t at, length;
    std::string text;
  };
  std::vector<Rewrite> typeRewrites_;
};

// Does not return: it adds the message and throws, and ParseEffect catches. The first error
// therefore ends the parse, and callers need no code after a failed check.
void Parser::Fail(const Token& at, uint32_t code, const std::string& message) {
  errors += std::string(name_) + "(" + std::to_string(at.line) + "," + std::to_string(at.column) + "): error X" +
            std::to_string(code) + ": " + message + "\n";
  throw ParseError{};
}

// Skips from the opening token to its partner and leaves tok_ on the token after it. Only this one
// pair is counted, and pairs inside comments or strings do not count because the lexer has already
// dealt with them. The start is kept so that a missing partner is reported where the pair opens,
// not at the end of the file. Depth is a counter, not recursion, so it needs no limit.
void Parser::SkipBalanced(char open, char close) {
  const Token start = tok_;
  Expect(open);
  int depth = 1;
  while (depth > 0) {
    if (tok_.kind == Tok::kEnd) Fail(start, kSyntax, std::string("syntax error: unmatched '") + open + "'");
    if (tok_.is(open))
      ++depth;
    else if (tok_.is(close))
      --depth;
    Advance();
  }
}

// Scalar, vector and matrix types, strings, textures, samplers, shaders and
// structs declared earlier.
bool Parser::ParseType(FxParameter* p) {
  // When the token is not a type, the function returns false without having consumed anything, so
  // the caller can try another reading or report that token. A type that starts well and then
  // breaks, such as vector<float,9>, is an error instead.
  if (tok_.kind != Tok::kIdent) return false;
  const std::string_view t = tok_.text;
  static const struct {
    const char* name;
    uint32_t type;
  } kObjects[] = {{"string", kTypeString},
                  {"texture", kTypeTexture},
                  {"texture1D", kTypeTexture1D},
                  {"texture2D", kTypeTexture2D},
                  {"texture3D", kTypeTexture3D},
                  {"textureCUBE", kTypeTextureCube},
                  {"sampler", kTypeSampler},
                  {"sampler1D", kTypeSampler1D},
                  {"sampler2D", kTypeSampler2D},
                  {"sampler3D", kTypeSampler3D},
                  {"samplerCUBE", kTypeSamplerCube},
                  {"pixelshader", kTypePixelShader},
                  {"vertexshader", kTypeVertexShader}};
  for (const auto& o : kObjects) {
    if (EqualNoCase(t, o.name)) {
      p->cls = kClassObject;
      p->type = o.type;
      p->rows = p->columns = 1;
      Advance();
      return true;
    }
  }
  // A structure type gets only its class; its members are not recorded, so rows and columns are
  // set to 1 as for an object.
  if (structs_.count(std::string(t))) {
    p->cls = kClassStruct;
    p->type = kTypeVoid;
    p->rows = p->columns = 1;
    Advance();
    return true;
  }
  static const struct {
    const char* name;
    uint32_t type;
  } kScalars[] = {{"bool", kTypeBool},  {"int", kTypeInt},     {"uint", kTypeInt},    {"dword", kTypeInt},
                  {"half", kTypeFloat}, {"float", kTypeFloat}, {"double", kTypeFloat}};
  if (t == "vector" || t == "matrix") {
    const bool matrix = t == "matrix";
    Advance();
    // Defaults for the short forms: "vector" alone is one row of four floats and "matrix" alone is
    // 4 by 4 floats. With arguments, vector<float,3> gives 1 row and 3 columns, and
    // matrix<float,3,4> gives 3 rows and 4 columns.
    p->type = kTypeFloat;
    p->rows = p->columns = 4;
    p->cls = matrix ? kClassMatrixRows : kClassVector;
    if (!tok_.is('<')) {
      if (!matrix) p->rows = 1;
      return true;
    }
    Advance();
    bool found = false;
    for (const auto& s : kScalars)
      if (tok_.text == s.name) p->type = s.type, found = true;
    if (!found) Fail(tok_, kSyntax, "syntax error: expected a scalar type" + Found());
    Advance();
    auto dim = [&]() {
      Expect(',');
      uint32_t n = 0;
      if (tok_.kind != Tok::kNumber ||
          std::from_chars(tok_.text.data(), tok_.text.data() + tok_.text.size(), n).ec != std::errc() || n < 1 || n > 4)
        Fail(tok_, kSyntax, "syntax error: expected a dimension 1 to 4" + Found());
      Advance();
      return n;
    };
    if (matrix) {
      p->rows = dim();
      p->columns = dim();
    } else {
      p->rows = 1;
      p->columns = dim();
    }
    Expect('>');
    return true;
  }
  for (const auto& s : kScalars) {
    const size_t n = std::strlen(s.name);
    // Splits names such as float4x3 into a scalar type and a size. "float" leaves "4x3", which
    // gives 4 rows and 3 columns; "half3" leaves "3", a vector of 1 row and 3 columns. A remainder
    // of another shape, as in "interval" after "int", goes on to the next scalar, so such a word
    // ends up as no type at all.
    if (t.size() < n || t.substr(0, n) != s.name) continue;
    const std::string_view rest = t.substr(n);
    auto digit = [](char c) { return c >= '1' && c <= '4'; };
    if (rest.empty()) {
      p->cls = kClassScalar, p->rows = p->columns = 1;
    } else if (rest.size() == 1 && digit(rest[0])) {
      p->cls = kClassVector, p->rows = 1, p->columns = static_cast<uint32_t>(rest[0] - '0');
    } else if (rest.size() == 3 && digit(rest[0]) && rest[1] == 'x' && digit(rest[2])) {
      p->cls = kClassMatrixRows;
      p->rows = static_cast<uint32_t>(rest[0] - '0');
      p->columns = static_cast<uint32_t>(rest[2] - '0');
    } else {
      continue;
    }
    p->type = s.type;
    Advance();
    return true;
  }
  return false;
}

void Parser::Run() {
  while (tok_.kind != Tok::kEnd) {
    if (tok_.is(';')) {
      Advance();
    } else if (tok_.word("technique") || tok_.word("technique9")) {
      ParseTechnique();
    } else if (tok_.text == "struct") {
      Advance();
      // Only the name is kept, so that later declarations can use the type. The body stays in the
      // HLSL text, where the shader compiler reads it.
      structs_.insert(Identifier("a structure name"));
      if (tok_.is('{')) SkipBalanced('{', '}');
    } else if (tok_.text == "typedef" || tok_.text == "cbuffer") {
      Fail(tok_, kUnsupported, "'" + std::string(tok_.text) + "' is not supported in effect files");
    } else {
      ParseDeclaration();
    }
  }
  // The rewrites were recorded in the order of the text and are applied from the last to the
  // first, so a replacement that changes the length does not move the places still to be replaced.
  for (auto it = typeRewrites_.rbegin(); it != typeRewrites_.rend(); ++it) blank_.replace(it->at, it->length, it->text);
  doc_->hlsl = std::move(blank_);
}

void Parser::ParseDeclaration() {
  const Token start = tok_;
  bool isStatic = false;
  bool columnMajor = false, rowMajor = false;
  static const char* kModifiers[] = {"uniform", "const",  "extern",    "shared",      "volatile",
                                     "inline",  "static", "row_major", "column_major"};
  // Repeats until a whole pass over the list finds nothing, so modifiers may come in any order.
  for (;;) {
    bool any = false;
    for (const char* m : kModifiers) {
      if (tok_.text == m && tok_.kind == Tok::kIdent) {
        if (tok_.text == "static") isStatic = true;
        if (tok_.text == "row_major") rowMajor = true;
        if (tok_.text == "column_major") columnMajor = true;
        Advance();
        any = true;
      }
    }
    if (!any) break;
  }
  FxParameter base;
  base.line = start.line;
  const Token typeTok = tok_;
  if (tok_.text == "void" && tok_.kind == Tok::kIdent) {
    Advance();
  } else if (!ParseType(&base)) {
    if (tok_.kind == Tok::kIdent) Fail(tok_, kUndeclared, "unrecognized identifier '" + std::string(tok_.text) + "'");
    Fail(tok_, kSyntax, "syntax error: unexpected token" + Found());
  }
  // Matrices are packed by columns unless declared row_major, as the
  // shader compiler packs them.
  (void)columnMajor;
  if (!rowMajor && base.cls == kClassMatrixRows) base.cls = kClassMatrixColumns;
  // Integer and bool globals live in float registers, as in the shader
  // models effects are written for: the compiler sees them as floats.
  if (!isStatic && (base.type == kTypeInt || base.type == kTypeBool) && base.cls != kClassObject) {
    // Only the scalar part of the name changes and the size is kept: "int4" becomes "float4" and
    // "bool" becomes "float". The parameter itself keeps its integer or bool type in the document,
    // and its values are still stored as such. Statics are left alone because they are not set
    // from outside.
    std::string_view t = typeTok.text;
    for (const char* n : {"bool", "uint", "int", "dword"}) {
      if (t.rfind(n, 0) == 0) {
        typeRewrites_.push_back({typeTok.begin, t.size(), "float" + std::string(t.substr(std::strlen(n)))});
        break;
      }
    }
  }
  // One turn per name in a list such as "float a, b[3];". Each starts from a copy of base, so
  // size, semantic and annotations of one name do not carry over to the next.
  for (;;) {
    const Token nameTok = tok_;
    FxParameter p = base;
    p.name = Identifier("a name");
    if (tok_.is('(')) {
      // A function: the shader compiler's alone.
      SkipBalanced('(', ')');
      if (tok_.is(':')) {
        Advance();
        Identifier("a semantic");
      }
      // A prototype ends with a semicolon and is not counted; functions counts bodies.
      if (tok_.is(';')) {
        Advance();
      } else {
        SkipBalanced('{', '}');
        ++doc_->functions;
      }
      return;
    }
    if (tok_.is('[')) {
      Advance();
      uint32_t n = 0;
      if (tok_.kind != Tok::kNumber ||
          std::from_chars(tok_.text.data(), tok_.text.data() + tok_.text.size(), n).ec != std::errc() || n == 0)
        Fail(tok_, kSyntax, "syntax error: expected an array size" + Found());
      if (n > kMaxElements) Fail(tok_, kTooLarge, "array dimension is too large");
      p.elements = n;
      Advance();
      Expect(']');
    }
    // A float4x4 array of 65536 elements has 16 * 65536 = 1048576 words, exactly the limit, and
    // still passes. The product is formed in 64 bits before it is compared.
    if (static_cast<uint64_t>(p.rows) * p.columns * (p.elements ? p.elements : 1) > kMaxWords)
      Fail(nameTok, kTooLarge, "'" + p.name + "' is too large");
    // Static values count too: their initialisers are stored while parsed.
    if (p.cls != kClassObject && p.cls != kClassStruct) {
      declaredWords_ += p.Count();
      if (declaredWords_ > kMaxEffectWords)
        Fail(nameTok, kTooLarge, "'" + p.name + "' makes the effect's parameters too large");
    }
    // Several of these may follow one another, as in ": COLOR : register(c0)". The last semantic
    // wins. Register bindings are only skipped: they stay in the HLSL text unless the whole
    // declaration is blanked below.
    while (tok_.is(':')) {
      Advance();
      if (tok_.text == "register" || tok_.text == "packoffset") {
        Advance();
        SkipBalanced('(', ')');
      } else {
        p.semantic = Identifier("a semantic");
      }
    }
    const bool object = p.cls == kClassObject;
    // The range test relies on the sampler types being numbered in one run from kTypeSampler to
    // kTypeSamplerCube. Samplers are treated apart from other objects because the shader code
    // reads through them, so their declaration must survive in the HLSL text.
    const bool sampler = object && p.type >= kTypeSampler && p.type <= kTypeSamplerCube;
    const bool blankAll = object && !sampler;  // textures, strings, shaders: not for the compiler
    if (tok_.is('<')) {
      const size_t from = tok_.begin;
      ParseAnnotations(&p.annotations);
      // By now tok_ is the first token after the closing '>', so the blanked range covers the
      // whole annotation block.
      Blank(from, tok_.begin);
    }
    if (tok_.is('=')) {
      const size_t from = tok_.begin;
      Advance();
      ParseInitialiser(&p);
      // A sampler loses its "= sampler_state { ... }" part and keeps the rest, leaving "sampler2D
      // s ;". Initialisers of numeric variables stay in the text.
      if (object) Blank(from, tok_.begin);
    }
    // A static variable is parsed and checked like the others but gives no parameter, so it cannot
    // be found or set by name.
    if (!isStatic) {
      if (FindParameter(p.name) >= 0) Fail(nameTok, kRedefinition, "redefinition of '" + p.name + "'");
      // A numeric parameter without an initialiser starts as zeros, so its data has Count() words
      // from the beginning. Objects and structures are left without this filling.
      if (p.data.empty() && p.cls != kClassObject && p.cls != kClassStruct) p.data.assign(p.Count(), 0);
      doc_->parameters.push_back(std::move(p));
    }
    if (tok_.is(',')) {
      if (blankAll) Fail(tok_, kUnsupported, "declare one object at a time");
      Advance();
      continue;
    }
    // Taken before Expect, which replaces tok_ by the token after the semicolon; the blanked range
    // has to include the semicolon itself.
    const size_t end = tok_.end;
    Expect(';');
    if (blankAll) Blank(start.begin, end);
    return;
  }
}

// Reads "< type name = value; ... >" with tok_ on the '<'. Unlike parameters, annotations must
// have a value. Names must differ within one block, case included. A missing '>' is caught because
// the end of the file is not a type.
void Parser::ParseAnnotations(std::vector<FxParameter>* out) {
  Expect('<');
  while (!tok_.is('>')) {
    FxParameter a;
    a.line = tok_.line;
    if (!ParseType(&a)) Fail(tok_, kSyntax, "syntax error: expected an annotation type" + Found());
    a.name = Identifier("an annotation name");
    for (const FxParameter& other : *out)
      if (other.name == a.name) Fail(tok_, kRedefinition, "redefinition of annotation '" + a.name + "'");
    Expect('=');
    ParseInitialiser(&a);
    if (a.data.empty() && a.cls != kClassObject) a.data.assign(a.Count(), 0);
    Expect(';');
    out->push_back(std::move(a));
  }
  Advance();
}

// Turns the parsed numbers into the 32-bit words of the parameter. The number of values must equal
// Count(), with one exception: a single value fills all of them. So "float4 c = 1" stores
// 0x3F800000 four times, while "float4 c = {1, 2, 3}" is a mismatch.
void Parser::StoreValues(FxParameter* p, const std::vector<double>& v, const Token& at) {
  const size_t count = p->Count();
  if (v.size() != count && v.size() != 1)
    Fail(at, kMismatch, "initializer does not match the type of '" + p->name + "'");
  p->data.resize(count);
  for (size_t i = 0; i < count; ++i) {
    // Integers are clamped to the range of int32_t before the cast, since casting a larger double
    // is undefined, and the cast drops the fraction: 2.7 becomes 2 and 5000000000 becomes
    // 2147483647. For bool, anything but zero is 1, so 0.5 counts as true.
    const double x = v.size() == 1 ? v[0] : v[i];
    if (p->type == kTypeFloat)
      p->data[i] = FloatBits(x);
    else if (p->type == kTypeBool)
      p->data[i] = x != 0.0 ? 1u : 0u;
    else
      p->data[i] = static_cast<uint32_t>(static_cast<int32_t>(std::fmax(std::fmin(x, 2147483647.0), -2147483648.0)));
  }
}

void Parser::ParseInitialiser(FxParameter* p) {
  const Token at = tok_;
  if (p->cls == kClassObject) {
    if (p->type == kTypeString) {
      if (tok_.kind != Tok::kString) Fail(tok_, kMismatch, "a string is expected for '" + p->name + "'");
      // Cutting one character at both ends is valid because the lexer gives kString only to
      // strings that have both quotes.
      const std::string_view raw = tok_.text.substr(1, tok_.text.size() - 2);
      std::string s;
      for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size()) {
          const char e = raw[++i];
          // Only \n and \t have a meaning of their own. After any other backslash the next
          // character stands for itself, so a doubled backslash gives one and an escaped quote
          // gives a quote.
          s += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        } else {
          s += raw[i];
        }
      }
      p->text = std::move(s);
      Advance();
      return;
    }
    if (p->type >= kTypeSampler && p->type <= kTypeSamplerCube) {
      if (tok_.text != "sampler_state") Fail(tok_, kSyntax, "syntax error: expected sampler_state" + Found());
      Advance();
      ParseSamplerState(p);
      return;
    }
    if (p->type == kTypeVertexShader || p->type == kTypePixelShader) {
      // Stores the index of the shader in doc_->shaders, not the shader itself. NULL gives -1,
      // kept here as 0xFFFFFFFF; ParseAssignment casts it back to -1 when a pass refers to the
      // parameter.
      p->data.assign(1, static_cast<uint32_t>(ParseShaderValue(p->type == kTypePixelShader)));
      return;
    }
    Fail(tok_, kMismatch, "'" + p->name + "' cannot be initialized");
  }
  if (p->cls == kClassStruct) Fail(tok_, kUnsupported, "structure parameters cannot be initialized");
  std::vector<double> values;
  ParseValues(&values, 0);
  StoreValues(p, values, at);
}

// A flat list of numbers: expressions, { lists } and constructors such as
// float4(...), nested.
void Parser::ParseValues(std::vector<double>* out, int depth) {
  if (depth > kMaxDepth) Fail(tok_, kSyntax, "initializer nests too deeply");
  // Tested before each value is added, so a huge list is stopped while it is being read and not
  // only when StoreValues compares the counts.
  if (out->size() > kMaxWords) Fail(tok_, kTooLarge, "initializer is too large");
  if (tok_.is('{')) {
    Advance();
    // Nested lists are flattened: {{1, 2}, {3, 4}} gives 1, 2, 3, 4. A comma before the closing
    // brace is accepted, because the loop looks for '}' again after each comma.
    while (!tok_.is('}')) {
      ParseValues(out, depth + 1);
      if (!tok_.is(',')) break;
      Advance();
    }
    Expect('}');
    return;
  }
  // The type of a constructor is read into a throwaway parameter just to step over its name; the
  // values between the parentheses go to the same flat list. ParseType consumes nothing when the
  // word is no type, so the token is still there for ParseExpression.
  FxParameter type;
  if (tok_.kind == Tok::kIdent && tok_.text != "true" && tok_.text != "false" && ParseType(&type)) {
    Expect('(');
    while (!tok_.is(')')) {
      ParseValues(out, depth + 1);
      if (!tok_.is(',')) break;
      Advance();
    }
    Expect(')');
    return;
  }
  out->push_back(ParseExpression(depth + 1));
}

// Sums and differences are worked out from left to right, so 8 - 3 - 2 is 3. The loop stops at the
// first token that is neither sign, such as a comma or semicolon, and leaves it to the caller.
double Parser::ParseExpression(int depth) {
  double v = ParseTerm(depth);
  while (tok_.is('+') || tok_.is('-')) {
    const bool plus = tok_.is('+');
    Advance();
    const double r = ParseTerm(depth);
    v = plus ? v + r : v - r;
  }
  return v;
}

// Binds tighter than ParseExpression, which calls it for each operand. The arithmetic is in
// doubles whatever the target type, so 7 / 2 is 3.5 and becomes 3 only when stored in an int.
// Division by zero gives 0, so no infinity arises from it.
double Parser::ParseTerm(int depth) {
  double v = ParseUnary(depth);
  while (tok_.is('*') || tok_.is('/')) {
    const bool times = tok_.is('*');
    Advance();
    const double r = ParseUnary(depth);
    v = times ? v * r : (r != 0.0 ? v / r : 0.0);
  }
  return v;
}

// Signs and parentheses recurse with a greater depth, and ParseValues passes its own depth on, so
// lists and expressions share one limit. Without it a long run of '-' or '(' could use up the
// stack.
double Parser::ParseUnary(int depth) {
  if (depth > kMaxDepth) Fail(tok_, kSyntax, "expression nests too deeply");
  if (tok_.is('-')) {
    Advance();
    return -ParseUnary(depth + 1);
  }
  if (tok_.is('+')) {
    Advance();
    return ParseUnary(depth + 1);
  }
  if (tok_.is('(')) {
    Advance();
    const double v = ParseExpression(depth + 1);
    Expect(')');
    return v;
  }
  if (tok_.word("true") || tok_.word("false")) {
    const double v = tok_.word("true") ? 1.0 : 0.0;
    Advance();
    return v;
  }
  if (tok_.kind == Tok::kNumber) {
    std::string_view t = tok_.text;
    while (!t.empty() && (t.back() == 'f' || t.back() == 'F' || t.back() == 'h' || t.back() == 'H' || t.back() == 'u' ||
                          t.back() == 'U' || t.back() == 'l' || t.back() == 'L'))
      t.remove_suffix(1);
    // A number must be used up completely. The lexer takes 1.2.3 as one token; from_chars stops
    // after 1.2, and the rest makes it an error.
    double v = 0.0;
    uint64_t hex = 0;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
      if (std::from_chars(t.data() + 2, t.data() + t.size(), hex, 16).ptr != t.data() + t.size())
        Fail(tok_, kSyntax, "syntax error: bad number '" + std::string(tok_.text) + "'");
      v = static_cast<double>(hex);
    } else if (std::from_chars(t.data(), t.data() + t.size(), v).ptr != t.data() + t.size()) {
      Fail(tok_, kSyntax, "syntax error: bad number '" + std::string(tok_.text) + "'");
    }
    Advance();
    return v;
  }
  Fail(tok_, kSyntax, "syntax error: expected a value" + Found());
}

void Parser::ParseSamplerState(FxParameter* p) {
  Expect('{');
  while (!tok_.is('}')) {
    if (tok_.kind == Tok::kEnd) Fail(tok_, kSyntax, "syntax error: unmatched '{'");
    ParseAssignment(&p->sampler, true);
  }
  Advance();
}

// Reads one technique with its passes and then blanks all of it, from the keyword to the closing
// brace, since techniques are not HLSL. Shaders compiled inside it are added to doc_->shaders on
// the way.
void Parser::ParseTechnique() {
  const size_t from = tok_.begin;
  Advance();
  FxTechnique t;
  // Names are optional for techniques and passes. Two unnamed techniques are no redefinition, so
  // the comparison skips empty names.
  if (tok_.kind == Tok::kIdent) t.name = Identifier("a name");
  for (const FxTechnique& other : doc_->techniques)
    if (!t.name.empty() && other.name == t.name)
      Fail(tok_, kRedefinition, "redefinition of technique '" + t.name + "'");
  if (tok_.is('<')) ParseAnnotations(&t.annotations);
  Expect('{');
  while (!tok_.is('}')) {
    if (!tok_.word("pass")) Fail(tok_, kSyntax, "syntax error: expected 'pass'" + Found());
    Advance();
    FxPass pass;
    if (tok_.kind == Tok::kIdent) pass.name = Identifier("a name");
    if (tok_.is('<')) ParseAnnotations(&pass.annotations);
    Expect('{');
    while (!tok_.is('}')) {
      if (tok_.kind == Tok::kEnd) Fail(tok_, kSyntax, "syntax error: unmatched '{'");
      ParseAssignment(&pass.states, false);
    }
    Advance();
    t.passes.push_back(std::move(pass));
  }
  const size_t to = tok_.end;
  Advance();
  Blank(from, to);
  doc_->techniques.push_back(std::move(t));
}

// "compile profile entry(...)", "asm { ... }" or NULL; the shader's index
// (-1 for none).
int Parser::ParseShaderValue(bool pixel) {
  if (tok_.word("null")) {
    Advance();
    return -1;
  }
  FxShader s;
  s.pixel = pixel;
  s.line = tok_.line;
  s.column = tok_.column;
  if (tok_.text == "compile") {
    Advance();
    const Token profile = tok_;
    s.profile = Identifier("a shader profile");
    // The prefix ties the profile to the use: ps_2_0 is accepted for a pixel shader but is an
    // invalid profile for a vertex shader, although the version is in the list.
    const std::string want = pixel ? "ps_" : "vs_";
    static const char* kVersions[] = {"1_1", "1_2", "1_3", "1_4", "2_0", "2_a", "2_b", "2_x", "3_0"};
    bool known = false;
    for (const char* v : kVersions)
      if (s.profile == want + v) known = true;
    if (!known) Fail(profile, kBadProfile, "invalid profile '" + s.profile + "'");
    s.entry = Identifier("an entry function");
    if (tok_.is('(')) {
      Advance();
      if (!tok_.is(')')) Fail(tok_, kUnsupported, "entry functions take no uniform arguments here");
      Advance();
    }
  } else if (tok_.text == "asm") {
    Advance();
    if (!tok_.is('{')) Fail(tok_, kSyntax, "syntax error: expected '{'" + Found());
    // The assembly text is taken raw up to the closing brace.
    const size_t begin = tok_.end;
    const std::string_view all = lex_.text();
    const size_t close = all.find('}', begin);
    if (close == std::string_view::npos) Fail(tok_, kSyntax, "syntax error: unmatched '{'");
    s.assembly = true;
    s.text = std::string(all.substr(begin, close - begin));
    lex_.Seek(close + 1);
    Advance();
  } else {
    return -2;  // not a shader value: a reference, handled by the caller
  }
  // Each "compile" or "asm" adds a record of its own, even when an entry and profile were used
  // before. The index is stable because records are only added at the end.
  doc_->shaders.push_back(std::move(s));
  return static_cast<int>(doc_->shaders.size() - 1);
}

// Reads "Name[index] = value;" and adds one record. The name decides the kind, the kind decides
// what values are allowed, and the value is then a parameter reference, a word from the state's
// table or a number. With inSampler set, only Texture and the sampler states are known.
void Parser::ParseAssignment(std::vector<FxState>* out, bool inSampler) {
  const Token nameTok = tok_;
  const std::string name = Identifier("a state name");
  FxState st;
  st.line = nameTok.line;
  bool indexed = false;
  if (tok_.is('[')) {
    Advance();
    if (tok_.kind != Tok::kNumber ||
        std::from_chars(tok_.text.data(), tok_.text.data() + tok_.text.size(), st.index).ec != std::errc() ||
        st.index > 255)
      Fail(tok_, kSyntax, "syntax error: expected a state index" + Found());
    Advance();
    Expect(']');
    indexed = true;
  }
  Expect('=');
  Enum values = Enum::kNone;
  bool wantsReference = false;
  const StateName* found = nullptr;
  auto startsWith = [&](const char* prefix) {
    const size_t n = std::strlen(prefix);
    return name.size() >= n && EqualNoCase(std::string_view(name).substr(0, n), prefix);
  };
  if (!inSampler && (EqualNoCase(name, "VertexShader") || EqualNoCase(name, "PixelShader"))) {
    const bool pixel = EqualNoCase(name, "PixelShader");
    st.kind = pixel ? FxStateKind::kPixelShader : FxStateKind::kVertexShader;
    st.shader = ParseShaderValue(pixel);
    if (st.shader == -2) {
      // A shader parameter by reference: (vs) or <vs> or vs.
      const bool angle = tok_.is('<'), paren = tok_.is('(');
      if (angle || paren) Advance();
      const Token ref = tok_;
      const int i = FindParameter(Identifier("a shader"));
      if (i < 0 || doc_->parameters[static_cast<size_t>(i)].type != (pixel ? kTypePixelShader : kTypeVertexShader))
        Fail(ref, kUndeclared, "undeclared shader '" + std::string(ref.text) + "'");
      st.shader = static_cast<int>(doc_->parameters[static_cast<size_t>(i)].data[0]);
      if (angle) Expect('>');
      if (paren) Expect(')');
    }
    Expect(';');
    out->push_back(st);
    return;
  }
  if (EqualNoCase(name, "Texture")) {
    st.kind = FxStateKind::kTexture;
    wantsReference = true;
  } else if (!inSampler && EqualNoCase(name, "Sampler")) {
    st.kind = FxStateKind::kSamplerObject;
    wantsReference = true;
  } else if ((found = FindState(kSamplerStates, name)) != nullptr) {
    st.kind = FxStateKind::kSampler;
  } else if (inSampler) {
    Fail(nameTok, kBadState, "unknown sampler state '" + name + "'");
  } else if ((found = FindState(kStageStates, name)) != nullptr) {
    st.kind = FxStateKind::kTextureStage;
  } else if (startsWith("VertexShaderConstant") || startsWith("PixelShaderConstant")) {
    // Matched by prefix, so names with a suffix after "Constant" come here too. The tests for
    // VertexShader and PixelShader further up compare the whole name and let these through.
    st.kind = startsWith("Vertex") ? FxStateKind::kVertexConstant : FxStateKind::kPixelConstant;
    wantsReference = true;
  } else if (EqualNoCase(name, "WorldTransform") || EqualNoCase(name, "ViewTransform") ||
             EqualNoCase(name, "ProjectionTransform") || EqualNoCase(name, "TextureTransform")) {
    st.kind = FxStateKind::kTransform;
    st.number = EqualNoCase(name, "WorldTransform")        ? 256
                : EqualNoCase(name, "ViewTransform")       ? 2
                : EqualNoCase(name, "ProjectionTransform") ? 3
                                                           : 16;
    // World and texture transforms carry their index in the number: WorldTransform[2] becomes 256
    // + 2 = 258 and TextureTransform[1] becomes 16 + 1 = 17. The index is then reset so that it is
    // not applied twice.
    if (st.number == 256 || st.number == 16) st.number += st.index;
    st.index = 0;
    wantsReference = true;
  } else if ((found = FindState(kRenderStates, name)) != nullptr) {
    st.kind = FxStateKind::kRender;
    if (indexed && st.index != 0) Fail(nameTok, kBadState, "state '" + name + "' takes no index");
  } else {
    Fail(nameTok, kBadState, "unknown state '" + name + "'");
  }
  if (found) {
    st.number = found->number;
    st.isFloat = found->isFloat;
    values = found->values;
  }
  const bool angle = tok_.is('<');
  // A parenthesis opens a reference only where a parameter is required, as in "Texture = (tex)".
  // For other states it starts an expression, as in "AlphaRef = (1 + 2)". Angle brackets mean a
  // reference in both cases.
  const bool paren = tok_.is('(') && wantsReference;
  // A bare word that names a parameter is taken as a reference before the state's own words are
  // looked at. With a parameter called One, "SrcBlend = One" refers to it, whereas "SrcBlend =
  // one" is the blend value 2, because parameter names are compared with case.
  if (angle || paren || (tok_.kind == Tok::kIdent && FindParameter(tok_.text) >= 0)) {
    if (angle || paren) Advance();
    const Token ref = tok_;
    st.reference = FindParameter(Identifier("a parameter"));
    if (st.reference < 0) Fail(ref, kUndeclared, "undeclared identifier '" + std::string(ref.text) + "'");
    // The reference into the vector stays valid because no parameter is added while a state is
    // being read.
    const FxParameter& p = doc_->parameters[static_cast<size_t>(st.reference)];
    const bool texture = p.type >= kTypeTexture && p.type <= kTypeTextureCube;
    const bool sampler = p.type >= kTypeSampler && p.type <= kTypeSamplerCube;
    // Checks the fit while the position in the text is known: textures and samplers need an object
    // of their kind, transforms need a matrix, and render, stage and sampler states need a numeric
    // parameter. Only the index of the parameter is recorded, not its value.
    if ((st.kind == FxStateKind::kTexture && !texture) || (st.kind == FxStateKind::kSamplerObject && !sampler) ||
        (st.kind == FxStateKind::kTransform && p.cls != kClassMatrixRows && p.cls != kClassMatrixColumns) ||
        ((st.kind == FxStateKind::kRender || st.kind == FxStateKind::kTextureStage ||
          st.kind == FxStateKind::kSampler) &&
         (p.cls == kClassObject || p.cls == kClassStruct)))
      Fail(ref, kMismatch, "'" + p.name + "' does not fit state '" + name + "'");
    if (angle) Expect('>');
    if (paren) Expect(')');
  } else if (wantsReference) {
    // NULL is the only value besides a parameter for these states, and it leaves st.reference as
    // it was.
    if (!tok_.word("null")) Fail(tok_, kSyntax, "syntax error: expected a parameter" + Found());
    Advance();
  } else if (tok_.kind == Tok::kIdent && !tok_.word("true") && !tok_.word("false")) {
    bool known = false;
    for (const NamedValue& v : EnumValues(values)) {
      if (EqualNoCase(tok_.text, v.name)) {
        st.value = v.value;
        known = true;
      }
    }
    if (!known && values != Enum::kBool) {
      for (const NamedValue& v : EnumValues(Enum::kBool))
        if (EqualNoCase(tok_.text, v.name)) st.value = v.value, known = true;
    }
    if (!known) Fail(tok_, kUndeclared, "undeclared identifier '" + std::string(tok_.text) + "'");
    Advance();
  } else {
    // Numbers come here, and so do true and false, which ParseUnary turns into 1 and 0. A state
    // with a word table also takes a plain number, so "CullMode = 3" equals "CullMode = CCW"; the
    // number is not compared with the table.
    const double v = ParseExpression(0);
    // Integer states accept both signed and unsigned notation: the value is clamped to -2147483648
    // through 4294967295 and goes through int64_t, because casting a negative double straight to
    // uint32_t is undefined. So -1 becomes 0xFFFFFFFF. For a float state, -1 is stored as
    // 0xBF800000.
    st.value = st.isFloat
                   ? FloatBits(v)
                   : static_cast<uint32_t>(static_cast<int64_t>(std::fmax(std::fmin(v, 4294967295.0), -2147483648.0)));
  }
  Expect(';');
  out->push_back(st);
}

}  // namespace

// Folds only the letters A to Z, so the result does not depend on the locale; all other bytes must
// be equal.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Looks in the render states only, so a sampler or stage state is not found. number may be null
// for a mere test, and it is left as it was when the name is unknown.
bool FindRenderStateName(std::string_view name, uint32_t* number) {
  const StateName* s = FindState(kRenderStates, name);
  if (s && number) *number = s->number;
  return s != nullptr;
}

bool ParseEffect(std::string_view text, std::string_view sourceName, FxDocument* out, std::string* errors) {
  // Parsing fills a local document that is moved to *out at the very end, so after a failure *out
  // still has its old contents.
  FxDocument doc;
  Parser parser(text, sourceName, &doc);
  try {
    parser.Run();
  } catch (const ParseError&) {
    if (errors) *errors = parser.errors;
    return false;
  }
  // Looks at the whole text, so a NUL inside a comment or string, which the parser passes over, is
  // refused as well. The position given is always 1,1, not that of the byte.
  if (text.find('\0') != std::string_view::npos) {
    if (errors) *errors = std::string(sourceName) + "(1,1): error X3000: syntax error: the file holds a NUL byte\n";
    return false;
  }
  *out = std::move(doc);
  // On success old messages are removed, so a caller may reuse the same string for several
  // effects.
  if (errors) errors->clear();
  return true;
}

}  // namespace platform::gfxutil
