// The 3D object model: every 3D object is a tree of plain records, read and
// written directly by the object manager, the effects, the converters and
// the object commands. An ObjectData holds a tree of FrameData (the limbs),
// each frame up to six meshes (MeshData), and beside them texture stages,
// bones, key tracks, animation sets and material groups.
//
// Records own what their pointers name as listed with each field; copying a
// record is not allowed (copies go through ZMX blocks). Every pointer is
// cleared when its target is freed.
#pragma once

#include <cstdint>

#include "platform/gfx/gfx.h"
#include "platform/gfxutil/maths.h"

namespace platform::gfx {
struct VertexDeclaration;
struct IndexBuffer;
}  // namespace platform::gfx

namespace engine::model {

using platform::gfx::ColorValue;
using platform::gfx::Material;
using platform::gfx::Matrix;
using platform::gfx::Vector3;
using platform::gfx::VertexElement;
using platform::gfxutil::Quaternion;

inline constexpr int kNameLength = 256;  // text[256]: at most 255 characters
inline constexpr int kEffectFileLength = 260;
inline constexpr int kDeclarationLength = 65;  // elements of a mesh declaration
inline constexpr int32_t kMaxIndexCount = 65535;

struct FrameData;
struct MeshData;
struct ObjectData;

// The effect that draws a mesh (special_effects.h). The model only deletes
// an owned effect, through the deleter: every effect made sets
// DeleteSpecialEffect (so the records link without the effects' code).
class cSpecialEffect;
using EffectDeleter = void (*)(cSpecialEffect*);
void SetEffectDeleter(EffectDeleter deleter);
void DeleteSpecialEffect(cSpecialEffect* effect);
// Deletes the mesh's effect through the installed deleter and clears it.
void DeleteMeshEffect(MeshData* mesh);

// Called as each mesh is destroyed, whatever destroys it, so that a holder
// above the object library (the lightmapper's list of meshes to light)
// lets go of it at once. Null: nobody is told.
using MeshGoingHook = void (*)(const MeshData* mesh);
void SetMeshGoingHook(MeshGoingHook hook);

// Makes *holder name object with a reference of its own (taken before the
// old one is given back, so the same object can be held again).
template <typename T>
void HoldInterface(T** holder, T* object) {
  if (object) object->AddRef();
  if (*holder) (*holder)->Release();
  *holder = object;
}

// Bounds and collision settings of an object; also a mesh's bounds.
struct CollisionData {
  Vector3 boundsMin, boundsMax, boundsCentre;
  float radius = 0;
  float collisionRadius = 0;
  float boundingRadius = 0;
  float cullingRadius = 0;
  float passOneRadius = 0;  // the bounds computation's first radius, unscaled
  uint8_t collisionOn = 1;
  uint8_t collisionHit = 0;
  Vector3 collisionCentre;
  int32_t collisionMode = 2;  // 1 spheres, 2 boxes, 3 polygons
  uint8_t sphereCollision = 0;
  uint8_t customBoxOn = 0;
  int32_t collisionWord = 0;
  int32_t autoCollision = 0;
  int32_t autoCollisionFlag = 1;
  int32_t fileWord = 0;            // the word after autoCollisionFlag, carried in files
  int32_t collisionWords[8] = {};  // the rest belongs to the collision commands
  uint8_t moved = 0;               // moved since the collision positions were stored
  uint8_t centreValid = 0;         // the rotated centre offset is up to date
};

struct ObjectTransformData {
  Vector3 position;
  Vector3 angles;  // degrees
  Vector3 scale{1, 1, 1};
  Vector3 lookVector{0, 0, 1};
  Vector3 upVector{0, 1, 0};
  Vector3 rightVector{1, 0, 0};
  Vector3 oldPosition;
  Vector3 oldAngles;  // rotation and free-flight matrix at the end of the last frame
  Matrix oldFreeRotationMatrix = platform::gfxutil::MatrixIdentity();
  float collisionFloats[8] = {};
  int32_t collisionInts[4] = {};
  uint8_t freeRotation = 0;
  uint8_t pivotOn = 0;
  uint8_t glued = 0;
  uint8_t worldGiven = 0;
  int32_t glueObject = 0;
  int32_t glueLimb = 0;  // -n: frame n, position only
  int32_t rotationOrder = 0;
  float cameraDistance = 0;
  Matrix translationMatrix, rotationMatrix, rotationXMatrix, rotationYMatrix, rotationZMatrix, scaleMatrix,
      scaleRotationMatrix;
  Matrix worldMatrix = platform::gfxutil::MatrixIdentity();
  Matrix freeRotationMatrix = platform::gfxutil::MatrixIdentity();
  Matrix pivotMatrix;
};

// A mesh's place in the object manager's shared buffers.
struct MeshDrawData {
  platform::gfx::VertexBuffer* vertexBuffer = nullptr;
  platform::gfx::IndexBuffer* indexBuffer = nullptr;
  int32_t primitiveType = 0;
  int32_t startVertex = 0;
  int32_t vertexCount = 0;
  int32_t startIndex = 0;
  int32_t primitiveCount = 0;
  int32_t stride = 0;
  int32_t baseVertexIndex = 0;
  void* vertexPoolNode = nullptr;
  void* indexPoolNode = nullptr;
  // The room the placing reserved: uploads never write past it.
  int32_t placedVertexCount = 0;
  int32_t placedIndexCount = 0;
};

// A mesh has at most this many texture stages: the device's samplers, which
// effects bind by stage number.
inline constexpr int32_t kMaxTextureStages = 16;

struct TextureStageData {
  char fileName[kNameLength] = {};
  int32_t imageNumber = 0;
  platform::gfx::Texture* texture = nullptr;         // not owned
  platform::gfx::BaseTexture* ownTexture = nullptr;  // owned (cube maps)
  int32_t stage = 0;
  int32_t colourOp = 2;  // select argument 1
  int32_t colourArg1 = 0;
  int32_t colourArg2 = 0;
  int32_t addressU = 1, addressV = 1;                   // wrap
  int32_t magFilter = 2, minFilter = 2, mipFilter = 2;  // linear
  int32_t texCoordMode = 0;
  int32_t stageWord1 = 0, stageWord2 = 0;

