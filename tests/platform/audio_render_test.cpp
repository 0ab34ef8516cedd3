// Renders sounds through OpenAL Soft's wave-file output and measures the
// channels it wrote, and records from a private sound server. Its own
// program: the drivers are chosen once per process, before the first device
// opens.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/audio/audio_library.h"
#include "platform/os/os.h"
#include "tests/support/x_session.h"

namespace {

using namespace platform::audio;

constexpr uint32_t kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

class AudioRenderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string folder = platform::os::PrivateTempFolder();
    ASSERT_FALSE(folder.empty());
    const std::string stem = folder + "audio_render_" + std::to_string(getpid());
    output_ = stem + ".wav";
    config_ = stem + ".conf";
    // Output goes to the wave file; capture (which the wave driver lacks)
    // to the sound server the recording test starts.
    const std::string text = "[general]\ndrivers = wave,pulse\n[wave]\nfile = " + output_ + "\n";
    ASSERT_TRUE(platform::os::WriteWholeFile(config_, text.data(), text.size()));
    setenv("ALSOFT_CONF", config_.c_str(), 1);
    setenv("ALSOFT_DRIVERS", "wave,pulse", 1);

    // A private sound server with a silent output, whose monitor is the
    // default input; it must run before the sound library first starts.
    server_folder_ = stem + "_server";
    std::filesystem::create_directories(server_folder_);
    const std::string socket = server_folder_ + "/native";
    server_ = new testsupport::ChildProcess();
    ASSERT_TRUE(server_->Start(
        {"/usr/bin/pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes", "--log-level=error",
         "-L", "module-null-sink", "-L", "module-native-protocol-unix socket=" + socket + " auth-anonymous=1"},
        {"HOME=" + server_folder_, "XDG_RUNTIME_DIR=" + server_folder_}));
    for (int i = 0; i < 200 && access(socket.c_str(), F_OK) != 0; ++i) usleep(50000);
    ASSERT_EQ(access(socket.c_str(), F_OK), 0) << "the sound server did not start";
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
  }
  static void TearDownTestSuite() {
    unlink(output_.c_str());
    unlink(config_.c_str());
    if (server_) {
      server_->Kill();
      server_->WaitForExit(5000);
      delete server_;
      server_ = nullptr;
    }
    std::filesystem::remove_all(server_folder_);
  }

  // Plays the samples looping for a while, then measures the RMS level of
  // each output channel over the steady part (the first frames ramp in).
  static void Render(const WaveFormat& format, const std::vector<uint8_t>& samples, int32_t volume, int32_t pan,
                     double* left, double* right) {
    *left = *right = -1;
    {
      Device device;
      ASSERT_TRUE(device.Open(2, static_cast<int>(kRate), 16)) << "OpenAL Soft's wave output";
      auto buffer = SoundBuffer::Create(format, samples.data(), samples.size(), false);
      ASSERT_TRUE(buffer);
      buffer->SetVolume(volume);
      buffer->SetPan(pan);
      buffer->Play(true);
      usleep(400000);
      buffer.reset();
    }
    SF_INFO info{};
    SNDFILE* file = sf_open(output_.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(info.channels, 2);
    std::vector<float> frames(static_cast<size_t>(info.frames) * 2);
    const sf_count_t got = sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    // The device writes silence until the voice starts and after it ends,
    // and the first frames ramp in: the level is the loudest of the blocks
    // of twenty whole periods of the tone.
    const auto block = static_cast<sf_count_t>(std::lround(20.0 * info.samplerate / 441.0));
    ASSERT_GT(got, 4 * block) << "too little was rendered";
    double levels[2] = {0, 0};
    for (sf_count_t start = 0; start + block <= got; start += block / 4) {
      for (int c = 0; c < 2; ++c) {
        double sum = 0;
        for (sf_count_t f = start; f < start + block; ++f) {
          sum += std::pow(frames[static_cast<size_t>(f) * 2 + static_cast<size_t>(c)], 2);
        }
        levels[c] = std::max(levels[c], std::sqrt(sum / static_cast<double>(block)));
      }
    }
    *left = levels[0];
    *right = levels[1];
  }
  static std::string output_, config_, server_folder_;
  static testsupport::ChildProcess* server_;
};

