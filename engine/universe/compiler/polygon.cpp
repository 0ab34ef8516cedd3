/*
 * Stores and cuts the geometry the compiler works on: polygons own an array of vertex records,
 * faces add a normal and attributes, and meshes own an array of polygons. Polygon and mesh arrays
 * grow by allocating the exact new size, copying and then freeing the old array, so a pointer into
 * one ends with the next growth, and a failed allocation leaves the old contents standing.
 * Splitting sorts the vertices by their side of a plane, collects both pieces in buffers and then
 * appends them to the polygons passed in.
 */
#include "engine/universe/compiler/polygon.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace engine::compiler {

cPolygon::~cPolygon() { delete[] vertices; }

// Returns the index of the first new record, or -1 with the polygon unchanged. The limit is tested
// by subtraction because vertexCount + n could itself overflow. Each call copies the whole array,
// so adding several records at once is cheaper.
int cPolygon::AddVertices(int n) {
  if (n <= 0 || vertexCount > INT32_MAX - n) return -1;
  auto* grown = new (std::nothrow) CompilerVertex[static_cast<size_t>(vertexCount) + static_cast<size_t>(n)];
  if (grown == nullptr) return -1;
  std::copy(vertices, vertices + vertexCount, grown);
  delete[] vertices;
  vertices = grown;
  const int first = vertexCount;
  vertexCount += n;
  return first;
}

int cPolygon::InsertVertex(int index) {
  if (index < 0 || index > vertexCount || AddVertices(1) < 0) return -1;
  // AddVertices has already raised vertexCount, and the ranges overlap, so the move runs from the
  // end. Inserting at 1 in four vertices moves 1 to 3 into 2 to 4 and leaves slot 1 for the blank
  // record.
  std::move_backward(vertices + index, vertices + vertexCount - 1, vertices + vertexCount);
  vertices[index] = CompilerVertex();
  return index;
}

bool cPolygon::CopyVertices(const CompilerVertex* source, int count) {
  if (count <= 0) {
    delete[] vertices;
    vertices = nullptr;
    vertexCount = 0;
    return true;
  }
  auto* copy = new (std::nothrow) CompilerVertex[static_cast<size_t>(count)];
  if (copy == nullptr) return false;
  // Copies before the old array is freed, so source may point into this polygon's own vertices.
  std::copy(source, source + count, copy);
  delete[] vertices;
  vertices = copy;
  vertexCount = count;
  return true;
}

int cPolygon::SplitPolygon(const CompilerPlane& plane, cPolygon* front, cPolygon* back) {
  if (front == nullptr && back == nullptr) return 0;
  const int count = vertexCount;
  // A convex polygon's piece never holds more than count + 1 records; room
  // for twice the count keeps a non-convex input inside the buffers too.
  const size_t room = 2 * static_cast<size_t>(std::max(count, 1));
  std::unique_ptr<int[]> sides(new (std::nothrow) int[static_cast<size_t>(std::max(count, 1))]);
  std::unique_ptr<CompilerVertex[]> frontBuffer, backBuffer;
  if (front) frontBuffer.reset(new (std::nothrow) CompilerVertex[room]);
  if (back) backBuffer.reset(new (std::nothrow) CompilerVertex[room]);
  if (!sides || (front && !frontBuffer) || (back && !backBuffer)) return 1;

  int frontCount = 0, backCount = 0, inFront = 0, inBack = 0;
  for (int i = 0; i < count; ++i) {
    // Each vertex is classified once and the code reused, so the two edges that meet in a vertex
    // agree about its side.
    sides[i] = plane.ClassifyPoint(P(i));
    inFront += sides[i] == kFront;
    inBack += sides[i] == kBack;
  }
  auto toFront = [&](const CompilerVertex& v) {
    if (frontBuffer) frontBuffer[frontCount++] = v;
  };
  auto toBack = [&](const CompilerVertex& v) {
    if (backBuffer) backBuffer[backCount++] = v;
  };
  // A polygon that does not cross the plane goes over whole. With no vertex in front and none
  // behind, all of them lie on the plane, both conditions hold and each piece gets a full copy.
  if (inFront == 0) {
    for (int i = 0; i < count; ++i) toBack(vertices[i]);
  }
  if (inBack == 0) {
    for (int i = 0; i < count; ++i) toFront(vertices[i]);
  }
  if (inFront > 0 && inBack > 0) {
    for (int i = 0; i < count; ++i) {
      const int next = (i + 1) % count;
      if (sides[i] == kOn) {
        toFront(vertices[i]);
        toBack(vertices[i]);
        continue;
      }
      if (sides[i] == kFront) toFront(vertices[i]);
      if (sides[i] == kBack) toBack(vertices[i]);
      // An edge is cut just when it runs from front to back or the reverse. Where it ends on the
      // plane, that vertex goes to both pieces itself, and a cut would double it.
      if (sides[next] == kOn || sides[next] == sides[i]) continue;
      CompilerVector3 point;
      float t = 0;
      if (!plane.IntersectSegment(P(i), P(next), &point, &t)) continue;
      const CompilerVertex& a = vertices[i];
      const CompilerVertex& b = vertices[next];
      CompilerVertex made(point);
      // The cut lies at fraction t from a to b, and the texture coordinates follow: u from 0 to 1
      // with t = 0.25 gives 0.25. A blend of two unit normals is generally shorter than 1, hence
      // the normalising below.
      made.u = a.u + (b.u - a.u) * t;
      made.v = a.v + (b.v - a.v) * t;
      made.normal = Normalised(a.normal + (b.normal - a.normal) * t);
      toBack(made);
      toFront(made);
    }
  }
  auto fill = [](cPolygon* piece, const CompilerVertex* buffer, int n) {
    // An empty side is a success and leaves its piece alone; AddVertices answers -1 for 0 records,
    // which would look like a failure.
    if (piece == nullptr || n == 0) return true;
    const int first = piece->AddVertices(n);
    if (first < 0) return false;
    std::copy(buffer, buffer + n, piece->vertices + first);
    return true;
  };
  if (!fill(front, frontBuffer.get(), frontCount) || !fill(back, backBuffer.get(), backCount)) return 1;
  return 0;
}

