/*
 * Turns the bytes of an IBSP level file into a BSPLevelData ready for drawing and collision. The
 * file's lump directory is resolved first, then each record is copied out with its indices checked
 * against the tables they point into. Curved patches are planned for the whole level before one is
 * built, so the size limits are applied before the grids take memory. Only after these checks do
 * the lightmaps, shaders and textures go through the caller's services. Last come the draw groups,
 * sorted by key, and a box tree over the collision triangles, which needs the finished patches.
 */
#include "engine/world/level/bsp_level.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace engine {

namespace {

// Each value is a position in the file's lump directory and indexes Lumps::lumps directly, so the
// numbers are fixed by the format. The gaps at 12 and 15 are entries this loader does not use.
enum Lump : int {
  kEntities = 0,
  kTextures = 1,
  kPlanes = 2,
  kNodes = 3,
  kLeafs = 4,
  kLeafFaces = 5,
  kLeafBrushes = 6,
  kModels = 7,
  kBrushes = 8,
  kBrushSides = 9,
  kVertices = 10,
  kMeshVertices = 11,
  kFaces = 13,
  kLightmaps = 14,
  kVisibility = 16,
};

// Record sizes in bytes as they lie in the file, not the sizes of the structs filled from them.
// The byte offsets used by the readers below must stay within these.
constexpr size_t kTextureSize = 72, kPlaneSize = 16, kNodeSize = 36, kLeafSize = 48, kModelSize = 40, kBrushSize = 12,
                 kBrushSideSize = 8, kVertexSize = 44, kFaceSize = 104;

// Copied with memcpy because a lump may start at any byte offset, so p need not be aligned for a
// 32-bit read.
int32_t I32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return static_cast<int32_t>(v);
}
float F32(const uint8_t* p) {
  float v;
  memcpy(&v, p, 4);
  return v;
}

// True when first and count name a run inside an array of size elements.
bool RangeFits(int64_t first, int64_t count, size_t size) {
  // Negative values are refused before the casts, and the sum is made in 64 bits so it cannot
  // wrap. An empty run at the very end fits: first 10, count 0, size 10.
  return first >= 0 && count >= 0 && static_cast<uint64_t>(first) + static_cast<uint64_t>(count) <= size;
}
bool IndexFits(int64_t index, size_t size) { return index >= 0 && static_cast<uint64_t>(index) < size; }

// The records of one lump: inside the file and whole records only.
struct Lumps {
  std::span<const uint8_t> data;
  std::array<std::span<const uint8_t>, kBSPLumpCount> lumps;

  // Entry i of the directory is two 32-bit values at byte 8 + 8 * i, the offset and the length.
  // The directory itself is read without a check here, so IsIBSPLevel must have accepted the size
  // first.
  bool Read() {
    for (int i = 0; i < kBSPLumpCount; ++i) {
      const uint32_t offset = static_cast<uint32_t>(I32(data.data() + 8 + 8 * i));
      const uint32_t length = static_cast<uint32_t>(I32(data.data() + 12 + 8 * i));
      // Widened to 64 bits before adding: offset 0xFFFFFFF0 with length 0x20 would wrap to 0x10 in
      // 32 bits and pass.
      if (uint64_t{offset} + length > data.size()) return false;
      lumps[i] = data.subspan(offset, length);
    }
    return true;
  }
  // The lump's record count, or nothing when it does not hold whole records.
  std::optional<size_t> Count(Lump lump, size_t recordSize) const {
    // An empty lump passes with a count of 0; only a leftover part of a record gives nothing.
    if (lumps[lump].size() % recordSize != 0) return std::nullopt;
    return lumps[lump].size() / recordSize;
  }
  // Does no bounds check of its own; index must be below the Count of the same lump and record
  // size.
  const uint8_t* Record(Lump lump, size_t recordSize, size_t index) const {
    return lumps[lump].data() + index * recordSize;
  }
};

// Swaps the file's second and third axes for position and normal, and scales only the position.
// The colour bytes lie in the file as red, green, blue, alpha and are packed with alpha on top: 10
// 20 30 FF in hex becomes 0xFF102030.
BSPVertexData ConvertVertex(const uint8_t* p) {
  BSPVertexData v;
  v.x = F32(p + 0) * kBSPUnitScale;
  v.y = F32(p + 8) * kBSPUnitScale;
  v.z = F32(p + 4) * kBSPUnitScale;
  v.u = F32(p + 12);
  v.v = F32(p + 16);
  v.lu = F32(p + 20);
  v.lv = F32(p + 24);
  v.nx = F32(p + 28);
  v.ny = F32(p + 36);
  v.nz = F32(p + 32);
  const uint8_t* c = p + 40;
  v.diffuse = uint32_t{c[3]} << 24 | uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2];
  return v;
}

