#include "engine/world/level/shader_script.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "platform/gfxutil/maths.h"

namespace engine {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// The one text cursor of a parse.
struct ShaderCursor {
  std::string_view text;
  size_t at = 0;
  int depth = 0;

  bool AtEnd() const { return at >= text.size(); }
  char Peek() const { return text[at]; }
  bool AtComment() const { return at + 1 < text.size() && text[at] == '/' && text[at + 1] == '/'; }
  void SkipToLineEnd() {
    while (!AtEnd() && !IsLineEnd(Peek())) ++at;
  }
  // White space and "//" comments; false at the end of the text.
  bool SkipSpaceAndComments() {
    for (;;) {
      while (!AtEnd() && IsSpace(Peek())) ++at;
      if (!AtComment()) return !AtEnd();
      SkipToLineEnd();
    }
  }
  // Spaces and tabs only: the values of a keyword stand on its line.
  void SkipBlanks() {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\t')) ++at;
  }
  // The next value on the keyword's line: nothing at the line's end, a
  // comment or a brace (a missing value).
  std::optional<std::string_view> LineWord() {
    SkipBlanks();
    if (AtEnd() || IsLineEnd(Peek()) || Peek() == '{' || Peek() == '}' || AtComment()) return std::nullopt;
    return Word();
  }
  // The characters up to white space, '{' or the end.
  std::string_view Word() {
    const size_t start = at;
    while (!AtEnd() && !IsSpace(Peek()) && Peek() != '{') ++at;
    return text.substr(start, at - start);
  }
  // The run of '-', '.' and digits at the cursor (after blanks).
  std::string_view NumberRun() {
    SkipBlanks();
    const size_t start = at;
    while (!AtEnd() && (Peek() == '-' || Peek() == '.' || (Peek() >= '0' && Peek() <= '9'))) ++at;
    return text.substr(start, at - start);
  }
  // The rest of the keyword's line; a brace on it is left for the depth
  // (a stage often closes on its last keyword's line).
  void SkipRestOfLine() {
    while (!AtEnd() && !IsLineEnd(Peek())) {
      if (Peek() == '{' || Peek() == '}') return;
      if (AtComment()) {
        SkipToLineEnd();
        break;
      }
      ++at;
    }
    if (!AtEnd()) ++at;
  }
  // Skips a whole block from before its '{' to after its '}'.
  void SkipBlock() {
    int open = 0;
    bool entered = false;
    while (!AtEnd()) {
      if (AtComment()) {
        SkipToLineEnd();
        continue;
      }
      const char c = text[at++];
      if (c == '{') {
        ++open;
        entered = true;
      } else if (c == '}' && entered && --open == 0) {
        return;
      }
    }
  }
};

bool EqualWord(std::string_view a, std::string_view b) { return EqualNoCaseAscii(a, b); }

// A number as the C library's text-to-float conversion reads the run
// (its longest valid start; 0 when it has none); nothing when the run is
// longer than a word may be.
std::optional<float> ParseNumber(std::string_view run) {
  if (run.size() > kBSPShaderWordLength) return std::nullopt;
  float value = 0;
  const auto result = std::from_chars(run.data(), run.data() + run.size(), value);
  if (result.ec != std::errc()) return 0.0f;
  return std::isfinite(value) ? value : 0.0f;
}

// Brings a scroll speed into -100..100 by whole hundreds, as adding or
// subtracting 100 while outside would. The remainder is taken exactly
// (fmod): computing the count of hundreds in float arithmetic leaves huge
// speeds outside the range.
float WrapScroll(float value) {
  if (value > 100) {
    const double rest = std::fmod(static_cast<double>(value), 100.0);
    return static_cast<float>(rest == 0 ? 100.0 : rest);
  }
  if (value < -100) {
    const double rest = std::fmod(static_cast<double>(value), 100.0);
    return static_cast<float>(rest == 0 ? -100.0 : rest);
  }
  return value;
}

struct StageParse {
  BSPShaderStageData* stage = nullptr;
  bool refused = false;  // a word too long or too many frames: dropped at its end
};

std::optional<int32_t> SourceBlend(std::string_view word) {
  if (EqualWord(word, "GL_ONE")) return kBSPBlendOne;
  if (EqualWord(word, "GL_ZERO")) return kBSPBlendZero;
  if (EqualWord(word, "GL_DST_COLOR")) return kBSPBlendDestinationColor;
  if (EqualWord(word, "GL_ONE_MINUS_DST_COLOR")) return kBSPBlendInverseDestinationColor;
  if (EqualWord(word, "GL_SRC_ALPHA")) return kBSPBlendSourceAlpha;
  if (EqualWord(word, "GL_ONE_MINUS_SRC_ALPHA")) return kBSPBlendInverseSourceAlpha;
  return std::nullopt;
}

std::optional<int32_t> DestinationBlend(std::string_view word) {
  if (EqualWord(word, "GL_ONE")) return kBSPBlendOne;
  if (EqualWord(word, "GL_ZERO")) return kBSPBlendZero;
  if (EqualWord(word, "GL_SRC_COLOR")) return kBSPBlendSourceColor;
  if (EqualWord(word, "GL_ONE_MINUS_SRC_COLOR")) return kBSPBlendInverseSourceColor;
  if (EqualWord(word, "GL_SRC_ALPHA")) return kBSPBlendSourceAlpha;
  if (EqualWord(word, "GL_ONE_MINUS_SRC_ALPHA")) return kBSPBlendInverseSourceAlpha;
  return std::nullopt;
}

// One keyword of a stage with its values; the cursor stays on its line.
void ParseStageKeyword(ShaderCursor& cursor, std::string_view keyword, StageParse& parse) {
  BSPShaderStageData& stage = *parse.stage;
  // The next value, refusing the stage when it is too long.
  auto value = [&]() -> std::optional<std::string_view> {
    const auto word = cursor.LineWord();
    if (word && word->size() > kBSPShaderWordLength) {
      parse.refused = true;
      return std::nullopt;
    }
    return word;
  };
  auto number = [&]() -> float {
    const auto n = ParseNumber(cursor.NumberRun());
    if (!n) parse.refused = true;
    return n.value_or(0.0f);
  };
  if (EqualWord(keyword, "map") || EqualWord(keyword, "clampmap")) {
    const auto word = value();
    if (!word) return;
    stage.textureNames.assign(1, std::string(*word));
    stage.textureNumbers.assign(1, -1);
    stage.frameCount = 1;
    if (EqualWord(keyword, "map") && EqualWord(*word, "$lightmap")) stage.coordinateSource = kBSPCoordinatesLightmap;
  } else if (EqualWord(keyword, "blendfunc")) {
    const auto first = value();
    if (!first) return;
    int32_t source = stage.sourceBlend, destination = stage.destinationBlend;
    if (EqualWord(*first, "add")) {
      source = kBSPBlendOne, destination = kBSPBlendOne;
    } else if (EqualWord(*first, "filter")) {
      source = kBSPBlendDestinationColor, destination = kBSPBlendZero;
    } else if (EqualWord(*first, "blend")) {
      source = kBSPBlendSourceAlpha, destination = kBSPBlendInverseSourceAlpha;
    } else {
      const auto s = SourceBlend(*first);
      if (!s) return;
      source = *s;
      if (const auto second = value())
        if (const auto d = DestinationBlend(*second)) destination = *d;
    }
    stage.sourceBlend = source;
    stage.destinationBlend = destination;
    if (!(source == kBSPBlendOne && destination == kBSPBlendZero)) stage.depthWrite = 0;
  } else if (EqualWord(keyword, "animmap")) {
    stage.frequency = number();
    std::vector<std::string> names;
    while (const auto word = value()) {
      if (names.size() == kBSPStageFrames) {
        parse.refused = true;
        return;
      }
      names.emplace_back(*word);
    }
    stage.frameCount = static_cast<uint8_t>(names.size());
    stage.textureNumbers.assign(names.size(), -1);
    stage.textureNames = std::move(names);
  } else if (EqualWord(keyword, "depthfunc")) {
    if (const auto word = value()) {
      if (EqualWord(*word, "lequal")) stage.depthFunction = kBSPCompareLessEqual;
      if (EqualWord(*word, "equal")) stage.depthFunction = kBSPCompareEqual;
    }
  } else if (EqualWord(keyword, "depthwrite")) {
    stage.depthWrite = 1;
  } else if (EqualWord(keyword, "tcgen")) {
    if (const auto word = value()) {
      if (EqualWord(*word, "base")) stage.coordinateSource = kBSPCoordinatesBase;
      if (EqualWord(*word, "lightmap")) stage.coordinateSource = kBSPCoordinatesLightmap;
      if (EqualWord(*word, "environment")) stage.coordinateSource = kBSPCoordinatesEnvironment;
    }
  } else if (EqualWord(keyword, "tcmod")) {
    BSPTexModData& mod = stage.tcmods.emplace_back();
    const auto kind = value();
    if (!kind) return;
    if (EqualWord(*kind, "rotate")) {
      mod.rotate = number();
    } else if (EqualWord(*kind, "scale")) {
      mod.scaleS = number();
      mod.scaleT = number();
    } else if (EqualWord(*kind, "scroll")) {
      mod.scrollS = WrapScroll(number());
      mod.scrollT = WrapScroll(number());
    }
  } else if (EqualWord(keyword, "alphafunc")) {
    if (const auto word = value()) {
      if (EqualWord(*word, "GT0"))
        stage.alphaTest = 1, stage.alphaReference = 0, stage.alphaFunction = kBSPCompareGreater;
      if (EqualWord(*word, "LT128"))
        stage.alphaTest = 1, stage.alphaReference = 128, stage.alphaFunction = kBSPCompareLess;
      if (EqualWord(*word, "GE128"))
        stage.alphaTest = 1, stage.alphaReference = 128, stage.alphaFunction = kBSPCompareGreaterEqual;
    }
  }
}

void ParseShaderKeyword(ShaderCursor& cursor, std::string_view keyword, BSPShaderData& shader) {
  const auto word = cursor.LineWord();
  if (!word) return;
  if (EqualWord(keyword, "surfaceparm")) {
    if (EqualWord(*word, "sky")) shader.sky = 1;
    if (EqualWord(*word, "nonsolid")) shader.nonsolid = 1;
    if (EqualWord(*word, "playerclip")) shader.playerclip = 1;
  } else if (EqualWord(keyword, "cull")) {
    if (EqualWord(*word, "front")) shader.cull = kBSPCullFront;
    if (EqualWord(*word, "back")) shader.cull = kBSPCullBack;
    if (EqualWord(*word, "disable") || EqualWord(*word, "none")) shader.cull = kBSPCullNone;
  }
}

}  // namespace