bool cPolygon::MakePolygonOnPlane(const CompilerPlane& plane, const CompilerBox& box) {
  const CompilerVector3 c = box.Centre();
  const CompilerVector3& n = plane.normal;
  // Drops the box's centre onto the plane along the normal, which has to be of unit length for
  // this.
  const CompilerVector3 p = c - n * DistanceToPlane(c, plane);
  // The world axis of the normal's smallest component guides the square.
  CompilerVector3 axis;
  // An axis far from the normal's direction keeps the cross product below from vanishing. The
  // normal (0, 0, 1) picks the y axis, and u then runs along x.
  if (std::fabs(n.z) < std::fabs(n.y)) {
    axis = std::fabs(n.z) < std::fabs(n.x) ? CompilerVector3(0, 0, 1) : CompilerVector3(1, 0, 0);
  } else {
    axis = std::fabs(n.y) <= std::fabs(n.x) ? CompilerVector3(0, 1, 0) : CompilerVector3(1, 0, 0);
  }
  // Half the box's diagonal is the radius of a sphere around the whole box, so a square reaching
  // this far from p on each side covers the plane's entire cut through the box.
  const float half = (box.max - c).Length();
  const CompilerVector3 u = Normalised(Cross(axis, n)) * half;
  const CompilerVector3 w = Normalised(Cross(Normalised(Cross(axis, n)), n)) * half;
  const int first = AddVertices(4);
  if (first < 0) return false;
  const CompilerVector3 corners[4] = {p + u - w, p + u + w, p - u + w, p - u - w};
  for (int k = 0; k < 4; ++k) {
    vertices[first + k] = CompilerVertex(corners[k]);
    vertices[first + k].normal = n;
  }
  return true;
}

// Tries the triangles fanned out from vertex 0 and keeps the one whose two sides are nearest to a
// right angle, where the cross product is most exact. Collinear vertices at the start therefore do
// no harm. Fewer than three vertices give the zero vector.
CompilerVector3 cPolygon::GetCornerNormal() const {
  CompilerVector3 result;
  float best = 99999.0f;
  for (int i = 0; i + 2 < vertexCount; ++i) {
    const CompilerVector3 a = Normalised(P(i + 1) - P(0));
    const CompilerVector3 b = Normalised(P(i + 2) - P(0));
    const float turn = std::fabs(Dot(a, b));
    if (turn < best) {
      best = turn;
      result = Normalised(Cross(a, b));
    }
  }
  return result;
}