// The parsed records of every lump, with every index checked.
bool ReadRecords(const Lumps& l, BSPLevelData& level) {
  // All counts are taken before any record is read, because records refer to tables that are
  // filled later: nodes are checked against leaves, and leaf faces against faces that ReadFaces
  // has yet to read.
  const auto textures = l.Count(kTextures, kTextureSize), planes = l.Count(kPlanes, kPlaneSize),
             nodes = l.Count(kNodes, kNodeSize), leafs = l.Count(kLeafs, kLeafSize), leafFaces = l.Count(kLeafFaces, 4),
             leafBrushes = l.Count(kLeafBrushes, 4), models = l.Count(kModels, kModelSize),
             brushes = l.Count(kBrushes, kBrushSize), sides = l.Count(kBrushSides, kBrushSideSize),
             vertices = l.Count(kVertices, kVertexSize), meshVertices = l.Count(kMeshVertices, 4),
             faces = l.Count(kFaces, kFaceSize), lightmaps = l.Count(kLightmaps, kBSPLightmapBytes);
  for (const auto& count : {textures, planes, nodes, leafs, leafFaces, leafBrushes, models, brushes, sides, vertices,
                            meshVertices, faces, lightmaps})
    if (!count) return false;

  level.entities.assign(reinterpret_cast<const char*>(l.lumps[kEntities].data()), l.lumps[kEntities].size());
  level.textures.resize(*textures);
  for (size_t i = 0; i < *textures; ++i) {
    const uint8_t* p = l.Record(kTextures, kTextureSize, i);
    const char* name = reinterpret_cast<const char*>(p);
    // A name may fill all 64 bytes with no terminator, so the length is bounded by the field.
    level.textures[i].name.assign(name, strnlen(name, 64));
    level.textures[i].flags = I32(p + 64);
    level.textures[i].contents = I32(p + 68);
  }
  level.planes.resize(*planes);
  for (size_t i = 0; i < *planes; ++i) {
    const uint8_t* p = l.Record(kPlanes, kPlaneSize, i);
    for (int k = 0; k < 3; ++k) level.planes[i].normal[k] = F32(p + 4 * k);
    level.planes[i].distance = F32(p + 12);
  }
  level.nodes.resize(*nodes);
  for (size_t i = 0; i < *nodes; ++i) {
    const uint8_t* p = l.Record(kNodes, kNodeSize, i);
    BSPNodeData& n = level.nodes[i];
    n.plane = I32(p);
    if (!IndexFits(n.plane, *planes)) return false;
    for (int k = 0; k < 2; ++k) {
      n.children[k] = I32(p + 4 + 4 * k);
      // A child of 0 or more is a node; a negative one is leaf -(child + 1), so -1 is leaf 0 and
      // -5 is leaf 4. The 64-bit copy keeps the negation from overflowing at the lowest 32-bit
      // value.
      const int64_t child = n.children[k];
      if (child >= 0 ? !IndexFits(child, *nodes) : !IndexFits(-(child + 1), *leafs)) return false;
    }
    for (int k = 0; k < 3; ++k) n.mins[k] = I32(p + 12 + 4 * k), n.maxs[k] = I32(p + 24 + 4 * k);
  }

  // Visibility: a count of cluster rows and the bytes of each row.
  const auto visibility = l.lumps[kVisibility];
  // The two counts need 8 bytes, but the level has visibility only from 12 on. A lump of 8 to 11
  // bytes therefore still sets the counts while the cluster check on leaves stays off.
  level.hasVisibility = visibility.size() >= 12;
  if (visibility.size() >= 8) {
    const int64_t rows = I32(visibility.data()), rowBytes = I32(visibility.data() + 4);
    if (rows < 0 || rowBytes < 0 ||
        static_cast<uint64_t>(rows) * static_cast<uint64_t>(rowBytes) > visibility.size() - 8)
      return false;
    // Every cluster needs its bit in every row.
    if (static_cast<uint64_t>(rowBytes) * 8 < static_cast<uint64_t>(rows)) return false;
    level.clusterCount = static_cast<int32_t>(rows);
    level.clusterRowBytes = static_cast<int32_t>(rowBytes);
    level.visibility.assign(visibility.begin() + 8, visibility.begin() + 8 + rows * rowBytes);
  }

  level.leafs.resize(*leafs);
  uint64_t leafFaceReferences = 0;
  for (size_t i = 0; i < *leafs; ++i) {
    const uint8_t* p = l.Record(kLeafs, kLeafSize, i);
    BSPLeafData& leaf = level.leafs[i];
    leaf.cluster = I32(p);
    leaf.area = I32(p + 4);
    for (int k = 0; k < 3; ++k) leaf.mins[k] = I32(p + 8 + 4 * k), leaf.maxs[k] = I32(p + 20 + 4 * k);
    leaf.firstLeafFace = I32(p + 32);
    leaf.leafFaceCount = I32(p + 36);
    leaf.firstLeafBrush = I32(p + 40);
    leaf.leafBrushCount = I32(p + 44);
    if (!RangeFits(leaf.firstLeafFace, leaf.leafFaceCount, *leafFaces)) return false;
    // Leaves may share parts of the leaf face list, so each range can fit while their sum is huge.
    // The running total bounds the work of walking the faces of all leaves to a fixed multiple of
    // the list's length.
    leafFaceReferences += static_cast<uint64_t>(leaf.leafFaceCount);
    if (leafFaceReferences > kBSPLeafFaceReferencesPerEntry * *leafFaces) return false;
    if (!RangeFits(leaf.firstLeafBrush, leaf.leafBrushCount, *leafBrushes)) return false;
    // Uses clusterCount, so the visibility lump has to be read before the leaves. A negative
    // cluster is accepted.
    if (leaf.cluster >= 0 && level.hasVisibility && leaf.cluster >= level.clusterCount) return false;
  }
  level.leafFaces.resize(*leafFaces);
  for (size_t i = 0; i < *leafFaces; ++i) {
    level.leafFaces[i] = I32(l.Record(kLeafFaces, 4, i));
    if (!IndexFits(level.leafFaces[i], *faces)) return false;
  }
  level.leafBrushes.resize(*leafBrushes);
  for (size_t i = 0; i < *leafBrushes; ++i) {
    level.leafBrushes[i] = I32(l.Record(kLeafBrushes, 4, i));
    if (!IndexFits(level.leafBrushes[i], *brushes)) return false;
  }
  level.models.resize(*models);
  for (size_t i = 0; i < *models; ++i) {
    const uint8_t* p = l.Record(kModels, kModelSize, i);
    BSPModelData& m = level.models[i];
    for (int k = 0; k < 3; ++k) m.mins[k] = F32(p + 4 * k), m.maxs[k] = F32(p + 12 + 4 * k);
    m.firstFace = I32(p + 24);
    m.faceCount = I32(p + 28);
    m.firstBrush = I32(p + 32);
    m.brushCount = I32(p + 36);
    if (!RangeFits(m.firstFace, m.faceCount, *faces) || !RangeFits(m.firstBrush, m.brushCount, *brushes)) return false;
  }
  level.brushes.resize(*brushes);
  for (size_t i = 0; i < *brushes; ++i) {
    const uint8_t* p = l.Record(kBrushes, kBrushSize, i);
    BSPBrushData& b = level.brushes[i];
    b.firstSide = I32(p);
    b.sideCount = I32(p + 4);
    b.texture = I32(p + 8);
    if (!RangeFits(b.firstSide, b.sideCount, *sides) || !IndexFits(b.texture, *textures)) return false;
  }
  level.brushSides.resize(*sides);
  for (size_t i = 0; i < *sides; ++i) {
    const uint8_t* p = l.Record(kBrushSides, kBrushSideSize, i);
    level.brushSides[i].plane = I32(p);
    level.brushSides[i].texture = I32(p + 4);
    if (!IndexFits(level.brushSides[i].plane, *planes) || !IndexFits(level.brushSides[i].texture, *textures))
      return false;
  }
  level.vertices.resize(*vertices);
  for (size_t i = 0; i < *vertices; ++i) level.vertices[i] = ConvertVertex(l.Record(kVertices, kVertexSize, i));
  level.indices.resize(*meshVertices);
  for (size_t i = 0; i < *meshVertices; ++i)
    level.indices[i] = static_cast<uint32_t>(I32(l.Record(kMeshVertices, 4, i)));
  // Copied rather than viewed, since LoadIBSPLevel brightens these bytes in place.
  level.lightmaps.assign(l.lumps[kLightmaps].begin(), l.lumps[kLightmaps].end());
  return true;
}

