// The openings of an area's mesh found by the BSP compiler: a tree of the
// mesh's triangles, its portals, and the four-cornered ones within the mesh.
#include <vector>

#include "engine/model/vertex_layout.h"
#include "engine/universe/compiler/bsp_tree.h"
#include "engine/universe/compiler/portals.h"
#include "engine/universe/universe.h"

namespace engine::universe {

namespace cc = engine::compiler;

// Feeds the triangles of the area's first mesh through a BSP tree and reads the openings back from
// the tree's portals. The area's earlier results are replaced only once portals exist; each return
// before that leaves them as they were.
void FindAreaPortalsByBSP(UniverseAreaData* area) {
  if (area == nullptr || area->meshes.empty()) return;
  const MeshData* mesh = area->meshes[0];
  if (mesh == nullptr || mesh->transparency || mesh->vertices == nullptr) return;
  model::VertexLayoutData l;
  model::GetMeshVertexLayout(mesh, &l);
  // The z offset has to lie inside the vertex stride, or position would read past the vertex.
  if (!model::FitsVertex(l.entry[model::kLayoutPositionZ], mesh->vertexSize)) return;
  const auto position = [&](int32_t n) {
    const float* v = model::VertexFloat(mesh->vertices, mesh->vertexSize, n, 0);
    return cc::CompilerVector3(v[l.entry[model::kLayoutPositionX]], v[l.entry[model::kLayoutPositionY]],
                               v[l.entry[model::kLayoutPositionZ]]);
  };
  const int32_t corners = mesh->indices ? mesh->indexCount : mesh->vertexCount;
  // Sized once and never grown, because polygons keeps pointers into it. Corners left over after
  // the last whole triangle are dropped.
  std::vector<cc::cFace> faces(static_cast<size_t>(corners / 3));
  std::vector<cc::cPolygon*> polygons;
  for (size_t t = 0; t < faces.size(); ++t) {
    cc::CompilerVertex v[3];
    bool valid = true;
    for (int c = 0; c < 3 && valid; ++c) {
      const int32_t n = mesh->indices ? mesh->indices[3 * t + static_cast<size_t>(c)] : static_cast<int32_t>(3 * t) + c;
      // One index beyond the vertex array discards the whole triangle, before its position is
      // read.
      valid = n < mesh->vertexCount;
      if (valid) v[c].position = position(n);
    }
    if (!valid || !faces[t].CopyVertices(v, 3)) continue;
    // The corner order decides which way the face looks: edges along +x and then +y give a normal
    // along +z.
    faces[t].faceNormal = cc::Normalised(cc::Cross(faces[t].P(1) - faces[t].P(0), faces[t].P(2) - faces[t].P(0)));
    polygons.push_back(&faces[t]);
  }
  cc::cBSPTree tree;
  tree.SetTreeOptions(cc::BSPTreeOptions());  // split weight 3, 60 candidates
  if (polygons.empty() || tree.AddPolygons(polygons.data(), static_cast<int>(polygons.size()), true) != 0 ||
      tree.BuildBSPTree() != 0)
    return;
  cc::cProcessPRT portals;
  if (!portals.GeneratePortals(&tree)) return;
  // One unit of slack on each side: a mesh spanning 0 to 100 accepts corners from -1 to 101.
  const Vector3 lo = mesh->bounds.boundsMin - Vector3{1, 1, 1}, hi = mesh->bounds.boundsMax + Vector3{1, 1, 1};
  area->portalFaceCount = 0;
  area->portalFaces.clear();
  for (int i = 0; i < tree.PortalCount(); ++i) {
    const cc::cBSPPortal* portal = tree.GetPortal(i);
    if (portal == nullptr || portal->vertexCount != 4) continue;
    // Counted before the bounds test, so the count can exceed the size of portalFaces.
    ++area->portalFaceCount;
    UniverseFaceData face;
    bool within = true;
    for (int k = 0; k < 4; ++k) {
      const cc::CompilerVector3& p = portal->P(k);
      within = within && p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
      face.corner[k].position = {p.x, p.y, p.z};
      face.corner[k].colour = 0xffff0000u;
    }
    face.open = face.shown = 1;
    if (within) area->portalFaces.push_back(face);
  }
}

}  // namespace engine::universe
