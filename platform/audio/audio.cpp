#include "platform/audio/audio.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/audio/audio_library.h"
#include "platform/os/files.h"
#include "platform/os/os.h"
#include "platform/os/own_module.h"
#include "platform/os/trace.h"

namespace platform::audio {

// ---------------------------------------------------------------------------
// The sound module

namespace {

const AudioModule* g_module = nullptr;

// The module, loaded on the first call that needs it; null when it cannot be
// loaded (that call then fails as it would without a sound library).
const AudioModule* Module() {
  static const AudioModule* loaded = [] {
    g_module = static_cast<const AudioModule*>(
        platform::os::LoadOwnModule(kAudioModuleFile, kAudioModuleEntry, kAudioModuleVersion, os::TraceArea::kAudio));
    return g_module;
  }();
  return loaded;
}

// The module when it is already loaded: calls that only make sense once a
// device is open never load it.
const AudioModule* Loaded() { return g_module; }

bool HaveContext() { return Loaded() && Loaded()->hasContext(); }

void TraceLine(const char* text) { platform::os::Trace(platform::os::TraceArea::kAudio, text); }

// Before OpenAL's first device: its libraries log through the trace or not
// at all.
const AudioModule* QuietModule() {
  const AudioModule* module = Module();
  if (module) module->quietLibraries(TraceLine, platform::os::TraceEnabled(platform::os::TraceArea::kAudio));
  return module;
}

}  // namespace

// ---------------------------------------------------------------------------
// Sound files

bool ReadSoundFile(const std::string& path, WaveData* out) {
  // Opened as every file is read (a regular file only, never waiting on a
  // FIFO); the sound library gets the descriptor, never the path, and reads
  // the file where it lies, its header first: a sound whose header says it
  // is past the cap is refused before its samples are read.
  const platform::os::File file = platform::os::File::Open(path, platform::os::File::Mode::kRead);
  const int64_t size = file.Size();
  if (size <= 0 || static_cast<uint64_t>(size) > kMaxSoundFileBytes) return false;
  const AudioModule* module = Module();
  return module && module->readSoundDescriptor(file.Descriptor(), out);
}

bool ReadSoundBytes(const uint8_t* data, size_t size, WaveData* out) {
  const AudioModule* module = Module();
  return module && module->readSoundBytes(data, size, out);
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool WriteNewFile(const std::string& path, const void* data, size_t size) {
  // Whatever has the name goes (a link is removed, not followed); then the
  // file is made as every file is, whole beside the name, and takes the
  // name only if no other program took it meanwhile.
  unlink(path.c_str());
  platform::os::ReplaceOptions options;
  options.mode = 0600;
  options.exactMode = true;
  options.newNameOnly = true;
  return platform::os::WriteWholeFile(path, data, size, options);
}

// ---------------------------------------------------------------------------
// Device

namespace {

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
  const AudioModule* module = QuietModule();
  if (!module || !module->openDevice(frequency, &device_, &context_)) return false;
  Opened(this);
  return true;
}

void Device::Close() {
  if (!device_) return;
  Loaded()->closeDevice(device_, context_);
  device_ = context_ = nullptr;
  Closed(this);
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
  unsigned buffers[2] = {0, 0};
  int bufferCount = 0;
  uint32_t size = 0;        // bytes of the sound's own format
  uint32_t frameBytes = 1;  // bytes per frame of the sound's own format
  uint32_t frequency = 0;
  ~SampleData() {
    for (unsigned buffer : buffers) {
      if (buffer) Loaded()->deleteBuffer(buffer);
    }
  }
};

namespace {
// Left-handed (z forward) to OpenAL's right-handed frame and back.
void ToAl(const Vector3& v, float out[3]) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = -v.z;
}

// Hundredths of a decibel as a linear gain; -10000 and below is silence.
float GainOf(int32_t hundredthsDb) {
  if (hundredthsDb <= -10000) return 0.0f;
  return static_cast<float>(std::pow(10.0, std::min(hundredthsDb, 0) / 2000.0));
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
  if (!HaveContext()) return nullptr;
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
    if (!Loaded()->uploadBuffer(&samples->buffers[0], 1, bytesPerSample, data, whole, format.samplesPerSec))
      return nullptr;
    samples->bufferCount = 1;
  } else {
    for (int side = 0; side < 2; ++side) {
      const std::vector<uint8_t> bytes = ChannelBuffer(data, whole / frame, format.channels, bytesPerSample, side);
      if (!Loaded()->uploadBuffer(&samples->buffers[side], 2, bytesPerSample, bytes.data(), bytes.size(),
                                  format.samplesPerSec))
        return nullptr;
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
  if (Loaded()->createVoices(data_->bufferCount, data_->buffers, is3D, minDistance_, maxDistance_, sources_))
    sourceCount_ = data_->bufferCount;
}

SoundBuffer::~SoundBuffer() {
  if (sourceCount_) Loaded()->deleteVoices(sourceCount_, sources_);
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

namespace {
constexpr int kInitial = static_cast<int>(VoiceState::kInitial);
constexpr int kPlaying = static_cast<int>(VoiceState::kPlaying);
constexpr int kPaused = static_cast<int>(VoiceState::kPaused);
constexpr int kStopped = static_cast<int>(VoiceState::kStopped);
}  // namespace

int SoundBuffer::State() const { return static_cast<int>(Loaded()->voiceState(sources_[0])); }

void SoundBuffer::SetOffset(uint32_t bytes) {
  Loaded()->setSampleOffset(sourceCount_, sources_, static_cast<int32_t>(bytes / data_->frameBytes));
}

void SoundBuffer::Play(bool looping) {
  Loaded()->setLooping(sourceCount_, sources_, looping);
  const int state = State();
  if (state == kPlaying) return;
  if (state == kStopped) startOffset_ = 0;  // a finished voice starts over
  const bool fresh = state != kPaused;
  // One call starts every channel's voice in the same mixing step.
  Loaded()->play(sourceCount_, sources_);
  if (fresh && startOffset_) SetOffset(startOffset_);
  startOffset_ = 0;
}

void SoundBuffer::Stop() {
  if (State() == kPlaying) Loaded()->pause(sourceCount_, sources_);
}

bool SoundBuffer::IsPlaying() const { return State() == kPlaying; }

uint32_t SoundBuffer::GetPosition() const {
  const int state = State();
  if (state == kInitial) return startOffset_;
  if (state == kStopped) return 0;
  const int32_t offset = Loaded()->sampleOffset(sources_[0]);
  return offset > 0 ? static_cast<uint32_t>(offset) * data_->frameBytes : 0;
}

void SoundBuffer::SetPosition(uint32_t bytes) {
  if (bytes >= data_->size) return;  // outside the buffer: refused, position kept
  const int state = State();
  if (state == kPlaying || state == kPaused) {
    SetOffset(bytes);
    return;
  }
  // A voice that is not under way keeps the offset for its next play (a
  // finished one goes back to its start first).
  if (state == kStopped) Loaded()->rewind(sourceCount_, sources_);
  startOffset_ = bytes;
}

uint32_t SoundBuffer::Size() const { return data_->size; }

void SoundBuffer::ApplyGains() {
  if (is3D_) {
    Loaded()->setGain(sources_[0], GainOf(volume_));
    return;
  }
  // Pan attenuates one side by its size in hundredths of a decibel: a
  // negative pan the right channel, a positive one the left. The volume
  // applies to both.
  const int32_t left = volume_ - std::max(pan_, 0);
  const int32_t right = volume_ - std::max(-pan_, 0);
  Loaded()->setGain(sources_[0], GainOf(left));
  Loaded()->setGain(sources_[1], GainOf(right));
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
  Loaded()->setPitch(sourceCount_, sources_, pitch);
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
  float v[3] = {0, 0, 0};
  Loaded()->position(sources_[0], v);
  return Vector3{v[0], v[1], -v[2]};
}

void SoundBuffer::CommitDeferred() {
  if (!dirty_ || !is3D_) return;
  float v[3];
  ToAl(pending_, v);
  Loaded()->place(sources_[0], v, minDistance_, maxDistance_);
  dirty_ = false;
}

// ---------------------------------------------------------------------------
// Listener

void Listener::Commit() const {
  if (!HaveContext()) return;
  float position[3], velocity[3], orientation[6];
  ToAl(position_, position);
  ToAl(velocity_, velocity);
  ToAl(front_, orientation);
  ToAl(top_, orientation + 3);
  Loaded()->setListener(position, velocity, orientation, doppler_);
}

Vector3 Listener::AppliedPosition() {
  float v[3] = {0, 0, 0};
  float o[6] = {0, 0, -1, 0, 1, 0};
  if (HaveContext()) Loaded()->listener(v, o);
  return Vector3{v[0], v[1], -v[2]};
}

void Listener::AppliedOrientation(Vector3* front, Vector3* top) {
  float v[3] = {0, 0, 0};
  float o[6] = {0, 0, -1, 0, 1, 0};
  if (HaveContext()) Loaded()->listener(v, o);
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
  const AudioModule* module = QuietModule();
  void* device = module ? module->openCapture(frequency, ringSamples) : nullptr;
  if (!device) return false;
  device_ = device;
  frequency_ = frequency;
  limit_ = limitSamples * 2;
  samples_.clear();
  return true;
}

void Capture::Start() {
  if (device_) Loaded()->startCapture(device_);
}

void Capture::Poll() {
  if (!device_) return;
  const int32_t available = Loaded()->capturedSamples(device_);
  if (available <= 0) return;
  size_t room = limit_ > samples_.size() ? (limit_ - samples_.size()) / 2 : 0;
  size_t take = std::min(static_cast<size_t>(available), room);
  std::vector<uint8_t> block(static_cast<size_t>(available) * 2);
  Loaded()->takeCaptured(device_, block.data(), available);
  samples_.insert(samples_.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(take * 2));
}

void Capture::Stop() {
  if (!device_) return;
  Poll();
  Loaded()->stopCapture(device_);
}

void Capture::Close() {
  if (device_) {
    Loaded()->closeCapture(device_);
    device_ = nullptr;
  }
}

WaveFormat Capture::Format() const { return PcmFormat(1, frequency_, 16); }

}  // namespace platform::audio