// The face records, their ranges checked against the vertices, the mesh
// vertices and the textures.
bool ReadFaces(const Lumps& l, BSPLevelData& level) {
  // The division leaves no remainder because ReadRecords has already refused a face lump with a
  // partial record. The vertices, indices, textures and lightmaps used for the checks below come
  // from that call too, so it must run first.
  const size_t count = l.lumps[kFaces].size() / kFaceSize;
  const size_t lightmapCount = level.lightmaps.size() / kBSPLightmapBytes;
  level.faces.resize(count);
  const uint64_t vertices = level.vertices.size();
  uint64_t vertexReferences = 0, indexReferences = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = l.Record(kFaces, kFaceSize, i);
    BSPFaceData& face = level.faces[i];
    // The texture index is checked but not stored; LoadIBSPLevel reads it from the record again
    // when it looks up the name.
    if (!IndexFits(I32(p), level.textures.size())) return false;
    face.type = I32(p + 8);
    face.firstVertex = I32(p + 12);
    face.vertexCount = I32(p + 16);
    face.firstIndex = I32(p + 20);
    face.indexCount = I32(p + 24);
    const int32_t lightmap = I32(p + 28);
    // A lightmap outside the table is not damage: the face just gets -1. Until the upload this is
    // an index into the file's lightmaps.
    face.lightmap = IndexFits(lightmap, lightmapCount) ? lightmap : -1;  // the number comes with the upload
    if (!RangeFits(face.firstVertex, face.vertexCount, level.vertices.size())) return false;
    // Faces may overlap in the vertex array, so the sum over all faces is bounded as well as each
    // range.
    vertexReferences += static_cast<uint64_t>(face.vertexCount);
    if (vertexReferences > kBSPVertexReferencesPerVertex * vertices) return false;
    switch (face.type) {
      case kBSPPolygon:
      case kBSPMesh:
        if (!RangeFits(face.firstIndex, face.indexCount, level.indices.size())) return false;
        // Counted before the indices are looked at: a shared run is not checked over and over.
        indexReferences += static_cast<uint64_t>(face.indexCount);
        if (indexReferences > kBSPIndicesPerVertex * vertices) return false;
        // Indices count from the face's own first vertex, so they are compared with its
        // vertexCount and not with the whole array: in a face of 4 vertices, 3 passes and 4 fails.
        for (int32_t k = 0; k < face.indexCount; ++k)
          if (level.indices[static_cast<size_t>(face.firstIndex + k)] >= static_cast<uint32_t>(face.vertexCount))
            return false;
        break;
      case kBSPPatch: {
        const int64_t w = I32(p + 96), h = I32(p + 100);
        // Curve spans take three control points and share their ends, so each side must be odd and
        // at least 3: a side of 5 holds two spans, 0-1-2 and 2-3-4. The product is made in 64
        // bits, and once it is within vertexCount later 32-bit indexing of the control grid cannot
        // overflow.
        if (w < 3 || h < 3 || w % 2 == 0 || h % 2 == 0 || w * h > face.vertexCount) return false;
        face.firstIndex = face.indexCount = 0;
        // These bounds keep the file's axis order and units; the swap and scale of ConvertVertex
        // are not applied. The origin and normal read below are kept the same way.
        for (int k = 0; k < 3; ++k) face.boundsMin[k] = F32(p + 60 + 4 * k), face.boundsMax[k] = F32(p + 72 + 4 * k);
        break;
      }
      case kBSPBillboard: face.firstIndex = face.indexCount = 0; break;
      default: return false;
    }
    if (face.type != kBSPPatch) {
      for (int k = 0; k < 3; ++k) face.origin[k] = F32(p + 48 + 4 * k), face.normal[k] = F32(p + 84 + 4 * k);
      // The plane is the set of points whose dot product with the normal equals this distance, in
      // the file's axes like the two vectors it is made from.
      face.planeDistance =
          face.origin[0] * face.normal[0] + face.origin[1] * face.normal[1] + face.origin[2] * face.normal[2];
    }
  }
  return true;
}

