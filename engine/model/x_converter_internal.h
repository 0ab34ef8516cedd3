// The X converter's state and the steps its tests reach.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/model/object_data.h"
#include "platform/gfx/gfx.h"
#include "platform/xfile/xfile.h"

namespace engine::model {

// One vertex of the Mesh being read: position, normal, three texture sets.
struct XWorkVertex {
  float position[3] = {};
  float normal[3] = {};
  float texture[3][2] = {};
};

struct XVertexColorRecord {
  uint32_t vertex = 0;
  float red = 0, green = 0, blue = 0, alpha = 0;
};

struct XMaterialRecord {
  float faceColor[4] = {};  // red, green, blue, alpha
  float power = 0;
  float specular[3] = {};
  float emissive[3] = {};
  std::string textureName;  // empty when the material names no texture
};

struct XSkinWeightsRecord {
  std::string frameName;
  std::vector<uint32_t> vertexIndices;
  std::vector<float> weights;
  Matrix offsetMatrix;
};

// Objects one conversion may walk, and vertices plus triangle corners it may
// make: references can make a file name the same frames and meshes over
// and over, so the size of what is built is bounded, not only the file.
// Beyond a first million, at most kXMeshElementsPerDataByte of them per byte
// of the file's data (a mesh's vertex takes 12 bytes, a corner 4): meshes
// named from many frames are built again for each.
inline constexpr int64_t kMaxXWalkVisits = int64_t{1} << 20;
inline constexpr int64_t kMaxXMeshElements = int64_t{1} << 23;
inline constexpr int64_t kXMeshElementsPerDataByte = 4;

struct XConverterState {
  // The device the converter converts for; it is only tested for presence.
  platform::gfx::Device* (*getDevice)() = nullptr;  // null: the display's device
  platform::gfx::Device* device = nullptr;
  ObjectData* object = nullptr;
  const platform::xfile::XDocument* document = nullptr;
  int64_t visits = 0;
  int64_t meshElements = 0;
  int64_t meshElementBudget = kMaxXMeshElements;  // of the document being converted

  // The Mesh being read.
  std::vector<XWorkVertex> vertices;
  std::vector<uint32_t> indices;        // three per triangle
  std::vector<uint32_t> triangleFaces;  // per triangle, the Mesh face it came from
  std::vector<float> normals;           // three per normal
  std::vector<uint32_t> normalIndices;  // three per triangle of the normal faces
  std::vector<XVertexColorRecord> colors;
  std::vector<uint32_t> faceMaterials;
  uint16_t maxWeightsPerVertex = 0, maxWeightsPerFace = 0;
  uint32_t boneCount = 0;
  int32_t textureSetMode = 0;  // 0 one texture set, 1 two, 2 three
  std::vector<XSkinWeightsRecord> skins;
  std::vector<XMaterialRecord> materials;
};

XConverterState& XConverter();

// Empties the work tables of the last Mesh.
void ClearXMeshWork();
// The faces (count, then per face n and n indices) as triangle fans; faces
// of fewer than three indices give none. With faces wanted, the file's face
// number of every triangle. False when the data ends inside the list.
bool TriangulateXFaces(platform::xfile::XDataReader& reader, std::vector<uint32_t>* indices,
                       std::vector<uint32_t>* faces);
// The name a data object goes by: its own, or "$NoName$".
std::string XObjectName(const platform::xfile::XDataObject& object);

bool ReadXMesh(const platform::xfile::XDataObject& mesh, FrameData* frame);
void GroupXMeshTriangles(FrameData* frame);

// The converter's steps over a document already read.
bool LoadXModel(const platform::xfile::XDocument& document);

}  // namespace engine::model
