#include "platform/audio/audio.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/trace.h"

namespace platform::audio {

// ---------------------------------------------------------------------------
// Sound files

namespace {

// The wave format tag a file's libsndfile subtype stands for.
uint16_t FormatTagOf(int subtype) {
  switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32: return kFormatPcm;
    case SF_FORMAT_MS_ADPCM: return 0x0002;
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE: return 0x0003;
    case SF_FORMAT_ALAW: return 0x0006;
    case SF_FORMAT_ULAW: return 0x0007;
    case SF_FORMAT_IMA_ADPCM: return 0x0011;
    case SF_FORMAT_GSM610: return 0x0031;
    default: return 0xFFFE;
  }
}

uint16_t BitsOf(int subtype) {
  switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ALAW:
    case SF_FORMAT_ULAW: return 8;
    case SF_FORMAT_PCM_24: return 24;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: return 32;
    case SF_FORMAT_DOUBLE: return 64;
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM: return 4;
    default: return 16;
  }
}

WaveFormat PcmFormat(uint16_t channels, uint32_t rate, uint16_t bits) {
  WaveFormat f;
  f.formatTag = kFormatPcm;
  f.channels = channels;
  f.samplesPerSec = rate;
  f.bitsPerSample = bits;
  f.blockAlign = static_cast<uint16_t>(channels * bits / 8);
  f.avgBytesPerSec = rate * f.blockAlign;
  return f;
}

struct SndFileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};

void PutU16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}
void PutTag(std::vector<uint8_t>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

// Bytes in memory read as a file by libsndfile.
struct MemoryFile {
  const uint8_t* data;
  sf_count_t size;
  sf_count_t offset = 0;
};

sf_count_t MemoryLength(void* user) { return static_cast<MemoryFile*>(user)->size; }
sf_count_t MemorySeek(sf_count_t offset, int whence, void* user) {
  auto* m = static_cast<MemoryFile*>(user);
  sf_count_t to = offset;
  if (whence == SEEK_CUR) to = m->offset + offset;
  if (whence == SEEK_END) to = m->size + offset;
  if (to < 0 || to > m->size) return -1;
  m->offset = to;
  return to;
}
sf_count_t MemoryRead(void* ptr, sf_count_t count, void* user) {
  auto* m = static_cast<MemoryFile*>(user);
  const sf_count_t n = std::max<sf_count_t>(0, std::min(count, m->size - m->offset));
  if (n > 0) memcpy(ptr, m->data + m->offset, static_cast<size_t>(n));
  m->offset += n;
  return n;
}
sf_count_t MemoryWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t MemoryTell(void* user) { return static_cast<MemoryFile*>(user)->offset; }

bool ReadOpenSound(SNDFILE* opened, const SF_INFO& info, WaveData* out);

}  // namespace

bool ReadSoundFile(const std::string& path, WaveData* out) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  return file && ReadOpenSound(file, info, out);
}

bool ReadSoundBytes(const uint8_t* data, size_t size, WaveData* out) {
  if (!data || size == 0 || size > static_cast<size_t>(INT64_MAX)) return false;
  MemoryFile memory{data, static_cast<sf_count_t>(size)};
  SF_VIRTUAL_IO io{MemoryLength, MemorySeek, MemoryRead, MemoryWrite, MemoryTell};
  SF_INFO info{};
  SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &memory);
  return file && ReadOpenSound(file, info, out);
}