float Mid(float a, float b) { return (a + b) * 0.5f; }

// Halves every attribute linearly; the normal is not brought back to unit length. Colour is
// averaged channel by channel in integers, rounding down, so 255 and 0 give 127 and no channel
// carries into the next.
BSPVertexData MidVertex(const BSPVertexData& a, const BSPVertexData& b) {
  BSPVertexData m;
  m.x = Mid(a.x, b.x), m.y = Mid(a.y, b.y), m.z = Mid(a.z, b.z);
  m.nx = Mid(a.nx, b.nx), m.ny = Mid(a.ny, b.ny), m.nz = Mid(a.nz, b.nz);
  m.u = Mid(a.u, b.u), m.v = Mid(a.v, b.v), m.lu = Mid(a.lu, b.lu), m.lv = Mid(a.lv, b.lv);
  m.diffuse = 0;
  for (int shift = 0; shift < 32; shift += 8)
    m.diffuse |= (((a.diffuse >> shift & 0xFF) + (b.diffuse >> shift & 0xFF)) / 2) << shift;
  return m;
}

// One quadratic span (k, k + a, k + 2a) of a line of the grid split in two:
// the curve's midpoint replaces the middle point, and the two inner
// midpoints become the control points of the halves.
void SubdivideLine(std::vector<BSPVertexData>& grid, size_t start, size_t stride, size_t points, size_t a) {
  // With 5 points and a = 2 the control points sit at 0, 2 and 4. The first pass puts the halves'
  // control points at 1 and 3 and the curve point at 2; the pass with a = 1 then replaces 1 and 3
  // by points on the curve.
  for (; a > 0; a /= 2) {
    for (size_t k = 0; k + 2 * a < points; k += 2 * a) {
      BSPVertexData& p0 = grid[start + k * stride];
      BSPVertexData& p1 = grid[start + (k + a) * stride];
      BSPVertexData& p2 = grid[start + (k + 2 * a) * stride];
      // All three midpoints are copies made before p1 is written, because p1 is a reference into
      // the grid and is an input to both halves.
      const BSPVertexData left = MidVertex(p0, p1), right = MidVertex(p1, p2);
      BSPVertexData middle = MidVertex(left, right);
      // Colour runs straight between the span's ends, leaving out the colour of the middle control
      // point.
      middle.diffuse = MidVertex(p0, p2).diffuse;
      p1 = middle;
      // At a = 1 there are no free places between the points, so only the curve point is kept and
      // the line is finished.
      if (a > 1) {
        grid[start + (k + a / 2) * stride] = left;
        grid[start + (k + 3 * a / 2) * stride] = right;
      }
    }
  }
}

// Position i of the face's control points, in level units.
void ControlPoint(const uint8_t* vertices, int32_t index, float out[3]) {
  const uint8_t* p = vertices + static_cast<size_t>(index) * kVertexSize;
  // Left in the file's axis order and without kBSPUnitScale, so the distance limit in
  // BSPCurveLevel applies to unscaled units.
  for (int k = 0; k < 3; ++k) out[k] = F32(p + 4 * k);
}

bool SamePoint(const float a[3], const float b[3]) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// The grid a patch face tessellates to: its control grid's steps (grid
// points between control points) and the grid's columns and rows.
struct PatchPlan {
  bool built = false;  // no curve of the patch bends: not built
  uint64_t stepU = 0, stepV = 0, columns = 0, rows = 0;
  uint64_t Vertices() const { return columns * rows; }
  // An unbuilt plan has 0 columns and rows, and subtracting 1 from these unsigned values would
  // wrap, hence the test of built.
  uint64_t Triangles() const { return built ? 2 * (columns - 1) * (rows - 1) : 0; }
};

