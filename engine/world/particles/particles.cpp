/*
 * Creates, looks up, changes and deletes numbered particle emitters, held in one table that owns
 * them. Commands reach an emitter through FindParticles, which also makes it the current one, and
 * differ in which checks they run first: none, existence, or number range and then existence. A
 * new emitter is fully built before it enters the table, so a failed build leaves the table as it
 * was. Position and rotation commands go through the shared position code, which finds an
 * emitter's block by way of kEmitterFamily. The device is fetched in Constructor, so that must run
 * before emitters are made.
 */
#include "engine/world/particles/particles.h"

#include <limits>

#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/display/display_setup.h"
#include "engine/graphics2d/image.h"
#include "engine/model/object_data.h"
#include "engine/scene/camera_module.h"
#include "engine/data/vectors.h"
#include "engine/data/vectors_module.h"
#include "engine/world/particles/particles_internal.h"
#include "engine/world/particles/particles_module.h"

namespace engine::particles {

namespace pos = engine::position;

namespace {

// The table owns the emitters and current only points at one of them, so the code here clears
// current before it removes or replaces an entry; otherwise it could be left pointing at a freed
// emitter.
ParticlesState g_state;

void DestroyAll() {
  g_state.current = nullptr;
  g_state.emitters.Clear();
}

// 7102 when missing, whatever the number.
ParticlesData* Existing(int32_t id, const char* where = __builtin_FUNCTION()) {
  // The lookup also changes the current emitter, so a missing number leaves no current emitter
  // besides recording the error. The default value of where is the name of the calling function,
  // which is why helpers in between pass theirs on.
  ParticlesData* emitter = FindParticles(id);
  if (emitter == nullptr) SetRunTimeError(errors::kParticlesNotExist, where);
  return emitter;
}

// A number for a new emitter: 7104 outside 1..22,000,000 (such an emitter
// could never be reached by the commands that check the number), then 7101
// when it is taken and may not be replaced.
bool NewNumber(int32_t id, bool replaces, const char* where) {
  if (!CheckResourceNumber(id, errors::kParticlesNumberIllegal, where)) return false;
  // Contains is used rather than FindParticles, so testing a number leaves the current emitter
  // alone. With number 5 taken, MakeParticles gets 7101 here while MakeParticlesWithBuffer, which
  // replaces, goes on.
  if (replaces || !g_state.emitters.Contains(id)) return true;
  SetRunTimeError(errors::kParticlesExist, where);
  return false;
}

// 7104 outside 1..22,000,000, then 7102.
ParticlesData* Checked(int32_t id, const char* where = __builtin_FUNCTION()) {
  // The range test comes first, so number 0 records 7104 and not 7102.
  if (!CheckResourceNumber(id, errors::kParticlesNumberIllegal, where)) return nullptr;
  return Existing(id, where);
}

// Runs change on the emitter only when it exists; a missing one records 7102 and change is not
// called. ChangeChecked does the same with the range test in front.
template <typename Fn>
void ChangeExisting(int32_t id, Fn change, const char* where = __builtin_FUNCTION()) {
  if (ParticlesData* emitter = Existing(id, where)) change(*emitter);
}
template <typename Fn>
void ChangeChecked(int32_t id, Fn change, const char* where = __builtin_FUNCTION()) {
  if (ParticlesData* emitter = Checked(id, where)) change(*emitter);
}

// Takes a reference of the emitter's own, which ~ParticlesData or CurrentTexture gives back. It
// overwrites texture without releasing an earlier one, so call it only on an emitter that holds
// none. The image number is kept even when there is no texture, for CurrentTexture to compare by.
void HoldImageTexture(ParticlesData& emitter, int32_t image) {
  emitter.image = image;
  emitter.texture = image::GetImageTexture(image);
  if (emitter.texture != nullptr) emitter.texture->AddRef();
}

// Stores the emitter under its number (replacing any other of that number)
// and gives it its scale, position and rotation.
void AddParticlesToList(int32_t id, std::unique_ptr<ParticlesData> emitter, float scale, gfx::Vector3 at) {
  // Add may destroy an emitter already under this number, which could be the current one. The
  // position calls below look the emitter up by number, so they must come after Add.
  g_state.current = nullptr;
  g_state.emitters.Add(id, std::move(emitter));
  pos::SetScale(kEmitterFamily, id, scale, scale, scale);
  pos::SetPositionBlockPosition(kEmitterFamily, id, at.x, at.y, at.z);
  pos::Rotate(kEmitterFamily, id, 0, 0, 0);
}

// A point-sprite emitter drawing flush points per call from a buffer of
// points points. The sizes are checked in 64 bits: a window must fit in the
// buffer and the buffer in what the device takes, else 7105.
void BuildParticleEmitter(int64_t points, int32_t id, int64_t flush, float size, int32_t image,
                          const char* where = __builtin_FUNCTION()) {
  gfx::Device* d = g_state.device;
  const int64_t bytes = points * static_cast<int64_t>(sizeof(PointVertex));
  // Since flush must be at least 1, points below flush also rules out zero and negative buffers.
  // The byte limit makes the narrowing casts below exact: at 16 bytes a point, the largest buffer
  // passed on is 268,435,455 points.
  if (d == nullptr || flush < 1 || points < flush || bytes > std::numeric_limits<uint32_t>::max())
    return SetRunTimeError(errors::kParticlesNotCreated, where);
  auto emitter = std::make_unique<ParticlesData>();
  pos::ClearPositionBlock(emitter->position);
  emitter->device = d;
  emitter->particleSize = size;
  // The window starts at the end of the buffer, past its last point, not at 0.
  emitter->bufferBase = emitter->discardSize = static_cast<uint32_t>(points);
  emitter->flushSize = static_cast<uint32_t>(flush);
  if (gfx::Failed(d->CreateVertexBuffer(static_cast<uint32_t>(bytes),
                                        gfx::D3DUSAGE_WRITEONLY | gfx::D3DUSAGE_POINTS | gfx::D3DUSAGE_DYNAMIC,
                                        kPointFvf, gfx::D3DPOOL_DEFAULT, &emitter->vertices))) {
    // Nulled so that the emitter's destructor, which runs on this return, has no buffer to
    // release.
    emitter->vertices = nullptr;
    return SetRunTimeError(errors::kParticlesNotCreated, where);
  }
  HoldImageTexture(*emitter, image);
  // The scale comes from size and not from the emitter, whose pointer is moved away in this call.
  // A size of 5 gives 500 percent.
  AddParticlesToList(id, std::move(emitter), size * 100.0f, {0, 0, 0});
}

// Shared by falling and rising snow, which differ only in reversed. It makes no vertex buffer
// here: the CSnowstorm held in system stands in its place, and usesParticleSystem marks the
// emitter as that kind.
void MakeSnow(int32_t id, int32_t image, int32_t count, float x, float y, float z, float width, float height,
              float depth, int32_t reversed, const char* where = __builtin_FUNCTION()) {
  if (!NewNumber(id, false, where)) return;
  auto emitter = std::make_unique<ParticlesData>();
  pos::ClearPositionBlock(emitter->position);
  emitter->device = g_state.device;
  emitter->emissions = 4000;
  emitter->usesParticleSystem = 1;
  emitter->transparency = 0.0f;
  emitter->timeStep = 0.0f;
  emitter->velocity = 0.0f;
  emitter->colour = {};
  // The box goes in as half sizes with the height first: width 200, height 40 and depth 100 are
  // passed as 20, 100, 50.
  auto storm = std::make_unique<CSnowstorm>(count, 0.0f, 0.0f, 0.0f, height / 2, width / 2, depth / 2, reversed);
  HoldImageTexture(*emitter, image);
  // Returning here frees both the storm and the emitter, whose destructor lets the texture go; the
  // number stays unused.
  if (!storm->ResetParticles()) return SetRunTimeError(errors::kParticlesNotCreated, where);
  // Taken before the move below, because storm is null afterwards. The object itself stays where
  // it is, owned by the emitter and then by the table.
  CSnowstorm& snow = *storm;
  emitter->system = std::move(storm);
  // The emitter stands a quarter of the height below y: with y 100 and height 40 it is placed at
  // 90.
  AddParticlesToList(id, std::move(emitter), 100.0f, {x, y - height / 4, z});
  // Run ahead (count updates) so that the storm starts full.
  snow.RunAhead(count, 0.1f, 4000.0f);
  camera::PlaceCameraForObject(0.0f, 0.0f, 0.0f, (y - height / 4) + z);
}

// Gives the position code the block inside the emitter, so the pointer is good only until that
// emitter is deleted or replaced. The lookup makes the emitter current, which CurrentBlock relies
// on.
text::PositionData* FindBlock(int32_t id) {
  ParticlesData* emitter = FindParticles(id);
  return emitter != nullptr ? &emitter->position : nullptr;
}
text::PositionData* CurrentBlock() { return g_state.current != nullptr ? &g_state.current->position : nullptr; }

}  // namespace

const position::PositionFamily kEmitterFamily{FindBlock, CurrentBlock};

ParticlesState& State() { return g_state; }

// Destroy has to run while the system object still exists; the unique_ptr deletes it after this
// body. The null tests matter because a snowstorm has no vertex buffer and an emitter may have no
// texture.
ParticlesData::~ParticlesData() {
  if (system != nullptr) system->Destroy();
  if (vertices != nullptr) vertices->Release();
  if (texture != nullptr) texture->Release();
}

ParticlesData* FindParticles(int32_t id) {
  g_state.current = nullptr;
  auto* found = g_state.emitters.Find(id);
  // The table holds unique_ptrs, so this address stays the same even if the table moves its slots.
  if (found != nullptr) g_state.current = found->get();
  return g_state.current;
}

// Comparing pointers is enough: the emitter's own reference keeps the old texture alive, so a new
// one cannot appear at the same address. Once dropped, the texture stays null, and the image's new
// texture is not picked up. The caller gets no reference of its own.
gfx::Texture* CurrentTexture(ParticlesData& emitter) {
  if (emitter.texture != nullptr && image::GetImageTexture(emitter.image) != emitter.texture) {
    emitter.texture->Release();
    emitter.texture = nullptr;
  }
  return emitter.texture;
}

// ---- Module entries ----------------------------------------------------------------
void Constructor(LibraryHandle, LibraryHandle) {
  // A start begins empty: what was made while the engine was stopped goes.
  Destructor();
  g_state.current = nullptr;
  g_state.device = display::GetDirect3DDevice();
}
void Destructor() {
  // The emitters go before the device pointer is cleared, since they hold buffers and textures
  // made on that device.
  DestroyAll();
  g_state.device = nullptr;
}
void SetErrorHandler(ErrorHandlerData* record) { SetSharedErrorRecord(record); }
void PassCoreData(CoreData* core) { g_state.core = core; }
void RefreshD3D(int32_t mode) {
  // Direct3D needs default-pool resources such as the emitters' vertex buffers released before a
  // device is reset. Mode 1 starts empty with a freshly fetched device; Destructor does not touch
  // the core pointer, so it survives. Other modes do nothing.
  if (mode == 0) DestroyAll();
  if (mode == 1) {
    Constructor(nullptr, nullptr);
    PassCoreData(g_state.core);
  }
}

void MoveEmittersTexture(const gfx::Texture* from, gfx::Texture* to) {
  // Without this test every untextured emitter would match a null from and be given the new
  // texture.
  if (from == nullptr) return;
  // Only the texture changes, not the image number, so the image must show the new texture by the
  // next CurrentTexture call or the hold is dropped again.
  for (auto& entry : g_state.emitters)
    if (entry.item->texture == from) model::HoldInterface(&entry.item->texture, to);
}

// ---- Emitters ---------------------------------------------------------------------
void MakeParticles(int32_t id, int32_t image, int32_t count, float size) {
  if (!NewNumber(id, false, __builtin_FUNCTION())) return;
  // Widened before multiplying, so a large count cannot overflow 32 bits. A count of 100 gives 500
  // points, or 8,000 bytes.
  BuildParticleEmitter(int64_t{count} * 5, id, count, size, image);
  camera::PlaceCameraForObject(0.0f, 0.0f, 0.0f, size);
}

void MakeParticlesWithBuffer(int32_t id, int32_t count, int32_t points, float size, int32_t image) {
  if (!NewNumber(id, true, __builtin_FUNCTION())) return;
  // An emitter already under this number is replaced only at the end of a successful build; if the
  // build fails, it stays.
  BuildParticleEmitter(points, id, count, size, image);
}

void MakeSnowParticles(int32_t id, int32_t image, int32_t count, float x, float y, float z, float width, float height,
                       float depth) {
  MakeSnow(id, image, count, x, y, z, width, height, depth, 0);
}

void MakeRisingSnowParticles(int32_t id, int32_t image, int32_t count, float x, float y, float z, float width,
                             float height, float depth) {
  MakeSnow(id, image, count, x, y, z, width, height, depth, 1);
}

void DeleteParticles(int32_t id) {
  if (Existing(id) != nullptr) DeleteParticlesQuiet(id);
}

int32_t DeleteParticlesQuiet(int32_t id) {
  g_state.current = nullptr;
  return g_state.emitters.Remove(id) ? 1 : 0;
}

// Asking also moves the current emitter: a found one becomes current, a missing one leaves none.
int32_t ParticlesExist(int32_t id) { return FindParticles(id) != nullptr ? 1 : 0; }

// ---- Settings ---------------------------------------------------------------------
void SetParticlesColorPercent(int32_t id, int32_t red, int32_t green, int32_t blue) {
  // Uses the lookup that records nothing. Parts are not clamped: 50 becomes 0.5 and 200 becomes
  // 2.0.
  if (ParticlesData* emitter = FindParticles(id))
    emitter->colour = {static_cast<float>(red) / 100.0f, static_cast<float>(green) / 100.0f,
                       static_cast<float>(blue) / 100.0f, 1.0f};
}

void ColorParticles(int32_t id, int32_t red, int32_t green, int32_t blue) {
  ChangeChecked(id, [&](ParticlesData& e) {
    e.colour = {static_cast<float>(red) / 255.0f, static_cast<float>(green) / 255.0f, static_cast<float>(blue) / 255.0f,
                1.0f};
  });
}

void SetParticlesTime(int32_t id, float time) {
  ChangeExisting(id, [&](ParticlesData& e) { e.time = time; });
}
void SetParticlesTimeStep(int32_t id, float step) {
  ChangeExisting(id, [&](ParticlesData& e) { e.timeStep = step; });
}
void SetParticlesEmissions(int32_t id, int32_t count) {
  ChangeExisting(id, [&](ParticlesData& e) { e.emissions = count; });
}
void SetParticlesVelocity(int32_t id, float velocity) {
  ChangeExisting(id, [&](ParticlesData& e) { e.velocity = velocity; });
}
void SetParticlesEmissionPosition(int32_t id, float x, float y, float z) {
  ChangeExisting(id, [&](ParticlesData& e) {
    // The emitter's frame is scaled up by the particle size, so dividing here cancels that: at
    // size 5, x 10 is stored as 2 and scales back to 10. A later SetParticlesScale does not change
    // particleSize, so it does move the point.
    e.emissionPosition = {x / e.particleSize, y / e.particleSize, z / e.particleSize};
  });
}
void SetParticlesGravity(int32_t id, float gravity) {
  ChangeChecked(id, [&](ParticlesData& e) { e.gravity = gravity; });
}
void SetParticlesLife(int32_t id, int32_t life) {
  ChangeChecked(id, [&](ParticlesData& e) { e.life = life; });
}
void SetParticlesFloor(int32_t id, int32_t flag) {
  ChangeChecked(id, [&](ParticlesData& e) { e.floor = flag; });
}
void SetParticlesJitter(int32_t id, float jitter) {
  ChangeChecked(id, [&](ParticlesData& e) { e.jitter = jitter / 1000.0f; });
}

void GhostParticlesOn(int32_t id, int32_t mode) {
  ChangeExisting(id, [&](ParticlesData& e) {
    e.blend = 1;
    e.blendMode = mode;
  });
}
void GhostParticlesOn(int32_t id, int32_t mode, float transparency) {
  ChangeExisting(id, [&](ParticlesData& e) {
    // Written as a negated range test so that NaN is refused too. It stands inside the change, so
    // a missing emitter still records 7102 whatever the transparency.
    if (!(transparency >= 0.0f && transparency <= 100.0f)) return;
    e.transparency = transparency;
    e.blend = 1;
    e.blendMode = mode;
  });
}
void GhostParticlesOff(int32_t id) {
  ChangeExisting(id, [](ParticlesData& e) {
    // -1 lies outside 0..100 and so marks the transparency as off, the value a new point emitter
    // starts with.
    e.transparency = -1.0f;
    e.blend = 0;
    e.blendMode = -1;
  });
}
void HideParticles(int32_t id) {
  ChangeExisting(id, [](ParticlesData& e) { e.visible = 0; });
}
void ShowParticles(int32_t id) {
  ChangeExisting(id, [](ParticlesData& e) { e.visible = 1; });
}

// ---- Position and rotation ----------------------------------------------------------
float ParticlesPositionX(int32_t id) { return pos::PositionX(kEmitterFamily, id); }
float ParticlesPositionY(int32_t id) { return pos::PositionY(kEmitterFamily, id); }
float ParticlesPositionZ(int32_t id) { return pos::PositionZ(kEmitterFamily, id); }
float ParticlesAngleX(int32_t id) { return pos::AngleX(kEmitterFamily, id); }
float ParticlesAngleY(int32_t id) { return pos::AngleY(kEmitterFamily, id); }
float ParticlesAngleZ(int32_t id) { return pos::AngleZ(kEmitterFamily, id); }
// Takes no number: it reads the emitter left current by the last lookup, so any command in
// between, even ParticlesExist, can change the answer.
platform::gfx::Vector3 ParticlesPositionVector() { return pos::PositionVector(kEmitterFamily); }
platform::gfx::Vector3 ParticlesAngleVector() { return pos::AngleVector(kEmitterFamily); }
void SetParticlesLook(int32_t id, float x, float y, float z) { pos::SetLook(kEmitterFamily, id, x, y, z); }
void SetParticlesScale(int32_t id, float x, float y, float z) { pos::SetScale(kEmitterFamily, id, x, y, z); }
void RotateParticles(int32_t id, float x, float y, float z) { pos::Rotate(kEmitterFamily, id, x, y, z); }
void XRotateParticles(int32_t id, float angle) { pos::XRotate(kEmitterFamily, id, angle); }
void YRotateParticles(int32_t id, float angle) { pos::YRotate(kEmitterFamily, id, angle); }
void ZRotateParticles(int32_t id, float angle) { pos::ZRotate(kEmitterFamily, id, angle); }
void PointParticles(int32_t id, float x, float y, float z) { pos::Point(kEmitterFamily, id, x, y, z); }
void MoveParticles(int32_t id, float distance) { pos::Move(kEmitterFamily, id, distance); }
void MoveParticlesLeft(int32_t id, float distance) { pos::MoveLeft(kEmitterFamily, id, distance); }
void MoveParticlesRight(int32_t id, float distance) { pos::MoveRight(kEmitterFamily, id, distance); }
void MoveParticlesUp(int32_t id, float distance) { pos::MoveUp(kEmitterFamily, id, distance); }
void MoveParticlesDown(int32_t id, float distance) { pos::MoveDown(kEmitterFamily, id, distance); }
void TurnParticlesLeft(int32_t id, float angle) { pos::TurnLeft(kEmitterFamily, id, angle); }
void TurnParticlesRight(int32_t id, float angle) { pos::TurnRight(kEmitterFamily, id, angle); }
void PitchParticlesUp(int32_t id, float angle) { pos::PitchUp(kEmitterFamily, id, angle); }
void PitchParticlesDown(int32_t id, float angle) { pos::PitchDown(kEmitterFamily, id, angle); }
void RollParticlesLeft(int32_t id, float angle) { pos::RollLeft(kEmitterFamily, id, angle); }
void RollParticlesRight(int32_t id, float angle) { pos::RollRight(kEmitterFamily, id, angle); }

void PositionParticles(int32_t id, float x, float y, float z) {
  // Tested here first so that a missing emitter records 7102 and the position code is not called.
  if (Existing(id) != nullptr) pos::SetPositionBlockPosition(kEmitterFamily, id, x, y, z);
}

void SetParticlesRotation(int32_t id, float x, float y, float z) {
  if (Checked(id) != nullptr) RotateParticles(id, x, y, z);
}

void PositionParticlesAtVector(int32_t id, int32_t vector) {
  vectors::Vector3 p;
  // The emitter is tested before the vector, so when both are missing only the emitter's error is
  // recorded. The vector is read into a local, so a failed read leaves the emitter unmoved.
  if (Checked(id) == nullptr || !vectors::ReadVector3(vector, &p)) return;
  pos::SetPositionBlockPosition(kEmitterFamily, id, p.x, p.y, p.z);
}

// The vector comes first and the emitter second, the reverse of PositionParticlesAtVector; both
// are int32_t, so the compiler will not catch a swap.
void SetVectorToParticlesPosition(int32_t vector, int32_t id) {
  const ParticlesData* e = Checked(id);
  if (e == nullptr || !vectors::CheckVectorExists(vector)) return;
  vectors::SetVector3(vector, e->position.position[0], e->position.position[1], e->position.position[2]);
}

void RotateParticlesAtVector(int32_t id, int32_t vector) {
  vectors::Vector3 a;
  if (Checked(id) == nullptr || !vectors::ReadVector3(vector, &a)) return;
  RotateParticles(id, a.x, a.y, a.z);
}

void SetVectorToParticlesAngles(int32_t vector, int32_t id) {
  const ParticlesData* e = Checked(id);
  if (e == nullptr || !vectors::CheckVectorExists(vector)) return;
  vectors::SetVector3(vector, e->position.rotation[0], e->position.rotation[1], e->position.rotation[2]);
}

// Reads the block directly instead of through the position code, so a missing emitter records
// 7102. The 0.0 returned then looks the same as a real position of 0.
float GetParticlesPositionX(int32_t id) {
  const ParticlesData* e = Existing(id);
  return e != nullptr ? e->position.position[0] : 0.0f;
}
float GetParticlesPositionY(int32_t id) {
  const ParticlesData* e = Existing(id);
  return e != nullptr ? e->position.position[1] : 0.0f;
}
float GetParticlesPositionZ(int32_t id) {
  const ParticlesData* e = Existing(id);
  return e != nullptr ? e->position.position[2] : 0.0f;
}

}  // namespace engine::particles
