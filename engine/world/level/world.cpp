#include "engine/world/level/world.h"

#include <cmath>
#include <span>
#include <string>

#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/media_path.h"
#include "engine/display/display_setup.h"
#include "engine/scene/camera.h"
#include "engine/scene/object_transform.h"
#include "engine/world/level/bsp_draw.h"
#include "engine/world/level/bsp_visibility.h"
#include "engine/world/level/level_files.h"
#include "engine/world/level/world_internal.h"
#include "engine/world/level/world_module.h"
#include "platform/gfxutil/maths.h"
#include "platform/os/os.h"
#include "platform/os/trace.h"

namespace engine::world {

namespace {

WorldState g_state;

// The name kept for a mounted level (read by nothing).
constexpr const char* kLevelFileName = "level.bsp";
// The media path buffer of a level's archive name.
constexpr size_t kArchiveNameCapacity = 260;

bool IsPk3(std::string_view name) {
  return name.size() >= 4 && EqualNoCaseAscii(name.substr(name.size() - 4), ".pk3");
}

// Everything of the level itself: its arrays, lightmaps and the per-pass
// tables, emptied (their memory given back), so that no load keeps anything
// of the one before.
void ReleaseLevel(WorldState& s) {
  s.level = BSPLevelData{};
  ReleaseBSPDrawBuffers(s.drawBuffers);
  ReleaseBSPLightmaps(s.textures);
  s.visible = {};
  s.sweep = {};
  s.levelState &= ~kLevelPresent;
}

// The level with its shaders, textures and the list of the files read. The
// mounted archives stay known; the slots and the level kind stay as set.
void Teardown(WorldState& s) {
  s.files = {};
  ClearBSPShaderTable(s.shaders);
  ReleaseBSPTextures(s.textures);
  ReleaseLevel(s);
}

// Mounts every .pk3 of the archive's folder and the folders below it (the
// archive itself too, should the search not spell it alike).
void MountFolderOf(WorldState& s, std::string_view archive) {
  std::string folder;
  SplitBSPPath(archive, nullptr, &folder);
  BSPPathList found;
  FindFilesInTree("*.pk3", folder, found);
  for (const BSPPathEntry& entry : found.entries) AddBSPArchive(s.mounted, entry.path);
  AddBSPArchive(s.mounted, archive);
}

// level names the level being loaded, for the trace of its missing
// textures.
BSPLevelServices LevelServices(WorldState& s, std::string level) {
  BSPLevelServices services;
  services.loadTexture = [&s, level = std::move(level)](std::string_view name) {
    const size_t missing = s.textures.missing.size();
    const int32_t number = LoadBSPTexture(s.textures, s.device, s.archives, s.mounted, s.files, name);
    // A name becomes missing once a level load: each is traced that once.
    if (s.textures.missing.size() > missing)
      platform::os::Trace(
          platform::os::TraceArea::kEngine,
          "texture \"" + std::string(name) + "\" not found in any mounted archive, asked for by " + level);
    return number;
  };
  services.uploadLightmap = [&s](std::span<const uint8_t> rgb) {
    return AddBSPLightmap(s.textures, s.device, rgb, static_cast<int32_t>(kBSPLightmapSide),
                          static_cast<int32_t>(kBSPLightmapSide), 24);
  };
  services.shaderPrepared = [&s](const BSPShaderData& shader) {
    AddUniqueBSPPath(s.files, {shader.script, shader.archive, shader.script});
  };
  return services;
}

// The road's tries: the names as given, then with the archive's folder put
// in front of the level. Only .pk3 levels exist here, so a try that mounts
// nothing is followed by no other kind.
bool FindBSPLevel(std::string archive, std::string level, std::string* why) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt == 1) SecondTryNames(archive, level);
    // The first try's reason is the one given: the second only spells the
    // names another way.
    if (MountBSPArchive(archive, level, attempt == 0 ? why : nullptr)) return true;
  }
  return false;
}

// After every load, passed or not, the slot commands act while a level is
// drawn and collided with: a level not found leaves the one before (and the
// kind it had), a damaged one releases it and with it the kind.
void SettleLevelKind(WorldState& s) {
  if (s.levelState & kLevelPresent)
    s.levelKind = kLevelPk3;
  else
    s.levelKind = kLevelNone;
}

// ---- Slots --------------------------------------------------------------------------

bool SlotInRange(int32_t slot, const char* where = __builtin_FUNCTION()) {
  if (slot >= kFirstSlot && slot <= kLastSlot) return true;
  SetRunTimeError(errors::kBSPCollisionSlotIllegal, where);
  return false;
}

