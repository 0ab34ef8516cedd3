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

/// \addtogroup objects_matrices
/// Object numbers record ObjectNumberIllegal (7006) or ObjectNotExist
/// (7008), limbs LimbNumberIllegal (7021) or LimbNotExist (7023); a failed
/// check changes nothing, and instances are refused (silently) unless a
/// command says otherwise.
/// @{

/// Glues the object to the target object's limb so that it follows it each
/// frame: mode 0 follows the limb's whole world matrix (the object's own
/// position and angles then count from the limb), mode 1 its position
/// only, mode 2 as 0 with the object's own position set to (0, 0, 0) so it
/// sits exactly on the limb; any other mode as 0. Mode 1 is kept as a
/// negative limb number, so with limb 0 it acts as mode 0.
void GlueObjectToLimbMode(int32_t object, int32_t target, int32_t limb, int32_t mode);
/// GlueObjectToLimbMode with mode 0.
void GlueObjectToLimb(int32_t object, int32_t target, int32_t limb);
/// Ends the glue, leaving the object where the limb holds it now. An object
/// that is not glued, or whose target is gone, stays as it is.
void UnglueObject(int32_t object);
/// Makes the object's present orientation its base: its angles return to 0
/// while it looks as before (for a model that was built facing the wrong
/// way).
void FixObjectPivot(int32_t object);
/// Gives the object the source object's orientation (angles, free flight,
/// rotation order, matrices and axes).
void CopyObjectOrientation(int32_t object, int32_t source);
/// Turns the object as the source's limb is turned within the source (its
/// turn from the source's root; the source's own rotation does not count):
/// the object goes into free flight with that turn, its angles and axes
/// left as they were.
void CopyObjectOrientation(int32_t object, int32_t source, int32_t limb);
// The body of both (no public form of its own): limb -1 copies the object's
// orientation; with copyPivot 1 the pivot too.
void CopyObjectOrientationWithPivot(int32_t object, int32_t source, int32_t limb, int32_t copyPivot);
/// Turns the object as the current camera is turned (for sprites of
/// geometry that always face the viewer). Takes instances.
void SetObjectToCameraOrientation(int32_t object);

/// Fixes the object's world matrix at this value: position, rotation and
/// scale no longer rebuild it.
void SetObjectWorldMatrix(int32_t object, const model::Matrix& matrix);
/// Brings the world matrix up to date and gives the object's transform
/// block in *out (position first, then angles, scale, axes and matrices);
/// null when the number fails its check.
void GetObjectWorldMatrixPointer(int32_t object, model::ObjectTransformData** out);
/// Writes the limb's world matrix to *out; the identity when the object or
/// limb fails its check.
void GetLimbWorldMatrix(int32_t object, int32_t limb, model::Matrix* out);
/// Works out the object's bounds (boxes, centre and radii) again from its
/// meshes, after their vertices were changed.
void CalculateObjectBoundsCommand(int32_t object);
/// The record of an object or instance (for the engine's own modules and
/// plug-ins); null, with the check's error, when there is none.
model::ObjectData* GetObjectDataChecked(int32_t object);

/// Writes the current camera's right vector (a unit vector) to *out; (0, 0,
/// 0) without a camera. A null pointer is ignored.
void CameraRightVector(model::Vector3* out);
/// Writes the current camera's position to *out.
void CameraPositionVector(model::Vector3* out);
/// Writes the current camera's up vector to *out.
void CameraUpVector(model::Vector3* out);
/// Writes the current camera's look vector to *out.
void CameraLookVector(model::Vector3* out);
/// Writes the current camera's view matrix to *out.
void CameraViewMatrix(model::Matrix* out);

/// Freezes the object: it is neither animated nor drawn and takes no part
/// in collision (an instance: its source). A missing object is ignored.
void SetObjectUpdateOff(int32_t object);
/// Lets a frozen object be animated, drawn and collided again.
void SetObjectUpdateOn(int32_t object);
/// How objects made after this are held for drawing: 0 own vertex buffers,
/// sorted by first texture; 1 shared buffers, sorted; 2 own buffers,
/// unsorted; 3 shared, unsorted; other values change nothing.
void SetObjectBufferMode(int32_t mode);
/// Sets the mipmap bias of one mesh (by its index in the object's mesh
/// list, -1 every mesh): negative values sharpen textures, positive blur
/// them. An index outside the list changes nothing.
void SetObjectMeshMipBias(int32_t object, int32_t mesh, float bias);
/// SetObjectMeshMipBias for every mesh of the object.
void SetObjectMipBias(int32_t object, float bias);

