// The control device's state and the steps the input module's entries take
// for it; for the input module and tests.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"
#include "platform/input/joystick.h"

namespace engine::input {

inline constexpr int kEffectSlots = 10;

struct ControlDeviceState {
  bool serviceOpen = false;  // the platform's controller service
  // The service and the first selection are made when a control-device
  // command first needs them (opening the service scans the system's input
  // devices): the module's start only asks for them.
  bool serviceWanted = false;
  bool selectionPending = false;
  CoreData* core = nullptr;
  platform::input::Controller* controlDevice = nullptr;
  // The product name the selection looks for (empty: any), and which of the
  // devices it matches to take; after a selection, the selected device's.
  char wantedName[260] = {};
  int32_t wantedIndex = 0;
  char controlDeviceName[260] = {};
  uint8_t forceFeedback = 0;
  // The state read by the last poll, and the copy the joystick commands read.
  platform::input::JoystickState rawState{};
  platform::input::JoystickState joystickState{};
  // Slot k of the commands is effects[k - 1].
  platform::input::EffectId effects[kEffectSlots] = {
      platform::input::kNoEffect, platform::input::kNoEffect, platform::input::kNoEffect, platform::input::kNoEffect,
      platform::input::kNoEffect, platform::input::kNoEffect, platform::input::kNoEffect, platform::input::kNoEffect,
      platform::input::kNoEffect, platform::input::kNoEffect};
};

// The record as the commands see it: a service or selection still pending is
// made first.
ControlDeviceState& ControlDeviceRecord();

// Constructor: asks for the controller service, no device selected.
void OpenControlDevices();
// Destructor: releases the effects and the device, stops the service.
void CloseControlDevices();
// PassCoreData: releases the device and asks for the first attached one.
void PassControlDeviceCoreData(CoreData* core);
// Starts the service and makes the selection the module's start asked for,
// where they are still pending; every control-device command calls it first.
void StartPendingControlDevices();
// Releases the effects, then the device; clears the force-feedback flag.
void ReleaseControlDevice();

// The effect parameters a command sends, for a magnitude (0..100) and a
// duration in milliseconds (0 = endless).
uint32_t EffectDurationUs(int32_t milliseconds);

}  // namespace engine::input
