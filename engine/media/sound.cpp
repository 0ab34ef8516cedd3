/*
 * Keeps a table of numbered sounds and turns commands on them into calls on the platform's audio
 * buffers. A command on a numbered sound passes through DeviceReady, which opens the output device
 * on first use, then looks up the record, updates its flags and drives the buffer if there is one.
 * The records, the listener and the device share one state record, which Constructor starts and
 * Destructor ends. Update, run once a frame, notices sounds that have ended, enforces loop bounds
 * and commits 3D placements. World units are divided by 100 on the way in and multiplied back by
 * the getters that report world units.
 */
#include "engine/media/sound.h"
#include "engine/media/sound_internal.h"
#include "engine/media/sound_module.h"

#include <cmath>
#include <cstring>

#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/maths.h"
#include "engine/core/media_path.h"
#include "engine/core/numbered_table.h"
#include "platform/os/os.h"

namespace engine::sound {

namespace audio = platform::audio;

namespace {

constexpr size_t kNameCapacity = 260;
// Being the largest unsigned value, it also works as an open loop end: no cursor can exceed it. A
// start, end or position of -1 from a caller casts to this same value and so counts as not given.
constexpr uint32_t kNotSet = 0xFFFFFFFFu;
// In device units, so 0.09 is 9 world units.
constexpr float kMoveThreshold = 0.09f;

// The module's one state record.
struct SoundState {
  // Owned here: made by Constructor, deleted by Destructor. It exists before it is opened, so a
  // non-null pointer does not mean sound is available.
  CSoundDevice* device = nullptr;
  // Obtained from the device when it opens and null until then; Destructor clears it along with
  // the device.
  audio::Listener* listener = nullptr;
  // In device units, a hundredth of the world units the commands take.
  float listenerPosition[3] = {0, 0, 0};
  float listenerAngle[3] = {0, 0, 0};
  int32_t updateCount = 0;
  NumberedTable<SoundData> sounds;
  // The record last looked up. It points into the table, so it must be cleared when that record is
  // removed.
  SoundData* current = nullptr;
  CoreData* core = nullptr;
  // The output device (and its mixer thread) is opened by the first command
  // that needs it, once: a program without sound never opens it.
  WindowHandle window = 0;
  bool openTried = false;
};

SoundState g;

// The length test comes first because name + length - 4 would point before the string for a
// shorter name. Case is ignored, so "A.OGG" counts.
bool EndsWithOgg(const char* name) {
  const size_t length = strlen(name);
  return length >= 4 && platform::os::CompareNoCase(name + length - 4, ".ogg") == 0;
}

// Range, then existence; records the error and returns null on failure.
SoundData* Checked(int32_t n, const char* where = __builtin_FUNCTION()) {
  // The table lookup is done directly, so current has to be set here as FindSound does.
  SoundData* record = GetNumbered(g.sounds, n, errors::kSoundNumberIllegal, errors::kSoundNotExist, where);
  if (record) g.current = record;
  return record;
}

// The first buffer of a checked sound with a sound object.
audio::SoundBuffer* FirstBuffer(SoundData* record) {
  // Accepts the null that Checked returns on failure, so callers can chain the two and test only
  // the result.
  return record && record->sound ? record->sound->GetBuffer(0) : nullptr;
}

// The record owns its sound but not buffer3D, which points at a buffer inside that sound and dies
// with it. The entry stays in the table; the caller has to remove it.
void DestroyRecord(SoundData* record) {
  delete record->sound;
  record->sound = nullptr;
}

// Row-vector 3x3 product v x M.
void Transform(const float v[3], const double m[3][3], float out[3]) {
  for (int c = 0; c < 3; ++c) {
    out[c] = static_cast<float>(v[0] * m[0][c] + v[1] * m[1][c] + v[2] * m[2][c]);
  }
}

// out must not be a or b, since it is written while both are still being read.
void Multiply(const double a[3][3], const double b[3][3], double out[3][3]) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
  }
}

// The default for where is taken at the call, so errors carry the name of the public command; it
// is passed on because the nested calls would otherwise report this helper. Start and end are only
// stored here, and Update enforces them. Without a position the sound starts at byte 0, and the
// next Update moves it to start.
void Loop(int32_t n, uint32_t start, uint32_t end, uint32_t position, const char* where = __builtin_FUNCTION()) {
  if (!detail::DeviceReady(where)) return;
  SoundData* record = Checked(n, where);
  if (!record) return;
  record->loopStart = start;
  record->loopEnd = end;
  record->paused = 0;
  record->playing = 1;
  record->looping = 1;
  if (!record->sound) return;
  record->sound->Stop();
  record->sound->Reset();
  record->sound->Stop();
  if (position != kNotSet) record->sound->GetBuffer(0)->SetPosition(position);
  record->sound->Play(0, kPlayLooping);
}

