// The object manager: the one draw manager of the 3D object library. It
// places the vertices and indices of every mesh into a few large device
// buffers that many meshes share (the pools) or into buffers of one object,
// keeps the per-object draw lists, uploads changed vertices, and once per
// camera pass rebuilds, animates, sorts, culls and draws the objects in five
// passes through a render-state cache that sends a device state only when it
// changed.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "engine/core/core_data.h"
#include "engine/model/object_data.h"

namespace engine::model {

using platform::gfxutil::Plane;

// Every step taken along a pool: each read of a node's link to the next or
// the previous one. The tests count them to hold what adding, finding and
// taking out a node costs however many nodes there are.
inline uint64_t g_poolStepsTaken = 0;

// A pool node's link to a neighbour; reading it is a step.
template <typename Node>
struct PoolLink {
  Node* node = nullptr;
  operator Node*() const {
    ++g_poolStepsTaken;
    return node;
  }
  Node* operator->() const { return *this; }
  PoolLink& operator=(Node* to) {
    node = to;
    return *this;
  }
};

// One shared vertex buffer of one vertex format.
struct VertexBufferPoolNode {
  uint32_t fvf = 0;                                         // 0: a declaration buffer
  platform::gfx::VertexDeclaration* declaration = nullptr;  // of the first mesh placed (a reference held)
  uint32_t usedWords = 0;                                   // 32-bit words in use
  uint32_t capacity = 0;                                    // vertices
  uint32_t usedVertices = 0;
  platform::gfx::VertexBuffer* buffer = nullptr;  // owned
  PoolLink<VertexBufferPoolNode> next;
  PoolLink<VertexBufferPoolNode> previous;
  uint8_t locked = 0;
  uint8_t* lockPointer = nullptr;
};

// One shared 16-bit index buffer.
struct IndexBufferPoolNode {
  uint32_t capacity = 0;  // indices
  uint32_t used = 0;
  platform::gfx::IndexBuffer* buffer = nullptr;  // owned
  PoolLink<IndexBufferPoolNode> next;
  PoolLink<IndexBufferPoolNode> previous;
};

// What a pool keeps beside its head: its last node and the set of its
// nodes, so that a node is appended, looked up and unlinked in constant
// time however many there are (in own-buffer mode every object has its
// own). A draw record may still name a node released since: the set tells.
template <typename Node>
struct PoolIndex {
  Node* tail = nullptr;
  std::unordered_set<const void*> nodes;
};

// What the manager reads of a camera.
struct CameraView {
  Matrix projection = platform::gfxutil::MatrixIdentity();
  Matrix view = platform::gfxutil::MatrixIdentity();
  Vector3 position;
  float fov = 0;
  float farDistance = 0;
  int32_t clipMode = 0;  // 2 and 4: the view is mirrored about the clip plane
  Plane clipPlane;
};

// The object commands' object array and in-use list (object numbers in the
// order they were added); the manager walks objects only through it.
struct ObjectList {
  ObjectData** objects = nullptr;
  int32_t arraySize = 0;
  const int32_t* inUse = nullptr;
  int32_t inUseCount = 0;
};

// The special effects' drawing calls (special_effects.cpp): the effect's
// BeginEffect for the mesh being drawn, its passes, EndEffect, and its mask
// of texture parameters it could not load.
int32_t BeginMeshEffect(cSpecialEffect* effect, MeshData* mesh, const Matrix& world);
void BeginMeshEffectPass(cSpecialEffect* effect, int32_t pass);
void EndMeshEffectPass(cSpecialEffect* effect);
void EndMeshEffect(cSpecialEffect* effect);
uint32_t MeshEffectFailedTextures(cSpecialEffect* effect);

// An effect that draws a mesh in passes of its own (each call may be unset).
struct EffectDrawing {
  int32_t (*begin)(cSpecialEffect* effect, MeshData* mesh, const Matrix& world) = BeginMeshEffect;  // passes
  void (*beginPass)(cSpecialEffect* effect, int32_t pass) = BeginMeshEffectPass;
  void (*endPass)(cSpecialEffect* effect) = EndMeshEffectPass;
  void (*end)(cSpecialEffect* effect) = EndMeshEffect;
  uint32_t (*failedTextureMask)(cSpecialEffect* effect) = MeshEffectFailedTextures;  // bit s: bind stage s
};

// The entries of the object commands and the camera module the manager
// calls (each may be unset).
struct ObjectManagerLinks {
  CoreData* core = nullptr;
  const ObjectList* objects = nullptr;
  const CameraView* (*getCamera)(int32_t number) = nullptr;
  // The field of view of the camera the manager changes for objects of
  // their own view (and locked to the screen), and gives back after them.
  void (*setCameraFov)(float fov) = nullptr;
  float (*cameraFov)() = nullptr;
  void (*updateCollisionCentre)(ObjectData* object) = nullptr;
  void (*deleteObject)(int32_t number) = nullptr;
  // The effect under an effect number of the object commands, after their
  // number check (which reports a bad or empty number); null when it fails.
  cSpecialEffect* (*getEffect)(int32_t number) = nullptr;
  EffectDrawing effects;
};

// The values last sent to the device for one mesh's render settings.
struct RenderStateCache {
  uint8_t wireframe = 0;
  uint8_t lighting = 0;
  uint8_t culling = 0;
  int32_t cullDirection = 0;
  uint8_t fog = 0;
  int32_t ambientState = 0;  // 0 black, 1 the stored ambient, 2 white
  uint8_t transparency = 0;
  int32_t alphaTestLevel = 0;
  uint8_t ghost = 0;
  uint8_t depthTest = 0;
  uint8_t depthWrite = 0;
  int32_t ghostMode = 0;
  uint8_t depthBiasOn = 0;
  int32_t words[2] = {};
  uint8_t fogColourZeroed = 0;
};

inline constexpr int32_t kTextureKeyUnknown = -22000000;
inline constexpr int32_t kTextureKeyGroups = -9999999;
inline constexpr int32_t kSamplerStages = 8;

struct ObjectManager {
  platform::gfx::VertexBuffer* vertexBufferWanted = nullptr;
  platform::gfx::VertexBuffer* vertexBufferBound = nullptr;
  platform::gfx::IndexBuffer* indexBufferWanted = nullptr;
  platform::gfx::IndexBuffer* indexBufferBound = nullptr;
  platform::gfx::VertexShader* vertexShaderWanted = nullptr;
  uint32_t fvfWanted = 0;
  platform::gfx::VertexShader* vertexShaderBound = nullptr;
  uint32_t fvfBound = 0;
  int32_t textureKeyWanted = kTextureKeyUnknown;
  int32_t textureKeyBound = kTextureKeyUnknown;
  uint32_t stagesEnabled = 0;
  uint8_t drawListDirty = 0;
  uint8_t forceShaderAndFormat = 0;
  uint8_t forceStreams = 0;
  int32_t sortedCount = 0;
  int32_t sortedForCount = -1;
  int32_t listCapacity = 0;
  int32_t visibleCount = 0;
  std::vector<int32_t> sortKeys;
  std::vector<uint8_t> placedFlags;
  std::vector<ObjectData*> sortedList;
  std::vector<ObjectData*> visibleList;
  VertexBufferPoolNode* vertexPool = nullptr;
  IndexBufferPoolNode* indexPool = nullptr;
  PoolIndex<VertexBufferPoolNode> vertexPoolIndex;
  PoolIndex<IndexBufferPoolNode> indexPoolIndex;
  int32_t samplers[5][kSamplerStages] = {};  // address U, V, mag, min, mip filter last sent per stage
  RenderStateCache cache;
  uint32_t storedFogColour = 0;
  uint32_t storedAmbient = 0;
  uint32_t cullModeInForce = platform::gfx::D3DCULL_CCW;
  uint32_t defaultCullMode = platform::gfx::D3DCULL_CCW;
  Material defaultMaterial;
  uint8_t instanceColourOn = 0;
  uint8_t instanceAlphaOn = 0;
  float defaultFov = 0;
  float objectFovInForce = 0;
  uint32_t shadowColour = 0;
  uint32_t shadowSteps = 1;
  uint32_t shadowAlpha = 64;
  uint32_t reflectionColour = 0x40000000u;
  platform::gfx::VertexBuffer* stencilQuad = nullptr;
  // The full-screen quad and its own "quad.fx" effect (owned here: the quad
  // never owns the effect it draws with).
  MeshData* screenQuad = nullptr;
  cSpecialEffect* screenQuadEffect = nullptr;
  uint8_t shadowsEnabled = 0;
  uint8_t rebuildPending = 0;
  std::vector<ObjectData*> transparentList;

