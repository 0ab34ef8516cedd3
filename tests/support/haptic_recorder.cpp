/*
 * Replaces the haptic call table with functions that log to one recorder and answer from its
 * settings. The table holds plain function pointers, so these reach the recorder through
 * g_recorder, which is set only while a ScopedHapticRecorder lives. Tests set the names and
 * refusals first, then run the input code and look at the logged calls.
 */
#include "tests/support/haptic_recorder.h"

namespace testsupport {

namespace {

HapticRecorder* g_recorder = nullptr;
// The one device handle handed out: never looked into.
char g_device;

SDL_Haptic* Device() { return reinterpret_cast<SDL_Haptic*>(&g_device); }

// The effect is copied, so the entry keeps its values when the caller changes its own structure
// later.
void Record(const char* call, int effect, const SDL_HapticEffect* data = nullptr) {
  HapticCall entry;
  entry.call = call;
  entry.effect = effect;
  if (data) entry.data = *data;
  g_recorder->calls.push_back(entry);
}

int IsHaptic(SDL_Joystick* joystick) {
  const char* name = SDL_JoystickName(joystick);
  return name && g_recorder->hapticNames.count(name) ? 1 : 0;
}

SDL_Haptic* OpenFromJoystick(SDL_Joystick* joystick) {
  // A refused joystick leaves the open count alone and is not logged.
  if (IsHaptic(joystick) != 1) return nullptr;
  ++g_recorder->open;
  return Device();
}

void Close(SDL_Haptic*) {
  --g_recorder->open;
  Record("close", -1);
}

unsigned int Query(SDL_Haptic*) { return g_recorder->offered; }

int NewEffect(SDL_Haptic*, SDL_HapticEffect* effect) {
  // A refused effect is not logged and uses up no id, unlike a refused update, which is logged
  // before it fails.
  if (g_recorder->refuseNewEffects) return -1;
  const int id = g_recorder->nextEffect++;
  Record("new", id, effect);
  return id;
}

int UpdateEffect(SDL_Haptic*, int effect, SDL_HapticEffect* data) {
  Record("update", effect, data);
  return g_recorder->refuseUpdates ? -1 : 0;
}

int RunEffect(SDL_Haptic*, int effect, Uint32 iterations) {
  Record("run", effect);
  // Only a single iteration succeeds; another count is logged as a run but gives an error.
  return iterations == 1 ? 0 : -1;
}

int StopEffect(SDL_Haptic*, int effect) {
  Record("stop", effect);
  return 0;
}

void DestroyEffect(SDL_Haptic*, int effect) { Record("destroy", effect); }

int SetGain(SDL_Haptic*, int gain) {
  Record("gain", gain);
  return 0;
}

int SetAutocenter(SDL_Haptic*, int autocenter) {
  Record("autocenter", autocenter);
  return 0;
}

}  // namespace

std::vector<HapticCall> HapticRecorder::Calls(const std::string& call) const {
  std::vector<HapticCall> found;
  for (const HapticCall& entry : calls)
    if (entry.call == call) found.push_back(entry);
  return found;
}

// The real calls are copied into saved_ before the body overwrites the table, so the destructor
// can put them back.
ScopedHapticRecorder::ScopedHapticRecorder() : saved_(platform::input::Haptics()) {
  g_recorder = &recorder_;
  platform::input::HapticCalls& calls = platform::input::Haptics();
  calls.isHaptic = IsHaptic;
  calls.openFromJoystick = OpenFromJoystick;
  calls.close = Close;
  calls.query = Query;
  calls.newEffect = NewEffect;
  calls.updateEffect = UpdateEffect;
  calls.runEffect = RunEffect;
  calls.stopEffect = StopEffect;
  calls.destroyEffect = DestroyEffect;
  calls.setGain = SetGain;
  calls.setAutocenter = SetAutocenter;
}

ScopedHapticRecorder::~ScopedHapticRecorder() {
  platform::input::Haptics() = saved_;
  g_recorder = nullptr;
}

}  // namespace testsupport
