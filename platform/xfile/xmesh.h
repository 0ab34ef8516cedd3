// A mesh's geometry to and from X files, in place of the model library's
// load-mesh-from-X and save-mesh-as-X calls.
//
// Loading gathers every Mesh of a file into one: each mesh in the frames
// that hold it (top-level ones as they stand) is moved by the frames'
// transform matrices (row vectors: local x parent x ...), its faces are cut
// into triangle fans, and a vertex that different faces give different
// normals (through MeshNormals) becomes one vertex per normal. Normals,
// texture coordinates and colours are present when every mesh of the file
// has them (a colour a mesh does not give is white). The material
// numbers of the faces (MeshMaterialList) are kept per triangle, those of
// later meshes after those of earlier ones.
//
// Saving writes X text (the standard templates, which every reader knows,
// are not written): the vertices, the triangles, and MeshNormals,
// MeshTextureCoords and MeshVertexColors for what the mesh has. Numbers are
// written in the C locale in the shortest form that reads back exactly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/xfile/xfile.h"

namespace platform::xfile {

struct XMeshData {
  bool hasNormals = false;
  bool hasTextureCoords = false;
  bool hasColors = false;
  std::vector<float> positions;      // x, y, z per vertex
  std::vector<float> normals;        // x, y, z per vertex, when hasNormals
  std::vector<float> textureCoords;  // u, v per vertex, when hasTextureCoords
  std::vector<uint32_t> colors;      // 0xAARRGGBB per vertex, when hasColors
  std::vector<uint32_t> indices;     // three per triangle
  std::vector<uint32_t> attributes;  // the material number of each triangle
  size_t VertexCount() const { return positions.size() / 3; }
};

// The meshes of a document as one. False, with a reason, when the document
// holds no mesh, a mesh's data does not hold together (an index past its
// vertices, a count past its data), or the meshes, each counted as often as
// frames refer to it, come to more than 16M vertices or 48M indices.
bool ReadXMeshData(const XDocument& document, XMeshData* mesh, std::string* error);

// The mesh as an X text file.
std::string WriteXMeshText(const XMeshData& mesh);

}  // namespace platform::xfile