bool cPolygon::IsConvex() const {
  if (vertices == nullptr || vertexCount < 3) return false;
  const CompilerVector3 n = GetCornerNormal();
  CompilerVector3 previous = Normalised(P(0) - P(vertexCount - 1));
  bool negative = false, positive = false;
  for (int i = 0; i < vertexCount; ++i) {
    const CompilerVector3 e = Normalised(P((i + 1) % vertexCount) - P(i));
    // The sign tells which way the corner turns about the normal. Turns both ways mean a dent; a
    // straight corner falls within kNormalise and counts for neither.
    const float t = Dot(Cross(e, previous), n);
    negative = negative || t < -kNormalise;
    positive = positive || t > kNormalise;
    if (negative && positive) return false;
    previous = e;
  }
  return true;
}

bool cPolygon::HasColinearEdges() const {
  if (vertices == nullptr || vertexCount <= 2) return false;
  CompilerVector3 previous = Normalised(P(0) - P(vertexCount - 1));
  for (int i = 0; i < vertexCount; ++i) {
    const CompilerVector3 e = Normalised(P((i + 1) % vertexCount) - P(i));
    // The absolute value catches edges that run straight on and edges that double back, within
    // about 0.08 degrees. An edge of zero length gives 0 and is not reported.
    if (std::fabs(Dot(e, previous)) > 0.999999f) return true;
    previous = e;
  }
  return false;
}

bool cFace::MakePolygonOnPlane(const CompilerPlane& plane, const CompilerBox& box) {
  if (!cPolygon::MakePolygonOnPlane(plane, box)) return false;
  faceNormal = plane.normal;
  return true;
}

void cFace::CopyFaceData(const cFace& from) {
  faceNormal = from.faceNormal;
  std::copy(std::begin(from.attributes), std::end(from.attributes), attributes);
}

int cFace::SplitFace(const CompilerPlane& plane, cFace* front, cFace* back) {
  const int result = SplitPolygon(plane, front, back);
  if (result < 0) return result;
  // The pieces inherit the parent's normal and attributes; a normal recomputed from a thin piece
  // could drift away from it.
  if (front) front->CopyFaceData(*this);
  if (back) back->CopyFaceData(*this);
  return 0;
}

float cFace::GetFaceArea() const {
  float sum = 0;
  // Sums signed triangles fanned out from vertex 0, so in a dented polygon the excess cancels, and
  // the absolute value makes the winding irrelevant. A 2 by 2 square gives 2 + 2 = 4. The result
  // relies on faceNormal having unit length.
  for (int i = 1; i + 1 < vertexCount; ++i) sum += 0.5f * Dot(Cross(P(i) - P(0), P(i + 1) - P(0)), faceNormal);
  return std::fabs(sum);
}

cMesh::~cMesh() {
  DestroyPolygons();
  delete[] auxiliary;
}

void cMesh::DestroyPolygons() {
  for (int i = 0; i < polygonCount; ++i) delete polygons[i];
  delete[] polygons;
  // Cleared so that the destructor can run after an explicit call without deleting the polygons
  // twice.
  polygons = nullptr;
  polygonCount = 0;
}

int cMesh::AddFaces(int n) {
  if (n <= 0 || polygonCount > INT32_MAX - n) return -1;
  const size_t total = static_cast<size_t>(polygonCount) + static_cast<size_t>(n);
  auto* grown = new (std::nothrow) cPolygon*[total];
  if (grown == nullptr) return -1;
  std::copy(polygons, polygons + polygonCount, grown);
  for (size_t k = static_cast<size_t>(polygonCount); k < total; ++k) {
    grown[k] = new (std::nothrow) cFace;
    if (grown[k] == nullptr) {
      // Deletes just the faces made in this call; the earlier ones still belong to the polygons
      // array, which has not been touched.
      for (size_t j = static_cast<size_t>(polygonCount); j < k; ++j) delete grown[j];
      delete[] grown;
      return -1;
    }
  }
  // Frees the array of pointers, not the polygons, which keep their addresses.
  delete[] polygons;
  polygons = grown;
  const int first = polygonCount;
  polygonCount += n;
  return first;
}

void cMesh::UpdateMeshBounds() {
  // Starting from the empty box lets the bounds shrink too; a mesh without vertices keeps that
  // inverted box.
  bounds.SetEmpty();
  for (int i = 0; i < polygonCount; ++i)
    if (polygons[i])
      for (int k = 0; k < polygons[i]->vertexCount; ++k) bounds.AddPoint(polygons[i]->P(k));
}

cTexture::~cTexture() {
  delete[] array;
  delete[] data;
}

// Replaces the old bytes without keeping them, and the new ones are not initialised.
bool cTexture::AllocateData(uint16_t n) {
  delete[] data;
  dataSize = n;
  data = new (std::nothrow) uint8_t[n];
  return data != nullptr;
}

}  // namespace engine::compiler
