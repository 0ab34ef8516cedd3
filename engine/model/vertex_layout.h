// The vertex layout table: for each vertex element the engine knows, the
// index of its first float within a vertex. Element k of vertex n is the
// 32-bit value at float n * (vertex size in floats) + entry. An entry of 0
// means absent, except position x, which sits at 0: presence is tested on
// position z (5), normal z (12), texture set 0's v (24) and so on.
#pragma once

#include <cstdint>

#include "engine/model/object_data.h"

namespace engine::model {

struct VertexLayoutData {
  int32_t entry[48] = {};
};

inline constexpr int kLayoutFloats = 0, kLayoutBytes = 1, kLayoutPositionX = 3, kLayoutPositionY = 4,
                     kLayoutPositionZ = 5, kLayoutRhw = 6, kLayoutNormalX = 10, kLayoutNormalY = 11,
                     kLayoutNormalZ = 12, kLayoutPointSize = 13, kLayoutDiffuse = 14, kLayoutSpecular = 15,
                     kLayoutU = 16, kLayoutV = 24, kLayoutW = 32, kLayoutQ = 40;

// From the FVF bits; true when the size counted equals the format's size.
bool GetFVFVertexLayout(uint32_t fvf, VertexLayoutData* layout);
// From the mesh's FVF, or its declaration when the FVF is 0.
bool GetMeshVertexLayout(const MeshData* mesh, VertexLayoutData* layout);

// Vertex n of the array, only the elements the format has. False for a null
// array.
bool SetFVFVertex(uint32_t fvf, float* vertices, int32_t n, float x, float y, float z, float nx, float ny, float nz,
                  uint32_t diffuse, float u, float v);
bool SetFVFVertexPositionUV(uint32_t fvf, float* vertices, int32_t n, float x, float y, float z, float u, float v);
// The same through the mesh's layout; false also for n outside the mesh.
bool SetMeshVertex(MeshData* mesh, int32_t n, float x, float y, float z, float nx, float ny, float nz, uint32_t diffuse,
                   float u, float v);

// The float at entry of vertex n; the caller has checked n and the entry.
inline float* VertexFloat(uint8_t* vertices, int32_t vertexSize, int32_t n, int32_t floatIndex) {
  return reinterpret_cast<float*>(vertices + static_cast<size_t>(n) * static_cast<size_t>(vertexSize)) + floatIndex;
}

// True when the layout's element (its last float index) fits in a vertex of
// vertexSize bytes, so that writing it stays inside the vertex.
inline bool FitsVertex(int32_t lastFloat, int32_t vertexSize) {
  return lastFloat > 0 && (static_cast<int64_t>(lastFloat) + 1) * 4 <= vertexSize;
}

}  // namespace engine::model
