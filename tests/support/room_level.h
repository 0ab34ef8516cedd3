// A box room level written by the tests themselves: floor, four walls,
// ceiling, a nonsolid curtain drawn by its shader and a raised patch, in a
// .pk3 archive of its own with its shader script and solid-colour textures.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/world/level/bsp_level.h"
#include "tests/support/bsp_level_writer.h"
#include "tests/support/zip_writer.h"

namespace testsupport::room {

using engine::kBSPPatch;
using engine::kBSPPolygon;
using engine::kBSPLightmapBytes;
using engine::kBSPUnitScale;

// The room in level units (z up): 800 x 800 across, 400 high, centred on
// the origin; in engine units x and z run -11.6..11.6 and y 0..11.6.
constexpr float kHalf = 400, kHigh = 400;
// The patch: flat at level height 100 (engine 2.9) over x 100..300 and
// y -100..100 (engine x 2.9..8.7, z -2.9..2.9). The curtain: x = -200
// (engine -5.8).
constexpr float kStep = 100 * kBSPUnitScale, kWall = kHalf * kBSPUnitScale, kCurtain = -200 * kBSPUnitScale;

// The textures (solid colours) and the lightmap that every lit face takes:
// 40 brightened to 100.
constexpr uint32_t kFloor = 0xFF40C040u, kWallColour = 0xFFC86432u, kWater = 0xFF3060F0u, kStepColour = 0xFFF0F020u;
constexpr int kLightmapGrey = 40, kLit = 100;

inline uint32_t Lit(uint32_t argb) {
  uint32_t out = 0;
  for (int shift : {0, 8, 16}) out |= ((argb >> shift & 0xFF) * kLit / 255) << shift;
  return out;
}

inline int32_t VertexCount(const LevelWriter& w) { return static_cast<int32_t>(w.lumps[10].b.size() / 44); }

// A polygon of four corners in two mesh-vertex triangles, facing along n.
inline void Quad(LevelWriter& w, int32_t texture, int32_t lightmap, const float c[4][3], const float n[3]) {
  const int32_t first = VertexCount(w), firstIndex = static_cast<int32_t>(w.lumps[11].b.size() / 4);
  for (int k = 0; k < 4; ++k)
    w.Vertex(c[k][0], c[k][1], c[k][2], k == 1 || k == 2 ? 1.0f : 0.0f, k >= 2 ? 1.0f : 0.0f, 0xFFFFFFFFu, n[0], n[1],
             n[2]);
  for (int32_t i : {0, 1, 2, 0, 2, 3}) w.lumps[11].I(i);
  w.Face(texture, kBSPPolygon, first, 4, firstIndex, 6, lightmap, 0, 0, n);
}

// The floor's texture name can be set: a room whose floor is a texture no
// other room's archive holds.
inline LevelWriter RoomLevel(std::string_view floorTexture = "textures/room/floor") {
  LevelWriter w;
  w.lumps[0].Name("{\n\"classname\" \"worldspawn\"\n}\n", 28);
  for (std::string_view name : {floorTexture, std::string_view("textures/room/wall"),
                                std::string_view("textures/room/water"), std::string_view("textures/room/step")})
    w.lumps[1].Name(name, 64).I(0).I(1);
  w.lumps[2].F(0).F(0).F(1).F(0);
  // One node over one leaf (cluster 0) that holds every face.
  w.lumps[3].I(0).I(-1).I(-1).I(-500).I(-500).I(-10).I(500).I(500).I(500);
  w.lumps[4].I(0).I(0).I(-500).I(-500).I(-10).I(500).I(500).I(500).I(0).I(8).I(0).I(0);
  for (int32_t f = 0; f < 8; ++f) w.lumps[5].I(f);
  w.lumps[7].F(-500).F(-500).F(-10).F(500).F(500).F(500).I(0).I(8).I(0).I(0);
  const float h = kHalf, t = kHigh;
  const float floor[4][3] = {{-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0}};
  const float east[4][3] = {{h, -h, 0}, {h, h, 0}, {h, h, t}, {h, -h, t}};
  const float west[4][3] = {{-h, -h, 0}, {-h, h, 0}, {-h, h, t}, {-h, -h, t}};
  const float north[4][3] = {{-h, h, 0}, {h, h, 0}, {h, h, t}, {-h, h, t}};
  const float south[4][3] = {{-h, -h, 0}, {h, -h, 0}, {h, -h, t}, {-h, -h, t}};
  const float ceiling[4][3] = {{-h, -h, t}, {h, -h, t}, {h, h, t}, {-h, h, t}};
  const float curtain[4][3] = {{-200, -h, 0}, {-200, h, 0}, {-200, h, t}, {-200, -h, t}};
  const float up[3] = {0, 0, 1}, down[3] = {0, 0, -1}, toWest[3] = {-1, 0, 0}, toEast[3] = {1, 0, 0},
              toSouth[3] = {0, -1, 0}, toNorth[3] = {0, 1, 0};
  Quad(w, 0, 0, floor, up);
  Quad(w, 1, 0, east, toWest);
  Quad(w, 1, 0, west, toEast);
  Quad(w, 1, 0, north, toSouth);
  Quad(w, 1, 0, south, toNorth);
  Quad(w, 1, 0, ceiling, down);
  Quad(w, 2, -1, curtain, toEast);
  // The patch: 3 x 3 control points, rows along y, columns along x.
  const int32_t first = VertexCount(w);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) w.Vertex(100 + 100.0f * c, -100 + 100.0f * r, 100, c * 0.5f, r * 0.5f);
  w.Face(3, kBSPPatch, first, 9, 0, 0, 0, 3, 3);
  w.lumps[14].b.assign(kBSPLightmapBytes, static_cast<uint8_t>(kLightmapGrey));
  w.lumps[16].I(1).I(1);
  w.lumps[16].b.push_back(1);
  return w;
}

inline constexpr const char* kShaders =
    "// the room's one shader\r\ntextures/room/water\r\n{\r\n\tsurfaceparm nonsolid\r\n\tcull none\r\n\t{\r\n"
    "\t\tmap textures/room/water.tga\r\n\t}\r\n}\r\n";

inline std::vector<uint8_t> Solid(uint32_t argb) { return testsupport::Tga(2, 2, std::vector<uint32_t>(4, argb)); }

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The room's archive: the level, its shader script and textures (the floor's
// under the name and in the colour given).
inline void WriteRoomArchive(const std::string& path, const std::vector<uint8_t>& level,
                             const std::string& floorMember = "textures/room/floor.tga",
                             uint32_t floorColour = kFloor) {
  using testsupport::MakeZipMember;
  const std::string script(kShaders);
  WriteFile(path, testsupport::BuildZip({
                      MakeZipMember("maps/room.bsp", 8, level),
                      MakeZipMember("scripts/room.shader", 0, std::vector<uint8_t>(script.begin(), script.end())),
                      MakeZipMember(floorMember, 0, Solid(floorColour)),
                      MakeZipMember("textures/room/wall.tga", 0, Solid(kWallColour)),
                      MakeZipMember("textures/room/water.tga", 0, Solid(kWater)),
                      MakeZipMember("textures/room/step.tga", 0, Solid(kStepColour)),
                  }));
}

}  // namespace testsupport::room
