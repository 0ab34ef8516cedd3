#include "platform/os/os.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <string>

#include "platform/os/files.h"
#include "platform/os/files_internal.h"
#include "tests/support/file_steps.h"
#include "tests/support/small_disk.h"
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

// ---- Replacing a file's contents ---------------------------------------------------

std::string Text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Put(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary) << bytes;
  chmod(path.c_str(), mode);
}

// The names in the folder, sorted ("." files too: a writer's temporary file
// starts with one).
std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) found.push_back(entry.path().filename());
  std::sort(found.begin(), found.end());
  return found;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// What a replacement gets under each kind of name: a plain file keeps its
// mode, a link has its target written, and a read-only file (for root too),
// a folder, a FIFO and a link that leads nowhere are left as they are. No
// case leaves a file of the writer's behind.
TEST(OsReplace, EachKindOfNameGetsWhatTheRuleSays) {
  testsupport::TempFolder folder("replace");
  const std::string target = folder.File("target.bin");
  const struct Case {
    const char* name;
    void (*make)(const testsupport::TempFolder& folder, const std::string& path);
    bool replaced;
    const char* read;  // what the name reads afterwards (null: not a file)
  } cases[] = {
      {"plain.bin", [](const auto&, const std::string& path) { Put(path, "old", 0640); }, true, "new"},
      {"absent.bin", [](const auto&, const std::string&) {}, true, "new"},
      {"link.bin",
       [](const auto& f, const std::string& path) {
         Put(f.File("target.bin"), "old", 0600);
         std::filesystem::create_symlink("target.bin", path);
       },
       true, "new"},
      {"readonly.bin", [](const auto&, const std::string& path) { Put(path, "old", 0444); }, false, "old"},
      {"link-to-readonly.bin",
       [](const auto& f, const std::string& path) {
         Put(f.File("target.bin"), "old", 0444);
         std::filesystem::create_symlink("target.bin", path);
       },
       false, "old"},
      {"folder.bin", [](const auto&, const std::string& path) { std::filesystem::create_directory(path); }, false,
       nullptr},
      {"fifo.bin", [](const auto&, const std::string& path) { mkfifo(path.c_str(), 0600); }, false, nullptr},
      {"dangling.bin", [](const auto&, const std::string& path) { std::filesystem::create_symlink("nowhere", path); },
       false, nullptr},
  };
  alarm(120);  // ends the test program should a FIFO's open wait
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.File(c.name);
    c.make(folder, path);
    const std::vector<std::string> before = Names(folder.path());
    const mode_t mode = ModeOf(path);
    const bool link = std::filesystem::is_symlink(path);
    EXPECT_EQ(WriteWholeFile(path, "new", 3), c.replaced);
    std::vector<std::string> after = Names(folder.path());
    if (!std::count(before.begin(), before.end(), c.name)) after.erase(std::find(after.begin(), after.end(), c.name));
    EXPECT_EQ(after, before) << "a file of the writer's was left";
    if (c.read != nullptr) {
      EXPECT_EQ(Text(path), c.read);
    }
    EXPECT_EQ(std::filesystem::is_symlink(path), link);
    if (mode != 0 && !link) {
      EXPECT_EQ(ModeOf(path), mode);
    }
    if (c.read == nullptr) {
      EXPECT_FALSE(std::filesystem::exists(folder.File("nowhere")));
    }
    std::filesystem::remove(path);
    std::filesystem::remove(target);
  }
  alarm(0);
}

// Bytes given in steps reach the file only at the commit; a replacement
// left unfinished leaves the old file and no other.
TEST(OsReplace, AReplacementInStepsLandsWholeOrNotAtAll) {
  testsupport::TempFolder folder("steps");
  const std::string path = folder.File("file.bin");
  Put(path, "old");
  {
    FileReplacement replacement(path);
    ASSERT_TRUE(replacement.IsOpen());
    EXPECT_TRUE(replacement.Write("ne", 2));
    EXPECT_TRUE(replacement.Write("w", 1));
    EXPECT_EQ(Text(path), "old");
  }
  EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"file.bin"});
  EXPECT_EQ(Text(path), "old");
  FileReplacement replacement(path);
  ASSERT_TRUE(replacement.Write("new", 3));
  ASSERT_TRUE(replacement.Commit());
  EXPECT_EQ(Text(path), "new");
  EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"file.bin"});
}

