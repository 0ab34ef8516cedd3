// The object manager's work per camera pass: rebuild, animation step, sort,
// view and projection, frustum, cull, mesh animation and upload, then the
// five draw passes, the stencil passes for reflections and shadows, and the
// drawing of one object and of one mesh.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/display/display_setup.h"
#include "engine/model/animation.h"
#include "engine/model/frustum.h"
#include "engine/model/matrices.h"
#include "engine/model/object_manager.h"
#include "engine/model/shadow_volume.h"

namespace engine::model {

using platform::gfxutil::operator*;
using platform::gfxutil::operator+;
using platform::gfxutil::operator-;

namespace {

using namespace platform::gfx;
namespace gu = platform::gfxutil;

Device* TheDevice() { return engine::display::GetDirect3DDevice(); }

constexpr float kScreenLockedFov = 61.962135f;
// The format means positions already in screen space plus a colour, so world, view and projection
// do not touch the quad. Its stride is four floats and one 32-bit colour, 4 * 4 + 4 = 20 bytes.
constexpr uint32_t kQuadFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
constexpr uint32_t kQuadStride = 20;

// Field order has to match kQuadFvf, position with rhw first and then the diffuse colour, because
// SetStencilQuadColour copies the structs raw into the vertex buffer.
struct QuadVertex {
  float x, y, z, rhw;
  uint32_t colour;
};
static_assert(sizeof(QuadVertex) == kQuadStride);

// Each bit of cameraMask stands for one camera, and the number is taken modulo 32, so camera 33
// tests bit 1 just as camera 1 does. The unsigned cast keeps the shift in range for a negative
// number too.
bool InCamera(const ObjectData* object, int32_t camera) {
  const uint32_t bit = static_cast<uint32_t>(camera) % 32u;
  return (static_cast<uint32_t>(object->cameraMask) >> bit) & 1u;
}

// An instance borrows frames, meshes and culling radius from the object it copies, while its
// transform and flags remain its own. One step is followed, so the source of a source is not
// looked up.
ObjectData* Source(ObjectData* object) { return object->instanceSource ? object->instanceSource : object; }

// The key is the image number of the first stage of the first mesh, read through the source so
// that instances sort beside their original. An object without a mesh or stage gets 0 and shares
// that group with image 0.
int32_t SortKey(ObjectData* object) {
  ObjectData* source = Source(object);
  if (source->meshList == nullptr || source->meshCount <= 0 || source->meshList[0] == nullptr) return 0;
  const MeshData* mesh = source->meshList[0];
  return (mesh->stages && mesh->stageCount > 0) ? mesh->stages[0].imageNumber : 0;
}

}  // namespace

// ---- Per-camera update -----------------------------------------------------------
void ObjectManager::PrepareObjectsForCamera() {
  Device* d = TheDevice();
  if (d == nullptr) return;
  // A failed rebuild ends the update here, before animation frames advance or the draw list is
  // touched.
  if (!RebuildChangedObjects()) return;
  AdvanceObjectAnimations();
  SortDrawList();
  const int32_t number = links.core ? links.core->cameraBeingRendered : 0;
  if (const CameraView* camera = links.getCamera ? links.getCamera(number) : nullptr) {
    d->SetTransform(D3DTS_PROJECTION, &camera->projection);
    Matrix view = camera->view;
    // With row vectors the left factor applies first, so the world is mirrored in the clip plane
    // and then taken into camera space. Swapping the factors would mirror in view space with a
    // world-space plane.
    if (camera->clipMode == 2 || camera->clipMode == 4) view = gu::MatrixReflect(camera->clipPlane) * camera->view;
    d->SetTransform(D3DTS_VIEW, &view);
  }
  // Both transforms are on the device before the frustum is built. On failure the cull, the mesh
  // animation and the upload are skipped, so CullDrawList does not refill the visible list.
  if (!BuildViewFrustum(0.0f)) return;
  CullDrawList();
  AnimateVisibleObjects();
  UploadChangedMeshes();
}

// Steps every object that is not excluded by its own speed, then copies the bounds stored for the
// reached frame. A playing object ignores blending until playback stops.
void ObjectManager::AdvanceObjectAnimations() {
  ForEachObject([&](ObjectData* o) {
    if (o->excluded) return;
    if (o->playing) {
      o->currentFrame += o->speed;
      // Wrapping drops the overshoot: with frames 0 to 10 and speed 3, frame 9 steps to 12 and
      // restarts at 0, not 2. Without looping the frame stays at 12 and playback stops.
      if (o->currentFrame >= o->endFrame) {
        if (o->looping)
          o->currentFrame = o->startFrame;
        else
          o->playing = 0;
      }
      // Backward play compares with a strict less-than, so the start frame itself is still shown.
      // From frame 1 at speed -3 the step gives -2, which is below 0 and wraps to the end frame.
      if (o->speed < 0 && o->currentFrame < o->startFrame) {
        if (o->looping)
          o->currentFrame = o->endFrame;
        else
          o->playing = 0;
      }
    } else if (o->blending) {
      // The factor climbs towards 1 and the object then lands on blendTo. At a blendSpeed of 0.25
      // starting from 0, that takes four calls.
      o->blendFactor += o->blendSpeed;
      if (o->blendFactor >= 1.0f) {
        o->currentFrame = o->blendTo;
        o->blending = 0;
      }
    }
    AnimationSetData* set = o->animationSets;
    // Objects with sphere collision or a custom box keep the bounds they have, and a set lacking
    // one of the four tables changes nothing.
    if (set == nullptr || set->frameBoundsMin == nullptr || set->frameBoundsMax == nullptr ||
        set->frameBoundsCentre == nullptr || set->frameRadius == nullptr || o->bounds.sphereCollision ||
        o->bounds.customBoxOn)
      return;
    // The per-frame tables hold one entry per frame of the set.
    const float at = std::trunc(o->currentFrame);
    // Writing the test as a negated comparison also rejects NaN, which must not reach the integer
    // cast below. With a length of 10, frame 9.7 reads entry 9 and frame 10 is refused.
    if (!(at >= 0.0f) || at >= static_cast<float>(set->length)) return;
    const auto i = static_cast<size_t>(at);
    // The object and its first mesh get the same bounds, so the two stay in step. The second entry
    // is null when there is no first mesh, and the loop skips it.
    for (CollisionData* b :
         {&o->bounds, (o->meshList && o->meshCount > 0 && o->meshList[0]) ? &o->meshList[0]->bounds : nullptr}) {
      if (b == nullptr) continue;
      b->boundsMin = set->frameBoundsMin[i];
      b->boundsMax = set->frameBoundsMax[i];
      b->boundsCentre = set->frameBoundsCentre[i];
      b->radius = set->frameRadius[i];
    }
  });
}

// Rebuilds the flat draw list that CullDrawList walks. The early return rests on the in-use count,
// so a change that leaves the count alone, such as one object replacing another or a new texture,
// is noticed through drawListDirty.
void ObjectManager::SortDrawList() {
  const int32_t inUse = links.objects ? links.objects->inUseCount : 0;
  if (inUse == sortedForCount && !drawListDirty) return;
  drawListDirty = 0;
  sortedForCount = inUse;
  std::fill(placedFlags.begin(), placedFlags.end(), 0);
  std::fill(sortKeys.begin(), sortKeys.end(), 0);
  // Unused slots must be null, because CullDrawList stops at the first null entry.
  std::fill(sortedList.begin(), sortedList.end(), nullptr);
  sortedCount = 0;
  std::vector<ObjectData*> order;
  ForEachObject([&](ObjectData* object) { order.push_back(object); });
  // Grouping objects by first image lets DrawMesh skip texture binds between neighbours that share
  // it. With sorting off the in-use order stands and the keys remain 0.
  if (textureSorting) {
    // Ascending keys; objects of equal keys keep their in-use order.
    std::vector<std::pair<int32_t, ObjectData*>> keyed;
    keyed.reserve(order.size());
    for (ObjectData* object : order) keyed.emplace_back(SortKey(object), object);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < keyed.size(); ++i) order[i] = keyed[i].second;
    for (size_t i = 0; i < keyed.size() && i < sortKeys.size(); ++i) sortKeys[i] = keyed[i].first;
  }
  for (ObjectData* object : order) {
    // Objects beyond the list's capacity are left out; with texture sorting on, those are the ones
    // with the highest keys.
    if (sortedCount >= static_cast<int32_t>(sortedList.size())) break;
    placedFlags[static_cast<size_t>(sortedCount)] = 1;
    sortedList[static_cast<size_t>(sortedCount++)] = object;
  }
}

