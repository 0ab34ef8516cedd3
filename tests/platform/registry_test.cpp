// The settings store: its file format, the key and value calls, and that
// stored settings survive bad files, odd names and failed writes.

#include "platform/registry/registry.h"
#include "platform/os/trace.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>

namespace fs = std::filesystem;
using namespace platform::registry;

namespace {

// What the store's calls to flock meet: the real locks, a file system that
// keeps none, or a writer that stops (SIGSTOP) as soon as it holds its lock.
enum class Locks { kReal, kNone, kStopWhenHeld };
// Process-wide, so a child made by fork has its own copy: a value set in the child leaves the
// parent's locks alone.
std::atomic<Locks> g_locks{Locks::kReal};

}  // namespace

// The store's flock, as the test program links it in place of the C
// library's.
extern "C" int flock(int fd, int operation) noexcept {
  // Fails before the kernel is asked, so the descriptor stays unlocked, and the caller sees -1
  // with errno set as from a real failure.
  if (g_locks == Locks::kNone) {
    errno = ENOLCK;
    return -1;
  }
  // The lock is asked for by system call number, because calling flock by name here would enter
  // this function again. syscall also returns -1 and sets errno on failure, so the result passes
  // straight through.
  const int result = static_cast<int>(syscall(SYS_flock, fd, operation));
  // LOCK_EX is tested as a bit, since it may come combined with LOCK_NB. The stop comes only after
  // the lock is granted, and a stopped process keeps its descriptors open, so the lock stays held
  // until the process ends or runs on.
  if (result == 0 && g_locks == Locks::kStopWhenHeld && (operation & LOCK_EX) != 0) raise(SIGSTOP);
  return result;
}

namespace {

// Gives each test a temporary folder of its own and points the store at a folder below it through
// ZORBO_REGISTRY_DIR. Tests either store through the registry calls and look at the file with
// ReadText, or put raw bytes in place with WriteStoreFile and read them through the calls.
// ReadDword and ReadString open a new key on each call and so do not depend on a handle the test
// already holds. TearDown puts the environment back and removes the whole folder.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "registry_test.XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs the string's own writable buffer, and
    // base_ can be taken from pattern only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
    folder_ = base_ + "/settings";  // not there yet: the store creates it
    for (const char* name : {"ZORBO_REGISTRY_DIR", "XDG_CONFIG_HOME", "HOME"}) {
      const char* value = std::getenv(name);
      // A variable that is not set is kept as nullopt, apart from one set to an empty text, so
      // that TearDown can restore either state exactly.
      saved_env_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    setenv("ZORBO_REGISTRY_DIR", folder_.c_str(), 1);
    // The store's reports are trace lines of the registry area.
    platform::os::SetTraceAreas("registry");
  }

  // Runs after a failed test as well. It does not touch g_locks: a test that changes it in this
  // process has to set it back itself.
  void TearDown() override {
    for (const auto& [name, value] : saved_env_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        // Setting an empty value would not do here, since the variable did not exist before the
        // test.
        unsetenv(name.c_str());
      }
    }
    fs::remove_all(base_);
  }

  // For Root::CurrentUser this is HKEY_CURRENT_USER.reg in the store's folder; each root has its
  // own file.
  std::string FilePath(Root root = Root::CurrentUser) const {
    return folder_ + "/" + std::string(RootName(root)) + ".reg";
  }

  // Binary mode keeps line ends as they are stored. A file that cannot be opened reads as an empty
  // text, not as an error.
  static std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Replaces whatever the file held. The folder is created first because the store may not have
  // made it yet, and the temporary stream is flushed and closed at the end of its statement,
  // before the store can read the file.
  void WriteStoreFile(std::string_view bytes) const {
    fs::create_directories(folder_);
    std::ofstream(FilePath(), std::ios::binary) << bytes;
  }

  // Stores two values under Software\Test through the calls under test.
  void StoreSample() const {
    // A failed assertion returns from this helper only; the test that called it is marked failed
    // but goes on.
    Key key;
    ASSERT_EQ(CreateKey(Root::CurrentUser, "Software\\Test", Access::All, key), Status::Success);
    ASSERT_EQ(SetDword(key, "Kept", 5), Status::Success);
    ASSERT_EQ(SetString(key, "Text", "old"), Status::Success);
    ASSERT_EQ(CloseKey(key), Status::Success);
  }

  // Returns 0xDEADBEEF when the key does not open. The status of QueryDword is not looked at, so a
  // value that is missing or of another type shows as the same number, as long as the query leaves
  // its output alone on failure. No test may store that number and tell it from a failure.
  static std::uint32_t ReadDword(std::string_view path, std::string_view name, Root root = Root::CurrentUser) {
    Key key;
    std::uint32_t value = 0xDEADBEEF;
    if (OpenKey(root, path, Access::Read, key) != Status::Success) return value;
    QueryDword(key, name, value);
    return value;
  }

  // Tells two failures apart: "<no key>" when the key does not open, and "<missing>" when it opens
  // but the query leaves the text as it was.
  static std::string ReadString(std::string_view path, std::string_view name) {
    Key key;
    std::string text = "<missing>";
    if (OpenKey(Root::CurrentUser, path, Access::Read, key) != Status::Success) return "<no key>";
    QueryString(key, name, text);
    return text;
  }

  // The names in the store's folder other than its lock file, sorted.
  std::vector<std::string> FolderFiles() const {
    std::vector<std::string> names;
    // The lock file may or may not be there after a write, so leaving it out lets tests compare
    // the exact list. Only the current user's lock file is left out, not that of another root.
    for (const auto& entry : fs::directory_iterator(folder_))
      if (entry.path().filename() != ".HKEY_CURRENT_USER.reg.lock") names.push_back(entry.path().filename());
    // A directory iterator gives its entries in no fixed order, and the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }

  // TearDown deletes everything below this folder, so tests also place things here that must lie
  // outside the store, such as base_/elsewhere.
  std::string base_;
  std::string folder_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
};

