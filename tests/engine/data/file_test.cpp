// The file module on real temporary trees and real child processes: files,
// folders, the search, programs, numbered handles, file and directory
// blocks, memory-block transfers and shared blocks.
#include "engine/data/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/core_data.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/file_services.h"
#include "engine/core/startup.h"
#include "engine/data/file_blocks.h"
#include "engine/data/file_internal.h"
#include "engine/data/file_module.h"
#include "engine/scene/memblock.h"
#include "engine/scene/memblock_module.h"
#include "engine/system/system.h"
#include "platform/os/shared_memory.h"
#include "tests/support/module_start.h"
#include "tests/support/small_disk.h"

namespace {

namespace fs = std::filesystem;
using namespace engine;
using namespace engine::file;

std::vector<std::string> g_printed;
void CapturePrint(const char* text) { g_printed.emplace_back(text); }

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("file_test_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    start_ = fs::current_path();
    fs::current_path(root_);
    CoreData& core = Core();
    core.print = CapturePrint;
    engine::SetErrorHandler(&EngineErrorRecord());
    // Through the start chain's steps: the file module reaches the blocks
    // through the entries the module list fills.
    testsupport::StartModules({"file", "memblocks"});
    TakeError();
    g_printed.clear();
  }
  void TearDown() override {
    file::Destructor();
    memblock::Destructor();
    fs::current_path(start_);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  static int32_t TakeError() {
    const int32_t e = EngineErrorRecord().currentError;
    EngineErrorRecord().currentError = 0;
    return e;
  }
  void Write(const std::string& rel, const std::string& text) const {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary) << text;
  }
  std::string Read(const std::string& rel) const {
    std::ifstream in(root_ / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A result string, freed.
  static std::string Take(char* text) {
    std::string out = text != nullptr ? text : "<null>";
    AllocateEngineString(&text, 0);
    return out;
  }
  fs::path root_;
  fs::path start_;
};

// The engine's file sizes are 32-bit: a file of 2 GiB or more (sparse, so it
// costs no disk) is refused with 8211 and 0, never given as the low 32 bits
// of its size; the largest size that fits is given whole.
TEST_F(FileTest, FileSizesPastWhatFitsAreRefused) {
  constexpr uintmax_t kGiB = uintmax_t{1} << 30;
  const struct {
    const char* name;
    uintmax_t bytes;
    int32_t size, error;
  } cases[] = {
      {"largest.bin", 2 * kGiB - 1, INT32_MAX, 0},
      {"two.bin", 2 * kGiB, 0, errors::kFileReadFailed},
      {"three.bin", 3 * kGiB, 0, errors::kFileReadFailed},
      {"five.bin", 5 * kGiB, 0, errors::kFileReadFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.name, "");
    fs::resize_file(root_ / c.name, c.bytes);
    EXPECT_EQ(FileSize(c.name), c.size);
    EXPECT_EQ(TakeError(), c.error);
    fs::remove(root_ / c.name);
  }
}

TEST_F(FileTest, FilesAreMadeCopiedRenamedAndPatchedWithoutReplacingAnything) {
  EXPECT_EQ(MakeFile("a.txt"), 1);
  EXPECT_EQ(FileExist("a.txt"), 1);
  EXPECT_EQ(FileSize("a.txt"), 0);
  Write("b.txt", std::string("xy") + static_cast<char>(200));
  EXPECT_EQ(FileSize("b.txt"), 3);
  EXPECT_EQ(PathExist("."), 1);
  EXPECT_EQ(FileExist("."), 0);  // a folder is no file
  EXPECT_EQ(FileExist(nullptr), 0);

  CopyFile("b.txt", "a.txt");  // the destination exists: unchanged
  EXPECT_EQ(Read("a.txt"), "");
  fs::create_directory(root_ / "dir");
  CopyFile("b.txt", "dir\\..\\c.txt");  // both separators
  EXPECT_EQ(Read("c.txt"), Read("b.txt"));
  CopyFile("missing.txt", "d.txt");
  EXPECT_FALSE(fs::exists(root_ / "d.txt"));

  RenameFile("c.txt", "a.txt");  // onto an existing name: nothing
  EXPECT_EQ(Read("a.txt"), "");
  EXPECT_TRUE(fs::exists(root_ / "c.txt"));
  RenameFile("c.txt", "e.txt");
  EXPECT_TRUE(fs::exists(root_ / "e.txt"));
  MoveFile("e.txt", "dir/e.txt");
  EXPECT_TRUE(fs::exists(root_ / "dir/e.txt"));

  EXPECT_EQ(ReadByteFromFile("b.txt", 2), -56);
  EXPECT_EQ(ReadByteFromFile("b.txt", 3), 0);
  EXPECT_EQ(WriteByteToFile("b.txt", 0, 'Q'), 1);
  WriteByteToFile("b.txt", 3, 'Z');  // at the size: unchanged
  EXPECT_EQ(Read("b.txt"), std::string("Qy") + static_cast<char>(200));
  EXPECT_EQ(WriteByteToFile("missing", 0, 1), 0);

  DeleteFile("b.txt");
  EXPECT_EQ(FileExist("b.txt"), 0);
  DeleteFile("dir");  // a folder is not deleted as a file
  EXPECT_TRUE(fs::exists(root_ / "dir"));

  // Names over 259 characters are refused, never cut to another name.
  const std::string longName = std::string(259, 'n') + "x";
  Write(longName.substr(0, 200), "short");
  EXPECT_EQ(MakeFile(longName.c_str()), 0);
  EXPECT_EQ(FileExist(longName.c_str()), 0);
  EXPECT_EQ(TakeError(), 0);  // failures here are silent
}

TEST_F(FileTest, ABytePatchedInPlaceKeepsReadOnlyFilesAndLinks) {
  Write("data.bin", "abcd");
  // A second name of the same file, and a link to it: both see the byte.
  fs::create_hard_link(root_ / "data.bin", root_ / "twin.bin");
  fs::create_symlink("data.bin", root_ / "link.bin");
  EXPECT_EQ(WriteByteToFile("link.bin", 1, 'L'), 1);
  EXPECT_EQ(WriteByteToFile("twin.bin", 2, 'T'), 1);
  EXPECT_EQ(Read("data.bin"), "aLTd");
  EXPECT_EQ(Read("twin.bin"), "aLTd");
  EXPECT_TRUE(fs::is_symlink(root_ / "link.bin"));
  EXPECT_EQ(fs::hard_link_count(root_ / "data.bin"), 2u);
  // A read-only file does not open for writing, whoever runs the program.
  Write("fixed.bin", "abcd");
  fs::permissions(root_ / "fixed.bin", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(WriteByteToFile("fixed.bin", 0, 'X'), 0);
  EXPECT_EQ(Read("fixed.bin"), "abcd");
  EXPECT_EQ(TakeError(), 0);
}

TEST_F(FileTest, AFifoWhereAFileShouldBeIsRefusedWithoutWaiting) {
  ASSERT_EQ(mkfifo((root_ / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((root_ / "pipe.blk").c_str(), 0600), 0);
  const auto stillAFifo = [&](const char* name) { return fs::is_fifo(root_ / name); };
  // Nothing below may wait for a writer or reader of a FIFO: the alarm ends
  // the test program should one hang.
  alarm(120);
  EXPECT_EQ(FileExist("pipe"), 0);
  EXPECT_EQ(FileSize("pipe"), 0);
  EXPECT_EQ(MakeFile("pipe"), 0);
  EXPECT_EQ(ReadByteFromFile("pipe", 0), 0);
  EXPECT_EQ(WriteByteToFile("pipe", 0, 1), 0);
  CopyFile("pipe", "copy");
  EXPECT_FALSE(fs::exists(root_ / "copy"));
  OpenToRead(1, "pipe.blk");
  EXPECT_EQ(FileOpen(1), 0);
  OpenToWrite(1, "pipe.blk");
  EXPECT_EQ(FileOpen(1), 0);

  // Blocks read into a FIFO's name write nothing there, and a FIFO does not
  // open to be written as a block.
  OpenToWrite(2, "one.blk");
  WriteFileBlock(2, "pipe");
  CloseFile(2);
  EXPECT_EQ(Read("one.blk"), "");
  Write("x.blk", std::string("\x02\0\0\0xy", 6));
  OpenToRead(2, "x.blk");
  ReadFileBlock(2, "pipe");
  CloseFile(2);
  fs::create_directory(root_ / "tree");
  ASSERT_EQ(mkfifo((root_ / "tree/x.txt").c_str(), 0600), 0);
  Write("tree.blk", std::string("\x01\0\0\0\x06\0\0\0x.txt\0\x02\0\0\0xy", 18));
  OpenToRead(2, "tree.blk");
  ReadDirBlock(2, "tree");
  CloseFile(2);
  alarm(0);
  for (const char* name : {"pipe", "pipe.blk", "tree/x.txt"}) EXPECT_TRUE(stillAFifo(name)) << name;
  EXPECT_EQ(TakeError(), 105);  // OpenToRead's, the one recorded error
}

TEST_F(FileTest, FoldersTheSearchAndTheListings) {
  Write("tree/a.txt", "a");
  Write("tree/sub/b.txt", "b");
  Write("outside/keep.txt", "k");
  fs::create_directory_symlink(root_ / "outside", root_ / "tree" / "sub" / "link");
  EXPECT_EQ(DeleteDirectory("tree"), 1);
  EXPECT_FALSE(fs::exists(root_ / "tree"));
  EXPECT_EQ(Read("outside/keep.txt"), "k");
  EXPECT_EQ(DeleteDirectory("tree"), 0);
  // A path that is a file: nothing is deleted, there or here.
  Write("plain.txt", "p");
  EXPECT_EQ(DeleteDirectory("plain.txt"), 1);
  EXPECT_TRUE(fs::exists(root_ / "plain.txt"));
  EXPECT_TRUE(fs::exists(root_ / "outside/keep.txt"));

  MakeDirectory("made");
  EXPECT_TRUE(fs::is_directory(root_ / "made"));
  SetDir("nowhere");
  EXPECT_EQ(TakeError(), 8003);
  EXPECT_EQ(fs::current_path(), fs::canonical(root_));
  SetDir("made");
  EXPECT_EQ(Take(GetDir()), fs::canonical(root_ / "made").string());
  SetDir("..");

  EXPECT_EQ(GetFileType(), -1);
  EXPECT_EQ(Take(GetFileName()), "");
  EXPECT_EQ(Take(GetFileDate()), "");
  FindFirst();
  EXPECT_EQ(GetFileType(), 1);  // "."
  // The loop of FindFirst's comment visits each entry once.
  std::vector<std::string> names;
  for (int i = 0; i < 10 && GetFileType() != -1; ++i) {
    names.push_back(Take(GetFileName()));
    FindNext();
  }
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "made", "outside", "plain.txt"}));
  EXPECT_EQ(TakeError(), 0);
  // Past the last entry there is no current entry, but the last one's name
  // and dates stay readable; one more step records the end.
  EXPECT_EQ(GetFileType(), -1);
  EXPECT_EQ(Take(GetFileName()), "plain.txt");
  EXPECT_EQ(Take(GetFileDate()).size(), 24u);
  EXPECT_EQ(Take(GetFileCreation()).size(), 24u);
  FindNext();
  EXPECT_EQ(TakeError(), 8002);
  EXPECT_EQ(Take(GetFileName()), "plain.txt");
  EXPECT_EQ(GetFileType(), -1);

  // A new search keeps nothing of the last one.
  SetDir("made");
  fs::remove(root_ / "made");
  FindFirst();
  EXPECT_EQ(Take(GetFileName()), ".");
  FindNext();
  EXPECT_EQ(Take(GetFileName()), "..");
  FindNext();
  EXPECT_EQ(State().status, -1);
  SetDir(root_.c_str());

  ListDir();
  ASSERT_EQ(g_printed.size(), 5u);
  EXPECT_EQ(g_printed[0], fs::canonical(root_).string() + ":");
  EXPECT_EQ(g_printed[1], "<dir>.");
  EXPECT_EQ(g_printed[2], "<dir>..");
  EXPECT_EQ(g_printed[4], "plain.txt");
  ListDrives();
  EXPECT_EQ(g_printed.back(), "C:");

  ChecklistForFiles();
  CoreData& core = Core();
  ASSERT_EQ(core.checklistCount, 4);
  EXPECT_STREQ(core.checklistItems[2].text, "outside");
  EXPECT_EQ(core.checklistItems[2].valueA, 1);
  EXPECT_EQ(core.checklistItems[3].valueA, 0);
  EXPECT_EQ(core.checklistFlags[system::kChecklistValuesFlag], 1);
  ChecklistForDrives();
  ASSERT_EQ(core.checklistCount, 2);
  EXPECT_STREQ(core.checklistItems[0].text, "a:\\");
  EXPECT_STREQ(core.checklistItems[1].text, "c:\\");
  EXPECT_EQ(core.checklistFlags[system::kChecklistValuesFlag], 0);

  EXPECT_NE(Take(GetAppName()).find("engine_data_file_test"), std::string::npos);
  EXPECT_EQ(Take(GetWindowsDir()), "");
}

TEST(FileBlockNames, NamesFromBlocksStayInsideTheirFolder) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (Case c : {Case{"x.txt", "x.txt"}, Case{"sub\\y.txt", "sub/y.txt"}, Case{"a/./b//c", "a/b/c"}, Case{"..\\x", ""},
                 Case{"a\\..\\x", ""}, Case{"\\x", ""}, Case{"/etc/passwd", ""}, Case{"C:\\x", ""}, Case{"c:x", ""},
                 Case{"a\\b:c", ""}, Case{"dir\\", ""}, Case{"", ""}, Case{".", ""}, Case{"...", "..."}}) {
    EXPECT_EQ(SafeRelativeName(c.in), c.out) << c.in;
  }
  EXPECT_EQ(SafeRelativeName(std::string(260, 'n')), "");
}

int32_t g_pumps = 0;
int32_t PumpUntilQuit() { return ++g_pumps >= 3 ? 1 : 0; }

TEST_F(FileTest, ProgramsStartWithoutAShellAndAreWaitedForAndReaped) {
  const int32_t pid = ExecuteExecutable("/bin/sleep", "0.3", "");
  ASSERT_GT(pid, 0);
  EXPECT_EQ(ExecutableRunning(pid), 1);
  for (int i = 0; i < 100 && ExecutableRunning(pid); ++i) usleep(20000);
  EXPECT_EQ(ExecutableRunning(pid), 0);
  EXPECT_EQ(ExecutableRunning(0), 0);

  const int32_t sleeper = ExecuteExecutable("/bin/sleep", "30", nullptr, 1);
  ASSERT_GT(sleeper, 0);
  StopExecutable(sleeper);
  for (int i = 0; i < 100 && ExecutableRunning(sleeper); ++i) usleep(20000);
  EXPECT_EQ(ExecutableRunning(sleeper), 0);

  // Parameters are split by the Windows rules and reach the program as
  // words; the folder is below the current one.
  fs::create_directory(root_ / "work");
  const int32_t writer =
      ExecuteExecutable("/bin/sh", "-c \"echo \\\"$1\\\" > out.txt; exit 3\" sh \"a;b $(x)\"", "work");
  ASSERT_GT(writer, 0);
  for (int i = 0; i < 100 && ExecutableRunning(writer); ++i) usleep(20000);
  EXPECT_EQ(Read("work/out.txt"), "a;b $(x)\n");

  const std::string tooLong(600, 'p');
  EXPECT_EQ(ExecuteExecutable("/bin/true", tooLong.c_str(), ""), 0);
  EXPECT_EQ(ExecuteExecutable("/nonexistent/program", "", ""), 0);

  // ExecuteFile runs an executable file and waits for it.
  Write("work/script.sh", "#!/bin/sh\necho done > \"$1\"\n");
  fs::permissions(root_ / "work/script.sh", fs::perms::owner_all);
  EXPECT_EQ(ExecuteFile("script.sh", "result.txt", "work", 1), 1);
  EXPECT_EQ(Read("work/result.txt"), "done\n");
  EXPECT_EQ(State().processSlot, 0);
  // The wait ends when the engine quits.
  Core().pumpMessages = PumpUntilQuit;
  EXPECT_EQ(ExecuteFile("/bin/sleep", "1", "", 1), 1);
  EXPECT_EQ(g_pumps, 3);
  EXPECT_EQ(State().processSlot, 0);
  Core().pumpMessages = nullptr;
  EXPECT_EQ(ExecuteFile("", "", ""), 0);
}

TEST_F(FileTest, HandlesReadAndWriteValuesAndLines) {
  Write("exists.bin", "x");
  OpenToWrite(3, "exists.bin");
  EXPECT_EQ(FileOpen(3), 0);
  EXPECT_EQ(Read("exists.bin"), "x");
  OpenToRead(0, "exists.bin");
  EXPECT_EQ(TakeError(), 8213);
  OpenToRead(65, "exists.bin");
  EXPECT_EQ(TakeError(), 8213);
  OpenToRead(5, "missing.bin");
  EXPECT_EQ(TakeError(), 105);
  EXPECT_EQ(ReadByte(5), 0);
  EXPECT_EQ(TakeError(), 0);  // closed handle: silent

  OpenToWrite(64, "values.bin");
  ASSERT_EQ(FileOpen(64), 1);
  WriteByte(64, 0x1FF);
  WriteWord(64, 0x12345);
  WriteLong(64, -7);
  WriteFloat(64, 2.5f);
  WriteString(64, "");
  WriteString(64, "line");
  EXPECT_EQ(CloseFile(64), 1);
  EXPECT_EQ(Read("values.bin"), std::string("\xFF\x45\x23\xF9\xFF\xFF\xFF\x00\x00\x20\x40\r\nline\r\n", 19));

  OpenToRead(64, "values.bin");
  OpenToRead(64, "values.bin");
  EXPECT_EQ(TakeError(), 8203);
  EXPECT_EQ(ReadByte(64), 0xFF);
  uint16_t word = 0;
  EXPECT_EQ(ReadWord(64, &word), 0x2345);
  EXPECT_EQ(word, 0x2345);
  EXPECT_EQ(ReadLong(64), -7);
  EXPECT_EQ(ReadFloat(64), 2.5f);
  EXPECT_EQ(Take(ReadString(64)), "");
  EXPECT_EQ(Take(ReadString(64)), "line");
  EXPECT_EQ(FileEnd(64), 0);  // still 0 after the last value
  EXPECT_EQ(ReadLong(64), 0);
  EXPECT_EQ(FileEnd(64), 1);
  CloseFile(64);
  EXPECT_EQ(FileEnd(64), 0);

  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
    bool endAfter;
  };
  const Case cases[] = {
      {"ab\r\ncd", {"ab", "cd"}, true},
      {"ab\rcd", {"ab", "d"}, true},  // the byte after CR goes
      {"a\tb\x07"
       "c",
       {"a\tb", "c"},
       true},
      {"ab\n", {"ab"}, false},
      {std::string(1500, 'z') + "\nok", {std::string(1023, 'z'), "ok"}, true},
      {"ab\r", {"ab"}, true},
      // Lines longer than any read-ahead, and line ends at its edges.
      {std::string(200000, 'y') + "\r\nok\n", {std::string(1023, 'y'), "ok"}, false},
      {std::string(4095, 'a') + "\rXnext", {std::string(1023, 'a'), "next"}, true},
      {std::string(4096, 'a') + "\rXnext", {std::string(1023, 'a'), "next"}, true},
      {std::string(4095, 'b') + "\nc", {std::string(1023, 'b'), "c"}, true},
  };
  for (const Case& c : cases) {
    Write("lines.txt", c.bytes);
    OpenToRead(2, "lines.txt");
    for (const std::string& line : c.lines) EXPECT_EQ(Take(ReadString(2)), line);
    EXPECT_EQ(FileEnd(2), c.endAfter ? 1 : 0) << c.bytes.substr(0, 10);
    CloseFile(2);
  }