// The plan of the face's patch; nothing for a grid past kBSPPatchVertexLimit.
std::optional<PatchPlan> PlanPatch(const Lumps& l, const uint8_t* face) {
  // One level is chosen per direction for the entire patch: the first span whose end points differ
  // decides it, searching row by row for U and column by column for V. If either direction has no
  // such span, the plan comes back unbuilt, which is not an error.
  const int32_t first = I32(face + 12);
  const int32_t w = I32(face + 96), h = I32(face + 100);
  const uint8_t* vertices = l.lumps[kVertices].data() + static_cast<size_t>(first) * kVertexSize;
  auto level3 = [&](int32_t a, int32_t b, int32_t c) -> std::optional<int> {
    float p0[3], p1[3], p2[3];
    ControlPoint(vertices, a, p0), ControlPoint(vertices, b, p1), ControlPoint(vertices, c, p2);
    // A span that starts and ends at the same point gives no level, and the search moves on to the
    // next one.
    if (SamePoint(p0, p2)) return std::nullopt;
    return BSPCurveLevel(p0, p1, p2);
  };
  std::optional<int> levelU, levelV;
  for (int32_t row = 0; row < h && !levelU; ++row)
    for (int32_t i = 1; i < w && !levelU; i += 2) levelU = level3(row * w + i - 1, row * w + i, row * w + i + 1);
  for (int32_t column = 0; column < w && !levelV; ++column)
    for (int32_t j = 1; j < h && !levelV; j += 2)
      levelV = level3((j - 1) * w + column, j * w + column, (j + 1) * w + column);
  PatchPlan plan;
  if (!levelU || !levelV) return plan;
  // Segments: 2^(level + 1) per span of two control intervals; each side of
  // the grid alone must keep within the limit before the two are multiplied.
  if (*levelU >= 16 || *levelV >= 16) return std::nullopt;
  plan.built = true;
  plan.stepU = uint64_t{1} << *levelU, plan.stepV = uint64_t{1} << *levelV;
  // For a side of 5 control points at level 2 the step is 4, giving 4 * 4 + 1 = 17 columns.
  plan.columns = plan.stepU * static_cast<uint64_t>(w - 1) + 1;
  plan.rows = plan.stepV * static_cast<uint64_t>(h - 1) + 1;
  if (plan.columns > kBSPPatchVertexLimit || plan.rows > kBSPPatchVertexLimit ||
      plan.Vertices() > kBSPPatchVertexLimit)
    return std::nullopt;
  return plan;
}

// Tessellates the face's patch by its plan; returns the patch's number.
int32_t BuildPatch(const Lumps& l, const uint8_t* face, const PatchPlan& plan, BSPLevelData& level) {
  const int32_t first = I32(face + 12);
  const int32_t w = I32(face + 96), h = I32(face + 100);
  const uint8_t* vertices = l.lumps[kVertices].data() + static_cast<size_t>(first) * kVertexSize;
  const size_t stepU = static_cast<size_t>(plan.stepU), stepV = static_cast<size_t>(plan.stepV);
  const size_t columns = static_cast<size_t>(plan.columns), rows = static_cast<size_t>(plan.rows);

  BSPPatchData patch;
  patch.vertices.resize(columns * rows);
  // Control point (r, c) goes to grid row r * stepV and column c * stepU. The places between are
  // left for the two subdivision passes to fill.
  for (int32_t r = 0; r < h; ++r)
    for (int32_t c = 0; c < w; ++c)
      patch.vertices[static_cast<size_t>(r) * stepV * columns + static_cast<size_t>(c) * stepU] =
          ConvertVertex(vertices + static_cast<size_t>(r * w + c) * kVertexSize);
  // Only the control columns hold data at this point, so they are subdivided first, which fills
  // them in every row. The row pass can then run over all rows; run first, it would read rows
  // still unfilled.
  for (int32_t c = 0; c < w; ++c) SubdivideLine(patch.vertices, static_cast<size_t>(c) * stepU, columns, rows, stepV);
  for (size_t r = 0; r < rows; ++r) SubdivideLine(patch.vertices, r * columns, 1, columns, stepU);
  patch.indices.reserve((rows - 1) * (columns - 1) * 6);
  for (size_t r = 0; r + 1 < rows; ++r) {
    for (size_t c = 0; c + 1 < columns; ++c) {
      // Each cell gives two triangles sharing the edge from b to a + 1. In a grid of 3 columns the
      // first cell gives 0, 3, 1 and 1, 3, 4.
      const uint32_t a = static_cast<uint32_t>(r * columns + c), b = static_cast<uint32_t>((r + 1) * columns + c);
      patch.indices.insert(patch.indices.end(), {a, b, a + 1, a + 1, b, b + 1});
    }
  }
  level.patches.push_back(std::move(patch));
  return static_cast<int32_t>(level.patches.size() - 1);
}

