#include "engine/core/errors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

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
  SkipRunTimeError(8301);
  SkipRunTimeSoftError(9701);
  EXPECT_EQ(record_.currentError, 3001);
}

TEST_F(ErrorsTest, TextErrorsGoToTheEngineTrace) {
  static std::vector<std::string> lines;
  lines.clear();
  platform::os::SetTraceSink([](platform::os::TraceArea area, std::string_view text) {
    if (area == platform::os::TraceArea::kEngine) lines.emplace_back(text);
  });
  platform::os::SetTraceAreas("engine");
  ReportTextError("Unable to create device");
  ReportTextError(nullptr);
  platform::os::SetTraceAreas("");
  ReportTextError("not traced");
  platform::os::SetTraceSink(nullptr);
  EXPECT_EQ(lines, std::vector<std::string>{"Unable to create device"});
  EXPECT_EQ(record_.currentError, 0);
}

TEST_F(ErrorsTest, NoRecordMeansNothingIsStored) {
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
  EXPECT_STREQ(Core().tempFolder + strlen("/tmp/zrbdata/") + 1, "Failed to load image");
}

TEST_F(ErrorsTest, LongTextIsCutToTheRoomLeft) {
  std::string path(200, 'p');
  memcpy(Core().tempFolder, path.c_str(), path.size() + 1);
  std::string text(400, 't');
  Core().cipherKey = 0x5A5A;  // the field right after the area must survive
  SetRunTimeErrorWithText(503, text.c_str());
  const char* kept = Core().tempFolder + path.size() + 1;
  EXPECT_EQ(strlen(kept), kTempFolderAreaSize - path.size() - 2);
  EXPECT_EQ(Core().cipherKey, 0x5A5A);
  EXPECT_EQ(record_.currentError, 503);
}

}  // namespace
