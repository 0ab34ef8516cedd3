// The lightmapper's records and steps, for its own files and its tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/model/object_data.h"
#include "engine/world/lightmap/lightmap_texels.h"
#include "platform/gfxutil/maths.h"

namespace engine::lightmap {

using model::FrameData;
using model::MeshData;
using model::ObjectData;
using platform::gfx::Vector3;
using platform::gfxutil::Plane;

// Pages are square, this many texels a side.
inline constexpr int32_t kPageSize = 512;

// A mesh to light, with the object whose limb it is (null for the static
// world's meshes). A mesh leaves the list as it is destroyed; its frame is
// looked up when it is lit.
struct LightMapMeshData {
  MeshData* mesh = nullptr;
  ObjectData* object = nullptr;
};

// What lighting one triangle works with.
struct LightMapTriangleWork {
  LightMapVertex* vertices = nullptr;  // the triangle's three
  std::vector<Vector3> texelPositions;
  Vector3 planePoint, normal;
  float planeD = 0;
  int32_t axis = 3;  // the normal's largest component: 1 x, 2 y, 3 z
  float lowU = 0, lowV = 0, highU = 0, highV = 0;
  Vector3 origin, edgeU, edgeV;
  // The planar coordinates have no extent along an axis (a triangle without
  // area): the block takes one colour.
  bool flat = false;
  std::vector<uint32_t> texels;  // size x size, row by row
};

struct LightMapBlockData {
  int32_t x = 0, y = 0, width = 0, bottom = 0;
};

// A mesh attached to the open page, with the stages it had, so that a page
// that cannot be written leaves no mesh pointing at it.
struct AttachedMeshData {
  MeshData* mesh = nullptr;
  ObjectData* object = nullptr;
  std::vector<std::unique_ptr<model::TextureStageData>> stages;
};

struct LightMapPageData {
  std::vector<uint32_t> blockStore;  // capacity blocks of width x height texels
  int32_t blocksUsed = 0;
  int32_t pageSize = kPageSize;
  int32_t blockWidth = 0, blockHeight = 0;
  std::vector<LightMapBlockData> blocks;
  // The used blocks by a hash of their stored texels, each list in block
  // order, so that a match is found without comparing every block.
  std::unordered_map<uint64_t, std::vector<int32_t>> blockIndex;
  MeshData* mesh = nullptr;
  std::vector<LightMapVertex> vertexCopy;
  // The page's texels as they are packed (the working picture).
  std::vector<uint32_t> pixels;
  // What meshes draw: the page as DXT1 stores it. The device keeps no block
  // compressed formats, so it holds the decompressed DXT1 texels.
  platform::gfx::Texture* finalTexture = nullptr;
  std::string fileName;
  std::string folder;
  std::vector<AttachedMeshData> attached;
};

// A page of the build on its way to its file: the pages of one build are put
// in place together when the build ends, or none of them.
struct PendingLightMapPage {
  std::string path;
  std::vector<uint8_t> dds;
  std::vector<AttachedMeshData> attached;
};

// The one lightmapper.
struct CLightMapper {
  std::vector<LightMapLightData> lights;
  std::vector<LightMapMeshData> meshes;
  // The lights of the current mesh; the frustum copies they point at.
  std::vector<MeshLightData> meshLights;
  std::vector<std::vector<Plane>> frustumCopies;
  int32_t texelWidth = 4, texelHeight = 4;
  int32_t quality = 0;
  std::string folder;
  int32_t pageCounter = 0;
  std::unique_ptr<LightMapPageData> page;
  // The build's pages that are done, not yet in their files.
  std::vector<PendingLightMapPage> pendingPages;
  int32_t triangleCount = 0;
  std::vector<std::vector<uint32_t>> triangleBlocks;
  std::vector<uint8_t> triangleShadows;
  // Threads that light triangles: 0 every core.
  int32_t threads = 0;
  // The error that stopped the last build (0 none).
  int32_t buildError = 0;
};

CLightMapper& LightMapper();
// Adds the mesh to the ones to light, unless it is there already.
void AddLightMapMesh(CLightMapper& m, MeshData* mesh, ObjectData* object);
// The same for each of many meshes, in their order, the list searched once.
void AddLightMapMeshes(CLightMapper& m, const std::vector<MeshData*>& meshes, ObjectData* object);

// ---- Static world (lightmap_universe.cpp) -------------------------------------------
// Whether the 3D objects hold a static world.
bool HasLightMapUniverse();
// The node of every light (0 outside every node).
void AssignLightNodes(CLightMapper& m);
// The lights that reach a mesh of that box (world space), with their
// frustums and occluders.
void SelectMeshLights(CLightMapper& m, const Vector3& low, const Vector3& high);
// Frees the frustum copies and empties the lists of the current mesh.
void ClearMeshLights(CLightMapper& m);
// True when a triangle of the occluder crosses the segment.
bool IsSegmentBlocked(const MeshData* occluder, const Vector3& from, const Vector3& to);
// The mesh's vertices are already in world space (the static world's).
bool MeshInWorldSpace(const MeshData* mesh);

// ---- Triangles and texels (lightmap_texels.cpp) --------------------------------------
void SetupLightMapTriangle(LightMapTriangleWork& w, LightMapVertex* vertices);
void NormaliseLightMapUV(LightMapTriangleWork& w);
void BuildLightMapPlane(LightMapTriangleWork& w);
// 1 when (point - plane point) . normal > 0.01, -1 below -0.01, else 0.
int32_t ClassifyPointToPlane(const LightMapTriangleWork& w, const Vector3& point);
// Lights the triangle's size x size texels into w.texels; the shadow flag.
bool LightTriangleTexels(LightMapTriangleWork& w, const std::vector<MeshLightData>& lights, int32_t size,
                         int32_t quality);
// ---- Pages (lightmap_pages.cpp) ------------------------------------------------------------
// Blocks of width x height a page holds.
int32_t LightMapPageCapacity(const LightMapPageData& page);
void BeginLightMapPage(LightMapPageData& page, int32_t width, int32_t height, int32_t* counter);
// False when the page's file could not be written (the meshes attached to
// it have their old stages back). With pending, the file is not written but
// kept there with the meshes attached to it, for PutLightMapPagesInPlace.
bool SaveLightMapPage(LightMapPageData& page, std::vector<PendingLightMapPage>* pending = nullptr,
                      const char* where = __builtin_FUNCTION());
// Writes the pending pages' files together (all replaced, or none); false
// when they could not be, and then every mesh attached to them has its old
// stages back. The list is empty afterwards.
bool PutLightMapPagesInPlace(std::vector<PendingLightMapPage>& pending, const char* where = __builtin_FUNCTION());
// Gives every mesh attached to the pending pages its old stages back and
// forgets the pages.
void DropLightMapPages(std::vector<PendingLightMapPage>& pending);
// The 3 x 3 smoothing of blocks of at most 32 x 32 texels near black.
std::vector<uint32_t> SmoothLightMapBlock(const std::vector<uint32_t>& texels, int32_t width, int32_t height);
// The position of the next block (NextLightMapBlockPosition).
void NextLightMapBlockPosition(const LightMapPageData& page, int32_t* x, int32_t* y);
// False when the page is full.
bool PackMeshIntoLightMapPage(LightMapPageData& page, MeshData* mesh, const std::vector<std::vector<uint32_t>>& blocks,
                              const std::vector<uint8_t>& shadows, int32_t triangleCount);
// True when the mesh must be processed again on a fresh page. *failed is
// set when a full page could not be written.
bool AttachMeshToLightMapPage(CLightMapper& m, MeshData* mesh, ObjectData* object, bool* failed);
// Places the mesh again with the object manager after its vertices changed.
void PlaceLightMapMesh(MeshData* mesh, ObjectData* object);

}  // namespace engine::lightmap