bool ParseShaderScript(BSPShaderTable& table, std::string_view text, std::string_view archivePath,
                       std::string_view scriptName) {
  ShaderCursor cursor{text};
  BSPShaderData* shader = nullptr;  // the shader being parsed, null when none is
  StageParse stage;
  // Braces after a line: each changes the depth; entering depth 2 starts a
  // stage, leaving it ends the stage (dropping a refused one).
  auto braces = [&] {
    while (cursor.SkipSpaceAndComments()) {
      const char c = cursor.Peek();
      if (c != '{' && c != '}') return;
      ++cursor.at;
      if (c == '{') {
        // Stages past the limit are parsed over and kept nowhere.
        if (++cursor.depth == 2 && shader && shader->stages.size() < kBSPShaderStageLimit)
          stage = {&shader->stages.emplace_back(), false};
      } else if (cursor.depth > 0) {
        if (cursor.depth-- == 2 && shader && stage.stage) {
          if (stage.refused) shader->stages.pop_back();
          stage = {};
        }
        if (cursor.depth == 0) shader = nullptr;
      }
    }
  };
  while (cursor.SkipSpaceAndComments()) {
    braces();
    if (cursor.AtEnd()) break;
    const std::string_view word = cursor.Word();
    if (word.empty()) {  // a '{' at depth 0 after a skipped name, or similar
      ++cursor.at;
      continue;
    }
    if (cursor.depth == 0) {
      const std::string key = LowerAscii(word);
      if (word.size() > kBSPShaderWordLength || table.byName.count(key)) {
        cursor.SkipBlock();
        continue;
      }
      table.byName.emplace(key, table.shaders.size());
      shader = &table.shaders.emplace_back();
      shader->archive = std::string(archivePath);
      shader->script = std::string(scriptName);
      shader->name = std::string(word);
    } else if (cursor.depth == 1 && shader) {
      ParseShaderKeyword(cursor, word, *shader);
    } else if (cursor.depth == 2 && stage.stage) {
      if (word.size() > kBSPShaderWordLength)
        stage.refused = true;
      else
        ParseStageKeyword(cursor, word, stage);
    }
    cursor.SkipRestOfLine();
  }
  // A script ending inside a block keeps what was parsed; a refused last stage still goes.
  if (shader && stage.stage && stage.refused) shader->stages.pop_back();
  return true;
}

