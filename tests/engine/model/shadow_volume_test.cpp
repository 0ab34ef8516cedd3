// Shadow volumes: construction from closed and open meshes, the index width
// of large volumes, extrusion on the processor, effect volumes and the frame
// entry points.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/model/mesh_data.h"
#include "engine/model/primitives.h"
#include "engine/model/shadow_volume.h"
#include "platform/gfxutil/maths.h"

namespace {

using namespace engine::model;
using namespace platform::gfxutil;

constexpr uint32_t kFvfPositionNormal = 0x012;

MeshPtr CubeMesh() {
  MeshData box;
  EXPECT_TRUE(MakeBoxMesh(true, &box, -1, -1, -1, 1, 1, 1, kFvfPositionNormal, 0));
  return CreateD3DXMeshFromMesh(&box, nullptr, 0);
}

// Volume vertices are six floats: position then normal.
const float* VolumeFloats(const MeshData& m, int32_t n) {
  return reinterpret_cast<const float*>(m.vertices + static_cast<size_t>(n) * m.vertexSize);
}

TEST(ShadowVolume, FaceAndVertexCountsOfClosedAndOpenMeshes) {
  MeshPtr cube = CubeMesh();
  ASSERT_TRUE(cube);
  MeshPtr volume;
  ASSERT_EQ(BuildShadowVolumeMesh(cube.get(), &volume), platform::gfx::D3D_OK);
  // 12 faces, a quad (two faces) on each of the 18 shared edges, no patches.
  EXPECT_EQ(volume->GetNumFaces(), 48u);
  EXPECT_EQ(volume->GetNumVertices(), 36u);
  EXPECT_FALSE(volume->Uses32BitIndices());
  for (uint32_t k = 0; k < 3 * volume->GetNumFaces(); ++k) EXPECT_LT(volume->Index(k), 36u);

  MeshPtr triangle = Mesh::CreateFVF(1, 3, 0, 0x002);
  ASSERT_TRUE(triangle);
  const float corners[9] = {0, 0, 0, 0, 1, 0, 1, 0, 0};
  std::memcpy(triangle->LockVertexBuffer(), corners, sizeof corners);
  for (uint32_t k = 0; k < 3; ++k) triangle->SetIndex(k, k);
  ASSERT_EQ(BuildShadowVolumeMesh(triangle.get(), &volume), platform::gfx::D3D_OK);
  // The triangle, one patch face with its two quads, one quad for the last
  // pair of edges.
  EXPECT_EQ(volume->GetNumFaces(), 8u);
  EXPECT_EQ(volume->GetNumVertices(), 12u);
  // The patch faces the other way from the triangle.
  const float* v = reinterpret_cast<const float*>(volume->Vertices());
  EXPECT_FLOAT_EQ(v[5] * v[3 * 6 + 5], -1.0f);

  EXPECT_EQ(BuildShadowVolumeMesh(cube.get(), nullptr), kShadowInvalidArgument);
  EXPECT_EQ(BuildShadowVolumeMesh(nullptr, &volume), kShadowInvalidArgument);
}

TEST(ShadowVolume, LargeMeshesReadAndWriteIndicesAtTheirOwnWidth) {
  // 5462 separate tetrahedra in a mesh with 32-bit indices: 21848 faces,
  // whose volume needs 65544 vertices, past 16-bit indices.
  constexpr uint32_t kTetrahedra = 5462;
  MeshPtr mesh = Mesh::CreateFVF(4 * kTetrahedra, 4 * kTetrahedra, D3DXMESH_32BIT, 0x002);
  ASSERT_TRUE(mesh);
  auto* p = reinterpret_cast<float*>(mesh->LockVertexBuffer());
  const uint32_t faces[4][3] = {{0, 1, 2}, {0, 3, 1}, {1, 3, 2}, {2, 3, 0}};
  for (uint32_t t = 0; t < kTetrahedra; ++t) {
    const float x = 3.0f * static_cast<float>(t);
    const float corners[12] = {x, 0, 0, x + 1, 0, 0, x, 1, 0, x, 0, 1};
    std::memcpy(p + 12 * t, corners, sizeof corners);
    for (uint32_t f = 0; f < 4; ++f)
      for (uint32_t k = 0; k < 3; ++k) mesh->SetIndex(12 * t + 3 * f + k, 4 * t + faces[f][k]);
  }
  MeshPtr volume;
  ASSERT_EQ(BuildShadowVolumeMesh(mesh.get(), &volume), platform::gfx::D3D_OK);
  EXPECT_EQ(volume->GetNumVertices(), 65544u);
  EXPECT_TRUE(volume->Uses32BitIndices());
  // Each tetrahedron: 4 faces and 6 shared edges, 16 faces.
  EXPECT_EQ(volume->GetNumFaces(), 16 * kTetrahedra);
  uint32_t highest = 0;
  for (uint32_t k = 0; k < 3 * volume->GetNumFaces(); ++k) highest = std::max(highest, volume->Index(k));
  EXPECT_EQ(highest, 65543u);
  // The last tetrahedron's faces copy its own corners, not wrapped ones.
  const float* last = reinterpret_cast<const float*>(volume->Vertices()) + 6 * static_cast<size_t>(highest);
  EXPECT_FLOAT_EQ(last[0], 3.0f * (kTetrahedra - 1));
}

TEST(ShadowVolume, ProcessorVolumeExtrusion) {
  MeshData box;
  ASSERT_TRUE(MakeBoxMesh(true, &box, -1, -1, -1, 1, 1, 1, kFvfPositionNormal, 0));
  MeshData* volume = nullptr;
  ASSERT_TRUE(MakeShadowMesh(&box, &volume, 0));
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->bounds.boundingRadius, -1.0f);
  EXPECT_EQ(volume->vertexCount, 36);
  EXPECT_EQ(volume->drawPrimitiveCount, 48);
  EXPECT_EQ(volume->primitiveType, 4);
  ASSERT_NE(volume->vertexBackup, nullptr);
  // Made with the light at the origin: no direction, nothing moved.
  EXPECT_EQ(std::memcmp(volume->vertices, volume->vertexBackup, static_cast<size_t>(volume->vertexSize) * 36), 0);

