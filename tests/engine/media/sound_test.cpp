/*
 * Runs the sound commands on a silent output device and checks what each leaves behind: the error
 * number, the flags and settings it reports, and the state of the platform buffer behind the
 * sound. Most tests share a fixture that starts the module anew, writes small wave files into a
 * private folder, and shuts the module down before removing them. Errors land in one engine-wide
 * record, so a test has to take and clear it between checks. The tests at the end fork child
 * processes, or run in a fresh one, because they need separate programs or a process without a
 * usable audio driver.
 */
#include "engine/media/sound.h"
#include "engine/media/sound_internal.h"
#include "engine/media/sound_module.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/startup.h"
#include "platform/os/os.h"
#include "tests/support/module_start.h"
#include "tests/support/wave_file.h"

namespace {

using namespace engine;
namespace sound = engine::sound;

using testsupport::PutU32;
using testsupport::WaveBytes;

// Test bytes that make a shifted, cut or mixed-up copy show. Each byte is its index times 7, kept
// to 8 bits: index 36 gives 252 and index 37 gives 259 - 256 = 3. As 7 and 256 share no factor,
// the pattern repeats only after 256 bytes.
std::vector<uint8_t> Ramp(size_t size) {
  std::vector<uint8_t> data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 7);
  return data;
}

// Gives each test a newly started sound module, an empty error record and a folder for its files.
// Tests that start the module themselves in a child process use plain TEST instead.
class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitialiseCoreData();
    SetErrorHandler(&EngineErrorRecord());
    testsupport::StartModules({"sound"});
    // Cleared after the modules have started, so that the first TakeError of a test sees only what
    // the test itself caused.
    EngineErrorRecord().currentError = 0;
    ASSERT_TRUE(sound::detail::DeviceReady()) << "ALSOFT_DRIVERS=null gives a silent device";
    folder_ = platform::os::PrivateTempFolder();
    ASSERT_FALSE(folder_.empty());
  }

  // Also runs when an assertion in SetUp has failed. The module goes down first, so no sound is
  // left when its files are removed.
  void TearDown() override {
    sound::Destructor();
    for (const auto& path : files_) unlink(path.c_str());
  }

  // Writes a file for one test and notes its path for TearDown. The process id in the name keeps
  // two runs of the tests at the same time apart. The folder is joined without a separator, so it
  // has to end in one. A failed write is recorded as a test failure, but the path is still
  // returned.
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = folder_ + "sound_test_" + std::to_string(getpid()) + "_" + name;
    EXPECT_TRUE(platform::os::WriteWholeFile(path, bytes.data(), bytes.size()));
    files_.push_back(path);
    return path;
  }

  // 16-bit mono 22050 Hz of the given length.
  std::string Mono16(const std::string& name, size_t bytes) {
    // At 22050 samples of 2 bytes, one second takes 44100 bytes, which is how the tests turn
    // lengths into times: 88200 bytes play for two seconds. The samples are all zero, so only
    // position and state can be checked with them, not content.
    return Write(name, WaveBytes(1, 1, 22050, 16, std::vector<uint8_t>(bytes, 0)));
  }

  // Reading also clears, so each check covers just the commands since the one before it. Without
  // that, an earlier error would be taken for the result of a later command.
  static int32_t TakeError() {
    int32_t error = EngineErrorRecord().currentError;
    EngineErrorRecord().currentError = 0;
    return error;
  }

  // The first platform buffer of a sound, for checking what really reached the voice rather than
  // what the module's record says. It is null when the number holds no sound. The tests use the
  // result without a check, so call it only for a number that has loaded.
  static platform::audio::SoundBuffer* First(int32_t n) {
    sound::SoundData* record = sound::FindSound(n);
    return record && record->sound ? record->sound->GetBuffer(0) : nullptr;
  }

  std::string folder_;
  // Paths that TearDown unlinks. A test that makes a file by another way than Write adds the path
  // here itself.
  std::vector<std::string> files_;
};

// The output device (and the sound library's mixer thread) waits for the
// first command that needs it; the frame's update never opens it.
TEST_F(SoundTest, TheDeviceOpensAtTheFirstSoundCommand) {
  // SetUp has already asked for the device, so the module is taken down and built again to get
  // back to the state before the first command.
  sound::Destructor();
  sound::Constructor(0);
  ASSERT_NE(sound::Device(), nullptr);
  EXPECT_FALSE(sound::Device()->initialised);
  sound::Update();
  EXPECT_FALSE(sound::Device()->initialised);
  // Even a query counts as a command that needs the device. A free number is a plain 0 and no
  // error.
  EXPECT_EQ(sound::SoundExist(1), 0);
  EXPECT_TRUE(sound::Device()->initialised);
  EXPECT_EQ(EngineErrorRecord().currentError, 0);
}

