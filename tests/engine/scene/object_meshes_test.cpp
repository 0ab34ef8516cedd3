// Meshes by number on the real device: made from objects, saved and loaded
// as X files, edited vertex by vertex, reduced, put into limbs, turned into
// objects, and exchanged through memory blocks; with the commands' errors.
#include "engine/scene/object_meshes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/core_data.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/startup.h"
#include "engine/display/display_setup_module.h"
#include "engine/model/frames.h"
#include "engine/model/object_data.h"
#include "engine/model/vertex_edit.h"
#include "engine/scene/camera_module.h"
#include "engine/scene/memblock.h"
#include "engine/scene/memblock_module.h"
#include "engine/scene/object_limbs.h"
#include "engine/scene/object_loading.h"
#include "engine/scene/object_meshes_internal.h"
#include "engine/scene/objects.h"
#include "engine/scene/objects_internal.h"
#include "engine/scene/objects_module.h"
#include "platform/gfx/gfx.h"
#include "platform/window/window.h"
#include "tests/support/display_fixture.h"
#include "tests/support/module_start.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace engine;
using namespace engine::objects;
namespace gfx = platform::gfx;

int32_t TakeError() {
  const int32_t error = GetRunTimeError();
  SetRunTimeError(0);
  return error;
}

// One coloured triangle list of two triangles, in the block layout.
struct ColourVertex {
  float x, y, z;
  uint32_t colour;
};
constexpr uint32_t kColourFvf = gfx::D3DFVF_XYZ | gfx::D3DFVF_DIFFUSE;
const ColourVertex kQuad[6] = {{0, 0, 0, 0xffff0000u}, {0, 1, 0, 0xff00ff00u}, {1, 0, 0, 0xff0000ffu},
                               {1, 0, 0, 0xff0000ffu}, {0, 1, 0, 0xff00ff00u}, {1, 1, 0, 0xffffffffu}};

// The mesh under n as a plain list of its vertices' bytes, through the
// memory-block exchange.
std::vector<uint8_t> MeshBytes(int32_t n) {
  if (!memblock::MakeMemblockFromMesh(1, n)) return {};
  const auto bytes = memblock::MemblockBytes(1);
  return {bytes.begin(), bytes.end()};
}

class ObjectMeshesTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    window_ = testsupport::StartDisplayOnOwnWindow(160, 120);
    ASSERT_NE(window_, 0);
    testsupport::StartModules({"memblocks", "vectors", "camera", "light", "basic3d"});
  }
  static void TearDownTestSuite() {
    objects::Destructor();
    memblock::Destructor();
    camera::Destructor();
    display::Destructor();
    platform::window::DestroyWindow(window_);
  }

 protected:
  void SetUp() override { SetRunTimeError(0); }
  void TearDown() override {
    UnlockVertexData();
    for (int32_t n = 1; n < State().meshTableSize; ++n)
      if (MeshExist(n)) DeleteMesh(n);
    for (int32_t n = 1; n < State().objectTableSize; ++n)
      if (ObjectLoaded(n)) RemoveObjectNumber(n);
  }

  // Mesh n made from the two coloured triangles.
  static void MakeQuadMesh(int32_t n) {
    ASSERT_TRUE(MakeMeshFromBlock(n, kColourFvf, sizeof(ColourVertex), reinterpret_cast<const uint8_t*>(kQuad), 6));
  }

  static platform::window::Handle window_;
};
platform::window::Handle ObjectMeshesTest::window_ = 0;

