#include "engine/model/md3_converter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/model/mesh_data.h"
#include "engine/model/model_bytes.h"
#include "platform/gfxutil/mesh.h"

namespace engine::model {

namespace {

constexpr int32_t kMagic = 0x33504449;  // "IDP3"
constexpr int32_t kVersion = 15;
constexpr int64_t kHeaderSize = 108, kFrameSize = 56, kTagSize = 112, kSurfaceHeaderSize = 108;
// The format's own limits.
constexpr int32_t kMaxFrames = 1024, kMaxTags = 16, kMaxSurfaces = 32, kMaxShaders = 256, kMaxTriangles = 8192,
                  kMaxVertices = 4096;
// What the meshes of one conversion may take in all (vertex and index bytes
// of every surface frame), so that small files cannot ask for gigabytes: a
// real player model (three parts of a few hundred frames) takes about 15 MiB,
// some 6 bytes per byte of its files.
constexpr int64_t kMaxOutputBytes = int64_t{64} << 20;
constexpr int64_t kOutputBytesPerFileByte = 64;
constexpr uint32_t kFvf = 0x152;  // position, normal, diffuse colour, one texture set

struct Md3Tag {
  Vector3 origin;
  Quaternion rotation;
};

struct Md3Surface {
  std::string name;
  std::string shader;  // the first shader's name, after its last folder
  int32_t frameCount = 0;
  int32_t vertexCount = 0;
  std::vector<uint16_t> indices;     // a, c, b per triangle: the winding reversed
  std::vector<float> textureCoords;  // u, v per vertex
  std::vector<Vector3> positions;    // frame by frame
};

struct Md3Part {
  int32_t frameCount = 0, tagCount = 0;
  std::vector<Md3Tag> tags;  // frame by frame
  std::vector<Md3Surface> surfaces;
  const Md3Tag* FirstTag(int32_t frame) const {
    if (tagCount < 1 || frame < 0 || frame >= frameCount) return nullptr;
    return &tags[static_cast<size_t>(frame) * tagCount];
  }
};

// The rotation of a tag's axis matrix (rows as stored).
Quaternion AxisQuaternion(const float m[3][3]) {
  Quaternion q;
  const float t = m[0][0] + m[1][1] + m[2][2] + 1;
  if (t > 0) {
    const float s = 0.5f / std::sqrt(t);
    q.w = 0.25f / s;
    q.x = (m[2][1] - m[1][2]) * s;
    q.y = (m[0][2] - m[2][0]) * s;
    q.z = (m[1][0] - m[0][1]) * s;
  } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
    const float s = 2 * std::sqrt(1 + m[0][0] - m[1][1] - m[2][2]);
    q.x = s / 4;
    q.y = (m[0][1] + m[1][0]) / s;
    q.z = (m[0][2] + m[2][0]) / s;
    q.w = (m[2][1] - m[1][2]) / s;
  } else if (m[1][1] > m[2][2]) {
    const float s = 2 * std::sqrt(1 + m[1][1] - m[0][0] - m[2][2]);
    q.x = (m[0][1] + m[1][0]) / s;
    q.y = s / 4;
    q.z = (m[1][2] + m[2][1]) / s;
    q.w = (m[0][2] - m[2][0]) / s;
  } else {
    const float s = 2 * std::sqrt(1 + m[2][2] - m[0][0] - m[1][1]);
    q.x = (m[0][2] + m[2][0]) / s;
    q.y = (m[1][2] + m[2][1]) / s;
    q.z = s / 4;
    q.w = (m[1][0] - m[0][1]) / s;
  }
  return q;
}

Matrix TagMatrix(const Md3Tag& tag) {
  const float x = tag.rotation.x, y = tag.rotation.y, z = tag.rotation.z, w = tag.rotation.w;
  Matrix m;
  m.m[0][0] = 1 - 2 * (y * y + z * z);
  m.m[0][1] = 2 * (x * y - z * w);
  m.m[0][2] = 2 * (x * z + y * w);
  m.m[1][0] = 2 * (x * y + z * w);
  m.m[1][1] = 1 - 2 * (x * x + z * z);
  m.m[1][2] = 2 * (y * z - x * w);
  m.m[2][0] = 2 * (x * z - y * w);
  m.m[2][1] = 2 * (y * z + x * w);
  m.m[2][2] = 1 - 2 * (x * x + y * y);
  m.m[3][0] = tag.origin.x;
  m.m[3][1] = -tag.origin.z;
  m.m[3][2] = tag.origin.y;
  m.m[3][3] = 1;
  return m;
}

// One part file; false (the part contributes nothing) when anything in it
// does not hold together. budget is what the conversion's meshes may still
// take.
bool ReadMd3Part(const ModelBytes& file, Md3Part* part, int64_t* budget) {
  if (!file.Has(0, kHeaderSize) || file.I32(0) != kMagic || file.I32(4) != kVersion) return false;
  const int32_t frameCount = file.I32(76), tagCount = file.I32(80), surfaceCount = file.I32(84);
  if (frameCount < 0 || frameCount > kMaxFrames || tagCount < 0 || tagCount > kMaxTags || surfaceCount < 0 ||
      surfaceCount > kMaxSurfaces)
    return false;
  // Frames, tags and surfaces are packed one after the other behind the
  // header; the header's own offsets are not used.
  const int64_t tagStart = kHeaderSize + kFrameSize * frameCount;
  const int64_t tagRecords = static_cast<int64_t>(frameCount) * tagCount;
  if (!file.Has(tagStart, tagRecords, kTagSize)) return false;
  part->frameCount = frameCount;
  part->tagCount = tagCount;
  part->tags.resize(static_cast<size_t>(tagRecords));
  for (int64_t i = 0; i < tagRecords; ++i) {
    const size_t at = static_cast<size_t>(tagStart + kTagSize * i);
    Md3Tag& tag = part->tags[static_cast<size_t>(i)];
    tag.origin = {file.F32(at + 64), file.F32(at + 68), file.F32(at + 72)};
    float axes[3][3];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) axes[r][c] = file.F32(at + 76 + 12 * r + 4 * c);
    tag.rotation = AxisQuaternion(axes);
  }
  int64_t surfaceStart = tagStart + kTagSize * tagRecords;
  for (int32_t s = 0; s < surfaceCount; ++s) {
    if (!file.Has(surfaceStart, kSurfaceHeaderSize)) return false;
    const size_t at = static_cast<size_t>(surfaceStart);
    Md3Surface surface;
    surface.name = file.Text(at + 4, 64);
    surface.frameCount = file.I32(at + 72);
    const int32_t shaderCount = file.I32(at + 76);
    surface.vertexCount = file.I32(at + 80);
    const int32_t triangleCount = file.I32(at + 84);
    const int64_t triangleOffset = surfaceStart + file.I32(at + 88);
    const int64_t shaderOffset = surfaceStart + file.I32(at + 92);
    const int64_t coordOffset = surfaceStart + file.I32(at + 96);
    const int64_t vertexOffset = surfaceStart + file.I32(at + 100);
    const int64_t end = file.I32(at + 104);
    if (surface.frameCount < 0 || surface.frameCount > kMaxFrames || shaderCount < 0 || shaderCount > kMaxShaders ||
        surface.vertexCount < 0 || surface.vertexCount > kMaxVertices || triangleCount < 0 ||
        triangleCount > kMaxTriangles || end < kSurfaceHeaderSize)
      return false;
    if (!file.Has(triangleOffset, triangleCount, 12) || !file.Has(shaderOffset, shaderCount, 68) ||
        !file.Has(coordOffset, surface.vertexCount, 8) ||
        !file.Has(vertexOffset, static_cast<int64_t>(surface.frameCount) * surface.vertexCount, 8))
      return false;
    if (shaderCount > 0) surface.shader = LocalFileName(file.Text(static_cast<size_t>(shaderOffset), 64));
    surface.indices.resize(3 * static_cast<size_t>(triangleCount));
    for (int32_t t = 0; t < triangleCount; ++t) {
      const size_t tri = static_cast<size_t>(triangleOffset) + 12 * static_cast<size_t>(t);
      const int32_t corner[3] = {file.I32(tri), file.I32(tri + 4), file.I32(tri + 8)};
      for (int32_t c : corner)
        if (c < 0 || c >= surface.vertexCount) return false;
      surface.indices[3 * t] = static_cast<uint16_t>(corner[0]);
      surface.indices[3 * t + 1] = static_cast<uint16_t>(corner[2]);
      surface.indices[3 * t + 2] = static_cast<uint16_t>(corner[1]);
    }
    surface.textureCoords.resize(2 * static_cast<size_t>(surface.vertexCount));
    for (int32_t v = 0; v < surface.vertexCount; ++v) {
      const size_t coord = static_cast<size_t>(coordOffset) + 8 * static_cast<size_t>(v);
      surface.textureCoords[2 * v] = file.F32(coord);
      surface.textureCoords[2 * v + 1] = file.F32(coord + 4);
    }
    // The meshes of this surface: its own and one per frame.
    const int64_t meshBytes = (static_cast<int64_t>(surface.frameCount) + 1) *
                              (36 * static_cast<int64_t>(surface.vertexCount) + 2 * 3 * int64_t{triangleCount});
    if (meshBytes > *budget) return false;
    *budget -= meshBytes;
    const size_t vertexSlots = static_cast<size_t>(surface.frameCount) * static_cast<size_t>(surface.vertexCount);
    surface.positions.resize(vertexSlots);
    for (size_t v = 0; v < vertexSlots; ++v) {
      const size_t vertex = static_cast<size_t>(vertexOffset) + 8 * v;
      surface.positions[v] = {file.I16(vertex) / 64.0f, file.I16(vertex + 2) / 64.0f, file.I16(vertex + 4) / 64.0f};
    }
    part->surfaces.push_back(std::move(surface));
    surfaceStart += end;
  }
  return true;
}

