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

// ---- Picking ------------------------------------------------------------------------------
// The nearest visible object numbered first..last under screen point (x, y),
// 0 when none (the pick result then keeps its previous values). Mode 1 casts
// the ray as screen-locked objects are drawn: from the origin, without the
// camera's view.
int32_t PickObject(int32_t x, int32_t y, int32_t first, int32_t last, int32_t mode);
int32_t PickObjectNormal(int32_t x, int32_t y, int32_t first, int32_t last);  // mode 0
// The point at distance along the ray under (x, y) becomes the pick result,
// with no object.
void PickScreen(int32_t x, int32_t y, float distance);
// The last pick: the distance from the camera and the hit point relative to
// the camera.
float PickDistance();
float PickVectorX();
float PickVectorY();
float PickVectorZ();

// ---- Objects -----------------------------------------------------------------------------
// 1 for an object or an instance; 7006 outside 1..22,000,000; 0 without an
// error for a free number.
int32_t ObjectExist(int32_t object);
int32_t ObjectVisible(int32_t object);  // instances allowed
// The collision radius; scaled = 1 multiplies it by the mean scale factor.
float ObjectSize(int32_t object, int32_t scaled = 0);
// The extent of the bounds along one axis (through the pivot when the
// object has one); scaled = 1 multiplies it by the scale on that axis.
float ObjectSizeX(int32_t object, int32_t scaled = 0);
float ObjectSizeY(int32_t object, int32_t scaled = 0);
float ObjectSizeZ(int32_t object, int32_t scaled = 0);
// Where the object appears through the current camera's view, in pixels of
// the display, and whether any of its bounding sphere is in view.
int32_t ObjectScreenX(int32_t object);
int32_t ObjectScreenY(int32_t object);
int32_t ObjectInScreen(int32_t object);
int32_t ObjectLimbCount(int32_t object);

// ---- Limbs ---------------------------------------------------------------------------------
// 1 when the limb is below the object's (or its instance source's) limb
// count; 7021 for a limb above 22,000,000 or negative.
int32_t LimbExist(int32_t object, int32_t limb);
// 1 when the limb passes the limb check (its errors are reported).
int32_t LimbCheck(int32_t object, int32_t limb);
float LimbOffsetX(int32_t object, int32_t limb);
float LimbOffsetY(int32_t object, int32_t limb);
float LimbOffsetZ(int32_t object, int32_t limb);
float LimbAngleX(int32_t object, int32_t limb);  // degrees
float LimbAngleY(int32_t object, int32_t limb);
float LimbAngleZ(int32_t object, int32_t limb);
// World position (instances allowed: the source's limb placed by the
// instance).
float LimbPositionX(int32_t object, int32_t limb);
float LimbPositionY(int32_t object, int32_t limb);
float LimbPositionZ(int32_t object, int32_t limb);
float LimbDirectionX(int32_t object, int32_t limb);  // world angles, degrees
float LimbDirectionY(int32_t object, int32_t limb);
float LimbDirectionZ(int32_t object, int32_t limb);
float LimbScaleX(int32_t object, int32_t limb);  // percent
float LimbScaleY(int32_t object, int32_t limb);
float LimbScaleZ(int32_t object, int32_t limb);
// The image number of a texture stage of the limb's main mesh; 0 without.
int32_t LimbTextureStage(int32_t object, int32_t limb, int32_t stage);
int32_t LimbTexture(int32_t object, int32_t limb);  // stage 0
// Texts handed out through the engine's string allocator; previous (the
// caller's last string, or null) is freed first.
char* LimbTextureName(char* previous, int32_t object, int32_t limb, int32_t stage);
char* LimbTextureName(char* previous, int32_t object, int32_t limb);  // stage 0
char* LimbTextureName(int32_t object, int32_t limb);                  // stage 0, nothing freed
char* LimbName(char* previous, int32_t object, int32_t limb);
char* LimbName(int32_t object, int32_t limb);
// For an instance its own limb byte; for an object the main mesh's visible
// byte.
int32_t LimbVisible(int32_t object, int32_t limb);

// ---- Collision queries ---------------------------------------------------------------------
float ObjectBoundsRadiusCommand(int32_t object);
float CollisionCentreOffsetXCommand(int32_t object);  // instances allowed
float CollisionCentreOffsetYCommand(int32_t object);
float CollisionCentreOffsetZCommand(int32_t object);
// 1 when the box moved from the old to the new extent overlaps a static
// collision box.
int32_t StaticBoxCollisionCommand(float oldMinX, float oldMinY, float oldMinZ, float oldMaxX, float oldMaxY,
                                  float oldMaxZ, float minX, float minY, float minZ, float maxX, float maxY,
                                  float maxZ);
// 1 when a probe of the radius walked along the line in steps enters a
// static collision box.
int32_t StaticLineCollisionCommand(float x1, float y1, float z1, float x2, float y2, float z2, float radius,
                                   float step);
float StaticLineHitXCommand();
float StaticLineHitYCommand();
float StaticLineHitZCommand();
float CollisionPushXCommand();
float CollisionPushYCommand();
float CollisionPushZCommand();
float CollisionResultXCommand();
float CollisionResultYCommand();
float CollisionResultZCommand();

}  // namespace engine::objects
