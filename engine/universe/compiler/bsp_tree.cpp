/*
 * Builds a binary space partition tree from polygon faces and answers solid-space questions with
 * it. AddPolygons and MakeBoxFaces fill a working list; BuildBSPTree then gives the faces shared
 * planes and hands the list to BuildNodes, which picks splitters, sorts or cuts the faces and ends
 * front sides in leaves and empty back sides in solid. The tree owns its faces, planes, nodes,
 * leaves and portals through its arrays, and ReleaseTree frees them, also after a failed build. On
 * a built tree, ClipBSPFaces marks another tree's faces as removed, the point, sphere and polygon
 * tests walk down from a node, and CopyFacesFromTree turns the surviving faces into a mesh.
 */
#include "engine/universe/compiler/bsp_tree.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "engine/universe/compiler/portals.h"

namespace engine::compiler {

namespace {

// Byte step from one vertex to the next, as the plane test is handed whole CompilerVertex records.
constexpr int kStride = sizeof(CompilerVertex);

int Classify(const CompilerPlane& plane, const cPolygon* polygon) {
  return plane.ClassifyPolygon(polygon->vertices, polygon->vertexCount, kStride);
}

// Shifts each vertex along the normal by its distance from the plane. This is exact only for a
// unit normal: with normal (0,1,0) and d 5, a vertex at y 5.02 moves by -0.02 to y 5.
void MoveOntoPlane(cPolygon* polygon, const CompilerPlane& plane) {
  for (int k = 0; k < polygon->vertexCount; ++k) {
    CompilerVector3& v = polygon->vertices[k].position;
    v = v - plane.normal * (Dot(v, plane.normal) - plane.d);
  }
}

// A free face is one whose plane has not yet split its list. An empty list has none, so it counts
// as finished just like a list of used faces.
bool HasFreeFace(const cBSPFace* list) {
  for (const cBSPFace* f = list; f; f = f->next)
    if (!f->used) return true;
  return false;
}

void GrowByList(CompilerBox* box, const cBSPFace* list) {
  for (const cBSPFace* f = list; f; f = f->next)
    for (int k = 0; k < f->vertexCount; ++k) box->AddPoint(f->P(k));
}

// A face list in its order, for the clipping walk.
struct FaceList {
  cBSPFace* head = nullptr;
  cBSPFace* tail = nullptr;
  // Overwrites the face's next link, so a caller walking another list must read next before
  // appending.
  void Append(cBSPFace* f) {
    f->next = nullptr;
    (tail ? tail->next : head) = f;
    tail = f;
  }
};

// Planes shared within 0.00001 on the normal's components and on d: a hash
// of cells of that size, so that the first matching plane is found among
// the 81 neighbouring cells instead of the whole list.
class PlaneIndex {
 public:
  // The first plane of the list matching p, or -1.
  int Find(const std::vector<CompilerPlane*>& planes, const CompilerPlane& p) const {
    // Values closer than one cell size lie at most one cell apart, so trying -1, 0 and +1 on each
    // of the four axes (3^4 = 81 probes) misses no match.
    int64_t cell[4];
    if (!Cell(p, cell)) return -1;
    int best = -1;
    for (int k = 0; k < 81; ++k) {
      int64_t probe[4];
      int code = k;
      // The base-3 digits of k give the step on each axis: k = 0 is -1 on all four, k = 40 (digits
      // 1,1,1,1) is the plane's own cell.
      for (int a = 0; a < 4; ++a, code /= 3) probe[a] = cell[a] + code % 3 - 1;
      auto it = cells_.find(Key(probe));
      if (it == cells_.end()) continue;
      for (int index : it->second) {
        const CompilerPlane& q = *planes[static_cast<size_t>(index)];
        // Keeping the lowest index gives the same answer as a scan of the list from its start,
        // whatever order the cells are probed in. The exact comparison also rejects planes that
        // merely share a cell or a hash key.
        if ((best < 0 || index < best) && std::fabs(q.d - p.d) < kNormalise &&
            NearlyEqual(q.normal, p.normal, kNormalise))
          best = index;
      }
    }
    return best;
  }
  // A plane that has no cell is left out without notice, so it stays in the plane list but is not
  // shared.
  void Add(const CompilerPlane& p, int index) {
    int64_t cell[4];
    if (Cell(p, cell)) cells_[Key(cell)].push_back(index);
  }