// The vertex of that format, in its order (the colour is not written).
struct Md3Vertex {
  float position[3], normal[3];
  uint32_t diffuse;
  float uv[2];
};
static_assert(sizeof(Md3Vertex) == 36);

// Fills the frame's mesh from frame f of the surface; with a tag the frame
// carries the tag's transform. The arrays are made at their size and
// written once; sums is the normals' working room, shared by the frames.
bool BuildMD3SurfaceMesh(FrameData* frame, const Md3Surface& surface, int32_t f, const Md3Tag* tag,
                         std::vector<Vector3>* sums) {
  MeshData* mesh = frame ? frame->mesh : nullptr;
  if (mesh == nullptr || f < 0 || f >= surface.frameCount) return false;
  const int32_t indexCount = static_cast<int32_t>(surface.indices.size());
  const size_t vertexCount = static_cast<size_t>(surface.vertexCount);
  uint8_t* vertices = new (std::nothrow) uint8_t[sizeof(Md3Vertex) * vertexCount];
  uint16_t* indices = indexCount > 0 ? new (std::nothrow) uint16_t[static_cast<size_t>(indexCount)] : nullptr;
  if (vertices == nullptr || (indexCount > 0 && indices == nullptr)) {
    delete[] vertices;
    delete[] indices;
    return false;
  }
  const Vector3* positions = surface.positions.data() + static_cast<size_t>(f) * vertexCount;
  for (size_t n = 0; n < vertexCount; ++n) {
    const Vector3& p = positions[n];
    const Md3Vertex vertex{
        {p.x, -p.z, p.y}, {0, 0, 0}, 0, {surface.textureCoords[2 * n], surface.textureCoords[2 * n + 1]}};
    std::memcpy(vertices + sizeof vertex * n, &vertex, sizeof vertex);
  }
  if (indexCount > 0) {
    std::copy(surface.indices.begin(), surface.indices.end(), indices);
    platform::gfxutil::ComputeVertexNormals(vertices, sizeof(Md3Vertex), static_cast<uint32_t>(vertexCount),
                                            offsetof(Md3Vertex, position), offsetof(Md3Vertex, normal), indices,
                                            static_cast<uint32_t>(indexCount / 3), sums);
  }
  delete[] mesh->vertices;
  delete[] mesh->indices;
  mesh->vertices = vertices;
  mesh->indices = indices;
  mesh->baseFvf = mesh->fvf = kFvf;
  mesh->vertexSize = sizeof(Md3Vertex);
  mesh->vertexCount = surface.vertexCount;
  mesh->indexCount = indexCount;
  mesh->primitiveType = 4;
  mesh->drawVertexCount = surface.vertexCount;
  mesh->drawPrimitiveCount = indexCount / 3;
  if (tag) frame->baseMatrix = TagMatrix(*tag);
  return true;
}

