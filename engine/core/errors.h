// Run-time error entries. Every module reports failures as numbers; the one
// error record keeps the latest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/core_data.h"

namespace engine {


// The pointer SetRunTimeError writes through; every module's SetErrorHandler
// stores the same record here.
void SetSharedErrorRecord(ErrorHandlerData* record);
ErrorHandlerData* SharedErrorRecord();

// Records number as the current error (0 clears the record). Each error
// recorded also goes to the trace's engine area as one line with its number,
// its name and the function that raised it ("where" is the caller's place
// unless a number check passes on its own caller's). The caller's function
// comes from the compilers' built-in in the default argument: the library's
// source_location needs a built-in that clang 14 lacks.
void SetRunTimeError(int32_t number, const char* where = __builtin_FUNCTION());
// Keeps text behind the temporary-folder path in the core record (only when
// that path is set, cut to the room left), then records number.
void SetRunTimeErrorWithText(int32_t number, const char* text,
                             const char* where = __builtin_FUNCTION());
// One line on the trace's engine area for a load that failed, beside its
// error line: what it could not load and why ("LoadImage could not load
// "a.png": not found"); a member of an archive is named with its archive
// ("... load "maps/a.bsp" in "a.pk3": no such member"). where as above.
void TraceLoadFailure(std::string_view file, std::string_view why, const char* where = __builtin_FUNCTION());
void TraceMemberLoadFailure(std::string_view archive, std::string_view member, std::string_view why,
                            const char* where = __builtin_FUNCTION());
// Why the file cannot be read: "not found" (nothing, or a folder, is
// there), "unreadable" (it does not open for reading), or "" when it opens.
std::string FileReadProblem(std::string_view path);
// Takes a message text alone; keeps nothing.
void ReportTextError(const char* text);
// Accept a number and drop it.
void SkipRunTimeError(int32_t number);
void SkipRunTimeSoftError(int32_t number);

// The error number currently held (0 when none or no record is set). It
// stays until the next error is recorded or SetRunTimeError (0) clears it.
int32_t GetRunTimeError();

// The table of error names, by number (generated from error_codes.h).
struct ErrorName {
  int32_t number;
  const char* name;
};
extern const ErrorName kErrorNames[];
extern const size_t kErrorNameCount;
// The name of number in that table ("A/B" where two names share it, "" for
// a number the table does not hold).
std::string RunTimeErrorName(int32_t number);
// The bare name of the function an error was raised in: "LoadSound", and
// "void engine::sound::LoadSound(const char*, int32_t)" gives it too.
std::string CommandName(const char* where);

}  // namespace engine