  // Module-wide bytes of the object commands (SetObjectBufferMode).
  uint8_t ownBuffers = 1;
  uint8_t textureSorting = 1;

  // Globals of the stencil passes. Shadows fall away from device light 0
  // until the object commands name another light or a position (-1).
  int32_t shadowLightIndex = 0;
  Vector3 shadowLightPosition;
  int32_t shadowZRangeMode = 0;
  float shadowZMinimum = 0, shadowZMaximum = 0;
  Plane reflectionPlane;
  Vector3 reflectionPoint;
  uint8_t reflectionClip = 0;
  Matrix savedView;

  ObjectManagerLinks links;

  // ---- Buffers ---------------------------------------------------------------
  bool InitObjectManager();
  // Releases and frees every node of both pools.
  void FreePools();
  bool AllocateDrawLists(int32_t slots);
  VertexBufferPoolNode* FindVertexBufferSpace(uint32_t fvf, platform::gfx::VertexDeclaration* declaration,
                                              uint32_t stride, uint32_t vertexCount, uint32_t indexCount, bool own,
                                              int32_t primitiveType);
  IndexBufferPoolNode* FindIndexBufferSpace(uint32_t indexCount, bool own);
  bool AddMeshToBuffers(MeshData* mesh, bool own);
  bool AddObjectToBuffers(ObjectData* object);
  bool RemoveMeshFromBuffers(MeshData* mesh, bool cascade);
  bool DropMeshFromBuffers(MeshData* mesh);
  bool RemoveObjectFromBuffers(ObjectData* object);
  // Releases the nodes; every mesh that names one is requeued and releases
  // its other node too.
  void RequeueMeshesSharingBuffers(VertexBufferPoolNode* vertexNode, IndexBufferPoolNode* indexNode);
  void ReleaseNodes(std::vector<VertexBufferPoolNode*>* vertexNodes, std::vector<IndexBufferPoolNode*>* indexNodes,
                    const MeshData* except, bool cascade);
  void ReAddQueuedMeshes();
  bool RefreshObjectBuffers(ObjectData* object);
  void FlagChangedObject(ObjectData* object);
  void FlagObjectForRebuild(ObjectData* object);
  bool RebuildChangedObjects();
  bool UploadMeshData(MeshData* mesh);
  bool UploadMeshVertexRange(MeshData* mesh, int32_t first, int32_t end);
  void UnlockVertexBuffers();
  void UploadChangedMeshes();
  void MarkDrawListDirty() { drawListDirty = 1; }
  // Every mesh of every object (and the full-screen quad) that draws with
  // from draws with to instead (null: with none).
  void ReplaceTextureRefInObjects(const platform::gfx::Texture* from, platform::gfx::Texture* to);
  int32_t GetVisibleObjectCount() const { return visibleCount; }
  ObjectData* const* GetVisibleObjectList() const { return visibleList.data(); }
  void ShadowsOn() { shadowsEnabled = 1; }
  void ShadowsOff() { shadowsEnabled = 0; }
  void FreeObjectManager();