// The plans of every patch face (by face), when the level's patches keep
// within the bounds: each grid within kBSPPatchVertexLimit, and all their
// triangles within kBSPPatchTrianglesPerControlPoint per control point of
// the level's patch faces, and their vertices within
// kBSPLevelPatchVertexLimit.
std::optional<std::vector<PatchPlan>> PlanPatches(const Lumps& l, const BSPLevelData& level) {
  // Indexed by face number, so faces that are not patches keep an unbuilt plan and BuildPatch is
  // not called for them.
  std::vector<PatchPlan> plans(level.faces.size());
  uint64_t controlPoints = 0, triangles = 0, vertices = 0;
  for (size_t i = 0; i < level.faces.size(); ++i) {
    if (level.faces[i].type != kBSPPatch) continue;
    const uint8_t* face = l.Record(kFaces, kFaceSize, i);
    // The sides are multiplied without a check because ReadFaces has already held them to the
    // face's vertex count.
    controlPoints += static_cast<uint64_t>(I32(face + 96)) * static_cast<uint64_t>(I32(face + 100));
    const std::optional<PatchPlan> plan = PlanPatch(l, face);
    if (!plan) return std::nullopt;
    plans[i] = *plan;
    triangles += plan->Triangles();
    if (plan->built) vertices += plan->Vertices();
  }
  if (triangles > kBSPPatchTrianglesPerControlPoint * controlPoints || vertices > kBSPLevelPatchVertexLimit)
    return std::nullopt;
  return plans;
}

// Frames with these names, in any letter case, get no texture loaded and keep the number they
// already have.
bool IsBuiltInTextureName(std::string_view name) {
  return EqualNoCaseAscii(name, "$lightmap") || EqualNoCaseAscii(name, "$whiteimage");
}

}  // namespace

// Multiplies each texel by 2.5 and, if a channel passes full brightness, divides all three by the
// largest, so the hue is kept instead of clipping. For example 204, 102, 51 becomes 2.0, 1.0, 0.5,
// is scaled by 0.5 and stored as 255, 128, 64. Bytes after the last whole triple are untouched.
void BrightenLightmap(std::span<uint8_t> rgb) {
  for (size_t i = 0; i + 3 <= rgb.size(); i += 3) {
    float c[3];
    float scale = 1;
    for (int k = 0; k < 3; ++k) {
      c[k] = rgb[i + k] * 2.5f / 255.0f;
      if (c[k] > 1) scale = std::min(scale, 1.0f / c[k]);
    }
    for (int k = 0; k < 3; ++k) rgb[i + k] = static_cast<uint8_t>(std::lround(c[k] * scale * 255.0f));
  }
}

// A patch takes part only through its tessellated grid, a polygon through its index run; meshes
// and billboards do not collide.
bool HasBSPCollisionTriangles(const BSPFaceData& face) {
  if (face.type == kBSPPatch) return face.patch >= 0;
  return face.type == kBSPPolygon && face.vertexCount >= 3 && face.indexCount >= 3;
}

uint32_t BSPCollisionTriangleCount(const BSPLevelData& level, const BSPFaceData& face) {
  if (!HasBSPCollisionTriangles(face)) return 0;
  const size_t indices = face.type == kBSPPatch ? level.patches[static_cast<size_t>(face.patch)].indices.size()
                                                : static_cast<size_t>(face.indexCount);
  // A leftover of one or two indices is dropped: 7 indices make 2 triangles. The cap keeps 3 * t
  // within 32 bits in BuildBSPCollisionTree.
  return static_cast<uint32_t>(std::min<size_t>(indices / 3, UINT32_MAX / 3));
}

namespace {

// Splits tree.order in place, so each leaf's triangles end up as one run of it. Nodes are stored
// parent first: a split node's first child is the next node and only the second child's index is
// recorded. A leaf stores 0 there, which no second child can have because the root takes it.
struct TreeBuild {
  const std::vector<BSPBoxData>& boxes;  // per triangle
  const std::vector<float>& centres;     // per triangle, 3 each
  BSPCollisionTree& tree;