TEST_F(RegistryTest, WritesTheExportFormatInFirstWrittenOrder) {
  Key key;
  Disposition disposition{};
  ASSERT_EQ(CreateKey(Root::CurrentUser, "Software\\OrvaneSoftwareVantrel", Access::All, key, &disposition),
            Status::Success);
  EXPECT_EQ(disposition, Disposition::CreatedNewKey);
  EXPECT_EQ(SetDword(key, "SolidColour", 10), Status::Success);
  EXPECT_EQ(SetDword(key, "MultiColour", 0xFFFFFFFF), Status::Success);
  // The calls take Windows-1252 bytes while the file holds UTF-8: 0xE9 must come out as é, 0x80 as
  // € and 0x9F as Ÿ. The backslash and the quotes must be escaped on the way.
  EXPECT_EQ(SetString(key, "INSTALL-PATH", "C:\\Vantrel \"caf\xE9\" \x80\x9F"), Status::Success);
  EXPECT_EQ(SetString(key, "", "default"), Status::Success);
  // Value names match whatever their case, so this replaces the 10 stored as SolidColour instead
  // of adding a second value.
  EXPECT_EQ(SetDword(key, "solidcolour", 1), Status::Success);  // same value: spelling and place kept
  EXPECT_EQ(CloseKey(key), Status::Success);

  // Checks the whole file byte for byte: numbers as eight lower-case hex digits, the value with
  // the empty name written as @, and an empty line after the key's last value.
  EXPECT_EQ(ReadText(FilePath()), R"(Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\OrvaneSoftwareVantrel]
"SolidColour"=dword:00000001
"MultiColour"=dword:ffffffff
"INSTALL-PATH"="C:\\Vantrel \"café\" €Ÿ"
@="default"

)");
  struct stat info {};
  ASSERT_EQ(stat(folder_.c_str(), &info), 0);
  // Only the owner may enter the folder, and below only the owner may read or write the file; the
  // mask drops the file type bits from st_mode.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(FilePath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Opening an existing key changes nothing.
  const std::string before = ReadText(FilePath());
  // The path differs from the stored one in case only, so it must open that key, and the file must
  // keep the first spelling.
  ASSERT_EQ(CreateKey(Root::CurrentUser, "SOFTWARE\\orvanesoftwarevantrel", Access::All, key, &disposition),
            Status::Success);
  EXPECT_EQ(disposition, Disposition::OpenedExistingKey);
  EXPECT_EQ(ReadText(FilePath()), before);
}

TEST_F(RegistryTest, QueriesAnswerAsTheSystemCallsDo) {
  StoreSample();
  Key key;
  // Case does not matter in a path, and neither do the backslashes at its start and end.
  ASSERT_EQ(OpenKey(Root::CurrentUser, "\\software\\TEST\\", Access::Read, key), Status::Success);

  std::uint32_t number = 0;
  EXPECT_EQ(QueryDword(key, "KEPT", number), Status::Success);
  EXPECT_EQ(number, 5u);

  ValueType type{};
  std::uint32_t size = 0;
  // With no buffer the call only reports the type and the size needed, and still succeeds.
  EXPECT_EQ(QueryValue(key, "Text", &type, nullptr, &size), Status::Success);
  EXPECT_EQ(type, ValueType::String);
  EXPECT_EQ(size, 4u);  // "old" and its terminator

  char buffer[8] = "xxxxxxx";
  // Three bytes would hold the letters of "old" but not its terminator, so the answer is MoreData
  // and size is raised to the 4 bytes needed.
  size = 3;
  EXPECT_EQ(QueryValue(key, "Text", &type, buffer, &size), Status::MoreData);
  EXPECT_EQ(size, 4u);
  size = sizeof buffer;
  // The type may be left out by passing null. After success size holds the bytes used, 4, not the
  // 8 the buffer offers.
  EXPECT_EQ(QueryValue(key, "Text", nullptr, buffer, &size), Status::Success);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(std::string(buffer, 4), std::string("old\0", 4));

  unsigned char dword[4] = {};
  size = 4;
  EXPECT_EQ(QueryValue(key, "Kept", &type, dword, &size), Status::Success);
  EXPECT_EQ(type, ValueType::Dword);
  EXPECT_EQ(dword[0], 5);

  std::string text;
  // A value that exists with another type is reported apart from one that does not exist.
  EXPECT_EQ(QueryDword(key, "Text", number), Status::UnsupportedType);
  EXPECT_EQ(QueryString(key, "Missing", text), Status::FileNotFound);
  EXPECT_EQ(QueryString(key, "", text), Status::FileNotFound);  // no default value stored

  // A key above a stored key and the root exist; other keys do not.
  Key other;
  // The file has a section only for Software\Test, yet its parent opens as a key too.
  EXPECT_EQ(OpenKey(Root::CurrentUser, "Software", Access::Read, other), Status::Success);
  EXPECT_EQ(OpenKey(Root::CurrentUser, "", Access::Read, other), Status::Success);
  // Path parts must match whole: "Tes" is a prefix of "Test" but names no key.
  EXPECT_EQ(OpenKey(Root::CurrentUser, "Software\\Tes", Access::Read, other), Status::FileNotFound);
  EXPECT_FALSE(other.open);
  EXPECT_EQ(OpenKey(Root::LocalMachine, "Software\\Test", Access::Read, other), Status::FileNotFound);
}