  TextureStageData() = default;
  TextureStageData(const TextureStageData&) = delete;
  TextureStageData& operator=(const TextureStageData&) = delete;
  ~TextureStageData();
};

struct MaterialGroupData {
  char groupName[kNameLength] = {};
  platform::gfx::Texture* groupTexture = nullptr;  // not owned
  Material groupMaterial;
  int32_t groupStartIndex = 0;
  int32_t groupIndexCount = 0;
  int32_t groupPrimitiveCount = 0;
};

struct BoneData {
  char boneName[kNameLength] = {};
  int32_t influenceCount = 0;
  int32_t* vertexIndices = nullptr;  // owned
  float* weights = nullptr;          // owned
  Matrix offsetMatrix;

  BoneData() = default;
  BoneData(const BoneData&) = delete;
  BoneData& operator=(const BoneData&) = delete;
  ~BoneData();
};

// One entry of the converters' material table.
struct StageMaterial {
  Material material;
  int32_t spare = 0;
};

struct MeshData {
  uint32_t baseFvf = 0;
  uint32_t fvf = 0;  // 0: the vertices are described by declaration
  int32_t vertexSize = 0;
  int32_t hiddenDrawMode = 0;
  uint8_t* vertexBackup = nullptr;  // owned
  size_t vertexBackupBytes = 0;     // what the backup holds
  uint8_t* vertices = nullptr;      // owned
  uint16_t* indices = nullptr;      // owned
  int32_t vertexCount = 0;
  int32_t indexCount = 0;
  int32_t primitiveType = 4;
  int32_t drawVertexCount = 0;
  int32_t drawPrimitiveCount = 0;
  MeshDrawData* drawData = nullptr;  // owned
  uint8_t shaderOn = 0;
  uint8_t pixelShaderOn = 0;
  uint8_t effectShared = 0;
  VertexElement declaration[kDeclarationLength] = {};
  platform::gfx::VertexShader* vertexShader = nullptr;
  platform::gfx::VertexDeclaration* vertexDeclaration = nullptr;
  platform::gfx::PixelShader* pixelShader = nullptr;
  cSpecialEffect* effect = nullptr;  // owned unless effectShared
  char effectFile[kEffectFileLength] = {};
  BoneData* bones = nullptr;  // owned array of boneCount
  int32_t boneCount = 0;
  FrameData** boneFrames = nullptr;  // owned array
  Matrix** boneMatrices = nullptr;   // owned array
  uint8_t materialOn = 0;
  uint8_t alphaOn = 0;
  uint8_t materialGroupsOn = 0;
  int32_t stageCount = 0;
  int32_t materialGroupCount = 0;
  uint32_t alphaFactor = 0;
  TextureStageData* stages = nullptr;           // owned array
  MaterialGroupData* materialGroups = nullptr;  // owned array
  StageMaterial* stageMaterials = nullptr;      // owned array
  Material material{{1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0};
  int32_t* triangleMaterials = nullptr;  // owned
  uint8_t requeued = 0;
  uint8_t verticesChanged = 0;
  uint8_t geometryChanged = 0;
  uint8_t effectSkinned = 0;
  uint8_t wireframe = 0;
  uint8_t lighting = 1;
  uint8_t culling = 1;
  uint8_t fog = 1;
  uint8_t ambient = 1;
  uint8_t transparency = 0;
  int32_t alphaTestLevel = 0;
  uint8_t ghost = 0;
  uint8_t visible = 1;
  uint8_t depthTest = 1;
  uint8_t depthWrite = 1;
  int32_t ghostMode = 2;
  uint8_t depthBiasOn = 0;
  float slopeScaleBias = 0;
  float depthBias = 0;
  int32_t cullDirection = 0;
  uint8_t showLimbBounds = 0;
  float mipLodBias = 0;
  FrameData* animationFrames = nullptr;  // owned array of animationFrameCount
  int32_t animationFrameCount = 0;
  int32_t animationFrameIndex = 0;
  uint8_t followsLastWorld = 0;
  CollisionData bounds;  // all zero in a mesh
  // What the static world keeps on a mesh copied into it: the object it came
  // from, the last visibility pass that drew it (also the placed mark while
  // meshes are sorted into nodes), its wall kind and mode, its shadow mode,
  // the value rays and slides report, and whether its vertices are already
  // in world space.
  int32_t universeObject = 0;
  uint32_t universeStamp = 0;
  int32_t universeWallKind = 0;
  int32_t universeShadowMode = 0;
  int32_t universeHitValue = 0;
  int32_t universeWallMode = 0;
  uint8_t universeWorld = 0;

  MeshData();
  MeshData(const MeshData&) = delete;
  MeshData& operator=(const MeshData&) = delete;
  ~MeshData();
};

struct FrameData {
  char name[kNameLength] = {};
  int32_t listIndex = 0;
  FrameData* parent = nullptr;
  FrameData* firstChild = nullptr;   // owned
  FrameData* nextSibling = nullptr;  // owned
  Matrix baseMatrix = platform::gfxutil::MatrixIdentity();
  Matrix localMatrix = platform::gfxutil::MatrixIdentity();
  Matrix combinedMatrix = platform::gfxutil::MatrixIdentity();
  Matrix worldMatrix = platform::gfxutil::MatrixIdentity();
  uint8_t fixedWorldOn = 0;
  Matrix fixedWorldMatrix = platform::gfxutil::MatrixIdentity();
  Matrix userMatrix = platform::gfxutil::MatrixIdentity();
  Vector3 offset;
  Vector3 limbScale{1, 1, 1};
  Vector3 limbAngles;
  Vector3 worldPosition;
  Vector3 worldAngles;
  uint8_t worldUpdated = 0;
  MeshData* mesh = nullptr;  // the six mesh slots are owned
  MeshData* shadowMesh = nullptr;
  MeshData* boundsBoxMesh = nullptr;
  MeshData* boundsSphereMesh = nullptr;
  MeshData* lodMesh1 = nullptr;
  MeshData* lodMesh2 = nullptr;
  uint8_t excludedLimb = 0;
  uint32_t frameFlags = 0;

