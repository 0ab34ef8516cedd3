/*
 * Translates between FVF codes and vertex declarations, holds a triangle mesh in byte arrays, and
 * derives adjacency, coincident points and smooth normals from it. Every way of creating a mesh
 * ends in Init, which sizes the arrays, and the later methods rely on the limits it checks.
 * Cloning builds a new mesh and fills it element by element, matching by usage. GenerateAdjacency
 * links faces by position, ConvertAdjacencyToPointReps turns such links into groups of vertices,
 * and ComputeNormals sums face normals over those groups. ComputeVertexNormals works on a raw
 * array but shares the per-face step with ComputeNormals.
 */
#include "platform/gfxutil/mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <utility>

#include "platform/gfxutil/maths.h"

namespace platform::gfxutil {

using namespace gfx;

// The bound is tested before the element is read, so a declaration without an end marker stops the
// count at kMaxDeclLength - 1. That leaves room for the marker Init appends.
uint32_t DeclarationLength(const VertexElement* declaration) {
  uint32_t n = 0;
  while (n + 1 < kMaxDeclLength && declaration[n].stream != 0xFF) ++n;
  return n;
}

uint32_t DeclTypeSize(uint8_t type) {
  switch (type) {
    case D3DDECLTYPE_FLOAT1: return 4;
    case D3DDECLTYPE_FLOAT2: return 8;
    case D3DDECLTYPE_FLOAT3: return 12;
    case D3DDECLTYPE_FLOAT4: return 16;
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_UBYTE4:
    case D3DDECLTYPE_SHORT2:
    case D3DDECLTYPE_UBYTE4N:
    case D3DDECLTYPE_SHORT2N:
    case D3DDECLTYPE_USHORT2N:
    case D3DDECLTYPE_UDEC3:
    case D3DDECLTYPE_DEC3N:
    case D3DDECLTYPE_FLOAT16_2: return 4;
    case D3DDECLTYPE_SHORT4:
    case D3DDECLTYPE_SHORT4N:
    case D3DDECLTYPE_USHORT4N:
    case D3DDECLTYPE_FLOAT16_4: return 8;
    // Zero makes an unknown type add nothing to an offset or a vertex size.
    default: return 0;
  }
}

// Takes the furthest end rather than a sum, because elements may come in any order and leave gaps:
// a FLOAT3 at 0 and a D3DCOLOR at 16 give 20, not 16. A stream with no elements gives 0, which
// Init refuses for stream 0.
uint32_t DeclarationVertexSize(const VertexElement* declaration, uint32_t stream) {
  uint32_t size = 0;
  const uint32_t n = DeclarationLength(declaration);
  for (uint32_t i = 0; i < n; ++i)
    if (declaration[i].stream == stream)
      size = std::max(size, declaration[i].offset + DeclTypeSize(declaration[i].type));
  return size;
}

// Appends elements in the fixed order of an FVF vertex, so each offset is the sum of the sizes
// before it: XYZ, a normal and one two-float texture set land at 0, 12 and 24 in a 32-byte vertex.
// On false, out may hold some elements without an end marker.
bool DeclarationFromFvf(uint32_t fvf, VertexElement out[kMaxDeclLength]) {
  uint32_t n = 0;
  uint16_t offset = 0;
  auto add = [&](uint8_t type, uint8_t usage, uint8_t index) {
    out[n++] = VertexElement{0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index};
    offset = static_cast<uint16_t>(offset + DeclTypeSize(type));
  };
  // The top 16 bits hold two format bits for each of eight texture sets, so any value is accepted
  // there; an unlisted lower bit is refused.
  const uint32_t known = D3DFVF_POSITION_MASK | D3DFVF_NORMAL | D3DFVF_PSIZE | D3DFVF_DIFFUSE | D3DFVF_SPECULAR |
                         D3DFVF_TEXCOUNT_MASK | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR | 0xFFFF0000u;
  if ((fvf & ~known) != 0) return false;
  const uint32_t position = fvf & D3DFVF_POSITION_MASK;
  int weights = 0;
  switch (position) {
    case 0: break;
    case D3DFVF_XYZ: add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0); break;
    case D3DFVF_XYZRHW: add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0); break;
    case D3DFVF_XYZW: add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0); break;
    case D3DFVF_XYZB1: weights = 1; break;
    case D3DFVF_XYZB2: weights = 2; break;
    case D3DFVF_XYZB3: weights = 3; break;
    case D3DFVF_XYZB4: weights = 4; break;
    case D3DFVF_XYZB5: weights = 5; break;
    default: return false;
  }
  if (weights > 0) {
    add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
    const bool lastIndices = (fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) != 0;
    // With a LASTBETA flag the last weight slot carries the indices: XYZB3 with LASTBETA_UBYTE4
    // gives two float weights at 12 and the indices at 20. Without a flag XYZB5 would need five
    // floats, more than one element can hold, and is refused.
    const int plain = lastIndices ? weights - 1 : weights;
    if (plain > 4) return false;
    // Relies on FLOAT1 to FLOAT4 being consecutive values. XYZB1 with a flag leaves no plain
    // weight, hence the test.
    if (plain > 0) add(static_cast<uint8_t>(D3DDECLTYPE_FLOAT1 + plain - 1), D3DDECLUSAGE_BLENDWEIGHT, 0);
    if (lastIndices)
      add((fvf & D3DFVF_LASTBETA_UBYTE4) ? D3DDECLTYPE_UBYTE4 : D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BLENDINDICES, 0);
  }
  if (fvf & D3DFVF_NORMAL) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0);
  if (fvf & D3DFVF_PSIZE) add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0);
  if (fvf & D3DFVF_DIFFUSE) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0);
  if (fvf & D3DFVF_SPECULAR) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1);
  const uint32_t sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  // Only eight sets have format bits; a ninth would shift by 32 below.
  if (sets > 8) return false;
  for (uint32_t s = 0; s < sets; ++s) {
    static constexpr uint8_t kTypes[4] = {D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4,
                                          D3DDECLTYPE_FLOAT1};
    // Format code 0 means two floats, so a code that leaves these bits clear gets FLOAT2 sets; 1,
    // 2 and 3 mean three, four and one.
    add(kTypes[(fvf >> (16 + 2 * s)) & 3], D3DDECLUSAGE_TEXCOORD, static_cast<uint8_t>(s));
  }
  out[n] = kDeclEnd;
  return true;
}