// The quad draws camera 0's target image over the screen; it exists only
// while camera 0 renders into an image. False (and no quad) otherwise.
bool EnsureScreenQuad();
/// Puts the image on a texture stage (0..15, and -1 is stage 0; another
/// records TextureStageIllegal, 7004) of the full-screen quad; the quad
/// exists only while camera 0 draws into an image (SetCameraToImage): it then
/// shows that image over the screen at each Sync, for post-processing.
/// Otherwise nothing happens.
void TextureScreen(int32_t stage, int32_t image);
/// Draws the full-screen quad through the numbered effect (0 or below:
/// ignored); only while camera 0 draws into an image.
void SetScreenEffect(int32_t effect);
/// Mode 1 draws the full-screen quad now and gives 1; any other mode gives
/// 1 when a quad exists, else 0.
int32_t DrawScreenQuad(int32_t mode);
// The frame's screen-quad hook behind DrawScreenQuad.
int32_t ScreenQuadStep(int32_t mode);

/// @}

/// \addtogroup objects_universe
/// The universe is the static world built from objects' meshes into areas,
/// nodes and portals, for drawing only what can be seen and for colliding
/// with it. A universe whose box reaches 3000 units each way from the
/// origin is there from start (and after a device reset); its commands do
/// nothing (or give 0) while there is none. Object numbers are checked as
/// the other object commands do (instances refused unless said).
/// @{

/// Copies the object's visible limbs into the universe in world space: shape
/// kind 0 collides with the mesh itself, 1 with its bounds box, 2 with a
/// blocky copy; hitValue is what rays and slides report on hitting it;
/// shadowMode 1 casts shadows with the blocky copy, 2 with the mesh;
/// wallMode 2 is a solid wall, 1 a wall as much as the mesh covers its box.
/// A number outside 1..22,000,000 records ObjectNumberIllegal (7006), a
/// missing object ObjectNotExist (7008), and adds nothing; an instance adds
/// its source's limbs where the instance stands. A limb that lies outside
/// the universe's box is not added, nor are the limbs after it.
void AddObjectToUniverseCommand(int32_t object, int32_t shapeKind, int32_t hitValue, int32_t shadowMode,
                                int32_t wallMode);
/// AddObjectToUniverseCommand for one limb (the object checked as there; a
/// limb the object lacks adds nothing and records nothing).
void AddLimbToUniverseCommand(int32_t object, int32_t limb, int32_t shapeKind, int32_t hitValue, int32_t shadowMode,
                              int32_t wallMode);
