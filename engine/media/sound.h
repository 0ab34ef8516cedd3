// Sound module: numbered plain and 3D sounds loaded from wave files, played,
// looped, paused, panned, pitched and placed in 3D around one listener; sound
// recording and the exchange of sounds with memory-block bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/core_data.h"
#include "engine/data/memblock_layouts.h"
#include "platform/audio/audio.h"

namespace engine::sound {

using platform::audio::WaveFormat;

// Result codes of the device objects, as the sound system has always used.
inline constexpr int32_t kSoundOk = 0;
inline constexpr int32_t kSoundNoVirtualization = 0x0878000A;  // a success code
inline constexpr int32_t kSoundFail = static_cast<int32_t>(0x80004005u);
inline constexpr int32_t kSoundInvalidArg = static_cast<int32_t>(0x80070057u);
inline constexpr int32_t kSoundOutOfMemory = static_cast<int32_t>(0x8007000Eu);
inline constexpr int32_t kSoundNotInitialised = static_cast<int32_t>(0x800401F0u);

// Buffer creation flags.
inline constexpr uint32_t kBufferCtrl3D = 0x10;
inline constexpr uint32_t kBufferCtrlFrequency = 0x20;
inline constexpr uint32_t kBufferCtrlPan = 0x40;
inline constexpr uint32_t kBufferCtrlVolume = 0x80;
inline constexpr uint32_t kFlags3D = kBufferCtrl3D | kBufferCtrlFrequency | kBufferCtrlVolume;      // 0xB0
inline constexpr uint32_t kFlagsPlain = kBufferCtrlFrequency | kBufferCtrlPan | kBufferCtrlVolume;  // 0xE0
inline constexpr uint32_t kPlayLooping = 1;
inline constexpr int32_t kPriorityLevel = 2;  // the cooperative level asked for

// A wave file read for one sound. The samples are read whole on opening and
// converted to PCM when the file holds another encoding; format then
// describes the PCM data.
class CWaveAudioFile {
 public:
  // Opens name for reading (mode 1). On failure the file stays closed with
  // size 0.
  bool Open(const char* name);
  // The same for the bytes of a whole wave file held in memory.
  bool OpenMemory(const uint8_t* bytes, size_t size);
  void Close() { memoryData.clear(); }

  WaveFormat format{};
  WaveFormat fileFormat{};  // the encoding found in the file
  int32_t mode = 0;
  std::vector<uint8_t> memoryData;
  uint32_t dataSize = 0;
};

// The voices of one sound and the wave data that filled them.
class CSound {
 public:
  CSound(std::vector<std::unique_ptr<platform::audio::SoundBuffer>> buffers,
         std::shared_ptr<const std::vector<uint8_t>> data, std::shared_ptr<CWaveAudioFile> source, bool sharesSource);
  virtual ~CSound();
  CSound(const CSound&) = delete;
  CSound& operator=(const CSound&) = delete;

  platform::audio::SoundBuffer* GetBuffer(uint32_t index) const;
  // The 3D control of a buffer: the buffer itself when it was made 3D.
  platform::audio::SoundBuffer* Get3DBuffer(uint32_t index) const;
  // Plays a free buffer (the first that does not play; all playing: a random
  // one); flags bit 0 loops.
  int32_t Play(int32_t priority, uint32_t flags);
  void Stop();
  void Reset();

  std::vector<std::unique_ptr<platform::audio::SoundBuffer>> buffers;
  // The bytes written into the first buffer; shared with duplicates.
  std::shared_ptr<const std::vector<uint8_t>> dataCopy;
  uint32_t bufferSize = 0;
  // The wave file that supplied the data; a duplicate shares it with the
  // sound it was made from, so either may be deleted first.
  std::shared_ptr<CWaveAudioFile> source;
  uint32_t bufferCount = 0;
  uint8_t sharesSource = 0;
};

// A sound refilling a ring buffer as it plays; no command makes one.
class CStreamingSound : public CSound {
 public:
  using CSound::CSound;
  ~CStreamingSound() override = default;

  uint32_t lastPlayCursor = 0;
  uint32_t playProgress = 0;
  uint32_t nextWriteOffset = 0;
  uint8_t fillWithSilence = 0;
};

class CSoundDevice {
 public:
  int32_t Initialize(WindowHandle window, int32_t cooperativeLevel, int32_t channels, int32_t frequency, int32_t bits);
  int32_t SetPrimaryBufferFormat(int32_t channels, int32_t frequency, int32_t bits);
  platform::audio::Listener* Get3DListener();
  int32_t CreateSoundFromFile(CSound** out, const char* name, uint32_t flags, int32_t algorithm, uint32_t bufferCount);
  // The same for the bytes of a whole wave file held in memory.
  int32_t CreateSoundFromMemory(CSound** out, const uint8_t* bytes, size_t size, uint32_t flags,
                                uint32_t bufferCount);
  CSound* DuplicateSound(const CSound* sound);
  // Ogg Vorbis files are not decoded: no sound.
  CSound* LoadOggStub(const char* name);
  void Uninitialize();

