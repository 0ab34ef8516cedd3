// Files, folders, processes and shared memory of the platform layer on real
// temporary trees, real child processes and a second process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os/files.h"
#include "platform/os/process.h"
#include "platform/os/shared_memory.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::os;

// Gives a test a temporary folder of its own, named from the process id and the test's name so
// that two test programs running at once do not meet. Paths handed to P, Write and Read are
// relative to root_.
class TempTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("os_files_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left under the same name, say by a killed run whose process id has come round
    // again, would otherwise show up in the listings.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ec;
    // Permissions come back before the removal, because a folder its owner may not write or search
    // cannot be emptied. The root goes first so that the walk can enter it.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto& e : fs::recursive_directory_iterator(root_, ec))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }
  std::string P(const std::string& rel) const { return (root_ / rel).string(); }
  void Write(const std::string& rel, const std::string& text) const {
    fs::create_directories((root_ / rel).parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // bytes are there for the next call.
    std::ofstream(root_ / rel, std::ios::binary) << text;
  }
  std::string Read(const std::string& rel) const {
    std::ifstream in(root_ / rel, std::ios::binary);
    // A file that is missing reads as an empty string, just as an empty file does.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path root_;
};

TEST(OsPaths, BothSeparatorsAndOneDriveRule) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The drive goes and the rest starts at the root, even for "C:tmp", which has no separator and
  // still becomes "/tmp". A digit is no drive letter, so "1:x" stays whole.
  for (Case c : {Case{"a\\b/c.txt", "a/b/c.txt"}, Case{"C:", "/"}, Case{"c:\\", "/"}, Case{"C:\\tmp\\x", "/tmp/x"},
                 Case{"D:/tmp", "/tmp"}, Case{"C:tmp", "/tmp"}, Case{"1:x", "1:x"}, Case{"", ""},
                 Case{"\\\\server\\x", "//server/x"}}) {
    EXPECT_EQ(NativePath(c.in), c.out) << c.in;
  }
  EXPECT_TRUE(HasDriveLetter("z:"));
  EXPECT_FALSE(HasDriveLetter(":x"));
}

TEST_F(TempTree, NamesWrittenOnWindowsFindTheirFilesInAnyLetterCase) {
  Write("Models/Textures/Skin.bmp", "skin");
  // Textures and textures differ only in case, and each holds one of the two files. Taking the
  // first folder that matches TEXTURES would miss one of them, so this needs a file system that
  // tells case apart.
  Write("Models/textures/other.BMP", "other");
  PathCaseResolver resolver;
  // The exact name needs no folder read.
  EXPECT_EQ(resolver.Resolve(P("Models/Textures/Skin.bmp")), P("Models/Textures/Skin.bmp"));
  EXPECT_EQ(resolver.FolderReads(), 0u);
  // Each component is matched in its folder, whatever the separators.
  EXPECT_EQ(resolver.Resolve(P("models\\TEXTURES\\skin.BMP")), P("Models/Textures/Skin.bmp"));
  EXPECT_EQ(resolver.Resolve(P("MODELS/textures/OTHER.bmp")), P("Models/textures/other.BMP"));
  // A name that matches nothing is given back as the native path.
  EXPECT_EQ(resolver.Resolve(P("models/none/skin.bmp")), P("models/none/skin.bmp"));
  // Each folder was read once for all of them.
  const size_t reads = resolver.FolderReads();
  // Four folders can be needed here: the root, Models, Textures and textures.
  EXPECT_LE(reads, 4u);
  EXPECT_EQ(resolver.Resolve(P("models\\TEXTURES\\skin.BMP")), P("Models/Textures/Skin.bmp"));
  EXPECT_EQ(resolver.FolderReads(), reads) << "cached";
  // Relative names resolve from the current folder.
  const std::string here = CurrentDirectory();
  ASSERT_TRUE(ChangeDirectory(P("Models")));
  // The answer stays relative and only takes the letter case found on the disk.
  EXPECT_EQ(resolver.Resolve("TEXTURES/SKIN.BMP"), "Textures/Skin.bmp");
  // The current folder belongs to the whole process, so later tests would start in this tree if it
  // were not put back.
  ASSERT_TRUE(ChangeDirectory(here));
}

TEST_F(TempTree, CreateNewNeverOverwritesAndRenamesNeverReplace) {
  Write("old.txt", "keep");
  EXPECT_FALSE(File::Open(P("old.txt"), File::Mode::kCreateNew).IsOpen());
  EXPECT_EQ(Read("old.txt"), "keep");
  {
    File f = File::Open(P("new.txt"), File::Mode::kCreateNew);
    ASSERT_TRUE(f.IsOpen());
    EXPECT_TRUE(f.Write("abc", 3));
  }
  // The refused rename must also leave new.txt where it is, since the next rename moves it.
  EXPECT_FALSE(RenameNoReplace(P("new.txt"), P("old.txt")));
  EXPECT_EQ(Read("old.txt"), "keep");
  EXPECT_TRUE(RenameNoReplace(P("new.txt"), P("moved.txt")));
  EXPECT_EQ(Read("moved.txt"), "abc");
  EXPECT_FALSE(CopyFileNoReplace(P("moved.txt"), P("old.txt")));
  EXPECT_EQ(Read("old.txt"), "keep");
  EXPECT_TRUE(CopyFileNoReplace(P("moved.txt"), P("copy.txt")));
  EXPECT_EQ(Read("copy.txt"), "abc");
  // A folder never opens as a file.
  EXPECT_FALSE(File::Open(root_.string(), File::Mode::kRead).IsOpen());
}

TEST_F(TempTree, FileReadsReportShortReadsAndRemainingBytes) {
  Write("f.bin", "12345");
  File f = File::Open(P("f.bin"), File::Mode::kRead);
  char buffer[8] = {};
  EXPECT_EQ(f.Read(buffer, 2), 2);
  EXPECT_EQ(f.Remaining(), 3);
  EXPECT_EQ(f.Size(), 5);
  // Eight bytes are asked for and three are left of the five, so the count is 3. At the end of the
  // file the next read gives 0, not an error.
  EXPECT_EQ(f.Read(buffer, 8), 3);
  EXPECT_EQ(f.Read(buffer, 8), 0);
}

TEST_F(TempTree, InfoAndListingNeverFollowLinks) {
  Write("b.txt", "12345");
  Write("a/inner.txt", "x");
  fs::create_symlink(root_ / "a", root_ / "link");
  auto info = GetPathInfo(P("b.txt"));
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->isRegular);
  EXPECT_EQ(info->size, 5);
  EXPECT_NEAR(static_cast<double>(info->writeTime), static_cast<double>(time(nullptr)), 60.0);
  EXPECT_GT(info->creationTime, 0);
  EXPECT_TRUE(GetPathInfo(P("link"))->isSymlink);
  EXPECT_FALSE(GetPathInfo(P("link"))->isDirectory);

  auto list = ListDirectory(root_.string());
  ASSERT_TRUE(list);
  std::vector<std::string> names;
  for (auto& e : *list) names.push_back(e.name);
  // The order is part of what is checked, and the next line relies on it: index 2 is "a".
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "a", "b.txt", "link"}));
  EXPECT_TRUE((*list)[2].info.isDirectory);

  // Following the link would add "link/inner.txt", and the link itself is not listed as a file
  // either.
  EXPECT_EQ(ListTreeFiles(root_.string()), (std::vector<std::string>{"a/inner.txt", "b.txt"}));
  EXPECT_FALSE(ListDirectory(P("missing")));
}

