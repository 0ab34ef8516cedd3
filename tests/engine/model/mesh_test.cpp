// Mesh storage, primitives, vertex editing, geometry operations and the
// tangent-space generator.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/errors.h"
#include "engine/model/frames.h"
#include "engine/model/matrices.h"
#include "engine/model/mesh_data.h"
#include "engine/model/mesh_geometry.h"
#include "engine/model/primitives.h"
#include "engine/model/tangent_space.h"
#include "engine/model/vertex_edit.h"
#include "engine/model/vertex_layout.h"

namespace {

using namespace engine::model;
using namespace platform::gfxutil;

std::vector<uint16_t> Indices(const MeshData& m) { return {m.indices, m.indices + m.indexCount}; }
const float* Floats(const MeshData& m, int32_t vertex) {
  return reinterpret_cast<const float*>(m.vertices + static_cast<size_t>(vertex) * m.vertexSize);
}

struct ErrorRecord : ::testing::Test {
  void SetUp() override { engine::SetSharedErrorRecord(&errors); }
  void TearDown() override { engine::SetSharedErrorRecord(nullptr); }
  engine::ErrorHandlerData errors;
};

using MeshStorage = ErrorRecord;

TEST_F(MeshStorage, StripsFansAndUnindexing) {
  MeshData strip;
  ASSERT_TRUE(SetupMeshData(&strip, 0x002, 5, 5));
  for (uint16_t i = 0; i < 5; ++i) strip.indices[i] = i;
  strip.primitiveType = 5;
  ASSERT_TRUE(ConvertMeshToTriangleList(&strip));
  EXPECT_EQ(Indices(strip), (std::vector<uint16_t>{0, 1, 2, 2, 1, 3, 2, 3, 4}));
  EXPECT_EQ(strip.primitiveType, 4);
  EXPECT_TRUE(strip.geometryChanged);
  EXPECT_FALSE(ConvertMeshToTriangleList(&strip));  // already a list

  MeshData fan;
  ASSERT_TRUE(SetupMeshData(&fan, 0x002, 5, 0));
  fan.primitiveType = 6;
  ASSERT_TRUE(ConvertMeshToTriangleList(&fan));
  EXPECT_EQ(Indices(fan), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 0, 3, 4}));
  MeshData indexedFan;
  ASSERT_TRUE(SetupMeshData(&indexedFan, 0x002, 10, 4));
  const uint16_t fanIndices[4] = {7, 8, 9, 6};
  std::memcpy(indexedFan.indices, fanIndices, sizeof fanIndices);
  indexedFan.primitiveType = 6;
  ConvertMeshToTriangleList(&indexedFan);
  EXPECT_EQ(Indices(indexedFan), (std::vector<uint16_t>{7, 8, 9, 7, 9, 6}));

  // A quad of 4 vertices and 6 indices unindexes to 6 vertices.
  MeshData quad;
  ASSERT_TRUE(SetupMeshData(&quad, 0x002, 4, 6));
  for (int v = 0; v < 4; ++v) reinterpret_cast<float*>(quad.vertices)[3 * v] = static_cast<float>(v);
  const uint16_t quadIndices[6] = {0, 1, 2, 2, 3, 0};
  std::memcpy(quad.indices, quadIndices, sizeof quadIndices);
  UnindexMesh(&quad);
  EXPECT_EQ(quad.vertexCount, 6);
  EXPECT_EQ(quad.indexCount, 0);
  EXPECT_EQ(quad.indices, nullptr);
  EXPECT_EQ(quad.drawPrimitiveCount, 2);
  EXPECT_EQ(Floats(quad, 4)[0], 3.0f);
  EXPECT_EQ(UnindexVertexMap, (std::vector<int32_t>{5, 1, 3, 4}));

  // 65536 indices do not fit: the mesh stays as it was.
  EXPECT_FALSE(AllocateMeshData(&quad, 10, 65536));
  EXPECT_EQ(quad.vertexCount, 6);
  EXPECT_FALSE(AllocateMeshData(nullptr, 1, 0));
}