// A disk that fills half way through the new contents: every writer fails,
// leaves the old file whole and no file of its own.
TEST(OsReplace, AFullDiskLeavesTheOldFileWhole) {
  testsupport::SmallDisk disk(1 << 20);
  if (!disk.ok()) GTEST_SKIP() << disk.why();
  const std::string old(5000, 'o'), fresh(96 * 1024, 'n');
  const struct {
    const char* what;
    bool (*write)(const std::string& path, const std::string& bytes);
  } writers[] = {
      {"WriteWholeFile", [](const std::string& path,
                            const std::string& bytes) { return WriteWholeFile(path, bytes.data(), bytes.size()); }},
      {"FileReplacement in steps",
       [](const std::string& path, const std::string& bytes) {
         FileReplacement replacement(path);
         for (size_t at = 0; at < bytes.size(); at += 4096) replacement.Write(bytes.data() + at, 4096);
         return replacement.Commit();
       }},
      {"CreateFilesTogether",
       [](const std::string& path, const std::string& bytes) {
         return CreateFilesTogether({{path + ".new", bytes.data(), bytes.size()}});
       }},
  };
  const std::string path = disk.File("file.bin");
  for (const auto& w : writers) {
    SCOPED_TRACE(w.what);
    disk.Free();
    Put(path, old);
    ASSERT_TRUE(disk.FillLeaving(fresh.size() / 2));
    errno = 0;
    EXPECT_FALSE(w.write(path, fresh));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(Text(path), old);
    EXPECT_EQ(Names(disk.path()), (std::vector<std::string>{".filler", "file.bin"}));
  }
}

// ---- Reading a whole file ------------------------------------------------------------

// A file larger than its format allows (a sparse one of 2 TiB takes no disk)
// is refused before anything is allocated for it.
TEST(OsRead, AWholeFileReadIsBoundedBeforeAnythingIsAllocated) {
  testsupport::TempFolder folder("bounded");
  const std::string huge = folder.File("huge.bin");
  Put(huge, "start");
  std::error_code sized;
  std::filesystem::resize_file(huge, uint64_t{2} << 40, sized);
  if (sized) GTEST_SKIP() << "no sparse file of 2 TiB here: " << sized.message();
  errno = 0;
  EXPECT_FALSE(ReadWholeFile(huge));
  EXPECT_EQ(errno, EFBIG);

  const std::string small = folder.File("small.bin");
  Put(small, std::string(100, 's'));
  EXPECT_EQ(ReadWholeFile(small, 100).value_or(std::vector<uint8_t>{}).size(), 100u);
  EXPECT_FALSE(ReadWholeFile(small, 99));
}

// ---- The private temporary folder ------------------------------------------------------

class PrivateTempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
      const char* value = getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    // A shared folder, as /tmp is, that only this test uses.
    chmod(base_.path().c_str(), 01777);
    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", base_.path().c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  std::string Taken() const { return base_.File("zrbdata-" + std::to_string(geteuid())); }

  // The folder is private and ours, and files are made in it.
  static void ExpectUsable(const std::string& folder, const std::string& taken) {
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder, taken + "/");
    struct stat st {};
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const std::string file = CreatePrivateTempFile("probe", "abc", 3);
    EXPECT_EQ(file.rfind(folder, 0), 0u);
    std::remove(file.c_str());
    EXPECT_EQ(PrivateTempFolder(), folder) << "the folder is kept for the process";
  }

  testsupport::TempFolder base_{"private-base"};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Our own folder under the name, but open to others: not used, and not
// made private after the fact (others may hold it open already).
TEST_F(PrivateTempFolderTest, AFolderOpenToOthersIsNotTaken) {
  ASSERT_EQ(mkdir(Taken().c_str(), 0700), 0);
  chmod(Taken().c_str(), 0777);
  ExpectUsable(PrivateTempFolder(), Taken());
  EXPECT_EQ(ModeOf(Taken()) & 0777, 0777u);
}

TEST_F(PrivateTempFolderTest, TheNameTakenByAnotherUserGetsAFolderOfItsOwn) {
  std::string why;
  if (!testsupport::OtherUserAvailable(&why)) GTEST_SKIP() << why;
  std::string taken = Taken();
  const int made = testsupport::RunAsOtherUser(
      testsupport::kOtherUser,
      [](void* path) { return mkdir(static_cast<std::string*>(path)->c_str(), 0777) == 0 ? 0 : 1; }, &taken);
  ASSERT_EQ(made, 0);
  ExpectUsable(PrivateTempFolder(), taken);
}

// ---- Writers killed, raced and misled -------------------------------------------------

std::string Bytes(const std::string& path) {
  const auto bytes = ReadWholeFile(path);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("(none)");
}

// The side files in the folder (names starting with a dot).
std::vector<std::string> SideFiles(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().front() == '.') found.push_back(entry.path().filename().string());
  std::sort(found.begin(), found.end());
  return found;
}

using testsupport::KilledAt;

