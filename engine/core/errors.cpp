#include "engine/core/errors.h"

#include <cstring>

#include "platform/os/trace.h"

namespace engine {

namespace {
ErrorHandlerData* g_sharedErrorRecord = nullptr;
}

void SetSharedErrorRecord(ErrorHandlerData* record) { g_sharedErrorRecord = record; }
ErrorHandlerData* SharedErrorRecord() { return g_sharedErrorRecord; }

void SetRunTimeError(int32_t number) {
  if (g_sharedErrorRecord) g_sharedErrorRecord->currentError = number;
}

void SetRunTimeErrorWithText(int32_t number, const char* text) {
  CoreData& core = Core();
  if (text) {
    // The area holds the path, its terminator, the text and its terminator.
    size_t pathLength = strnlen(core.tempFolder, kTempFolderAreaSize);
    if (pathLength > 0 && pathLength + 2 < kTempFolderAreaSize) {
      size_t room = kTempFolderAreaSize - pathLength - 2;
      size_t textLength = strnlen(text, room);
      char* dest = core.tempFolder + pathLength + 1;
      memcpy(dest, text, textLength);
      dest[textLength] = '\0';
    }
  }
  SetRunTimeError(number);
}

// Records nothing: the text goes to the trace's engine area only.
void ReportTextError(const char* text) {
  if (text != nullptr) platform::os::Trace(platform::os::TraceArea::kEngine, text);
}
void SkipRunTimeError(int32_t) {}
void SkipRunTimeSoftError(int32_t) {}

int32_t GetRunTimeError() { return g_sharedErrorRecord ? g_sharedErrorRecord->currentError : 0; }

}  // namespace engine
