/*
 * Exercises sound file reading and writing, playback buffers, the listener and capture through the
 * audio interface. The file tests build wave images in memory, write them to a private temporary
 * folder and read them back; the fixture removes them after each test. The playback tests build on
 * that fixture and open a device first, because they create buffers and read back state while it
 * is open. The capture test stands apart from both fixtures and accepts a machine with or without
 * an input.
 */
#include "platform/audio/audio.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/os/os.h"
#include "tests/support/mapped_files.h"
#include "tests/support/wave_file.h"

namespace {

using namespace platform::audio;

using testsupport::PutU32;
using testsupport::WaveBytes;

class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = platform::os::PrivateTempFolder();
    // A fatal failure here makes GoogleTest skip the test body, so no path is built from an empty
    // folder.
    ASSERT_FALSE(folder_.empty());
  }
  void TearDown() override {
    for (const auto& path : files_) unlink(path.c_str());
  }
  // The process id in the name keeps concurrent runs apart. The path is recorded for TearDown and
  // returned even if the write fails, since EXPECT does not leave the function. Reusing a name
  // within a test overwrites the earlier file.
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = folder_ + "audio_test_" + std::to_string(getpid()) + "_" + name;
    EXPECT_TRUE(platform::os::WriteWholeFile(path, bytes.data(), bytes.size()));
    files_.push_back(path);
    return path;
  }
  std::string folder_;
  std::vector<std::string> files_;
};

TEST_F(AudioTest, ReadsPcmAsIsAndConvertsOtherEncodings) {
  std::vector<uint8_t> pcm8 = {0, 64, 128, 192, 255, 1};
  std::vector<uint8_t> pcm16 = {0x01, 0x02, 0xFF, 0x7F, 0x00, 0x80, 0x34, 0x12};
  std::vector<uint8_t> floats;
  for (float f : {0.0f, 0.5f, -0.5f, 1.0f}) {
    uint32_t bits;
    memcpy(&bits, &f, 4);
    PutU32(floats, bits);
  }
  WaveData data;
  ASSERT_TRUE(ReadSoundFile(Write("u8.wav", WaveBytes(1, 1, 11025, 8, pcm8)), &data));
  EXPECT_EQ(data.format.bitsPerSample, 8);
  EXPECT_EQ(data.format.samplesPerSec, 11025u);
  EXPECT_EQ(data.samples, pcm8);

  ASSERT_TRUE(ReadSoundFile(Write("s16.wav", WaveBytes(1, 2, 22050, 16, pcm16)), &data));
  EXPECT_EQ(data.format.channels, 2);
  EXPECT_EQ(data.format.blockAlign, 4);
  EXPECT_EQ(data.format.avgBytesPerSec, 88200u);
  EXPECT_EQ(data.samples, pcm16);

  ASSERT_TRUE(ReadSoundFile(Write("float.wav", WaveBytes(3, 1, 8000, 32, floats)), &data));
  EXPECT_EQ(data.sourceFormat.formatTag, 3);
  EXPECT_EQ(data.format.formatTag, kFormatPcm);
  EXPECT_EQ(data.format.bitsPerSample, 16);
  ASSERT_EQ(data.samples.size(), 8u);
  // Joins two bytes, low byte first: 0x00 0x40 gives 0x4000, or 16384. The cast to int16_t turns
  // values from 0x8000 up into negative samples.
  auto sample = [&](size_t i) { return static_cast<int16_t>(data.samples[2 * i] | data.samples[2 * i + 1] << 8); };
  EXPECT_EQ(sample(0), 0);
  // Half of full scale is 16383.5 or 16384, depending on whether 32767 or 32768 is the scale,
  // hence the tolerance of 2. An input of 1.0 has to end near 32767, since 32768 would wrap to a
  // negative sample.
  EXPECT_NEAR(sample(1), 16384, 2);
  EXPECT_NEAR(sample(2), -16384, 2);
  EXPECT_GE(sample(3), 32766);
}

