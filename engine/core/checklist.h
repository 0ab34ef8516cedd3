// The checklist: the one list of result rows in the core record that query
// commands fill and the system module's checklist commands read.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace engine {

// Makes row index exist and its text buffer hold textLength characters. The
// list starts at 256 rows and doubles while index > capacity - 2.
void EnsureChecklistCapacity(uint32_t index, uint32_t textLength);

// Frees every row's text and the rows; the items pointer becomes null (the
// capacity is left as it was), so readers must test it.
void FreeChecklist();

// The row at index when the checklist holds it, else null.
ChecklistItem* ChecklistRow(int32_t index);

}  // namespace engine