TEST_F(MeshStorage, RoundTripsThroughTheMeshObject) {
  MeshData big;
  ASSERT_TRUE(SetupMeshData(&big, 0x002, 70000, 0));
  big.drawPrimitiveCount = 10;
  EXPECT_EQ(CreateD3DXMeshFromMesh(&big, nullptr, 0), nullptr);
  EXPECT_EQ(errors.currentError, 7029);

  MeshData mesh;
  ASSERT_TRUE(MakeBoxMesh(true, &mesh, 0, 0, 0, 1, 1, 1, 0x112, 0));
  uint8_t* before = mesh.vertices;
  ConvertMeshFVF(&mesh, 0x112);  // its own format: nothing happens
  EXPECT_EQ(mesh.vertices, before);
  ConvertMeshFVF(&mesh, 0x152);  // add a diffuse colour
  EXPECT_EQ(mesh.fvf, 0x152u);
  EXPECT_EQ(mesh.vertexSize, 36);
  EXPECT_EQ(mesh.vertexCount, 24);
  EXPECT_EQ(Indices(mesh)[5], 0);
  EXPECT_EQ(GetMeshVertexPositionX(&mesh, 1), 1.0f);
  EXPECT_EQ(GetMeshVertexU(&mesh, 1), 1.0f);
  // Normals from the faces: the box's first face looks down -z.
  SetMeshVertexNormal(&mesh, 0, 0, 0, 0);
  ComputeMeshNormals(&mesh);
  EXPECT_NEAR(GetMeshVertexNormalZ(&mesh, 0), -1.0f, 1e-5f);

  // A declaration mesh gains a normal; one that has a normal keeps its layout.
  MeshData declared;
  const platform::gfx::VertexElement decl[] = {{0, 0, 2, 0, 0, 0}, {0, 12, 1, 0, 5, 0}, platform::gfx::kDeclEnd};
  ASSERT_TRUE(SetMeshDeclaration(&declared, decl, 20, 3, 3));
  const float tri[3][5] = {{0, 0, 0, 0, 0}, {0, 1, 0, 0, 1}, {1, 0, 0, 1, 0}};
  std::memcpy(declared.vertices, tri, sizeof tri);
  for (uint16_t i = 0; i < 3; ++i) declared.indices[i] = i;
  declared.drawPrimitiveCount = 1;
  AddMeshNormals(&declared);
  EXPECT_EQ(declared.vertexSize, 32);
  EXPECT_NEAR(GetMeshVertexNormalZ(&declared, 2), -1.0f, 1e-5f);
  EXPECT_EQ(GetMeshVertexU(&declared, 2), 1.0f);
  const int32_t size = declared.vertexSize;
  AddMeshNormals(&declared);
  EXPECT_EQ(declared.vertexSize, size);

  // A 32-bit mesh object reads back through its own index width.
  MeshPtr wide = Mesh::CreateFVF(1, 3, D3DXMESH_32BIT, 0x002);
  wide->SetIndex(0, 2);
  wide->SetIndex(1, 1);
  wide->SetIndex(2, 0);
  MeshData back;
  ReadMeshFromD3DXMesh(&back, wide.get());
  EXPECT_EQ(Indices(back), (std::vector<uint16_t>{2, 1, 0}));
}