TEST_F(AudioTest, BadFilesAreRefused) {
  std::vector<uint8_t> good = WaveBytes(1, 1, 22050, 16, std::vector<uint8_t>(400, 7));
  std::vector<uint8_t> hugeData = good;
  hugeData[40] = hugeData[41] = hugeData[42] = 0xFF;
  hugeData[43] = 0x7F;  // data chunk claims 2 GB
  std::vector<uint8_t> hugeRiff = good;
  // Here only the outer RIFF size is wrong, at 0xFFFFFFFF; the data chunk still claims its real
  // 400 bytes.
  hugeRiff[4] = hugeRiff[5] = hugeRiff[6] = hugeRiff[7] = 0xFF;
  std::vector<uint8_t> zeroRate = WaveBytes(1, 1, 0, 16, std::vector<uint8_t>(40, 1));
  std::vector<uint8_t> manyChannels = WaveBytes(1, 60000, 22050, 16, std::vector<uint8_t>(40, 1));
  WaveData data;
  EXPECT_FALSE(ReadSoundFile(folder_ + "no such file.wav", &data));
  // Thirty bytes end inside the format chunk, which runs from byte 20 to 36, so the reader never
  // reaches a data chunk.
  EXPECT_FALSE(ReadSoundFile(Write("short.wav", std::vector<uint8_t>(good.begin(), good.begin() + 30)), &data));
  EXPECT_FALSE(ReadSoundFile(Write("text.wav", std::vector<uint8_t>(200, 'x')), &data));
  EXPECT_FALSE(ReadSoundFile(Write("empty.wav", WaveBytes(1, 1, 22050, 16, {})), &data));
  EXPECT_FALSE(ReadSoundFile(Write("rate.wav", zeroRate), &data));
  EXPECT_FALSE(ReadSoundFile(Write("channels.wav", manyChannels), &data));
  // Sizes larger than the file: whatever is there is read, never more.
  for (const auto& bytes : {hugeData, hugeRiff}) {
    // Refusing the file and reading a shortened one both pass; the limit is the 400 sample bytes
    // actually present.
    WaveData read;
    if (ReadSoundFile(Write("huge.wav", bytes), &read)) {
      EXPECT_LE(read.samples.size(), 400u);
    }
  }
}

TEST_F(AudioTest, BuildWaveFileWritesTheCanonicalHeader) {
  // The derived fields must agree: 2 channels of 16 bits make a 4-byte block, and 22050 blocks a
  // second make 88200 bytes.
  WaveFormat format{1, 2, 22050, 88200, 4, 16, 0};
  std::vector<uint8_t> data = {1, 2, 3, 4};
  std::vector<uint8_t> file = BuildWaveFile(format, data.data(), data.size());
  EXPECT_EQ(file, WaveBytes(1, 2, 22050, 16, data));
  WaveData read;
  ASSERT_TRUE(ReadSoundFile(Write("built.wav", file), &read));
  EXPECT_EQ(read.samples, data);
}

TEST_F(AudioTest, WriteNewFileReplacesALinkInsteadOfFollowingIt) {
  std::string target = Write("target.bin", {9, 9, 9});
  std::string link = folder_ + "audio_test_" + std::to_string(getpid()) + "_link.bin";
  // Recorded before the link is made, so a failed assertion further down still leaves it to
  // TearDown.
  files_.push_back(link);
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  const uint8_t bytes[2] = {1, 2};
  ASSERT_TRUE(WriteNewFile(link, bytes, 2));
  // Had the write followed the link, the target would now hold 1, 2 instead of its three nines.
  EXPECT_EQ(platform::os::ReadWholeFile(target), (std::vector<uint8_t>{9, 9, 9}));
  EXPECT_EQ(platform::os::ReadWholeFile(link), (std::vector<uint8_t>{1, 2}));
  EXPECT_TRUE(RemoveFile(link));
  EXPECT_FALSE(platform::os::FileExists(link));
}

class AudioDeviceTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    ASSERT_TRUE(device_.Open(2, 22050, 16)) << "ALSOFT_DRIVERS=null gives a silent device";
  }
  // A fixture member outlives the test body, so buffers local to a test are destroyed before the
  // device.
  Device device_;
};

// Sound goes through the sound module, and that alone.
TEST_F(AudioDeviceTest, AnOpenDeviceHasLoadedTheSoundModuleAlone) {
  EXPECT_EQ(testsupport::OwnModulesLoaded(), std::set<std::string>{"vantrel-audio.so"});
}

TEST_F(AudioDeviceTest, BuffersTakeOnlyPlayableFormats) {
  std::vector<uint8_t> data(4000, 0);
  // Mono passes both flat and as 3D, while stereo passes only flat. Three channels, 24 bits, float
  // samples and a zero rate are each refused.
  struct Case {
    WaveFormat format;
    bool is3D;
    bool made;
  } cases[] = {
      {{1, 1, 22050, 22050, 1, 8, 0}, false, true},    {{1, 2, 22050, 88200, 4, 16, 0}, false, true},
      {{1, 1, 22050, 44100, 2, 16, 0}, true, true},    {{1, 2, 22050, 88200, 4, 16, 0}, true, false},
      {{1, 3, 22050, 132300, 6, 16, 0}, false, false}, {{1, 1, 22050, 66150, 3, 24, 0}, false, false},
      {{3, 1, 22050, 88200, 4, 32, 0}, false, false},  {{1, 1, 0, 0, 2, 16, 0}, false, false},
  };
  for (const auto& c : cases) {
    auto buffer = SoundBuffer::Create(c.format, data.data(), data.size(), c.is3D);
    EXPECT_EQ(buffer != nullptr, c.made) << c.format.channels << " ch " << c.format.bitsPerSample << " bits";
  }
  EXPECT_EQ(SoundBuffer::Create({1, 1, 22050, 44100, 2, 16, 0}, data.data(), 0, false), nullptr);
  // One byte is less than a single 2-byte sample frame.
  EXPECT_EQ(SoundBuffer::Create({1, 1, 22050, 44100, 2, 16, 0}, data.data(), 1, false), nullptr);
}