TEST_F(RegistryTest, AccessAndHandlesAreChecked) {
  StoreSample();
  Key reader, writer;
  ASSERT_EQ(OpenKey(Root::CurrentUser, "Software\\Test", Access::Read, reader), Status::Success);
  ASSERT_EQ(OpenKey(Root::CurrentUser, "Software\\Test", Access::Write, writer), Status::Success);
  std::uint32_t number = 0;
  // Each handle allows just what it was opened for: a reader cannot store, and a writer cannot
  // query.
  EXPECT_EQ(SetDword(reader, "Kept", 6), Status::AccessDenied);
  EXPECT_EQ(QueryDword(writer, "Kept", number), Status::AccessDenied);
  EXPECT_EQ(SetDword(writer, "Kept", 7), Status::Success);
  EXPECT_EQ(QueryDword(reader, "Kept", number), Status::Success);  // seen through the other handle
  EXPECT_EQ(number, 7u);

  EXPECT_EQ(CloseKey(reader), Status::Success);
  // The first close makes the handle invalid, so a second close and any later query are refused.
  EXPECT_EQ(CloseKey(reader), Status::InvalidHandle);
  EXPECT_EQ(QueryDword(reader, "Kept", number), Status::InvalidHandle);
  // A Dword must be exactly 4 bytes long, so 2 bytes are refused, and the next call is refused for
  // its type. Neither changes the stored 7.
  EXPECT_EQ(SetValue(writer, "Kept", ValueType::Dword, "ab", 2), Status::InvalidParameter);
  EXPECT_EQ(SetValue(writer, "Kept", static_cast<ValueType>(3), "ab", 2), Status::InvalidParameter);

  // The machine root is a file of its own.
  Key machine;
  ASSERT_EQ(CreateKey(Root::LocalMachine, "SOFTWARE\\Clients", Access::All, machine), Status::Success);
  EXPECT_EQ(SetString(machine, "", "browser"), Status::Success);
  EXPECT_EQ(ReadText(FilePath(Root::LocalMachine)),
            "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Clients]\n@=\"browser\"\n\n");
  // Storing under the machine root must leave the current user's file without a trace of that key.
  EXPECT_EQ(ReadText(FilePath()).find("Clients"), std::string::npos);
}

TEST_F(RegistryTest, EveryWindows1252CharacterRoundTrips) {
  std::string all;  // bytes 1..255
  for (int byte = 1; byte < 256; ++byte) all += static_cast<char>(byte);
  // all starts at byte 1, so index 0x1F holds byte 0x20: the cut drops the control characters 1 to
  // 0x1F and starts at the space.
  const std::string printable = all.substr(0x1F);  // no line breaks: usable as a name
  std::string key_name = printable;
  // A backslash separates the parts of a key path, so it cannot be part of one key's name. Value
  // names have no such rule, and printable keeps it.
  std::erase(key_name, '\\');

  Key key;
  ASSERT_EQ(CreateKey(Root::CurrentUser, "Software\\" + key_name, Access::All, key), Status::Success);
  // The name is the printable part, but the text holds all 255 characters, line breaks included,
  // so both ways of writing a string have to keep each byte.
  ASSERT_EQ(SetString(key, printable, all), Status::Success);
  EXPECT_EQ(ReadString("Software\\" + key_name, printable), all);

  // The file is clean UTF-8: read back it gives no message.
  const std::string file = ReadText(FilePath());
  EXPECT_TRUE(ParseRegistryFile(file, Root::CurrentUser, "file").messages.empty());
  EXPECT_NE(file.find("\xE2\x82\xAC"), std::string::npos);  // 0x80 is the euro sign
  EXPECT_NE(file.find("\xC2\x81"), std::string::npos);      // unassigned 0x81 stays U+0081
}

TEST_F(RegistryTest, LineBreaksCannotInjectKeysOrValues) {
  // Written raw between quotes, this text would end its own string and then add a key named Evil
  // with a value. It must stay plain data.
  const std::string attack = "x\"\n[HKEY_CURRENT_USER\\Evil]\r\n\"Injected\"=dword:00000001\n";
  Key key;
  ASSERT_EQ(CreateKey(Root::CurrentUser, "Software\\Test", Access::All, key), Status::Success);
  EXPECT_EQ(SetString(key, "Text", attack), Status::Success);  // stored as hex(1)
  // A line break in a text can be stored in hex form, but one in a value name or a key path is
  // refused outright.
  EXPECT_EQ(SetDword(key, "Bad\nName", 1), Status::InvalidParameter);
  EXPECT_EQ(CreateKey(Root::CurrentUser, "Software\\Bad\r\n[Key]", Access::All, key), Status::InvalidParameter);

  EXPECT_EQ(ReadString("Software\\Test", "Text"), attack);
  Key evil;
  EXPECT_EQ(OpenKey(Root::CurrentUser, "Evil", Access::Read, evil), Status::FileNotFound);
  // hex(1) holds the text as UTF-16, low byte first: x is 78,00, the quote 22,00, the line feed
  // 0a,00 and the opening bracket 5b,00. No real line break reaches the file.
  EXPECT_NE(ReadText(FilePath()).find("\"Text\"=hex(1):78,00,22,00,0a,00,5b,00"), std::string::npos);
}

#define SAMPLE_FILE                              \
  "Windows Registry Editor Version 5.00\r\n\r\n" \
  "[HKEY_CURRENT_USER\\Software\\Test]\r\n"      \
  "\"Count\"=dword:0000002a\r\n"                 \
  "\"Name\"=\"Caf\u00e9 \u20ac \U0001F600\"\r\n" \
  "@=\"default\"\r\n"