TEST_F(SoundTest, LoadsPcmAndOtherEncodingsAsPlainSounds) {
  std::vector<uint8_t> floats;
  for (int i = 0; i < 100; ++i) {
    // One hundred values from 0.0 to 0.9, appended as their raw 4-byte patterns. The 400 bytes
    // become 100 samples of 2 bytes after conversion, hence the 200 bytes expected for float.wav.
    const float f = static_cast<float>(i % 10) / 10.0f;
    uint32_t bits;
    memcpy(&bits, &f, 4);
    PutU32(floats, bits);
  }
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    int32_t rate;
    uint16_t channels, bits;
    uint32_t bytes;
  } cases[] = {
      {"m8.wav", WaveBytes(1, 1, 11025, 8, Ramp(1000)), 11025, 1, 8, 1000},
      {"s8.wav", WaveBytes(1, 2, 22050, 8, Ramp(1000)), 22050, 2, 8, 1000},
      {"m16.wav", WaveBytes(1, 1, 44100, 16, Ramp(1000)), 44100, 1, 16, 1000},
      {"s16.wav", WaveBytes(1, 2, 22050, 16, Ramp(1000)), 22050, 2, 16, 1000},
      {"float.wav", WaveBytes(3, 1, 8000, 32, floats), 8000, 1, 16, 200},  // converted to 16-bit PCM
  };
  int32_t n = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sound::LoadSound(Write(c.name, c.file).c_str(), n);
    EXPECT_EQ(TakeError(), 0);
    EXPECT_EQ(sound::SoundExist(n), 1);
    EXPECT_EQ(sound::SoundIs3D(n), 0);
    // Until it is set, the speed of a sound is the sample rate of its file.
    EXPECT_EQ(sound::GetSoundSpeed(n), c.rate);
    EXPECT_EQ(sound::GetSoundVolume(n), 100);
    EXPECT_EQ(sound::GetSoundPan(n), 0);
    std::vector<uint8_t> block;
    ASSERT_TRUE(sound::MakeMemblockBytesFromSound(n, &block));
    // The block is a 28-byte header followed by the samples. The header holds seven 32-bit fields,
    // with the format at offset 0, the channels at 4 and the bits per sample at 20. Their values
    // here are below 256, so checking the lowest byte of each is enough.
    ASSERT_EQ(block.size(), sound::kMemblockSoundHeaderSize + c.bytes);
    EXPECT_EQ(block[0], 1);  // PCM
    EXPECT_EQ(block[4], c.channels);
    EXPECT_EQ(block[20], c.bits);
    if (c.bits == 8) {
      // PCM bytes reach the sound unchanged.
      EXPECT_EQ(std::vector<uint8_t>(block.begin() + 28, block.end()), Ramp(1000));
    }
    // Each case needs a number of its own, since loading onto one in use is refused with 3003.
    ++n;
  }
}

TEST_F(SoundTest, BadNumbersNamesAndFilesGiveTheirErrors) {
  std::string good = Mono16("good.wav", 2000);
  std::vector<uint8_t> stereo = WaveBytes(1, 2, 22050, 16, std::vector<uint8_t>(400, 0));
  std::vector<uint8_t> bigSize = WaveBytes(1, 1, 22050, 16, std::vector<uint8_t>(400, 0));
  // Bytes 40 to 43 hold the size of the data chunk in a wave file with the plain 44-byte header.
  bigSize[40] = bigSize[41] = bigSize[42] = bigSize[43] = 0xFF;  // data claims 4 GB
  std::vector<uint8_t> bigFmt = bigSize;
  // Sets the low three of the four size bytes at offset 16, giving 0x00FFFFFF or 16777215. The
  // copy comes from bigSize, so this file overstates both of its chunk sizes.
  bigFmt[16] = bigFmt[17] = bigFmt[18] = 0xFF;  // fmt claims 16 MB
  std::vector<uint8_t> zeroAlign = WaveBytes(1, 1, 22050, 0, std::vector<uint8_t>(400, 0));
  struct Case {
    const char* what;
    std::string name;
    bool is3D;
  } failing[] = {
      {"empty name", "", false},
      {"missing file", folder_ + "missing.wav", false},
      {"ogg", Write("tune.ogg", WaveBytes(1, 1, 22050, 16, std::vector<uint8_t>(400, 0))), false},
      {"OGG", Write("tune.OGG", WaveBytes(1, 1, 22050, 16, std::vector<uint8_t>(400, 0))), false},
      {"stereo 3D", Write("stereo.wav", stereo), true},
      {"truncated header", Write("short.wav", std::vector<uint8_t>(stereo.begin(), stereo.begin() + 24)), false},
      {"no samples", Write("empty.wav", WaveBytes(1, 1, 22050, 16, {})), false},
      {"not a wave", Write("text.wav", std::vector<uint8_t>(300, 'a')), false},
      {"huge fmt", Write("bigfmt.wav", bigFmt), false},
      {"zero bits", Write("zerobits.wav", zeroAlign), false},
  };
  // The two ogg cases hold proper wave data, so it is the ending of the name, in small or capital
  // letters, that gets them refused. The truncated file stops at byte 24, inside its fmt chunk. A
  // failed load leaves number 5 empty, so all cases can share it.
  for (const auto& c : failing) {
    SCOPED_TRACE(c.what);
    if (c.is3D)
      sound::Load3DSound(c.name.c_str(), 5);
    else
      sound::LoadSound(c.name.c_str(), 5);
    EXPECT_EQ(TakeError(), 3002);
    EXPECT_EQ(sound::SoundExist(5), 0);
  }
  // A data size past the end of the file loads what is there, never more.
  sound::LoadSound(Write("bigdata.wav", bigSize).c_str(), 6);
  // Whether such a file loads at all is left open. If it does, the block may hold no more than the
  // header and the 400 sample bytes really in the file. The TakeError below drops the error in
  // case it did not load.
  if (sound::SoundExist(6)) {
    std::vector<uint8_t> block;
    ASSERT_TRUE(sound::MakeMemblockBytesFromSound(6, &block));
    EXPECT_LE(block.size(), 28u + 400u);
  }
  TakeError();

  sound::LoadSound(good.c_str(), 1);
  ASSERT_EQ(TakeError(), 0);
  sound::LoadSound(good.c_str(), 1);
  EXPECT_EQ(TakeError(), 3003);
  // The new number comes first and the source second. Here the new number is already taken, which
  // is reported as 3003, as for a load.
  sound::CloneSound(1, 1);
  EXPECT_EQ(TakeError(), 3003);
  // Valid numbers run from 1 to 22000000, so these are the values just outside each end and a
  // negative one. SoundExist reports them too, although for a valid but empty number it only
  // answers 0.
  for (int32_t bad : {0, -1, 22000001}) {
    sound::LoadSound(good.c_str(), bad);
    EXPECT_EQ(TakeError(), 3001);
    sound::PlaySound(bad);
    EXPECT_EQ(TakeError(), 3001);
    EXPECT_EQ(sound::SoundExist(bad), 0);
    EXPECT_EQ(TakeError(), 3001);
    sound::CloneSound(bad, 1);
    EXPECT_EQ(TakeError(), 3001);
  }
  EXPECT_EQ(sound::SoundExist(22000000), 0);
  EXPECT_EQ(TakeError(), 0);  // missing: no error
  sound::CloneSound(3, 9);
  EXPECT_EQ(TakeError(), 3004);
  // Every command that reaches a sound reports a missing one.
  void (*commands[])(int32_t) = {
      [](int32_t n) { sound::DeleteSound(n); },        [](int32_t n) { sound::PlaySound(n); },
      [](int32_t n) { sound::LoopSound(n); },          [](int32_t n) { sound::StopSound(n); },
      [](int32_t n) { sound::PauseSound(n); },         [](int32_t n) { sound::ResumeSound(n); },
      [](int32_t n) { sound::SetSoundPan(n, 0); },     [](int32_t n) { sound::SetSoundSpeed(n, 1000); },
      [](int32_t n) { sound::SetSoundVolume(n, 50); }, [](int32_t n) { sound::PositionSound(n, 1, 2, 3); },
      [](int32_t n) { sound::SoundPlaying(n); },       [](int32_t n) { sound::GetSoundSpeed(n); },
      [](int32_t n) { sound::GetSoundX(n); },          [](int32_t n) { sound::SaveSound("x.wav", n); },
  };
  for (auto command : commands) {
    command(9);
    EXPECT_EQ(TakeError(), 3004);
  }
  // The text-reporting queries give 0 for a missing sound.
  EXPECT_EQ(sound::GetSoundPositionX(9), 0.0f);
  EXPECT_EQ(sound::GetSoundPositionZ(9), 0.0f);
  // The second argument is the start position in bytes. A bad one has its own number, 3000, apart
  // from the 3001 for a bad sound number.
  sound::PlaySound(1, 22000001);
  EXPECT_EQ(TakeError(), 3000);
  sound::PlaySound(1, -1);
  EXPECT_EQ(TakeError(), 3000);
}

