// ZMX load and save speed per megabyte, and the cost of one animation update
// per bone (posing the frames from their keys and skinning a mesh on them).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/model/animation.h"
#include "engine/model/frames.h"
#include "engine/model/matrices.h"
#include "engine/model/mesh_data.h"
#include "engine/model/skinning.h"
#include "engine/model/zmx.h"
#include "platform/gfxutil/maths.h"

namespace {

using namespace engine::model;

// An object of `bones` frames in a chain, one mesh of `vertices` vertices
// skinned to them, and a track of ten keys per frame.
ObjectData* MakeSkinnedObject(int bones, int vertices) {
  ObjectData* object = nullptr;
  // This call makes the root frame, which stands for bone 0, so the loop below starts at 1 and
  // adds bones - 1 frames.
  CreateObject(&object, "bone0");
  FrameData* parent = object->rootFrame;
  for (int b = 1; b < bones; ++b) {
    FrameData* frame = new FrameData();
    std::snprintf(frame->name, sizeof frame->name, "bone%d", b);
    AttachFrameToParent(parent, frame);
    // Each new frame becomes the next one's parent, so the hierarchy is as deep as the bone count.
    parent = frame;
  }
  MeshData* mesh = object->rootFrame->mesh;
  SetupMeshData(mesh, 0x112, vertices, 0);
  // Fills eight floats per vertex, so the format passed above must give a vertex at least 32
  // bytes. The values repeat 0 to 16.
  for (int i = 0; i < vertices * 8; ++i) reinterpret_cast<float*>(mesh->vertices)[i] = static_cast<float>(i % 17);
  mesh->boneCount = bones;
  mesh->bones = new BoneData[bones];
  for (int b = 0; b < bones; ++b) {
    BoneData& bone = mesh->bones[b];
    std::snprintf(bone.boneName, sizeof bone.boneName, "bone%d", b);
    bone.offsetMatrix = platform::gfxutil::MatrixIdentity();
    // Integer division: 1000 vertices over 32 bones give 31 each, so vertices 992 to 999 belong to
    // no bone.
    const int per = vertices / bones;
    bone.influenceCount = per;
    bone.vertexIndices = new int32_t[per];
    bone.weights = new float[per];
    for (int i = 0; i < per; ++i) {
      // The ranges don't overlap: with 31 per bone, bone 2 takes vertices 62 to 92, each at full
      // weight.
      bone.vertexIndices[i] = b * per + i;
      bone.weights[i] = 1.0f;
    }
  }
  object->animationSets = new AnimationSetData();
  object->animationSets->length = 100;
  // Points at the slot the next track goes into, first the list head and then each track's next,
  // so tracks are appended in bone order with no special case for the first.
  FrameAnimationData** link = &object->animationSets->animations;
  for (int b = 0; b < bones; ++b) {
    FrameAnimationData* track = *link = new FrameAnimationData();
    std::snprintf(track->frameName, sizeof track->frameName, "bone%d", b);
    track->positionKeyCount = track->rotationKeyCount = 10;
    track->positionKeys = new PositionKey[10];
    track->rotationKeys = new RotationKey[10];
    for (uint32_t k = 0; k < 10; ++k) {
      // Keys fall at times 0, 10, up to 90, within the set's length of 100. The position moves one
      // unit in x per key.
      track->positionKeys[k] = {k * 10, {static_cast<float>(k), 0, 0}, {}};
      track->rotationKeys[k] = {k * 10, platform::gfxutil::QuaternionRotationAxis({0, 1, 0}, 0.1f * k)};
    }
    link = &track->next;
  }
  SetupObject(object);
  PrepareObjectAnimation(object);
  AllocateBoneLinksOfMeshes(object->meshList, object->meshCount);
  LinkBonesToFrames(object->meshList, object->rootFrame, object->meshCount);
  return object;
}

void BM_ZmxSave(benchmark::State& state) {
  ObjectData* object = MakeSkinnedObject(32, static_cast<int>(state.range(0)));
  std::vector<uint8_t> bytes;
  for (auto _ : state) {
    WriteZMXObject(object, &bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
  state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
  FreeObjectData(&object);
}
BENCHMARK(BM_ZmxSave)->Arg(1000)->Arg(50000);

void BM_ZmxLoad(benchmark::State& state) {
  ObjectData* object = MakeSkinnedObject(32, static_cast<int>(state.range(0)));
  std::vector<uint8_t> bytes;
  WriteZMXObject(object, &bytes);
  // The loads read only the byte block, so the source object can go before timing starts.
  FreeObjectData(&object);
  for (auto _ : state) {
    ObjectData* loaded = nullptr;
    ZMXBlockToObject(bytes.data(), bytes.size(), &loaded);
    // Freed inside the loop to keep memory flat, so the measured time covers releasing the object
    // as well as loading it.
    FreeObjectData(&loaded);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
  state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(BM_ZmxLoad)->Arg(1000)->Arg(50000);

// One update: pose every frame at the next time, combine, skin.
void BM_AnimationUpdatePerBone(benchmark::State& state) {
  const int bones = static_cast<int>(state.range(0));
  // 64 vertices per bone at either size keeps the skinning work per bone equal, so the two results
  // compare.
  ObjectData* object = MakeSkinnedObject(bones, bones * 64);
  const Matrix identity = platform::gfxutil::MatrixIdentity();
  float t = 0;
  for (auto _ : state) {
    // Steps by half a unit from 0.5 to 90, the last key's time, then returns to 0, so most updates
    // fall between keys.
    t = t >= 90.0f ? 0.0f : t + 0.5f;
    object->currentFrame = t;
    UpdateObjectAnimation(object, t);
    UpdateFrameCombinedMatrices(object->rootFrame, &identity);
    AnimateObjectMeshes(object);
  }
  // Inverting the rate gives seconds per bone: 100 updates of 16 bones in 1.6 ms come out as 1
  // microsecond.
  state.counters["per_bone"] = benchmark::Counter(static_cast<double>(state.iterations()) * bones,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  FreeObjectData(&object);
}
BENCHMARK(BM_AnimationUpdatePerBone)->Arg(16)->Arg(64);

}  // namespace