int32_t FindBSPShader(const BSPShaderTable& table, std::string_view name) {
  const auto it = table.byName.find(LowerAscii(name));
  return it == table.byName.end() ? -1 : static_cast<int32_t>(it->second);
}

void ClearBSPShaderTable(BSPShaderTable& table) {
  table.shaders.clear();
  table.byName.clear();
}

void ResetBSPShaderLoadState(BSPShaderTable& table) {
  for (BSPShaderData& shader : table.shaders) {
    shader.prepared = 0;
    for (BSPShaderStageData& stage : shader.stages)
      std::fill(stage.textureNumbers.begin(), stage.textureNumbers.end(), -1);
  }
}

namespace {

void ParseShadersOf(BSPShaderTable& table, BSPArchiveTable& archives, std::string_view archivePath, bool byFileName) {
  BSPPathList scripts;
  if (!ListBSPArchiveMembers(archives, archivePath, ".shader", scripts)) return;
  std::vector<uint8_t> text;
  for (const BSPPathEntry& script : scripts.entries) {
    // Read by its full member name: another script whose name ends alike is another script.
    if (!ReadZipDirectory(archives, archivePath, script.path, &text, nullptr)) continue;
    ParseShaderScript(table, std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), archivePath,
                      byFileName ? script.name : script.path);
  }
}

}  // namespace

