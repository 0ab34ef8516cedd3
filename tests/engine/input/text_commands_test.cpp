// The input module's clipboard, registry and typed-text commands, on the
// desktop clipboard SDL offers and the registry's own file store.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/file_services.h"
#include "engine/core/startup.h"
#include "engine/input/input.h"
#include "engine/input/input_module.h"
#include "platform/os/trace.h"
#include "platform/registry/registry.h"
#include "platform/window/window.h"

namespace {

using namespace engine;
namespace fs = std::filesystem;
namespace reg = platform::registry;

class TextCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitialiseCoreData();
    Core().allocateString = AllocateEngineString;
    input::PassCoreData(&Core());
    folder_ = fs::temp_directory_path() / ("vantrel-input-registry-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    setenv("ZORBO_REGISTRY_DIR", folder_.c_str(), 1);
  }

  void TearDown() override {
    unsetenv("ZORBO_REGISTRY_DIR");
    fs::remove_all(folder_);
  }

  // Takes an engine string, gives its text ("<none>" for null) and frees it.
  static std::string Take(char* text) {
    std::string result = text ? text : "<none>";
    if (text) AllocateEngineString(&text, 0);
    return result;
  }

  std::string MachineFile() const {
    std::ifstream file(folder_ / "HKEY_LOCAL_MACHINE.reg");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  fs::path folder_;
};

TEST_F(TextCommandsTest, DwordsRoundTripBelowTheMachineRoot) {
  input::WriteRegistryDword("Software\\Vantrel Test", "Count", 7);
  EXPECT_EQ(input::ReadRegistryDword("Software\\Vantrel Test", "Count"), 7);
  // The key exists now: the write goes through a key opened for writing.
  input::WriteRegistryDword("Software\\Vantrel Test", "Count", -2);
  EXPECT_EQ(input::ReadRegistryDword("software\\vantrel test", "count"), -2);
  EXPECT_NE(MachineFile().find("\"Count\"=dword:fffffffe"), std::string::npos) << MachineFile();
  EXPECT_FALSE(fs::exists(folder_ / "HKEY_CURRENT_USER.reg"));
  EXPECT_EQ(input::ReadRegistryDword("Software\\Vantrel Test", "Missing"), 0);
  EXPECT_EQ(input::ReadRegistryDword("Software\\Nowhere", "Count"), 0);
  // A string is no DWORD.
  input::WriteRegistryString("Software\\Vantrel Test", "Name", "abc");
  EXPECT_EQ(input::ReadRegistryDword("Software\\Vantrel Test", "Name"), 0);
}

TEST_F(TextCommandsTest, StringsRoundTripUpTo254Bytes) {
  input::WriteRegistryString("Software\\Vantrel Test", "Name", "caf\xE9");
  EXPECT_EQ(Take(input::ReadRegistryString(nullptr, "Software\\Vantrel Test", "Name")), "caf\xE9");
  EXPECT_NE(MachineFile().find("caf\xC3\xA9"), std::string::npos) << "kept as UTF-8";

  // Reading takes values below 255 bytes (terminator included) only, so a
  // text the reader could not give back whole is not written: the value
  // stays as it was, never read back as something else.
  const struct {
    size_t length;
    bool stored;
  } lengths[] = {{253, true}, {254, false}, {255, false}, {256, false}, {300, false}};
  static std::vector<std::string> traced;
  platform::os::SetTraceSink([](platform::os::TraceArea, std::string_view line) { traced.emplace_back(line); });
  platform::os::SetTraceAreas("registry");
  for (const auto& c : lengths) {
    SCOPED_TRACE(c.length);
    input::WriteRegistryString("Software\\Vantrel Test", "Long", "old");
    const std::string text(c.length, 'x');
    traced.clear();
    input::WriteRegistryString("Software\\Vantrel Test", "Long", text.c_str());
    EXPECT_EQ(Take(input::ReadRegistryString(nullptr, "Software\\Vantrel Test", "Long")), c.stored ? text : "old");
    // The trace says why a text was not stored.
    EXPECT_EQ(traced.size(), c.stored ? 0u : 1u) << ::testing::PrintToString(traced);
  }
  platform::os::SetTraceAreas("");
  platform::os::SetTraceSink(nullptr);
  // A value another program stored that long still reads as empty.
  reg::Key key;
  ASSERT_EQ(reg::OpenKey(reg::Root::LocalMachine, "Software\\Vantrel Test", reg::Access::All, key),
            reg::Status::Success);
  ASSERT_EQ(reg::SetString(key, "Other", std::string(254, 'z')), reg::Status::Success);
  reg::CloseKey(key);
  EXPECT_EQ(Take(input::ReadRegistryString(nullptr, "Software\\Vantrel Test", "Other")), "");

  EXPECT_EQ(Take(input::ReadRegistryString(nullptr, "Software\\Vantrel Test", "Missing")), "");
  input::WriteRegistryDword("Software\\Vantrel Test", "Number", 65);
  EXPECT_EQ(Take(input::ReadRegistryString(nullptr, "Software\\Vantrel Test", "Number")), "");
  // The previous string is freed (the sanitizer sees a leak otherwise).
  char* previous = input::ReadRegistryString(nullptr, "Software\\Vantrel Test", "Name");
  EXPECT_EQ(Take(input::ReadRegistryString(previous, "Software\\Vantrel Test", "Name")), "caf\xE9");
}

TEST_F(TextCommandsTest, OverlongPathsAndNamesDoNothing) {
  const std::string longPath = "Software\\" + std::string(246, 'k');  // 255 characters
  const std::string longName(255, 'n');
  input::WriteRegistryDword(longPath.c_str(), "Value", 1);
  input::WriteRegistryDword("Software\\Vantrel Test", longName.c_str(), 1);
  input::WriteRegistryString("Software\\Vantrel Test", longName.c_str(), "text");
  EXPECT_FALSE(fs::exists(folder_ / "HKEY_LOCAL_MACHINE.reg"));
  // 254 characters still work.
  input::WriteRegistryDword(longPath.substr(0, 254).c_str(), longName.substr(0, 254).c_str(), 5);
  EXPECT_EQ(input::ReadRegistryDword(longPath.substr(0, 254).c_str(), longName.substr(0, 254).c_str()), 5);
  EXPECT_EQ(input::ReadRegistryDword(longPath.c_str(), "Value"), 0);
}

TEST_F(TextCommandsTest, KeyPathsAreDataNotFileNames) {
  input::WriteRegistryDword("..\\..\\..\\tmp\\escape", "../../x", 3);
  input::WriteRegistryString("/etc/passwd", "name", "t");
  EXPECT_EQ(input::ReadRegistryDword("..\\..\\..\\tmp\\escape", "../../x"), 3);
  EXPECT_EQ(Take(input::ReadRegistryString(nullptr, "/etc/passwd", "name")), "t");
  // The hive is the only file made (its writers lock its folder).
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder_))
    files.insert(entry.path().lexically_relative(folder_).string());
  EXPECT_EQ(files, std::set<std::string>{"HKEY_LOCAL_MACHINE.reg"});
}