std::string AudioRenderTest::output_, AudioRenderTest::config_, AudioRenderTest::server_folder_;
testsupport::ChildProcess* AudioRenderTest::server_ = nullptr;

// One second of a 441 Hz sine per channel at the given peak levels (of full
// scale); a whole number of periods, so the loop joins without a click.
std::vector<uint8_t> Sine(uint16_t bits, const std::vector<double>& peaks) {
  std::vector<uint8_t> out;
  for (uint32_t i = 0; i < kRate; ++i) {
    const double s = std::sin(2 * kPi * 441.0 * i / kRate);
    for (double peak : peaks) {
      if (bits == 8) {
        out.push_back(static_cast<uint8_t>(std::lround(128 + 127 * peak * s)));
      } else {
        const auto v = static_cast<uint16_t>(static_cast<int16_t>(std::lround(32767 * peak * s)));
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
      }
    }
  }
  return out;
}

double Db(double level, double reference) { return 20.0 * std::log10(level / reference); }

// Pan and volume in hundredths of a decibel: a negative pan attenuates the
// right channel by its size, a positive one the left; volume both. Mono and
// stereo sounds follow the same law.
TEST_F(AudioRenderTest, PanAttenuatesOneChannelByItsHundredthsOfADecibel) {
  constexpr double kSilent = -1000;
  struct Case {
    uint16_t channels, bits;
    int32_t volume, pan;
    double leftDb, rightDb;
  } cases[] = {
      {1, 16, 0, 0, 0, 0},
      {1, 16, 0, -1000, 0, -10},
      {1, 16, 0, 2500, -25, 0},
      {1, 16, 0, -10000, 0, kSilent},
      {2, 16, 0, 0, 0, 0},
      {2, 16, 0, 1000, -10, 0},
      {2, 16, -2000, -600, -20, -26},
      {1, 8, 0, 1000, -10, 0},
      {2, 16, -10000, 0, kSilent, kSilent},
  };
  const double peakLeft = 0.25, peakRight = 0.125;  // stereo: unequal, to catch swapped channels
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channel(s), " << c.bits << " bits, volume " << c.volume
                                    << ", pan " << c.pan);
    const std::vector<double> peaks =
        c.channels == 1 ? std::vector<double>{peakLeft} : std::vector<double>{peakLeft, peakRight};
    double left = 0, right = 0;
    Render(PcmFormat(c.channels, kRate, c.bits), Sine(c.bits, peaks), c.volume, c.pan, &left, &right);
    // A sine's RMS level is its peak over the square root of two.
    const double refLeft = peakLeft / std::sqrt(2.0);
    const double refRight = (c.channels == 1 ? peakLeft : peakRight) / std::sqrt(2.0);
    const double tolerance = c.bits == 8 ? 0.2 : 0.05;
    if (c.leftDb == kSilent) {
      EXPECT_LT(left, 1e-4);
    } else {
      EXPECT_NEAR(Db(left, refLeft), c.leftDb, tolerance);
    }
    if (c.rightDb == kSilent) {
      EXPECT_LT(right, 1e-4);
    } else {
      EXPECT_NEAR(Db(right, refRight), c.rightDb, tolerance);
    }
  }
}

// A recording longer than a second keeps everything though nothing drains
// the device while it runs.
TEST_F(AudioRenderTest, RecordingLongerThanASecondKeepsEverything) {
  constexpr uint32_t kFrequency = 22050;
  Capture capture;
  ASSERT_TRUE(capture.Open(kFrequency, 3000)) << "the private sound server's input";
  capture.Start();
  usleep(4000000);  // no Poll while it records
  capture.Stop();
  const double seconds = static_cast<double>(capture.Samples().size()) / (2.0 * kFrequency);
  EXPECT_GT(seconds, 1.5);
  EXPECT_LE(seconds, 3.0) << "no more than the requested length";
  capture.Close();
}

}  // namespace
