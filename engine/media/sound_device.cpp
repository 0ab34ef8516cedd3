// The device objects the sound module drives: the output device with its
// listener, the sounds with their voices, and the wave files that fill them.
#include <cstdio>
#include <utility>

#include "engine/media/sound.h"
#include "engine/media/sound_internal.h"
#include "engine/media/sound_module.h"
#include "platform/os/os.h"

namespace engine::sound {

namespace audio = platform::audio;

namespace {

// Takes what was read into the file's record; false (closed, size 0) when
// nothing could be read.
bool TakeWave(CWaveAudioFile* file, bool read, audio::WaveData&& wave) {
  // The reset comes before the check of read, so a record used again after a failed read keeps
  // none of its earlier samples. The format fields are not reset, so mode or dataSize has to be
  // looked at before them.
  file->mode = 0;
  file->dataSize = 0;
  file->memoryData.clear();
  if (!read) return false;
  file->mode = 1;
  file->fileFormat = wave.sourceFormat;
  file->format = wave.format;
  file->memoryData = std::move(wave.samples);
  file->dataSize = static_cast<uint32_t>(file->memoryData.size());
  return true;
}

// Makes the voices of a sound from a wave file already read.
int32_t CreateSoundFromWave(CSound** out, std::shared_ptr<CWaveAudioFile> wave, uint32_t flags, uint32_t bufferCount) {
  // A file can be read without error and still hold no samples; it is refused here, before a
  // device buffer is made.
  if (wave->dataSize == 0) return kSoundFail;
  const bool is3D = (flags & kBufferCtrl3D) != 0;
  std::vector<std::unique_ptr<audio::SoundBuffer>> buffers;
  auto first = audio::SoundBuffer::Create(wave->format, wave->memoryData.data(), wave->memoryData.size(), is3D);
  if (!first) return kSoundFail;
  buffers.push_back(std::move(first));
  // Only the first voice is filled from the samples and the others are duplicates of it: a
  // bufferCount of 4 means one Create and three Duplicate calls. If a copy fails, the vector frees
  // the voices made so far and *out stays null.
  for (uint32_t i = 1; i < bufferCount; ++i) {
    auto copy = buffers[0]->Duplicate();
    if (!copy) return kSoundOutOfMemory;
    buffers.push_back(std::move(copy));
  }
  // The copy is as long as the device buffer, not the file data, so Size() must not exceed
  // memoryData.size(). It is taken before Close, and GetSoundData later reads its bytes from here
  // and the format through source.
  auto data = std::make_shared<const std::vector<uint8_t>>(wave->memoryData.begin(),
                                                           wave->memoryData.begin() + buffers[0]->Size());
  wave->Close();
  *out = new CSound(std::move(buffers), std::move(data), std::move(wave), false);
  return kSoundOk;
}

}  // namespace

bool CWaveAudioFile::Open(const char* name) {
  audio::WaveData wave;
  // A null name skips the read but still goes through TakeWave, so the record ends up closed and
  // empty.
  const bool read = name && audio::ReadSoundFile(name, &wave);
  return TakeWave(this, read, std::move(wave));
}

bool CWaveAudioFile::OpenMemory(const uint8_t* bytes, size_t size) {
  audio::WaveData wave;
  const bool read = bytes && audio::ReadSoundBytes(bytes, size, &wave);
  return TakeWave(this, read, std::move(wave));
}

CSound::CSound(std::vector<std::unique_ptr<audio::SoundBuffer>> bufferList,
               std::shared_ptr<const std::vector<uint8_t>> data, std::shared_ptr<CWaveAudioFile> wave, bool shares)
    : buffers(std::move(bufferList)), dataCopy(std::move(data)), source(std::move(wave)) {
  bufferCount = static_cast<uint32_t>(buffers.size());
  // The size of the first voice stands for all of them, which holds because the others are
  // duplicates of it.
  bufferSize = buffers.empty() ? 0 : buffers[0]->Size();
  sharesSource = shares ? 1 : 0;
  Reset();
}

CSound::~CSound() = default;

audio::SoundBuffer* CSound::GetBuffer(uint32_t index) const {
  return index < buffers.size() ? buffers[index].get() : nullptr;
}

audio::SoundBuffer* CSound::Get3DBuffer(uint32_t index) const {
  audio::SoundBuffer* buffer = GetBuffer(index);
  return buffer && buffer->Is3D() ? buffer : nullptr;
}

// Takes the first idle voice, so a sound with three voices can overlap itself three times before
// one has to be reused.
int32_t CSound::Play(int32_t /*priority*/, uint32_t flags) {
  if (buffers.empty()) return kSoundNotInitialised;
  audio::SoundBuffer* chosen = nullptr;
  for (auto& buffer : buffers) {
    if (!buffer->IsPlaying()) {
      chosen = buffer.get();
      break;
    }
  }
  // With every voice busy, one is picked at random and played again. The cast makes the remainder
  // unsigned, so the index stays below the voice count: 7 with 3 voices gives index 1.
  if (!chosen) chosen = buffers[static_cast<size_t>(platform::os::Random()) % buffers.size()].get();
  // OpenAL voices are never lost, so there is nothing to restore or refill.
  chosen->Play((flags & kPlayLooping) != 0);
  return kSoundOk;
}

void CSound::Stop() {
  for (auto& buffer : buffers) buffer->Stop();
}

void CSound::Reset() {
  for (auto& buffer : buffers) buffer->SetPosition(0);
}

int32_t CSoundDevice::Initialize(WindowHandle /*window*/, int32_t /*cooperativeLevel*/, int32_t channels,
                                 int32_t frequency, int32_t bits) {
  // Closing first lets a second call reopen the device with another format; initialised stays 0 if
  // that open fails.
  Uninitialize();
  const int32_t result = SetPrimaryBufferFormat(channels, frequency, bits);
  if (result != kSoundOk) return result;
  initialised = 1;
  return kSoundOk;
}

// This opens the device itself but leaves initialised alone. The create methods test
// device.IsOpen(), not that flag.
int32_t CSoundDevice::SetPrimaryBufferFormat(int32_t channels, int32_t frequency, int32_t bits) {
  return device.Open(channels, frequency, bits) ? kSoundOk : kSoundFail;
}

audio::Listener* CSoundDevice::Get3DListener() { return device.IsOpen() ? &listener : nullptr; }

int32_t CSoundDevice::CreateSoundFromFile(CSound** out, const char* name, uint32_t flags, int32_t /*algorithm*/,
                                          uint32_t bufferCount) {
  // On these first two failures *out is left untouched; after them it is null unless a sound was
  // made, which the caller then owns.
  if (!device.IsOpen()) return kSoundNotInitialised;
  if (!out || !name || bufferCount < 1) return kSoundInvalidArg;
  *out = nullptr;
  auto wave = std::make_shared<CWaveAudioFile>();
  if (!wave->Open(name)) return kSoundFail;
  return CreateSoundFromWave(out, std::move(wave), flags, bufferCount);
}

int32_t CSoundDevice::CreateSoundFromMemory(CSound** out, const uint8_t* bytes, size_t size, uint32_t flags,
                                            uint32_t bufferCount) {
  if (!device.IsOpen()) return kSoundNotInitialised;
  if (!out || !bytes || bufferCount < 1) return kSoundInvalidArg;
  *out = nullptr;
  auto wave = std::make_shared<CWaveAudioFile>();
  if (!wave->OpenMemory(bytes, size)) return kSoundFail;
  return CreateSoundFromWave(out, std::move(wave), flags, bufferCount);
}

CSound* CSoundDevice::DuplicateSound(const CSound* sound) {
  if (!sound || sound->buffers.empty()) return nullptr;
  std::vector<std::unique_ptr<audio::SoundBuffer>> buffers;
  for (uint32_t i = 0; i < sound->bufferCount; ++i) {
    // Every new voice is copied from the first one. The sample copy and wave record are shared
    // through shared_ptr, so either sound may be deleted first.
    auto copy = sound->buffers[0]->Duplicate();
    if (!copy) return nullptr;
    buffers.push_back(std::move(copy));
  }
  return new CSound(std::move(buffers), sound->dataCopy, sound->source, true);
}

CSound* CSoundDevice::LoadOggStub(const char* /*name*/) { return nullptr; }

void CSoundDevice::Uninitialize() {
  device.Close();
  initialised = 0;
}

}  // namespace engine::sound