TEST(OsReplace, WritersKilledBeforeTheirRenameLeaveAtMostOneSideFile) {
  testsupport::TempFolder folder("killed");
  const std::string big(1 << 20, 'n');
  const struct {
    const char* what;
    std::string path;
    bool createOnly;
    void (*write)(const std::string& path, const std::string& bytes);
  } writers[] = {
      {"a replacement", folder.File("image.bmp"), false,
       [](const std::string& path, const std::string& bytes) { WriteWholeFile(path, bytes.data(), bytes.size()); }},
      {"a copy to a new name", folder.File("copy.bin"), true,
       [](const std::string& path, const std::string&) { CopyFileNoReplace(path + ".source", path); }},
  };
  for (const auto& w : writers) {
    SCOPED_TRACE(w.what);
    ASSERT_TRUE(WriteWholeFile(w.path + ".source", big.data(), big.size()));
    if (!w.createOnly) {
      ASSERT_TRUE(WriteWholeFile(w.path, "old", 3));
    }
    // Ten saves killed with their new file whole on the disk, not renamed:
    // each next save takes away what the one before it left.
    for (int kill = 0; kill < 10; ++kill) {
      ASSERT_TRUE(KilledAt("flushed", 0, [&] { w.write(w.path, big); }));
      EXPECT_EQ(Bytes(w.path), w.createOnly ? "(none)" : "old");
      EXPECT_EQ(SideFiles(folder.path()).size(), 1u) << ::testing::PrintToString(SideFiles(folder.path()));
    }
    w.write(w.path, big);
    EXPECT_EQ(Bytes(w.path).size(), big.size());
    EXPECT_TRUE(SideFiles(folder.path()).empty()) << ::testing::PrintToString(SideFiles(folder.path()));
    std::filesystem::remove(w.path);
    std::filesystem::remove(w.path + ".source");
  }
  // The side file of a live writer is its own: another writer of the same
  // file leaves it, and the live one still puts its contents in place.
  const std::string path = folder.File("live.bin");
  FileReplacement live(path);
  ASSERT_TRUE(live.IsOpen());
  ASSERT_TRUE(live.Write("live", 4));
  ASSERT_TRUE(WriteWholeFile(path, "other", 5));
  EXPECT_EQ(SideFiles(folder.path()).size(), 1u);
  ASSERT_TRUE(live.Commit());
  EXPECT_EQ(Bytes(path), "live");
  EXPECT_TRUE(SideFiles(folder.path()).empty());
}

TEST(OsReplace, OfTwoProgramsSavingOneNewNameOneWinsAndTheOtherIsRefused) {
  testsupport::TempFolder folder("race");
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    const std::string path = folder.File("object" + std::to_string(round) + ".zmx");
    // Both have found the name free and written their file beside it
    // before either renames.
    const auto results = testsupport::RaceTwoPrograms([&](int i) {
      ReplaceOptions options;
      options.newNameOnly = true;
      const std::string mine = "program " + std::to_string(i);
      if (WriteWholeFile(path, mine.data(), mine.size(), options)) return 0;
      return errno == EEXIST ? 1 : 2;
    });
    ASSERT_EQ(std::min(results[0], results[1]), 0);
    ASSERT_EQ(std::max(results[0], results[1]), 1) << "both saved: one replaced the other";
    EXPECT_EQ(Bytes(path), "program " + std::to_string(results[0] == 0 ? 0 : 1));
    EXPECT_TRUE(SideFiles(folder.path()).empty());
  }
}

TEST(OsFiles, ASaveOfSeveralFilesKilledPartWayIsFinishedOrUndone) {
  const struct {
    const char* step;
    size_t index;
    bool finished;  // the new files are in place after the next load; else the old ones stay
  } kills[] = {{"written", 0, false}, {"set", 0, true}, {"placed", 0, true}, {"placed", 1, true}};
  for (const bool byLoad : {true, false}) {
    for (const bool createOnly : {true, false}) {
      for (const auto& k : kills) {
        SCOPED_TRACE(std::string(byLoad ? "load, " : "save, ") + (createOnly ? "create " : "replace ") + k.step + " " +
                     std::to_string(k.index));
        testsupport::TempFolder folder("set");
        const std::string a = folder.File("level.zmx"), b = folder.File("level.zwl");
        if (!createOnly) {
          ASSERT_TRUE(WriteWholeFile(a, "old a", 5));
          ASSERT_TRUE(WriteWholeFile(b, "old b", 5));
        }
        const std::vector<NewFile> files = {{a, "new a", 5}, {b, "new b", 5}};
        ASSERT_TRUE(
            KilledAt(k.step, k.index, [&] { createOnly ? CreateFilesTogether(files) : ReplaceFilesTogether(files); }));
        // What the next load of the set finds, or the next save that fails
        // before it writes anything: all of the save, or none.
        if (byLoad) {
          EXPECT_TRUE(FinishFilesTogether(a));
        } else if (!createOnly) {
          EXPECT_FALSE(ReplaceFilesTogether({{a, "next a", 6}, {folder.File("none/b"), "x", 1}}));
        }
        if (byLoad || !createOnly) {
          EXPECT_EQ(Bytes(a), k.finished ? "new a" : (createOnly ? "(none)" : "old a"));
          EXPECT_EQ(Bytes(b), k.finished ? "new b" : (createOnly ? "(none)" : "old b"));
        }
        // The next save is never refused for what the kill left: it finds
        // the names free, or taken by the files the killed save made.
        bool taken = false;
        const std::vector<NewFile> next = {{a, "next a", 6}, {b, "next b", 6}};
        const bool saved = createOnly ? CreateFilesTogether(next, &taken) : ReplaceFilesTogether(next);
        EXPECT_EQ(saved, !(createOnly && k.finished));
        EXPECT_EQ(taken, createOnly && k.finished);
        EXPECT_EQ(Bytes(a), saved ? "next a" : "new a");
        EXPECT_EQ(Bytes(b), saved ? "next b" : "new b");
        EXPECT_TRUE(SideFiles(folder.path()).empty()) << ::testing::PrintToString(SideFiles(folder.path()));
      }
    }
  }
}