  // The node of order[first .. end): a leaf when it holds few enough, else
  // split at the median of the triangles' centres along its widest axis.
  void Node(uint32_t first, uint32_t end) {
    const size_t at = tree.nodes.size();
    // Holds the node's place before its children are added. It is filled in later through its
    // index, since a reference might not survive the vector growing.
    tree.nodes.push_back({});
    if (end - first <= kBSPCollisionLeafTriangles) {
      // Puts the leaf's triangles in ascending number, so their order does not depend on how
      // nth_element happened to arrange them.
      std::sort(tree.order.begin() + first, tree.order.begin() + end);
      BSPBoxData box;
      for (uint32_t i = first; i < end; ++i) {
        const BSPBoxData& b = boxes[tree.order[i]];
        for (int k = 0; k < 3; ++k) {
          box.min[k] = i == first ? b.min[k] : std::min(box.min[k], b.min[k]);
          box.max[k] = i == first ? b.max[k] : std::max(box.max[k], b.max[k]);
        }
      }
      tree.nodes[at] = {box, first, end - first, 0};
      return;
    }
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (uint32_t i = first; i < end; ++i) {
      const float* c = &centres[size_t{tree.order[i]} * 3];
      for (int k = 0; k < 3; ++k) {
        lo[k] = i == first ? c[k] : std::min(lo[k], c[k]);
        hi[k] = i == first ? c[k] : std::max(hi[k], c[k]);
      }
    }
    int axis = 0;
    for (int k = 1; k < 3; ++k)
      if (hi[k] - lo[k] > hi[axis] - lo[axis]) axis = k;
    // The split is by count, not by position, so the halves differ by at most one: 9 triangles
    // split into 4 and 5. The depth stays logarithmic even when all centres coincide.
    const uint32_t middle = first + (end - first) / 2;
    std::nth_element(tree.order.begin() + first, tree.order.begin() + middle, tree.order.begin() + end,
                     [&](uint32_t a, uint32_t b) {
                       // Equal centres are ordered by triangle number, which makes the order
                       // strict and the two halves the same sets on every run.
                       const float ca = centres[size_t{a} * 3 + static_cast<size_t>(axis)];
                       const float cb = centres[size_t{b} * 3 + static_cast<size_t>(axis)];
                       return ca < cb || (ca == cb && a < b);
                     });
    Node(first, middle);
    // The first subtree is complete here, so the next node pushed will be the second child's.
    const uint32_t second = static_cast<uint32_t>(tree.nodes.size());
    Node(middle, end);
    BSPBoxData box;
    // These references are taken after both recursive calls, as nothing is added to the nodes from
    // here on.
    const BSPBoxData& a = tree.nodes[at + 1].box;
    const BSPBoxData& b = tree.nodes[second].box;
    for (int k = 0; k < 3; ++k) box.min[k] = std::min(a.min[k], b.min[k]), box.max[k] = std::max(a.max[k], b.max[k]);
    tree.nodes[at] = {box, 0, 0, second};
  }
};

}  // namespace

// Gathers the triangles of every colliding face and builds the tree over them. The patches must
// already be in the level, because their corners come from the tessellated grids.
void BuildBSPCollisionTree(BSPLevelData& level) {
  BSPCollisionTree tree;
  tree.faces = level.faces.size();
  std::vector<BSPBoxData> boxes;
  std::vector<float> centres;
  // Infinite corners are clamped to this limit before a centre is taken, and the two sides are
  // halved before being added, so even two values near the limit do not overflow.
  constexpr float kMax = std::numeric_limits<float>::max();
  for (size_t f = 0; f < level.faces.size(); ++f) {
    const BSPFaceData& face = level.faces[f];
    const uint32_t count = BSPCollisionTriangleCount(level, face);
    for (uint32_t t = 0; t < count; ++t) {
      BSPBoxData box;
      bool number = true;
      for (int k = 0; k < 3; ++k) {
        const BSPVertexData& v = BSPCollisionCorner(level, face, 3 * t, k);
        const float p[3] = {v.x, v.y, v.z};
        for (int axis = 0; axis < 3; ++axis) {
          number = number && !std::isnan(p[axis]);
          box.min[axis] = k == 0 ? p[axis] : std::min(box.min[axis], p[axis]);
          box.max[axis] = k == 0 ? p[axis] : std::max(box.max[axis], p[axis]);
        }
      }
      // A triangle with a NaN corner is left out, since NaN would break both the boxes and the
      // ordering of the split. The cap keeps triangle and node numbers within 32 bits.
      if (!number || tree.triangles.size() >= UINT32_MAX / 2) continue;
      tree.triangles.push_back({static_cast<int32_t>(f), 3 * t});
      boxes.push_back(box);
      // Centres kept finite, so that the split's order is one.
      for (int axis = 0; axis < 3; ++axis)
        centres.push_back(std::clamp(box.min[axis], -kMax, kMax) * 0.5f + std::clamp(box.max[axis], -kMax, kMax) * 0.5f);
    }
  }
  tree.order.resize(tree.triangles.size());
  for (size_t i = 0; i < tree.order.size(); ++i) tree.order[i] = static_cast<uint32_t>(i);
  if (!tree.triangles.empty()) {
    // A leaf made by a split holds at least half the leaf limit, which bounds the number of
    // leaves, and a binary tree has fewer than twice as many nodes as leaves. The 1 covers a root
    // that is itself a leaf.
    tree.nodes.reserve(tree.triangles.size() / (kBSPCollisionLeafTriangles / 2) * 2 + 1);
    TreeBuild{boxes, centres, tree}.Node(0, static_cast<uint32_t>(tree.triangles.size()));
  }
  // A level without collision triangles still gets its tree replaced, by one with no nodes.
  level.collision = std::move(tree);
}

// Returns how many rounds pass before the curve's midpoint lies less than 200 units from the
// middle point, compared as squares (40000). A gently bent span gives 0, which PlanPatch still
// turns into two segments.
int BSPCurveLevel(const float p0[3], const float p1[3], const float p2[3]) {
  float a[3] = {p0[0], p0[1], p0[2]}, b[3] = {p1[0], p1[1], p1[2]}, c[3] = {p2[0], p2[1], p2[2]};
  int count = 0;
  for (; count < 199; ++count) {
    float m[3], d = 0;
    for (int k = 0; k < 3; ++k) {
      m[k] = Mid(Mid(a[k], b[k]), Mid(b[k], c[k]));
      d += (m[k] - b[k]) * (m[k] - b[k]);
    }
    // The comparison is false for NaN, so damaged coordinates run on to 199, a level PlanPatch
    // refuses.
    if (d < 40000.0f) return count;
    for (int k = 0; k < 3; ++k) c[k] = m[k], b[k] = a[k];
  }
  return count;
}

