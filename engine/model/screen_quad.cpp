// The object manager's full-screen quad: a plane drawn over the whole
// target by "quad.fx" (or a numbered effect put in its place), used to show
// camera 0's image, or a post-processed copy of it, on the screen.
#include <new>

#include "engine/display/display_setup.h"
#include "engine/model/builtin_effects.h"
#include "engine/model/mesh_render.h"
#include "engine/model/object_manager.h"
#include "engine/model/primitives.h"
#include "engine/model/special_effects.h"
#include "engine/model/vertex_edit.h"

namespace engine::model {

namespace {

// The quad placed again in buffers of its own, drawing with an effect it
// does not own.
void PlaceScreenQuad(ObjectManager& manager, MeshData* quad) {
  manager.RemoveMeshFromBuffers(quad, false);
  manager.AddMeshToBuffers(quad, true);
  quad->effectShared = 1;
  quad->verticesChanged = 1;
}

}  // namespace

bool ObjectManager::MakeScreenQuad(int32_t image) {
  if (screenQuad == nullptr) {
    auto* quad = new (std::nothrow) MeshData();
    if (quad == nullptr) return false;
    if (!MakePlaneMesh(true, quad, 1.0f, 1.0f)) {
      delete quad;
      return false;
    }
    quad->culling = 0;
    auto* effect = new (std::nothrow) cExternalEffect();
    if (effect != nullptr && effect->LoadEffect("quad.fx", false, false) && SetMeshEffect(quad, effect)) {
      screenQuadEffect = effect;
      PlaceScreenQuad(*this, quad);
    } else {
      if (quad->effect == effect) quad->effect = nullptr;
      delete effect;
    }
    screenQuad = quad;
  }
  SetMeshTexture(screenQuad, 0, image);
  return true;
}

void ObjectManager::SetScreenQuadTexture(int32_t stage, int32_t image) {
  if (screenQuad) SetMeshTexture(screenQuad, stage, image);
}

void ObjectManager::SetScreenQuadEffect(int32_t effectNumber) {
  if (screenQuad == nullptr || links.getEffect == nullptr) return;
  cSpecialEffect* effect = links.getEffect(effectNumber);
  if (effect == nullptr) return;
  screenQuad->effectShared = 1;  // its own effect stays the manager's
  RemoveMeshEffect(screenQuad);
  RestoreMeshVertices(screenQuad);
  SetMeshEffect(screenQuad, effect);
  PlaceScreenQuad(*this, screenQuad);
}

void ObjectManager::DropScreenQuadEffect(const cSpecialEffect* effect) {
  if (screenQuad == nullptr || effect == nullptr || screenQuad->effect != effect) return;
  screenQuad->effectShared = 1;
  RemoveMeshEffect(screenQuad);
  RestoreMeshVertices(screenQuad);
  if (screenQuadEffect != nullptr && !SetMeshEffect(screenQuad, screenQuadEffect)) screenQuad->effect = nullptr;
  PlaceScreenQuad(*this, screenQuad);
}

bool ObjectManager::DrawScreenQuadMesh() {
  if (screenQuad == nullptr) return true;
  // Point sampling of a texture as large as the target: the coordinates of
  // each pixel centre are moved to the centre of its texel.
  if (screenQuad->effect && screenQuad->effect->effect && screenQuad->stages && screenQuad->stages[0].texture) {
    platform::gfx::SurfaceDesc desc;
    Effect& effect = *screenQuad->effect->effect;
    if (EffectHandle shift = effect.GetParameterByName(nullptr, "TexelShift");
        shift && screenQuad->stages[0].texture->GetLevelDesc(0, &desc) == platform::gfx::D3D_OK && desc.width > 0 &&
        desc.height > 0) {
      const float values[2] = {0.5f / static_cast<float>(desc.width), 0.5f / static_cast<float>(desc.height)};
      effect.SetFloatArray(shift, values, 2);
    }
  }
  return DrawMesh(screenQuad);
}

}  // namespace engine::model
