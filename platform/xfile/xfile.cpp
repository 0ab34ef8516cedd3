// X file reader: header, inflation of compressed bodies, the text and binary
// token readers, one parser over their tokens, reference resolution.
#include "platform/xfile/xfile.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <unordered_map>

#include "platform/os/os.h"

namespace platform::xfile {
namespace {

// Nesting limits: data objects inside data objects, and templates used as
// members of templates. Real files stay far below them; hostile ones would
// otherwise run the parser's recursion out of stack.
constexpr int kMaxObjectDepth = 128;
constexpr int kMaxTemplateDepth = 32;
// A walk over a document that follows every reference visits at most this
// many objects; references that fan out beyond it are refused.
constexpr uint64_t kMaxWalkSize = uint64_t{1} << 22;
// Nor does such a walk go deeper than this through children and references.
constexpr uint32_t kMaxWalkDepth = 256;

// One token vocabulary serves both readers, so the parser does not care which one ran. The text
// reader promotes only the word "template" to a keyword; type words and "array" reach the parser
// as Name. The kinds from Word to Array, and the angle brackets, come from binary files alone.
enum class Tok : uint8_t {
  Name,
  String,
  Integer,
  Float,
  GuidValue,
  OBrace,
  CBrace,
  OParen,
  CParen,
  OBracket,
  CBracket,
  OAngle,
  CAngle,
  Dot,
  Comma,
  Semicolon,
  Template,
  Word,
  Dword,
  FloatType,
  Double,
  Char,
  Uchar,
  Sword,
  Sdword,
  Void,
  Lpstr,
  Unicode,
  Cstring,
  Array,
};

// The kind decides which union member is valid: integer for Integer, real for Float, index for
// Name, String and GuidValue. Punctuation and keywords carry no value, and reading a member that
// the kind does not select gives nonsense.
struct Token {
  Tok kind;
  uint32_t position;  // byte offset in the body
  union {
    int64_t integer;
    double real;
    uint32_t index;  // into the text or GUID pool
  };
};

// Tokens hold indices into these pools rather than pointers, so the pools may grow while lexing.
// Name and String share texts, GuidValue uses guids. The parser keeps a reference to the whole
// stream, which must therefore outlive it.
struct TokenStream {
  std::vector<Token> tokens;
  std::vector<std::string> texts;
  std::vector<Guid> guids;
};

// Builds the value byte by byte, so neither the alignment of p nor the byte order of the host
// matters. The caller has checked that the bytes are there.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a fixed count of hex digits from a given place. The text must reach at least to at +
// digits, which ParseGuid makes sure of by checking the length first. On failure the value holds
// the digits read so far and must not be used.
bool HexField(std::string_view text, size_t at, size_t digits, uint64_t* value) {
  *value = 0;
  for (size_t i = 0; i < digits; ++i) {
    int d = HexDigit(text[at + i]);
    if (d < 0) return false;
    *value = (*value << 4) | static_cast<uint64_t>(d);
  }
  return true;
}

// NaN fails both comparisons and goes through the plain conversion, so it stays NaN.
float ToFloat(double v) {
  // A double beyond float range would be undefined to convert: it becomes
  // the infinity of its sign, as the float it stands for would be.
  if (v > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (v < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

// ---------------------------------------------------------------- inflation

// A compressed body: a 32-bit total size, then blocks of a 16-bit inflated
// size, a 16-bit stored size and that many bytes: "CK" and a raw deflate
// stream whose history is the previous block's inflated bytes.
bool InflateBody(const uint8_t* data, size_t size, std::vector<uint8_t>* out, std::string* error) {
  // Everything here works on the bytes after the 16-byte file header. Error messages add those 16
  // back, so that the positions they give are offsets in the file.
  if (size < 4) {
    *error = "compressed file ends before its size";
    return false;
  }
  const uint64_t declared = Le32(data);
  // Real models compress a few times over; a body that would inflate far
  // beyond that (deflate reaches 1000 to 1) is refused before it costs the
  // time and memory of reading it.
  const size_t limit = std::min<uint64_t>(kMaxInflatedSize, kInflatedSlack + uint64_t{kMaxInflation} * size);
  // Points at the next unread byte from here on. A stored block moves it by 4 for the block header
  // and then by the stored size, which includes the two bytes of "CK".
  size_t at = 4;
  z_stream stream{};
  // Negative window bits tell zlib to expect raw deflate data without a zlib header or checksum,
  // which is what follows "CK".
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
    *error = "the inflater could not be started";
    return false;
  }
  // From here on failures set this and break out of the loop instead of returning, because
  // inflateEnd has to run to release zlib's state.
  bool ok = true;
  // The history is kept as an offset and a length, not a pointer: growing the output for the next
  // block may move the buffer.
  size_t previousStart = 0, previousSize = 0;
  while (at < size) {
    if (size - at < 4) {
      *error = "compressed block header at byte " + std::to_string(at + 16) + " is cut short";
      ok = false;
      break;
    }
    const uint32_t inflated = Le16(data + at), stored = Le16(data + at + 2);
    at += 4;
    // The order of the tests matters: the stored size is known to be at least 2 and to fit in the
    // rest of the file before the two signature bytes are read.
    if (stored < 2 || stored > size - at || data[at] != 'C' || data[at + 1] != 'K') {
      *error = "compressed block at byte " + std::to_string(at + 12) + " is not a CK block inside the file";
      ok = false;
      break;
    }
    // Checked before the output grows, so the limit bounds the memory used and not just the final
    // result.
    if (out->size() + inflated > limit) {
      *error = "compressed file inflates beyond " + std::to_string(limit) + " bytes";
      ok = false;
      break;
    }
    // Each block is a complete deflate stream of its own, so the inflater starts afresh. The reset
    // also forgets the window, which is why the history is handed over again right after it. The
    // first block has none.
    inflateReset(&stream);
    if (previousSize > 0 &&
        inflateSetDictionary(&stream, out->data() + previousStart, static_cast<uInt>(previousSize)) != Z_OK) {
      *error = "compressed block history could not be set";
      ok = false;
      break;
    }
    // The dictionary must be set before this resize: zlib copies it into its own window, so the
    // old buffer may then move without harm.
    const size_t start = out->size();
    out->resize(start + inflated);
    stream.next_in = const_cast<Bytef*>(data + at + 2);
    stream.avail_in = stored - 2;
    stream.next_out = out->data() + start;
    stream.avail_out = inflated;
    // All input and all output space are offered at once, so one call must finish the block.
    // Requiring the end of the stream and no space left over makes the inflated size in the block
    // header exact: neither a shorter nor a longer result passes.
    const int result = inflate(&stream, Z_FINISH);
    if (result != Z_STREAM_END || stream.avail_out != 0) {
      *error = "compressed block at byte " + std::to_string(at + 12) + " does not inflate to its " +
               std::to_string(inflated) + " bytes";
      ok = false;
      break;
    }
    at += stored;
    // Deflate looks back 32768 bytes at most, so only the tail of a larger block is kept. A block
    // of 40000 bytes starting at offset 0 gives a start of 7232 and a size of 32768; one of 1000
    // bytes is kept whole.
    previousStart = start + (inflated > 32768 ? inflated - 32768 : 0);
    previousSize = start + inflated - previousStart;
  }
  inflateEnd(&stream);
  // The total counts the 16 header bytes; some writers leave them out.
  if (ok && declared != out->size() + 16 && declared != out->size()) {
    *error = "compressed file inflates to " + std::to_string(out->size()) + " bytes, not the " +
             std::to_string(declared) + " its header gives";
    ok = false;
  }
  return ok;
}

// ---------------------------------------------------------------- text tokens

bool IsWordChar(char c) {
  // Sign and dot belong to words because numbers are first collected as words and told apart
  // afterwards. A name may therefore contain '-' or '.' as well.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '+' || c == '.';
}

// Counts newlines from the start of the body, which is affordable because it is done only when a
// message is built. The position may be the body size, for errors at the end of the file.
std::string LineOf(const uint8_t* body, size_t size, size_t position) {
  const size_t end = std::min(position, size);
  return "line " + std::to_string(1 + std::count(body, body + end, '\n'));
}

// One pass that turns characters into tokens. Separators are kept as tokens, whitespace and
// comments vanish. Error positions are byte offsets here and become line numbers in the message.
bool LexText(const uint8_t* body, size_t size, TokenStream* out, std::string* error) {
  const char* s = reinterpret_cast<const char*>(body);
  size_t i = 0;
  auto fail = [&](size_t at, const std::string& what) {
    *error = LineOf(body, size, at) + ": " + what;
    return false;
  };
  // The returned reference is for filling in the value at once; the next push may move the tokens
  // and leave it dangling.
  auto push = [&](Tok kind, size_t at) -> Token& {
    Token t{};
    t.kind = kind;
    t.position = static_cast<uint32_t>(at);
    out->tokens.push_back(t);
    return out->tokens.back();
  };
  while (i < size) {
    const char c = s[i];
    // Zero bytes count as blanks, so padding at the end of a text file does no harm.
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v' || c == '\0') {
      ++i;
    } else if (c == '#' || (c == '/' && i + 1 < size && s[i + 1] == '/')) {
      while (i < size && s[i] != '\n') ++i;
    } else if (c == '{' || c == '}' || c == '(' || c == ')' || c == '[' || c == ']' || c == ',' || c == ';') {
      // The two tables run in step: the place of a character in the first is the place of its kind
      // in the second. A new mark must go into both, and into the condition above.
      static constexpr std::string_view kPunct = "{}()[],;";
      static constexpr Tok kKinds[] = {Tok::OBrace,   Tok::CBrace,   Tok::OParen, Tok::CParen,
                                       Tok::OBracket, Tok::CBracket, Tok::Comma,  Tok::Semicolon};
      push(kKinds[kPunct.find(c)], i);
      ++i;
    } else if (c == '<') {
      // The search covers 64 characters from the '<', so a stray one does not scan the rest of the
      // file. The result is relative to i and at least 1 when found, since the '<' itself is at 0;
      // the text between the brackets is close - 1 long.
      const size_t close = std::string_view(s + i, std::min<size_t>(size - i, 64)).find('>');
      Guid guid;
      if (close == std::string_view::npos) return fail(i, "a GUID has no closing '>'");
      std::string_view inner(s + i + 1, close - 1);
      while (!inner.empty() && (inner.front() == ' ' || inner.front() == '\t')) inner.remove_prefix(1);
      while (!inner.empty() && (inner.back() == ' ' || inner.back() == '\t')) inner.remove_suffix(1);
      if (!ParseGuid(inner, &guid)) return fail(i, "'" + std::string(inner) + "' is not a GUID");
      // The index is the pool's size before the GUID is added, so it must be taken first. The text
      // pool is used the same way below.
      push(Tok::GuidValue, i).index = static_cast<uint32_t>(out->guids.size());
      out->guids.push_back(guid);
      i += close + 1;
    } else if (c == '"') {
      // A string runs to the next quote. There are no escape sequences, so a backslash is an
      // ordinary character, and the string may span lines.
      const void* close = std::memchr(s + i + 1, '"', size - i - 1);
      if (close == nullptr) return fail(i, "a string has no closing quote");
      const size_t end = static_cast<size_t>(static_cast<const char*>(close) - s);
      push(Tok::String, i).index = static_cast<uint32_t>(out->texts.size());
      out->texts.emplace_back(s + i + 1, end - i - 1);
      i = end + 1;
    } else if (c == '.' && !(i + 1 < size && s[i + 1] >= '0' && s[i + 1] <= '9')) {
      push(Tok::Dot, i);
      ++i;
    } else if (IsWordChar(c)) {
      size_t end = i;
      while (end < size && IsWordChar(s[end])) ++end;
      const char* first = s + i;
      const char* last = s + end;
      int64_t integer = 0;
      double real = 0;
      // from_chars takes no leading '+', so it is stepped over. The whole word must be consumed:
      // "12" is an integer, while "12.5" stops at the dot and is tried as a float. An integer too
      // large for 64 bits also falls through to the float attempt.
      if (auto r = std::from_chars(first + (*first == '+'), last, integer); r.ec == std::errc() && r.ptr == last) {
        push(Tok::Integer, i).integer = integer;
      } else if (auto f = std::from_chars(first + (*first == '+'), last, real, std::chars_format::general);
                 f.ec == std::errc() && f.ptr == last) {
        push(Tok::Float, i).real = real;
      } else {
        // What is not a number is a name. Only "template" in exactly this case is a keyword here;
        // type names are recognised by the parser, where the context tells them from other names.
        const std::string_view word(first, static_cast<size_t>(last - first));
        if (word == "template") {
          push(Tok::Template, i);
        } else {
          push(Tok::Name, i).index = static_cast<uint32_t>(out->texts.size());
          out->texts.emplace_back(word);
        }
      }
      i = end;
    } else {
      return fail(i, "unexpected character '" + std::string(1, c) + "'");
    }
  }
  return true;
}

// ---------------------------------------------------------------- binary tokens

bool LexBinary(const uint8_t* body, size_t size, uint32_t floatSize, TokenStream* out, std::string* error) {
  // Each token starts with a 16-bit code, and some codes bring a payload. Lists are flattened into
  // single number tokens, so the parser sees the same sequence as from a text file.
  size_t i = 0;
  auto fail = [&](size_t at, const std::string& what) {
    *error = "byte " + std::to_string(at + 16) + ": " + what;
    return false;
  };
  auto push = [&](Tok kind, size_t at) -> Token& {
    Token t{};
    t.kind = kind;
    t.position = static_cast<uint32_t>(at);
    out->tokens.push_back(t);
    return out->tokens.back();
  };
  // Reads the 32-bit count after a token code and checks that so many elements are still in the
  // file. The product is taken in 64 bits, so a huge count cannot wrap: 0xFFFFFFFF elements of 8
  // bytes are simply more than is left. It moves i past the count, leaving it at the first
  // element.
  auto counted = [&](size_t at, uint64_t elementSize, uint32_t* count) {
    if (size - i < 4) return fail(at, "token is cut short");
    *count = Le32(body + i);
    i += 4;
    if (*count * elementSize > size - i) {
      return fail(at, "token of " + std::to_string(*count) + " elements runs past the end of the file");
    }
    return true;
  };
  while (i < size) {
    const size_t at = i;
    if (size - i < 2) return fail(at, "token is cut short");
    const uint16_t code = Le16(body + i);
    i += 2;
    uint32_t count = 0;
    switch (code) {
      case 1:  // name
      case 2:  // string, then the code of the separator after it
        // Names and strings have the same layout, a count and that many bytes without a
        // terminator. The bytes are copied, so the tokens do not depend on the body afterwards.
        if (!counted(at, 1, &count)) return false;
        push(code == 1 ? Tok::Name : Tok::String, at).index = static_cast<uint32_t>(out->texts.size());
        out->texts.emplace_back(reinterpret_cast<const char*>(body + i), count);
        i += count;
        if (code == 2) {
          // The format gives the separator 32 bits; some exporters write it
          // as a 16-bit token like any other. No token code is 0, so a
          // separator whose next 16 bits are not 0 was a token of its own.
          if (size - i >= 2 && (Le16(body + i) == 0x13 || Le16(body + i) == 0x14) &&
              (size - i < 4 || Le16(body + i + 2) != 0)) {
            // Example: 14 00 0B 00 after a string is a 16-bit semicolon followed by a closing
            // brace (code 11), so two bytes are taken and the brace is read next. 14 00 00 00 is
            // one 32-bit separator and falls to the code below. Either way no token is made of it,
            // as the parser skips separators between values.
            i += 2;
            break;
          }
          if (size - i < 4) return fail(at, "string has no separator after it");
          i += 4;
        }
        break;
      case 3:  // integer
        if (size - i < 4) return fail(at, "integer is cut short");
        // The 32 bits are widened without a sign: FF FF FF FF becomes 4294967295, not -1. A signed
        // member still stores the right bytes, because ParseValue keeps just the low ones.
        push(Tok::Integer, at).integer = Le32(body + i);
        i += 4;
        break;
      case 5: {  // GUID
        if (size - i < 16) return fail(at, "GUID is cut short");
        Guid g;
        g.data1 = Le32(body + i);
        g.data2 = Le16(body + i + 4);
        g.data3 = Le16(body + i + 6);
        std::memcpy(g.data4, body + i + 8, 8);
        push(Tok::GuidValue, at).index = static_cast<uint32_t>(out->guids.size());
        out->guids.push_back(g);
        i += 16;
        break;
      }
      case 6:  // integer list
        if (!counted(at, 4, &count)) return false;
        // All elements of a list carry the position of the list's token, so an error in one is
        // reported at the start of the list.
        for (uint32_t k = 0; k < count; ++k, i += 4) push(Tok::Integer, at).integer = Le32(body + i);
        break;
      case 7: {  // float list, in the file's float size
        // The header's float size is 32 or 64, checked by ReadInto, so an element has 4 or 8
        // bytes. It applies to lists only; how a value is stored depends on the member's type.
        const uint64_t bytes = floatSize / 8;
        if (!counted(at, bytes, &count)) return false;
        for (uint32_t k = 0; k < count; ++k, i += bytes) {
          if (bytes == 4) {
            const uint32_t bits = Le32(body + i);
            float f;
            std::memcpy(&f, &bits, 4);
            push(Tok::Float, at).real = f;
          } else {
            const uint64_t bits = Le32(body + i) | (static_cast<uint64_t>(Le32(body + i + 4)) << 32);
            double d;
            std::memcpy(&d, &bits, 8);
            push(Tok::Float, at).real = d;
          }
        }
        break;
      }
      default: {
        // Tokens that consist of their code alone. A code missing both here and in the cases above
        // ends the reading, because without knowing its payload the next token could not be found.
        static constexpr struct {
          uint16_t code;
          Tok kind;
        } kSimple[] = {
            {10, Tok::OBrace},    {11, Tok::CBrace},   {12, Tok::OParen},  {13, Tok::CParen},  {14, Tok::OBracket},
            {15, Tok::CBracket},  {16, Tok::OAngle},   {17, Tok::CAngle},  {18, Tok::Dot},     {19, Tok::Comma},
            {20, Tok::Semicolon}, {31, Tok::Template}, {40, Tok::Word},    {41, Tok::Dword},   {42, Tok::FloatType},
            {43, Tok::Double},    {44, Tok::Char},     {45, Tok::Uchar},   {46, Tok::Sword},   {47, Tok::Sdword},
            {48, Tok::Void},      {49, Tok::Lpstr},    {50, Tok::Unicode}, {51, Tok::Cstring}, {52, Tok::Array}};
        const auto* hit =
            std::find_if(std::begin(kSimple), std::end(kSimple), [code](const auto& e) { return e.code == code; });
        if (hit == std::end(kSimple)) return fail(at, "unknown token " + std::to_string(code));
        push(hit->kind, at);
      }
    }
  }
  return true;
}

// ---------------------------------------------------------------- parser

bool EqualsNoCase(std::string_view a, std::string_view b) {
  // Folds ASCII letters only, so the result does not depend on the locale.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'a' && x <= 'z' ? x - 32 : x) == (y >= 'a' && y <= 'z' ? y - 32 : y);
         });
}

// Bytes one value takes in an object's data. The default covers the 32-bit integers, floats, and
// strings, which are stored as a 4-byte index.
size_t MemberSize(MemberType type) {
  switch (type) {
    case MemberType::Word:
    case MemberType::Sword: return 2;
    case MemberType::Char:
    case MemberType::Uchar: return 1;
    case MemberType::Double: return 8;
    default: return 4;
  }
}

// The types that may serve as the size of a later array; ParseMember refuses others.
bool IsIntegerType(MemberType type) {
  return type == MemberType::Word || type == MemberType::Dword || type == MemberType::Char ||
         type == MemberType::Uchar || type == MemberType::Sword || type == MemberType::Sdword;
}

// A recursive descent parser over the tokens. Templates and objects are appended to the document
// as they are met, so a template must come before the objects and templates that use it;
// references are only noted and are resolved at the end, so they may point forward. After a
// failure the document is half built and must be thrown away, as ReadXFile does.
class Parser {
 public:
  Parser(const TokenStream& stream, const uint8_t* body, size_t size, bool text, XDocument* doc, std::string* error)
      : s_(stream), body_(body), size_(size), text_(text), doc_(doc), error_(error) {
    // The registered templates were checked when they were registered.
    for (size_t i = 0; i < doc_->templates.size(); ++i) depth_.push_back(TemplateDepth(static_cast<int32_t>(i)));
  }