// Gathers a candidate code from the usages, then expands it again and accepts only an exact match.
// The first loop can therefore be loose about types, offsets, streams and order.
uint32_t FvfFromDeclaration(const VertexElement* declaration) {
  const uint32_t n = DeclarationLength(declaration);
  uint32_t fvf = 0;
  uint32_t sets = 0;
  uint32_t weights = 0;
  bool indices = false;
  for (uint32_t i = 0; i < n; ++i) {
    const VertexElement& e = declaration[i];
    switch (e.usage) {
      case D3DDECLUSAGE_POSITION: fvf |= e.type == D3DDECLTYPE_FLOAT4 ? D3DFVF_XYZW : D3DFVF_XYZ; break;
      case D3DDECLUSAGE_POSITIONT: fvf |= D3DFVF_XYZRHW; break;
      // FLOAT1 is 0, so type + 1 is the number of floats. A non-float type gives 5 or more, which
      // a later check turns down.
      case D3DDECLUSAGE_BLENDWEIGHT: weights = e.type + 1u; break;
      case D3DDECLUSAGE_BLENDINDICES:
        indices = true;
        fvf |= e.type == D3DDECLTYPE_UBYTE4 ? D3DFVF_LASTBETA_UBYTE4 : D3DFVF_LASTBETA_D3DCOLOR;
        break;
      case D3DDECLUSAGE_NORMAL: fvf |= D3DFVF_NORMAL; break;
      case D3DDECLUSAGE_PSIZE: fvf |= D3DFVF_PSIZE; break;
      case D3DDECLUSAGE_COLOR: fvf |= e.usageIndex == 0 ? D3DFVF_DIFFUSE : D3DFVF_SPECULAR; break;
      case D3DDECLUSAGE_TEXCOORD: {
        if (e.usageIndex >= 8) return 0;
        // A gap in the set numbers is caught by the expansion: sets 0 and 2 alone claim three
        // sets, the lengths then differ and the result is 0.
        sets = std::max(sets, e.usageIndex + 1u);
        // The inverse of kTypes in DeclarationFromFvf, indexed by element type: FLOAT1 gives 3,
        // FLOAT2 gives 0.
        static constexpr uint32_t kCodes[4] = {3, 0, 1, 2};
        if (e.type <= D3DDECLTYPE_FLOAT4) fvf |= kCodes[e.type] << (16 + 2 * e.usageIndex);
        break;
      }
      default: return 0;
    }
  }
  if (weights > 0 || indices) {
    const uint32_t total = weights + (indices ? 1 : 0);
    if ((fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZ || total > 5) return 0;
    // The XYZBn codes lie two apart: FLOAT2 weights plus indices make total 3, and XYZB1 + 4 is
    // XYZB3. The plain XYZ bits are cleared first because they would mix with the new code.
    fvf = (fvf & ~D3DFVF_POSITION_MASK) | (D3DFVF_XYZB1 + 2 * (total - 1));
  }
  fvf |= sets << D3DFVF_TEXCOUNT_SHIFT;
  if (fvf == 0) return 0;
  // The code stands for the declaration only when it lays out the very same
  // elements at the very same offsets.
  VertexElement check[kMaxDeclLength];
  if (!DeclarationFromFvf(fvf, check)) return 0;
  if (DeclarationLength(check) != n) return 0;
  for (uint32_t i = 0; i < n; ++i) {
    const VertexElement& a = check[i];
    const VertexElement& b = declaration[i];
    if (a.stream != b.stream || a.offset != b.offset || a.type != b.type || a.usage != b.usage ||
        a.usageIndex != b.usageIndex)
      return 0;
  }
  return fvf;
}

MeshPtr Mesh::Create(uint32_t faces, uint32_t vertices, uint32_t options, const VertexElement* declaration) {
  if (declaration == nullptr) return nullptr;
  // Owned from the start, so a failed Init frees the object and no half-filled mesh reaches the
  // caller.
  MeshPtr mesh(new Mesh());
  if (!mesh->Init(faces, vertices, options, declaration)) return nullptr;
  return mesh;
}

MeshPtr Mesh::CreateFVF(uint32_t faces, uint32_t vertices, uint32_t options, uint32_t fvf) {
  VertexElement declaration[kMaxDeclLength];
  if (!DeclarationFromFvf(fvf, declaration)) return nullptr;
  return Create(faces, vertices, options, declaration);
}

bool Mesh::Init(uint32_t faces, uint32_t vertices, uint32_t options, const VertexElement* declaration) {
  if (faces == 0 || vertices == 0) return false;
  if ((options & D3DXMESH_32BIT) == 0 && vertices > 65535) return false;
  const uint32_t n = DeclarationLength(declaration);
  declaration_.assign(declaration, declaration + n);
  declaration_.push_back(kDeclEnd);
  // Only stream 0 has storage here; elements of other streams stay in the declaration but get no
  // bytes.
  stride_ = DeclarationVertexSize(declaration, 0);
  if (stride_ == 0) return false;
  fvf_ = FvfFromDeclaration(declaration);
  vertexCount_ = vertices;
  faceCount_ = faces;
  options_ = options;
  // Computed in 64 bits because 400 million faces with 32-bit indices need 4.8 billion bytes,
  // which would wrap to a small size in 32. The cap below also keeps faceCount_ * 3 within 32 bits
  // for the loops over the indices.
  const uint64_t indexBytes = uint64_t{faces} * 3 * ((options & D3DXMESH_32BIT) ? 4 : 2);
  const uint64_t vertexBytes = uint64_t{vertices} * stride_;
  if (indexBytes > (uint64_t{1} << 32) || vertexBytes > (uint64_t{1} << 32)) return false;
  // The zero fill matters to CloneMesh, which does not write elements that have no source.
  vertices_.assign(static_cast<size_t>(vertexBytes), 0);
  indices_.assign(static_cast<size_t>(indexBytes), 0);
  attributes_.assign(faces, 0);
  return true;
}

void Mesh::GetDeclaration(VertexElement* out) const { std::copy(declaration_.begin(), declaration_.end(), out); }

uint32_t Mesh::Index(uint32_t k) const {
  if (Uses32BitIndices()) {
    // The indices live in a byte array, so memcpy reads them without assuming alignment. k is not
    // checked; it must be below three times the face count.
    uint32_t v;
    std::memcpy(&v, indices_.data() + size_t{k} * 4, 4);
    return v;
  }
  uint16_t v;
  std::memcpy(&v, indices_.data() + size_t{k} * 2, 2);
  return v;
}

void Mesh::SetIndex(uint32_t k, uint32_t value) {
  if (Uses32BitIndices()) {
    std::memcpy(indices_.data() + size_t{k} * 4, &value, 4);
  } else {
    // The value is cut to 16 bits, so 65536 would be stored as 0; callers must make sure it fits,
    // as CloneMesh does.
    const uint16_t v = static_cast<uint16_t>(value);
    std::memcpy(indices_.data() + size_t{k} * 2, &v, 2);
  }
}

// The type is written only on a match, so callers must test the offset before using it.
int32_t Mesh::ElementOffset(uint8_t usage, uint8_t usageIndex, uint8_t* type) const {
  for (const VertexElement& e : declaration_) {
    if (e.stream == 0xFF) break;
    if (e.stream == 0 && e.usage == usage && e.usageIndex == usageIndex) {
      if (type) *type = e.type;
      return e.offset;
    }
  }
  return -1;
}

namespace {

// Relies on the four float types having the lowest type values.
bool IsFloatType(uint8_t type) { return type <= D3DDECLTYPE_FLOAT4; }

}  // namespace

// Faces and vertices keep their numbers, so indices and attributes carry over as they are and only
// the bytes within each vertex are rearranged.
MeshPtr Mesh::CloneMesh(uint32_t options, const VertexElement* declaration) const {
  MeshPtr clone = Create(faceCount_, vertexCount_, options, declaration);
  if (!clone) return nullptr;
  // Index values must fit the clone's index width.
  const uint32_t indexCount = faceCount_ * 3;
  for (uint32_t k = 0; k < indexCount; ++k) {
    const uint32_t value = Index(k);
    // Init limits the vertex count but not the index values, so a wide source can hold an index
    // that a narrow clone would cut short.
    if (!clone->Uses32BitIndices() && value > 0xFFFF) return nullptr;
    clone->SetIndex(k, value);
  }
  clone->attributes_ = attributes_;
  for (const VertexElement& target : clone->declaration_) {
    if (target.stream == 0xFF) break;
    if (target.stream != 0) continue;
    uint8_t sourceType = 0;
    const int32_t sourceOffset = ElementOffset(target.usage, target.usageIndex, &sourceType);
    if (sourceOffset < 0) continue;
    const uint32_t targetSize = DeclTypeSize(target.type), sourceSize = DeclTypeSize(sourceType);
    for (uint32_t v = 0; v < vertexCount_; ++v) {
      const uint8_t* from = vertices_.data() + size_t{v} * stride_ + sourceOffset;
      uint8_t* to = clone->vertices_.data() + size_t{v} * clone->stride_ + target.offset;
      if (sourceType == target.type) {
        std::memcpy(to, from, targetSize);
      } else if (IsFloatType(sourceType) && IsFloatType(target.type)) {
        // Copies the leading components both types have: FLOAT3 to FLOAT2 takes 8 bytes and drops
        // z, while FLOAT2 to FLOAT4 leaves the last two at zero.
        std::memcpy(to, from, std::min(sourceSize, targetSize));
      }
    }
  }
  return clone;
}

MeshPtr Mesh::CloneMeshFVF(uint32_t options, uint32_t fvf) const {
  VertexElement declaration[kMaxDeclLength];
  if (!DeclarationFromFvf(fvf, declaration)) return nullptr;
  return CloneMesh(options, declaration);
}

namespace {

// Reads 12 bytes, so the w of a FLOAT4 position is ignored. Callers check the offset and type
// first.
Vector3 PositionOf(const Mesh& mesh, int32_t offset, uint32_t vertex) {
  Vector3 p;
  std::memcpy(&p, mesh.Vertices() + size_t{vertex} * mesh.GetNumBytesPerVertex() + offset, sizeof p);
  return p;
}

// Per vertex, the lowest vertex number within epsilon of it on every axis.
std::vector<uint32_t> PointRepsByPosition(const Mesh& mesh, float epsilon) {
  const uint32_t n = mesh.GetNumVertices();
  std::vector<uint32_t> reps(n);
  std::iota(reps.begin(), reps.end(), 0u);
  uint8_t type = 0;
  const int32_t offset = mesh.ElementOffset(D3DDECLUSAGE_POSITION, 0, &type);
  // Without a float position of three or four components, each vertex stays its own point.
  if (offset < 0 || type < D3DDECLTYPE_FLOAT3 || type > D3DDECLTYPE_FLOAT4) return reps;
  std::vector<std::pair<Vector3, uint32_t>> sorted(n);
  for (uint32_t v = 0; v < n; ++v) sorted[v] = {PositionOf(mesh, offset, v), v};
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return a.first.x < b.first.x || (a.first.x == b.first.x && a.second < b.second);
  });
  // A sweep along x: only vertices within epsilon in x can match.
  for (size_t i = 0; i < n; ++i) {
    const Vector3 p = sorted[i].first;
    // After the sort the difference in x cannot be negative, so the first one beyond epsilon ends
    // the inner loop. Many vertices at nearly the same x bring the cost close to comparing every
    // pair.
    for (size_t j = i + 1; j < n && sorted[j].first.x - p.x <= epsilon; ++j) {
      const Vector3 q = sorted[j].first;
      if (std::fabs(q.y - p.y) <= epsilon && std::fabs(q.z - p.z) <= epsilon) {
        const uint32_t a = sorted[i].second, b = sorted[j].second;
        const uint32_t low = std::min(reps[a], reps[b]);
        reps[std::max(a, b)] = std::min(reps[std::max(a, b)], low);
        reps[std::min(a, b)] = std::min(reps[std::min(a, b)], low);
      }
    }
  }
  // Settle chains so that every entry names the lowest vertex of its point.
  for (uint32_t v = 0; v < n; ++v) {
    // An entry starts at its own number and is only lowered, so the walk goes downhill and ends.
    // If 7 points to 4 and 4 was later lowered to 2, 7 settles at 2.
    uint32_t r = reps[v];
    while (reps[r] != r) r = reps[r];
    reps[v] = r;
  }
  return reps;
}

}  // namespace