void ParseBSPArchiveShaders(BSPShaderTable& table, BSPArchiveTable& archives, std::string_view archivePath) {
  ParseShadersOf(table, archives, archivePath, false);
}

void RebuildBSPShaderTable(BSPShaderTable& table, BSPArchiveTable& archives, const BSPPathList& mounted) {
  ClearBSPShaderTable(table);
  for (const BSPPathEntry& archive : mounted.entries) ParseShadersOf(table, archives, archive.path, true);
}

int BSPStageFrame(const BSPShaderStageData& stage, uint32_t clockMs) {
  if (stage.frequency <= 0 || stage.frameCount == 0) return 0;
  const double seconds = clockMs / 1000.0;
  const double frame = std::floor(seconds * stage.frequency * stage.frameCount / 10.0);
  return static_cast<int>(std::fmod(frame, stage.frameCount));
}

namespace {

// How far a scroll has moved the coordinates at the clock's time.
void StageScroll(const BSPTexModData& mod, bool patchFace, uint32_t clockMs, float& s, float& t) {
  const float scrollSeconds = static_cast<float>(clockMs % 100000) / 1000.0f;
  s = mod.scrollS * scrollSeconds, t = mod.scrollT * scrollSeconds;
  if (!patchFace) {
    // Whole turns dropped, as subtracting 1 while above 1 does.
    if (s > 1) s -= std::ceil(s - 1);
    if (t > 1) t -= std::ceil(t - 1);
  }
}

}  // namespace

bool BSPStageCoordinateMap(const BSPShaderStageData& stage, bool patchFace, uint32_t clockMs, BSPCoordinateMap& map) {
  map = BSPCoordinateMap{};
  if (stage.coordinateSource == kBSPCoordinatesEnvironment) return false;
  for (const BSPTexModData& mod : stage.tcmods) {
    if (mod.rotate != 0) return false;
    if (mod.scaleS != 0 || mod.scaleT != 0) {
      map.scale[0] *= mod.scaleS, map.offset[0] *= mod.scaleS;
      map.scale[1] *= mod.scaleT, map.offset[1] *= mod.scaleT;
    }
    float s = 0, t = 0;
    StageScroll(mod, patchFace, clockMs, s, t);
    map.offset[0] += s, map.offset[1] += t;
  }
  return true;
}

void AnimateStageCoordinates(const BSPShaderStageData& stage, bool patchFace, const float camera[3], uint32_t clockMs,
                             std::span<BSPStageVertex> vertices) {
  namespace gu = platform::gfxutil;
  if (stage.coordinateSource == kBSPCoordinatesEnvironment) {
    for (BSPStageVertex& v : vertices) {
      const gu::Vector3 d =
          gu::Vec3Normalize({camera[0] - v.position[0], camera[1] - v.position[1], camera[2] - v.position[2]});
      const float* base = patchFace ? v.position : v.normal;
      v.u = base[0] + d.x;
      v.v = base[1] + d.y;
    }
  }
  const float seconds = static_cast<float>(clockMs) / 1000.0f;
  for (const BSPTexModData& mod : stage.tcmods) {
    if (!patchFace && seconds * mod.rotate / 360.0f * 6.2831855f != 0) {
      const float angle = seconds * mod.rotate * 0.017453292f;
      const gu::Matrix m = gu::MatrixMultiply(
          gu::MatrixMultiply(gu::MatrixMultiply(gu::MatrixRotationX(angle), gu::MatrixRotationY(0)),
                             gu::MatrixMultiply(gu::MatrixRotationZ(1.0f), gu::MatrixScaling(1, 1, 1))),
          gu::MatrixTranslation(0.5f, 0.5f, 0));
      for (BSPStageVertex& v : vertices) {
        const gu::Vector3 p = gu::Vec3TransformCoord({v.u, v.v, 0}, m);
        v.u += v.u * p.x;
        v.v += v.v * p.y;
      }
    }
    if (mod.scaleS != 0 || mod.scaleT != 0) {
      for (BSPStageVertex& v : vertices) {
        v.u *= mod.scaleS;
        v.v *= mod.scaleT;
      }
    }
    float s = 0, t = 0;
    StageScroll(mod, patchFace, clockMs, s, t);
    if (s != 0 || t != 0) {
      for (BSPStageVertex& v : vertices) {
        v.u += s;
        v.v += t;
      }
    }
  }
}

}  // namespace engine
