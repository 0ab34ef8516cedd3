// The checklist: the one list of result rows in the core record that query
// commands fill and the system module's checklist commands read.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace engine {

// The three flag bytes of the checklist in the core record, numbered one way
// for every module that fills the list and for the system module's readers:
// the list was filled (set only when it holds rows the filler wrote, or as
// the filler's own command says), its rows carry values, its rows carry texts.
inline constexpr int kChecklistFilledFlag = 0;
inline constexpr int kChecklistValuesFlag = 1;
inline constexpr int kChecklistTextsFlag = 2;

// Makes row index exist and its text buffer hold textLength characters. The
// list starts at 256 rows and doubles while index > capacity - 2, up to
// 2^25 rows; a larger index, or a text of 2^31 - 1 characters or more,
// changes nothing.
void EnsureChecklistCapacity(uint32_t index, uint32_t textLength);

// Frees every row's text and the rows; the items pointer becomes null (the
// capacity is left as it was), so readers must test it.
void FreeChecklist();

// The row at index when the checklist holds it, else null.
ChecklistItem* ChecklistRow(int32_t index);

}  // namespace engine
