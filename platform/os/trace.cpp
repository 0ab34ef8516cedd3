/*
 * Filters diagnostic lines by area and passes those let through to a sink or, without one, to
 * DebugOutput. The switches are bits in one atomic word, filled from VANTREL_TRACE by the first
 * call that needs them and replaced by SetTraceAreas. Trace asks TraceEnabled first, so a line of
 * an area that is off is never put together.
 */
#include "platform/os/trace.h"

#include <atomic>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/os.h"

namespace platform::os {

namespace {

// Indexed by the TraceArea value, so the order must be the enum's. Parse and TraceEnabled use the
// same index as the bit number: "gfx", at index 1, sets the value 2.
constexpr const char* kNames[static_cast<size_t>(TraceArea::kCount)] = {
    "engine", "gfx",      "window",    "input", "audio", "media", "fonts",
    "dialog", "registry", "imagefile", "os",    "net",   "model"};
static_assert(std::size(kNames) == static_cast<size_t>(TraceArea::kCount));

std::atomic<uint32_t> g_areas{0};
std::atomic<void (*)(TraceArea, std::string_view)> g_sink{nullptr};
std::once_flag g_readVariable;

// The areas the words name; unknown, when given, gets the words that name
// none (empty words are skipped).
uint32_t Parse(std::string_view spec, std::vector<std::string_view>* unknown = nullptr) {
  uint32_t areas = 0;
  while (!spec.empty()) {
    const size_t comma = spec.find(',');
    std::string_view word = spec.substr(0, comma);
    while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
    while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
    bool known = word.empty() || word == "all";
    if (word == "all") areas = ~0u;
    for (size_t i = 0; i < std::size(kNames); ++i)
      if (word == kNames[i]) {
        areas |= 1u << i;
        known = true;
      }
    if (!known && unknown) unknown->push_back(word);
    // Without this stop, npos + 1 would wrap to 0 and the last word would be parsed forever.
    if (comma == std::string_view::npos) break;
    spec.remove_prefix(comma + 1);
  }
  return areas;
}

// Nothing called inside may use TraceEnabled or Trace, which would enter the same call_once again.
void ReadVariable() {
  std::call_once(g_readVariable, [] {
    const char* spec = std::getenv("VANTREL_TRACE");
    if (!spec) return;
    g_areas = Parse(spec);
    // A misspelt area would otherwise leave the user waiting for lines
    // that never come.
    if (const std::string note = UnknownTraceAreasNote(spec); !note.empty()) DebugOutput(note);
  });
}

}  // namespace

const char* TraceAreaName(TraceArea area) {
  const auto i = static_cast<size_t>(area);
  return i < std::size(kNames) ? kNames[i] : "?";
}

std::string TraceAreaList() {
  std::string list = "all";
  for (const char* name : kNames) {
    list += ", ";
    list += name;
  }
  return list;
}

std::string UnknownTraceAreasNote(std::string_view spec) {
  std::vector<std::string_view> unknown;
  Parse(spec, &unknown);
  if (unknown.empty()) return {};
  std::string note = unknown.size() == 1 ? "VANTREL_TRACE: unknown area " : "VANTREL_TRACE: unknown areas ";
  for (size_t i = 0; i < unknown.size(); ++i) {
    if (i > 0) note += ", ";
    note += '"';
    note += unknown[i];
    note += '"';
  }
  note += " (the areas: " + TraceAreaList() + ")";
  return note;
}

bool TraceEnabled(TraceArea area) {
  ReadVariable();
  return (g_areas.load() >> static_cast<uint32_t>(area) & 1u) != 0;
}

void Trace(TraceArea area, std::string_view text) {
  if (!TraceEnabled(area)) return;
  // Loaded once, so that a sink removed by another thread after the test cannot make this a call
  // through null.
  if (auto sink = g_sink.load()) {
    sink(area, text);
    return;
  }
  std::string line = "[";
  line += TraceAreaName(area);
  line += "] ";
  line += text;
  DebugOutput(line);
}

void SetTraceAreas(std::string_view areas) {
  // The variable is read first, or the next TraceEnabled could put its areas over the ones set
  // here.
  ReadVariable();
  g_areas = Parse(areas);
}

void SetTraceSink(void (*sink)(TraceArea area, std::string_view text)) { g_sink = sink; }

}  // namespace platform::os