TEST_F(MeshStorage, CopiesRefuseRangesOutsideTheirArrays) {
  MeshData a, b;
  ASSERT_TRUE(SetupMeshData(&a, 0x002, 4, 6));
  ASSERT_TRUE(SetupMeshData(&b, 0x002, 2, 3));
  EXPECT_TRUE(CopyMeshVerticesAt(&a, &b, 2, 2));
  EXPECT_FALSE(CopyMeshVerticesAt(&a, &b, 3, 2));
  EXPECT_TRUE(CopyMeshIndicesAt(&a, &b, 3, 3));
  EXPECT_FALSE(CopyMeshIndicesAt(&a, &b, 4, 3));
  EXPECT_FALSE(OffsetMeshIndices(&a, 5, 2, 1));
  ASSERT_TRUE(OffsetMeshIndices(&b, 0, 3, 7));
  EXPECT_EQ(b.indices[2], 7);
  EXPECT_FALSE(SetMeshVertices(&a, 0x002, 16, nullptr, 1, 4));  // wider than the format

  // Bone weights: the four heaviest, indices as floats.
  MeshData skinned;
  ASSERT_TRUE(SetupMeshData(&skinned, 0x002, 1, 0));
  skinned.boneCount = 5;
  skinned.bones = new BoneData[5];
  for (int b2 = 0; b2 < 5; ++b2) {
    skinned.bones[b2].influenceCount = 1;
    skinned.bones[b2].vertexIndices = new int32_t[1]{b2 == 4 ? 9 : 0};  // bone 4 names no vertex
    skinned.bones[b2].weights = new float[1]{0.1f * static_cast<float>(b2 + 1)};
  }
  MeshPtr target = Mesh::CreateFVF(1, 1, 0, 0x002 | 0x300 | (2u << 16) | (2u << 18) | (2u << 20));
  ASSERT_TRUE(target);
  WriteBoneWeightsToD3DXMesh(&skinned, target.get(), 3, 11, 60);
  const float* v = reinterpret_cast<const float*>(target->LockVertexBuffer());
  EXPECT_FLOAT_EQ(v[3], 0.4f);
  EXPECT_FLOAT_EQ(v[11], 3.0f);
  EXPECT_FLOAT_EQ(v[14], 0.0f);
  EXPECT_FLOAT_EQ(v[6], 0.1f);
  // Indices, then weights as the vertex's last element (the layout effects
  // give skinned meshes): the next vertex is left alone.
  MeshPtr twice = Mesh::CreateFVF(1, 2, 0, 0x002 | 0x200 | (2u << 16) | (2u << 18));
  ASSERT_TRUE(twice);
  ASSERT_EQ(twice->GetNumBytesPerVertex(), 44u);
  float* w = reinterpret_cast<float*>(twice->LockVertexBuffer());
  for (int k = 0; k < 22; ++k) w[k] = -1;
  WriteBoneWeightsToD3DXMesh(&skinned, twice.get(), 7, 3, 44);
  EXPECT_FLOAT_EQ(w[3], 3.0f);
  EXPECT_FLOAT_EQ(w[7], 0.4f);
  EXPECT_FLOAT_EQ(w[10], 0.1f);
  for (int k = 11; k < 22; ++k) EXPECT_FLOAT_EQ(w[k], -1) << k;
}

using Primitives = ErrorRecord;

