// The object manager on the real device: where meshes land in the shared
// buffers, what the device receives (read from its call trace), the pass
// order, the render-state cache's sends, and the pixels the passes draw,
// read back from the back buffer. Also the mesh render settings and the
// texture look-up that the manager's meshes carry.
#include "engine/model/object_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/startup.h"
#include "engine/display/display_setup.h"
#include "engine/model/frames.h"
#include "engine/model/frustum.h"
#include "engine/model/mesh_data.h"
#include "engine/model/mesh_render.h"
#include "engine/model/primitives.h"
#include "engine/model/shadow_volume.h"
#include "platform/gfx/gfx.h"
#include "platform/gfxutil/maths.h"
#include "tests/support/display_fixture.h"
#include "tests/support/object_frame.h"

namespace {

using namespace engine::model;
namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;

constexpr int kWidth = 320, kHeight = 240;
constexpr uint32_t kColourFvf = gfx::D3DFVF_XYZ | gfx::D3DFVF_DIFFUSE;  // 16 bytes
constexpr uint32_t kNormalFvf = gfx::D3DFVF_XYZ | gfx::D3DFVF_NORMAL;   // 24 bytes

struct ColourVertex {
  float x, y, z;
  uint32_t colour;
};

CameraView gCamera;
const CameraView* GetCamera(int32_t) { return &gCamera; }

// A square (two triangles) from (x0, y0) to (x1, y1) in clip space at depth
// z, in one colour; with indices (4 vertices, 6 indices) or as a plain list
// (6 vertices).
bool MakeSquare(MeshData* mesh, float x0, float y0, float x1, float y1, float z, uint32_t colour, bool indexed) {
  const ColourVertex corners[4] = {{x0, y0, z, colour}, {x0, y1, z, colour}, {x1, y0, z, colour}, {x1, y1, z, colour}};
  const uint16_t order[6] = {0, 1, 2, 2, 1, 3};
  if (!SetupMeshData(mesh, kColourFvf, indexed ? 4 : 6, indexed ? 6 : 0)) return false;
  auto* v = reinterpret_cast<ColourVertex*>(mesh->vertices);
  if (indexed) {
    std::memcpy(v, corners, sizeof corners);
    std::memcpy(mesh->indices, order, sizeof order);
  } else {
    for (int k = 0; k < 6; ++k) v[k] = corners[order[k]];
  }
  mesh->primitiveType = gfx::D3DPT_TRIANGLELIST;
  mesh->drawVertexCount = indexed ? 4 : 6;
  mesh->drawPrimitiveCount = 2;
  mesh->lighting = 0;
  mesh->culling = 0;
  // One stage that takes colour and alpha from the vertices.
  mesh->stages = new TextureStageData[1];
  mesh->stageCount = 1;
  return true;
}

bool MakeMesh(MeshData* mesh, uint32_t fvf, int vertices, int indices) {
  if (!SetupMeshData(mesh, fvf, vertices, indices)) return false;
  for (int k = 0; k < indices; ++k) mesh->indices[k] = static_cast<uint16_t>(k % vertices);
  for (int k = 0; k < vertices * mesh->vertexSize; ++k) mesh->vertices[k] = static_cast<uint8_t>(k * 7 + vertices);
  mesh->primitiveType = gfx::D3DPT_TRIANGLELIST;
  mesh->drawVertexCount = vertices;
  mesh->drawPrimitiveCount = (indices ? indices : vertices) / 3;
  return true;
}

class ObjectManagerTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    window_ = testsupport::StartDisplayOnOwnWindow(kWidth, kHeight);
    ASSERT_NE(window_, 0);
  }

 protected:
  void SetUp() override {
    ASSERT_NE(Device(), nullptr);
    TheObjectManager.links = ObjectManagerLinks();
    TheObjectManager.links.core = &engine::Core();
    TheObjectManager.links.objects = &list_;
    TheObjectManager.links.getCamera = GetCamera;
    ASSERT_TRUE(TheObjectManager.InitObjectManager());
    ASSERT_TRUE(TheObjectManager.AllocateDrawLists(kSlots));
    engine::Core().stencilMode = 0;
    engine::Core().passIndex = 0;
    engine::Core().cameraBeingRendered = 0;
    engine::Core().fogOn = 0;
    gCamera = CameraView();
    gCamera.farDistance = 100;
    SetObjectBufferMode(1);
    list_.objects = objects_;
    list_.arraySize = kSlots;
    list_.inUse = inUse_;
    list_.inUseCount = 0;
  }
  void TearDown() override {
    Device()->SetTraceRecorder(nullptr);
    for (int32_t i = 0; i < list_.inUseCount; ++i) TheObjectManager.RemoveObjectFromBuffers(objects_[inUse_[i]]);
    TheObjectManager.links.deleteObject = nullptr;
    TheObjectManager.FreeObjectManager();
    for (ObjectData*& object : objects_) FreeObjectData(&object);
  }

  static gfx::Device* Device() { return engine::display::GetDirect3DDevice(); }

  // An object under the next number whose frames hold the given meshes (the
  // first in the root frame, the others in frames after it).
  ObjectData* AddObject(std::vector<MeshData*> meshes, uint8_t bufferMode = 0) {
    ObjectData* object = nullptr;
    if (!CreateObject(&object, "object")) return nullptr;
    delete object->rootFrame->mesh;
    object->rootFrame->mesh = meshes.empty() ? nullptr : meshes[0];
    for (size_t m = 1; m < meshes.size(); ++m) AddFrame(object, meshes[m], "limb");
    SetupObject(object);
    const int32_t number = list_.inUseCount + 1;
    object->objectNumber = number;
    object->bufferMode = bufferMode;
    object->bounds.cullingRadius = 0;  // never culled
    objects_[number] = object;
    inUse_[list_.inUseCount++] = number;
    return object;
  }

  std::vector<gfx::TraceRecord> Record(void (*run)()) {
    std::vector<gfx::TraceRecord> calls;
    Device()->SetTraceRecorder([&](const gfx::TraceRecord& r) { calls.push_back(r); });
    run();
    Device()->SetTraceRecorder(nullptr);
    return calls;
  }

  static void RunFrame() { testsupport::RunManagerFrame(); }
  static testsupport::SurfaceImage BackBuffer() { return testsupport::ReadBackBuffer(); }

  static uint32_t At(const testsupport::SurfaceImage& image, float x, float y) {
    return testsupport::PixelAtClip(image, x, y);
  }

  static int VertexNodeCount() {
    int n = 0;
    for (VertexBufferPoolNode* node = TheObjectManager.vertexPool; node; node = node->next) ++n;
    return n;
  }
  static int IndexNodeCount() {
    int n = 0;
    for (IndexBufferPoolNode* node = TheObjectManager.indexPool; node; node = node->next) ++n;
    return n;
  }

  static constexpr int32_t kSlots = 520;  // room for the largest pool a test makes
  static inline platform::window::Handle window_ = 0;
  ObjectData* objects_[kSlots] = {};
  int32_t inUse_[kSlots] = {};
  ObjectList list_;
};

std::vector<gfx::TraceRecord> Only(const std::vector<gfx::TraceRecord>& calls, gfx::TraceCall call) {
  std::vector<gfx::TraceRecord> out;
  for (const auto& r : calls)
    if (r.call == call) out.push_back(r);
  return out;
}

