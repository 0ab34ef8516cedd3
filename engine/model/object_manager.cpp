/*
 * Places the vertices and indices of object meshes into device buffers and gives the buffers back
 * when meshes change or go. AddMeshToBuffers finds or makes a pool node, copies the data and
 * records the place in the mesh's draw data. Space inside a node is not reclaimed: removing a mesh
 * releases its whole nodes, and the neighbours a cascade displaces wait as requeued for
 * ReAddQueuedMeshes. Geometry changes are flagged, then handled together by RebuildChangedObjects;
 * changed vertices alone are written in place, under a lock that lasts until UnlockVertexBuffers.
 */
#include "engine/model/object_manager.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/display/display_setup.h"
#include "engine/model/mesh_data.h"
#include "engine/model/mesh_render.h"

namespace engine::model {

// Walks over objects go through links.objects; while that is null, rebuilds and uploads visit
// nothing and a released node displaces no other mesh.
ObjectManager TheObjectManager;

namespace {

namespace gfx = platform::gfx;

// A shared buffer holds what its meshes need, up to this many bytes: the
// device's vertex-index limit alone would size every pool to its largest
// possible buffer.
constexpr uint64_t kPoolBytes = 4u << 20;
// Indexed meshes draw with 16-bit indices from a base vertex the placing
// keeps in 16 bits: they live only in the first 65,536 vertices of a node.
constexpr uint32_t kIndexedVertexLimit = 65536;

// The pools are lists in creation order; a node is found by its set and
// unlinked through its neighbours. False when the node is not (any more) in
// the pool.
template <typename Node>
bool Unlink(Node** head, PoolIndex<Node>* index, Node* node) {
  // The erase is both the test and the removal, so a second call for the same node returns false
  // before its links are read, even if the node has been freed since.
  if (node == nullptr || index->nodes.erase(node) == 0) return false;
  Node* const previous = node->previous;
  Node* const next = node->next;
  if (previous)
    previous->next = next;
  else
    *head = next;
  // A node without a next one was the tail, so the index steps back to its predecessor, which is
  // null when the pool is now empty.
  if (next)
    next->previous = previous;
  else
    index->tail = previous;
  node->next = nullptr;
  node->previous = nullptr;
  return true;
}

// Adds at the tail kept in the index, so the pool is not walked. The set must gain the node here,
// or Unlink and LiveNode would take it for released.
template <typename Node>
void Append(Node** head, PoolIndex<Node>* index, Node* node) {
  node->previous = index->tail;
  node->next = nullptr;
  if (index->tail)
    index->tail->next = node;
  else
    *head = node;
  index->tail = node;
  index->nodes.insert(node);
}

// Expects a node already out of the pool, or a pool that is being emptied. A buffer still locked
// by an upload round is unlocked before its reference goes, because UnlockVertexBuffers no longer
// reaches the node.
void FreeVertexNode(VertexBufferPoolNode* node) {
  if (node->locked && node->buffer) node->buffer->Unlock();
  if (node->buffer) node->buffer->Release();
  if (node->declaration) node->declaration->Release();
  delete node;
}

void FreeIndexNode(IndexBufferPoolNode* node) {
  if (node->buffer) node->buffer->Release();
  delete node;
}

// Compares by content, since two meshes may hold separate declaration objects with the same
// elements. Two null declarations do not match.
bool SameDeclaration(gfx::VertexDeclaration* a, gfx::VertexDeclaration* b) {
  if (a == nullptr || b == nullptr) return false;
  if (a == b) return true;
  // Called with a null array, GetDeclaration gives only the element count; the limit check then
  // keeps the second call within the fixed arrays.
  uint32_t countA = 0, countB = 0;
  if (a->GetDeclaration(nullptr, &countA) != gfx::D3D_OK || b->GetDeclaration(nullptr, &countB) != gfx::D3D_OK ||
      countA != countB || countA > gfx::kMaxDeclLength)
    return false;
  gfx::VertexElement ea[gfx::kMaxDeclLength], eb[gfx::kMaxDeclLength];
  if (a->GetDeclaration(ea, &countA) != gfx::D3D_OK || b->GetDeclaration(eb, &countB) != gfx::D3D_OK) return false;
  return std::memcmp(ea, eb, sizeof(gfx::VertexElement) * countA) == 0;
}

// A nonzero fvf decides alone. With fvf 0 the node must be a declaration buffer too, so the two
// kinds do not mix in one node.
bool Matches(const VertexBufferPoolNode* node, uint32_t fvf, gfx::VertexDeclaration* declaration) {
  if (fvf != 0) return node->fvf == fvf;
  return node->fvf == 0 && SameDeclaration(node->declaration, declaration);
}

}  // namespace

// Changes only the two module-wide bytes. Placing goes by the object's own bufferMode, so meshes
// already in buffers are not moved by this call.
void SetObjectBufferMode(int32_t mode) {
  if (mode < 0 || mode > 3) return;
  TheObjectManager.ownBuffers = (mode == 0 || mode == 2) ? 1 : 0;
  TheObjectManager.textureSorting = mode < 2 ? 1 : 0;
}

// The head moves on before the node is deleted, because the link is part of the node. Draw records
// are not touched and may still name the freed nodes; the emptied set makes LiveNode reject them.
void ObjectManager::FreePools() {
  while (VertexBufferPoolNode* node = vertexPool) {
    vertexPool = node->next;
    FreeVertexNode(node);
  }
  while (IndexBufferPoolNode* node = indexPool) {
    indexPool = node->next;
    FreeIndexNode(node);
  }
  vertexPoolIndex = {};
  indexPoolIndex = {};
}

bool ObjectManager::InitObjectManager() {
  // The links, buffer-mode bytes and stencil globals are the object
  // commands' and survive; every buffer the record held is released.
  const ObjectManagerLinks keptLinks = links;
  // Saved before the whole record is overwritten below. The pools and the stencil quad must also
  // be released before that, or their pointers would be lost.
  const uint8_t keptOwn = ownBuffers, keptSorting = textureSorting;
  FreePools();
  if (stencilQuad) stencilQuad->Release();
  *this = ObjectManager();
  links = keptLinks;
  ownBuffers = keptOwn;
  textureSorting = keptSorting;
  SetDefaultMaterial(&defaultMaterial);
  shadowsEnabled = 1;
  transparentList.assign(256, nullptr);
  return true;
}

// Grows the four parallel arrays together. Existing arrays are kept only when slots is below the
// capacity: with capacity 100, a request for 99 changes nothing, while one for 100 assigns them
// afresh and drops their contents.
bool ObjectManager::AllocateDrawLists(int32_t slots) {
  if (slots < 0) return false;
  if (slots < listCapacity) return true;
  try {
    visibleList.assign(static_cast<size_t>(slots), nullptr);
    sortedList.assign(static_cast<size_t>(slots), nullptr);
    sortKeys.assign(static_cast<size_t>(slots), 0);
    placedFlags.assign(static_cast<size_t>(slots), 0);
  } catch (const std::bad_alloc&) {
    visibleList.clear();
    sortedList.clear();
    sortKeys.clear();
    placedFlags.clear();
    // Capacity 0 makes the next call with a non-negative count try the allocation again instead of
    // relying on the emptied arrays.
    listCapacity = 0;
    return false;
  }
  listCapacity = slots;
  sortedCount = visibleCount = 0;
  // The sorted list was cleared with the arrays: it is built again.
  drawListDirty = 1;
  return true;
}

namespace {

// Makes a buffer of *size units, halving the size while the device refuses;
// gives null (and makes nothing) when no size of at least `needed` units can
// be made. *size is left at the size made.
template <typename Buffer, typename Create>
Buffer* CreateHalving(uint64_t* size, uint64_t needed, Create create) {
  // With 131,072 units wanted and 50,000 needed, it tries 131,072 and 65,536 and stops at 32,768,
  // which is too small. The test for zero ends the loop when nothing is needed.
  for (; *size >= needed && *size > 0; *size /= 2) {
    Buffer* buffer = nullptr;
    if (create(*size, &buffer) == gfx::D3D_OK && buffer != nullptr) return buffer;
  }
  return nullptr;
}

}  // namespace

// Returns a node with room for the vertices but reserves nothing: the caller raises the used
// counts after copying. A null result means bad arguments, a device limit or a failed allocation.
VertexBufferPoolNode* ObjectManager::FindVertexBufferSpace(uint32_t fvf, gfx::VertexDeclaration* declaration,
                                                           uint32_t stride, uint32_t vertexCount, uint32_t indexCount,
                                                           bool own, int32_t primitiveType) {
  gfx::Device* device = engine::display::GetDirect3DDevice();
  if (device == nullptr || (fvf == 0 && declaration == nullptr) || stride == 0 || vertexCount == 0) return nullptr;
  // Offsets are kept in 32-bit words.
  if (stride % 4 != 0) return nullptr;
  gfx::Caps caps;
  if (device->GetDeviceCaps(&caps) != gfx::D3D_OK) return nullptr;
  // The count is taken as a triangle list, three indices (or vertices, without indices) to a
  // primitive.
  if (caps.maxPrimitiveCount < (indexCount ? indexCount : vertexCount) / 3) return nullptr;
  const bool indexed = indexCount > 0;
  if (!own) {
    for (VertexBufferPoolNode* node = vertexPool; node; node = node->next) {
      if (!Matches(node, fvf, declaration)) continue;
      // Added in 64 bits, so a large count cannot wrap round and seem to fit.
      const uint64_t end = static_cast<uint64_t>(node->usedVertices) + vertexCount;
      // A mesh that would fill the node exactly is refused as well: with capacity 1,000 and 900 in
      // use, 99 more vertices fit but 100 do not. This also passes over a filled own buffer, whose
      // capacity equals its use.
      if (end >= node->capacity) continue;
      if (indexed && end > kIndexedVertexLimit) continue;
      return node;
    }
  }
  // An own buffer is sized to the mesh exactly. CreateHalving then makes a single attempt, as half
  // of that would be too small.
  uint64_t size = vertexCount;
  if (!own) {
    uint64_t limit = caps.maxVertexIndex;
    if (indexed) limit = std::min<uint64_t>(limit, kIndexedVertexLimit - 1);
    // With 32-byte vertices the pool size gives 131,072 vertices; an indexed mesh brings that down
    // to at most 65,535. A mesh larger than the limit ends up with size below vertexCount and is
    // refused next.
    size = std::min<uint64_t>(limit, std::max<uint64_t>(vertexCount, kPoolBytes / stride));
  }
  // The byte length is passed to the device as 32 bits, so a larger product would be cut off.
  if (size < vertexCount || static_cast<uint64_t>(size) * stride > UINT32_MAX) return nullptr;
  uint32_t usage = gfx::D3DUSAGE_WRITEONLY;
  if (primitiveType == static_cast<int32_t>(gfx::D3DPT_POINTLIST)) usage |= gfx::D3DUSAGE_POINTS;
  auto* buffer = CreateHalving<gfx::VertexBuffer>(&size, vertexCount, [&](uint64_t units, gfx::VertexBuffer** made) {
    return device->CreateVertexBuffer(static_cast<uint32_t>(units * stride), usage, fvf, gfx::D3DPOOL_DEFAULT, made);
  });
  // A failed search leaves no node behind.
  if (buffer == nullptr) return nullptr;
  auto* node = new (std::nothrow) VertexBufferPoolNode();
  if (node == nullptr) {
    buffer->Release();
    return nullptr;
  }
  node->fvf = fvf;
  node->declaration = declaration;
  // The node keeps its own reference, so later meshes can be compared with this declaration after
  // the first mesh has gone. FreeVertexNode gives it back.
  if (declaration) declaration->AddRef();
  node->capacity = static_cast<uint32_t>(size);
  node->buffer = buffer;
  Append(&vertexPool, &vertexPoolIndex, node);
  return node;
}

// Works as FindVertexBufferSpace does, but index nodes have a single format, so the first one with
// room serves. It too leaves raising the used count to the caller.
IndexBufferPoolNode* ObjectManager::FindIndexBufferSpace(uint32_t indexCount, bool own) {
  gfx::Device* device = engine::display::GetDirect3DDevice();
  if (device == nullptr || indexCount == 0) return nullptr;
  if (!own) {
    for (IndexBufferPoolNode* node = indexPool; node; node = node->next)
      if (static_cast<uint64_t>(node->used) + indexCount < node->capacity) return node;
  }
  gfx::Caps caps;
  if (device->GetDeviceCaps(&caps) != gfx::D3D_OK) return nullptr;
  uint64_t size = indexCount;
  // Sizes count indices of two bytes, so half of kPoolBytes, 2,097,152 indices, makes a 4 MB
  // buffer.
  if (!own) size = std::min<uint64_t>(caps.maxVertexIndex, std::max<uint64_t>(indexCount, kPoolBytes / 2));
  if (size < indexCount) return nullptr;
  auto* buffer = CreateHalving<gfx::IndexBuffer>(&size, indexCount, [&](uint64_t units, gfx::IndexBuffer** made) {
    return device->CreateIndexBuffer(static_cast<uint32_t>(units * 2), gfx::D3DUSAGE_WRITEONLY, gfx::D3DFMT_INDEX16,
                                     gfx::D3DPOOL_DEFAULT, made);
  });
  if (buffer == nullptr) return nullptr;
  auto* node = new (std::nothrow) IndexBufferPoolNode();
  if (node == nullptr) {
    buffer->Release();
    return nullptr;
  }
  node->capacity = static_cast<uint32_t>(size);
  node->buffer = buffer;
  Append(&indexPool, &indexPoolIndex, node);
  return node;
}

// Puts one mesh into the buffers and gives it a new draw record. An earlier place is not given
// back here, so a placed mesh must be taken out first. On failure the mesh is left without a draw
// record.
bool ObjectManager::AddMeshToBuffers(MeshData* mesh, bool own) {
  if (mesh == nullptr) return false;
  mesh->requeued = 0;
  // Deleting the record, rather than leaving it half filled, lets later uploads see from the null
  // pointer that the mesh has no place.
  const auto fail = [mesh] {
    delete mesh->drawData;
    mesh->drawData = nullptr;
    return false;
  };
  if (mesh->vertices == nullptr || mesh->vertexCount <= 0 || mesh->vertexSize <= 0) return fail();
  // A declaration mesh whose device declaration was not made yet (no device
  // when it was read) gets it now.
  if (mesh->fvf == 0 && mesh->vertexDeclaration == nullptr &&
      (mesh->declaration[0].stream == 0xFF || !CreateMeshDeclarationObject(mesh)))
    return fail();
  const bool indexed = mesh->indices != nullptr && mesh->indexCount > 0;
  const uint32_t indexCount = indexed ? static_cast<uint32_t>(mesh->indexCount) : 0;
  VertexBufferPoolNode* vertexNode =
      FindVertexBufferSpace(mesh->fvf, mesh->vertexDeclaration, static_cast<uint32_t>(mesh->vertexSize),
                            static_cast<uint32_t>(mesh->vertexCount), indexCount, own, mesh->primitiveType);
  if (vertexNode == nullptr) return fail();
  IndexBufferPoolNode* indexNode = nullptr;
  if (indexed) {
    indexNode = FindIndexBufferSpace(indexCount, own);
    if (indexNode == nullptr) return fail();
  }
  auto* draw = new (std::nothrow) MeshDrawData();
  if (draw == nullptr) return fail();
  delete mesh->drawData;
  mesh->drawData = draw;
  const int32_t stride = mesh->vertexSize;
  draw->primitiveType = mesh->primitiveType;
  draw->vertexBuffer = vertexNode->buffer;
  // Words in use turned into vertices: 100 vertices of 32 bytes take 800 words, and 800 * 4 / 32
  // gives 100.
  draw->startVertex = static_cast<int32_t>(vertexNode->usedWords * 4 / static_cast<uint32_t>(stride));
  draw->vertexCount = mesh->drawVertexCount;
  draw->primitiveCount = mesh->drawPrimitiveCount;
  draw->stride = stride;
  draw->vertexPoolNode = vertexNode;
  draw->indexPoolNode = indexNode;
  // The room reserved is remembered apart from the mesh's current counts, which may grow later;
  // the uploads are limited by it.
  draw->placedVertexCount = mesh->vertexCount;
  if (indexNode) {
    draw->indexBuffer = indexNode->buffer;
    draw->startIndex = static_cast<int32_t>(indexNode->used);
    draw->baseVertexIndex = static_cast<int32_t>(vertexNode->usedVertices);
    // Indices count from the base vertex, so the start becomes relative to it. In the example of
    // 100 vertices in use, the base is 100 and the start 0, and their sum still names the first
    // vertex.
    draw->startVertex -= draw->baseVertexIndex;
    draw->placedIndexCount = mesh->indexCount;
    if (!CopyMeshIndicesToBuffer(mesh, indexNode->buffer, draw->startIndex)) return fail();
    indexNode->used += indexCount;
  }
  if (!CopyMeshVerticesToBuffer(mesh, vertexNode->buffer, static_cast<int32_t>(vertexNode->usedWords))) return fail();
  // The counts move on only after the vertices were copied, so a failed copy leaves this room to
  // the next mesh. Words and vertices must rise together, since startVertex and baseVertexIndex
  // are derived from them separately.
  vertexNode->usedWords += static_cast<uint32_t>(stride / 4) * static_cast<uint32_t>(mesh->vertexCount);
  vertexNode->usedVertices += static_cast<uint32_t>(mesh->vertexCount);
  return true;
}

// Tries all meshes even after one has failed, because the call stands before the && that gathers
// the result. The bufferMode of the object chooses own or shared buffers.
bool ObjectManager::AddObjectToBuffers(ObjectData* object) {
  if (object == nullptr) return false;
  bool all = true;
  ForEachObjectMesh(object,
                    [&](FrameData*, MeshData* mesh) { all = AddMeshToBuffers(mesh, object->bufferMode) && all; });
  drawListDirty = 1;
  return all;
}

namespace {

// Unlinks the node from its pool and keeps it for freeing; false when it
// was released before.
template <typename Node>
bool Release(Node** pool, PoolIndex<Node>* index, Node* node, std::vector<Node*>* released) {
  // A null node or one released before is not pushed, so a node enters the released list once and
  // is freed once.
  if (!Unlink(pool, index, node)) return false;
  released->push_back(node);
  return true;
}

// The record of a mesh taken out stays until the mesh is placed again,
// naming no buffer and no node: a node made later at a released node's
// address is never taken for it.
void ForgetPlace(MeshDrawData* draw) {
  draw->vertexBuffer = nullptr;
  draw->indexBuffer = nullptr;
  draw->vertexPoolNode = nullptr;
  draw->indexPoolNode = nullptr;
}

}  // namespace

void ObjectManager::ReleaseNodes(std::vector<VertexBufferPoolNode*>* vertexNodes,
                                 std::vector<IndexBufferPoolNode*>* indexNodes, const MeshData* except, bool cascade) {
  // Every other mesh that lived in a released node loses its place too, and
  // with it its other node, until no placed mesh names a released node.
  bool changed = cascade && (!vertexNodes->empty() || !indexNodes->empty());
  // Repeats because a displaced mesh can release a second node whose users were already passed. If
  // A holds V1 and I1, B holds V2 and I1, and C holds V2 and I2, removing A displaces B through I1
  // and then C through V2. Each further round has marked at least one more mesh requeued, and
  // those are skipped, so the loop ends.
  while (changed) {
    changed = false;
    ForEachObject([&](ObjectData* object) {
      ForEachObjectMesh(object, [&](FrameData*, MeshData* other) {
        MeshDrawData* draw = other->drawData;
        if (other == except || draw == nullptr || other->requeued) return;
        const auto has = [](const auto& list, const void* node) {
          return node != nullptr && std::find(list.begin(), list.end(), node) != list.end();
        };
        if (!has(*vertexNodes, draw->vertexPoolNode) && !has(*indexNodes, draw->indexPoolNode)) return;
        other->requeued = 1;
        Release(&vertexPool, &vertexPoolIndex, static_cast<VertexBufferPoolNode*>(draw->vertexPoolNode), vertexNodes);
        Release(&indexPool, &indexPoolIndex, static_cast<IndexBufferPoolNode*>(draw->indexPoolNode), indexNodes);
        ForgetPlace(draw);
        changed = true;
      });
    });
  }
  // Freed only after the walk, so that no node address is reused while
  // meshes are compared against the released ones.
  for (VertexBufferPoolNode* node : *vertexNodes) FreeVertexNode(node);
  for (IndexBufferPoolNode* node : *indexNodes) FreeIndexNode(node);
}

// Releases the nodes whole, along with whatever else lives in them. The mesh itself is not marked
// requeued, so ReAddQueuedMeshes does not bring it back. Without cascade no other mesh is looked
// at, which suits only nodes holding this mesh alone.
bool ObjectManager::RemoveMeshFromBuffers(MeshData* mesh, bool cascade) {
  if (mesh == nullptr || mesh->drawData == nullptr) return true;
  std::vector<VertexBufferPoolNode*> vertexNodes;
  std::vector<IndexBufferPoolNode*> indexNodes;
  MeshDrawData* draw = mesh->drawData;
  Release(&vertexPool, &vertexPoolIndex, static_cast<VertexBufferPoolNode*>(draw->vertexPoolNode), &vertexNodes);
  Release(&indexPool, &indexPoolIndex, static_cast<IndexBufferPoolNode*>(draw->indexPoolNode), &indexNodes);
  ForgetPlace(draw);
  ReleaseNodes(&vertexNodes, &indexNodes, mesh, cascade);
  return true;
}

bool ObjectManager::DropMeshFromBuffers(MeshData* mesh) { return RemoveMeshFromBuffers(mesh, false); }

bool ObjectManager::RemoveObjectFromBuffers(ObjectData* object) {
  if (object == nullptr) return false;
  // Own buffers hold no other object's meshes, so the walk over all objects is spared. With shared
  // buffers, taking out one mesh may already displace later meshes of this object; their nodes are
  // null by then and releasing them does nothing.
  const bool cascade = object->bufferMode != 1;
  ForEachObjectMesh(object, [&](FrameData*, MeshData* mesh) { RemoveMeshFromBuffers(mesh, cascade); });
  return true;
}

// No mesh is excepted, unlike in RemoveMeshFromBuffers. If neither node is in its pool, the lists
// stay empty and nothing is displaced.
void ObjectManager::RequeueMeshesSharingBuffers(VertexBufferPoolNode* vertexNode, IndexBufferPoolNode* indexNode) {
  std::vector<VertexBufferPoolNode*> vertexNodes;
  std::vector<IndexBufferPoolNode*> indexNodes;
  Release(&vertexPool, &vertexPoolIndex, vertexNode, &vertexNodes);
  Release(&indexPool, &indexPoolIndex, indexNode, &indexNodes);
  ReleaseNodes(&vertexNodes, &indexNodes, nullptr, true);
}

void ObjectManager::ReAddQueuedMeshes() {
  ForEachObject([&](ObjectData* object) {
    // RebuildChangedObjects places such an object whole; placing its meshes here as well would
    // take up buffer room twice.
    if (object->awaitingRebuild) return;
    ForEachObjectMesh(object, [&](FrameData*, MeshData* mesh) {
      if (!mesh->requeued) return;
      AddMeshToBuffers(mesh, object->bufferMode);
      // Cleared whatever the outcome, so a mesh that could not be placed is not tried again on the
      // next call.
      mesh->requeued = 0;
    });
  });
}

// Taking the object out may displace meshes of other objects that shared its nodes; they are
// placed again at once so that they keep a place to draw from.
bool ObjectManager::RefreshObjectBuffers(ObjectData* object) {
  RemoveObjectFromBuffers(object);
  ReAddQueuedMeshes();
  drawListDirty = 1;
  return true;
}

// Looks for a mesh whose geometry changed and only marks the object. One is enough, because the
// rebuild replaces the object as a whole.
void ObjectManager::FlagChangedObject(ObjectData* object) {
  if (object == nullptr || object->meshList == nullptr) return;
  for (int32_t m = 0; m < object->meshCount; ++m) {
    MeshData* mesh = object->meshList[m];
    if (mesh && mesh->geometryChanged) {
      mesh->geometryChanged = 0;
      object->awaitingRebuild = 1;
      rebuildPending = 1;
      return;
    }
  }
}

// Flagging the same object several times before the next RebuildChangedObjects still costs one
// rebuild.
void ObjectManager::FlagObjectForRebuild(ObjectData* object) {
  if (object == nullptr) return;
  object->awaitingRebuild = 1;
  rebuildPending = 1;
}

// Works in three rounds over the objects: all flagged ones are taken out, displaced meshes of the
// others return, then the flagged ones are placed. Mixing the rounds would let a later removal
// release nodes that had just been filled.
bool ObjectManager::RebuildChangedObjects() {
  if (!rebuildPending) return true;
  ForEachObject([&](ObjectData* object) {
    if (object->awaitingRebuild) RemoveObjectFromBuffers(object);
  });
  ReAddQueuedMeshes();
  ForEachObject([&](ObjectData* object) {
    if (!object->awaitingRebuild) return;
    AddObjectToBuffers(object);
    // Cleared only now, since ReAddQueuedMeshes relies on the flag to leave the object alone.
    object->awaitingRebuild = 0;
  });
  drawListDirty = 1;
  rebuildPending = 0;
  return true;
}

namespace {

// The node's buffer locked whole, once per upload round.
uint8_t* LockNode(VertexBufferPoolNode* node) {
  if (node == nullptr || node->buffer == nullptr) return nullptr;
  // Later meshes of the same node reuse the pointer of the first lock. It stays valid until
  // UnlockVertexBuffers, which has to run before the buffer is drawn from.
  if (!node->locked) {
    void* data = nullptr;
    if (node->buffer->Lock(0, 0, &data, 0) != gfx::D3D_OK || data == nullptr) return nullptr;
    node->lockPointer = static_cast<uint8_t*>(data);
    node->locked = 1;
  }
  return node->lockPointer;
}

// The node of a placed mesh while it is still in the pool.
VertexBufferPoolNode* LiveNode(const PoolIndex<VertexBufferPoolNode>& pool, const MeshDrawData* draw) {
  // The set is asked by address before the node is touched, as the record may name a node freed
  // since.
  if (draw == nullptr || draw->vertexBuffer == nullptr || !pool.nodes.contains(draw->vertexPoolNode)) return nullptr;
  return static_cast<VertexBufferPoolNode*>(draw->vertexPoolNode);
}

}  // namespace

// Writes the mesh over its existing place and leaves the node locked; the caller ends the round
// with UnlockVertexBuffers. False means the mesh has no live place, the lock failed or the data
// does not fit.
bool ObjectManager::UploadMeshData(MeshData* mesh) {
  if (mesh == nullptr || mesh->drawData == nullptr) return false;
  MeshDrawData* draw = mesh->drawData;
  VertexBufferPoolNode* node = LiveNode(vertexPoolIndex, draw);
  uint8_t* base = LockNode(node);
  if (base == nullptr || mesh->vertices == nullptr) return false;
  // Only the room the placing reserved is written.
  const int32_t count = std::min(mesh->vertexCount, draw->placedVertexCount);
  const uint64_t offset = static_cast<uint64_t>(draw->stride) * (draw->baseVertexIndex + draw->startVertex);
  const uint64_t bytes = static_cast<uint64_t>(mesh->vertexSize) * std::max(count, 0);
  // The offset uses the stride at placing and the length the mesh's present vertex size, so a
  // format grown since could run past the end of the buffer.
  if (offset + bytes > static_cast<uint64_t>(node->capacity) * draw->stride) return false;
  std::memcpy(base + offset, mesh->vertices, bytes);
  draw->vertexCount = mesh->drawVertexCount;
  draw->primitiveCount = mesh->drawPrimitiveCount;
  // A longer index list than was placed would overwrite the indices of the next mesh, so the old
  // indices then stay.
  if (draw->indexBuffer && mesh->indices && mesh->indexCount <= draw->placedIndexCount)
    CopyMeshIndicesToBuffer(mesh, draw->indexBuffer, draw->startIndex);
  return true;
}

// Writes the vertices from first up to but not including end, and leaves the node locked as
// UploadMeshData does. Indices and draw counts stay as they are.
bool ObjectManager::UploadMeshVertexRange(MeshData* mesh, int32_t first, int32_t end) {
  if (mesh == nullptr || mesh->drawData == nullptr || mesh->vertices == nullptr) return false;
  MeshDrawData* draw = mesh->drawData;
  end = std::min({end, mesh->vertexCount, draw->placedVertexCount});
  // An empty range is a success and a negative start a failure. With first 10, end 50 and 30
  // vertices placed, vertices 10 to 29 are written; with only 10 placed, nothing is written and
  // the result is true.
  if (first < 0 || first >= end) return first >= 0;
  VertexBufferPoolNode* node = LiveNode(vertexPoolIndex, draw);
  uint8_t* base = LockNode(node);
  if (base == nullptr) return false;
  const uint64_t offset =
      static_cast<uint64_t>(draw->stride) * (static_cast<uint64_t>(draw->baseVertexIndex + draw->startVertex) + first);
  const uint64_t bytes = static_cast<uint64_t>(mesh->vertexSize) * static_cast<uint64_t>(end - first);
  if (offset + bytes > static_cast<uint64_t>(node->capacity) * draw->stride) return false;
  std::memcpy(base + offset, mesh->vertices + static_cast<size_t>(first) * mesh->vertexSize, bytes);
  return true;
}

// Ends an upload round. Clearing the flag makes the next LockNode ask the device for a fresh
// pointer.
void ObjectManager::UnlockVertexBuffers() {
  for (VertexBufferPoolNode* node = vertexPool; node; node = node->next) {
    if (!node->locked) continue;
    if (node->buffer) node->buffer->Unlock();
    node->locked = 0;
    node->lockPointer = nullptr;
  }
}

void ObjectManager::UploadChangedMeshes() {
  ForEachObject([&](ObjectData* object) {
    ForEachObjectMesh(object, [&](FrameData* frame, MeshData* mesh) {
      // A mesh on an excluded limb keeps its verticesChanged mark, so its vertices are still sent
      // once the limb is no longer excluded.
      if (frame->excludedLimb == 1 || !mesh->verticesChanged) return;
      UploadMeshData(mesh);
      mesh->verticesChanged = 0;
    });
  });
  // Unlocking once after the walk means a buffer shared by many changed meshes is locked a single
  // time.
  UnlockVertexBuffers();
}

void ObjectManager::ReplaceTextureRefInObjects(const gfx::Texture* from, gfx::Texture* to) {
  // Every mesh slot of a frame may hold textures (the level-of-detail
  // copies have stages of their own), and so does the full-screen quad.
  ForEachObject([&](ObjectData* object) {
    ForEachObjectMesh(object, [&](FrameData*, MeshData* mesh) { ReplaceMeshTextureRef(mesh, from, to); });
  });
  ReplaceMeshTextureRef(screenQuad, from, to);
  // What is bound may be the texture that goes.
  textureKeyWanted = textureKeyBound = kTextureKeyUnknown;
}

void ObjectManager::FreeObjectManager() {
  if (links.deleteObject && links.objects && links.objects->objects) {
    // Goes over the whole array by number, so the deletion does not depend on the in-use list.
    // This comes before FreePools, while the nodes named by the objects' draw records still exist.
    for (int32_t n = 0; n < links.objects->arraySize; ++n)
      if (links.objects->objects[n]) links.deleteObject(n);
  }
  transparentList.clear();
  transparentList.shrink_to_fit();
  FreePools();
  visibleList.clear();
  sortedList.clear();
  sortKeys.clear();
  placedFlags.clear();
  listCapacity = sortedCount = visibleCount = 0;
  // No object list has a count of -1, so this cannot be mistaken for the count of a sorted list.
  sortedForCount = -1;
  if (stencilQuad) stencilQuad->Release();
  stencilQuad = nullptr;
  delete screenQuad;  // its buffers went with the pools
  screenQuad = nullptr;
  DeleteSpecialEffect(screenQuadEffect);
  screenQuadEffect = nullptr;
  // The buffers these named may have been released with the pools; a new buffer at the same
  // address must not be taken for the one already bound.
  vertexBufferBound = vertexBufferWanted = nullptr;
  indexBufferBound = indexBufferWanted = nullptr;
  vertexShaderBound = vertexShaderWanted = nullptr;
}

}  // namespace engine::model
