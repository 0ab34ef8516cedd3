/*
 * Turns a vertex format, given as FVF bits or as a mesh's declaration, into a table of float
 * indices, and writes single vertices through that table. The three setters build the table anew
 * on each call and hand it to one shared writer, so no state is kept between calls. The writer
 * leaves out an element whose last float does not fit in the vertex, so a setter may offer more
 * than the format holds.
 */
#include "engine/model/vertex_layout.h"

#include <cstring>

#include "platform/gfx/gfx_types.h"

namespace engine::model {

using namespace platform::gfx;

// Counts b forward through the elements in the order FVF fixes for them, so the order of these
// tests must not change. With position, normal and one two-float texture set, the normal lands at
// 3 to 5, u at 6 and v at 7, which makes 8 floats or 32 bytes. A table is filled even when the
// result is false.
bool GetFVFVertexLayout(uint32_t fvf, VertexLayoutData* layout) {
  if (layout == nullptr) return false;
  *layout = VertexLayoutData{};
  int32_t* e = layout->entry;
  int32_t b = 0;
  if (fvf & 0x002) {
    e[3] = 0;
    e[4] = 1;
    e[5] = 2;
    b = 3;
  }
  if (fvf & 0x004) e[6] = b++;
  if (fvf & D3DFVF_NORMAL) {
    e[10] = b;
    e[11] = b + 1;
    e[12] = b + 2;
    b += 3;
  }
  if (fvf & D3DFVF_PSIZE) e[13] = b++;
  if (fvf & D3DFVF_DIFFUSE) e[14] = b++;
  if (fvf & D3DFVF_SPECULAR) e[15] = b++;
  const uint32_t code = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  const uint32_t sets = code >= 1 && code <= 8 ? code : 0;
  for (uint32_t s = 0; s < sets; ++s) {
    // Each set has a two-bit size code from bit 16 up: 0 means two floats, 1 three, 2 four and 3
    // one. Component c of set s goes to entry 16 + 8c + s, so v of set 1 is entry 25.
    const uint32_t size = (fvf >> (16 + 2 * s)) & 3;
    const int32_t count = size == 3 ? 1 : size == 0 ? 2 : size == 1 ? 3 : 4;
    for (int32_t c = 0; c < count; ++c) e[16 + 8 * c + static_cast<int32_t>(s)] = b + c;
    b += count;
  }
  e[0] = b;
  e[1] = 4 * b;
  return static_cast<uint32_t>(4 * b) == FvfVertexSize(fvf);
}

bool GetMeshVertexLayout(const MeshData* mesh, VertexLayoutData* layout) {
  if (mesh == nullptr || layout == nullptr) return false;
  if (mesh->fvf != 0) return GetFVFVertexLayout(mesh->fvf, layout);
  *layout = VertexLayoutData{};
  int32_t* e = layout->entry;
  for (int i = 0; i < kDeclarationLength; ++i) {
    const VertexElement& d = mesh->declaration[i];
    if (d.stream == 0xFF) break;
    // Declaration offsets are in bytes and table entries in floats: an offset of 12 becomes index
    // 3.
    const int32_t a = d.offset / 4;
    switch (d.usage) {
      case D3DDECLUSAGE_POSITION:
        e[3] = a;
        e[4] = a + 1;
        e[5] = a + 2;
        break;
      case D3DDECLUSAGE_POSITIONT:
        for (int k = 0; k < 4; ++k) e[3 + k] = a + k;
        break;
      case D3DDECLUSAGE_PSIZE: e[13] = a; break;
      case D3DDECLUSAGE_NORMAL:
        e[10] = a;
        e[11] = a + 1;
        e[12] = a + 2;
        break;
      case D3DDECLUSAGE_COLOR:
        if (d.usageIndex == 0) e[14] = a;
        if (d.usageIndex == 1) e[15] = a;
        break;
      case D3DDECLUSAGE_TEXCOORD: {
        if (d.usageIndex > 7) break;
        const int32_t s = d.usageIndex;
        e[16 + s] = a;
        const int32_t extra = d.type == D3DDECLTYPE_FLOAT2   ? 1
                              : d.type == D3DDECLTYPE_FLOAT3 ? 2
                              : d.type == D3DDECLTYPE_FLOAT4 ? 3
                                                             : 0;
        for (int32_t c = 1; c <= extra; ++c) e[16 + 8 * c + s] = a + c;
        break;
      }
      // Tangent and binormal borrow the entries of texture sets 1 and 2. If a declaration holds
      // two users of one entry, the element listed later wins.
      case D3DDECLUSAGE_TANGENT:
        for (int k = 0; k < 4; ++k) e[17 + 8 * k] = a + k;
        break;
      case D3DDECLUSAGE_BINORMAL:
        for (int k = 0; k < 4; ++k) e[18 + 8 * k] = a + k;
        break;
      default: break;
    }
  }
  e[1] = mesh->vertexSize;
  e[0] = mesh->vertexSize / 4;
  return true;
}

namespace {

// Writes vertex n through a layout: each element only when the layout has it
// and it lies inside the vertex.
void WriteVertex(const VertexLayoutData& l, float* vertices, int32_t n, const float* position, const float* normal,
                 const uint32_t* diffuse, const float* uv, bool pointSize) {
  const int32_t size = l.entry[kLayoutBytes];
  float* v = vertices + static_cast<size_t>(n) * static_cast<size_t>(l.entry[kLayoutFloats]);
  // Testing z alone is enough, because x and y lie before it in the vertex.
  if (position && FitsVertex(l.entry[kLayoutPositionZ], size)) {
    v[l.entry[kLayoutPositionX]] = position[0];
    v[l.entry[kLayoutPositionY]] = position[1];
    v[l.entry[kLayoutPositionZ]] = position[2];
  }
  if (normal && FitsVertex(l.entry[kLayoutNormalZ], size)) {
    v[l.entry[kLayoutNormalX]] = normal[0];
    v[l.entry[kLayoutNormalY]] = normal[1];
    v[l.entry[kLayoutNormalZ]] = normal[2];
  }
  // The colour's 32 bits are copied as they are; assigning the integer to a float would convert
  // its value.
  if (diffuse && FitsVertex(l.entry[kLayoutDiffuse], size)) std::memcpy(&v[l.entry[kLayoutDiffuse]], diffuse, 4);
  if (uv && FitsVertex(l.entry[kLayoutV], size) && (l.entry[kLayoutU] + 1) * 4 <= size) {
    v[l.entry[kLayoutU]] = uv[0];
    v[l.entry[kLayoutV]] = uv[1];
  }
  if (pointSize && FitsVertex(l.entry[kLayoutPointSize], size)) v[l.entry[kLayoutPointSize]] = 1.0f;
}

}  // namespace

bool SetFVFVertex(uint32_t fvf, float* vertices, int32_t n, float x, float y, float z, float nx, float ny, float nz,
                  uint32_t diffuse, float u, float v) {
  // No vertex count is known here, so only a negative n is refused; the caller must make sure the
  // array reaches to vertex n.
  if (vertices == nullptr || n < 0) return false;
  VertexLayoutData l;
  GetFVFVertexLayout(fvf, &l);
  const float position[3] = {x, y, z}, normal[3] = {nx, ny, nz}, uv[2] = {u, v};
  const bool hasSet = ((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT) >= 1;
  WriteVertex(l, vertices, n, (fvf & D3DFVF_XYZ) ? position : nullptr, (fvf & D3DFVF_NORMAL) ? normal : nullptr,
              (fvf & D3DFVF_DIFFUSE) ? &diffuse : nullptr, hasSet ? uv : nullptr, (fvf & D3DFVF_PSIZE) != 0);
  return true;
}

bool SetFVFVertexPositionUV(uint32_t fvf, float* vertices, int32_t n, float x, float y, float z, float u, float v) {
  if (vertices == nullptr || n < 0) return false;
  VertexLayoutData l;
  GetFVFVertexLayout(fvf, &l);
  const float position[3] = {x, y, z}, uv[2] = {u, v};
  const bool hasSet = ((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT) >= 1;
  // The null pointers and the final false leave normal, colour and point size as they were.
  WriteVertex(l, vertices, n, (fvf & D3DFVF_XYZ) ? position : nullptr, nullptr, nullptr, hasSet ? uv : nullptr, false);
  return true;
}

bool SetMeshVertex(MeshData* mesh, int32_t n, float x, float y, float z, float nx, float ny, float nz, uint32_t diffuse,
                   float u, float v) {
  if (mesh == nullptr || mesh->vertices == nullptr || n < 0 || n >= mesh->vertexCount) return false;
  VertexLayoutData l;
  GetMeshVertexLayout(mesh, &l);
  // The step between vertices and the fit test follow the mesh's own vertex size, also when the
  // table came from FVF bits.
  l.entry[kLayoutBytes] = mesh->vertexSize;
  l.entry[kLayoutFloats] = mesh->vertexSize / 4;
  const float position[3] = {x, y, z}, normal[3] = {nx, ny, nz}, uv[2] = {u, v};
  WriteVertex(l, reinterpret_cast<float*>(mesh->vertices), n, position, normal, &diffuse, uv, true);
  return true;
}

}  // namespace engine::model
