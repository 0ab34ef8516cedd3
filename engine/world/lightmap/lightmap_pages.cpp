// Packing triangles' blocks into 512 x 512 pages, the pages' DXT1 textures
// and DDS files, and the texture stage that puts a page on a mesh.
#include <algorithm>
#include <cstring>
#include <new>

#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/display/display_setup.h"
#include "engine/model/mesh_render.h"
#include "engine/scene/objects_module.h"
#include "engine/world/lightmap/lightmap_internal.h"
#include "platform/gfx/gfx.h"
#include "platform/imagefile/imagefile.h"
#include "platform/os/files.h"
#include "platform/os/os.h"

namespace engine::lightmap {

namespace gfx = platform::gfx;
namespace image = platform::imagefile;

namespace {

// Names of 256 characters or more are not kept.
constexpr size_t kMaxPageName = 255;
// Blocks up to this size a side are smoothed where they are near black.
constexpr int32_t kSmoothedBlockSide = 32;

bool NearBlack(uint32_t texel) {
  return ((texel >> 16) & 255u) < 32 && ((texel >> 8) & 255u) < 32 && (texel & 255u) < 32;
}

size_t BlockTexels(const LightMapPageData& page) {
  return static_cast<size_t>(page.blockWidth) * static_cast<size_t>(page.blockHeight);
}

LightMapVertex* MeshVertices(MeshData* mesh) { return reinterpret_cast<LightMapVertex*>(mesh->vertices); }

void SetTriangleLightMapUV(LightMapPageData& page, int32_t triangle, int32_t x, int32_t y) {
  LightMapVertex* out = MeshVertices(page.mesh);
  const float scale = 1.0f / static_cast<float>(page.pageSize);
  for (int k = 0; k < 3; ++k) {
    const size_t v = static_cast<size_t>(triangle) * 3 + static_cast<size_t>(k);
    const LightMapVertex& copy = page.vertexCopy[v];
    out[v].u1 = static_cast<float>(x) * scale + (1.0f + copy.u1 * static_cast<float>(page.blockWidth - 2)) * scale;
    out[v].v1 = static_cast<float>(y) * scale + (1.0f + copy.v1 * static_cast<float>(page.blockHeight - 2)) * scale;
  }
}

uint64_t HashTexels(const uint32_t* texels, size_t count) {
  uint64_t hash = 14695981039346656037ull;
  for (size_t k = 0; k < count; ++k) hash = (hash ^ texels[k]) * 1099511628211ull;
  return hash;
}

// The first used block whose stored texels all equal these; -1 when none.
int32_t FindMatchingLightMapBlock(const LightMapPageData& page, const std::vector<uint32_t>& texels) {
  const size_t n = BlockTexels(page);
  if (texels.size() != n) return -1;
  const auto found = page.blockIndex.find(HashTexels(texels.data(), n));
  if (found == page.blockIndex.end()) return -1;
  for (int32_t b : found->second) {
    if (std::equal(texels.begin(), texels.end(), page.blockStore.begin() + static_cast<ptrdiff_t>(n * b))) return b;
  }
  return -1;
}

bool AddLightMapBlock(LightMapPageData& page, const std::vector<uint32_t>& texels, int32_t triangle) {
  if (page.blocksUsed >= LightMapPageCapacity(page) || texels.size() != BlockTexels(page)) return false;
  int32_t x = 0, y = 0;
  NextLightMapBlockPosition(page, &x, &y);
  const std::vector<uint32_t> stored = SmoothLightMapBlock(texels, page.blockWidth, page.blockHeight);
  const size_t n = BlockTexels(page);
  std::copy(stored.begin(), stored.end(), page.blockStore.begin() + static_cast<ptrdiff_t>(n * page.blocksUsed));
  const int32_t rows = std::min(page.blockHeight, page.pageSize - y);
  const int32_t columns = std::min(page.blockWidth, page.pageSize - x);
  for (int32_t row = 0; row < rows; ++row) {
    std::copy_n(stored.begin() + static_cast<ptrdiff_t>(row) * page.blockWidth, columns,
                page.pixels.begin() + static_cast<ptrdiff_t>(y + row) * page.pageSize + x);
  }
  page.blocks.push_back({x, y, page.blockWidth, y + page.blockHeight});
  page.blockIndex[HashTexels(stored.data(), n)].push_back(page.blocksUsed);
  page.blocksUsed += 1;
  SetTriangleLightMapUV(page, triangle, x, y);
  return true;
}

// A new, empty first stage: every stage the mesh has (at least one, its base)
// moves one place up with its textures and its stage number, so that a build
// drops none of them. False when the mesh has no room for another stage.
bool InsertFirstStage(MeshData* mesh) {
  const int32_t had = mesh->stages != nullptr ? mesh->stageCount : 0;
  const int32_t count = std::max(had, 1) + 1;
  if (count > model::kMaxTextureStages) return false;
  auto* stages = new (std::nothrow) model::TextureStageData[static_cast<size_t>(count)];
  if (stages == nullptr) return false;
  for (int32_t s = 0; s < had; ++s) {
    model::CopyTextureStage(stages[s + 1], mesh->stages[s]);
    stages[s + 1].stage = mesh->stages[s].stage + 1;
  }
  delete[] mesh->stages;
  mesh->stages = stages;
  mesh->stageCount = count;
  return true;
}

// Whether the mesh's first stage draws a page of an earlier build: a page
// the stage holds itself, read through coordinate set 1, over a base stage.
bool HoldsLightMapPage(const MeshData* mesh) {
  if (mesh->stages == nullptr || mesh->stageCount < 2) return false;
  const model::TextureStageData& first = mesh->stages[0];
  return first.imageNumber == -1 && first.texCoordMode == 11 && first.ownTexture != nullptr &&
         first.ownTexture == first.texture;
}

// The stages as they were, put back on the mesh.
void RestoreStages(const AttachedMeshData& attached) {
  MeshData* mesh = attached.mesh;
  model::TextureStageData* stages = nullptr;
  if (!attached.stages.empty()) {
    stages = new (std::nothrow) model::TextureStageData[attached.stages.size()];
    if (stages == nullptr) return;
    for (size_t s = 0; s < attached.stages.size(); ++s) model::CopyTextureStage(stages[s], *attached.stages[s]);
  }
  delete[] mesh->stages;
  mesh->stages = stages;
  mesh->stageCount = static_cast<int32_t>(attached.stages.size());
}

}  // namespace

int32_t LightMapPageCapacity(const LightMapPageData& page) {
  if (page.blockWidth <= 0 || page.blockHeight <= 0) return 0;
  return (page.pageSize / page.blockWidth) * (page.pageSize / page.blockHeight);
}

void NextLightMapBlockPosition(const LightMapPageData& page, int32_t* x, int32_t* y) {
  if (page.blocks.empty()) {
    *x = *y = 0;
    return;
  }
  const LightMapBlockData& last = page.blocks.back();
  if (last.bottom > page.pageSize - page.blockWidth) {
    *x = last.x + page.blockWidth;
    *y = 0;
  } else {
    *x = last.x;
    *y = last.bottom;
  }
}

std::vector<uint32_t> SmoothLightMapBlock(const std::vector<uint32_t>& texels, int32_t width, int32_t height) {
  if (width > kSmoothedBlockSide || height > kSmoothedBlockSide) return texels;
  std::vector<uint32_t> out = texels;
  for (int32_t j = 0; j < height; ++j) {
    for (int32_t i = 0; i < width; ++i) {
      uint32_t r = 0, g = 0, b = 0, count = 0;
      bool dark = false;
      for (int32_t y = std::max(j - 1, 0); y <= std::min(j + 1, height - 1); ++y) {
        for (int32_t x = std::max(i - 1, 0); x <= std::min(i + 1, width - 1); ++x) {
          const uint32_t t = texels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
          dark = dark || NearBlack(t);
          r += (t >> 16) & 255u;
          g += (t >> 8) & 255u;
          b += t & 255u;
          ++count;
        }
      }
      if (!dark) continue;
      out[static_cast<size_t>(j) * static_cast<size_t>(width) + static_cast<size_t>(i)] =
          0xFF000000u | std::min(r / count, 255u) << 16 | std::min(g / count, 255u) << 8 | std::min(b / count, 255u);
    }
  }
  return out;
}

void BeginLightMapPage(LightMapPageData& page, int32_t width, int32_t height, int32_t* counter) {
  page.blockWidth = width;
  page.blockHeight = height;
  page.blocksUsed = 0;
  page.pageSize = kPageSize;
  page.blocks.clear();
  page.blockIndex.clear();
  page.attached.clear();
  page.mesh = nullptr;
  page.vertexCopy.clear();
  page.blockStore.assign(static_cast<size_t>(LightMapPageCapacity(page)) * BlockTexels(page), 0u);
  page.pixels.assign(static_cast<size_t>(kPageSize) * kPageSize, 0u);
  if (page.finalTexture) page.finalTexture->Release();
  page.finalTexture = nullptr;
  if (gfx::Device* device = display::GetDirect3DDevice()) {
    if (device->CreateTexture(kPageSize, kPageSize, 1, 0, gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_MANAGED,
                              &page.finalTexture) != gfx::D3D_OK)
      page.finalTexture = nullptr;
  }
  page.fileName.clear();
  if (!page.folder.empty()) {
    std::string name = page.folder + "\\" + std::to_string(*counter) + ".dds";
    if (name.size() <= kMaxPageName) page.fileName = std::move(name);
    *counter += 1;
  }
}

bool SaveLightMapPage(LightMapPageData& page, std::vector<PendingLightMapPage>* pending, const char* where) {
  bool saved = true;
  const bool writeFile = page.blocksUsed > 0 && !page.fileName.empty();
  if (writeFile || page.finalTexture) {
    image::DecodedImage picture;
    picture.width = picture.height = kPageSize;
    picture.pixels = page.pixels;
    std::vector<uint8_t> dds = image::EncodeDds(picture, image::kFormatDXT1);
    // The texture holds what the compressed page shows.
    image::DecodedImage shown;
    gfx::LockedRect locked{};
    if (page.finalTexture && image::DecodeDds(dds.data(), dds.size(), &shown) &&
        page.finalTexture->LockRect(0, &locked, nullptr, 0) == gfx::D3D_OK) {
      for (int32_t y = 0; y < kPageSize; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.bits) + static_cast<ptrdiff_t>(y) * locked.pitch,
                    shown.pixels.data() + static_cast<size_t>(y) * kPageSize, kPageSize * sizeof(uint32_t));
      page.finalTexture->UnlockRect(0);
    }
    const std::string path = platform::os::NativePath(page.fileName);
    if (writeFile && !dds.empty() && pending != nullptr) {
      pending->push_back({path, std::move(dds), std::move(page.attached)});
    } else if (writeFile && (dds.empty() || !platform::os::WriteWholeFile(path, dds.data(), dds.size()))) {
      // Written to a new file in the folder and renamed over the page's name.
      saved = false;
      for (const AttachedMeshData& attached : page.attached) RestoreStages(attached);
      objects::Manager().MarkDrawListDirty();
      SetRunTimeError(errors::kLightMapPageNotSaved, where);
    }
  }
  page.blockStore.clear();
  page.blockStore.shrink_to_fit();
  page.blockIndex.clear();
  page.attached.clear();
  if (page.finalTexture) page.finalTexture->Release();
  page.finalTexture = nullptr;
  return saved;
}

