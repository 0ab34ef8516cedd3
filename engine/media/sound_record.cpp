// Recording into numbered sounds, saving recordings, and the exchange of
// sounds with memory-block bytes. Recordings go through wave files in the
// engine's private temporary folder; sounds from bytes are made in memory.
#include <algorithm>
#include <cstring>

#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/media/sound.h"
#include "engine/media/sound_internal.h"
#include "engine/media/sound_module.h"
#include "platform/os/os.h"

namespace engine::sound {

namespace audio = platform::audio;

namespace {

constexpr uint32_t kRecordFrequency = 22050;
constexpr int32_t kDefaultRecordMs = 5000;

struct RecordingState {
  audio::Capture capture;
  int32_t sound = 0;
};

RecordingState& Recording() {
  static RecordingState state;
  return state;
}

}  // namespace

namespace detail {

void PollRecording() {
  if (Recording().capture.IsOpen()) Recording().capture.Poll();
}

void CloseRecording() { Recording().capture.Close(); }

}  // namespace detail

std::string RecordedSoundPath(int32_t n) {
  const std::string folder = platform::os::PrivateTempFolder();
  if (folder.empty()) return "";
  // The folder is the user's, shared by every engine program they run: the
  // program's id in the name keeps two programs' recordings apart.
  return folder + "tempfile" + platform::os::FormatInt64(n) + "." + platform::os::FormatInt64(platform::os::ProcessId()) +
         ".wav";
}

void RecordSound(int32_t n) { RecordSound(n, kDefaultRecordMs); }

void RecordSound(int32_t n, int32_t milliseconds) {
  if (!detail::DeviceReady()) return;
  if (!detail::InRange(n)) return SetRunTimeError(errors::kSoundNumberIllegal);
  RecordingState& state = Recording();
  state.sound = n;
  if (FindSound(n)) detail::DeleteRecord(n);
  // A capture device that cannot be opened records nothing, silently.
  if (!state.capture.Open(kRecordFrequency, milliseconds > 0 ? static_cast<uint32_t>(milliseconds) : 0)) return;
  state.capture.Start();
}

void StopRecordingSound() {
  if (!detail::DeviceReady()) return;
  RecordingState& state = Recording();
  if (!state.capture.IsOpen()) return;
  state.capture.Stop();
  const std::string path = RecordedSoundPath(state.sound);
  const std::vector<uint8_t>& samples = state.capture.Samples();
  const std::vector<uint8_t> file = audio::BuildWaveFile(state.capture.Format(), samples.data(), samples.size());
  if (!path.empty() && audio::WriteNewFile(path, file.data(), file.size())) {
    if (FindSound(state.sound)) detail::DeleteRecord(state.sound);
    if (platform::os::FileExists(path)) {
      LoadSound(path.c_str(), state.sound);
      if (SoundData* record = FindSound(state.sound)) record->recorded = 1;
    }
  }
  state.capture.Close();
}

void SaveSound(const char* fileName, int32_t n) {
  if (!detail::DeviceReady()) return;
  if (!detail::InRange(n)) return SetRunTimeError(errors::kSoundNumberIllegal);
  SoundData* record = FindSound(n);
  if (!record) return SetRunTimeError(errors::kSoundNotExist);
  if (record->recorded) {
    const std::string path = RecordedSoundPath(n);
    if (path.empty() || !platform::os::FileExists(path)) record->recorded = 0;
    if (record->recorded) {
      // A copy that wrote nothing (no such folder, a folder's name, no
      // right) says so.
      const auto bytes = platform::os::ReadWholeFile(path);
      if (!bytes || !platform::os::WriteWholeFile(fileName ? fileName : "", bytes->data(), bytes->size()))
        SetRunTimeError(errors::kSoundFileNotSaved);
      return;
    }
  }
  SetRunTimeError(errors::kSoundNotRecorded);
}

void GetSoundData(int32_t n, int32_t mode, WaveFormat* format, int32_t* bitsPerSecond, int32_t* samplesPerSecond,
                  int32_t* seconds, uint8_t** data, uint32_t* size) {
  if (mode != 1) {
    if (data) {
      delete[] * data;
      *data = nullptr;
    }
    return;
  }
  if (!detail::DeviceReady()) return;
  SoundData* record = FindSound(n);
  if (!record || !record->sound || !record->sound->source || !record->sound->dataCopy) return;
  const CSound& sound = *record->sound;
  const WaveFormat& f = sound.source->format;
  const uint32_t bytesPerSample = f.bitsPerSample / 8u;
  // Each output is written only when the caller gave it; the copy is made
  // only for a caller that takes it.
  if (format) *format = f;
  if (bitsPerSecond) *bitsPerSecond = static_cast<int32_t>(static_cast<uint64_t>(f.avgBytesPerSec) * 8u);
  if (samplesPerSecond)
    *samplesPerSecond = bytesPerSample ? static_cast<int32_t>(f.avgBytesPerSec / bytesPerSample) : 0;
  if (seconds) *seconds = f.avgBytesPerSec ? static_cast<int32_t>(sound.bufferSize / f.avgBytesPerSec) : 0;
  const uint32_t bytes = static_cast<uint32_t>(std::min<size_t>(sound.bufferSize, sound.dataCopy->size()));
  if (data) {
    *data = new uint8_t[bytes ? bytes : 1];
    if (bytes) memcpy(*data, sound.dataCopy->data(), bytes);
  }
  if (size) *size = bytes;
}

void MakeSoundFromData(int32_t n, const WaveFormat& format, const uint8_t* data, uint32_t size) {
  if (!detail::DeviceReady()) return;
  if (!detail::InRange(n)) return SetRunTimeError(errors::kSoundNumberIllegal);
  if (FindSound(n)) detail::DeleteRecord(n);
  SoundData* record = detail::StoreRecord(n);
  if (!record) return SetRunTimeError(errors::kSoundNotLoaded);
  record->volume = 100;
  record->speed = 100;
  // The wave file is built and read in memory: no file is shared with
  // another program making sounds at the same time.
  const std::vector<uint8_t> file = audio::BuildWaveFile(format, data, data ? size : 0);
  CSound* sound = nullptr;
  if (Device()->CreateSoundFromMemory(&sound, file.data(), file.size(), kFlagsPlain, 1) == kSoundOk && sound) {
    record->sound = sound;
    return;
  }
  delete sound;
  detail::DeleteRecord(n);
  SetRunTimeError(errors::kSoundNotLoaded);
}

bool MakeMemblockBytesFromSound(int32_t n, std::vector<uint8_t>* block) {
  WaveFormat format{};
  int32_t bitsPerSecond = 0, samplesPerSecond = 0, seconds = 0;
  uint8_t* data = nullptr;
  uint32_t size = 0;
  GetSoundData(n, 1, &format, &bitsPerSecond, &samplesPerSecond, &seconds, &data, &size);
  if (!data) return false;
  if (block) {
    block->assign(memblock::kSoundHeaderSize + static_cast<size_t>(size), 0);
    memblock::WriteSoundBlock(block->data(), format, data, size);
  }
  GetSoundData(n, 0, nullptr, nullptr, nullptr, nullptr, &data, nullptr);
  return true;
}

bool MakeSoundFromMemblockBytes(int32_t n, const uint8_t* block, uint32_t size) {
  if (!detail::DeviceReady()) return false;
  const auto sound = memblock::ReadSoundBlock(block, size);
  if (!sound) {
    SetRunTimeError(errors::kSoundNotLoaded);
    return false;
  }
  MakeSoundFromData(n, sound->format, sound->samples, static_cast<uint32_t>(sound->sampleBytes));
  // A sound the device refuses leaves no record under n.
  const SoundData* made = FindSound(n);
  return made != nullptr && made->sound != nullptr;
}

}  // namespace engine::sound
