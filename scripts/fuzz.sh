#!/usr/bin/env bash
# Builds every fuzz target with clang and runs each for a short while
# (FUZZ_SECONDS, default 10). Crashes found are left in build-fuzz/crashes.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-10}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVANTREL_TESTS=OFF -DVANTREL_FUZZ=ON "${launcher[@]}" >/dev/null
targets=$(sed -n 's/^add_fuzz_target(\([a-z0-9_]*\).*/\1/p' fuzz/CMakeLists.txt)
cmake --build build-fuzz --target $targets
mkdir -p build-fuzz/crashes
for t in $targets; do
  mkdir -p "build-fuzz/corpus/$t"
  echo "fuzzing $t for ${seconds}s"
  # Seeds kept with the sources (when a target has them) start the corpus.
  seeds=()
  [ -d "fuzz/corpus/$t" ] && seeds=("fuzz/corpus/$t")
  build-fuzz/bin/"$t" -max_total_time="$seconds" -print_final_stats=0 \
    -artifact_prefix=build-fuzz/crashes/ "build-fuzz/corpus/$t" "${seeds[@]}" 2>&1 | tail -n 2
done