  // Reads the whole token stream into the document, then resolves its
  // references.
  bool Run() {
    // Separators between top-level items are tolerated. Every branch either takes at least one
    // token or fails, so the loop ends.
    while (pos_ < s_.tokens.size()) {
      const Token& t = s_.tokens[pos_];
      if (t.kind == Tok::Template) {
        if (!ParseTemplate()) return false;
      } else if (t.kind == Tok::Name) {
        int32_t index;
        if (!ParseObject(0, &index)) return false;
        doc_->topLevel.push_back(index);
      } else if (t.kind == Tok::Semicolon || t.kind == Tok::Comma) {
        ++pos_;
      } else {
        return Fail(t, "expected a template or a data object");
      }
    }
    return ResolveReferences();
  }

 private:
  // Text files report a line, binary ones a byte offset in the file form, counting the header. It
  // returns false, so callers can return its result directly.
  bool Fail(size_t position, const std::string& what) {
    *error_ = (text_ ? LineOf(body_, size_, position) : "byte " + std::to_string(position + 16)) + ": " + what;
    return false;
  }
  bool Fail(const Token& t, const std::string& what) { return Fail(t.position, what); }
  bool FailAtEnd(const std::string& what) { return Fail(size_, what + " (the file ends)"); }

  // Gives null past the end instead of failing, so each caller decides what an early end means
  // there. The token list does not change while parsing, so the pointer stays valid.
  const Token* Peek(size_t ahead = 0) const {
    return pos_ + ahead < s_.tokens.size() ? &s_.tokens[pos_ + ahead] : nullptr;
  }
  bool Is(Tok kind, size_t ahead = 0) const {
    const Token* t = Peek(ahead);
    return t != nullptr && t->kind == kind;
  }
  // Takes the token only when it matches. On a mismatch the position stays and the error names the
  // token found there.
  bool Expect(Tok kind, const char* what, const Token** got = nullptr) {
    const Token* t = Peek();
    if (t == nullptr) return FailAtEnd(std::string("expected ") + what);
    if (t->kind != kind) return Fail(*t, std::string("expected ") + what);
    if (got != nullptr) *got = t;
    ++pos_;
    return true;
  }
  const std::string& Text(const Token& t) const { return s_.texts[t.index]; }

