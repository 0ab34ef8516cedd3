/*
 * Converts between X files and mesh objects, with xfile::XMeshData as the halfway form in both
 * directions. Loading parses the file into that form, derives the vertex format from the parts it
 * holds, makes a mesh of that format and copies the arrays into its buffers. Saving goes the other
 * way: the mesh's element offsets and types decide which arrays are filled, and the text made from
 * them is written in one piece. Positions and normals take three floats a vertex and texture
 * coordinates two, so vertex v starts at v * 3 or v * 2.
 */
#include "platform/gfxutil/x_mesh_file.h"

#include <cstring>

#include "platform/os/os.h"
#include "platform/xfile/xmesh.h"

namespace platform::gfxutil {

using namespace platform::gfx;

MeshPtr LoadMeshFromXFile(const std::string& path, std::string* error) {
  xfile::XDocument document;
  xfile::XMeshData data;
  std::string reason;
  if (!xfile::LoadXFile(xfile::StandardTemplates(), path, &document, &reason) ||
      !xfile::ReadXMeshData(document, &data, &reason)) {
    if (error != nullptr) *error = reason;
    return nullptr;
  }
  const size_t vertexCount = data.VertexCount();
  const size_t faceCount = data.indices.size() / 3;
  uint32_t fvf = D3DFVF_XYZ;
  if (data.hasNormals) fvf |= D3DFVF_NORMAL;
  if (data.hasColors) fvf |= D3DFVF_DIFFUSE;
  if (data.hasTextureCoords) fvf |= D3DFVF_TEX1;
  const uint32_t options = D3DXMESH_MANAGED | (vertexCount > 65535 ? D3DXMESH_32BIT : 0);
  MeshPtr mesh = Mesh::CreateFVF(static_cast<uint32_t>(faceCount), static_cast<uint32_t>(vertexCount), options, fvf);
  if (mesh == nullptr) {
    if (error != nullptr) *error = "the mesh cannot be made (no faces, or too many)";
    return nullptr;
  }
  // An element the format lacks has a negative offset, so the copies below read the normals,
  // colours and texture coordinates only when the flags above put them in the FVF.
  const int32_t normal = mesh->ElementOffset(D3DDECLUSAGE_NORMAL, 0);
  const int32_t color = mesh->ElementOffset(D3DDECLUSAGE_COLOR, 0);
  const int32_t uv = mesh->ElementOffset(D3DDECLUSAGE_TEXCOORD, 0);
  const size_t stride = mesh->GetNumBytesPerVertex();
  uint8_t* vertices = mesh->LockVertexBuffer();
  for (size_t v = 0; v < vertexCount; ++v) {
    uint8_t* out = vertices + v * stride;
    std::memcpy(out, &data.positions[v * 3], 12);
    if (normal >= 0) std::memcpy(out + normal, &data.normals[v * 3], 12);
    if (color >= 0) std::memcpy(out + color, &data.colors[v], 4);
    if (uv >= 0) std::memcpy(out + uv, &data.textureCoords[v * 2], 8);
  }
  for (size_t k = 0; k < data.indices.size(); ++k) mesh->SetIndex(static_cast<uint32_t>(k), data.indices[k]);
  uint32_t* attributes = mesh->LockAttributeBuffer();
  // Faces past the end of a short attribute list get attribute 0, so no entry is left unset.
  for (size_t f = 0; f < faceCount; ++f) attributes[f] = f < data.attributes.size() ? data.attributes[f] : 0;
  return mesh;
}

std::string MeshToXText(const Mesh& mesh) {
  xfile::XMeshData data;
  uint8_t normalType = 0, colorType = 0, uvType = 0;
  const int32_t position = mesh.ElementOffset(D3DDECLUSAGE_POSITION, 0);
  const int32_t normal = mesh.ElementOffset(D3DDECLUSAGE_NORMAL, 0, &normalType);
  const int32_t color = mesh.ElementOffset(D3DDECLUSAGE_COLOR, 0, &colorType);
  const int32_t uv = mesh.ElementOffset(D3DDECLUSAGE_TEXCOORD, 0, &uvType);
  // An element counts as present only in the type that the copies below assume; a normal of
  // another type is left out of the text, not read as 12 bytes of floats.
  data.hasNormals = normal >= 0 && normalType == D3DDECLTYPE_FLOAT3;
  data.hasColors = color >= 0 && colorType == D3DDECLTYPE_D3DCOLOR;
  data.hasTextureCoords = uv >= 0 && uvType == D3DDECLTYPE_FLOAT2;
  const size_t stride = mesh.GetNumBytesPerVertex();
  const uint8_t* vertices = mesh.Vertices();
  for (size_t v = 0; v < mesh.GetNumVertices(); ++v) {
    const uint8_t* in = vertices + v * stride;
    // Without a position element the vertex is written at the origin, which keeps the vertex count
    // and the numbering that the indices rely on.
    float values[3] = {};
    if (position >= 0) std::memcpy(values, in + position, 12);
    data.positions.insert(data.positions.end(), values, values + 3);
    if (data.hasNormals) {
      std::memcpy(values, in + normal, 12);
      data.normals.insert(data.normals.end(), values, values + 3);
    }
    if (data.hasTextureCoords) {
      std::memcpy(values, in + uv, 8);
      data.textureCoords.insert(data.textureCoords.end(), values, values + 2);
    }
    if (data.hasColors) {
      uint32_t c;
      std::memcpy(&c, in + color, 4);
      data.colors.push_back(c);
    }
  }
  for (uint32_t k = 0; k < mesh.GetNumFaces() * 3; ++k) data.indices.push_back(mesh.Index(k));
  return xfile::WriteXMeshText(data);
}

bool SaveMeshToXFile(const Mesh& mesh, const std::string& path) {
  const std::string text = MeshToXText(mesh);
  return os::WriteWholeFile(path, text.data(), text.size());
}

}  // namespace platform::gfxutil
