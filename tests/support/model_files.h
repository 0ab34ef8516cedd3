// Small model files made by the tests themselves (and by the converters'
// benchmark): MD2 models, MD3 part files, MDL studio models and 3DS chunks,
// each with the fields the converters read, filled from simple formulas the
// tests can compute again.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// Little-endian bytes appended one field after the other.
struct Bytes {
  std::vector<uint8_t> data;
  size_t size() const { return data.size(); }
  template <typename T>
  Bytes& Put(T value) {
    uint8_t raw[sizeof value];
    std::memcpy(raw, &value, sizeof value);
    data.insert(data.end(), raw, raw + sizeof value);
    return *this;
  }
  Bytes& U8(uint8_t v) { return Put(v); }
  Bytes& U16(uint16_t v) { return Put(v); }
  Bytes& I16(int16_t v) { return Put(v); }
  Bytes& I32(int32_t v) { return Put(v); }
  Bytes& U32(uint32_t v) { return Put(v); }
  Bytes& F32(float v) { return Put(v); }
  // A text field of exactly length bytes (cut, zero-padded).
  Bytes& Text(std::string_view text, size_t length) {
    for (size_t i = 0; i < length; ++i) data.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
    return *this;
  }
  // A zero-terminated text.
  Bytes& CText(std::string_view text) {
    data.insert(data.end(), text.begin(), text.end());
    data.push_back(0);
    return *this;
  }
  Bytes& Append(const std::vector<uint8_t>& more) {
    data.insert(data.end(), more.begin(), more.end());
    return *this;
  }
  Bytes& Zero(size_t count) {
    data.insert(data.end(), count, 0);
    return *this;
  }
  template <typename T>
  void Patch(size_t at, T value) {
    std::memcpy(data.data() + at, &value, sizeof value);
  }
};

// ---- MD2 ---------------------------------------------------------------------

struct Md2Fixture {
  int32_t frames = 3, vertices = 4, coords = 4, triangles = 2, skins = 1;
  int32_t skinWidth = 64, skinHeight = 32;
  std::string skin = "models/monsters/tank/skin.pcx";
};

// Frame f: scale (1, 2, 3), translate (f, 0.5, -1); vertex v has the bytes
// (v + f, v^2, 3v + 1). Triangle t uses vertices and coordinates (t, t+1,
// t+2) modulo their counts; coordinate c is (4c, 2c + 1).
inline uint8_t Md2VertexByte(int32_t frame, int32_t vertex, int axis) {
  return static_cast<uint8_t>(axis == 0 ? vertex + frame : axis == 1 ? vertex * vertex : 3 * vertex + 1);
}

inline std::vector<uint8_t> MakeMd2(const Md2Fixture& s) {
  const int32_t frameSize = 40 + 4 * s.vertices;
  const int32_t skinOffset = 68, coordOffset = skinOffset + 64 * s.skins, triangleOffset = coordOffset + 4 * s.coords,
                frameOffset = triangleOffset + 12 * s.triangles, end = frameOffset + frameSize * s.frames;
  Bytes b;
  b.I32(0x32504449).I32(8).I32(s.skinWidth).I32(s.skinHeight).I32(frameSize).I32(s.skins).I32(s.vertices);
  b.I32(s.coords).I32(s.triangles).I32(0).I32(s.frames).I32(skinOffset).I32(coordOffset).I32(triangleOffset);
  b.I32(frameOffset).I32(end).I32(end);
  for (int32_t i = 0; i < s.skins; ++i) b.Text(i == 0 ? s.skin : "other.pcx", 64);
  for (int32_t c = 0; c < s.coords; ++c) b.I16(static_cast<int16_t>(4 * c)).I16(static_cast<int16_t>(2 * c + 1));
  for (int32_t t = 0; t < s.triangles; ++t) {
    for (int k = 0; k < 3; ++k) b.U16(static_cast<uint16_t>((t + k) % s.vertices));
    for (int k = 0; k < 3; ++k) b.U16(static_cast<uint16_t>((t + k) % s.coords));
  }
  for (int32_t f = 0; f < s.frames; ++f) {
    b.F32(1).F32(2).F32(3).F32(static_cast<float>(f)).F32(0.5f).F32(-1).Text("frame" + std::to_string(f), 16);
    for (int32_t v = 0; v < s.vertices; ++v)
      b.U8(Md2VertexByte(f, v, 0)).U8(Md2VertexByte(f, v, 1)).U8(Md2VertexByte(f, v, 2)).U8(0);
  }
  return b.data;
}

// ---- MD3 ---------------------------------------------------------------------

