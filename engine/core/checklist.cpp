/*
 * Keeps a growable table of text rows in the shared core data, with the row block and each row's
 * text allocated as engine strings. A writer first calls EnsureChecklistCapacity for the row and
 * text length it needs, then reaches the row through ChecklistRow. Growth replaces the block, so a
 * row pointer obtained earlier must be fetched again afterwards. FreeChecklist drops everything,
 * and the next ensure call starts over at 256 rows.
 */
#include "engine/core/checklist.h"

#include <cstring>

#include "engine/core/file_services.h"

namespace engine {

namespace {

constexpr int32_t kFirstCapacity = 256;
constexpr int32_t kFreshTextSize = 2;
// The list doubles from 256 rows up to this many at the most: far beyond
// any query's rows. A row past it, or a text longer than an engine string
// can hold, is refused before anything grows.
constexpr int64_t kLargestCapacity = int64_t{1} << 25;
constexpr uint32_t kLongestText = (1u << 31) - 2;

// textSize counts characters without the terminator, hence the extra byte.
void GiveFreshText(ChecklistItem& row) {
  row.textSize = kFreshTextSize;
  AllocateEngineString(&row.text, kFreshTextSize + 1);
  if (row.text) row.text[0] = '\0';
}

ChecklistItem* AllocateRows(int32_t count) {
  char* block = nullptr;
  AllocateEngineString(&block, static_cast<uint32_t>(count) * sizeof(ChecklistItem));
  return reinterpret_cast<ChecklistItem*>(block);
}

}  // namespace

// Reports no failure: a refused or failed request simply leaves the row absent or its text short.
void EnsureChecklistCapacity(uint32_t index, uint32_t textLength) {
  if (static_cast<int64_t>(index) > kLargestCapacity - 2 || textLength > kLongestText) return;
  CoreData& core = Core();
  if (!core.checklistItems) {
    ChecklistItem* rows = AllocateRows(kFirstCapacity);
    if (!rows) return;
    for (int32_t i = 0; i < kFirstCapacity; ++i) GiveFreshText(rows[i]);
    core.checklistItems = rows;
    core.checklistCapacity = kFirstCapacity;
  }
  // One row past the index always stays available: with 256 rows, index 254 fits but 255 doubles
  // the list to 512.
  while (static_cast<int64_t>(index) > static_cast<int64_t>(core.checklistCapacity) - 2) {
    int32_t oldCapacity = core.checklistCapacity;
    if (oldCapacity >= kLargestCapacity) return;
    ChecklistItem* rows = AllocateRows(oldCapacity * 2);
    if (!rows) return;
    // The copied rows take over the text pointers, so only the old block is freed below, not its
    // texts.
    memcpy(rows, core.checklistItems, static_cast<size_t>(oldCapacity) * sizeof(ChecklistItem));
    for (int32_t i = oldCapacity; i < oldCapacity * 2; ++i) GiveFreshText(rows[i]);
    char* old = reinterpret_cast<char*>(core.checklistItems);
    AllocateEngineString(&old, 0);
    core.checklistItems = rows;
    core.checklistCapacity = oldCapacity * 2;
  }
  ChecklistItem& row = core.checklistItems[index];
  if (static_cast<int64_t>(textLength) > row.textSize) {
    char* text = nullptr;
    AllocateEngineString(&text, textLength + 1);
    if (!text) return;
    if (row.text) {
      // The old text is shorter than textLength, so its contents survive the move whole.
      strncpy(text, row.text, textLength);
      text[textLength] = '\0';
      AllocateEngineString(&row.text, 0);
    }
    row.text = text;
    row.textSize = static_cast<int32_t>(textLength);
  }
}

void FreeChecklist() {
  CoreData& core = Core();
  if (!core.checklistItems) return;
  // Texts go first, since their pointers live in the block.
  for (int32_t i = 0; i < core.checklistCapacity; ++i) AllocateEngineString(&core.checklistItems[i].text, 0);
  char* block = reinterpret_cast<char*>(core.checklistItems);
  AllocateEngineString(&block, 0);
  core.checklistItems = nullptr;
}

ChecklistItem* ChecklistRow(int32_t index) {
  CoreData& core = Core();
  if (!core.checklistItems || index < 0 || index >= core.checklistCapacity) return nullptr;
  return &core.checklistItems[index];
}

}  // namespace engine