// Tries both sides of each limit: volume 0 to 100, speed 100 to 100000, pan -10000 to 10000. The
// limits themselves are accepted, and each setting has its own error number.
TEST_F(SoundTest, VolumePanAndSpeedCheckTheirRanges) {
  sound::LoadSound(Mono16("v.wav", 2000).c_str(), 1);
  ASSERT_EQ(TakeError(), 0);
  struct Case {
    void (*set)(int32_t, int32_t);
    int32_t value;
    int32_t error;
  } cases[] = {
      {sound::SetSoundVolume, 101, 3005}, {sound::SetSoundVolume, -1, 3005}, {sound::SetSoundVolume, 0, 0},
      {sound::SetSoundVolume, 100, 0},    {sound::SetSoundSpeed, 99, 3006},  {sound::SetSoundSpeed, 100001, 3006},
      {sound::SetSoundSpeed, 100, 0},     {sound::SetSoundSpeed, 100000, 0}, {sound::SetSoundPan, 10001, 3007},
      {sound::SetSoundPan, -10001, 3007}, {sound::SetSoundPan, -10000, 0},   {sound::SetSoundPan, 10000, 0},
  };
  for (const auto& c : cases) {
    c.set(1, c.value);
    EXPECT_EQ(TakeError(), c.error) << c.value;
  }
  sound::SetSoundVolume(1, 50);
  sound::SetSoundPan(1, -2500);
  sound::SetSoundSpeed(1, 11025);
  EXPECT_EQ(sound::GetSoundVolume(1), 50);
  // The buffer's level is (volume - 100) * 96. Volume 50 gives -50 * 96 = -4800, volume 0 gives
  // -9600 and volume 33 gives -67 * 96 = -6432, while GetSoundVolume still returns the percentage.
  EXPECT_EQ(First(1)->GetVolume(), -4800);
  sound::SetSoundVolume(1, 0);
  EXPECT_EQ(First(1)->GetVolume(), -9600);
  sound::SetSoundVolume(1, 33);
  EXPECT_EQ(First(1)->GetVolume(), -6432);
  EXPECT_EQ(sound::GetSoundPan(1), -2500);
  EXPECT_EQ(sound::GetSoundSpeed(1), 11025);
}

TEST_F(SoundTest, UnavailableCommandsGiveZeroOr116) {
  for (float (*query)() :
       {sound::GetSoundUnavailableFloat1, sound::GetSoundUnavailableFloat2, sound::GetSoundUnavailableFloat3,
        sound::GetSoundUnavailableFloat4, sound::GetSoundUnavailableFloat5, sound::GetSoundUnavailableFloat6}) {
    EXPECT_EQ(query(), 0.0f);
    EXPECT_EQ(TakeError(), 0);
  }
  sound::ReportSoundCommandUnavailable();
  EXPECT_EQ(TakeError(), 116);
}