// ---- Shared buffers -----------------------------------------------------------------

TEST_F(ObjectManagerTest, MeshesOfSeveralFormatsArePackedIntoSharedBuffers) {
  auto* a1 = new MeshData();
  auto* a2 = new MeshData();
  auto* a3 = new MeshData();
  auto* b1 = new MeshData();
  ASSERT_TRUE(MakeSquare(a1, -1, -1, 0, 0, 0.5f, 0xFFFF0000u, true));
  ASSERT_TRUE(MakeMesh(a2, kColourFvf, 3, 3));
  ASSERT_TRUE(MakeMesh(a3, kNormalFvf, 6, 0));
  ASSERT_TRUE(MakeSquare(b1, 0, 0, 1, 1, 0.5f, 0xFF00FF00u, true));
  ObjectData* a = AddObject({a1, a2, a3});
  ObjectData* b = AddObject({b1});
  ASSERT_TRUE(TheObjectManager.AddObjectToBuffers(a));
  ASSERT_TRUE(TheObjectManager.AddObjectToBuffers(b));

  // Equal formats share one vertex node one after the other; all indexed
  // meshes share one index node; the other format has a node of its own.
  struct Place {
    MeshData* mesh;
    int32_t base, start, startIndex, stride;
    bool indexed;
  };
  const Place places[] = {
      {a1, 0, 0, 0, 16, true}, {a2, 4, 0, 6, 16, true}, {a3, 0, 0, 0, 24, false}, {b1, 7, 0, 9, 16, true}};
  for (const Place& p : places) {
    SCOPED_TRACE(p.base);
    ASSERT_NE(p.mesh->drawData, nullptr);
    EXPECT_EQ(p.mesh->drawData->baseVertexIndex, p.base);
    EXPECT_EQ(p.mesh->drawData->startVertex, p.start);
    EXPECT_EQ(p.mesh->drawData->startIndex, p.startIndex);
    EXPECT_EQ(p.mesh->drawData->stride, p.stride);
    EXPECT_EQ(p.mesh->drawData->indexBuffer != nullptr, p.indexed);
  }
  EXPECT_EQ(a1->drawData->vertexBuffer, a2->drawData->vertexBuffer);
  EXPECT_EQ(a1->drawData->vertexBuffer, b1->drawData->vertexBuffer);
  EXPECT_NE(a1->drawData->vertexBuffer, a3->drawData->vertexBuffer);
  EXPECT_EQ(a1->drawData->indexBuffer, b1->drawData->indexBuffer);
  EXPECT_EQ(VertexNodeCount(), 2);
  EXPECT_EQ(IndexNodeCount(), 1);

  // The bytes are in the buffers where the placements say.
  MeshData back;
  ASSERT_TRUE(SetupMeshData(&back, kColourFvf, 3, 3));
  ASSERT_TRUE(CopyMeshVerticesFromBuffer(&back, a2->drawData->vertexBuffer, 4 * 16 / 4));
  EXPECT_EQ(std::memcmp(back.vertices, a2->vertices, 3 * 16), 0);
  ASSERT_TRUE(CopyMeshIndicesFromBuffer(&back, a2->drawData->indexBuffer, 6));
  EXPECT_EQ(std::memcmp(back.indices, a2->indices, 3 * 2), 0);

  // The device draws each mesh from its place: stream 0 once per buffer,
  // base vertex and start index per mesh.
  const auto calls = Record(RunFrame);
  const auto indexed = Only(calls, gfx::TraceCall::DrawIndexedPrimitive);
  ASSERT_EQ(indexed.size(), 3u);
  EXPECT_EQ(indexed[0].stage, 0u);
  EXPECT_EQ(indexed[1].stage, 4u);
  EXPECT_EQ(indexed[1].extra, 6u);
  EXPECT_EQ(indexed[2].stage, 7u);
  EXPECT_EQ(indexed[2].extra, 9u);
  const auto plain = Only(calls, gfx::TraceCall::DrawPrimitive);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].value, 2u);
  EXPECT_EQ(plain[0].fvf, kNormalFvf);
  EXPECT_EQ(Only(calls, gfx::TraceCall::SetStreamSource).size(), 3u);  // a1+a2, a3, b1
  for (const auto& r : indexed) EXPECT_EQ(r.result, gfx::D3D_OK);
}

TEST_F(ObjectManagerTest, PoolNodesAreSizedByNeedAndKeepIndexedMeshesWithinSixteenBits) {
  // A plain mesh of 65,000 vertices fills most of the first 65,536 vertices
  // of a node: an indexed mesh of the same format that would reach past
  // them opens a node of its own, at base vertex 0.
  auto* big = new MeshData();
  auto* small = new MeshData();
  auto* plain = new MeshData();
  ASSERT_TRUE(MakeMesh(big, gfx::D3DFVF_XYZ, 65000, 0));
  ASSERT_TRUE(MakeMesh(small, gfx::D3DFVF_XYZ, 1000, 3000));
  ASSERT_TRUE(MakeMesh(plain, gfx::D3DFVF_XYZ, 300, 0));
  ObjectData* object = AddObject({big, small, plain});
  ASSERT_TRUE(TheObjectManager.AddObjectToBuffers(object));
  EXPECT_NE(small->drawData->vertexPoolNode, big->drawData->vertexPoolNode);
  EXPECT_EQ(small->drawData->baseVertexIndex, 0);
  // A plain mesh still fits behind the big one.
  EXPECT_EQ(plain->drawData->vertexPoolNode, big->drawData->vertexPoolNode);
  EXPECT_EQ(plain->drawData->startVertex, 65000);

  // Nodes hold what their meshes need within a bound, not the device's whole
  // vertex-index range times the stride.
  gfx::Caps caps;
  ASSERT_EQ(Device()->GetDeviceCaps(&caps), gfx::D3D_OK);
  for (VertexBufferPoolNode* node = TheObjectManager.vertexPool; node; node = node->next) {
    gfx::VertexBufferDesc desc;
    ASSERT_EQ(node->buffer->GetDesc(&desc), gfx::D3D_OK);
    EXPECT_LE(desc.size, 4u << 20);
    EXPECT_EQ(desc.size, node->capacity * 12);
    EXPECT_LE(node->capacity, caps.maxVertexIndex);
  }
  auto* smallNode = static_cast<VertexBufferPoolNode*>(small->drawData->vertexPoolNode);
  EXPECT_LE(smallNode->capacity, 65535u);
}

TEST_F(ObjectManagerTest, FailedPlacementsLeaveNoNodeAndNoDrawRecord) {
  // An indexed mesh of more vertices than 16-bit indices reach, a
  // declaration mesh without elements, and an empty mesh.
  auto* wide = new MeshData();
  auto* undeclared = new MeshData();
  auto* empty = new MeshData();
  ASSERT_TRUE(MakeMesh(wide, gfx::D3DFVF_XYZ, 70000, 3));
  undeclared->vertexSize = 12;
  undeclared->vertexCount = 3;
  undeclared->vertices = new uint8_t[36]();
  undeclared->declaration[0] = gfx::kDeclEnd;
  ObjectData* object = AddObject({wide, undeclared, empty}, 0);
  EXPECT_FALSE(TheObjectManager.AddObjectToBuffers(object));
  EXPECT_EQ(VertexNodeCount(), 0);
  EXPECT_EQ(IndexNodeCount(), 0);
  for (MeshData* mesh : {wide, undeclared, empty}) EXPECT_EQ(mesh->drawData, nullptr);
  // Nothing is drawn and nothing fails.
  const auto calls = Record(RunFrame);
  EXPECT_TRUE(Only(calls, gfx::TraceCall::DrawPrimitive).empty());
  EXPECT_TRUE(Only(calls, gfx::TraceCall::DrawIndexedPrimitive).empty());
}

