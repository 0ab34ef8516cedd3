// Loading the program's own modules: from the program's folder only, with
// the reason on the trace when a module cannot be had.
#include "platform/os/own_module.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/audio_library.h"
#include "tests/support/mapped_files.h"

namespace {

using platform::os::TraceArea;

std::vector<std::string> g_lines;

void Keep(TraceArea area, std::string_view text) {
  g_lines.push_back(std::string(platform::os::TraceAreaName(area)) + ": " + std::string(text));
}

TEST(OwnModule, RefusalsSayWhyOnTheirAreasTrace) {
  platform::os::SetTraceAreas("all");
  platform::os::SetTraceSink(Keep);
  namespace audio = platform::audio;
  struct Case {
    const char* file;
    const char* entry;
    uint32_t version;
    std::string line;  // how the trace line begins
  };
  const Case cases[] = {
      {"vantrel-none.so", audio::kAudioModuleEntry, audio::kAudioModuleVersion, "audio: cannot load vantrel-none.so: "},
      {"../bin/vantrel-audio.so", audio::kAudioModuleEntry, audio::kAudioModuleVersion,
       "audio: cannot load ../bin/vantrel-audio.so: a module's name holds no folder"},
      {audio::kAudioModuleFile, "no_such_entry", audio::kAudioModuleVersion,
       "audio: cannot load vantrel-audio.so: no entry no_such_entry"},
      {audio::kAudioModuleFile, audio::kAudioModuleEntry, audio::kAudioModuleVersion + 1,
       "audio: cannot load vantrel-audio.so: version " + std::to_string(audio::kAudioModuleVersion) +
           ", this program needs " + std::to_string(audio::kAudioModuleVersion + 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    g_lines.clear();
    EXPECT_EQ(platform::os::LoadOwnModule(c.file, c.entry, c.version, TraceArea::kAudio), nullptr);
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].rfind(c.line, 0), 0u) << g_lines[0];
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

}  // namespace