// Puts the byte-order mark first, then both bytes of each unit in the order asked for: W, U+0057,
// becomes 57 00 in little-endian and 00 57 in big-endian. A character beyond U+FFFF is already two
// units in text, and each is written in turn.
std::string Utf16Bytes(const std::u16string& text, bool big_endian) {
  std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    bytes += big_endian ? high : low;
    bytes += big_endian ? low : high;
  }
  return bytes;
}

TEST_F(RegistryTest, ReadsUtf8AndUtf16FilesAndRewritesThemAsUtf8) {
  const std::u8string utf8_literal = u8"" SAMPLE_FILE;
  const std::string utf8(utf8_literal.begin(), utf8_literal.end());
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"UTF-8", utf8},
      {"UTF-8 with byte-order mark", "\xEF\xBB\xBF" + utf8},
      {"UTF-16LE", Utf16Bytes(u"" SAMPLE_FILE, false)},
      {"UTF-16BE", Utf16Bytes(u"" SAMPLE_FILE, true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteStoreFile(c.bytes);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ReadDword("Software\\Test", "Count"), 42u);
    // The é becomes 0xE9 and the euro sign 0x80, as Windows-1252 has them; the emoji has no place
    // there and reads as a question mark.
    EXPECT_EQ(ReadString("Software\\Test", "Name"), "Caf\xE9 \x80 ?");  // no emoji in Windows-1252
    EXPECT_EQ(ReadString("Software\\Test", ""), "default");
    // A readable file in any of the four encodings must be read without a single message.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    Key key;
    ASSERT_EQ(OpenKey(Root::CurrentUser, "Software\\Test", Access::All, key), Status::Success);
    ASSERT_EQ(SetDword(key, "Count", 7), Status::Success);
    const std::string rewritten = ReadText(FilePath());
    // rfind with position 0 can match only at the very start, so this shows that the byte-order
    // mark is gone and that the first line now ends in a plain line feed.
    EXPECT_EQ(rewritten.rfind("Windows Registry Editor Version 5.00\n", 0), 0u);
    // The question mark belongs to the query's answer alone. The rewrite after storing Count must
    // still write the emoji's four UTF-8 bytes.
    EXPECT_NE(rewritten.find("\"Name\"=\"Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""),
              std::string::npos);  // a character the engine cannot hold is kept in the file
    EXPECT_EQ(ReadDword("Software\\Test", "Count"), 7u);
  }
}

TEST_F(RegistryTest, MalformedLinesAreSkippedWithAMessageWhileTheRestCounts) {
  WriteStoreFile(
      "Windows Registry Editor Version 5.00\n"  // 1
      "\n"                                      // 2
      "[HKEY_CURRENT_USER\\Software\\Test]\n"   // 3
      "\"Good\"=dword:00000001\n"               // 4
      "this is not a registry line\n"           // 5
      "\"TooLong\"=dword:123456789\n"           // 6
      "\"Open\"=\"no closing quote\n"           // 7
      "\"BadEscape\"=\"a\\qb\"\n"               // 8
      "\"NoEquals\" dword:00000001\n"           // 9
      "\"Weird\"=qword:1\n"                     // 10
      "[HKEY_LOCAL_MACHINE\\Software\\Test]\n"  // 11: another root...
      "\"Hidden\"=dword:00000002\n"             // 12  ...with its values
      "[HKEY_CURRENT_USER\\Software\\Test\n"    // 13: no closing bracket
      "\"AlsoHidden\"=dword:00000003\n"         // 14
      "[HKEY_CURRENT_USER\\Software\\Test]\n"   // 15
      "\"Late\"=\"still read\"\n"               // 16
      "\"Broken\"=hex:0g\n"                     // 17
      "\"Bin\"=hex:01,02,\\\n"                  // 18
      "  03,04\n"                               // 19
      "\"Latin1\"=\"caf\xE9\"\n");              // 20: not UTF-8, still read

  // One key handle reports each bad line once, however many queries it makes.
  testing::internal::CaptureStderr();
  Key key;
  ASSERT_EQ(OpenKey(Root::CurrentUser, "Software\\Test", Access::Read, key), Status::Success);
  std::uint32_t number = 0;
  std::string text;
  EXPECT_EQ(QueryDword(key, "Good", number), Status::Success);
  EXPECT_EQ(number, 1u);
  EXPECT_EQ(QueryString(key, "Late", text), Status::Success);
  EXPECT_EQ(text, "still read");
  EXPECT_EQ(QueryString(key, "Latin1", text), Status::Success);
  // The line is reported for its stray byte, but its value is kept, with a question mark in that
  // byte's place.
  EXPECT_EQ(text, "caf?");
  // Hidden belongs to another root and AlsoHidden follows a broken key line. Neither may fall into
  // the key read before it, where this handle would find it.
  for (const char* missing : {"TooLong", "Open", "BadEscape", "NoEquals", "Weird", "Hidden", "AlsoHidden", "Broken"}) {
    EXPECT_EQ(QueryDword(key, missing, number), Status::FileNotFound) << missing;
  }
  const std::string messages = testing::internal::GetCapturedStderr();

  const int bad_lines[] = {5, 6, 7, 8, 9, 10, 11, 13, 17, 20};
  // One line feed for each message: ten bad lines must give exactly ten, after two strings, one
  // number and eight failed lookups through the same handle.
  EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), std::ssize(bad_lines)) << messages;
  for (int line : bad_lines) {
    const std::string tag = "HKEY_CURRENT_USER.reg:" + std::to_string(line) + ":";
    EXPECT_NE(messages.find(tag), std::string::npos) << tag;
  }
}

