#include "engine/graphics2d/text.h"

#include "engine/core/errors.h"

namespace engine::text {

namespace {
CoreData* g_core = nullptr;
}

void Constructor(LibraryHandle setup) {}
void Destructor() {}
void SetErrorHandler(ErrorHandlerData* record) { SetSharedErrorRecord(record); }
void PassCoreData(CoreData* core) { g_core = core; }
void RefreshD3D(int32_t mode) {
  if (mode == 1) PassCoreData(g_core);
}
void DrawTextAt(int32_t x, int32_t y, const char* text) {}
void SetFont(const char* name, int32_t characterSet) {}
int32_t GetTextWidth(const char* text) { return 0; }
int32_t GetTextHeight(const char* text) { return 0; }

}  // namespace engine::text