TEST_F(ObjectManagerTest, DeclarationMeshesShareOnlyWithEqualDeclarations) {
  const gfx::VertexElement position[] = {{0, 0, gfx::D3DDECLTYPE_FLOAT3, 0, gfx::D3DDECLUSAGE_POSITION, 0},
                                         gfx::kDeclEnd};
  const gfx::VertexElement withColour[] = {{0, 0, gfx::D3DDECLTYPE_FLOAT3, 0, gfx::D3DDECLUSAGE_POSITION, 0},
                                           {0, 12, gfx::D3DDECLTYPE_D3DCOLOR, 0, gfx::D3DDECLUSAGE_COLOR, 0},
                                           gfx::kDeclEnd};
  MeshData* meshes[4];
  for (auto*& m : meshes) m = new MeshData();
  ASSERT_TRUE(SetMeshDeclaration(meshes[0], position, 12, 3, 0));
  ASSERT_TRUE(SetMeshDeclaration(meshes[1], position, 12, 3, 0));
  ASSERT_TRUE(SetMeshDeclaration(meshes[2], withColour, 16, 3, 0));
  ASSERT_TRUE(MakeMesh(meshes[3], kColourFvf, 3, 0));
  // The device declaration is made with the elements.
  ASSERT_NE(meshes[0]->vertexDeclaration, nullptr);
  EXPECT_NE(meshes[0]->vertexDeclaration, meshes[1]->vertexDeclaration);
  for (int m = 0; m < 3; ++m) {
    meshes[m]->drawVertexCount = 3;
    meshes[m]->drawPrimitiveCount = 1;
  }
  ObjectData* object = AddObject({meshes[0], meshes[1], meshes[2], meshes[3]});
  ASSERT_TRUE(TheObjectManager.AddObjectToBuffers(object));
  EXPECT_EQ(meshes[0]->drawData->vertexPoolNode, meshes[1]->drawData->vertexPoolNode);
  EXPECT_EQ(meshes[1]->drawData->startVertex, 3);
  EXPECT_NE(meshes[0]->drawData->vertexPoolNode, meshes[2]->drawData->vertexPoolNode);
  EXPECT_NE(meshes[2]->drawData->vertexPoolNode, meshes[3]->drawData->vertexPoolNode);
  EXPECT_EQ(VertexNodeCount(), 3);
  // Drawn with their declarations.
  const auto calls = Record(RunFrame);
  EXPECT_EQ(Only(calls, gfx::TraceCall::DrawPrimitive).size(), 4u);
  EXPECT_FALSE(Only(calls, gfx::TraceCall::SetVertexDeclaration).empty());
  for (const auto& r : Only(calls, gfx::TraceCall::DrawPrimitive)) EXPECT_EQ(r.result, gfx::D3D_OK);
}

TEST_F(ObjectManagerTest, RemovingReleasesWholeNodesAndRequeuesTheirOtherMeshes) {
  // Shared: deleting object a releases the nodes b lives in; b is placed
  // again by ReAddQueuedMeshes and drawn from live buffers.
  auto* a1 = new MeshData();
  auto* b1 = new MeshData();
  auto* c1 = new MeshData();
  ASSERT_TRUE(MakeSquare(a1, -1, -1, 0, 0, 0.5f, 0xFFFF0000u, true));
  ASSERT_TRUE(MakeSquare(b1, 0, 0, 1, 1, 0.5f, 0xFF00FF00u, true));
  ASSERT_TRUE(MakeSquare(c1, 0, -1, 1, 0, 0.5f, 0xFF0000FFu, false));
  ObjectData* a = AddObject({a1}, 0);
  ObjectData* b = AddObject({b1}, 0);
  ObjectData* c = AddObject({c1}, 1);  // own buffers
  for (ObjectData* o : {a, b, c}) ASSERT_TRUE(TheObjectManager.AddObjectToBuffers(o));
  auto* cNode = static_cast<VertexBufferPoolNode*>(c1->drawData->vertexPoolNode);
  EXPECT_EQ(cNode->capacity, 6u);  // exactly its size
  EXPECT_EQ(VertexNodeCount(), 2);

  ASSERT_TRUE(TheObjectManager.RemoveObjectFromBuffers(a));
  EXPECT_EQ(b1->requeued, 1);
  EXPECT_EQ(b1->drawData->vertexBuffer, nullptr);
  EXPECT_EQ(c1->requeued, 0);
  EXPECT_EQ(VertexNodeCount(), 1);
  EXPECT_EQ(IndexNodeCount(), 0);
  objects_[a->objectNumber] = nullptr;
  FreeObjectData(&a);
  TheObjectManager.ReAddQueuedMeshes();
  EXPECT_EQ(b1->requeued, 0);
  ASSERT_NE(b1->drawData->vertexBuffer, nullptr);
  EXPECT_EQ(b1->drawData->baseVertexIndex, 0);

  // Own buffers: removing c requeues nothing and releases only its node.
  ASSERT_TRUE(TheObjectManager.RemoveObjectFromBuffers(c));
  EXPECT_EQ(b1->requeued, 0);
  EXPECT_NE(b1->drawData->vertexBuffer, nullptr);
  EXPECT_EQ(VertexNodeCount(), 1);
  TheObjectManager.ReAddQueuedMeshes();
  TheObjectManager.FlagObjectForRebuild(c);

  // A frame draws both from live buffers.
  const auto calls = Record(RunFrame);
  EXPECT_EQ(Only(calls, gfx::TraceCall::DrawIndexedPrimitive).size(), 1u);
  EXPECT_EQ(Only(calls, gfx::TraceCall::DrawPrimitive).size(), 1u);
  const auto image = BackBuffer();
  ASSERT_GT(image.width, 0);
  EXPECT_EQ(At(image, 0.5f, 0.5f), 0x00FF00u);    // b: top right
  EXPECT_EQ(At(image, 0.5f, -0.5f), 0x0000FFu);   // c: bottom right
  EXPECT_EQ(At(image, -0.5f, -0.5f), 0x000000u);  // a is gone
}