  // Light above: faces turned to it go down by the range (-1: 2000), the
  // others by 0.2.
  const Matrix identity = MatrixIdentity();
  ASSERT_TRUE(UpdateShadowVolume(0, 100, 0, -1, &box, volume, &identity, nullptr));
  EXPECT_TRUE(volume->verticesChanged);
  EXPECT_FALSE(volume->geometryChanged);
  int top = 0, bottom = 0;
  for (int32_t u = 0; u < volume->vertexCount; ++u) {
    const float* rest = reinterpret_cast<const float*>(volume->vertexBackup + static_cast<size_t>(u) * 24);
    const float* now = VolumeFloats(*volume, u);
    if (rest[4] > 0.5f) {
      EXPECT_FLOAT_EQ(now[1], rest[1] - 2000.0f);
      ++top;
    } else {
      EXPECT_NEAR(now[1], rest[1] - 0.2f, 1e-5f);
      ++bottom;
    }
    EXPECT_FLOAT_EQ(now[0], rest[0]);
  }
  EXPECT_EQ(top, 6);
  EXPECT_EQ(bottom, 30);

  // The light is taken into object space: an object moved 200 up sees a
  // light at 100 from below.
  const Matrix moved = MatrixTranslation(0, 200, 0);
  ExtrudeShadowVolume(0, 100, 0, &box, 50, volume, &moved);
  for (int32_t u = 0; u < volume->vertexCount; ++u) {
    const float* rest = reinterpret_cast<const float*>(volume->vertexBackup + static_cast<size_t>(u) * 24);
    EXPECT_NEAR(VolumeFloats(*volume, u)[1], rest[1] + (rest[4] < -0.5f ? 50.0f : 0.2f), 1e-4f);
  }
  // Rebuilt into the same slot.
  MeshData* kept = volume;
  ASSERT_TRUE(MakeShadowMesh(&box, &volume, 0));
  EXPECT_EQ(volume, kept);
  EXPECT_TRUE(MakeShadowMesh(nullptr, &volume, 0));
  delete volume;
}

std::string attachedFile;
bool RecordAttach(MeshData*, const char* file) {
  attachedFile = file;
  return true;
}

