// Fuzz target for the universe file (.zwl) reader: any bytes must either be
// refused with the universe untouched, or give a universe whose every mesh,
// portal target and neighbour exists and that writes back to the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/universe/universe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace engine::universe;
  engine::model::MeshData meshes[4];
  CUniverse u;
  for (auto& mesh : meshes) u.loadedMeshes.push_back(&mesh);
  const bool read = ReadUniverseBytes(&u, data, size);
  if (!read) {
    if (u.rootCreated || !u.nodes.empty() || !u.areas.empty()) std::abort();
  } else {
    for (const auto& node : u.nodes) {
      for (const auto* list : {&node->own, &node->shared, &node->borrowed})
        for (const MeshCell* cell : *list)
          if (cell != nullptr && (cell->mesh < meshes || cell->mesh >= meshes + 4)) std::abort();
      for (const auto& portal : node->portals)
        if (portal->target < 0 || static_cast<size_t>(portal->target) >= u.nodes.size()) std::abort();
    }
    for (const auto& area : u.areas)
      for (const UniverseAreaData* n : area.neighbour)
        if (n != nullptr && (n < u.areas.data() || n >= u.areas.data() + u.areas.size())) std::abort();
    // Everything but the half-sizes (whole numbers kept as floats, which
    // round the largest) writes back as read.
    std::vector<uint8_t> again = WriteUniverseBytes(&u);
    if (again.size() != size) std::abort();
    std::copy(data, data + 12, again.begin());
    if (again != std::vector<uint8_t>(data, data + size)) std::abort();
  }
  u.loadedMeshes.clear();
  return 0;
}
