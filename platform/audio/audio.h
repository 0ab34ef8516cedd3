// Sound output and input over OpenAL Soft, wave files over libsndfile. Both
// live in a module of their own (vantrel-audio.so beside the program),
// loaded the first time a sound file is read or a device opened.
//
// The engine's sound module thinks in terms of one output device with a
// primary format, sound buffers (one voice each, sharing their sample data
// with their duplicates), a 3D listener whose settings are deferred until a
// commit, and a capture device. Volume and pan come in hundredths of a
// decibel, frequency in Hz; positions are in a left-handed frame (z forward),
// turned into OpenAL's right-handed frame here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::audio {

// Wave format fields as a wave file's "fmt " chunk holds them.
struct WaveFormat {
  uint16_t formatTag = 0;  // 1 = PCM
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint16_t extraSize = 0;
};

inline constexpr uint16_t kFormatPcm = 1;

// A sound file read and converted to PCM: 8-bit unsigned and 16-bit signed
// data stay as they are, every other encoding becomes 16-bit signed.
struct WaveData {
  WaveFormat sourceFormat;  // the file's own encoding
  WaveFormat format;        // the PCM format of samples
  std::vector<uint8_t> samples;
};

// Largest sample data a sound may hold (bytes, after conversion).
inline constexpr size_t kMaxSampleBytes = 256u * 1024u * 1024u;

// The largest sound file read: its samples, at up to four times their
// converted size (64-bit samples), and room for the rest.
inline constexpr uint64_t kMaxSoundFileBytes = 4ull * kMaxSampleBytes + (1u << 20);

// Reads any file libsndfile reads, through the one whole-file reader. False
// (and out untouched) when the file cannot be opened, is no regular file or
// larger than kMaxSoundFileBytes, holds no samples, or would exceed
// kMaxSampleBytes.
bool ReadSoundFile(const std::string& path, WaveData* out);
// The same for the bytes of a sound file held in memory.
bool ReadSoundBytes(const uint8_t* data, size_t size, WaveData* out);

// The bytes of a canonical PCM RIFF WAVE file: 44-byte header, then data.
std::vector<uint8_t> BuildWaveFile(const WaveFormat& format, const uint8_t* data, size_t size);
// Writes a file anew: whatever has the name is removed first (a link is not
// followed), then the file (mode 0600) is written beside the name and takes
// it only whole and only while no other file has it.
bool WriteNewFile(const std::string& path, const void* data, size_t size);
bool RemoveFile(const std::string& path);

// The output device with its context. Open fails (returns false) when no
// device can be had; nothing else then works.
class Device {
 public:
  Device() = default;
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Opens the default device asking for an output of the given channels,
  // frequency and bits; closes an earlier one first.
  bool Open(int channels, int frequency, int bits);
  void Close();
  bool IsOpen() const { return context_ != nullptr; }

 private:
  void* device_ = nullptr;
  void* context_ = nullptr;
};

struct Vector3 {
  float x = 0, y = 0, z = 0;
};

// Sample data uploaded to the device, shared by a buffer and its duplicates.
struct SampleData;

// One voice playing sample data.
class SoundBuffer {
 public:
  // Null when the format is not 8/16-bit mono/stereo PCM, the data is empty
  // or the device refuses it. A 3D buffer must be mono.
  static std::unique_ptr<SoundBuffer> Create(const WaveFormat& format, const uint8_t* data, size_t size, bool is3D);
  ~SoundBuffer();
  SoundBuffer(const SoundBuffer&) = delete;
  SoundBuffer& operator=(const SoundBuffer&) = delete;

  // A second voice on the same sample data, with this voice's volume, pan,
  // frequency and 3D distances (not its position or play state).
  std::unique_ptr<SoundBuffer> Duplicate() const;

  void Play(bool looping);
  // Stops and keeps the position (the next play goes on from there).
  void Stop();
  bool IsPlaying() const;
  // Byte offset of the play position; SetPosition refuses one past the end.
  uint32_t GetPosition() const;
  void SetPosition(uint32_t bytes);
  uint32_t Size() const;
  bool Is3D() const { return is3D_; }

  // Hundredths of a decibel, -10000 (silent) .. 0, on every channel.
  void SetVolume(int32_t hundredthsDb);
  int32_t GetVolume() const { return volume_; }
  // -10000 (left only) .. 10000 (right only): a negative pan attenuates the
  // right channel by -pan hundredths of a decibel, a positive one the left
  // by pan; mono and stereo sounds alike. No effect on 3D buffers.
  void SetPan(int32_t pan);
  int32_t GetPan() const { return pan_; }
  void SetFrequency(uint32_t hz);
  uint32_t GetFrequency() const { return frequency_; }

  // 3D settings: stored, reaching the device on CommitDeferred.
  void SetPosition3D(const Vector3& position);
  void SetDistances(float minimum, float maximum);
  // The position the device holds now.
  Vector3 AppliedPosition3D() const;
  void CommitDeferred();

 private:
  SoundBuffer(std::shared_ptr<SampleData> data, bool is3D);
  int State() const;
  void SetOffset(uint32_t bytes);
  void ApplyGains();
  std::shared_ptr<SampleData> data_;
  // One voice per sample buffer: a 3D sound has one, a plain sound one per
  // output channel, all kept in step.
  unsigned sources_[2] = {0, 0};
  int sourceCount_ = 0;
  bool is3D_ = false;
  int32_t volume_ = 0;
  int32_t pan_ = 0;
  uint32_t frequency_ = 0;
  uint32_t startOffset_ = 0;  // where the next play from rest begins
  Vector3 pending_{};
  float minDistance_ = 1.0f, maxDistance_ = 1e9f;
  bool dirty_ = false;
};

// The listener: settings are stored and reach the device on Commit.
class Listener {
 public:
  void SetPosition(const Vector3& position) { position_ = position; }
  void SetVelocity(const Vector3& velocity) { velocity_ = velocity; }
  void SetOrientation(const Vector3& front, const Vector3& top) {
    front_ = front;
    top_ = top;
  }
  void SetDopplerFactor(float factor) { doppler_ = factor; }
  void Commit() const;
  // What the device holds now.
  static Vector3 AppliedPosition();
  static void AppliedOrientation(Vector3* front, Vector3* top);

 private:
  Vector3 position_{}, velocity_{};
  Vector3 front_{0, 0, 1}, top_{0, 1, 0};
  float doppler_ = 1.0f;
};

// Records 16-bit mono samples from the default capture device.
class Capture {
 public:
  Capture() = default;
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  // False when there is no capture device.
  bool Open(uint32_t frequency, uint32_t milliseconds);
  void Start();
  // Moves what the device has captured so far into the recording, up to the
  // requested length.
  void Poll();
  void Stop();
  void Close();
  bool IsOpen() const { return device_ != nullptr; }
  const std::vector<uint8_t>& Samples() const { return samples_; }
  WaveFormat Format() const;

 private:
  void* device_ = nullptr;
  uint32_t frequency_ = 0;
  size_t limit_ = 0;
  std::vector<uint8_t> samples_;
};

}  // namespace platform::audio
