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
mkdir -p build-fuzz/crashes build-fuzz/logs
# Each target is single-threaded: run as many at once as there are cores.
# A target's output is shown whole when it fails, its last lines otherwise.
fuzz_one() {
  t=$1
  mkdir -p "build-fuzz/corpus/$t"
  # Seeds kept with the sources (when a target has them) start the corpus.
  seeds=()
  [ -d "fuzz/corpus/$t" ] && seeds=("fuzz/corpus/$t")
  if build-fuzz/bin/"$t" -max_total_time="$FUZZ_SECONDS_EACH" -print_final_stats=0 \
    -artifact_prefix=build-fuzz/crashes/ "build-fuzz/corpus/$t" "${seeds[@]}" >"build-fuzz/logs/$t.log" 2>&1; then
    echo "fuzzed $t for ${FUZZ_SECONDS_EACH}s: $(tail -n 1 "build-fuzz/logs/$t.log")"
  else
    echo "FUZZ TARGET $t FAILED:"
    cat "build-fuzz/logs/$t.log"
    return 1
  fi
}
export -f fuzz_one
export FUZZ_SECONDS_EACH=$seconds
printf '%s\n' $targets | xargs -P "$(nproc)" -I{} bash -c 'fuzz_one {}'
