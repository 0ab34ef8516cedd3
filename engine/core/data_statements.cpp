#include "engine/core/data_statements.h"

#include <cstring>
#include <optional>

#include "engine/core/engine_strings.h"
#include "engine/core/operators.h"

namespace engine {

namespace {

// The cursor is kept as an address, so that moving it past the end of the
// table is plain arithmetic.
struct DataReaderState {
  uintptr_t start = 0, end = 0, cursor = 0;
};
DataReaderState g_data;

// The payload of the item under the cursor when it is of that type; the
// cursor moves on either way.
std::optional<uint64_t> Take(uint8_t type) {
  DataReaderState& s = g_data;
  if (s.cursor == 0) return std::nullopt;
  const uintptr_t at = s.cursor;
  s.cursor += kDataItemSize;
  if (at < s.start || at >= s.end || s.end - at < kDataItemSize) return std::nullopt;
  const auto* item = reinterpret_cast<const uint8_t*>(at);
  if (item[0] != type) return std::nullopt;
  uint64_t payload = 0;
  memcpy(&payload, item + 2, sizeof payload);
  return payload;
}

double AsDouble(uint64_t payload) {
  double value = 0;
  memcpy(&value, &payload, sizeof value);
  return value;
}

}  // namespace

void SetDataRange(const uint8_t* start, const uint8_t* end) {
  g_data.start = reinterpret_cast<uintptr_t>(start);
  g_data.end = reinterpret_cast<uintptr_t>(end);
  g_data.cursor = g_data.start;
}

const uint8_t* DataCursor() { return reinterpret_cast<const uint8_t*>(g_data.cursor); }

void RestoreData() { g_data.cursor = g_data.start; }

void RestoreDataTo(const uint8_t* item) { g_data.cursor = item ? reinterpret_cast<uintptr_t>(item) : g_data.start; }

int64_t ReadDataInteger() {
  std::optional<uint64_t> payload = Take(kDataNumber);
  return payload ? DoubleToDoubleInteger(AsDouble(*payload)) : 0;
}

float ReadDataFloat() {
  std::optional<uint64_t> payload = Take(kDataNumber);
  return payload ? DoubleToFloat(AsDouble(*payload)) : 0.0f;
}

double ReadDataDouble() {
  std::optional<uint64_t> payload = Take(kDataNumber);
  return payload ? AsDouble(*payload) : 0.0;
}

char* ReadDataString(char* previous) {
  FreeEngineString(previous);
  std::optional<uint64_t> payload = Take(kDataString);
  const char* text = payload ? reinterpret_cast<const char*>(static_cast<uintptr_t>(*payload)) : nullptr;
  return NewEngineString(text ? text : "");
}

}  // namespace engine
