#include "engine/universe/compiler/portals.h"

#include <algorithm>
#include <deque>
#include <map>
#include <new>
#include <utility>
#include <vector>

namespace engine::compiler {

namespace {

constexpr int kStride = sizeof(CompilerVertex);

// Where every node and leaf sits in one walk of the tree from the root: a
// leaf lies below a node exactly when its place falls within the node's
// span, so the side of a leaf is found without searching the subtree.
class TreePlaces {
 public:
  explicit TreePlaces(const cBSPTree& tree)
      : first_(static_cast<size_t>(tree.NodeCount()), -1),
        last_(static_cast<size_t>(tree.NodeCount()), -1),
        leaf_(static_cast<size_t>(tree.LeafCount()), -1) {
    if (tree.NodeCount() == 0) return;
    int counter = 0;
    // Each entry: node, and whether its children have been pushed.
    std::vector<std::pair<int, bool>> stack{{0, false}};
    while (!stack.empty()) {
      auto [index, expanded] = stack.back();
      stack.pop_back();
      const size_t n = static_cast<size_t>(index);
      if (expanded) {
        last_[n] = counter - 1;
        continue;
      }
      if (first_[n] >= 0) continue;  // reached twice: not a tree below here
      first_[n] = counter++;
      stack.push_back({index, true});
      const cBSPNode* node = tree.GetNode(index);
      if (node->back >= 0 && node->back < tree.NodeCount()) stack.push_back({node->back, false});
      if (!IsLeafChild(node->front)) {
        if (node->front < tree.NodeCount()) stack.push_back({node->front, false});
      } else if (LeafOfChild(node->front) < tree.LeafCount()) {
        leaf_[static_cast<size_t>(LeafOfChild(node->front))] = counter++;
      }
    }
  }

  // True when the leaf is anywhere below the node.
  bool IsLeafBelowNode(int leaf, int node) const {
    if (leaf < 0 || static_cast<size_t>(leaf) >= leaf_.size() || node < 0 || static_cast<size_t>(node) >= first_.size())
      return false;
    const int place = leaf_[static_cast<size_t>(leaf)];
    return place >= 0 && first_[static_cast<size_t>(node)] <= place && place <= last_[static_cast<size_t>(node)];
  }

 private:
  std::vector<int> first_, last_, leaf_;
};

// 0 when the leaf lies on the node's front side, 1 on its back side, 2
// neither.
int GetLeafSide(const cBSPTree& tree, const TreePlaces& places, int leaf, int nodeIndex) {
  const cBSPNode* node = tree.GetNode(nodeIndex);
  if (node == nullptr) return 2;
  if (IsLeafChild(node->front) ? LeafOfChild(node->front) == leaf : places.IsLeafBelowNode(leaf, node->front)) return 0;
  if (node->back >= 0 && places.IsLeafBelowNode(leaf, node->back)) return 1;
  return 2;
}

CompilerBox BoxOf(const cPolygon& polygon) {
  CompilerBox box;
  box.AddPoints(polygon.vertices, polygon.vertexCount, kStride, true);
  return box;
}

struct PassFailed {};

// Pushes one portal down the tree from the root and gathers the pieces that
// reach leaves, in the order a recursive walk gathers them.
class PortalClipper {
 public:
  PortalClipper(const cBSPTree& tree, const TreePlaces& places) : tree_(tree), places_(places) {}
  ~PortalClipper() {
    for (Task& t : stack_) delete t.portal;
    for (auto& list : temporaries_)
      for (cBSPPortal* p : list) delete p;
    for (cBSPPortal* p : result_) delete p;
  }

