// The solid-leaf BSP tree: every node splits space by one polygon plane; its
// front side ends in another node or in a convex leaf of empty space holding
// polygons, its back side in another node or in solid space. A built tree
// answers point, sphere and polygon queries and pushes the faces of another
// tree through itself, marking those that end in its solid (or empty) space:
// hidden-surface removal and CSG stand on that clipping.
//
// Every walk down a tree (building, clipping, queries) keeps its own stack
// of pending nodes instead of recursing, so a tree as deep as its face count
// (a convex mesh makes a chain) never exhausts the thread's stack.
//
// Results of the int operations: 0 success, 1 for an empty input or an
// allocation failure, a negative value only when passed up from a split.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/universe/compiler/polygon.h"

namespace engine::compiler {

class cBSPFace : public cFace {
 public:
  bool used = false;  // served (or a coplanar face served) as a splitter
  int id = -1;        // face-array index of the face this polygon stands for
  bool removed = false;
  int splitFront = -1, splitBack = -1;  // pieces made by clipping
  cBSPFace* next = nullptr;             // link of a face list
  int plane = -1;                       // index in the tree's plane list

  // SplitFace, then each piece takes the used flag, id and plane index.
  virtual int SplitBSPFace(const CompilerPlane& splitter, cBSPFace* front, cBSPFace* back);
};

// A new face copying the polygon's face normal, attributes and vertices (the
// polygon read as a cFace when it is one); empty without one. Null when out
// of memory.
cBSPFace* NewBSPFace(const cPolygon* polygon = nullptr);

class cBSPNode {
 public:
  int plane = -1;
  // >= 0 a node; < 0 leaf -(front) - 1.
  int front = -1;
  // >= 0 a node; -1 solid space.
  int back = -1;
  CompilerBox bounds;
  virtual ~cBSPNode() = default;
};

inline bool IsLeafChild(int front) { return front < 0; }
inline int LeafOfChild(int front) { return -front - 1; }
inline constexpr int kSolid = -1;

class cBSPLeaf {
 public:
  std::vector<int> faceIds;  // face-array indices, each once
  std::vector<int> portalIndices;
  std::vector<int> extra;  // only its own append fills it
  int reserved = 0;
  CompilerBox bounds;

  virtual ~cBSPLeaf() = default;
  int FaceCount() const { return static_cast<int>(faceIds.size()); }
  int PortalCount() const { return static_cast<int>(portalIndices.size()); }
  int ExtraCount() const { return static_cast<int>(extra.size()); }
  bool HasFaces() const { return !faceIds.empty(); }
  bool AddPortal(int index);
  bool AddExtra(int value);
};

struct BSPTreeOptions {
  bool stageFlag = true;     // the compiler's switch for its BSP stage
  int keepFragments = 0;     // 1: leaves list the split fragments themselves
  float splitWeight = 3.0f;  // price of one split in the splitter score
  int candidateLimit = 60;   // free faces tried per node; 0 tries all
  bool discardBackFaces = true;
  bool boxFaces = false;  // the compiler's switch for MakeBoxFaces
  uint8_t spare = 1;
};

struct BSPTreeStats {
  int polygonsAdded = 0, faces = 0, nodes = 0, planes = 0, leaves = 0;
};

class cBSPPortal;
class cCompiler;

class cBSPTree {
 public:
  cBSPTree() = default;
  cBSPTree(const cBSPTree&) = delete;
  cBSPTree& operator=(const cBSPTree&) = delete;
  virtual ~cBSPTree();

  void SetTreeOptions(const BSPTreeOptions& options) { options_ = options; }
  const BSPTreeOptions& GetTreeOptions() const { return options_; }
  void SetTreeStats(BSPTreeStats* stats) { stats_ = stats; }
  void SetTreeCompiler(cCompiler* compiler) { compiler_ = compiler; }
  const CompilerBox& GetTreeBounds() const { return bounds_; }

