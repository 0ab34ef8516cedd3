// The mesh object of the 3D library: a triangle list with its vertices
// (described by an FVF code or a vertex declaration), 16-bit or 32-bit
// indices and one attribute word per face, all in CPU memory. It stands in
// for the helper library's mesh interface: the engine builds one from its
// own mesh records to change a vertex format, compute normals or find
// coincident vertices, then reads the result back. Nothing here touches the
// device; the object manager uploads what it draws.
//
// Differences from the interface it replaces: the object is owned through
// std::unique_ptr (MeshPtr) instead of reference counts; locks are plain
// pointers into the object's arrays (valid until the object is destroyed);
// the pool options are accepted and ignored.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gfx/gfx_types.h"

namespace platform::gfxutil {

using gfx::VertexElement;

inline constexpr uint32_t D3DXMESH_32BIT = 0x001;
inline constexpr uint32_t D3DXMESH_SYSTEMMEM = 0x110;
inline constexpr uint32_t D3DXMESH_MANAGED = 0x220;
inline constexpr uint32_t kNoAdjacentFace = 0xFFFFFFFFu;

// ---- Declarations --------------------------------------------------------
// Elements up to (not including) the end marker, at most kMaxDeclLength - 1.
uint32_t DeclarationLength(const VertexElement* declaration);
// Bytes of one element of the type (0 for UNUSED or an unknown type).
uint32_t DeclTypeSize(uint8_t type);
// Bytes per vertex of stream: the end of its furthest element.
uint32_t DeclarationVertexSize(const VertexElement* declaration, uint32_t stream);
// The declaration of an FVF code, ended by gfx::kDeclEnd; false for a code
// that describes no valid vertex.
bool DeclarationFromFvf(uint32_t fvf, VertexElement out[gfx::kMaxDeclLength]);
// The FVF code whose declaration this is, or 0 when none expresses it.
uint32_t FvfFromDeclaration(const VertexElement* declaration);

class Mesh;
using MeshPtr = std::unique_ptr<Mesh>;

class Mesh {
 public:
  // Null when the counts, options or layout are unusable (no vertices, no
  // faces, more than 65535 vertices with 16-bit indices, a declaration with
  // no stream-0 element).
  static MeshPtr Create(uint32_t faces, uint32_t vertices, uint32_t options, const VertexElement* declaration);
  static MeshPtr CreateFVF(uint32_t faces, uint32_t vertices, uint32_t options, uint32_t fvf);

  uint32_t GetFVF() const { return fvf_; }
  // Copies the declaration with its end marker into out (kMaxDeclLength room).
  void GetDeclaration(VertexElement* out) const;
  const VertexElement* Declaration() const { return declaration_.data(); }
  uint32_t GetNumBytesPerVertex() const { return stride_; }
  uint32_t GetNumVertices() const { return vertexCount_; }
  uint32_t GetNumFaces() const { return faceCount_; }
  uint32_t GetOptions() const { return options_; }
  bool Uses32BitIndices() const { return (options_ & D3DXMESH_32BIT) != 0; }

  uint8_t* LockVertexBuffer() { return vertices_.data(); }
  // uint16_t or uint32_t entries, 3 per face, as Uses32BitIndices says.
  void* LockIndexBuffer() { return indices_.data(); }
  uint32_t* LockAttributeBuffer() { return attributes_.data(); }
  const uint8_t* Vertices() const { return vertices_.data(); }
  // Index k of the index buffer, whatever its width.
  uint32_t Index(uint32_t k) const;
  void SetIndex(uint32_t k, uint32_t value);

  // A copy in another vertex layout: elements of the same usage and usage
  // index are carried over (converted between the float types; other types
  // only to the same type), the rest are zero. Null when the layout or the
  // options are unusable.
  MeshPtr CloneMeshFVF(uint32_t options, uint32_t fvf) const;
  MeshPtr CloneMesh(uint32_t options, const VertexElement* declaration) const;

  // Three entries per face: the face across edge (corner k, corner k+1), or
  // kNoAdjacentFace. Corners whose positions differ by at most epsilon on
  // every axis count as the same point.
  void GenerateAdjacency(float epsilon, uint32_t* adjacency) const;
  // Per vertex the lowest vertex number at the same point, as the adjacency
  // joins them (faces that meet along an edge share its two points).
  bool ConvertAdjacencyToPointReps(const uint32_t* adjacency, uint32_t* pointReps) const;

  // Offset of the first element of that usage and usage index in stream 0,
  // or -1.
  int32_t ElementOffset(uint8_t usage, uint8_t usageIndex, uint8_t* type = nullptr) const;

 private:
  Mesh() = default;
  bool Init(uint32_t faces, uint32_t vertices, uint32_t options, const VertexElement* declaration);

  uint32_t fvf_ = 0;
  uint32_t stride_ = 0;
  uint32_t vertexCount_ = 0;
  uint32_t faceCount_ = 0;
  uint32_t options_ = 0;
  std::vector<VertexElement> declaration_;  // with its end marker
  std::vector<uint8_t> vertices_;
  std::vector<uint8_t> indices_;
  std::vector<uint32_t> attributes_;
};

// Vertex normals from the faces (each corner gets its face's normal
// weighted by the corner's angle; the sums are normalised). With adjacency
// null, vertices are not merged by position: each index is its own vertex.
// False when the mesh has no FLOAT3 position and normal in stream 0.
bool ComputeNormals(Mesh& mesh, const uint32_t* adjacency);
// The same normals straight on a vertex array (FLOAT3 position and normal
// at the given byte offsets of vertices stride bytes apart): corners holds
// three vertex numbers per face, or is null for vertices taken three at a
// time (each vertex then simply takes its face's normal). sums is the
// caller's working room, so that one mesh per animation frame allocates it
// once.
void ComputeVertexNormals(uint8_t* vertices, uint32_t stride, uint32_t vertexCount, uint32_t positionOffset,
                          uint32_t normalOffset, const uint16_t* corners, uint32_t faceCount,
                          std::vector<gfx::Vector3>* sums);

}  // namespace platform::gfxutil
