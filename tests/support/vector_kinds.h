// The values a command that wants a 3D vector must refuse: no value at all,
// and a value of each other kind.
#pragma once

#include <cstdint>

#include "engine/data/vectors.h"

namespace testsupport {

struct OtherVectorKind {
  const char* what;
  int32_t (*make)(int32_t id);
};

inline constexpr OtherVectorKind kNotA3DVector[] = {
    {"nothing", [](int32_t) { return 0; }},
    {"a 2D vector", engine::vectors::CreateVector2},
    {"a 4D vector", engine::vectors::CreateVector4},
    {"a matrix", engine::vectors::CreateMatrix},
};

}  // namespace testsupport