  // Searches from the newest back, so a file that defines a template of a registered name uses its
  // own. Members resolved earlier keep the index they got. Names are compared with their case.
  int32_t FindTemplate(std::string_view name) const {
    for (size_t i = doc_->templates.size(); i-- > 0;) {
      if (doc_->templates[i].name == name) return static_cast<int32_t>(i);
    }
    return -1;
  }

  // A primitive type keyword: the binary tokens, or the words of text files
  // in any letter case.
  bool PrimitiveType(const Token& t, MemberType* type) const {
    // A binary keyword is matched by its kind, a text word by its spelling; STRING, LPSTR, UNICODE
    // and CSTRING all become one string type. Void is not listed and so cannot be a member's type.
    static constexpr struct {
      Tok kind;
      const char* word;
      MemberType type;
    } kTypes[] = {{Tok::Word, "WORD", MemberType::Word},        {Tok::Dword, "DWORD", MemberType::Dword},
                  {Tok::FloatType, "FLOAT", MemberType::Float}, {Tok::Double, "DOUBLE", MemberType::Double},
                  {Tok::Char, "CHAR", MemberType::Char},        {Tok::Uchar, "UCHAR", MemberType::Uchar},
                  {Tok::Uchar, "BYTE", MemberType::Uchar},      {Tok::Sword, "SWORD", MemberType::Sword},
                  {Tok::Sdword, "SDWORD", MemberType::Sdword},  {Tok::Lpstr, "STRING", MemberType::String},
                  {Tok::Lpstr, "LPSTR", MemberType::String},    {Tok::Unicode, "UNICODE", MemberType::String},
                  {Tok::Cstring, "CSTRING", MemberType::String}};
    for (const auto& e : kTypes) {
      if (t.kind == e.kind || (t.kind == Tok::Name && EqualsNoCase(Text(t), e.word))) {
        *type = e.type;
        return true;
      }
    }
    return false;
  }
  bool IsArrayKeyword(const Token& t) const {
    return t.kind == Tok::Array || (t.kind == Tok::Name && EqualsNoCase(Text(t), "array"));
  }

