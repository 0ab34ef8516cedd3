// IBSP level files written lump by lump, for the tests of the level loader
// and of the world module: records appended to their lump as little-endian
// words, floats and fixed-width names, laid out after the header by Build();
// and the TGA pictures of their textures.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/world/level/bsp_level.h"

namespace testsupport {

struct Bytes {
  std::vector<uint8_t> b;
  Bytes& I(int32_t v) {
    uint8_t t[4];
    memcpy(t, &v, 4);
    b.insert(b.end(), t, t + 4);
    return *this;
  }
  Bytes& F(float v) {
    uint8_t t[4];
    memcpy(t, &v, 4);
    b.insert(b.end(), t, t + 4);
    return *this;
  }
  Bytes& Name(std::string_view name, size_t width) {
    std::string padded(name);
    padded.resize(width, '\0');
    b.insert(b.end(), padded.begin(), padded.end());
    return *this;
  }
};

// A level of lumps; Build() lays them out after the header.
struct LevelWriter {
  std::array<Bytes, engine::kBSPLumpCount> lumps;
  int version = 46;
  std::vector<uint8_t> Build() const {
    std::vector<uint8_t> out(engine::kBSPHeaderSize, 0);
    memcpy(out.data(), "IBSP", 4);
    out[4] = static_cast<uint8_t>(version);
    for (int i = 0; i < engine::kBSPLumpCount; ++i) {
      const uint32_t offset = static_cast<uint32_t>(out.size()), length = static_cast<uint32_t>(lumps[i].b.size());
      memcpy(out.data() + 8 + 8 * i, &offset, 4);
      memcpy(out.data() + 12 + 8 * i, &length, 4);
      out.insert(out.end(), lumps[i].b.begin(), lumps[i].b.end());
    }
    return out;
  }
  // A vertex in level units (z up) with its texture coordinates (the
  // lightmap's are half of them), normal and R, G, B, A bytes (low byte first).
  void Vertex(float x, float y, float z, float u = 0, float v = 0, uint32_t rgba = 0xFF336699u, float nx = 0,
              float ny = 0, float nz = 1) {
    lumps[10].F(x).F(y).F(z).F(u).F(v).F(u * 0.5f).F(v * 0.5f).F(nx).F(ny).F(nz).I(static_cast<int32_t>(rgba));
  }
  void Face(int32_t texture, int32_t type, int32_t firstVertex, int32_t vertices, int32_t firstIndex, int32_t indices,
            int32_t lightmap, int32_t w = 0, int32_t h = 0, const float normal[3] = nullptr) {
    Bytes& f = lumps[13];
    f.I(texture).I(-1).I(type).I(firstVertex).I(vertices).I(firstIndex).I(indices).I(lightmap);
    f.I(0).I(0).I(128).I(128);           // lightmap start and size
    f.F(10).F(20).F(30);                 // lightmap origin
    for (int i = 0; i < 6; ++i) f.F(0);  // lightmap vectors
    if (normal)
      f.F(normal[0]).F(normal[1]).F(normal[2]);
    else
      f.F(0).F(0).F(1);
    f.I(w).I(h);
  }
};

// An uncompressed 32-bit TGA (the level textures' format), top row first.
inline std::vector<uint8_t> Tga(uint32_t width, uint32_t height, const std::vector<uint32_t>& argb) {
  std::vector<uint8_t> out(18, 0);
  out[2] = 2;
  out[12] = static_cast<uint8_t>(width), out[13] = static_cast<uint8_t>(width >> 8);
  out[14] = static_cast<uint8_t>(height), out[15] = static_cast<uint8_t>(height >> 8);
  out[16] = 32;
  out[17] = 0x28;  // top-left origin, 8 alpha bits
  for (uint32_t p : argb)
    for (int shift : {0, 8, 16, 24}) out.push_back(static_cast<uint8_t>(p >> shift));
  return out;
}

}  // namespace testsupport
