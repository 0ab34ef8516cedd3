// Textures of 3D objects.
#include "engine/scene/object_textures.h"

#include <new>

#include "engine/graphics2d/image.h"
#include "engine/model/object_data.h"
#include "engine/scene/objects_module.h"
#include "platform/gfx/gfx.h"

namespace engine::objects {

namespace gfx = platform::gfx;

namespace {

// The mesh back to one stage, stage 0 showing the image modulated by the
// mesh's colour; image 0 leaves stage 0 without a texture.
void TextureMeshStageZero(model::MeshData* mesh, int32_t image) {
  auto* stage = new (std::nothrow) model::TextureStageData[1];
  if (stage == nullptr) return;
  delete[] mesh->stages;
  mesh->stages = stage;
  mesh->stageCount = 1;
  stage->imageNumber = image;
  stage->texture = image != 0 ? image::GetImageTexture(image) : nullptr;
  if (stage->texture != nullptr) {
    stage->colourOp = static_cast<int32_t>(gfx::D3DTOP_MODULATE);
    stage->colourArg1 = static_cast<int32_t>(gfx::D3DTA_TEXTURE);
    stage->colourArg2 = static_cast<int32_t>(gfx::D3DTA_DIFFUSE);
    if (const char* name = image::GetImageFileName(image)) model::CopyName(stage->fileName, name);
  }
}

}  // namespace

void TextureObject(int32_t number, int32_t image) {
  if (!CheckObjectNumber(number, false)) return;
  model::ObjectData* object = FindObject(number);
  for (int32_t m = 0; object->meshList != nullptr && m < object->meshCount; ++m)
    if (object->meshList[m] != nullptr) TextureMeshStageZero(object->meshList[m], image);
  Manager().ClearObjectStencilEffects(object);
  Manager().FlagChangedObject(object);
  Manager().MarkDrawListDirty();
}

}  // namespace engine::objects
