// The music module over the platform player (fake audio sink): loading,
// playing in real time, pausing, stopping, looping through the update hook,
// volume and speed, CD tracks without a CD device, and its error numbers.
#include "engine/media/music.h"
#include "engine/media/music_module.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/errors.h"
#include "platform/mediaplayer/mediaplayer.h"
#include "tests/support/wave_file.h"

namespace {

using namespace engine::music;
namespace mp = platform::mediaplayer;

using testsupport::WriteSineWave;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

mp::Player* PlayerOf(int32_t number) {
  const MusicData* music = FindMusicData(number);
  return music == nullptr ? nullptr : music->player;
}

double PositionOf(int32_t number) { return mp::GetPosition(PlayerOf(number)); }

// Runs the update hook as Sync does (every 20 ms) until done() or timeoutMs.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 20) {
    Update();
    if (done()) return true;
    SleepMs(20);
  }
  return false;
}

// Runs the update until the piece has started again from its beginning
// twice (its position falls back each time).
bool RestartsTwice(int32_t number) {
  int restarts = 0;
  double last = 0.0;
  return PumpUntil(
      [&] {
        const double now = PositionOf(number);
        if (now + 0.1 < last) ++restarts;
        last = now;
        return restarts >= 2;
      },
      6000);
}

// A looping piece starts again and plays on; a piece played once ends.
void ExpectRepeatsOrEnds(int32_t number, bool loops) {
  if (loops) {
    EXPECT_TRUE(RestartsTwice(number));
    EXPECT_EQ(MusicPlaying(number), 1);
  } else {
    EXPECT_TRUE(PumpUntil([number] { return MusicPlaying(number) == 0; }, 5000)) << "the piece ended";
  }
}

class MusicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VANTREL_AUDIO_SINK", "fake", 1);
    SetErrorHandler(&errors_);
    Constructor(0);
    char pattern[] = "/tmp/vantrel-music-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    tone_ = Path("tone.wav");
    WriteSineWave(tone_, 3.0);
    blip_ = Path("blip.wav");
    WriteSineWave(blip_, 0.4);
  }
  void TearDown() override {
    Destructor();
    for (const std::string& file : files_) std::remove(file.c_str());
    rmdir(folder_.c_str());
    SetErrorHandler(nullptr);
  }
  std::string Path(const std::string& name) {
    files_.push_back(folder_ + "/" + name);
    return files_.back();
  }
  int32_t TakeError() {
    int32_t error = errors_.currentError;
    errors_.currentError = 0;
    return error;
  }

  engine::ErrorHandlerData errors_;
  std::string folder_, tone_, blip_;
  std::vector<std::string> files_;
};

TEST_F(MusicTest, PlaysPausesResumesAndStops) {
  LoadMusic(tone_.c_str(), 1);
  ASSERT_EQ(TakeError(), 0);
  EXPECT_EQ(MusicExist(1), 1);
  EXPECT_EQ(GetMusicVolume(1), 100);
  EXPECT_EQ(GetMusicSpeed(1), 100);
  EXPECT_EQ(MusicPlaying(1) + MusicLooping(1) + MusicPaused(1), 0);

  PlayMusic(1);
  EXPECT_EQ(MusicPlaying(1), 1);
  EXPECT_EQ(MusicLooping(1), 0);
  SleepMs(600);
  double played = PositionOf(1);
  EXPECT_GT(played, 0.3);
  EXPECT_LT(played, 1.2);

  PauseMusic(1);
  EXPECT_EQ(MusicPlaying(1), 0);
  EXPECT_EQ(MusicPaused(1), 1);
  SleepMs(150);
  double held = PositionOf(1);
  SleepMs(400);
  EXPECT_NEAR(PositionOf(1), held, 0.05);

  ResumeMusic(1);
  EXPECT_EQ(MusicPlaying(1), 1);
  EXPECT_EQ(MusicPaused(1), 0);
  SleepMs(400);
  EXPECT_GT(PositionOf(1), held + 0.2);

  LoopMusic(1);
  EXPECT_EQ(MusicLooping(1), 1);
  StopMusic(1);
  EXPECT_EQ(MusicPlaying(1), 0);
  EXPECT_EQ(MusicLooping(1), 0);
  SleepMs(300);
  EXPECT_NEAR(PositionOf(1), 0.0, 0.05);
  EXPECT_FALSE(mp::IsRunning(PlayerOf(1)));

  DeleteMusic(1);
  EXPECT_EQ(MusicExist(1), 0);
  EXPECT_EQ(TakeError(), 0);
}