// Unlike Checked, a missing sound is reported as text rather than as an error number. The value
// stays in device units: after PositionSound with x = 250 this gives 2.5, while GetSoundX gives
// 250.
float PositionQuery(int32_t n, int axis, const char* name, const char* where = __builtin_FUNCTION()) {
  if (!detail::DeviceReady(where)) return 0.0f;
  if (!detail::InRange(n)) {
    SetRunTimeError(errors::kSoundNumberIllegal, where);
    return 0.0f;
  }
  SoundData* record = FindSound(n);
  if (!record) {
    ReportTextError(name);
    return 0.0f;
  }
  return record->position[axis];
}

}  // namespace

namespace detail {

bool DeviceReady(const char* where) {
  // Without a device every command would do nothing and say nothing: the
  // program learns of it from the error instead.
  const auto unavailable = [&where] {
    SetRunTimeError(errors::kSoundDeviceUnavailable, where);
    return false;
  };
  if (g.device == nullptr) return unavailable();
  // Marked as tried before the attempt, so a device that fails to open is not tried again by every
  // later command; each of them just records the error. Only Constructor, by resetting the state,
  // allows another try.
  if (!g.device->initialised && !g.openTried) {
    g.openTried = true;
    if (g.device->Initialize(g.window, kPriorityLevel, 2, 22050, 16) != kSoundOk) return unavailable();
    g.listener = g.device->Get3DListener();
    if (g.listener) {
      g.listener->SetPosition({0, 0, 0});
      // Facing +z with +y up, which is what RotateListener gives for angles 0, 0, 0, so the stored
      // zero angles are true from the start.
      g.listener->SetOrientation({0, 0, 1}, {0, 1, 0});
      g.listener->SetVelocity({0, 0, 0});
      g.listener->SetDopplerFactor(1.0f);
    }
  }
  return g.device->initialised != 0 || unavailable();
}
bool InRange(int32_t n) { return InResourceRange(n); }

// Uses the table's own Find rather than FindSound, which would make the doomed record current.
// Current is cleared first so that it does not point at a removed entry.
void DeleteRecord(int32_t n) {
  SoundData* record = g.sounds.Find(n);
  if (!record) return;
  if (g.current == record) g.current = nullptr;
  DestroyRecord(record);
  g.sounds.Remove(n);
}

// Adds an empty record and returns the one held in the table, which also becomes current. Callers
// check first that n is in range and free.
SoundData* StoreRecord(int32_t n) {
  g.sounds.Add(n, SoundData{});
  return FindSound(n);
}

// Expects an open device and a number already checked as in range and free. The record is stored
// before the file is read, so a failed load has to remove it again or the number would stay taken.
void LoadInto(const char* fileName, int32_t n, bool is3D, const char* where) {
  SoundData* record = StoreRecord(n);
  if (!record) {
    SetRunTimeError(errors::kSoundNotLoaded, where);
    return;
  }
  record->is3D = is3D ? 1 : 0;
  bool ok = false;
  int32_t result = kSoundOk;
  if (EndsWithOgg(fileName)) {
    record->sound = g.device->LoadOggStub(fileName);
    ok = record->sound != nullptr;
  } else {
    CSound* sound = nullptr;
    result = g.device->CreateSoundFromFile(&sound, fileName, is3D ? kFlags3D : kFlagsPlain, 0, 1);
    ok = result == kSoundOk && sound;
    // A sound handed back together with a failing result belongs to no record yet, so it is freed
    // here.
    if (!ok)
      delete sound;
    else
      record->sound = sound;
  }
  if (!ok) {
    DeleteRecord(n);
    TraceLoadFailure(fileName,
                     FileReadProblem(fileName, result == kSoundOutOfMemory ? "refused: no memory for its samples"
                                                                           : "not a sound file it reads"),
                     where);
    SetRunTimeError(errors::kSoundNotLoaded, where);
    return;
  }
  record->volume = 100;
  record->speed = 100;
  // Plain sounds keep a null buffer3D, and that is what makes PositionSound, ScaleSoundDistances
  // and the commit in Update pass them over.
  if (is3D) record->buffer3D = record->sound->Get3DBuffer(0);
}

}  // namespace detail

