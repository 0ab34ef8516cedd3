// Sprite module: numbered 2D pictures drawn over every frame in priority
// order as pre-transformed textured quads, each showing an image (or one
// frame of an image cut into a grid), with its position, hot spot, scale or
// size, rotation, mirror and flip, colour and alpha.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace platform::gfx {
struct Device;
struct Texture;
}  // namespace platform::gfx

namespace engine::sprites {

struct SpriteVertex {
  float x, y, z, rhw;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(SpriteVertex) == 28);

struct SpriteData {
  platform::gfx::Device* device = nullptr;
  float x = 0, y = 0;
  int32_t alpha = 255, red = 255, green = 255, blue = 255;
  int32_t offsetX = 0, offsetY = 0;
  int32_t width = 0, height = 0;
  float uExtent = 1.0f, vExtent = 1.0f;
  float scaleX = 1.0f, scaleY = 1.0f;
  uint8_t transparent = 1;
  int32_t sizeWidth = 0, sizeHeight = 0;
  float angle = 0;
  int32_t priority = 0;
  platform::gfx::Texture* texture = nullptr;
  int32_t imageNumber = 0;
  uint8_t visible = 1;
  uint8_t flipped = 0;
  uint8_t mirrored = 0;
  int32_t lastHit = 0;
  uint8_t playing = 0;
  int32_t mode = 0;
  int32_t playFirst = 0, playLast = 0;
  uint32_t playLastTime = 0, playNow = 0;
  int32_t playDelay = 0;
  int32_t frameWidth = 0, frameHeight = 0;
  int32_t frameCount = 0;
  int32_t framesAcross = 0, framesDown = 0;
  int32_t frame = 0, previousFrame = 0;
  SpriteVertex vertices[4] = {};
};

/// \addtogroup sprites
/// Sprite numbers run 1..22,000,000; a command on a number out of range
/// records SpriteNumberIllegal (301), on a missing sprite SpriteNotExist
/// (302), and queries then give -1 (0 for the yes/no ones). Positions are
/// screen pixels, x right and y down, of the sprite's hot spot (its offset
/// from the top-left corner); angles are degrees clockwise, 0 pointing up;
/// scales are percent, 100 the image's size; colours and alpha 0..255.
/// Sprites are drawn every frame, lower priorities first. The first sprite
/// made turns on a clear of the whole screen to the backdrop colour
/// (0xFF000080, dark blue, or camera 0's as SetCameraBackdropColour sets
/// it) each frame, before the sprites are drawn, unless SetSprite set the
/// background mode first; SetSprite (n, 0, ...) turns it off. Deleting the
/// last sprite turns it off too, and later sprites do not turn it on again.
/// @{

// Drawing at once.
/// Draws sprite n once at (x, y), shown or hidden, without moving it.
void PasteSprite(int32_t n, int32_t x, int32_t y);
/// Draws image once with its top-left corner at (x, y), showing the part u
/// across and v down (0..1) of its texture over its width and height,
/// blended by alpha when transparent is 1 (PasteImage's drawing).
void PasteImageAsSprite(int32_t image, int32_t x, int32_t y, float u, float v, int32_t transparent);
/// PasteImageAsSprite drawn opaque.
void PasteImageWithExtent(int32_t image, int32_t x, int32_t y, float u, float v);
/// Draws a texture once, opaque, over the screen rectangle (x1, y1) to
/// (x2, y2), showing u across and v down of it; a negative v shows the whole
/// height upside down.
void DrawTextureToScreen(platform::gfx::Texture* texture, float u, float v, int32_t x1, int32_t y1, int32_t x2,
                         int32_t y2);

// Commands.
/// Makes sprite n (with no image, at 0, 0) when missing, and sets how the
/// screen behind the sprites is kept each frame, for all sprites: backsave 0
/// nothing (what was drawn stays), 1 the screen saved before the sprites are
/// drawn and put back after the frame is shown, 2 the whole screen cleared to
/// the backdrop colour. transparent 1 blends sprite n by its alpha (the
/// default for sprites), 0 draws it opaque. Records SpriteBacksaveIllegal
/// (303) for backsave outside 0..2, SpriteTransparencyIllegal (304) for
/// transparent outside 0..1.
void SetSprite(int32_t n, int32_t backsave, int32_t transparent);
/// Puts sprite n at (x, y) showing image (1..22,000,000), making the sprite
/// when missing (its size the image's). An animated sprite only moves.
/// Records ImageNumberIllegal (501) for an image out of range, or one that
/// does not exist when the sprite is made (no sprite then).
void DrawSprite(int32_t n, int32_t x, int32_t y, int32_t image);
/// Draws sprite n width x height pixels (0 or more; SpriteSizeIllegal (312)
/// for a negative one), whatever its image's size; the offset is then taken
/// unscaled. GetSpriteScaleX then gives width.
void SizeSprite(int32_t n, int32_t width, int32_t height);
/// Scales sprite n to percent (0..250,000; 100 the image's size) both ways,
/// ending a SizeSprite. Records SpriteScaleIllegal (311) out of range.
/// @{
void ScaleSprite(int32_t n, float percent);
void ScaleSprite(int32_t n, int32_t percent);
/// @}
/// Scales sprite n to percentX across and percentY down (each 0..250,000),
/// ending a SizeSprite. Records SpriteScaleIllegal (311) out of range.
void StretchSprite(int32_t n, int32_t percentX, int32_t percentY);
/// Sets sprite n's hot spot to (x, y) pixels from its image's top-left corner
/// (scaled with the sprite): the point that its position and rotation are
/// about. (0, 0) at first.
void OffsetSprite(int32_t n, int32_t x, int32_t y);
/// Mirrors sprite n left to right, or back again.
void MirrorSprite(int32_t n);
/// Flips sprite n upside down, or back again.
void FlipSprite(int32_t n);
/// Stops drawing sprite n each frame (it stays, and still collides).
void HideSprite(int32_t n);
/// Draws sprite n each frame again.
void ShowSprite(int32_t n);
/// HideSprite for every sprite.
void HideAllSprites();
/// ShowSprite for every sprite.
void ShowAllSprites();
/// Deletes sprite n (not its image); deleting the last sprite turns the
/// per-frame background mode off (0) for good: sprites made later leave it
/// off until SetSprite sets it.
void DeleteSprite(int32_t n);
/// Moves sprite n distance pixels the way it points: angle 0 up the screen,
/// 90 to the right; a negative distance moves it back.
void MoveSprite(int32_t n, float distance);
/// Turns sprite n to angle degrees clockwise about its hot spot (not added to
/// the angle it had).
void RotateSprite(int32_t n, float angle);
/// Makes sprite n show image (1..22,000,000), keeping its size: the image is
/// stretched to it. Records ImageNumberIllegal (501) out of range.
void SetSpriteImage(int32_t n, int32_t image);
/// Sets sprite n's alpha, 0 (invisible) .. 255 (opaque, the default), by
/// which it is blended when transparent. Records SpriteAlphaIllegal (314)
/// outside 0..255.
void SetSpriteAlpha(int32_t n, int32_t alpha);
/// Tints sprite n: its image's colours are multiplied by red, green, blue
/// (0..255 each; 255, 255, 255 the default shows them as they are). Records
/// SpriteColourIllegal (315) outside 0..255.
void SetSpriteDiffuse(int32_t n, int32_t red, int32_t green, int32_t blue);
/// Shows frame number frame (1 the first, left to right then down) of an
/// animated sprite and stops its playing. On a sprite of a plain image it
/// shows image frame - 1, when that exists. Records ImageNumberIllegal (501)
/// for a frame of an animated sprite above its frame count (0 shows frame
/// 1).
void SetSpriteFrame(int32_t n, int32_t frame);
/// Sets the texture coordinates u, v (0..1 across the texture) of one corner
/// of sprite n: vertex 0 top left, 1 top right, 2 bottom left, 3 bottom
/// right, until DrawSprite or a change of its image, frame, mirror or flip
/// sets them again. Records
/// SpriteVertexIllegal (317) outside 0..3.
void SetSpriteTextureCoord(int32_t n, int32_t vertex, float u, float v);
/// Makes sprite m a copy of sprite n. Records SpriteNumberIllegal (301) for
/// m out of range, SpriteAlreadyExists (321) when m exists.
void CloneSprite(int32_t n, int32_t m);
/// Sets sprite n's drawing priority: 0 (the default) first, higher ones over
/// it; a negative priority is not drawn. Sprites of one priority are drawn in
/// the order they were made.
void SetSpritePriority(int32_t n, int32_t priority);
/// Plays frames first..last (1-based) of an animated sprite, one every delay
/// milliseconds: the first call starts at first, and each call after that
/// (once a frame) steps to the next frame when delay has passed, back to
/// first after last. Records ImageNumberIllegal (501) for first or last out
/// of 1..22,000,000, SpritePlayDelayIllegal (316) for a delay above that.
void PlaySprite(int32_t n, int32_t first, int32_t last, int32_t delay);
/// Loads fileName as image (mode 1; an image there is deleted first) and
/// makes sprite n of it as an animated sprite: the picture cut into across x
/// down frames of equal size, numbered from 1 left to right, then down; frame
/// 1 shows, off screen until DrawSprite moves it. Records SpriteAlreadyExists
/// (321), SpriteFramesAcrossIllegal (318) or SpriteFramesDownIllegal (319)
/// for counts outside 1..22,000,000, SpriteImageNumberIllegal (320) for an
/// image above that, SpriteNotMade (300) when the file gives no sprite (an
/// image below 1 records ImageNumberIllegal, 501, and that). A null file
/// name does nothing.
void CreateAnimatedSprite(int32_t n, const char* fileName, int32_t across, int32_t down, int32_t image);
/// Sprites drawn with linear filtering when on is not 0 (smooth when scaled
/// or turned), else nearest pixel (the default).
void SetSpriteFiltering(int32_t on);
/// 1 when sprite n exists, else 0; out of 1..22,000,000 records
/// SpriteNumberIllegal (301) and gives 0.
int32_t SpriteExist(int32_t n);

// Queries.
/// Sprite n's x position in whole pixels (truncated).
int32_t GetSpriteX(int32_t n);
/// Sprite n's y position in whole pixels (truncated).
int32_t GetSpriteY(int32_t n);
/// The number of the image sprite n shows (-1 for a sprite SetSprite made
/// without one).
int32_t GetSpriteImage(int32_t n);
/// Sprite n's drawn width in pixels: its SizeSprite width, else its image's
/// (or frame's) width times its scale.
int32_t GetSpriteWidth(int32_t n);
/// Sprite n's drawn height in pixels, as GetSpriteWidth.
int32_t GetSpriteHeight(int32_t n);
/// Sprite n's scale across in percent, truncated (100 at first).
int32_t GetSpriteScaleX(int32_t n);
/// Sprite n's scale down in percent, truncated (100 at first).
int32_t GetSpriteScaleY(int32_t n);
/// 1 when sprite n is mirrored, else 0.
int32_t GetSpriteMirrored(int32_t n);
/// 1 when sprite n is flipped, else 0.
int32_t GetSpriteFlipped(int32_t n);
/// Sprite n's hot spot x, in pixels from its left.
int32_t GetSpriteOffsetX(int32_t n);
/// Sprite n's hot spot y, in pixels from its top.
int32_t GetSpriteOffsetY(int32_t n);
/// Sprite n's angle in degrees, as RotateSprite set it; -1 when missing.
float GetSpriteAngle(int32_t n);
/// Sprite n's alpha, 0..255.
int32_t GetSpriteAlpha(int32_t n);
/// Sprite n's red tint, 0..255.
int32_t GetSpriteRed(int32_t n);
/// Sprite n's green tint, 0..255.
int32_t GetSpriteGreen(int32_t n);
/// Sprite n's blue tint, 0..255.
int32_t GetSpriteBlue(int32_t n);
/// The frame an animated sprite shows, from 1 (while it plays, the frame
/// drawn last); for a sprite of a plain image, the image's number.
int32_t GetSpriteFrame(int32_t n);
/// 1 when sprite n is shown, 0 when hidden; -1 when missing (unlike the
/// other yes/no queries).
int32_t GetSpriteVisible(int32_t n);
/// SpriteCollision, reported once: the result when sprite n begins to overlap
/// (the previous call gave nothing), else 0.
int32_t SpriteHit(int32_t n, int32_t m);
/// With m above 0: 1 when the boxes around sprites n and m (as drawn, turned
/// and scaled) overlap, else 0. With m 0 or less: the number of the first
/// other sprite n overlaps, else 0. Sprites without an image never overlap.
/// Records SpriteNumberIllegal (301) for m above 22,000,000,
/// SpriteNotExist (302) when sprite m is missing.
int32_t SpriteCollision(int32_t n, int32_t m);

/// @}

}  // namespace engine::sprites
