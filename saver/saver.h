// The screen saver: its entry once the engine has started.
#pragma once

#include <cstdint>

namespace saver {

int32_t SaverMain();

}  // namespace saver