/// Does nothing (kept for programs that call it).
void UniverseNoOperationCommand(int32_t value);
/// Makes the object a dynamic object of the universe: hidden while the
/// walk through the portals does not reach its node. Takes instances.
void AddDynamicObjectCommand(int32_t object);
/// Takes the object out of the universe's dynamic objects.
void RemoveDynamicObjectCommand(int32_t object);
/// Sets or clears the universe's spare flag.
/// @{
void SetUniverseSpareFlagOn();
void SetUniverseSpareFlagOff();
/// @}
/// Shows the universe's debug display (node and portal boxes, the last ray)
/// and draws it in wireframe.
void SetUniverseDebugOn();
/// Ends the universe's debug display.
void SetUniverseDebugOff();
/// Builds the areas, nodes and portals from the meshes added; 1, or 0
/// without a universe.
int32_t BuildUniverseCommand();
/// Prepares the universe's decals from an image holding across x down
/// frames (each at least 1). Only the first call sets the frames; later
/// ones change the image alone.
void MakeUniverseDecalsCommand(int32_t image, int32_t across, int32_t down);
/// Lays a decal of the size (world units) and frame (0 the first, counted
/// along the rows of the decal image; others are clamped to the frames
/// there are) where the last universe ray hit. Nothing before
/// MakeUniverseDecalsCommand, without a hit, or where a corner of the decal
/// would leave the mesh hit.
void AddUniverseDecalCommand(float size, int32_t frame);
/// Places one of the universe's own shadow lights (1..256) at (x,
/// y, z) with the range in world units; its shadow volumes are built from
/// the universe's shadow casters the first time.
void SetUniverseShadowLightCommand(int32_t light, float x, float y, float z, float range);
/// Replaces the universe by the one of the model file and its ".zwl" file,
/// loading its textures at 1 / imageDivisor of their size; a missing,
/// damaged or truncated file leaves the universe as it was, recording
/// ObjectLoadFailed (7018) or the model file's own error.
void LoadUniverseCommand(const char* fileName, int32_t imageDivisor);
/// Writes the universe to the model file and its ".zwl" file, both put in
/// place together or neither (a save killed between them is finished by the
/// next load or save of the name); neither is written over (FileExists,
/// 106), a bad name records ObjectLoadFailed (7018), and files that cannot
/// be made or filled UniverseNotSaved (104).
void SaveUniverseCommand(const char* fileName);
/// Appends the universe's meshes to *list (for the engine's other modules).
void CollectUniverseMeshesCommand(std::vector<model::MeshData*>* list);
/// Casts a ray through the universe from (x1, y1, z1) to (x2, y2, z2): 0
/// without a hit within the segment, else the distance (at least 1); the
/// hit's details go to the ray results (CollisionHitMesh).
int32_t UniverseRayCastCommand(float x1, float y1, float z1, float x2, float y2, float z2);
/// Slides an ellipsoid of radii (10, 30 x heightFactor, 10) through the
/// universe from the first point towards the second, along the walls and
/// floors it meets anywhere between them (the triangles of the box the
/// ellipsoid sweeps from start to goal, each once). With a contact the
/// outcome goes to CollisionResultX..Z (the movement, final position less
/// start), CollisionOnFloor, CollisionHitMesh and CollisionGatheredCount.
/// A slide that meets nothing reports no contact, and its body may go the
/// whole way to the goal: with no triangle in its box the results are
/// cleared (movement 0, gathered count 0), and with triangles near but none
/// touched they stay as the slide before left them. A movement of 0 does
/// not mean blocked. 1, or 0 without a universe.
int32_t UniverseSlideCommand(float x1, float y1, float z1, float x2, float y2, float z2, float heightFactor);

/// Combines every mesh of object1, placed in the world, with every visible
/// mesh of object2 in turn: type 1 union, 2 difference, 3 clip, 4 box cut.
/// object1's meshes take the result; object2 keeps its shape.
void PerformObjectCSG(int32_t object1, int32_t object2, int32_t type);
/// PerformObjectCSG type 1: object1 gains object2's volume.
void PerformObjectCSGUnion(int32_t object1, int32_t object2);
/// PerformObjectCSG type 2: object2's volume is cut out of object1.
void PerformObjectCSGDifference(int32_t object1, int32_t object2);
/// PerformObjectCSG type 3: object1 is clipped by object2.
void PerformObjectCSGClip(int32_t object1, int32_t object2);
/// PerformObjectCSG type 4: object1 is cut by object2's box.
void PerformObjectCSGBoxCut(int32_t object1, int32_t object2);

/// Marks every mesh of the object to be lit by the next BuildLightMapsCommand.
void LightMapObjectCommand(int32_t object);
/// Marks one limb's mesh to be lit by the next BuildLightMapsCommand.
void LightMapLimbCommand(int32_t object, int32_t limb);
/// Marks every mesh of the universe to be lit by the next build.
void LightMapUniverseCommand();
/// Adds a point light at (x, y, z) reaching radius world units, for the
/// next builds; flag 1 lets it cast shadows. Red, green and blue are in
/// 0..255 a channel (255 is full; 1, 1, 1 is all but black), and brightness
/// is a percentage that scales them (100 gives the colour as given, 50
/// half). A texel takes the colour times (1 - distance / radius) times
/// (1 + the cosine of the light's angle to the face), so up to twice the
/// colour straight in front and close; the lights of a texel add up, and
/// each channel is capped at 255. The light reaches a face when its radius
/// reaches the face's nearest point.
void LightMapLightCommand(float x, float y, float z, float radius, float red, float green, float blue,
                          float brightness, int32_t flag);
