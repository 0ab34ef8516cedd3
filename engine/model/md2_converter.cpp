#include "engine/model/md2_converter.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "engine/model/mesh_data.h"
#include "engine/model/model_bytes.h"
#include "platform/gfxutil/mesh.h"

namespace engine::model {

namespace {

constexpr int32_t kMagic = 0x32504449;  // "IDP2"
constexpr int32_t kVersion = 8;
constexpr int32_t kHeaderSize = 68;
constexpr int32_t kMaxTriangles = 4096, kMaxVertices = 2048, kMaxTextureCoords = 2048, kMaxFrames = 512;
constexpr uint32_t kFvf = 0x112;  // position, normal, one texture set
// The vertex of that format, in its order.
struct Md2Vertex {
  float position[3], normal[3], uv[2];
};
static_assert(sizeof(Md2Vertex) == 32);
// Every frame is a mesh of three vertices per triangle: what the meshes of
// one model may take in all (the largest real models, a few hundred frames
// of a thousand or two triangles, take some tens of MiB; 512 frames of the
// format's 4,096 triangles would take 600 MiB), and per byte of the file
// (about 50 for real models).
constexpr int64_t kMaxMeshBytes = int64_t{128} << 20;
constexpr int64_t kMeshBytesPerFileByte = 256;

struct Md2Triangle {
  uint16_t vertex[3];
  uint16_t textureCoord[3];
};

// The decoded tables of one file.
struct Md2Model {
  int32_t vertexCount = 0;
  std::vector<Vector3> positions;    // frame by frame, vertexCount each
  std::vector<float> textureCoords;  // u, v
  std::vector<Md2Triangle> triangles;
  std::string skin;
  int32_t frameCount = 0;
};

bool ReadMd2(const ModelBytes& file, Md2Model* model) {
  if (!file.Has(0, kHeaderSize) || file.I32(0) != kMagic || file.I32(4) != kVersion) return false;
  const int32_t skinWidth = file.I32(8), skinHeight = file.I32(12);
  const int32_t skinCount = file.I32(20), vertexCount = file.I32(24), coordCount = file.I32(28),
                triangleCount = file.I32(32), frameCount = file.I32(40);
  const int32_t skinOffset = file.I32(44), coordOffset = file.I32(48), triangleOffset = file.I32(52),
                frameOffset = file.I32(56);
  if (frameCount < 1 || frameCount > kMaxFrames || vertexCount < 0 || vertexCount > kMaxVertices || coordCount < 0 ||
      coordCount > kMaxTextureCoords || triangleCount < 0 || triangleCount > kMaxTriangles || skinCount < 0)
    return false;
  const int64_t frameSize = 40 + 4 * static_cast<int64_t>(vertexCount);
  if (!file.Has(coordOffset, coordCount, 4) || !file.Has(triangleOffset, triangleCount, 12) ||
      !file.Has(frameOffset, frameCount, frameSize) || (skinCount > 0 && !file.Has(skinOffset, 64)))
    return false;
  if (coordCount > 0 && (skinWidth <= 0 || skinHeight <= 0)) return false;
  // The object's own mesh and one per frame.
  const int64_t meshBytes = (int64_t{frameCount} + 1) * 3 * triangleCount * int64_t{sizeof(Md2Vertex)};
  if (meshBytes > ModelOutputBudget(file.size, kMeshBytesPerFileByte, kMaxMeshBytes)) return false;

  model->vertexCount = vertexCount;
  model->frameCount = frameCount;
  model->positions.resize(static_cast<size_t>(frameCount) * static_cast<size_t>(vertexCount));
  for (int32_t f = 0; f < frameCount; ++f) {
    const size_t at = static_cast<size_t>(frameOffset) + static_cast<size_t>(f) * static_cast<size_t>(frameSize);
    const float sx = file.F32(at), sy = file.F32(at + 4), sz = file.F32(at + 8);
    const float tx = file.F32(at + 12), ty = file.F32(at + 16), tz = file.F32(at + 20);
    for (int32_t v = 0; v < vertexCount; ++v) {
      const uint8_t* bytes = file.data + at + 40 + 4 * static_cast<size_t>(v);
      // The file's z is up: it becomes y, and its y becomes z.
      model->positions[static_cast<size_t>(f) * vertexCount + v] = {tx + sx * bytes[0], tz + sz * bytes[2],
                                                                    ty + sy * bytes[1]};
    }
  }
  model->textureCoords.resize(2 * static_cast<size_t>(coordCount));
  for (int32_t c = 0; c < coordCount; ++c) {
    const size_t at = static_cast<size_t>(coordOffset) + 4 * static_cast<size_t>(c);
    model->textureCoords[2 * c] = static_cast<float>(file.I16(at)) / static_cast<float>(skinWidth);
    model->textureCoords[2 * c + 1] = static_cast<float>(file.I16(at + 2)) / static_cast<float>(skinHeight);
  }
  model->triangles.resize(static_cast<size_t>(triangleCount));
  for (int32_t t = 0; t < triangleCount; ++t) {
    const size_t at = static_cast<size_t>(triangleOffset) + 12 * static_cast<size_t>(t);
    Md2Triangle& triangle = model->triangles[t];
    for (int k = 0; k < 3; ++k) {
      triangle.vertex[k] = file.U16(at + 2 * k);
      triangle.textureCoord[k] = file.U16(at + 6 + 2 * k);
      if (triangle.vertex[k] >= vertexCount || triangle.textureCoord[k] >= coordCount) return false;
    }
  }
  if (skinCount > 0) {
    // The name after its last folder, with a bmp extension in place of the
    // last three characters (a pcx skin becomes a bmp one).
    std::string skin = LocalFileName(file.Text(static_cast<size_t>(skinOffset), 64));
    if (skin.size() >= 3) skin.replace(skin.size() - 3, 3, "bmp");
    model->skin = std::move(skin);
  }
  return true;
}

// The mesh of one frame: an unindexed triangle list, the corners in the
// file's order, normals computed from the faces. The vertex array is made
// at its size and written once; sums is the normals' working room, shared
// by the frames.
bool BuildMD2FrameMesh(FrameData* frame, const Md2Model& model, int32_t f, std::vector<Vector3>* sums) {
  MeshData* mesh = frame->mesh;
  const int32_t triangleCount = static_cast<int32_t>(model.triangles.size());
  const int32_t vertexCount = 3 * triangleCount;
  uint8_t* bytes = new (std::nothrow) uint8_t[sizeof(Md2Vertex) * static_cast<size_t>(vertexCount)];
  if (bytes == nullptr) return false;
  const Vector3* positions = model.positions.data() + static_cast<size_t>(f) * model.vertexCount;
  for (int32_t t = 0; t < triangleCount; ++t) {
    const Md2Triangle& triangle = model.triangles[t];
    for (int k = 0; k < 3; ++k) {
      const Vector3& p = positions[triangle.vertex[k]];
      const float* uv = &model.textureCoords[2 * static_cast<size_t>(triangle.textureCoord[k])];
      const Md2Vertex vertex{{p.x, p.y, p.z}, {0, 0, 0}, {uv[0], uv[1]}};
      std::memcpy(bytes + sizeof vertex * (3 * static_cast<size_t>(t) + k), &vertex, sizeof vertex);
    }
  }
  platform::gfxutil::ComputeVertexNormals(bytes, sizeof(Md2Vertex), static_cast<uint32_t>(vertexCount),
                                          offsetof(Md2Vertex, position), offsetof(Md2Vertex, normal), nullptr,
                                          static_cast<uint32_t>(triangleCount), sums);
  delete[] mesh->vertices;
  delete[] mesh->indices;
  mesh->vertices = bytes;
  mesh->indices = nullptr;
  mesh->baseFvf = mesh->fvf = kFvf;
  mesh->vertexSize = sizeof(Md2Vertex);
  mesh->vertexCount = vertexCount;
  mesh->indexCount = 0;
  mesh->primitiveType = 4;
  mesh->drawVertexCount = vertexCount;
  mesh->drawPrimitiveCount = triangleCount;
  return true;
}

// The object of a file image.
bool LoadMD2Image(const ModelBytes& file, ObjectData** object) {
  Md2Model model;
  if (!ReadMd2(file, &model)) return false;
  std::vector<Vector3> sums;
  ObjectData* made = new (std::nothrow) ObjectData;
  if (made == nullptr) return false;
  made->rootFrame = new (std::nothrow) FrameData;
  if (made->rootFrame) made->rootFrame->mesh = new (std::nothrow) MeshData;
  bool built = made->rootFrame && made->rootFrame->mesh && BuildMD2FrameMesh(made->rootFrame, model, 0, &sums);
  MeshData* mesh = built ? made->rootFrame->mesh : nullptr;
  if (built) {
    mesh->stages = new (std::nothrow) TextureStageData[1];
    built = mesh->stages != nullptr;
  }
  if (built) {
    mesh->stageCount = 1;
    CopyName(mesh->stages[0].fileName, model.skin.c_str());
    mesh->animationFrames = new (std::nothrow) FrameData[static_cast<size_t>(model.frameCount)];
    built = mesh->animationFrames != nullptr;
  }
  if (built) {
    mesh->animationFrameCount = model.frameCount;
    for (int32_t f = 0; built && f < model.frameCount; ++f) {
      FrameData& frame = mesh->animationFrames[f];
      frame.mesh = new (std::nothrow) MeshData;
      built = frame.mesh != nullptr && BuildMD2FrameMesh(&frame, model, f, &sums);
    }
  }
  if (!built) {
    FreeObjectData(&made);
    return false;
  }
  *object = made;
  return true;
}

}  // namespace

bool LoadMD2Model(const char* fileName, ObjectData** object) {
  if (object == nullptr) return false;
  *object = nullptr;
  std::vector<uint8_t> image;
  return ReadModelFile(fileName, &image) && LoadMD2Image(ModelBytes{image.data(), image.size()}, object);
}

bool ConvertMD2Model(const char* fileName, uint8_t** block, size_t* size) {
  if (block == nullptr || size == nullptr) return false;
  *block = nullptr;
  *size = 0;
  ObjectData* object = nullptr;
  const bool loaded = LoadMD2Model(fileName, &object);
  return FinishModelConversion(loaded, object, block, size, FreeMD2ModelBlock);
}

bool ConvertMD2ModelFromMemory(const uint8_t* data, size_t dataSize, uint8_t** block, size_t* size) {
  if (block == nullptr || size == nullptr) return false;
  *block = nullptr;
  *size = 0;
  ObjectData* object = nullptr;
  const bool loaded = data != nullptr && LoadMD2Image(ModelBytes{data, dataSize}, &object);
  return FinishModelConversion(loaded, object, block, size, FreeMD2ModelBlock);
}

void FreeMD2ModelBlock(uint8_t* block) { delete[] block; }

}  // namespace engine::model
