// Queries of the 3D objects: picking an object (or a point) under a screen
// position through the current camera, existence and visibility, sizes, the
// position on the screen, limb offsets, angles, positions, directions,
// scales, textures and names, and the forwards to the collision queries.
//
// Object and limb getters check their numbers as the object commands do
// (instances are allowed where noted) and return 0 when the check fails.
#pragma once

#include <cstdint>

namespace engine::objects {

/// \addtogroup objects_queries
/// Object and limb queries check their numbers as the object commands do
/// (ObjectNumberIllegal 7006, ObjectNotExist 7008, LimbNumberIllegal 7021,
/// LimbNotExist 7023; instances are allowed where said) and give 0 when
/// the check fails. Screen positions are pixels of the display from its
/// top left; distances are world units, angles degrees.
/// @{

/// The nearest visible object numbered first..last under the screen point
/// (x, y), 0 when none (the pick result then keeps its previous values).
/// Mode 0 (the default) casts the ray as the current camera sees it; mode 1
/// as screen-locked objects are drawn: from the origin, without the
/// camera's view. PickDistance and PickVectorX..Z give where it was hit.
int32_t PickObject(int32_t x, int32_t y, int32_t first, int32_t last, int32_t mode = 0);
/// PickObject in mode 0: the nearest visible object numbered first..last
/// under the screen point (x, y) as the current camera sees it, 0 when none.
int32_t PickObjectNormal(int32_t x, int32_t y, int32_t first, int32_t last);  // mode 0
/// Makes the point at distance along the current camera's ray under the
/// screen point (x, y) the pick result, with no object (for placing things
/// where the mouse points).
void PickScreen(int32_t x, int32_t y, float distance);
/// The distance from the camera of the last pick.
float PickDistance();
/// One part of the last pick's hit point, relative to the camera.
/// @{
float PickVectorX();
float PickVectorY();
float PickVectorZ();
/// @}

/// 1 for an object or an instance, 0 (without an error) for a free number;
/// records ObjectNumberIllegal (7006) outside 1..22,000,000.
int32_t ObjectExist(int32_t object);
/// 1 unless the object is hidden (HideObject). Takes instances.
int32_t ObjectVisible(int32_t object);  // instances allowed
/// The object's collision radius; scaled 1 multiplies it by the mean of its
/// scale factors. Takes instances.
float ObjectSize(int32_t object, int32_t scaled = 0);
/// The object's extent along one axis (through the pivot when it has one);
/// scaled 1 multiplies it by the scale on that axis.
/// @{
float ObjectSizeX(int32_t object, int32_t scaled = 0);
float ObjectSizeY(int32_t object, int32_t scaled = 0);
float ObjectSizeZ(int32_t object, int32_t scaled = 0);
/// @}
/// Where the object's position appears through the current camera, in
/// pixels of the display.
/// @{
int32_t ObjectScreenX(int32_t object);
int32_t ObjectScreenY(int32_t object);
/// @}
/// 1 when any of the object's bounding sphere is in the current camera's
/// view, else 0.
int32_t ObjectInScreen(int32_t object);
/// The number of limbs the object has.
int32_t ObjectLimbCount(int32_t object);

/// 1 when the object has the limb (an instance: its source), else 0;
/// records LimbNumberIllegal (7021) for a limb above 22,000,000 or negative.
int32_t LimbExist(int32_t object, int32_t limb);
/// 1 when the object and limb pass the limb check, else 0 (with the
/// check's errors recorded).
int32_t LimbCheck(int32_t object, int32_t limb);
/// One part of the limb's offset from its parent.
/// @{
float LimbOffsetX(int32_t object, int32_t limb);
float LimbOffsetY(int32_t object, int32_t limb);
float LimbOffsetZ(int32_t object, int32_t limb);
/// @}
/// The limb's angle about one axis relative to its parent, in degrees.
/// @{
float LimbAngleX(int32_t object, int32_t limb);  // degrees
float LimbAngleY(int32_t object, int32_t limb);
float LimbAngleZ(int32_t object, int32_t limb);
/// @}
/// One part of the limb's position in the world. Takes instances (the
/// source's limb placed by the instance).
/// @{
float LimbPositionX(int32_t object, int32_t limb);
float LimbPositionY(int32_t object, int32_t limb);
float LimbPositionZ(int32_t object, int32_t limb);
/// @}
/// The limb's angle about one axis in the world, in degrees.
/// @{
float LimbDirectionX(int32_t object, int32_t limb);  // world angles, degrees
float LimbDirectionY(int32_t object, int32_t limb);
float LimbDirectionZ(int32_t object, int32_t limb);
/// @}
/// The limb's scale on one axis, in percent.
/// @{
float LimbScaleX(int32_t object, int32_t limb);  // percent
float LimbScaleY(int32_t object, int32_t limb);
float LimbScaleZ(int32_t object, int32_t limb);
/// @}
// The image number of a texture stage of the limb's main mesh; 0 without.
int32_t LimbTextureStage(int32_t object, int32_t limb, int32_t stage);
/// The image number on stage 0 of the limb's main mesh; 0 without one.
int32_t LimbTexture(int32_t object, int32_t limb);  // stage 0
/// The file name of the texture on a stage (stage 0 without one) of the
/// limb's mesh (for a mesh of several materials, the texture of material
/// number stage), "" without one: a string from the engine's string
/// allocator; previous (the caller's last string, or null) is freed first.
/// @{
char* LimbTextureName(char* previous, int32_t object, int32_t limb, int32_t stage);
char* LimbTextureName(char* previous, int32_t object, int32_t limb);  // stage 0
char* LimbTextureName(int32_t object, int32_t limb);                  // stage 0, nothing freed
/// @}
/// The limb's name, "" on failure: a string from the engine's string
/// allocator; previous (the caller's last string, or null) is freed first.
/// @{
char* LimbName(char* previous, int32_t object, int32_t limb);
char* LimbName(int32_t object, int32_t limb);
/// @}
/// 1 unless the limb is hidden (HideLimb); 0 for a limb without a mesh.
/// Takes instances: an instance keeps its own visibility per limb, so for
/// it every limb (one without a mesh too) gives 1 until hidden on it.
int32_t LimbVisible(int32_t object, int32_t limb);

/// The object's bounding radius: its collision radius times its largest
/// scale factor.
float ObjectBoundsRadiusCommand(int32_t object);
/// One part of the object's collision centre offset from its position,
/// turned and scaled with it. Takes instances.
/// @{
float CollisionCentreOffsetXCommand(int32_t object);  // instances allowed
float CollisionCentreOffsetYCommand(int32_t object);
float CollisionCentreOffsetZCommand(int32_t object);
/// @}
/// 1 when a box moved from the old to the new extent overlaps (or touches)
/// a static collision box (AddStaticCollisionBoxCommand); the push out of
/// it is then CollisionResultX..Z.
int32_t StaticBoxCollisionCommand(float oldMinX, float oldMinY, float oldMinZ, float oldMaxX, float oldMaxY,
                                  float oldMaxZ, float minX, float minY, float minZ, float maxX, float maxY,
                                  float maxZ);
/// 1 when a probe of the radius walked in steps of step from (x1, y1, z1)
/// towards (x2, y2, z2) enters a static collision box (grown by radius on
/// every side); StaticLineHitX..Z then give the last free point before the
/// nearest box entered (else the start). The walk's length counts only x
/// and z: it is the larger of |x2 - x1| and |z2 - z1| in whole units, cut
/// into steps of step (1 for a step of 0 or less) with y moving in
/// proportion, so a line straight up or down, or shorter than one step,
/// tests nothing and gives 0. A box the first step is already in does not
/// count.
int32_t StaticLineCollisionCommand(float x1, float y1, float z1, float x2, float y2, float z2, float radius,
                                   float step);
/// One part of the last StaticLineCollisionCommand's hit point.
/// @{
float StaticLineHitXCommand();
float StaticLineHitYCommand();
float StaticLineHitZCommand();
/// @}
/// One part of the push-out vector of the last object collision test that
/// found contact: subtracting it from the first object's position moves it
/// back out of the other.
/// @{
float CollisionPushXCommand();
float CollisionPushYCommand();
float CollisionPushZCommand();
/// @}
/// One part of the last collision result: the movement of the last universe
/// slide with a contact (a slide that touches nothing leaves it, or clears
/// it to 0 when its box held no triangle: 0 is not blocked), else the last
/// static box push-out.
/// @{
float CollisionResultXCommand();
float CollisionResultYCommand();
float CollisionResultZCommand();
/// @}

/// @}

}  // namespace engine::objects