// Refills visibleList from sortedList in the same order, so texture grouping survives the cull.
// Some kinds of object enter untested, and the rest need their bounding sphere to touch the
// frustum.
void ObjectManager::CullDrawList() {
  visibleCount = 0;
  const int32_t stencilMode = links.core ? links.core->stencilMode : 0;
  // Tells whether an object number still refers to a live object, with range checks so that a
  // stale glue number cannot index outside the array.
  const auto exists = [&](int32_t number) {
    const ObjectList* list = links.objects;
    return list && list->objects && number >= 0 && number < list->arraySize && list->objects[number] != nullptr;
  };
  for (int32_t i = 0; i < sortedCount; ++i) {
    ObjectData* o = sortedList[static_cast<size_t>(i)];
    if (o == nullptr) break;
    if (o->excluded) continue;
    ObjectTransformData& t = o->transform;
    bool enters = false;
    // A screen-locked object is drawn under an identity view in pass 4, so testing its position
    // against the world frustum would mean nothing.
    if (o->screenLocked && t.glueObject == 0) {
      enters = true;
    } else if (t.glueObject != 0) {
      // The object it was glued to is gone, so the glue is undone here, before a draw can use it.
      // The object still enters the list this time.
      if (!exists(t.glueObject)) {
        t.glued = 0;
        t.glueObject = 0;
        t.glueLimb = 0;
      }
      enters = true;
    } else if (Source(o)->bounds.cullingRadius <= 0.0f || stencilMode == 2 || o->identityWorld == 1 ||
               o->alwaysVisible) {
      // These objects skip the sphere test: no culling radius, an identity world matrix, or the
      // always-visible flag. Stencil mode 2 lets everything in, since the mirrored view can show
      // what the direct view does not.
      enters = true;
    } else {
      // The hook runs before the centre is read, so that the test uses the value it may have
      // refreshed.
      if (links.updateCollisionCentre) links.updateCollisionCentre(o);
      Vector3 centre = t.position + o->bounds.collisionCentre;
      if (o->frameList && o->frameCount > 0 && o->frameList[0] && o->frameList[0]->frameFlags == 0) {
        const Matrix& user = o->frameList[0]->userMatrix;
        // Row 3 of the matrix holds the translation, so a root limb moved by its user matrix
        // carries the sphere with it. For instance, position x 100, collision centre 5 and a user
        // offset of 20 give 125.
        centre = centre + Vector3{user.m[3][0], user.m[3][1], user.m[3][2]};
      }
      // The centre comes from the object itself but the radius from its source, so an instance is
      // tested at its own place with the original's size.
      enters = IsSphereInFrustum(centre.x, centre.y, centre.z, Source(o)->bounds.cullingRadius);
    }
    if (enters && visibleCount < static_cast<int32_t>(visibleList.size()))
      visibleList[static_cast<size_t>(visibleCount++)] = o;
  }
}

