// What whole reads cost: the largest single allocation a read makes,
// counted where it is made (every operator new of this program goes through
// the counter below), against the size of the file read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/os/os.h"
#include "tests/support/replaced_new.h"
#include "tests/support/temp_folder.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<size_t> g_largest{0};

void* Allocate(size_t n) {
  if (g_counting.load(std::memory_order_relaxed)) {
    size_t seen = g_largest.load(std::memory_order_relaxed);
    while (n > seen && !g_largest.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {
    }
  }
  return std::malloc(n != 0 ? n : 1);
}

}  // namespace

VANTREL_REPLACE_OPERATOR_NEW(Allocate)

namespace {

// The largest allocation body made.
size_t LargestAllocation(const std::function<void()>& body) {
  g_largest = 0;
  g_counting = true;
  body();
  g_counting = false;
  return g_largest;
}

// A file of size bytes (sparse where the file system allows), its first
// bytes those given.
bool MakeFile(const std::string& path, uint64_t size, const void* start = nullptr, size_t startSize = 0) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ftruncate(fd, static_cast<off_t>(size)) == 0;
  if (ok && startSize > 0) ok = pwrite(fd, start, startSize, 0) == static_cast<ssize_t>(startSize);
  return close(fd) == 0 && ok;
}

TEST(WholeReads, AReadHoldsTheFilesSizeAndALittleMore) {
  testsupport::TempFolder folder("read-cost");
  for (const uint64_t size : {uint64_t{1}, uint64_t{4096}, uint64_t{5} << 20, (uint64_t{48} << 20) + 3}) {
    SCOPED_TRACE(size);
    const std::string path = folder.File("file" + std::to_string(size));
    ASSERT_TRUE(MakeFile(path, size, "start", size < 5 ? size : 5));
    std::optional<std::vector<uint8_t>> bytes;
    const size_t largest = LargestAllocation([&] { bytes = platform::os::ReadWholeFile(path); });
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), size);
    EXPECT_LE(largest, size + 65536) << "a read of " << size << " bytes allocated " << largest;
    unlink(path.c_str());
  }
  // A file whose size the system does not know (as in /proc) is still read
  // to its end.
  std::optional<std::vector<uint8_t>> status;
  const size_t largest = LargestAllocation([&] { status = platform::os::ReadWholeFile("/proc/self/status"); });
  ASSERT_TRUE(status);
  EXPECT_NE(std::string(status->begin(), status->end()).find("Name:"), std::string::npos);
  EXPECT_LE(largest, status->size() + 2 * 65536);
}

// The 44-byte header of a PCM wave file whose data chunk says bytes.
std::vector<uint8_t> WaveHeader(uint32_t bytes) {
  std::vector<uint8_t> h(44);
  const auto put32 = [&h](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) h[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  const auto put16 = [&h](size_t at, uint16_t v) {
    h[at] = static_cast<uint8_t>(v);
    h[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  std::memcpy(h.data(), "RIFF", 4);
  put32(4, 36 + bytes);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);          // PCM
  put16(22, 2);          // stereo
  put32(24, 44100);      // frames a second
  put32(28, 44100 * 4);  // bytes a second
  put16(32, 4);          // bytes a frame
  put16(34, 16);         // bits a sample
  std::memcpy(h.data() + 36, "data", 4);
  put32(40, bytes);
  return h;
}

// A wave file of 16-bit samples past the sample cap (1 GiB of them) is
// refused by its header, before its samples are read; one within the cap
// reads whole.
TEST(WholeReads, ASoundPastItsCapIsRefusedBeforeItsSamplesAreRead) {
  testsupport::TempFolder folder("sound-cost");
  const uint32_t huge = uint32_t{1} << 30;
  const std::string big = folder.File("big.wav");
  const std::vector<uint8_t> header = WaveHeader(huge);
  ASSERT_TRUE(MakeFile(big, header.size() + huge, header.data(), header.size()));
  platform::audio::WaveData wave;
  bool read = true;
  const size_t largest = LargestAllocation([&] { read = platform::audio::ReadSoundFile(big, &wave); });
  EXPECT_FALSE(read);
  EXPECT_LT(largest, size_t{1} << 20) << "the refused sound allocated " << largest << " bytes";

  const std::string small = folder.File("small.wav");
  const std::vector<uint8_t> smallHeader = WaveHeader(44100 * 4);
  ASSERT_TRUE(MakeFile(small, smallHeader.size() + 44100 * 4, smallHeader.data(), smallHeader.size()));
  ASSERT_TRUE(platform::audio::ReadSoundFile(small, &wave));
  EXPECT_EQ(wave.samples.size(), 44100u * 4u);
  EXPECT_EQ(wave.format.bitsPerSample, 16);
}

}  // namespace
