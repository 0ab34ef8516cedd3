// Run-time error entries. Every module reports failures as numbers; the one
// error record keeps the latest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/core_data.h"

namespace engine {


/// \addtogroup core_errors
/// A failing command records an error number and returns a neutral value;
/// the program reads the number with GetRunTimeError. The reference names
/// errors as RunTimeErrorName does, e.g. ImageNotExist (502); the constants
/// are in engine/core/error_codes.h with a k in front (errors::kImageNotExist).
/// Texts given to ReportTextError are not errors and record nothing.
/// @{

/// The pointer SetRunTimeError writes through; every module's
/// SetErrorHandler stores the same record here.
void SetSharedErrorRecord(ErrorHandlerData* record);
/// The error record SetSharedErrorRecord set (null before).
ErrorHandlerData* SharedErrorRecord();

// The caller's function comes from the compilers' built-in in the default
// argument: the library's source_location needs a built-in that clang 14
// lacks.
/// Records number as the current error (0 clears the record). Each error
/// recorded also goes to the trace's engine area as one line with its number,
/// its name and the command that raised it ("where": the caller's function,
/// which internal helpers pass on from the command that called them).
void SetRunTimeError(int32_t number, const char* where = __builtin_FUNCTION());
/// Keeps text behind the temporary-folder path in the core record (only when
/// that path is set, cut to the room left), then records number.
void SetRunTimeErrorWithText(int32_t number, const char* text,
                             const char* where = __builtin_FUNCTION());
/// One line on the trace's engine area for a load that failed, beside its
/// error line: what it could not load and why ("LoadImage could not load
/// "a.png": not found"). where is the command, as for SetRunTimeError.
void TraceLoadFailure(std::string_view file, std::string_view why, const char* where = __builtin_FUNCTION());
/// The same for a member of an archive, named with its archive ("... load
/// "maps/a.bsp" in "a.pk3": no such member").
void TraceMemberLoadFailure(std::string_view archive, std::string_view member, std::string_view why,
                            const char* where = __builtin_FUNCTION());
/// Why a load of the file failed: "not found" (nothing, or a folder, is
/// there), "unreadable" (it does not open for reading), or, when it opens,
/// whenReadable (what the load found wrong with its content).
std::string FileReadProblem(std::string_view path, std::string_view whenReadable);
/// Takes a message text alone (a fault that has no error number): the text
/// goes to the trace's engine area; no error is recorded.
void ReportTextError(const char* text);
/// Takes an error number and drops it (nothing is recorded).
/// @{
void SkipRunTimeError(int32_t number);
void SkipRunTimeSoftError(int32_t number);
/// @}

/// The error number currently held (0 when none or no record is set). It
/// stays until the next error is recorded or SetRunTimeError (0) clears it.
int32_t GetRunTimeError();

// The table of error names, by number (generated from error_codes.h).
struct ErrorName {
  int32_t number;
  const char* name;
};
extern const ErrorName kErrorNames[];
extern const size_t kErrorNameCount;
/// The name of number in that table ("A/B" where two names share it, "" for
/// a number the table does not hold).
std::string RunTimeErrorName(int32_t number);
/// The bare name of the function an error was raised in: "LoadSound", and
/// "void engine::sound::LoadSound(const char*, int32_t)" gives it too.
std::string CommandName(const char* where);

/// @}

}  // namespace engine
