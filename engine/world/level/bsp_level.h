// BSP levels in the published "IBSP" format (versions 46 and 47) read into
// the arrays the level drawing and collision work on.
//
// Nothing of a level file is trusted: every lump must lie inside the file
// and hold whole records, and every index a record holds (planes and
// children of nodes, faces and brushes of leaves, clusters against the
// visibility rows, textures, vertices and mesh vertices of faces, patch
// grids, model and brush ranges) must name an element of its array. A level
// that fails any check is refused whole, before any texture or lightmap is
// made for it. Mesh vertices and patch indices are kept at 32 bits; polygon
// faces keep their mesh-vertex triangles as mesh faces do.
//
// Many records may name one shared run, so what a level costs is bounded by
// its own size: its leaves may name at most 4 leaf faces per entry of the
// leaf-face lump, its faces at most 4 vertices per vertex of the vertex
// lump and, through their triangles, at most 8 indices per vertex. Patches
// are bounded by what the file can mean: a patch's grid keeps to 16-bit
// indices (at most kBSPPatchVertexLimit vertices), and the level's patches
// tessellate to at most kBSPPatchTrianglesPerControlPoint triangles per
// control point of all its patch faces (and kBSPLevelPatchVertexLimit
// vertices). A level that names or makes more is
// refused before anything of it is tessellated. The index data drawn and
// swept is so at most 8 indices per level vertex and 3 x 16 per control
// point.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/world/level/shader_script.h"

namespace engine {

inline constexpr size_t kBSPHeaderSize = 144;
inline constexpr int kBSPLumpCount = 17;
// Engine units per level unit; the engine's x, y, z are the level's x, z, y.
inline constexpr float kBSPUnitScale = 0.029f;
inline constexpr float kBSPInverseUnitScale = 34.48276f;
inline constexpr size_t kBSPLightmapSide = 128;
inline constexpr size_t kBSPLightmapBytes = kBSPLightmapSide * kBSPLightmapSide * 3;
// A patch grid of more vertices than 16-bit indices reach, patches of more
// triangles than this per control point all together, or of more vertices
// than the last all together, make a level that is refused. (The levels of
// the games made for the format tessellate to under 2 triangles per control
// point, and to a few thousand patch vertices.)
inline constexpr size_t kBSPPatchVertexLimit = 65536;
inline constexpr size_t kBSPPatchTrianglesPerControlPoint = 16;
inline constexpr size_t kBSPLevelPatchVertexLimit = size_t{1} << 22;

inline constexpr size_t kBSPLeafFaceReferencesPerEntry = 4;
inline constexpr size_t kBSPVertexReferencesPerVertex = 4;
inline constexpr size_t kBSPIndicesPerVertex = 8;

enum BSPFaceType : int32_t { kBSPPolygon = 1, kBSPPatch = 2, kBSPMesh = 3, kBSPBillboard = 4 };

// The runtime vertex (position, normal, diffuse, two texture coordinate sets).
struct BSPVertexData {
  float x = 0, y = 0, z = 0;
  float nx = 0, ny = 0, nz = 0;
  uint32_t diffuse = 0;  // A, R, G, B from the high byte down
  float u = 0, v = 0;
  float lu = 0, lv = 0;
};
static_assert(sizeof(BSPVertexData) == 44);

struct BSPFaceData {
  int32_t type = 0;
  int32_t firstVertex = 0, vertexCount = 0;
  int32_t firstIndex = 0, indexCount = 0;  // polygons and meshes: their triangles
  int32_t groupKey = -1;
  int32_t shader = -1;
  int32_t lightmap = -1;
  int32_t patch = -1;
  float planeDistance = 0;  // level units
  float normal[3] = {0, 0, 0};
  float origin[3] = {0, 0, 0};
  // Patches: their bounds (level units), kept in the face's lightmap-vector fields.
  float boundsMin[3] = {0, 0, 0}, boundsMax[3] = {0, 0, 0};
};

// A box in engine units; empty (min above max) for no points.
struct BSPBoxData {
  float min[3] = {1, 1, 1}, max[3] = {0, 0, 0};
};

struct BSPPatchData {
  std::vector<BSPVertexData> vertices;
  std::vector<uint32_t> indices;
};

// The triangles a sweep can be stopped by (those of polygons and built
// patches), for the collision: triangles in the order the sweep tests them
// (face by face, each face's in index order), and a tree of boxes over them
// whose leaves hold runs of at most kBSPCollisionLeafTriangles triangles
// that lie near each other; every face's, also those of brush models, which
// hang in leaves outside the tree of node 0. Nodes are in pre-order: a node with a count is
// a leaf of triangles order[first .. first + count) (ascending), any other
// holds the node after it and node second. A triangle with a corner that
// is not a number is left out: it stops nothing.
inline constexpr uint32_t kBSPCollisionLeafTriangles = 32;
struct BSPCollisionTriangle {
  int32_t face = 0;
  uint32_t first = 0;  // its first corner's place in the face's indices
};
struct BSPCollisionNode {
  BSPBoxData box;
  uint32_t first = 0, count = 0;
  uint32_t second = 0;
};
struct BSPCollisionTree {
  std::vector<BSPCollisionTriangle> triangles;
  std::vector<uint32_t> order;
  std::vector<BSPCollisionNode> nodes;
  size_t faces = 0;  // the level's face count when it was made
};

struct BSPFaceGroupData {
  int32_t key = 0;
  std::vector<int32_t> faces;
};

struct BSPTextureLumpData {
  std::string name;
  int32_t flags = 0, contents = 0;
};
struct BSPPlaneData {
  float normal[3] = {0, 0, 0};
  float distance = 0;
};
struct BSPNodeData {
  int32_t plane = 0;
  int32_t children[2] = {0, 0};  // >= 0 a node, < 0 the leaf -(child + 1)
  int32_t mins[3] = {0, 0, 0}, maxs[3] = {0, 0, 0};
};
struct BSPLeafData {
  int32_t cluster = -1;  // negative: outside the visibility data
  int32_t area = 0;
  int32_t mins[3] = {0, 0, 0}, maxs[3] = {0, 0, 0};
  int32_t firstLeafFace = 0, leafFaceCount = 0;
  int32_t firstLeafBrush = 0, leafBrushCount = 0;
};
struct BSPBrushData {
  int32_t firstSide = 0, sideCount = 0, texture = 0;
};
struct BSPBrushSideData {
  int32_t plane = 0, texture = 0;
};
struct BSPModelData {
  float mins[3] = {0, 0, 0}, maxs[3] = {0, 0, 0};
  int32_t firstFace = 0, faceCount = 0, firstBrush = 0, brushCount = 0;
};

struct BSPLevelData {
  std::array<uint8_t, kBSPHeaderSize> header{};
  std::string entities;
  std::vector<BSPTextureLumpData> textures;
  std::vector<BSPPlaneData> planes;
  std::vector<BSPNodeData> nodes;
  std::vector<BSPLeafData> leafs;
  std::vector<int32_t> leafFaces;
  std::vector<int32_t> leafBrushes;
  std::vector<BSPModelData> models;
  std::vector<BSPBrushData> brushes;
  std::vector<BSPBrushSideData> brushSides;
  std::vector<uint32_t> indices;  // the mesh-vertex lump, full width
  // Brightened lightmaps, 128 x 128 RGB each, kept so that they can be made
  // again after a device reset.
  std::vector<uint8_t> lightmaps;
  std::vector<int32_t> lightmapNumbers;  // per lightmap: its number in the texture table
  bool hasVisibility = false;
  int32_t clusterCount = 0, clusterRowBytes = 0;
  std::vector<uint8_t> visibility;  // clusterCount rows of clusterRowBytes