TEST_F(SoundTest, PlayLoopStopPauseAndResumeKeepTheirFlags) {
  sound::LoadSound(Mono16("long.wav", 88200).c_str(), 1);  // two seconds
  sound::LoadSound(Mono16("blip.wav", 2205).c_str(), 2);   // 50 ms
  ASSERT_EQ(TakeError(), 0);
  // Playing, looping and paused, in that order, as the module reports them. The buffer's own state
  // is checked separately, because the two differ while a sound is paused.
  auto flags = [](int32_t n) {
    return std::vector<int32_t>{sound::SoundPlaying(n), sound::SoundLooping(n), sound::SoundPaused(n)};
  };
  sound::LoopSound(1);
  EXPECT_EQ(flags(1), (std::vector<int32_t>{1, 1, 0}));
  EXPECT_TRUE(First(1)->IsPlaying());
  // The mixer moves the position on by whole periods, later on a busy
  // machine: wait until it has moved (the sound lasts two seconds).
  for (int waited = 0; waited < 1500 && First(1)->GetPosition() == 0; waited += 10) platform::os::SleepMs(10);
  sound::PauseSound(1);
  // A paused sound still counts as playing and keeps its loop flag, though its buffer stands
  // still. This is what lets ResumeSound go on as a loop.
  EXPECT_EQ(flags(1), (std::vector<int32_t>{1, 1, 1}));
  EXPECT_FALSE(First(1)->IsPlaying());
  const uint32_t kept = First(1)->GetPosition();
  EXPECT_GT(kept, 0u);
  sound::ResumeSound(1);
  EXPECT_EQ(flags(1), (std::vector<int32_t>{1, 1, 0}));
  EXPECT_TRUE(First(1)->IsPlaying());
  // Not an exact match, as the mixer may already have moved on since the resume. A restart from
  // the beginning would normally fall below the kept position.
  EXPECT_GE(First(1)->GetPosition(), kept);
  sound::StopSound(1);
  EXPECT_EQ(flags(1), (std::vector<int32_t>{0, 0, 0}));
  EXPECT_FALSE(First(1)->IsPlaying());
  EXPECT_EQ(First(1)->GetPosition(), 0u);

  sound::PlaySound(1, 40000);
  EXPECT_EQ(flags(1), (std::vector<int32_t>{1, 0, 0}));
  EXPECT_GE(First(1)->GetPosition(), 40000u);

  // A one-shot sound is no longer playing once its buffer has ended.
  sound::PlaySound(2);
  EXPECT_EQ(sound::SoundPlaying(2), 1);
  // An update straight after the start must not take the sound for a finished one.
  sound::Update();
  EXPECT_EQ(sound::SoundPlaying(2), 1);
  // The flag drops through Update, not by itself, so the loop calls it as a running program would.
  // It allows up to three seconds for a sound of 50 ms, since the mixer may lag on a busy machine.
  for (int i = 0; i < 300 && sound::SoundPlaying(2); ++i) {
    platform::os::SleepMs(10);
    sound::Update();
  }
  EXPECT_EQ(sound::SoundPlaying(2), 0);
  // Sound 1 was started at byte 40000 and has (88200 - 40000) / 44100, about 1.09 seconds, to run,
  // well beyond the length of the short one.
  EXPECT_EQ(sound::SoundPlaying(1), 1);  // the long one plays on
}

TEST_F(SoundTest, LoopWindowBringsThePlayCursorBack) {
  sound::LoadSound(Mono16("window.wav", 44100).c_str(), 1);
  ASSERT_EQ(TakeError(), 0);
  // The window covers bytes 1000 to 5000, which is 4000 bytes or about 91 ms at 44100 bytes a
  // second. The 600 ms below are thus enough for several rounds.
  sound::LoopSound(1, 1000, 5000);
  uint32_t highest = 0;
  bool passedEnd = false;
  const uint32_t start = platform::os::GetTimeMs();
  while (platform::os::GetTimeMs() - start < 600) {
    // Update is what brings the cursor back, so between two updates it may run past 5000. The
    // position before the update shows that it did, and the one after it shows the return. For
    // that reason the upper bound at the end leaves 4096 bytes of slack.
    const uint32_t before = First(1)->GetPosition();
    passedEnd = passedEnd || before > 5000;
    sound::Update();
    const uint32_t after = First(1)->GetPosition();
    EXPECT_GE(after, 1000u);
    highest = std::max(highest, after);
    platform::os::SleepMs(5);
  }
  EXPECT_TRUE(passedEnd);
  // Without the window the cursor would be near byte 26000 by now.
  EXPECT_LT(highest, 5000u + 4096u);
  EXPECT_EQ(sound::SoundLooping(1), 1);
}

