// The sound module's table (vantrel-audio.so, built from platform/audio/module):
// the calls into OpenAL Soft, ALSA and libsndfile, loaded the first time a
// sound file is read or a device opened (platform/os/own_module.h). Positions
// and orientations here are already in OpenAL's right-handed frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/audio/audio.h"

namespace platform::audio {

inline constexpr char kAudioModuleFile[] = "vantrel-audio.so";
inline constexpr char kAudioModuleEntry[] = "vantrel_audio_module";
inline constexpr uint32_t kAudioModuleVersion = 3;

enum class VoiceState : int { kInitial, kPlaying, kPaused, kStopped };

struct AudioModule {
  uint32_t version;

  // Sound files (libsndfile) held in memory, as ReadSoundBytes.
  bool (*readSoundBytes)(const uint8_t* data, size_t size, WaveData* out);
  // The same for an open regular file, read where it lies (from offset 0).
  bool (*readSoundDescriptor)(int fd, WaveData* out);

  // Before the first device: ALSA's complaints go to line, and OpenAL's log
  // is silenced unless traced is set.
  void (*quietLibraries)(void (*line)(const char* text), bool traced);

  // The default output device with a current context; false leaves none.
  bool (*openDevice)(int frequency, void** device, void** context);
  void (*closeDevice)(void* device, void* context);
  bool (*hasContext)();

  // One sample buffer: mono or stereo, 8 or 16 bits. False leaves none.
  bool (*uploadBuffer)(unsigned* buffer, int channels, int bytesPerSample, const uint8_t* data, size_t size,
                       uint32_t frequency);
  void (*deleteBuffer)(unsigned buffer);

  // count voices, one per buffer: 3D voices live in the world with the given
  // distances, the others sit at the listener on direct channels.
  bool (*createVoices)(int count, const unsigned* buffers, bool is3D, float minDistance, float maxDistance,
                       unsigned* voices);
  void (*deleteVoices)(int count, unsigned* voices);
  VoiceState (*voiceState)(unsigned voice);
  void (*setLooping)(int count, const unsigned* voices, bool looping);
  // Play, pause and rewind every voice in the same mixing step.
  void (*play)(int count, const unsigned* voices);
  void (*pause)(int count, const unsigned* voices);
  void (*rewind)(int count, const unsigned* voices);
  void (*setSampleOffset)(int count, const unsigned* voices, int32_t frames);
  int32_t (*sampleOffset)(unsigned voice);
  void (*setGain)(unsigned voice, float gain);
  void (*setPitch)(int count, const unsigned* voices, float pitch);
  // Distances below zero or not finite are left as they were.
  void (*place)(unsigned voice, const float position[3], float minDistance, float maxDistance);
  void (*position)(unsigned voice, float position[3]);

  void (*setListener)(const float position[3], const float velocity[3], const float orientation[6], float doppler);
  void (*listener)(float position[3], float orientation[6]);

  // Capture of 16-bit mono samples into a ring of ringSamples; null when
  // there is no capture device.
  void* (*openCapture)(uint32_t frequency, size_t ringSamples);
  void (*startCapture)(void* capture);
  void (*stopCapture)(void* capture);
  void (*closeCapture)(void* capture);
  int32_t (*capturedSamples)(void* capture);
  void (*takeCaptured)(void* capture, uint8_t* out, int32_t samples);
};

// A PCM format of whole frames.
inline WaveFormat PcmFormat(uint16_t channels, uint32_t rate, uint16_t bits) {
  WaveFormat f;
  f.formatTag = kFormatPcm;
  f.channels = channels;
  f.samplesPerSec = rate;
  f.bitsPerSample = bits;
  f.blockAlign = static_cast<uint16_t>(channels * bits / 8);
  f.avgBytesPerSec = rate * f.blockAlign;
  return f;
}

}  // namespace platform::audio