TEST_F(ObjectMeshesTest, NumbersAndTheirErrors) {
  struct Case {
    const char* what;
    void (*run)();
    int32_t error;
  };
  const Case cases[] = {
      {"delete 0", [] { DeleteMesh(0); }, 7001},
      {"delete 22000001", [] { DeleteMesh(22000001); }, 7001},
      {"delete a free number", [] { DeleteMesh(9); }, 7003},
      {"save a free number", [] { SaveMesh("x.x", 9); }, 7003},
      {"lock a free number", [] { LockMeshVertexData(9); }, 7003},
      {"reduce a free number", [] { ReduceMeshNumber(9, 10, 2); }, 7003},
      {"reduce into 0", [] { ReduceMeshNumber(1, 10, 0); }, 7001},
      {"load into -1", [] { LoadMesh("x.x", -1); }, 7001},
      {"make from a free object", [] { MakeMeshFromObjectNumber(2, 40); }, 7008},
      {"a limb of a free object", [] { ChangeLimbMesh(40, 0, 1); }, 7008},
      {"a missing limb", [] { ChangeLimbMesh(3, 5, 1); }, 7023},
      {"add a free number", [] { AddMeshToVertexData(9); }, 7003},
  };
  MakeQuadMesh(1);
  MakeObjectBox(3, 10.0f);
  ASSERT_EQ(TakeError(), 0);
  for (const Case& c : cases) {
    c.run();
    EXPECT_EQ(TakeError(), c.error) << c.what;
  }
  EXPECT_EQ(MeshExist(1), 1);
  EXPECT_EQ(MeshExist(0), 0);
  EXPECT_EQ(MeshExist(22000001), 0);
  EXPECT_EQ(MeshExist(2), 0);
  EXPECT_EQ(TakeError(), 0) << "MeshExist reports nothing";
}

TEST_F(ObjectMeshesTest, ObjectsBecomeMeshesThatSaveLoadAndBecomeObjects) {
  testsupport::TempFolder folder("meshes");
  MakeObjectBox(1, 10.0f);
  MakeMeshFromObjectNumber(1, 1);
  ASSERT_EQ(MeshExist(1), 1);
  // A cube's mesh is indexed: 24 corners with 36 indices.
  LockMeshVertexData(1);
  EXPECT_EQ(VertexDataVertexCount(), 24);
  EXPECT_EQ(VertexDataIndexCount(), 36);
  UnlockVertexData();

  const std::string file = folder.File("cube.x");
  SaveMesh(file.c_str(), 1);
  ASSERT_EQ(TakeError(), 0);
  LoadMesh(file.c_str(), 2);
  ASSERT_EQ(TakeError(), 0);
  ASSERT_EQ(MeshExist(2), 1);
  // The file gives back the same positions and normals, corner by corner.
  const model::MeshData* saved = FindMesh(1);
  const model::MeshData* loaded = FindMesh(2);
  ASSERT_EQ(loaded->vertexCount, saved->vertexCount);
  ASSERT_EQ(loaded->indexCount, saved->indexCount);
  for (int32_t k = 0; k < saved->vertexCount; ++k) {
    EXPECT_FLOAT_EQ(model::GetMeshVertexPositionX(loaded, k), model::GetMeshVertexPositionX(saved, k)) << k;
    EXPECT_FLOAT_EQ(model::GetMeshVertexPositionY(loaded, k), model::GetMeshVertexPositionY(saved, k)) << k;
    EXPECT_FLOAT_EQ(model::GetMeshVertexPositionZ(loaded, k), model::GetMeshVertexPositionZ(saved, k)) << k;
    EXPECT_FLOAT_EQ(model::GetMeshVertexNormalY(loaded, k), model::GetMeshVertexNormalY(saved, k)) << k;
  }
  EXPECT_EQ(std::memcmp(loaded->indices, saved->indices, sizeof(uint16_t) * 36), 0);

  // Loading over a mesh replaces it (the old one is freed; the sanitizer
  // build would report it lost otherwise).
  LoadMesh(file.c_str(), 2);
  EXPECT_EQ(TakeError(), 0);
  EXPECT_EQ(MeshExist(2), 1);

  // A missing file: 7003 with the command in the error text, and the number
  // left empty.
  std::strcpy(Core().tempFolder, "/tmp");
  const std::string missing = folder.File("missing.x");
  LoadMesh(missing.c_str(), 2);
  EXPECT_EQ(TakeError(), 7003);
  EXPECT_STREQ(Core().tempFolder + 5, ("LOAD MESH '" + missing + "',2").c_str());
  EXPECT_EQ(MeshExist(2), 0);
  Core().tempFolder[0] = 0;

  // The mesh becomes an object again, of the cube's size.
  MakeObjectFromMesh(2, 1, 0);
  ASSERT_EQ(TakeError(), 0);
  ASSERT_TRUE(ObjectLoaded(2));
  const model::ObjectData* object = FindObject(2);
  EXPECT_FLOAT_EQ(object->bounds.boundsMax.x - object->bounds.boundsMin.x, 10.0f);

  // Mode 1 takes only meshes drawn with culling on.
  FindObject(1)->rootFrame->mesh->culling = 0;
  MakeMeshFromObjectMode(3, 1, 1);
  LockMeshVertexData(3);
  EXPECT_EQ(VertexDataVertexCount(), 0);
  UnlockVertexData();

  DeleteMesh(1);
  EXPECT_EQ(MeshExist(1), 0);
}