// Own buffers give every object nodes of its own: the pools stay in
// creation order as objects leave from the head, the middle and the tail
// and others are placed after them, linked both ways; a mesh taken out
// twice releases nothing the second time, and uploads reach only live nodes.
TEST_F(ObjectManagerTest, PoolsKeepCreationOrderAsNodesComeAndGo) {
  std::vector<MeshData*> meshes;
  std::vector<ObjectData*> objects;
  for (int i = 0; i < 7; ++i) {
    meshes.push_back(new MeshData());
    ASSERT_TRUE(MakeSquare(meshes.back(), -1 + 0.25f * i, -1, -0.8f + 0.25f * i, -0.8f, 0.5f, 0xFF00FF00u, i % 2 == 0));
    objects.push_back(AddObject({meshes.back()}, 1));
  }
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(TheObjectManager.AddObjectToBuffers(objects[static_cast<size_t>(i)]));
  const auto vertexNodes = [] {
    std::vector<const void*> forward, backward;
    for (VertexBufferPoolNode* node = TheObjectManager.vertexPool; node; node = node->next) forward.push_back(node);
    for (VertexBufferPoolNode* node = TheObjectManager.vertexPoolIndex.tail; node; node = node->previous)
      backward.insert(backward.begin(), node);
    EXPECT_EQ(forward, backward);
    EXPECT_EQ(forward.size(), TheObjectManager.vertexPoolIndex.nodes.size());
    return forward;
  };
  const auto nodeOf = [&](int i) { return meshes[static_cast<size_t>(i)]->drawData->vertexPoolNode; };
  EXPECT_EQ(vertexNodes(),
            (std::vector<const void*>{nodeOf(0), nodeOf(1), nodeOf(2), nodeOf(3), nodeOf(4), nodeOf(5)}));
  EXPECT_EQ(IndexNodeCount(), 3);
  for (int i : {0, 3, 5}) ASSERT_TRUE(TheObjectManager.RemoveObjectFromBuffers(objects[static_cast<size_t>(i)]));
  ASSERT_TRUE(TheObjectManager.AddObjectToBuffers(objects[6]));
  ASSERT_TRUE(TheObjectManager.AddObjectToBuffers(objects[3]));
  EXPECT_EQ(vertexNodes(), (std::vector<const void*>{nodeOf(1), nodeOf(2), nodeOf(4), nodeOf(6), nodeOf(3)}));
  EXPECT_EQ(IndexNodeCount(), 3);  // 2 and 4, then 6
  // Taken out again, 0 names released nodes only: nothing else goes.
  ASSERT_TRUE(TheObjectManager.RemoveObjectFromBuffers(objects[0]));
  EXPECT_EQ(vertexNodes().size(), 5u);
  EXPECT_FALSE(TheObjectManager.UploadMeshData(meshes[5]));
  EXPECT_TRUE(TheObjectManager.UploadMeshData(meshes[4]));
  TheObjectManager.UnlockVertexBuffers();
  for (int i : {1, 2, 3, 4, 6}) ASSERT_TRUE(TheObjectManager.RemoveObjectFromBuffers(objects[static_cast<size_t>(i)]));
  EXPECT_EQ(TheObjectManager.vertexPool, nullptr);
  EXPECT_EQ(TheObjectManager.vertexPoolIndex.tail, nullptr);
  EXPECT_EQ(TheObjectManager.indexPool, nullptr);
  EXPECT_EQ(TheObjectManager.indexPoolIndex.tail, nullptr);
}

// What placing, uploading and taking out one object of its own buffers
// costs in steps along the pools (reads of a node's links), at two pool
// sizes four times apart: a few steps each, the same at both, however many
// nodes lie before it (a walk from the head takes a step per node passed).
TEST_F(ObjectManagerTest, PoolNodesComeAndGoInStepsThatDoNotGrowWithThePool) {
  constexpr uint64_t kStepsPerObject = 8;
  struct Steps {
    uint64_t placing = 0, uploading = 0, removing = 0;
  };
  const auto stepsAt = [&](int32_t count) {
    std::vector<MeshData*> meshes;
    std::vector<ObjectData*> objects;
    for (int32_t i = 0; i < count; ++i) {
      meshes.push_back(new MeshData());
      EXPECT_TRUE(MakeSquare(meshes.back(), -1, -1, -0.9f, -0.9f, 0.5f, 0xFF00FF00u, i % 2 == 0));
      objects.push_back(AddObject({meshes.back()}, 1));
    }
    Steps most;
    const auto measure = [](uint64_t* worst, auto&& work) {
      g_poolStepsTaken = 0;
      work();
      *worst = std::max(*worst, g_poolStepsTaken);
    };
    for (ObjectData* o : objects) measure(&most.placing, [o] { EXPECT_TRUE(TheObjectManager.AddObjectToBuffers(o)); });
    for (MeshData* m : meshes) measure(&most.uploading, [m] { EXPECT_TRUE(TheObjectManager.UploadMeshData(m)); });
    TheObjectManager.UnlockVertexBuffers();
    // From the middle out, so that each leaves half the pool on either side;
    // then the last one placed, and the first.
    for (size_t i = objects.size() / 2; i + 1 < objects.size(); ++i) {
      ObjectData* o = objects[i];
      measure(&most.removing, [o] { EXPECT_TRUE(TheObjectManager.RemoveObjectFromBuffers(o)); });
    }
    for (ObjectData* o : {objects.back(), objects.front()})
      measure(&most.removing, [o] { EXPECT_TRUE(TheObjectManager.RemoveObjectFromBuffers(o)); });
    return most;
  };
  for (const int32_t count : {125, 500}) {
    TearDown();
    SetUp();
    const Steps steps = stepsAt(count);
    EXPECT_LE(steps.placing, kStepsPerObject) << count << " objects";
    EXPECT_LE(steps.uploading, kStepsPerObject) << count << " objects";
    EXPECT_LE(steps.removing, kStepsPerObject) << count << " objects";
  }
}

TEST_F(ObjectManagerTest, UploadsCopyChangedVerticesIntoTheirPlace) {
  auto* first = new MeshData();
  auto* second = new MeshData();
  ASSERT_TRUE(MakeSquare(first, -1, -1, 0, 0, 0.5f, 0xFFFF0000u, true));
  ASSERT_TRUE(MakeSquare(second, 0, 0, 1, 1, 0.5f, 0xFF00FF00u, true));
  ObjectData* object = AddObject({first, second});
  ASSERT_TRUE(TheObjectManager.AddObjectToBuffers(object));
  // The second square turns white; an upload writes it over its own place
  // and no further (the grown count is cut to the room placed).
  auto* v = reinterpret_cast<ColourVertex*>(second->vertices);
  for (int k = 0; k < 4; ++k) v[k].colour = 0xFFFFFFFFu;
  second->verticesChanged = 1;
  TheObjectManager.UploadChangedMeshes();
  EXPECT_EQ(second->verticesChanged, 0);
  for (VertexBufferPoolNode* node = TheObjectManager.vertexPool; node; node = node->next) EXPECT_EQ(node->locked, 0);
  RunFrame();
  const auto image = BackBuffer();
  ASSERT_GT(image.width, 0);
  EXPECT_EQ(At(image, -0.5f, -0.5f), 0xFF0000u);
  EXPECT_EQ(At(image, 0.5f, 0.5f), 0xFFFFFFu);
}

// ---- Passes ------------------------------------------------------------------------------