// Poses the objects that passed the cull, which spares the work for those out of view. The order
// matters: the pose at currentFrame comes first, then the combined matrices built from it, then
// the meshes.
void ObjectManager::AnimateVisibleObjects() {
  const Matrix identity = gu::MatrixIdentity();
  for (int32_t i = 0; i < visibleCount; ++i) {
    ObjectData* o = visibleList[static_cast<size_t>(i)];
    if (!o->visible || !o->inView) continue;
    UpdateObjectAnimation(o, o->currentFrame);
    if (o->rootFrame) UpdateFrameCombinedMatrices(o->rootFrame, &identity);
    SelectObjectLOD(o);
    // The meshes belong to the source, so an instance animates those of the object it copies.
    AnimateObjectMeshes(Source(o));
  }
}

// ---- Hooks ---------------------------------------------------------------------------
void ObjectManager::DrawObjectsMainPass() {
  InvalidateRenderCacheIfDevice();
  RestoreCullMode();
  // Ordinary objects go first because their depth must be in place before mirrors or shadow
  // volumes are tested against it. The stencil passes run just in the camera's first pass, index
  // 0.
  DrawPass(0);
  const CoreData* core = links.core;
  const int32_t mode = core ? core->stencilMode : 0, pass = core ? core->passIndex : 0;
  if (mode == 2 && pass == 0) DrawPass(1);
  if (shadowsEnabled && mode == 1 && pass == 0) DrawPass(2);
}

void ObjectManager::DrawObjectsPass3() {
  InvalidateRenderCache();
  DrawPass(3);
}

void ObjectManager::DrawObjectsPass4() {
  InvalidateRenderCache();
  DrawPass(4);
}

// Measures from camera 0, whichever camera is being rendered. Glue is followed for at most two
// steps: if A is glued to B, B to C and C to D, the distance for A is taken at C. A missing target
// ends the climb at the last object found.
float ObjectManager::GetObjectCameraDistance(ObjectData* object) {
  const CameraView* camera = links.getCamera ? links.getCamera(0) : nullptr;
  if (object == nullptr || camera == nullptr) return 0.0f;
  ObjectData* at = object;
  for (int level = 0; level < 2 && at->transform.glueObject != 0; ++level) {
    ObjectData* glued = LookUpObject(at->transform.glueObject);
    if (glued == nullptr) break;
    at = glued;
  }
  return gu::Vec3Length(at->transform.position - camera->position);
}

