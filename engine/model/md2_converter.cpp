#include "engine/model/md2_converter.h"

#include <new>
#include <vector>

#include "engine/model/mesh_data.h"
#include "engine/model/model_bytes.h"
#include "engine/model/vertex_edit.h"
#include "engine/model/vertex_layout.h"

namespace engine::model {

namespace {

constexpr int32_t kMagic = 0x32504449;  // "IDP2"
constexpr int32_t kVersion = 8;
constexpr int32_t kHeaderSize = 68;
constexpr int32_t kMaxTriangles = 4096, kMaxVertices = 2048, kMaxTextureCoords = 2048, kMaxFrames = 512;
constexpr uint32_t kFvf = 0x112;  // position, normal, one texture set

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
// file's order, normals computed from the faces.
bool BuildMD2FrameMesh(FrameData* frame, const Md2Model& model, int32_t f) {
  MeshData* mesh = frame->mesh;
  const int32_t triangleCount = static_cast<int32_t>(model.triangles.size());
  const int32_t vertexCount = 3 * triangleCount;
  mesh->baseFvf = kFvf;
  if (!SetupMeshData(mesh, kFvf, vertexCount, 0)) return false;
  float* vertices = reinterpret_cast<float*>(mesh->vertices);
  const Vector3* positions = model.positions.data() + static_cast<size_t>(f) * model.vertexCount;
  for (int32_t t = 0; t < triangleCount; ++t) {
    for (int k = 0; k < 3; ++k) {
      const Md2Triangle& triangle = model.triangles[t];
      const Vector3& p = positions[triangle.vertex[k]];
      const float* uv = &model.textureCoords[2 * static_cast<size_t>(triangle.textureCoord[k])];
      SetFVFVertexPositionUV(kFvf, vertices, 3 * t + k, p.x, p.y, p.z, uv[0], uv[1]);
    }
  }
  mesh->primitiveType = 4;
  mesh->drawVertexCount = vertexCount;
  mesh->drawPrimitiveCount = triangleCount;
  if (triangleCount > 0) RecalculateMeshNormals(mesh);
  // The normal computation indexes the list; the mesh stays unindexed.
  delete[] mesh->indices;
  mesh->indices = nullptr;
  mesh->indexCount = 0;
  mesh->primitiveType = 4;
  mesh->drawVertexCount = vertexCount;
  mesh->drawPrimitiveCount = triangleCount;
  return mesh->vertices != nullptr && mesh->vertexCount == vertexCount;
}

}  // namespace

bool LoadMD2Model(const char* fileName, ObjectData** object) {
  if (object == nullptr) return false;
  *object = nullptr;
  std::vector<uint8_t> image;
  Md2Model model;
  if (!ReadModelFile(fileName, &image) || !ReadMd2(ModelBytes{image.data(), image.size()}, &model)) return false;

  ObjectData* made = new (std::nothrow) ObjectData;
  if (made == nullptr) return false;
  made->rootFrame = new (std::nothrow) FrameData;
  if (made->rootFrame) made->rootFrame->mesh = new (std::nothrow) MeshData;
  bool built = made->rootFrame && made->rootFrame->mesh && BuildMD2FrameMesh(made->rootFrame, model, 0);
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
      built = frame.mesh != nullptr && BuildMD2FrameMesh(&frame, model, f);
    }
  }
  if (!built) {
    FreeObjectData(&made);
    return false;
  }
  *object = made;
  return true;
}

bool ConvertMD2Model(const char* fileName, uint8_t** block, size_t* size) {
  if (block == nullptr || size == nullptr) return false;
  *block = nullptr;
  *size = 0;
  ObjectData* object = nullptr;
  if (!LoadMD2Model(fileName, &object) || !FinishModelBlock(&object, block, size)) {
    FreeMD2ModelBlock(nullptr);
    return false;
  }
  return true;
}

void FreeMD2ModelBlock(uint8_t* block) { delete[] block; }

}  // namespace engine::model