  // Depth is 1 for a template with primitive members only, and one more than the deepest member
  // template otherwise. Member templates have a lower index than the template itself, so their
  // entries in depth_ exist already and no recursion is needed.
  int TemplateDepth(int32_t index) const {
    int depth = 1;
    for (const TemplateMember& m : doc_->templates[static_cast<size_t>(index)].members) {
      if (m.type == MemberType::Template) depth = std::max(depth, 1 + depth_[static_cast<size_t>(m.templateIndex)]);
    }
    return depth;
  }

  bool ParseTemplate() {
    const Token* nameToken;
    ++pos_;
    if (!Expect(Tok::Name, "a template name", &nameToken) || !Expect(Tok::OBrace, "'{' after the template name")) {
      return false;
    }
    Template tpl;
    tpl.name = Text(*nameToken);
    // The subscript takes the token and steps past it in one go. The GUID is optional.
    if (Is(Tok::GuidValue)) tpl.guid = s_.guids[s_.tokens[pos_++].index];
    for (;;) {
      const Token* t = Peek();
      if (t == nullptr) return FailAtEnd("template '" + tpl.name + "' has no closing '}'");
      if (t->kind == Tok::CBrace) {
        ++pos_;
        break;
      }
      if (t->kind == Tok::OBracket) {
        if (!ParseRestriction(&tpl)) return false;
        continue;
      }
      if (t->kind == Tok::Semicolon) {
        ++pos_;
        continue;
      }
      if (!ParseMember(&tpl)) return false;
    }
    // The template is added only after its body is read, so a member of its own type is not found
    // by name. Templates hence refer only to earlier ones and cannot form a cycle, which
    // ParseMembers relies on to end its recursion.
    doc_->templates.push_back(std::move(tpl));
    const int depth = TemplateDepth(static_cast<int32_t>(doc_->templates.size() - 1));
    depth_.push_back(depth);
    // ParseMembers recurses once per level, so this bounds its stack use. A template that holds
    // another, which holds only numbers, has depth 2.
    if (depth > kMaxTemplateDepth) {
      return Fail(*nameToken, "template '" + doc_->templates.back().name + "' nests templates more than " +
                                  std::to_string(kMaxTemplateDepth) + " deep");
    }
    return true;
  }

