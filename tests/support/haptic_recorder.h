// A stand-in for the haptic service, installed in the control devices'
// haptic calls: it gives force feedback to the joysticks of the names it is
// told, and records every call with the exact effect SDL would receive.
#pragma once

#include <SDL.h>

#include <set>
#include <string>
#include <vector>

#include "platform/input/joystick_internal.h"

namespace testsupport {

struct HapticCall {
  std::string call;  // "new", "update", "run", "stop", "destroy", "gain", "autocenter", "close"
  int effect = -1;   // the effect id, or the value of gain and autocenter
  SDL_HapticEffect data{};
};

struct HapticRecorder {
  std::set<std::string> hapticNames;
  unsigned int offered = SDL_HAPTIC_CONSTANT | SDL_HAPTIC_SINE | SDL_HAPTIC_TRIANGLE | SDL_HAPTIC_DAMPER |
                         SDL_HAPTIC_GAIN | SDL_HAPTIC_AUTOCENTER;
  bool refuseUpdates = false;
  bool refuseNewEffects = false;
  int nextEffect = 0;
  int open = 0;  // haptic devices opened and not closed
  std::vector<HapticCall> calls;

  // The calls of one kind, in order.
  std::vector<HapticCall> Calls(const std::string& call) const;
};

// Installs the recorder in place of SDL's haptic calls while it lives.
class ScopedHapticRecorder {
 public:
  ScopedHapticRecorder();
  ~ScopedHapticRecorder();
  HapticRecorder& operator*() { return recorder_; }
  HapticRecorder* operator->() { return &recorder_; }

 private:
  HapticRecorder recorder_;
  platform::input::HapticCalls saved_;
};

}  // namespace testsupport