  // The read after a line starts at the byte after the line's end.
  Write("mixed.bin", "ab\r\nXY" + std::string(5000, 'q') + "\n\x2A");
  OpenToRead(3, "mixed.bin");
  EXPECT_EQ(Take(ReadString(3)), "ab");
  EXPECT_EQ(ReadByte(3), 'X');
  std::string rest(1023, 'q');  // "Y" and 1,022 of the q's
  rest[0] = 'Y';
  EXPECT_EQ(Take(ReadString(3)), rest);
  EXPECT_EQ(ReadByte(3), 0x2A);
  EXPECT_EQ(FileEnd(3), 0);
  EXPECT_EQ(Take(ReadString(3)), "");
  EXPECT_EQ(FileEnd(3), 1);
  CloseFile(3);

  Write("skip.bin", "0123456789");
  OpenToRead(1, "skip.bin");
  SkipBytes(1, 8);
  EXPECT_EQ(ReadByte(1), '8');
  SkipBytes(1, 5);
  EXPECT_EQ(FileEnd(1), 1);
  CloseFile(1);
}

TEST_F(FileTest, MemoryBlocksGoToFilesAndBack) {
  ASSERT_EQ(memblock::CreateMemblock(1, 10), 1);
  for (int i = 0; i < 10; ++i) memblock::WriteMemblockByte(1, i, i + 1);
  OpenToWrite(1, "block.bin");
  WriteMemblock(1, 1);
  WriteMemblockData(1, 1);
  WriteMemblock(1, 2);
  EXPECT_EQ(TakeError(), 5103);
  WriteMemblock(1, 256);
  EXPECT_EQ(TakeError(), 5101);
  CloseFile(1);
  WriteMemblock(1, 1);
  EXPECT_EQ(TakeError(), 8204);
  EXPECT_EQ(fs::file_size(root_ / "block.bin"), 24u);

  OpenToRead(1, "block.bin");
  ReadMemblock(1, 2);
  EXPECT_EQ(TakeError(), 0);
  ASSERT_EQ(memblock::GetMemblockSize(2), 10);
  EXPECT_EQ(memblock::ReadMemblockByte(2, 9), 10);
  // The next four bytes (1, 2, 3, 4) claim a block far larger than what is
  // left: a failed read, not an allocation.
  ReadMemblock(1, 3);
  EXPECT_EQ(TakeError(), 8211);
  EXPECT_EQ(memblock::GetMemblockPointerQuiet(3), nullptr);
  CloseFile(1);

  Write("zero.bin", std::string("\0\0\0\0", 4));
  OpenToRead(1, "zero.bin");
  ReadMemblock(1, 5);
  EXPECT_EQ(TakeError(), 5104);
  CloseFile(1);
  Write("empty.bin", "");
  OpenToRead(1, "empty.bin");
  MakeMemblockFromFile(5, 1);
  EXPECT_EQ(TakeError(), 8211);
  CloseFile(1);
}