// Keys of one snapshot answer from the one read of the file: its bad lines
// are reported once for all of them, a later change of the file is not
// seen, and they cannot store.
TEST_F(RegistryTest, KeysOfASnapshotShareOneReadOfTheFile) {
  WriteStoreFile(
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_CURRENT_USER\\Software\\A]\n\"One\"=dword:00000001\nnot a line\n"
      "[HKEY_CURRENT_USER\\Software\\B]\n\"Two\"=\"two\"\n");
  testing::internal::CaptureStderr();
  const Snapshot snapshot = ReadSnapshot(Root::CurrentUser);
  // The file now says 9, but the snapshot was taken before, so a must still answer 1 below; only
  // the fresh open at the end sees 9.
  WriteStoreFile("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\A]\n\"One\"=dword:00000009\n");
  Key a, b, missing;
  ASSERT_EQ(OpenKey(snapshot, "Software\\A", a), Status::Success);
  ASSERT_EQ(OpenKey(snapshot, "software\\b", b), Status::Success);
  EXPECT_EQ(OpenKey(snapshot, "Software\\C", missing), Status::FileNotFound);
  std::uint32_t number = 0;
  std::string text;
  EXPECT_EQ(QueryDword(a, "One", number), Status::Success);
  EXPECT_EQ(number, 1u);
  EXPECT_EQ(QueryString(b, "Two", text), Status::Success);
  EXPECT_EQ(text, "two");
  // A snapshot's key is for reading only. Storing through it is refused, so the old state it holds
  // cannot be written over the newer file.
  EXPECT_EQ(SetDword(a, "One", 2), Status::AccessDenied);
  const std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
  EXPECT_EQ(ReadDword("Software\\A", "One"), 9u);
}

TEST_F(RegistryTest, BinaryFilesNeitherCrashNorFlood) {
  // The fixed seed makes the same garbage on every run, so a failure can be repeated.
  std::mt19937 generator(1234);
  std::string garbage(20000, '\0');
  for (char& byte : garbage) byte = static_cast<char>(generator());
  // A line feed at every 37th byte cuts the 20000 bytes into over 540 short lines, far more than
  // the number of messages allowed below.
  for (std::size_t i = 0; i < garbage.size(); i += 37) garbage[i] = '\n';
  WriteStoreFile(garbage);

  testing::internal::CaptureStderr();
  Key key;
  ASSERT_EQ(CreateKey(Root::CurrentUser, "Software\\Test", Access::All, key), Status::Success);
  EXPECT_EQ(SetDword(key, "Count", 3), Status::Success);
  const std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_GT(std::count(messages.begin(), messages.end(), '\n'), 0);
  // The limit of 11 covers creating the key and storing the value together, so messages must be
  // held down across calls as well.
  EXPECT_LE(std::count(messages.begin(), messages.end(), '\n'), 11) << messages;

  EXPECT_EQ(ReadDword("Software\\Test", "Count"), 3u);
  // The rewritten file parses without a message: the garbage is not carried over into it.
  EXPECT_TRUE(ParseRegistryFile(ReadText(FilePath()), Root::CurrentUser, "file").messages.empty());
}

TEST_F(RegistryTest, UnknownValueKindsAreKeptOnRewrite) {
  WriteStoreFile(
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_CURRENT_USER\\Software\\Test]\n"
      "\"Path\"=hex(2):25,00,00,00\n"
      "\"Bin\"=hex:01,02,\\\n"
      "  03,04\n"
      "\"Text\"=hex(1):41,00,42,00,00,00\n");
  EXPECT_EQ(ReadDword("Software\\Test", "Path"), 0xDEADBEEF);  // not a kind the store serves
  // The bytes 41,00,42,00 are A and B in UTF-16, low byte first, and the closing 00,00 is the
  // terminator, which is not part of the text.
  EXPECT_EQ(ReadString("Software\\Test", "Text"), "AB");

  Key key;
  ASSERT_EQ(OpenKey(Root::CurrentUser, "Software\\Test", Access::All, key), Status::Success);
  ASSERT_EQ(SetDword(key, "New", 1), Status::Success);
  // A rewrite keeps the order and adds the new value last. Path keeps its hex form, the continued
  // lines of Bin are joined into one, and Text goes back to the quoted form because it needs no
  // hex.
  EXPECT_EQ(ReadText(FilePath()),
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_CURRENT_USER\\Software\\Test]\n"
            "\"Path\"=hex(2):25,00,00,00\n"
            "\"Bin\"=hex:01,02,03,04\n"
            "\"Text\"=\"AB\"\n"
            "\"New\"=dword:00000001\n\n");
}

TEST_F(RegistryTest, KeyPathsAndValueNamesNeverBecomeFilePaths) {
  const char* names[] = {"..", "../..", "../../escape",           "/etc/passwd", "a/b", "..\\..\\escape",
                         ".",  "C:\\x", "HKEY_LOCAL_MACHINE.reg", "\\..\\"};
  std::uint32_t number = 0;
  for (const char* name : names) {
    Key key;
    // Each name is a valid key path, so it must be stored and not refused; the point is that it
    // stays text inside the root's file.
    ASSERT_EQ(CreateKey(Root::CurrentUser, name, Access::All, key), Status::Success) << name;
    // The name serves as the value's name too. Where two paths may mean one key, as ".." and
    // "\..\" do once the outer backslashes are dropped, the value names still differ, and neither
    // overwrites the other.
    EXPECT_EQ(SetDword(key, name, ++number), Status::Success) << name;
  }
  number = 0;
  for (const char* name : names) EXPECT_EQ(ReadDword(name, name), ++number) << name;

  std::vector<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(base_)) entries.push_back(entry.path().string());
  std::sort(entries.begin(), entries.end());
  // Walks everything below the test's folder: only the store's folder and its one file may be
  // there, so these writes must not leave a lock file behind either.
  EXPECT_EQ(entries, (std::vector<std::string>{folder_, FilePath()}));
}

