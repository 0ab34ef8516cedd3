// The first-steps snippets of the command reference, run as a program on the
// engine runs them: one engine started for all of them, each snippet's
// result checked against what its page says it gives.
#include "docs/reference/snippets/snippets.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "engine/calls/call_layer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wave_file.h"

namespace {

class ReferenceSnippetsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::make_unique<testsupport::TempFolder>("snippets");
    // The settings snippet writes into a store of the test's own.
    setenv("ZORBO_REGISTRY_DIR", folder_->File("registry").c_str(), 1);
    ASSERT_EQ(engine::EngineStart(), 1);
  }
  static void TearDownTestSuite() {
    engine::CloseDisplayWindow();
    folder_.reset();
  }
  void SetUp() override { engine::SetRunTimeError(0); }
  // The snippets record no error where they work.
  void TearDown() override { EXPECT_EQ(engine::GetRunTimeError(), 0); }

  static std::string File(const char* name) { return folder_->File(name); }
  static std::unique_ptr<testsupport::TempFolder> folder_;
};
std::unique_ptr<testsupport::TempFolder> ReferenceSnippetsTest::folder_;

TEST_F(ReferenceSnippetsTest, PrintEndsEachLineAtTheNextOne) {
  // 100 for the cursor placed, one line below it after the float.
  EXPECT_GT(snippets::PrintFirstSteps(), 100);
}

TEST_F(ReferenceSnippetsTest, AnArrayComesBackFromItsFile) {
  EXPECT_EQ(snippets::ArraysFirstSteps(File("scores.arr").c_str()), 900);
}

TEST_F(ReferenceSnippetsTest, StringsPassedBackAreFreedAndReplaced) {
  EXPECT_EQ(snippets::StringsFirstSteps(), "VANTREL 4");
}

TEST_F(ReferenceSnippetsTest, ABitmapIsDrawnOffTheScreen) {
  EXPECT_EQ(snippets::BitmapsFirstSteps(), 128);
  EXPECT_EQ(engine::GetCurrentBitmap(), 0);
}

TEST_F(ReferenceSnippetsTest, MusicLoops) {
  const std::string tune = File("tune.wav");
  testsupport::WriteSineWave(tune, 1.0);
  EXPECT_EQ(snippets::MusicFirstSteps(tune.c_str()), 1);
  EXPECT_EQ(engine::MusicExist(1), 0);
}

TEST_F(ReferenceSnippetsTest, AVideoThatDoesNotOpenSaysWhy) {
  // No video opens on this system: the snippet gives the load's error.
  EXPECT_EQ(snippets::VideoFirstSteps(File("clip.avi").c_str()), 2002);
  engine::SetRunTimeError(0);
}

TEST_F(ReferenceSnippetsTest, AVectorTurnsByAMatrix) {
  EXPECT_NEAR(snippets::VectorsFirstSteps(), 1.0f, 1e-5f);
  EXPECT_EQ(engine::VectorExist(3), 0);
  EXPECT_EQ(engine::VectorExist(4), 0);
}

TEST_F(ReferenceSnippetsTest, AFileIsWrittenAndReadBack) {
  const std::string name = File("scores.txt");
  EXPECT_EQ(snippets::FilesFirstSteps(name.c_str()), "2026 high scores");
  // Again over the file the first run left.
  EXPECT_EQ(snippets::FilesFirstSteps(name.c_str()), "2026 high scores");
}

TEST_F(ReferenceSnippetsTest, AMemoryBlockGoesThroughAFile) {
  EXPECT_EQ(snippets::MemblocksFirstSteps(File("block.bin").c_str()), 480);
  EXPECT_EQ(engine::MemblockExist(2), 0);
}

TEST_F(ReferenceSnippetsTest, NoInputLeavesThePositionAlone) { EXPECT_EQ(snippets::InputFirstSteps(320), 320); }

TEST_F(ReferenceSnippetsTest, TheMachineHasMemory) { EXPECT_EQ(snippets::SystemFirstSteps(), 1); }

TEST_F(ReferenceSnippetsTest, AnFtpServerThatIsNotThereGivesZero) {
  // The case needs the loopback address's FTP port to be closed; a machine
  // that serves FTP there skips it.
  const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(probe, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(21);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool served = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(probe);
  if (served) GTEST_SKIP() << "an FTP server listens on 127.0.0.1:21 here";
  EXPECT_EQ(snippets::FtpFirstSteps("127.0.0.1"), 0);
  EXPECT_EQ(engine::FtpIsConnected(), 0);
}

TEST_F(ReferenceSnippetsTest, ASettingIsKept) { EXPECT_EQ(snippets::SettingsFirstSteps(), "Ada 3"); }

}  // namespace