  cBSPNode* GetNode(int i) const { return At(nodes_, i); }
  CompilerPlane* GetPlane(int i) const { return At(planes_, i); }
  cBSPLeaf* GetLeaf(int i) const { return At(leaves_, i); }
  cBSPFace* GetFace(int i) const { return At(faces_, i); }
  cBSPPortal* GetPortal(int i) const { return At(portals_, i); }
  void SetNode(int i, cBSPNode* v) { SetAt(nodes_, i, v); }
  void SetPlane(int i, CompilerPlane* v) { SetAt(planes_, i, v); }
  void SetLeaf(int i, cBSPLeaf* v) { SetAt(leaves_, i, v); }
  void SetFace(int i, cBSPFace* v) { SetAt(faces_, i, v); }
  void SetPortal(int i, cBSPPortal* v) { SetAt(portals_, i, v); }
  int NodeCount() const { return static_cast<int>(nodes_.size()); }
  int PlaneCount() const { return static_cast<int>(planes_.size()); }
  int LeafCount() const { return static_cast<int>(leaves_.size()); }
  int FaceCount() const { return static_cast<int>(faces_.size()); }
  int PortalCount() const { return static_cast<int>(portals_.size()); }
  int DiscardedCount() const { return static_cast<int>(discarded_.size()); }
  int FaceCounter() const { return faceCounter_; }
  // Appends a portal slot (the portal generator's store); false when out of
  // memory.
  bool AppendPortal(cBSPPortal* portal);

  int AddPolygons(cPolygon* const* polygons, int count, bool copy);
  int MakeBoxFaces(bool copy);
  int BuildBSPTree();
  // Marks the other tree's faces by where they end in this tree: with
  // keepOutside those in its solid space are removed, without it those in
  // its empty leaves; coplanarBehind counts a face lying in a node's plane
  // and facing its way as behind it. The top call (no list) starts at the
  // node with every face of the other tree's face array; a list given is
  // pushed down from that node as it stands.
  int ClipBSPFaces(cBSPTree* other, bool keepOutside, bool coplanarBehind, int node = 0, cBSPFace* list = nullptr);
  void RestoreUnsplitFaces();
  bool IsPolygonInSolid(const cBSPFace* face, int node) const;
  bool AnyFaceInSolid(const cBSPTree* other) const;
  int FindLeaf(const CompilerVector3& point) const;
  bool IsSphereInSolid(const CompilerVector3& point, float radius, int node) const;
  void ReleaseTree();
  int SetTreeData(const uint8_t* bytes, int size, uint8_t flag);

 private:
  template <typename T>
  static T* At(const std::vector<T*>& list, int i) {
    return i >= 0 && i < static_cast<int>(list.size()) ? list[static_cast<size_t>(i)] : nullptr;
  }
  template <typename T>
  static void SetAt(std::vector<T*>& list, int i, T* v) {
    if (i >= 0 && i < static_cast<int>(list.size())) list[static_cast<size_t>(i)] = v;
  }
  bool AssignPlanes();
  cBSPFace* ChooseBSPSplitter(cBSPFace* list) const;
  int BuildNodes(cBSPFace* list);
  int MakeLeaf(int leaf, cBSPFace* list);
  bool AddToWorkingList(cBSPFace* face, bool copy);
  void ToLeftovers(cBSPFace* list);

  std::vector<cBSPFace*> discarded_;
  std::vector<uint8_t> data_;
  uint8_t dataFlag_ = 0;
  cBSPFace* working_ = nullptr;
  int faceCounter_ = 0;
  std::vector<cBSPNode*> nodes_;
  std::vector<CompilerPlane*> planes_;
  std::vector<cBSPLeaf*> leaves_;
  std::vector<cBSPFace*> faces_;
  std::vector<cBSPPortal*> portals_;
  std::vector<cBSPFace*> leftovers_;
  CompilerBox bounds_;
  BSPTreeOptions options_;
  BSPTreeStats* stats_ = nullptr;
  cCompiler* compiler_ = nullptr;
};

}  // namespace engine::compiler
