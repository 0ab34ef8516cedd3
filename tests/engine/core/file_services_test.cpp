/*
 * Tests for the engine's file helpers: the byte-shifting cipher, whole-file writes, media path
 * lookup, string allocation and the editor calls. The cipher key and the temp folder path live in
 * the shared core data, so the fixture resets that data and points the path at a new folder for
 * each test. Deciphering for a load swaps the caller's path for that of a private copy, and
 * enciphering afterwards swaps it back and deletes the copy.
 */
#include "engine/core/file_services.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/startup.h"
#include "platform/os/os.h"

namespace {

using namespace engine;
namespace fs = std::filesystem;

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> data(size);
  // Bytes run 250, 31, 68 and so on modulo 256. As 37 is odd, any 256 bytes in a row hold every
  // value, including those that wrap when shifted.
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 37 + 250);
  return data;
}

std::vector<uint8_t> Contents(const std::string& path) {
  // A file that cannot be read comes back as empty, the same as a file of no bytes.
  return platform::os::ReadWholeFile(path).value_or(std::vector<uint8_t>{});
}

class FileServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitialiseCoreData();
    // Process id and test name keep test processes running side by side out of each other's
    // folders.
    folder_ = fs::temp_directory_path() / ("vantrel-files-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // The engine's path ends in a slash, as file names are joined straight on to it.
    std::string path = folder_.string() + "/";
    strcpy(Core().tempFolder, path.c_str());
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string File(const std::string& name) { return (folder_ / name).string(); }
  fs::path folder_;
};

TEST_F(FileServicesTest, CipherRoundTripsFilesOfEverySize) {
  Core().cipherKey = 0x1234 + 63;  // low six bits: 0x33 + ... any key works
  for (size_t size : {0u, 1u, 1023u, 1024u, 10240u}) {
    std::string path = File("data" + std::to_string(size));
    auto original = Pattern(size);
    ASSERT_TRUE(WriteWholeFile(path.c_str(), original.data(), static_cast<uint32_t>(size)));
    CipherFile(path.c_str(), 1);
    auto enciphered = Contents(path);
    ASSERT_EQ(enciphered.size(), size);
    // An empty file has no byte to shift, so it cannot differ from the original.
    if (size > 0) {
      EXPECT_NE(enciphered, original) << size;
    }
    CipherFile(path.c_str(), 0);
    EXPECT_EQ(Contents(path), original) << size;
  }
}

TEST_F(FileServicesTest, ScrambleShiftsEveryStepthByteByTheLowSixBitsWrapping) {
  // Only the low six bits count: 74 is 64 + 10, so the shift is 10, and 250 + 10 = 260 wraps to 4.
  // The 3-byte buffer has every byte shifted, the 10240-byte one only each tenth, starting with
  // the first.
  CEncryptor encryptor(64 + 10);  // shift 10
  std::vector<uint8_t> small = {250, 0, 100};
  encryptor.Scramble(small.data(), 3, 1);
  EXPECT_EQ(small, (std::vector<uint8_t>{4, 10, 110}));
  std::vector<uint8_t> big(10240, 0);
  encryptor.Scramble(big.data(), 10240, 1);
  for (size_t i = 0; i < big.size(); ++i) ASSERT_EQ(big[i], i % 10 == 0 ? 10 : 0) << i;
  CEncryptor off(0);
  std::vector<uint8_t> untouched = {1, 2};
  off.Scramble(untouched.data(), 2, 1);
  EXPECT_EQ(untouched, (std::vector<uint8_t>{1, 2}));
}

// No key is set here; the test relies on InitialiseCoreData leaving it at 0. The path must then
// stay the same too, as no copy is made.
TEST_F(FileServicesTest, KeyZeroTouchesNothing) {
  std::string path = File("plain");
  auto original = Pattern(100);
  WriteWholeFile(path.c_str(), original.data(), 100);
  CipherFile(path.c_str(), 1);
  char name[512];
  strcpy(name, path.c_str());
  DecipherTempFile(name, sizeof name);
  EXPECT_EQ(std::string(name), path);
  EXPECT_EQ(Contents(path), original);
}

