// What the BSP compiler works on: convex polygons of vertex records laid
// out as the engine's position | normal | one texture set vertex (32 bytes,
// so records copy to and from mesh vertex data byte for byte), the face read
// from a mesh with its normal and five attributes carried unchanged through
// splits, and the mesh container that carries polygons between stages.
// Allocation failures never throw out of these operations: they answer -1,
// 1 or false and leave the object as it was.
#pragma once

#include <cstdint>

#include "engine/universe/compiler/compiler_maths.h"

namespace engine::compiler {

inline constexpr uint32_t kCompilerFvf = 274;  // position | normal | one texture set

struct CompilerVertex {
  CompilerVector3 position;
  CompilerVector3 normal;
  float u = 0, v = 0;

  CompilerVertex() = default;
  explicit CompilerVertex(const CompilerVector3& p) : position(p) {}
};
static_assert(sizeof(CompilerVertex) == 32);

class cPolygon {
 public:
  CompilerVertex* vertices = nullptr;  // owned
  int vertexCount = 0;

  cPolygon() = default;
  cPolygon(const cPolygon&) = delete;
  cPolygon& operator=(const cPolygon&) = delete;
  virtual ~cPolygon();

  // Splits by the plane into the given (empty) pieces, either may be null;
  // a polygon on the plane goes to both. 0, or 1 when out of memory.
  virtual int SplitPolygon(const CompilerPlane& plane, cPolygon* front, cPolygon* back);
  // A square on the plane covering the box.
  virtual bool MakePolygonOnPlane(const CompilerPlane& plane, const CompilerBox& box);

  // Grows by n cleared records; the index of the first, or -1 (n = 0 or no
  // memory; nothing changed).
  int AddVertices(int n);
  int InsertVertex(int index);
  // Replaces the vertices by a copy of count records; false when out of
  // memory (nothing changed).
  bool CopyVertices(const CompilerVertex* source, int count);
  CompilerVector3 GetCornerNormal() const;
  bool IsConvex() const;
  bool HasColinearEdges() const;
  const CompilerVector3& P(int k) const { return vertices[k].position; }
};

class cFace : public cPolygon {
 public:
  CompilerVector3 faceNormal;
  int attributes[5] = {-1, -1, 0, 0, 0};

  bool MakePolygonOnPlane(const CompilerPlane& plane, const CompilerBox& box) override;
  // SplitPolygon, then each piece takes the face normal and attributes.
  virtual int SplitFace(const CompilerPlane& plane, cFace* front, cFace* back);
  float GetFaceArea() const;
  // Face normal and attributes from another face.
  void CopyFaceData(const cFace& from);
};

class cBSPTree;

class cMesh {
 public:
  uint8_t* auxiliary = nullptr;   // owned; nothing fills it
  cPolygon** polygons = nullptr;  // owned array of owned polygons
  int polygonCount = 0;
  CompilerBox bounds;
  int reserved = 0;

  cMesh() = default;
  cMesh(const cMesh&) = delete;
  cMesh& operator=(const cMesh&) = delete;
  virtual ~cMesh();

  void DestroyPolygons();
  // Appends n empty faces; the index of the first, or -1 (n = 0 or no
  // memory; nothing changed).
  int AddFaces(int n);
  void UpdateMeshBounds();
  // The faces of the tree's face array that are not removed and have 3 or
  // more vertices, in order.
  bool CopyFacesFromTree(const cBSPTree* tree, bool clearFirst);
};

// A texture record the compiler can hold; nothing makes one.
class cTexture {
 public:
  uint8_t flag = 0;
  uint8_t* array = nullptr;  // owned
  uint8_t second = 0;
  uint16_t dataSize = 0;
  uint8_t* data = nullptr;  // owned

  cTexture() = default;
  explicit cTexture(uint16_t n) { AllocateData(n); }
  cTexture(const cTexture&) = delete;
  cTexture& operator=(const cTexture&) = delete;
  virtual ~cTexture();
  bool AllocateData(uint16_t n);
};

}  // namespace engine::compiler