void DropLightMapPages(std::vector<PendingLightMapPage>& pending) {
  for (const PendingLightMapPage& page : pending)
    for (const AttachedMeshData& attached : page.attached) RestoreStages(attached);
  if (!pending.empty()) objects::Manager().MarkDrawListDirty();
  pending.clear();
}

bool PutLightMapPagesInPlace(std::vector<PendingLightMapPage>& pending, const char* where) {
  std::vector<platform::os::NewFile> files;
  files.reserve(pending.size());
  for (const PendingLightMapPage& page : pending) files.push_back({page.path, page.dds.data(), page.dds.size()});
  // A page that cannot be replaced (a read-only one) leaves every page of
  // the build as it was, and no mesh drawing a page that is not there.
  // The pages of one folder are one set, named by its first page, so that
  // a load of any page finishes a build killed while it put them in place.
  if (files.empty() || platform::os::ReplaceFilesTogether(files, model::LightMapPageSet(files.front().path))) {
    pending.clear();
    return true;
  }
  DropLightMapPages(pending);
  SetRunTimeError(errors::kLightMapPageNotSaved, where);
  return false;
}

bool PackMeshIntoLightMapPage(LightMapPageData& page, MeshData* mesh, const std::vector<std::vector<uint32_t>>& blocks,
                              const std::vector<uint8_t>& shadows, int32_t triangleCount) {
  page.mesh = mesh;
  const LightMapVertex* vertices = MeshVertices(mesh);
  page.vertexCopy.assign(vertices, vertices + mesh->vertexCount);
  for (int32_t t = 0; t < triangleCount; ++t) {
    const std::vector<uint32_t>& texels = blocks[static_cast<size_t>(t)];
    const int32_t match = shadows[static_cast<size_t>(t)] ? -1 : FindMatchingLightMapBlock(page, texels);
    if (match < 0) {
      if (!AddLightMapBlock(page, texels, t)) return false;
    } else {
      const LightMapBlockData& block = page.blocks[static_cast<size_t>(match)];
      SetTriangleLightMapUV(page, t, block.x, block.y);
    }
  }
  return true;
}