// All edges are recorded before any is looked up, because a neighbour may have a higher face
// number. The caller provides three entries per face.
void Mesh::GenerateAdjacency(float epsilon, uint32_t* adjacency) const {
  const std::vector<uint32_t> reps = PointRepsByPosition(*this, epsilon);
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> edges;  // directed edge -> face
  for (uint32_t f = 0; f < faceCount_; ++f) {
    for (uint32_t k = 0; k < 3; ++k) {
      adjacency[f * 3 + k] = kNoAdjacentFace;
      const uint32_t a = Index(f * 3 + k), b = Index(f * 3 + (k + 1) % 3);
      if (a >= vertexCount_ || b >= vertexCount_) continue;
      // When several faces hold the same directed edge, emplace keeps the first, so the lowest
      // face number wins.
      edges.emplace(std::make_pair(reps[a], reps[b]), f);
    }
  }
  for (uint32_t f = 0; f < faceCount_; ++f) {
    for (uint32_t k = 0; k < 3; ++k) {
      const uint32_t a = Index(f * 3 + k), b = Index(f * 3 + (k + 1) % 3);
      if (a >= vertexCount_ || b >= vertexCount_) continue;
      // Faces with matching winding run along a shared edge in opposite directions. Faces (0, 1,
      // 2) and (2, 1, 3) share 1-2, so entry 1 becomes face 1 and entry 3 becomes face 0.
      auto it = edges.find({reps[b], reps[a]});
      if (it != edges.end() && it->second != f) adjacency[f * 3 + k] = it->second;
    }
  }
}