  FrameData() = default;
  FrameData(const FrameData&) = delete;
  FrameData& operator=(const FrameData&) = delete;
  ~FrameData();
};

// Key layouts; also their layouts in ZMX files.
struct PositionKey {
  uint32_t time = 0;
  Vector3 value;
  Vector3 change;  // per time unit, to the next key
};
struct RotationKey {
  uint32_t time = 0;
  Quaternion value;
};
struct ScaleKey {
  uint32_t time = 0;
  Vector3 value;
  Vector3 change;
};
struct MatrixKey {
  uint32_t time = 0;
  Matrix value;
  Matrix change;
};
static_assert(sizeof(PositionKey) == 28 && sizeof(RotationKey) == 20 && sizeof(ScaleKey) == 28 &&
              sizeof(MatrixKey) == 132);

struct FrameAnimationData {
  char frameName[kNameLength] = {};
  FrameData* frame = nullptr;
  int32_t positionInterpolation = 1;  // 1 linear, else Catmull-Rom
  int32_t positionKeyCount = 0;
  int32_t rotationKeyCount = 0;
  int32_t scaleKeyCount = 0;
  int32_t matrixKeyCount = 0;
  PositionKey* positionKeys = nullptr;  // owned arrays
  RotationKey* rotationKeys = nullptr;
  ScaleKey* scaleKeys = nullptr;
  MatrixKey* matrixKeys = nullptr;
  int32_t matrixKeyCursor = 0;
  int32_t hasKeys = 1;
  int32_t* vertexBones = nullptr;  // owned
  int32_t vertexBoneCount = 0;
  Matrix** sampledMatrices = nullptr;  // owned: sampledFrameCount arrays of boneCount
  int32_t sampledFrameCount = 0;
  int32_t boneCount = 0;
  FrameAnimationData* alias = nullptr;  // not owned
  FrameAnimationData* next = nullptr;   // owned