// A slot command of the level kinds: the module's own slots while its
// level kind is set, nothing while no level is loaded.
bool DispatchedSlot(int32_t slot, const char* where = __builtin_FUNCTION()) {
  return SlotInRange(slot, where) && g_state.levelKind == kLevelPk3;
}

BSPCollisionSlotData& Slot(int32_t slot) { return g_state.slots[static_cast<size_t>(slot)]; }

gfx::Vector3 BoundPosition(const BSPCollisionSlotData& slot) {
  if (slot.kind == 1)
    return {camera::CameraPositionX(slot.number), camera::CameraPositionY(slot.number),
            camera::CameraPositionZ(slot.number)};
  return {objects::ObjectPositionX(slot.number), objects::ObjectPositionY(slot.number),
          objects::ObjectPositionZ(slot.number)};
}

void MoveBound(const BSPCollisionSlotData& slot, const gfx::Vector3& centre) {
  const float y = centre.y + slot.heightOffset;
  if (slot.kind == 1)
    camera::PositionCamera(slot.number, centre.x, y, centre.z);
  else
    objects::PositionObject(slot.number, centre.x, y, centre.z);
}

// Where the slot's camera or object stands now, its centre lowered by the
// height offset.
gfx::Vector3 SlotCentre(const BSPCollisionSlotData& slot) {
  const gfx::Vector3 p = BoundPosition(slot);
  return {p.x, p.y - slot.heightOffset, p.z};
}

void RecordStart(BSPCollisionSlotData& slot) {
  slot.start = SlotCentre(slot);
  slot.startRecorded = 1;
}

bool IsPoint(const gfx::Vector3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

void ResolveSlot(size_t index) {
  WorldState& s = g_state;
  if (s.level.vertices.empty() || !s.active[index]) return;
  BSPCollisionSlotData& slot = s.slots[index];
  slot.current = SlotCentre(slot);
  if (!slot.startRecorded) RecordStart(slot);
  // A move to no point (a NaN or infinite coordinate) cannot be swept: the
  // camera or object goes back to where it stood, and nothing is met. One
  // from no point starts where it stands now.
  if (!IsPoint(slot.current)) {
    slot.correction = {};
    if (!IsPoint(slot.start)) return;
    slot.current = slot.start;
    if (slot.response == 0 || slot.response == 1) MoveBound(slot, slot.start);
    return;
  }
  if (!IsPoint(slot.start)) slot.start = slot.current;
  const gfx::Vector3 radii = slot.radius == -1.0f ? slot.radii : gfx::Vector3{slot.radius, slot.radius, slot.radius};
  gfx::Vector3 corrected;
  const bool met = SweepBSPLevel(s.level, s.shaders, slot.start, slot.current, radii, corrected, s.sweep);
  slot.correction = {corrected.x - slot.current.x, corrected.y - slot.current.y, corrected.z - slot.current.z};
  slot.current = corrected;
  if (!met) return;
  slot.hit = 1;
  if (slot.response == 0)
    MoveBound(slot, corrected);
  else if (slot.response == 1)
    MoveBound(slot, slot.start);
}

// The first binding of the process clears every slot's active byte.
BSPCollisionSlotData& BindSlot(int32_t slot, int32_t kind, int32_t number) {
  WorldState& s = g_state;
  if (s.slotsFirstUse) {
    s.active.fill(0);
    s.slotsFirstUse = false;
  }
  BSPCollisionSlotData& bound = Slot(slot);
  bound.kind = kind;
  bound.number = number;
  s.active[static_cast<size_t>(slot)] = 1;
  return bound;
}

void BindSphere(int32_t slot, int32_t kind, int32_t number, float radius, int32_t response,
                const char* where = __builtin_FUNCTION()) {
  if (!SlotInRange(slot, where)) return;
  BSPCollisionSlotData& bound = BindSlot(slot, kind, number);
  bound.radius = radius;
  bound.response = response;
  bound.hit = 0;
  RecordStart(bound);
}

void BindEllipsoid(int32_t slot, int32_t kind, int32_t number, float x, float y, float z,
                   const char* where = __builtin_FUNCTION()) {
  if (!DispatchedSlot(slot, where)) return;
  BSPCollisionSlotData& bound = BindSlot(slot, kind, number);
  bound.radius = -1.0f;
  bound.radii = {x, y, z};
  RecordStart(bound);
}

// ---- Drawing ------------------------------------------------------------------------

gfx::Vector3 CameraPosition(int32_t number) {
  return {camera::CameraPositionX(number), camera::CameraPositionY(number), camera::CameraPositionZ(number)};
}

// The viewer camera, or in the mirrored pass of a stencil reflection the
// mirrored viewer.
gfx::Vector3 ViewerPosition(const WorldState& s) {
  if (s.core && s.core->stencilMode == 2 && s.core->passIndex == 1)
    return {s.core->reflectionPoint[0], s.core->reflectionPoint[1], s.core->reflectionPoint[2]};
  return CameraPosition(s.viewerCamera);
}

// Fog as the light module's fog commands have it (the fog mode stays set
// after fog is turned off, so the enable alone decides).
void SetDrawStates(gfx::Device* d, const CoreData* core) {
  const gfx::Matrix identity = platform::gfxutil::MatrixIdentity();
  d->SetTransform(gfx::D3DTS_WORLD, &identity);
  gfx::Material material{};
  material.diffuse = material.ambient = {1, 1, 1, 1};
  d->SetMaterial(&material);
  d->SetRenderState(gfx::D3DRS_LIGHTING, 1);
  d->SetRenderState(gfx::D3DRS_FILLMODE, gfx::D3DFILL_SOLID);
  d->SetRenderState(gfx::D3DRS_FOGENABLE, core != nullptr && core->fogOn == 1 ? 1 : 0);
  d->SetRenderState(gfx::D3DRS_ALPHATESTENABLE, 0);
  d->SetRenderState(gfx::D3DRS_ALPHAFUNC, gfx::D3DCMP_ALWAYS);
  d->SetRenderState(gfx::D3DRS_ZENABLE, 1);
  d->SetRenderState(gfx::D3DRS_ZWRITEENABLE, 1);
  d->SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, 0);
  d->SetRenderState(gfx::D3DRS_COLORVERTEX, 1);
  d->SetRenderState(gfx::D3DRS_DIFFUSEMATERIALSOURCE, gfx::D3DMCS_COLOR1);
  d->SetRenderState(gfx::D3DRS_SPECULARMATERIALSOURCE, gfx::D3DMCS_MATERIAL);
  d->SetRenderState(gfx::D3DRS_AMBIENTMATERIALSOURCE, gfx::D3DMCS_MATERIAL);
  d->SetRenderState(gfx::D3DRS_EMISSIVEMATERIALSOURCE, gfx::D3DMCS_MATERIAL);
  d->SetRenderState(gfx::D3DRS_SPECULARENABLE, 0);
  d->SetTextureStageState(0, gfx::D3DTSS_TEXCOORDINDEX, 0);
  d->SetTextureStageState(0, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, gfx::D3DTTFF_DISABLE);
}

