// Sound files read through libsndfile, for the modules that link it (sound
// and music) and the fuzz target of the reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/audio/audio.h"

namespace platform::audio::sound_files {

// As platform::audio::ReadSoundFile and ReadSoundBytes.
bool ReadFile(const char* path, WaveData* out);
bool ReadBytes(const uint8_t* data, size_t size, WaveData* out);
// The same for an open regular file, read in place through the descriptor
// (which stays open): only the samples are held in memory.
bool ReadDescriptor(int fd, WaveData* out);

}  // namespace platform::audio::sound_files