  std::vector<BSPVertexData> vertices;
  std::vector<BSPFaceData> faces;
  std::vector<BSPPatchData> patches;
  std::vector<BSPFaceGroupData> groups;
  // Made with the level; a level without one (or one made for other
  // faces) is swept over every triangle.
  BSPCollisionTree collision;
};

// What a load makes outside the level: textures by name (their number, or -1
// when none is found), lightmaps (128 x 128 RGB; their number or -1), and
// the note of each shader a face uses for the first time in the load.
struct BSPLevelServices {
  std::function<int32_t(std::string_view name)> loadTexture;
  std::function<int32_t(std::span<const uint8_t> rgb)> uploadLightmap;
  std::function<void(const BSPShaderData& shader)> shaderPrepared;
};

enum class BSPLoadResult : uint8_t {
  kLoaded,
  kNotIBSP,  // no "IBSP" magic, or a version other than 46 and 47
  kDamaged,  // a lump, count, offset or index that does not fit
};

// True when the data starts as a level file does: "IBSP", version 46 or 47.
bool IsIBSPLevel(std::span<const uint8_t> data);

// Reads a whole level file into level (emptied first; left empty unless
// kLoaded). The shader table's per-load state is reset and the faces' shaders
// prepared only for a level that passed every check.
BSPLoadResult LoadIBSPLevel(std::span<const uint8_t> data, BSPShaderTable& shaders, const BSPLevelServices& services,
                            BSPLevelData& level);

// Whether the face has triangles that can stop a sweep (polygons of at
// least one triangle, built patches; a polygon's shader may still let it be
// passed), how many, and corner k (0..2) of the one whose corners start at
// first (3 x its number) in the face's indices.
bool HasBSPCollisionTriangles(const BSPFaceData& face);
uint32_t BSPCollisionTriangleCount(const BSPLevelData& level, const BSPFaceData& face);
inline const BSPVertexData& BSPCollisionCorner(const BSPLevelData& level, const BSPFaceData& face, uint32_t first,
                                               int k) {
  if (face.type == kBSPPatch) {
    const BSPPatchData& patch = level.patches[static_cast<size_t>(face.patch)];
    return patch.vertices[patch.indices[size_t{first} + static_cast<size_t>(k)]];
  }
  return level.vertices[static_cast<size_t>(face.firstVertex) +
                        level.indices[static_cast<size_t>(face.firstIndex) + first + static_cast<size_t>(k)]];
}

// Makes level.collision from the level's faces, vertices and patches
// (LoadIBSPLevel does).
void BuildBSPCollisionTree(BSPLevelData& level);

// Each component times 2.5, the pixel scaled down as a whole where its
// brightest component would pass 255.
void BrightenLightmap(std::span<uint8_t> rgb);

// The subdivision level of a quadratic curve (level units).
int BSPCurveLevel(const float p0[3], const float p1[3], const float p2[3]);

}  // namespace engine
