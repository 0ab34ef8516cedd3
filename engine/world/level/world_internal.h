// The world module's records and state, for the module and its tests.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/core_data.h"
#include "engine/world/level/archive.h"
#include "engine/world/level/bsp_collision.h"
#include "engine/world/level/bsp_draw.h"
#include "engine/world/level/bsp_level.h"
#include "engine/world/level/level_textures.h"
#include "engine/world/level/shader_script.h"
#include "platform/gfx/gfx.h"

namespace engine::world {

namespace gfx = platform::gfx;

// Level kinds: none, the two of external level libraries (none is provided
// on this system), the module's own .pk3 level.
inline constexpr int32_t kLevelNone = 0;
inline constexpr int32_t kLevelPk3 = 3;
// The bit of the level state word set while a parsed level is present.
inline constexpr uint32_t kLevelPresent = 2;

inline constexpr int32_t kFirstSlot = 1, kLastSlot = 24;
inline constexpr float kDefaultThreshold = 0.003f;

struct BSPCollisionSlotData {
  gfx::Vector3 start;    // at the last start record, y lowered by the height offset
  gfx::Vector3 current;  // before the last resolve, then corrected
  float radius = 0;      // -1: the three radii
  int32_t kind = 0;      // 1 camera, 0 3D object
  int32_t number = 0;
  gfx::Vector3 radii;
  int32_t response = 0;  // 0 slide, 1 back to the start; other values move nothing
  uint8_t hit = 0;
  gfx::Vector3 correction;
  float heightOffset = 0;
  float threshold = kDefaultThreshold;  // kept; the sweep's minimum move is fixed
  uint8_t startRecorded = 0;
};

struct WorldState {
  CoreData* core = nullptr;
  gfx::Device* device = nullptr;
  int32_t levelKind = kLevelNone;
  uint32_t levelState = 0;
  int32_t viewerCamera = 1;
  // Slots 0..24: the commands bind 1..24; the passes run over all.
  std::array<BSPCollisionSlotData, kLastSlot + 1> slots{};
  std::array<uint8_t, kLastSlot + 1> active{};
  bool slotsFirstUse = true;

  BSPLevelData level;
  BSPShaderTable shaders;
  BSPTextureTable textures;
  BSPArchiveTable archives;
  BSPPathList mounted;  // the mounted archives
  BSPPathList files;    // every file a level was read from
  std::string levelName;
  std::vector<uint8_t> visible;  // per face, rebuilt in each camera pass
  BSPDrawBuffers drawBuffers;    // made at the level's first draw on a device
  BSPSweepScratch sweep;
};

WorldState& State();

// The archive's member whose name ends with level, parsed as the level (the
// archive's folder mounted first). False when the archive is no .pk3, holds
// no such member (the level loaded before stays) or the member fails the
// loader's checks (the level loaded before is released all the same).
// why, when given, receives the reason it failed.
bool MountBSPArchive(std::string_view archive, std::string_view level, std::string* why = nullptr);

// The names of the loading road's second try: a folder part of the archive
// goes in front of the level and the archive becomes empty.
void SecondTryNames(std::string& archive, std::string& level);

}  // namespace engine::world
