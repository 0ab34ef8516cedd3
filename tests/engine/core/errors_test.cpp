/*
 * Tests for how the engine records runtime errors. SetErrorHandler gives the engine a pointer to a
 * record; numbered errors overwrite the number in it, while text-only reports leave it alone and
 * go to the trace. Trace lines reach a test only when a sink is installed and the engine area is
 * switched on, so the trace tests set both and undo both at the end. Further text of an error is
 * kept in the temp folder area, behind the path.
 */
#include "engine/core/errors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/numbered_table.h"
#include "engine/core/startup.h"
#include "platform/os/trace.h"

namespace {

using namespace engine;

class ErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitialiseCoreData();
    record_.currentError = 0;
    SetErrorHandler(&record_);
  }
  ErrorHandlerData record_;
};

TEST_F(ErrorsTest, LatestReportWinsAndTextOnlyEntriesKeepTheNumber) {
  ReportTextError("Failed to access D3D for camera DLL");
  EXPECT_EQ(record_.currentError, 0);
  SetRunTimeError(7001);
  ReportTextError("GetSoundPositionX - sound does not exist");
  EXPECT_EQ(record_.currentError, 7001);
  SetRunTimeError(3001);
  EXPECT_EQ(record_.currentError, 3001);
  // The two skip calls take error numbers as well but must leave the recorded 3001 in place.
  SkipRunTimeError(8301);
  SkipRunTimeSoftError(9701);
  EXPECT_EQ(record_.currentError, 3001);
}

TEST_F(ErrorsTest, TextErrorsGoToTheEngineTrace) {
  // Static, because a lambda without captures can reach it only that way; hence also the clear, as
  // the contents would outlast one run of the test.
  static std::vector<std::string> lines;
  lines.clear();
  platform::os::SetTraceSink([](platform::os::TraceArea area, std::string_view text) {
    if (area == platform::os::TraceArea::kEngine) lines.emplace_back(text);
  });
  platform::os::SetTraceAreas("engine");
  ReportTextError("Unable to create device");
  // A null text must add no line, and neither must a report made once the areas are switched off:
  // one line is expected from three reports.
  ReportTextError(nullptr);
  platform::os::SetTraceAreas("");
  ReportTextError("not traced");
  platform::os::SetTraceSink(nullptr);
  EXPECT_EQ(lines, std::vector<std::string>{"Unable to create device"});
  EXPECT_EQ(record_.currentError, 0);
}

// Commands of a module, as far as their errors go.
void LoadThing() { SetRunTimeError(errors::kSoundNotExist); }
// The table stays empty, so the number alone picks the error: 0 is outside the legal range and
// gives the first code, 5 is legal but has no entry and gives the second.
void PasteThing(int32_t n) {
  NumberedTable<int> table;
  GetNumbered(table, n, errors::kImageNumberIllegal, errors::kImageNotExist);
}
void OpenThing() { SetRunTimeErrorWithText(errors::kFileNotExist, "no such file"); }
void OddThing() { SetRunTimeError(12345); }

TEST_F(ErrorsTest, EveryErrorRecordedGoesToTheEngineTraceWithItsNameAndCommand) {
  static std::vector<std::string> lines;
  platform::os::SetTraceSink([](platform::os::TraceArea area, std::string_view text) {
    if (area == platform::os::TraceArea::kEngine) lines.emplace_back(text);
  });
  platform::os::SetTraceAreas("engine");
  struct Case {
    void (*call)();
    int32_t number;
    const char* line;
  };
  // The expected lines contain the names of the functions above, so renaming one of those breaks
  // its case. Where several names share a number, as with 105, all are listed with slashes between
  // them.
  const Case cases[] = {
      {LoadThing, 3004, "error 3004 (SoundNotExist) in LoadThing"},
      // A number check names the command that asked, not itself.
      {[] { PasteThing(0); }, 501, "error 501 (ImageNumberIllegal) in PasteThing"},
      {[] { PasteThing(5); }, 502, "error 502 (ImageNotExist) in PasteThing"},
      {OpenThing, 105, "error 105 (ArrayFileCannotBeOpened/FileNotExist/ObjectFileMissing) in OpenThing"},
      {OddThing, 12345, "error 12345 (unnamed) in OddThing"},
  };
  for (const Case& c : cases) {
    lines.clear();
    c.call();
    EXPECT_EQ(GetRunTimeError(), c.number);
    EXPECT_EQ(lines, std::vector<std::string>{c.line});
  }
  // Clearing the record is no error.
  lines.clear();
  SetRunTimeError(0);
  EXPECT_EQ(GetRunTimeError(), 0);
  EXPECT_TRUE(lines.empty());
  platform::os::SetTraceAreas("");
  platform::os::SetTraceSink(nullptr);
}

TEST_F(ErrorsTest, NoRecordMeansNothingIsStored) {
  // With no record attached, setting an error is dropped and reading one gives 0.
  SetErrorHandler(nullptr);
  SetRunTimeError(55);
  EXPECT_EQ(record_.currentError, 0);
  EXPECT_EQ(GetRunTimeError(), 0);
}

TEST_F(ErrorsTest, TextIsKeptBehindTheTempFolderPathOnlyWhenOneIsSet) {
  SetRunTimeErrorWithText(501, "Failed to load image");
  EXPECT_EQ(record_.currentError, 501);
  EXPECT_EQ(Core().tempFolder[1], '\0');  // nothing kept with an empty path

  strcpy(Core().tempFolder, "/tmp/zrbdata/");
  SetRunTimeErrorWithText(502, "Failed to load image");
  EXPECT_EQ(record_.currentError, 502);
  // The path takes 13 characters and its terminator sits at index 13, so the text starts at index
  // 14. Code reading tempFolder as a string still sees the path alone.
  EXPECT_STREQ(Core().tempFolder + strlen("/tmp/zrbdata/") + 1, "Failed to load image");
}

TEST_F(ErrorsTest, LongTextIsCutToTheRoomLeft) {
  std::string path(200, 'p');
  memcpy(Core().tempFolder, path.c_str(), path.size() + 1);
  std::string text(400, 't');
  Core().cipherKey = 0x5A5A;  // the field right after the area must survive
  SetRunTimeErrorWithText(503, text.c_str());
  const char* kept = Core().tempFolder + path.size() + 1;
  // The path and its terminator use 201 bytes and the text needs one for its own terminator, which
  // leaves the area size less 202 characters.
  EXPECT_EQ(strlen(kept), kTempFolderAreaSize - path.size() - 2);
  EXPECT_EQ(Core().cipherKey, 0x5A5A);
  EXPECT_EQ(record_.currentError, 503);
}

}  // namespace
