// The basic 3D object module's entries for the core and the other modules: its
// protocol (construct, the error and core records, destroy, device refresh),
// the render hooks, the image module's texture release, and the operations
// the module's command files share (number checks, the object and mesh
// tables, angle helpers, the object manager). The commands are in the
// module's command headers.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"
#include "engine/model/object_data.h"
#include "engine/model/object_manager.h"
#include "engine/scene/objects.h"

namespace engine::universe {
struct CUniverse;
}

namespace engine::objects {

using model::Matrix;
using model::Vector3;

// ---- Protocol ------------------------------------------------------------------
void Constructor(LibraryHandle setup, LibraryHandle image, LibraryHandle a, LibraryHandle b);

void Destructor();

void SetErrorHandler(ErrorHandlerData* record);

void PassCoreData(CoreData* core);

void RefreshD3D(int32_t mode);

// Constructor and device-reset set-up: device, capabilities, fog and light 0
// defaults, a fresh universe.
void SetupObjects(LibraryHandle setup, LibraryHandle image, LibraryHandle a, LibraryHandle b);

// Hand-over of the core record (also after a device reset): stencil counters,
// an empty object table of the current size, a fresh object manager.
void BindObjectsToCoreData(CoreData* core, const char* where = __builtin_FUNCTION());

// Destructor and device loss: every object, the universe and (unless the
// window was just activated) the numbered meshes.
void FreeAllObjects();

// ---- Render hooks ----------------------------------------------------------------
void DrawObjectsMainPass();

void PrepareObjectsForCamera();

void DrawObjectsPass3();

void DrawObjectsPass4();

void BeginStencilPass();

void EndStencilPass();

void StoreCollisionPositions();

void ApplyAutomaticCollision();

int32_t DrawScreenQuad(int32_t mode);

// Copies the device's capabilities for the capability commands (at set-up
// and after a device reset), and keeps the core record whose frame counters
// the statistics read.
void CopyDeviceCaps(CoreData* core);

// 1 when the device can use at least one user clip plane.
int32_t ClipPlanesAvailable();

// Removes the texture from every texture stage of every object's meshes.
void ClearObjectsOfTextureRef(platform::gfx::BaseTexture* texture);
// Called as an image's texture is made anew in place: the objects that drew
// with from draw with to.
void MoveObjectsTextureRef(const platform::gfx::Texture* from, platform::gfx::Texture* to);

// ---- Number checks ---------------------------------------------------------------
// Each reports its error, naming the command that asked (where), and returns
// false when the number fails.
// 7006 outside 1..22,000,000; 7008 ("Object Number Not Found: n") when no
// object is there; an instance with allowInstance false fails silently.
bool CheckObjectNumber(int32_t n, bool allowInstance, const char* where = __builtin_FUNCTION());
// True exactly when an object (or instance) is under the number; no error.
bool ObjectLoaded(int32_t n);
// 7006 outside the range; 7007 when an object with a frame tree is there (an
// empty slot or an instance counts as free).
bool CheckObjectNumberFree(int32_t n, const char* where = __builtin_FUNCTION());
// 7006 / 7008 as above; 7021 limb outside 0..22,000,000; 7023 when the limb
// is not there (for an instance: not below its source's limb count).
bool CheckLimbNumber(int32_t object, int32_t limb, bool allowInstance, const char* where = __builtin_FUNCTION());
// 7001 outside 1..22,000,000; 7003 no mesh under the number.
bool CheckMeshNumber(int32_t n, const char* where = __builtin_FUNCTION());
// 7001 outside the range; otherwise deletes the mesh under the number.
bool ClearMeshNumber(int32_t n, const char* where = __builtin_FUNCTION());
// 7721 outside 1..65535; 7722 no effect under the number.
// 7004 for a texture stage below lowest (0, or -1 where -1 names stage 0) or
// past the last a mesh can have.
bool CheckTextureStage(int32_t stage, int32_t lowest, const char* where = __builtin_FUNCTION());
bool CheckEffectNumber(int32_t n, const char* where = __builtin_FUNCTION());
// 7721 outside 1..65535; 7723 an effect is under the number.
bool CheckEffectNumberFree(int32_t n, const char* where = __builtin_FUNCTION());
// A mesh that names an effect file (loaded models, the static world) takes
// the effect already loaded from that file under an effect number, shared,
// or a new one of its own.
void ApplyMeshEffectFile(model::MeshData* mesh, int32_t flag);
// Effects under numbers belong to the device they were compiled on: device
// loss lets go of them (the numbers stay), the new device loads them again.
void ReleaseEffectNumbers();
void RemakeEffectNumbers();
// The module's stop: every effect number goes, with its effect.
void DeleteEffectNumbers();

// ---- Tables ------------------------------------------------------------------------
// Grows the object table (and the in-use list with it) so that n fits: by 50
// slots, or to n + 5 when that is not enough. Nothing changes when memory
// runs out.
void GrowObjectArray(int32_t n);
// Grows the mesh table to n + 5 slots when n does not fit.
void GrowMeshArray(int32_t n);
void AddObjectToInUseList(int32_t n);
void RemoveObjectFromInUseList(int32_t n);
// A new object with one root frame named rootName holding one empty mesh,
// under a free number.
bool CreateObjectNumber(int32_t n, const char* rootName, const char* where = __builtin_FUNCTION());
// Sets up the object just built under n (lists, bounds, bones, transform,
// collision, camera placement); size -1 places the camera by the object's
// collision radius. False when it could not be finished.
bool FinishNewObject(int32_t n, float size, const char* where = __builtin_FUNCTION());
// Removes the object under n (and first every instance of it). False when
// there is none.
bool RemoveObjectNumber(int32_t n);
// The object under n, or null: 7006 / 7008 for a bad number, null without an
// error for an instance.
model::ObjectData* GetObjectData(int32_t n, const char* where = __builtin_FUNCTION());
// The object or instance under n, or null; no error.
model::ObjectData* FindObject(int32_t n);
// The mesh under mesh number n, or null; no error.
model::MeshData* FindMesh(int32_t n);
// Stores the mesh under n (growing the table), deleting any mesh there.
void StoreMesh(int32_t n, model::MeshData* mesh, const char* where = __builtin_FUNCTION());

// The memory-block exchange of numbered meshes. Mode 1 hands out a new array
// of the mesh's vertices as a plain triangle list (count x size bytes); any
// other mode frees an array handed out before.
void GetMeshDataForBlock(int32_t mesh, uint32_t* fvf, int32_t* vertexSize, int32_t* vertexCount, uint8_t** vertices,
                         int32_t* byteSize, int32_t mode);
// A triangle-list mesh from the vertices, stored under the number (a mesh
// there is deleted first); false when it cannot be made.
bool MakeMeshFromBlock(int32_t mesh, uint32_t fvf, int32_t vertexSize, const uint8_t* vertices, int32_t vertexCount);

// Replaces the static world with one whose root box has the half-sizes.
void MakeUniverse(float x, float y, float z);
void DeleteUniverse();
// The static world the objects hold, or null (the lightmapper lights it).
universe::CUniverse* CurrentUniverse();
// The main draw hook's universe part for the camera being drawn: its portal
// walk and drawing (before the objects, whose visibility it decides), and
// its shadow volumes (after them, on the first pass with shadows on).
void DrawUniverseForCamera();
void DrawUniverseShadowsForCamera();
// The statistics the universe keeps (3, 4, 6..9); 0 without a universe.
int32_t UniverseStatistic(int32_t which);

// The one object manager.
model::ObjectManager& Manager();

// ---- Shared helpers ------------------------------------------------------------------
// Degrees brought into [0, 360); 0 after 100 steps without success.
float WrapAngle(float degrees);
// The angles (degrees, z angle 0) that turn a view at from towards to.
Vector3 GetPointAtAngles(const Vector3& from, const Vector3& to);
// Euler angles in degrees of a rotation matrix.
Vector3 MatrixToEulerAngles(const Matrix& rotation);
// Look, up and right from the free-flight matrix or the Euler angles.
void UpdateObjectDirections(model::ObjectData* object);
// Switches free flight on (taking the rotation of the Euler angles) or off;
// while on, the Euler angles are read back from the free-flight matrix.
void EnsureObjectFreeFlight(model::ObjectData* object, uint8_t on);
// The transparency-class and mode-5 bytes from a transparency mode.
void SetObjectTransparencyClass(model::ObjectData* object, int32_t mode);
// The special-pass byte: ghost, transparency class, overlay or screen lock.
void UpdateObjectSpecialPassFlag(model::ObjectData* object);
// A cube texture whose six faces are copied from six images (edge = the
// first image's width); null when it cannot be made.
platform::gfx::CubeTexture* MakeCubeTextureFromImages(int32_t image0, int32_t image1, int32_t image2, int32_t image3,
                                                      int32_t image4, int32_t image5);
// Called by the world and particle modules after they change a record.
void ObjectChangedHook(void* record);

// The lightmapper the lightmap commands forward to, set by the module list
// from the static-world floor; an entry left null makes its command do
// nothing.
struct LightMapperEntries {
  void (*addObject)(model::ObjectData* object) = nullptr;
  void (*addLimb)(model::ObjectData* object, int32_t limb) = nullptr;
  void (*addUniverse)() = nullptr;
  void (*addLight)(float x, float y, float z, float radius, float red, float green, float blue, float brightness,
                   bool shadow) = nullptr;
  void (*clearLights)() = nullptr;
  bool (*build)(int32_t size, int32_t quality, const char* folder) = nullptr;
  // The lightmapper keeps the meshes it was given until it builds: each mesh
  // is taken off its list as it is destroyed, whatever destroys it (the
  // object library's mesh-going hook).
  void (*forgetMesh)(const model::MeshData* mesh) = nullptr;
};
void BindLightMapper(const LightMapperEntries& entries);

}  // namespace engine::objects
