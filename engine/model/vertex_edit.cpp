/*
 * Reads and edits a mesh's vertices in memory: colour, texture coordinates, normals, positions,
 * vertex backups and blended animation frames. The layout table, worked out from the mesh on
 * demand, tells at which float of a vertex an element lies, and the helpers turn that into a
 * pointer or null, so absent elements are skipped and read as 0. In-place edits raise
 * verticesChanged, even when the layout offered nothing to write. The backup is compared by byte
 * size alone, so code that changes the layout has to drop or retake it.
 */
#include "engine/model/vertex_edit.h"

#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "engine/core/caller_numbers.h"
#include "engine/model/mesh_data.h"
#include "engine/model/vertex_layout.h"

namespace engine::model {

using namespace platform::gfx;
using namespace platform::gfxutil;

namespace {

// Guards the calls that name one vertex; a negative or too large number makes setters do nothing
// and getters return 0.
bool ValidVertex(const MeshData* mesh, int32_t n) {
  return mesh && mesh->vertices && n >= 0 && n < mesh->vertexCount && mesh->vertexSize > 0;
}

uint32_t TextureSets(uint32_t fvf) { return (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT; }

// The float at layout entry e of vertex n, or null when the layout lacks it
// (its entry 0) or it lies outside the vertex.
float* Element(const MeshData* mesh, const VertexLayoutData& l, int32_t n, int32_t e) {
  // Entries count floats, not bytes, from the start of the vertex.
  const int32_t index = l.entry[e];
  if (!FitsVertex(index, mesh->vertexSize)) return nullptr;
  return VertexFloat(mesh->vertices, mesh->vertexSize, n, index);
}

// The start of vertex n when the layout has the three-float element whose
// entries run first..last (presence tested on last, as the table is read)
// and all of it lies inside the vertex; null otherwise.
float* Triple(const MeshData* mesh, const VertexLayoutData& l, int32_t n, int32_t first, int32_t last) {
  if (!FitsVertex(l.entry[last], mesh->vertexSize)) return nullptr;
  // Tests each entry by hand because the first may rightly be float 0, which would mean absent if
  // it were judged like the last. With entries 0, 1, 2 the vertex must have at least 12 bytes.
  for (int32_t e = first; e <= last; ++e)
    if (l.entry[e] < 0 || (l.entry[e] + 1) * 4 > mesh->vertexSize) return nullptr;
  return VertexFloat(mesh->vertices, mesh->vertexSize, n, 0);
}

VertexLayoutData LayoutOf(const MeshData* mesh) {
  VertexLayoutData l;
  GetMeshVertexLayout(mesh, &l);
  return l;
}

float GetComponent(const MeshData* mesh, int32_t n, int32_t first, int32_t last, int32_t which) {
  if (!ValidVertex(mesh, n)) return 0.0f;
  // All three components must be present even though one is read, so a partly fitting element
  // reads as 0.
  const VertexLayoutData l = LayoutOf(mesh);
  float* v = Triple(mesh, l, n, first, last);
  return v ? v[l.entry[which]] : 0.0f;
}

}  // namespace

void SetMeshVerticesDiffuse(MeshData* mesh, uint32_t colour) {
  if (mesh == nullptr) return;
  if ((mesh->fvf & D3DFVF_DIFFUSE) && mesh->vertices) {
    const VertexLayoutData l = LayoutOf(mesh);
    // The colour is a packed 32-bit value in a float's place; copying its bytes avoids a
    // conversion to a float number.
    for (int32_t n = 0; n < mesh->vertexCount; ++n)
      if (float* c = Element(mesh, l, n, kLayoutDiffuse)) std::memcpy(c, &colour, 4);
  }
  mesh->verticesChanged = 1;
}

void SetMeshIntensity(MeshData* mesh, float level) {
  if (mesh == nullptr) return;
  // The multiplication repeats one channel in all four bytes, so 0x80 becomes 0x80808080 and alpha
  // follows the level too. Without vertex colours the level goes to the material instead, where
  // alpha stays 1.
  if (mesh->fvf & D3DFVF_DIFFUSE) {
    // Past 1.0 the vertices stay full white, as the material grows no
    // darker: a level never wraps round to black.
    SetMeshVerticesDiffuse(mesh, ChannelOfLevel(level) * 0x01010101u);
    return;
  }
  mesh->materialOn = 1;
  mesh->material.diffuse = {level, level, level, 1.0f};
  mesh->material.ambient = {level, level, level, 1.0f};
  mesh->material.specular = {0, 0, 0, 0};
  mesh->material.emissive = {0, 0, 0, 0};
}

namespace {

template <typename Change>
void ChangeUV(MeshData* mesh, int32_t set, Change change) {
  if (mesh == nullptr) return;
  const uint32_t c = TextureSets(mesh->fvf);
  // Writes happen only for sets 0 to 2 that the mesh has, and only when it has at most three sets:
  // set 1 needs a count of 2 or 3, set 2 exactly 3. Other combinations leave the coordinates alone
  // but still raise the flag.
  const bool changes = (set == 0 && c >= 1 && c <= 3) || (set == 1 && (c == 2 || c == 3)) || (set == 2 && c == 3);
  if (changes && mesh->vertices) {
    const VertexLayoutData l = LayoutOf(mesh);
    for (int32_t n = 0; n < mesh->vertexCount; ++n) {
      float* u = Element(mesh, l, n, kLayoutU + set);
      float* v = Element(mesh, l, n, kLayoutV + set);
      if (u && v) change(*u, *v);
    }
  }
  mesh->verticesChanged = 1;
}

}  // namespace

// Adds to the stored values, so repeated calls accumulate: two scrolls by 0.25 move u by 0.5.
void ScrollMeshUV(MeshData* mesh, int32_t set, float du, float dv) {
  ChangeUV(mesh, set, [&](float& u, float& v) {
    u += du;
    v += dv;
  });
}

// Scales about the coordinate origin, not the texture's centre. A factor of 0 loses the
// coordinates, and only a vertex backup brings them back.
void ScaleMeshUV(MeshData* mesh, int32_t set, float su, float sv) {
  ChangeUV(mesh, set, [&](float& u, float& v) {
    u *= su;
    v *= sv;
  });
}

namespace {

struct PointKey {
  uint32_t x, y, z;
  bool operator==(const PointKey&) const = default;
};
// Different points may share a hash without harm, since PointKey compares all three values; equal
// keys must give equal hashes, which KeyBits ensures for zeros.
struct PositionHash {
  size_t operator()(const PointKey& k) const {
    return (static_cast<size_t>(k.x) * 73856093u) ^ (static_cast<size_t>(k.y) * 19349663u) ^
           (static_cast<size_t>(k.z) * 83492791u);
  }
};

// Bits of a float under which equal values are equal keys (-0 is 0).
uint32_t KeyBits(float f) {
  // Not a no-op: -0 compares equal to 0 but has other bits, and this assignment replaces it by +0.
  // Without it, coincident vertices could fall into separate groups.
  if (f == 0.0f) f = 0.0f;
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

}  // namespace

// Averages the normals of vertices at exactly the same position, where they differ by no more than
// the threshold. The difference is the mean of the absolute component differences: (0,1,0) against
// (1,0,0) gives 2 / 3, so they join at a threshold of 0.7 but not at 0.5.
void SmoothMeshNormals(MeshData* mesh, float threshold) {
  if (mesh == nullptr || mesh->vertices == nullptr || mesh->vertexCount <= 0) return;
  const VertexLayoutData l = LayoutOf(mesh);
  // Testing vertex 0 is enough, as all vertices share one layout and size.
  if (!Triple(mesh, l, 0, kLayoutPositionX, kLayoutPositionZ) || !Triple(mesh, l, 0, kLayoutNormalX, kLayoutNormalZ))
    return;
  const int32_t count = mesh->vertexCount;
  auto position = [&](int32_t n) {
    const float* v = VertexFloat(mesh->vertices, mesh->vertexSize, n, 0);
    return Vector3{v[l.entry[kLayoutPositionX]], v[l.entry[kLayoutPositionY]], v[l.entry[kLayoutPositionZ]]};
  };
  // Returns the start of the vertex, not its normal; the layout's entries still have to be added.
  auto normal = [&](int32_t n) -> float* { return VertexFloat(mesh->vertices, mesh->vertexSize, n, 0); };
  // Vertices grouped by exact position (the groups list vertices in
  // ascending order, as the pair search would meet them). NaN positions
  // equal nothing.
  std::unordered_map<PointKey, std::vector<int32_t>, PositionHash> groups;
  for (int32_t n = 0; n < count; ++n) {
    const Vector3 p = position(n);
    if (std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z)) continue;
    groups[{KeyBits(p.x), KeyBits(p.y), KeyBits(p.z)}].push_back(n);
  }
  // A copy of the normals from before the pass, so that a vertex already smoothed does not
  // influence those after it.
  std::vector<Vector3> original(static_cast<size_t>(count));
  for (int32_t n = 0; n < count; ++n) {
    const float* v = normal(n);
    original[n] = {v[l.entry[kLayoutNormalX]], v[l.entry[kLayoutNormalY]], v[l.entry[kLayoutNormalZ]]};
  }
  constexpr int kMaxRecorded = 32;
  for (const auto& [key, members] : groups) {
    if (members.size() < 2) continue;
    for (int32_t i : members) {
      const Vector3 own = original[i];
      Vector3 sum = own;
      int32_t n = 1;
      int recorded = 0;
      for (int32_t j : members) {
        if (j == i) continue;
        // Others at the same position are counted whether or not they pass the threshold, so each
        // vertex is compared with at most the 32 lowest-numbered ones. This bounds the work when
        // very many vertices coincide.
        if (recorded++ >= kMaxRecorded) break;
        const Vector3 r = original[j];
        const float d = (std::fabs(r.x - own.x) + std::fabs(r.y - own.y) + std::fabs(r.z - own.z)) / 3.0f;
        // A NaN difference fails this test, so such a normal is left out of the sum.
        if (threshold >= d) {
          sum = sum + r;
          ++n;
        }
      }
      // The mean is stored without normalising: (0,1,0) and (1,0,0) give (0.5,0.5,0). n starts at
      // 1 for the vertex itself, so it is never 0.
      const Vector3 average = sum * (1.0f / static_cast<float>(n));
      float* v = normal(i);
      v[l.entry[kLayoutNormalX]] = average.x;
      v[l.entry[kLayoutNormalY]] = average.y;
      v[l.entry[kLayoutNormalZ]] = average.z;
    }
  }
  mesh->verticesChanged = 1;
}

void RecalculateMeshNormals(MeshData* mesh) {
  if (mesh == nullptr) return;
  const VertexLayoutData l = LayoutOf(mesh);
  // The z entries are tested because 0 marks an absent element, while x may really lie at float 0.
  if (l.entry[kLayoutPositionZ] != 0 && l.entry[kLayoutNormalZ] != 0) ComputeMeshNormals(mesh);
}

void SetMeshVertexPosition(MeshData* mesh, int32_t n, float x, float y, float z) {
  if (!ValidVertex(mesh, n)) return;
  const VertexLayoutData l = LayoutOf(mesh);
  if (float* v = Triple(mesh, l, n, kLayoutPositionX, kLayoutPositionZ)) {
    v[l.entry[kLayoutPositionX]] = x;
    v[l.entry[kLayoutPositionY]] = y;
    v[l.entry[kLayoutPositionZ]] = z;
  }
  mesh->verticesChanged = 1;
}

void SetMeshVertexNormal(MeshData* mesh, int32_t n, float x, float y, float z) {
  if (!ValidVertex(mesh, n)) return;
  const VertexLayoutData l = LayoutOf(mesh);
  // Needs the normal flag in the format as well as the layout entries; the getters go by the
  // layout alone.
  if (mesh->fvf & D3DFVF_NORMAL) {
    if (float* v = Triple(mesh, l, n, kLayoutNormalX, kLayoutNormalZ)) {
      v[l.entry[kLayoutNormalX]] = x;
      v[l.entry[kLayoutNormalY]] = y;
      v[l.entry[kLayoutNormalZ]] = z;
    }
  }
  mesh->verticesChanged = 1;
}

void SetMeshVertexDiffuse(MeshData* mesh, int32_t n, uint32_t colour) {
  if (!ValidVertex(mesh, n)) return;
  const VertexLayoutData l = LayoutOf(mesh);
  if (mesh->fvf & D3DFVF_DIFFUSE)
    if (float* c = Element(mesh, l, n, kLayoutDiffuse)) std::memcpy(c, &colour, 4);
  mesh->verticesChanged = 1;
}

void SetMeshVertexUV(MeshData* mesh, int32_t n, float u, float v) {
  if (!ValidVertex(mesh, n)) return;
  const VertexLayoutData l = LayoutOf(mesh);
  // Writes the first texture set only, and u and v together or neither.
  if (TextureSets(mesh->fvf) >= 1) {
    // u may sit at float 0 (no position); v is the set's presence test.
    float* pv = Element(mesh, l, n, kLayoutV);
    if (pv && (l.entry[kLayoutU] + 1) * 4 <= mesh->vertexSize) {
      *VertexFloat(mesh->vertices, mesh->vertexSize, n, l.entry[kLayoutU]) = u;
      *pv = v;
    }
  }
  mesh->verticesChanged = 1;
}

float GetMeshVertexPositionX(const MeshData* m, int32_t n) {
  return GetComponent(m, n, kLayoutPositionX, kLayoutPositionZ, kLayoutPositionX);
}
float GetMeshVertexPositionY(const MeshData* m, int32_t n) {
  return GetComponent(m, n, kLayoutPositionX, kLayoutPositionZ, kLayoutPositionY);
}
float GetMeshVertexPositionZ(const MeshData* m, int32_t n) {
  return GetComponent(m, n, kLayoutPositionX, kLayoutPositionZ, kLayoutPositionZ);
}
float GetMeshVertexNormalX(const MeshData* m, int32_t n) {
  return GetComponent(m, n, kLayoutNormalX, kLayoutNormalZ, kLayoutNormalX);
}
float GetMeshVertexNormalY(const MeshData* m, int32_t n) {
  return GetComponent(m, n, kLayoutNormalX, kLayoutNormalZ, kLayoutNormalY);
}
float GetMeshVertexNormalZ(const MeshData* m, int32_t n) {
  return GetComponent(m, n, kLayoutNormalX, kLayoutNormalZ, kLayoutNormalZ);
}

uint32_t GetMeshVertexDiffuse(const MeshData* mesh, int32_t n) {
  if (!ValidVertex(mesh, n)) return 0;
  const VertexLayoutData l = LayoutOf(mesh);
  const float* c = Element(mesh, l, n, kLayoutDiffuse);
  uint32_t colour = 0;
  if (c) std::memcpy(&colour, c, 4);
  return colour;
}

float GetMeshVertexStageU(const MeshData* mesh, int32_t n, int32_t set) {
  // The range check comes before the set number is used as an index into the layout table.
  if (!ValidVertex(mesh, n) || set < 0 || set > 7) return 0.0f;
  const VertexLayoutData l = LayoutOf(mesh);
  const float* u = Element(mesh, l, n, kLayoutU + set);
  return u ? *u : 0.0f;
}

float GetMeshVertexStageV(const MeshData* mesh, int32_t n, int32_t set) {
  if (!ValidVertex(mesh, n) || set < 0 || set > 7) return 0.0f;
  const VertexLayoutData l = LayoutOf(mesh);
  const float* v = Element(mesh, l, n, kLayoutV + set);
  return v ? *v : 0.0f;
}

float GetMeshVertexU(const MeshData* mesh, int32_t n) { return GetMeshVertexStageU(mesh, n, 0); }
float GetMeshVertexV(const MeshData* mesh, int32_t n) { return GetMeshVertexStageV(mesh, n, 0); }
int32_t GetMeshVertexCount(const MeshData* mesh) { return mesh ? mesh->vertexCount : 0; }
int32_t GetMeshIndexCount(const MeshData* mesh) { return mesh ? mesh->indexCount : 0; }

namespace {

size_t VertexBytes(const MeshData* mesh) {
  // Widened before multiplying so that a large mesh does not overflow 32-bit arithmetic where
  // size_t is wider; negative counts give 0 bytes.
  return static_cast<size_t>(std::max(mesh->vertexCount, 0)) * static_cast<size_t>(std::max(mesh->vertexSize, 0));
}

}  // namespace

// A backup of vertices of another size backs up nothing the mesh has now:
// it is taken again.
void BackupMeshVertices(MeshData* mesh) {
  if (mesh == nullptr || mesh->vertices == nullptr) return;
  const size_t bytes = VertexBytes(mesh);
  // A backup of the right size is kept, so calling this again after edits does not replace the
  // saved vertices by the edited ones.
  if (mesh->vertexBackup && mesh->vertexBackupBytes == bytes) return;
  delete[] mesh->vertexBackup;
  // If memory runs out the mesh is left without a backup and the byte count is 0, and restoring
  // then does nothing.
  mesh->vertexBackup = new (std::nothrow) uint8_t[bytes];
  mesh->vertexBackupBytes = mesh->vertexBackup ? bytes : 0;
  if (mesh->vertexBackup) std::memcpy(mesh->vertexBackup, mesh->vertices, bytes);
}

void RetakeMeshVertexBackup(MeshData* mesh) {
  if (mesh == nullptr || mesh->vertexBackup == nullptr) return;
  delete[] mesh->vertexBackup;
  // The pointer has to be cleared, or BackupMeshVertices would take the freed block for a valid
  // backup of the same size. A mesh that had no backup does not gain one here.
  mesh->vertexBackup = nullptr;
  BackupMeshVertices(mesh);
}

void RestoreMeshVertices(MeshData* mesh) {
  if (mesh == nullptr || mesh->vertexBackup == nullptr || mesh->vertices == nullptr) return;
  // The saved bytes no longer match the mesh, so copying them could overrun or garble the
  // vertices. The current vertices become the new backup and stay as they are.
  if (mesh->vertexBackupBytes != VertexBytes(mesh)) {
    BackupMeshVertices(mesh);
    return;
  }
  std::memcpy(mesh->vertices, mesh->vertexBackup, mesh->vertexBackupBytes);
  mesh->verticesChanged = 1;
}

void RestoreObjectVertices(ObjectData* object) {
  if (object == nullptr || object->meshList == nullptr) return;
  for (int32_t m = 0; m < object->meshCount; ++m) RestoreMeshVertices(object->meshList[m]);
}

// Unlike RetakeMeshVertexBackup, this also gives a backup to meshes that had none.
void RefreshObjectVertexBackups(ObjectData* object) {
  if (object == nullptr || object->meshList == nullptr) return;
  for (int32_t m = 0; m < object->meshCount; ++m) {
    MeshData* mesh = object->meshList[m];
    if (mesh == nullptr) continue;
    delete[] mesh->vertexBackup;
    mesh->vertexBackup = nullptr;
    BackupMeshVertices(mesh);
  }
}

void ChangeMeshFVF(MeshData* mesh, uint32_t fvf) {
  if (mesh == nullptr) return;
  // The size test cannot be relied on here: position with normal takes 24 bytes, and so does
  // position with diffuse and one two-float texture set. Restoring across such a change would
  // write normals into colours. No new backup is taken.
  delete[] mesh->vertexBackup;
  mesh->vertexBackup = nullptr;
  ConvertMeshFVF(mesh, fvf);
}

void AnimateMeshVertices(ObjectData* object, FrameData* frame) {
  if (object == nullptr || frame == nullptr || frame->mesh == nullptr) return;
  MeshData* m = frame->mesh;
  if (m->animationFrameCount < 2 || m->animationFrames == nullptr) return;
  // The flag stays for the object's other meshes: the caller clears it once
  // every mesh of the object has been posed.
  if (!object->playing && !object->animationChanged) return;
  // Frames past the last pair (or before the first) show frame 0 exactly.
  const double k = std::trunc(static_cast<double>(object->currentFrame));
  int32_t index = 0;
  float f = 0.0f;
  // The range is checked in double before the cast, since casting NaN or a huge frame number to an
  // integer is undefined. With 5 frames, 2.25 gives index 2 and f = 0.25, while 4 has no following
  // frame and falls back to index 0.
  if (std::isfinite(k) && k >= 0.0 && k + 1.0 < static_cast<double>(m->animationFrameCount)) {
    index = static_cast<int32_t>(k);
    f = object->currentFrame - static_cast<float>(index);
  }
  m->animationFrameIndex = index;
  // The matrix comes whole from the first frame of the pair, without blending, and is set even if
  // the vertices below cannot be blended.
  frame->baseMatrix = m->animationFrames[index].baseMatrix;
  const MeshData* a = m->animationFrames[index].mesh;
  const MeshData* b = m->animationFrames[(index + 1) % m->animationFrameCount].mesh;
  const VertexLayoutData l = LayoutOf(m);
  // Both frames must carry the mesh's vertices in its layout.
  auto matches = [&](const MeshData* other) {
    return other && other->vertices && other->vertexSize == m->vertexSize && other->vertexCount >= m->vertexCount;
  };
  if (m->vertices && m->vertexCount > 0 && matches(a) && matches(b) &&
      Triple(m, l, 0, kLayoutPositionX, kLayoutPositionZ)) {
    for (int32_t n = 0; n < m->vertexCount; ++n) {
      float* out = VertexFloat(m->vertices, m->vertexSize, n, 0);
      const float* pa = VertexFloat(a->vertices, a->vertexSize, n, 0);
      const float* pb = VertexFloat(b->vertices, b->vertexSize, n, 0);
      for (int32_t e = kLayoutPositionX; e <= kLayoutPositionZ; ++e) {
        const int32_t i = l.entry[e];
        // A coordinate of 10 in one frame and 14 in the next gives 11 at f = 0.25. Only positions
        // are blended; normals and the other elements stay as they were.
        out[i] = pa[i] + (pb[i] - pa[i]) * f;
      }
    }
  }
  m->verticesChanged = 1;
}

// Treats the point as a row vector with the translation in the fourth row, and ignores the fourth
// column, so there is no division by w.
void TransformPointByMatrix(Vector3* out, const Vector3& p, const Matrix& m) {
  const auto& e = m.m;
  *out = {p.x * e[0][0] + p.y * e[1][0] + p.z * e[2][0] + e[3][0],
          p.x * e[0][1] + p.y * e[1][1] + p.z * e[2][1] + e[3][1],
          p.x * e[0][2] + p.y * e[1][2] + p.z * e[2][2] + e[3][2]};
}

// Expects 12 floats as three rows of four with the translation last in each row, the transpose of
// the arrangement above: with identity axes and m[3] = 5, x = 1 becomes 6.
void TransformPointByValues(float x, float y, float z, const float* m, Vector3* out) {
  *out = {x * m[0] + y * m[1] + z * m[2] + m[3], x * m[4] + y * m[5] + z * m[6] + m[7],
          x * m[8] + y * m[9] + z * m[10] + m[11]};
}

}  // namespace engine::model