// The mesh of an object whose meshes have no indices counts a triangle for
// every three vertices, as the other mesh makers do, and so saves and loads
// with all its triangles.
TEST_F(ObjectMeshesTest, MeshesOfUnindexedObjectsKeepTheirTriangles) {
  testsupport::TempFolder folder("unindexed");
  const struct {
    const char* name;
    void (*make)();
  } cases[] = {
      {"sphere", [] { MakeObjectSphere(1, 10.0f); }},
      {"cylinder", [] { MakeObjectCylinder(1, 10.0f); }},
      {"plane", [] { MakeObjectPlane(1, 10.0f, 6.0f); }},
      {"triangle", [] { MakeObjectTriangle(1, 0, 0, 0, 1, 0, 0, 0, 1, 0); }},
  };
  for (const auto& c : cases) {
    c.make();
    ASSERT_EQ(TakeError(), 0) << c.name;
    MakeMeshFromObjectNumber(1, 1);
    const model::MeshData* mesh = FindMesh(1);
    ASSERT_NE(mesh, nullptr) << c.name;
    const int32_t triangles = (mesh->indexCount > 0 ? mesh->indexCount : mesh->vertexCount) / 3;
    EXPECT_GT(triangles, 0) << c.name;
    EXPECT_EQ(mesh->drawPrimitiveCount, triangles) << c.name;
    const std::string file = folder.File(std::string(c.name) + ".x");
    SaveMesh(file.c_str(), 1);
    EXPECT_EQ(TakeError(), 0) << c.name;
    LoadMesh(file.c_str(), 2);
    EXPECT_EQ(TakeError(), 0) << c.name;
    ASSERT_EQ(MeshExist(2), 1) << c.name;
    EXPECT_EQ(FindMesh(2)->drawPrimitiveCount, triangles) << c.name;
    DeleteMesh(2);
    DeleteMesh(1);
    RemoveObjectNumber(1);
  }
}

TEST_F(ObjectMeshesTest, ASaveThatWritesNothingSaysWhy) {
  testsupport::TempFolder folder("meshsave");
  const std::string taken = folder.File("taken.x");
  std::filesystem::create_directory(taken);
  const std::string written = folder.File("quad.x");
  struct Case {
    const char* what;
    std::string file;
    int32_t error;
  };
  const Case cases[] = {
      {"a new file", written, 0},
      {"over that file", written, 0},
      {"into a missing folder", folder.File("none/quad.x"), errors::kObjectFileNotSaved},
      {"onto a folder's name", taken, errors::kObjectFileExists},
      {"an empty name", "", errors::kObjectFileNotSaved},
  };
  MakeQuadMesh(1);
  for (const Case& c : cases) {
    SaveMesh(c.file.c_str(), 1);
    EXPECT_EQ(TakeError(), c.error) << c.what;
  }
  EXPECT_TRUE(std::filesystem::is_directory(taken));
  EXPECT_FALSE(std::filesystem::exists(folder.File("none")));
}

