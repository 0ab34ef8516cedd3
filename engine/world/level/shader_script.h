// Shader scripts of the levels: the .shader texts of the mounted archives
// read into the shader table. A fixed subset of the shader language is
// understood (surface flags, cull modes and stages with their textures,
// blending, depth, alpha test, texture-coordinate source and modifiers);
// every other keyword is skipped with its line. Keywords and shader names
// are compared ignoring ASCII case; the first definition of a name wins.
//
// Words and numbers longer than 255 characters and animmap lists of more
// than 32 names are refused, never cut: such a stage is dropped (a shader
// whose name is too long is skipped whole) and the rest of the script parses.
// A shader keeps its first 8 stages; later ones are skipped. So the table a
// script adds is bounded by a small multiple of the script's own bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/world/level/archive.h"

namespace engine {

inline constexpr size_t kBSPShaderWordLength = 255;
inline constexpr size_t kBSPStageFrames = 32;
inline constexpr size_t kBSPShaderStageLimit = 8;

// The device's blend and compare values the stages keep.
inline constexpr int32_t kBSPBlendZero = 1;
inline constexpr int32_t kBSPBlendOne = 2;
inline constexpr int32_t kBSPBlendSourceColor = 3;
inline constexpr int32_t kBSPBlendInverseSourceColor = 4;
inline constexpr int32_t kBSPBlendSourceAlpha = 5;
inline constexpr int32_t kBSPBlendInverseSourceAlpha = 6;
inline constexpr int32_t kBSPBlendDestinationColor = 9;
inline constexpr int32_t kBSPBlendInverseDestinationColor = 10;
inline constexpr int32_t kBSPCompareLess = 2;
inline constexpr int32_t kBSPCompareEqual = 3;
inline constexpr int32_t kBSPCompareLessEqual = 4;
inline constexpr int32_t kBSPCompareGreater = 5;
inline constexpr int32_t kBSPCompareGreaterEqual = 7;
inline constexpr int32_t kBSPCompareAlways = 8;

// Texture-coordinate sources of a stage.
inline constexpr uint8_t kBSPCoordinatesBase = 0;
inline constexpr uint8_t kBSPCoordinatesLightmap = 1;
inline constexpr uint8_t kBSPCoordinatesEnvironment = 2;

// Culling of a shader's faces.
inline constexpr int32_t kBSPCullNone = 1;
inline constexpr int32_t kBSPCullFront = 2;
inline constexpr int32_t kBSPCullBack = 3;

struct BSPTexModData {
  float rotate = 0;  // degrees per second
  float scaleS = 0, scaleT = 0;
  float scrollS = 0, scrollT = 0;  // within -100..100
};

struct BSPShaderStageData {
  float frequency = 0;  // animmap frames per ten seconds per frame
  uint8_t frameCount = 0;
  // frameCount of each: "map"/"clampmap" frame 0, "animmap" frames 0..
  std::vector<std::string> textureNames;
  std::vector<int32_t> textureNumbers;  // in the texture table, -1 until resolved
  int32_t sourceBlend = kBSPBlendOne;
  int32_t destinationBlend = kBSPBlendZero;
  int32_t depthFunction = kBSPCompareLessEqual;
  int32_t depthWrite = 1;
  uint8_t coordinateSource = kBSPCoordinatesBase;
  std::vector<BSPTexModData> tcmods;
  int32_t alphaTest = 0;
  uint8_t alphaReference = 0;
  int32_t alphaFunction = kBSPCompareAlways;
};

struct BSPShaderData {
  std::string archive;  // the archive the script came from
  std::string script;   // the script's name
  std::string name;     // as written
  std::vector<BSPShaderStageData> stages;
  int32_t sky = 0;
  int32_t nonsolid = 0;
  int32_t playerclip = 0;
  int32_t cull = kBSPCullBack;
  int32_t prepared = 0;  // set by the level load the first time a face uses it
};

struct BSPShaderTable {
  std::vector<BSPShaderData> shaders;
  std::unordered_map<std::string, size_t> byName;  // lower-cased name -> index
};

// Adds the shaders of one script (first definition of a name wins). True.
bool ParseShaderScript(BSPShaderTable& table, std::string_view text, std::string_view archivePath,
                       std::string_view scriptName);
// The index of the shader of that name (ASCII case ignored), or -1.
int32_t FindBSPShader(const BSPShaderTable& table, std::string_view name);
void ClearBSPShaderTable(BSPShaderTable& table);
// Before a level load: every stage's texture numbers back to -1 and every
// shader unprepared.
void ResetBSPShaderLoadState(BSPShaderTable& table);
// Parses every ".shader" member of the archive, each read by its full member
// name (scripts named so too); a member that does not extract is skipped.
void ParseBSPArchiveShaders(BSPShaderTable& table, BSPArchiveTable& archives, std::string_view archivePath);
// Empties the table and parses the ".shader" members of every mounted
// archive (read by their full member names, named by their file names).
void RebuildBSPShaderTable(BSPShaderTable& table, BSPArchiveTable& archives, const BSPPathList& mounted);

// The frame of an animated stage at the clock's time (milliseconds): the
// integer part of seconds x frequency x frames / 10, modulo the frames; 0
// for a stage that is not animated.
int BSPStageFrame(const BSPShaderStageData& stage, uint32_t clockMs);

// A vertex as a stage's coordinate animation sees it.
struct BSPStageVertex {
  float position[3] = {0, 0, 0};
  float normal[3] = {0, 0, 0};
  float u = 0, v = 0;
};
// Environment coordinates (towards the camera) and the stage's tcmods applied
// in order to the vertices' u, v. Patch faces take environment coordinates
// from their positions, skip rotation and scroll unreduced.
void AnimateStageCoordinates(const BSPShaderStageData& stage, bool patchFace, const float camera[3], uint32_t clockMs,
                             std::span<BSPStageVertex> vertices);

// A stage's coordinate animation as a map of the vertices' own u, v:
// u' = scale[0] u + offset[0], v' = scale[1] v + offset[1]. It is one where
// the stage's tcmods only scale and scroll (no rotation, no environment
// coordinates): then true, and the map gives what AnimateStageCoordinates
// gives at the same time.
struct BSPCoordinateMap {
  float scale[2] = {1, 1}, offset[2] = {0, 0};
  bool operator==(const BSPCoordinateMap&) const = default;
};
bool BSPStageCoordinateMap(const BSPShaderStageData& stage, bool patchFace, uint32_t clockMs, BSPCoordinateMap& map);

}  // namespace engine