// The name prefix by which surface frames are grouped: the first two
// characters of a longer name, empty for a name of two; none for shorter.
bool NamePrefix(const char* name, std::string* prefix) {
  const size_t length = strnlen(name, kNameLength);
  if (length < 2) return false;
  *prefix = length > 2 ? std::string(name, 2) : std::string();
  return true;
}

struct SurfaceFrames {
  std::vector<FrameData*> frames;
  ~SurfaceFrames() {
    for (FrameData* frame : frames) delete frame;
  }
};

// The object of the three part images (lower, upper, head; an empty image
// is a missing part), its textures named in folder.
bool LoadMD3Parts(const ModelBytes (&images)[3], const std::string& folder, ObjectData** object) {
  int64_t budget = kMaxOutputBytes;
  SurfaceFrames list;
  std::vector<Vector3> sums;
  std::string lastShader;
  for (const ModelBytes& image : images) {
    Md3Part part;
    // Within what is left of the conversion's budget and what this file's
    // size allows.
    const int64_t allowed = std::min(budget, ModelOutputBudget(image.size, kOutputBytesPerFileByte, kMaxOutputBytes));
    int64_t left = allowed;
    if (!ReadMd3Part(image, &part, &left)) continue;
    budget -= allowed - left;
    for (const Md3Surface& surface : part.surfaces) {
      if (surface.frameCount < 1) continue;  // nothing to show
      FrameData* frame = new (std::nothrow) FrameData;
      if (frame == nullptr) return false;
      list.frames.push_back(frame);
      CopyName(frame->name, surface.name.c_str());
      MeshData* mesh = frame->mesh = new (std::nothrow) MeshData;
      if (mesh == nullptr) return false;
      mesh->stages = new (std::nothrow) TextureStageData[1];
      if (mesh->stages == nullptr) return false;
      mesh->stageCount = 1;
      if (!surface.shader.empty()) lastShader = surface.shader;
      CopyName(mesh->stages[0].fileName, (folder + lastShader).c_str());
      mesh->animationFrames = new (std::nothrow) FrameData[static_cast<size_t>(surface.frameCount)];
      if (mesh->animationFrames == nullptr) return false;
      mesh->animationFrameCount = surface.frameCount;
      if (!BuildMD3SurfaceMesh(frame, surface, 0, part.FirstTag(0), &sums)) return false;
      for (int32_t f = 0; f < surface.frameCount; ++f) {
        FrameData& animation = mesh->animationFrames[f];
        animation.mesh = new (std::nothrow) MeshData;
        if (animation.mesh == nullptr) return false;
        animation.mesh->primitiveType = 4;
        if (!BuildMD3SurfaceMesh(&animation, surface, f, part.FirstTag(f), &sums)) return false;
      }
    }
  }

  // A folder without one usable part is a model that is not there: loading
  // it fails rather than giving an empty object.
  if (list.frames.empty()) return false;

  // Of all surface frames sharing a name prefix only the last keeps its tag
  // transforms.
  for (size_t i = list.frames.size(); i-- > 1;) {
    std::string prefix;
    if (!NamePrefix(list.frames[i]->name, &prefix)) continue;
    for (size_t j = 0; j < i; ++j) {
      std::string earlier;
      if (!NamePrefix(list.frames[j]->name, &earlier) || earlier != prefix) continue;
      FrameData* frame = list.frames[j];
      frame->baseMatrix = platform::gfxutil::MatrixIdentity();
      for (int32_t f = 0; f < frame->mesh->animationFrameCount; ++f)
        frame->mesh->animationFrames[f].baseMatrix = platform::gfxutil::MatrixIdentity();
    }
  }

  ObjectData* made = new (std::nothrow) ObjectData;
  if (made == nullptr) return false;
  made->rootFrame = new (std::nothrow) FrameData;
  FrameData* current = made->rootFrame;
  for (FrameData* frame : list.frames) {
    if (current == nullptr) break;
    current->mesh = frame->mesh;
    frame->mesh = nullptr;
    current->baseMatrix = frame->baseMatrix;
    CopyName(current->name, frame->name);
    current->mesh->followsLastWorld = 1;
    current->mesh->materialOn = 1;
    current->firstChild = new (std::nothrow) FrameData;
    current = current->firstChild;
  }
  if (current == nullptr) {
    FreeObjectData(&made);
    return false;
  }
  *object = made;
  return true;
}

}  // namespace

