#include "platform/os/os.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "tests/support/temp_folder.h"

namespace {

using namespace platform::os;

TEST(OsRandom, FollowsTheLinearCongruentialSequence) {
  // Seed 1 before any seeding; these are the generator's first draws.
  SeedRandom(1);
  EXPECT_EQ(Random(), 41);
  EXPECT_EQ(Random(), 18467);
  EXPECT_EQ(Random(), 6334);
  SeedRandom(12345);
  uint32_t state = 12345;
  for (int i = 0; i < 1000; ++i) {
    state = state * 214013u + 2531011u;
    int expected = static_cast<int>((state >> 16) & 0x7FFF);
    ASSERT_EQ(Random(), expected);
    ASSERT_LE(expected, kRandomMax);
  }
}

TEST(OsTime, TimerAdvancesWithSleep) {
  uint32_t start = GetTimeMs();
  SleepMs(20);
  uint32_t elapsed = GetTimeMs() - start;  // unsigned difference survives the wrap
  EXPECT_GE(elapsed, 20u);
}

TEST(OsConversions, TruncationIsDefinedForEveryInput) {
  struct Case {
    double in;
    int32_t out;
  };
  for (Case c :
       {Case{-2.7, -2}, Case{2.7, 2}, Case{1e20, INT32_MAX}, Case{-1e20, INT32_MIN},
        Case{std::numeric_limits<double>::quiet_NaN(), 0}, Case{std::numeric_limits<double>::infinity(), INT32_MAX}})
    EXPECT_EQ(TruncateToInt32(c.in), c.out) << c.in;
  EXPECT_EQ(TruncateToInt64(1e30), INT64_MAX);
  EXPECT_EQ(FormatInt64(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(FormatUInt64(UINT64_MAX), "18446744073709551615");
}

TEST(OsFiles, PrivateTempFolderIsOursAndClosed) {
  std::string folder = PrivateTempFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  std::string path = CreatePrivateTempFile("probe", "abc", 3);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.rfind(folder, 0), 0u);
  auto data = ReadWholeFile(path);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->size(), 3u);
  std::remove(path.c_str());
  EXPECT_FALSE(ReadWholeFile(path));
}

TEST(OsFiles, FilesCreatedTogetherAreAllMadeOrNone) {
  testsupport::TempFolder folder("together");
  const std::string a = folder.File("a.bin"), b = folder.File("b.bin"), taken = folder.File("taken.bin");
  ASSERT_TRUE(WriteWholeFile(taken, "old", 3));
  const auto names = [&] {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
      found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  };
  // A name that exists, or one in a folder that does not: nothing is made
  // and the file there keeps what it held.
  const struct {
    std::string second;
    const char* what;
    bool taken;
  } refused[] = {{taken, "an existing file", true},
                 {folder.File("folder.bin"), "a folder", true},
                 {folder.File("dangling.bin"), "a link that leads nowhere", true},
                 {folder.File("none/b.bin"), "a missing folder", false}};
  std::filesystem::create_directory(folder.File("folder.bin"));
  std::filesystem::create_symlink(folder.File("nowhere"), folder.File("dangling.bin"));
  const std::vector<std::string> before = {"dangling.bin", "folder.bin", "taken.bin"};
  for (const auto& c : refused) {
    bool nameTaken = !c.taken;
    EXPECT_FALSE(CreateFilesTogether({{a, "first", 5}, {c.second, "second", 6}}, &nameTaken)) << c.what;
    EXPECT_EQ(nameTaken, c.taken) << c.what;
    EXPECT_EQ(names(), before) << c.what;
  }
  EXPECT_TRUE(std::filesystem::is_symlink(folder.File("dangling.bin")));
  std::filesystem::remove(folder.File("dangling.bin"));
  std::filesystem::remove(folder.File("folder.bin"));
  EXPECT_EQ(ReadWholeFile(taken).value_or(std::vector<uint8_t>{}), (std::vector<uint8_t>{'o', 'l', 'd'}));
  ASSERT_TRUE(CreateFilesTogether({{a, "first", 5}, {b, "second", 6}}));
  EXPECT_EQ(names(), (std::vector<std::string>{"a.bin", "b.bin", "taken.bin"}));
  EXPECT_EQ(ReadWholeFile(b).value_or(std::vector<uint8_t>{}).size(), 6u);
}

TEST(OsFiles, WholeFilesOfNamesAsLongAsTheFileSystemTakesAreWritten) {
  testsupport::TempFolder folder("long");
  const std::string name = std::string(251, 'n') + ".bin";  // 255 bytes
  const std::string path = folder.File(name);
  ASSERT_TRUE(WriteWholeFile(path, "first", 5));
  ASSERT_TRUE(WriteWholeFile(path, "second", 6));  // over the first
  const std::string other = folder.File(std::string(251, 'm') + ".zwl");
  ASSERT_TRUE(CreateFilesTogether({{folder.File(std::string(250, 'o') + ".zmx"), "a", 1}, {other, "b", 1}}));
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    found.push_back(entry.path().filename().string());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{std::string(251, 'm') + ".zwl", name, std::string(250, 'o') + ".zmx"}));
  EXPECT_EQ(ReadWholeFile(path).value_or(std::vector<uint8_t>{}).size(), 6u);
  // A FIFO is no whole file: refused without waiting for a writer.
  ASSERT_EQ(mkfifo(folder.File("fifo").c_str(), 0600), 0);
  alarm(120);  // ends the test program should the read wait
  EXPECT_FALSE(ReadWholeFile(folder.File("fifo")));
  alarm(0);
}

}  // namespace