  // Reads one member: an optional "array", a type, a name, the sizes in brackets and the
  // semicolon. The caller has made sure that there is a current token.
  bool ParseMember(Template* tpl) {
    const Token& first = s_.tokens[pos_];
    const bool array = IsArrayKeyword(first);
    if (array) ++pos_;
    const Token* typeToken = Peek();
    if (typeToken == nullptr) return FailAtEnd("template '" + tpl->name + "' has an unfinished member");
    TemplateMember member;
    if (!PrimitiveType(*typeToken, &member.type)) {
      if (typeToken->kind != Tok::Name) return Fail(*typeToken, "expected a member type in '" + tpl->name + "'");
      member.type = MemberType::Template;
      // The search covers registered templates and those read so far from this file.
      member.templateIndex = FindTemplate(Text(*typeToken));
      if (member.templateIndex < 0) {
        return Fail(*typeToken, "member type '" + Text(*typeToken) + "' of '" + tpl->name + "' is not a template");
      }
    }
    ++pos_;
    const Token* nameToken;
    if (!Expect(Tok::Name, "a member name", &nameToken)) return false;
    member.name = Text(*nameToken);
    // One round per dimension, so v[3][n] gives two entries. Without the "array" keyword a bracket
    // is left alone and then fails the test for the semicolon.
    while (array && Is(Tok::OBracket)) {
      ++pos_;
      const Token* size = Peek();
      if (size == nullptr) return FailAtEnd("array size expected");
      ArrayDimension dim;
      if (size->kind == Tok::Integer && size->integer >= 0 && size->integer <= UINT32_MAX) {
        dim.size = static_cast<uint32_t>(size->integer);
      } else if (size->kind == Tok::Name) {
        // A size given by name must be a single integer that precedes the array, because its value
        // has to be known when the array's data is reached. With "DWORD n; array FLOAT v[n];" the
        // dimension records member 0. If names repeat, the last one before the array counts.
        for (size_t m = 0; m < tpl->members.size(); ++m) {
          const TemplateMember& earlier = tpl->members[m];
          if (earlier.name == Text(*size) && earlier.dimensions.empty() && IsIntegerType(earlier.type)) {
            dim.member = static_cast<int32_t>(m);
          }
        }
        if (dim.member < 0) {
          return Fail(*size,
                      "array size '" + Text(*size) + "' is not an earlier integer member of '" + tpl->name + "'");
        }
      } else {
        return Fail(*size, "expected an array size");
      }
      ++pos_;
      member.dimensions.push_back(dim);
      if (!Expect(Tok::CBracket, "']' after the array size")) return false;
    }
    if (array && member.dimensions.empty()) return Fail(*nameToken, "array member '" + member.name + "' has no size");
    tpl->members.push_back(std::move(member));
    return Expect(Tok::Semicolon, "';' after the member");
  }

  // Handles both forms in brackets: three dots let any child in, a list lets in the templates it
  // names. An empty list is an error rather than a template without children.
  bool ParseRestriction(Template* tpl) {
    const Token& open = s_.tokens[pos_++];
    if (Is(Tok::Dot) && Is(Tok::Dot, 1) && Is(Tok::Dot, 2)) {
      pos_ += 3;
      tpl->restriction = Restriction::Open;
      return Expect(Tok::CBracket, "']' after '...'");
    }
    tpl->restriction = Restriction::Restricted;
    for (;;) {
      const Token* t = Peek();
      if (t == nullptr) return FailAtEnd("restriction of '" + tpl->name + "' has no closing ']'");
      if (t->kind == Tok::CBracket) {
        ++pos_;
        break;
      }
      if (t->kind == Tok::Comma) {
        ++pos_;
        continue;
      }
      if (t->kind != Tok::Name) return Fail(*t, "expected a template name in the restriction of '" + tpl->name + "'");
      AllowedChild allowed;
      allowed.name = Text(*t);
      ++pos_;
      // With a GUID given, ChildAllowed compares the GUID and ignores the name.
      if (Is(Tok::GuidValue)) {
        allowed.guid = s_.guids[s_.tokens[pos_++].index];
        allowed.hasGuid = true;
      }
      tpl->allowed.push_back(std::move(allowed));
    }
    if (tpl->allowed.empty()) return Fail(open, "restriction of '" + tpl->name + "' names no template");
    return true;
  }

  // ------------------------------------------------------------ data

  void SkipSeparators() {
    while (Is(Tok::Comma) || Is(Tok::Semicolon)) ++pos_;
  }