TEST_F(ObjectMeshesTest, ALimbKeepsItsMeshWhenTheCopyCannotBeMade) {
  struct Case {
    const char* what;
    void (*spoil)(model::MeshData*);
  };
  const Case cases[] = {
      {"a layout that gives no vertex size",
       [](model::MeshData* m) {
         m->fvf = 0;
         m->declaration[0] = gfx::kDeclEnd;
       }},
      {"more indices than 16 bits number",
       [](model::MeshData* m) {
         delete[] m->indices;
         m->indices = new uint16_t[65536]();
         m->indexCount = 65536;
       }},
  };
  MakeObjectBox(1, 10.0f);
  for (const Case& c : cases) {
    MakeQuadMesh(5);
    c.spoil(FindMesh(5));
    const model::MeshData* before = FindObject(1)->rootFrame->mesh;
    ChangeLimbMesh(1, 0, 5);
    EXPECT_EQ(TakeError(), errors::kMeshNotCreated) << c.what;
    EXPECT_EQ(FindObject(1)->rootFrame->mesh, before) << c.what;
    EXPECT_EQ(before->vertexCount, 24) << c.what;
    DeleteMesh(5);
  }
}

TEST_F(ObjectMeshesTest, VerticesAreReadAndWrittenOneByOne) {
  MakeQuadMesh(1);
  // Without a selection everything is silent.
  SetVertexDataPosition(0, 5, 5, 5);
  EXPECT_EQ(VertexDataVertexCount(), 0);
  EXPECT_EQ(VertexDataPositionX(0), 0.0f);

  LockMeshVertexData(1);
  ASSERT_EQ(VertexDataVertexCount(), 6);
  EXPECT_EQ(VertexDataIndexCount(), 0);
  EXPECT_FLOAT_EQ(VertexDataPositionY(1), 1.0f);
  EXPECT_EQ(VertexDataDiffuse(2), 0xff0000ffu);
  SetVertexDataPosition(5, 2, 3, 4);
  SetVertexDataDiffuse(5, 0x80402010u);
  EXPECT_FLOAT_EQ(VertexDataPositionX(5), 2.0f);
  EXPECT_FLOAT_EQ(VertexDataPositionY(5), 3.0f);
  EXPECT_FLOAT_EQ(VertexDataPositionZ(5), 4.0f);
  EXPECT_EQ(VertexDataDiffuse(5), 0x80402010u);
  // The format has no normal and no texture set: 0.
  SetVertexDataNormal(5, 1, 1, 1);
  EXPECT_EQ(VertexDataNormalX(5), 0.0f);
  EXPECT_EQ(VertexDataU(5), 0.0f);

  // Vertex numbers outside the mesh: setters do nothing, getters give 0.
  SetVertexDataPosition(6, 9, 9, 9);
  SetVertexDataPosition(-1, 9, 9, 9);
  for (int32_t n : {-1, 6, 1000000}) {
    EXPECT_EQ(VertexDataPositionX(n), 0.0f) << n;
    EXPECT_EQ(VertexDataPositionZ(n), 0.0f) << n;
    EXPECT_EQ(VertexDataNormalY(n), 0.0f) << n;
    EXPECT_EQ(VertexDataDiffuse(n), 0u) << n;
    EXPECT_EQ(VertexDataV(n), 0.0f) << n;
    EXPECT_EQ(VertexDataStageU(n, 1), 0.0f) << n;
  }

  // Texture set 1 on a mesh without sets widens the format to two sets and
  // keeps what the vertices held.
  SetVertexDataStageUV(3, 1, 0.25f, 0.75f);
  const model::MeshData* mesh = FindMesh(1);
  EXPECT_EQ(mesh->fvf, kColourFvf | gfx::D3DFVF_TEX2);
  EXPECT_FLOAT_EQ(VertexDataStageU(3, 1), 0.25f);
  EXPECT_FLOAT_EQ(VertexDataStageV(3, 1), 0.75f);
  EXPECT_EQ(VertexDataDiffuse(5), 0x80402010u);
  EXPECT_FLOAT_EQ(VertexDataPositionX(5), 2.0f);
  // With four sets, set 1 is written without a conversion.
  MakeQuadMesh(2);
  LockMeshVertexData(2);
  SetVertexDataStageUV(0, 3, 0, 0);
  ASSERT_EQ(FindMesh(2)->fvf, kColourFvf | gfx::D3DFVF_TEX4);
  const uint8_t* before = FindMesh(2)->vertices;
  SetVertexDataStageUV(1, 1, 0.5f, 0.125f);
  EXPECT_EQ(FindMesh(2)->vertices, before) << "no conversion";
  EXPECT_FLOAT_EQ(VertexDataStageU(1, 1), 0.5f);
  EXPECT_FLOAT_EQ(VertexDataStageV(1, 1), 0.125f);

  // Unlocking a numbered mesh only clears the selection.
  UnlockVertexData();
  EXPECT_EQ(VertexDataVertexCount(), 0);
  EXPECT_EQ(FindMesh(2)->verticesChanged, 1) << "set by the edits, left alone by the unlock";

  // A selection whose mesh was deleted is no selection.
  LockMeshVertexData(2);
  DeleteMesh(2);
  EXPECT_EQ(VertexDataVertexCount(), 0);
  SetVertexDataPosition(0, 1, 1, 1);
  EXPECT_EQ(VertexDataPositionX(0), 0.0f);
}