TEST_F(AudioDeviceTest, VoicesPlayStopAndKeepTheirSettings) {
  std::vector<uint8_t> data(44100 * 2, 0);  // two seconds of 16-bit mono silence
  auto buffer = SoundBuffer::Create({1, 1, 22050, 44100, 2, 16, 0}, data.data(), data.size(), false);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->Size(), data.size());
  EXPECT_EQ(buffer->GetFrequency(), 22050u);
  buffer->SetFrequency(44100);
  buffer->SetVolume(-4800);
  buffer->SetPan(-2500);
  EXPECT_EQ(buffer->GetFrequency(), 44100u);
  EXPECT_EQ(buffer->GetVolume(), -4800);
  EXPECT_EQ(buffer->GetPan(), -2500);

  // Positions count bytes, so 2000 is frame 1000 of this 16-bit mono sound.
  buffer->SetPosition(2000);
  EXPECT_EQ(buffer->GetPosition(), 2000u);
  buffer->SetPosition(static_cast<uint32_t>(data.size()));  // past the end: refused
  EXPECT_EQ(buffer->GetPosition(), 2000u);
  buffer->Play(false);
  EXPECT_TRUE(buffer->IsPlaying());
  auto copy = buffer->Duplicate();
  ASSERT_NE(copy, nullptr);
  EXPECT_FALSE(copy->IsPlaying());
  EXPECT_EQ(copy->Size(), buffer->Size());
  // At the doubled rate, 100 ms covers about 4410 frames, or 8820 bytes. Starting from 2000, that
  // stays far from the end at 88200, so the unlooped sound is still under way when Stop is called.
  platform::os::SleepMs(100);
  buffer->Stop();
  EXPECT_FALSE(buffer->IsPlaying());
  const uint32_t kept = buffer->GetPosition();
  EXPECT_GT(kept, 2000u);
  platform::os::SleepMs(50);
  EXPECT_EQ(buffer->GetPosition(), kept);
  buffer.reset();  // the duplicate keeps the shared samples alive
  copy->Play(true);
  EXPECT_TRUE(copy->IsPlaying());
}

TEST_F(AudioDeviceTest, ThreeDSettingsWaitForTheCommit) {
  // 128 is the midpoint of unsigned 8-bit samples, so this is silence.
  std::vector<uint8_t> data(2000, 128);
  auto buffer = SoundBuffer::Create({1, 1, 22050, 22050, 1, 8, 0}, data.data(), data.size(), true);
  ASSERT_NE(buffer, nullptr);
  buffer->SetPosition3D({1, 2, 3});
  Vector3 applied = buffer->AppliedPosition3D();
  EXPECT_EQ(applied.x, 0.0f);
  buffer->CommitDeferred();
  applied = buffer->AppliedPosition3D();
  EXPECT_EQ(applied.x, 1.0f);
  EXPECT_EQ(applied.y, 2.0f);
  EXPECT_EQ(applied.z, 3.0f);

  Listener listener;
  listener.SetPosition({4, 5, 6});
  listener.SetOrientation({1, 0, 0}, {0, 1, 0});
  // The applied values are read through static functions, not from this object, so they show the
  // setter's value only after Commit.
  EXPECT_NE(Listener::AppliedPosition().x, 4.0f);
  listener.Commit();
  EXPECT_EQ(Listener::AppliedPosition().z, 6.0f);
  Vector3 front, top;
  Listener::AppliedOrientation(&front, &top);
  EXPECT_EQ(front.x, 1.0f);
  EXPECT_EQ(top.y, 1.0f);
}

TEST(AudioCaptureTest, NoCaptureDeviceIsReportedNotFatal) {
  Capture capture;
  if (capture.Open(22050, 100)) {
    capture.Start();
    capture.Poll();
    capture.Stop();
    // The second argument of Open is a length in milliseconds: 100 ms of 16-bit mono at 22050 Hz
    // is at most 4410 bytes.
    EXPECT_LE(capture.Samples().size(), 22050u * 2 / 10);
  } else {
    EXPECT_FALSE(capture.IsOpen());
    // Poll and Stop must be harmless after a failed Open and leave the recording empty.
    capture.Poll();
    capture.Stop();
    EXPECT_TRUE(capture.Samples().empty());
  }
  // Checked on both paths: the format reports 16 bits even when no device opened.
  EXPECT_EQ(capture.Format().bitsPerSample, 16);
}

}  // namespace