TEST_F(ObjectManagerTest, PassesDrawOpaqueThenTransparentFarToNearThenScreenLocked) {
  // Each object's square sits at its own base vertex in one shared buffer,
  // so the trace's draws tell the objects apart.
  MeshData* meshes[5];
  for (auto*& m : meshes) m = new MeshData();
  ASSERT_TRUE(MakeSquare(meshes[0], -1, -1, 1, 1, 0.9f, 0xFFFF0000u, true));       // opaque, red, far
  ASSERT_TRUE(MakeSquare(meshes[1], -1, -1, 0, 1, 0.5f, 0x8000FF00u, true));       // transparent, near
  ASSERT_TRUE(MakeSquare(meshes[2], -1, -1, 0, 1, 0.6f, 0x800000FFu, true));       // transparent, far
  ASSERT_TRUE(MakeSquare(meshes[3], 0.5f, 0.5f, 1, 1, 0.95f, 0xFFFFFFFFu, true));  // no depth, behind
  ASSERT_TRUE(MakeSquare(meshes[4], -1, -1, 1, 1, 0.1f, 0xFFFF00FFu, true));       // not in this camera
  ObjectData* opaque = AddObject({meshes[0]});
  ObjectData* near = AddObject({meshes[1]});
  ObjectData* far = AddObject({meshes[2]});
  ObjectData* noDepth = AddObject({meshes[3]});
  ObjectData* hidden = AddObject({meshes[4]});
  for (ObjectData* o : {near, far}) {
    o->transparent = o->transparentPass = 1;
    o->meshList[0]->transparency = 1;
  }
  near->transform.position = {0, 0, 2};
  far->transform.position = {0, 0, 5};
  noDepth->noDepth = noDepth->transparentPass = 1;
  hidden->cameraMask = ~1;  // every camera but camera 0 (and 32)
  // Squares are given in clip space: the world stays the identity.
  for (ObjectData* o : {opaque, near, far, noDepth, hidden}) {
    o->identityWorld = 1;
    TheObjectManager.FlagObjectForRebuild(o);
  }
  // The transparent pair is listed near first, so the order drawn comes
  // from the distances.
  const auto calls = Record(RunFrame);
  std::vector<uint32_t> bases;
  for (const auto& r : Only(calls, gfx::TraceCall::DrawIndexedPrimitive)) bases.push_back(r.stage);
  const uint32_t base[5] = {0, 4, 8, 12, 16};
  EXPECT_EQ(bases, (std::vector<uint32_t>{base[0], base[2], base[1], base[3]}));
  // The no-depth pass clears the depth buffer before its first object.
  bool clearedBeforeLast = false;
  for (const auto& r : calls) {
    if (r.call == gfx::TraceCall::Clear && r.state == gfx::D3DCLEAR_ZBUFFER) clearedBeforeLast = true;
    if (r.call == gfx::TraceCall::DrawIndexedPrimitive && r.stage == base[3]) break;
  }
  EXPECT_TRUE(clearedBeforeLast);

  // Pixels: red under the right half; on the left green (near, drawn last)
  // over blue over red; the no-depth square in the corner although it lies
  // behind everything.
  const auto image = BackBuffer();
  ASSERT_GT(image.width, 0);
  const uint32_t right = At(image, 0.25f, -0.25f), left = At(image, -0.5f, 0.1f), corner = At(image, 0.75f, 0.75f);
  EXPECT_EQ(right, 0xFF0000u);
  EXPECT_EQ(corner, 0xFFFFFFu);
  const int r = (left >> 16) & 0xFF, g = (left >> 8) & 0xFF, b = left & 0xFF;
  // red 255 -> blue over it at 50% -> green over that at 50%.
  EXPECT_NEAR(r, 64, 3);
  EXPECT_NEAR(g, 128, 3);
  EXPECT_NEAR(b, 64, 3);
}