TEST_F(SoundTest, ClonesPlayOnTheSourceDataAndOutliveIt) {
  sound::LoadSound(Write("c.wav", WaveBytes(1, 1, 11025, 8, Ramp(3000))).c_str(), 1);
  sound::SetSoundVolume(1, 40);
  sound::SetSoundPan(1, -1500);
  sound::SetSoundSpeed(1, 8000);
  sound::LoopSound(1);
  sound::CloneSound(2, 1);
  ASSERT_EQ(TakeError(), 0);
  EXPECT_EQ(sound::SoundExist(2), 1);
  // Cloning stops the source even though it was looping.
  EXPECT_FALSE(First(1)->IsPlaying());  // the source is stopped
  // The clone's voice takes the source's settings, as its record does.
  EXPECT_EQ(sound::GetSoundVolume(2), 40);
  EXPECT_EQ(First(2)->GetVolume(), -60 * 96);
  EXPECT_EQ(sound::GetSoundPan(2), -1500);
  EXPECT_EQ(sound::GetSoundSpeed(2), 8000);
  // Each sound has its own voice for position and volume, while the samples are shared.
  EXPECT_NE(First(1), First(2));
  EXPECT_TRUE(sound::FindSound(2)->sound->sharesSource);

  // The source is deleted first to prove that the shared samples live as long as the clone that
  // still uses them. Both playing and reading them back have to work afterwards.
  sound::DeleteSound(1);
  EXPECT_EQ(sound::SoundExist(1), 0);
  sound::PlaySound(2);
  EXPECT_TRUE(First(2)->IsPlaying());
  std::vector<uint8_t> block;
  ASSERT_TRUE(sound::MakeMemblockBytesFromSound(2, &block));
  EXPECT_EQ(std::vector<uint8_t>(block.begin() + 28, block.end()), Ramp(3000));
}

TEST_F(SoundTest, ThreeDPositionsReachTheDeviceWhenMovedFarEnough) {
  sound::Load3DSound(Write("p.wav", WaveBytes(1, 1, 22050, 8, Ramp(4000))).c_str(), 1);
  ASSERT_EQ(TakeError(), 0);
  EXPECT_EQ(sound::SoundIs3D(1), 1);
  EXPECT_EQ(sound::GetSoundPan(1), 0);
  // Positions are applied on every second update, so two calls take a change through whichever of
  // the two comes next.
  auto commit = [] {
    sound::Update();
    sound::Update();
  };
  sound::PositionSound(1, 250, 0, 0);
  EXPECT_EQ(sound::GetSoundX(1), 250.0f);
  // GetSoundX returns the position as it was set, and GetSoundPositionX the one for the device,
  // which is a hundredth of it: 250 becomes 2.5.
  EXPECT_FLOAT_EQ(sound::GetSoundPositionX(1), 2.5f);
  EXPECT_EQ(First(1)->AppliedPosition3D().x, 0.0f);  // deferred
  commit();
  EXPECT_FLOAT_EQ(First(1)->AppliedPosition3D().x, 2.5f);
  sound::PositionSound(1, 255, 0, 0);
  commit();
  EXPECT_FLOAT_EQ(First(1)->AppliedPosition3D().x, 2.5f);  // 5 units: not handed on
  EXPECT_FLOAT_EQ(sound::GetSoundX(1), 255.0f);
  // Now x is 15 units from the 250 last handed on and z has moved by 100, so the position goes
  // through as 2.65 and -1.0.
  sound::PositionSound(1, 265, 0, -100);
  commit();
  EXPECT_FLOAT_EQ(First(1)->AppliedPosition3D().x, 2.65f);
  EXPECT_FLOAT_EQ(First(1)->AppliedPosition3D().z, -1.0f);

  // A plain sound takes no position.
  sound::LoadSound(Mono16("plain.wav", 2000).c_str(), 2);
  sound::PositionSound(2, 500, 0, 0);
  EXPECT_EQ(sound::GetSoundX(2), 0.0f);

  // A 3D clone gets its own 3D voice.
  sound::CloneSound(3, 1);
  ASSERT_NE(sound::FindSound(3)->buffer3D, nullptr);
  EXPECT_NE(sound::FindSound(3)->buffer3D, sound::FindSound(1)->buffer3D);
  sound::PositionSound(3, 0, 1000, 0);
  commit();
  // Moving the clone must leave the source where it was.
  EXPECT_FLOAT_EQ(First(3)->AppliedPosition3D().y, 10.0f);
  EXPECT_FLOAT_EQ(First(1)->AppliedPosition3D().y, 0.0f);
}

TEST_F(SoundTest, ListenerSettingsAreStoredAndCommittedEverySecondUpdate) {
  sound::PositionListener(100, 200, 300);
  sound::RotateListener(0, 90, 0);
  EXPECT_FLOAT_EQ(sound::GetListenerX(), 100.0f);
  EXPECT_FLOAT_EQ(sound::GetListenerY(), 200.0f);
  EXPECT_FLOAT_EQ(sound::GetListenerZ(), 300.0f);
  EXPECT_EQ(sound::GetListenerAngleY(), 90.0f);
  EXPECT_EQ(sound::GetListenerAngleX(), 0.0f);
  sound::Update();
  // Relies on the fixture's new module, which makes this the first update since the start. The
  // listener's new place is stored at once, but reaches the device with the second update, again
  // divided by 100.
  EXPECT_NE(platform::audio::Listener::AppliedPosition().x, 1.0f);
  sound::Update();
  const auto position = platform::audio::Listener::AppliedPosition();
  EXPECT_FLOAT_EQ(position.x, 1.0f);
  EXPECT_FLOAT_EQ(position.y, 2.0f);
  EXPECT_FLOAT_EQ(position.z, 3.0f);
  platform::audio::Vector3 front, top;
  platform::audio::Listener::AppliedOrientation(&front, &top);
  // Turning 90 degrees about y faces the listener along +x.
  EXPECT_NEAR(front.x, 1.0f, 1e-5);
  EXPECT_NEAR(front.z, 0.0f, 1e-5);
  EXPECT_NEAR(top.y, 1.0f, 1e-5);

  sound::RotateListener(90, 0, 0);
  sound::Update();
  sound::Update();
  platform::audio::Listener::AppliedOrientation(&front, &top);
  // Turning 90 degrees about x makes the listener face straight down, and its top then points
  // along +z.
  EXPECT_NEAR(front.y, -1.0f, 1e-5);
  EXPECT_NEAR(top.z, 1.0f, 1e-5);
}

