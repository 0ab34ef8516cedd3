#!/usr/bin/env bash
# Builds every fuzz target with clang and runs each for a short while
# (FUZZ_SECONDS, default 10; FUZZ_SEED, default 1). FUZZ_TARGETS names the
# targets to build and run (all by default), e.g. FUZZ_TARGETS=bsp_level_fuzz.
# Crashes found are left in build-fuzz/crashes.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-10}
# The test command fuzzes from one fixed random seed, so a run goes over the
# same inputs each time and a green run stays green; FUZZ_SEED=0 lets each
# run pick its own seed, for exploring.
seed=${FUZZ_SEED:-1}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVANTREL_TESTS=OFF -DVANTREL_FUZZ=ON "${launcher[@]}" >/dev/null
targets=${FUZZ_TARGETS:-$(sed -n 's/^add_fuzz_target(\([a-z0-9_]*\).*/\1/p' fuzz/CMakeLists.txt)}
cmake --build build-fuzz --target $targets
mkdir -p build-fuzz/crashes build-fuzz/logs
# Seeds from real files, made at each run rather than kept with the sources:
# the model files the tests read (the MD3 models that
# scripts/fetch-model-fixtures.sh fetches, Debian's assimp-testmodels that
# scripts/install-deps.sh installs) and the effect files of media/.
./scripts/fetch-model-fixtures.sh >/dev/null 2>&1 || true
seeds=build-fuzz/seeds
rm -rf "$seeds"
models=/usr/share/assimp/models
copy_seeds() {
  local target=$1
  shift
  mkdir -p "$seeds/$target"
  for f in "$@"; do
    if [ -f "$f" ]; then cp "$f" "$seeds/$target/"; fi
  done
}
copy_seeds md2_fuzz "$models"/MD2/*.md2
copy_seeds mdl_fuzz "$models/MDL/MDL (HL1)"/*.mdl
copy_seeds 3ds_fuzz "$models"/3DS/*.3ds "$models"/3DS/*.3DS
copy_seeds x_converter_fuzz "$models"/X/*.x "$models"/X/*.X
copy_seeds xfile_fuzz "$models"/X/*.x "$models"/X/*.X
copy_seeds effect_fuzz media/*.fx
# The MD3 target reads one input as a model folder: the lengths of the lower
# and upper parts (32 bits each), then the lower, upper and head parts.
mkdir -p "$seeds/md3_fuzz"
for model in build-fixtures/md3/*/; do
  [ -d "$model" ] || continue
  python3 - "$model" "$seeds/md3_fuzz/$(basename "$model")" <<'PY'
import os, struct, sys
folder, out = sys.argv[1], sys.argv[2]
parts = []
for name in ('lower', 'upper', 'head'):
    path = os.path.join(folder, name + '.md3')
    parts.append(open(path, 'rb').read() if os.path.exists(path) else b'')
with open(out, 'wb') as f:
    f.write(struct.pack('<II', len(parts[0]), len(parts[1])) + b''.join(parts))
PY
done
# Each target is single-threaded: run as many at once as there are cores.
# A target's output is shown whole when it fails, its last lines otherwise.
fuzz_one() {
  t=$1
  mkdir -p "build-fuzz/corpus/$t"
  # Seeds kept with the sources and those from real files (when a target
  # has them) start the corpus.
  seeds=()
  [ -d "fuzz/corpus/$t" ] && seeds+=("fuzz/corpus/$t")
  [ -d "build-fuzz/seeds/$t" ] && seeds+=("build-fuzz/seeds/$t")
  if build-fuzz/bin/"$t" -max_total_time="$FUZZ_SECONDS_EACH" -seed="$FUZZ_RANDOM_SEED" -print_final_stats=0 \
    -artifact_prefix=build-fuzz/crashes/ "build-fuzz/corpus/$t" "${seeds[@]}" >"build-fuzz/logs/$t.log" 2>&1; then
    echo "fuzzed $t for ${FUZZ_SECONDS_EACH}s: $(tail -n 1 "build-fuzz/logs/$t.log")"
  else
    echo "FUZZ TARGET $t FAILED:"
    cat "build-fuzz/logs/$t.log"
    return 1
  fi
}
export -f fuzz_one
export FUZZ_SECONDS_EACH=$seconds FUZZ_RANDOM_SEED=$seed
printf '%s\n' $targets | xargs -P "$(nproc)" -I{} bash -c 'fuzz_one {}'
