#!/usr/bin/env bash
# The level frames of world_bench beside Irrlicht's (irrlicht_level_peer_bench)
# for every level and size of bench/level_views.h: each pair run one after
# the other, each side pinned to a core of its own, with the same
# LP_NUM_THREADS (0 unless set), ROUNDS times (3 unless set); prints the
# median milliseconds a frame of both and their ratio.
# Usage: bench/level_frames.sh BUILD_FOLDER   (DISPLAY: an X server, e.g. Xvfb)
set -euo pipefail
build=${1:?build folder with bin/world_bench and bin/irrlicht_level_peer_bench}
export VANTREL_SOURCE_DIR=${VANTREL_SOURCE_DIR:-$(cd "$(dirname "$0")/.." && pwd)}
export LP_NUM_THREADS=${LP_NUM_THREADS:-0}
rounds=${ROUNDS:-3}
cores=${CORES:-2,3}
here_core=${cores%,*} peer_core=${cores#*,}
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
time_of() {  # program filter core: milliseconds a frame
  taskset -c "$3" "$build/bin/$1" --benchmark_filter="$2" --benchmark_min_time=1 2>/dev/null |
    awk '$2 ~ /^[0-9.]+$/ {print $2; exit}'
}
printf '%-12s %-9s %9s %9s %6s\n' level size here peer ratio
for level in $("$build/bin/world_bench" --benchmark_list_tests | sed -n 's|^FrameFromTheSpawnPoint/\([^/]*\)/.*|\1|p' | uniq); do
  for size in 640/480 1024/768; do
    here=() peer=()
    for _ in $(seq "$rounds"); do
      here+=("$(time_of world_bench "FrameFromTheSpawnPoint/$level/$size\$" "$here_core")")
      peer+=("$(time_of irrlicht_level_peer_bench "PeerLevelFrame/$level/$size/" "$peer_core")")
    done
    h=$(printf '%s\n' "${here[@]}" | median) p=$(printf '%s\n' "${peer[@]}" | median)
    printf '%-12s %-9s %9s %9s %6s\n' "$level" "${size/\//x}" "$h" "$p" "$(awk -v h="$h" -v p="$p" 'BEGIN {if (p > 0) printf "%.2f", h / p}')"
  done
done