TEST_F(MusicTest, UpdateEndsAPieceThatPlaysOnce) {
  LoadMusic(blip_.c_str(), 2);
  PlayMusic(2);
  EXPECT_TRUE(PumpUntil([] { return MusicPlaying(2) == 0; }, 5000));
  EXPECT_EQ(MusicLooping(2), 0);
  EXPECT_EQ(TakeError(), 0);
}

// A mono MS ADPCM wave file, made here by sox: its length is its samples'
// (3 s), and it plays to its last sample before the update ends it.
TEST_F(MusicTest, MonoMsAdpcmWavePlaysToItsLastSample) {
  if (access("/usr/bin/sox", X_OK) != 0) GTEST_SKIP() << "sox is not installed";
  const std::string adpcm = Path("adpcm.wav");
  const std::string make = "/usr/bin/sox -q -n -r 22050 -c 1 -e ms-adpcm " + adpcm + " synth 3 sine 440";
  ASSERT_EQ(std::system(make.c_str()), 0);
  LoadMusic(adpcm.c_str(), 5);
  ASSERT_EQ(TakeError(), 0);
  EXPECT_NEAR(mp::GetLength(PlayerOf(5)), 3.0, 0.02);
  PlayMusic(5);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(PumpUntil([] { return MusicPlaying(5) == 0; }, 8000));
  const double played = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GT(played, 2.9) << "ended before its last sample";
  EXPECT_LT(played, 4.5);
  EXPECT_NEAR(PositionOf(5), 3.0, 0.05);
}

TEST_F(MusicTest, UpdateRepeatsLoopingPiecesAndSkipsPausedOnes) {
  LoadMusic(tone_.c_str(), 1);
  LoadMusic(blip_.c_str(), 2);
  LoopMusic(1);
  PauseMusic(1);
  LoopMusic(2);
  // Count restarts of the second piece: its position falls back each time.
  int restarts = 0;
  double last = 0.0;
  PumpUntil(
      [&] {
        double now = PositionOf(2);
        if (now + 0.1 < last) ++restarts;
        last = now;
        return restarts >= 2;
      },
      6000);
  EXPECT_GE(restarts, 2);
  EXPECT_EQ(MusicPlaying(2), 1);
  EXPECT_EQ(MusicLooping(2), 1);
  // The paused first piece kept its state.
  EXPECT_EQ(MusicPaused(1), 1);
  EXPECT_EQ(MusicLooping(1), 1);
  EXPECT_EQ(TakeError(), 0);
}

// Playing, looping or stopping a paused piece ends its pause, so the update
// follows it again: a piece played once ends, a looping one repeats.
TEST_F(MusicTest, PlayingLoopingOrStoppingAPieceEndsItsPause) {
  const struct {
    const char* steps;
    void (*after)(int32_t);
    bool loops;
  } cases[] = {
      {"PlayMusic", [](int32_t n) { PlayMusic(n); }, false},
      {"LoopMusic", [](int32_t n) { LoopMusic(n); }, true},
      {"StopMusic, PlayMusic",
       [](int32_t n) {
         StopMusic(n);
         EXPECT_EQ(MusicPaused(n), 0);
         PlayMusic(n);
       },
       false},
      {"StopMusic, LoopMusic",
       [](int32_t n) {
         StopMusic(n);
         EXPECT_EQ(MusicPaused(n), 0);
         LoopMusic(n);
       },
       true},
  };
  int32_t n = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.steps);
    LoadMusic(blip_.c_str(), ++n);
    ASSERT_EQ(TakeError(), 0);
    PlayMusic(n);
    SleepMs(100);
    PauseMusic(n);
    c.after(n);
    EXPECT_EQ(MusicPaused(n), 0);
    EXPECT_EQ(MusicPlaying(n), 1);
    ExpectRepeatsOrEnds(n, c.loops);
    DeleteMusic(n);
  }
  EXPECT_EQ(TakeError(), 0);
}