CSoundDevice* Device() { return g.device; }

// Not a pure lookup: a record that is found becomes current. A missing number records no error,
// which suits callers for whom absence is normal, such as Load and SoundExist.
SoundData* FindSound(int32_t n) {
  SoundData* record = g.sounds.Find(n);
  if (record) g.current = record;
  return record;
}

void Constructor(WindowHandle window) {
  // The sounds must be freed before the state is overwritten, since resetting the table does not
  // delete the objects its records point to. The reset also clears the core pointer, so
  // PassCoreData has to come after Constructor for Load to have it.
  if (g.device) Destructor();  // a second start replaces the first device
  g = SoundState{};
  g.device = new CSoundDevice();
  g.window = window;
}

// The recording and the sounds go before the device they were made with. Without a device the rest
// still runs, so a second call does no harm to the state.
void Destructor() {
  detail::CloseRecording();
  for (auto& entry : g.sounds) DestroyRecord(&entry.item);
  g.sounds.Clear();
  g.current = nullptr;
  g.listener = nullptr;
  if (g.device) {
    g.device->Uninitialize();
    delete g.device;
    g.device = nullptr;
  }
}

void SetErrorHandler(ErrorHandlerData* record) { SetSharedErrorRecord(record); }
void PassCoreData(CoreData* core) { g.core = core; }
void RefreshD3D(int32_t /*mode*/) {}

void Update() {
  // Nothing plays before the device is open: the frame does not open it.
  if (g.device == nullptr || !g.device->initialised) return;
  detail::PollRecording();
  for (auto& entry : g.sounds) {
    SoundData* record = &entry.item;
    audio::SoundBuffer* buffer = FirstBuffer(record);
    // A paused loop still counts as playing, so its bounds are kept too.
    if (!buffer || !record->playing) continue;
    if (record->looping) {
      const uint32_t cursor = buffer->GetPosition();
      // With bounds 1000 and 5000, a cursor found at 5200 or at 400 goes back to 1000. The check
      // runs once per Update, so the sound can overrun its end by up to a frame.
      if (record->loopStart != kNotSet && (cursor < record->loopStart || cursor > record->loopEnd)) {
        buffer->SetPosition(record->loopStart);
      }
    } else if (!buffer->IsPlaying()) {
      // A one-shot sound that is paused has a stopped buffer as well, so it loses its playing flag
      // here; ResumeSound sets it again.
      record->playing = 0;
    }
  }
  // Listener and 3D buffers are committed together on every second Update, so a placement can take
  // two frames to be heard.
  if (g.listener && ++g.updateCount >= 2) {
    g.listener->Commit();
    for (auto& entry : g.sounds) {
      SoundData* record = &entry.item;
      if (record->buffer3D) record->buffer3D->CommitDeferred();
    }
    g.updateCount = 0;
  }
}

// All checks come before a record is made, so a refused load leaves the table as it was. The
// resolved name lives until the function returns, which keeps its c_str valid throughout LoadInto.
static void Load(const char* fileName, int32_t n, bool is3D, const char* where = __builtin_FUNCTION()) {
  if (!detail::DeviceReady(where)) return;
  if (!detail::InRange(n)) return SetRunTimeError(errors::kSoundNumberIllegal, where);
  if (FindSound(n)) return SetRunTimeError(errors::kSoundAlreadyExists, where);
  if (!fileName || !fileName[0]) return SetRunTimeError(errors::kSoundNotLoaded, where);
  ScopedMediaPath name(g.core, fileName, kNameCapacity);
  detail::LoadInto(name.c_str(), n, is3D, where);
}

void LoadSound(const char* fileName, int32_t n) { Load(fileName, n, false); }
void Load3DSound(const char* fileName, int32_t n) { Load(fileName, n, true); }

