// Mesh objects to and from X files, in place of the helper library's
// load-mesh-from-X and save-mesh-as-X calls.
//
// Loading gathers every Mesh of the file into one mesh object (see
// platform/xfile/xmesh.h for how frames, fans and normals are treated): its
// FVF has a position, and a normal, a diffuse colour and one texture set
// where the file gives them; indices are 32-bit when there are more than
// 65,535 vertices; each face's attribute is its material number. The file's
// materials and textures are not read.
//
// Saving writes the mesh as X text: positions, triangles, and the normals,
// first texture set and diffuse colours where the mesh's layout has them
// (FLOAT3 normals, a FLOAT2 texture set 0, a D3DCOLOR colour 0).
#pragma once

#include <string>

#include "platform/gfxutil/mesh.h"

namespace platform::gfxutil {

// Null, with a reason, when the file cannot be read or holds no usable mesh.
MeshPtr LoadMeshFromXFile(const std::string& path, std::string* error);
// The mesh as X text in memory.
std::string MeshToXText(const Mesh& mesh);
// Replaces the file; false when it cannot be written whole.
bool SaveMeshToXFile(const Mesh& mesh, const std::string& path);

}  // namespace platform::gfxutil
