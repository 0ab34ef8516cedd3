// The one diagnostic trace of the engine and its platform layer. Every
// diagnostic line names its area; the trace is silent unless the
// VANTREL_TRACE environment variable switches areas on: "all", or area
// names separated by commas ("gfx,engine"). Lines go to standard error as
// "[area] text". Words that name no area are named on one line of standard
// error when the variable is read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::os {

// Add an area here and its name in trace.cpp's table.
enum class TraceArea : uint8_t {
  kEngine,  // the engine's text errors (ReportTextError)
  kGfx,     // the graphics device: shaders, programs, device loss
  kWindow,
  kInput,
  kAudio,
  kMedia,
  kFonts,
  kDialog,
  kRegistry,  // the settings store: files that cannot be read or written
  kImageFile,
  kOs,
  kNet,
  kModel,  // the model converters: the chunks of 3DS files as they are read
  kCount
};

// The area's name as VANTREL_TRACE spells it.
const char* TraceAreaName(TraceArea area);

// "all" and every area's name, separated by ", ".
std::string TraceAreaList();

// The line that names the words of spec that are no area and lists the
// areas; empty when every word is one.
std::string UnknownTraceAreasNote(std::string_view spec);

// True when lines of the area are written (the variable is read once).
bool TraceEnabled(TraceArea area);

// Writes one line of the area when it is switched on.
void Trace(TraceArea area, std::string_view text);

// For tests: switches areas as the variable would ("" switches all off), and
// sends lines to sink instead of standard error (null: standard error).
void SetTraceAreas(std::string_view areas);
void SetTraceSink(void (*sink)(TraceArea area, std::string_view text));

}  // namespace platform::os