// Groups vertices in a union-find forest. A null adjacency joins nothing, and each vertex then
// represents itself.
bool Mesh::ConvertAdjacencyToPointReps(const uint32_t* adjacency, uint32_t* pointReps) const {
  std::vector<uint32_t> parent(vertexCount_);
  std::iota(parent.begin(), parent.end(), 0u);
  // Each step also relinks the vertex to its grandparent, which keeps later searches short.
  auto find = [&](uint32_t v) {
    while (parent[v] != v) v = parent[v] = parent[parent[v]];
    return v;
  };
  auto join = [&](uint32_t a, uint32_t b) {
    a = find(a);
    b = find(b);
    // Hanging the larger root under the smaller keeps the lowest number of a group as its root,
    // the value pointReps must receive.
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  };
  for (uint32_t f = 0; f < faceCount_; ++f) {
    for (uint32_t k = 0; k < 3; ++k) {
      const uint32_t g = adjacency ? adjacency[f * 3 + k] : kNoAdjacentFace;
      if (g == kNoAdjacentFace || g >= faceCount_) continue;
      const uint32_t a = Index(f * 3 + k), b = Index(f * 3 + (k + 1) % 3);
      // Face g holds the same edge the other way round: b then a.
      for (uint32_t j = 0; j < 3; ++j) {
        const uint32_t c = Index(g * 3 + j), d = Index(g * 3 + (j + 1) % 3);
        // A link counts only when g also names f; a one-sided entry joins nothing.
        if (adjacency[g * 3 + j] != f) continue;
        // If f runs 1 to 2 and g runs 5 to 4, then c is 5 and d is 4, so 1 joins 4 and 2 joins 5.
        if (a < vertexCount_ && d < vertexCount_) join(a, d);
        if (b < vertexCount_ && c < vertexCount_) join(b, c);
        break;
      }
    }
  }
  for (uint32_t v = 0; v < vertexCount_; ++v) pointReps[v] = find(v);
  return true;
}