  // Appends one value to the object's data, packed and in little-endian order without padding: a
  // WORD followed by a DWORD takes 6 bytes. For integer members it also hands the value back, so
  // that it can size a later array.
  bool ParseValue(MemberType type, XDataObject* object, uint64_t* integerValue) {
    // Any run of commas and semicolons counts as one gap. The count of values comes from the
    // template, not from the punctuation, so files that differ in their use of separators read
    // alike.
    SkipSeparators();
    const Token* t = Peek();
    if (t == nullptr) return FailAtEnd("data of '" + object->templateName + "' is cut short");
    if (t->kind == Tok::CBrace) return Fail(*t, "data of '" + object->templateName + "' is cut short");
    auto put = [&](const void* bytes, size_t n) {
      const auto* p = static_cast<const uint8_t*>(bytes);
      object->data.insert(object->data.end(), p, p + n);
    };
    switch (type) {
      case MemberType::Float:
      case MemberType::Double: {
        double v;
        if (t->kind == Tok::Float) {
          v = t->real;
        } else if (t->kind == Tok::Integer) {
          v = static_cast<double>(t->integer);
        } else {
          return Fail(*t, "expected a number in the data of '" + object->templateName + "'");
        }
        if (type == MemberType::Float) {
          const float f = ToFloat(v);
          uint32_t bits;
          std::memcpy(&bits, &f, 4);
          const uint8_t b[4] = {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
          put(b, 4);
        } else {
          uint64_t bits;
          std::memcpy(&bits, &v, 8);
          uint8_t b[8];
          for (int k = 0; k < 8; ++k) b[k] = static_cast<uint8_t>(bits >> (8 * k));
          put(b, 8);
        }
        break;
      }
      case MemberType::String: {
        if (t->kind != Tok::String) return Fail(*t, "expected a string in the data of '" + object->templateName + "'");
        // The data gets the string's place in the object's own string list, which keeps every
        // value at a fixed size. XDataReader::String turns the index back into text.
        const auto index = static_cast<uint32_t>(object->strings.size());
        object->strings.push_back(Text(*t));
        const uint8_t b[4] = {uint8_t(index), uint8_t(index >> 8), uint8_t(index >> 16), uint8_t(index >> 24)};
        put(b, 4);
        break;
      }
      default: {
        if (t->kind != Tok::Integer) {
          return Fail(*t, "expected an integer in the data of '" + object->templateName + "'");
        }
        // Negative numbers become their two's complement pattern, whose low bytes are the same at
        // any width. The count handed back is cut to the member's size like the stored bytes:
        // 70000 in a WORD stores 70 11 and counts as 4464, and -1 in a SWORD counts as 65535.
        const auto v = static_cast<uint64_t>(t->integer);
        *integerValue = v & (MemberSize(type) == 4 ? 0xFFFFFFFFu : MemberSize(type) == 2 ? 0xFFFFu : 0xFFu);
        uint8_t b[4];
        for (size_t k = 0; k < 4; ++k) b[k] = static_cast<uint8_t>(v >> (8 * k));
        put(b, MemberSize(type));
      }
    }
    ++pos_;
    return true;
  }

  // Reads the values a template prescribes, member by member, into one flat byte sequence. Nested
  // templates append to the same object, so their values lie inline where the member stands.
  bool ParseMembers(int32_t templateIndex, XDataObject* object) {
    const Template& tpl = doc_->templates[static_cast<size_t>(templateIndex)];
    // Holds the value of each integer member at this level, by member index. A nested template
    // gets a fresh list, so an array size refers to its own template only.
    std::vector<uint64_t> values(tpl.members.size(), 0);
    for (size_t m = 0; m < tpl.members.size(); ++m) {
      const TemplateMember& member = tpl.members[m];
      uint64_t count = 1;
      for (const ArrayDimension& dim : member.dimensions) {
        const uint64_t n = dim.member >= 0 ? values[static_cast<size_t>(dim.member)] : dim.size;
        // Every element takes at least one token: a count above the tokens
        // left cannot be met, and is refused before anything is allocated.
        if (n != 0 && count > (s_.tokens.size() - pos_) / n) {
          const Token* t = Peek();
          return t ? Fail(*t, "array '" + member.name + "' of '" + tpl.name + "' is longer than the data left")
                   : FailAtEnd("array '" + member.name + "' of '" + tpl.name + "' is longer than the data left");
        }
        count *= n;
      }
      for (uint64_t e = 0; e < count; ++e) {
        const size_t before = pos_;
        if (member.type == MemberType::Template) {
          if (!ParseMembers(member.templateIndex, object)) return false;
        } else if (!ParseValue(member.type, object, &values[m])) {
          return false;
        }
        // An element that took no token is of a type without values: every
        // other element is the same nothing.
        if (pos_ == before) break;
      }
    }
    return true;
  }

  // Both nested objects and resolved references pass through here. Callers ask only about children
  // whose template is known, since the type of others is not.
  bool ChildAllowed(const Template& parent, const XDataObject& child) const {
    if (parent.restriction == Restriction::Open) return true;
    if (parent.restriction == Restriction::Closed) return false;
    return std::any_of(parent.allowed.begin(), parent.allowed.end(), [&](const AllowedChild& a) {
      return a.hasGuid ? a.guid == child.type : a.name == child.templateName;
    });
  }

  // Used for objects of an unknown template, whose layout cannot be told. Nested objects and
  // references inside are passed over without being recorded; counting braces is enough because
  // quoted braces are part of String tokens.
  bool SkipBraces() {
    // From just after an object's '{' to just after its matching '}'.
    int depth = 1;
    while (pos_ < s_.tokens.size()) {
      const Tok k = s_.tokens[pos_++].kind;
      if (k == Tok::OBrace) ++depth;
      if (k == Tok::CBrace && --depth == 0) return true;
    }
    return FailAtEnd("a data object has no closing '}'");
  }

  // Reads one object and, through recursion, the objects nested in it. The caller has checked that
  // the current token is a Name. On success index is its place in the document.
  bool ParseObject(int depth, int32_t* index) {
    const Token& typeToken = s_.tokens[pos_++];
    if (depth >= kMaxObjectDepth) {
      return Fail(typeToken, "data objects nest more than " + std::to_string(kMaxObjectDepth) + " deep");
    }
    XDataObject object;
    object.templateName = Text(typeToken);
    // The second word is the object's own name and may be missing, as may the GUID after it.
    if (Is(Tok::Name)) object.name = Text(s_.tokens[pos_++]);
    if (Is(Tok::GuidValue)) {
      object.guid = s_.guids[s_.tokens[pos_++].index];
      object.hasGuid = true;
    }
    if (!Expect(Tok::OBrace, "'{' to open the data object")) return false;
    object.templateIndex = FindTemplate(object.templateName);
    *index = static_cast<int32_t>(doc_->objects.size());
    // Takes the slot before any nested object is read, so a parent has a lower index than its
    // children and objects stand in file order. That order is what makes "first in the file" hold
    // for references. The object itself is built in a local variable, because nested objects may
    // grow the vector and move its elements.
    doc_->objects.emplace_back();
    if (object.templateIndex < 0) {
      if (!SkipBraces()) return false;
      doc_->objects[static_cast<size_t>(*index)] = std::move(object);
      return true;
    }
    // This reference stays valid through the recursion: templates are added at the top level only,
    // never while an object is being read.
    const Template& tpl = doc_->templates[static_cast<size_t>(object.templateIndex)];
    object.type = tpl.guid;
    object.dataReadable = true;
    // The prescribed values come first, children only after them. The member recursion has
    // returned by the time nested objects are parsed, so the two depth limits add up on the stack
    // and do not multiply.
    if (!ParseMembers(object.templateIndex, &object)) return false;
    for (;;) {
      SkipSeparators();
      const Token* t = Peek();
      if (t == nullptr) return FailAtEnd("data object '" + object.templateName + "' has no closing '}'");
      if (t->kind == Tok::CBrace) {
        ++pos_;
        break;
      }
      XChild child;
      // A brace where a child could start is a reference: { Name }, { <GUID> } or both. The target
      // may not have been read yet, so only its name and GUID are stored.
      if (t->kind == Tok::OBrace) {
        ++pos_;
        child.isReference = true;
        if (Is(Tok::Name)) child.referenceName = Text(s_.tokens[pos_++]);
        if (Is(Tok::GuidValue)) {
          child.referenceGuid = s_.guids[s_.tokens[pos_++].index];
          child.referenceHasGuid = true;
        }
        if (child.referenceName.empty() && !child.referenceHasGuid) return Fail(*t, "a reference names nothing");
        if (!Expect(Tok::CBrace, "'}' to close the reference")) return false;
        // Records indices, not pointers: the object is still local and will be moved into its
        // slot. The child's index is the size of the list before the child is added below.
        references_.push_back({*index, object.children.size(), t->position});
      } else if (t->kind == Tok::Name) {
        const size_t at = t->position;
        if (!ParseObject(depth + 1, &child.object)) return false;
        // Taken after the recursive call, which may have moved the objects, and not used beyond
        // this check.
        const XDataObject& nested = doc_->objects[static_cast<size_t>(child.object)];
        if (nested.dataReadable && !ChildAllowed(tpl, nested)) {
          return Fail(at, "'" + object.templateName + "' may not hold a '" + nested.templateName + "'");
        }
      } else {
        return Fail(*t, "expected a child object, a reference or '}' in '" + object.templateName + "'");
      }
      object.children.push_back(std::move(child));
    }
    doc_->objects[static_cast<size_t>(*index)] = std::move(object);
    return true;
  }

  // Resolves every reference by name (and GUID, when it gives one) to the
  // first object in the file that carries it, checks the referring
  // template allows it, and refuses reference cycles and fan-outs that a
  // walk could not finish.
  bool ResolveReferences() {
    std::unordered_map<std::string_view, int32_t> byName;
    for (size_t i = 0; i < doc_->objects.size(); ++i) {
      const XDataObject& o = doc_->objects[i];
      // The keys are views of the names inside the objects, so the objects must not be added or
      // moved while the map lives. emplace leaves an existing entry alone, which makes the first
      // object of a name win.
      if (!o.name.empty()) byName.emplace(o.name, static_cast<int32_t>(i));
    }
    for (const PendingReference& r : references_) {
      XDataObject& parent = doc_->objects[static_cast<size_t>(r.object)];
      XChild& child = parent.children[r.child];
      int32_t found = -1;
      if (!child.referenceName.empty()) {
        auto it = byName.find(child.referenceName);
        if (it != byName.end()) found = it->second;
        if (found >= 0 && child.referenceHasGuid &&
            !(doc_->objects[static_cast<size_t>(found)].hasGuid &&
              doc_->objects[static_cast<size_t>(found)].guid == child.referenceGuid)) {
          found = -1;
        }
      } else {
        // References by GUID alone search the objects in order and stop at the first match.
        for (size_t i = 0; i < doc_->objects.size() && found < 0; ++i) {
          if (doc_->objects[i].hasGuid && doc_->objects[i].guid == child.referenceGuid) found = static_cast<int32_t>(i);
        }
      }
      // An unresolved reference is no error: the child keeps the index -1, the walk below ignores
      // it and ChildObject returns null for it.
      child.object = found;
      if (found >= 0 && parent.templateIndex >= 0 && doc_->objects[static_cast<size_t>(found)].dataReadable &&
          !ChildAllowed(doc_->templates[static_cast<size_t>(parent.templateIndex)],
                        doc_->objects[static_cast<size_t>(found)])) {
        return Fail(r.position, "'" + parent.templateName + "' may not refer to a '" +
                                    doc_->objects[static_cast<size_t>(found)].templateName + "'");
      }
    }
    // Walk sizes: 0 not yet known, 1 being measured, else size + 1.
    std::vector<uint64_t> walk(doc_->objects.size(), 0);
    // An entry means something only once the object's walk size is known; it is written together
    // with it.
    std::vector<uint32_t> height(doc_->objects.size(), 0);
    for (size_t i = 0; i < doc_->objects.size(); ++i) {
      // Without references the objects form plain trees, whose depth ParseObject has already
      // limited, so there is nothing to measure.
      if (!references_.empty() && !MeasureWalk(static_cast<int32_t>(i), &walk, &height)) return false;
    }
    return true;
  }

  // Counts how many objects a walk from the root would visit, counting a shared object once per
  // path to it, and how deep it would go. Finished results are kept, so each object is expanded
  // once even if the walk itself would be enormous. If A refers to B twice and B is a leaf, B
  // measures 1 and A measures 3, with a height of 2.
  bool MeasureWalk(int32_t root, std::vector<uint64_t>* walk, std::vector<uint32_t>* height) {
    // Iterative depth-first measure, so that long reference chains cannot
    // exhaust the stack.
    struct Frame {
      // One level of the walk: the object, the next child to look at, and the size and height
      // gathered so far, both counting the object itself.
      int32_t object;
      size_t next;
      uint64_t total;
      uint32_t height;
    };
    if ((*walk)[static_cast<size_t>(root)] != 0) return true;
    std::vector<Frame> stack{{root, 0, 1, 1}};
    (*walk)[static_cast<size_t>(root)] = 1;
    while (!stack.empty()) {
      Frame& f = stack.back();
      const XDataObject& o = doc_->objects[static_cast<size_t>(f.object)];
      if (f.next < o.children.size()) {
        const int32_t c = o.children[f.next++].object;
        if (c < 0) continue;
        const uint64_t known = (*walk)[static_cast<size_t>(c)];
        // An object still being measured is on the stack, so it is an ancestor of the current one
        // and the walk would never end.
        if (known == 1) {
          // The link that closes the cycle need not carry a name: it may be a nested child or a
          // reference by GUID. The message then uses the name of the object it leads to.
          const XChild& child = o.children[f.next - 1];
          return Fail(
              0, "reference to '" +
                     (child.referenceName.empty() ? doc_->objects[static_cast<size_t>(c)].name : child.referenceName) +
                     "' makes a cycle");
        }
        if (known == 0) {
          (*walk)[static_cast<size_t>(c)] = 1;
          // Adding to the stack may move the frames and invalidate f, so nothing may touch f
          // between here and the next round. The child's totals reach the parent when the child's
          // frame is removed.
          stack.push_back({c, 0, 1, 1});
        } else {
          // The table stores the size plus one, so one is taken off again.
          f.total += known - 1;
          f.height = std::max(f.height, 1 + (*height)[static_cast<size_t>(c)]);
        }
        continue;
      }
      // Checked as each object is finished, so sizes that get added to a parent are within the
      // limit and the 64-bit sums cannot overflow.
      if (f.total > kMaxWalkSize) {
        return Fail(0, "references expand the file beyond " + std::to_string(kMaxWalkSize) + " objects");
      }
      if (f.height > kMaxWalkDepth) {
        return Fail(0, "references nest objects more than " + std::to_string(kMaxWalkDepth) + " deep");
      }
      (*walk)[static_cast<size_t>(f.object)] = f.total + 1;
      (*height)[static_cast<size_t>(f.object)] = f.height;
      // Copied out because removing the frame ends the life of f.
      const uint64_t total = f.total;
      const uint32_t h = f.height;
      stack.pop_back();
      if (!stack.empty()) {
        stack.back().total += total;
        stack.back().height = std::max(stack.back().height, 1 + h);
      }
    }
    return true;
  }

  // The parser owns none of what it is given: tokens, body, document and error string must outlive
  // it. The body is needed only to work out line numbers for messages.
  const TokenStream& s_;
  const uint8_t* body_;
  size_t size_;
  bool text_;
  XDocument* doc_;
  std::string* error_;
  size_t pos_ = 0;
  // Depth of every template so far, in step with doc_->templates.
  std::vector<int> depth_;
  // Where an unresolved reference sits: the object, the child's place in its list, and the
  // position to report if the referring template does not allow the target.
  struct PendingReference {
    int32_t object;
    size_t child;
    uint32_t position;
  };
  std::vector<PendingReference> references_;
};

bool ReadInto(const TemplateSet& registered, const uint8_t* data, size_t size, XDocument* doc, std::string* error) {
  // The header has 16 bytes: "xof ", four version digits, the form and the float size, four
  // characters each. This length test covers all the header reads that follow.
  if (size < 16 || std::memcmp(data, "xof ", 4) != 0) {
    *error = "not an X file (no \"xof \" header)";
    return false;
  }
  for (int i = 4; i < 8; ++i) {
    if (data[i] < '0' || data[i] > '9') {
      *error = "header version is not a number";
      return false;
    }
  }
  const std::string_view form(reinterpret_cast<const char*>(data + 8), 4);
  const std::string_view floats(reinterpret_cast<const char*>(data + 12), 4);
  if (floats != "0032" && floats != "0064") {
    *error = "header float size '" + std::string(floats) + "' is neither 0032 nor 0064";
    return false;
  }
  doc->floatSize = floats == "0032" ? 32 : 64;
  // The compressed forms differ from the plain ones only in packing, so after inflation tzip goes
  // to the text reader and bzip to the binary one.
  const bool text = form == "txt " || form == "tzip";
  if (!text && form != "bin " && form != "bzip") {
    *error = "header form '" + std::string(form) + "' is not txt, bin, tzip or bzip";
    return false;
  }
  const uint8_t* body = data + 16;
  size_t bodySize = size - 16;
  // Declared out here because body may point into it until the parser is done.
  std::vector<uint8_t> inflated;
  if (form == "tzip" || form == "bzip") {
    if (!InflateBody(body, bodySize, &inflated, error)) return false;
    body = inflated.data();
    bodySize = inflated.size();
  }
  // Token positions are 32-bit, so a longer body could not be addressed. The test comes after
  // inflation because it is the inflated size that counts.
  if (bodySize > UINT32_MAX) {
    *error = "file is too large";
    return false;
  }
  TokenStream tokens;
  if (!(text ? LexText(body, bodySize, &tokens, error) : LexBinary(body, bodySize, doc->floatSize, &tokens, error))) {
    return false;
  }
  // The registered templates go in first and those of the file are appended, so template indices
  // inside the registered set keep their meaning. The parser reads this list when it is
  // constructed, so it has to be filled before.
  doc->templates = registered.templates;
  return Parser(tokens, body, bodySize, text, doc, error).Run();
}

}  // namespace

// Takes exactly the 36-character form 8-4-4-4-12 without brackets, in either letter case. The
// output is written only when all fields are good.
bool ParseGuid(std::string_view text, Guid* guid) {
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return false;
  uint64_t a, b, c, d, e;
  if (!HexField(text, 0, 8, &a) || !HexField(text, 9, 4, &b) || !HexField(text, 14, 4, &c) ||
      !HexField(text, 19, 4, &d) || !HexField(text, 24, 12, &e)) {
    return false;
  }
  guid->data1 = static_cast<uint32_t>(a);
  guid->data2 = static_cast<uint16_t>(b);
  guid->data3 = static_cast<uint16_t>(c);
  // The last two groups are byte sequences written highest byte first: 8A3F gives 8A and then 3F,
  // and the final 12 digits give six bytes starting with a shift by 40.
  guid->data4[0] = static_cast<uint8_t>(d >> 8);
  guid->data4[1] = static_cast<uint8_t>(d);
  for (int i = 0; i < 6; ++i) guid->data4[2 + i] = static_cast<uint8_t>(e >> (8 * (5 - i)));
  return true;
}

std::string FormatGuid(const Guid& g) {
  // 36 characters and the terminator. ParseGuid reads the result back to the same value.
  char out[37];
  std::snprintf(out, sizeof out, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.data1, g.data2, g.data3,
                g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
  return out;
}

bool ReadXFile(const TemplateSet& registered, const uint8_t* data, size_t size, XDocument* document,
               std::string* error) {
  std::string ignored;
  std::string* why = error != nullptr ? error : &ignored;
  // Parsing goes into a local document, so the caller never sees a half-built one: it receives the
  // finished document or an empty one. The error pointer may be null, in which case the message is
  // dropped.
  XDocument doc;
  if (!ReadInto(registered, data, size, &doc, why)) {
    *document = XDocument{};
    return false;
  }
  *document = std::move(doc);
  return true;
}

bool LoadXFile(const TemplateSet& registered, const std::string& path, XDocument* document, std::string* error) {
  // Read as every whole file is: a FIFO or device in its place is refused.
  const auto bytes = platform::os::ReadWholeFile(path);
  if (!bytes) {
    if (error != nullptr) *error = "cannot open " + path;
    *document = XDocument{};
    return false;
  }
  return ReadXFile(registered, bytes->data(), bytes->size(), document, error);
}

// Reads the data as an X file on top of the current set. The document's list starts with the
// templates already in the set, so taking it over extends the set and keeps earlier indices valid.
// On failure the set is unchanged; data objects in the input are parsed and then dropped.
bool RegisterTemplates(TemplateSet* set, const uint8_t* data, size_t size, std::string* error) {
  XDocument doc;
  if (!ReadXFile(*set, data, size, &doc, error)) return false;
  set->templates = std::move(doc.templates);
  return true;
}

// The one lookup for nested children and references alike. The pointer leads into the document's
// vector and is good only as long as that is not changed.
const XDataObject* ChildObject(const XDocument& document, const XChild& child) {
  if (child.object < 0 || static_cast<size_t>(child.object) >= document.objects.size()) return nullptr;
  return &document.objects[static_cast<size_t>(child.object)];
}

// The other readers go through here, so this keeps the offset within the data and the subtraction
// from wrapping. Failure sticks: after one failed read all later ones fail too, so a caller may
// read a series of values and check once at the end.
bool XDataReader::Skip(size_t bytes) {
  if (failed || bytes > object->data.size() - offset) {
    failed = true;
    return false;
  }
  offset += bytes;
  return true;
}

bool XDataReader::Word(uint16_t* value) {
  // Skip moves the offset, so the start is remembered first. On failure the value is left
  // untouched.
  const size_t at = offset;
  if (!Skip(2)) return false;
  *value = Le16(object->data.data() + at);
  return true;
}

bool XDataReader::Dword(uint32_t* value) {
  const size_t at = offset;
  if (!Skip(4)) return false;
  *value = Le32(object->data.data() + at);
  return true;
}

bool XDataReader::Float(float* value) {
  uint32_t bits;
  if (!Dword(&bits)) return false;
  std::memcpy(value, &bits, 4);
  return true;
}

bool XDataReader::Floats(float* values, size_t count) {
  // The whole run is checked beforehand, so either all values are read or none. Dividing the bytes
  // left avoids an overflow of count * 4: with 8 bytes left a count of 2 passes and 3 fails.
  if (failed || count > (object->data.size() - offset) / 4) {
    failed = true;
    return false;
  }
  for (size_t i = 0; i < count; ++i) Float(&values[i]);
  return true;
}

bool XDataReader::Dwords(uint32_t* values, size_t count) {
  if (failed || count > (object->data.size() - offset) / 4) {
    failed = true;
    return false;
  }
  for (size_t i = 0; i < count; ++i) Dword(&values[i]);
  return true;
}

bool XDataReader::String(std::string* value) {
  uint32_t index;
  if (!Dword(&index)) return false;
  // The index comes from the data, and reading at a wrong offset can yield any number, so it is
  // checked against the list. A bad one marks the reader as failed like a read past the end.
  if (index >= object->strings.size()) {
    failed = true;
    return false;
  }
  *value = object->strings[index];
  return true;
}

}  // namespace platform::xfile