// ---- Passes --------------------------------------------------------------------------------
bool ObjectManager::DrawPass(int32_t type) {
  Device* d = TheDevice();
  if (d == nullptr || visibleList.empty()) return true;
  // If the states cannot be reset, nothing is drawn and the caller gets false.
  if (!ResetRenderStates()) return false;
  const int32_t camera = links.core ? links.core->cameraBeingRendered : 0;
  bool ok = true;
  const auto drawable = [&](ObjectData* o) { return InCamera(o, camera); };
  // Pass 0 draws ordinary objects, 1 marks mirrors in the stencil buffer, 2 draws shadow volumes,
  // 3 blends transparent objects, and 4 draws screen-locked and no-depth objects. In each, the
  // first failing DrawObject ends the pass.
  switch (type) {
    case 0:
      for (int32_t i = 0; i < visibleCount && ok; ++i) {
        ObjectData* o = visibleList[static_cast<size_t>(i)];
        // Mirrors wait for pass 1, which writes them to the stencil buffer alone. The other two
        // flags also keep an object out of this pass.
        if (!drawable(o) || o->inUniverse || o->transparentPass || o->reflecting) continue;
        if (o->hasLOD) o->transform.cameraDistance = GetObjectCameraDistance(o);
        ok = DrawObject(o);
        // Processor volumes follow the object and the light; the manager
        // uploads the changed vertices with the next frame's meshes.
        ObjectData* source = Source(o);
        if (!shadowsEnabled || !source->castsShadow || !o->visible || links.core == nullptr ||
            links.core->stencilMode != 1)
          continue;
        for (int32_t f = 0; source->frameList && f < source->frameCount; ++f) {
          FrameData* frame = source->frameList[f];
          if (frame == nullptr || frame->excludedLimb != 0) continue;
          UpdateFrameShadow(frame, &o->transform.worldMatrix, shadowLightIndex, shadowLightPosition.x,
                            shadowLightPosition.y, shadowLightPosition.z);
        }
      }
      break;
    case 1: {
      bool first = true;
      for (int32_t i = 0; i < visibleCount && ok; ++i) {
        ObjectData* o = visibleList[static_cast<size_t>(i)];
        if (!drawable(o) || !o->reflecting) continue;
        if (first) {
          first = false;
          // The first mirror in the visible list sets the plane, the point and the clip mode for
          // the whole reflection. Further mirrors still mark their pixels but share that plane.
          reflectionPlane = gu::PlaneFromPointNormal(o->transform.position, o->transform.lookVector);
          reflectionPoint = o->transform.position;
          reflectionClip = o->reflectionMode;
          d->SetRenderState(D3DRS_STENCILENABLE, 1);
          // The test passes everywhere, so a mirror pixel that wins the depth test writes 1, and
          // one hidden behind the scene keeps its old value. BeginStencilPass later draws where
          // the value equals 1.
          d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
          d->SetRenderState(D3DRS_STENCILREF, 1);
          d->SetRenderState(D3DRS_STENCILMASK, 0xFFFFFFFFu);
          d->SetRenderState(D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu);
          d->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
          d->SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_ZERO);
          d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
          d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
          d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
          // Source zero and destination one leave the colour buffer as it was. With depth writes
          // off as well, the mirror shows up in the stencil buffer and nowhere else.
          d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
          d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
          d->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0);
        }
        ok = DrawObject(o);
      }
      // States are put back just when a mirror changed them, which also covers a loop ended early
      // by a failed draw.
      if (!first) {
        d->SetRenderState(D3DRS_STENCILENABLE, 0);
        d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
      }
      break;
    }
    case 2: {
      bool first = true;
      Light kept;
      for (int32_t i = 0; i < visibleCount && ok; ++i) {
        ObjectData* o = visibleList[static_cast<size_t>(i)];
        ObjectData* source = Source(o);
        if (!drawable(o) || !source->castsShadow || !o->visible || o->shadowHidden) continue;
        if (first) {
          first = false;
          SetShadowVolumeStates();
          // Light 0 is borrowed for the volumes, so its settings are saved first and put back
          // after the loop. Setting it once is enough, because all volumes share one shadow light.
          d->GetLight(0, &kept);
          Light light;
          light.type = D3DLIGHT_POINT;
          light.diffuse = ColorValue{1, 1, 1, 1};
          light.range = 1.0e6f;
          light.attenuation0 = 1.0f;
          light.position = shadowLightPosition;
          Light device;
          // An index of -1 means no device light is followed and shadowLightPosition is used. The
          // same position stands if the device cannot return the light.
          if (shadowLightIndex != -1 && d->GetLight(static_cast<uint32_t>(shadowLightIndex), &device) == D3D_OK)
            light.position = device.position;
          d->SetLight(0, &light);
        }
        bool processorVolume = false;
        for (int32_t f = 0; source->frameList && f < source->frameCount; ++f) {
          FrameData* frame = source->frameList[f];
          if (frame == nullptr || frame->excludedLimb != 0 || frame->shadowMesh == nullptr) continue;
          UpdateFrameWorldMatrix(o, frame, frame->shadowMesh);
          // A bounding radius of -1 marks a volume that is not drawn limb by limb. Such limbs are
          // gathered into the one DrawShadowVolumesTwoSided call below, under the object's world
          // matrix.
          if (frame->shadowMesh->bounds.boundingRadius == -1.0f) {
            processorVolume = true;
            continue;
          }
          const float z = frame->worldMatrix.m[3][2];
          // Compares the limb's world z with the allowed range. With a minimum of 0 and a maximum
          // of 500, a limb at z 600 casts no volume. The processor volumes above have already left
          // the loop and are not tested.
          if (shadowZRangeMode == 1 && (z < shadowZMinimum || z > shadowZMaximum)) continue;
          d->SetTransform(D3DTS_WORLD, &frame->worldMatrix);
          // The draw stands left of the && so that the object's remaining limbs are still drawn
          // after one fails; the failure then ends the loop over objects.
          ok = DrawMesh(frame->shadowMesh) && ok;
        }
        if (processorVolume) {
          d->SetTransform(D3DTS_WORLD, &o->transform.worldMatrix);
          ok = DrawShadowVolumesTwoSided(source->frameCount, source->frameList, nullptr) && ok;
        }
      }
      if (!first) {
        RestoreShadowStates();
        d->SetLight(0, &kept);
      }
      break;
    }
    // Blended objects must be drawn from far to near, so this pass gathers them, gives each a
    // distance, sorts by it and draws. No-depth and screen-locked objects are left to pass 4.
    case 3: {
      const CameraView* camera0 = links.getCamera ? links.getCamera(0) : nullptr;
      const float far = camera0 ? camera0->farDistance : 0.0f;
      size_t count = 0;
      float lowest = 99999.99f;
      bool anyMode5 = false;
      for (int32_t i = 0; i < visibleCount; ++i) {
        ObjectData* o = visibleList[static_cast<size_t>(i)];
        if (!drawable(o) || o->noDepth || o->screenLocked || !(o->ghosted || o->transparent)) continue;
        // The list grows to 256, then 512, then 1024, and is never shrunk here. Its size may
        // exceed count, so the loops below run to count and not to the list's size.
        if (count == transparentList.size()) transparentList.resize(std::max<size_t>(256, count * 2), nullptr);
        if (o->transparencyMode5) {
          // Mode 5 objects are treated as lying at the far distance, so they come before nearer
          // ones. Their lowest y becomes the water line for the next step.
          o->transform.cameraDistance = far;
          lowest = std::min(lowest, o->transform.position.y);
          anyMode5 = true;
        } else {
          o->transform.cameraDistance = GetObjectCameraDistance(o);
        }
        transparentList[count++] = o;
      }
      if (anyMode5) {
        // Objects reaching below the water line are drawn before the water.
        for (size_t i = 0; i < count; ++i) {
          ObjectData* o = transparentList[i];
          if (o->transparencyMode5) continue;
          const float bottom =
              o->transform.position.y - (o->bounds.boundsMax.y - o->bounds.boundsMin.y) * o->transform.scale.y;
          // Adding the far distance moves the object ahead of the water. With far at 1000, one at
          // distance 200 that dips below the line gets 1200 and precedes the water at 1000, while
          // one above it stays at 200 and follows.
          if (bottom < lowest) o->transform.cameraDistance += far;
        }
      }
      // This exchange sort yields descending distances, farthest first. For distances 1 and 3, i =
      // 1 and j = 0 finds 1 < 3 and swaps them to 3, 1. Equal distances are not swapped directly.
      for (size_t i = 0; i < count; ++i)
        for (size_t j = 0; j < count; ++j)
          if (j != i && transparentList[j]->transform.cameraDistance < transparentList[i]->transform.cameraDistance)
            std::swap(transparentList[i], transparentList[j]);
      for (size_t i = 0; i < count && ok; ++i) ok = DrawObject(transparentList[i]);
      break;
    }
    // Sub-pass 0 draws screen-locked objects that use depth, and sub-pass 1 draws no-depth
    // objects, locked or not. Both come over the finished scene because depth is cleared ahead of
    // them.
    case 4: {
      const CameraView* camera0 = links.getCamera ? links.getCamera(0) : nullptr;
      for (int sub = 0; sub < 2 && ok; ++sub) {
        bool locked = false, depthCleared = false;
        Matrix view;
        float fov = 0;
        // Puts back the view and field of view saved when the first locked object was met. It does
        // nothing when no lock is in force, so it can be called freely.
        const auto restore = [&] {
          if (!locked) return;
          d->SetTransform(D3DTS_VIEW, &view);
          if (links.setCameraFov) links.setCameraFov(fov);
          locked = false;
        };
        for (int32_t i = 0; i < visibleCount && ok; ++i) {
          ObjectData* o = visibleList[static_cast<size_t>(i)];
          if (!drawable(o)) continue;
          if (sub == 0 ? (!o->screenLocked || o->noDepth) : !o->noDepth) continue;
          // Depth is cleared once, when the first no-depth object turns up, so an empty sub-pass
          // costs no clear. These objects still test depth among themselves.
          if (sub == 1 && !depthCleared) {
            d->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
            depthCleared = true;
          }
          if (o->screenLocked && !locked) {
            // Locked objects are placed relative to the eye, hence the identity view. The old view
            // and field of view are saved before being replaced, and neighbouring locked objects
            // share a single switch.
            d->GetTransform(D3DTS_VIEW, &view);
            fov = camera0 ? camera0->fov : 0.0f;
            if (links.setCameraFov) links.setCameraFov(kScreenLockedFov);
            const Matrix identity = gu::MatrixIdentity();
            d->SetTransform(D3DTS_VIEW, &identity);
            d->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
            locked = true;
          } else if (!o->screenLocked) {
            // Just sub-pass 1 can mix the two kinds. An unlocked object after a locked one needs
            // the camera's own view again, and a later locked object switches anew.
            restore();
          }
          ok = DrawObject(o);
        }
        // Runs after a failed draw too, so the camera's view does not stay replaced.
        restore();
      }
      break;
    }
    default: break;
  }
  ResetTextureStages();
  return ok;
}