// A block made from a file holds what the file holds from the handle's
// position on, byte for byte and no more: the whole file before any read,
// the rest after reads, and nothing (8211, no block) once all was read.
TEST_F(FileTest, ABlockMadeFromAFileHoldsItsRestFromThePosition) {
  Write("digits.txt", "0123456789");
  const struct {
    const char* name;
    int32_t bytesRead;
    std::string block;  // "" for none
    int32_t error;
  } cases[] = {
      {"nothing read", 0, "0123456789", 0},
      {"one byte read", 1, "123456789", 0},
      {"all but one read", 9, "9", 0},
      {"all read", 10, "", errors::kFileReadFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenToRead(1, "digits.txt");
    for (int32_t i = 0; i < c.bytesRead; ++i) ReadByte(1);
    ASSERT_EQ(TakeError(), 0);
    MakeMemblockFromFile(1, 1);
    EXPECT_EQ(TakeError(), c.error);
    std::string block;
    if (const uint8_t* p = memblock::GetMemblockPointerQuiet(1))
      block.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(memblock::GetMemblockSizeQuiet(1)));
    EXPECT_EQ(block, c.block);
    CloseFile(1);
    if (memblock::GetMemblockPointerQuiet(1)) memblock::DeleteMemblock(1);
  }
}

TEST_F(FileTest, DirectoryBlocksCarryTreesAndNeverLeaveTheirFolder) {
  Write("src/x.txt", "xx");
  Write("src/sub/y.txt", "yyy");
  fs::create_directories(root_ / "src/empty");
  Write("elsewhere/secret.txt", "s");
  fs::create_symlink(root_ / "elsewhere/secret.txt", root_ / "src/link.txt");
  OpenToWrite(1, "tree.blk");
  WriteDirBlock(1, "src");
  CloseFile(1);
  const std::string expected = std::string("\x02\0\0\0", 4) + std::string("\x0A\0\0\0", 4) +
                               std::string("sub\\y.txt\0", 10) + std::string("\x03\0\0\0yyy", 7) +
                               std::string("\x06\0\0\0", 4) + std::string("x.txt\0", 6) +
                               std::string("\x02\0\0\0xx", 6);
  EXPECT_EQ(Read("tree.blk"), expected);

  OpenToRead(1, "tree.blk");
  ReadDirBlock(1, "copy");
  CloseFile(1);
  EXPECT_EQ(Read("copy/x.txt"), "xx");
  EXPECT_EQ(Read("copy/sub/y.txt"), "yyy");
  EXPECT_FALSE(fs::exists(root_ / "copy/empty"));

  // A block with names that try to leave the folder, a link inside it, and
  // counts that claim more than the file holds.
  auto record = [](const std::string& name, const std::string& bytes) {
    std::string out;
    const uint32_t l = static_cast<uint32_t>(name.size() + 1), n = static_cast<uint32_t>(bytes.size());
    out.append(reinterpret_cast<const char*>(&l), 4);
    out += name;
    out += '\0';
    out.append(reinterpret_cast<const char*>(&n), 4);
    return out + bytes;
  };
  fs::create_directories(root_ / "target");
  fs::create_directory_symlink(root_ / "elsewhere", root_ / "target" / "door");
  std::string hostile = std::string("\xFF\xFF\xFF\x7F", 4);  // a huge record count
  for (const char* name : {"..\\evil.txt", "/tmp/evil.txt", "C:\\evil.txt", "a\\..\\..\\evil.txt", "door\\secret.txt"})
    hostile += record(name, "bad");
  hostile += record("good\\ok.txt", "ok");
  hostile += record("1\\2\\3\\4\\5\\6\\7\\deep.txt", "seven folders");
  hostile += std::string("\x10\0\0\0", 4) + "short";  // a name longer than what is left
  Write("hostile.blk", hostile);
  OpenToRead(2, "hostile.blk");
  ReadDirBlock(2, "target");
  EXPECT_EQ(FileEnd(2), 0);
  CloseFile(2);
  EXPECT_EQ(Read("target/good/ok.txt"), "ok");
  EXPECT_EQ(Read("target/1/2/3/4/5/6/7/deep.txt"), "seven folders");
  EXPECT_FALSE(fs::exists(root_ / "evil.txt"));
  EXPECT_FALSE(fs::exists("/tmp/evil.txt"));
  EXPECT_EQ(Read("elsewhere/secret.txt"), "s");
  EXPECT_EQ(TakeError(), 0);

  // File blocks: the named file is replaced, its folders made first.
  OpenToWrite(3, "one.blk");
  WriteFileBlock(3, "src/x.txt");
  CloseFile(3);
  OpenToRead(3, "one.blk");
  ReadFileBlock(3, "deep\\er\\x.txt");
  CloseFile(3);
  EXPECT_EQ(Read("deep/er/x.txt"), "xx");
  Write("liar.blk", std::string("\x00\x00\x00\x40", 4) + "abc");
  OpenToRead(3, "liar.blk");
  ReadFileBlock(3, "liar.txt");  // claims 1 GiB: nothing is written
  CloseFile(3);
  EXPECT_FALSE(fs::exists(root_ / "liar.txt"));
}