size_t g_folderSyncs = 0;
void CountFolderSyncs(const char* step, size_t) {
  if (std::string_view(step) == "synced") ++g_folderSyncs;
}

TEST(OsFiles, ASaveOfSeveralFilesSyncsEachOfItsFoldersOnce) {
  testsupport::TempFolder folder("syncs");
  ASSERT_TRUE(std::filesystem::create_directory(folder.path() / "sub"));
  std::vector<NewFile> files;
  for (int n = 0; n < 8; ++n) files.push_back({folder.File(std::to_string(n) + ".dds"), "page", 4});
  files.push_back({folder.File("sub/last.dds"), "last", 4});
  // The set file's folder once before the renames, then each folder once.
  SetFileStepHook(CountFolderSyncs);
  g_folderSyncs = 0;
  EXPECT_TRUE(ReplaceFilesTogether(files));
  EXPECT_EQ(g_folderSyncs, 3u);
  SetFileStepHook(nullptr);
  // A save killed once its set file is made: its finisher syncs each folder
  // once too.
  ASSERT_TRUE(KilledAt("set", 0, [&] { ReplaceFilesTogether(files); }));
  SetFileStepHook(CountFolderSyncs);
  g_folderSyncs = 0;
  EXPECT_TRUE(FinishFilesTogether(files.front().path));
  EXPECT_EQ(g_folderSyncs, 2u);
  SetFileStepHook(nullptr);
  EXPECT_TRUE(SideFiles(folder.path()).empty()) << ::testing::PrintToString(SideFiles(folder.path()));
}

// A program (a child of this one) that runs body and stops at the steps of
// its writer that are named, each until the test lets it go on.
struct HeldProgram {
  pid_t pid = -1;
  int atStep = -1, goOn = -1;  // the test's ends of the two pipes

  HeldProgram(std::vector<std::string> steps, const std::function<int()>& body) {
    int at[2], go[2];
    if (pipe(at) != 0 || pipe(go) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(at[0]);
      close(go[1]);
      g_heldSteps = std::move(steps);
      g_atStep = at[1];
      g_goOn = go[0];
      SetFileStepHook(StopAtStep);
      _exit(body());
    }
    close(at[1]);
    close(go[0]);
    atStep = at[0];
    goOn = go[1];
  }
  ~HeldProgram() {
    close(atStep);
    close(goOn);  // a program still held ends its wait
    Exit(std::numeric_limits<int>::max());
  }
  // True once the program is at its next step.
  bool CameToItsStep() const {
    char byte = 0;
    return read(atStep, &byte, 1) == 1;
  }
  void GoOn() const { (void)!write(goOn, "g", 1); }
  // What body returned, once the program has ended within the time; -1
  // for one that has not.
  int Exit(int waitMs) {
    for (int waited = 0; pid > 0; waited += 10) {
      int status = 0;
      const pid_t ended = waitpid(pid, &status, waitMs == std::numeric_limits<int>::max() ? 0 : WNOHANG);
      if (ended == pid) {
        pid = -1;
        exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      } else if (ended != 0 || waited >= waitMs) {
        break;
      } else {
        SleepMs(10);
      }
    }
    return pid > 0 ? -1 : exitStatus;
  }

 private:
  int exitStatus = -1;
  static inline std::vector<std::string> g_heldSteps;
  static inline int g_atStep = -1, g_goOn = -1;
  static void StopAtStep(const char* step, size_t index) {
    const std::string at = std::string(step) + " " + std::to_string(index);
    if (g_heldSteps.empty() || g_heldSteps.front() != at) return;
    g_heldSteps.erase(g_heldSteps.begin());
    char byte = 1;
    (void)!write(g_atStep, &byte, 1);
    (void)!read(g_goOn, &byte, 1);
  }
};