bool ObjectManager::DrawObject(ObjectData* object) {
  Device* d = TheDevice();
  if (object == nullptr || d == nullptr) return false;
  // An object whose number is no longer in the list is skipped with true, so that the pass goes
  // on. Number 0 has no list entry to check.
  if (object->objectNumber != 0) {
    const ObjectList* list = links.objects;
    const int32_t n = object->objectNumber;
    if (list == nullptr || list->objects == nullptr || n < 0 || n >= list->arraySize || list->objects[n] == nullptr)
      return true;
  }
  // The matrix is updated before the visibility test, so a hidden object still has a current world
  // matrix.
  UpdateObjectWorldMatrix(object);
  if (!object->visible || !object->universeVisible || !object->inView || object->noMeshes) return true;
  const Matrix identity = gu::MatrixIdentity();
  d->SetTransform(D3DTS_WORLD, object->identityWorld ? &identity : &object->transform.worldMatrix);
  // The field of view is changed just when it differs from the last object's, and 0 stands for the
  // default. After an object with 40, one with 0 brings defaultFov back. Locked objects keep the
  // value set by pass 4.
  if (!object->screenLocked && object->fov != objectFovInForce) {
    if (links.setCameraFov) links.setCameraFov(object->fov != 0.0f ? object->fov : defaultFov);
    objectFovInForce = object->fov;
  }
  ObjectData* source = Source(object);
  if (object->instanceSource) {
    MeshData* first = (source->meshList && source->meshCount > 0) ? source->meshList[0] : nullptr;
    if (object->instanceAlphaOn) {
      if (first && first->stages && first->stageCount > 0) {
        // The alpha stage repeats the colour operation and combines the colour's first argument
        // with the texture factor, which holds the instance's alpha.
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, static_cast<uint32_t>(first->stages[0].colourOp));
        d->SetTextureStageState(0, D3DTSS_ALPHAARG2, static_cast<uint32_t>(first->stages[0].colourArg1));
        d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
        d->SetRenderState(D3DRS_TEXTUREFACTOR, object->instanceAlpha);
      }
      instanceAlphaOn = 1;
    }
    if (object->customData && object->customDataSize >= 4) {
      uint32_t colour;
      // The first four bytes of the custom data are taken as a colour; memcpy avoids any demand on
      // their alignment. There is one texture factor, so this value replaces the instance alpha
      // written above.
      std::memcpy(&colour, object->customData, sizeof colour);
      d->SetRenderState(D3DRS_TEXTUREFACTOR, colour);
      instanceColourOn = 1;
    }
  }
  bool ok = true;
  for (int32_t f = 0; source->frameList && f < source->frameCount && ok; ++f) {
    FrameData* frame = source->frameList[f];
    if (frame == nullptr || frame->excludedLimb == 1) continue;
    // The array is indexed by limb, with 0 hiding that limb on this instance while the source and
    // other instances still show it.
    if (object->instanceSource && object->instanceLimbVisible && object->instanceLimbVisible[f] == 0) continue;
    UpdateFrameWorldMatrix(object, frame, frame->mesh);
    MeshData* mesh = frame->mesh;
    if (mesh == nullptr) continue;
    // A mesh that follows the last world is drawn with whatever matrix the device holds, first the
    // object's own and then what earlier limbs left. Setting a matrix here would break that chain.
    if (!mesh->followsLastWorld && !object->identityWorld)
      d->SetTransform(D3DTS_WORLD, frame->fixedWorldOn ? &frame->fixedWorldMatrix : &frame->worldMatrix);
    MeshData* drawn = mesh;
    if (frame->lodMesh1) {
      if (object->lodLevel == 1) drawn = frame->lodMesh1;
      // Level 2 falls back to the first reduced mesh when there is no second. Without a first one,
      // the full mesh is drawn at every level.
      if (object->lodLevel == 2) drawn = frame->lodMesh2 ? frame->lodMesh2 : frame->lodMesh1;
    }
    ok = DrawMesh(drawn);
    // Bounds are drawn as an aid, so their results are ignored and cannot stop the object.
    if (ok && (object->showBounds || mesh->showLimbBounds)) {
      if (frame->boundsBoxMesh) DrawMesh(frame->boundsBoxMesh);
      if (frame->boundsSphereMesh) DrawMesh(frame->boundsSphereMesh);
    }
    if (mesh->followsLastWorld && !object->identityWorld) {
      Matrix world;
      d->GetTransform(D3DTS_WORLD, &world);
      // The limb's base matrix is multiplied in after its draw, so it moves the next following
      // limb and not this one.
      world = frame->baseMatrix * world;
      d->SetTransform(D3DTS_WORLD, &world);
    }
  }
  // The instance flags hold for this object's meshes alone; left set, they would carry over to the
  // next object.
  instanceAlphaOn = 0;
  instanceColourOn = 0;
  return ok;
}