TEST_F(FileTest, ClosingAndStoppingEncipherWhatWasDeciphered) {
  // Files of the temporary folder are read through private deciphered
  // copies; each copy goes when its handle closes or the module stops.
  CoreData& core = Core();
  const std::string folder = root_.string() + "/";
  std::memcpy(core.tempFolder, folder.c_str(), folder.size() + 1);
  core.cipherKey = 5;
  Write("secret.bin", "abcd");
  const std::string name = folder + "secret.bin";
  OpenToRead(1, name.c_str());
  OpenToRead(2, name.c_str());
  ASSERT_TRUE(State().handles[1].rememberedName);
  const std::string copy1 = *State().handles[1].rememberedName;
  const std::string copy2 = *State().handles[2].rememberedName;
  EXPECT_NE(copy1, name);
  EXPECT_EQ(ReadByte(1), 'a' - 5);
  EXPECT_TRUE(fs::exists(copy1));
  CloseFile(1);
  EXPECT_FALSE(fs::exists(copy1));
  EXPECT_TRUE(fs::exists(copy2));
  file::Destructor();
  EXPECT_FALSE(fs::exists(copy2));
  EXPECT_EQ(Read("secret.bin"), "abcd");
  core.cipherKey = 0;
  core.tempFolder[0] = 0;
}