TEST_F(ObjectMeshesTest, IndicesMeshesAddedAndRangesRemoved) {
  MakeObjectBox(1, 2.0f);
  MakeMeshFromObjectNumber(1, 1);
  LockMeshVertexData(1);
  ASSERT_EQ(VertexDataIndexCount(), 36);
  const int32_t third = IndexData(2);
  SetIndexData(2, 7);
  EXPECT_EQ(IndexData(2), 7);
  SetIndexData(36, 1);  // the count itself is past the end
  SetIndexData(-1, 1);
  EXPECT_EQ(IndexData(36), 0);
  EXPECT_EQ(IndexData(-1), 0);
  SetIndexData(2, third);

  MakeQuadMesh(2);
  AddMeshToVertexData(2);
  EXPECT_EQ(VertexDataVertexCount(), 30);
  // Reversed, negative and too large ranges change nothing.
  DeleteMeshFromVertexData(4, 2, 0, 0);
  DeleteMeshFromVertexData(-1, 2, 0, 0);
  DeleteMeshFromVertexData(0, 31, 0, 0);
  EXPECT_EQ(VertexDataVertexCount(), 30);
  // The six appended vertices go again.
  DeleteMeshFromVertexData(24, 30, 36, VertexDataIndexCount());
  EXPECT_EQ(VertexDataVertexCount(), 24);
  EXPECT_EQ(VertexDataIndexCount(), 36);
  UnlockVertexData();

  UnindexMeshNumber(1);
  LockMeshVertexData(1);
  EXPECT_EQ(VertexDataVertexCount(), 36);
  EXPECT_EQ(VertexDataIndexCount(), 0);

  // What a cut leaves is drawn: an unindexed list a triangle for every three
  // vertices left; an indexed mesh one for every three indices left, and
  // none once they are all gone, whatever vertices stay.
  DeleteMeshFromVertexData(0, 3, 0, 0);
  EXPECT_EQ(FindMesh(1)->drawPrimitiveCount, 11);
  UnlockVertexData();
  MakeMeshFromObjectNumber(3, 1);
  LockMeshVertexData(3);
  ASSERT_EQ(VertexDataIndexCount(), 36);
  DeleteMeshFromVertexData(0, 0, 0, 6);
  EXPECT_EQ(FindMesh(3)->drawPrimitiveCount, 10);
  DeleteMeshFromVertexData(0, 0, 0, VertexDataIndexCount());
  EXPECT_EQ(VertexDataVertexCount(), 24);
  EXPECT_EQ(FindMesh(3)->drawPrimitiveCount, 0);
  UnlockVertexData();
}