TEST_F(TempTree, TreeDeleteStaysInsideItsTree) {
  Write("outside/precious.txt", "keep");
  Write("tree/sub/deep/f.txt", "x");
  Write("tree/g.txt", "y");
  fs::create_symlink(root_ / "outside", root_ / "tree" / "sub" / "escape");
  fs::create_symlink(root_ / "outside" / "precious.txt", root_ / "tree" / "filelink");
  EXPECT_TRUE(DeleteTree(P("tree")));
  EXPECT_FALSE(fs::exists(root_ / "tree"));
  EXPECT_EQ(Read("outside/precious.txt"), "keep");

  // A link to a folder is never entered, and is no folder to remove.
  fs::create_symlink(root_ / "outside", root_ / "dirlink");
  EXPECT_FALSE(DeleteTree(P("dirlink")));
  EXPECT_EQ(Read("outside/precious.txt"), "keep");

  // A read-only file stays, and so does its folder.
  Write("ro/sub/locked.txt", "l");
  Write("ro/free.txt", "f");
  // POSIX lets a file be unlinked by whoever may write its folder, whatever the file's own mode,
  // so the refusal expected below has to come from a check of the mode in DeleteTree.
  fs::permissions(root_ / "ro/sub/locked.txt", fs::perms::owner_read);
  EXPECT_FALSE(DeleteTree(P("ro")));
  EXPECT_TRUE(fs::exists(root_ / "ro/sub/locked.txt"));
  // One refusal does not stop the walk: the writable neighbour is gone although the call returned
  // false.
  EXPECT_FALSE(fs::exists(root_ / "ro/free.txt"));
}