 private:
  static bool Cell(const CompilerPlane& p, int64_t* cell) {
    const float values[4] = {p.normal.x, p.normal.y, p.normal.z, p.d};
    for (int a = 0; a < 4; ++a) {
      // Written as a negated comparison so that NaN fails it too. The limit lies well below the
      // int64 maximum of about 9.2e18, which keeps the cast and the later step of one cell within
      // range.
      const double scaled = std::floor(static_cast<double>(values[a]) / static_cast<double>(kNormalise));
      // A plane with a value beyond finite cells never matches another.
      if (!(std::fabs(scaled) < 4.0e18)) return false;
      cell[a] = static_cast<int64_t>(scaled);
    }
    return true;
  }
  // Two different cells may give the same key; this costs Find some extra comparisons but cannot
  // produce a false match.
  static uint64_t Key(const int64_t* cell) {
    uint64_t h = 1469598103934665603ull;
    for (int a = 0; a < 4; ++a) h = (h ^ static_cast<uint64_t>(cell[a])) * 1099511628211ull;
    return h;
  }
  // Maps a cell key to the indices of the planes filed there, in the order they were added.
  std::unordered_map<uint64_t, std::vector<int>> cells_;
};

}  // namespace

// The pieces inherit used, id and plane, so a fragment of a used face is not chosen as splitter
// again and still leads back to the face it came from. A non-zero result of SplitFace is passed on
// and nothing is inherited.
int cBSPFace::SplitBSPFace(const CompilerPlane& splitter, cBSPFace* front, cBSPFace* back) {
  const int result = SplitFace(splitter, front, back);
  if (result != 0) return result;
  for (cBSPFace* piece : {front, back}) {
    if (piece == nullptr) continue;
    piece->used = used;
    piece->id = id;
    piece->plane = plane;
  }
  return 0;
}

// Returns a new unlinked face owned by the caller, or null when memory runs out. Without a polygon
// the face is empty, ready to receive a split piece or vertices.
cBSPFace* NewBSPFace(const cPolygon* polygon) {
  auto* face = new (std::nothrow) cBSPFace;
  if (face == nullptr || polygon == nullptr) return face;
  // A plain cPolygon has no face data to take over, so then just the vertices are copied.
  if (const auto* source = dynamic_cast<const cFace*>(polygon)) face->CopyFaceData(*source);
  if (!face->CopyVertices(polygon->vertices, polygon->vertexCount)) {
    delete face;
    return nullptr;
  }
  return face;
}

// Turns an allocation failure into false, so that callers need no exception handling.
bool cBSPLeaf::AddPortal(int index) {
  try {
    portalIndices.push_back(index);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool cBSPLeaf::AddExtra(int value) {
  try {
    extra.push_back(value);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

cBSPTree::~cBSPTree() { ReleaseTree(); }

// On success the tree owns the portal and deletes it in ReleaseTree; on false it still belongs to
// the caller.
bool cBSPTree::AppendPortal(cBSPPortal* portal) {
  try {
    portals_.push_back(portal);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Empties the tree so that it can be filled again. A face must stand in just one of the lists
// freed here, or it would be deleted twice; the moves between lists elsewhere keep to this.
void cBSPTree::ReleaseTree() {
  // Faces still waiting in the working list belong to no other list.
  while (working_) {
    cBSPFace* next = working_->next;
    delete working_;
    working_ = next;
  }
  for (auto* list : {&faces_, &leftovers_, &discarded_}) {
    for (cBSPFace* f : *list) delete f;
    list->clear();
  }
  for (cBSPNode* n : nodes_) delete n;
  for (cBSPLeaf* l : leaves_) delete l;
  for (CompilerPlane* p : planes_) delete p;
  for (cBSPPortal* p : portals_) delete p;
  nodes_.clear();
  leaves_.clear();
  planes_.clear();
  portals_.clear();
  data_.clear();
  faceCounter_ = 0;
  bounds_.SetEmpty();
}

// Keeps its own copy of the bytes. A null pointer or a size of zero or less stores an empty block;
// 1 means memory ran out, and the flag is then left as it was.
int cBSPTree::SetTreeData(const uint8_t* bytes, int size, uint8_t flag) {
  try {
    data_.assign(bytes, bytes + (bytes && size > 0 ? size : 0));
    dataFlag_ = flag;
    return 0;
  } catch (const std::bad_alloc&) {
    return 1;
  }
}

// Puts the face at the head of the working list, so the list runs in reverse order of adding. The
// link is made before anything can fail, so the tree owns the face even when false is returned.
bool cBSPTree::AddToWorkingList(cBSPFace* face, bool copy) {
  face->id = faceCounter_++;
  face->next = working_;
  working_ = face;
  // With keepFragments at 1 the final fragments themselves go into faces_ in MakeLeaf, so no copy
  // is stored now.
  if (options_.keepFragments == 1 || !copy) return true;
  cBSPFace* second = NewBSPFace(face);
  if (second == nullptr) return false;
  // The copy shares the id of the working face. Fragments inherit that id, which is how a leaf can
  // name the uncut face after its fragments are deleted.
  second->id = face->id;
  try {
    faces_.push_back(second);
  } catch (const std::bad_alloc&) {
    delete second;
    return false;
  }
  return true;
}

// Successive calls gather into one working list until the tree is built; the first call after a
// build drops the old tree. Null entries are skipped, and running out of memory empties the whole
// tree, including earlier batches.
int cBSPTree::AddPolygons(cPolygon* const* polygons, int count, bool copy) {
  if (polygons == nullptr || count <= 0) return 1;
  if (working_ == nullptr) ReleaseTree();
  for (int i = 0; i < count; ++i) {
    if (polygons[i] == nullptr) continue;
    cBSPFace* face = NewBSPFace(polygons[i]);
    if (face == nullptr || !AddToWorkingList(face, copy)) {
      // A face already linked into the working list is freed by ReleaseTree and must not be
      // deleted here as well.
      if (face && face != working_) delete face;
      ReleaseTree();
      return 1;
    }
  }
  return 0;
}

// Surrounds the gathered faces with a box 10 units larger on each side, its quads facing inward.
// The box is measured from the working list, so the polygons must be added first.
int cBSPTree::MakeBoxFaces(bool copy) {
  CompilerBox box;
  GrowByList(&box, working_);
  box.min -= CompilerVector3(10, 10, 10);
  box.max += CompilerVector3(10, 10, 10);
  // Corners are centre plus sign times half size. For x from 0 to 20 the grown box runs from -10
  // to 30, so c.x is 10, h.x is 20, and sign -1 gives -10.
  const CompilerVector3 h = box.Size() * 0.5f;
  const CompilerVector3 c = box.Centre();
  // Six inward-facing quads: the signs of the corner offsets and the normal.
  static const int kSigns[6][4][3] = {
      {{-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, 1}},     {{-1, -1, 1}, {1, -1, 1}, {1, -1, -1}, {-1, -1, -1}},
      {{-1, 1, -1}, {-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}}, {{1, 1, 1}, {1, 1, -1}, {1, -1, -1}, {1, -1, 1}},
      {{1, 1, -1}, {-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}}, {{-1, 1, 1}, {1, 1, 1}, {1, -1, 1}, {-1, -1, 1}}};
  static const CompilerVector3 kNormals[6] = {{0, -1, 0}, {0, 1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int k = 0; k < 6; ++k) {
    cBSPFace* face = NewBSPFace();
    if (face == nullptr || face->AddVertices(4) < 0) {
      delete face;
      ReleaseTree();
      return 1;
    }
    face->faceNormal = kNormals[k];
    for (int v = 0; v < 4; ++v) {
      const CompilerVector3 offset(h.x * static_cast<float>(kSigns[k][v][0]), h.y * static_cast<float>(kSigns[k][v][1]),
                                   h.z * static_cast<float>(kSigns[k][v][2]));
      face->vertices[v] = CompilerVertex(c + offset);
      face->vertices[v].normal = kNormals[k];
    }
    if (!AddToWorkingList(face, copy)) {
      ReleaseTree();
      return 1;
    }
  }
  return 0;
}

// Gives each working face the index of a shared plane, so that later steps can recognise coplanar
// faces by comparing integers. Returns false when memory runs out; the caller then releases the
// tree.
bool cBSPTree::AssignPlanes() {
  try {
    PlaneIndex index;
    for (size_t i = 0; i < planes_.size(); ++i) index.Add(*planes_[i], static_cast<int>(i));
    for (cBSPFace* f = working_; f; f = f->next) {
      CompilerVector3 centre;
      // The average of the vertices stands for the face, which spreads the error of a slightly
      // bent polygon over its corners.
      for (int k = 0; k < f->vertexCount; ++k) centre += f->P(k);
      if (f->vertexCount > 0) centre /= static_cast<float>(f->vertexCount);
      const CompilerPlane p = CompilerPlane::FromNormalPoint(f->faceNormal, centre);
      int found = index.Find(planes_, p);
      if (found < 0) {
        auto* made = new CompilerPlane(p);
        // Until push_back succeeds nothing else owns the new plane, so it is deleted here before
        // the exception goes on.
        try {
          planes_.push_back(made);
        } catch (const std::bad_alloc&) {
          delete made;
          throw;
        }
        found = static_cast<int>(planes_.size()) - 1;
        index.Add(p, found);
      }
      f->plane = found;
      // Faces that share a plane differ from it slightly; pulling their vertices onto it makes the
      // geometry agree with the plane index.
      MoveOntoPlane(f, *planes_[static_cast<size_t>(found)]);
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Rates each unused face by how unevenly its plane divides the list plus a weighted count of the
// faces it would cut; the lowest score wins and the earlier face wins a tie. With 5 in front, 2
// behind, 1 cut and a weight of 3, the score is 3 + 3 = 6. The work grows with candidates times
// list length.
cBSPFace* cBSPTree::ChooseBSPSplitter(cBSPFace* list) const {
  cBSPFace* best = nullptr;
  // A score of 10000000 or more is never chosen, and null is returned when no face scores below
  // it.
  int bestScore = 10000000;
  int tried = 0;
  for (cBSPFace* f = list; f; f = f->next) {
    if (!f->used) {
      const CompilerPlane p =
          CompilerPlane::FromNormalPoint(f->faceNormal, f->vertexCount > 0 ? f->P(0) : CompilerVector3());
      int front = 0, back = 0, spanning = 0;
      for (const cBSPFace* g = list; g; g = g->next) {
        switch (Classify(p, g)) {
          case kFront: ++front; break;
          case kBack: ++back; break;
          case kSpanning: ++spanning; break;
          default: break;
        }
      }
      const float raw =
          static_cast<float>(std::abs(front - back)) + static_cast<float>(spanning) * options_.splitWeight;
      // Truncated toward zero; a score beyond the int range never wins.
      const int score = raw > -2147483520.0f && raw < 2147483520.0f ? static_cast<int>(raw) : INT_MAX;
      if (score < bestScore) {
        bestScore = score;
        best = f;
      }
      ++tried;
    }
    // A limit of 0 tries the whole list. Otherwise the search ends after that many unused faces,
    // provided one of them has been accepted.
    if (options_.candidateLimit != 0 && tried >= options_.candidateLimit && best) break;
  }
  return best;
}

// Takes ownership of the whole list. A face that cannot be stored is deleted at once, so none is
// lost.
void cBSPTree::ToLeftovers(cBSPFace* list) {
  while (list) {
    cBSPFace* next = list->next;
    try {
      leftovers_.push_back(list);
    } catch (const std::bad_alloc&) {
      delete list;
    }
    list = next;
  }
}

// Fills the leaf with face ids and bounds and takes over the list, also when it fails. The caller
// must drop its pointer to the list before the call.
int cBSPTree::MakeLeaf(int leafIndex, cBSPFace* list) {
  cBSPLeaf* leaf = leaves_[static_cast<size_t>(leafIndex)];
  if (options_.keepFragments == 1) {
    for (cBSPFace* f = list; f; f = f->next) {
      try {
        faces_.push_back(f);
      } catch (const std::bad_alloc&) {
        ToLeftovers(f);  // this face and the rest of the list
        return 1;
      }
      // The id becomes the face's index in faces_, so the leaf's ids can be used to look the
      // fragments up.
      f->id = static_cast<int>(faces_.size()) - 1;
    }
  }
  leaf->bounds.SetEmpty();
  try {
    std::unordered_set<int> listed;
    for (cBSPFace* f = list; f; f = f->next) {
      // Several fragments of one face may reach the same leaf with the same id; the set lets the
      // id in once.
      if (listed.insert(f->id).second) leaf->faceIds.push_back(f->id);
      for (int k = 0; k < f->vertexCount; ++k) leaf->bounds.AddPoint(f->P(k));
    }
  } catch (const std::bad_alloc&) {
    leaf->faceIds.clear();
  }
  if (options_.keepFragments != 1) {
    // The fragments were needed just for ids and bounds here, as faces_ holds the uncut copies.
    // faceCounter_ goes down with each one deleted.
    while (list) {
      cBSPFace* next = list->next;
      delete list;
      --faceCounter_;
      list = next;
    }
  }
  return 0;
}

// The nodes are made in the order a recursive build makes them: a node's
// whole front subtree, then its back node; the stack holds what is pending.
// Any failure fails the whole build: the faces in hand and those pending go
// to the leftovers, which the caller frees with the tree.
int cBSPTree::BuildNodes(cBSPFace* rootList) {
  struct Task {
    int node;
    cBSPFace* list;
    bool backSide;  // the back list of a node whose front subtree is done
  };
  std::vector<Task> stack;
  // The lists this step holds and no task holds yet.
  cBSPFace* hand[3] = {rootList, nullptr, nullptr};
  // Returns the index of the new node. Nodes are separate heap objects, so a pointer to one stays
  // valid while nodes_ grows.
  auto newNode = [&]() -> int {
    auto* node = new cBSPNode;
    try {
      nodes_.push_back(node);
    } catch (const std::bad_alloc&) {
      delete node;
      throw;
    }
    return static_cast<int>(nodes_.size()) - 1;
  };
  try {
    stack.push_back({0, rootList, false});
    hand[0] = nullptr;
    while (!stack.empty()) {
      const Task task = stack.back();
      stack.pop_back();
      if (task.backSide) {
        hand[0] = task.list;
        // A back list of used faces alone holds no plane left to split by. With the option on, its
        // faces are set aside and the back side becomes solid, like an empty one.
        if (options_.discardBackFaces && hand[0] && !HasFreeFace(hand[0])) {
          while (hand[0]) {
            cBSPFace* next = hand[0]->next;
            discarded_.push_back(hand[0]);
            --faceCounter_;
            hand[0] = next;
          }
        }
        if (hand[0] == nullptr) {
          nodes_[static_cast<size_t>(task.node)]->back = kSolid;
          continue;
        }
        const int n = newNode();
        nodes_[static_cast<size_t>(task.node)]->back = n;
        stack.push_back({n, hand[0], false});
        hand[0] = nullptr;
        continue;
      }
      hand[0] = task.list;
      cBSPFace* splitter = ChooseBSPSplitter(hand[0]);
      // None when only used faces are left (the discard option off): no
      // plane can split them, so the tree cannot be built.
      if (splitter == nullptr) throw 1;
      // Marking the splitter used is what lets the build end: each node uses up at least one free
      // face.
      splitter->used = true;
      cBSPNode* node = nodes_[static_cast<size_t>(task.node)];
      node->plane = splitter->plane;
      const CompilerPlane& sp = *planes_[static_cast<size_t>(splitter->plane)];
      cBSPFace*& frontList = hand[1];
      cBSPFace*& backList = hand[2];
      auto push = [](cBSPFace*& list, cBSPFace* f) {
        f->next = list;
        list = f;
      };
      while (hand[0]) {
        cBSPFace* f = hand[0];
        hand[0] = f->next;
        // Comparing plane indices first keeps rounding in Classify from calling a face on the
        // splitter's own plane cut or off to one side.
        const int side = f->plane == splitter->plane ? kOn : Classify(sp, f);
        if (side == kOn) {
          f->used = true;
          // A coplanar face goes to the side it looks towards: the same facing to the front, the
          // opposite facing to the back. The splitter itself therefore lands in the front list.
          push(IsSameFacing(sp.normal, *planes_[static_cast<size_t>(f->plane)]) ? frontList : backList, f);
        } else if (side == kFront) {
          push(frontList, f);
        } else if (side == kBack) {
          push(backList, f);
        } else {
          cBSPFace* piece[2] = {nullptr, nullptr};
          int split = 1;
          if (f != splitter) {
            piece[0] = NewBSPFace();
            piece[1] = NewBSPFace();
            if (piece[0] && piece[1]) split = f->SplitBSPFace(sp, piece[0], piece[1]);
          }
          if (split != 0) {
            delete piece[0];
            delete piece[1];
            // The uncut face goes back into the list in hand, so the handler collects it together
            // with the rest.
            push(hand[0], f);
            throw split;
          }
          const CompilerPlane& own = *planes_[static_cast<size_t>(f->plane)];
          // The cut computes new vertices with rounding; moving the pieces back onto the face's
          // own plane stops the error from growing over repeated cuts.
          MoveOntoPlane(piece[0], own);
          MoveOntoPlane(piece[1], own);
          push(frontList, piece[0]);
          push(backList, piece[1]);
          // One face has become two, so the count rises by one.
          ++faceCounter_;
          delete f;
        }
      }
      // The bounds cover both sides after cutting, and so the whole space of faces below this
      // node.
      node->bounds.SetEmpty();
      GrowByList(&node->bounds, frontList);
      GrowByList(&node->bounds, backList);
      if (!HasFreeFace(frontList)) {
        auto* leaf = new cBSPLeaf;
        try {
          leaves_.push_back(leaf);
        } catch (const std::bad_alloc&) {
          delete leaf;
          throw;
        }
        // A leaf child is stored as minus (index + 1), which keeps leaf 0 apart from node 0: the
        // first leaf is -1, the third -3.
        node->front = -static_cast<int>(leaves_.size());
        // The back list is put on the stack before MakeLeaf runs, so that it is still collected if
        // the leaf fails.
        stack.push_back({task.node, backList, true});
        backList = nullptr;
        cBSPFace* list = frontList;
        frontList = nullptr;
        if (MakeLeaf(static_cast<int>(leaves_.size()) - 1, list) != 0) throw 1;
      } else {
        const int n = newNode();
        nodes_[static_cast<size_t>(task.node)]->front = n;
        // The back task goes on first and the front task above it, so the whole front subtree is
        // finished before the back list is taken up.
        stack.push_back({task.node, backList, true});
        backList = nullptr;
        stack.push_back({n, frontList, false});
        frontList = nullptr;
      }
    }
  } catch (int failure) {
    for (cBSPFace* list : hand) ToLeftovers(list);
    for (const Task& t : stack) ToLeftovers(t.list);
    return failure;
  } catch (const std::bad_alloc&) {
    for (cBSPFace* list : hand) ToLeftovers(list);
    for (const Task& t : stack) ToLeftovers(t.list);
    return 1;
  }
  return 0;
}

// Turns the working list into a tree and returns 0. An empty working list gives 1 and changes
// nothing; after any other failure the tree is empty and its faces must be added again.
int cBSPTree::BuildBSPTree() {
  if (working_ == nullptr) return 1;
  if (!AssignPlanes()) {
    ReleaseTree();
    return 1;
  }
  auto* root = new (std::nothrow) cBSPNode;
  try {
    if (root == nullptr) throw std::bad_alloc();
    // BuildNodes starts at node 0, so the root must be in nodes_ before it is called.
    nodes_.push_back(root);
  } catch (const std::bad_alloc&) {
    delete root;
    ReleaseTree();
    return 1;
  }
  if (stats_) {
    // Taken before the build, as cutting, deleting and discarding faces change the counter later.
    stats_->polygonsAdded = faceCounter_;
    stats_->planes = PlaneCount();
  }
  cBSPFace* list = working_;
  working_ = nullptr;  // the faces now belong to leaves, the face array or the discarded list
  const int result = BuildNodes(list);
  if (result != 0) {
    // A tree that could not be built is not left half made.
    ReleaseTree();
    return result;
  }
  if (stats_) {
    stats_->faces = FaceCount();
    stats_->nodes = NodeCount();
    stats_->leaves = LeafCount();
  }
  bounds_.SetEmpty();
  for (const cBSPFace* f : faces_)
    for (int k = 0; k < f->vertexCount; ++k) bounds_.AddPoint(f->P(k));
  return 0;
}

// Sends the faces of other down this tree and marks those on the unwanted side as removed: the
// ones reaching solid when keepOutside is set, otherwise the ones reaching a front leaf. Faces are
// flagged and not deleted, so RestoreUnsplitFaces can undo needless cuts. Returns 0 on success,
// and 1 when either tree has no faces, this one has no nodes, or memory runs out.
int cBSPTree::ClipBSPFaces(cBSPTree* other, bool keepOutside, bool coplanarBehind, int startNode, cBSPFace* startList) {
  if (other == nullptr || other->faces_.empty() || faces_.empty() || nodes_.empty()) return 1;
  struct Task {
    int node;
    cBSPFace* list;
  };
  std::vector<Task> stack;
  FaceList all;
  // Without a start list all faces of other take part and their split links are reset. A given
  // start list is walked as it is, with its links relinked on the way.
  if (startList == nullptr) {
    for (cBSPFace* f : other->faces_) {
      f->splitFront = f->splitBack = -1;
      all.Append(f);
    }
  }
  try {
    stack.push_back({startNode, startList ? startList : all.head});
    while (!stack.empty()) {
      const Task task = stack.back();
      stack.pop_back();
      const cBSPNode* node = GetNode(task.node);
      const CompilerPlane* np = node ? GetPlane(node->plane) : nullptr;
      if (np == nullptr) return 1;
      FaceList front, back;
      for (cBSPFace* f = task.list; f;) {
        // Append clears the link, so the next face is read first.
        cBSPFace* next = f->next;
        if (f->removed) {
          f = next;
          continue;
        }
        switch (Classify(*np, f)) {
          case kFront: front.Append(f); break;
          case kBack: back.Append(f); break;
          // A coplanar face counts as in front only when it faces the same way as the plane and
          // coplanarBehind is off; an opposite facing one goes behind either way.
          case kOn: (IsSameFacing(f->faceNormal, *np) && !coplanarBehind ? front : back).Append(f); break;
          default: {
            cBSPFace* piece[2] = {NewBSPFace(), NewBSPFace()};
            if (!piece[0] || !piece[1]) {
              delete piece[0];
              delete piece[1];
              return 1;
            }
            try {
              // Room for both pieces is made beforehand, so neither push_back can throw and leave
              // one piece owned and the other lost.
              other->faces_.reserve(other->faces_.size() + 2);
            } catch (const std::bad_alloc&) {
              delete piece[0];
              delete piece[1];
              throw;
            }
            other->faces_.push_back(piece[0]);
            other->faces_.push_back(piece[1]);
            const int split = f->SplitBSPFace(*np, piece[0], piece[1]);
            if (split != 0) return split;
            // The cut face stays in faces_ as removed and records the indices of its two pieces.
            f->removed = true;
            f->splitFront = static_cast<int>(other->faces_.size()) - 2;
            f->splitBack = static_cast<int>(other->faces_.size()) - 1;
            front.Append(piece[0]);
            back.Append(piece[1]);
            break;
          }
        }
        f = next;
      }
      // A list whose child is not a node goes no further; unless it is marked here or just below,
      // its faces survive.
      if (keepOutside && node->back == kSolid) {
        for (cBSPFace* f = back.head; f; f = f->next) f->removed = true;
        back = FaceList();
      }
      if (!keepOutside && IsLeafChild(node->front)) {
        for (cBSPFace* f = front.head; f; f = f->next) f->removed = true;
        front = FaceList();
      }
      // The back side waits below the front side, as a recursive walk goes.
      if (back.head && node->back >= 0) stack.push_back({node->back, back.head});
      if (front.head && node->front >= 0) stack.push_back({node->front, front.head});
    }
  } catch (const std::bad_alloc&) {
    return 1;
  }
  return 0;
}

// Undoes cuts whose two pieces both survived. Pieces stand after their parent in faces_, so going
// from last to first settles inner cuts first: if 0 was cut into 5 and 6, and 6 into 7 and 8, then
// 6 is restored from 7 and 8 and after that 0 from 5 and 6.
void cBSPTree::RestoreUnsplitFaces() {
  for (int i = FaceCount() - 1; i >= 0; --i) {
    cBSPFace* f = faces_[static_cast<size_t>(i)];
    if (f->splitFront == -1) continue;
    cBSPFace* a = GetFace(f->splitFront);
    cBSPFace* b = GetFace(f->splitBack);
    if (a && b && !a->removed && !b->removed) {
      f->removed = false;
      a->removed = true;
      b->removed = true;
    }
  }
}

namespace {

// A walk down the tree that answers true as soon as one branch reaches
// solid space; expand(node, push) says whether this node's own step reaches
// it and pushes the children still to be asked.
template <typename Expand>
bool AnyBranchSolid(const cBSPTree& tree, int start, Expand expand) {
  std::vector<int> stack{start};
  while (!stack.empty()) {
    const int index = stack.back();
    stack.pop_back();
    const cBSPNode* node = tree.GetNode(index);
    const CompilerPlane* plane = node ? tree.GetPlane(node->plane) : nullptr;
    // An index without a node or plane ends that branch as not solid.
    if (plane == nullptr) continue;
    if (expand(*node, *plane, stack)) return true;
  }
  return false;
}

}  // namespace

// The face is not cut on the way: one that spans or lies on a plane is sent whole down both sides.
// The answer can thus be true for a face that merely crosses the planes around a solid region.
bool cBSPTree::IsPolygonInSolid(const cBSPFace* face, int node) const {
  if (face == nullptr || GetNode(node) == nullptr) return false;
  return AnyBranchSolid(*this, node, [&](const cBSPNode& n, const CompilerPlane& plane, std::vector<int>& stack) {
    const int side = Classify(plane, face);
    if (side == kFront) {
      if (!IsLeafChild(n.front)) stack.push_back(n.front);
      return false;
    }
    // Reached for faces behind, across or on the plane, so a face lying flat against solid counts
    // as in it.
    if (n.back == kSolid) return true;
    if (side != kBack && !IsLeafChild(n.front)) stack.push_back(n.front);
    stack.push_back(n.back);
    return false;
  });
}

bool cBSPTree::AnyFaceInSolid(const cBSPTree* other) const {
  if (other == nullptr) return false;
  for (const cBSPFace* f : other->faces_)
    if (IsPolygonInSolid(f, 0)) return true;
  return false;
}

// Returns the index of the leaf holding the point, or -1 when it is in solid or the tree has no
// nodes. A point on a plane goes to the front.
int cBSPTree::FindLeaf(const CompilerVector3& point) const {
  int index = 0;
  for (;;) {
    const cBSPNode* node = GetNode(index);
    const CompilerPlane* plane = node ? GetPlane(node->plane) : nullptr;
    if (plane == nullptr) return -1;
    if (plane->ClassifyPoint(point) != kBack) {
      if (IsLeafChild(node->front)) return LeafOfChild(node->front);
      index = node->front;
    } else {
      if (node->back == kSolid) return -1;
      index = node->back;
    }
  }
}

bool cBSPTree::IsSphereInSolid(const CompilerVector3& point, float radius, int node) const {
  if (GetNode(node) == nullptr) return false;
  return AnyBranchSolid(*this, node, [&](const cBSPNode& n, const CompilerPlane& plane, std::vector<int>& stack) {
    float distance = 0;
    const int side = plane.ClassifyPoint(point, &distance);
    // The comparison is strict: a sphere of radius 2 whose centre is 2 away from the plane just
    // touches it and does not reach across.
    const bool reaches = radius > std::fabs(distance);
    if (side != kBack) {
      // The centre's own side is always followed; the other side is asked only when the sphere
      // reaches over the plane.
      if (!IsLeafChild(n.front)) stack.push_back(n.front);
      if (!reaches) return false;
      if (n.back == kSolid) return true;
      stack.push_back(n.back);
      return false;
    }
    if (n.back == kSolid) return true;
    stack.push_back(n.back);
    if (reaches && !IsLeafChild(n.front)) stack.push_back(n.front);
    return false;
  });
}

// Copies the faces not marked removed that have at least 3 vertices. With clearFirst off they are
// added to the polygons the mesh already has.
bool cMesh::CopyFacesFromTree(const cBSPTree* tree, bool clearFirst) {
  if (tree == nullptr) return false;
  if (clearFirst) DestroyPolygons();
  int n = 0;
  for (int i = 0; i < tree->FaceCount(); ++i) {
    const cBSPFace* f = tree->GetFace(i);
    // This test must match the skip in the loop below, since the slots are reserved by this count
    // and then filled one after another.
    n += !f->removed && f->vertexCount >= 3;
  }
  int slot = AddFaces(n);
  if (slot < 0) return false;
  for (int i = 0; i < tree->FaceCount(); ++i) {
    const cBSPFace* f = tree->GetFace(i);
    if (f->removed || f->vertexCount < 3) continue;
    auto* face = static_cast<cFace*>(polygons[slot++]);
    face->CopyFaceData(*f);
    if (!face->CopyVertices(f->vertices, f->vertexCount)) return false;
  }
  UpdateMeshBounds();
  return true;
}

}  // namespace engine::compiler