TEST_F(ObjectMeshesTest, LimbEditsReachTheObjectAndItsNewMesh) {
  MakeObjectBox(1, 10.0f);
  model::ObjectData* object = FindObject(1);
  model::MeshData* mesh = object->rootFrame->mesh;
  mesh->verticesChanged = 0;
  // The default unlock mode marks the edited vertices changed, for upload.
  LockLimbVertexDataDefault(1, 0);
  ASSERT_EQ(VertexDataVertexCount(), 24);
  SetVertexDataPosition(0, 7, 7, 7);
  EXPECT_FLOAT_EQ(model::GetMeshVertexPositionX(mesh, 0), 7.0f);
  mesh->verticesChanged = 0;
  UnlockVertexData();
  EXPECT_EQ(mesh->verticesChanged, 1);
  // Mode 2 also renews the vertex backup from the edited vertices.
  LockLimbVertexData(1, 0, 2);
  SetVertexDataPosition(1, 8, 8, 8);
  UnlockVertexData();
  ASSERT_NE(mesh->vertexBackup, nullptr);
  float backup[3];
  std::memcpy(backup, mesh->vertexBackup + mesh->vertexSize, sizeof backup);
  EXPECT_EQ(backup[0], 8.0f);
  // Another mode rebuilds the object.
  object->awaitingRebuild = 0;
  LockLimbVertexData(1, 0, 0);
  UnlockVertexData();
  EXPECT_EQ(object->awaitingRebuild, 1);

  // A limb's format widened for a texture set: the vertices change size, so
  // the object's buffers are placed anew.
  object->awaitingRebuild = 0;
  LockLimbVertexDataDefault(1, 0);
  SetVertexDataStageUV(0, 2, 0.5f, 0.5f);
  EXPECT_EQ(mesh->fvf & gfx::D3DFVF_TEXCOUNT_MASK, gfx::D3DFVF_TEX3);
  EXPECT_FLOAT_EQ(VertexDataStageU(0, 2), 0.5f);
  EXPECT_EQ(object->awaitingRebuild, 1);
  UnlockVertexData();

  // A limb locked, then its object deleted: the selection is gone.
  MakeObjectBox(2, 4.0f);
  LockLimbVertexDataDefault(2, 0);
  RemoveObjectNumber(2);
  EXPECT_EQ(VertexDataVertexCount(), 0);

  // The limb takes a copy of the two triangles and keeps its textures and
  // settings.
  MakeQuadMesh(5);
  mesh->stages[0].imageNumber = 12;
  mesh->lighting = 0;
  ChangeLimbMesh(1, 0, 5);
  ASSERT_EQ(TakeError(), 0);
  mesh = object->rootFrame->mesh;
  EXPECT_EQ(mesh->vertexCount, 6);
  EXPECT_NE(mesh, FindMesh(5)) << "a copy";
  ASSERT_GE(mesh->stageCount, 1);
  EXPECT_EQ(mesh->stages[0].imageNumber, 12);
  EXPECT_EQ(mesh->lighting, 0);
  EXPECT_FLOAT_EQ(object->bounds.boundsMax.y, 1.0f);

  // A root frame without a mesh: 7032.
  delete object->rootFrame->mesh;
  object->rootFrame->mesh = nullptr;
  model::BuildObjectLists(object);
  ChangeLimbMesh(1, 0, 5);
  EXPECT_EQ(TakeError(), 7032);
}

TEST_F(ObjectMeshesTest, ReducingIntoItsOwnNumberReadsTheMeshFirst) {
  MakeObjectSphere(1, 10, 24, 24);
  MakeMeshFromObjectNumber(1, 1);
  const int32_t full = FindMesh(1)->vertexCount;
  ASSERT_GT(full, 200);
  ReduceMeshNumber(1, 60, 2);
  ASSERT_EQ(MeshExist(2), 1);
  EXPECT_LT(FindMesh(2)->vertexCount, full);
  EXPECT_EQ(FindMesh(1)->vertexCount, full) << "the source stays";

  // Source and target the same: the reduced copy replaces the source.
  ReduceMeshNumber(1, 60, 1);
  EXPECT_EQ(TakeError(), 0);
  ASSERT_EQ(MeshExist(1), 1);
  EXPECT_LT(FindMesh(1)->vertexCount, full);

  // A block mesh rebuilds the mesh from boxes.
  MakeObjectBox(2, 30.0f);
  MakeMeshFromObjectNumber(3, 2);
  MakeBlockMesh(3, 0, 0, 3, 1, 3);
  LockMeshVertexData(3);
  EXPECT_EQ(VertexDataVertexCount(), 24);
  EXPECT_EQ(VertexDataIndexCount(), 36);
}

