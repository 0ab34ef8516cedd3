// Polygons, faces and meshes of the compiler: splits (pieces, order, the
// interpolated normals and texture coordinates), squares on planes, vertex
// and face growth, and the shape queries.
#include "engine/universe/compiler/polygon.h"

#include <gtest/gtest.h>

namespace {

using namespace engine::compiler;

// The plane y = 0 with its normal up: a point with y above 0 is in front, one with y below 0 is
// behind.
const CompilerPlane kGround = CompilerPlane::FromNormalDistance({0, 1, 0}, 0);

// Needs an empty polygon: AddVertices returns the index of the first vertex it added, so 0 means
// the three land in slots 0 to 2. A failed ASSERT leaves only this helper, and the calling test
// runs on.
void SetTriangle(cPolygon* p, CompilerVector3 a, CompilerVector3 b, CompilerVector3 c) {
  ASSERT_EQ(p->AddVertices(3), 0);
  p->vertices[0] = CompilerVertex(a);
  p->vertices[1] = CompilerVertex(b);
  p->vertices[2] = CompilerVertex(c);
}

TEST(PolygonTest, SplitAtAnOnVertexSharesItAndTheCrossing) {
  cFace face;
  // Heights 1, 0 and -1 give one front, one on and one back vertex. The points also lie on one
  // line, so the edge from (2, -1, 0) back to (0, 1, 0) crosses the plane at (1, 0, 0), the same
  // place as the on vertex.
  SetTriangle(&face, {0, 1, 0}, {1, 0, 0}, {2, -1, 0});
  face.vertices[0].u = 0;
  face.vertices[2].u = 1;
  face.faceNormal = {0, 0, -1};
  face.attributes[2] = 7;
  cFace front, back;
  ASSERT_EQ(face.SplitFace(kGround, &front, &back), 0);
  ASSERT_EQ(front.vertexCount, 3);
  ASSERT_EQ(back.vertexCount, 3);
  // Front: the front vertex, the on vertex, the crossing of the edge from
  // back to front; back: the on vertex, the back vertex, the crossing.
  EXPECT_EQ(front.P(0), CompilerVector3(0, 1, 0));
  EXPECT_EQ(front.P(1), CompilerVector3(1, 0, 0));
  EXPECT_EQ(back.P(0), CompilerVector3(1, 0, 0));
  EXPECT_EQ(back.P(1), CompilerVector3(2, -1, 0));
  // The crossing is halfway along the edge from u = 1 to u = 0, hence 0.5. Its position equals
  // that of the on vertex, so it is picked by index.
  const CompilerVertex crossing = front.vertices[2];
  EXPECT_FLOAT_EQ(crossing.position.x, 1.0f);
  EXPECT_FLOAT_EQ(crossing.position.y, 0.0f);
  EXPECT_FLOAT_EQ(crossing.u, 0.5f);
  EXPECT_TRUE(CompilerVector3(back.vertices[2].position) == crossing.position);
  for (const cFace* piece : {&front, &back}) {
    EXPECT_EQ(piece->faceNormal, face.faceNormal);
    EXPECT_EQ(piece->attributes[2], 7);
    EXPECT_EQ(piece->attributes[0], -1);
  }
}

TEST(PolygonTest, APolygonOnThePlaneGoesToBothPieces) {
  cPolygon flat;
  // Heights of 0.009 to either side still count as on the plane. The pieces keep these heights;
  // nothing is flattened to y = 0.
  SetTriangle(&flat, {0, 0.009f, 0}, {1, -0.009f, 0}, {0, 0, 1});
  cPolygon front, back;
  ASSERT_EQ(flat.SplitPolygon(kGround, &front, &back), 0);
  for (const cPolygon* piece : {&front, &back}) {
    ASSERT_EQ(piece->vertexCount, 3);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(piece->P(k), flat.P(k));
  }
}

TEST(PolygonTest, SplitIntoTheGivenPiecesOnly) {
  cPolygon spanning;
  // One vertex in front and two behind: the front piece is the tip plus two crossings (3
  // vertices), the back piece the other two plus the same crossings (4). The polygon is split
  // three times, so a split must leave its source unchanged.
  SetTriangle(&spanning, {0, 1, 0}, {1, -1, 0}, {0, -1, 1});
  cPolygon front;
  ASSERT_EQ(spanning.SplitPolygon(kGround, &front, nullptr), 0);
  EXPECT_EQ(front.vertexCount, 3);
  EXPECT_EQ(spanning.SplitPolygon(kGround, nullptr, nullptr), 0);
  cPolygon quadPiece;
  ASSERT_EQ(spanning.SplitPolygon(kGround, nullptr, &quadPiece), 0);
  EXPECT_EQ(quadPiece.vertexCount, 4);
}

TEST(PolygonTest, OppositeNormalsMeetAsAZeroNormal) {
  cPolygon edge;
  // The first edge crosses at its middle, (0, 0, 0), where the two opposite normals cancel; the
  // result must be zero, not a division by a zero length. The other crossing is at (2.5, 0, 0), so
  // the position finds the right vertex.
  SetTriangle(&edge, {0, 1, 0}, {0, -1, 0}, {5, 1, 0});
  edge.vertices[0].normal = {1, 0, 0};
  edge.vertices[1].normal = {-1, 0, 0};
  cPolygon front;
  ASSERT_EQ(edge.SplitPolygon(kGround, &front, nullptr), 0);
  bool found = false;
  for (int k = 0; k < front.vertexCount; ++k)
    if (front.P(k) == CompilerVector3(0, 0, 0)) {
      found = true;
      EXPECT_TRUE(front.vertices[k].normal.IsZero());
    }
  // Without this the test would also pass if no vertex matched.
  EXPECT_TRUE(found);
}

TEST(PolygonTest, SquareOnAPlaneCoversTheBox) {
  cFace square;
  ASSERT_TRUE(square.MakePolygonOnPlane(kGround, CompilerBox(-1, -1, -1, 1, 1, 1)));
  ASSERT_EQ(square.vertexCount, 4);
  // Half the diagonal of the 2 x 2 x 2 box: sqrt(12) / 2 = sqrt(3). The area is then 4 * 3 = 12.
  const float h = 1.7320508f;
  const CompilerVector3 corners[4] = {{h, 0, h}, {-h, 0, h}, {-h, 0, -h}, {h, 0, -h}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(square.P(k).x, corners[k].x, 1e-5f) << k;
    EXPECT_NEAR(square.P(k).y, corners[k].y, 1e-5f) << k;
    EXPECT_NEAR(square.P(k).z, corners[k].z, 1e-5f) << k;
    EXPECT_EQ(square.vertices[k].normal, CompilerVector3(0, 1, 0));
  }
  EXPECT_EQ(square.faceNormal, CompilerVector3(0, 1, 0));
  EXPECT_TRUE(square.IsConvex());
  EXPECT_NEAR(square.GetFaceArea(), 4 * h * h, 1e-4f);
}

TEST(PolygonTest, VerticesAndFacesGrow) {
  cPolygon p;
  EXPECT_EQ(p.AddVertices(0), -1);
  EXPECT_EQ(p.vertexCount, 0);
  SetTriangle(&p, {1, 0, 0}, {2, 0, 0}, {3, 0, 0});
  // The new vertex is blank and the old vertices 1 and 2 move up to 2 and 3. None of the old ones
  // is at the origin, so IsZero can only match the new one.
  EXPECT_EQ(p.InsertVertex(1), 1);
  ASSERT_EQ(p.vertexCount, 4);
  EXPECT_EQ(p.P(0).x, 1);
  EXPECT_TRUE(p.P(1).IsZero());
  EXPECT_EQ(p.P(2).x, 2);
  EXPECT_EQ(p.P(3).x, 3);
  EXPECT_EQ(p.InsertVertex(9), -1);

  cMesh mesh;
  EXPECT_EQ(mesh.AddFaces(0), -1);
  EXPECT_EQ(mesh.polygonCount, 0);
  EXPECT_EQ(mesh.AddFaces(2), 0);
  // The result is the index of the first new face, not the new total.
  EXPECT_EQ(mesh.AddFaces(3), 2);
  EXPECT_EQ(mesh.polygonCount, 5);
  SetTriangle(mesh.polygons[4], {-1, 2, 0}, {4, 0, 0}, {0, 0, 5});
  mesh.UpdateMeshBounds();
  EXPECT_EQ(mesh.bounds.min, CompilerVector3(-1, 0, 0));
  EXPECT_EQ(mesh.bounds.max, CompilerVector3(4, 2, 5));
  // The mesh hands out base-class pointers; the cast shows that AddFaces made real faces, with
  // their attribute defaults.
  const auto* face = dynamic_cast<const cFace*>(mesh.polygons[0]);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->attributes[0], -1);
  EXPECT_EQ(face->attributes[1], -1);
  EXPECT_EQ(face->attributes[4], 0);
}

TEST(PolygonTest, ShapeQueries) {
  cPolygon dart;  // a non-convex quad
  ASSERT_EQ(dart.AddVertices(4), 0);
  // The third corner, at y = 0.2, dents the outline inwards: the turn there goes the opposite way
  // to the turn at the first corner.
  const CompilerVector3 corners[4] = {{0, 0, 0}, {2, 1, 0}, {0, 0.2f, 0}, {-2, 1, 0}};
  for (int k = 0; k < 4; ++k) dart.vertices[k] = CompilerVertex(corners[k]);
  EXPECT_FALSE(dart.IsConvex());
  EXPECT_FALSE(dart.HasColinearEdges());
  cPolygon line;
  ASSERT_EQ(line.AddVertices(4), 0);
  // The edges 0 to 1 and 1 to 2 both run along +x, which makes them colinear.
  const CompilerVector3 straight[4] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}};
  for (int k = 0; k < 4; ++k) line.vertices[k] = CompilerVertex(straight[k]);
  EXPECT_TRUE(line.HasColinearEdges());
  EXPECT_FALSE(cPolygon().IsConvex());
  cTexture texture(16);
  EXPECT_EQ(texture.dataSize, 16);
  EXPECT_NE(texture.data, nullptr);
}

}  // namespace
