#!/usr/bin/env bash
# Builds the saver as it ships, a release build in build/ (build/bin/vantrel),
# with warnings as errors: the optimiser's own warnings (bounds, overflows)
# show only in this build, so the test command builds it too.
set -euo pipefail
cd "$(dirname "$0")/.."
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=OFF -DVANTREL_WERROR=ON "${launcher[@]}" >/dev/null
cmake --build build