TEST_F(FileTest, SharedBlocksAreSeenByASecondProcess) {
  const std::string name = "file test " + std::to_string(::getpid());
  platform::os::RemoveSharedMemory(name);
  EXPECT_EQ(ReadSharedInt(name.c_str()), 0);
  EXPECT_EQ(Take(ReadSharedString(name.c_str())), "");
  WriteSharedString(name.c_str(), "hello");
  WriteSharedString(name.c_str(), std::string(1001, 'x').c_str());  // too long: nothing
  EXPECT_EQ(Take(ReadSharedString(name.c_str())), "hello");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    file::Constructor();
    char* text = ReadSharedString(name.c_str());
    const bool seen = text != nullptr && std::strcmp(text, "hello") == 0;
    WriteSharedInt(name.c_str(), 1234);
    _exit(seen ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadSharedInt(name.c_str()), 1234);
  char* previous = NewString("old");
  EXPECT_EQ(Take(ReadSharedString(previous, name.c_str())), "hello");
  platform::os::RemoveSharedMemory(name);
}

// Another program of the same user cuts the object down (to nothing, or
// into the text's length field) between two commands: each command still
// works on the block, which reads as new where its bytes were lost.
TEST_F(FileTest, SharedBlockShrunkByAnotherProcessNeverFaults) {
  const std::string name = "file test shrunk " + std::to_string(::getpid());
  const std::string object = platform::os::SharedMemoryObjectName(name);
  platform::os::RemoveSharedMemory(name);
  auto shrink = [&](off_t size) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int fd = shm_open(object.c_str(), O_RDWR, 0);
      _exit(fd >= 0 && ftruncate(fd, size) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  };
  for (const off_t size : {0, 6}) {
    SCOPED_TRACE(size);
    WriteSharedInt(name.c_str(), 77);
    WriteSharedString(name.c_str(), "before");
    shrink(size);
    EXPECT_EQ(ReadSharedInt(name.c_str()), size == 0 ? 0 : 77);
    shrink(size);
    EXPECT_EQ(Take(ReadSharedString(name.c_str())), "");
    shrink(size);
    WriteSharedInt(name.c_str(), 77);
    EXPECT_EQ(ReadSharedInt(name.c_str()), 77);
    shrink(size);
    WriteSharedString(name.c_str(), "after");
    EXPECT_EQ(Take(ReadSharedString(name.c_str())), "after");
  }
  platform::os::RemoveSharedMemory(name);
}