// A speed change runs the piece whatever it was doing, and its flags say
// so: it is no longer paused, and the update ends or repeats it.
TEST_F(MusicTest, ASpeedChangeRunsThePieceAndItsFlagsFollow) {
  const struct {
    const char* before;
    void (*steps)(int32_t);
    uint8_t loops;
  } cases[] = {
      {"stopped", [](int32_t) {}, 0},
      {"paused", [](int32_t n) { PlayMusic(n), SleepMs(100), PauseMusic(n); }, 0},
      {"paused while looping", [](int32_t n) { LoopMusic(n), SleepMs(100), PauseMusic(n); }, 1},
  };
  int32_t n = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    LoadMusic(blip_.c_str(), ++n);
    ASSERT_EQ(TakeError(), 0);
    c.steps(n);
    SetMusicSpeed(n, 150);
    EXPECT_TRUE(mp::IsRunning(PlayerOf(n)));
    EXPECT_EQ(MusicPlaying(n), 1);
    EXPECT_EQ(MusicPaused(n), 0);
    EXPECT_EQ(MusicLooping(n), c.loops);
    ExpectRepeatsOrEnds(n, c.loops);
    DeleteMusic(n);
  }
  EXPECT_EQ(TakeError(), 0);
}

TEST_F(MusicTest, VolumeAndSpeed) {
  LoadMusic(tone_.c_str(), 3);
  struct Case {
    int32_t percent, player;
  };
  for (Case c : {Case{50, -1250}, Case{1, -2475}, Case{0, -10000}, Case{-5, -10000}, Case{100, 0}}) {
    SetMusicVolume(3, c.percent);
    EXPECT_EQ(GetMusicVolume(3), c.percent);
    EXPECT_EQ(mp::GetVolume(PlayerOf(3)), c.player) << c.percent;
  }
  // Above 100 nothing changes: the player takes no level above the file's
  // own, and the volume read is the one in effect.
  for (int32_t above : {101, 150, 100000}) {
    SetMusicVolume(3, 50);
    SetMusicVolume(3, above);
    EXPECT_EQ(GetMusicVolume(3), 50) << above;
    EXPECT_EQ(mp::GetVolume(PlayerOf(3)), -1250) << above;
  }

  // A speed change on a stopped piece starts it at that rate; it plays.
  SetMusicSpeed(3, 150);
  EXPECT_EQ(GetMusicSpeed(3), 150);
  EXPECT_DOUBLE_EQ(mp::GetRate(PlayerOf(3)), 1.5);
  EXPECT_TRUE(mp::IsRunning(PlayerOf(3)));
  EXPECT_EQ(MusicPlaying(3), 1);
  SleepMs(600);
  EXPECT_GT(PositionOf(3), 0.7);

  SetMusicSpeed(3, -1);
  EXPECT_EQ(TakeError(), 3506);
  EXPECT_EQ(GetMusicSpeed(3), 150);
  EXPECT_EQ(TakeError(), 0);
}

TEST_F(MusicTest, CdTracksWithoutACdDevice) {
  LoadCdMusic(3, 5);
  ASSERT_EQ(TakeError(), 0);
  const MusicData* cd = FindMusicData(5);
  ASSERT_NE(cd, nullptr);
  EXPECT_EQ(cd->type, 1);
  EXPECT_EQ(cd->track, 3);
  EXPECT_EQ(cd->player, nullptr);
  EXPECT_EQ(GetMusicVolume(5), 0);
  EXPECT_EQ(GetMusicSpeed(5), 0);
  EXPECT_EQ(GetCdTrackCount(), 0);

  LoopMusic(5);
  EXPECT_EQ(MusicPlaying(5), 1);
  EXPECT_EQ(MusicLooping(5), 1);
  // The drive never answers "stopped", so the update leaves the track alone.
  Update();
  EXPECT_EQ(MusicPlaying(5), 1);
  SetMusicVolume(5, 70);
  EXPECT_EQ(GetMusicVolume(5), 70);
  SetMusicSpeed(5, 120);  // no rate for a CD track: reported as text only
  EXPECT_EQ(GetMusicSpeed(5), 0);
  PauseMusic(5);
  EXPECT_EQ(MusicPaused(5), 1);
  ResumeMusic(5);
  StopMusic(5);
  EXPECT_EQ(MusicPlaying(5), 0);
  EXPECT_EQ(TakeError(), 0);
}