  FrameAnimationData() = default;
  FrameAnimationData(const FrameAnimationData&) = delete;
  FrameAnimationData& operator=(const FrameAnimationData&) = delete;
  ~FrameAnimationData();
};

struct AnimationSetData {
  char setName[kNameLength] = {};
  FrameAnimationData* animations = nullptr;  // owned
  int32_t length = 0;
  AnimationSetData* nextSet = nullptr;  // owned
  Vector3* frameBoundsMin = nullptr;    // owned, one per frame of length
  Vector3* frameBoundsMax = nullptr;
  Vector3* frameBoundsCentre = nullptr;
  float* frameRadius = nullptr;

  AnimationSetData() = default;
  AnimationSetData(const AnimationSetData&) = delete;
  AnimationSetData& operator=(const AnimationSetData&) = delete;
  ~AnimationSetData();
  void FreeFrameBounds();
};

// Called by the object commands when the object is deleted, with the
// object's number and the value given at registration.
using DeleteCallback = void (*)(int32_t objectNumber, int32_t userValue);
struct DeleteCallbackEntry {
  DeleteCallback callback = nullptr;
  int32_t userValue = -1;
};
inline constexpr int32_t kDeleteCallbackCapacity = 25;

struct ObjectData {
  int32_t meshCount = 0;
  int32_t frameCount = 0;
  MeshData** meshList = nullptr;              // owned array (meshes owned by frames)
  FrameData** frameList = nullptr;            // owned array
  FrameData* rootFrame = nullptr;             // owned tree
  AnimationSetData* animationSets = nullptr;  // owned
  CollisionData bounds;
  ObjectTransformData transform;
  uint8_t visible = 1;
  uint8_t inView = 1;
  uint8_t noMeshes = 0;
  uint8_t boundsChanged = 0;
  uint8_t staticBounds = 1;
  uint8_t transparentPass = 0;
  uint8_t ghosted = 0;
  uint8_t transparent = 0;
  uint8_t transparencyMode5 = 0;
  uint8_t noDepth = 0;
  uint8_t screenLocked = 0;
  uint8_t reflecting = 0;
  uint8_t reflectionMode = 0;
  uint8_t hasLOD = 0;
  uint8_t showBounds = 0;
  uint8_t inUniverse = 0;
  uint8_t bufferMode = 1;
  uint8_t awaitingRebuild = 0;
  uint8_t castsShadow = 0;
  int32_t universeWord = 0;
  uint8_t shadowHidden = 0;
  uint8_t excluded = 0;
  uint8_t updateFrozen = 0;  // drawn, but its animation does not advance
  uint8_t identityWorld = 0;
  uint8_t alwaysVisible = 0;  // kept in the visible list outside the view (world matrix as usual)
  float fov = 0;
  int32_t universeArea = -1;
  // Cleared while the static world's portal walk did not reach the object's
  // node: the object is then not drawn.
  uint8_t universeVisible = 1;
  float lodDistance1 = 0;
  float lodDistance2 = 0;
  int32_t lodLevel = 0;
  int32_t objectNumber = 0;
  int32_t cameraMask = -1;
  uint8_t playing = 0;
  uint8_t looping = 0;
  uint8_t animationChanged = 0;
  float currentFrame = 0;
  float previousFrame = 0;
  float speed = 1;
  float startFrame = 0;
  float endFrame = 0;
  float totalFrames = 0;
  uint8_t blending = 0;
  float blendFrom = 0;
  float blendTo = 0;
  float previousBlend = 0;
  float blendFactor = 0;
  float blendSpeed = 1;
  ObjectData* instanceSource = nullptr;
  // Instances of this object in the object commands' in-use list (kept by
  // the list): its removal looks for them only when there are any.
  int32_t instanceCount = 0;
  uint8_t* instanceLimbVisible = nullptr;  // owned
  uint8_t instanceAlphaOn = 0;
  uint32_t instanceAlpha = 0;
  DeleteCallbackEntry* deleteCallbacks = nullptr;  // owned
  int32_t deleteCallbackCapacity = 0;
  int32_t deleteCallbackCount = 0;
  int32_t customDataSize = 0;
  uint8_t* customData = nullptr;  // owned

  ObjectData() = default;
  ObjectData(const ObjectData&) = delete;
  ObjectData& operator=(const ObjectData&) = delete;
  ~ObjectData();
};

// A new object with a root frame holding one empty mesh; the name goes into
// the root frame when it is shorter than 256 characters. False when out is
// null or an allocation fails (what was made is attached to *out).
bool CreateObject(ObjectData** out, const char* name);
// Destroys *object (when set) and clears the pointer; always true.
bool FreeObjectData(ObjectData** object);
// Deletes an effect through the installed deleter (null allowed).
void DeleteEffect(cSpecialEffect* effect);
// Adds a delete callback; false when the table is full (25 entries).
bool AddDeleteCallback(ObjectData* object, DeleteCallback callback, int32_t userValue);

// Copies text into a text[256] field: at most 255 characters, terminated.
void CopyName(char (&target)[kNameLength], const char* text);
// Equal texts with ASCII letters compared without regard to case.
bool EqualsIgnoringCase(const char* a, const char* b);

}  // namespace engine::model