namespace {

// A degenerate face has a zero cross product and so a zero normal, which adds nothing to any sum.
Vector3 FaceNormal(const Vector3 p[3]) { return Vec3Normalize(Vec3Cross(p[1] - p[0], p[2] - p[0])); }

// Adds the face's normal, weighted by each corner's angle, to the sums of
// its three corners.
void AddFaceNormal(const Vector3 p[3], Vector3* const sums[3]) {
  const Vector3 faceNormal = FaceNormal(p);
  for (uint32_t k = 0; k < 3; ++k) {
    const Vector3 e1 = Vec3Normalize(p[(k + 1) % 3] - p[k]);
    const Vector3 e2 = Vec3Normalize(p[(k + 2) % 3] - p[k]);
    // Rounding can push the dot product just past 1, where acos gives NaN and would spoil the
    // whole sum. The angle makes the result independent of how a flat area is split: two triangles
    // meeting at a square's corner add 45 + 45 degrees, as much as one with 90.
    const float angle = std::acos(std::clamp(Vec3Dot(e1, e2), -1.0f, 1.0f));
    *sums[k] = *sums[k] + faceNormal * angle;
  }
}

}  // namespace

bool ComputeNormals(Mesh& mesh, const uint32_t* adjacency) {
  uint8_t positionType = 0, normalType = 0;
  const int32_t position = mesh.ElementOffset(D3DDECLUSAGE_POSITION, 0, &positionType);
  const int32_t normal = mesh.ElementOffset(D3DDECLUSAGE_NORMAL, 0, &normalType);
  // The normal must be FLOAT3 because exactly 12 bytes are written back; a FLOAT4 position is
  // accepted since only its first three floats are read.
  if (position < 0 || normal < 0 || positionType < D3DDECLTYPE_FLOAT3 || positionType > D3DDECLTYPE_FLOAT4 ||
      normalType != D3DDECLTYPE_FLOAT3)
    return false;
  const uint32_t n = mesh.GetNumVertices();
  std::vector<uint32_t> reps(n);
  if (adjacency) {
    mesh.ConvertAdjacencyToPointReps(adjacency, reps.data());
  } else {
    std::iota(reps.begin(), reps.end(), 0u);
  }
  std::vector<Vector3> sums(n);
  for (uint32_t f = 0; f < mesh.GetNumFaces(); ++f) {
    uint32_t corner[3];
    bool valid = true;
    for (uint32_t k = 0; k < 3; ++k) {
      corner[k] = mesh.Index(f * 3 + k);
      valid = valid && corner[k] < n;
    }
    if (!valid) continue;
    Vector3 p[3];
    for (uint32_t k = 0; k < 3; ++k) p[k] = PositionOf(mesh, position, corner[k]);
    // Corners at one point add to the same sum, while the positions come from the corners' own
    // vertices.
    Vector3* const at[3] = {&sums[reps[corner[0]]], &sums[reps[corner[1]]], &sums[reps[corner[2]]]};
    AddFaceNormal(p, at);
  }
  uint8_t* data = mesh.LockVertexBuffer();
  for (uint32_t v = 0; v < n; ++v) {
    // Each vertex reads its group's sum, so vertices at a joined point get equal normals. A group
    // without a valid face gets a zero normal.
    const Vector3 result = Vec3Normalize(sums[reps[v]]);
    std::memcpy(data + size_t{v} * mesh.GetNumBytesPerVertex() + normal, &result, sizeof result);
  }
  return true;
}