TEST_F(RegistryTest, AFailedOrKilledWriteKeepsTheOldFile) {
  StoreSample();
  const std::string old = ReadText(FilePath());
  const struct {
    const char* name;
    bool ignore_signal;  // the write fails with EFBIG; else the signal kills the writer mid-write
  } cases[] = {{"write fails", true}, {"writer killed", false}};

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The limits and the ignored signal are set in a child because they hold for a whole process
    // and would also hit the later writes of the test program.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The default action of SIGXFSZ dumps core, and the killed child should not leave a core
      // file.
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      if (c.ignore_signal) signal(SIGXFSZ, SIG_IGN);
      const rlimit small_files{200, 200};  // the new file needs more
      setrlimit(RLIMIT_FSIZE, &small_files);
      Key key;
      if (OpenKey(Root::CurrentUser, "Software\\Test", Access::All, key) != Status::Success) _exit(2);
      // Leaves by _exit, so the child runs neither TearDown nor the test program's exit handlers.
      // It gives 0 only if the store reported CantWrite; in the second case the signal ends the
      // child before it gets this far.
      _exit(SetString(key, "Text", std::string(1000, 'x')) == Status::CantWrite ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (c.ignore_signal) {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was not reported as CantWrite";
      EXPECT_EQ(FolderFiles(), std::vector<std::string>{"HKEY_CURRENT_USER.reg"})
          << "the temporary file was left behind";
    } else {
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
      // The killed writer's temporary file stays until the next write.
      EXPECT_EQ(FolderFiles().size(), 2u);
    }
    // However the write ended, the root file must still be the old one, byte for byte.
    EXPECT_EQ(ReadText(FilePath()), old);
    EXPECT_EQ(ReadString("Software\\Test", "Text"), "old");
    EXPECT_EQ(ReadDword("Software\\Test", "Kept"), 5u);
  }

  // After a killed write the next one still succeeds, and takes the
  // temporary file left behind away with the one an earlier kill left.
  std::ofstream(folder_ + "/.HKEY_CURRENT_USER.reg.Ab12Cd") << "left by an earlier kill";
  // Unlike the name above, which ends in six characters, this one ends in four, so the cleanup
  // must not take it for a temporary file and delete it.
  std::ofstream(folder_ + "/.HKEY_CURRENT_USER.reg.kept") << "not a temporary file's name";
  Key key;
  ASSERT_EQ(OpenKey(Root::CurrentUser, "Software\\Test", Access::All, key), Status::Success);
  EXPECT_EQ(SetString(key, "Text", "new"), Status::Success);
  EXPECT_EQ(ReadString("Software\\Test", "Text"), "new");
  EXPECT_EQ(FolderFiles(), (std::vector<std::string>{".HKEY_CURRENT_USER.reg.kept", "HKEY_CURRENT_USER.reg"}));
}

