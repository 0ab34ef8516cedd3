// Playback of media files through the platform player, on GStreamer's fake
// sink (no sound card needed): real time, pausing, rewinding, the end of a
// piece, volume and rate, and files that cannot be played.
#include "platform/mediaplayer/mediaplayer.h"
#include "tests/support/wave_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace mp = platform::mediaplayer;

namespace {

using testsupport::WriteSineWave;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Polls for an event until one arrives or timeoutMs passes; 0 when none came.
int32_t WaitForEvent(mp::Player* player, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 20) {
    int32_t code = 0;
    if (mp::TakeEvent(player, &code)) return code;
    SleepMs(20);
  }
  return 0;
}

class MediaPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VANTREL_AUDIO_SINK", "fake", 1);
    ASSERT_TRUE(mp::Initialise());
    char pattern[] = "/tmp/vantrel-mediaplayer-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    for (const std::string& file : files_) std::remove(file.c_str());
    rmdir(folder_.c_str());
  }
  std::string Path(const std::string& name) {
    files_.push_back(folder_ + "/" + name);
    return files_.back();
  }
  std::string folder_;
  std::vector<std::string> files_;
};

TEST_F(MediaPlayerTest, PlaysInRealTimeAndPauseHoldsThePosition) {
  std::string wave = Path("tone.wav");
  WriteSineWave(wave, 3.0);
  mp::Player* player = mp::OpenPlayer(wave.c_str());
  ASSERT_NE(player, nullptr);
  EXPECT_NEAR(mp::GetLength(player), 3.0, 0.05);
  EXPECT_NEAR(mp::GetPosition(player), 0.0, 0.05);
  EXPECT_FALSE(mp::IsRunning(player));

  ASSERT_TRUE(mp::Run(player));
  EXPECT_TRUE(mp::IsRunning(player));
  SleepMs(600);
  double played = mp::GetPosition(player);
  EXPECT_GT(played, 0.3);
  EXPECT_LT(played, 1.2);

  ASSERT_TRUE(mp::Pause(player));
  EXPECT_FALSE(mp::IsRunning(player));
  SleepMs(150);
  double held = mp::GetPosition(player);
  SleepMs(400);
  EXPECT_NEAR(mp::GetPosition(player), held, 0.05);

  // Running on continues from where it was held.
  ASSERT_TRUE(mp::Run(player));
  SleepMs(400);
  EXPECT_GT(mp::GetPosition(player), held + 0.2);

  // Stop keeps the piece ready; a rewind puts it back to the start.
  ASSERT_TRUE(mp::Stop(player));
  ASSERT_TRUE(mp::SetPosition(player, 0.0));
  SleepMs(200);
  EXPECT_NEAR(mp::GetPosition(player), 0.0, 0.05);
  mp::ClosePlayer(player);
}

TEST_F(MediaPlayerTest, ReportsTheEndAndRestartsAfterARewind) {
  std::string wave = Path("short.wav");
  WriteSineWave(wave, 0.4);
  mp::Player* player = mp::OpenPlayer(wave.c_str());
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(mp::Run(player));
  EXPECT_EQ(WaitForEvent(player, 5000), mp::kEventComplete);
  int32_t code = 0;
  EXPECT_FALSE(mp::TakeEvent(player, &code));

  // A rewind of a piece that ended plays it once more to the end.
  ASSERT_TRUE(mp::SetPosition(player, 0.0));
  SleepMs(150);
  double position = mp::GetPosition(player);
  EXPECT_LT(position, 0.35);
  EXPECT_EQ(WaitForEvent(player, 5000), mp::kEventComplete);
  mp::ClosePlayer(player);
}

TEST_F(MediaPlayerTest, VolumeAndRate) {
  std::string wave = Path("tone.wav");
  WriteSineWave(wave, 3.0);
  mp::Player* player = mp::OpenPlayer(wave.c_str());
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(mp::GetVolume(player), 0);
  struct Case {
    int32_t volume;
    bool accepted;
  };
  int32_t expected = 0;
  for (Case c : {Case{-1250, true}, Case{0, true}, Case{-10000, true}, Case{1, false}, Case{-10001, false}}) {
    EXPECT_EQ(mp::SetVolume(player, c.volume), c.accepted) << c.volume;
    if (c.accepted) expected = c.volume;
    EXPECT_EQ(mp::GetVolume(player), expected) << c.volume;
  }

  EXPECT_DOUBLE_EQ(mp::GetRate(player), 1.0);
  EXPECT_FALSE(mp::SetRate(player, 0.0));
  EXPECT_FALSE(mp::SetRate(player, -1.0));
  EXPECT_DOUBLE_EQ(mp::GetRate(player), 1.0);
  ASSERT_TRUE(mp::SetRate(player, 2.0));
  EXPECT_DOUBLE_EQ(mp::GetRate(player), 2.0);
  ASSERT_TRUE(mp::Run(player));
  SleepMs(500);
  // At twice the rate the stream position runs ahead of the clock.
  EXPECT_GT(mp::GetPosition(player), 0.7);
  mp::ClosePlayer(player);
}

TEST_F(MediaPlayerTest, FilesThatCannotBePlayedFailCleanly) {
  EXPECT_EQ(mp::OpenPlayer(Path("missing.wav").c_str()), nullptr);
  EXPECT_EQ(mp::OpenPlayer(nullptr), nullptr);
  EXPECT_EQ(mp::OpenPlayer(folder_.c_str()), nullptr);

  std::string text = Path("notes.mp3");
  FILE* file = std::fopen(text.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("This is plain text and no music at all.\n", file);
  std::fclose(file);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(mp::OpenPlayer(text.c_str()), nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));

  std::string empty = Path("empty.wav");
  file = std::fopen(empty.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  EXPECT_EQ(mp::OpenPlayer(empty.c_str()), nullptr);

  // A null player is refused by every call.
  EXPECT_FALSE(mp::Run(nullptr));
  EXPECT_FALSE(mp::SetPosition(nullptr, 0.0));
  EXPECT_FALSE(mp::TakeEvent(nullptr, nullptr));
  mp::ClosePlayer(nullptr);
}

// Without the fake sink asked for, the player takes the real audio output or,
// where none can be opened (as on machines without a sound card), a sink that
// keeps real time all the same. The piece is played silently.
TEST_F(MediaPlayerTest, PlaysOnTheDefaultOutputOrInRealTimeWithoutOne) {
  unsetenv("VANTREL_AUDIO_SINK");
  std::string wave = Path("tone.wav");
  WriteSineWave(wave, 2.0);
  mp::Player* player = mp::OpenPlayer(wave.c_str());
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(mp::SetVolume(player, -10000));
  ASSERT_TRUE(mp::Run(player));
  SleepMs(600);
  double played = mp::GetPosition(player);
  EXPECT_GT(played, 0.3);
  EXPECT_LT(played, 1.5);
  mp::ClosePlayer(player);
}

TEST(MediaPlayerCd, NoCdAudioDeviceAnswers) {
  char reply[256] = "untouched";
  EXPECT_FALSE(mp::SendCdCommand("status cdaudio number of tracks", reply, sizeof reply));
  EXPECT_STREQ(reply, "");
  EXPECT_EQ(mp::GetMixerDeviceCount(), 0u);
}

}  // namespace