bool LoadMD3Model(const char* modelName, ObjectData** object) {
  if (object == nullptr) return false;
  *object = nullptr;
  if (modelName == nullptr) return false;
  std::string base(modelName);
  const size_t dot = base.find_last_of('.');
  base = dot != std::string::npos && dot >= 1 ? base.substr(0, dot) : std::string();
  const std::string folder = base + "/";
  // A part that cannot be read stays empty: it contributes nothing.
  std::vector<uint8_t> files[3];
  const char* const names[3] = {"lower.md3", "upper.md3", "head.md3"};
  ModelBytes images[3];
  for (int i = 0; i < 3; ++i) {
    if (!ReadModelFile((folder + names[i]).c_str(), &files[i])) files[i].clear();
    images[i] = ModelBytes{files[i].data(), files[i].size()};
  }
  return LoadMD3Parts(images, folder, object);
}

bool ConvertMD3Model(const char* modelName, uint8_t** block, size_t* size) {
  if (block == nullptr || size == nullptr) return false;
  *block = nullptr;
  *size = 0;
  ObjectData* object = nullptr;
  const bool loaded = LoadMD3Model(modelName, &object);
  return FinishModelConversion(loaded, object, block, size, FreeMD3ModelBlock);
}

bool ConvertMD3ModelFromMemory(const uint8_t* const parts[3], const size_t partSizes[3], uint8_t** block,
                               size_t* size) {
  if (block == nullptr || size == nullptr) return false;
  *block = nullptr;
  *size = 0;
  ModelBytes images[3];
  for (int i = 0; i < 3; ++i) images[i] = parts[i] ? ModelBytes{parts[i], partSizes[i]} : ModelBytes{};
  ObjectData* object = nullptr;
  const bool loaded = LoadMD3Parts(images, std::string(), &object);
  return FinishModelConversion(loaded, object, block, size, FreeMD3ModelBlock);
}

void FreeMD3ModelBlock(uint8_t* block) { delete[] block; }

}  // namespace engine::model
