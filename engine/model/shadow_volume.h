// Shadow volumes: a closed volume mesh built once from a mesh (a copy of
// every face with its face normal, a degenerate quad on every shared edge,
// patch faces closing open edges) and extruded away from the shadow light,
// by an effect on the graphics card or here on the processor. The object
// manager draws the volumes into the stencil buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/model/object_data.h"
#include "platform/gfxutil/mesh.h"

namespace engine::model {

// One entry of the edge table: a source edge (point representatives) and the
// volume edges that copy it; -1 everywhere in a free entry.
struct ShadowEdgeEntry {
  int32_t oldEdge[2] = {-1, -1};
  int32_t newEdge[2][2] = {{-1, -1}, {-1, -1}};
};

inline constexpr platform::gfx::Result kShadowInvalidArgument = static_cast<platform::gfx::Result>(0x80070057u);

// Per volume vertex of the last construction, the source vertex it copies.
extern std::vector<int32_t> ShadowVertexOrigin;

// The first entry of count that is free or holds the reverse edge
// (second, first); -1 when none.
int32_t FindShadowEdge(int32_t first, int32_t second, const ShadowEdgeEntry* table, int32_t count);
platform::gfx::Result BuildShadowVolumeMesh(const platform::gfxutil::Mesh* mesh, platform::gfxutil::MeshPtr* out);

// The attacher loads the effect file for the volume and gives it to the
// mesh, true on success: AttachShadowEffect (special_effects.cpp) unless
// another is set. Without one (null), effect volumes fall back to processor
// volumes.
using ShadowEffectAttacher = bool (*)(MeshData* volume, const char* file);
void SetShadowEffectAttacher(ShadowEffectAttacher attacher);
bool AttachShadowEffect(MeshData* volume, const char* file);

// mode 1: an effect volume; 0: a processor volume. True without a source.
bool MakeShadowMesh(MeshData* source, MeshData** slot, int32_t mode);
bool UpdateShadowVolume(float x, float y, float z, float range, MeshData* source, MeshData* volume, const Matrix* world,
                        const Matrix* frameMatrix);
void ExtrudeShadowVolume(float x, float y, float z, MeshData* source, float range, MeshData* volume,
                         const Matrix* world);

bool SetupFrameShadow(FrameData* frame, int32_t mode);
// Light index -1: the light is at (x, y, z); otherwise that device light
// gives position and range.
bool UpdateFrameShadow(FrameData* frame, const Matrix* transform, int32_t lightIndex, float x, float y, float z);

}  // namespace engine::model
