// Text module: fonts and text drawing.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace engine::text {

void Constructor(LibraryHandle setup);
void Destructor();
void SetErrorHandler(ErrorHandlerData* record);
void PassCoreData(CoreData* core);
void RefreshD3D(int32_t mode);

void DrawTextAt(int32_t x, int32_t y, const char* text);
void SetFont(const char* name, int32_t characterSet);
int32_t GetTextWidth(const char* text);
int32_t GetTextHeight(const char* text);

}  // namespace engine::text
