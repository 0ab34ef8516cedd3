// Portal generation over a built BSP tree: for every node a square on the
// node's plane is pushed down the tree from the root, and each surviving
// piece that touches exactly two leaves, one on each side of that plane, is
// kept; each pair of leaves keeps its largest piece (by bounding-box
// diagonal). Portals go to the tree's portal list, and each leaf lists the
// portals that touch it.
#pragma once

#include <cstdint>

#include "engine/universe/compiler/bsp_tree.h"

namespace engine::compiler {

class cBSPPortal : public cPolygon {
 public:
  cBSPPortal* next = nullptr;
  cBSPPortal* previous = nullptr;
  uint8_t leafCount = 0;   // leaves the piece has reached
  int ownerNode = -1;      // the node whose plane the portal lies in
  int leaves[2] = {0, 0};  // front side, back side of the owner's plane

  // SplitPolygon, then each piece takes the leaf count, owner and leaves.
  virtual int SplitPortal(const CompilerPlane& plane, cBSPPortal* front, cBSPPortal* back);
};

// An empty portal, or null when out of memory.
cBSPPortal* NewBSPPortal();

struct PortalStats {
  int nodes = 0, portals = 0;
};

class cProcessPRT {
 public:
  uint8_t firstOption = 0;    // not read
  uint8_t useRootBounds = 0;  // every square covers the root node's box
  int reserved = 0;

  cProcessPRT() = default;
  virtual ~cProcessPRT() = default;
  void SetPortalOptions(uint8_t first, uint8_t rootBounds) { firstOption = first, useRootBounds = rootBounds; }
  void SetPortalStats(PortalStats* stats) { stats_ = stats; }
  // False for no tree, a node or plane the tree lacks, or no memory;
  // portals stored before a failure stay in the tree.
  bool GeneratePortals(cBSPTree* tree);

 private:
  cBSPTree* tree_ = nullptr;
  PortalStats* stats_ = nullptr;
};

}  // namespace engine::compiler