// The source is checked before the target, and n equal to source is refused as already taken.
void CloneSound(int32_t n, int32_t source) {
  if (!detail::DeviceReady()) return;
  if (!detail::InRange(source)) return SetRunTimeError(errors::kSoundNumberIllegal);
  SoundData* original = FindSound(source);
  if (!original) return SetRunTimeError(errors::kSoundNotExist);
  if (!detail::InRange(n)) return SetRunTimeError(errors::kSoundNumberIllegal);
  if (FindSound(n)) return SetRunTimeError(errors::kSoundAlreadyExists);
  // Copied by value before the new record is stored, and the source is looked up again afterwards,
  // so nothing depends on a record pointer surviving the insertion. The two owned pointers are
  // cleared because two records holding one sound would delete it twice.
  SoundData copy = *original;
  copy.sound = nullptr;
  copy.buffer3D = nullptr;
  SoundData* record = detail::StoreRecord(n);
  if (!record) return SetRunTimeError(errors::kSoundCloneLost);
  *record = copy;
  original = FindSound(source);
  if (original->sound) original->sound->Stop();
  record->sound = original->sound ? g.device->DuplicateSound(original->sound) : nullptr;
  if (record->sound && record->is3D) record->buffer3D = record->sound->Get3DBuffer(0);
  if (record->sound && record->buffer3D) {
    // The copy starts where the source was last placed.
    const float* p = record->committedPosition;
    // The committed place is used rather than the requested one, so the buffer agrees with the
    // field from which the next PositionSound measures its move.
    record->buffer3D->SetPosition3D({p[0], p[1], p[2]});
  }
}

void DeleteSound(int32_t n) {
  if (!detail::DeviceReady()) return;
  if (!Checked(n)) return;
  detail::DeleteRecord(n);
}

void PlaySound(int32_t n) { PlaySound(n, 0); }

void PlaySound(int32_t n, int32_t position) {
  if (!detail::DeviceReady()) return;
  SoundData* record = Checked(n);
  if (!record) return;
  // The unsigned comparison rejects negative positions too: -1 becomes 4294967295. It comes before
  // the flags change, so a refused call leaves the sound as it was.
  if (static_cast<uint32_t>(position) > static_cast<uint32_t>(kMaxResourceNumber))
    return SetRunTimeError(errors::kSoundPositionIllegal);
  record->paused = 0;
  record->playing = 1;
  record->looping = 0;
  if (!record->sound) return;
  // Play takes the first buffer that is not playing, so stopping first makes it choose buffer 0,
  // the one whose position is set below.
  record->sound->Stop();
  record->sound->Reset();
  record->sound->GetBuffer(0)->SetPosition(static_cast<uint32_t>(position));
  record->sound->Play(0, 0);
}

void LoopSound(int32_t n) { Loop(n, kNotSet, kNotSet, kNotSet); }
void LoopSound(int32_t n, int32_t start) { Loop(n, static_cast<uint32_t>(start), kNotSet, kNotSet); }
void LoopSound(int32_t n, int32_t start, int32_t end) {
  Loop(n, static_cast<uint32_t>(start), static_cast<uint32_t>(end), kNotSet);
}
void LoopSound(int32_t n, int32_t start, int32_t end, int32_t position) {
  Loop(n, static_cast<uint32_t>(start), static_cast<uint32_t>(end), static_cast<uint32_t>(position));
}

void StopSound(int32_t n) {
  if (!detail::DeviceReady()) return;
  SoundData* record = Checked(n);
  if (!record) return;
  record->playing = 0;
  record->looping = 0;
  record->paused = 0;
  if (!record->sound) return;
  record->sound->Stop();
  record->sound->Reset();
  record->sound->Stop();
}

// The buffer is stopped but not reset, which keeps its cursor, and the looping flag is left alone
// because ResumeSound reads it to choose how to play on.
void PauseSound(int32_t n) {
  if (!detail::DeviceReady()) return;
  SoundData* record = Checked(n);
  if (!record) return;
  record->paused = 1;
  if (record->sound) record->sound->Stop();
}

void ResumeSound(int32_t n) {
  if (!detail::DeviceReady()) return;
  SoundData* record = Checked(n);
  if (!record) return;
  record->paused = 0;
  record->playing = 1;
  if (record->sound) record->sound->Play(0, record->looping ? kPlayLooping : 0);
}

void SetSoundPan(int32_t n, int32_t pan) {
  if (!detail::DeviceReady()) return;
  SoundData* record = Checked(n);
  if (!record) return;
  if (pan < -10000 || pan > 10000) return SetRunTimeError(errors::kSoundPanIllegal);
  if (audio::SoundBuffer* buffer = FirstBuffer(record)) buffer->SetPan(pan);
}