TEST_F(ObjectManagerTest, TextureSortingOrdersByStageImageAndKeepsEqualKeysInOrder) {
  const int32_t keys[] = {7, 3, 0, 3, 5};
  std::vector<ObjectData*> made;
  for (int32_t key : keys) {
    auto* mesh = new MeshData();
    MakeSquare(mesh, -1, -1, 1, 1, 0.5f, 0xFFFFFFFFu, true);
    if (key == 0) {
      delete[] mesh->stages;
      mesh->stages = nullptr;
      mesh->stageCount = 0;
    } else {
      mesh->stages[0].imageNumber = key;
    }
    made.push_back(AddObject({mesh}));
  }
  TheObjectManager.SortDrawList();
  const ObjectData* expected[] = {made[2], made[1], made[3], made[4], made[0]};
  ASSERT_EQ(TheObjectManager.sortedCount, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(TheObjectManager.sortedList[i], expected[i]) << i;
  // Without sorting: in-use order. Nothing re-sorts until the list changes.
  SetObjectBufferMode(3);
  TheObjectManager.SortDrawList();
  EXPECT_EQ(TheObjectManager.sortedList[0], made[2]);
  TheObjectManager.MarkDrawListDirty();
  TheObjectManager.SortDrawList();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(TheObjectManager.sortedList[i], made[i]) << i;
}

TEST_F(ObjectManagerTest, CullingKeepsWhatMayShowAndTheFrustumComesFromTheDevice) {
  // Projection: left-handed perspective, near 1, far 100; identity view.
  gCamera.projection = gu::MatrixPerspectiveFovLH(1.0f, 1.0f, 1.0f, 100.0f);
  ASSERT_EQ(Device()->SetTransform(gfx::D3DTS_PROJECTION, &gCamera.projection), gfx::D3D_OK);
  ASSERT_EQ(Device()->SetTransform(gfx::D3DTS_VIEW, &gCamera.view), gfx::D3D_OK);
  ASSERT_TRUE(BuildViewFrustum(0.0f));
  EXPECT_TRUE(IsPointInFrustum(0, 0, 50));
  EXPECT_FALSE(IsPointInFrustum(0, 0, 150));
  ASSERT_TRUE(BuildViewFrustum(200.0f));
  EXPECT_TRUE(IsPointInFrustum(0, 0, 150));

  std::vector<ObjectData*> made;
  for (int i = 0; i < 4; ++i) {
    auto* mesh = new MeshData();
    MakeSquare(mesh, -1, -1, 1, 1, 0.5f, 0xFFFFFFFFu, true);
    made.push_back(AddObject({mesh}));
    made.back()->bounds.cullingRadius = 1.0f;
  }
  made[0]->transform.position = {0, 0, 10};    // in view
  made[1]->transform.position = {0, 0, -10};   // behind the camera
  made[2]->transform.position = {0, 0, 500};   // past the far plane
  made[2]->bounds.cullingRadius = 0;           // but never culled
  made[3]->transform.position = {300, 0, 10};  // far to the side
  made[3]->excluded = 1;
  TheObjectManager.SortDrawList();
  ASSERT_TRUE(BuildViewFrustum(0.0f));
  TheObjectManager.CullDrawList();
  ASSERT_EQ(TheObjectManager.GetVisibleObjectCount(), 2);
  EXPECT_EQ(TheObjectManager.GetVisibleObjectList()[0], made[0]);
  EXPECT_EQ(TheObjectManager.GetVisibleObjectList()[1], made[2]);
  // With reflections on, every object passes.
  engine::Core().stencilMode = 2;
  made[3]->excluded = 0;
  TheObjectManager.CullDrawList();
  EXPECT_EQ(TheObjectManager.GetVisibleObjectCount(), 4);
}

TEST_F(ObjectManagerTest, ReflectionsAndShadowsSetTheStencilModeBack) {
  engine::CoreData& core = engine::Core();
  ObjectData* mirror = AddObject({});
  ObjectData* caster = AddObject({});
  mirror->reflecting = 1;
  caster->castsShadow = 1;
  core.stencilMode = 2;
  core.passesPerCamera = 2;
  core.reflectionObjectCount = 1;
  core.shadowObjectCount = 1;
  TheObjectManager.ClearObjectStencilEffects(mirror);
  EXPECT_EQ(core.stencilMode, 1);
  EXPECT_EQ(core.passesPerCamera, 1);
  TheObjectManager.ClearObjectStencilEffects(caster);
  EXPECT_EQ(core.stencilMode, 0);
  EXPECT_EQ(core.passesPerCamera, 1);
  EXPECT_EQ(caster->castsShadow, 0);
}

TEST_F(ObjectManagerTest, ShadowVolumesDarkenTheFloorInsideTheOutline) {
  // In clip space with the identity world: a white floor at depth 0.5 over
  // the whole view, a cube caster in front of it, the light to the left and
  // in front, so that the cube's volume runs right and back through the floor
  // and meets it between x 0.25 and 0.5, y -0.1 and 0.1.
  MeshData* floor = new MeshData();
  ASSERT_TRUE(MakeSquare(floor, -1, -1, 1, 1, 0.5f, 0xFFFFFFFFu, true));
  MeshData* cube = new MeshData();
  ASSERT_TRUE(MakeBoxMesh(true, cube, -0.1f, -0.1f, 0.1f, 0.1f, 0.1f, 0.15f, kNormalFvf, 0));
  cube->lighting = 0;
  ObjectData* ground = AddObject({floor});
  ObjectData* caster = AddObject({cube});
  ASSERT_TRUE(SetupFrameShadow(caster->rootFrame, 0));
  caster->rootFrame->shadowMesh->bounds.radius = 0.8f;
  caster->castsShadow = 1;
  for (ObjectData* o : {ground, caster}) {
    o->identityWorld = 1;
    TheObjectManager.FlagObjectForRebuild(o);
  }
  engine::Core().stencilMode = 1;
  TheObjectManager.ShadowsOn();
  TheObjectManager.shadowColour = 0x80000000u;
  TheObjectManager.shadowAlpha = 0;
  TheObjectManager.shadowSteps = 1;
  TheObjectManager.shadowLightIndex = -1;
  TheObjectManager.shadowLightPosition = {-10, 0, -10};
  // The first frame extrudes the volume; the second draws it uploaded.
  RunFrame();
  RunFrame();
  TheObjectManager.ShadowsOff();
  const auto image = BackBuffer();
  ASSERT_GT(image.width, 0);
  for (auto [x, y] : {std::pair{0.3f, 0.0f}, std::pair{0.45f, 0.05f}, std::pair{0.37f, -0.07f}})
    EXPECT_NEAR(static_cast<int>(At(image, x, y) & 0xFF), 127, 3) << x << " " << y;
  for (auto [x, y] : {std::pair{-0.6f, 0.0f}, std::pair{0.37f, 0.3f}, std::pair{0.37f, -0.3f}, std::pair{0.7f, 0.0f}})
    EXPECT_EQ(At(image, x, y), 0xFFFFFFu) << x << " " << y;
}

// ---- Render-state cache ------------------------------------------------------------------

int CountStates(const std::vector<gfx::TraceRecord>& calls, size_t from, size_t to, uint32_t state) {
  int n = 0;
  for (size_t i = from; i < to && i < calls.size(); ++i)
    if (calls[i].call == gfx::TraceCall::SetRenderState && (state == 0 || calls[i].state == state)) ++n;
  return n;
}

TEST_F(ObjectManagerTest, TheCacheSendsAStateOnlyWhenItChanges) {
  // Three objects in one buffer: the second has the first's settings, the
  // third is wireframe and ghosted.
  MeshData* meshes[3];
  for (auto*& m : meshes) {
    m = new MeshData();
    MakeSquare(m, -1, -1, 1, 1, 0.5f, 0xFFFFFFFFu, true);
  }
  meshes[2]->wireframe = 1;
  meshes[2]->ghost = 1;
  for (MeshData* m : meshes) TheObjectManager.FlagObjectForRebuild(AddObject({m}));
  const auto calls = Record(RunFrame);
  std::vector<size_t> draws;
  for (size_t i = 0; i < calls.size(); ++i)
    if (calls[i].call == gfx::TraceCall::DrawIndexedPrimitive) draws.push_back(i);
  ASSERT_EQ(draws.size(), 3u);
  const auto count = [&](size_t between, gfx::TraceCall call) {
    int n = 0;
    for (size_t i = draws[between - 1] + 1; i < draws[between]; ++i) n += calls[i].call == call;
    return n;
  };
  // Between the first and the second draw: none of the cached states, and
  // no stream, index, shader or format call.
  using gfx::TraceCall;
  for (uint32_t state :
       {gfx::D3DRS_FILLMODE, gfx::D3DRS_LIGHTING, gfx::D3DRS_CULLMODE, gfx::D3DRS_ZENABLE, gfx::D3DRS_ZWRITEENABLE,
        gfx::D3DRS_ALPHABLENDENABLE, gfx::D3DRS_AMBIENT, gfx::D3DRS_SRCBLEND, gfx::D3DRS_FOGENABLE})
    EXPECT_EQ(CountStates(calls, draws[0] + 1, draws[1], state), 0) << state;
  for (TraceCall call : {TraceCall::SetStreamSource, TraceCall::SetIndices, TraceCall::SetVertexShader,
                         TraceCall::SetFVF, TraceCall::SetTexture})
    EXPECT_EQ(count(1, call), 0) << static_cast<int>(call);
  // Between the second and the third: the fill mode and the ghost blending,
  // once each.
  EXPECT_EQ(CountStates(calls, draws[1] + 1, draws[2], gfx::D3DRS_FILLMODE), 1);
  EXPECT_EQ(CountStates(calls, draws[1] + 1, draws[2], gfx::D3DRS_ALPHABLENDENABLE), 1);
  EXPECT_EQ(CountStates(calls, draws[1] + 1, draws[2], gfx::D3DRS_SRCBLEND), 1);
  EXPECT_EQ(CountStates(calls, draws[1] + 1, draws[2], gfx::D3DRS_LIGHTING), 0);
  EXPECT_EQ(count(2, TraceCall::SetStreamSource), 0);
}

TEST_F(ObjectManagerTest, CacheEdgeCases) {
  // Meshes applied one after the other; each row counts the sends of one
  // state for the second mesh after the first.
  struct Row {
    const char* name;
    void (*first)(MeshData*);
    void (*second)(MeshData*);
    uint32_t state;
    int sends;
  };
  const Row rows[] = {
      {"ghost mode 7: blending on, no blend pair", [](MeshData*) {},
       [](MeshData* m) {
         m->ghost = 1;
         m->ghostMode = 7;
       },
       gfx::D3DRS_SRCBLEND, 0},
      {"ghost mode 7 turns blending on", [](MeshData*) {},
       [](MeshData* m) {
         m->ghost = 1;
         m->ghostMode = 7;
       },
       gfx::D3DRS_ALPHABLENDENABLE, 1},
      {"depth bias is sent for every biased mesh", [](MeshData* m) { SetMeshDepthBias(m, 1, 0.5f, 0.25f); },
       [](MeshData* m) { SetMeshDepthBias(m, 1, 0.5f, 0.25f); }, gfx::D3DRS_DEPTHBIAS, 1},
      {"ambient off on a textured mesh is sent again", [](MeshData* m) { m->ambient = 0; },
       [](MeshData* m) { m->ambient = 0; }, gfx::D3DRS_AMBIENT, 1},
      {"equal lighting is not sent", [](MeshData* m) { m->lighting = 0; }, [](MeshData* m) { m->lighting = 0; },
       gfx::D3DRS_LIGHTING, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(TheObjectManager.ResetRenderStates());
    MeshData a, b;
    for (MeshData* m : {&a, &b}) {
      m->stages = new TextureStageData[1];
      m->stageCount = 1;
      m->stages[0].imageNumber = 4;
    }
    row.first(&a);
    row.second(&b);
    TheObjectManager.ApplyMeshRenderStates(&a);
    std::vector<gfx::TraceRecord> calls;
    Device()->SetTraceRecorder([&](const gfx::TraceRecord& r) { calls.push_back(r); });
    TheObjectManager.ApplyMeshRenderStates(&b);
    Device()->SetTraceRecorder(nullptr);
    EXPECT_EQ(CountStates(calls, 0, calls.size(), row.state), row.sends);
    if (row.state == gfx::D3DRS_AMBIENT) {
      ASSERT_EQ(CountStates(calls, 0, calls.size(), row.state), 1);
      for (const auto& r : calls) {
        if (r.call == gfx::TraceCall::SetRenderState && r.state == gfx::D3DRS_AMBIENT) {
          EXPECT_EQ(r.value, 0xFFFFFFFFu);
        }
      }
    }
  }

  // After InvalidateRenderCache the next mesh sets stream, indices, shader
  // and format again although they are the ones bound.
  auto* mesh = new MeshData();
  MakeSquare(mesh, -1, -1, 1, 1, 0.5f, 0xFFFFFFFFu, true);
  ObjectData* object = AddObject({mesh});
  ASSERT_TRUE(TheObjectManager.AddObjectToBuffers(object));
  ASSERT_TRUE(TheObjectManager.ApplyMeshStreams(mesh));
  ASSERT_TRUE(TheObjectManager.ApplyMeshShaderAndFormat(mesh));
  const auto again = [&] {
    std::vector<gfx::TraceRecord> calls;
    Device()->SetTraceRecorder([&](const gfx::TraceRecord& r) { calls.push_back(r); });
    TheObjectManager.ApplyMeshStreams(mesh);
    TheObjectManager.ApplyMeshShaderAndFormat(mesh);
    Device()->SetTraceRecorder(nullptr);
    return calls.size();
  };
  EXPECT_EQ(again(), 0u);
  TheObjectManager.InvalidateRenderCache();
  EXPECT_EQ(again(), 4u);  // stream 0, indices, vertex shader, FVF
}

TEST_F(ObjectManagerTest, PointListsGetTheirPointSize) {
  auto* points = new MeshData();
  ASSERT_TRUE(MakeMesh(points, kColourFvf, 3, 0));
  points->primitiveType = gfx::D3DPT_POINTLIST;
  points->drawPrimitiveCount = 3;
  points->lighting = 0;
  TheObjectManager.FlagObjectForRebuild(AddObject({points}));
  const auto calls = Record(RunFrame);
  uint32_t size = 0, maximum = 0;
  for (const auto& r : calls) {
    if (r.call != gfx::TraceCall::SetRenderState) continue;
    if (r.state == gfx::D3DRS_POINTSIZE) size = r.value;
    if (r.state == gfx::D3DRS_POINTSIZE_MAX) maximum = r.value;
  }
  float s, m;
  std::memcpy(&s, &size, 4);
  std::memcpy(&m, &maximum, 4);
  EXPECT_FLOAT_EQ(s, 0.5f);
  EXPECT_FLOAT_EQ(m, 50.0f);
  const auto draws = Only(calls, gfx::TraceCall::DrawPrimitive);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].state, gfx::D3DPT_POINTLIST);
  EXPECT_EQ(draws[0].result, gfx::D3D_OK);
}