// Returns true when there is nothing to draw, so callers go on with their other meshes. False
// means that streams, shader, format or an indexed draw failed.
bool ObjectManager::DrawMesh(MeshData* mesh) {
  Device* d = TheDevice();
  if (d == nullptr || mesh == nullptr || mesh->drawData == nullptr) return true;
  MeshDrawData* draw = mesh->drawData;
  // A mesh that lost its place and was not placed again is not drawn.
  if (draw->vertexBuffer == nullptr) return true;
  if (!mesh->visible) {
    const int32_t camera = links.core ? links.core->cameraBeingRendered : 0;
    // For a hidden mesh, mode 0 draws it in no camera and mode 1 in all but camera 0. Other modes
    // draw it as if it were visible.
    if (mesh->hiddenDrawMode == 0 || (mesh->hiddenDrawMode == 1 && camera == 0)) return true;
  }
  ApplyMeshRenderStates(mesh);
  if (!ApplyMeshStreams(mesh) || !ApplyMeshShaderAndFormat(mesh)) return false;
  const bool points = draw->primitiveType == static_cast<int32_t>(D3DPT_POINTLIST);
  if (points) {
    float size = mesh->bounds.radius;
    if (size == 0.0f) size = 50.0f;
    // SetRenderState takes a 32-bit integer, so a float has to be passed by its bit pattern; a
    // plain cast would turn 0.5 into 0.
    const auto bits = [](float f) {
      uint32_t b;
      std::memcpy(&b, &f, sizeof b);
      return b;
    };
    d->SetRenderState(D3DRS_POINTSCALEENABLE, 1);
    d->SetRenderState(D3DRS_POINTSIZE, bits(size / 100.0f));
    d->SetRenderState(D3DRS_POINTSIZE_MIN, bits(0.0f));
    d->SetRenderState(D3DRS_POINTSIZE_MAX, bits(size));
    d->SetRenderState(D3DRS_POINTSCALE_A, bits(0.0f));
    d->SetRenderState(D3DRS_POINTSCALE_B, bits(0.0f));
    // With factors A and B at 0 and C above 0, point size falls in proportion to distance. A
    // radius of 50 gives a size of 0.5 and a maximum of 50.
    d->SetRenderState(D3DRS_POINTSCALE_C, bits(2.0f));
    d->SetRenderState(D3DRS_POINTSPRITEENABLE, 1);
  }
  const EffectDrawing& fx = links.effects;
  bool effect = mesh->effect != nullptr && fx.begin != nullptr;
  int32_t passes = 1;
  if (effect) {
    Matrix world;
    // The world matrix is read back from the device because callers set it there and do not pass
    // it in.
    d->GetTransform(D3DTS_WORLD, &world);
    passes = fx.begin(mesh->effect, mesh, world);
    // An effect that did not load draws nothing itself: the mesh is drawn
    // once with its fixed stages.
    if (passes <= 0) {
      effect = false;
      passes = 1;
    }
  }
  bool ok = true;
  CoreData* core = links.core;
  const auto counted = [&](uint32_t primitives) {
    if (core) {
      core->frameStatistics[0] += static_cast<int32_t>(primitives);
      core->frameStatistics[1] += 1;
    }
  };
  for (int32_t pass = 0; pass < passes && ok; ++pass) {
    if (effect) {
      d->SetRenderState(D3DRS_FOGENABLE, 0);
      if (fx.beginPass) fx.beginPass(mesh->effect, pass);
      const uint32_t mask = fx.failedTextureMask ? fx.failedTextureMask(mesh->effect) : 0;
      for (int32_t i = 0; mesh->stages && i < mesh->stageCount; ++i) {
        const TextureStageData& stage = mesh->stages[i];
        // A set bit means that the effect lacks its own texture for that stage, so the mesh's
        // texture is bound instead. A mask of 5 covers stages 0 and 2.
        if (stage.stage < 0 || stage.stage >= 16 || !((mask >> stage.stage) & 1u)) continue;
        d->SetTexture(static_cast<uint32_t>(stage.stage), stage.texture ? stage.texture : stage.ownTexture);
      }
    } else {
      ApplyMeshTextureStages(mesh);
      const bool staged = mesh->stages && mesh->stageCount > 0;
      textureKeyWanted = staged ? mesh->stages[0].imageNumber : 0;
      if (!staged) {
        if (textureKeyBound != 0) d->SetTexture(0, nullptr);
        textureKeyBound = 0;
      } else if (textureKeyWanted != textureKeyBound || mesh->stageCount > 1) {
        for (int32_t i = 0; i < mesh->stageCount; ++i) {
          const TextureStageData& stage = mesh->stages[i];
          if (stage.stage < 0 || stage.stage >= kSamplerStages) continue;
          BaseTexture* texture = stage.texture ? stage.texture : stage.ownTexture;
          if (d->SetTexture(static_cast<uint32_t>(stage.stage), texture) != D3D_OK) break;
        }
        textureKeyBound = textureKeyWanted;
      }
    }
    const uint32_t type = static_cast<uint32_t>(draw->primitiveType);
    if (draw->indexBuffer == nullptr) {
      const uint32_t start = static_cast<uint32_t>(draw->startVertex);
      const uint32_t count = static_cast<uint32_t>(std::max(draw->primitiveCount, 0));
      if (d->DrawPrimitive(type, start, count) == D3D_OK) {
        counted(count);
      } else {
        // Drawn again in runs the device takes.
        constexpr uint32_t kRun = 21845;
        // Each run starts three vertices per finished primitive further on, as a triangle list
        // needs; 21845 triangles are 65535 vertices. A count of 50000 goes out as 21845, 21845 and
        // 6310. A refused run ends the loop without failing the mesh.
        for (uint32_t done = 0; done < count;) {
          const uint32_t run = std::min(kRun, count - done);
          if (d->DrawPrimitive(type, start + done * 3, run) != D3D_OK) break;
          counted(run);
          done += run;
        }
      }
    } else if (mesh->materialGroupsOn && mesh->materialGroups && mesh->materialGroupCount > 0) {
      for (int32_t g = 0; g < mesh->materialGroupCount && ok; ++g) {
        const MaterialGroupData& group = mesh->materialGroups[g];
        d->SetTexture(0, group.groupTexture);
        ApplyMeshMaterial(mesh, &group.groupMaterial);
        if (group.groupPrimitiveCount <= 0) continue;
        // A group's start counts from the mesh's own first index, so a mesh starting at 300 and a
        // group at 60 read from 360.
        ok = d->DrawIndexedPrimitive(type, draw->baseVertexIndex, static_cast<uint32_t>(draw->startVertex),
                                     static_cast<uint32_t>(draw->vertexCount),
                                     static_cast<uint32_t>(draw->startIndex + group.groupStartIndex),
                                     static_cast<uint32_t>(group.groupPrimitiveCount)) == D3D_OK;
        if (ok) counted(static_cast<uint32_t>(group.groupPrimitiveCount));
      }
      // The groups bound their textures directly, so the old key no longer describes stage 0. The
      // marker makes a following mesh with a different key bind its own.
      textureKeyBound = kTextureKeyGroups;
    } else {
      ok = d->DrawIndexedPrimitive(type, draw->baseVertexIndex, static_cast<uint32_t>(draw->startVertex),
                                   static_cast<uint32_t>(draw->vertexCount), static_cast<uint32_t>(draw->startIndex),
                                   static_cast<uint32_t>(std::max(draw->primitiveCount, 0))) == D3D_OK;
      if (ok) counted(static_cast<uint32_t>(draw->primitiveCount));
    }
    if (effect && fx.endPass) fx.endPass(mesh->effect);
  }
  if (effect && fx.end) fx.end(mesh->effect);
  // Effect passes turn fog off, so it comes back on here when both the core and the cached state
  // want it.
  if (core && core->fogOn && cache.fog) d->SetRenderState(D3DRS_FOGENABLE, 1);
  if (points) d->SetRenderState(D3DRS_POINTSPRITEENABLE, 0);
  return ok;
}

