// Internals of the sound module, for its own files and its tests only: other
// modules use its command and module headers.
#pragma once

#include <cstdint>

#include "engine/core/errors.h"
#include "engine/media/sound.h"
#include "engine/media/sound_module.h"

namespace engine::sound {

// Module internals shared by the sound files.
namespace detail {
// Opens the device on first use. False while there is none (no audio device
// on the machine, or the sound module cannot be loaded): then the command
// that asked (where) records kSoundDeviceUnavailable.
bool DeviceReady(const char* where = __builtin_FUNCTION());
bool InRange(int32_t n);
void DeleteRecord(int32_t n);
// Stores an all-zero record as n; null when it cannot be stored.
SoundData* StoreRecord(int32_t n);
// Loads a plain or 3D sound as LoadSound does (name already resolved); a
// failure names the command that asked (where) and traces why.
void LoadInto(const char* fileName, int32_t n, bool is3D, const char* where = __builtin_FUNCTION());
void PollRecording();
void CloseRecording();
}  // namespace detail

}  // namespace engine::sound
