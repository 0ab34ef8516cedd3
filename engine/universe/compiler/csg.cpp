/*
 * Replaces mesh A by its union, difference or clip with mesh B, or drops A's triangles that lie
 * inside B's box. The first three share one path: MeshPair takes a snapshot of A and moves both
 * meshes into world space, cCompiler cuts the surfaces and yields a flat list of vertex records,
 * RebuildMeshFromRecords turns the records into an indexed mesh, and both meshes go back by their
 * inverse matrices. Once the meshes have been moved, a failure has to leave through
 * MeshPair::Refuse, which undoes the move. The box cut needs no compiler and no move: it carries
 * A's vertices into B's frame for the test and shortens A's index list in place.
 */
#include "engine/universe/compiler/csg.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>

#include "engine/model/matrices.h"
#include "engine/model/mesh_data.h"
#include "engine/model/mesh_geometry.h"
#include "engine/model/vertex_edit.h"
#include "engine/model/vertex_layout.h"
#include "platform/gfxutil/maths.h"

namespace engine::compiler {

namespace gu = platform::gfxutil;
using model::Matrix;
using model::MeshData;
using model::Vector3;
using gu::operator+;
using gu::operator-;
using gu::operator*;

namespace {

// A uint16_t index reaches from 0 to 65535, so 65536 vertices are the most an index list can name.
constexpr int32_t kMaxVertices = 65536;

// Everything of a mesh an operation may change before it writes its result,
// so that a refused operation puts the mesh back exactly.
class MeshSnapshot {
 public:
  // Has to run before the first change to the mesh. False means a copy ran out of memory; the
  // snapshot may then be half filled and must not be restored.
  bool Save(const MeshData* mesh) {
    try {
      fvf_ = mesh->fvf;
      vertexSize_ = mesh->vertexSize;
      vertexCount_ = mesh->vertexCount;
      indexCount_ = mesh->indexCount;
      primitiveType_ = mesh->primitiveType;
      drawVertexCount_ = mesh->drawVertexCount;
      drawPrimitiveCount_ = mesh->drawPrimitiveCount;
      bounds_ = mesh->bounds;
      std::copy(std::begin(mesh->declaration), std::end(mesh->declaration), declaration_);
      // Negative counts or sizes are clamped to 0, so the product cannot turn into a huge unsigned
      // size.
      const size_t bytes =
          static_cast<size_t>(std::max(vertexCount_, 0)) * static_cast<size_t>(std::max(vertexSize_, 0));
      // Whether an array existed is kept apart from its contents: a null array and an empty one
      // both give an empty vector, yet Restore has to tell them apart.
      hasVertices_ = mesh->vertices != nullptr;
      hasIndices_ = mesh->indices != nullptr;
      vertices_.assign(mesh->vertices, mesh->vertices + (hasVertices_ ? bytes : 0));
      const size_t indices = hasIndices_ ? static_cast<size_t>(std::max(indexCount_, 0)) : 0;
      indices_.assign(mesh->indices, mesh->indices + indices);
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  // Compares the mesh with the snapshot first, so that arrays whose sizes and presence still match
  // are overwritten in place and not allocated again.
  void Restore(MeshData* mesh) const {
    const bool sameArrays = mesh->vertexSize == vertexSize_ && mesh->vertexCount == vertexCount_ &&
                            mesh->indexCount == indexCount_ && (mesh->vertices != nullptr) == hasVertices_ &&
                            (mesh->indices != nullptr) == hasIndices_;
    // Taken before the next lines overwrite fvf and vertexSize; afterwards the comparison would
    // find no difference.
    const bool formatChanged = mesh->fvf != fvf_ || mesh->vertexSize != vertexSize_;
    mesh->fvf = fvf_;
    mesh->vertexSize = vertexSize_;
    std::copy(std::begin(declaration_), std::end(declaration_), mesh->declaration);
    if (!sameArrays) {
      // The call is given counts but no record size, so the saved vertexSize and declaration are
      // put into the mesh before it.
      if (!model::AllocateMeshData(mesh, vertexCount_, indexCount_)) return;
      // A mesh that had no index array gets its null pointer back, whatever the allocation left
      // there.
      if (!hasIndices_) {
        delete[] mesh->indices;
        mesh->indices = nullptr;
      }
    }
    if (mesh->vertices && !vertices_.empty()) std::memcpy(mesh->vertices, vertices_.data(), vertices_.size());
    if (mesh->indices && !indices_.empty())
      std::memcpy(mesh->indices, indices_.data(), indices_.size() * sizeof(uint16_t));
    mesh->primitiveType = primitiveType_;
    mesh->drawVertexCount = drawVertexCount_;
    mesh->drawPrimitiveCount = drawPrimitiveCount_;
    mesh->bounds = bounds_;
    if (formatChanged && fvf_ == 0) model::CreateMeshDeclarationObject(mesh);
    if (!sameArrays || formatChanged) mesh->geometryChanged = 1;
  }

 private:
  uint32_t fvf_ = 0;
  int32_t vertexSize_ = 0, vertexCount_ = 0, indexCount_ = 0, primitiveType_ = 0;
  int32_t drawVertexCount_ = 0, drawPrimitiveCount_ = 0;
  bool hasVertices_ = false, hasIndices_ = false;
  model::CollisionData bounds_;
  model::VertexElement declaration_[model::kDeclarationLength] = {};
  std::vector<uint8_t> vertices_;
  std::vector<uint16_t> indices_;
};

// Both meshes moved into world space, with fresh bounds; and back.
void MoveOut(MeshData* a, const Matrix& matrixA, MeshData* b, const Matrix& matrixB) {
  TransformMeshPositions(a, matrixA);
  TransformMeshPositions(b, matrixB);
  // The bounds are computed after the positions have moved, because CarveOrClip reads them for its
  // overlap test and needs them in the same space as the vertices.
  model::CalculateMeshBounds(a);
  model::CalculateMeshBounds(b);
}

Matrix Inverse(const Matrix& m) {
  Matrix inverse;
  gu::MatrixInverse(&inverse, nullptr, m);
  return inverse;
}

// One operation on a pair of meshes: moved out into world space and back,
// or refused, whereupon B goes back and A is put back exactly as it was.
class MeshPair {
 public:
  MeshPair(MeshData* a, const Matrix& matrixA, MeshData* b, const Matrix& matrixB)
      : a_(a), b_(b), matrixA_(matrixA), matrixB_(matrixB) {}

  // When the snapshot fails nothing has moved yet, so the callers return a plain false here and do
  // not go through Refuse, which would restore an incomplete copy.
  bool MoveOut() {
    if (!snapshot_.Save(a_)) return false;
    compiler::MoveOut(a_, matrixA_, b_, matrixB_);
    out_ = true;
    return true;
  }
  // For success: A now holds the result in world space, and the inverse of its own matrix takes it
  // into its own frame. With a matrix that shifts x by 10, a vertex at 2 is compiled at 12 and
  // comes back to 2.
  void MoveBack() {
    compiler::MoveOut(a_, Inverse(matrixA_), b_, Inverse(matrixB_));
    out_ = false;
  }
  // Returns false every time, so that a caller can write return pair.Refuse(). B is moved back by
  // calculation; A is copied from the snapshot, which avoids the rounding that a trip through a
  // matrix and its inverse can leave.
  bool Refuse() {
    if (out_) {
      TransformMeshPositions(b_, Inverse(matrixB_));
      model::CalculateMeshBounds(b_);
      out_ = false;
    }
    snapshot_.Restore(a_);
    return false;
  }

 private:
  MeshData* a_;
  MeshData* b_;
  Matrix matrixA_, matrixB_;
  MeshSnapshot snapshot_;
  // True while both meshes stand in world space; it keeps Refuse from applying B's inverse to a
  // mesh that is already home.
  bool out_ = false;
};

// Every stage off but the BSP stage, which keeps the input polygons' ids.
void BSPStageOnly(cCompiler* compiler) {
  compiler->hsrStage = false;
  compiler->stageTwo.flag = false;
  compiler->bspOptions.stageFlag = true;
  compiler->bspOptions.keepFragments = 0;
  compiler->stageFour.flag = false;
  compiler->stageFive.flag = false;
  compiler->stageSix = false;
}

// Difference (carve) and clip (no pocket walls).
bool CarveOrClip(MeshData* a, const Matrix& matrixA, MeshData* b, const Matrix& matrixB, bool carve) {
  if (a == nullptr || b == nullptr) return false;
  // Built outside the try block so that the catch handler can still reach it to undo the move.
  MeshPair pair(a, matrixA, b, matrixB);
  try {
    if (!pair.MoveOut()) return false;
    const Vector3& aMin = a->bounds.boundsMin;
    const Vector3& aMax = a->bounds.boundsMax;
    const Vector3& bMin = b->bounds.boundsMin;
    const Vector3& bMax = b->bounds.boundsMax;
    // The boxes may be up to 0.1 apart on each axis and still count as meeting, so touching
    // surfaces get compiled. With A ending at x = 10, a B starting at 10.05 passes, since 10.05 <=
    // 10.1, and one starting at 10.2 does not. Without overlap A keeps its surface and the
    // operation still succeeds.
    const bool overlap = bMin.x <= aMax.x + 0.1f && bMax.x >= aMin.x - 0.1f && bMin.y <= aMax.y + 0.1f &&
                         bMax.y >= aMin.y - 0.1f && bMin.z <= aMax.z + 0.1f && bMax.z >= aMin.z - 0.1f;
    if (overlap) {
      cCompiler ca, cb;
      BSPStageOnly(&ca);
      BSPStageOnly(&cb);
      // The vertices already stand in world space, so the compilers get the identity; the world
      // matrices would move them a second time.
      const Matrix identity = gu::MatrixIdentity();
      if (!ca.CompileMeshes(a, identity, nullptr, identity) || !cb.CompileMeshes(b, identity, nullptr, identity))
        return pair.Refuse();
      // A's faces inside B and on B's surface go; with carving, B's faces
      // outside A and on A's surface facing the same way go too.
      if (!cb.ClipCompilerTree(ca.tree, true) || (carve && !ca.ClipCompilerTree(cb.tree, false)) ||
          !ca.BuildCompilerOutput(false) || (carve && !cb.BuildCompilerOutput(false)) ||
          !MergeCompilerOutputs(&ca, &cb, a))
        return pair.Refuse();
    }
    pair.MoveBack();
    // TransformMeshPositions moves positions and leaves normals alone, so the normals are
    // recalculated after MoveBack, when the positions are in each mesh's own frame again.
    model::RecalculateMeshNormals(a);
    model::RecalculateMeshNormals(b);
    return true;
  } catch (const std::bad_alloc&) {
    return pair.Refuse();
  }
}

// Record bits for hashing: -0.0 counted as 0.0, as the float comparison
// does; a NaN equals nothing, so its record is never merged.
struct RecordKey {
  uint32_t bits[8];
  bool operator==(const RecordKey& o) const { return std::memcmp(bits, o.bits, sizeof bits) == 0; }
};
struct RecordKeyHash {
  // Mixes in the eight words one by one by exclusive or and multiplication; the unsigned product
  // wraps by definition. Equal keys give equal hashes, and unequal keys that collide are told
  // apart by operator==.
  size_t operator()(const RecordKey& k) const {
    uint64_t h = 1469598103934665603ull;
    for (uint32_t b : k.bits) h = (h ^ b) * 1099511628211ull;
    return static_cast<size_t>(h);
  }
};
// Reads the first eight floats of the record, so CompilerVertex has to keep its position, normal,
// u and v packed there. False means the record holds a NaN and has no usable key.
bool MakeKey(const CompilerVertex& v, RecordKey* key) {
  float f[8];
  std::memcpy(f, &v, sizeof f);
  for (int i = 0; i < 8; ++i) {
    if (std::isnan(f[i])) return false;
    if (f[i] == 0.0f) f[i] = 0.0f;
    std::memcpy(&key->bits[i], &f[i], 4);
  }
  return true;
}

}  // namespace

void TransformMeshPositions(MeshData* mesh, const Matrix& matrix) {
  model::VertexLayoutData layout;
  if (mesh == nullptr || mesh->vertices == nullptr || !model::GetMeshVertexLayout(mesh, &layout)) return;
  const int32_t x = layout.entry[model::kLayoutPositionX];
  const int32_t z = layout.entry[model::kLayoutPositionZ];
  // Z lies behind X and Y in a vertex, so offset 0 cannot be a real Z and is taken as no position.
  // X, Y and Z are then read as three floats in a row starting at X, which is why checking that Z
  // fits is enough.
  if (z == 0 || !model::FitsVertex(z, mesh->vertexSize)) return;
  for (int32_t n = 0; n < mesh->vertexCount; ++n) {
    float* p = model::VertexFloat(mesh->vertices, mesh->vertexSize, n, x);
    // The moved point is complete before the first write; writing p[0] earlier would feed the new
    // x into the sums for y and z.
    const Vector3 moved = gu::Vec3TransformCoord({p[0], p[1], p[2]}, matrix);
    p[0] = moved.x;
    p[1] = moved.y;
    p[2] = moved.z;
  }
}

// Exact float comparison without tolerance: -0.0 equals 0.0, and a record with a NaN does not even
// equal itself. MakeKey follows the same rule.
bool CompilerVerticesEqual(const CompilerVertex& a, const CompilerVertex& b) {
  return a.position == b.position && a.normal == b.normal && a.u == b.u && a.v == b.v;
}

bool RebuildMeshFromRecords(MeshData* mesh, const std::vector<CompilerVertex>& records) {
  // The records are copied into the vertex array byte for byte, so the mesh must already have the
  // compiler's record size.
  if (mesh == nullptr || mesh->vertexSize != static_cast<int32_t>(sizeof(CompilerVertex))) return false;
  const size_t n = records.size();
  if (n > static_cast<size_t>(model::kMaxIndexCount)) return false;
  std::vector<CompilerVertex> vertices;
  std::vector<uint16_t> indices;
  try {
    // map[i] starts as i; each record that repeats an earlier one sends the
    // first of its kind to itself, so the last of a kind wins the first.
    std::vector<int32_t> map(n);
    std::unordered_map<RecordKey, int32_t, RecordKeyHash> first;
    for (size_t i = 0; i < n; ++i) {
      map[i] = static_cast<int32_t>(i);
      RecordKey key;
      if (!MakeKey(records[i], &key)) continue;
      auto [it, added] = first.emplace(key, static_cast<int32_t>(i));
      // If records 0 and 2 are equal and record 1 differs, map becomes 2, 1, 2. The next loop then
      // makes two vertices and the indices 0, 1, 0.
      if (!added) map[static_cast<size_t>(it->second)] = static_cast<int32_t>(i);
    }
    std::unordered_map<int32_t, int32_t> kept;  // value of map -> vertex number
    indices.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      auto [it, added] = kept.emplace(map[i], static_cast<int32_t>(vertices.size()));
      if (added) {
        // Tested before the push, so the highest vertex number given out is 65535 and the cast to
        // uint16_t below loses nothing.
        if (vertices.size() >= static_cast<size_t>(kMaxVertices)) return false;
        vertices.push_back(records[static_cast<size_t>(map[i])]);
      }
      indices.push_back(static_cast<uint16_t>(it->second));
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Up to here the work went into local vectors, so the returns above leave the mesh as it was.
  // The mesh changes from this call on.
  if (!model::SetupMeshData(mesh, mesh->fvf, static_cast<int32_t>(vertices.size()),
                            static_cast<int32_t>(indices.size())))
    return false;
  if (!indices.empty()) std::memcpy(mesh->indices, indices.data(), indices.size() * sizeof(uint16_t));
  if (!vertices.empty()) std::memcpy(mesh->vertices, vertices.data(), vertices.size() * sizeof(CompilerVertex));
  mesh->primitiveType = 4;
  mesh->drawVertexCount = mesh->vertexCount;
  // Three indices make one triangle: 36 records give 36 indices and 12 primitives.
  mesh->drawPrimitiveCount = mesh->indexCount / 3;
  mesh->geometryChanged = 1;
  return true;
}

bool MergeCompilerOutputs(const cCompiler* first, const cCompiler* second, MeshData* mesh) {
  // A missing compiler or mesh counts as nothing to merge: the answer is true and no mesh is
  // written.
  if (first == nullptr || second == nullptr || mesh == nullptr) return true;
  std::vector<CompilerVertex> records;
  try {
    records.reserve(first->output.size() + second->output.size());
    records.insert(records.end(), first->output.begin(), first->output.end());
    // Each triangle p, q, r is added as r, q, p, which flips its winding, so that B's outer
    // surface becomes the wall of the pocket in A. The loop takes whole triangles: of 7 records it
    // uses 0 to 5 and drops the last.
    for (size_t t = 0; t + 2 < second->output.size(); t += 3) {
      records.push_back(second->output[t + 2]);
      records.push_back(second->output[t + 1]);
      records.push_back(second->output[t]);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!RebuildMeshFromRecords(mesh, records)) return false;
  model::CompleteMeshUpdate(mesh);
  return true;
}

void RemoveTrianglesInBox(MeshData* mesh, const Matrix& toBox, const Vector3& minimum, const Vector3& maximum) {
  model::VertexLayoutData layout;
  if (mesh == nullptr || mesh->indices == nullptr || mesh->vertices == nullptr ||
      !model::GetMeshVertexLayout(mesh, &layout))
    return;
  const int32_t x = layout.entry[model::kLayoutPositionX];
  const int32_t z = layout.entry[model::kLayoutPositionZ];
  if (z == 0 || !model::FitsVertex(z, mesh->vertexSize)) return;
  auto inside = [&](uint16_t index) {
    // An index past the vertices is not inside: its triangle is kept.
    if (index >= mesh->vertexCount) return false;
    const float* v = model::VertexFloat(mesh->vertices, mesh->vertexSize, index, x);
    const Vector3 p = gu::Vec3TransformCoord({v[0], v[1], v[2]}, toBox);
    // The limits are inclusive, so a vertex exactly on a face of the box counts as inside.
    return minimum.x <= p.x && p.x <= maximum.x && minimum.y <= p.y && p.y <= maximum.y && minimum.z <= p.z &&
           p.z <= maximum.z;
  };
  int32_t kept = 0;
  const int32_t triangles = mesh->indexCount / 3;
  // Closes the gaps in place: kept never exceeds t, so a write cannot overrun a triangle that is
  // still to be read. If triangle 1 of four goes, triangles 2 and 3 move to places 1 and 2.
  for (int32_t t = 0; t < triangles; ++t) {
    const uint16_t* tri = mesh->indices + 3 * t;
    if (inside(tri[0]) && inside(tri[1]) && inside(tri[2])) continue;
    // Goes through a local copy because source and target are the same three indices as long as no
    // triangle has been dropped, and std::copy does not allow that.
    const uint16_t copy[3] = {tri[0], tri[1], tri[2]};
    std::copy(copy, copy + 3, mesh->indices + 3 * kept);
    ++kept;
  }
  // The array keeps its size and just the count shrinks. An incomplete triangle at the end is
  // lost: 10 indices count as 3 triangles and leave at most 9.
  mesh->indexCount = 3 * kept;
  mesh->drawPrimitiveCount = kept;
}

bool CCSG::PerformCSGUnion(MeshData* a, Matrix matrixA, MeshData* b, Matrix matrixB) {
  if (a == nullptr || b == nullptr) return false;
  MeshPair pair(a, matrixA, b, matrixB);
  try {
    if (!pair.MoveOut()) return false;
    {
      cCompiler compiler;
      compiler.hsrStage = true;
      compiler.stageTwo.flag = false;
      compiler.bspOptions.stageFlag = true;
      compiler.bspOptions.keepFragments = 0;
      compiler.stageFour.flag = false;
      compiler.stageFive.flag = false;
      compiler.stageSix = true;
      // One compiler takes both meshes, so its output holds both surfaces and goes straight into
      // A; MergeCompilerOutputs would reverse B's triangles, which a union must not do.
      if (!compiler.CompileMeshes(a, matrixA, b, matrixB) || !compiler.BuildCompilerOutput(true) ||
          !RebuildMeshFromRecords(a, compiler.output))
        return pair.Refuse();
    }
    pair.MoveBack();
    return true;
  } catch (const std::bad_alloc&) {
    return pair.Refuse();
  }
}

bool CCSG::PerformCSGDifference(MeshData* a, Matrix matrixA, MeshData* b, Matrix matrixB) {
  return CarveOrClip(a, matrixA, b, matrixB, true);
}

bool CCSG::PerformCSGClip(MeshData* a, Matrix matrixA, MeshData* b, Matrix matrixB) {
  return CarveOrClip(a, matrixA, b, matrixB, false);
}

bool CCSG::PerformCSGBoxCut(MeshData* a, Matrix matrixA, MeshData* b, Matrix matrixB) {
  if (a == nullptr || b == nullptr) return false;
  // A box has 12 triangles, or 36 indices, so a B of at most that size is accepted without the
  // coverage test.
  if (b->indexCount > 36 && model::GetMeshBoxCoverage(b, 5, 5, 5) != 2) return false;
  // The world box of a mesh: all eight corners of its bounds carried by its
  // matrix, so that a turned mesh's box holds all of it.
  auto worldBox = [](const model::CollisionData& bounds, const Matrix& m) {
    CompilerBox box;
    for (int k = 0; k < 8; ++k) {
      // The three bits of k choose minimum or maximum per axis: k = 5, binary 101, takes maximum
      // x, minimum y and maximum z.
      const Vector3 corner{(k & 1) ? bounds.boundsMax.x : bounds.boundsMin.x,
                           (k & 2) ? bounds.boundsMax.y : bounds.boundsMin.y,
                           (k & 4) ? bounds.boundsMax.z : bounds.boundsMin.z};
      const Vector3 p = gu::Vec3TransformCoord(corner, m);
      box.AddPoint(CompilerVector3(p.x, p.y, p.z));
    }
    return box;
  };
  const CompilerBox boxA = worldBox(a->bounds, matrixA);
  CompilerBox boxB = worldBox(b->bounds, matrixB);
  // Exactly equal boxes leave A whole and count as success. This has to be tested before boxB is
  // grown, since afterwards equal boxes would differ.
  if (boxA.min == boxB.min && boxA.max == boxB.max) return true;
  constexpr float kGrow = 0.1f;
  boxB.min -= CompilerVector3(kGrow, kGrow, kGrow);
  boxB.max += CompilerVector3(kGrow, kGrow, kGrow);
  if (!boxB.Overlaps(boxA)) return true;
  // A's vertices are tested in B's own frame, against B's bounds grown by
  // 0.1 world units along each of B's axes: the box B really is, however
  // either mesh is turned. A B flattened by its matrix holds nothing.
  Matrix inverseB;
  if (!gu::MatrixInverse(&inverseB, nullptr, matrixB)) return true;
  Vector3 grow;
  float* g = &grow.x;
  for (int axis = 0; axis < 3; ++axis) {
    const Vector3 along{matrixB.m[axis][0], matrixB.m[axis][1], matrixB.m[axis][2]};
    const float length = gu::Vec3Length(along);
    // The length of a row of matrixB is its scale along that axis, so dividing by it turns 0.1
    // world units into B's own units. A row (2, 0, 0) gives 0.05, which the matrix scales back to
    // 0.1. A zero row gives 0 and avoids the division.
    g[axis] = length > 0.0f ? kGrow / length : 0.0f;
  }
  // The product takes a vertex from A's frame to the world and from there into B's frame. A's
  // vertices are not rewritten, so no snapshot is needed.
  RemoveTrianglesInBox(a, matrixA * inverseB, b->bounds.boundsMin - grow, b->bounds.boundsMax + grow);
  return true;
}

// True means that the operation succeeded, not that A changed: a box cut with boxes that do not
// meet answers true as well.
bool PerformCSG(MeshData* a, const Matrix& matrixA, MeshData* b, const Matrix& matrixB, int32_t type) {
  CCSG csg;
  switch (type) {
    case 1: return csg.PerformCSGUnion(a, matrixA, b, matrixB);
    case 2: return csg.PerformCSGDifference(a, matrixA, b, matrixB);
    case 3: return csg.PerformCSGClip(a, matrixA, b, matrixB);
    case 4: return csg.PerformCSGBoxCut(a, matrixA, b, matrixB);
    default: return false;
  }
}

}  // namespace engine::compiler
