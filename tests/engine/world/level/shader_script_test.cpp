// Shader scripts: the subset of the language the levels use, the first
// definition of a name winning, refused stages, scripts read out of mounted
// archives, and the stage animation of frames and coordinates.

#include "engine/world/level/shader_script.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/temp_folder.h"
#include "tests/support/zip_writer.h"

namespace {

using namespace engine;

// A miss is recorded as a non-fatal failure and yields one static empty shader, so the caller
// still holds a valid reference. Such a shader has no stages, which is why callers assert the
// stage count, or use at(), before they index. A found shader is a reference into the table's
// vector, so take it again after parsing more into the table.
const BSPShaderData& Shader(const BSPShaderTable& table, std::string_view name) {
  const int32_t index = FindBSPShader(table, name);
  EXPECT_GE(index, 0) << name;
  static const BSPShaderData none;
  return index < 0 ? none : table.shaders[static_cast<size_t>(index)];
}

// Expects bare LF input: a text that already holds CR LF would come out with two carriage returns
// per line.
std::string WithCrLf(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The layout varies on purpose: an opening brace on the name's line, a closing brace straight
// after a value, a stage starting on its brace's line, keywords in mixed case. ExpectTheScript
// checks the three shaders field by field, and ScriptsFromMountedArchives counts them, so a change
// here has to be carried into both.
const char* const kScript = R"(// a comment before everything
textures/base/wall
{
	surfaceparm nomarks
	surfaceParm nonsolid   // a comment after a value
	{
		map $lightmap
		rgbGen identity
	}
	// a comment between stages
	{
		map textures/base/wall.tga
		blendFunc GL_DST_COLOR GL_ZERO
		tcMod scroll 250 -130
		tcmod turb 0 0.1 0 0.2
		tcMod rotate 15
		tcMod scale 2 0.5
	}
}

textures/sky/space {
	surfaceparm sky
	surfaceparm playerclip
	cull none
	{
		animMap 2 textures/sky/a.tga textures/sky/b.tga textures/sky/c.tga
		blendfunc add
		depthFunc equal
		tcGen environment
		alphaFunc GE128 }
	{
		clampmap textures/sky/glow.tga
		blendFunc GL_ONE GL_ZERO
		blendfunc GL_SRC_ALPHA_SATURATE GL_ONE
		alphaFunc LT128
	}
	{ map x.tga
		blendfunc filter
		depthWrite
		alphafunc GT0
		tcgen lightmap
	}
}
textures/cull/front
{
	cull front
	q3map_surfacelight 300
	{
		blendfunc GL_ONE_MINUS_DST_COLOR GL_ONE_MINUS_SRC_COLOR
	}
	{
		blendfunc blend
	}
}
)";

// Shared by the LF and CR LF passes, so that both must give the same records.
void ExpectTheScript(const BSPShaderTable& table) {
  ASSERT_EQ(table.shaders.size(), 3u);
  // The script writes this name in lower case; the lookup has to match without regard to case.
  const BSPShaderData& wall = Shader(table, "TEXTURES/BASE/WALL");
  EXPECT_EQ(wall.name, "textures/base/wall");
  EXPECT_EQ(wall.nonsolid, 1);
  EXPECT_EQ(wall.sky, 0);
  // This shader has no cull line, so this is the default.
  EXPECT_EQ(wall.cull, kBSPCullBack);
  ASSERT_EQ(wall.stages.size(), 2u);
  EXPECT_EQ(wall.stages[0].textureNames[0], "$lightmap");
  // Naming $lightmap as the map selects the lightmap coordinates by itself; the stage has no tcGen
  // line.
  EXPECT_EQ(wall.stages[0].coordinateSource, kBSPCoordinatesLightmap);
  EXPECT_EQ(wall.stages[0].depthWrite, 1);
  const BSPShaderStageData& second = wall.stages[1];
  EXPECT_EQ(second.frameCount, 1);
  EXPECT_EQ(second.textureNames[0], "textures/base/wall.tga");
  // A parsed stage has the name of its texture but no number yet; -1 marks that.
  EXPECT_EQ(second.textureNumbers[0], -1);
  EXPECT_EQ(second.sourceBlend, kBSPBlendDestinationColor);
  EXPECT_EQ(second.destinationBlend, kBSPBlendZero);
  // Nothing in the stage mentions depth: a blend other than one, zero is what turns the writes
  // off.
  EXPECT_EQ(second.depthWrite, 0);
  ASSERT_EQ(second.tcmods.size(), 4u);
  // Whole hundreds are taken off toward zero: 250 - 200 = 50, and below, -130 + 100 = -30.
  EXPECT_FLOAT_EQ(second.tcmods[0].scrollS, 50);
  EXPECT_FLOAT_EQ(second.tcmods[0].scrollT, -30);
  // The turb line has no effect of its own but still takes an entry, so rotate and scale stand at
  // 2 and 3.
  EXPECT_FLOAT_EQ(second.tcmods[1].scrollS + second.tcmods[1].scaleS + second.tcmods[1].rotate, 0);  // turb: all zero
  EXPECT_FLOAT_EQ(second.tcmods[2].rotate, 15);
  EXPECT_FLOAT_EQ(second.tcmods[3].scaleS, 2);
  EXPECT_FLOAT_EQ(second.tcmods[3].scaleT, 0.5f);

  const BSPShaderData& sky = Shader(table, "textures/sky/space");
  EXPECT_EQ(sky.sky, 1);
  EXPECT_EQ(sky.playerclip, 1);
  EXPECT_EQ(sky.cull, kBSPCullNone);
  ASSERT_EQ(sky.stages.size(), 3u);
  const BSPShaderStageData& anim = sky.stages[0];
  // The first value after animMap is the frequency; the words after it are the frames.
  EXPECT_FLOAT_EQ(anim.frequency, 2);
  EXPECT_EQ(anim.frameCount, 3);
  EXPECT_EQ(anim.textureNames[2], "textures/sky/c.tga");
  EXPECT_EQ(anim.sourceBlend, kBSPBlendOne);
  EXPECT_EQ(anim.destinationBlend, kBSPBlendOne);
  EXPECT_EQ(anim.depthWrite, 0);
  EXPECT_EQ(anim.depthFunction, kBSPCompareEqual);
  EXPECT_EQ(anim.coordinateSource, kBSPCoordinatesEnvironment);
  EXPECT_EQ(anim.alphaTest, 1);
  EXPECT_EQ(anim.alphaReference, 128);
  // GE128 is followed by the stage's closing brace on the same line, so the brace must be split
  // from the value and still end the stage.
  EXPECT_EQ(anim.alphaFunction, kBSPCompareGreaterEqual);
  const BSPShaderStageData& glow = sky.stages[1];
  EXPECT_EQ(glow.textureNames[0], "textures/sky/glow.tga");
  EXPECT_EQ(glow.coordinateSource, kBSPCoordinatesBase);
  EXPECT_EQ(glow.depthWrite, 1) << "one, zero keeps depth writes; an unknown source word changes nothing";
  EXPECT_EQ(glow.sourceBlend, kBSPBlendOne);
  EXPECT_EQ(glow.alphaFunction, kBSPCompareLess);
  const BSPShaderStageData& filter = sky.stages[2];
  EXPECT_EQ(filter.textureNames[0], "x.tga");
  EXPECT_EQ(filter.sourceBlend, kBSPBlendDestinationColor);
  // The order matters: the filter blend turns depth writes off, and the later depthWrite line
  // turns them on again.
  EXPECT_EQ(filter.depthWrite, 1) << "depthWrite after the blend";
  EXPECT_EQ(filter.alphaFunction, kBSPCompareGreater);
  EXPECT_EQ(filter.alphaReference, 0);
  // Here the lightmap coordinates come from tcGen, since the stage's map is an ordinary texture.
  EXPECT_EQ(filter.coordinateSource, kBSPCoordinatesLightmap);

  const BSPShaderData& front = Shader(table, "textures/cull/front");
  EXPECT_EQ(front.cull, kBSPCullFront);
  // The q3map_surfacelight line before the stages is passed over without upsetting them. Neither
  // stage names a map, and both are kept.
  ASSERT_EQ(front.stages.size(), 2u);
  EXPECT_EQ(front.stages[0].sourceBlend, kBSPBlendInverseDestinationColor);
  EXPECT_EQ(front.stages[0].destinationBlend, kBSPBlendInverseSourceColor);
  EXPECT_EQ(front.stages[1].sourceBlend, kBSPBlendSourceAlpha);
  EXPECT_EQ(front.stages[1].destinationBlend, kBSPBlendInverseSourceAlpha);
}

TEST(ShaderScriptTest, TheSubsetParsesWithLfAndCrLf) {
  for (const std::string& text : {std::string(kScript), WithCrLf(kScript)}) {
    BSPShaderTable table;
    EXPECT_TRUE(ParseShaderScript(table, text, "pak0.pk3", "base.shader"));
    ExpectTheScript(table);
    EXPECT_EQ(table.shaders[0].archive, "pak0.pk3");
    EXPECT_EQ(table.shaders[0].script, "base.shader");
  }
}

TEST(ShaderScriptTest, ScrollSpeedsComeIntoRangeByWholeHundreds) {
  // {written, kept}: huge speeds too, by the exact remainder of the float the
  // text reads as (the fuzzer found 2019770129 kept as 112).
  const struct {
    // Kept as text so that the parser's own conversion to float is part of the test. 2019770129
    // reads as the nearest float, 2019770112, whose remainder by 100 is 12; 1 followed by thirty
    // zeros reads as a float ending in 40. A whole multiple of 100 keeps one hundred with its sign
    // rather than becoming 0, as 200 and -200 show.
    const char* written;
    float kept;
  } cases[] = {{"100", 100},
               {"250", 50},
               {"200", 100},
               {"-200", -100},
               {"-130", -30},
               {"2019770129", 12},
               {"1000000000000000000000000000000", 40},
               {"-2019770129", -12},
               {"0.5", 0.5f}};
  for (const auto& c : cases) {
    BSPShaderTable table;
    const std::string text = std::string("s\n{\n\t{\n\t\tmap a.tga\n\t\ttcMod scroll ") + c.written + " 0\n\t}\n}\n";
    ParseShaderScript(table, text, "a.pk3", "s.shader");
    const BSPShaderData& shader = Shader(table, "s");
    ASSERT_EQ(shader.stages.size(), 1u) << c.written;
    ASSERT_EQ(shader.stages[0].tcmods.size(), 1u) << c.written;
    EXPECT_FLOAT_EQ(shader.stages[0].tcmods[0].scrollS, c.kept) << c.written;
  }
}

TEST(ShaderScriptTest, TheFirstDefinitionWins) {
  BSPShaderTable table;
  ParseShaderScript(table, "Textures/A\n{\n\tcull none\n}\n", "one.pk3", "a.shader");
  // The second textures/a is dropped whole, its cull mode and its stage included, rather than
  // merged into the first. Parsing then goes on, so textures/b of the same script is added.
  ParseShaderScript(table, "textures/a\n{\n\tcull front\n\t{\n\t\tmap b.tga\n\t}\n}\ntextures/b\n{\n}\n", "two.pk3",
                    "b.shader");
  ASSERT_EQ(table.shaders.size(), 2u);
  EXPECT_EQ(Shader(table, "textures/a").cull, kBSPCullNone);
  EXPECT_EQ(Shader(table, "textures/a").archive, "one.pk3");
  EXPECT_TRUE(Shader(table, "textures/a").stages.empty());
  EXPECT_EQ(Shader(table, "textures/b").archive, "two.pk3");
  EXPECT_EQ(FindBSPShader(table, "textures/c"), -1);
}

TEST(ShaderScriptTest, OverlongWordsAndFrameListsRefuseTheirStageOnly) {
  // 256 characters is one more than a word may have; the 255 below are the longest that fit.
  const std::string longWord(256, 'w');
  const std::string fits(255, 'f');
  std::string frames33 = "animmap 1";
  for (int i = 0; i < 33; ++i) frames33 += " f" + std::to_string(i) + ".tga";
  std::string frames32 = "animmap 1";
  for (int i = 0; i < 32; ++i) frames32 += " f" + std::to_string(i) + ".tga";
  // s1 gets six stages: a long map name, a fitting one, 33 frames, 32 frames, a number of 300
  // digits and a long keyword. The second and fourth survive and close up to indices 0 and 1.
  // After s1 come a shader whose name is too long and s2, which shows that parsing recovers.
  const std::string text = "s1\n{\n {\n  map " + longWord + "\n }\n {\n  map " + fits + "\n }\n {\n  " + frames33 +
                           "\n }\n {\n  " + frames32 + "\n }\n {\n  tcmod scale " + std::string(300, '1') +
                           " 1\n }\n {\n  " + longWord + " x\n }\n}\n" + longWord +
                           "\n{\n {\n  map a.tga\n }\n}\ns2\n{\n}\n";
  BSPShaderTable table;
  ParseShaderScript(table, text, "", "");
  ASSERT_EQ(table.shaders.size(), 2u) << "the shader with the long name is skipped";
  const BSPShaderData& s1 = Shader(table, "s1");
  ASSERT_EQ(s1.stages.size(), 2u);
  EXPECT_EQ(s1.stages[0].textureNames[0], fits);
  EXPECT_EQ(s1.stages[1].frameCount, 32);
  EXPECT_EQ(s1.stages[1].textureNames[31], "f31.tga");
  EXPECT_GE(FindBSPShader(table, "s2"), 0);
}

// The memory a parsed table holds: its records and the text their strings keep.
size_t TableBytes(const BSPShaderTable& table) {
  // Capacity is summed rather than size, so the slack left by vector growth counts against the
  // bound. Entries of byName are charged a flat 64 bytes instead of being measured.
  size_t bytes = table.shaders.capacity() * sizeof(BSPShaderData) + table.byName.size() * 64;
  for (const BSPShaderData& shader : table.shaders) {
    bytes += shader.name.capacity() + shader.stages.capacity() * sizeof(BSPShaderStageData);
    for (const BSPShaderStageData& stage : shader.stages) {
      bytes += stage.textureNumbers.capacity() * sizeof(int32_t) + stage.tcmods.capacity() * sizeof(BSPTexModData);
      bytes += stage.textureNames.capacity() * sizeof(std::string);
      for (const std::string& name : stage.textureNames) bytes += name.capacity();
    }
  }
  return bytes;
}

// Scripts written to cost the most per byte: a shader keeps its first 8
// stages, and no table holds more than 64 bytes per byte of its script.
TEST(ShaderScriptTest, AScriptsTableIsBoundedByItsBytes) {
  // The modifiers and frames scripts are left without their last closing braces, so they also end
  // inside a block.
  std::string manyStages = "s\n{\n", manyShaders, eightStages, modifiers = "s\n{\n {\n", frames = "s\n{\n";
  // Two bytes of text ask for a whole stage record here, so without the stage limit the table
  // would grow far faster than the script.
  for (int i = 0; i < 100000; ++i) manyStages += "{}";
  manyStages += " {\n  map late.tga\n }\n}\n";
  for (int i = 0; i < 20000; ++i) manyShaders.append("s").append(std::to_string(i)).append("{}");
  // The braces take 18 bytes, so s4999 is 23 bytes of script for a shader with all eight stages,
  // which the bound allows 23 * 64 = 1,472 bytes.
  for (int i = 0; i < 5000; ++i) eightStages.append("s").append(std::to_string(i)).append("{{}{}{}{}{}{}{}{}}");
  for (int i = 0; i < 20000; ++i) modifiers += "tcmod x\n";
  for (int i = 0; i < 2000; ++i)
    frames += "{\nanimmap 1 a b c d e f g h i j k l m n o p q r s t u v w x y z A B C D E F\n}";
  struct Case {
    const char* label;
    // Refers to the strings built above, which outlive the loop, and saves copying them.
    const std::string& text;
  };
  for (const Case& c : {Case{"100,000 empty stages", manyStages}, Case{"many empty shaders", manyShaders},
                        Case{"many shaders of 8 stages", eightStages}, Case{"many tcmods", modifiers},
                        Case{"stages of 32 frames", frames}}) {
    SCOPED_TRACE(c.label);
    BSPShaderTable table;
    ParseShaderScript(table, c.text, "", "");
    for (const BSPShaderData& shader : table.shaders) ASSERT_LE(shader.stages.size(), kBSPShaderStageLimit);
    EXPECT_LE(TableBytes(table), 64 * c.text.size());
  }
  BSPShaderTable table;
  // The skipped stages still have to be matched brace for brace; otherwise s would end early or
  // swallow t.
  ParseShaderScript(table, manyStages + "t\n{\n {\n  map t.tga\n }\n}\n", "", "");
  EXPECT_EQ(Shader(table, "s").stages.size(), kBSPShaderStageLimit);
  // The last stage kept is one of the empty ones, so late.tga did not take its place.
  EXPECT_EQ(Shader(table, "s").stages.back().frameCount, 0) << "the later stage is skipped";
  EXPECT_EQ(Shader(table, "t").stages.at(0).textureNames.at(0), "t.tga") << "the script parses on";
}

TEST(ShaderScriptTest, ATextEndingInsideABlockKeepsWhatWasParsed) {
  BSPShaderTable table;
  // Both the stage and the shader are still open when the text ends, and both must be in the
  // table.
  ParseShaderScript(table, "a\n{\n surfaceparm sky\n {\n  map x.tga\n", "", "");
  ASSERT_EQ(table.shaders.size(), 1u);
  EXPECT_EQ(table.shaders[0].sky, 1);
  ASSERT_EQ(table.shaders[0].stages.size(), 1u);
  EXPECT_EQ(table.shaders[0].stages[0].textureNames[0], "x.tga");
  // A missing value (the brace where the word belongs) changes nothing.
  ParseShaderScript(table, "b\n{\n {\n  map }\n  blendfunc\n}\n", "", "");
  // The brace after map ends the stage instead of being taken as a texture name, so the stage is
  // kept without a frame.
  EXPECT_EQ(Shader(table, "b").stages.at(0).frameCount, 0);
}

TEST(ShaderScriptTest, ScriptsFromMountedArchives) {
  testsupport::TempFolder folder("shaders");
  auto member = [](const char* name, std::string_view text) {
    return testsupport::MakeZipMember(name, 8, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  };
  // Scripts whose names end alike (the longer ones listed first) are each read as themselves.
  const auto zip = testsupport::BuildZip(
      {member("scripts/base.shader", kScript), member("scripts/extra.SHADER", "textures/extra\n{\n}\n"),
       member("scripts/notes.txt", "not a script\n{\n}\n"), member("scripts/xglow.shader", "textures/xglow\n{\n}\n"),
       member("scripts/glow.shader", "textures/glow\n{\n}\n"), member("scripts/a/common.shader", "textures/a\n{\n}\n"),
       member("scripts/b/common.shader", "textures/b\n{\n}\n")});
  const std::string path = folder.File("pak0.pk3");
  // The stream is a temporary: it is flushed and closed at the end of this statement, before the
  // archive is opened for reading.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(zip.data()), std::streamsize(zip.size()));
  BSPArchiveTable archives;
  BSPShaderTable table;
  ParseBSPArchiveShaders(table, archives, path);
  // Three shaders come from base.shader and one from each of the five other scripts. The .SHADER
  // member counts despite its capitals, and notes.txt adds nothing although its text would parse.
  ASSERT_EQ(table.shaders.size(), 8u);
  EXPECT_EQ(table.shaders[0].script, "scripts/base.shader");
  EXPECT_EQ(Shader(table, "textures/extra").archive, path);
  EXPECT_EQ(Shader(table, "textures/b").script, "scripts/b/common.shader");

  BSPPathList mounted;
  ASSERT_TRUE(AddBSPArchive(mounted, path));
  // A mark that the rebuild must lose, which shows that the records are made afresh and not
  // carried over.
  table.shaders[0].prepared = 1;
  RebuildBSPShaderTable(table, archives, mounted);
  // Still eight: the rebuild empties the table first. Had it parsed on top, the old records would
  // have won as first definitions and kept their mark.
  ASSERT_EQ(table.shaders.size(), 8u);
  // After a rebuild the script is named without its scripts/ folder, unlike the full member path
  // that ParseBSPArchiveShaders recorded above.
  EXPECT_EQ(table.shaders[0].script, "base.shader");
  // If glow.shader were matched by the end of its name, xglow.shader would be read in its place
  // and textures/glow would be missing; the two common.shader members would likewise yield one
  // shader.
  for (const char* name : {"textures/xglow", "textures/glow", "textures/a", "textures/b"})
    EXPECT_GE(FindBSPShader(table, name), 0) << name;
  EXPECT_EQ(Shader(table, "textures/glow").script, "glow.shader");
  EXPECT_EQ(table.shaders[0].prepared, 0);
  table.shaders[0].prepared = 1;
  // Stands for a loaded texture. The reset has to clear such numbers and the prepared mark while
  // the parsed shader stays.
  table.shaders[0].stages[0].textureNumbers[0] = 7;
  ResetBSPShaderLoadState(table);
  EXPECT_EQ(table.shaders[0].prepared, 0);
  EXPECT_EQ(table.shaders[0].stages[0].textureNumbers[0], -1);
}

TEST(ShaderScriptTest, StageAnimation) {
  BSPShaderStageData stage;
  stage.frequency = 2;
  stage.frameCount = 3;
  for (uint32_t ms : {0u, 1600u, 1700u, 3400u, 5000u, 100000u}) {
    // At frequency 2 the frame advances 0.6 times a second, cut to a whole number before wrapping
    // at 3: 1600 ms gives 0.96, frame 0; 1700 ms gives 1.02, frame 1; 3400 ms gives 2.04, frame 2;
    // 5000 ms gives 3, frame 0 again.
    const int expected = static_cast<int>(static_cast<int>(ms / 1000.0 * 0.6) % 3);
    EXPECT_EQ(BSPStageFrame(stage, ms), expected) << ms;
  }
  stage.frequency = 0;
  EXPECT_EQ(BSPStageFrame(stage, 123456), 0);

  // Scale then scroll: polygon faces drop whole turns of the scroll, patches keep them.
  BSPShaderStageData moving;
  // The fields run rotate, scaleS, scaleT, scrollS, scrollT. The entries apply in list order:
  // scaling first gives u = 1 * 2 + 1.5 = 3.5 on a patch, where scrolling first would give (1 +
  // 1.5) * 2 = 5.
  moving.tcmods.push_back({0, 2, 3, 0, 0});
  moving.tcmods.push_back({0, 0, 0, 0.5f, -0.25f});
  const float camera[3] = {0, 0, 0};
  BSPStageVertex polygon[1];
  polygon[0].u = 1;
  polygon[0].v = 1;
  // Copied before the first call, because the animation rewrites the coordinates in place and both
  // faces must start from (1, 1).
  BSPStageVertex patch[1] = {polygon[0]};
  AnimateStageCoordinates(moving, false, camera, 103000, polygon);  // scroll seconds 3: 1.5 and -0.75
  AnimateStageCoordinates(moving, true, camera, 103000, patch);
  // The scroll of 1.5 loses its whole turn and leaves 0.5; the -0.75 below holds no whole turn and
  // stays the same for both kinds of face.
  EXPECT_FLOAT_EQ(polygon[0].u, 2 + 0.5f);
  EXPECT_FLOAT_EQ(polygon[0].v, 3 - 0.75f);
  EXPECT_FLOAT_EQ(patch[0].u, 2 + 1.5f);
  EXPECT_FLOAT_EQ(patch[0].v, 3 - 0.75f);

  // Environment: the normal (polygons) or position (patches) plus the unit vector to camera 1.
  BSPShaderStageData environment;
  environment.coordinateSource = kBSPCoordinatesEnvironment;
  BSPStageVertex v[1];
  v[0].position[2] = 0;
  v[0].normal[0] = 0.25f;
  v[0].normal[1] = 0.5f;
  // Straight above the vertex, so the unit vector is (0, 1, 0) whatever the distance: u = 0.25 + 0
  // and v = 0.5 + 1.
  const float above[3] = {0, 4, 0};
  AnimateStageCoordinates(environment, false, above, 0, v);
  EXPECT_FLOAT_EQ(v[0].u, 0.25f);
  EXPECT_FLOAT_EQ(v[0].v, 1.5f);
}

// The map of a stage's scales and scrolls moves the coordinates as the
// animation does, for both kinds of face; rotation and environment
// coordinates have none.
TEST(ShaderScriptTest, ACoordinateMapMovesAsTheAnimation) {
  // A map has to fold the whole list into one scale and offset per axis, with earlier scrolls
  // scaled by later scales. The fifth case on a patch at 103000 ms gives u an offset of 0.7 * 3 *
  // 4 - 0.3 * 3 = 7.5 and a scale of 4. The empty list must give the identity.
  const std::vector<std::vector<BSPTexModData>> cases = {
      {},
      {{0, 2, 3, 0, 0}},
      {{0, 0, 0, 0.5f, -0.25f}},
      {{0, 2, 3, 0, 0}, {0, 0, 0, 0.5f, -0.25f}},
      {{0, 0, 0, 0.7f, 0.9f}, {0, 4, 0.5f, 0, 0}, {0, 0, 0, -0.3f, 0.1f}},
      {{0, 0, 2, 0, 0}},  // a scale of S alone zeroes u, as the animation does
  };
  const float camera[3] = {0, 0, 0};
  for (size_t c = 0; c < cases.size(); ++c) {
    BSPShaderStageData stage;
    stage.tcmods = cases[c];
    for (const bool patchFace : {false, true}) {
      // No scroll yet, a fraction of a second, and a time past 100 seconds, where the scroll clock
      // has started again.
      for (const uint32_t ms : {0u, 1234u, 103000u}) {
        BSPCoordinateMap map;
        ASSERT_TRUE(BSPStageCoordinateMap(stage, patchFace, ms, map)) << c;
        BSPStageVertex vertices[3];
        // The point at the origin shows the offset alone; the other two bring in the scales, with
        // a negative and fractional values.
        const float uv[3][2] = {{0, 0}, {1, -2}, {7.5f, 3.25f}};
        for (int i = 0; i < 3; ++i) vertices[i].u = uv[i][0], vertices[i].v = uv[i][1];
        AnimateStageCoordinates(stage, patchFace, camera, ms, vertices);
        for (int i = 0; i < 3; ++i) {
          // The map is applied to the untouched uv, since vertices already hold the animated
          // result. The tolerance leaves room for the two ways of rounding.
          EXPECT_NEAR(map.scale[0] * uv[i][0] + map.offset[0], vertices[i].u, 1e-4f) << c << " " << ms << " " << i;
          EXPECT_NEAR(map.scale[1] * uv[i][1] + map.offset[1], vertices[i].v, 1e-4f) << c << " " << ms << " " << i;
        }
      }
    }
  }
  BSPShaderStageData turning;
  turning.tcmods.push_back({45, 0, 0, 0, 0});
  BSPShaderStageData environment;
  environment.coordinateSource = kBSPCoordinatesEnvironment;
  BSPCoordinateMap map;
  // Rotation mixes u and v, which a separate scale and offset for each axis cannot express.
  EXPECT_FALSE(BSPStageCoordinateMap(turning, false, 1000, map));
  // Environment coordinates come from the camera and the vertex's normal or position, not from its
  // stored u and v, so there is nothing to map.
  EXPECT_FALSE(BSPStageCoordinateMap(environment, false, 1000, map));
}

}  // namespace
