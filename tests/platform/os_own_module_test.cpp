// Loading the program's own modules: from the engine's folders only (the
// program's, the installed package's, the configured one), with every
// folder and the reason on the trace when a module cannot be had.
#include "platform/os/own_module.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/audio_library.h"
#include "platform/os/os.h"
#include "platform/os/package_folder.h"
#include "tests/support/mapped_files.h"
#include "tests/support/temp_folder.h"

namespace {

using platform::os::TraceArea;

std::vector<std::string> g_lines;

void Keep(TraceArea area, std::string_view text) {
  g_lines.push_back(std::string(platform::os::TraceAreaName(area)) + ": " + std::string(text));
}

// The trace line of a module no folder gives: every folder searched, in
// order, each with why it was passed over.
TEST(OwnModule, RefusalsSayWhyOnTheirAreasTraceForEveryFolderSearched) {
  platform::os::SetTraceAreas("all");
  platform::os::SetTraceSink(Keep);
  namespace audio = platform::audio;
  const std::vector<std::string> folders = platform::os::EngineFolders();
  ASSERT_GE(folders.size(), 2u);
  EXPECT_EQ(folders[0], platform::os::ProgramFolder());
  const char* installed = std::getenv("VANTREL_INSTALLED_HOME");
  ASSERT_NE(installed, nullptr);
  EXPECT_EQ(folders.back(), std::string(installed) + "/");
  struct Case {
    const char* file;
    const char* entry;
    uint32_t version;
    std::string line;    // how the trace line begins
    std::string beside;  // why the module beside the program was passed over
  };
  const std::string start = "audio: cannot load ";
  const Case cases[] = {
      {"vantrel-none.so", audio::kAudioModuleEntry, audio::kAudioModuleVersion,
       start + "vantrel-none.so: ", "not there"},
      {"../bin/vantrel-audio.so", audio::kAudioModuleEntry, audio::kAudioModuleVersion,
       start + "../bin/vantrel-audio.so: a module's name holds no folder", ""},
      {audio::kAudioModuleFile, "no_such_entry", audio::kAudioModuleVersion,
       start + "vantrel-audio.so: ", "no entry no_such_entry"},
      {audio::kAudioModuleFile, audio::kAudioModuleEntry, audio::kAudioModuleVersion + 1, start + "vantrel-audio.so: ",
       "version " + std::to_string(audio::kAudioModuleVersion) + ", this program needs " +
           std::to_string(audio::kAudioModuleVersion + 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    g_lines.clear();
    EXPECT_EQ(platform::os::LoadOwnModule(c.file, c.entry, c.version, TraceArea::kAudio), nullptr);
    ASSERT_EQ(g_lines.size(), 1u);
    const std::string& line = g_lines[0];
    EXPECT_EQ(line.rfind(c.line, 0), 0u) << line;
    if (c.beside.empty()) continue;
    EXPECT_EQ(line.rfind(c.line + folders[0] + ": " + c.beside, 0), 0u) << line;
    size_t at = 0;
    for (const std::string& folder : folders) {
      at = line.find(folder + ": ", at);
      EXPECT_NE(at, std::string::npos) << folder << " not named in order: " << line;
    }
  }
  g_lines.clear();
  const auto* table = static_cast<const audio::AudioModule*>(platform::os::LoadOwnModule(
      audio::kAudioModuleFile, audio::kAudioModuleEntry, audio::kAudioModuleVersion, TraceArea::kAudio));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->version, audio::kAudioModuleVersion);
  EXPECT_TRUE(g_lines.empty());
  EXPECT_TRUE(testsupport::MappedFileNames().count(audio::kAudioModuleFile));
  platform::os::SetTraceSink(nullptr);
  platform::os::SetTraceAreas("");
}

// The installed package's headers name its folder from their own path:
// only an absolute path that ends in the header's name is taken, and the
// folder is searched after the program's own and before the configured
// one, so a module there is found when none is beside the program.
TEST(OwnModule, APackageFolderNamedByItsHeadersIsSearchedAfterTheProgramsOwn) {
  testsupport::TempFolder folder("package");
  const std::filesystem::path package = folder.path() / "prefix";
  std::filesystem::create_directories(package / "include/vantrel");
  std::filesystem::create_directories(package / "lib/vantrel");
  const std::string header = (package / "include/vantrel/engine/calls/package_home.h").string();
  const char* name = "engine/calls/package_home.h";
  struct Refused {
    std::string path;
    const char* name;
  };
  const Refused refused[] = {
      {"include/vantrel/engine/calls/package_home.h", name},  // relative
      {(package / "include/vantrel/engine/calls/other.h").string(), name},
      {(package / "include/vantrel/xengine/calls/package_home.h").string(), name},
      {name, name},
      {"", name},
  };
  for (const Refused& r : refused) {
    EXPECT_FALSE(platform::os::UsePackageFolder(r.path.c_str(), r.name, "../../lib/vantrel")) << r.path;
    EXPECT_EQ(platform::os::EngineFolders().size(), 2u) << r.path;
  }
  EXPECT_FALSE(platform::os::UsePackageFolder(nullptr, name, "../../lib/vantrel"));

  ASSERT_TRUE(platform::os::UsePackageFolder(header.c_str(), name, "../../lib/vantrel"));
  const std::vector<std::string> folders = platform::os::EngineFolders();
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders[0], platform::os::ProgramFolder());
  EXPECT_EQ(folders[1], (package / "lib/vantrel").string() + "/") << "resolved, \"..\" and all";

  // A module of a name the program's folder does not hold.
  namespace audio = platform::audio;
  std::filesystem::copy_file(platform::os::ProgramFolder() + audio::kAudioModuleFile,
                             package / "lib/vantrel/vantrel-audio-packaged.so");
  EXPECT_NE(platform::os::LoadOwnModule("vantrel-audio-packaged.so", audio::kAudioModuleEntry,
                                        audio::kAudioModuleVersion, TraceArea::kAudio),
            nullptr);
  EXPECT_TRUE(testsupport::MappedFileNames().count("vantrel-audio-packaged.so"));
}

}  // namespace