void RestoreStates(gfx::Device* d) {
  d->SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, 0);
  d->SetRenderState(gfx::D3DRS_SRCBLEND, gfx::D3DBLEND_ONE);
  d->SetRenderState(gfx::D3DRS_DESTBLEND, gfx::D3DBLEND_ZERO);
  d->SetRenderState(gfx::D3DRS_ALPHATESTENABLE, 0);
  d->SetRenderState(gfx::D3DRS_SPECULARENABLE, 1);
  d->SetRenderState(gfx::D3DRS_ZWRITEENABLE, 1);
  d->SetRenderState(gfx::D3DRS_ZENABLE, 1);
  d->SetRenderState(gfx::D3DRS_ZFUNC, gfx::D3DCMP_LESSEQUAL);
  d->SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_CCW);
  d->SetSamplerState(0, gfx::D3DSAMP_MAGFILTER, gfx::D3DTEXF_LINEAR);
  d->SetSamplerState(0, gfx::D3DSAMP_MINFILTER, gfx::D3DTEXF_LINEAR);
  d->SetSamplerState(0, gfx::D3DSAMP_MIPFILTER, gfx::D3DTEXF_LINEAR);
  d->SetTextureStageState(0, gfx::D3DTSS_TEXCOORDINDEX, 0);
  d->SetRenderState(gfx::D3DRS_FOGENABLE, 0);
}

}  // namespace

WorldState& State() { return g_state; }

void SecondTryNames(std::string& archive, std::string& level) {
  const size_t cut = archive.find_last_of("\\/");
  if (cut == std::string::npos) return;
  level = archive.substr(0, cut + 1) + level;
  archive.clear();
}