// ---- Stencil passes ------------------------------------------------------------------------
void ObjectManager::SetStencilQuadColour(uint32_t colour) {
  Device* d = TheDevice();
  if (d == nullptr) return;
  // The buffer is made on first use and then kept. In the managed pool it survives a device reset,
  // so it needs no rebuild.
  if (stencilQuad == nullptr &&
      d->CreateVertexBuffer(4 * kQuadStride, D3DUSAGE_WRITEONLY, kQuadFvf, D3DPOOL_MANAGED, &stencilQuad) != D3D_OK) {
    // Left null, the pointer makes DrawQuad draw nothing and lets the next call try again.
    stencilQuad = nullptr;
    return;
  }
  void* data = nullptr;
  if (stencilQuad->Lock(0, 0, &data, 0) != D3D_OK || data == nullptr) return;
  // The corners run bottom left, top left, bottom right, top right, the order a two-triangle strip
  // needs. At 5000 pixels a side, the quad is cut to the viewport on smaller targets.
  const QuadVertex quad[4] = {
      {0, 5000, 0, 1, colour}, {0, 0, 0, 1, colour}, {5000, 5000, 0, 1, colour}, {5000, 0, 0, 1, colour}};
  std::memcpy(data, quad, sizeof quad);
  stencilQuad->Unlock();
}

namespace {

// The stencil quad on stream 0 with the fixed pipeline, drawn as two
// triangles.
void DrawQuad(Device* d, VertexBuffer* quad) {
  if (quad == nullptr) return;
  d->SetVertexShader(nullptr);
  d->SetFVF(kQuadFvf);
  d->SetStreamSource(0, quad, 0, kQuadStride);
  d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
}

}  // namespace

void ObjectManager::BeginStencilPass() {
  Device* d = TheDevice();
  const CoreData* core = links.core;
  if (d == nullptr || core == nullptr) return;
  // Shadow volumes are counted in the stencil buffer, so it has to start from zero before they are
  // drawn.
  if (core->stencilMode == 1 && shadowsEnabled) d->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0);
  if (core->stencilMode == 2 && core->passIndex == 1) {
    // Depth from the direct scene would hide the mirrored one, so it is cleared. The stencil
    // buffer is kept, because it holds the mirror's shape from pass 1.
    d->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    // The unmirrored view is saved for EndStencilPass, which restores it; the two calls must
    // therefore come as a pair.
    d->GetTransform(D3DTS_VIEW, &savedView);
    const Matrix mirrored = gu::MatrixReflect(reflectionPlane) * savedView;
    d->SetTransform(D3DTS_VIEW, &mirrored);
    links.core->reflectionPoint[0] = reflectionPoint.x;
    links.core->reflectionPoint[1] = reflectionPoint.y;
    links.core->reflectionPoint[2] = reflectionPoint.z;
    if (reflectionClip) {
      const float plane[4] = {reflectionPlane.a, reflectionPlane.b, reflectionPlane.c, reflectionPlane.d};
      // The device keeps what lies on the plane's positive side, the side the mirror's look vector
      // points to, so objects behind the mirror do not appear in it.
      d->SetClipPlane(0, plane);
      d->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    }
    d->SetRenderState(D3DRS_STENCILENABLE, 1);
    d->SetRenderState(D3DRS_STENCILREF, 1);
    // From here on, drawing reaches just the pixels marked 1, and KEEP leaves the marks in place
    // for EndStencilPass.
    d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    SetStencilQuadColour(0xFF000088u);
    // The quad lies at depth 0, the nearest value; if it wrote depth, the mirrored scene drawn
    // after it would be hidden.
    d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    d->SetRenderState(D3DRS_FOGENABLE, 0);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    DrawQuad(d, stencilQuad);
    d->SetRenderState(D3DRS_FOGENABLE, 1);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    // Mirroring reverses the winding of every triangle, so the opposite faces have to be culled.
    // defaultCullMode changes along with the device state, and EndStencilPass sets both back to
    // counter-clockwise.
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    defaultCullMode = D3DCULL_CW;
  }
}

