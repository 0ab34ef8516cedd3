// The lightmapper: bakes the light of point lights into textures. The program
// names the meshes to light (limbs of 3D objects, or every mesh of the static
// world) and the lights; BuildLightMaps then lights every triangle texel by
// texel (shadows from the static world's portals and occluder meshes), packs
// the triangles' square blocks into 512 x 512 pages, compresses the pages to
// DXT1, saves them as DDS files ("<folder>\<n>.dds", written to a new file
// and renamed into place) and gives each mesh a new first texture stage with
// its page, so that it draws as (lightmap + vertex colour) x texture.
//
// There is one lightmapper for the engine. Lights stay until
// ClearLightMapLights; the named meshes until BuildLightMaps ends.
#pragma once

#include <cstdint>

#include "engine/model/object_data.h"

namespace engine::lightmap {

// Every frame of the object that has a mesh, each mesh once; an instance
// lights its source's meshes, placed where the instance is.
void AddLightMapObject(model::ObjectData* object);
// The one frame's mesh; a limb outside the frame list or without a mesh
// adds nothing.
void AddLightMapLimb(model::ObjectData* object, int32_t limb);
// Every mesh of the 3D objects' static world (nothing without one).
void AddLightMapUniverse();
// A point light; its colour (0..255 a channel) is scaled by brightness / 100.
void AddLightMapLight(float x, float y, float z, float radius, float red, float green, float blue, float brightness,
                      bool shadow);
void ClearLightMapLights();
// Size (texels a side of a triangle's block) is kept in 4..128, quality (a
// colour step, 0 none) in 0..255. An empty folder saves no files. False when
// a page could not be written: the build stops with run-time error 104, and
// the meshes of that page keep the stages they had.
bool BuildLightMaps(int32_t size, int32_t quality, const char* folder);
// Takes a mesh that is being destroyed off the list of meshes to light.
void ForgetLightMapMesh(const model::MeshData* mesh);

}  // namespace engine::lightmap
