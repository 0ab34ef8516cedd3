// Mesh cleaning, welding, validation and progressive simplification for the
// mesh object of the 3D library: the steps by which the engine makes a
// coarser copy of a mesh with a chosen number of vertices. Simplification
// runs through meshoptimizer with the mesh's borders locked, so that open
// edges (the outline of a height field, say) keep every vertex.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gfxutil/mesh.h"

namespace platform::gfxutil {

// Back-facing clean: a face that lies back to back with an earlier face
// (the same three vertices in the reverse turn) gets copies of its vertices
// of its own, so that no vertex serves two faces that face apart. Null when
// the mesh cannot be copied.
MeshPtr CleanMeshBackFacing(const Mesh& mesh);
// Joins vertices whose data is identical (every weld epsilon 0) and drops the
// vertices no face uses; the faces keep their order. Null when the mesh
// cannot be made.
MeshPtr WeldVertices(const Mesh& mesh);
// Every index names a vertex of the mesh and no face repeats a vertex.
bool ValidMesh(const Mesh& mesh);

// A mesh that can be brought to any vertex count between its minimum and
// maximum. The maximum is the vertex count of the source; the minimum is
// what the simplifier reaches with every border vertex kept and at least one
// face left.
class ProgressiveMesh {
 public:
  // Null without a FLOAT3 position in stream 0 or without faces.
  static std::unique_ptr<ProgressiveMesh> Create(const Mesh& source);

  uint32_t GetMinVertices() const { return minVertices_; }
  uint32_t GetMaxVertices() const { return source_->GetNumVertices(); }
  uint32_t GetNumVertices() const { return currentVertices_; }
  // The coarsest face list whose vertices number at most count (count is
  // clamped into the range first). False when count is 0.
  bool SetNumVertices(uint32_t count);
  // The current level as a plain mesh: the vertices used, in the source's
  // order, and the faces naming them. Null when it cannot be made.
  MeshPtr CloneMesh() const;

 private:
  ProgressiveMesh() = default;
  // Faces of the simplification to at most targetIndices indices.
  std::vector<uint32_t> Simplify(size_t targetIndices) const;
  uint32_t UsedVertices(const std::vector<uint32_t>& indices) const;

  MeshPtr source_;
  std::vector<uint32_t> sourceIndices_;
  std::vector<float> positions_;  // three floats per vertex
  std::vector<uint32_t> current_;
  uint32_t minVertices_ = 0;
  uint32_t currentVertices_ = 0;
};

}  // namespace platform::gfxutil