TEST_F(ObjectManagerTest, CopiedStagesHoldTheirOwnReferenceToAnOwnedTexture) {
  gfx::Texture* texture = nullptr;
  ASSERT_EQ(Device()->CreateTexture(4, 4, 1, 0, gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_MANAGED, &texture), gfx::D3D_OK);
  texture->AddRef();  // the test's own reference
  {
    MeshData source, target;
    source.stages = new TextureStageData[1];
    source.stageCount = 1;
    source.stages[0].ownTexture = texture;  // the source's reference
    target.stages = new TextureStageData[1];
    target.stageCount = 1;
    CopyMeshTextures(&target, &source);
    EXPECT_EQ(target.stages[0].ownTexture, texture);
  }
  // Both meshes are gone and released one reference each.
  EXPECT_EQ(texture->Release(), 0u);
}

TEST_F(ObjectManagerTest, MeshesHoldTheirOwnReferencesToShaders) {
  std::vector<uint32_t> tokens;
  std::string errors;
  const std::string text = "ps_1_1\nmov r0, v0\n";
  ASSERT_TRUE(gfx::AssembleShader(text.data(), text.size(), &tokens, &errors)) << errors;
  gfx::PixelShader* shader = nullptr;
  ASSERT_EQ(Device()->CreatePixelShader(tokens.data(), tokens.size(), &shader), gfx::D3D_OK);
  {
    MeshData source, target;
    SetMeshPixelShader(&source, shader);
    CopyMeshEffect(&target, &source);
    EXPECT_EQ(target.pixelShader, shader);
    SetMeshPixelShader(&source, shader);  // the same shader again takes no second reference
    EXPECT_EQ(shader->AddRef(), 4u);      // creator, source, target and this one
    shader->Release();
    ClearMeshPixelShader(&source);
    EXPECT_EQ(source.pixelShader, nullptr);
  }
  // The meshes gave back one reference each, and only their own.
  EXPECT_EQ(shader->Release(), 0u);
}

// ---- Mesh data: index copies -------------------------------------------------------------

TEST_F(ObjectManagerTest, IndexCopiesHonourBufferFormatAndBounds) {
  MeshData mesh;
  ASSERT_TRUE(SetupMeshData(&mesh, gfx::D3DFVF_XYZ, 3, 3));
  mesh.indices[0] = 2, mesh.indices[1] = 65535, mesh.indices[2] = 7;
  gfx::IndexBuffer* narrow = nullptr;
  gfx::IndexBuffer* wide = nullptr;
  ASSERT_EQ(Device()->CreateIndexBuffer(8 * 2, 0, gfx::D3DFMT_INDEX16, gfx::D3DPOOL_MANAGED, &narrow), gfx::D3D_OK);
  ASSERT_EQ(Device()->CreateIndexBuffer(4 * 4, 0, gfx::D3DFMT_INDEX32, gfx::D3DPOOL_MANAGED, &wide), gfx::D3D_OK);
  EXPECT_TRUE(CopyMeshIndicesToBuffer(&mesh, narrow, 5));
  EXPECT_FALSE(CopyMeshIndicesToBuffer(&mesh, narrow, 6));  // would pass the end
  EXPECT_FALSE(CopyMeshIndicesToBuffer(&mesh, wide, 0));    // not a 16-bit buffer
  EXPECT_TRUE(CopyMesh32BitIndicesToBuffer(&mesh, wide, 1));
  EXPECT_FALSE(CopyMesh32BitIndicesToBuffer(&mesh, wide, 2));
  MeshData back;
  ASSERT_TRUE(SetupMeshData(&back, gfx::D3DFVF_XYZ, 3, 3));
  ASSERT_TRUE(CopyMeshIndicesFromBuffer(&back, narrow, 5));
  EXPECT_EQ(std::vector<uint16_t>(back.indices, back.indices + 3), (std::vector<uint16_t>{2, 65535, 7}));
  void* data = nullptr;
  ASSERT_EQ(wide->Lock(0, 0, &data, 0), gfx::D3D_OK);
  std::vector<uint32_t> words(4);
  std::memcpy(words.data(), data, 16);
  wide->Unlock();
  EXPECT_EQ(words[1], 2u);
  EXPECT_EQ(words[2], 65535u);
  EXPECT_EQ(words[3], 7u);
  narrow->Release();
  wide->Release();
}