  // ---- Passes ----------------------------------------------------------------------
  void PrepareObjectsForCamera();
  void DrawObjectsMainPass();
  void DrawObjectsPass3();
  void DrawObjectsPass4();
  void BeginStencilPass();
  void EndStencilPass();
  void AdvanceObjectAnimations();
  void SortDrawList();
  void CullDrawList();
  void AnimateVisibleObjects();
  bool DrawPass(int32_t type);
  bool DrawObject(ObjectData* object);
  bool DrawMesh(MeshData* mesh);
  float GetObjectCameraDistance(ObjectData* object);
  void ClearObjectStencilEffects(ObjectData* object);
  void SetStencilQuadColour(uint32_t colour);
  // The full-screen quad: made once (false when it cannot be), textured with
  // the image on stage 0; another stage's image; a numbered effect in place
  // of its own; drawn with the current states of the pass.
  bool MakeScreenQuad(int32_t image);
  void SetScreenQuadTexture(int32_t stage, int32_t image);
  void SetScreenQuadEffect(int32_t effectNumber);
  // An effect about to go is taken off the quad, which draws with its own
  // effect again.
  void DropScreenQuadEffect(const cSpecialEffect* effect);
  bool DrawScreenQuadMesh();

  // ---- Render-state cache ------------------------------------------------------------
  bool ResetRenderStates();
  void ResetTextureStages();
  void ApplyMeshRenderStates(MeshData* mesh);
  void ApplyMeshMaterial(MeshData* mesh, const Material* material);
  void ApplyMeshTextureStages(MeshData* mesh);
  bool ApplyMeshStreams(MeshData* mesh);
  bool ApplyMeshShaderAndFormat(MeshData* mesh);
  void InvalidateRenderCache();
  void InvalidateRenderCacheIfDevice();
  void RestoreCullMode();
  void SetShadowVolumeStates();
  bool DrawShadowVolumes(int32_t count, FrameData** frames, MeshData* mesh);
  bool DrawShadowVolumesTwoSided(int32_t count, FrameData** frames, MeshData* mesh);
  void RestoreShadowStates();

  // Every object of the list in in-use order (empty slots skipped).
  template <typename Visit>
  void ForEachObject(Visit visit) const {
    const ObjectList* list = links.objects;
    if (list == nullptr || list->objects == nullptr || list->inUse == nullptr) return;
    for (int32_t i = 0; i < list->inUseCount; ++i) {
      const int32_t number = list->inUse[i];
      if (number < 0 || number >= list->arraySize) continue;
      if (ObjectData* object = list->objects[number]) visit(object);
    }
  }
};

// The one manager of the library.
extern ObjectManager TheObjectManager;

// Every mesh slot of every frame of the object (main, shadow, bound box,
// bound sphere, first and second level of detail), in frame-list order.
template <typename Visit>
void ForEachObjectMesh(ObjectData* object, Visit visit) {
  if (object == nullptr || object->frameList == nullptr) return;
  for (int32_t f = 0; f < object->frameCount; ++f) {
    FrameData* frame = object->frameList[f];
    if (frame == nullptr) continue;
    for (MeshData* mesh : {frame->mesh, frame->shadowMesh, frame->boundsBoxMesh, frame->boundsSphereMesh,
                           frame->lodMesh1, frame->lodMesh2})
      if (mesh) visit(frame, mesh);
  }
}

// Mode 0 own buffers and sorting, 1 shared buffers and sorting, 2 own
// buffers without sorting, 3 shared without sorting; other values change
// nothing.
void SetObjectBufferMode(int32_t mode);

}  // namespace engine::model