namespace {

// The member of a .pk3 archive whose name ends with level.
bool ReadLevelMember(std::string_view archive, std::string_view level, std::vector<uint8_t>* data, std::string* why) {
  if (!IsPk3(archive)) {
    *why = "not a .pk3 archive";
    return false;
  }
  return ReadZipDirectory(g_state.archives, archive, level, data, nullptr, why);
}

// The level read from the archive's member replaces the one before: mounts
// the archive's folder and parses the level.
bool MountLevel(std::string_view archive, std::string_view level, std::span<const uint8_t> data, std::string* why) {
  WorldState& s = g_state;
  AddUniqueBSPPath(s.files, {std::string(level), std::string(archive), std::string(level)});
  // The level before goes first, whether or not this one passes: a refused
  // level leaves nothing drawn and nothing to collide with.
  ReleaseLevel(s);
  MountFolderOf(s, archive);
  RebuildBSPShaderTable(s.shaders, s.archives, s.mounted);
  const BSPLoadResult result = LoadIBSPLevel(
      data, s.shaders, LevelServices(s, "level \"" + std::string(level) + "\" in \"" + std::string(archive) + "\""),
      s.level);
  if (result != BSPLoadResult::kLoaded) {
    *why = result == BSPLoadResult::kNotIBSP ? "not an IBSP level of version 46 or 47"
                                             : "damaged: a lump, count, offset or index that does not fit";
    return false;
  }
  s.levelState |= kLevelPresent;
  s.levelName = kLevelFileName;
  return true;
}

void ReportLevelNotLoaded(const char* archive, const char* level, std::string_view why, const char* where) {
  TraceMemberLoadFailure(archive ? archive : "", level ? level : "", why, where);
  SetRunTimeError(errors::kBSPLevelNotLoaded, where);
}

}  // namespace

bool MountBSPArchive(std::string_view archive, std::string_view level, std::string* why) {
  std::string unused;
  if (why == nullptr) why = &unused;
  std::vector<uint8_t> data;
  return ReadLevelMember(archive, level, &data, why) && MountLevel(archive, level, data, why);
}

// ---- Protocol -------------------------------------------------------------------------

void Constructor(LibraryHandle, LibraryHandle, LibraryHandle, LibraryHandle) {
  // A start begins empty: what was made while the engine was stopped goes.
  Destructor();
  WorldState& s = g_state;
  s.device = display::GetDirect3DDevice();
  for (BSPCollisionSlotData& slot : s.slots) {
    slot.threshold = kDefaultThreshold;
    slot.startRecorded = 0;
  }
}

void Destructor() {
  Teardown(g_state);
  g_state.device = nullptr;
}

void SetErrorHandler(ErrorHandlerData* record) { SetSharedErrorRecord(record); }

void PassCoreData(CoreData* core) {
  WorldState& s = g_state;
  s.core = core;
  if (s.device == nullptr) s.device = display::GetDirect3DDevice();
  s.viewerCamera = 0;
}

void RefreshD3D(int32_t mode) {
  WorldState& s = g_state;
  if (mode == 0) {
    ReleaseBSPDeviceTextures(s.textures);
    ReleaseBSPDrawBuffers(s.drawBuffers);
    s.device = nullptr;
  } else if (mode == 1) {
    s.device = display::GetDirect3DDevice();
    RestoreBSPTextures(s.textures, s.device, s.archives, s.mounted);
    const std::span<const uint8_t> pixels(s.level.lightmaps);
    for (size_t i = 0; i < s.level.lightmapNumbers.size(); ++i)
      RestoreBSPLightmap(s.textures, s.device, s.level.lightmapNumbers[i],
                         pixels.subspan(i * kBSPLightmapBytes, kBSPLightmapBytes), 24);
  }
}

// ---- Frame hooks ------------------------------------------------------------------------

void DrawBSP() {
  WorldState& s = g_state;
  s.device = display::GetDirect3DDevice();
  gfx::Device* d = s.device;
  // Without a level nothing of the device is touched.
  if (d == nullptr || !(s.levelState & kLevelPresent) || s.level.vertices.empty()) return;
  SetDrawStates(d, s.core);
  const gfx::Vector3 viewer = ViewerPosition(s);
  gfx::Matrix view;
  d->GetTransform(gfx::D3DTS_VIEW, &view);
  MarkVisibleBSPFaces(s.level, s.shaders, BSPCullPlaneFromView(view), viewer, s.visible);
  // Environment coordinates look towards camera 1 (the viewer while there
  // is no camera 1).
  // The shaders' clock: milliseconds since the program started, so that the
  // seconds their waves and turns are taken in stay fine on a machine that
  // has been up for days.
  const auto clockMs = static_cast<uint32_t>(static_cast<uint64_t>(platform::os::SecondsSinceStart() * 1000.0));
  const BSPDrawContext context{clockMs, camera::CameraExist(1) ? CameraPosition(1) : viewer};
  // Buffers the device refuses are not asked for again on it: the level is
  // drawn face by face.
  if (s.drawBuffers.device != d && !MakeBSPDrawBuffers(s.drawBuffers, d, s.level)) s.drawBuffers.device = d;
  const uint32_t triangles = DrawBSPFaceGroups(d, s.level, s.shaders, s.textures, s.visible, context, &s.drawBuffers);
  if (s.core) s.core->frameStatistics[0] += static_cast<int32_t>(triangles);
  RestoreStates(d);
}