/// Removes the lightmapper's lights.
void ClearLightMapLightsCommand();
/// Lights the marked meshes into lightmap pages of 512 x 512 pixels, each
/// triangle a block of size x size pixels (kept in 4..128), saved in the
/// folder as "<n>.dds" (an empty folder saves none), all pages of the build
/// together or none. Quality is a colour step in 0..255: 0 adds each light
/// as it falls, a step above 0 cuts each light's share of a channel down to
/// a whole multiple of it (32 gives 0, 32, 64 ...), so surfaces lit alike
/// share blocks. A universe saved after the build keeps the pages' names
/// relative to its own file when they lie in its folder or below, so that
/// it draws as built when loaded from anywhere. 1 when built, 0 when a page
/// could not be written (every old page then stays as it was) or there is
/// no lightmapper.
int32_t BuildLightMapsCommand(int32_t size, int32_t quality, const char* folder);

/// Lets the object take part in collision again (on at start).
void SetObjectCollisionOnCommand(int32_t object);
/// Takes the object out of collision, ending its automatic collision too.
void SetObjectCollisionOffCommand(int32_t object);
/// Ends the object's own collision box (MakeObjectCollisionBoxCommand); its
/// bounds stay as they were set.
void DeleteObjectCollisionBoxCommand(int32_t object);
/// The object collides as a sphere of its collision radius.
void SetObjectCollisionToSpheresCommand(int32_t object);
/// The object collides as its bounds box (the default of most primitives).
void SetObjectCollisionToBoxesCommand(int32_t object);
/// The object collides by its triangles (slowest, exact).
void SetObjectCollisionToPolygonsCommand(int32_t object);
/// Gives the object its own collision box from (minX, minY, minZ) to (maxX,
/// maxY, maxZ) in its own space; rotated 1 makes the box turn with the
/// object (then no push-out is computed against it), 0 keeps it
/// axis-aligned.
void MakeObjectCollisionBoxCommand(int32_t object, float minX, float minY, float minZ, float maxX, float maxY,
                                   float maxZ, int32_t rotated);
/// Sets the object's collision radius (what ObjectSize gives) to radius,
/// whatever its value. A radius above 0 also makes the object's bounds the
/// cube of that radius around its origin; 0 or less leaves the bounds as
/// they were and makes the object never culled from view.
void SetObjectRadiusCommand(int32_t object, float radius);
/// Turns on automatic collision for the object: before each frame, if it
/// moved into another collision object, response 0 pushes it back out, 1 or
/// more returns it to where it stood after the last frame. A radius above 0
/// makes its bounds the cube of that radius. Gives response + 1 (the
/// response kept); 0 when the number fails. A response of -1 or below turns
/// automatic collision off.
int32_t SetAutomaticObjectCollisionCommand(int32_t object, float radius, int32_t response);
/// Turns on automatic collision for a camera (one at a time): it gets a
/// collision box of radius across x and z and 3.3 times that in y, pushed
/// out or returned as SetAutomaticObjectCollisionCommand's response says.
/// Records CameraNumberIllegal (7201) or CameraNotExist (7203).
void SetAutomaticCameraCollisionCommand(int32_t camera, float radius, int32_t response);
/// Adds a static collision box (a wall that is no object) from (minX, minY,
/// minZ) to (maxX, maxY, maxZ) in the world; gives 1. The corners are taken
/// as given (a minimum above its maximum makes a box nothing enters). No
/// command removes one: the boxes stay until a universe is loaded
/// (LoadUniverseCommand), which clears them all.
int32_t AddStaticCollisionBoxCommand(float minX, float minY, float minZ, float maxX, float maxY, float maxZ);
/// The distance from (x1, y1, z1) to the object's nearest triangle crossed
/// by the segment to (x2, y2, z2), 0.0 when it misses or the segment ends
/// before it. Takes instances.
float IntersectObjectChecked(int32_t object, float x1, float y1, float z1, float x2, float y2, float z2);
// The same for a record the caller has checked (the picking commands).
float IntersectObjectSegment(model::ObjectData* object, float x1, float y1, float z1, float x2, float y2, float z2);

/// @}

}  // namespace engine::objects