void ComputeVertexNormals(uint8_t* vertices, uint32_t stride, uint32_t vertexCount, uint32_t positionOffset,
                          uint32_t normalOffset, const uint16_t* corners, uint32_t faceCount,
                          std::vector<Vector3>* sums) {
  auto position = [&](uint32_t v) {
    Vector3 p;
    std::memcpy(&p, vertices + size_t{v} * stride + positionOffset, sizeof p);
    return p;
  };
  auto setNormal = [&](uint32_t v, const Vector3& n) {
    std::memcpy(vertices + size_t{v} * stride + normalOffset, &n, sizeof n);
  };
  // This branch does not use sums, so it may be null here; the indexed path below needs it.
  if (corners == nullptr) {
    // Every vertex has one face, whose normal (unit, or zero for a
    // degenerate face) is what its angle-weighted sum normalises to.
    const uint32_t faces = std::min(faceCount, vertexCount / 3);
    for (uint32_t f = 0; f < faces; ++f) {
      // All three positions are read before any normal is written.
      const Vector3 p[3] = {position(3 * f), position(3 * f + 1), position(3 * f + 2)};
      const Vector3 normal = FaceNormal(p);
      for (uint32_t k = 0; k < 3; ++k) setNormal(3 * f + k, normal);
    }
    // Vertices outside a whole face get a zero normal instead of stale bytes: with 10 vertices and
    // 5 faces asked for, three faces are done and vertex 9 is cleared.
    for (uint32_t v = 3 * faces; v < vertexCount; ++v) setNormal(v, Vector3{});
    return;
  }
  // assign resets the sums but keeps room from an earlier call that was large enough.
  sums->assign(vertexCount, Vector3{});
  for (uint32_t f = 0; f < faceCount; ++f) {
    uint32_t corner[3];
    bool valid = true;
    for (uint32_t k = 0; k < 3; ++k) {
      corner[k] = corners[3 * f + k];
      valid = valid && corner[k] < vertexCount;
    }
    if (!valid) continue;
    const Vector3 p[3] = {position(corner[0]), position(corner[1]), position(corner[2])};
    Vector3* const at[3] = {&(*sums)[corner[0]], &(*sums)[corner[1]], &(*sums)[corner[2]]};
    AddFaceNormal(p, at);
  }
  for (uint32_t v = 0; v < vertexCount; ++v) setNormal(v, Vec3Normalize((*sums)[v]));
}

}  // namespace platform::gfxutil
