#include "platform/os/trace.h"

#include <atomic>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <string>

#include "platform/os/os.h"

namespace platform::os {

namespace {

constexpr const char* kNames[static_cast<size_t>(TraceArea::kCount)] = {
    "engine", "gfx",      "window",    "input", "audio", "media", "fonts",
    "dialog", "registry", "imagefile", "os",    "net",   "model"};
static_assert(std::size(kNames) == static_cast<size_t>(TraceArea::kCount));

std::atomic<uint32_t> g_areas{0};
std::atomic<void (*)(TraceArea, std::string_view)> g_sink{nullptr};
std::once_flag g_readVariable;

uint32_t Parse(std::string_view spec) {
  uint32_t areas = 0;
  while (!spec.empty()) {
    const size_t comma = spec.find(',');
    std::string_view word = spec.substr(0, comma);
    while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
    while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
    if (word == "all") areas = ~0u;
    for (size_t i = 0; i < std::size(kNames); ++i)
      if (word == kNames[i]) areas |= 1u << i;
    if (comma == std::string_view::npos) break;
    spec.remove_prefix(comma + 1);
  }
  return areas;
}

void ReadVariable() {
  std::call_once(g_readVariable, [] {
    const char* spec = std::getenv("VANTREL_TRACE");
    g_areas = spec ? Parse(spec) : 0;
  });
}

}  // namespace

const char* TraceAreaName(TraceArea area) {
  const auto i = static_cast<size_t>(area);
  return i < std::size(kNames) ? kNames[i] : "?";
}

bool TraceEnabled(TraceArea area) {
  ReadVariable();
  return (g_areas.load() >> static_cast<uint32_t>(area) & 1u) != 0;
}

void Trace(TraceArea area, std::string_view text) {
  if (!TraceEnabled(area)) return;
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
  ReadVariable();
  g_areas = Parse(areas);
}

void SetTraceSink(void (*sink)(TraceArea area, std::string_view text)) { g_sink = sink; }

}  // namespace platform::os
