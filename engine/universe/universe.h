// The static world of the 3D objects: meshes copied out of objects into world
// space, the root box cut into 100-unit cubes (areas), free areas merged into
// boxes (nodes) joined by openings (portals), the per-frame portal walk that
// draws the reached nodes and hides dynamic objects outside them, ray casts and
// ellipsoid slides against its geometry, a ring of decal quads, stencil shadow
// lights, and its file of nodes, portals and areas (.zwl) beside a model file.
//
// The 3D object module holds at most one CUniverse; everything here acts on
// the instance it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/core/core_data.h"
#include "engine/model/object_data.h"
#include "platform/gfxutil/maths.h"

namespace engine::universe {

using model::FrameData;
using model::Matrix;
using model::MeshData;
using model::ObjectData;
using platform::gfx::Vector3;
using platform::gfxutil::operator+;
using platform::gfxutil::operator-;
using platform::gfxutil::operator*;

// Cubes of the root box are this many units wide.
inline constexpr int32_t kCellSize = 100;
// The portal walk narrows at most this many frustum plane sets below the
// camera's own; deeper it stops.
inline constexpr int32_t kMaxPortalDepth = 19;
inline constexpr int32_t kPortalPathLength = 20;
// Collision triangles are stored divided by these (the slide's space).
inline const Vector3 kSlideRadii{10.0f, 30.0f, 10.0f};
inline constexpr int32_t kDecalQuads = 10922;
inline constexpr int32_t kMaxShadowLights = 256;
// The most cells a root box may be cut into.
inline constexpr int64_t kMaxCells = int64_t{1} << 25;
// The most decal frames the pool's 32-bit frame numbers can name.
inline constexpr int64_t kMaxDecalFrames = int64_t{INT32_MAX} + 1;

struct UniverseBoxVertex {
  Vector3 position, normal;
  uint32_t colour = 0;
  float u = 0, v = 0;
};

// One face of an area's box (faces: 0 low z, 1 high z, 2 high y, 3 low y,
// 4 high x, 5 low x).
struct UniverseFaceData {
  UniverseBoxVertex corner[4];
  MeshData* wallMesh = nullptr;  // not owned
  uint8_t open = 0;
  uint8_t shown = 0;
  int32_t wallKind = 0;  // 0 none, 1 partial, 2 solid
};

// A collision triangle, its corners in the slide's space (world / (10, 30,
// 10)), and the hit value of its mesh.
struct UniverseTriangleData {
  Vector3 corner[3];
  int32_t id = 0;
};

struct UniverseAreaData {
  std::vector<MeshData*> meshes;  // not owned
  // Openings a BSP tree of the area's first mesh found (FindAreaPortalsByBSP):
  // how many four-cornered ones there were, and those within the mesh.
  int32_t portalFaceCount = 0;
  std::vector<UniverseFaceData> portalFaces;
  int32_t vertexTotal = 0;
  UniverseFaceData faces[6];
  uint8_t assigned = 0;
  Vector3 centre, halfSize;
  UniverseAreaData* neighbour[6] = {};
  // The collision triangles reachable from the area: a copy of each (what
  // the universe file stores) and its place in the universe's
  // collisionTriangles, where every triangle is once.
  std::vector<UniverseTriangleData> triangles;
  std::vector<int32_t> triangleRefs;
  Vector3 triangleLow, triangleHigh;  // world units
  int32_t cellIndex = 0;
  uint32_t boxColour = 0;
};

// A list entry of a node: the mesh it holds may be replaced by a merged one,
// and the cells of borrowed lists refer to cells of other nodes.
struct MeshCell {
  MeshData* mesh = nullptr;
  // The place of the mesh in the universe's ownedMeshes, -1 for a mesh the
  // universe does not own there (a loaded one).
  int64_t owned = -1;
};

struct UniversePortalData {
  int32_t target = 0;
  int32_t direction = 0;  // 0 +z, 1 -z, 2 +y, 3 -y, 4 -x, 5 +x
  int32_t kind = 0;
  Vector3 low, high, centre, halfSize;
  Vector3 corner[4];
  std::unique_ptr<UniverseAreaData> box;  // made for the debug display
};

struct UniverseNodeData {
  Vector3 low, high, centre;
  std::vector<MeshCell*> own, shared, borrowed;  // borrowed cells may be null
  std::vector<std::unique_ptr<UniversePortalData>> portals;
  std::vector<UniverseAreaData*> areas;  // not owned
  std::unique_ptr<UniverseAreaData> box;
  uint8_t visited = 0;
};

struct UniverseMeshQueueEntry {
  FrameData* frame = nullptr;
  ObjectData* object = nullptr;
  int32_t objectNumber = 0;
  int32_t shapeKind = 0;
  int32_t shadowMode = 0;
};

struct UniverseShadowCasterData {
  Matrix matrix = platform::gfxutil::MatrixIdentity();
  MeshData* mesh = nullptr;
};

struct UniverseShadowLightData {
  Vector3 position;
  float range = 0;
  std::vector<UniverseShadowCasterData*> casters;
  std::vector<MeshData*> shadowMeshes;  // owned
};

// The details of the last ray hit a record was asked for.
struct UniverseRayHit {
  int32_t vertex[3] = {};
  Vector3 corner[3];
  Vector3 hitPoint;
  Vector3 normal;      // of the triangle's first vertex
  Vector3 halfway;     // normalise(normal + direction) x distance / 2
  int32_t hitValue = 0;
};

// What one slide looked at: the cells of the root box its swept box covers,
// the triangle entries of their areas, and the triangles it gathered.
struct UniverseSlideWork {
  int64_t cells = 0;
  int64_t entries = 0;
  int64_t gathered = 0;
};

struct CUniverse {
  std::unique_ptr<UniverseAreaData> root;
  std::vector<UniverseAreaData> areas;  // never resized once built or read
  std::vector<UniverseAreaData*> cells;
  std::vector<uint8_t> drawn;
  uint8_t debug = 0, wireframe = 0, rootCreated = 0, spare = 0, built = 0, rayShown = 0;
  Vector3 rayStart, rayEnd;
  Vector3 boundsHigh{-1000000, -1000000, -1000000}, boundsLow{1000000, 1000000, 1000000};
  Vector3 areaCentroid;
  int32_t cellCount[3] = {};   // x, y, z
  int32_t cellOffset[3] = {};  // x, y, z
  Vector3 eye;                 // the position the portal walk sees from
  std::vector<UniverseMeshQueueEntry> queue;
  std::vector<MeshData*> staticMeshes;  // owned
  std::vector<int32_t> shapeKinds;
  std::vector<MeshData*> secondMeshes;  // owned, may be null
  // Each object once, in no particular order; dynamicIndex gives an
  // object's place in the list, so that adding and removing one cost the
  // same however many there are.
  std::vector<ObjectData*> dynamicObjects;
  std::unordered_map<const ObjectData*, size_t> dynamicIndex;
  uint32_t boxColour = 0;
  // Decal pool.
  MeshData* decalPool = nullptr;  // owned
  int32_t decalNext = 0;
  int32_t decalDrawn = 0;
  int32_t decalLastFrame = 0;
  int32_t decalAcross = 1;
  float decalAcrossStep = 1, decalDownStep = 1;
  // Shadows.
  std::vector<std::unique_ptr<UniverseShadowCasterData>> casters;
  std::vector<std::unique_ptr<UniverseShadowLightData>> shadowLights;
  uint32_t frameCounter = 0;
  int32_t path[kPortalPathLength] = {};
  // The portal walk of the last pass: a byte per node, set while the node
  // is on the path being walked (the walk never enters such a node), and
  // the number of doors it went through.
  std::vector<uint8_t> onPath;
  int64_t walkSteps = 0;
  std::vector<std::unique_ptr<UniverseNodeData>> nodes;
  std::vector<std::unique_ptr<MeshCell>> cellPool;  // owns every MeshCell
  std::vector<std::vector<platform::gfxutil::Plane>> lightFrustums;
  std::vector<MeshData*> boxSearch;
  // The meshes of a loaded or saved universe; while empty the universe works
  // by areas, otherwise by nodes.
  std::vector<MeshData*> loadedMeshes;
  // The meshes read from a model file: static meshes whose images are the
  // universe's, released with it.
  std::vector<MeshData*> fileMeshes;
  // The node meshes a save merged out of the static meshes, freed by the
  // next save or build and with the universe.
  std::vector<MeshData*> ownedMeshes;
  // Every collision triangle once (IndexUniverseTriangles); each is listed
  // by every area whose box its box touches.
  std::vector<UniverseTriangleData> collisionTriangles;
  // The slide that last gathered each triangle, so that a slide takes a
  // triangle listed by several of its areas once.
  std::vector<uint32_t> triangleStamps;
  uint32_t slideStamp = 0;
  // The areas of a loaded file by their cells' slots (the cell table is not
  // rebuilt after a load), and those that have no cell to stand in (off the
  // 100-unit grid, or two in one cell): every slide looks at them too.
  std::unordered_map<int64_t, UniverseAreaData*> loadedCells;
  std::vector<UniverseAreaData*> looseAreas;
  // Collision triangles gathered by the last slide: nine floats each.
  std::vector<float> triangleFloats;
  std::vector<int32_t> triangleIds;
  // The work of the last slide, counted where it is done.
  UniverseSlideWork slideWork;
  // Statistics.
  int32_t cameraNodeCount1 = 0, cameraNodeCount2 = 0;
  int32_t slideTriangleTotal = 0, slideCallCount = 0;
  // Kept beside the instance by the object module in the original design;
  // kept here so that a second universe starts with its own.
  int32_t cameraNode = 0;  // index + 1 of the node holding the camera; 0 none
  int32_t nodeCount = 0;
  MeshData* lastHitMesh = nullptr;
  UniverseRayHit lastRay;

