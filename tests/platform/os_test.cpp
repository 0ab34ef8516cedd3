#include "platform/os/os.h"

#include <gtest/gtest.h>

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
  } refused[] = {{taken, "an existing file"}, {folder.File("none/b.bin"), "a missing folder"}};
  for (const auto& c : refused) {
    EXPECT_FALSE(CreateFilesTogether({{a, "first", 5}, {c.second, "second", 6}})) << c.what;
    EXPECT_EQ(names(), std::vector<std::string>{"taken.bin"}) << c.what;
  }
  EXPECT_EQ(ReadWholeFile(taken).value_or(std::vector<uint8_t>{}), (std::vector<uint8_t>{'o', 'l', 'd'}));
  ASSERT_TRUE(CreateFilesTogether({{a, "first", 5}, {b, "second", 6}}));
  EXPECT_EQ(names(), (std::vector<std::string>{"a.bin", "b.bin", "taken.bin"}));
  EXPECT_EQ(ReadWholeFile(b).value_or(std::vector<uint8_t>{}).size(), 6u);
}

}  // namespace