TEST_F(TextCommandsTest, TypedTextIsCopiedAndCleared) {
  EXPECT_EQ(Take(input::GetTypedText(nullptr)), "<none>") << "nothing typed yet";
  input::ClearTypedText();  // no buffer: nothing to clear
  char* buffer = nullptr;
  AllocateEngineString(&buffer, 32);
  strcpy(buffer, "typed");
  Core().keyBuffer = buffer;
  EXPECT_EQ(Take(input::GetTypedText(nullptr)), "typed");
  input::ClearTypedText();
  EXPECT_EQ(Take(input::GetTypedText(nullptr)), "");
  EXPECT_EQ(Core().keyBuffer, buffer);
  AllocateEngineString(&Core().keyBuffer, 0);
  Core().keyBuffer = nullptr;
}

class ClipboardTest : public TextCommandsTest {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(platform::window::Initialise()); }
};

TEST_F(ClipboardTest, EngineTextGoesToTheDesktopAsUtf8) {
  EXPECT_EQ(input::SetClipboardText("caf\xE9 \x80 \x93quoted\x94"), 1);
  char* utf8 = SDL_GetClipboardText();
  EXPECT_STREQ(utf8, "caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cquoted\xE2\x80\x9D");
  SDL_free(utf8);
  EXPECT_EQ(Take(input::GetClipboardText(nullptr)), "caf\xE9 \x80 \x93quoted\x94");
}

TEST_F(ClipboardTest, DesktopTextComesBackAsWindows1252) {
  // Characters Windows-1252 cannot hold, and bytes that are no UTF-8, give '?'.
  ASSERT_EQ(SDL_SetClipboardText("na\xC3\xAFve \xE2\x9C\x93 \xC5\xA0 \xFF! \xF0\x9F\x98\x80 \xC0\xAF \xE2\x82"), 0);
  char* previous = input::GetClipboardText(nullptr);
  EXPECT_EQ(Take(input::GetClipboardText(previous)), "na\xEFve ? \x8A ?! ? ?? ??");
  // No text on the clipboard: no string.
  ASSERT_EQ(SDL_SetClipboardText(""), 0);
  EXPECT_EQ(Take(input::GetClipboardText(nullptr)), "<none>");
}

}  // namespace
