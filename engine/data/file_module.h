// Protocol entries of the file module (it holds no device objects).
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"
#include "engine/data/file.h"

namespace engine::file {

void Constructor();
// Ends the search, and closes every handle, enciphering again each file it
// deciphered for reading.
void Destructor();
void SetErrorHandler(ErrorHandlerData* record);
void PassCoreData(CoreData* core);

}  // namespace engine::file