  CUniverse() = default;
  CUniverse(const CUniverse&) = delete;
  CUniverse& operator=(const CUniverse&) = delete;
  ~CUniverse();
};

bool CreateUniverseRootArea(CUniverse* u, float hx, float hy, float hz);
// Whether the universe file's 32-bit integers hold the root: each half-size
// truncated to a whole unit from 0 to INT32_MAX, and the cells of 100 units
// it is cut into (2 x half-size / 100 per axis) counted in 32 bits.
bool RootFitsFile(const Vector3& halfSize);
// Frees a mesh of the universe: out of the object manager's buffers, and
// out of every query result that names it (the last hit mesh, the box
// search), so that nothing reads it afterwards.
void FreeUniverseMesh(CUniverse* u, MeshData* mesh);

// ---- Meshes and areas ----------------------------------------------------------------
bool AddObjectToUniverse(CUniverse* u, ObjectData* object, int32_t objectNumber, int32_t shapeKind, int32_t hitValue,
                         int32_t shadowMode, int32_t wallMode);
bool AddLimbToUniverse(CUniverse* u, ObjectData* object, int32_t objectNumber, int32_t limb, int32_t shapeKind,
                       int32_t hitValue, int32_t shadowMode, int32_t wallMode);
bool ProcessUniverseMeshQueue(CUniverse* u);
void AddUniverseShadowCaster(CUniverse* u, MeshData* mesh, const Matrix* matrix);
// Empties what an earlier build, save or load made, then builds areas,
// nodes and portals from every static mesh. False (the universe as it was)
// for a root the universe file cannot hold or too many cells.
bool BuildUniverse(CUniverse* u);
// Back to the static meshes alone: areas, nodes, portals and the node meshes
// a save merged go, and the universe works by areas again.
void ClearUniverseBuild(CUniverse* u);
// Frees the node meshes a save merged (FreeUniverseMesh), and empties the
// last box query's result.
void FreeUniverseNodeMeshes(CUniverse* u);
void PrepareUniverseMeshKinds(CUniverse* u);
void ComputeUniverseBounds(CUniverse* u);
int32_t BuildUniverseAreas(CUniverse* u, bool counting);
void AssignMeshesToAreas(CUniverse* u);
void LinkUniverseAreaNeighbours(CUniverse* u);
void BuildAreaBoxFaces(CUniverse* u, UniverseAreaData* area, bool shown, uint32_t colour);
void AssignAreaWallMeshes(UniverseAreaData* area);
// The openings of the area's first mesh (unless transparent) from a BSP tree
// of its triangles and the tree's portals; nothing builds with it yet.
void FindAreaPortalsByBSP(UniverseAreaData* area);
void ComputeAreaScaledExtents(CUniverse* u);
// Puts every collision triangle once into collisionTriangles: those the
// areas list (as a file gives them), and the extra ones (a build's), which
// are listed by every area whose box their box touches. A loaded universe
// first finds its areas' cells from their centres (loadedCells). Run by the
// build and after a load.
void IndexUniverseTriangles(CUniverse* u, const std::vector<UniverseTriangleData>& extra);
// The world box of a collision triangle (its corners back in world units).
void UniverseTriangleBox(const UniverseTriangleData& t, Vector3* low, Vector3* high);
// The cells of the root box (slots along x, y, z, inclusive) that the box
// from low to high covers; false when it covers none or is not finite.
struct UniverseCellRange {
  int32_t low[3] = {}, high[3] = {};
};
bool CellRangeOfBox(const CUniverse* u, const Vector3& low, const Vector3& high, UniverseCellRange* range);
// The area of the cell at those slots; null when there is none.
UniverseAreaData* AreaOfCell(const CUniverse* u, int32_t x, int32_t y, int32_t z);
// Calls visit for every area whose box touches the box from low to high
// (inclusive): the areas of the cells the box covers, then the loose ones;
// or, where the box covers more cells than there are areas, every area in
// turn. The number of cells (or areas) looked at.
template <typename Visit>
int64_t ForEachAreaInBox(CUniverse* u, const Vector3& low, const Vector3& high, Visit visit) {
  int64_t cells = 0;
  const auto touches = [&](const UniverseAreaData* a) {
    const Vector3 l = a->centre - a->halfSize, h = a->centre + a->halfSize;
    return l.x <= high.x && h.x >= low.x && l.y <= high.y && h.y >= low.y && l.z <= high.z && h.z >= low.z;
  };
  UniverseCellRange r;
  const bool covers = CellRangeOfBox(u, low, high, &r);
  if (covers && int64_t{r.high[0] - r.low[0] + 1} * (r.high[1] - r.low[1] + 1) * (r.high[2] - r.low[2] + 1) >
                    static_cast<int64_t>(u->areas.size())) {
    for (UniverseAreaData& a : u->areas)
      if (touches(&a)) visit(&a);
    return static_cast<int64_t>(u->areas.size());
  }
  if (covers) {
    for (int32_t z = r.low[2]; z <= r.high[2]; ++z)
      for (int32_t y = r.low[1]; y <= r.high[1]; ++y)
        for (int32_t x = r.low[0]; x <= r.high[0]; ++x) {
          ++cells;
          if (UniverseAreaData* a = AreaOfCell(u, x, y, z); a != nullptr && touches(a)) visit(a);
        }
  }
  for (UniverseAreaData* a : u->looseAreas)
    if (touches(a)) visit(a);
  return cells;
}
// Drops from the loaded meshes every pair of facing wall quads at the same
// place (a wall two rooms were built against, seen from neither): each quad
// two triangles of one mesh forming an axis-aligned rectangle facing along x
// or z, at least twice as wide as high. Nothing builds with it yet.
void RemoveFacingQuadPairs(CUniverse* u);
bool MeshTexturesMatch(const MeshData* a, const MeshData* b);
void CopyMeshRenderSettings(const MeshData* from, MeshData* to);
// Every universe mesh naming the effect lets go of it: a universe mesh
// shares the effect of the object mesh it was copied from, which may go first.
void ClearUniverseOfEffect(CUniverse* u, const model::cSpecialEffect* effect);
// Every universe mesh stage (and material group) showing the texture shows
// the other one instead (null: none). Universe meshes copy the texture
// pointers of the object meshes they were made from and hold no reference:
// whatever clears or moves the objects' references to an image's texture
// does the same here.
void MoveUniverseTextureRef(CUniverse* u, const platform::gfx::Texture* from, platform::gfx::Texture* to);
bool UniverseNoOperation(int32_t);

// ---- Nodes and portals ----------------------------------------------------------------
bool BuildUniverseNodes(CUniverse* u);
bool BuildUniversePortals(CUniverse* u);
void SortMeshesIntoNodes(CUniverse* u);
void RegisterUniverseNodeMeshes(CUniverse* u);
bool IsCellFaceOpen(const CUniverse* u, int32_t face, int32_t x, int32_t y, int32_t z, int32_t* kind);
void MakePortalBox(CUniverse* u, UniversePortalData* portal);

// ---- Visibility and drawing --------------------------------------------------------------
// One pass for the camera at eye: the walk through the portals, the reached
// nodes' meshes drawn, dynamic objects shown or hidden, the decals and the
// debug display. False without a root.
bool UpdateUniverseVisibility(CUniverse* u, const Vector3& eye);
bool WalkUniversePortals(CUniverse* u, UniverseNodeData* previous, int32_t depth, UniverseNodeData* node);
bool DrawUniverseNode(CUniverse* u, int32_t depth, UniverseNodeData* node);
bool AddDynamicObjectToUniverse(CUniverse* u, ObjectData* object);
bool RemoveDynamicObjectFromUniverse(CUniverse* u, ObjectData* object);
bool IsBoxVisibleFromLightNode(CUniverse* u, int32_t node, const Vector3& light, const Vector3& centre,
                               const Vector3& halfSize);
bool PortalFacesAway(int32_t direction, const Vector3& centre, const Vector3& eye);
bool BoxesOverlap(const Vector3& lowA, const Vector3& highA, const Vector3& lowB, const Vector3& highB);
Vector3 PortalNormal(int32_t direction);

// ---- Rays, slides and queries ------------------------------------------------------------
// The outcome of a slide, in world units.
struct SlideResult {
  uint8_t contact = 0;
  Vector3 finalPosition, movement;
  int32_t gatheredCount = 0;
  int32_t hitValue = 0;
  uint8_t hitValueValid = 0;
  uint8_t floor = 0;
};

// 0 without a hit within the segment, else the distance (at least 1). With a
// hit *hit (when given) holds its details, also when it lies beyond the end.
int32_t RayCastUniverse(CUniverse* u, const Vector3& start, const Vector3& end, bool* hit);
bool IntersectUniverseMesh(CUniverse* u, MeshData* mesh, const Vector3& start, const Vector3& end, float* best,
                           bool record);
// Slides the (10, 30 x heightFactor, 10) ellipsoid from start towards end
// through the triangles of the box it sweeps between them (each once, from
// the areas of the cells the box covers; slideWork counts the work). True
// on contact; *result gets the gathered count, and with a contact the final
// position, movement, hit value and floor flag. A slide that meets nothing
// reports no contact.
bool SlideAgainstUniverse(CUniverse* u, const Vector3& start, const Vector3& end, float heightFactor,
                          SlideResult* result);
void CollectUniverseMeshes(const CUniverse* u, std::vector<MeshData*>* list);
void CollectUniverseAreaMeshes(const CUniverse* u, std::vector<MeshData*>* list);
void CollectUniverseMeshesInBox(CUniverse* u, const Vector3& a, const Vector3& b);
bool IsSegmentBlockedByMesh(const MeshData* mesh, const Vector3& from, const Vector3& to);

// ---- Files ----------------------------------------------------------------------------------
// The error the load reports when the model file or the universe file is
// missing, damaged or truncated; a save also refuses names whose files exist.
enum class UniverseFileError { kNone, kName, kModel, kUniverseFile, kExists };
// Loads into the empty universe; on any error the universe is left without a
// root and the caller keeps its old one.
UniverseFileError LoadUniverse(CUniverse* u, const char* modelFile, int32_t imageDivisor);
// Writes the model file and the universe file together, or neither; kExists
// (nothing written) when either is there already.
UniverseFileError SaveUniverse(CUniverse* u, const char* modelFile);
// The universe file's bytes and their reading: false (u untouched) when the
// bytes are not a whole valid file for meshCount loaded meshes.
std::vector<uint8_t> WriteUniverseBytes(const CUniverse* u);
bool ReadUniverseBytes(CUniverse* u, const uint8_t* data, size_t size);
// The model file name with ".zwl" in place of its last four characters;
// empty for names under four or of 256 and more characters.
bool UniverseFileName(const char* modelFile, char* out, size_t outSize);

// ---- Decals and shadow lights ------------------------------------------------------------------
void MakeUniverseDecals(CUniverse* u, int32_t image, int32_t across, int32_t down);
// At the hit point of the last ray, facing along its normal; angles (degrees)
// turn a view from the origin toward the normal.
void AddUniverseDecal(CUniverse* u, float size, int32_t frame, const Vector3& hitPoint, const Vector3& normal,
                      const Vector3& angles);
void SetUniverseShadowLight(CUniverse* u, int32_t number, float x, float y, float z, float range, bool rebuild);
bool DrawUniverseShadows(CUniverse* u);

}  // namespace engine::universe
