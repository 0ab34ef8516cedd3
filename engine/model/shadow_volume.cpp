/*
 * Builds closed shadow volumes from meshes and moves their faces away from a light. MakeShadowMesh
 * puts the source back in its rest pose, has BuildShadowVolumeMesh split it into separate faces
 * joined by zero-width quads, then either attaches an effect or saves the vertices for extrusion
 * on the processor. For each update UpdateFrameShadow picks the light, and ExtrudeShadowVolume
 * starts again from the saved vertices, skinning them first if the source has bones.
 * ShadowVertexOrigin is shared state that each construction overwrites, so constructions must not
 * overlap.
 */
#include "engine/model/shadow_volume.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <set>
#include <tuple>

#include "engine/display/display_setup.h"
#include "engine/model/mesh_data.h"
#include "engine/model/vertex_edit.h"
#include "engine/model/vertex_layout.h"
#include "platform/gfx/gfx.h"
#include "platform/gfxutil/maths.h"

namespace engine::model {

using platform::gfx::Result;
using platform::gfxutil::Mesh;
using platform::gfxutil::MeshPtr;
using namespace platform::gfx;
using namespace platform::gfxutil;

std::vector<int32_t> ShadowVertexOrigin;

namespace {

ShadowEffectAttacher effectAttacher = AttachShadowEffect;

// Cloned vertices are read through this struct and finished ones copied out with memcpy, so the
// fields must keep the offsets 0 and 12 of kVolumeDeclaration.
struct VolumeVertex {
  Vector3 position;
  Vector3 normal;
};
static_assert(sizeof(VolumeVertex) == 24);

const VertexElement kVolumeDeclaration[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    kDeclEnd,
};

// The volume being built: vertices, indices and the source of each vertex.
struct VolumeBuild {
  std::vector<VolumeVertex> vertices;
  std::vector<uint32_t> indices;

  // The two triangles joining a volume edge to its partner edge.
  void Quad(const int32_t first[2], const int32_t second[2]) {
    // Each triangle runs backwards along its own face's edge, so the windings agree. For first {0,
    // 1} and second {3, 4} they are (1, 0, 3) and (4, 3, 0); corner 1 lies on 3 and 0 on 4, so the
    // quad has no area until the faces move apart.
    indices.insert(indices.end(), {uint32_t(first[1]), uint32_t(first[0]), uint32_t(second[0])});
    indices.insert(indices.end(), {uint32_t(second[1]), uint32_t(second[0]), uint32_t(first[0])});
  }
};

bool HasFirstOnly(const ShadowEdgeEntry& e) { return e.newEdge[0][0] != -1 && e.newEdge[1][0] == -1; }

// The faces needed to close the holes the open entries leave: a quad for an
// edge whose partner was found, a patch face (with its two quads) for two
// open edges in a chain, shortening the hole by one edge each time.
void PatchHoles(VolumeBuild& build, std::vector<ShadowEdgeEntry>& open) {
  // The result of each step goes into the later entry b, which this loop reaches afterwards. For a
  // lone triangle with edges (0,1), (1,2), (2,0), the first pass adds a patch and turns (1,2) into
  // (0,2), the second pairs that with (2,0), and the third emits the closing quad. An edge that
  // finds no match stays open.
  for (size_t i = 0; i < open.size(); ++i) {
    ShadowEdgeEntry& a = open[i];
    if (a.newEdge[0][0] != -1 && a.newEdge[1][0] != -1) {
      build.Quad(a.newEdge[0], a.newEdge[1]);
      continue;
    }
    if (!HasFirstOnly(a)) continue;
    for (size_t j = i + 1; j < open.size(); ++j) {
      ShadowEdgeEntry& b = open[j];
      if (!HasFirstOnly(b)) continue;
      if (a.oldEdge[0] == b.oldEdge[1] && a.oldEdge[1] == b.oldEdge[0]) {
        // The last two edges of a hole face each other.
        b.newEdge[1][0] = a.newEdge[0][0];
        b.newEdge[1][1] = a.newEdge[0][1];
        break;
      }
      ShadowEdgeEntry* before = nullptr;
      ShadowEdgeEntry* after = nullptr;
      if (a.oldEdge[1] == b.oldEdge[0]) {
        before = &a;
        after = &b;
      } else if (a.oldEdge[0] == b.oldEdge[1]) {
        before = &b;
        after = &a;
      } else {
        continue;
      }
      // The patch face (after's end, before's end, before's start).
      const int32_t base = static_cast<int32_t>(build.vertices.size());
      // This order runs against both open edges, as a neighbouring face would. For the lone
      // triangle (0, 1, 2) the patch is (2, 1, 0), its back face.
      const int32_t copies[3] = {after->newEdge[0][1], before->newEdge[0][1], before->newEdge[0][0]};
      for (int32_t c : copies) {
        build.vertices.push_back(build.vertices[static_cast<size_t>(c)]);
        ShadowVertexOrigin.push_back(ShadowVertexOrigin[static_cast<size_t>(c)]);
      }
      // Taken only after the three push_backs, which may move the vector's storage.
      VolumeVertex* v = &build.vertices[static_cast<size_t>(base)];
      const Vector3 normal = Vec3Normalize(
          Vec3Cross(Vec3Normalize(v[1].position - v[0].position), Vec3Normalize(v[2].position - v[1].position)));
      for (int k = 0; k < 3; ++k) v[k].normal = normal;
      build.indices.insert(build.indices.end(), {uint32_t(base), uint32_t(base + 1), uint32_t(base + 2)});
      const int32_t patchBefore[2] = {base + 1, base + 2};
      const int32_t patchAfter[2] = {base, base + 1};
      build.Quad(before->newEdge[0], patchBefore);
      build.Quad(after->newEdge[0], patchAfter);
      // The later entry now stands for the patch face's third edge.
      const int32_t start = before->oldEdge[0], end = after->oldEdge[1];
      // b is itself before or after, so both ends had to be read before it is overwritten.
      b.oldEdge[0] = start;
      b.oldEdge[1] = end;
      b.newEdge[0][0] = base + 2;
      b.newEdge[0][1] = base;
      break;
    }
  }
}

}  // namespace

// The scan stops at the first free entry, so the used entries must sit together at the front of
// the table. The caller tells the two results apart by oldEdge. An edge running the same way as a
// stored one does not match and gets its own entry.
int32_t FindShadowEdge(int32_t first, int32_t second, const ShadowEdgeEntry* table, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const ShadowEdgeEntry& e = table[i];
    if ((e.oldEdge[0] == -1 && e.oldEdge[1] == -1) || (e.oldEdge[0] == second && e.oldEdge[1] == first)) return i;
  }
  return -1;
}

