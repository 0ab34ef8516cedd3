// Primitive meshes: planes, boxes, pyramids and spheres written into one
// mesh. A set-up flag of false overwrites the mesh's existing arrays in its
// current format; they must already have the primitive's sizes.
#pragma once

#include <cstdint>

#include "engine/model/object_data.h"

namespace engine::model {

inline constexpr uint32_t kPlaneFvf = 0x112;

bool MakePlaneMesh(bool setUp, MeshData* mesh, float halfWidth, float halfHeight);
bool MakePlaneMeshReversed(bool setUp, MeshData* mesh, float halfWidth, float halfHeight);
bool MakeBoxMesh(bool setUp, MeshData* mesh, float x1, float y1, float z1, float x2, float y2, float z2, uint32_t fvf,
                 uint32_t colour);
bool MakePyramidMesh(bool setUp, MeshData* mesh, float size, uint32_t fvf, uint32_t colour);
// At least 1 ring and 1 segment; (n + 1)(m + 1) vertices and n (m + 1) 2
// indices drawn as one strip.
bool MakeSphereMesh(bool setUp, MeshData* mesh, float x, float y, float z, float radius, int32_t rings,
                    int32_t segments, uint32_t fvf, uint32_t colour);

}  // namespace engine::model
