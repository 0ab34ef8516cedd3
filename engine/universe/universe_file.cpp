// The universe file (.zwl) beside the model file of the universe's meshes:
// root half-sizes, nodes with their mesh index lists and portals, areas with
// their neighbours and collision triangles. Little-endian, field after field
// from the first byte (no magic, no version). A missing neighbour, an empty
// borrowed cell and a mesh the list does not hold are written as index 0,
// which reads back as the first area or mesh. Every count, index and length
// is checked against the file and the loaded meshes before anything is used,
// and a file that fails any check is refused whole.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>

#include "engine/model/matrices.h"
#include "engine/model/mesh_render.h"
#include "engine/model/object_files.h"
#include "engine/model/object_manager.h"
#include "platform/gfx/gfx_types.h"
#include "platform/os/files.h"
#include "platform/os/os.h"
#include "engine/universe/universe.h"

namespace engine::universe {

namespace {

constexpr size_t kPortalBytes = 108;
constexpr size_t kTriangleBytes = 40;
constexpr size_t kAreaFixedBytes = 6 * 4 + 6 * 4 + 4;
constexpr size_t kNodeFixedBytes = 9 * 4 + 4 * 4;
constexpr char kLightmapPrefix[] = "levelbank\\testlevel\\lightmaps";

class Writer {
 public:
  void Int(int32_t v) { Bytes(&v, 4); }
  void Float(float v) { Bytes(&v, 4); }
  void Vector(const Vector3& v) {
    Float(v.x);
    Float(v.y);
    Float(v.z);
  }
  void Bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  }
  std::vector<uint8_t> out;
};

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Int(int32_t* v) { return Bytes(v, 4); }
  bool Vector(Vector3* v) { return Bytes(&v->x, 4) && Bytes(&v->y, 4) && Bytes(&v->z, 4); }
  bool Bytes(void* p, size_t n) {
    if (size_ - at_ < n) return false;
    std::memcpy(p, data_ + at_, n);
    at_ += n;
    return true;
  }
  // A count that the rest of the file can hold at itemBytes each.
  bool Count(int32_t* count, size_t itemBytes) {
    return Int(count) && *count >= 0 && static_cast<size_t>(*count) <= (size_ - at_) / itemBytes;
  }
  bool AtEnd() const { return at_ == size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

using MeshPlaces = std::unordered_map<const MeshData*, int32_t>;

// The first place of each loaded mesh in the list.
MeshPlaces LoadedMeshPlaces(const CUniverse* u) {
  MeshPlaces places;
  for (size_t i = 0; i < u->loadedMeshes.size(); ++i) places.try_emplace(u->loadedMeshes[i], static_cast<int32_t>(i));
  return places;
}

// A mesh not loaded is 0.
int32_t MeshIndex(const MeshPlaces& places, const MeshData* mesh) {
  if (mesh == nullptr) return 0;
  const auto found = places.find(mesh);
  return found != places.end() ? found->second : 0;
}

int32_t AreaIndex(const CUniverse* u, const UniverseAreaData* area) {
  if (area == nullptr || u->areas.empty() || area < u->areas.data() || area >= u->areas.data() + u->areas.size())
    return 0;
  return static_cast<int32_t>(area - u->areas.data());
}

// What the reader makes before it is put into the universe.
struct ReadNode {
  Vector3 low, high, centre;
  std::vector<int32_t> lists[3];
  std::vector<std::unique_ptr<UniversePortalData>> portals;
};

// ---- Lightmap pages beside the universe file --------------------------------------------
//
// A lightmap page's name is kept in the model file relative to the universe
// file when the page lies in its folder or below it, so that another
// program, started anywhere, finds the page from where the universe is. A
// page elsewhere keeps its name, and is looked for by its bare name.

// The stage of the mesh's page when its first stage is the one the
// lightmapper gives it (read through coordinate set 1 and added to the
// vertex colour over the stages below); null otherwise.
model::TextureStageData* LightMapPageStage(MeshData* mesh) {
  if (mesh->stages == nullptr || mesh->stageCount < 2) return nullptr;
  model::TextureStageData& stage = mesh->stages[0];
  const bool page = stage.texCoordMode == 11 && stage.colourOp == platform::gfx::D3DTOP_ADD && stage.fileName[0] != 0;
  return page ? &stage : nullptr;
}

std::string StageName(const model::TextureStageData& stage) {
  return std::string(stage.fileName, strnlen(stage.fileName, sizeof stage.fileName));
}

// The parts of a path from the root: the engine's name made native and,
// when relative, taken from the current folder; "." parts go and ".."
// takes the part before.
std::vector<std::string> PathParts(const std::string& name) {
  std::string path = platform::os::NativePath(name);
  if (path.empty() || path[0] != '/') path = platform::os::CurrentDirectory() + "/" + path;
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    const std::string part = path.substr(start, i - start);
    start = i + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  return parts;
}

// The folder of a file name as the engine wrote it, with its separator
// ("" for a name without one).
std::string FolderOf(const std::string& file) {
  const size_t cut = file.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : file.substr(0, cut + 1);
}

// The page's name as the model file keeps it: relative to the universe
// file's folder when the page lies there or below, else as it is.
std::string PageNameInFile(const std::string& page, const std::string& modelFile) {
  const std::vector<std::string> at = PathParts(page), folder = PathParts(FolderOf(modelFile) + ".");
  if (at.size() <= folder.size() || !std::equal(folder.begin(), folder.end(), at.begin())) return page;
  std::string relative;
  for (size_t i = folder.size(); i < at.size(); ++i) relative += (relative.empty() ? "" : "\\") + at[i];
  return relative;
}

void SetStageName(model::TextureStageData& stage, const std::string& name) {
  std::memset(stage.fileName, 0, sizeof stage.fileName);
  std::memcpy(stage.fileName, name.data(), std::min(name.size(), sizeof stage.fileName - 1));
}

// The page of a loaded mesh, found from the universe file's folder at its
// full size: the mesh draws it as it did when it was lit. The page's name
// becomes the path it was looked for at (when that fits), so that a later
// save keeps it relative to its own file.
void LoadLightMapPage(model::TextureStageData& stage, const std::string& name, const std::string& modelFile) {
  const std::string folder = FolderOf(modelFile);
  model::FinishLightMapPageBuilds(name, folder);
  // A name that stays in the universe's folder is looked for there as it is
  // first; then, as every texture is, by its bare name.
  std::string path = folder + name;
  std::replace(path.begin(), path.end(), '\\', '/');
  int32_t n = 0;
  if (model::StaysInsideFolder(name)) {
    const std::string bare = path.substr(FolderOf(path).size());
    n = model::FindTextureFile(bare.c_str(), FolderOf(path).c_str(), 0);
  }
  if (n == 0) n = model::FindTextureFile(name.c_str(), folder.c_str(), 0);
  // A universe saved before its pages were kept beside it names them from
  // the program's folder.
  if (n == 0 && !folder.empty()) n = model::FindTextureFile(name.c_str(), "", 0);
  SetStageName(stage, model::StaysInsideFolder(name) && path.size() < sizeof stage.fileName ? path : name);
  if (n == 0) return;
  stage.imageNumber = n;
  const model::ImageEntries& images = model::GetImageEntries();
  stage.texture = images.getImageTexture ? images.getImageTexture(n) : nullptr;
}

}  // namespace

bool UniverseFileName(const char* modelFile, char* out, size_t outSize) {
  if (modelFile == nullptr || out == nullptr) return false;
  const size_t length = std::strlen(modelFile);
  if (length < 4 || length >= 256 || outSize < length + 1) return false;
  std::memcpy(out, modelFile, length - 4);
  std::memcpy(out + length - 4, ".zwl", 5);
  return true;
}

std::vector<uint8_t> WriteUniverseBytes(const CUniverse* u) {
  Writer w;
  // A root the file cannot hold is refused before a save; the conversion
  // saturates all the same.
  const Vector3 h = u->root ? u->root->halfSize : Vector3{};
  w.Int(platform::os::TruncateToInt32(h.x));
  w.Int(platform::os::TruncateToInt32(h.y));
  w.Int(platform::os::TruncateToInt32(h.z));
  w.Int(static_cast<int32_t>(u->nodes.size()));
  const MeshPlaces places = LoadedMeshPlaces(u);
  for (const auto& node : u->nodes) {
    w.Vector(node->low);
    w.Vector(node->high);
    w.Vector(node->centre);
    for (const auto* list : {&node->own, &node->shared, &node->borrowed}) {
      w.Int(static_cast<int32_t>(list->size()));
      for (const MeshCell* cell : *list) w.Int(cell ? MeshIndex(places, cell->mesh) : 0);
    }
    w.Int(static_cast<int32_t>(node->portals.size()));
    for (const auto& p : node->portals) {
      w.Int(p->target);
      w.Int(p->direction);
      w.Int(p->kind);
      for (const Vector3* v : {&p->low, &p->high, &p->centre, &p->halfSize, &p->corner[0], &p->corner[1],
                               &p->corner[2], &p->corner[3]})
        w.Vector(*v);
    }
  }
  w.Int(static_cast<int32_t>(u->areas.size()));
  for (const UniverseAreaData& area : u->areas) {
    w.Vector(area.centre);
    w.Vector(area.halfSize);
    for (const UniverseAreaData* n : area.neighbour) w.Int(AreaIndex(u, n));
    w.Int(static_cast<int32_t>(area.triangles.size()));
    for (const UniverseTriangleData& t : area.triangles) {
      for (const Vector3& c : t.corner) w.Vector(c);
      w.Int(t.id);
    }
  }
  return std::move(w.out);
}

bool ReadUniverseBytes(CUniverse* u, const uint8_t* data, size_t size) {
  if (u == nullptr || data == nullptr || u->rootCreated) return false;
  Reader r(data, size);
  // The half-sizes are whole units; they must be what a save can write back.
  uint32_t half[3];
  for (uint32_t& v : half)
    if (!r.Bytes(&v, 4)) return false;
  const Vector3 halfSize{static_cast<float>(half[0]), static_cast<float>(half[1]), static_cast<float>(half[2])};
  if (!RootFitsFile(halfSize)) return false;
  const int32_t meshes = static_cast<int32_t>(u->loadedMeshes.size());
  int32_t nodeCount = 0;
  if (!r.Count(&nodeCount, kNodeFixedBytes)) return false;
  std::vector<ReadNode> nodes(static_cast<size_t>(nodeCount));
  for (ReadNode& node : nodes) {
    if (!r.Vector(&node.low) || !r.Vector(&node.high) || !r.Vector(&node.centre)) return false;
    for (int list = 0; list < 3; ++list) {
      int32_t count = 0;
      if (!r.Count(&count, 4)) return false;
      node.lists[list].resize(static_cast<size_t>(count));
      for (int32_t& index : node.lists[list]) {
        // Index 0 is an empty borrowed cell as well as the first mesh; with
        // no mesh loaded it can only be the empty cell.
        if (!r.Int(&index) || index < 0 || (index >= meshes && !(list == 2 && index == 0))) return false;
      }
    }
    int32_t portals = 0;
    if (!r.Count(&portals, kPortalBytes)) return false;
    for (int32_t p = 0; p < portals; ++p) {
      auto portal = std::make_unique<UniversePortalData>();
      if (!r.Int(&portal->target) || !r.Int(&portal->direction) || !r.Int(&portal->kind)) return false;
      if (portal->target < 0 || portal->target >= nodeCount || portal->direction < 0 || portal->direction > 5)
        return false;
      for (Vector3* v : {&portal->low, &portal->high, &portal->centre, &portal->halfSize, &portal->corner[0],
                         &portal->corner[1], &portal->corner[2], &portal->corner[3]})
        if (!r.Vector(v)) return false;
      node.portals.push_back(std::move(portal));
    }
  }
  int32_t areaCount = 0;
  if (!r.Count(&areaCount, kAreaFixedBytes)) return false;
  std::vector<UniverseAreaData> areas(static_cast<size_t>(areaCount));
  for (UniverseAreaData& area : areas) {
    if (!r.Vector(&area.centre) || !r.Vector(&area.halfSize)) return false;
    for (UniverseAreaData*& n : area.neighbour) {
      int32_t index = 0;
      if (!r.Int(&index) || index < 0 || index >= areaCount) return false;
      n = &areas[static_cast<size_t>(index)];
    }
    int32_t triangles = 0;
    if (!r.Count(&triangles, kTriangleBytes)) return false;
    area.triangles.resize(static_cast<size_t>(triangles));
    for (UniverseTriangleData& t : area.triangles)
      if (!r.Vector(&t.corner[0]) || !r.Vector(&t.corner[1]) || !r.Vector(&t.corner[2]) || !r.Int(&t.id))
        return false;
  }
  if (!r.AtEnd()) return false;

  // The whole file is good: it becomes the universe.
  if (!CreateUniverseRootArea(u, halfSize.x, halfSize.y, halfSize.z)) return false;
  u->areas = std::move(areas);  // the neighbour pointers move with the records
  u->nodes.clear();
  u->cellPool.clear();
  for (ReadNode& read : nodes) {
    auto node = std::make_unique<UniverseNodeData>();
    node->low = read.low;
    node->high = read.high;
    node->centre = read.centre;
    std::vector<MeshCell*>* lists[3] = {&node->own, &node->shared, &node->borrowed};
    for (int list = 0; list < 3; ++list) {
      for (int32_t index : read.lists[list]) {
        if (index >= meshes) {
          lists[list]->push_back(nullptr);
          continue;
        }
        auto cell = std::make_unique<MeshCell>();
        cell->mesh = u->loadedMeshes[static_cast<size_t>(index)];
        lists[list]->push_back(cell.get());
        u->cellPool.push_back(std::move(cell));
      }
    }
    node->portals = std::move(read.portals);
    u->nodes.push_back(std::move(node));
  }
  u->nodeCount = static_cast<int32_t>(u->nodes.size());
  // The slides find the areas by their cells and each triangle once.
  IndexUniverseTriangles(u, {});
  return true;
}

UniverseFileError LoadUniverse(CUniverse* u, const char* modelFile, int32_t imageDivisor) {
  char name[256];
  if (!UniverseFileName(modelFile, name, sizeof name)) return UniverseFileError::kName;
  u->nodeCount = 0;
  u->cameraNode = 0;
  // A save of the pair killed between its renames is finished first, and
  // no save of the pair puts its files in place while they are read.
  const platform::os::FileSetLock pair(modelFile);
  ObjectData* object = nullptr;
  if (!model::LoadObjectFile(modelFile, &object) || object == nullptr) return UniverseFileError::kModel;
  // The meshes read are the universe's static meshes: a build after the
  // load builds them (with whatever is added) as a build builds added ones.
  u->loadedMeshes.clear();
  for (FrameData* frame = object->rootFrame; frame != nullptr; frame = frame->nextSibling) {
    if (frame->mesh == nullptr) continue;
    u->loadedMeshes.push_back(frame->mesh);
    u->staticMeshes.push_back(frame->mesh);
    u->shapeKinds.push_back(0);
    u->secondMeshes.push_back(nullptr);
    u->fileMeshes.push_back(frame->mesh);
    frame->mesh = nullptr;
  }
  model::FreeObjectData(&object);
  const model::MissingTextureScope missing(modelFile);
  for (MeshData* mesh : u->loadedMeshes) {
    model::CalculateMeshBounds(mesh);
    // The page is looked for from the universe's folder: its name is kept
    // out of the look-up of the other textures meanwhile.
    model::TextureStageData* page = LightMapPageStage(mesh);
    const std::string pageName = page ? StageName(*page) : std::string();
    if (page) page->fileName[0] = 0;
    model::LoadMeshTextures(mesh, "", 2, imageDivisor, kLightmapPrefix);
    if (page) LoadLightMapPage(*page, pageName, modelFile);
  }
  const auto bytes = platform::os::ReadWholeFile(name);
  if (!bytes || !ReadUniverseBytes(u, bytes->data(), bytes->size())) return UniverseFileError::kUniverseFile;
  ComputeAreaScaledExtents(u);
  RegisterUniverseNodeMeshes(u);
  return UniverseFileError::kNone;
}

UniverseFileError SaveUniverse(CUniverse* u, const char* modelFile) {
  char name[256];
  if (!UniverseFileName(modelFile, name, sizeof name)) return UniverseFileError::kName;
  // The two files go together or not at all, and neither is written over:
  // a refused save changes nothing.
  if (u->root && !RootFitsFile(u->root->halfSize)) return UniverseFileError::kUniverseFile;
  // A save of the pair killed between its renames is finished first: what
  // it saved is there, and the name is taken by it.
  platform::os::FinishFilesTogether(modelFile);
  if (model::ObjectFileExists(modelFile) || platform::os::FileExists(name)) return UniverseFileError::kExists;
  SortMeshesIntoNodes(u);
  u->loadedMeshes.clear();
  for (const auto& node : u->nodes)
    for (const auto* list : {&node->own, &node->shared})
      for (MeshCell* cell : *list)
        if (cell && cell->mesh) u->loadedMeshes.push_back(cell->mesh);
  // A temporary object whose top-level frames hold the meshes in list order.
  ObjectData object;
  bool framed = true;
  FrameData** link = &object.rootFrame;
  for (MeshData* mesh : u->loadedMeshes) {
    auto* frame = new (std::nothrow) FrameData;
    if (frame == nullptr) {
      framed = false;
      break;
    }
    frame->mesh = mesh;
    *link = frame;
    link = &frame->nextSibling;
  }
  RegisterUniverseNodeMeshes(u);
  // The model file keeps the pages' names relative to the universe file;
  // the meshes keep theirs.
  std::vector<std::pair<model::TextureStageData*, std::string>> pageNames;
  for (MeshData* mesh : u->loadedMeshes) {
    model::TextureStageData* page = LightMapPageStage(mesh);
    if (page == nullptr) continue;
    pageNames.emplace_back(page, StageName(*page));
    SetStageName(*page, PageNameInFile(pageNames.back().second, modelFile));
  }
  uint8_t* block = nullptr;
  size_t blockSize = 0;
  const bool modelBytes = framed && model::ObjectFileBytes(&object, &block, &blockSize);
  for (auto page = pageNames.rbegin(); page != pageNames.rend(); ++page) SetStageName(*page->first, page->second);
  // The meshes go back out of the frames, which go with the object.
  for (FrameData* frame = object.rootFrame; frame != nullptr; frame = frame->nextSibling) frame->mesh = nullptr;
  for (MeshData* mesh : u->loadedMeshes) model::CalculateMeshBounds(mesh);
  UniverseFileError result = UniverseFileError::kModel;
  if (modelBytes) {
    const std::vector<uint8_t> bytes = WriteUniverseBytes(u);
    bool taken = false;
    result = platform::os::CreateFilesTogether({{modelFile, block, blockSize}, {name, bytes.data(), bytes.size()}},
                                               &taken)
                 ? UniverseFileError::kNone
                 : (taken ? UniverseFileError::kExists : UniverseFileError::kUniverseFile);
  }
  delete[] block;
  return result;
}

}  // namespace engine::universe
