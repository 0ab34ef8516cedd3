// The grid mesh the 3D benchmarks draw, as plain data (no engine header, so
// that the peer engine's benchmark builds it too).
#pragma once

#include <cmath>
#include <cstdint>

namespace benchsetup {

// The grid mesh: half a cylinder of 25 x 10 quads (500 triangles), lit and
// textured.
struct Vertex {
  float x, y, z, nx, ny, nz, u, v;
};
inline constexpr int kColumns = 25, kRows = 10;
inline constexpr int kGridVertices = (kColumns + 1) * (kRows + 1), kGridIndices = kColumns * kRows * 6;
inline constexpr int kGridTriangles = kColumns * kRows * 2;

// Writes kGridVertices vertices and kGridIndices indices (a triangle list).
inline void WriteGrid(Vertex* vertices, uint16_t* indices) {
  for (int r = 0; r <= kRows; ++r) {
    for (int c = 0; c <= kColumns; ++c) {
      const float u = static_cast<float>(c) / kColumns, v = static_cast<float>(r) / kRows;
      const float angle = u * 3.14159f;
      *vertices++ = {
          std::cos(angle) * 0.5f, v - 0.5f, std::sin(angle) * 0.5f, std::cos(angle), 0, std::sin(angle), u, v};
    }
  }
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      const auto a = static_cast<uint16_t>(r * (kColumns + 1) + c), b = static_cast<uint16_t>(a + 1),
                 d = static_cast<uint16_t>(a + kColumns + 1), e = static_cast<uint16_t>(d + 1);
      for (uint16_t k : {a, d, b, b, d, e}) *indices++ = k;
    }
  }
}

}  // namespace benchsetup