// ---- Mesh render settings and textures ------------------------------------------------------

TEST(MeshRender, SettersMaterialsAndStages) {
  MeshData mesh;
  SetMeshCullMode(&mesh, 2);
  SetMeshCullMode(&mesh, 0);
  EXPECT_EQ(mesh.culling, 0);
  EXPECT_EQ(mesh.cullDirection, 2);
  SetMeshGhost(&mesh, 1, -1);
  EXPECT_EQ(mesh.ghost, 1);
  EXPECT_EQ(mesh.ghostMode, 2);
  SetMeshAlpha(&mesh, 50);
  EXPECT_EQ(mesh.alphaFactor, 0x7F000000u);
  EXPECT_EQ(mesh.alphaOn, 1);
  SetMeshAlpha(&mesh, 100);
  EXPECT_EQ(mesh.alphaOn, 0);
  EXPECT_EQ(mesh.alphaFactor, 0x7F000000u);
  SetMeshMaterialDiffuse(&mesh, 0x80FF0000u);
  EXPECT_EQ(mesh.materialOn, 1);
  EXPECT_FLOAT_EQ(mesh.material.diffuse.r, 1.0f);
  EXPECT_FLOAT_EQ(mesh.material.diffuse.g, 0.0f);
  EXPECT_NEAR(mesh.material.diffuse.a, 0.502f, 0.001f);
  // With material groups only the groups change.
  MeshData grouped;
  grouped.materialGroups = new MaterialGroupData[2];
  grouped.materialGroupCount = 2;
  SetMeshMaterialDiffuse(&grouped, 0xFF00FF00u);
  EXPECT_FLOAT_EQ(grouped.materialGroups[1].groupMaterial.diffuse.g, 1.0f);
  EXPECT_FLOAT_EQ(grouped.material.diffuse.r, 1.0f);
  EXPECT_FLOAT_EQ(grouped.material.diffuse.g, 1.0f);  // unchanged white
  Material standard;
  SetDefaultMaterial(&standard);
  EXPECT_FLOAT_EQ(standard.power, 10.0f);
  // Stage setters ignore stages past the count.
  mesh.stages = new TextureStageData[1];
  mesh.stageCount = 1;
  SetMeshStageFilter(&mesh, 0, 0);
  SetMeshStageFilter(&mesh, 1, 2);
  SetMeshAddressing(&mesh, 3, 1);
  EXPECT_EQ(mesh.stages[0].magFilter, 1);
  EXPECT_EQ(mesh.stages[0].addressV, 3);
  EXPECT_EQ(mesh.stages[0].mipFilter, 1);
  // One stage copied over the first of three; the others stay.
  MeshData three;
  three.stages = new TextureStageData[3];
  three.stageCount = 3;
  three.stages[2].imageNumber = 9;
  mesh.stages[0].imageNumber = 5;
  CopyMeshTextures(&three, &mesh);
  EXPECT_EQ(three.stageCount, 3);
  EXPECT_EQ(three.stages[0].imageNumber, 5);
  EXPECT_EQ(three.stages[2].imageNumber, 9);
  // Copied settings never claim more groups than the target holds.
  MeshData plain;
  CopyMeshSettings(&plain, &grouped);
  EXPECT_EQ(plain.materialGroupCount, 0);
  EXPECT_FLOAT_EQ(plain.material.diffuse.r, grouped.material.diffuse.r);
}

std::vector<std::string> gTried;
int32_t gFoundAt = -1;
int32_t RecordLoad(const char* path, int32_t divisor) {
  gTried.push_back(std::string(path) + "|" + std::to_string(divisor));
  return static_cast<int32_t>(gTried.size()) - 1 == gFoundAt ? 42 : 0;
}

TEST(MeshRender, TextureNamesNeverLeaveTheModelFolder) {
  ImageEntries entries;
  entries.loadOrFindImage = RecordLoad;
  SetImageEntries(entries);
  struct Case {
    const char* name;
    std::vector<std::string> tried;
  };
  const Case cases[] = {
      // Absolute names: only their bare name, in the folder and alone.
      {"c:\\models\\wall.bmp", {"media/wall.bmp|3", "media/wall.dds|3", "wall.bmp|3"}},
      {"/etc/wall.bmp", {"media/wall.bmp|3", "media/wall.dds|3", "wall.bmp|3"}},
      // A name climbing out of the folder is never tried as stored.
      {"..\\..\\secret\\key.png", {"media/key.png|3", "media/key.dds|3", "key.png|3"}},
      {"skins/../../key.png", {"media/key.png|3", "media/key.dds|3", "key.png|3"}},
      // A relative name with sub-folders is tried inside the folder.
      {"tex\\stone.tga", {"media/stone.tga|3", "media/stone.dds|3", "media/tex/stone.tga|3", "stone.tga|3"}},
      // Short bare names are tried once; dot names never.
      {"a.x", {"media/a.x|3"}},
      {"tex/..", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gTried.clear();
    gFoundAt = -1;
    EXPECT_EQ(FindTextureFile(c.name, "media/", 3), 0);
    EXPECT_EQ(gTried, c.tried);
  }
  // The first name that loads is the result.
  gTried.clear();
  gFoundAt = 1;
  EXPECT_EQ(FindTextureFile("wall.bmp", "media/", 0), 42);
  EXPECT_EQ(gTried.size(), 2u);

  // A prefix loads its stages at divisor 0.
  MeshData mesh;
  mesh.stages = new TextureStageData[2];
  mesh.stageCount = 2;
  CopyName(mesh.stages[0].fileName, "DETAIL_rock.png");
  CopyName(mesh.stages[1].fileName, "rock.png");
  gTried.clear();
  gFoundAt = 0;
  LoadMeshTextures(&mesh, "m/", 0, 4, "detail_");
  ASSERT_GE(gTried.size(), 2u);
  EXPECT_EQ(gTried[0], "m/DETAIL_rock.png|0");
  EXPECT_EQ(gTried[1], "m/rock.png|4");
  EXPECT_EQ(mesh.stages[0].imageNumber, 42);
  EXPECT_EQ(mesh.stages[0].colourOp, static_cast<int32_t>(gfx::D3DTOP_MODULATE));
  EXPECT_EQ(mesh.stages[1].imageNumber, 0);
  SetImageEntries(ImageEntries());
}

}  // namespace