namespace {

// Reads an opened file whole and closes it.
bool ReadOpenSound(SNDFILE* opened, const SF_INFO& info, WaveData* out) {
  std::unique_ptr<SNDFILE, SndFileCloser> file(opened);
  if (info.channels < 1 || info.channels > 8 || info.samplerate < 1 || info.samplerate > 1000000) return false;
  const int subtype = info.format & SF_FORMAT_SUBMASK;
  const bool wav = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV;
  const auto channels = static_cast<uint16_t>(info.channels);
  const auto rate = static_cast<uint32_t>(info.samplerate);

  WaveData data;
  data.sourceFormat = PcmFormat(channels, rate, BitsOf(subtype));
  data.sourceFormat.formatTag = FormatTagOf(subtype);
  // Raw bytes are taken as they are only where they already are what the
  // device plays: unsigned 8-bit, or little-endian 16-bit in a wave file.
  const bool raw8 = subtype == SF_FORMAT_PCM_U8;
  const bool raw16 = wav && subtype == SF_FORMAT_PCM_16;
  data.format = PcmFormat(channels, rate, raw8 ? 8 : 16);
  if (!raw8 && !raw16) {
    // Reported as the converted PCM's block size, like any other encoding.
    data.sourceFormat.blockAlign = data.sourceFormat.blockAlign ? data.sourceFormat.blockAlign : 1;
  }

  // The frame count in the header is not trusted: read in chunks until the
  // file runs out, capped at kMaxSampleBytes.
  const size_t frameBytes = data.format.blockAlign;
  const size_t chunkFrames = 4096;
  std::vector<uint8_t> chunk(chunkFrames * frameBytes);
  for (;;) {
    sf_count_t frames = 0;
    if (raw8 || raw16) {
      sf_count_t bytes = sf_read_raw(file.get(), chunk.data(), static_cast<sf_count_t>(chunk.size()));
      frames = bytes > 0 ? bytes / static_cast<sf_count_t>(frameBytes) : 0;
    } else {
      // Every other encoding is read as normalised floats and scaled to
      // 16 bits (exact for 16-bit sources, clamped at full scale).
      std::vector<float> floats(chunkFrames * channels);
      frames = sf_readf_float(file.get(), floats.data(), static_cast<sf_count_t>(chunkFrames));
      if (frames > 0) {
        for (size_t i = 0; i < static_cast<size_t>(frames) * channels; ++i) {
          const float f = std::isfinite(floats[i]) ? floats[i] * 32768.0f : 0.0f;
          const auto v = static_cast<uint16_t>(static_cast<int16_t>(std::lrint(std::clamp(f, -32768.0f, 32767.0f))));
          chunk[2 * i] = static_cast<uint8_t>(v);
          chunk[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
      }
    }
    if (frames <= 0) break;
    const size_t bytes = static_cast<size_t>(frames) * frameBytes;
    if (data.samples.size() + bytes > kMaxSampleBytes) return false;
    data.samples.insert(data.samples.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(bytes));
  }
  if (data.samples.empty()) return false;
  *out = std::move(data);
  return true;
}

}  // namespace

std::vector<uint8_t> BuildWaveFile(const WaveFormat& format, const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  const auto size32 = static_cast<uint32_t>(std::min<size_t>(size, 0xFFFFFFFFu - 36));
  out.reserve(44 + size32);
  PutTag(out, "RIFF");
  PutU32(out, size32 + 36);
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  PutU32(out, 16);
  PutU16(out, format.formatTag);
  PutU16(out, format.channels);
  PutU32(out, format.samplesPerSec);
  PutU32(out, format.avgBytesPerSec);
  PutU16(out, format.blockAlign);
  PutU16(out, format.bitsPerSample);
  PutTag(out, "data");
  PutU32(out, size32);
  if (size32) out.insert(out.end(), data, data + size32);
  return out;
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool WriteNewFile(const std::string& path, const void* data, size_t size) {
  unlink(path.c_str());
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  bool ok = true;
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  ok = (close(fd) == 0) && ok;
  if (!ok) unlink(path.c_str());
  return ok;
}

// ---------------------------------------------------------------------------
// Device

namespace {

// ALSA's complaints (no card, no default device), which it writes to
// standard error while OpenAL looks for an output, go to the trace.
void AlsaLogLine(const char* file, int line, const char* function, int error, const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  std::string message = std::string("ALSA: ") + (function ? function : "?") + ": " + text;
  if (error != 0) message += std::string(": ") + snd_strerror(error);
  platform::os::Trace(platform::os::TraceArea::kAudio, message);
}

// Before OpenAL's first device: its libraries log through the trace or not
// at all. OpenAL reads its log level once, as it opens its first device; a
// level the user set is kept.
void QuietSoundLibraries() {
  static std::once_flag once;
  std::call_once(once, [] {
    snd_lib_error_set_handler(AlsaLogLine);
    if (!platform::os::TraceEnabled(platform::os::TraceArea::kAudio)) setenv("ALSOFT_LOGLEVEL", "0", 0);
  });
}

// Devices still open. A program may end without shutting the engine down;
// the devices are then closed at exit, so that OpenAL has nothing to
// complain about as it unloads.
std::vector<Device*>& OpenDevices() {
  static std::vector<Device*> devices;
  return devices;
}

void CloseDevicesAtExit() {
  const std::vector<Device*> devices = OpenDevices();
  for (Device* device : devices) device->Close();
}

void Opened(Device* device) {
  static bool registered = false;
  if (!registered) {
    OpenDevices();  // made before the handler, so it is still there when the handler runs
    registered = std::atexit(CloseDevicesAtExit) == 0;
  }
  OpenDevices().push_back(device);
}

void Closed(Device* device) {
  auto& devices = OpenDevices();
  devices.erase(std::remove(devices.begin(), devices.end(), device), devices.end());
}

}  // namespace

Device::~Device() { Close(); }

bool Device::Open(int /*channels*/, int frequency, int /*bits*/) {
  Close();
  QuietSoundLibraries();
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
  alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
  device_ = device;
  context_ = context;
  Opened(this);
  return true;
}

void Device::Close() {
  if (context_) {
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(static_cast<ALCcontext*>(context_));
    context_ = nullptr;
  }
  if (device_) {
    alcCloseDevice(static_cast<ALCdevice*>(device_));
    device_ = nullptr;
    Closed(this);
  }
}

// ---------------------------------------------------------------------------
// Buffers

// Sample data on the device. A 3D sound is one mono buffer; a plain sound is
// one buffer per output channel (left, right), each a stereo buffer that
// holds its channel's samples on its own side and silence on the other, so
// that two voices with their own gains give the exact per-channel
// attenuation of pan and volume. Played with direct channels, none of it is
// panned or mixed again by the device.
struct SampleData {
  ALuint buffers[2] = {0, 0};
  int bufferCount = 0;
  uint32_t size = 0;        // bytes of the sound's own format
  uint32_t frameBytes = 1;  // bytes per frame of the sound's own format
  uint32_t frequency = 0;
  ~SampleData() {
    for (ALuint& buffer : buffers) {
      if (buffer) alDeleteBuffers(1, &buffer);
    }
  }
};

namespace {
// Left-handed (z forward) to OpenAL's right-handed frame and back.
void ToAl(const Vector3& v, ALfloat out[3]) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = -v.z;
}

// Hundredths of a decibel as a linear gain; -10000 and below is silence.
float GainOf(int32_t hundredthsDb) {
  if (hundredthsDb <= -10000) return 0.0f;
  return static_cast<float>(std::pow(10.0, std::min(hundredthsDb, 0) / 2000.0));
}

// Uploads bytes to a new buffer; false (nothing left behind) on failure.
bool Upload(ALuint* buffer, ALenum format, const uint8_t* data, size_t size, uint32_t frequency) {
  alGetError();
  alGenBuffers(1, buffer);
  if (alGetError() != AL_NO_ERROR) {
    *buffer = 0;
    return false;
  }
  alBufferData(*buffer, format, data, static_cast<ALsizei>(size), static_cast<ALsizei>(frequency));
  if (alGetError() != AL_NO_ERROR) {
    alDeleteBuffers(1, buffer);
    *buffer = 0;
    return false;
  }
  return true;
}

// The stereo buffer of one output channel: that channel's samples on its
// side (side 0 left, 1 right), silence on the other.
std::vector<uint8_t> ChannelBuffer(const uint8_t* data, size_t frames, int channels, int bytesPerSample, int side) {
  const uint8_t silence = bytesPerSample == 1 ? 0x80 : 0x00;
  std::vector<uint8_t> out(frames * 2 * static_cast<size_t>(bytesPerSample), silence);
  const int from = channels == 1 ? 0 : side;
  for (size_t f = 0; f < frames; ++f) {
    const uint8_t* in = data + (f * static_cast<size_t>(channels) + static_cast<size_t>(from)) * bytesPerSample;
    memcpy(&out[(f * 2 + static_cast<size_t>(side)) * bytesPerSample], in, static_cast<size_t>(bytesPerSample));
  }
  return out;
}
}  // namespace

std::unique_ptr<SoundBuffer> SoundBuffer::Create(const WaveFormat& format, const uint8_t* data, size_t size,
                                                 bool is3D) {
  if (!alcGetCurrentContext()) return nullptr;
  if (format.formatTag != kFormatPcm || !data || size == 0 || size > kMaxSampleBytes) return nullptr;
  if (format.samplesPerSec < 1 || format.samplesPerSec > 1000000) return nullptr;
  if (format.channels < 1 || format.channels > 2) return nullptr;
  if (format.bitsPerSample != 8 && format.bitsPerSample != 16) return nullptr;
  if (is3D && format.channels != 1) return nullptr;
  const int bytesPerSample = format.bitsPerSample / 8;
  const size_t frame = static_cast<size_t>(format.channels) * static_cast<size_t>(bytesPerSample);
  const size_t whole = size - size % frame;
  if (whole == 0) return nullptr;

  auto samples = std::make_shared<SampleData>();
  if (is3D) {
    const ALenum mono = bytesPerSample == 1 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
    if (!Upload(&samples->buffers[0], mono, data, whole, format.samplesPerSec)) return nullptr;
    samples->bufferCount = 1;
  } else {
    const ALenum stereo = bytesPerSample == 1 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
    for (int side = 0; side < 2; ++side) {
      const std::vector<uint8_t> bytes = ChannelBuffer(data, whole / frame, format.channels, bytesPerSample, side);
      if (!Upload(&samples->buffers[side], stereo, bytes.data(), bytes.size(), format.samplesPerSec)) return nullptr;
      samples->bufferCount = side + 1;
    }
  }
  samples->size = static_cast<uint32_t>(whole);
  samples->frameBytes = static_cast<uint32_t>(frame);
  samples->frequency = format.samplesPerSec;
  std::unique_ptr<SoundBuffer> buffer(new SoundBuffer(std::move(samples), is3D));
  if (!buffer->sourceCount_) return nullptr;
  return buffer;
}

SoundBuffer::SoundBuffer(std::shared_ptr<SampleData> data, bool is3D) : data_(std::move(data)), is3D_(is3D) {
  frequency_ = data_->frequency;
  alGetError();
  alGenSources(data_->bufferCount, sources_);
  if (alGetError() != AL_NO_ERROR) {
    sources_[0] = sources_[1] = 0;
    return;
  }
  sourceCount_ = data_->bufferCount;
  for (int i = 0; i < sourceCount_; ++i) {
    const ALuint source = sources_[i];
    alSourcei(source, AL_BUFFER, static_cast<ALint>(data_->buffers[i]));
    // Plain voices sit at the listener and reach the output channels as
    // they are; 3D voices live in the world.
    alSourcei(source, AL_SOURCE_RELATIVE, is3D ? AL_FALSE : AL_TRUE);
    alSource3f(source, AL_POSITION, 0, 0, 0);
    if (is3D) {
      alSourcef(source, AL_REFERENCE_DISTANCE, minDistance_);
      alSourcef(source, AL_MAX_DISTANCE, maxDistance_);
    } else {
      alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    }
  }
  alGetError();
}

SoundBuffer::~SoundBuffer() {
  if (!sourceCount_) return;
  alSourceStopv(sourceCount_, sources_);
  for (int i = 0; i < sourceCount_; ++i) alSourcei(sources_[i], AL_BUFFER, 0);
  alDeleteSources(sourceCount_, sources_);
}

std::unique_ptr<SoundBuffer> SoundBuffer::Duplicate() const {
  std::unique_ptr<SoundBuffer> copy(new SoundBuffer(data_, is3D_));
  if (!copy->sourceCount_) return nullptr;
  copy->volume_ = volume_;
  copy->pan_ = pan_;
  copy->ApplyGains();
  copy->SetFrequency(frequency_);
  if (is3D_) copy->SetDistances(minDistance_, maxDistance_);
  return copy;
}

int SoundBuffer::State() const {
  ALint state = AL_INITIAL;
  alGetSourcei(sources_[0], AL_SOURCE_STATE, &state);
  return state;
}

void SoundBuffer::SetOffset(uint32_t bytes) {
  const auto frames = static_cast<ALint>(bytes / data_->frameBytes);
  for (int i = 0; i < sourceCount_; ++i) alSourcei(sources_[i], AL_SAMPLE_OFFSET, frames);
  alGetError();
}

void SoundBuffer::Play(bool looping) {
  for (int i = 0; i < sourceCount_; ++i) alSourcei(sources_[i], AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
  const int state = State();
  if (state == AL_PLAYING) return;
  if (state == AL_STOPPED) startOffset_ = 0;  // a finished voice starts over
  const bool fresh = state != AL_PAUSED;
  // One call starts every channel's voice in the same mixing step.
  alSourcePlayv(sourceCount_, sources_);
  if (fresh && startOffset_) SetOffset(startOffset_);
  startOffset_ = 0;
  alGetError();
}

void SoundBuffer::Stop() {
  if (State() == AL_PLAYING) alSourcePausev(sourceCount_, sources_);
}

bool SoundBuffer::IsPlaying() const { return State() == AL_PLAYING; }

uint32_t SoundBuffer::GetPosition() const {
  const int state = State();
  if (state == AL_INITIAL) return startOffset_;
  if (state == AL_STOPPED) return 0;
  ALint offset = 0;
  alGetSourcei(sources_[0], AL_SAMPLE_OFFSET, &offset);
  return offset > 0 ? static_cast<uint32_t>(offset) * data_->frameBytes : 0;
}

void SoundBuffer::SetPosition(uint32_t bytes) {
  if (bytes >= data_->size) return;  // outside the buffer: refused, position kept
  const int state = State();
  if (state == AL_PLAYING || state == AL_PAUSED) {
    SetOffset(bytes);
    return;
  }
  // A voice that is not under way keeps the offset for its next play (a
  // finished one goes back to its start first).
  if (state == AL_STOPPED) alSourceRewindv(sourceCount_, sources_);
  startOffset_ = bytes;
}

uint32_t SoundBuffer::Size() const { return data_->size; }

void SoundBuffer::ApplyGains() {
  if (is3D_) {
    alSourcef(sources_[0], AL_GAIN, GainOf(volume_));
    return;
  }
  // Pan attenuates one side by its size in hundredths of a decibel: a
  // negative pan the right channel, a positive one the left. The volume
  // applies to both.
  const int32_t left = volume_ - std::max(pan_, 0);
  const int32_t right = volume_ - std::max(-pan_, 0);
  alSourcef(sources_[0], AL_GAIN, GainOf(left));
  alSourcef(sources_[1], AL_GAIN, GainOf(right));
}

void SoundBuffer::SetVolume(int32_t hundredthsDb) {
  volume_ = std::clamp(hundredthsDb, -10000, 0);
  ApplyGains();
}

void SoundBuffer::SetPan(int32_t pan) {
  pan_ = std::clamp(pan, -10000, 10000);
  if (!is3D_) ApplyGains();
}

void SoundBuffer::SetFrequency(uint32_t hz) {
  if (hz == 0 || data_->frequency == 0) return;
  frequency_ = hz;
  const float pitch = static_cast<float>(hz) / static_cast<float>(data_->frequency);
  for (int i = 0; i < sourceCount_; ++i) alSourcef(sources_[i], AL_PITCH, pitch);
}

void SoundBuffer::SetPosition3D(const Vector3& position) {
  pending_ = position;
  dirty_ = true;
}

void SoundBuffer::SetDistances(float minimum, float maximum) {
  minDistance_ = minimum;
  maxDistance_ = maximum;
  dirty_ = true;
}

Vector3 SoundBuffer::AppliedPosition3D() const {
  ALfloat v[3] = {0, 0, 0};
  alGetSourcefv(sources_[0], AL_POSITION, v);
  return Vector3{v[0], v[1], -v[2]};
}

void SoundBuffer::CommitDeferred() {
  if (!dirty_ || !is3D_) return;
  ALfloat v[3];
  ToAl(pending_, v);
  const ALuint source = sources_[0];
  alSourcefv(source, AL_POSITION, v);
  if (std::isfinite(minDistance_) && minDistance_ >= 0) alSourcef(source, AL_REFERENCE_DISTANCE, minDistance_);
  if (std::isfinite(maxDistance_) && maxDistance_ >= 0) alSourcef(source, AL_MAX_DISTANCE, maxDistance_);
  alGetError();
  dirty_ = false;
}

// ---------------------------------------------------------------------------
// Listener

void Listener::Commit() const {
  if (!alcGetCurrentContext()) return;
  ALfloat v[3];
  ToAl(position_, v);
  alListenerfv(AL_POSITION, v);
  ToAl(velocity_, v);
  alListenerfv(AL_VELOCITY, v);
  ALfloat orientation[6];
  ToAl(front_, orientation);
  ToAl(top_, orientation + 3);
  alListenerfv(AL_ORIENTATION, orientation);
  if (std::isfinite(doppler_) && doppler_ >= 0) alDopplerFactor(doppler_);
  alGetError();
}

Vector3 Listener::AppliedPosition() {
  ALfloat v[3] = {0, 0, 0};
  alGetListenerfv(AL_POSITION, v);
  return Vector3{v[0], v[1], -v[2]};
}

void Listener::AppliedOrientation(Vector3* front, Vector3* top) {
  ALfloat o[6] = {0, 0, -1, 0, 1, 0};
  alGetListenerfv(AL_ORIENTATION, o);
  *front = Vector3{o[0], o[1], -o[2]};
  *top = Vector3{o[3], o[4], -o[5]};
}

// ---------------------------------------------------------------------------
// Capture

Capture::~Capture() { Close(); }

bool Capture::Open(uint32_t frequency, uint32_t milliseconds) {
  Close();
  // The device's ring holds the whole recording (and a tenth of a second
  // more), so that nothing is lost however seldom it is drained.
  const size_t limitSamples =
      std::min<size_t>(static_cast<size_t>(frequency) * milliseconds / 1000, kMaxSampleBytes / 2);
  const size_t ringSamples = std::max<size_t>(limitSamples + frequency / 10, frequency);
  QuietSoundLibraries();
  ALCdevice* device = alcCaptureOpenDevice(nullptr, frequency, AL_FORMAT_MONO16, static_cast<ALCsizei>(ringSamples));
  if (!device) return false;
  device_ = device;
  frequency_ = frequency;
  limit_ = limitSamples * 2;
  samples_.clear();
  return true;
}

void Capture::Start() {
  if (device_) alcCaptureStart(static_cast<ALCdevice*>(device_));
}

void Capture::Poll() {
  if (!device_) return;
  auto* device = static_cast<ALCdevice*>(device_);
  ALCint available = 0;
  alcGetIntegerv(device, ALC_CAPTURE_SAMPLES, 1, &available);
  if (available <= 0) return;
  size_t room = limit_ > samples_.size() ? (limit_ - samples_.size()) / 2 : 0;
  size_t take = std::min(static_cast<size_t>(available), room);
  std::vector<uint8_t> block(static_cast<size_t>(available) * 2);
  alcCaptureSamples(device, block.data(), available);
  samples_.insert(samples_.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(take * 2));
}

void Capture::Stop() {
  if (!device_) return;
  Poll();
  alcCaptureStop(static_cast<ALCdevice*>(device_));
}

void Capture::Close() {
  if (device_) {
    alcCaptureCloseDevice(static_cast<ALCdevice*>(device_));
    device_ = nullptr;
  }
}

WaveFormat Capture::Format() const { return PcmFormat(1, frequency_, 16); }

}  // namespace platform::audio