// The writers that replace a file's contents: a read-only file stays as it
// is, for every user (root included), and a name that is a link has its
// target written while the link stays a link.
TEST_F(FileTest, ReplacedFilesKeepReadOnlyOnesAndWriteThroughLinks) {
  // A file block of "new" and a folder block holding it as x.txt.
  Write("one.blk", std::string("\x03\0\0\0new", 7));
  Write("tree.blk", std::string("\x01\0\0\0\x06\0\0\0x.txt\0\x03\0\0\0new", 19));
  const struct {
    const char* what;
    void (*write)();
    const char* name;
    const char* written;  // what a writable file holds afterwards
  } writers[] = {
      {"MakeFile", [] { MakeFile("tree/x.txt"); }, "tree/x.txt", ""},
      {"ReadFileBlock",
       [] {
         OpenToRead(1, "one.blk");
         ReadFileBlock(1, "tree/x.txt");
         CloseFile(1);
       },
       "tree/x.txt", "new"},
      {"ReadDirBlock",
       [] {
         OpenToRead(1, "tree.blk");
         ReadDirBlock(1, "tree");
         CloseFile(1);
       },
       "tree/x.txt", "new"},
  };
  for (const auto& w : writers) {
    SCOPED_TRACE(w.what);
    Write(w.name, "old");
    fs::permissions(root_ / w.name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    w.write();
    EXPECT_EQ(Read(w.name), "old") << "a read-only file was changed";
    EXPECT_EQ(fs::status(root_ / w.name).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::remove(root_ / w.name);

    // Through a link in the folder to a file outside it (ReadDirBlock goes
    // through no link, so it is left out here).
    if (std::string(w.what) == "ReadDirBlock") continue;
    Write("target.txt", "old");
    fs::create_symlink(root_ / "target.txt", root_ / w.name);
    w.write();
    EXPECT_TRUE(fs::is_symlink(root_ / w.name));
    EXPECT_EQ(Read("target.txt"), w.written);
    fs::remove(root_ / w.name);
    fs::remove(root_ / "target.txt");
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(root_)) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"one.blk", "tree", "tree.blk"})) << "a writer left a file behind";
}

