/*
 * Writes the current error number through one shared pointer and puts readable lines on the engine
 * trace. SetRunTimeError is the centre: the variant with text and the missing-module handler both
 * end in it, and it builds its trace line with RunTimeErrorName and CommandName. Until
 * SetSharedErrorRecord has stored a record, errors are dropped and GetRunTimeError gives 0. The
 * load-failure helpers only trace, so a caller that also wants a number recorded has to call
 * SetRunTimeError itself.
 */
#include "engine/core/errors.h"

#include <cstring>

#include "engine/core/error_codes.h"
#include "platform/os/files.h"
#include "platform/os/own_module.h"
#include "platform/os/trace.h"

namespace engine {

namespace {
ErrorHandlerData* g_sharedErrorRecord = nullptr;

// The platform's dialogs and message boxes, which programs call without an
// engine command in between, fail as the engine's commands do when their
// module cannot be loaded: they record its error.
void RecordMissingModule(const char* where) { SetRunTimeError(errors::kLibraryNotLoaded, where); }
// The comma expression registers the handler while statics are initialised; the constant exists
// only to carry that call. A module failure before a record is set passes through SetRunTimeError
// without effect.
[[maybe_unused]] const bool g_missingModulesRecorded =
    (platform::os::SetMissingModuleHandler(RecordMissingModule), true);
}  // namespace

void SetSharedErrorRecord(ErrorHandlerData* record) { g_sharedErrorRecord = record; }
ErrorHandlerData* SharedErrorRecord() { return g_sharedErrorRecord; }

std::string RunTimeErrorName(int32_t number) {
  std::string name;
  for (size_t i = 0; i < kErrorNameCount; ++i) {
    // The walk goes on after a match, so that names sharing a number are joined.
    if (kErrorNames[i].number != number) continue;
    if (!name.empty()) name += '/';
    name += kErrorNames[i].name;
  }
  return name;
}

std::string CommandName(const char* where) {
  std::string_view text = where != nullptr ? where : "";
  // The name ends where its parameter list begins; a template's arguments
  // and a lambda's marks stay out of it.
  const size_t open = text.find('(');
  // The parameter list has to go first: it can hold blanks and scopes of its own, and the searches
  // from the end below would stop inside it. "void engine::LoadSound(const char*)" becomes "void
  // engine::LoadSound", then "engine::LoadSound", then "LoadSound".
  if (open != std::string_view::npos) text = text.substr(0, open);
  const size_t blank = text.rfind(' ');
  if (blank != std::string_view::npos) text = text.substr(blank + 1);
  const size_t scope = text.rfind("::");
  if (scope != std::string_view::npos) text = text.substr(scope + 2);
  return std::string(text);
}

void SetRunTimeError(int32_t number, const char* where) {
  if (!g_sharedErrorRecord) return;
  g_sharedErrorRecord->currentError = number;
  // The number is stored before this test, so recording does not depend on tracing; clearing with
  // 0 leaves no trace line.
  if (number == 0 || !platform::os::TraceEnabled(platform::os::TraceArea::kEngine)) return;
  const std::string name = RunTimeErrorName(number);
  platform::os::Trace(platform::os::TraceArea::kEngine, "error " + std::to_string(number) + " (" +
                                                            (name.empty() ? "unnamed" : name) + ") in " +
                                                            CommandName(where));
}

void SetRunTimeErrorWithText(int32_t number, const char* text, const char* where) {
  CoreData& core = Core();
  if (text) {
    // The area holds the path, its terminator, the text and its terminator.
    size_t pathLength = strnlen(core.tempFolder, kTempFolderAreaSize);
    if (pathLength > 0 && pathLength + 2 < kTempFolderAreaSize) {
      // With a path of 6 characters the text starts at offset 7 and room is the area size less 8,
      // so the last terminator lands at most on the area's final byte. The path's own terminator
      // stays in place between the two.
      size_t room = kTempFolderAreaSize - pathLength - 2;
      size_t textLength = strnlen(text, room);
      char* dest = core.tempFolder + pathLength + 1;
      memcpy(dest, text, textLength);
      dest[textLength] = '\0';
    }
  }
  SetRunTimeError(number, where);
}

void TraceLoadFailure(std::string_view file, std::string_view why, const char* where) {
  if (!platform::os::TraceEnabled(platform::os::TraceArea::kEngine)) return;
  platform::os::Trace(platform::os::TraceArea::kEngine,
                      CommandName(where) + " could not load \"" + std::string(file) + "\": " + std::string(why));
}

void TraceMemberLoadFailure(std::string_view archive, std::string_view member, std::string_view why,
                            const char* where) {
  if (!platform::os::TraceEnabled(platform::os::TraceArea::kEngine)) return;
  platform::os::Trace(platform::os::TraceArea::kEngine, CommandName(where) + " could not load \"" +
                                                            std::string(member) + "\" in \"" + std::string(archive) +
                                                            "\": " + std::string(why));
}

std::string FileReadProblem(std::string_view path, std::string_view whenReadable) {
  namespace os = platform::os;
  if (os::File::Open(path, os::File::Mode::kRead).IsOpen()) return std::string(whenReadable);
  const auto info = os::GetPathInfo(path);
  return !info || info->isDirectory ? "not found" : "unreadable";
}

// Records nothing: the text goes to the trace's engine area only.
void ReportTextError(const char* text) {
  if (text != nullptr) platform::os::Trace(platform::os::TraceArea::kEngine, text);
}
void SkipRunTimeError(int32_t) {}
void SkipRunTimeSoftError(int32_t) {}

int32_t GetRunTimeError() { return g_sharedErrorRecord ? g_sharedErrorRecord->currentError : 0; }

}  // namespace engine