void StoreBSPCollisionStart() {
  WorldState& s = g_state;
  for (size_t i = 0; i < s.slots.size(); ++i)
    if (s.active[i]) RecordStart(s.slots[i]);
}

void ResolveBSPCollision() {
  for (size_t i = 0; i < g_state.slots.size(); ++i) ResolveSlot(i);
}

// ---- Levels -------------------------------------------------------------------------------

void LoadBSP(const char* archive, const char* level) {
  bool loaded = false;
  std::string why;
  {
    ScopedMediaPath path(g_state.core, archive ? archive : "", kArchiveNameCapacity);
    loaded = FindBSPLevel(path.c_str(), level ? level : "", &why);
  }
  SettleLevelKind(g_state);
  if (!loaded) ReportLevelNotLoaded(archive, level, why, __builtin_FUNCTION());
}

// The archive's first member as the level: a .pk3 level as LoadBSP's, so
// the slot commands act on it. An archive whose first member is no level
// (one of textures only) holds no level to load: the level before stays, as
// it does for a level LoadBSP does not find.
void LoadBSPArchive(const char* archive) {
  const std::string_view name = archive ? archive : "";
  std::vector<uint8_t> data;
  std::string why;
  bool loaded = ReadLevelMember(name, "", &data, &why);
  if (loaded && !IsIBSPLevel(data)) {
    why = "its first member is no IBSP level";
    loaded = false;
  }
  loaded = loaded && MountLevel(name, "", data, &why);
  SettleLevelKind(g_state);
  if (!loaded) ReportLevelNotLoaded(archive, "", why, __builtin_FUNCTION());
}

void ReleaseBSP() { Teardown(g_state); }

void SetBSPCamera(int32_t camera) {
  if (g_state.levelKind == kLevelPk3) g_state.viewerCamera = camera;
}

// ---- Collision slots ----------------------------------------------------------------------

void SetBSPCameraCollision(int32_t slot, int32_t camera, float radius, int32_t response) {
  BindSphere(slot, 1, camera, radius, response);
}
void SetBSPObjectCollision(int32_t slot, int32_t object, float radius, int32_t response) {
  BindSphere(slot, 0, object, radius, response);
}
void SetBSPCameraCollisionRadius(int32_t slot, int32_t camera, float x, float y, float z) {
  BindEllipsoid(slot, 1, camera, x, y, z);
}
void SetBSPObjectCollisionRadius(int32_t slot, int32_t object, float x, float y, float z) {
  BindEllipsoid(slot, 0, object, x, y, z);
}

void SetBSPCollisionThreshold(int32_t slot, float value) {
  if (DispatchedSlot(slot)) Slot(slot).threshold = value;
}

void SetBSPCollisionHeight(int32_t slot, float offset) {
  if (!DispatchedSlot(slot)) return;
  Slot(slot).heightOffset = offset;
  RecordStart(Slot(slot));
}

void SetBSPCollisionOff(int32_t slot) {
  if (DispatchedSlot(slot)) g_state.active[static_cast<size_t>(slot)] = 0;
}

void ProcessBSPCollision(int32_t slot) {
  if (DispatchedSlot(slot)) ResolveSlot(static_cast<size_t>(slot));
}

int32_t BSPCollisionHit(int32_t slot) {
  if (!DispatchedSlot(slot) || !Slot(slot).hit) return 0;
  Slot(slot).hit = 0;
  return 1;
}

float BSPCollisionX(int32_t slot) { return DispatchedSlot(slot) ? Slot(slot).correction.x : 0.0f; }
float BSPCollisionY(int32_t slot) { return DispatchedSlot(slot) ? Slot(slot).correction.y : 0.0f; }
float BSPCollisionZ(int32_t slot) { return DispatchedSlot(slot) ? Slot(slot).correction.z : 0.0f; }

void RunBSPLevelHookA() {}
void RunBSPLevelHookB() {}

}  // namespace engine::world