// A file larger than memory (a sparse one of 2 TiB): one byte of it is read
// where it lies, and it goes into no block, without a crash.
TEST_F(FileTest, AFileLargerThanMemoryNeitherCrashesNorIsReadWhole) {
  {
    std::ofstream out(root_ / "huge.bin", std::ios::binary);
    out << "abcZ";
  }
  std::error_code sized;
  fs::resize_file(root_ / "huge.bin", uint64_t{2} << 40, sized);
  if (sized) GTEST_SKIP() << "no sparse file of 2 TiB here: " << sized.message();
  EXPECT_EQ(ReadByteFromFile("huge.bin", 3), 'Z');
  EXPECT_EQ(ReadByteFromFile("huge.bin", 1 << 30), 0);
  OpenToWrite(1, "block.blk");
  WriteFileBlock(1, "huge.bin");
  CloseFile(1);
  EXPECT_LE(fs::file_size(root_ / "block.blk"), 4u);
}

TEST_F(FileTest, AFolderBlockLeavesOutAFileItCannotHoldAndReadsBackOverNothing) {
  Write("big/a.txt", "aa");
  {
    std::ofstream out(root_ / "big/huge.bin", std::ios::binary);
    out << "real";
  }
  // One byte past what a block's 32-bit signed count holds.
  const uint64_t huge = uint64_t{1} << 31;
  std::error_code sized;
  fs::resize_file(root_ / "big/huge.bin", huge, sized);
  if (sized) GTEST_SKIP() << "no sparse file of 2 GiB here: " << sized.message();
  OpenToWrite(1, "big.blk");
  WriteDirBlock(1, "big");
  CloseFile(1);
  // Nothing is stored for it: not its name, not an empty entry.
  EXPECT_EQ(Read("big.blk"), std::string("\x01\0\0\0", 4) + std::string("\x06\0\0\0", 4) + std::string("a.txt\0", 6) +
                                 std::string("\x02\0\0\0aa", 6));
  // Read back onto the folder, the block leaves the real file as it is.
  OpenToRead(1, "big.blk");
  ReadDirBlock(1, "big");
  CloseFile(1);
  EXPECT_EQ(fs::file_size(root_ / "big/huge.bin"), huge);
  std::ifstream in(root_ / "big/huge.bin", std::ios::binary);
  char start[4] = {};
  in.read(start, 4);
  EXPECT_EQ(std::string(start, 4), "real");
  EXPECT_EQ(Read("big/a.txt"), "aa");
}