struct Md3SurfaceFixture {
  std::string name;
  std::string shader;  // empty: the surface has no shader
  int32_t frames = 2, vertices = 4, triangles = 2;
};

// Vertex n of frame f is (64 (n + f), 128 n, -64 n^2) in file units; the
// surface's coordinate n is (n / 4, 1 - n / 4); triangle t is (t, t+1,
// t+2) modulo the vertex count. Tag k of frame f has origin (1 + f, 2, 3)
// and, for frames after the first, a quarter turn about z.
inline std::vector<uint8_t> MakeMd3Part(int32_t frames, int32_t tags, const std::vector<Md3SurfaceFixture>& surfaces) {
  Bytes b;
  b.I32(0x33504449).I32(15).Text("part", 64).I32(0).I32(frames).I32(tags).I32(static_cast<int32_t>(surfaces.size()));
  b.I32(0).I32(0).I32(0).I32(0).I32(0);
  b.Zero(56 * static_cast<size_t>(frames));
  for (int32_t f = 0; f < frames; ++f) {
    for (int32_t k = 0; k < tags; ++k) {
      b.Text("tag_torso", 64).F32(1.0f + f).F32(2).F32(3);
      if (f == 0) {
        b.F32(1).F32(0).F32(0).F32(0).F32(1).F32(0).F32(0).F32(0).F32(1);
      } else {
        b.F32(0).F32(-1).F32(0).F32(1).F32(0).F32(0).F32(0).F32(0).F32(1);
      }
    }
  }
  for (const Md3SurfaceFixture& s : surfaces) {
    const int32_t shaders = s.shader.empty() ? 0 : 1;
    const int32_t shaderOffset = 108, triangleOffset = shaderOffset + 68 * shaders,
                  coordOffset = triangleOffset + 12 * s.triangles, vertexOffset = coordOffset + 8 * s.vertices,
                  end = vertexOffset + 8 * s.vertices * s.frames;
    b.I32(0x33504449).Text(s.name, 64).I32(0).I32(s.frames).I32(shaders).I32(s.vertices).I32(s.triangles);
    b.I32(triangleOffset).I32(shaderOffset).I32(coordOffset).I32(vertexOffset).I32(end);
    if (shaders) b.Text(s.shader, 64).I32(0);
    for (int32_t t = 0; t < s.triangles; ++t)
      for (int k = 0; k < 3; ++k) b.I32((t + k) % s.vertices);
    for (int32_t n = 0; n < s.vertices; ++n) b.F32(n / 4.0f).F32(1 - n / 4.0f);
    for (int32_t f = 0; f < s.frames; ++f)
      for (int32_t n = 0; n < s.vertices; ++n)
        b.I16(static_cast<int16_t>(64 * (n + f)))
            .I16(static_cast<int16_t>(128 * n))
            .I16(static_cast<int16_t>(-64 * n * n))
            .I16(0);
  }
  return b.data;
}

// ---- MDL ---------------------------------------------------------------------

struct MdlTextureFixture {
  std::string name = "skin.bmp";
  int32_t width = 4, height = 4;
};
struct MdlFixture {
  std::vector<int32_t> parents = {-1, 0};  // one bone per entry
  int32_t sequenceFrames = 5;
  std::vector<MdlTextureFixture> textures = {MdlTextureFixture{}};
  // Triangle commands of the one mesh: positive counts strips, negative fans.
  std::vector<int32_t> commands = {5, -4};
  int32_t vertices = 6;
};