TEST(OsFiles, OfTwoSavesOfOneSetAtOnceTheFilesAreAllOfOneSave) {
  testsupport::TempFolder folder("sets");
  const std::string a = folder.File("level.zmx"), b = folder.File("level.zwl");
  ASSERT_TRUE(WriteWholeFile(a, "old a", 5));
  ASSERT_TRUE(WriteWholeFile(b, "old b", 5));
  const auto save = [&](char who) {
    const std::string mine = std::string(1, who);
    return [=] { return ReplaceFilesTogether({{a, (mine + " a").data(), 3}, {b, (mine + " b").data(), 3}}) ? 0 : 1; };
  };
  // The first puts its first file in place and is held there while the
  // second starts: the second waits for the set's lock before it sweeps or
  // writes anything.
  HeldProgram first({"placed 0"}, save('1'));
  ASSERT_TRUE(first.CameToItsStep());
  const std::vector<std::string> firstsFiles = SideFiles(folder.path());
  HeldProgram second({"waiting 0"}, save('2'));
  ASSERT_TRUE(second.CameToItsStep()) << "the second save did not wait for the first";
  second.GoOn();
  // A second that did not wait would be done within this time.
  const int secondAlone = second.Exit(1000);
  EXPECT_EQ(SideFiles(folder.path()), firstsFiles) << "the second save swept or wrote while the first held the set";
  first.GoOn();
  EXPECT_EQ(first.Exit(std::numeric_limits<int>::max()), 0);
  EXPECT_EQ(secondAlone, -1) << "the second save did not wait for the first";
  EXPECT_EQ(second.Exit(std::numeric_limits<int>::max()), 0);
  // The second came last: its set is the one in place, whole.
  EXPECT_EQ(Bytes(a), "2 a");
  EXPECT_EQ(Bytes(b), "2 b");
  EXPECT_TRUE(SideFiles(folder.path()).empty()) << ::testing::PrintToString(SideFiles(folder.path()));

  // A save of the set that holds its set file and does not end fails the
  // next save, which puts nothing in place; once it has gone, what it left
  // is no hindrance.
  const std::string setFile = folder.File(".level.zmx.set");
  ASSERT_TRUE(WriteWholeFile(setFile, "held", 4));
  const int held = open(setFile.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  EXPECT_FALSE(ReplaceFilesTogether({{a, "3 a", 3}, {b, "3 b", 3}}));
  EXPECT_EQ(errno, EBUSY);
  EXPECT_EQ(Bytes(a), "2 a");
  EXPECT_EQ(Bytes(b), "2 b");
  EXPECT_EQ(SideFiles(folder.path()), std::vector<std::string>{".level.zmx.set"});
  close(held);
  EXPECT_TRUE(ReplaceFilesTogether({{a, "4 a", 3}, {b, "4 b", 3}}));
  EXPECT_EQ(Bytes(a), "4 a");
  EXPECT_EQ(Bytes(b), "4 b");
  EXPECT_TRUE(SideFiles(folder.path()).empty()) << ::testing::PrintToString(SideFiles(folder.path()));

  // A load of the set that comes while a save of it puts its files in place
  // waits for it; once it has ended, none is half done.
  HeldProgram saving({"placed 0"}, save('5'));
  ASSERT_TRUE(saving.CameToItsStep());
  HeldProgram loading({"waiting 0"}, [&] { return FinishFilesTogether(a) ? 0 : 1; });
  ASSERT_TRUE(loading.CameToItsStep());
  loading.GoOn();
  saving.GoOn();
  EXPECT_EQ(saving.Exit(std::numeric_limits<int>::max()), 0);
  EXPECT_EQ(loading.Exit(std::numeric_limits<int>::max()), 0) << "the load was told a save is half done";
  EXPECT_EQ(Bytes(a), "5 a");
  EXPECT_EQ(Bytes(b), "5 b");
  EXPECT_TRUE(SideFiles(folder.path()).empty()) << ::testing::PrintToString(SideFiles(folder.path()));

  // A save killed once its set file was made, a load finishing it (held
  // after its first file), and a save of the set that fails (its third file
  // is read-only): the failed save leaves the files of the killed one
  // alone, so the load puts all of them in place.
  ASSERT_TRUE(KilledAt("set", 0, [&] { ReplaceFilesTogether({{a, "6 a", 3}, {b, "6 b", 3}}); }));
  const std::string readOnly = folder.File("level.txt");
  ASSERT_TRUE(WriteWholeFile(readOnly, "read-only", 9));
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  HeldProgram finishing({"finished 0"}, [&] { return FinishFilesTogether(a) ? 0 : 1; });
  ASSERT_TRUE(finishing.CameToItsStep());
  HeldProgram failing({"waiting 0"}, [&] {
    return ReplaceFilesTogether({{a, "7 a", 3}, {b, "7 b", 3}, {readOnly, "7", 1}}) ? 0 : 1;
  });
  const bool waited = failing.CameToItsStep();
  EXPECT_TRUE(waited) << "the save did not wait for the load";
  if (waited) failing.GoOn();
  finishing.GoOn();
  EXPECT_EQ(finishing.Exit(std::numeric_limits<int>::max()), 0);
  EXPECT_EQ(failing.Exit(std::numeric_limits<int>::max()), 1);
  EXPECT_EQ(Bytes(a), "6 a");
  EXPECT_EQ(Bytes(b), "6 b");
  EXPECT_EQ(SideFiles(folder.path()), std::vector<std::string>{}) << ::testing::PrintToString(SideFiles(folder.path()));
}

// ---- Saves of one set under two savers, a loader and any kill ---------------------------

// Who saved the file: the first word of what it holds ("old" for the files
// the test made, "(none)" when there is no file).
std::string Saver(const std::string& path) {
  const std::string bytes = Bytes(path);
  return bytes.substr(0, bytes.find(' '));
}

// Two saves of a set of three files and a load of it at once, each killed at
// a step of its writers drawn at random (or not killed), then the next load
// or save of the set: the set is then wholly one save's or the old one, and
// no side file or set file is left. The loader reads the set under its lock
// and says whether what it read was of one save.
TEST(OsFiles, TwoSaversAndALoaderKilledAtRandomLeaveTheSetWhollyOneSaves) {
  const unsigned seed = 20261218;
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  for (int round = 0; round < 32; ++round) {
    const bool createOnly = round % 2 == 0;
    const bool nextIsLoad = round % 4 < 2;
    testsupport::TempFolder folder("set-kills");
    const std::vector<std::string> paths = {folder.File("level.zmx"), folder.File("level.zwl"),
                                            folder.File("level.txt")};
    for (const std::string& path : paths) {
      if (!createOnly) {
        ASSERT_TRUE(WriteWholeFile(path, "old x", 5));
      }
    }
    const auto save = [&](const std::string& who) {
      return [&paths, who, createOnly] {
        std::vector<std::string> texts;
        std::vector<NewFile> files;
        for (const std::string& path : paths) texts.push_back(who + " " + path);
        for (size_t i = 0; i < paths.size(); ++i) files.push_back({paths[i], texts[i].data(), texts[i].size()});
        return (createOnly ? CreateFilesTogether(files) : ReplaceFilesTogether(files)) ? 0 : 1;
      };
    };
    const auto load = [&paths] {
      const FileSetLock lock(paths[0]);
      std::set<std::string> savers;
      for (const std::string& path : paths) savers.insert(Saver(path));
      return lock.whole() && savers.size() == 1 ? 0 : 1;
    };
    // A save takes about sixteen steps, a load two.
    const int kills[3] = {testsupport::DrawKillStep(random, 16), testsupport::DrawKillStep(random, 16),
                          testsupport::DrawKillStep(random, 2)};
    SCOPED_TRACE("round " + std::to_string(round) + (createOnly ? ", create" : ", replace") + ", kills at " +
                 std::to_string(kills[0]) + " " + std::to_string(kills[1]) + " " + std::to_string(kills[2]));
    const pid_t a = testsupport::StartKilledAtStep(kills[0], save("A"));
    const pid_t b = testsupport::StartKilledAtStep(kills[1], save("B"));
    const pid_t l = testsupport::StartKilledAtStep(kills[2], load);
    testsupport::WaitForChild(a);
    testsupport::WaitForChild(b);
    EXPECT_NE(testsupport::WaitForChild(l), 1) << "the loader read a set of several saves";
    if (nextIsLoad) {
      EXPECT_EQ(load(), 0);
    } else {
      // A new save: refused only for a name taken by a whole set.
      const int next = save("C")();
      EXPECT_EQ(next == 0, Saver(paths[0]) == "C");
      EXPECT_TRUE(next == 0 || (createOnly && Saver(paths[0]) != "(none)"));
    }
    std::set<std::string> savers;
    for (const std::string& path : paths) savers.insert(Saver(path));
    EXPECT_EQ(savers.size(), 1u) << ::testing::PrintToString(savers);
    EXPECT_TRUE(SideFiles(folder.path()).empty()) << ::testing::PrintToString(SideFiles(folder.path()));
  }
}

// A save killed once its first file is in place leaves the second's side
// file listed in its set file: a writer of that second file alone sweeps
// its stale side files, and a save of the set that started while the
// killed one held it waits for it; neither takes the listed side file, so
// the next holder of the set's lock puts the killed save's pair in place.
TEST(OsFiles, NoSweepTakesASideFileThatAKilledSaveOfASetLists) {
  for (const bool byWaitingSave : {false, true}) {
    SCOPED_TRACE(byWaitingSave ? "a save that waited for the killed one" : "a writer of the second file");
    testsupport::TempFolder folder("sweep-race");
    const std::string a = folder.File("level.zmx"), b = folder.File("level.zwl");
    const auto save = [&](const char* who) {
      return [=] {
        const std::string x = std::string(who) + " a", y = std::string(who) + " b";
        bool taken = false;
        return CreateFilesTogether({{a, x.data(), x.size()}, {b, y.data(), y.size()}}, &taken) ? 0 : (taken ? 1 : 2);
      };
    };
    if (byWaitingSave) {
      HeldProgram first({"placed 0"}, save("A"));
      ASSERT_TRUE(first.CameToItsStep());
      HeldProgram second({"waiting 0"}, save("B"));
      ASSERT_TRUE(second.CameToItsStep());
      kill(first.pid, SIGKILL);
      EXPECT_EQ(first.Exit(std::numeric_limits<int>::max()), -1);
      second.GoOn();
      EXPECT_EQ(second.Exit(std::numeric_limits<int>::max()), 1) << "the waiting save was not told the name is taken";
    } else {
      ASSERT_TRUE(KilledAt("placed", 0, [&] { save("A")(); }));
      {
        FileReplacement started(b);  // sweeps the stale side files of b, then gives up
        ASSERT_TRUE(started.IsOpen());
      }
      EXPECT_EQ(save("B")(), 1);
    }
    EXPECT_EQ(Bytes(a), "A a");
    EXPECT_EQ(Bytes(b), "A b") << "the killed save's second file was swept away";
    EXPECT_TRUE(SideFiles(folder.path()).empty()) << ::testing::PrintToString(SideFiles(folder.path()));
  }
}

// A set whose list is longer than a mebibyte (files deep in a folder whose
// path takes thousands of characters), killed half way through its renames:
// the next load reads the whole list and puts every file in place.
TEST(OsFiles, ASetWhoseListPassesAMebibyteIsFinishedWhole) {
  testsupport::TempFolder folder("long-list");
  std::string deep = folder.path().string();
  while (deep.size() < 3500) {
    deep += "/" + std::string(200, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  }
  constexpr size_t kFiles = 360;
  std::vector<NewFile> files;
  std::vector<std::string> paths;
  for (size_t n = 0; n < kFiles; ++n) paths.push_back(deep + "/" + std::to_string(n) + ".dds");
  for (const std::string& path : paths) {
    Put(path, "old");
    files.push_back({path, "new", 3});
  }
  ASSERT_TRUE(KilledAt("placed", kFiles / 2 - 1, [&] { ReplaceFilesTogether(files); }));
  struct stat set {};
  ASSERT_EQ(stat((deep + "/.0.dds.set").c_str(), &set), 0);
  EXPECT_GT(set.st_size, 1 << 20);
  EXPECT_TRUE(FinishFilesTogether(paths.front()));
  size_t fresh = 0;
  for (const std::string& path : paths) fresh += Bytes(path) == "new";
  EXPECT_EQ(fresh, kFiles);
  EXPECT_TRUE(SideFiles(deep).empty()) << SideFiles(deep).size() << " left";
}

size_t g_listings = 0;
void CountListings(const char* step, size_t) {
  if (std::string_view(step) == "listed") ++g_listings;
}

// A save lists each folder it writes in once to sweep it, however many
// files it writes there.
TEST(OsFiles, ASaveListsEachOfItsFoldersOnceHoweverManyFilesItWrites) {
  testsupport::TempFolder folder("listings");
  ASSERT_TRUE(std::filesystem::create_directory(folder.path() / "sub"));
  for (int n = 0; n < 100; ++n) Put(folder.File("other" + std::to_string(n)), "x");
  const auto pages = [&](int count, bool withSub) {
    std::vector<NewFile> files;
    for (int n = 0; n < count; ++n) files.push_back({folder.File(std::to_string(n) + ".dds"), "page", 4});
    if (withSub) files.push_back({folder.File("sub/last.dds"), "last", 4});
    return files;
  };
  const struct {
    const char* what;
    std::function<bool()> save;
    size_t listings;
  } saves[] = {
      {"one file", [&] { return WriteWholeFile(folder.File("one.bin"), "one", 3); }, 1},
      {"forty files together", [&] { return ReplaceFilesTogether(pages(40, false)); }, 1},
      {"forty files in a folder and one in another", [&] { return ReplaceFilesTogether(pages(40, true)); }, 2},
      {"forty new files together", [&] { return CreateFilesTogether(pages(40, false)); }, 1},
  };
  for (const auto& save : saves) {
    SCOPED_TRACE(save.what);
    if (std::string_view(save.what).starts_with("forty new"))
      for (int n = 0; n < 40; ++n) std::filesystem::remove(folder.File(std::to_string(n) + ".dds"));
    SetFileStepHook(CountListings);
    g_listings = 0;
    EXPECT_TRUE(save.save());
    SetFileStepHook(nullptr);
    EXPECT_EQ(g_listings, save.listings);
  }
}

// In a folder anyone may write to, another user swaps its own file at the
// name with its link to this user's private file (renameat2 with
// RENAME_EXCHANGE) as fast as it can while this user writes the name again
// and again: no write reaches the private file.
TEST(OsReplace, ALinkSwappedWithAFileInALoopNeverRedirectsAWrite) {
  std::string why;
  if (!testsupport::OtherUserAvailable(&why)) GTEST_SKIP() << why;
  testsupport::TempFolder folder("swapped");
  const std::string secret = testsupport::MakeSecretFile(folder.path(), "private.bin");
  ASSERT_FALSE(secret.empty());
  const std::string shared = folder.File("shared");
  ASSERT_TRUE(testsupport::MakeSharedFolder(shared, testsupport::kSharedFolders[0].mode));
  struct Swap {
    std::string name, spare, secret;
    int stop;
  } swap{shared + "/save.bin", shared + "/spare", secret, -1};
  int stop[2];
  ASSERT_EQ(pipe(stop), 0);
  swap.stop = stop[0];
  const pid_t swapper = fork();
  if (swapper == 0) {
    close(stop[1]);
    _exit(testsupport::RunAsOtherUser(
        testsupport::kOtherUser,
        [](void* context) {
          const auto* s = static_cast<Swap*>(context);
          const int fd = open(s->name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
          if (fd < 0 || write(fd, "theirs", 6) != 6 || close(fd) != 0) return 1;
          if (symlink(s->secret.c_str(), s->spare.c_str()) != 0) return 1;
          // Until the test closes its end of the pipe (or a minute has gone).
          pollfd told{s->stop, POLLIN, 0};
          for (uint32_t start = GetTimeMs(); GetTimeMs() - start < 60000;) {
            for (int i = 0; i < 64; ++i)
              renameat2(AT_FDCWD, s->name.c_str(), AT_FDCWD, s->spare.c_str(), RENAME_EXCHANGE);
            if (poll(&told, 1, 0) != 0) return 0;
          }
          return 0;
        },
        &swap));
  }
  close(stop[0]);
  for (uint32_t start = GetTimeMs(); !std::filesystem::is_symlink(swap.spare) &&
                                     !std::filesystem::is_symlink(swap.name) && GetTimeMs() - start < 10000;)
    SleepMs(1);
  int opened = 0, refused = 0;
  for (int n = 0; n < 4000 && !HasFailure(); ++n) {
    File file = File::Open(swap.name, File::Mode::kWriteInPlace);
    if (file.IsOpen()) {
      ++opened;
      file.WriteAt(0, "mine", 4);
    } else {
      ++refused;
    }
    file.Close();
    EXPECT_EQ(Bytes(secret), "secret") << "write " << n << " went into the private file";
  }
  close(stop[1]);
  int status = 0;
  EXPECT_EQ(waitpid(swapper, &status, 0), swapper);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The swaps met the writes both ways: at the file and at the link.
  EXPECT_GT(opened, 0);
  EXPECT_GT(refused, 0);
}

TEST(OsReplace, ALinkAnotherUserPlantedInASharedFolderIsNotFollowed) {
  std::string why;
  if (!testsupport::OtherUserAvailable(&why)) GTEST_SKIP() << why;
  testsupport::TempFolder folder("planted");
  const std::string secret = testsupport::MakeSecretFile(folder.path(), "private.bin");
  ASSERT_FALSE(secret.empty());
  const struct {
    const char* what;
    mode_t mode;
    uid_t owner;
    bool followed;
  } folders[] = {{testsupport::kSharedFolders[0].what, testsupport::kSharedFolders[0].mode, geteuid(), false},
                 {testsupport::kSharedFolders[1].what, testsupport::kSharedFolders[1].mode, geteuid(), false},
                 {"the other user's own folder", 0755, testsupport::kOtherUser, true}};
  const struct {
    const char* what;
    bool (*write)(const std::string& path);
  } writers[] = {
      {"a replacement", [](const std::string& path) { return WriteWholeFile(path, "theirs", 6); }},
      {"a write in place",
       [](const std::string& path) {
         File file = File::Open(path, File::Mode::kWriteInPlace);
         return file.IsOpen() && file.WriteAt(0, "theirs", 6);
       }},
  };
  int n = 0;
  for (const auto& f : folders) {
    const std::string shared = folder.File("shared" + std::to_string(n++));
    ASSERT_TRUE(testsupport::MakeSharedFolder(shared, f.mode, f.owner));
    for (const auto& w : writers) {
      SCOPED_TRACE(std::string(f.what) + ", " + w.what);
      const std::string link = shared + "/save.bin";
      ASSERT_TRUE(testsupport::PlantLinkAsOtherUser(link, secret));
      EXPECT_EQ(w.write(link), f.followed);
      EXPECT_EQ(Bytes(secret), f.followed ? "theirs" : "secret");
      EXPECT_TRUE(std::filesystem::is_symlink(link));
      ASSERT_TRUE(WriteWholeFile(secret, "secret", 6));
      // The user's own link is followed wherever it is.
      std::filesystem::remove(link);
      std::filesystem::create_symlink(secret, link);
      EXPECT_TRUE(w.write(link));
      EXPECT_EQ(Bytes(secret), "theirs");
      ASSERT_TRUE(WriteWholeFile(secret, "secret", 6));
      std::filesystem::remove(link);
    }
  }
}

TEST(OsFiles, ACopyIsNoMoreOpenThanItsSource) {
  testsupport::TempFolder folder("copy-mode");
  const mode_t saved = umask(022);
  const struct {
    mode_t source, copy;
  } modes[] = {{0600, 0600}, {0640, 0640}, {0644, 0644}, {0700, 0700}, {0755, 0755}, {0666, 0644}, {04755, 0755}};
  int n = 0;
  for (const auto& m : modes) {
    SCOPED_TRACE(m.source);
    const std::string source = folder.File("source" + std::to_string(n)),
                      copy = folder.File("copy" + std::to_string(n));
    ++n;
    ASSERT_TRUE(WriteWholeFile(source, "bytes", 5));
    ASSERT_EQ(chmod(source.c_str(), m.source), 0);
    ASSERT_TRUE(CopyFileNoReplace(source, copy));
    struct stat st {};
    ASSERT_EQ(stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, m.copy);
    EXPECT_EQ(Bytes(copy), "bytes");
  }
  umask(saved);
}

}  // namespace