// Whatever another program leaves where a lock file could be (a folder, a
// link that leads nowhere), the writers lock the store's folder and keep
// every value.
TEST_F(RegistryTest, TwoProgramsStoringAtOnceEachKeepAllTheirValues) {
  // Each child stores its own values one call at a time, both starting at
  // the same moment; every value of both must be there afterwards.
  constexpr int kPerProgram = 150;
  const std::string lockName = folder_ + "/.HKEY_CURRENT_USER.reg.lock";
  const struct {
    const char* what;
    void (*make)(const std::string& path);
  } cases[] = {
      {"nothing", [](const std::string&) {}},
      {"a folder", [](const std::string& path) { fs::create_directory(path); }},
      {"a dangling link", [](const std::string& path) { fs::create_symlink("nowhere", path); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts each case with a fresh folder, so values and lock entries of the case before cannot
    // hide a loss.
    fs::remove_all(folder_);
    StoreSample();
    c.make(lockName);
    // The pipe is a starting gate: nothing is ever written to it, and a read returns 0 only once
    // every copy of its write end is closed.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t children[2];
    for (int program = 0; program < 2; ++program) {
      children[program] = fork();
      ASSERT_GE(children[program], 0);
      if (children[program] == 0) {
        // The child inherited the write end too. If it kept its own copy, its read below would
        // never reach the end of the pipe.
        close(go[1]);
        char start = 0;
        if (read(go[0], &start, 1) != 0) _exit(3);  // the end of the pipe: go
        Key key;
        if (OpenKey(Root::CurrentUser, "Software\\Test", Access::All, key) != Status::Success) _exit(2);
        for (int i = 0; i < kPerProgram; ++i) {
          const std::string name = "P" + std::to_string(program) + "." + std::to_string(i);
          // Each call rewrites the file both programs share. If one program read the file, the
          // other stored, and the first then wrote, the value stored between would be lost.
          if (SetDword(key, name, static_cast<std::uint32_t>(program * 1000 + i)) != Status::Success) _exit(1);
        }
        _exit(0);
      }
    }
    close(go[0]);
    close(go[1]);  // both children read the end of the pipe at once
    for (const pid_t child : children) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    int missing = 0;
    for (int program = 0; program < 2; ++program)
      for (int i = 0; i < kPerProgram; ++i) {
        const std::string name = "P" + std::to_string(program) + "." + std::to_string(i);
        // Program 0 stored 0 to 149 and program 1 stored 1000 to 1149, so a value that was lost or
        // mixed up between the programs counts as missing.
        if (ReadDword("Software\\Test", name) != static_cast<std::uint32_t>(program * 1000 + i)) ++missing;
      }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(ReadDword("Software\\Test", "Kept"), 5u);
    std::vector<std::string> left = FolderFiles();
    left.erase(std::remove(left.begin(), left.end(), ".HKEY_CURRENT_USER.reg.lock"), left.end());
    EXPECT_EQ(left, std::vector<std::string>{"HKEY_CURRENT_USER.reg"});
    fs::remove(lockName);
  }
}

// A writer that stops while it holds the lock (SIGSTOP) holds up the others
// for the bounded wait only: they then fail with CantWrite and change
// nothing. Once it is gone, writes go ahead again.
TEST_F(RegistryTest, AWriteWaitsForAStoppedWritersLockABoundedTime) {
  StoreSample();
  const std::string old = ReadText(FilePath());
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // Set after the fork, so only this child stops when it gets the lock; the parent and the
    // writer forked later keep the real behaviour.
    g_locks = Locks::kStopWhenHeld;
    Key key;
    if (OpenKey(Root::CurrentUser, "Software\\Test", Access::All, key) != Status::Success) _exit(2);
    SetDword(key, "Holder", 1);
    _exit(0);
  }
  int status = 0;
  // WUNTRACED makes waitpid return when the child stops, not only when it ends. The writer is
  // therefore started only once the lock is held.
  ASSERT_EQ(waitpid(holder, &status, WUNTRACED), holder);
  ASSERT_TRUE(WIFSTOPPED(status)) << "the holder did not stop with the lock";

  const auto start = std::chrono::steady_clock::now();
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    Key key;
    if (OpenKey(Root::CurrentUser, "Software\\Test", Access::All, key) != Status::Success) _exit(2);
    _exit(SetDword(key, "Writer", 2) == Status::CantWrite ? 0 : 1);
  }
  // A writer that waits for ever is ended here, well past the bound.
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
    // With WNOHANG waitpid returns 0 while the writer still runs, so the loop looks again about
    // every 20 ms until the writer ends or 30 seconds pass.
    ended = waitpid(writer, &status, WNOHANG) == writer;
    if (!ended) usleep(20000);
  }
  // Taken before the children are killed, so it measures the writer's own wait.
  const auto waited = std::chrono::steady_clock::now() - start;
  if (!ended) {
    kill(writer, SIGKILL);
    waitpid(writer, &status, 0);
  }
  // Ends the stopped holder, which also frees its lock, and collects it before the first assertion
  // that could leave the test. A failure would otherwise leave a stopped process behind.
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  ASSERT_TRUE(ended) << "the write was still waiting after 30 s";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write that could not have the lock was not refused with CantWrite";
  EXPECT_GE(waited, std::chrono::seconds(4)) << "the write gave up before the bound";
  // Neither Holder nor Writer may have been stored: one was stopped before it wrote, and the other
  // was refused.
  EXPECT_EQ(ReadText(FilePath()), old);

  Key key;
  ASSERT_EQ(OpenKey(Root::CurrentUser, "Software\\Test", Access::All, key), Status::Success);
  EXPECT_EQ(SetDword(key, "After", 3), Status::Success);
  EXPECT_EQ(ReadDword("Software\\Test", "After"), 3u);
}

// On a file system that keeps no locks at all, writes go ahead unlocked.
TEST_F(RegistryTest, AFileSystemWithoutLocksIsWrittenUnlocked) {
  g_locks = Locks::kNone;
  Key key;
  const Status created = CreateKey(Root::CurrentUser, "Software\\Test", Access::All, key);
  // The results are only noted here and checked after g_locks is back to kReal, so a failed check
  // cannot leave later tests without locks.
  const Status stored = created == Status::Success ? SetDword(key, "Unlocked", 7) : created;
  g_locks = Locks::kReal;
  EXPECT_EQ(stored, Status::Success);
  EXPECT_EQ(ReadDword("Software\\Test", "Unlocked"), 7u);
}

// The writer never writes what its own reader refuses: a change that would
// take the file past 4 MiB is refused and the file stays as it was, so every
// value still reads.
TEST_F(RegistryTest, AWriteThatWouldPassWhatTheReaderReadsIsRefused) {
  // Builds a file that ends about 400 bytes below the 4 MiB bound, with the last filler cut to
  // fit, so that only a few more values of some 266 bytes each can be added.
  std::string bytes =
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Test]\r\n"
      "\"Kept\"=dword:00000005\r\n";
  // Few long values: the file is near the bound after a quick parse.
  for (int i = 0; bytes.size() < (4u << 20) - 400; ++i)
    bytes += "\"Filler" + std::to_string(i) + "\"=\"" +
             std::string(std::min<size_t>(16384, (4u << 20) - 400 - bytes.size()), 'f') + "\"\r\n";
  WriteStoreFile(bytes);
  Key key;
  ASSERT_EQ(OpenKey(Root::CurrentUser, "Software\\Test", Access::All, key), Status::Success);
  Status status = Status::Success;
  int written = 0;
  // Stores until the first refusal. The bound of 100 only ends the loop if no refusal ever comes,
  // and the status check after it then fails.
  for (; written < 100 && status == Status::Success; ++written) {
    const std::string before = ReadText(FilePath());
    status = SetString(key, "Long" + std::to_string(written), std::string(255, 'l'));
    if (status != Status::Success) {
      EXPECT_EQ(ReadText(FilePath()), before) << "a refused write changed the file";
    }
    // A file of exactly 4 MiB still counts as within the bound.
    EXPECT_LE(fs::file_size(FilePath()), 4u << 20);
  }
  EXPECT_EQ(status, Status::CantWrite);
  // The refused call is counted too, so a count above 1 means that at least one value was stored
  // before it.
  EXPECT_GT(written, 1) << "a value that fits was refused";
  EXPECT_EQ(ReadDword("Software\\Test", "Kept"), 5u);
  EXPECT_EQ(ReadString("Software\\Test", "Long0"), std::string(255, 'l'));
  EXPECT_EQ(FolderFiles(), std::vector<std::string>{"HKEY_CURRENT_USER.reg"});
}

