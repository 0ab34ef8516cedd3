// FTP module: one connection.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace engine::ftp {}  // namespace engine::ftp
