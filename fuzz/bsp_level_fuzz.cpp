// Fuzz target for the IBSP level loader: the input is the level file. A
// loaded level's faces, groups and patches must stay inside its arrays, and
// its leaves and faces name no more than its size allows; a refused one must
// be empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/world/level/bsp_level.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static engine::BSPShaderTable shaders = [] {
    engine::BSPShaderTable table;
    engine::ParseShaderScript(table, "t0\n{\n {\n  map $lightmap\n }\n {\n  map a.tga\n }\n}\n", "", "");
    return table;
  }();
  engine::BSPLevelServices services;
  services.loadTexture = [](std::string_view name) { return static_cast<int32_t>(name.size() % 3) - 1; };
  services.uploadLightmap = [](std::span<const uint8_t> rgb) { return rgb.size() == 49152 ? 0 : (std::abort(), 0); };
  engine::BSPLevelData level;
  const auto result = engine::LoadIBSPLevel(std::span(data, size), shaders, services, level);
  if (result != engine::BSPLoadResult::kLoaded) {
    if (!level.faces.empty() || !level.vertices.empty() || !level.patches.empty()) std::abort();
    return 0;
  }
  if (level.faceBoxes.size() != level.faces.size()) std::abort();
  uint64_t leafFaces = 0, vertices = 0, indices = 0;
  for (const auto& leaf : level.leafs) leafFaces += static_cast<uint64_t>(leaf.leafFaceCount);
  for (const auto& face : level.faces) {
    vertices += static_cast<uint64_t>(face.vertexCount);
    if (face.type == engine::kBSPPolygon || face.type == engine::kBSPMesh)
      indices += static_cast<uint64_t>(face.indexCount);
  }
  if (leafFaces > engine::kBSPLeafFaceReferencesPerEntry * level.leafFaces.size() ||
      vertices > engine::kBSPVertexReferencesPerVertex * level.vertices.size() ||
      indices > engine::kBSPIndicesPerVertex * level.vertices.size())
    std::abort();
  size_t grouped = 0;
  for (const auto& group : level.groups) {
    grouped += group.faces.size();
    for (int32_t face : group.faces)
      if (face < 0 || static_cast<size_t>(face) >= level.faces.size() || level.faces[face].groupKey != group.key)
        std::abort();
  }
  if (grouped != level.faces.size()) std::abort();
  for (const auto& face : level.faces) {
    if (face.type == engine::kBSPPolygon || face.type == engine::kBSPMesh) {
      for (int32_t i = 0; i < face.indexCount; ++i)
        if (static_cast<uint64_t>(face.firstVertex) + level.indices[static_cast<size_t>(face.firstIndex + i)] >=
            level.vertices.size())
          std::abort();
    }
    if (face.patch >= 0) {
      const auto& patch = level.patches.at(static_cast<size_t>(face.patch));
      for (uint32_t index : patch.indices)
        if (index >= patch.vertices.size()) std::abort();
    }
  }
  return 0;
}
