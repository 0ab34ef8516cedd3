// Run-time error entries. Every module reports failures as numbers; the one
// error record keeps the latest.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace engine {

// The pointer SetRunTimeError writes through; every module's SetErrorHandler
// stores the same record here.
void SetSharedErrorRecord(ErrorHandlerData* record);
ErrorHandlerData* SharedErrorRecord();

void SetRunTimeError(int32_t number);
// Keeps text behind the temporary-folder path in the core record (only when
// that path is set, cut to the room left), then records number.
void SetRunTimeErrorWithText(int32_t number, const char* text);
// Takes a message text alone; keeps nothing.
void ReportTextError(const char* text);
// Accept a number and drop it.
void SkipRunTimeError(int32_t number);
void SkipRunTimeSoftError(int32_t number);

// The error number currently held (0 when none or no record is set).
int32_t GetRunTimeError();

}  // namespace engine
