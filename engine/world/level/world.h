// World module: one static level at a time, read from a .pk3 archive (a ZIP
// file) holding a level in the "IBSP" format (versions 46 and 47) with its
// .shader scripts and textures. Loading a level mounts every .pk3 of the
// archive's folder (and the folders below it), whose shaders and textures
// the level's faces then find. The level is drawn in every camera pass from
// the viewer camera's position; 24 collision slots keep cameras and 3D
// objects out of its walls, swept each frame from where they stood in the
// last frame to where the program moved them.
//
// Units and axes: one level unit is 0.029 engine units, and the level's
// axes are exchanged to the engine's: a point (x, y, z) of the level file (z
// up) stands at (0.029 x, 0.029 z, 0.029 y) in the engine (y up). A room 800
// level units across is 23.2 engine units across.
//
// A collision slot starts where its camera or object stands when it is
// bound: place the camera first and bind it after, or the first frame
// sweeps it from where it stood to where it was placed (and stops it at the
// walls in between).
//
// Only .pk3 levels load: any other archive (or a level that no archive
// holds, or that fails any of the loader's checks) is refused with 7151.
// A damaged level releases the level loaded before it; a level that is not
// found leaves it drawn and collided, but the slot commands other than the
// two sphere bindings do nothing until a level loads again. Slot numbers
// run 1..24; any other gives 7154.
#pragma once

#include <cstdint>

namespace engine::world {

/// \addtogroup levels
/// One level at a time, from a .pk3 archive (a ZIP file) holding an "IBSP"
/// level (versions 46 and 47) with its shader scripts and textures; loading
/// mounts every .pk3 of the archive's folder and the folders below it. One
/// level unit is 0.029 world units and the level's z-up axes are turned to
/// the engine's y up: a level point (x, y, z) stands at (0.029 x, 0.029 z,
/// 0.029 y). The level is drawn in every camera pass before terrain and
/// objects; it does not turn camera 0's backdrop on (CameraBackdropOn(0)).
/// Collision slots 1..24 (else BSPCollisionSlotIllegal, 7154) keep a
/// camera or object out of the walls, swept each frame from where it stood
/// after the last frame to where the program moved it; besides the two
/// sphere bindings, the slot commands do nothing until a level has loaded
/// and after a load that leaves no level.
/// @{

/// Loads the level member whose name ends with level (ASCII case ignored)
/// from the archive (looked for in the media folder first), replacing the
/// level before. Records BSPLevelNotLoaded (7151) when the archive is no
/// .pk3, does not hold the level or the level fails the loader's checks: a
/// level not found leaves the one before drawn and collided, and the slot
/// commands and SetBSPCamera go on acting on it; a damaged level releases
/// the one before, and they do nothing until a level loads.
void LoadBSP(const char* archive, const char* level);
/// Mounts the archive's folder as LoadBSP does and loads the archive's
/// first member as the level, replacing the level before. Records
/// BSPLevelNotLoaded (7151) when the archive is missing or no .pk3, or its
/// first member is no level (an archive of textures only), and then leaves
/// the level before drawn; a damaged level releases the one before. The
/// slot commands follow as after LoadBSP.
void LoadBSPArchive(const char* archive);
/// Frees the level with its shaders and textures; the slots stay bound, and
/// collide again with the next level.
void ReleaseBSP();
/// The camera whose position decides which faces of the level are drawn (0
/// at start); ignored while no level is loaded (before the first, and after
/// a load that leaves none).
void SetBSPCamera(int32_t camera);

/// Binds the slot to a camera or a 3D object with a collision sphere of the
/// radius in world units: response 0 slides along what it meets, 1 goes
/// back to where it stood; another response moves nothing and only records
/// the hit. Binding clears the slot's hit. The slot starts where the camera or object
/// stands now: place it first, then bind. These two bind whether or not a
/// level is loaded.
/// @{
void SetBSPCameraCollision(int32_t slot, int32_t camera, float radius, int32_t response);
void SetBSPObjectCollision(int32_t slot, int32_t object, float radius, int32_t response);
/// @}
/// Binds the slot as SetBSPCameraCollision or SetBSPObjectCollision do with
/// an ellipsoid of three radii along x, y and z (the response as it was);
/// only while a level is loaded.
/// @{
void SetBSPCameraCollisionRadius(int32_t slot, int32_t camera, float x, float y, float z);
void SetBSPObjectCollisionRadius(int32_t slot, int32_t object, float x, float y, float z);
/// @}
/// Stores the slot's threshold (0.003 at start); the sweep's smallest move
/// is fixed, so it changes nothing.
void SetBSPCollisionThreshold(int32_t slot, float value);
/// Puts the slot's sphere offset below the camera's or object's position
/// (for an eye above the feet), in world units.
void SetBSPCollisionHeight(int32_t slot, float offset);
/// Unbinds the slot.
void SetBSPCollisionOff(int32_t slot);
/// Resolves the slot now, as the frame does before it draws.
void ProcessBSPCollision(int32_t slot);
/// 1 when the slot met the level since the last time this was asked, else
/// 0.
int32_t BSPCollisionHit(int32_t slot);
/// The last resolve's correction on one axis (corrected position minus
/// where the program put it).
/// @{
float BSPCollisionX(int32_t slot);
float BSPCollisionY(int32_t slot);
float BSPCollisionZ(int32_t slot);
/// @}

/// The two operations of an external level library; none is provided, so
/// they do nothing.
/// @{
void RunBSPLevelHookA();
void RunBSPLevelHookB();
/// @}

/// @}

}  // namespace engine::world
