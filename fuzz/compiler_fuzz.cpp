// Feeds float triangles to the BSP compiler and the CSG operations. The
// first byte picks the CSG type and the candidate limit; the rest is read as
// triangles of nine floats, the first half mesh A, the second mesh B. Every
// operation must end without a fault whatever the floats (NaN, infinities,
// slivers, coincident planes); results must fit the mesh they are written to.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/model/mesh_data.h"
#include "engine/model/object_data.h"
#include "engine/universe/compiler/bsp_tree.h"
#include "engine/universe/compiler/csg.h"
#include "engine/universe/compiler/portals.h"
#include "platform/gfxutil/maths.h"

namespace {

using namespace engine::compiler;
using engine::model::MeshData;

constexpr size_t kTriangleBytes = 9 * sizeof(float);
// Splitter choice is quadratic in the face count: keep each run short.
constexpr size_t kMaxTriangles = 96;

bool MakeMesh(MeshData* mesh, const std::vector<CompilerVertex>& corners) {
  const int32_t n = static_cast<int32_t>(corners.size());
  if (n == 0) return false;
  if (!engine::model::SetupMeshData(mesh, kCompilerFvf, n, n)) return false;
  std::memcpy(mesh->vertices, corners.data(), corners.size() * sizeof(CompilerVertex));
  for (int32_t i = 0; i < n; ++i) mesh->indices[i] = static_cast<uint16_t>(i);
  mesh->primitiveType = 4;
  mesh->drawVertexCount = n;
  mesh->drawPrimitiveCount = n / 3;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int type = data[0] % 4 + 1;
  const int limit = (data[0] >> 2) % 4;  // 0 tries every face
  const size_t count = std::min((size - 1) / kTriangleBytes, kMaxTriangles);
  std::vector<CompilerVertex> corners(3 * count);
  for (size_t i = 0; i < 3 * count; ++i) {
    float xyz[3];
    std::memcpy(xyz, data + 1 + i * sizeof xyz, sizeof xyz);
    corners[i].position = {xyz[0], xyz[1], xyz[2]};
  }

  // A tree over all the triangles, its queries, portals and a clip of its
  // own faces.
  std::vector<cFace> faces(count);
  std::vector<cPolygon*> polygons;
  for (size_t t = 0; t < count; ++t) {
    faces[t].CopyVertices(&corners[3 * t], 3);
    faces[t].faceNormal = Normalised(Cross(faces[t].P(1) - faces[t].P(0), faces[t].P(2) - faces[t].P(0)));
    polygons.push_back(&faces[t]);
  }
  BSPTreeOptions options;
  options.candidateLimit = limit;
  options.discardBackFaces = (data[0] & 0x40) == 0;
  options.keepFragments = (data[0] >> 7) & 1;
  cBSPTree tree;
  tree.SetTreeOptions(options);
  if (tree.AddPolygons(polygons.data(), static_cast<int>(polygons.size()), true) == 0 && tree.BuildBSPTree() == 0) {
    tree.FindLeaf(corners[0].position);
    tree.IsSphereInSolid(corners[0].position, 1.0f, 0);
    cBSPTree other;
    other.SetTreeOptions(BSPTreeOptions());
    other.AddPolygons(polygons.data(), static_cast<int>(polygons.size()), true);
    tree.AnyFaceInSolid(&other);
    tree.ClipBSPFaces(&other, true, (data[0] & 0x20) != 0);
    other.RestoreUnsplitFaces();
    cMesh mesh;
    mesh.CopyFacesFromTree(&other, true);
    cProcessPRT portals;
    portals.SetPortalOptions(0, (data[0] >> 4) & 1);
    portals.GeneratePortals(&tree);
  }

  // The CSG operation of the type between the two halves.
  const size_t half = count / 2;
  MeshData a, b;
  std::vector<CompilerVertex> first(corners.begin(), corners.begin() + 3 * half);
  std::vector<CompilerVertex> second(corners.begin() + 3 * half, corners.end());
  if (!MakeMesh(&a, first) || !MakeMesh(&b, second)) return 0;
  const engine::model::Matrix identity = platform::gfxutil::MatrixIdentity();
  PerformCSG(&a, identity, &b, identity, type);
  if (a.indexCount > engine::model::kMaxIndexCount || a.indexCount < 0) std::abort();
  for (int32_t i = 0; i < a.indexCount; ++i)
    if (a.indices[i] >= a.vertexCount) std::abort();
  return 0;
}
