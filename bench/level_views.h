// The views of the level-frame benchmarks, shared by world_bench and its
// Irrlicht twin so that both engines draw the same archive and view: four
// levels of the OpenArena maps archive (scripts/fetch-level-fixtures.sh),
// from a small one whose view is mostly shader faces to the largest, each
// seen from its first deathmatch spawn point, 40 level units up, looking
// along the level's +y (the engines' +z).
#pragma once

#include <array>
#include <sstream>
#include <string>
#include <string_view>

namespace benchlevels {

inline constexpr std::array<const char*, 4> kLevels = {"maps/fan.bsp", "maps/oa_dm1.bsp", "maps/oa_minia.bsp",
                                                       "maps/ctf_inyard.bsp"};

// The first deathmatch spawn point's origin in level units (x, y, z as the
// level file has them), {0, 0, 0} when the entities name none.
inline std::array<float, 3> SpawnOrigin(std::string_view entities) {
  std::array<float, 3> p = {0, 0, 0};
  const size_t at = entities.find("\"info_player_deathmatch\"");
  if (at == std::string_view::npos) return p;
  const size_t start = entities.rfind('{', at);
  if (start == std::string_view::npos) return p;
  const size_t end = entities.find('}', at);
  const std::string_view block = entities.substr(start, end == std::string_view::npos ? end : end - start);
  const size_t origin = block.find("\"origin\"");
  if (origin == std::string_view::npos) return p;
  const size_t open = block.find('"', origin + 8);
  if (open == std::string_view::npos) return p;
  std::istringstream values{std::string(block.substr(open + 1))};
  values >> p[0] >> p[1] >> p[2];
  return p;
}

// "fan" of "maps/fan.bsp": the benchmarks' labels.
inline std::string LevelName(std::string_view member) {
  const size_t slash = member.rfind('/');
  std::string_view name = slash == std::string_view::npos ? member : member.substr(slash + 1);
  if (name.size() > 4 && name.substr(name.size() - 4) == ".bsp") name.remove_suffix(4);
  return std::string(name);
}

}  // namespace benchlevels