TEST_F(ObjectMeshesTest, MeshesTravelThroughMemoryBlocksUnchanged) {
  MakeQuadMesh(1);
  const std::vector<uint8_t> block = MeshBytes(1);
  ASSERT_EQ(block.size(), 12 + sizeof kQuad);
  uint32_t header[3];
  std::memcpy(header, block.data(), sizeof header);
  EXPECT_EQ(header[0], kColourFvf);
  EXPECT_EQ(header[1], sizeof(ColourVertex));
  EXPECT_EQ(header[2], 6u);
  EXPECT_EQ(std::memcmp(block.data() + 12, kQuad, sizeof kQuad), 0);
  // Back into a mesh under another number: the same bytes again.
  ASSERT_EQ(memblock::MakeMeshFromMemblock(4, 1), 1);
  EXPECT_EQ(MeshBytes(4), block);

  // An indexed mesh comes out as a plain list, one vertex per corner.
  MakeObjectBox(1, 2.0f);
  MakeMeshFromObjectNumber(2, 1);
  const std::vector<uint8_t> cube = MeshBytes(2);
  std::memcpy(header, cube.data(), sizeof header);
  EXPECT_EQ(header[2], 36u);
  EXPECT_EQ(cube.size(), 12u + 36u * header[1]);

  // A block whose vertex size is not its format's is refused, and so is a
  // block without a format: nothing is stored.
  const uint32_t wrongSize[3] = {kColourFvf, 12, 0};
  ASSERT_TRUE(memblock::MakeMemblockFromBytes(2, reinterpret_cast<const uint8_t*>(wrongSize), 12));
  EXPECT_EQ(memblock::MakeMeshFromMemblock(5, 2), 0);
  EXPECT_EQ(MeshExist(5), 0);
  const uint32_t noFormat[3] = {0, 4, 0};
  ASSERT_TRUE(memblock::MakeMemblockFromBytes(2, reinterpret_cast<const uint8_t*>(noFormat), 12));
  EXPECT_EQ(memblock::MakeMeshFromMemblock(5, 2), 0);
  EXPECT_EQ(MeshExist(5), 0);
  // Blocks of images and bitmaps (width, height, depth, pixels) are no mesh
  // blocks, whatever their sizes make of the header: refused with 5105, and
  // the mesh under the number stays.
  const struct {
    uint32_t width, height, depth;
  } pictures[] = {{8, 4, 32}, {16, 16, 32}, {2, 2, 16}, {64, 32, 16}, {3, 1, 32}};
  for (const auto& p : pictures) {
    std::vector<uint8_t> picture(12 + size_t{p.width} * p.height * p.depth / 8, 0x7F);
    const uint32_t head[3] = {p.width, p.height, p.depth};
    std::memcpy(picture.data(), head, sizeof head);
    ASSERT_TRUE(memblock::MakeMemblockFromBytes(2, picture.data(), static_cast<int32_t>(picture.size())));
    SetRunTimeError(0);
    EXPECT_EQ(memblock::MakeMeshFromMemblock(4, 2), 0) << p.width << "x" << p.height << "x" << p.depth;
    EXPECT_EQ(TakeError(), errors::kMemblockRangeIllegal) << p.width << "x" << p.height << "x" << p.depth;
    EXPECT_EQ(MeshExist(4), 1) << p.width << "x" << p.height << "x" << p.depth;
  }
  // A missing mesh gives no block.
  EXPECT_EQ(memblock::MakeMemblockFromMesh(3, 9), 0);
  EXPECT_EQ(TakeError(), 7003);
}

TEST_F(ObjectMeshesTest, RootMeshBuffersAndBoxTests) {
  MakeObjectBox(1, 10.0f);
  uint8_t* vertices = nullptr;
  int32_t count = 0;
  int32_t* drawCount = nullptr;
  GetObjectMeshBuffers(1, &vertices, &count, &drawCount);
  model::MeshData* mesh = FindObject(1)->rootFrame->mesh;
  EXPECT_EQ(vertices, mesh->vertices);
  EXPECT_EQ(count, 24);
  EXPECT_EQ(drawCount, &mesh->drawVertexCount);
  mesh->verticesChanged = 0;
  FlagObjectVerticesChanged(1);
  EXPECT_EQ(mesh->verticesChanged, 1);
  EXPECT_EQ(ObjectBoxInsideMesh(1, -1, -1, -1, 1, 1, 1), 1);
  EXPECT_EQ(ObjectBoxInsideMesh(1, 20, 20, 20, 21, 21, 21), 0);
  EXPECT_EQ(ObjectBoxInsideMesh(7, -1, -1, -1, 1, 1, 1), 0);
  EXPECT_EQ(TakeError(), 7008);
}

}  // namespace

