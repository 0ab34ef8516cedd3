// The tangent-space generator: an indexed triangle list given as named
// vertex attributes comes back with normals (when it has none), texture
// coordinates (a cylindrical projection, when it has none), tangents and
// binormals, and extra vertices where texture seams or creases need them.
// A pure computation over plain lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfxutil/maths.h"

namespace engine::model {

struct VertexAttributeData {
  std::string name;
  std::vector<int32_t> integers;  // "indices": three vertex numbers per triangle
  std::vector<float> floats;      // everything else: three floats per vertex
};

inline constexpr int32_t CreaseSplitOn = 0, CreaseSplitOff = 1;
inline constexpr int32_t SeamFixOn = 2, SeamFixOff = 3;
inline constexpr int32_t FaceWeightOn = 4, FaceWeightOff = 5;

// False after appending one message to errors. The output list names the
// attributes wanted back; it is rewritten in place and may grow.
bool GenerateTangentSpace(std::vector<std::string>& errors, const std::vector<VertexAttributeData>& input,
                          std::vector<VertexAttributeData>& output, float creaseAngle,
                          const platform::gfx::Matrix* textureMatrix, int32_t splitOption, int32_t wrapOption,
                          int32_t weightOption);

}  // namespace engine::model