TEST_F(Primitives, CountsLayoutsAndRefusals) {
  MeshData plane;
  ASSERT_TRUE(MakePlaneMesh(true, &plane, 10, 5));
  EXPECT_EQ(plane.fvf, 0x112u);
  EXPECT_EQ(plane.vertexCount, 6);
  EXPECT_EQ(plane.indices, nullptr);
  EXPECT_EQ(plane.drawPrimitiveCount, 2);
  EXPECT_EQ(Floats(plane, 0)[0], -10);
  EXPECT_EQ(Floats(plane, 4)[1], -5);
  EXPECT_EQ(Floats(plane, 0)[5], 1);  // normal +z
  EXPECT_EQ(Floats(plane, 0)[6], 1);  // u of vertex 0
  MeshData reversed;
  ASSERT_TRUE(MakePlaneMeshReversed(true, &reversed, 10, 5));
  EXPECT_EQ(Floats(reversed, 2)[0], 10);
  EXPECT_EQ(Floats(reversed, 0)[5], -1);

  MeshData box;
  ASSERT_TRUE(MakeBoxMesh(true, &box, 1, 2, 3, 4, 5, 6, 0x112, 0xFF00FF00));
  EXPECT_EQ(box.vertexCount, 24);
  EXPECT_EQ(box.vertexSize, 32);  // the colour is dropped: the format has none
  EXPECT_EQ(box.drawPrimitiveCount, 12);
  EXPECT_EQ(std::vector<uint16_t>(box.indices, box.indices + 12),
            (std::vector<uint16_t>{0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4}));
  // Face 4 (+x): vertex 17 is (x2, y2, z2; 1, 0).
  const float* v17 = Floats(box, 17);
  EXPECT_EQ(v17[0], 4);
  EXPECT_EQ(v17[1], 5);
  EXPECT_EQ(v17[2], 6);
  EXPECT_EQ(v17[3], 1);
  EXPECT_EQ(v17[6], 1);
  EXPECT_EQ(v17[7], 0);
  MeshData coloured;
  ASSERT_TRUE(MakeBoxMesh(true, &coloured, 0, 0, 0, 1, 1, 1, 0x142, 0xFF00FF00));
  EXPECT_EQ(GetMeshVertexDiffuse(&coloured, 23), 0xFF00FF00u);
  // Without set-up the arrays must already be the box's.
  MeshData small;
  ASSERT_TRUE(SetupMeshData(&small, 0x002, 4, 6));
  EXPECT_FALSE(MakeBoxMesh(false, &small, 0, 0, 0, 1, 1, 1, 0x002, 0));

  MeshData pyramid;
  ASSERT_TRUE(MakePyramidMesh(true, &pyramid, 2, 0x112, 0));
  EXPECT_EQ(pyramid.indexCount, 36);
  for (int v = 8; v < 12; ++v) EXPECT_EQ(Floats(pyramid, v)[1], 2) << "the collapsed top face";
  EXPECT_EQ(Floats(pyramid, 12)[1], -2);
  EXPECT_EQ(Floats(pyramid, 16)[3], 1);  // side normals stay the box's

  MeshData sphere;
  ASSERT_TRUE(MakeSphereMesh(true, &sphere, 0, 0, 0, 2, 8, 16, 0x112, 0));
  EXPECT_EQ(sphere.vertexCount, 153);
  EXPECT_EQ(sphere.indexCount, 272);
  EXPECT_EQ(sphere.drawPrimitiveCount, 270);
  EXPECT_EQ(sphere.primitiveType, 5);
  EXPECT_NEAR(Floats(sphere, 0)[1], 2, 1e-6f);     // the top pole
  EXPECT_NEAR(Floats(sphere, 152)[1], -2, 1e-5f);  // the bottom pole
  EXPECT_EQ(Floats(sphere, 16)[6], 0.0f);          // the seam repeats k = 0 with u = 0
  EXPECT_EQ(sphere.indices[1], 17);
  for (auto [rings, segments] : {std::pair{0, 8}, std::pair{5, 0}, std::pair{128, 256}}) {
    errors.currentError = 0;
    MeshData refused;
    EXPECT_FALSE(MakeSphereMesh(true, &refused, 0, 0, 0, 1, rings, segments, 0x002, 0));
    EXPECT_EQ(errors.currentError, 7029) << rings << " " << segments;
  }
}

TEST(VertexEditing, WholeMeshAndSingleVertices) {
  MeshData coloured;
  ASSERT_TRUE(SetupMeshData(&coloured, 0x142, 3, 0));
  SetMeshIntensity(&coloured, 0.5f);
  EXPECT_EQ(GetMeshVertexDiffuse(&coloured, 2), 0x7F7F7F7Fu);
  MeshData plain;
  ASSERT_TRUE(SetupMeshData(&plain, 0x112, 3, 0));
  SetMeshIntensity(&plain, 0.5f);
  EXPECT_TRUE(plain.materialOn);
  EXPECT_EQ(plain.material.diffuse.r, 0.5f);
  EXPECT_EQ(plain.material.ambient.a, 1.0f);

  SetMeshVertexUV(&plain, 1, 0.25f, 0.75f);
  ScrollMeshUV(&plain, 0, 1, 1);
  EXPECT_EQ(GetMeshVertexU(&plain, 1), 1.25f);
  plain.verticesChanged = 0;
  ScrollMeshUV(&plain, 1, 1, 1);  // no set 1: nothing but the mark
  EXPECT_EQ(GetMeshVertexU(&plain, 1), 1.25f);
  EXPECT_TRUE(plain.verticesChanged);
  ScaleMeshUV(&plain, 0, 2, 2);
  EXPECT_EQ(GetMeshVertexV(&plain, 1), 3.5f);
  for (uint32_t sets : {0x200u, 0x300u}) {
    MeshData more;
    ASSERT_TRUE(SetupMeshData(&more, 0x002 | sets, 1, 0));
    SetMeshVertexUV(&more, 0, 0.5f, 0.5f);
    EXPECT_EQ(GetMeshVertexStageU(&more, 0, 0), 0.5f);
    EXPECT_EQ(GetMeshVertexStageU(&more, 0, 1), 0.0f);
  }

  // Vertices outside the mesh and sets above 7 are refused.
  SetMeshVertexPosition(&plain, 3, 1, 1, 1);
  SetMeshVertexPosition(&plain, -1, 1, 1, 1);
  EXPECT_EQ(GetMeshVertexPositionX(&plain, 3), 0.0f);
  EXPECT_EQ(GetMeshVertexStageU(&plain, 0, 8), 0.0f);

  // A declaration mesh: the normal setter looks at the FVF, the getter at
  // the layout.
  MeshData declared;
  const platform::gfx::VertexElement decl[] = {{0, 0, 2, 0, 0, 0}, {0, 12, 2, 0, 3, 0}, platform::gfx::kDeclEnd};
  ASSERT_TRUE(SetMeshDeclaration(&declared, decl, 24, 1, 0));
  reinterpret_cast<float*>(declared.vertices)[5] = 0.5f;
  SetMeshVertexNormal(&declared, 0, 0, 0, 9);
  EXPECT_EQ(GetMeshVertexNormalZ(&declared, 0), 0.5f);

  // Backups.
  MeshData kept;
  ASSERT_TRUE(SetupMeshData(&kept, 0x002, 1, 0));
  RestoreMeshVertices(&kept);
  EXPECT_FALSE(kept.verticesChanged);
  BackupMeshVertices(&kept);
  SetMeshVertexPosition(&kept, 0, 5, 5, 5);
  RestoreMeshVertices(&kept);
  EXPECT_EQ(GetMeshVertexPositionX(&kept, 0), 0.0f);
}