void SetSoundSpeed(int32_t n, int32_t frequency) {
  if (!detail::DeviceReady()) return;
  SoundData* record = Checked(n);
  if (!record) return;
  if (frequency < 100 || frequency > 100000) return SetRunTimeError(errors::kSoundFrequencyIllegal);
  record->speed = frequency;
  if (audio::SoundBuffer* buffer = FirstBuffer(record)) buffer->SetFrequency(static_cast<uint32_t>(frequency));
}

// The unsigned test refuses negative volumes along with those above 100. A volume of 50 gives -50
// x 96 = -4800, or 48 dB down, and 0 gives 96 dB down.
void SetSoundVolume(int32_t n, int32_t volume) {
  if (!detail::DeviceReady()) return;
  SoundData* record = Checked(n);
  if (!record) return;
  if (static_cast<uint32_t>(volume) > 100u) return SetRunTimeError(errors::kSoundVolumeIllegal);
  record->volume = volume;
  // (100 - v) / 100 x -9600 hundredths of a decibel.
  if (audio::SoundBuffer* buffer = FirstBuffer(record)) buffer->SetVolume(-(100 - volume) * 96);
}

// The requested place is always stored, but the buffer moves only when it is more than 0.09 from
// the committed place. Two steps of 5 world units show it: the first is 0.05 away and is only
// stored, the second is 0.10 away and is passed on. Measuring from the committed place, not the
// previous request, is what lets slow movement add up.
void PositionSound(int32_t n, float x, float y, float z) {
  if (!detail::DeviceReady()) return;
  SoundData* record = Checked(n);
  if (!record || !record->buffer3D) return;
  record->position[0] = x / 100.0f;
  record->position[1] = y / 100.0f;
  record->position[2] = z / 100.0f;
  const float dx = record->position[0] - record->committedPosition[0];
  const float dy = record->position[1] - record->committedPosition[1];
  const float dz = record->position[2] - record->committedPosition[2];
  if (std::sqrt(dx * dx + dy * dy + dz * dz) > kMoveThreshold) {
    record->buffer3D->SetPosition3D({record->position[0], record->position[1], record->position[2]});
    memcpy(record->committedPosition, record->position, sizeof record->position);
  }
}

void PositionListener(float x, float y, float z) {
  if (!detail::DeviceReady()) return;
  g.listenerPosition[0] = x / 100.0f;
  g.listenerPosition[1] = y / 100.0f;
  g.listenerPosition[2] = z / 100.0f;
  if (g.listener) g.listener->SetPosition({g.listenerPosition[0], g.listenerPosition[1], g.listenerPosition[2]});
}

// The matrices act on row vectors, so the product rz x ry x rx turns about z first, then y, then
// x. With y = 90 the front (0, 0, 1) becomes (1, 0, 0), facing +x; with x = 90 it becomes (0, -1,
// 0), facing straight down, and the top becomes (0, 0, 1).
void RotateListener(float x, float y, float z) {
  if (!detail::DeviceReady()) return;
  g.listenerAngle[0] = x;
  g.listenerAngle[1] = y;
  g.listenerAngle[2] = z;
  const double ax = x * kDegreesToRadians, ay = y * kDegreesToRadians, az = z * kDegreesToRadians;
  const double rx[3][3] = {{1, 0, 0}, {0, std::cos(ax), std::sin(ax)}, {0, -std::sin(ax), std::cos(ax)}};
  const double ry[3][3] = {{std::cos(ay), 0, -std::sin(ay)}, {0, 1, 0}, {std::sin(ay), 0, std::cos(ay)}};
  const double rz[3][3] = {{std::cos(az), std::sin(az), 0}, {-std::sin(az), std::cos(az), 0}, {0, 0, 1}};
  double zy[3][3], r[3][3];
  Multiply(rz, ry, zy);
  Multiply(zy, rx, r);
  const float frontIn[3] = {0, 0, 1}, topIn[3] = {0, 1, 0};
  float front[3], top[3];
  Transform(frontIn, r, front);
  Transform(topIn, r, top);
  if (g.listener) g.listener->SetOrientation({front[0], front[1], front[2]}, {top[0], top[1], top[2]});
}

void ScaleSoundDistances(float factor) {
  if (!detail::DeviceReady()) return;
  for (auto& entry : g.sounds) {
    // The factor is in device units, so 2 means full volume within 200 world units. Nothing is
    // stored, which is why sounds loaded later do not take it on.
    SoundData* record = &entry.item;
    if (record->buffer3D) record->buffer3D->SetDistances(factor, factor * 3000.0f);
  }
}

