#include "platform/audio/module/sound_files.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/audio/audio_library.h"

namespace platform::audio::sound_files {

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

struct SndFileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};

// What libsndfile reads as a file: bytes in memory, or an open file read in
// place (pread, so the descriptor's own position does not matter).
struct VirtualFile {
  const uint8_t* data = nullptr;
  int fd = -1;
  sf_count_t size = 0;
  sf_count_t offset = 0;
};

sf_count_t VirtualLength(void* user) { return static_cast<VirtualFile*>(user)->size; }
sf_count_t VirtualSeek(sf_count_t offset, int whence, void* user) {
  auto* v = static_cast<VirtualFile*>(user);
  sf_count_t to = offset;
  if (whence == SEEK_CUR) to = v->offset + offset;
  if (whence == SEEK_END) to = v->size + offset;
  if (to < 0 || to > v->size) return -1;
  v->offset = to;
  return to;
}
sf_count_t MemoryRead(void* ptr, sf_count_t count, void* user) {
  auto* m = static_cast<VirtualFile*>(user);
  const sf_count_t n = std::max<sf_count_t>(0, std::min(count, m->size - m->offset));
  if (n > 0) memcpy(ptr, m->data + m->offset, static_cast<size_t>(n));
  m->offset += n;
  return n;
}
sf_count_t DescriptorRead(void* ptr, sf_count_t count, void* user) {
  auto* d = static_cast<VirtualFile*>(user);
  sf_count_t done = 0;
  while (done < count) {
    const ssize_t n = pread(d->fd, static_cast<uint8_t*>(ptr) + done, static_cast<size_t>(count - done),
                            static_cast<off_t>(d->offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
    d->offset += n;
  }
  return done;
}
sf_count_t VirtualWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t VirtualTell(void* user) { return static_cast<VirtualFile*>(user)->offset; }

bool ReadOpenSound(SNDFILE* opened, const SF_INFO& info, WaveData* out);

}  // namespace

bool ReadFile(const char* path, WaveData* out) {
  if (path == nullptr) return false;
  SF_INFO info{};
  SNDFILE* file = sf_open(path, SFM_READ, &info);
  return file && ReadOpenSound(file, info, out);
}

bool ReadBytes(const uint8_t* data, size_t size, WaveData* out) {
  if (!data || size == 0 || size > static_cast<size_t>(INT64_MAX)) return false;
  VirtualFile memory{data, -1, static_cast<sf_count_t>(size)};
  SF_VIRTUAL_IO io{VirtualLength, VirtualSeek, MemoryRead, VirtualWrite, VirtualTell};
  SF_INFO info{};
  SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &memory);
  return file && ReadOpenSound(file, info, out);
}

bool ReadDescriptor(int fd, WaveData* out) {
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
  VirtualFile file{nullptr, fd, static_cast<sf_count_t>(st.st_size)};
  SF_VIRTUAL_IO io{VirtualLength, VirtualSeek, DescriptorRead, VirtualWrite, VirtualTell};
  SF_INFO info{};
  SNDFILE* opened = sf_open_virtual(&io, SFM_READ, &info, &file);
  return opened && ReadOpenSound(opened, info, out);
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

  // Invariant: no sample is read of a sound whose header says it is past
  // kMaxSampleBytes, and none is kept past it whatever the header says.
  // The header is checked against the cap before any sample is read: a
  // sound it says is larger is refused at once. Its frame count is not
  // trusted beyond that: the samples are read in chunks until the file runs
  // out, capped at kMaxSampleBytes.
  const size_t frameBytes = data.format.blockAlign;
  if (frameBytes == 0) return false;
  if (info.frames > 0 && info.frames != SF_COUNT_MAX &&
      static_cast<uint64_t>(info.frames) > kMaxSampleBytes / frameBytes)
    return false;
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

}  // namespace platform::audio::sound_files