  platform::audio::Device device;
  platform::audio::Listener listener;
  uint8_t initialised = 0;
};

struct SoundData {
  CSound* sound = nullptr;
  platform::audio::SoundBuffer* buffer3D = nullptr;  // the first buffer of a 3D sound
  uint8_t is3D = 0;
  uint8_t playing = 0;
  uint8_t looping = 0;
  uint8_t paused = 0;
  int32_t volume = 0;
  int32_t speed = 0;
  uint8_t recorded = 0;
  uint32_t loopStart = 0, loopEnd = 0;
  float position[3] = {0, 0, 0};
  float committedPosition[3] = {0, 0, 0};
};

// The module's device (for tests and the memory-block side).
CSoundDevice* Device();
// The record of n, or null.
SoundData* FindSound(int32_t n);

/// \addtogroup sound
/// Sounds are numbered 1..22,000,000 (another number records
/// SoundNumberIllegal, 3001; a number without a sound SoundNotExist, 3004).
/// The sound device opens with the first sound command; where it cannot,
/// every command records SoundDeviceUnavailable (3002). So on a machine
/// without an audio device every sound command (but the six
/// GetSoundUnavailableFloat ones) records 3002 and does nothing;
/// VANTREL_TRACE=audio says why (the sound library that could not be
/// loaded, or the sound system's own complaints). Volumes are 0..100
/// percent, pans -10000 (left) .. 10000 (right) in hundredths of a decibel
/// taken off the other side, speeds are playback rates in hertz (100 ..
/// 100000), and play positions are byte offsets into the sound's samples.
/// 3D sounds are placed in world units around one listener; angles are in
/// degrees.
/// @{

/// Loads a wave file (any encoding libsndfile reads) as sound n, at volume
/// 100. Records SoundAlreadyExists (3003) when the number is taken and
/// SoundNotLoaded (3002) when the file cannot be read; Ogg Vorbis files
/// (.ogg) are not decoded and record 3002 too.
void LoadSound(const char* fileName, int32_t n);
/// Loads a wave file as 3D sound n, placed with PositionSound and heard from
/// the listener (mono files place best).
void Load3DSound(const char* fileName, int32_t n);
/// Makes sound n a copy of sound source that shares its samples (plays
/// beside it, with its own volume, speed and place); the source stops.
void CloneSound(int32_t n, int32_t source);
/// Stops and deletes the sound.
void DeleteSound(int32_t n);
/// Plays the sound once from its start.
void PlaySound(int32_t n);
/// Plays the sound once from byte offset position (SoundPositionIllegal,
/// 3000, outside 0..22,000,000).
void PlaySound(int32_t n, int32_t position);
/// Plays the sound over and over: all of it, or from byte offset start to
/// byte offset end, starting at position (else at the start). The bounds
/// are kept once a frame: at each Sync a play position outside start..end
/// goes back to start.
/// @{
void LoopSound(int32_t n);
void LoopSound(int32_t n, int32_t start);
void LoopSound(int32_t n, int32_t start, int32_t end);
void LoopSound(int32_t n, int32_t start, int32_t end, int32_t position);
/// @}
/// Stops the sound and puts it back at its start.
void StopSound(int32_t n);
/// Holds the sound where it is; ResumeSound plays on from there.
void PauseSound(int32_t n);
/// Plays a paused sound on (looping again if it looped).
void ResumeSound(int32_t n);
/// Sets a plain sound's balance, -10000 (left only) .. 0 (centre) .. 10000
/// (right only), in hundredths of a decibel taken off the other side
/// (SoundPanIllegal, 3007, outside that range).
void SetSoundPan(int32_t n, int32_t pan);
/// Sets the playback rate in hertz, 100..100000 (SoundFrequencyIllegal,
/// 3006, else); the file's own rate plays it as recorded (22050 is a
/// common one), twice that an octave up.
void SetSoundSpeed(int32_t n, int32_t frequency);
/// Sets the volume, 0..100 percent (SoundVolumeIllegal, 3005, else): 100 is
/// the file's own loudness, each percent below takes 0.96 dB off.
void SetSoundVolume(int32_t n, int32_t volume);
/// Places 3D sound n at (x, y, z) in world units (a plain sound does not
/// move); the sound is heard at the new place once it is more than 9 world
/// units from where it was last heard, so small steps add up first.
void PositionSound(int32_t n, float x, float y, float z);
/// Places the listener at (x, y, z) in world units (the origin at first).
void PositionListener(float x, float y, float z);
/// Turns the listener to angles x, y and z in degrees (0, 0, 0 faces +z
/// with +y up).
void RotateListener(float x, float y, float z);
/// Sets how the 3D sounds loaded so far fall off with distance (sounds
/// loaded later start at the first setting, 100 world units): each plays at full volume within
/// factor x 100 world units of the listener (100 at first) and grows
/// quieter beyond it, up to 3000 times that distance, past which it grows
/// no quieter.
void ScaleSoundDistances(float factor);
/// 1 when sound n exists, else 0.
int32_t SoundExist(int32_t n);
/// 1 when sound n is a 3D sound, else 0.
int32_t SoundIs3D(int32_t n);
/// 1 while the sound plays (once or looping), else 0.
int32_t SoundPlaying(int32_t n);
/// 1 while the sound loops, else 0.
int32_t SoundLooping(int32_t n);
/// 1 while the sound is paused, else 0.
int32_t SoundPaused(int32_t n);
/// The plain sound's pan, -10000..10000 (0 for a 3D sound).
int32_t GetSoundPan(int32_t n);
/// The sound's playback rate in hertz.
int32_t GetSoundSpeed(int32_t n);
/// The volume last set, 0..100 (100 for a new sound).
int32_t GetSoundVolume(int32_t n);
/// The 3D sound's position on that axis, in world units.
/// @{
float GetSoundX(int32_t n);
float GetSoundY(int32_t n);
float GetSoundZ(int32_t n);
/// @}
/// The 3D sound's position on that axis in the sound device's units, a
/// hundredth of GetSoundX, Y and Z's world units; a missing sound gives 0.0
/// with a line of error text naming the command (no error number).
/// @{
float GetSoundPositionX(int32_t n);
float GetSoundPositionY(int32_t n);
float GetSoundPositionZ(int32_t n);
/// @}
/// The listener's position on that axis, in world units.
/// @{
float GetListenerX();
float GetListenerY();
float GetListenerZ();
/// @}
/// The listener's angle about that axis, in degrees.
/// @{
float GetListenerAngleX();
float GetListenerAngleY();
float GetListenerAngleZ();
/// @}
/// Six float queries that have nothing to report: each returns 0.0.
/// @{
float GetSoundUnavailableFloat1();
float GetSoundUnavailableFloat2();
float GetSoundUnavailableFloat3();
float GetSoundUnavailableFloat4();
float GetSoundUnavailableFloat5();
float GetSoundUnavailableFloat6();
/// @}
/// The command that is not available: records CommandUnavailable (116) and
/// does nothing else.
void ReportSoundCommandUnavailable();
/// Records from the capture device for sound n at 22050 Hz: the first
/// 5 seconds, or the first milliseconds (0 or less: nothing), are kept.
/// The sound is made only by StopRecordingSound; a sound n there was is
/// deleted at once. Where there is no capture device nothing is recorded
/// and no error is recorded.
/// @{
void RecordSound(int32_t n);
void RecordSound(int32_t n, int32_t milliseconds);
/// @}
/// Ends the recording now; what was recorded becomes the sound.
void StopRecordingSound();
/// Saves a recorded sound to the wave file fileName, replacing a file of
/// that name. Records SoundNotRecorded (3008) for a sound that holds no
/// recording and SoundFileNotSaved (104) when nothing could be written (no
/// such folder, a folder's name, no right to write).
void SaveSound(const char* fileName, int32_t n);
/// The path of the temporary wave file that holds recorded sound n.
std::string RecordedSoundPath(int32_t n);
/// Mode 1 hands out the sound's format and a new copy of its samples
/// (outputs unchanged when n does not exist; a null output is skipped); any
/// other mode frees *data (nothing for a null data).
void GetSoundData(int32_t n, int32_t mode, WaveFormat* format, int32_t* bitsPerSecond, int32_t* samplesPerSecond,
                  int32_t* seconds, uint8_t** data, uint32_t* size);
/// Makes sound n from a wave format and its samples.
void MakeSoundFromData(int32_t n, const WaveFormat& format, const uint8_t* data, uint32_t size);
// Memory-block bytes of a sound, in the sound layout of memblock_layouts.h.
inline constexpr uint32_t kMemblockSoundHeaderSize = memblock::kSoundHeaderSize;
/// The sound's bytes in the memory-block sound layout (none written for a
/// null block); false when n does not exist (the caller records
/// SoundNotExist).
bool MakeMemblockBytesFromSound(int32_t n, std::vector<uint8_t>* block);
/// Makes sound n from bytes in the memory-block sound layout; true when it
/// is made (false after SoundNotLoaded or without an audio device).
bool MakeSoundFromMemblockBytes(int32_t n, const uint8_t* block, uint32_t size);

/// @}

}  // namespace engine::sound