bool AttachMeshToLightMapPage(CLightMapper& m, MeshData* mesh, ObjectData* object, bool* failed) {
  LightMapPageData& page = *m.page;
  if (!PackMeshIntoLightMapPage(page, mesh, m.triangleBlocks, m.triangleShadows, m.triangleCount)) {
    if (!SaveLightMapPage(page, &m.pendingPages)) *failed = true;
    BeginLightMapPage(page, m.texelWidth, m.texelHeight, &m.pageCounter);
    return true;
  }
  AttachedMeshData attached;
  attached.mesh = mesh;
  attached.object = object;
  for (int32_t s = 0; mesh->stages && s < mesh->stageCount; ++s) {
    auto copy = std::make_unique<model::TextureStageData>();
    model::CopyTextureStage(*copy, mesh->stages[s]);
    attached.stages.push_back(std::move(copy));
  }
  // A page an earlier build gave the mesh is replaced by this one (the new
  // light, not both multiplied); any other first stage moves up.
  if (HoldsLightMapPage(mesh)) {
    mesh->stages[0].ownTexture->Release();
    mesh->stages[0].ownTexture = nullptr;
    mesh->stages[0].texture = nullptr;
  } else if (!InsertFirstStage(mesh)) {
    PlaceLightMapMesh(mesh, object);
    return false;
  }
  // The base stage stands in the second place, with its textures.
  model::TextureStageData& moved = mesh->stages[1];
  moved.stage = 1;
  moved.colourOp = gfx::D3DTOP_MODULATE;
  moved.colourArg1 = gfx::D3DTA_TEXTURE;
  moved.colourArg2 = gfx::D3DTA_CURRENT;
  moved.texCoordMode = 10;  // coordinate set 0
  model::TextureStageData& lightMap = mesh->stages[0];
  std::memset(lightMap.fileName, 0, sizeof lightMap.fileName);
  std::memcpy(lightMap.fileName, page.fileName.data(), std::min(page.fileName.size(), sizeof lightMap.fileName - 1));
  lightMap.imageNumber = -1;
  // The stage draws the page and holds a reference of its own to it.
  if (page.finalTexture) page.finalTexture->AddRef();
  lightMap.ownTexture = page.finalTexture;
  lightMap.texture = page.finalTexture;
  lightMap.stage = 0;
  lightMap.colourOp = gfx::D3DTOP_ADD;
  lightMap.colourArg1 = gfx::D3DTA_TEXTURE;
  lightMap.colourArg2 = gfx::D3DTA_DIFFUSE;
  lightMap.addressU = lightMap.addressV = gfx::D3DTADDRESS_CLAMP;
  lightMap.magFilter = lightMap.minFilter = gfx::D3DTEXF_LINEAR;
  lightMap.mipFilter = gfx::D3DTEXF_NONE;
  lightMap.texCoordMode = 11;  // coordinate set 1
  page.attached.push_back(std::move(attached));
  PlaceLightMapMesh(mesh, object);
  return false;
}

void PlaceLightMapMesh(MeshData* mesh, ObjectData* object) {
  mesh->verticesChanged = 1;
  model::ObjectManager& manager = objects::Manager();
  manager.RemoveMeshFromBuffers(mesh, true);
  manager.AddMeshToBuffers(mesh, object ? object->bufferMode != 0 : true);
  manager.ReAddQueuedMeshes();
  manager.MarkDrawListDirty();
}

}  // namespace engine::lightmap
