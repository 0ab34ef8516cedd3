/*
 * Manages meshes held by number in the module state and edits the vertices and indices of one
 * selected mesh. New meshes from files, objects, reductions or memory blocks are built apart and
 * put under their number by StoreMesh only when complete. Editing starts with a lock, which
 * records the mesh and the numbers it was reached by. The setters and getters then go through
 * SelectedMesh, which proves on each call that the mesh is still in its place. UnlockVertexData
 * passes a limb's changes on to its mesh or to the object manager and ends the selection.
 */
#include "engine/scene/object_meshes.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/media_path.h"
#include "engine/model/frames.h"
#include "engine/model/matrices.h"
#include "engine/model/mesh_data.h"
#include "engine/model/mesh_geometry.h"
#include "engine/model/mesh_reduce.h"
#include "engine/model/mesh_render.h"
#include "engine/model/object_data.h"
#include "engine/model/object_manager.h"
#include "engine/model/vertex_edit.h"
#include "engine/model/vertex_layout.h"
#include "engine/scene/memblock_module.h"
#include "engine/scene/object_meshes_internal.h"
#include "engine/scene/object_transform.h"
#include "engine/scene/objects_internal.h"
#include "engine/scene/objects_module.h"
#include "platform/os/files.h"

namespace engine::objects {

namespace gfx = platform::gfx;
using model::MeshData;
using model::ObjectData;

namespace {

// Owns nothing: it holds bare pointers together with the numbers they were reached by, so that
// SelectedMesh can tell whether they still hold. Clearing it frees no mesh.
LockedVertexData g_selection;

// The object record under a number that passed its check.
ObjectData* CheckedObject(int32_t n) { return FindObject(n); }

// The main mesh of the root frame of an existing object (instances too, as
// the number check lets them through), or null.
MeshData* RootMesh(int32_t object, const char* where = __builtin_FUNCTION()) {
  if (!CheckObjectNumber(object, true, where)) return nullptr;
  ObjectData* record = CheckedObject(object);
  if (record == nullptr || record->rootFrame == nullptr) return nullptr;
  return record->rootFrame->mesh;
}

void ClearSelection() { g_selection = LockedVertexData(); }

// The selected mesh with a vertex number inside it, or null.
MeshData* SelectedVertex(int32_t n) {
  // SelectedMesh must come first, because vertexCount may be read only from a mesh proved to be
  // still there. With 8 vertices, numbers 0 to 7 pass.
  MeshData* mesh = SelectedMesh();
  if (mesh == nullptr || n < 0 || n >= mesh->vertexCount) return nullptr;
  return mesh;
}

// After the selection's mesh was changed as a whole: its object's buffers
// are rebuilt.
void FlagSelectionObject() {
  // A selected numbered mesh has no object and so no object buffers to rebuild; nothing is flagged
  // for it.
  if (g_selection.object != nullptr) Manager().FlagChangedObject(g_selection.object);
}

}  // namespace

// Gives the record as it stands, without the presence test; its pointers may be stale until
// SelectedMesh has been called.
LockedVertexData& VertexSelection() { return g_selection; }

// Looks the mesh up again by the recorded numbers and compares addresses. The recorded pointers
// are not followed until the lookup has confirmed them, since the mesh or its object may have been
// deleted since the lock.
MeshData* SelectedMesh() {
  const LockedVertexData& s = g_selection;
  if (s.mesh == nullptr) return nullptr;
  bool present = false;
  // A null object marks a selection made by LockMeshVertexData; otherwise the mesh belongs to a
  // limb.
  if (s.object == nullptr) {
    present = s.meshNumber >= 1 && FindMesh(s.meshNumber) == s.mesh;
  } else if (ObjectLoaded(s.objectNumber) && CheckedObject(s.objectNumber) == s.object) {
    const ObjectData* object = s.object;
    // The object may live on while the limb has gone or has been given another mesh, as
    // ChangeLimbMesh does; either ends the selection.
    present = object->frameList != nullptr && s.limb >= 0 && s.limb < object->frameCount &&
              object->frameList[s.limb] != nullptr && object->frameList[s.limb]->mesh == s.mesh;
  }
  // A lost selection is cleared for good, so a mesh stored later under the same number does not
  // revive it; a new lock is needed.
  if (!present) ClearSelection();
  return present ? s.mesh : nullptr;
}

// ---- Meshes by number --------------------------------------------------------------

void LoadMesh(const char* fileName, int32_t mesh) {
  if (!ClearMeshNumber(mesh)) return;
  GrowMeshArray(mesh);
  const char* name = fileName != nullptr ? fileName : "";
  // Holds the looked-up path for as long as the load uses its characters. The error text below
  // shows the name as the caller gave it instead.
  ScopedMediaPath path(State().core, name, 260);
  MeshData* loaded = nullptr;
  if (!LoadMeshFromX(path.c_str(), &loaded) || loaded == nullptr) {
    char text[400];
    // The text is cut at 399 characters, so with a very long name the mesh number at its end can
    // be missing.
    std::snprintf(text, sizeof text, "LOAD MESH '%s',%d", name, mesh);
    SetRunTimeErrorWithText(errors::kMeshNotExist, text);
    return;
  }
  StoreMesh(mesh, loaded);
}

void DeleteMesh(int32_t mesh) {
  if (!CheckMeshNumber(mesh)) return;
  FreeMeshData(FindMesh(mesh));
  // The slot must be emptied once the mesh is freed: FindMesh then finds nothing here, and a
  // selection of this mesh counts as gone at its next use.
  State().meshes[mesh] = nullptr;
}

void SaveMesh(const char* fileName, int32_t mesh) {
  if (!CheckMeshNumber(mesh)) return;
  const char* name = fileName != nullptr ? fileName : "";
  MeshData* saved = FindMesh(mesh);
  // A mesh too large for the file has its own error, recorded as it failed.
  if (SaveMeshToX(name, saved) || saved->vertexCount > model::kMaxIndexCount) return;
  // The write goes over a file; a name held by anything else (a folder, a
  // link that leads nowhere) is taken.
  const auto info = platform::os::GetPathInfo(name);
  // The path is examined only after the write has failed. A folder of that name gives
  // kObjectFileExists; a regular file, or nothing at all there, gives kObjectFileNotSaved.
  SetRunTimeError(info && !info->isRegular ? errors::kObjectFileExists : errors::kObjectFileNotSaved);
}

// Tests the number directly and not with CheckMeshNumber, so asking about an illegal or empty
// number is no error.
int32_t MeshExist(int32_t mesh) { return mesh >= 1 && FindMesh(mesh) != nullptr ? 1 : 0; }

// Builds the copy completely before touching the limb, so the failures up to that point only have
// to delete the copy. The limb's frame takes the copy over once ReplaceFrameMesh succeeds.
void ChangeLimbMesh(int32_t object, int32_t limb, int32_t mesh) {
  if (!CheckMeshNumber(mesh) || !CheckLimbNumber(object, limb, false)) return;
  ObjectData* record = CheckedObject(object);
  model::FrameData* frame = record->frameList[limb];
  auto* copy = new (std::nothrow) MeshData();
  if (copy == nullptr) return SetRunTimeError(errors::kMeshNotCreated);
  // The identity matrix leaves the vertices where they are in the mesh's own space.
  const gfx::Matrix identity = platform::gfxutil::MatrixIdentity();
  // A copy that cannot be made leaves the limb's mesh in place.
  if (!model::MakeMeshFromMesh(true, copy, FindMesh(mesh), &identity)) {
    delete copy;
    return SetRunTimeError(errors::kMeshNotCreated);
  }
  MeshData* old = frame->mesh;
  if (old == nullptr) {
    delete copy;
    return SetRunTimeError(errors::kLimbHasNoMesh);
  }
  // The new shape keeps the limb's textures and render settings.
  if (old->stageCount > 0) {
    copy->stages = new (std::nothrow) model::TextureStageData[static_cast<size_t>(old->stageCount)];
    // The count is set only when the array exists, so it does not promise stages that could not be
    // allocated.
    if (copy->stages != nullptr) copy->stageCount = old->stageCount;
  }
  model::CopyMeshTextures(copy, old);
  model::CopyMeshSettings(copy, old);
  // The old mesh is taken out of the manager's buffers while its pointer is still good, before the
  // frame lets go of it.
  Manager().RemoveMeshFromBuffers(old, true);
  if (!model::ReplaceFrameMesh(frame, copy)) {
    delete copy;
    return;
  }
  // The object's lists and bounds were worked out with the old mesh, so both are made anew after
  // the exchange and before the object is flagged.
  model::BuildObjectLists(record);
  model::CalculateObjectBounds(record);
  Manager().FlagChangedObject(record);
}

void UnindexMeshNumber(int32_t mesh) {
  if (CheckMeshNumber(mesh)) model::UnindexMesh(FindMesh(mesh));
}

void MakeMeshFromObjectMode(int32_t mesh, int32_t object, int32_t mode) {
  // The object is checked before the mesh number is emptied, so a bad object number does not cost
  // the mesh stored there.
  if (!CheckObjectNumber(object, false) || !ClearMeshNumber(mesh)) return;
  MeshData* made = nullptr;
  if (!model::MakeMeshFromObject(&made, CheckedObject(object), mode)) {
    // Covers both a failure that left nothing, as deleting null does nothing, and one that left a
    // half-made mesh.
    delete made;
    return;
  }
  // Only other primitive types are converted; a mesh that is already a triangle list is stored as
  // made, with any indices it has.
  if (made->primitiveType != gfx::D3DPT_TRIANGLELIST) model::UnindexMesh(made);
  StoreMesh(mesh, made);
}

void MakeMeshFromObjectNumber(int32_t mesh, int32_t object) { MakeMeshFromObjectMode(mesh, object, 0); }

void MakeBlockMesh(int32_t mesh, int32_t unused1, int32_t unused2, int32_t nx, int32_t ny, int32_t nz) {
  if (CheckMeshNumber(mesh)) model::MakeBlockMeshFromMesh(FindMesh(mesh), unused1, unused2, nx, ny, nz);
}

void ReduceMeshNumber(int32_t source, int32_t count, int32_t target) {
  if (!CheckMeshNumber(source)) return;
  // With the same number the target is the source: it is read before it is
  // replaced, and stays as it was when the reduction fails.
  if (target != source && !ClearMeshNumber(target)) return;
  MeshData* reduced = nullptr;
  if (!model::ReduceMesh(FindMesh(source), count, &reduced) || reduced == nullptr) return;
  // Reached only with a finished mesh. When target equals source this is the step that replaces
  // the source, which the reduction had to read until now.
  StoreMesh(target, reduced);
}

// ---- Objects and their root mesh -------------------------------------------------------

int32_t ObjectBoxInsideMesh(int32_t object, float minX, float minY, float minZ, float maxX, float maxY, float maxZ) {
  if (!CheckObjectNumber(object, false)) return 0;
  const ObjectData* record = CheckedObject(object);
  // The whole box has to lie inside a single mesh: one that is only covered by two meshes together
  // gives 0. The search stops at the first mesh that holds it.
  for (int32_t m = 0; record->meshList != nullptr && m < record->meshCount; ++m)
    if (model::IsBoxInsideMesh(record->meshList[m], minX, minY, minZ, maxX, maxY, maxZ)) return 1;
  return 0;
}

// Hands out addresses within the mesh, not copies. They hold only while the mesh keeps its vertex
// array, and a write through drawCount changes the mesh's own field.
void GetObjectMeshBuffers(int32_t object, uint8_t** vertices, int32_t* vertexCount, int32_t** drawCount) {
  MeshData* mesh = RootMesh(object);
  if (mesh == nullptr) return;
  if (vertices != nullptr) *vertices = mesh->vertices;
  if (vertexCount != nullptr) *vertexCount = mesh->vertexCount;
  if (drawCount != nullptr) *drawCount = &mesh->drawVertexCount;
}

void FlagObjectVerticesChanged(int32_t object) {
  if (MeshData* mesh = RootMesh(object)) mesh->verticesChanged = 1;
}

// ---- Vertex data ------------------------------------------------------------------------

void LockLimbVertexData(int32_t object, int32_t limb, int32_t unlockMode) {
  if (!CheckLimbNumber(object, limb, false)) return;
  ObjectData* record = CheckedObject(object);
  MeshData* mesh = record->frameList[limb]->mesh;
  if (mesh == nullptr) return;
  // Written only once the checks have passed, so a failed lock leaves the earlier selection in
  // force. The mesh number is 0 here, as the object and limb numbers identify the mesh.
  g_selection = LockedVertexData{mesh, record, unlockMode, 0, object, limb};
}

void LockLimbVertexDataDefault(int32_t object, int32_t limb) { LockLimbVertexData(object, limb, 1); }

void LockMeshVertexData(int32_t mesh) {
  if (!CheckMeshNumber(mesh)) return;
  // The null object tells SelectedMesh to look under the mesh number, and makes UnlockVertexData
  // pass nothing on.
  g_selection = LockedVertexData{FindMesh(mesh), nullptr, 0, mesh, 0, 0};
}

void UnlockVertexData() {
  MeshData* mesh = SelectedMesh();
  if (mesh != nullptr && g_selection.object != nullptr) {
    if (g_selection.unlockMode == 2) {
      // The old backup goes first, so that the one made next is taken from the edited vertices.
      delete[] mesh->vertexBackup;
      mesh->vertexBackup = nullptr;
      model::BackupMeshVertices(mesh);
      mesh->verticesChanged = 1;
    } else if (g_selection.unlockMode == 1) {
      mesh->verticesChanged = 1;
    } else {
      // Reached by any mode other than 1 and 2, such as 0 or 3.
      Manager().FlagObjectForRebuild(g_selection.object);
    }
  }
  // Done in each case, so a second unlock finds no selection and does nothing.
  ClearSelection();
}

void SetVertexDataPosition(int32_t vertex, float x, float y, float z) {
  // The vertex setters look the selection up again on each call and keep no pointer between calls,
  // so a mesh deleted in the middle of an edit is noticed.
  if (MeshData* mesh = SelectedVertex(vertex)) model::SetMeshVertexPosition(mesh, vertex, x, y, z);
}

void SetVertexDataNormal(int32_t vertex, float x, float y, float z) {
  if (MeshData* mesh = SelectedVertex(vertex)) model::SetMeshVertexNormal(mesh, vertex, x, y, z);
}

void SetVertexDataDiffuse(int32_t vertex, uint32_t colour) {
  if (MeshData* mesh = SelectedVertex(vertex)) model::SetMeshVertexDiffuse(mesh, vertex, colour);
}

void SetVertexDataUV(int32_t vertex, float u, float v) {
  if (MeshData* mesh = SelectedVertex(vertex)) model::SetMeshVertexUV(mesh, vertex, u, v);
}

void SetVertexDataStageUV(int32_t vertex, int32_t set, float u, float v) {
  MeshData* mesh = SelectedVertex(vertex);
  if (mesh == nullptr || set < 0 || set >= 8) return;
  // The vertex format keeps its number of texture coordinate sets in the bits of this mask, from
  // bit 8 up: 0x200 there means 2 sets.
  const uint32_t sets = (mesh->fvf & gfx::D3DFVF_TEXCOUNT_MASK) >> 8;
  // A format without the set is widened to it (a mesh described by a
  // declaration keeps its layout).
  if (mesh->fvf != 0 && sets <= static_cast<uint32_t>(set)) {
    // The count becomes set + 1, so any sets in between are added too. Setting set 2 on a format
    // with 1 set replaces 0x100 by 0x300; the other format bits stay.
    model::ConvertMeshFVF(mesh, (mesh->fvf & ~gfx::D3DFVF_TEXCOUNT_MASK) | (static_cast<uint32_t>(set + 1) << 8));
    // The vertices changed size: the object's buffers are placed anew.
    FlagSelectionObject();
    // The number was checked before the conversion, so it is held against the count once more.
    if (vertex >= mesh->vertexCount) return;
  }
  // Read after any widening, because the places of the coordinates within a vertex depend on the
  // format.
  model::VertexLayoutData layout;
  model::GetMeshVertexLayout(mesh, &layout);
  const int32_t uAt = layout.entry[model::kLayoutU + set], vAt = layout.entry[model::kLayoutV + set];
  // Both places must lie within the vertex before either is written. A mesh described by a
  // declaration that lacks the set is left unwritten here.
  if (mesh->vertices != nullptr && model::FitsVertex(uAt, mesh->vertexSize) &&
      model::FitsVertex(vAt, mesh->vertexSize)) {
    *model::VertexFloat(mesh->vertices, mesh->vertexSize, vertex, uAt) = u;
    *model::VertexFloat(mesh->vertices, mesh->vertexSize, vertex, vAt) = v;
  }
  mesh->verticesChanged = 1;
}

void SetVertexDataSize(int32_t vertex, float size) {
  MeshData* mesh = SelectedMesh();
  if (mesh == nullptr) return;
  // Unlike a missing texture coordinate set, a missing point size is not added: the format must
  // already have it.
  if ((mesh->fvf & gfx::D3DFVF_PSIZE) != 0 && vertex >= 0 && vertex < mesh->vertexCount && mesh->vertices != nullptr) {
    model::VertexLayoutData layout;
    model::GetMeshVertexLayout(mesh, &layout);
    const int32_t at = layout.entry[model::kLayoutPointSize];
    if (model::FitsVertex(at, mesh->vertexSize))
      *model::VertexFloat(mesh->vertices, mesh->vertexSize, vertex, at) = size;
  }
  mesh->verticesChanged = 1;
}

void SetIndexData(int32_t index, int32_t value) {
  MeshData* mesh = SelectedMesh();
  if (mesh == nullptr || mesh->indices == nullptr || index < 0 || index >= mesh->indexCount) return;
  // Indices are stored in 16 bits, so 65541 is kept as 5 and -1 as 65535.
  mesh->indices[index] = static_cast<uint16_t>(value);
}

int32_t VertexDataVertexCount() { return model::GetMeshVertexCount(SelectedMesh()); }
int32_t VertexDataIndexCount() { return model::GetMeshIndexCount(SelectedMesh()); }

// For the getters from here to VertexDataStageV, SelectedVertex gives null without a selection or
// for a number out of range. The model function receives that null and has to answer 0.
float VertexDataPositionX(int32_t vertex) { return model::GetMeshVertexPositionX(SelectedVertex(vertex), vertex); }
float VertexDataPositionY(int32_t vertex) { return model::GetMeshVertexPositionY(SelectedVertex(vertex), vertex); }
float VertexDataPositionZ(int32_t vertex) { return model::GetMeshVertexPositionZ(SelectedVertex(vertex), vertex); }
float VertexDataNormalX(int32_t vertex) { return model::GetMeshVertexNormalX(SelectedVertex(vertex), vertex); }
float VertexDataNormalY(int32_t vertex) { return model::GetMeshVertexNormalY(SelectedVertex(vertex), vertex); }
float VertexDataNormalZ(int32_t vertex) { return model::GetMeshVertexNormalZ(SelectedVertex(vertex), vertex); }
uint32_t VertexDataDiffuse(int32_t vertex) { return model::GetMeshVertexDiffuse(SelectedVertex(vertex), vertex); }
float VertexDataU(int32_t vertex) { return model::GetMeshVertexU(SelectedVertex(vertex), vertex); }
float VertexDataV(int32_t vertex) { return model::GetMeshVertexV(SelectedVertex(vertex), vertex); }
float VertexDataStageU(int32_t vertex, int32_t set) {
  // The set number is not tested here but passed on as given.
  return model::GetMeshVertexStageU(SelectedVertex(vertex), vertex, set);
}
float VertexDataStageV(int32_t vertex, int32_t set) {
  return model::GetMeshVertexStageV(SelectedVertex(vertex), vertex, set);
}

int32_t IndexData(int32_t index) {
  const MeshData* mesh = SelectedMesh();
  // The 0 returned here is also a valid vertex number, so a caller who must tell them apart
  // compares with VertexDataIndexCount first.
  if (mesh == nullptr || mesh->indices == nullptr || index < 0 || index >= mesh->indexCount) return 0;
  return mesh->indices[index];
}

void AddMeshToVertexData(int32_t mesh) {
  if (!CheckMeshNumber(mesh)) return;
  MeshData* selected = SelectedMesh();
  if (selected == nullptr) return;
  // Appending changes the number of vertices, so the object itself is flagged and not just the
  // mesh's verticesChanged. Nothing is flagged when the append fails.
  if (model::AddMeshToMesh(selected, FindMesh(mesh))) FlagSelectionObject();
}

void DeleteMeshFromVertexData(int32_t firstVertex, int32_t endVertex, int32_t firstIndex, int32_t endIndex) {
  MeshData* selected = SelectedMesh();
  if (selected == nullptr) return;
  // The end numbers are exclusive: 4 and 8 remove vertices 4, 5, 6 and 7. The object is flagged
  // only when the removal succeeded.
  if (model::RemoveMeshVertices(selected, firstVertex, endVertex, firstIndex, endIndex)) FlagSelectionObject();
}

// ---- Exchange with the memory-block module -------------------------------------------------

void GetMeshDataForBlock(int32_t mesh, uint32_t* format, int32_t* bytesPerVertex, int32_t* vertexCount,
                         uint8_t** vertices, int32_t* byteCount, int32_t mode) {
  // One function serves both halves of the exchange: mode 1 allocates an array for the caller, any
  // other mode frees it. The new[] and its delete[] thus stay together, and the caller must come
  // back here to release the array.
  if (mode != 1) {
    if (vertices != nullptr) {
      delete[] * vertices;
      *vertices = nullptr;
    }
    return;
  }
  if (!CheckMeshNumber(mesh)) return;
  MeshData copy;
  const gfx::Matrix identity = platform::gfxutil::MatrixIdentity();
  if (!model::MakeMeshFromMesh(true, &copy, FindMesh(mesh), &identity)) return;
  // The exchange carries no indices, so the corners are written out as separate vertices: a quad
  // of 4 vertices and 6 indices becomes 6 vertices. This is done on a local copy, and the numbered
  // mesh keeps its indices.
  model::UnindexMesh(&copy);
  // A negative count is raised to 0 before the cast, which would otherwise turn it into a huge
  // size. For 6 vertices of 32 bytes the result is 192.
  const size_t bytes = static_cast<size_t>(std::max(copy.vertexCount, 0)) * static_cast<size_t>(copy.vertexSize);
  // The byte count is reported as an int32_t, so larger meshes are refused.
  if (copy.vertices == nullptr || bytes > static_cast<size_t>(INT32_MAX) || vertices == nullptr) return;
  auto* out = new (std::nothrow) uint8_t[bytes > 0 ? bytes : 1];
  if (out == nullptr) return;
  std::memcpy(out, copy.vertices, bytes);
  // The results are written only after the last step that can fail, so a failure leaves the
  // caller's variables as they were.
  if (format != nullptr) *format = copy.fvf;
  if (bytesPerVertex != nullptr) *bytesPerVertex = copy.vertexSize;
  if (vertexCount != nullptr) *vertexCount = copy.vertexCount;
  if (byteCount != nullptr) *byteCount = static_cast<int32_t>(bytes);
  *vertices = out;
}

bool MakeMeshFromBlock(int32_t mesh, uint32_t format, int32_t bytesPerVertex, const uint8_t* vertices,
                       int32_t vertexCount) {
  // The number is emptied before the data is examined, so refused data leaves it without a mesh.
  if (!ClearMeshNumber(mesh)) return false;
  // The vertices come from a block or a peer: their size must be the one the
  // format gives, or every vertex after the first would be misread.
  const uint32_t size = gfx::FvfVertexSize(format);
  // A format with position, normal and one pair of texture coordinates needs 12 + 12 + 8 = 32
  // bytes per vertex; any other size is refused. Null vertices are accepted only with a count of
  // 0.
  if (size == 0 || static_cast<uint32_t>(bytesPerVertex) != size || vertexCount < 0 ||
      (vertexCount > 0 && vertices == nullptr))
    return false;
  auto* made = new (std::nothrow) MeshData();
  if (made == nullptr) return false;
  if (!model::SetMeshVertices(made, format, bytesPerVertex, vertices, vertexCount, gfx::D3DPT_TRIANGLELIST)) {
    delete made;
    return false;
  }
  model::CalculateMeshBounds(made);
  StoreMesh(mesh, made);
  // StoreMesh's outcome is read back by looking the number up, so true means that this very mesh
  // is now stored there.
  return FindMesh(mesh) == made;
}

// Registers the two functions above as a pair, so the memory-block module can read and create
// numbered meshes through its hooks.
void BindMeshExchange() { memblock::BindMeshHooks({GetMeshDataForBlock, MakeMeshFromBlock}); }

}  // namespace engine::objects
