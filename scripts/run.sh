#!/usr/bin/env bash
# Builds the saver and runs it full screen (pass other screen-saver switches
# to run it another way: /c for the settings dialog).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build build
if [ $# -eq 0 ]; then set -- /s; fi
exec build/bin/vantrel "$@"