// Bone b sits at (b, 0, 0) with no rotation; bone 0's z-rotation channel
// turns from 0 to 0.1 radian per frame over the sequence (one value per
// frame, scale 0.1). Vertex n is (n, n mod 2, 0), a zigzag in the plane
// z = 0, on bone n modulo the bone count. Texture pixels are their index
// modulo 256 and the palette entry i
// is (i, 255 - i, 128). Command vertex k of a command uses vertex k modulo
// the vertex count with s = 2k, t = k.
inline std::vector<uint8_t> MakeMdl(const MdlFixture& s) {
  const int32_t boneCount = static_cast<int32_t>(s.parents.size());
  Bytes b;
  b.Zero(244);
  // Bones.
  b.Patch<int32_t>(140, boneCount);
  b.Patch<int32_t>(144, static_cast<int32_t>(b.size()));
  for (int32_t i = 0; i < boneCount; ++i) {
    b.Text("bone" + std::to_string(i), 32).I32(s.parents[i]).I32(0);
    for (int k = 0; k < 6; ++k) b.I32(-1);
    b.F32(static_cast<float>(i)).F32(0).F32(0).F32(0).F32(0).F32(0);
    for (int k = 0; k < 6; ++k) b.F32(k == 5 ? 0.1f : 1.0f);
  }
  // One sequence; its animation: per bone six channel offsets, then bone
  // 0's z-rotation values.
  b.Patch<int32_t>(164, 1);
  const int32_t sequence = static_cast<int32_t>(b.size());
  b.Patch<int32_t>(168, sequence);
  b.Zero(176);
  b.Patch<int32_t>(sequence + 56, s.sequenceFrames);
  const int32_t animation = static_cast<int32_t>(b.size());
  b.Patch<int32_t>(sequence + 124, animation);
  const int32_t channelStart = 12 * boneCount;
  for (int32_t i = 0; i < boneCount; ++i)
    for (int k = 0; k < 6; ++k) b.U16(static_cast<uint16_t>(i == 0 && k == 5 ? channelStart : 0));
  const int32_t values = s.sequenceFrames > 0 ? std::min(s.sequenceFrames, 255) : 1;
  b.U8(static_cast<uint8_t>(values)).U8(static_cast<uint8_t>(values));
  for (int32_t f = 0; f < values; ++f) b.I16(static_cast<int16_t>(f));
  // Textures, their pixels and palettes.
  b.Patch<int32_t>(180, static_cast<int32_t>(s.textures.size()));
  const int32_t textureTable = static_cast<int32_t>(b.size());
  b.Patch<int32_t>(184, textureTable);
  b.Zero(80 * s.textures.size());
  for (size_t i = 0; i < s.textures.size(); ++i) {
    const MdlTextureFixture& t = s.textures[i];
    const size_t at = textureTable + 80 * i;
    std::memset(b.data.data() + at, 0, 64);
    std::memcpy(b.data.data() + at, t.name.data(), std::min<size_t>(t.name.size(), 63));
    b.Patch<int32_t>(at + 68, t.width);
    b.Patch<int32_t>(at + 72, t.height);
    b.Patch<int32_t>(at + 76, static_cast<int32_t>(b.size()));
    for (int32_t p = 0; p < t.width * t.height; ++p) b.U8(static_cast<uint8_t>(p));
    for (int p = 0; p < 256; ++p) b.U8(static_cast<uint8_t>(p)).U8(static_cast<uint8_t>(255 - p)).U8(128);
  }
  // Skin table: reference 0 is texture 0.
  b.Patch<int32_t>(192, 1);
  b.Patch<int32_t>(200, static_cast<int32_t>(b.size()));
  b.I16(0).I16(0);
  // Vertices, their bones, the triangle commands, one mesh, one model, one
  // body part.
  const int32_t vertexTable = static_cast<int32_t>(b.size());
  for (int32_t n = 0; n < s.vertices; ++n) b.F32(static_cast<float>(n)).F32(static_cast<float>(n % 2)).F32(0);
  const int32_t vertexBones = static_cast<int32_t>(b.size());
  for (int32_t n = 0; n < s.vertices; ++n) b.U8(static_cast<uint8_t>(boneCount > 0 ? n % boneCount : 0));
  const int32_t commands = static_cast<int32_t>(b.size());
  for (int32_t c : s.commands) {
    b.I16(static_cast<int16_t>(c));
    for (int32_t k = 0; k < std::abs(c); ++k)
      b.I16(static_cast<int16_t>(k % s.vertices)).I16(0).I16(static_cast<int16_t>(2 * k)).I16(static_cast<int16_t>(k));
  }
  b.I16(0);
  const int32_t mesh = static_cast<int32_t>(b.size());
  b.I32(2).I32(commands).I32(0).I32(0).I32(0);
  const int32_t model = static_cast<int32_t>(b.size());
  b.Text("model", 64).I32(0).F32(0).I32(1).I32(mesh).I32(s.vertices).I32(vertexBones).I32(vertexTable);
  b.Zero(28);
  const int32_t bodyPart = static_cast<int32_t>(b.size());
  b.Text("body", 64).I32(1).I32(0).I32(model);
  b.Patch<int32_t>(204, 1);
  b.Patch<int32_t>(208, bodyPart);
  return b.data;
}

// ---- 3DS ---------------------------------------------------------------------

// A chunk: id, its whole length, then its content.
inline std::vector<uint8_t> Chunk3ds(uint16_t id, const std::vector<uint8_t>& content) {
  Bytes b;
  b.U16(id).U32(static_cast<uint32_t>(6 + content.size())).Append(content);
  return b.data;
}
inline std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace testsupport