TEST_F(TempTree, FoldersAndCurrentDirectory) {
  const std::string before = CurrentDirectory();
  EXPECT_TRUE(MakeDirectory(P("made")));
  EXPECT_FALSE(MakeDirectory(P("made")));
  EXPECT_TRUE(ChangeDirectory(P("made")));
  // The temporary folder's path may itself run through a link, so the comparison is with the
  // resolved path.
  EXPECT_EQ(fs::path(CurrentDirectory()), fs::canonical(root_ / "made"));
  EXPECT_FALSE(ChangeDirectory(P("nowhere")));
  EXPECT_TRUE(ChangeDirectory(before));
  EXPECT_TRUE(RemoveDirectory(P("made")));
  EXPECT_TRUE(ProgramPath().find("platform_os_files_test") != std::string::npos);
  // The text depends on the time zone, so only its length is checked: 24 characters, as in ctime's
  // layout without the newline.
  EXPECT_EQ(FormatTimeText(0).size(), 24u);
}

TEST(OsCommandLine, SplitsByWindowsQuotingRules) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  };
  // Backslashes count as escapes only in front of a quote: two and a quote give one backslash and
  // open a quoted part, one and a quote give a plain quote. A doubled quote inside quotes is a
  // literal one, and an empty pair makes an empty argument where an empty line makes none.
  const Case cases[] = {
      {"", {}},
      {"  a  b\tc ", {"a", "b", "c"}},
      {"\"a b\" c", {"a b", "c"}},
      {"a\\\\b", {"a\\\\b"}},
      {"a\\\"b", {"a\"b"}},
      {"a\\\\\"b c\"", {"a\\b c"}},
      {"\"a\"\"b\"", {"a\"b"}},
      {"x\"y z\"w", {"xy zw"}},
      {"\"\"", {""}},
      {"; rm -rf / $(x)", {";", "rm", "-rf", "/", "$(x)"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

TEST_F(TempTree, ChildProcessesAreStartedDirectlyPolledAndReaped) {
  const int32_t pid = SpawnProcess({"/bin/sleep", "0.3"}, "", false);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(ProcessRunning(pid));
  // Polls for up to two seconds, 100 times 20 ms.
  for (int i = 0; i < 100 && ProcessRunning(pid); ++i) usleep(20000);
  EXPECT_FALSE(ProcessRunning(pid));
  // Reaped: no zombie is left under that id.
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);

  // A child that exits with a code, in a working folder of its own: the
  // argument reaches it as one word, never read by a shell.
  const int32_t child = SpawnProcess({"/bin/sh", "-c", "echo \"$0\" > out.txt; exit 3", "a;b $(x)"}, P(""), true);
  ASSERT_GT(child, 0);
  for (int i = 0; i < 100 && ProcessRunning(child); ++i) usleep(20000);
  EXPECT_FALSE(ProcessRunning(child));
  // The word after the script becomes $0, so the semicolon and $(x) come out unchanged.
  EXPECT_EQ(Read("out.txt"), "a;b $(x)\n");

  // A program that cannot be started is reported to the caller as 0, not as the id of a child that
  // fails later.
  EXPECT_EQ(SpawnProcess({P("missing-program")}, "", false), 0);
  EXPECT_FALSE(ProcessRunning(0));
  EXPECT_FALSE(AskProcessToEnd(::getpid()));  // not a child of ours

  const int32_t sleeper = SpawnProcess({"/bin/sleep", "30"}, "", false);
  ASSERT_GT(sleeper, 0);
  EXPECT_TRUE(AskProcessToEnd(sleeper));
  // The child would sleep for 30 seconds and this loop waits about two, so its end comes from the
  // request.
  for (int i = 0; i < 100 && ProcessRunning(sleeper); ++i) usleep(20000);
  EXPECT_FALSE(ProcessRunning(sleeper));

  EXPECT_TRUE(IsExecutableFile("/bin/sleep"));
  Write("doc.txt", "x");
  EXPECT_FALSE(IsExecutableFile(P("doc.txt")));
}

TEST(OsSharedMemory, ASecondProcessSeesTheSameBlock) {
  const std::string name = "os test block " + std::to_string(::getpid());
  // A block left under this name would keep its old bytes and fail the check for zero below.
  RemoveSharedMemory(name);
  auto block = SharedMemory::Open(name, 1024);
  ASSERT_TRUE(block);
  unsigned char byte = 9;
  EXPECT_TRUE(block->Read(0, &byte, 1));
  EXPECT_EQ(byte, 0);
  byte = 7;
  EXPECT_TRUE(block->Write(0, &byte, 1));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto other = SharedMemory::Open(name, 1024);
    unsigned char seen = 0;
    const unsigned char answer = 42;
    // The child answers through its exit status, since a failed expectation in it would not be
    // counted in the parent. _exit also keeps it from running the test program's exit handlers.
    if (!other || !other->Read(0, &seen, 1) || seen != 7 || !other->Write(1, &answer, 1)) _exit(1);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(block->Read(1, &byte, 1));
  EXPECT_EQ(byte, 42);
  // Cut down from outside: Read and Write make it whole again, the lost
  // bytes reading as zero; a range outside the block is refused.
  const int fd = shm_open(SharedMemoryObjectName(name).c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  // Touching a mapped page beyond the end of its object raises SIGBUS, so the size has to be
  // restored before the bytes are reached.
  ASSERT_EQ(ftruncate(fd, 0), 0);
  close(fd);
  unsigned char bytes[4] = {9, 9, 9, 9};
  EXPECT_TRUE(block->Read(1020, bytes, 4));
  EXPECT_EQ(bytes[0] | bytes[1] | bytes[2] | bytes[3], 0);
  // Four bytes take in the terminating zero, so 'c' lands at 1022 and the range ends exactly at
  // 1024.
  EXPECT_TRUE(block->Write(1020, "abc", 4));
  EXPECT_TRUE(block->Read(1022, &byte, 1));
  EXPECT_EQ(byte, 'c');
  // 1021 plus 4 is 1025, one byte too far, and the whole read is refused instead of shortened.
  EXPECT_FALSE(block->Read(1021, bytes, 4));
  EXPECT_FALSE(block->Write(2000, "a", 1));
  EXPECT_TRUE(RemoveSharedMemory(name));
  // The slash inside the name is escaped, leaving only the leading one that shm_open expects.
  EXPECT_EQ(SharedMemoryObjectName("a/b"), "/vantrel.a%2Fb");
  // A name too long for an object gives an empty string; cutting it short could make two long
  // names share one block.
  EXPECT_EQ(SharedMemoryObjectName(std::string(300, 'x')), "");
  EXPECT_FALSE(SharedMemory::Open("", 1024));
}

}  // namespace