// The file is the program, blanks and all: a program planted at the path's
// first word never runs. An absolute folder is the folder the program runs
// in.
TEST_F(FileTest, ExecuteExecutableRunsTheFileItIsGivenInTheFolderItIsGiven) {
  Write("a", "#!/bin/sh\necho planted > \"$0.ran\"\n");
  Write("a b/prog", "#!/bin/sh\necho \"$@\" > args.txt\npwd > where.txt\n");
  for (const char* program : {"a", "a b/prog"}) fs::permissions(root_ / program, fs::perms::owner_all);
  fs::create_directory(root_ / "work");
  const std::string prog = (root_ / "a b/prog").string();
  const std::string work = (root_ / "work").string();
  const int32_t pid = ExecuteExecutable(prog.c_str(), "x \"y z\"", work.c_str());
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 250 && ExecutableRunning(pid); ++i) usleep(20000);
  EXPECT_EQ(Read("work/args.txt"), "x y z\n");
  EXPECT_EQ(Read("work/where.txt"), work + "\n");
  EXPECT_FALSE(fs::exists(root_ / "a.ran")) << "the program planted at the path's first word ran";
}

// A block another user made first under the name, open to everyone: this
// program neither writes into it nor reads from it.
TEST_F(FileTest, ASharedBlockAnotherUserMadeFirstIsNeverHad) {
  std::string why;
  if (!testsupport::OtherUserAvailable(&why)) GTEST_SKIP() << why;
  const std::string name = "file test taken " + std::to_string(::getpid());
  std::string object = platform::os::SharedMemoryObjectName(name);
  platform::os::RemoveSharedMemory(name);
  const auto othersValue = [](void* path) {
    const int fd = shm_open(static_cast<std::string*>(path)->c_str(), O_RDWR | O_CREAT, 0666);
    int32_t value = 99;
    const bool made = fd >= 0 && fchmod(fd, 0666) == 0 && ftruncate(fd, 1024) == 0 && pwrite(fd, &value, 4, 0) == 4;
    return made ? 0 : 1;
  };
  ASSERT_EQ(testsupport::RunAsOtherUser(testsupport::kOtherUser, othersValue, &object), 0);
  EXPECT_EQ(ReadSharedInt(name.c_str()), 0);
  WriteSharedInt(name.c_str(), 7);
  WriteSharedString(name.c_str(), "ours");
  EXPECT_EQ(Take(ReadSharedString(name.c_str())), "");
  const int fd = shm_open(object.c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  char bytes[16] = {};
  ASSERT_EQ(pread(fd, bytes, sizeof bytes, 0), static_cast<ssize_t>(sizeof bytes));
  close(fd);
  int32_t value = 0;
  std::memcpy(&value, bytes, 4);
  EXPECT_EQ(value, 99) << "the other user's block was written";
  EXPECT_EQ(std::string(bytes + 8, 4), std::string(4, '\0'));
  platform::os::RemoveSharedMemory(name);
}

// Another program removes the name and makes a new block under it: the next
// command reads and writes the new block.
TEST_F(FileTest, ASharedBlockMadeAnewUnderItsNameIsFollowed) {
  const std::string name = "file test moved " + std::to_string(::getpid());
  const std::string object = platform::os::SharedMemoryObjectName(name);
  platform::os::RemoveSharedMemory(name);
  WriteSharedInt(name.c_str(), 99);
  ASSERT_EQ(ReadSharedInt(name.c_str()), 99);
  platform::os::RemoveSharedMemory(name);
  const int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  const int32_t seven = 7;
  ASSERT_EQ(ftruncate(fd, 1024), 0);
  ASSERT_EQ(pwrite(fd, &seven, 4, 0), 4);
  EXPECT_EQ(ReadSharedInt(name.c_str()), 7);
  WriteSharedInt(name.c_str(), 5);
  int32_t value = 0;
  ASSERT_EQ(pread(fd, &value, 4, 0), 4);
  EXPECT_EQ(value, 5) << "the write went to the old, nameless block";
  close(fd);
  platform::os::RemoveSharedMemory(name);
}

}  // namespace