TEST_F(MusicTest, ErrorNumbers) {
  std::string text = Path("notes.mp3");
  FILE* file = std::fopen(text.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("This is plain text and no music at all.\n", file);
  std::fclose(file);

  // Files that cannot be played store nothing.
  for (const std::string& name : {text, Path("missing.ogg"), folder_, std::string()}) {
    LoadMusic(name.c_str(), 7);
    EXPECT_EQ(TakeError(), 3502) << name;
    EXPECT_EQ(MusicExist(7), 0);
  }
  LoadMusic(nullptr, 7);
  EXPECT_EQ(TakeError(), 3502);
  // A name longer than the path buffer is cut, never overrun.
  std::string longName(1000, 'x');
  LoadMusic(longName.c_str(), 7);
  EXPECT_EQ(TakeError(), 3502);

  LoadMusic(tone_.c_str(), 1);
  ASSERT_EQ(TakeError(), 0);
  LoadMusic(tone_.c_str(), 1);
  EXPECT_EQ(TakeError(), 3503);
  LoadCdMusic(2, 1);
  EXPECT_EQ(TakeError(), 3503);
  LoadCdMusic(0, 8);
  EXPECT_EQ(TakeError(), 3508);
  LoadCdMusic(22000001, 8);
  EXPECT_EQ(TakeError(), 3508);
  EXPECT_EQ(MusicExist(8), 0);

  using Command = std::function<void(int32_t)>;
  const std::vector<Command> commands = {
      [](int32_t n) { LoadMusic("x.wav", n); },
      [](int32_t n) { LoadCdMusic(1, n); },
      [](int32_t n) { PlayMusic(n); },
      [](int32_t n) { LoopMusic(n); },
      [](int32_t n) { StopMusic(n); },
      [](int32_t n) { PauseMusic(n); },
      [](int32_t n) { ResumeMusic(n); },
      [](int32_t n) { DeleteMusic(n); },
      [](int32_t n) { SetMusicVolume(n, 50); },
      [](int32_t n) { SetMusicSpeed(n, 50); },
      [](int32_t n) { MusicExist(n); },
      [](int32_t n) { EXPECT_EQ(MusicPlaying(n), 0); },
      [](int32_t n) { EXPECT_EQ(MusicLooping(n), 0); },
      [](int32_t n) { EXPECT_EQ(MusicPaused(n), 0); },
      [](int32_t n) { EXPECT_EQ(GetMusicVolume(n), 0); },
      [](int32_t n) { EXPECT_EQ(GetMusicSpeed(n), 0); },
  };
  for (size_t i = 0; i < commands.size(); ++i) {
    for (int32_t bad : {0, -1, 22000001}) {
      commands[i](bad);
      EXPECT_EQ(TakeError(), 3501) << "command " << i << " number " << bad;
    }
    // The first two load commands create the number; the others need it.
    if (i >= 2 && i != 10) {
      commands[i](22000000);
      EXPECT_EQ(TakeError(), 3504) << "command " << i;
    }
  }
  EXPECT_EQ(MusicExist(22000000), 0);
  EXPECT_EQ(TakeError(), 0);
}

}  // namespace
namespace {

// A piece deleted gives back all its player made: after cycles of load,
// play, stop and delete, on the fake sink and on the default output (the
// one a program without the variable gets), GStreamer holds no more of the
// players than before them.
TEST_F(MusicTest, DeletedPiecesGiveBackWhatTheirPlayersMade) {
  for (const bool fake : {true, false}) {
    if (!fake) unsetenv("VANTREL_AUDIO_SINK");
    const auto cycle = [this] {
      LoadMusic(blip_.c_str(), 5);
      PlayMusic(5);
      StopMusic(5);
      DeleteMusic(5);
    };
    cycle();  // what the first player starts once (the output chosen)
    const int32_t before = mp::CountLivePlayerObjects();
    for (int i = 0; i < 12; ++i) cycle();
    EXPECT_EQ(TakeError(), 0);
    // A streaming thread may let go of its last element a moment later.
    EXPECT_TRUE(PumpUntil([before] { return mp::CountLivePlayerObjects() <= before; }, 3000))
        << (fake ? "fake sink: " : "default output: ") << mp::CountLivePlayerObjects() - before
        << " objects of 12 players left";
  }
}

}  // namespace
