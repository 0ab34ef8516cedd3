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

// Drawing at once.
void PasteSprite(int32_t n, int32_t x, int32_t y);
void PasteImageAsSprite(int32_t image, int32_t x, int32_t y, float u, float v, int32_t transparent);
void PasteImageWithExtent(int32_t image, int32_t x, int32_t y, float u, float v);
void DrawTextureToScreen(platform::gfx::Texture* texture, float u, float v, int32_t x1, int32_t y1, int32_t x2,
                         int32_t y2);

// Commands.
void SetSprite(int32_t n, int32_t backsave, int32_t transparent);
void DrawSprite(int32_t n, int32_t x, int32_t y, int32_t image);
void SizeSprite(int32_t n, int32_t width, int32_t height);
void ScaleSprite(int32_t n, float percent);
void ScaleSprite(int32_t n, int32_t percent);
void StretchSprite(int32_t n, int32_t percentX, int32_t percentY);
void OffsetSprite(int32_t n, int32_t x, int32_t y);
void MirrorSprite(int32_t n);
void FlipSprite(int32_t n);
void HideSprite(int32_t n);
void ShowSprite(int32_t n);
void HideAllSprites();
void ShowAllSprites();
void DeleteSprite(int32_t n);
void MoveSprite(int32_t n, float distance);
void RotateSprite(int32_t n, float angle);
void SetSpriteImage(int32_t n, int32_t image);
void SetSpriteAlpha(int32_t n, int32_t alpha);
void SetSpriteDiffuse(int32_t n, int32_t red, int32_t green, int32_t blue);
void SetSpriteFrame(int32_t n, int32_t frame);
void SetSpriteTextureCoord(int32_t n, int32_t vertex, float u, float v);
void CloneSprite(int32_t n, int32_t m);
void SetSpritePriority(int32_t n, int32_t priority);
void PlaySprite(int32_t n, int32_t first, int32_t last, int32_t delay);
void CreateAnimatedSprite(int32_t n, const char* fileName, int32_t across, int32_t down, int32_t image);
void SetSpriteFiltering(int32_t on);
int32_t SpriteExist(int32_t n);

// Queries.
int32_t GetSpriteX(int32_t n);
int32_t GetSpriteY(int32_t n);
int32_t GetSpriteImage(int32_t n);
int32_t GetSpriteWidth(int32_t n);
int32_t GetSpriteHeight(int32_t n);
int32_t GetSpriteScaleX(int32_t n);
int32_t GetSpriteScaleY(int32_t n);
int32_t GetSpriteMirrored(int32_t n);
int32_t GetSpriteFlipped(int32_t n);
int32_t GetSpriteOffsetX(int32_t n);
int32_t GetSpriteOffsetY(int32_t n);
float GetSpriteAngle(int32_t n);
int32_t GetSpriteAlpha(int32_t n);
int32_t GetSpriteRed(int32_t n);
int32_t GetSpriteGreen(int32_t n);
int32_t GetSpriteBlue(int32_t n);
int32_t GetSpriteFrame(int32_t n);
int32_t GetSpriteVisible(int32_t n);
int32_t SpriteHit(int32_t n, int32_t m);
int32_t SpriteCollision(int32_t n, int32_t m);

}  // namespace engine::sprites