// A root file that is a link has its target written; a read-only one is
// never replaced, for root too.
TEST_F(RegistryTest, ALinkedRootFileIsWrittenThroughAndAReadOnlyOneIsKept) {
  StoreSample();
  const std::string target = base_ + "/elsewhere/real.reg";
  fs::create_directories(base_ + "/elsewhere");
  fs::rename(FilePath(), target);
  fs::create_symlink(target, FilePath());
  Key key;
  ASSERT_EQ(OpenKey(Root::CurrentUser, "Software\\Test", Access::All, key), Status::Success);
  EXPECT_EQ(SetDword(key, "Linked", 9), Status::Success);
  // Putting a new file in place at the link's own path would turn the link into a plain file and
  // leave the target with the old values.
  EXPECT_TRUE(fs::is_symlink(FilePath()));
  EXPECT_NE(ReadText(target).find("\"Linked\"=dword:00000009"), std::string::npos);
  EXPECT_EQ(ReadDword("Software\\Test", "Linked"), 9u);

  // Replacing a file by rename needs rights to its folder, not to the file, and root passes
  // permission checks anyway, so the file's mode alone would not stop such a write.
  chmod(target.c_str(), 0444);
  const std::string old = ReadText(target);
  EXPECT_EQ(SetDword(key, "Linked", 10), Status::CantWrite);
  EXPECT_EQ(ReadText(target), old);
  EXPECT_TRUE(fs::is_symlink(FilePath()));
}

TEST_F(RegistryTest, SeveralValuesGoInOneRewrite) {
  StoreSample();
  const std::uint32_t a = 7, b = 8;
  Key key;
  ASSERT_EQ(OpenKey(Root::CurrentUser, "Software\\Test", Access::All, key), Status::Success);
  // Each entry gives a name, a type, a pointer to the data and its size in bytes. The 4 for "new"
  // counts its terminator.
  const std::vector<ValueData> values = {
      {"A", ValueType::Dword, &a, 4}, {"Text", ValueType::String, "new", 4}, {"B", ValueType::Dword, &b, 4}};
  ASSERT_EQ(SetValues(key, values), Status::Success);
  EXPECT_EQ(ReadDword("Software\\Test", "A"), 7u);
  EXPECT_EQ(ReadDword("Software\\Test", "B"), 8u);
  EXPECT_EQ(ReadString("Software\\Test", "Text"), "new");
  // One value that cannot be stored: none is, and the file stays.
  const std::string old = ReadText(FilePath());
  // The first entry is valid and would change A from 7 to 8, but the second gives a Dword of 3
  // bytes. The whole set must be refused before anything is written.
  EXPECT_EQ(SetValues(key, {{"A", ValueType::Dword, &b, 4}, {"Bad", ValueType::Dword, &b, 3}}),
            Status::InvalidParameter);
  EXPECT_EQ(ReadText(FilePath()), old);
}

TEST_F(RegistryTest, AFileThatCannotBeReadIsNeverReplaced) {
  // A file that is there but cannot be read is not the same as one that does not exist yet: taking
  // it for an empty store would let the next write replace its contents.
  fs::create_directories(FilePath());  // a folder where the file should be
  Key key;
  EXPECT_EQ(CreateKey(Root::CurrentUser, "Software\\Test", Access::All, key), Status::CantRead);
  EXPECT_FALSE(key.open);
  EXPECT_TRUE(fs::is_directory(FilePath()));
}

TEST_F(RegistryTest, TheFolderComesFromTheEnvironmentAtEachOpen) {
  const struct {
    const char* registry_dir;
    const char* config_home;
    const char* expected;  // below the test's folder
  } cases[] = {
      {"/explicit", "/xdg", "/explicit"},
      {nullptr, "/xdg", "/xdg/zorbo"},
      {nullptr, "relative-is-ignored", "/home/.config/zorbo"},
      {nullptr, nullptr, "/home/.config/zorbo"},
  };
  setenv("HOME", (base_ + "/home").c_str(), 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // Values that start with a slash are placed below the test's folder, a null removes the
    // variable, and anything else is set as it is, which lets the relative path of the third case
    // through unchanged.
    const auto set = [&](const char* name, const char* value) {
      if (value == nullptr) {
        unsetenv(name);
      } else {
        setenv(name, (value[0] == '/' ? base_ + value : std::string(value)).c_str(), 1);
      }
    };
    set("ZORBO_REGISTRY_DIR", c.registry_dir);
    set("XDG_CONFIG_HOME", c.config_home);
    // ZORBO_REGISTRY_DIR is used as it stands; without it comes zorbo below an absolute
    // XDG_CONFIG_HOME, and otherwise .config/zorbo below HOME.
    EXPECT_EQ(StoreFolder(), base_ + c.expected);
    Key key;
    ASSERT_EQ(CreateKey(Root::CurrentUser, "Software\\Test", Access::All, key), Status::Success);
    // A key keeps the file it was opened on.
    setenv("ZORBO_REGISTRY_DIR", (base_ + "/elsewhere").c_str(), 1);
    // The variable now names another folder, but the key was opened before the change, so the
    // value must go to the first folder and the new one must not even be created.
    ASSERT_EQ(SetDword(key, "Where", 1), Status::Success);
    EXPECT_TRUE(fs::is_regular_file(base_ + c.expected + "/HKEY_CURRENT_USER.reg"));
    EXPECT_FALSE(fs::exists(base_ + "/elsewhere"));
    // The last two cases expect the same folder, so it is removed to keep the file of one from
    // passing for that of the next.
    fs::remove_all(base_ + c.expected);
  }
}

}  // namespace