TEST(ShadowVolume, EffectVolumesAndTheirBones) {
  MeshData box;
  ASSERT_TRUE(MakeBoxMesh(true, &box, -1, -1, -1, 1, 1, 1, kFvfPositionNormal, 0));
  // Without an effect to attach, the volume is made for the processor.
  SetShadowEffectAttacher(nullptr);
  MeshData* volume = nullptr;
  ASSERT_TRUE(MakeShadowMesh(&box, &volume, 1));
  EXPECT_EQ(volume->bounds.boundingRadius, -1.0f);
  delete volume;
  volume = nullptr;

  SetShadowEffectAttacher(RecordAttach);
  ASSERT_TRUE(MakeShadowMesh(&box, &volume, 1));
  EXPECT_EQ(attachedFile, "stencilshadow.fx");
  EXPECT_NE(volume->bounds.boundingRadius, -1.0f);
  delete volume;
  volume = nullptr;

  // One bone on source vertex 0 (a corner shared by three faces).
  box.boneCount = 1;
  box.bones = new BoneData[1];
  std::strcpy(box.bones[0].boneName, "arm");
  box.bones[0].influenceCount = 1;
  box.bones[0].vertexIndices = new int32_t[1]{0};
  box.bones[0].weights = new float[1]{0.5f};
  ASSERT_TRUE(MakeShadowMesh(&box, &volume, 1));
  EXPECT_EQ(attachedFile, "stencilshadowbone.fx");
  ASSERT_EQ(volume->boneCount, 1);
  EXPECT_STREQ(volume->bones[0].boneName, "arm");
  // The volume's copies of source vertex 0: the corners of the two
  // triangles of the box's first face that use it.
  ASSERT_EQ(volume->bones[0].influenceCount, 2);
  for (int32_t i = 0; i < 2; ++i) {
    const float* at = VolumeFloats(*volume, volume->bones[0].vertexIndices[i]);
    EXPECT_EQ(std::vector<float>(at, at + 3), (std::vector<float>{-1, 1, -1}));
    EXPECT_EQ(volume->bones[0].weights[i], 0.5f);
  }
  EXPECT_TRUE(ShadowVertexOrigin.empty());
  SetShadowEffectAttacher(nullptr);
  delete volume;
}

TEST(ShadowVolume, FrameShadowEntries) {
  FrameData frame;
  EXPECT_FALSE(UpdateFrameShadow(&frame, nullptr, -1, 0, 0, 0));
  frame.mesh = new MeshData();
  ASSERT_TRUE(MakeBoxMesh(true, frame.mesh, -1, -1, -1, 1, 1, 1, kFvfPositionNormal, 0));
  EXPECT_FALSE(UpdateFrameShadow(&frame, nullptr, -1, 0, 0, 0));
  ASSERT_TRUE(SetupFrameShadow(&frame, 0));
  ASSERT_NE(frame.shadowMesh, nullptr);
  frame.shadowMesh->bounds.radius = 30;
  const Matrix identity = MatrixIdentity();
  ASSERT_TRUE(UpdateFrameShadow(&frame, &identity, -1, 0, 0, 10));
  // Faces turned to a light at +z move back by the volume's range.
  for (int32_t u = 0; u < frame.shadowMesh->vertexCount; ++u) {
    const float* rest = reinterpret_cast<const float*>(frame.shadowMesh->vertexBackup + static_cast<size_t>(u) * 24);
    EXPECT_NEAR(VolumeFloats(*frame.shadowMesh, u)[2], rest[2] - (rest[5] > 0.5f ? 30.0f : 0.2f), 1e-4f);
  }
  // An effect volume is not extruded here.
  frame.shadowMesh->bounds.boundingRadius = 1000;
  std::vector<uint8_t> before(frame.shadowMesh->vertices,
                              frame.shadowMesh->vertices + static_cast<size_t>(frame.shadowMesh->vertexCount) * 24);
  EXPECT_TRUE(UpdateFrameShadow(&frame, &identity, -1, 0, 10, 0));
  EXPECT_EQ(std::memcmp(before.data(), frame.shadowMesh->vertices, before.size()), 0);
}

}  // namespace
