/*
 * Converts X files from text to binary tokens and compresses either form. SplitText cuts the text
 * after the 16-byte header into words, and XTextToBinary walks them, using templateDepth to choose
 * between the rules for template definitions and those for data. Tokens are 16-bit codes, some
 * followed by a payload, written with the little-endian helpers of wave_file. XCompress keeps the
 * header apart from its format letters and deflates the rest block by block.
 */
#include "tests/support/x_file_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

#include "tests/support/wave_file.h"

namespace testsupport {
namespace {

void PutText(std::vector<uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

struct Word {
  enum Kind { Punct, Guid, String, Number, Name } kind;
  std::string text;
};

// Spaces and comments (from # or // to the line's end) vanish; the rest becomes words in source
// order, their kind chosen by the first character. Guids and strings lose their delimiters. "Mesh
// { 3; }" gives a Name, a Punct, a Number and two Puncts.
std::vector<Word> SplitText(std::string_view s) {
  std::vector<Word> words;
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '#' || s.substr(i, 2) == "//") {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (std::strchr("{}[],;.", c) != nullptr && !(c == '.' && i + 1 < s.size() && std::isdigit(s[i + 1]))) {
      // A point before a digit starts a number such as .5 instead; the three points of "[...]"
      // become three words.
      words.push_back({Word::Punct, std::string(1, c)});
      ++i;
    } else if (c == '<') {
      const size_t end = s.find('>', i);
      words.push_back({Word::Guid, std::string(s.substr(i + 1, end - i - 1))});
      i = end + 1;
    } else if (c == '"') {
      const size_t end = s.find('"', i + 1);
      words.push_back({Word::String, std::string(s.substr(i + 1, end - i - 1))});
      i = end + 1;
    } else {
      // Signs and points belong to the word, so 1.5e-3 stays whole.
      size_t end = i;
      while (end < s.size() && (std::isalnum(static_cast<unsigned char>(s[end])) || std::strchr("_-+.", s[end]))) ++end;
      const std::string w(s.substr(i, end - i));
      const bool number = std::isdigit(static_cast<unsigned char>(w[0])) || w[0] == '-' || w[0] == '.';
      words.push_back({number ? Word::Number : Word::Name, w});
      i = end;
    }
  }
  return words;
}

void PutToken(std::vector<uint8_t>& out, uint16_t code) { PutU16(out, code); }

// The offsets 0, 9, 14, 19 and 24 step over the hyphens. The first three groups are stored low
// byte first and the last eight bytes as written, so a guid starting 01020304-0506 starts 04 03 02
// 01 06 05.
void PutGuid(std::vector<uint8_t>& out, const std::string& text) {
  // 8-4-4-4-12 hex digits.
  auto hex = [&](size_t at, size_t n) { return std::stoull(text.substr(at, n), nullptr, 16); };
  PutU32(out, static_cast<uint32_t>(hex(0, 8)));
  PutU16(out, static_cast<uint32_t>(hex(9, 4)));
  PutU16(out, static_cast<uint32_t>(hex(14, 4)));
  out.push_back(static_cast<uint8_t>(hex(19, 2)));
  out.push_back(static_cast<uint8_t>(hex(21, 2)));
  for (size_t k = 0; k < 6; ++k) out.push_back(static_cast<uint8_t>(hex(24 + 2 * k, 2)));
}

}  // namespace

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> XTextToBinary(std::string_view text, int floatSize) {
  // The length test has to come first: substr throws out_of_range when its start lies beyond the
  // end of a short text.
  if (text.substr(0, 16).size() < 16 || text.substr(8, 4) != "txt ") throw std::invalid_argument("not X text");
  std::vector<uint8_t> out;
  out.reserve(text.size());
  PutText(out, text.substr(0, 8));
  PutText(out, "bin ");
  // Sizes other than 64 are written as 32-bit floats, both here and in the float lists below.
  PutText(out, floatSize == 64 ? "0064" : "0032");
  const std::vector<Word> words = SplitText(text.substr(16));
  static const struct {
    const char* word;
    uint16_t code;
  } kKeywords[] = {{"WORD", 40},  {"DWORD", 41},  {"FLOAT", 42},  {"DOUBLE", 43}, {"CHAR", 44}, {"UCHAR", 45},
                   {"SWORD", 46}, {"SDWORD", 47}, {"STRING", 49}, {"array", 52},  {"float", 42}};
  // A character's position here picks its code in kPunctCodes ('{' is 0 and gives 10, ',' is 4 and
  // gives 19), so the two must stay in step.
  static const std::string kPunct = "{}[],;.";
  static const uint16_t kPunctCodes[] = {10, 11, 14, 15, 19, 20, 18};
  // 0 is outside, -1 lies between the template keyword and its '{', and positive values count open
  // braces. "template T { DWORD n; }" takes it through -1 and 1 back to 0.
  int templateDepth = 0;  // brace depth inside a template definition
  for (size_t i = 0; i < words.size(); ++i) {
    const Word& w = words[i];
    if (w.kind == Word::Name && w.text == "template") {
      PutToken(out, 31);
      templateDepth = -1;  // its '{' is still to come
      continue;
    }
    if (templateDepth != 0) {
      if (w.kind == Word::Punct) {
        PutToken(out, kPunctCodes[kPunct.find(w.text[0])]);
        if (w.text == "{") templateDepth = templateDepth < 0 ? 1 : templateDepth + 1;
        if (w.text == "}") --templateDepth;
      } else if (w.kind == Word::Guid) {
        PutToken(out, 5);
        PutGuid(out, w.text);
      } else if (w.kind == Word::Number) {
        PutToken(out, 3);
        PutU32(out, static_cast<uint32_t>(std::stoul(w.text)));
      } else {
        bool keyword = false;
        for (const auto& k : kKeywords) {
          if (w.text == k.word) {
            PutToken(out, k.code);
            keyword = true;
          }
        }
        if (!keyword) {
          PutToken(out, 1);
          PutU32(out, static_cast<uint32_t>(w.text.size()));
          PutText(out, w.text);
        }
      }
      continue;
    }
    switch (w.kind) {
      case Word::Punct:
        // Separators between data values are dropped, since lists carry a count; braces and the
        // other marks keep their tokens.
        if (w.text != "," && w.text != ";") PutToken(out, kPunctCodes[kPunct.find(w.text[0])]);
        break;
      case Word::Guid:
        PutToken(out, 5);
        PutGuid(out, w.text);
        break;
      case Word::Name:
        PutToken(out, 1);
        PutU32(out, static_cast<uint32_t>(w.text.size()));
        PutText(out, w.text);
        break;
      case Word::String:
        PutToken(out, 2);
        PutU32(out, static_cast<uint32_t>(w.text.size()));
        PutText(out, w.text);
        // A string token ends with its separator as a 32-bit value, 19 for a comma and 20 for
        // anything else, even the end of the text. The separator word itself is then dropped by
        // the Punct case.
        PutU32(out, i + 1 < words.size() && words[i + 1].text == "," ? 19 : 20);
        break;
      case Word::Number: {
        // A run of numbers of one kind, separators between them dropped.
        auto isFloat = [](const std::string& t) { return t.find_first_of(".eE") != std::string::npos; };
        // The spelling decides the kind: "1; 0.5, 2.0;" becomes an integer list of one and a float
        // list of two. A whole number without a point or exponent therefore ends a float run.
        const bool floats = isFloat(w.text);
        std::vector<std::string> run;
        size_t j = i;
        for (; j < words.size(); ++j) {
          if (words[j].kind == Word::Punct && (words[j].text == "," || words[j].text == ";")) continue;
          if (words[j].kind != Word::Number || isFloat(words[j].text) != floats) break;
          run.push_back(words[j].text);
        }
        // j stands on the first word not taken, and the loop's ++i will step forward once more.
        i = j - 1;
        PutToken(out, floats ? 7 : 6);
        PutU32(out, static_cast<uint32_t>(run.size()));
        for (const std::string& n : run) {
          if (!floats) {
            // Going through a signed 64-bit value lets negatives wrap: -1 becomes 0xFFFFFFFF.
            PutU32(out, static_cast<uint32_t>(std::stoll(n)));
          } else if (floatSize == 64) {
            const double d = std::stod(n);
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            PutU32(out, static_cast<uint32_t>(bits));
            PutU32(out, static_cast<uint32_t>(bits >> 32));
          } else {
            const float f = std::stof(n);
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            PutU32(out, bits);
          }
        }
        break;
      }
    }
  }
  return out;
}

// The file must hold at least its 16-byte header, which is copied unpacked.
std::vector<uint8_t> XCompress(const std::vector<uint8_t>& file, size_t blockSize) {
  std::vector<uint8_t> out(file.begin(), file.begin() + 16);
  const bool text = std::memcmp(file.data() + 8, "txt ", 4) == 0;
  std::memcpy(out.data() + 8, text ? "tzip" : "bzip", 4);
  // The size stored is that of the whole unpacked file, header included.
  PutU32(out, static_cast<uint32_t>(file.size()));
  z_stream z{};
  // Negative window bits select raw deflate, without zlib's header and checksum.
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  for (size_t at = 16; at < file.size(); at += blockSize) {
    const size_t n = std::min(blockSize, file.size() - at);
    deflateReset(&z);
    // The reset forgets the history, so the previous block's unpacked bytes are given back as a
    // dictionary. With 32768-byte blocks, a 40000-byte file has blocks of 32768 and 7216 bytes,
    // the second primed with bytes 16 to 32783.
    if (at > 16) deflateSetDictionary(&z, file.data() + at - blockSize, static_cast<uInt>(blockSize));
    // A buffer of deflateBound's size lets one Z_FINISH call complete the block.
    std::vector<uint8_t> packed(deflateBound(&z, n));
    z.next_in = const_cast<Bytef*>(file.data() + at);
    z.avail_in = static_cast<uInt>(n);
    z.next_out = packed.data();
    z.avail_out = static_cast<uInt>(packed.size());
    deflate(&z, Z_FINISH);
    packed.resize(packed.size() - z.avail_out);
    PutU16(out, static_cast<uint32_t>(n));
    // The packed size counts the two CK letters. Both sizes are 16-bit fields, so blockSize must
    // be small enough for them to fit.
    PutU16(out, static_cast<uint32_t>(packed.size() + 2));
    PutText(out, "CK");
    out.insert(out.end(), packed.begin(), packed.end());
  }
  deflateEnd(&z);
  return out;
}

}  // namespace testsupport