void ObjectManager::EndStencilPass() {
  Device* d = TheDevice();
  const CoreData* core = links.core;
  if (d == nullptr || core == nullptr) return;
  // Colour and alpha both come from the quad's vertices, so a texture left bound has no effect,
  // and the fill is blended by its alpha.
  const auto fillStates = [&] {
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  };
  if (core->stencilMode == 1 && shadowsEnabled) {
    d->SetRenderState(D3DRS_ZENABLE, 0);
    d->SetRenderState(D3DRS_STENCILENABLE, 1);
    fillStates();
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    // The lower limit of 1 also keeps the division below from dividing by zero.
    const uint32_t steps = std::clamp<uint32_t>(shadowSteps, 1, 64);
    // Integer division drops the remainder: an alpha of 100 in 3 steps gives 33 each and 99 at the
    // darkest.
    const uint32_t a = shadowAlpha / steps;
    const auto withAlpha = [&](uint32_t add) {
      // Adds to the alpha already in the top byte and wraps at 256. A colour of 0x20000000 with 33
      // added becomes 0x41000000.
      return (shadowColour & 0x00FFFFFFu) | (((shadowColour >> 24) + add) & 0xFFu) << 24;
    };
    if (steps > 1) {
      d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_ZERO);
      d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
      for (uint32_t j = 0; j < steps; ++j) {
        // The subtraction wraps to the top of the 8-bit range. With 3 steps the values 253, 254
        // and 255 are filled with alpha 3a, 2a and a, so the shadow weakens towards 255.
        d->SetRenderState(D3DRS_STENCILREF, (j - steps) & 0xFFu);
        SetStencilQuadColour(withAlpha((steps - j) * a));
        DrawQuad(d, stencilQuad);
      }
    }
    SetStencilQuadColour(withAlpha(steps * a));
    d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    // The loop zeroed the pixels it filled, so this last quad covers just the non-zero ones left,
    // at full strength, and no pixel is darkened twice.
    d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_NOTEQUAL);
    d->SetRenderState(D3DRS_STENCILREF, 0);
    DrawQuad(d, stencilQuad);
    d->SetRenderState(D3DRS_ZENABLE, 1);
    d->SetRenderState(D3DRS_STENCILENABLE, 0);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  }
  if (core->stencilMode == 2 && core->passIndex == 1) {
    // The reflection colour is blended over the mirror's pixels after the mirrored scene, so its
    // alpha decides how strongly it tints the reflection.
    SetStencilQuadColour(reflectionColour);
    d->SetRenderState(D3DRS_ZENABLE, 0);
    fillStates();
    d->SetRenderState(D3DRS_STENCILREF, 1);
    d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    DrawQuad(d, stencilQuad);
    d->SetRenderState(D3DRS_FOGENABLE, 1);
    if (reflectionClip) d->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    d->SetRenderState(D3DRS_STENCILENABLE, 0);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    defaultCullMode = D3DCULL_CCW;
    d->SetTransform(D3DTS_VIEW, &savedView);
  }
  // The quad's stream and format are not what the cache believes bound.
  vertexBufferBound = nullptr;
  fvfBound = 0;
}

// Takes an object out of the shadow and reflection counts, then works out the stencil mode again
// if the last of a kind has gone.
void ObjectManager::ClearObjectStencilEffects(ObjectData* object) {
  if (object == nullptr) return;
  CoreData* core = links.core;
  int32_t mode = core ? core->stencilMode : 0;
  if (object->castsShadow) {
    for (int32_t f = 0; object->frameList && f < object->frameCount; ++f) {
      FrameData* frame = object->frameList[f];
      if (frame == nullptr || frame->shadowMesh == nullptr) continue;
      // The mesh must leave the shared buffers before it is deleted, or they would still refer to
      // freed memory. The pending rebuild is requested for the gap it leaves.
      RemoveMeshFromBuffers(frame->shadowMesh, true);
      rebuildPending = 1;
      delete frame->shadowMesh;
      frame->shadowMesh = nullptr;
    }
    object->castsShadow = 0;
    // The count is tested before it is lowered, so it cannot drop below zero. Reaching zero sets
    // the local mode to 0, which lets the choice below run.
    if (core && core->shadowObjectCount > 0 && --core->shadowObjectCount == 0) mode = 0;
  }
  if (object->reflecting) {
    object->reflecting = 0;
    if (core && core->reflectionObjectCount > 0 && --core->reflectionObjectCount == 0) mode = 0;
  }
  // A mode other than 0 means that no count has just reached zero, so the current mode and pass
  // count still hold.
  if (mode != 0 || core == nullptr) return;
  core->stencilMode = 0;
  core->passesPerCamera = 1;
  if (core->shadowObjectCount > 0) core->stencilMode = 1;
  // Reflections win when both kinds remain, and they need a second pass for the mirrored view. If
  // the last mirror goes while 3 shadow casters remain, the result is mode 1 with one pass.
  if (core->reflectionObjectCount > 0) {
    core->stencilMode = 2;
    core->passesPerCamera = 2;
  }
}

}  // namespace engine::model