// Checks the range itself instead of using Checked, because a missing sound is an answer here and
// not an error.
int32_t SoundExist(int32_t n) {
  if (!detail::DeviceReady()) return 0;
  if (!detail::InRange(n)) {
    SetRunTimeError(errors::kSoundNumberIllegal);
    return 0;
  }
  return FindSound(n) ? 1 : 0;
}

int32_t SoundIs3D(int32_t n) {
  if (!detail::DeviceReady()) return 0;
  SoundData* record = Checked(n);
  return record ? record->is3D : 0;
}
int32_t SoundPlaying(int32_t n) {
  if (!detail::DeviceReady()) return 0;
  SoundData* record = Checked(n);
  return record ? record->playing : 0;
}
int32_t SoundLooping(int32_t n) {
  if (!detail::DeviceReady()) return 0;
  SoundData* record = Checked(n);
  return record ? record->looping : 0;
}
int32_t SoundPaused(int32_t n) {
  if (!detail::DeviceReady()) return 0;
  SoundData* record = Checked(n);
  return record ? record->paused : 0;
}

// The pan is kept only in the buffer. 3D buffers are created without pan control, so they report
// 0.
int32_t GetSoundPan(int32_t n) {
  if (!detail::DeviceReady()) return 0;
  SoundData* record = Checked(n);
  audio::SoundBuffer* buffer = FirstBuffer(record);
  return buffer && !record->is3D ? buffer->GetPan() : 0;
}

// Asks the buffer, since the record's speed is 100 after a load and becomes a rate in hertz only
// once SetSoundSpeed has run.
int32_t GetSoundSpeed(int32_t n) {
  if (!detail::DeviceReady()) return 0;
  audio::SoundBuffer* buffer = FirstBuffer(Checked(n));
  return buffer ? static_cast<int32_t>(buffer->GetFrequency()) : 0;
}

int32_t GetSoundVolume(int32_t n) {
  if (!detail::DeviceReady()) return 0;
  SoundData* record = Checked(n);
  return record ? record->volume : 0;
}

// Gives the last requested place, even when the move was too small to reach the buffer. A plain
// sound reads 0 because PositionSound does not store a place for it.
float GetSoundX(int32_t n) {
  if (!detail::DeviceReady()) return 0.0f;
  SoundData* record = Checked(n);
  return record ? record->position[0] * 100.0f : 0.0f;
}
float GetSoundY(int32_t n) {
  if (!detail::DeviceReady()) return 0.0f;
  SoundData* record = Checked(n);
  return record ? record->position[1] * 100.0f : 0.0f;
}
float GetSoundZ(int32_t n) {
  if (!detail::DeviceReady()) return 0.0f;
  SoundData* record = Checked(n);
  return record ? record->position[2] * 100.0f : 0.0f;
}

float GetSoundPositionX(int32_t n) { return PositionQuery(n, 0, "GetSoundPositionX - sound does not exist"); }
float GetSoundPositionY(int32_t n) { return PositionQuery(n, 1, "GetSoundPositionY - sound does not exist"); }
float GetSoundPositionZ(int32_t n) { return PositionQuery(n, 2, "GetSoundPositionZ - sound does not exist"); }

float GetListenerX() { return detail::DeviceReady() ? g.listenerPosition[0] * 100.0f : 0.0f; }
float GetListenerY() { return detail::DeviceReady() ? g.listenerPosition[1] * 100.0f : 0.0f; }
float GetListenerZ() { return detail::DeviceReady() ? g.listenerPosition[2] * 100.0f : 0.0f; }
float GetListenerAngleX() { return detail::DeviceReady() ? g.listenerAngle[0] : 0.0f; }
float GetListenerAngleY() { return detail::DeviceReady() ? g.listenerAngle[1] : 0.0f; }
float GetListenerAngleZ() { return detail::DeviceReady() ? g.listenerAngle[2] : 0.0f; }

// These six skip DeviceReady, so they neither open the device nor record an error.
float GetSoundUnavailableFloat1() { return 0.0f; }
float GetSoundUnavailableFloat2() { return 0.0f; }
float GetSoundUnavailableFloat3() { return 0.0f; }
float GetSoundUnavailableFloat4() { return 0.0f; }
float GetSoundUnavailableFloat5() { return 0.0f; }
float GetSoundUnavailableFloat6() { return 0.0f; }

void ReportSoundCommandUnavailable() { SetRunTimeError(errors::kCommandUnavailable); }

}  // namespace engine::sound