// Pairs edges through the table while reading the faces, then closes what is still open with
// PatchHoles. *out is assigned only on success, but ShadowVertexOrigin may already be overwritten
// when a later step fails.
Result BuildShadowVolumeMesh(const Mesh* mesh, MeshPtr* out) {
  if (mesh == nullptr || out == nullptr) return kShadowInvalidArgument;
  MeshPtr copy = mesh->CloneMesh(D3DXMESH_32BIT, kVolumeDeclaration);
  if (!copy) return E_FAIL;
  const uint32_t faces = copy->GetNumFaces();
  const uint32_t sourceVertices = copy->GetNumVertices();
  std::vector<uint32_t> adjacency, reps;
  try {
    adjacency.resize(size_t{3} * faces);
    reps.resize(sourceVertices);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // Corners within the tolerance share one point representative. Without this, vertices duplicated
  // at a texture or normal seam would make the surface look open there.
  copy->GenerateAdjacency(0.0001f, adjacency.data());
  if (!copy->ConvertAdjacencyToPointReps(adjacency.data(), reps.data())) return E_FAIL;

  VolumeBuild build;
  std::vector<ShadowEdgeEntry> table;
  try {
    // One entry per face edge is the most that can be open at once, so the search has a free entry
    // to end on.
    table.resize(size_t{3} * faces);
    build.vertices.resize(size_t{3} * faces);
    build.indices.reserve(size_t{21} * faces);
    ShadowVertexOrigin.assign(size_t{3} * faces, 0);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  const auto* source = reinterpret_cast<const VolumeVertex*>(copy->Vertices());
  const int32_t tableSize = static_cast<int32_t>(table.size());
  int32_t openCount = 0;
  for (uint32_t f = 0; f < faces; ++f) {
    uint32_t corner[3];
    for (uint32_t k = 0; k < 3; ++k) {
      // The indices are read at the mesh's own width (Index), 16 or 32 bits.
      corner[k] = copy->Index(3 * f + k);
      if (corner[k] >= sourceVertices) return E_FAIL;
      build.vertices[3 * f + k] = source[corner[k]];
      ShadowVertexOrigin[3 * f + k] = static_cast<int32_t>(corner[k]);
    }
    build.indices.insert(build.indices.end(), {3 * f, 3 * f + 1, 3 * f + 2});
    const Vector3& p0 = source[corner[0]].position;
    const Vector3& p1 = source[corner[1]].position;
    const Vector3& p2 = source[corner[2]].position;
    const Vector3 normal = Vec3Normalize(Vec3Cross(p1 - p0, p2 - p1));
    for (uint32_t k = 0; k < 3; ++k) build.vertices[3 * f + k].normal = normal;
    for (uint32_t k = 0; k < 3; ++k) {
      const int32_t r0 = static_cast<int32_t>(reps[corner[k]]);
      const int32_t r1 = static_cast<int32_t>(reps[corner[(k + 1) % 3]]);
      // oldEdge names the edge by shared points, newEdge by this face's own vertices: face 2 with
      // k = 2 gives (8, 6).
      const int32_t newEdge[2] = {static_cast<int32_t>(3 * f + k), static_cast<int32_t>(3 * f + (k + 1) % 3)};
      const int32_t at = FindShadowEdge(r0, r1, table.data(), tableSize);
      if (at == -1) return kShadowInvalidArgument;
      ShadowEdgeEntry& e = table[static_cast<size_t>(at)];
      if (e.oldEdge[0] == -1 && e.oldEdge[1] == -1) {
        e.oldEdge[0] = r0;
        e.oldEdge[1] = r1;
        e.newEdge[0][0] = newEdge[0];
        e.newEdge[0][1] = newEdge[1];
        ++openCount;
      } else {
        e.newEdge[1][0] = newEdge[0];
        e.newEdge[1][1] = newEdge[1];
        build.Quad(e.newEdge[0], e.newEdge[1]);
        // The last open entry fills the gap, which keeps the used entries together for
        // FindShadowEdge. With 5 open and a match at 1, entry 4 moves to 1 and 4 remain. The quad
        // has to be added first, because e refers to the slot overwritten here.
        table[static_cast<size_t>(at)] = table[static_cast<size_t>(openCount - 1)];
        table[static_cast<size_t>(openCount - 1)] = ShadowEdgeEntry{};
        --openCount;
      }
    }
  }
  if (openCount > 0) {
    std::vector<ShadowEdgeEntry> open(table.begin(), table.begin() + openCount);
    PatchHoles(build, open);
  }
  // Room for a patch face per open edge, as the finished volume is sized.
  const uint64_t vertexCount = (uint64_t{faces} + static_cast<uint64_t>(openCount)) * 3;
  // PatchHoles adds at most one face per open entry, so the build fits and any surplus vertices
  // stay unindexed. A lone triangle gets (1 + 3) * 3 = 12 vertices and uses 6.
  if (vertexCount < build.vertices.size() || vertexCount > UINT32_MAX) return E_FAIL;
  const uint32_t outFaces = static_cast<uint32_t>(build.indices.size() / 3);
  const bool wide = vertexCount > 65535;
  MeshPtr volume = Mesh::Create(outFaces, static_cast<uint32_t>(vertexCount),
                                D3DXMESH_MANAGED | (wide ? D3DXMESH_32BIT : 0), kVolumeDeclaration);
  if (!volume) return E_OUTOFMEMORY;
  std::memcpy(volume->LockVertexBuffer(), build.vertices.data(), build.vertices.size() * sizeof(VolumeVertex));
  for (size_t k = 0; k < size_t{3} * outFaces; ++k) volume->SetIndex(static_cast<uint32_t>(k), build.indices[k]);
  ShadowVertexOrigin.resize(static_cast<size_t>(vertexCount), 0);
  *out = std::move(volume);
  return D3D_OK;
}

void SetShadowEffectAttacher(ShadowEffectAttacher attacher) { effectAttacher = attacher; }

namespace {

// Bone influences of the source carried to the volume vertices that copy the
// influenced vertices.
bool CopyBonesToVolume(const MeshData* source, MeshData* volume, const std::vector<int32_t>& origin) {
  const int32_t count = source->boneCount;
  BoneData* bones = new (std::nothrow) BoneData[static_cast<size_t>(count)];
  if (bones == nullptr) return false;
  VertexLayoutData layout;
  GetMeshVertexLayout(source, &layout);
  const uint8_t* sourceData = source->vertexBackup ? source->vertexBackup : source->vertices;
  // The recorded origin decides where there is one. A vertex past its end is matched by its first
  // three floats instead, within 0.01 on each axis.
  auto matches = [&](int32_t u, int32_t s) {
    if (static_cast<size_t>(u) < origin.size()) return origin[static_cast<size_t>(u)] == s;
    if (s < 0 || s >= source->vertexCount || sourceData == nullptr) return false;
    const float* a = reinterpret_cast<const float*>(volume->vertices + static_cast<size_t>(u) * volume->vertexSize);
    const float* b = reinterpret_cast<const float*>(sourceData + static_cast<size_t>(s) * source->vertexSize);
    return std::fabs(a[0] - b[0]) <= 0.01f && std::fabs(a[1] - b[1]) <= 0.01f && std::fabs(a[2] - b[2]) <= 0.01f;
  };
  for (int32_t b = 0; b < count; ++b) {
    const BoneData& from = source->bones[b];
    BoneData& to = bones[b];
    std::memcpy(to.boneName, from.boneName, sizeof to.boneName);
    to.offsetMatrix = from.offsetMatrix;
    std::vector<int32_t> vertices;
    std::vector<float> weights;
    // One source influence becomes one for each volume vertex copied from it: a vertex used by six
    // faces yields at least six, all with the same weight.
    for (int32_t i = 0; i < from.influenceCount && from.vertexIndices && from.weights; ++i)
      for (int32_t u = 0; u < volume->vertexCount; ++u)
        if (matches(u, from.vertexIndices[i])) {
          vertices.push_back(u);
          weights.push_back(from.weights[i]);
        }
    to.influenceCount = static_cast<int32_t>(vertices.size());
    to.vertexIndices = new (std::nothrow) int32_t[vertices.size() + 1];
    to.weights = new (std::nothrow) float[weights.size() + 1];
    if (to.vertexIndices == nullptr || to.weights == nullptr) {
      delete[] bones;
      return false;
    }
    std::copy(vertices.begin(), vertices.end(), to.vertexIndices);
    std::copy(weights.begin(), weights.end(), to.weights);
  }
  delete[] volume->bones;
  volume->bones = bones;
  volume->boneCount = count;
  return true;
}

}  // namespace

// Reuses the volume in *slot if there is one; a new one is stored there only after its vertices
// were read. A failed effect in mode 1 is not an error, as the function goes on to make a
// processor volume.
bool MakeShadowMesh(MeshData* source, MeshData** slot, int32_t mode) {
  if (source == nullptr) return true;
  if (slot == nullptr) return false;
  // The volume has to be built from the rest pose, because SkinVolume matches rest positions and
  // applies the bones itself.
  RestoreMeshVertices(source);
  MeshPtr copy = CreateD3DXMeshFromMesh(source, nullptr, 0);
  if (!copy) return false;
  MeshPtr built;
  if (BuildShadowVolumeMesh(copy.get(), &built) != D3D_OK) return false;
  MeshData* volume = *slot ? *slot : new (std::nothrow) MeshData();
  if (volume == nullptr) return false;
  ReadMeshFromD3DXMesh(volume, built.get());
  if (volume->vertices == nullptr) {
    if (*slot == nullptr) delete volume;
    return false;
  }
  *slot = volume;
  volume->primitiveType = D3DPT_TRIANGLELIST;
  volume->drawVertexCount = volume->vertexCount;
  volume->drawPrimitiveCount = (volume->indices ? volume->indexCount : volume->vertexCount) / 3;

  // The origin of each vertex of the mesh record: a volume too large for
  // 16-bit indices was read unindexed, one vertex per corner.
  std::vector<int32_t> origin;
  if (volume->indices == nullptr && volume->vertexCount == static_cast<int32_t>(3 * built->GetNumFaces())) {
    origin.resize(static_cast<size_t>(volume->vertexCount));
    for (size_t k = 0; k < origin.size(); ++k) {
      const uint32_t index = built->Index(static_cast<uint32_t>(k));
      // If corner 7 uses volume vertex 4, and that copies source vertex 12, origin[7] becomes 12.
      origin[k] = index < ShadowVertexOrigin.size() ? ShadowVertexOrigin[index] : -1;
    }
  } else {
    origin = ShadowVertexOrigin;
  }
  ShadowVertexOrigin.clear();
  ShadowVertexOrigin.shrink_to_fit();

  if (mode == 1) {
    const char* file = "stencilshadow.fx";
    bool bonesOk = true;
    if (source->boneCount > 0 && source->bones != nullptr) {
      bonesOk = CopyBonesToVolume(source, volume, origin);
      file = "stencilshadowbone.fx";
    }
    if (bonesOk && effectAttacher != nullptr && effectAttacher(volume, file)) return true;
    DeleteMeshEffect(volume);
  }
  // UpdateFrameShadow knows processor volumes by this value and leaves others alone.
  volume->bounds.boundingRadius = -1.0f;
  // A reused volume may still hold the backup of its former vertices. The new rest pose must be
  // saved before the first extrusion overwrites the vertices.
  delete[] volume->vertexBackup;
  volume->vertexBackup = nullptr;
  BackupMeshVertices(volume);
  const Matrix identity = MatrixIdentity();
  return UpdateShadowVolume(0, 0, 0, -1, source, volume, &identity, nullptr);
}

// Returns true even when a missing mesh means nothing is done. The frame matrix is not read: world
// alone brings the light into the object's space.
bool UpdateShadowVolume(float x, float y, float z, float range, MeshData* source, MeshData* volume, const Matrix* world,
                        const Matrix* /*frameMatrix*/) {
  if (source != nullptr && volume != nullptr) ExtrudeShadowVolume(x, y, z, source, range, volume, world);
  return true;
}

namespace {

using PositionKey = std::tuple<float, float, float>;

PositionKey PositionAt(const uint8_t* data, int32_t size, int32_t n) {
  const float* p = reinterpret_cast<const float*>(data + static_cast<size_t>(n) * static_cast<size_t>(size));
  return {p[0], p[1], p[2]};
}

// Each volume vertex as the weighted sum of the bones that reach the source
// vertices at its rest position.
void SkinVolume(const MeshData* source, MeshData* volume, bool hasNormal) {
  const uint8_t* sourceRest = source->vertexBackup ? source->vertexBackup : source->vertices;
  const uint8_t* rest = volume->vertexBackup;
  std::vector<bool> touched(static_cast<size_t>(volume->vertexCount), false);
  for (int32_t b = 0; b < source->boneCount; ++b) {
    const BoneData& bone = source->bones[b];
    Matrix m = bone.offsetMatrix;
    // The offset matrix is applied first, then the bone's current matrix; a bone without one uses
    // its offset alone.
    if (source->boneMatrices && source->boneMatrices[b]) m = MatrixMultiply(m, *source->boneMatrices[b]);
    std::vector<std::pair<PositionKey, float>> reached;
    for (int32_t i = 0; i < bone.influenceCount && bone.vertexIndices && bone.weights; ++i) {
      const int32_t s = bone.vertexIndices[i];
      if (s < 0 || s >= source->vertexCount) continue;
      reached.emplace_back(PositionAt(sourceRest, source->vertexSize, s), bone.weights[i]);
    }
    std::sort(reached.begin(), reached.end());
    for (int32_t u = 0; u < volume->vertexCount; ++u) {
      const PositionKey key = PositionAt(rest, volume->vertexSize, u);
      // Minus infinity sorts before any weight, so this finds the first entry at the position, and
      // only that one is used. Two source vertices on a seam, each weighted 0.5 for this bone,
      // thus add 0.5 and not 1.0.
      auto at = std::lower_bound(reached.begin(), reached.end(), std::make_pair(key, -INFINITY));
      if (at == reached.end() || at->first != key) continue;
      float* v = VertexFloat(volume->vertices, volume->vertexSize, u, 0);
      const float* r = reinterpret_cast<const float*>(rest + static_cast<size_t>(u) * volume->vertexSize);
      if (!touched[static_cast<size_t>(u)]) {
        touched[static_cast<size_t>(u)] = true;
        // The first bone to reach a vertex clears the previous pose and later bones add to it.
        // Weights 0.25 and 0.75 give 0.25 * p1 + 0.75 * p2, with no rescaling.
        std::fill(v, v + (hasNormal ? 6 : 3), 0.0f);
      }
      const float w = at->second;
      Vector3 p;
      TransformPointByMatrix(&p, Vector3{r[0], r[1], r[2]}, m);
      v[0] += w * p.x;
      v[1] += w * p.y;
      v[2] += w * p.z;
      if (hasNormal) {
        const Vector3 n = Vec3TransformNormal(Vector3{r[3], r[4], r[5]}, m);
        v[3] += w * n.x;
        v[4] += w * n.y;
        v[5] += w * n.z;
      }
    }
  }
  // The live vertices still hold the previous extrusion, so those no bone reached are copied back
  // from rest; otherwise each update would push them further.
  for (int32_t u = 0; u < volume->vertexCount; ++u)
    if (!touched[static_cast<size_t>(u)])
      std::memcpy(volume->vertices + static_cast<size_t>(u) * volume->vertexSize,
                  rest + static_cast<size_t>(u) * volume->vertexSize, static_cast<size_t>(volume->vertexSize));
}

}  // namespace

// Each call begins from the rest or skinned pose, so displacement does not build up. The light
// acts as one direction for the whole object, measured from the object's origin and not from each
// vertex.
void ExtrudeShadowVolume(float x, float y, float z, MeshData* source, float range, MeshData* volume,
                         const Matrix* world) {
  if (source == nullptr || volume == nullptr || volume->vertices == nullptr || volume->vertexSize < 12) return;
  VertexLayoutData layout;
  GetMeshVertexLayout(volume, &layout);
  const bool hasNormal =
      layout.entry[kLayoutNormalZ] != 0 && FitsVertex(layout.entry[kLayoutNormalZ], volume->vertexSize);
  if (source->boneCount > 0 && source->bones != nullptr && volume->vertexBackup != nullptr) {
    // SkinVolume treats floats 3 to 5 as the normal, so it is told to skip normals when the layout
    // puts them elsewhere.
    SkinVolume(source, volume, hasNormal && layout.entry[kLayoutNormalX] == 3);
  } else {
    RestoreMeshVertices(volume);
  }
  if (range == -1.0f) range = 2000.0f;
  Vector3 light{x, y, z};
  if (world != nullptr) {
    Matrix inverse;
    if (MatrixInverse(&inverse, nullptr, *world)) light = Vec3TransformCoord(light, inverse);
  }
  // A light at the object's origin has no direction: nothing moves.
  const Vector3 l = Vec3Length(light) > 0.0f ? Vec3Normalize(light) : Vector3{0, 0, 0};
  if (hasNormal) {
    const Vector3 away{-l.x, -l.y, -l.z};
    const int32_t px = layout.entry[kLayoutPositionX], nx = layout.entry[kLayoutNormalX];
    for (int32_t u = 0; u < volume->vertexCount; ++u) {
      float* p = VertexFloat(volume->vertices, volume->vertexSize, u, px);
      const float* n = VertexFloat(volume->vertices, volume->vertexSize, u, nx);
      const Vector3 normal = Vec3Normalize(Vector3{n[0], n[1], n[2]});
      // With the light at (0, 10, 0), away is (0, -1, 0). A face with normal (0, 1, 0) gives -1
      // and moves down by the full range; one with normal (0, -1, 0) gives 1 and moves only 0.2.
      // The quads between such faces stretch into the volume's sides.
      const float distance = Vec3Dot(normal, away) >= 0.0f ? 0.2f : range;
      p[0] += away.x * distance;
      p[1] += away.y * distance;
      p[2] += away.z * distance;
    }
  }
  volume->verticesChanged = 1;
  volume->geometryChanged = 0;
}

// A frame without a mesh succeeds and gets no volume, since MakeShadowMesh accepts a missing
// source.
bool SetupFrameShadow(FrameData* frame, int32_t mode) {
  if (frame == nullptr) return false;
  return MakeShadowMesh(frame->mesh, &frame->shadowMesh, mode);
}

// False means that the frame, its mesh or its volume is missing.
bool UpdateFrameShadow(FrameData* frame, const Matrix* transform, int32_t lightIndex, float x, float y, float z) {
  if (frame == nullptr || frame->mesh == nullptr || frame->shadowMesh == nullptr) return false;
  MeshData* volume = frame->shadowMesh;
  // Only volumes extruded here carry the -1 marker.
  if (volume->bounds.boundingRadius != -1.0f) return true;
  float range = volume->bounds.radius;
  Vector3 position{x, y, z};
  if (lightIndex != -1) {
    Device* device = engine::display::GetDirect3DDevice();
    Light light;
    // If the device or the light cannot be read, the passed position and the volume's own radius
    // stay in use.
    if (device != nullptr && lightIndex >= 0 && device->GetLight(static_cast<uint32_t>(lightIndex), &light) == D3D_OK) {
      position = light.position;
      range = light.range;
    }
  }
  const Matrix* frameMatrix = frame->mesh->boneCount > 0 ? nullptr : &frame->combinedMatrix;
  return UpdateShadowVolume(position.x, position.y, position.z, range, frame->mesh, volume, transform, frameMatrix);
}

}  // namespace engine::model