TEST_F(ObjectMeshesTest, VertexBackupsFollowTheVerticesTheyBackUp) {
  MakeObjectBox(1, 10.0f);
  model::ObjectData* object = FindObject(1);
  model::MeshData* mesh = object->rootFrame->mesh;
  model::BackupMeshVertices(mesh);
  ASSERT_NE(mesh->vertexBackup, nullptr);
  const auto backsUpAll = [&] {
    return mesh->vertexBackupBytes == static_cast<size_t>(mesh->vertexCount) * static_cast<size_t>(mesh->vertexSize);
  };
  // Widened for a third texture set: a restore gives back the widened
  // vertices.
  const float x3 = model::GetMeshVertexPositionX(mesh, 3);
  const float u3 = model::GetMeshVertexU(mesh, 3);
  LockLimbVertexDataDefault(1, 0);
  SetVertexDataStageUV(3, 2, 0.5f, 0.25f);
  UnlockVertexData();
  EXPECT_TRUE(backsUpAll());
  model::RestoreObjectVertices(object);
  EXPECT_FLOAT_EQ(model::GetMeshVertexPositionX(mesh, 3), x3);
  EXPECT_FLOAT_EQ(model::GetMeshVertexU(mesh, 3), u3);

  // Two triangles appended: the restore keeps them.
  MakeQuadMesh(5);
  LockLimbVertexDataDefault(1, 0);
  AddMeshToVertexData(5);
  UnlockVertexData();
  ASSERT_EQ(mesh->vertexCount, 30);
  EXPECT_TRUE(backsUpAll());
  model::RestoreObjectVertices(object);
  EXPECT_FLOAT_EQ(model::GetMeshVertexPositionY(mesh, 29), 1.0f);
  EXPECT_FLOAT_EQ(model::GetMeshVertexPositionX(mesh, 29), 1.0f);
  EXPECT_FLOAT_EQ(model::GetMeshVertexPositionX(mesh, 3), x3);
  // The commands that restore from the backup read only what it holds.
  CloneObject(2, 1);
  ASSERT_TRUE(ObjectLoaded(2));
  EXPECT_EQ(FindObject(2)->rootFrame->mesh->vertexCount, 30);
}

TEST_F(ObjectMeshesTest, UnindexedMeshesJoinIndexedOnesWithAllTheirTriangles) {
  // A box (indexed) gets a copy of itself appended, unindexed: same format,
  // 36 more vertices, 12 more triangles.
  MakeObjectBox(1, 2.0f);
  MakeMeshFromObjectNumber(1, 1);
  MakeMeshFromObjectNumber(2, 1);
  UnindexMeshNumber(2);
  ASSERT_EQ(FindMesh(2)->indexCount, 0);
  ASSERT_EQ(FindMesh(2)->fvf, FindMesh(1)->fvf);
  LockMeshVertexData(1);
  AddMeshToVertexData(2);
  ASSERT_EQ(VertexDataVertexCount(), 60);
  ASSERT_EQ(VertexDataIndexCount(), 72);
  for (int32_t i = 0; i < 36; ++i) EXPECT_EQ(IndexData(36 + i), 24 + i);
  UnlockVertexData();
  EXPECT_EQ(FindMesh(1)->drawPrimitiveCount, 24);

  // An object of an indexed limb and an unindexed limb becomes one mesh of
  // both.
  AddLimb(1, 1, 2);
  ASSERT_EQ(TakeError(), 0);
  MakeMeshFromObjectNumber(3, 1);
  const model::MeshData* joined = FindMesh(3);
  ASSERT_NE(joined, nullptr);
  const int32_t triangles = joined->indexCount > 0 ? joined->indexCount / 3 : joined->vertexCount / 3;
  EXPECT_EQ(triangles, 24);
  EXPECT_EQ(joined->drawPrimitiveCount, 24);
}