TEST_F(SoundTest, SoundDataAndMemoryBlocksRoundTrip) {
  // 16-bit stereo 22050 Hz, one second.
  sound::LoadSound(Write("sec.wav", WaveBytes(1, 2, 22050, 16, Ramp(88200))).c_str(), 1);
  ASSERT_EQ(TakeError(), 0);
  sound::WaveFormat format{};
  int32_t bitsPerSecond = 0, samplesPerSecond = 0, seconds = 0;
  uint8_t* data = nullptr;
  uint32_t size = 0;
  // The 1 asks for a copy of the samples. The expected values follow from the format: 22050 * 2
  // channels * 16 bits = 705600 bits a second, 22050 * 2 = 44100 samples a second counted over
  // both channels, and 88200 bytes make one second.
  sound::GetSoundData(1, 1, &format, &bitsPerSecond, &samplesPerSecond, &seconds, &data, &size);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(bitsPerSecond, 705600);
  EXPECT_EQ(samplesPerSecond, 44100);
  EXPECT_EQ(seconds, 1);
  EXPECT_EQ(size, 88200u);
  // With 0 the same function takes the copy back and sets the pointer to null. Each copy obtained
  // needs this call.
  sound::GetSoundData(1, 0, nullptr, nullptr, nullptr, nullptr, &data, nullptr);
  EXPECT_EQ(data, nullptr);
  sound::GetSoundData(7, 1, &format, &bitsPerSecond, &samplesPerSecond, &seconds, &data, &size);
  EXPECT_EQ(data, nullptr);  // missing: outputs untouched

  std::vector<uint8_t> block;
  ASSERT_TRUE(sound::MakeMemblockBytesFromSound(1, &block));
  EXPECT_EQ(block.size(), 88228u);
  EXPECT_FALSE(sound::MakeMemblockBytesFromSound(7, &block));

  // Null outputs are skipped: each call writes only the outputs it is given.
  const struct {
    const char* what;
    bool format, bits, samples, seconds, data, size;
  } partial[] = {
      {"no outputs", false, false, false, false, false, false},
      {"only the copy", false, false, false, false, true, false},
      {"all but the copy", true, true, true, true, false, true},
      {"only the size", false, false, false, false, false, true},
  };
  for (const auto& c : partial) {
    // Everything is reset before each case, so an output that was not asked for must still read as
    // zero or null afterwards.
    format = {};
    bitsPerSecond = samplesPerSecond = seconds = 0;
    data = nullptr;
    size = 0;
    sound::GetSoundData(1, 1, c.format ? &format : nullptr, c.bits ? &bitsPerSecond : nullptr,
                        c.samples ? &samplesPerSecond : nullptr, c.seconds ? &seconds : nullptr,
                        c.data ? &data : nullptr, c.size ? &size : nullptr);
    EXPECT_EQ(format.channels, c.format ? 2 : 0) << c.what;
    EXPECT_EQ(bitsPerSecond, c.bits ? 705600 : 0) << c.what;
    EXPECT_EQ(samplesPerSecond, c.samples ? 44100 : 0) << c.what;
    EXPECT_EQ(seconds, c.seconds ? 1 : 0) << c.what;
    EXPECT_EQ(data != nullptr, c.data) << c.what;
    EXPECT_EQ(size, c.size ? 88200u : 0u) << c.what;
    sound::GetSoundData(1, 0, nullptr, nullptr, nullptr, nullptr, c.data ? &data : nullptr, nullptr);
  }
  EXPECT_TRUE(sound::MakeMemblockBytesFromSound(1, nullptr)) << "a null block takes nothing";
  // With a null block the result still tells whether the sound exists.
  EXPECT_FALSE(sound::MakeMemblockBytesFromSound(7, nullptr));

  // 8-bit mono 11025 Hz, 11025 bytes: a one-second plain sound.
  std::vector<uint8_t> mono;
  // The header fields in order: format 1 for PCM, 1 channel, 11025 samples a second, 11025 bytes a
  // second, 1 byte per frame, 8 bits, and 0 extra bytes.
  for (uint32_t v : {1u, 1u, 11025u, 11025u, 1u, 8u, 0u}) PutU32(mono, v);
  const std::vector<uint8_t> samples = Ramp(11025);
  mono.insert(mono.end(), samples.begin(), samples.end());
  sound::MakeSoundFromMemblockBytes(2, mono.data(), static_cast<uint32_t>(mono.size()));
  ASSERT_EQ(TakeError(), 0);
  EXPECT_EQ(sound::SoundExist(2), 1);
  EXPECT_EQ(sound::SoundIs3D(2), 0);
  EXPECT_EQ(sound::GetSoundSpeed(2), 11025);
  EXPECT_EQ(sound::GetSoundVolume(2), 100);
  EXPECT_FALSE(platform::os::FileExists(folder_ + "tempfile.wav"));
  ASSERT_TRUE(sound::MakeMemblockBytesFromSound(2, &block));
  EXPECT_EQ(block, mono);
  // The stereo block converts back into the same sound.
  ASSERT_TRUE(sound::MakeMemblockBytesFromSound(1, &block));
  // Number 2 is in use here. Unlike LoadSound, making a sound from a block replaces the old one
  // instead of reporting 3003.
  sound::MakeSoundFromMemblockBytes(2, block.data(), static_cast<uint32_t>(block.size()));
  EXPECT_EQ(TakeError(), 0);
  EXPECT_EQ(sound::GetSoundSpeed(2), 22050);

  // Blocks whose header cannot be played leave no sound.
  auto withField = [&](size_t offset, uint32_t value) {
    std::vector<uint8_t> bad = mono;
    // Overwrites one 32-bit header field, lowest byte first, in a copy of the good block, so each
    // bad block has just one thing wrong.
    for (int i = 0; i < 4; ++i) bad[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    return bad;
  };
  // In order: a header cut short, a header without samples, a format other than PCM, no channels,
  // seven channels, a rate of zero, a rate too large, and zero bits per sample.
  const std::vector<uint8_t> badBlocks[] = {
      std::vector<uint8_t>(mono.begin(), mono.begin() + 20),
      std::vector<uint8_t>(mono.begin(), mono.begin() + 28),
      withField(0, 2),
      withField(4, 0),
      withField(4, 7),
      withField(8, 0),
      withField(8, 0xFFFFFFFFu),
      withField(20, 0),
  };
  for (const auto& bad : badBlocks) {
    SCOPED_TRACE(&bad - badBlocks);
    EXPECT_FALSE(sound::MakeSoundFromMemblockBytes(3, bad.data(), static_cast<uint32_t>(bad.size())));
    EXPECT_EQ(TakeError(), 3002);
    EXPECT_EQ(sound::SoundExist(3), 0);
  }
}

TEST_F(SoundTest, RecordingWithoutACaptureDeviceRecordsNothing) {
  // Loaded only to show below that RecordSound clears the number it is given, even if no recording
  // follows.
  sound::LoadSound(Mono16("r.wav", 2000).c_str(), 3);
  ASSERT_EQ(TakeError(), 0);
  sound::RecordSound(0);
  EXPECT_EQ(TakeError(), 3001);
  sound::RecordSound(3);  // deletes sound 3 and opens no device here
  EXPECT_EQ(TakeError(), 0);
  sound::Update();
  sound::StopRecordingSound();
  EXPECT_EQ(TakeError(), 0);
  EXPECT_EQ(sound::SoundExist(3), 0);
  EXPECT_NE(sound::RecordedSoundPath(3).find("tempfile3."), std::string::npos);

  sound::LoadSound(Mono16("r2.wav", 2000).c_str(), 4);
  sound::SaveSound((folder_ + "saved.wav").c_str(), 4);
  EXPECT_EQ(TakeError(), 3008);  // not a recording
  sound::SaveSound("x.wav", 22000001);
  EXPECT_EQ(TakeError(), 3001);
}

TEST_F(SoundTest, SavedRecordingIsACopyOfItsTemporaryFile) {
  // A recording's temporary file, as StopRecordingSound leaves it.
  const std::string temp = sound::RecordedSoundPath(8);
  const std::vector<uint8_t> bytes = WaveBytes(1, 1, 22050, 16, Ramp(1000));
  ASSERT_TRUE(platform::audio::WriteNewFile(temp, bytes.data(), bytes.size()));
  files_.push_back(temp);
  sound::LoadSound(temp.c_str(), 8);
  ASSERT_EQ(TakeError(), 0);
  // Set by hand in place of a real recording. Without it SaveSound would refuse the sound with
  // 3008.
  sound::FindSound(8)->recorded = 1;
  const std::string saved = folder_ + "sound_test_" + std::to_string(getpid()) + "_saved.wav";
  files_.push_back(saved);
  sound::SaveSound(saved.c_str(), 8);
  EXPECT_EQ(TakeError(), 0);
  EXPECT_EQ(platform::os::ReadWholeFile(saved), bytes);
  // A copy that writes nothing says so: no such folder, a folder's name, no
  // name at all.
  const std::string folderName = folder_ + "sound_test_" + std::to_string(getpid()) + "_folder.wav";
  ASSERT_EQ(mkdir(folderName.c_str(), 0700), 0);
  const std::string unwritable[] = {folder_ + "no-such-folder/saved.wav", folderName, ""};
  for (const std::string& name : unwritable) {
    sound::SaveSound(name.c_str(), 8);
    EXPECT_EQ(TakeError(), errors::kSoundFileNotSaved) << name;
  }
  sound::SaveSound(nullptr, 8);
  EXPECT_EQ(TakeError(), errors::kSoundFileNotSaved);
  // A failed save must change nothing: the missing folder was not created, and the folder whose
  // name was given is still one. It is removed here because TearDown only unlinks files.
  struct stat info {};
  EXPECT_EQ(stat((folder_ + "no-such-folder").c_str(), &info), -1);
  EXPECT_EQ(stat(folderName.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  rmdir(folderName.c_str());
  unlink(temp.c_str());  // the file is gone: no longer a recording
  sound::SaveSound(saved.c_str(), 8);
  EXPECT_EQ(TakeError(), 3008);
  // Finding the temporary file gone also clears the mark, so the sound now counts as an ordinary
  // one.
  EXPECT_EQ(sound::FindSound(8)->recorded, 0);
}

// Reads what a child process wrote into a pipe, up to its end.
std::string ReadAll(int fd) {
  std::string text;
  char chunk[256];
  // The read ends when no process holds the write end open any more. The caller must therefore
  // close its own copy of that end first, or this waits forever.
  for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(got));
  return text;
}

// Two programs of one user make sounds from bytes at the same time: every
// sound each makes holds its own samples, and none is silently missing.
TEST(SoundFromDataTest, TwoProgramsMakingSoundsAtOnceNeverMix) {
  constexpr int kRounds = 400;
  pid_t children[2] = {-1, -1};
  int pipes[2][2];
  for (int tag = 0; tag < 2; ++tag) {
    ASSERT_EQ(pipe(pipes[tag]), 0);
    // The module is started after the fork, in each child. A fork copies only the calling thread,
    // so a mixer thread started earlier would not exist in the child.
    children[tag] = fork();
    ASSERT_GE(children[tag], 0);
    if (children[tag] > 0) {
      close(pipes[tag][1]);
      continue;
    }
    close(pipes[tag][0]);
    InitialiseCoreData();
    SetErrorHandler(&EngineErrorRecord());
    testsupport::StartModules({"sound"});
    int mixed = 0, missing = 0;
    for (int i = 0; i < kRounds; ++i) {
      // 8-bit mono 11025 Hz; length and bytes differ by program and round.
      std::vector<uint8_t> block;
      for (uint32_t v : {1u, 1u, 11025u, 11025u, 1u, 8u, 0u}) PutU32(block, v);
      // Lengths run from 300 to 396. In round 0 program 0 makes 300 bytes starting with 0 and
      // program 1 makes 303 starting with 131, so samples taken from the other program cannot
      // match.
      const size_t length = 300 + static_cast<size_t>((i * 7 + tag * 3) % 97);
      for (size_t k = 0; k < length; ++k) block.push_back(static_cast<uint8_t>(tag * 131 + i * 7 + k * 13));
      EngineErrorRecord().currentError = 0;
      // Five numbers are used in turn, so from the sixth round on each sound also replaces an
      // older one.
      sound::MakeSoundFromMemblockBytes(1 + i % 5, block.data(), static_cast<uint32_t>(block.size()));
      std::vector<uint8_t> back;
      if (EngineErrorRecord().currentError != 0 || !sound::MakeMemblockBytesFromSound(1 + i % 5, &back))
        ++missing;
      else if (back != block)
        ++mixed;
    }
    // Called by hand, because _exit skips the exit handlers. Leaving that way keeps the child from
    // running the rest of the test program.
    sound::Destructor();
    const std::string report = std::to_string(mixed) + " mixed, " + std::to_string(missing) + " missing";
    (void)!write(pipes[tag][1], report.data(), report.size());
    _exit(0);
  }
  for (int tag = 0; tag < 2; ++tag) {
    EXPECT_EQ(ReadAll(pipes[tag][0]), "0 mixed, 0 missing") << "program " << tag;
    close(pipes[tag][0]);
    int status = 0;
    ASSERT_EQ(waitpid(children[tag], &status, 0), children[tag]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

// A recording's temporary file belongs to the program that recorded it.
TEST(SoundFromDataTest, RecordedFilesArePrivateToTheirProgram) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ends[0]);
    const std::string path = sound::RecordedSoundPath(3);
    (void)!write(ends[1], path.data(), path.size());
    _exit(0);
  }
  close(ends[1]);
  const std::string theirs = ReadAll(ends[0]);
  close(ends[0]);
  waitpid(child, nullptr, 0);
  const std::string ours = sound::RecordedSoundPath(3);
  EXPECT_NE(ours.find("tempfile3"), std::string::npos);
  EXPECT_NE(theirs.find("tempfile3"), std::string::npos);
  EXPECT_NE(ours, theirs);
}

// With no output device every command returns at once with its neutral
// result and records that there is none (so a program does not take the
// silence for sounds played); the frame's update records nothing. Runs in a
// fresh process so the sound library sees no usable driver.
// Exits 0 when every command reported the missing device.
void CommandsWithoutDevice() {
  setenv("ALSOFT_DRIVERS", "no-such-driver", 1);
  InitialiseCoreData();
  SetErrorHandler(&EngineErrorRecord());
  sound::Constructor(0);
  sound::SetErrorHandler(&EngineErrorRecord());
  // The device record exists but is not open. That alone proves little, as the device opens only
  // on demand, so the commands below have to try it.
  bool ok = sound::Device() && !sound::Device()->initialised;
  // PlaySound(-5) and the volume of 500 would otherwise give range errors. The missing device has
  // to be reported ahead of them.
  const std::function<void()> commands[] = {
      [] { sound::LoadSound("/no/such.wav", 1); },
      [] { sound::PlaySound(-5); },
      [] { sound::SetSoundVolume(1, 500); },
      [] { sound::PositionListener(1, 2, 3); },
      [] { sound::RecordSound(1); },
      [] { sound::StopRecordingSound(); },
      [&ok] { ok = ok && sound::SoundExist(1) == 0; },
      [&ok] { ok = ok && sound::GetListenerX() == 0.0f; },
  };
  for (const auto& command : commands) {
    EngineErrorRecord().currentError = 0;
    command();
    ok = ok && EngineErrorRecord().currentError == errors::kSoundDeviceUnavailable;
  }
  EngineErrorRecord().currentError = 0;
  sound::Update();
  ok = ok && EngineErrorRecord().currentError == 0;
  sound::Destructor();
  // The exit code is the only result that reaches the test waiting for this process.
  exit(ok ? 0 : 1);
}

TEST(SoundWithoutDeviceTest, CommandsReportTheMissingDevice) {
  // In this style the test program is started again for the child instead of just being forked, so
  // the driver setting is in place before the sound library is first used.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(CommandsWithoutDevice(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
