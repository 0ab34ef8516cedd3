// The sound module: OpenAL Soft for output and capture, ALSA for its error
// handler, libsndfile for sound files. Loaded by platform/audio on first use.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <alsa/asoundlib.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/audio/audio_library.h"
#include "platform/audio/module/sound_files.h"

namespace platform::audio {

namespace {

// Null until QuietLibraries first runs; AlsaLogLine then drops its message instead of calling
// through a null pointer.
void (*g_line)(const char* text) = nullptr;

// ALSA's complaints (no card, no default device), which it writes to
// standard error while OpenAL looks for an output, go to the trace.
void AlsaLogLine(const char* file, int line, const char* function, int error, const char* format, ...) {
  // vsnprintf cuts a longer message to 511 characters plus the terminator.
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  std::string message = std::string("ALSA: ") + (function ? function : "?") + ": " + text;
  // ALSA passes 0 when no error code goes with the message, so snd_strerror adds its text only for
  // other values.
  if (error != 0) message += std::string(": ") + snd_strerror(error);
  if (g_line) g_line(message.c_str());
}

// OpenAL reads its log level once, as it opens its first device; a level
// the user set is kept.
void QuietLibraries(void (*line)(const char* text), bool traced) {
  // Only the first call in the process counts: a later call with another line function or traced
  // value changes nothing.
  static std::once_flag once;
  std::call_once(once, [&] {
    // Set before the handler is installed, so that the first ALSA message already finds its
    // target.
    g_line = line;
    snd_lib_error_set_handler(AlsaLogLine);
    if (!traced) setenv("ALSOFT_LOGLEVEL", "0", 0);
  });
}

// Writes deviceOut and contextOut only on success. On failure it has released whatever it opened,
// and the caller's values are untouched.
bool OpenDevice(int frequency, void** deviceOut, void** contextOut) {
  ALCdevice* device = alcOpenDevice(nullptr);
  if (!device) return false;
  // The output frequency is a request; OpenAL mixes every buffer to the
  // device's own channel layout and sample type.
  const ALCint attributes[] = {ALC_FREQUENCY, frequency, 0};
  ALCcontext* context = alcCreateContext(device, attributes);
  if (!context || alcMakeContextCurrent(context) != ALC_TRUE) {
    if (context) alcDestroyContext(context);
    alcCloseDevice(device);
    return false;
  }
  // Needs the current context made just above. With reference distance 10, maximum 100 and the
  // default rolloff of 1, a source plays at full gain up to 10, at 10/20 = 0.5 at distance 20, and
  // stays at 0.1 from 100 outwards.
  alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
  *deviceOut = device;
  *contextOut = context;
  return true;
}

// Undoes OpenDevice in reverse: the context stops being current, is destroyed, and only then is
// its device closed. Either pointer may be null.
void CloseDevice(void* device, void* context) {
  if (context) {
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(static_cast<ALCcontext*>(context));
  }
  if (device) alcCloseDevice(static_cast<ALCdevice*>(device));
}

bool HasContext() { return alcGetCurrentContext() != nullptr; }

bool UploadBuffer(unsigned* buffer, int channels, int bytesPerSample, const uint8_t* data, size_t size,
                  uint32_t frequency) {
  // One channel at 2 bytes per sample gives AL_FORMAT_MONO16. Any channel count but 1 selects
  // stereo, and any sample size but 1 selects 16-bit.
  const ALenum format = channels == 1 ? (bytesPerSample == 1 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16)
                                      : (bytesPerSample == 1 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16);
  // OpenAL keeps an error until it is read, so an old one is cleared here; otherwise the check
  // after alGenBuffers would blame this upload for it.
  alGetError();
  ALuint name = 0;
  alGenBuffers(1, &name);
  if (alGetError() != AL_NO_ERROR) {
    *buffer = 0;
    return false;
  }
  // OpenAL copies the samples, so the caller may release data once this returns.
  alBufferData(name, format, data, static_cast<ALsizei>(size), static_cast<ALsizei>(frequency));
  if (alGetError() != AL_NO_ERROR) {
    alDeleteBuffers(1, &name);
    *buffer = 0;
    return false;
  }
  *buffer = name;
  return true;
}

// 0 is what UploadBuffer leaves after a failure, and is skipped here.
void DeleteBuffer(unsigned buffer) {
  ALuint name = buffer;
  if (name) alDeleteBuffers(1, &name);
}

// Makes one source per buffer: voices[i] plays buffers[i]. If the sources cannot be created, every
// entry of voices is set to 0.
bool CreateVoices(int count, const unsigned* buffers, bool is3D, float minDistance, float maxDistance,
                  unsigned* voices) {
  alGetError();
  alGenSources(count, voices);
  if (alGetError() != AL_NO_ERROR) {
    for (int i = 0; i < count; ++i) voices[i] = 0;
    return false;
  }
  for (int i = 0; i < count; ++i) {
    const ALuint source = voices[i];
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffers[i]));
    // Plain voices sit at the listener and reach the output channels as
    // they are; 3D voices live in the world.
    alSourcei(source, AL_SOURCE_RELATIVE, is3D ? AL_FALSE : AL_TRUE);
    alSource3f(source, AL_POSITION, 0, 0, 0);
    if (is3D) {
      alSourcef(source, AL_REFERENCE_DISTANCE, minDistance);
      alSourcef(source, AL_MAX_DISTANCE, maxDistance);
    } else {
      alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    }
  }
  // Errors from the settings above are dropped, so true promises only that the sources exist.
  alGetError();
  return true;
}

