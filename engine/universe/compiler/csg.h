// CSG between two engine meshes, each placed in the world by its own world
// matrix; the result is written into mesh A and mesh B keeps its shape.
//
//   1 union        the surfaces of A and B outside each other
//   2 difference   A minus B: A's surface outside B plus B's inside A, turned inward
//   3 clip         A with its surface inside B cut away
//   4 box cut      A without the triangles wholly inside B's box
//
// Types 1 to 3 run the BSP compiler in world space: both meshes are moved
// out by their matrices and back by the inverses (and get fresh bounds);
// the compile may convert a mesh to the compiler's vertex format. A result
// that does not fit a mesh's 16-bit index list (more than 65,535 indices or
// 65,536 vertices), a failed compile or no memory answers false and leaves
// mesh A exactly as it was.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/model/object_data.h"
#include "engine/universe/compiler/compiler.h"

namespace engine::compiler {

class CCSG {
 public:
  bool PerformCSGUnion(model::MeshData* a, model::Matrix matrixA, model::MeshData* b, model::Matrix matrixB);
  bool PerformCSGDifference(model::MeshData* a, model::Matrix matrixA, model::MeshData* b, model::Matrix matrixB);
  bool PerformCSGClip(model::MeshData* a, model::Matrix matrixA, model::MeshData* b, model::Matrix matrixB);
  bool PerformCSGBoxCut(model::MeshData* a, model::Matrix matrixA, model::MeshData* b, model::Matrix matrixB);
};

// The operation of the type (1..4); false for another type.
bool PerformCSG(model::MeshData* a, const model::Matrix& matrixA, model::MeshData* b, const model::Matrix& matrixB,
                int32_t type);

// Helpers of the operations.
void TransformMeshPositions(model::MeshData* mesh, const model::Matrix& matrix);
bool CompilerVerticesEqual(const CompilerVertex& a, const CompilerVertex& b);
// The first compiler's output, then the second's with every triangle
// reversed, rebuilt into the mesh. False (mesh untouched) when the result
// does not fit the mesh.
bool MergeCompilerOutputs(const cCompiler* first, const cCompiler* second, model::MeshData* mesh);
// Drops the triangles whose three vertices, carried by toBox into the box's
// frame, lie within minimum..maximum there; the vertices stay.
void RemoveTrianglesInBox(model::MeshData* mesh, const model::Matrix& toBox, const model::Vector3& minimum,
                          const model::Vector3& maximum);
// Mesh (in the compiler's vertex format) rebuilt from records, three per
// triangle; identical records share a vertex. False (mesh untouched) when
// the result does not fit the 16-bit index list or memory runs out.
bool RebuildMeshFromRecords(model::MeshData* mesh, const std::vector<CompilerVertex>& records);

}  // namespace engine::compiler