TEST(VertexEditing, SmoothingNormals) {
  // 40 vertices at one point; normals (i, 0, 0) for vertex i.
  MeshData mesh;
  ASSERT_TRUE(SetupMeshData(&mesh, 0x012, 41, 0));
  for (int v = 0; v < 40; ++v) SetMeshVertexNormal(&mesh, v, static_cast<float>(v), 0, 0);
  SetMeshVertexPosition(&mesh, 40, 1, 0, 0);
  SetMeshVertexNormal(&mesh, 40, 7, 7, 7);
  SmoothMeshNormals(&mesh, 0.0f);  // only identical normals: nothing changes
  EXPECT_EQ(GetMeshVertexNormalX(&mesh, 3), 3.0f);
  SmoothMeshNormals(&mesh, 1000.0f);
  // Vertex 0 averages itself with the first 32 others (1..32).
  EXPECT_FLOAT_EQ(GetMeshVertexNormalX(&mesh, 0), (32.0f * 33.0f / 2.0f) / 33.0f);
  // Vertex 39 records 0..31.
  EXPECT_FLOAT_EQ(GetMeshVertexNormalX(&mesh, 39), (39.0f + 31.0f * 32.0f / 2.0f) / 33.0f);
  EXPECT_EQ(GetMeshVertexNormalY(&mesh, 40), 7.0f);  // alone at its point
}