// Stopping comes first because OpenAL refuses to change the buffer of a playing or paused source.
// Once detached, the buffers can be deleted. The caller's array keeps its old numbers.
void DeleteVoices(int count, unsigned* voices) {
  alSourceStopv(count, voices);
  for (int i = 0; i < count; ++i) alSourcei(voices[i], AL_BUFFER, 0);
  alDeleteSources(count, voices);
}

VoiceState StateOf(unsigned voice) {
  // Preset so that a failed query reports kInitial.
  ALint state = AL_INITIAL;
  alGetSourcei(voice, AL_SOURCE_STATE, &state);
  switch (state) {
    case AL_PLAYING: return VoiceState::kPlaying;
    case AL_PAUSED: return VoiceState::kPaused;
    case AL_STOPPED: return VoiceState::kStopped;
    default: return VoiceState::kInitial;
  }
}

void SetLooping(int count, const unsigned* voices, bool looping) {
  for (int i = 0; i < count; ++i) alSourcei(voices[i], AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
}

void Play(int count, const unsigned* voices) {
  // The vector call starts all the voices together, keeping a sound split over several sources in
  // step. A paused voice resumes; one already playing starts again from the beginning.
  alSourcePlayv(count, voices);
  alGetError();
}
void Pause(int count, const unsigned* voices) { alSourcePausev(count, voices); }
// Rewinding returns a voice to the start and to AL_INITIAL, so StateOf then gives kInitial, not
// kStopped.
void Rewind(int count, const unsigned* voices) { alSourceRewindv(count, voices); }

void SetSampleOffset(int count, const unsigned* voices, int32_t frames) {
  for (int i = 0; i < count; ++i) alSourcei(voices[i], AL_SAMPLE_OFFSET, frames);
  // An offset past the end of the buffer raises an error, cleared here so that it does not linger.
  alGetError();
}

int32_t SampleOffset(unsigned voice) {
  ALint offset = 0;
  alGetSourcei(voice, AL_SAMPLE_OFFSET, &offset);
  return offset;
}

void SetGain(unsigned voice, float gain) { alSourcef(voice, AL_GAIN, gain); }

void SetPitch(int count, const unsigned* voices, float pitch) {
  for (int i = 0; i < count; ++i) alSourcef(voices[i], AL_PITCH, pitch);
}

// Turns away NaN, infinity and negative numbers; 0 passes.
bool Usable(float distance) { return std::isfinite(distance) && distance >= 0; }

// An unusable distance keeps the voice's earlier setting: with minDistance -1 and maxDistance 50,
// only the maximum changes.
void Place(unsigned voice, const float position[3], float minDistance, float maxDistance) {
  alSourcefv(voice, AL_POSITION, position);
  if (Usable(minDistance)) alSourcef(voice, AL_REFERENCE_DISTANCE, minDistance);
  if (Usable(maxDistance)) alSourcef(voice, AL_MAX_DISTANCE, maxDistance);
  alGetError();
}

void Position(unsigned voice, float position[3]) { alGetSourcefv(voice, AL_POSITION, position); }

void SetListener(const float position[3], const float velocity[3], const float orientation[6], float doppler) {
  alListenerfv(AL_POSITION, position);
  alListenerfv(AL_VELOCITY, velocity);
  // Six floats: the forward vector, then the up vector.
  alListenerfv(AL_ORIENTATION, orientation);
  if (Usable(doppler)) alDopplerFactor(doppler);
  alGetError();
}

void Listener(float position[3], float orientation[6]) {
  alGetListenerfv(AL_POSITION, position);
  alGetListenerfv(AL_ORIENTATION, orientation);
}

// Captures 16-bit mono, so ringSamples counts 2-byte samples. The result is null when no capture
// device opens.
void* OpenCapture(uint32_t frequency, size_t ringSamples) {
  return alcCaptureOpenDevice(nullptr, frequency, AL_FORMAT_MONO16, static_cast<ALCsizei>(ringSamples));
}
void StartCapture(void* capture) { alcCaptureStart(static_cast<ALCdevice*>(capture)); }
void StopCapture(void* capture) { alcCaptureStop(static_cast<ALCdevice*>(capture)); }
void CloseCapture(void* capture) { alcCaptureCloseDevice(static_cast<ALCdevice*>(capture)); }

int32_t CapturedSamples(void* capture) {
  ALCint available = 0;
  alcGetIntegerv(static_cast<ALCdevice*>(capture), ALC_CAPTURE_SAMPLES, 1, &available);
  return available;
}

// Ask for no more than CapturedSamples reports, as OpenAL treats a larger request as an error. out
// needs 2 bytes per sample: 480 samples fill 960 bytes.
void TakeCaptured(void* capture, uint8_t* out, int32_t samples) {
  alcCaptureSamples(static_cast<ALCdevice*>(capture), out, samples);
}

// The functions above have internal linkage, so callers outside reach them through this table.
const AudioModule kModule = {
    .version = kAudioModuleVersion,
    .readSoundBytes = sound_files::ReadBytes,
    .readSoundDescriptor = sound_files::ReadDescriptor,
    .quietLibraries = QuietLibraries,
    .openDevice = OpenDevice,
    .closeDevice = CloseDevice,
    .hasContext = HasContext,
    .uploadBuffer = UploadBuffer,
    .deleteBuffer = DeleteBuffer,
    .createVoices = CreateVoices,
    .deleteVoices = DeleteVoices,
    .voiceState = StateOf,
    .setLooping = SetLooping,
    .play = Play,
    .pause = Pause,
    .rewind = Rewind,
    .setSampleOffset = SetSampleOffset,
    .sampleOffset = SampleOffset,
    .setGain = SetGain,
    .setPitch = SetPitch,
    .place = Place,
    .position = Position,
    .setListener = SetListener,
    .listener = Listener,
    .openCapture = OpenCapture,
    .startCapture = StartCapture,
    .stopCapture = StopCapture,
    .closeCapture = CloseCapture,
    .capturedSamples = CapturedSamples,
    .takeCaptured = TakeCaptured,
};

}  // namespace

}  // namespace platform::audio

// C linkage keeps the symbol name unmangled for lookup by name, and default visibility exports it
// even in a build that hides symbols. The table is static: the caller must not free it, and it is
// valid only while the module stays loaded.
extern "C" __attribute__((visibility("default"))) const void* vantrel_audio_module() {
  return &platform::audio::kModule;
}
