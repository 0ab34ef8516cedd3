// Playback of media files through the platform player, on GStreamer's fake
// sink (no sound card needed): real time, pausing, rewinding, the end of a
// piece, volume and rate, and files that cannot be played.
#include "platform/mediaplayer/mediaplayer.h"
#include "tests/support/mapped_files.h"
#include "tests/support/wave_file.h"

#include <gst/gst.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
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

// Music goes through the music module, and that alone.
TEST_F(MediaPlayerTest, StartingGStreamerHasLoadedTheMusicModuleAlone) {
  EXPECT_EQ(testsupport::OwnModulesLoaded(), std::set<std::string>{"vantrel-media.so"});
}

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

// A mono 22,050 Hz tone (a third of a second unless asked) written by
// libsndfile in the given container and encoding.
bool WriteToneWithSndfile(const std::string& path, int format, size_t frames = 7350) {
  SF_INFO info{};
  info.samplerate = 22050;
  info.channels = 1;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return false;
  std::vector<short> samples(frames);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<short>(8000 * std::sin(0.125 * i));
  const bool ok = sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size())) ==
                  static_cast<sf_count_t>(samples.size());
  return sf_close(file) == 0 && ok;
}

// Runs a GStreamer pipeline that writes a file, to its end.
bool WriteWithPipeline(const std::string& description) {
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (error != nullptr) g_error_free(error);
  if (pipeline == nullptr) return false;
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* message = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND,
                                                   static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  const bool ok = message != nullptr && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
  if (message != nullptr) gst_message_unref(message);
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return ok;
}

// A one-track General MIDI file: one piano note of a quarter second.
bool WriteMidi(const std::string& path) {
  const uint8_t track[] = {0x00, 0xC0, 0x00, 0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0x00, 0x00, 0xFF, 0x2F, 0x00};
  std::vector<uint8_t> bytes = {'M', 'T', 'h', 'd', 0,   0,   0,   6, 0, 0, 0,
                                1,   0,   96,  'M', 'T', 'r', 'k', 0, 0, 0, static_cast<uint8_t>(sizeof track)};
  bytes.insert(bytes.end(), track, track + sizeof track);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

// What users' music comes in: each kind is played to its end.
TEST_F(MediaPlayerTest, PlaysEveryKindOfMusicFileToItsEnd) {
  struct Kind {
    const char* name;
    int sndfileFormat;  // 0: made otherwise
  } kinds[] = {
      {"pcm.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {"ms-adpcm.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM},
      {"ima-adpcm.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM},
      {"mu-law.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW},
      {"a-law.wav", SF_FORMAT_WAV | SF_FORMAT_ALAW},
      {"tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
      {"tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
      {"tone.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
      {"tone.mid", 0},
      // Apple Lossless in MP4, which only the libav decoders read.
      {"alac.m4a", 0},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const std::string path = Path(kind.name);
    const std::string name = kind.name;
    if (kind.sndfileFormat != 0) {
      ASSERT_TRUE(WriteToneWithSndfile(path, kind.sndfileFormat));
    } else if (name == "tone.mid") {
      ASSERT_TRUE(WriteMidi(path));
    } else {
      ASSERT_TRUE(WriteWithPipeline(
          "audiotestsrc num-buffers=8 ! audioconvert ! avenc_alac ! mp4mux ! filesink location=" + path));
    }
    mp::Player* player = mp::OpenPlayer(path.c_str());
    ASSERT_NE(player, nullptr) << "no plugin plays it";
    ASSERT_TRUE(mp::Run(player));
    EXPECT_EQ(WaitForEvent(player, 8000), mp::kEventComplete);
    EXPECT_GT(mp::GetPosition(player), 0.1);
    mp::ClosePlayer(player);
  }
}

// A compressed wave file is played from its decoded samples: its length is
// theirs, and seeks and rewinds land where they are asked to.
TEST_F(MediaPlayerTest, CompressedWaveIsTimedByItsSamples) {
  const std::string path = Path("adpcm.wav");
  ASSERT_TRUE(WriteToneWithSndfile(path, SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 44100));
  mp::Player* player = mp::OpenPlayer(path.c_str());
  ASSERT_NE(player, nullptr);
  EXPECT_NEAR(mp::GetLength(player), 2.0, 0.03);  // up to the padding of the last block
  ASSERT_TRUE(mp::SetPosition(player, 1.5));
  EXPECT_NEAR(mp::GetPosition(player), 1.5, 0.05);
  ASSERT_TRUE(mp::Run(player));
  SleepMs(200);
  double position = mp::GetPosition(player);
  EXPECT_GT(position, 1.6);
  EXPECT_LT(position, 1.9);
  EXPECT_EQ(WaitForEvent(player, 3000), mp::kEventComplete);
  EXPECT_NEAR(mp::GetPosition(player), mp::GetLength(player), 0.05);
  ASSERT_TRUE(mp::SetPosition(player, 0.0));
  SleepMs(150);
  EXPECT_LT(mp::GetPosition(player), 0.4);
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
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(mp::Run(player));
  // It plays: the position passes 0.3 s (waited for, however loaded the
  // machine), and never ahead of the clock, as a sink that keeps real time
  // plays (one that did not would be through the 2 s at once).
  double played = 0.0;
  for (int waited = 0; waited < 10000 && played <= 0.3; waited += 20) {
    SleepMs(20);
    played = mp::GetPosition(player);
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GT(played, 0.3);
  EXPECT_LT(played, elapsed + 0.1);
  mp::ClosePlayer(player);
}

TEST(MediaPlayerCd, NoCdAudioDeviceAnswers) {
  char reply[256] = "untouched";
  EXPECT_FALSE(mp::SendCdCommand("status cdaudio number of tracks", reply, sizeof reply));
  EXPECT_STREQ(reply, "");
  EXPECT_EQ(mp::GetMixerDeviceCount(), 0u);
}

}  // namespace