  // False when the pass fails; the pieces are then freed.
  bool Clip(cBSPPortal* portal) {
    try {
      stack_.push_back({Kind::kClip, 0, portal, &result_});
    } catch (const std::bad_alloc&) {
      delete portal;
      return false;
    }
    try {
      while (!stack_.empty()) {
        Task task = stack_.back();
        stack_.pop_back();
        switch (task.kind) {
          case Kind::kClip: ClipAt(task); break;
          case Kind::kFront: FrontSide(task.node, task.portal, task.sink); break;
          case Kind::kBack: BackSide(task.node, task.portal, task.sink); break;
          case Kind::kGather: Gather(task); break;
        }
      }
    } catch (const PassFailed&) {
      return false;
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  // The pieces, handed over.
  std::vector<cBSPPortal*> Take() { return std::exchange(result_, {}); }

 private:
  enum class Kind { kClip, kFront, kBack, kGather };
  struct Task {
    Kind kind;
    int node;
    cBSPPortal* portal;  // owned by the task while it waits (null for gather)
    std::vector<cBSPPortal*>* sink;
    std::vector<cBSPPortal*>* gathered = nullptr;  // gather: the front side's pieces
  };

  // The node, or the pass fails; the portal in hand (if any) is freed then.
  const cBSPNode& NodeAt(int index, cBSPPortal* portal = nullptr) const {
    const cBSPNode* node = tree_.GetNode(index);
    if (node == nullptr || tree_.GetPlane(node->plane) == nullptr) {
      delete portal;
      throw PassFailed();
    }
    return *node;
  }

  void Push(Task task) {
    try {
      stack_.push_back(task);
    } catch (const std::bad_alloc&) {
      delete task.portal;
      throw;
    }
  }

  void Keep(std::vector<cBSPPortal*>* sink, cBSPPortal* portal) {
    try {
      sink->push_back(portal);
    } catch (const std::bad_alloc&) {
      delete portal;
      throw;
    }
  }

  void ClipAt(const Task& task) {
    const cBSPNode& node = NodeAt(task.node, task.portal);
    const CompilerPlane& plane = *tree_.GetPlane(node.plane);
    cBSPPortal* portal = task.portal;
    switch (plane.ClassifyPolygon(portal->vertices, portal->vertexCount, kStride)) {
      case kFront: FrontSide(task.node, portal, task.sink); return;
      case kBack: BackSide(task.node, portal, task.sink); return;
      case kOn: {
        std::vector<cBSPPortal*>* front = nullptr;
        try {
          front = &temporaries_.emplace_back();
          Push({Kind::kGather, task.node, nullptr, task.sink, front});
        } catch (...) {
          delete portal;
          throw;
        }
        FrontSide(task.node, portal, front);
        return;
      }
      default: {
        cBSPPortal* f = NewBSPPortal();
        cBSPPortal* b = NewBSPPortal();
        const int split = f && b ? portal->SplitPortal(plane, f, b) : 1;
        delete portal;
        if (split != 0) {
          delete f;
          delete b;
          throw PassFailed();
        }
        try {
          Push({Kind::kBack, task.node, b, task.sink});
        } catch (...) {
          delete f;
          throw;
        }
        FrontSide(task.node, f, task.sink);
        return;
      }
    }
  }

  void FrontSide(int nodeIndex, cBSPPortal* portal, std::vector<cBSPPortal*>* sink) {
    const cBSPNode& node = NodeAt(nodeIndex, portal);
    if (!IsLeafChild(node.front)) {
      Push({Kind::kClip, node.front, portal, sink});
      return;
    }
    const int leaf = LeafOfChild(node.front);
    const int side = GetLeafSide(tree_, places_, leaf, portal->ownerNode);
    if (side == 2) {
      delete portal;
      return;
    }
    portal->leaves[side] = leaf;
    ++portal->leafCount;
    portal->next = portal->previous = nullptr;
    Keep(sink, portal);
  }

  void BackSide(int nodeIndex, cBSPPortal* portal, std::vector<cBSPPortal*>* sink) {
    const cBSPNode& node = NodeAt(nodeIndex, portal);
    if (node.back == kSolid) {
      delete portal;
      return;
    }
    Push({Kind::kClip, node.back, portal, sink});
  }

  // Each piece of the front side goes through the back child; a later
  // piece's result comes before an earlier one's.
  void Gather(const Task& task) {
    const cBSPNode& node = NodeAt(task.node);
    std::vector<cBSPPortal*> pieces = std::exchange(*task.gathered, {});
    if (node.back == kSolid) {
      for (size_t i = 0; i < pieces.size(); ++i) {
        try {
          task.sink->push_back(pieces[i]);
        } catch (const std::bad_alloc&) {
          for (size_t j = i; j < pieces.size(); ++j) delete pieces[j];
          throw;
        }
      }
      return;
    }
    for (size_t i = 0; i < pieces.size(); ++i) {
      try {
        stack_.push_back({Kind::kClip, node.back, pieces[i], task.sink});
      } catch (const std::bad_alloc&) {
        for (size_t j = i; j < pieces.size(); ++j) delete pieces[j];
        throw;
      }
    }
  }

  const cBSPTree& tree_;
  const TreePlaces& places_;
  std::vector<Task> stack_;
  std::deque<std::vector<cBSPPortal*>> temporaries_;
  std::vector<cBSPPortal*> result_;
};

}  // namespace

int cBSPPortal::SplitPortal(const CompilerPlane& plane, cBSPPortal* front, cBSPPortal* back) {
  const int result = SplitPolygon(plane, front, back);
  if (result != 0) return result;
  for (cBSPPortal* piece : {front, back}) {
    if (piece == nullptr) continue;
    piece->leafCount = leafCount;
    piece->ownerNode = ownerNode;
    piece->leaves[0] = leaves[0];
    piece->leaves[1] = leaves[1];
  }
  return 0;
}

cBSPPortal* NewBSPPortal() { return new (std::nothrow) cBSPPortal; }

bool cProcessPRT::GeneratePortals(cBSPTree* tree) {
  if (tree == nullptr) return false;
  tree_ = tree;
  if (stats_) stats_->nodes = tree->NodeCount();
  // The stored portal of each pair of leaves (lower leaf first).
  std::map<std::pair<int, int>, int> slots;
  for (int i = 0; i < tree->PortalCount(); ++i) {
    const cBSPPortal* p = tree->GetPortal(i);
    if (p) slots.emplace(std::pair<int, int>(std::minmax(p->leaves[0], p->leaves[1])), i);
  }
  try {
    const TreePlaces places(*tree);
    for (int n = 0; n < tree->NodeCount(); ++n) {
      const cBSPNode* node = tree->GetNode(n);
      const CompilerPlane* plane = node ? tree->GetPlane(node->plane) : nullptr;
      PortalClipper clipper(*tree, places);  // made first: making it may throw
      cBSPPortal* portal = NewBSPPortal();
      const cBSPNode* boxNode = useRootBounds ? tree->GetNode(0) : node;
      if (plane == nullptr || portal == nullptr || boxNode == nullptr ||
          !portal->MakePolygonOnPlane(*plane, boxNode->bounds)) {
        delete portal;
        return false;
      }
      portal->ownerNode = n;
      if (!clipper.Clip(portal)) return false;
      // Pieces not yet stored or dropped are freed however the loop ends.
      struct Pieces {
        std::vector<cBSPPortal*> list;
        ~Pieces() {
          for (cBSPPortal* p : list) delete p;
        }
      } held{clipper.Take()};
      std::vector<cBSPPortal*>& pieces = held.list;
      // Each piece joining two leaves keeps the slot of its pair when it is
      // larger than the one stored there.
      for (size_t i = 0; i < pieces.size(); ++i) {
        cBSPPortal* piece = pieces[i];
        pieces[i] = nullptr;
        if (piece->leafCount != 2) {
          delete piece;
          continue;
        }
        const std::pair<int, int> pair = std::minmax(piece->leaves[0], piece->leaves[1]);
        auto found = slots.find(pair);
        if (found != slots.end()) {
          cBSPPortal* stored = tree->GetPortal(found->second);
          if (BoxOf(*stored).Size().SquaredLength() >= BoxOf(*piece).Size().SquaredLength()) {
            delete piece;
          } else {
            delete stored;
            tree->SetPortal(found->second, piece);
          }
          continue;
        }
        const int slot = tree->PortalCount();
        cBSPLeaf* a = tree->GetLeaf(piece->leaves[0]);
        cBSPLeaf* b = tree->GetLeaf(piece->leaves[1]);
        if (a == nullptr || b == nullptr || !a->AddPortal(slot) || !b->AddPortal(slot) || !tree->AppendPortal(piece)) {
          delete piece;
          return false;
        }
        slots.emplace(pair, slot);  // a failure here leaves the piece stored
      }
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (stats_) stats_->portals = tree->PortalCount();
  return true;
}

}  // namespace engine::compiler