TEST_F(FileServicesTest, DecipherReadsAPrivateCopyAndNeverChangesTheFile) {
  Core().cipherKey = 5;
  std::string path = File("picture.png");
  auto original = Pattern(3000);
  WriteWholeFile(path.c_str(), original.data(), 3000);
  CipherFile(path.c_str(), 1);
  const auto enciphered = Contents(path);

  // The buffer is both input and output and needs room for the longer path of a copy, hence its
  // size goes along.
  char name[512];
  strcpy(name, path.c_str());
  DecipherTempFile(name, sizeof name);
  std::string copy = name;
  ASSERT_NE(copy, path);
  EXPECT_EQ(Contents(copy), original);
  struct stat st {};
  ASSERT_EQ(stat(copy.c_str(), &st), 0);
  // No permission bit for group or others may be set on the deciphered copy.
  EXPECT_EQ(st.st_mode & 077, 0u);
  EXPECT_EQ(Contents(path), enciphered);  // a load failing here leaves the file as it was

  // Must get the same buffer that DecipherTempFile filled, since the copy's path in it leads back
  // to the original.
  EncipherTempFile(name, sizeof name);
  EXPECT_EQ(std::string(name), path);
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(Contents(path), enciphered);

  // Files outside the temporary folder are not deciphered.
  char outside[] = "/etc/hostname";
  DecipherTempFile(outside, sizeof outside);
  EXPECT_STREQ(outside, "/etc/hostname");
}

TEST_F(FileServicesTest, FailedWriteKeepsTheOldFile) {
  std::string path = File("settings");
  const std::string old = "old contents";
  ASSERT_TRUE(WriteWholeFile(path.c_str(), old.data(), static_cast<uint32_t>(old.size())));
  // The file size limit holds for a whole process, so it is set in a child and the test run itself
  // stays unlimited.
  pid_t child = fork();
  if (child == 0) {
    // Without this the signal would kill the child at the limit; ignored, the write fails with an
    // error that WriteWholeFile has to report.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{16, 16};  // the new file cannot grow past 16 bytes
    setrlimit(RLIMIT_FSIZE, &limit);
    std::vector<uint8_t> big(4096, 'x');
    // Exit code 0 means the write reported failure, as it should. _exit ends the child without
    // running the exit handlers inherited from the test program.
    _exit(WriteWholeFile(path.c_str(), big.data(), 4096) ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was reported as success";
  auto kept = Contents(path);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), old);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator{}), 1) << "temporary file left";
}

TEST_F(FileServicesTest, MediaPathResolvesUnderTheTempFolderOnlyWhenItFits) {
  fs::create_directories(folder_ / "media");
  std::string media = File("media/a.png");
  WriteWholeFile(media.c_str(), "x", 1);

  char name[512] = "a.png";
  ResolveMediaPath(name, sizeof name);
  EXPECT_EQ(std::string(name), media);

  // The name fits in 8 bytes but the full path does not, so the name must stay whole rather than
  // be cut.
  char small[8] = "a.png";
  ResolveMediaPath(small, sizeof small);
  EXPECT_STREQ(small, "a.png");

  char missing[512] = "b.png";
  ResolveMediaPath(missing, sizeof missing);
  EXPECT_STREQ(missing, "b.png");
  ResolveMediaPath(nullptr, 0);
}

TEST_F(FileServicesTest, MediaPathWithoutTempFolderLooksBesideTheProgram) {
  Core().tempFolder[0] = '\0';
  std::string beside = platform::os::ProgramFolder() + "media";
  // True only if the folder was created here, so a media folder that already stood beside the
  // program is not removed at the end.
  bool made = fs::create_directories(beside);
  std::string file = beside + "/vantrel-test-beside.png";
  WriteWholeFile(file.c_str(), "x", 1);
  char name[1024] = "vantrel-test-beside.png";
  ResolveMediaPath(name, sizeof name);
  EXPECT_EQ(std::string(name), file);
  fs::remove(file);
  if (made) fs::remove(beside);
}

TEST_F(FileServicesTest, StringAllocatorAllocatesAndFrees) {
  char* slot = nullptr;
  // Size 0 frees what the slot holds; any other size allocates, and the last byte is expected to
  // be zero.
  AllocateEngineString(&slot, 0);  // nothing to free
  EXPECT_EQ(slot, nullptr);
  AllocateEngineString(&slot, 16);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot[15], 0);
  AllocateEngineString(&slot, 0);
}

TEST_F(FileServicesTest, EditorBridgeIsInertAndBounded) {
  std::string huge(5000, 'e');
  int32_t cell = 0;
  SetEscapeStateCell(&cell);
  EditorPrint(huge.c_str());
  EXPECT_EQ(cell, 1);
  // The cell is a local variable, so the engine must let go of its address before the test
  // returns.
  SetEscapeStateCell(nullptr);
  EXPECT_EQ(SendEditorMessage(31, huge.data(), 5000), 0);
}

}  // namespace
