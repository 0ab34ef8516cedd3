// Object matrices and orientation (glue to a limb, pivots, orientation
// copies, world matrices), the current camera's axes, freezing updates, the
// object manager's buffer mode, mipmap bias, the full-screen quad that
// post-processes camera 0's image, and the thin commands that forward to the
// collision settings.
//
// Object numbers are checked first (instances refused unless a command says
// otherwise); a failed check changes nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/model/object_data.h"

namespace engine::objects {

// ---- Glue, pivot and orientation ----------------------------------------------------
// The object follows the target's limb: mode 0 its whole world matrix, mode 1
// its position only, mode 2 as 0 and the object's own position becomes
// (0, 0, 0) (it sits exactly on the limb).
void GlueObjectToLimbMode(int32_t object, int32_t target, int32_t limb, int32_t mode);
void GlueObjectToLimb(int32_t object, int32_t target, int32_t limb);
// Leaves the object where the limb holds it now and ends the glue. An object
// that is not glued, or whose target is gone, changes nothing.
void UnglueObject(int32_t object);
// The present orientation becomes the object's base: its angles return to 0
// while it looks as before.
void FixObjectPivot(int32_t object);
// Copies the source's orientation (angles, free flight, rotation order and
// matrices, axes).
void CopyObjectOrientation(int32_t object, int32_t source);
// Turns the object as the source's limb is turned (free flight).
void CopyObjectOrientation(int32_t object, int32_t source, int32_t limb);
// The body of both (no public form of its own): limb -1 copies the object's
// orientation; with copyPivot 1 the pivot too.
void CopyObjectOrientationWithPivot(int32_t object, int32_t source, int32_t limb, int32_t copyPivot);
// Turns the object (instances too) as the current camera is turned.
void SetObjectToCameraOrientation(int32_t object);

// ---- World matrices --------------------------------------------------------------------
// The world matrix is frozen at this value: position, rotation and scale no
// longer rebuild it.
void SetObjectWorldMatrix(int32_t object, const model::Matrix& matrix);
// Brings the world matrix up to date and gives the object's transform block
// (position first, then angles, scale, axes and matrices); null when the
// number fails its check.
void GetObjectWorldMatrixPointer(int32_t object, model::ObjectTransformData** out);
// The limb's world matrix; the identity when the object or limb fails its
// check.
void GetLimbWorldMatrix(int32_t object, int32_t limb, model::Matrix* out);
void CalculateObjectBoundsCommand(int32_t object);
// The record of an object or instance; null (with the check's error) when
// there is none.
model::ObjectData* GetObjectDataChecked(int32_t object);

// ---- The current camera --------------------------------------------------------------
void CameraRightVector(model::Vector3* out);
void CameraPositionVector(model::Vector3* out);
void CameraUpVector(model::Vector3* out);
void CameraLookVector(model::Vector3* out);
void CameraViewMatrix(model::Matrix* out);

// ---- Object manager settings ------------------------------------------------------------
// While off, the object (and an instance's source) is neither animated nor
// drawn, and takes no part in collision. A missing object is ignored.
void SetObjectUpdateOff(int32_t object);
void SetObjectUpdateOn(int32_t object);
// 0 own buffers, sorted by first texture; 1 shared buffers, sorted; 2 own
// buffers, unsorted; 3 shared, unsorted; other values change nothing. New
// objects take the buffer choice.
void SetObjectBufferMode(int32_t mode);
// Mipmap level-of-detail bias of one mesh of the object's mesh list (-1:
// every mesh); an index outside the list changes nothing.
void SetObjectMeshMipBias(int32_t object, int32_t mesh, float bias);
void SetObjectMipBias(int32_t object, float bias);

// ---- Full-screen quad ------------------------------------------------------------------
// The quad draws camera 0's target image over the screen; it exists only
// while camera 0 renders into an image. False (and no quad) otherwise.
bool EnsureScreenQuad();
void TextureScreen(int32_t stage, int32_t image);
// The quad is drawn through that numbered effect (0 or below: ignored).
void SetScreenEffect(int32_t effect);
// Mode 1 draws the quad and answers 1; any other mode answers whether a
// quad exists. Also the frame's screen-quad hook (the module's entry, which
// runs ScreenQuadStep).
int32_t DrawScreenQuad(int32_t mode);
int32_t ScreenQuadStep(int32_t mode);

// ---- Universe forwards ------------------------------------------------------------------
// Each does nothing (or answers 0) while the module holds no universe.
// Copies the object's visible limbs (or the one limb) into the universe in
// world space: shape kind 0 collides with the mesh itself, 1 with its bounds
// box, 2 with a blocky copy; the hit value is what rays and slides report;
// shadow mode 1 casts with the blocky copy, 2 with the mesh; wall mode 2 is a
// solid wall, 1 a wall as much as the mesh covers its box.
void AddObjectToUniverseCommand(int32_t object, int32_t shapeKind, int32_t hitValue, int32_t shadowMode,
                                int32_t wallMode);
void AddLimbToUniverseCommand(int32_t object, int32_t limb, int32_t shapeKind, int32_t hitValue, int32_t shadowMode,
                              int32_t wallMode);
void UniverseNoOperationCommand(int32_t value);
// A dynamic object is hidden while the portal walk does not reach its node
// (instances allowed).
void AddDynamicObjectCommand(int32_t object);
void RemoveDynamicObjectCommand(int32_t object);
void SetUniverseSpareFlagOn();
void SetUniverseSpareFlagOff();
// The debug display (node and portal boxes, the last ray) and wireframe.
void SetUniverseDebugOn();
void SetUniverseDebugOff();
// Areas, nodes and portals from the meshes added; 1, or 0 without a universe.
int32_t BuildUniverseCommand();
void MakeUniverseDecalsCommand(int32_t image, int32_t across, int32_t down);
// A decal of the size and frame where the last universe ray hit.
void AddUniverseDecalCommand(float size, int32_t frame);
void SetUniverseShadowLightCommand(int32_t light, float x, float y, float z, float range);
// Replaces the universe with the one of the model file and its ".zwl" file;
// a missing, damaged or truncated file leaves the universe as it was (7018,
// or the model file's own error).
void LoadUniverseCommand(const char* fileName, int32_t imageDivisor);
void SaveUniverseCommand(const char* fileName);
void CollectUniverseMeshesCommand(std::vector<model::MeshData*>* list);
// Ray: 0 without a hit within the segment, else the distance (at least 1);
// the hit's details go to the ray results. Slide: moves the (10, 30 x
// height, 10) ellipsoid from the first point toward the second; the slide
// result holds the outcome; 1, or 0 without a universe.
int32_t UniverseRayCastCommand(float x1, float y1, float z1, float x2, float y2, float z2);
int32_t UniverseSlideCommand(float x1, float y1, float z1, float x2, float y2, float z2, float heightFactor);

// ---- CSG forwards ----------------------------------------------------------------------
// Every mesh of object 1, placed by its frame's world matrix, combined with
// every visible mesh of object 2 in turn (type 1 union, 2 difference, 3
// clip, 4 box cut); object 1's meshes take the result, object 2's keep their
// shape. Instances are refused.
void PerformObjectCSG(int32_t object1, int32_t object2, int32_t type);
void PerformObjectCSGUnion(int32_t object1, int32_t object2);
void PerformObjectCSGDifference(int32_t object1, int32_t object2);
void PerformObjectCSGClip(int32_t object1, int32_t object2);
void PerformObjectCSGBoxCut(int32_t object1, int32_t object2);

// ---- Lightmapper forwards ------------------------------------------------------------------
// Every mesh of the object, or one limb's, to be lit by the next build
// (instances refused); every mesh of the static world.
void LightMapObjectCommand(int32_t object);
void LightMapLimbCommand(int32_t object, int32_t limb);
void LightMapUniverseCommand();
// A point light for the next builds; flag 1 lets it cast shadows.
void LightMapLightCommand(float x, float y, float z, float radius, float red, float green, float blue,
                          float brightness, int32_t flag);
void ClearLightMapLightsCommand();
// Lights the named meshes into pages saved in the folder (an empty folder
// saves none); 1 when built, 0 when a page could not be written.
int32_t BuildLightMapsCommand(int32_t size, int32_t quality, const char* folder);

// ---- Collision forwards ------------------------------------------------------------------
void SetObjectCollisionOnCommand(int32_t object);
void SetObjectCollisionOffCommand(int32_t object);
void DeleteObjectCollisionBoxCommand(int32_t object);
void SetObjectCollisionToSpheresCommand(int32_t object);
void SetObjectCollisionToBoxesCommand(int32_t object);
void SetObjectCollisionToPolygonsCommand(int32_t object);
void MakeObjectCollisionBoxCommand(int32_t object, float minX, float minY, float minZ, float maxX, float maxY,
                                   float maxZ, int32_t rotated);
void SetObjectRadiusCommand(int32_t object, float radius);
// The automatic collision's answer (response + 1); 0 when the number fails.
int32_t SetAutomaticObjectCollisionCommand(int32_t object, float radius, int32_t response);
void SetAutomaticCameraCollisionCommand(int32_t camera, float radius, int32_t response);
int32_t AddStaticCollisionBoxCommand(float minX, float minY, float minZ, float maxX, float maxY, float maxZ);
// The distance along the segment to the object's nearest triangle (instances
// too), 0.0 when the segment ends before it or misses.
float IntersectObjectChecked(int32_t object, float x1, float y1, float z1, float x2, float y2, float z2);
// The same for a record the caller has checked (the picking commands).
float IntersectObjectSegment(model::ObjectData* object, float x1, float y1, float z1, float x2, float y2, float z2);

}  // namespace engine::objects