TEST(MeshGeometry, JoinRemoveAndCoverage) {
  MeshData a, b;
  ASSERT_TRUE(SetupMeshData(&a, 0x002, 10, 12));
  ASSERT_TRUE(SetupMeshData(&b, 0x002, 4, 6));
  for (uint16_t i = 0; i < 6; ++i) b.indices[i] = i % 4;
  ASSERT_TRUE(AddMeshToMesh(&a, &b));
  EXPECT_EQ(a.vertexCount, 14);
  EXPECT_EQ(a.indexCount, 18);
  EXPECT_EQ(a.indices[12], 10);
  EXPECT_EQ(a.indices[17], 11);
  EXPECT_TRUE(a.geometryChanged);
  EXPECT_FALSE(AddMeshToMesh(nullptr, &b));
  // Vertex numbers past 16 bits are refused, the mesh left as it was.
  MeshData many;
  ASSERT_TRUE(SetupMeshData(&many, 0x002, 65534, 3));
  EXPECT_FALSE(AddMeshToMesh(&many, &b));
  EXPECT_EQ(many.vertexCount, 65534);

  MeshData cut;
  ASSERT_TRUE(SetupMeshData(&cut, 0x002, 12, 18));
  for (uint16_t i = 0; i < 18; ++i) cut.indices[i] = static_cast<uint16_t>(i % 12);
  cut.indices[2] = 9;
  ASSERT_TRUE(RemoveMeshVertices(&cut, 4, 8, 6, 12));
  EXPECT_EQ(cut.vertexCount, 8);
  EXPECT_EQ(cut.indexCount, 12);
  EXPECT_EQ(cut.indices[2], 5);   // index 9 became 5
  EXPECT_EQ(cut.indices[10], 4);  // pointed into the removed range: unchanged
  for (auto r : {std::array<int32_t, 4>{4, 3, 0, 0}, {-1, 2, 0, 0}, {0, 9, 0, 0}, {0, 0, 0, 13}}) {
    EXPECT_FALSE(RemoveMeshVertices(&cut, r[0], r[1], r[2], r[3]));
  }
  EXPECT_EQ(cut.vertexCount, 8);

  MeshData cube;
  ASSERT_TRUE(MakeBoxMesh(true, &cube, 0, 0, 0, 10, 10, 10, 0x002, 0));
  ASSERT_TRUE(CalculateMeshBounds(&cube));
  EXPECT_EQ(GetMeshBoxCoverage(&cube, 51, 5, 5), 0);
  EXPECT_EQ(GetMeshBoxCoverage(&cube, 10, 10, 10), 2);  // 81 rays, all hit
  // 16 rays: even all of them do not pass the 95 per cent line as it is
  // counted (more than 16 - 16 / 20 hits).
  EXPECT_EQ(GetMeshBoxCoverage(&cube, 5, 5, 5), 1);
  EXPECT_TRUE(IsBoxInsideMesh(&cube, 1, 1, 1, 9, 9, 9));
  EXPECT_FALSE(IsBoxInsideMesh(&cube, -1, 1, 1, 9, 9, 9));
  MeshData tiny;
  ASSERT_TRUE(MakeBoxMesh(true, &tiny, 0, 0, 0, 1.5f, 1.5f, 1.5f, 0x002, 0));
  CalculateMeshBounds(&tiny);
  EXPECT_EQ(GetMeshBoxCoverage(&tiny, 5, 5, 5), 0);  // no ray fits

  MeshData moved;
  const Matrix shift = MatrixTranslation(0, 5, 0);
  ASSERT_TRUE(MakeMeshFromMesh(true, &moved, &cube, &shift));
  EXPECT_EQ(moved.bounds.boundsMin.y, 5);
}

TEST(MeshGeometry, MeshFromObject) {
  ObjectData* object = nullptr;
  ASSERT_TRUE(CreateObject(&object, "a"));
  ASSERT_TRUE(MakeBoxMesh(true, object->rootFrame->mesh, 0, 0, 0, 1, 1, 1, 0x112, 0));
  MeshData* sphere = new MeshData();
  ASSERT_TRUE(MakeSphereMesh(true, sphere, 0, 0, 0, 1, 2, 3, 0x112, 0));
  AddFrame(object, sphere, "b");
  ASSERT_TRUE(SetupObject(object));
  object->transform.scale = {2, 2, 2};
  object->transform.position = {100, 0, 0};
  MeshData* joined = nullptr;
  ASSERT_TRUE(MakeMeshFromObject(&joined, object, 0));
  // A strip among the meshes: everything unindexed, three vertices per triangle.
  EXPECT_EQ(joined->indexCount, 0);
  EXPECT_EQ(joined->vertexCount, 3 * (12 + 14));  // the sphere's strip of 16 entries has 14
  EXPECT_EQ(joined->primitiveType, 4);
  float highest = -1;
  for (int v = 0; v < joined->vertexCount; ++v) highest = std::max(highest, GetMeshVertexPositionX(joined, v));
  EXPECT_NEAR(highest, 2.0f, 1e-5f);  // scaled, not translated
  delete joined;
  for (int32_t f = 0; f < object->frameCount; ++f) object->frameList[f]->mesh->culling = 0;
  ASSERT_TRUE(MakeMeshFromObject(&joined, object, 1));
  EXPECT_EQ(joined->vertexCount, 0);
  delete joined;
  FreeObjectData(&object);
}

