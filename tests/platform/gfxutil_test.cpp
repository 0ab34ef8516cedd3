/*
 * Checks the maths helpers, the mesh container and the X file reader and writer against values
 * worked out by hand. The maths tests share a row-vector convention: in a product the left matrix
 * acts first, and a translation sits in the last row. The mesh tests read and write vertices as
 * raw bytes, so their strides and offsets must match the vertex format each mesh was created with.
 * One test goes from vertex formats to declarations and back, another builds a split quad for
 * adjacency, normals and cloning, and the last takes meshes through text files in a temporary
 * folder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "platform/gfxutil/maths.h"
#include "platform/gfxutil/mesh.h"
#include "platform/gfxutil/x_mesh_file.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace platform::gfxutil;
using namespace platform::gfx;

constexpr float kPi = 3.14159265f;

// The wanted values are listed row by row, so entry i is row i / 4, column i % 4; entry 13 is row
// 3, column 1. The tolerance is needed because the cosine of a float quarter turn is a tiny
// number, not exactly zero.
void ExpectMatrix(const Matrix& m, const float (&want)[16], const char* what) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i / 4][i % 4], want[i], 1e-5f) << what << " element " << i;
}

TEST(GfxutilMaths, MatricesAgainstHandValues) {
  struct Case {
    const char* what;
    Matrix m;
    float want[16];
  };
  const Case cases[] = {
      {"rotation x 90", MatrixRotationX(kPi / 2), {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1}},
      {"rotation y 90", MatrixRotationY(kPi / 2), {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}},
      {"rotation z 90", MatrixRotationZ(kPi / 2), {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
      {"scaling", MatrixScaling(2, 3, 4), {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}},
      {"translation", MatrixTranslation(1, 2, 3), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}},
      // Scale first, then translate: the translation row is not scaled.
      {"scale then translate",
       MatrixScaling(2, 2, 2) * MatrixTranslation(1, 2, 3),
       {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1}},
      {"quaternion y 90",
       MatrixRotationQuaternion(QuaternionRotationAxis({0, 1, 0}, kPi / 2)),
       {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}},
      {"axis z 90", MatrixRotationAxis({0, 0, 5}, kPi / 2), {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
      // fov 90 degrees, aspect 2: y scale 1, x scale 0.5; depth 0 at 1, 1 at 101.
      {"perspective",
       MatrixPerspectiveFovLH(kPi / 2, 2, 1, 101),
       {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0}},
      // The mirror in the plane y = 1 (given unnormalised).
      {"reflect", MatrixReflect({0, 2, 0, -2}), {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 2, 0, 1}},
      {"transpose", MatrixTranspose(MatrixTranslation(1, 2, 3)), {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) ExpectMatrix(c.m, c.want, c.what);

  // The determinant is the product of the scales, 2 * 3 * 4 = 24, since the rotation and the
  // translation each contribute a factor of 1.
  const Matrix m = MatrixRotationY(0.3f) * MatrixScaling(2, 3, 4) * MatrixTranslation(5, -6, 7);
  Matrix inverse;
  float determinant = 0;
  ASSERT_TRUE(MatrixInverse(&inverse, &determinant, m));
  EXPECT_NEAR(determinant, 24.0f, 1e-4f);
  EXPECT_TRUE([&] {
    // The lambda stops at the first element that strays from the identity, so a bad inverse gives
    // one failure instead of up to sixteen.
    const Matrix product = m * inverse;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        if (std::fabs(product.m[r][c] - (r == c ? 1.0f : 0.0f)) > 1e-5f) return false;
    return true;
  }());
  // A zero scale on y makes the determinant 0, so there is no inverse and the call must report it.
  // The determinant pointer is optional.
  EXPECT_FALSE(MatrixInverse(&inverse, nullptr, MatrixScaling(1, 0, 1)));
}

TEST(GfxutilMaths, VectorsQuaternionsAndPlanes) {
  const Matrix m = MatrixScaling(2, 2, 2) * MatrixTranslation(1, 2, 3);
  // As a point, (1, 1, 1) is scaled to 2 and then shifted, giving 3, 4 and 5. As a direction,
  // below, it ignores the translation row and stays at 2.
  const Vector3 p = Vec3TransformCoord({1, 1, 1}, m);
  EXPECT_FLOAT_EQ(p.x, 3);
  EXPECT_FLOAT_EQ(p.y, 4);
  EXPECT_FLOAT_EQ(p.z, 5);
  const Vector3 n = Vec3TransformNormal({1, 1, 1}, m);
  EXPECT_FLOAT_EQ(n.x, 2);
  EXPECT_FLOAT_EQ(n.z, 2);
  // The perspective divide: a point at depth 51 of the projection above
  // lands halfway in depth terms (w = 51).
  const Vector3 q = Vec3TransformCoord({0, 0, 51}, MatrixPerspectiveFovLH(kPi / 2, 1, 1, 101));
  // Before the divide z is 51 * 1.01 - 1.01 = 50.5, so the result is 50.5 / 51, about 0.990.
  EXPECT_NEAR(q.z, (51 * 1.01f - 1.01f) / 51, 1e-6f);

  // A zero vector has no direction; it must come back as zero, because dividing by its length
  // would give NaN.
  const Vector3 zero = Vec3Normalize({0, 0, 0});
  EXPECT_EQ(zero.x, 0.0f);
  EXPECT_FALSE(std::isnan(zero.y));
  EXPECT_FLOAT_EQ(Vec3Length(Vec3Normalize({3, 4, 0})), 1.0f);
  EXPECT_FLOAT_EQ(Vec3Cross({1, 0, 0}, {0, 1, 0}).z, 1.0f);
  EXPECT_FLOAT_EQ(Vec3Dot({1, 2, 3}, {4, 5, 6}), 32.0f);

  // Catmull-Rom through 10 and 30 with outer points 0 and 30, half way:
  // 0.5 (2*10 + 30*0.5 + 40*0.25 - 30*0.125) = 20.625.
  EXPECT_FLOAT_EQ(Vec3CatmullRom({0, 0, 0}, {10, 0, 0}, {30, 0, 0}, {30, 0, 0}, 0.5f).x, 20.625f);
  // At parameter 0 the curve passes exactly through the second point; the outer points only shape
  // the tangents.
  EXPECT_FLOAT_EQ(Vec3CatmullRom({0, 0, 0}, {10, 0, 0}, {30, 0, 0}, {30, 0, 0}, 0.0f).x, 10.0f);

  const Quaternion identity{0, 0, 0, 1};
  const Quaternion y90 = QuaternionRotationAxis({0, 1, 0}, kPi / 2);
  const Quaternion half = QuaternionSlerp(identity, y90, 0.5f);
  // A quaternion stores half its angle. Halfway to 90 degrees is a 45 degree turn, so y and w are
  // the sine and cosine of 22.5 degrees, or pi / 8.
  EXPECT_NEAR(half.y, std::sin(kPi / 8), 1e-6f);
  EXPECT_NEAR(half.w, std::cos(kPi / 8), 1e-6f);
  // The shorter arc: the negated end is the same rotation.
  const Quaternion negated{-y90.x, -y90.y, -y90.z, -y90.w};
  // Without flipping the sign of one end, the blend would travel 135 degrees instead of 45 between
  // the two quaternions and w would be about 0.383 instead of 0.924.
  EXPECT_NEAR(QuaternionSlerp(identity, negated, 0.5f).w, std::cos(kPi / 8), 1e-6f);
  // a then b: 90 about y twice is 180 about y.
  const Quaternion twice = QuaternionMultiply(y90, y90);
  // The absolute value accepts either sign, since a quaternion and its negation are the same
  // rotation.
  EXPECT_NEAR(std::fabs(twice.y), 1.0f, 1e-6f);
  // x 90 then y 90 as matrices equals the quaternion product.
  const Quaternion x90 = QuaternionRotationAxis({1, 0, 0}, kPi / 2);
  const Matrix byMatrices = MatrixRotationX(kPi / 2) * MatrixRotationY(kPi / 2);
  const Matrix byQuaternion = MatrixRotationQuaternion(QuaternionMultiply(x90, y90));
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(byMatrices.m[r][c], byQuaternion.m[r][c], 1e-6f);

  // The order of the points picks the side the normal faces. Here the edges (0, 0, 1) and (1, 0,
  // 0) cross to (0, 1, 0), so the plane y = 1 has b = 1 and d = -1, and a point at y = 3 lies 2 in
  // front of it.
  const Plane plane = PlaneFromPoints({0, 1, 0}, {0, 1, 1}, {1, 1, 0});
  EXPECT_FLOAT_EQ(plane.b, 1.0f);
  EXPECT_FLOAT_EQ(plane.d, -1.0f);
  EXPECT_FLOAT_EQ(PlaneDotCoord(plane, {5, 3, 5}), 2.0f);
  // All four coefficients are divided by the normal's length, 2, so d goes from 4 to 2; scaling
  // only the normal would move the plane.
  const Plane normalised = PlaneNormalize({0, 0, 2, 4});
  EXPECT_FLOAT_EQ(normalised.c, 1.0f);
  EXPECT_FLOAT_EQ(normalised.d, 2.0f);
  // Moving the plane up by 2: transform by the inverse transpose.
  Matrix inverse;
  ASSERT_TRUE(MatrixInverse(&inverse, nullptr, MatrixTranslation(0, 2, 0)));
  // The transposed inverse has -2 in its last column, so d becomes 1 * -2 + -1 = -3, which is the
  // plane y = 3.
  const Plane moved = PlaneTransform(plane, MatrixTranspose(inverse));
  EXPECT_FLOAT_EQ(moved.d, -3.0f);
  EXPECT_FLOAT_EQ(PlaneFromPointNormal({0, 0, 5}, {0, 0, 1}).d, -5.0f);
}

TEST(GfxutilMaths, RayTriangle) {
  float u = 0, v = 0, d = 0;
  // u weighs the second corner and v the third, so the hit is p0 + u * (p1 - p0) + v * (p2 - p0),
  // here (0.25, 0.25, 5).
  EXPECT_TRUE(IntersectTri({0, 0, 5}, {1, 0, 5}, {0, 1, 5}, {0.25f, 0.25f, 0}, {0, 0, 1}, &u, &v, &d));
  EXPECT_FLOAT_EQ(d, 5.0f);
  EXPECT_FLOAT_EQ(u, 0.25f);
  EXPECT_FLOAT_EQ(v, 0.25f);
  // Both faces hit; a miss beside the triangle and behind the origin.
  EXPECT_TRUE(IntersectTri({0, 1, 5}, {1, 0, 5}, {0, 0, 5}, {0.25f, 0.25f, 0}, {0, 0, 1}, nullptr, nullptr, nullptr));
  // Each coordinate is within 0 to 1, but u + v = 1.8 is past the slanted edge, so a test of u and
  // v alone would wrongly accept it.
  EXPECT_FALSE(IntersectTri({0, 0, 5}, {1, 0, 5}, {0, 1, 5}, {0.9f, 0.9f, 0}, {0, 0, 1}, &u, &v, &d));
  EXPECT_FALSE(IntersectTri({0, 0, -5}, {1, 0, -5}, {0, 1, -5}, {0.25f, 0.25f, 0}, {0, 0, 1}, &u, &v, &d));
}

TEST(GfxutilMesh, DeclarationsAndFvfCodes) {
  VertexElement decl[kMaxDeclLength];
  // The shifted 3 makes the second texture coordinate set a single float. The layout is position
  // at 0, normal at 12, colour at 24, the first set at 28 and the second at 36, for 40 bytes in
  // all. The length of 5 leaves out the end marker.
  ASSERT_TRUE(DeclarationFromFvf(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX2 | (3u << 18), decl));
  ASSERT_EQ(DeclarationLength(decl), 5u);
  EXPECT_EQ(decl[1], (VertexElement{0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0}));
  EXPECT_EQ(decl[2], (VertexElement{0, 24, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0}));
  EXPECT_EQ(decl[4], (VertexElement{0, 36, D3DDECLTYPE_FLOAT1, 0, D3DDECLUSAGE_TEXCOORD, 1}));
  EXPECT_EQ(DeclarationVertexSize(decl, 0), 40u);

  // Each code must survive the trip through a declaration unchanged, and the size summed from the
  // elements must agree with the size worked out from the code itself.
  for (uint32_t fvf : {0x112u, 0x142u, 0x002u, 0x252u, 0x1006u | 0x100u, 0x70202u, 0x004u | 0x040u}) {
    ASSERT_TRUE(DeclarationFromFvf(fvf, decl)) << std::hex << fvf;
    EXPECT_EQ(FvfFromDeclaration(decl), fvf) << std::hex << fvf;
    EXPECT_EQ(DeclarationVertexSize(decl, 0), FvfVertexSize(fvf)) << std::hex << fvf;
  }
  // A tangent has no FVF bit; an element out of the FVF order has no code.
  const VertexElement tangent[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                   {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_TANGENT, 0},
                                   kDeclEnd};
  EXPECT_EQ(FvfFromDeclaration(tangent), 0u);
  const VertexElement swapped[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                                   {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                   kDeclEnd};
  EXPECT_EQ(FvfFromDeclaration(swapped), 0u);
  // The count field asks for nine texture coordinate sets, one more than Direct3D's limit of
  // eight.
  EXPECT_FALSE(DeclarationFromFvf(0x900u | D3DFVF_XYZ, decl));
}

// Two triangles of a quad that share no vertices: 0 1 2 and 3 4 5, where 3
// and 5 sit on 2 and 1.
MeshPtr SplitQuad(uint32_t options) {
  MeshPtr mesh = Mesh::CreateFVF(2, 6, options, D3DFVF_XYZ | D3DFVF_NORMAL);
  // Vertex 3 repeats the position of 2 and vertex 4 that of 1, while 0 and 5 stand alone. The
  // triangles therefore meet along the diagonal by position only, not by index.
  const float positions[6][3] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  // The stride is 24 bytes, 12 of position and 12 of normal; only the position is written here.
  for (uint32_t v = 0; v < 6; ++v) std::memcpy(mesh->LockVertexBuffer() + v * 24, positions[v], 12);
  for (uint32_t k = 0; k < 6; ++k) mesh->SetIndex(k, k);
  return mesh;
}

TEST(GfxutilMesh, CreateCloneAdjacencyAndNormals) {
  EXPECT_EQ(Mesh::CreateFVF(1, 70000, 0, D3DFVF_XYZ), nullptr);  // 16-bit indices cannot name them
  EXPECT_NE(Mesh::CreateFVF(1, 70000, D3DXMESH_32BIT, D3DFVF_XYZ), nullptr);
  EXPECT_EQ(Mesh::CreateFVF(0, 3, 0, D3DFVF_XYZ), nullptr);

  // Both index widths must give the same results through the same calls.
  for (uint32_t options : {0u, D3DXMESH_32BIT}) {
    MeshPtr mesh = SplitQuad(options);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->GetFVF(), D3DFVF_XYZ | D3DFVF_NORMAL);
    EXPECT_EQ(mesh->GetNumBytesPerVertex(), 24u);
    EXPECT_EQ(mesh->Uses32BitIndices(), options != 0);

    uint32_t adjacency[6];
    // Entry 3 * face + edge holds the neighbour across that edge, and edge e runs from corner e to
    // the next. An epsilon of 0 joins only corners at exactly equal positions.
    mesh->GenerateAdjacency(0.0f, adjacency);
    // Edge 1-2 of face 0 is edge 3-4 (reversed) of face 1.
    EXPECT_EQ(adjacency[1], 1u);
    EXPECT_EQ(adjacency[3], 0u);
    EXPECT_EQ(adjacency[0], kNoAdjacentFace);
    uint32_t reps[6];
    ASSERT_TRUE(mesh->ConvertAdjacencyToPointReps(adjacency, reps));
    // Each vertex maps to the one that stands for its position: 3 to 2, 4 to 1, and 5 to itself
    // because nothing coincides with it.
    EXPECT_EQ(reps[3], 2u);
    EXPECT_EQ(reps[4], 1u);
    EXPECT_EQ(reps[5], 5u);

    ASSERT_TRUE(ComputeNormals(*mesh, nullptr));
    float normal[3];
    // Byte 5 * 24 + 12 is the normal of vertex 5, which only the second triangle uses, so the
    // value is that face's normal alone.
    std::memcpy(normal, mesh->LockVertexBuffer() + 5 * 24 + 12, 12);
    EXPECT_FLOAT_EQ(normal[2], -1.0f);  // left-handed winding seen from -z

    MeshPtr clone = mesh->CloneMeshFVF(0, D3DFVF_XYZ | D3DFVF_TEX1);
    ASSERT_TRUE(clone);
    // The clone drops the normal and gains two texture floats, so its stride is 12 + 8 = 20 bytes,
    // and float 3 is the first coordinate.
    EXPECT_EQ(clone->GetNumBytesPerVertex(), 20u);
    float copied[5];
    std::memcpy(copied, clone->LockVertexBuffer() + 5 * 20, 20);
    EXPECT_EQ(copied[0], 1.0f);
    EXPECT_EQ(copied[1], 1.0f);
    EXPECT_EQ(copied[3], 0.0f);  // no source for the coordinates
    EXPECT_EQ(clone->Index(4), 4u);
  }
  // Coincident corners within epsilon meet; outside it they do not.
  MeshPtr mesh = SplitQuad(0);
  // Vertex 3 now sits 0.001 from vertex 2: too far for an epsilon of 0, near enough for 0.01.
  float nudged[3] = {1.001f, 0, 0};
  std::memcpy(mesh->LockVertexBuffer() + 3 * 24, nudged, 12);
  uint32_t adjacency[6];
  mesh->GenerateAdjacency(0.0f, adjacency);
  EXPECT_EQ(adjacency[1], kNoAdjacentFace);
  mesh->GenerateAdjacency(0.01f, adjacency);
  EXPECT_EQ(adjacency[1], 1u);
}

TEST(GfxutilMesh, XFileRoundTrip) {
  testsupport::TempFolder folder("vantrel-xmesh");
  // Two frames move a quad; the second mesh's faces carry material 1.
  std::ofstream(folder.File("quad.x")) << R"(xof 0302txt 0032
Frame Up {
  FrameTransformMatrix { 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 10.0, 0.0, 1.0;; }
  Mesh Quad {
    4; 0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 1.0; 1.0; 0.0;, 0.0; 1.0; 0.0;;
    1; 4; 0, 1, 2, 3;;
    MeshNormals { 1; 0.0; 0.0; 1.0;; 1; 4; 0, 0, 0, 0;; }
    MeshTextureCoords { 4; 0.0; 0.0;, 1.0; 0.0;, 1.0; 1.0;, 0.0; 1.0;; }
    MeshMaterialList { 2; 1; 1;; Material { 1.0; 1.0; 1.0; 1.0;; 0.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; } }
  }
}
)";
  std::string error;
  // The stream that wrote the file was a temporary, destroyed at the end of its statement, so the
  // text is flushed and closed before this load.
  MeshPtr mesh = LoadMeshFromXFile(folder.File("quad.x"), &error);
  ASSERT_NE(mesh, nullptr) << error;
  EXPECT_EQ(mesh->GetFVF(), D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
  EXPECT_EQ(mesh->GetNumVertices(), 4u);
  // The single four-cornered face is split into a fan, 0 1 2 and 0 2 3, which is why index 5 is
  // vertex 3.
  ASSERT_EQ(mesh->GetNumFaces(), 2u);
  EXPECT_FALSE(mesh->Uses32BitIndices());
  // A vertex is 8 floats: position at 0, normal at 3, texture coordinates at 6. The frame raises
  // the y of vertex 2 from 1 to 11, and its normal still has z = 1 because directions take no
  // translation.
  const float* v = reinterpret_cast<const float*>(mesh->Vertices());
  EXPECT_EQ(v[8 * 2 + 1], 11.0f);  // moved by the frame
  EXPECT_EQ(v[8 * 2 + 5], 1.0f);
  EXPECT_EQ(v[8 * 3 + 7], 1.0f);
  EXPECT_EQ(mesh->Index(5), 3u);
  // The second triangle inherits the material of the face it was cut from.
  EXPECT_EQ(mesh->LockAttributeBuffer()[1], 1u);

  // Saved as X text and loaded again, the geometry is the same.
  ASSERT_TRUE(SaveMeshToXFile(*mesh, folder.File("saved.x")));
  MeshPtr back = LoadMeshFromXFile(folder.File("saved.x"), &error);
  ASSERT_NE(back, nullptr) << error;
  EXPECT_EQ(back->GetFVF(), mesh->GetFVF());
  ASSERT_EQ(back->GetNumVertices(), mesh->GetNumVertices());
  // Comparing bytes demands the same vertex order and exactly equal floats, not just close ones.
  EXPECT_EQ(std::memcmp(back->Vertices(), mesh->Vertices(), 4 * mesh->GetNumBytesPerVertex()), 0);
  for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(back->Index(k), mesh->Index(k));

  // A mesh of colours and no normals keeps its colours; a missing file or
  // one without a mesh gives none.
  MeshPtr colored = Mesh::CreateFVF(1, 3, D3DXMESH_MANAGED, D3DFVF_XYZ | D3DFVF_DIFFUSE);
  ASSERT_NE(colored, nullptr);
  for (uint32_t k = 0; k < 3; ++k) {
    colored->SetIndex(k, k);
    const float p[3] = {float(k), 0, 0};
    // The four bytes of the base colour differ from each other, and the last one changes per
    // vertex, so swapped channels or reordered vertices would fail the comparison.
    const uint32_t c = 0xFF102030u + k;
    std::memcpy(colored->LockVertexBuffer() + 16 * k, p, 12);
    std::memcpy(colored->LockVertexBuffer() + 16 * k + 12, &c, 4);
  }
  ASSERT_TRUE(SaveMeshToXFile(*colored, folder.File("colored.x")));
  back = LoadMeshFromXFile(folder.File("colored.x"), &error);
  ASSERT_NE(back, nullptr) << error;
  EXPECT_EQ(back->GetFVF(), D3DFVF_XYZ | D3DFVF_DIFFUSE);
  EXPECT_EQ(std::memcmp(back->Vertices(), colored->Vertices(), 48), 0);
  EXPECT_EQ(LoadMeshFromXFile(folder.File("missing.x"), &error), nullptr);
  std::ofstream(folder.File("empty.x")) << "xof 0302txt 0032\nFrame Empty { }\n";
  EXPECT_EQ(LoadMeshFromXFile(folder.File("empty.x"), &error), nullptr);
  EXPECT_FALSE(error.empty());
}

}  // namespace