bool IsIBSPLevel(std::span<const uint8_t> data) {
  // The size is tested first, so the bytes after it are there to read. Only the lowest byte of the
  // version is compared, with 46 and 47 accepted.
  return data.size() >= kBSPHeaderSize && memcmp(data.data(), "IBSP", 4) == 0 && (data[4] == 46 || data[4] == 47);
}

BSPLoadResult LoadIBSPLevel(std::span<const uint8_t> data, BSPShaderTable& shaders, const BSPLevelServices& services,
                            BSPLevelData& level) {
  // Cleared before any test, so every failure leaves an empty level and not the previous one. The
  // work goes into parsed, which is moved over only at the end.
  level = BSPLevelData{};
  if (!IsIBSPLevel(data)) return BSPLoadResult::kNotIBSP;
  Lumps lumps{data, {}};
  BSPLevelData parsed;
  memcpy(parsed.header.data(), data.data(), kBSPHeaderSize);
  // The order matters: each step relies on what the one before it has checked, and the first
  // failure stops the rest.
  if (!lumps.Read() || !ReadRecords(lumps, parsed) || !ReadFaces(lumps, parsed)) return BSPLoadResult::kDamaged;
  const std::optional<std::vector<PatchPlan>> plans = PlanPatches(lumps, parsed);
  if (!plans) return BSPLoadResult::kDamaged;
  for (size_t i = 0; i < parsed.faces.size(); ++i)
    if ((*plans)[i].built) parsed.faces[i].patch = BuildPatch(lumps, lumps.Record(kFaces, kFaceSize, i), (*plans)[i], parsed);

  // The level is sound: now its lightmaps, shaders and textures are made.
  ResetBSPShaderLoadState(shaders);
  const size_t lightmapCount = parsed.lightmaps.size() / kBSPLightmapBytes;
  // Lightmaps keep -1 when there is no upload service, and the faces using them then get -1 too.
  parsed.lightmapNumbers.resize(lightmapCount, -1);
  for (size_t i = 0; i < lightmapCount; ++i) {
    const std::span<uint8_t> rgb(parsed.lightmaps.data() + i * kBSPLightmapBytes, kBSPLightmapBytes);
    BrightenLightmap(rgb);
    if (services.uploadLightmap) parsed.lightmapNumbers[i] = services.uploadLightmap(rgb);
  }
  auto loadTexture = [&](std::string_view name) { return services.loadTexture ? services.loadTexture(name) : -1; };
  for (size_t i = 0; i < parsed.faces.size(); ++i) {
    BSPFaceData& face = parsed.faces[i];
    // Replaces the file's lightmap index by the number the upload returned, so it has to come
    // after the upload loop and run once per face.
    if (face.lightmap >= 0) face.lightmap = parsed.lightmapNumbers[static_cast<size_t>(face.lightmap)];
    const std::string& name = parsed.textures[static_cast<size_t>(I32(lumps.Record(kFaces, kFaceSize, i)))].name;
    const int32_t s = FindBSPShader(shaders, name);
    if (s < 0) {
      face.groupKey = loadTexture(name);
      continue;
    }
    face.shader = s;
    // Shader keys start at -2, below the -1 of a face whose texture did not load: shader 0 gives
    // -2 and shader 3 gives -5. Drawn from the highest key down, textured faces therefore come
    // before shader faces, and those follow in table order.
    face.groupKey = -(s + 2);
    BSPShaderData& shader = shaders.shaders[static_cast<size_t>(s)];
    // Many faces can share a shader; the mark set below makes its textures load once per level
    // load.
    if (shader.prepared) continue;
    // Called before the textures are loaded; afterwards only frames whose number is still -1 are
    // loaded.
    if (services.shaderPrepared) services.shaderPrepared(shader);
    for (BSPShaderStageData& stage : shader.stages)
      for (size_t f = 0; f < stage.frameCount; ++f)
        if (!IsBuiltInTextureName(stage.textureNames[f]) && stage.textureNumbers[f] == -1)
          stage.textureNumbers[f] = loadTexture(stage.textureNames[f]);
    shader.prepared = 1;
  }

  // Draw groups: faces by group key, in file order within a key.
  std::vector<int32_t> order(parsed.faces.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    return parsed.faces[static_cast<size_t>(a)].groupKey < parsed.faces[static_cast<size_t>(b)].groupKey;
  });
  for (int32_t index : order) {
    const int32_t key = parsed.faces[static_cast<size_t>(index)].groupKey;
    // Comparing with the last group is enough, because sorting has put equal keys side by side.
    if (parsed.groups.empty() || parsed.groups.back().key != key) parsed.groups.push_back({key, {}});
    parsed.groups.back().faces.push_back(index);
  }
  BuildBSPCollisionTree(parsed);
  level = std::move(parsed);
  return BSPLoadResult::kLoaded;
}

}  // namespace engine