std::vector<VertexAttributeData> Wanted() {
  return {{"position", {}, {}}, {"indices", {}, {}}, {"tex0", {}, {}},
          {"normal", {}, {}},   {"tangent", {}, {}}, {"binormal", {}, {}}};
}

TEST(TangentSpace, ChecksSplitsSeamsAndZeroVectors) {
  std::vector<std::string> errors;
  std::vector<VertexAttributeData> out = Wanted();
  EXPECT_FALSE(GenerateTangentSpace(errors, {{"position", {}, {0, 0, 0}}}, out, 1.0471976f, nullptr, 0, 2, 4));
  EXPECT_EQ(errors.back(), "Missing indices from input");
  std::vector<VertexAttributeData> noPosition = {{"indices", {}, {}}};
  EXPECT_FALSE(GenerateTangentSpace(errors, {{"indices", {}, {}}}, noPosition, 1.0471976f, nullptr, 0, 2, 4));
  EXPECT_EQ(errors.back(), "Missing position from input");
  std::vector<VertexAttributeData> bad = Wanted();
  EXPECT_FALSE(GenerateTangentSpace(errors, {{"position", {}, {0, 0, 0}}, {"indices", {0, 0, 5}, {}}}, bad, 1.0f,
                                    nullptr, 0, 2, 4));

  // A quad folded at 90 degrees: triangles (0 1 2) in z = 0 and (2 1 3) in x = 1.
  const std::vector<VertexAttributeData> fold = {
      {"position", {}, {0, 0, 0, 1, 1, 0, 1, 0, 0, 1, 1, 1}},
      {"tex0", {}, {0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 1, 0}},
      {"indices", {0, 1, 2, 2, 1, 3}, {}},
  };
  out = Wanted();
  ASSERT_TRUE(GenerateTangentSpace(errors, fold, out, 1.0471976f, nullptr, CreaseSplitOn, SeamFixOff, FaceWeightOn));
  EXPECT_EQ(out[0].floats.size(), 6u * 3u);  // the shared corners were split off
  EXPECT_EQ(out[1].integers[3], 4);
  EXPECT_EQ(out[1].integers[4], 5);
  for (float f : out[4].floats) EXPECT_FALSE(std::isnan(f));
  out = Wanted();
  ASSERT_TRUE(GenerateTangentSpace(errors, fold, out, 1.0471976f, nullptr, CreaseSplitOff, SeamFixOff, FaceWeightOn));
  EXPECT_EQ(out[0].floats.size(), 4u * 3u);

  // u running 0.9 to 0.1 across a triangle: the smaller corner is copied
  // with u + 1, and the copies pool their tangent sums.
  const std::vector<VertexAttributeData> seam = {
      {"position", {}, {0, 0, 0, 1, 0, 0, 0, 1, 0}},
      {"tex0", {}, {0.9f, 0, 0, 0.1f, 0, 0, 0.9f, 0.3f, 0}},
      {"indices", {0, 1, 2}, {}},
  };
  out = Wanted();
  ASSERT_TRUE(GenerateTangentSpace(errors, seam, out, 1.0471976f, nullptr, CreaseSplitOff, SeamFixOn, FaceWeightOn));
  ASSERT_EQ(out[2].floats.size(), 4u * 3u);
  EXPECT_FLOAT_EQ(out[2].floats[9], 1.1f);
  EXPECT_EQ(out[1].integers[1], 3);

  // No faces: sums of zero give zero vectors, not NaN; the normals are made.
  out = Wanted();
  ASSERT_TRUE(GenerateTangentSpace(errors, {{"position", {}, {1, 2, 3}}, {"indices", {}, {}}}, out, 1.0f, nullptr,
                                   CreaseSplitOn, SeamFixOn, FaceWeightOff));
  for (size_t a = 2; a < out.size(); ++a)
    for (float f : out[a].floats) EXPECT_FALSE(std::isnan(f)) << out[a].name;
  EXPECT_EQ(out[4].floats[0], 0.0f);
  // Generated coordinates: w is 1, u and v inside 0..1.
  EXPECT_EQ(out[2].floats[2], 1.0f);
}

}  // namespace
