#!/usr/bin/env bash
# The level frames of world_bench beside Irrlicht's (irrlicht_level_peer_bench)
# for every level and size of bench/level_views.h: the engine's frame, the
# peer's with its own filtering (bilinear, from the nearest mip level) and
# the peer's with the engine's (trilinear), one after the other, each pinned
# to a core (CORES, "2,3" unless set: the engine's, the peer's), with the
# same LP_NUM_THREADS (0 unless set), ROUNDS times (3 unless set). Prints the
# median milliseconds a frame of each and the ratios engine / peer.
# Usage: bench/level_frames.sh BUILD_FOLDER   (DISPLAY: an X server, e.g. Xvfb)
set -euo pipefail
build=${1:?build folder with bin/world_bench and bin/irrlicht_level_peer_bench}
export VANTREL_SOURCE_DIR=${VANTREL_SOURCE_DIR:-$(cd "$(dirname "$0")/.." && pwd)}
export LP_NUM_THREADS=${LP_NUM_THREADS:-0}
rounds=${ROUNDS:-3}
cores=${CORES:-2,3}
here_core=${cores%,*} peer_core=${cores#*,}
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
# Irrlicht does not always get its device at once: a run that reports no
# time is made again, up to five times.
time_of() {  # program filter core: milliseconds a frame
  local t=""
  for _ in 1 2 3 4 5; do
    t=$(taskset -c "$3" "$build/bin/$1" --benchmark_filter="$2" --benchmark_min_time=1 2>/dev/null |
      awk '$2 ~ /^[0-9.]+$/ {print $2; exit}')
    [ -n "$t" ] && break
    sleep 1
  done
  echo "$t"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f", a / b}'; }
printf '%-12s %-9s %8s %8s %8s %6s %6s\n' level size here peer peer-tri ratio ratio-tri
for level in $("$build/bin/world_bench" --benchmark_list_tests | sed -n 's|^FrameFromTheSpawnPoint/\([^/]*\)/.*|\1|p' | uniq); do
  for size in 640/480 1024/768; do
    here=() peer=() tri=()
    for _ in $(seq "$rounds"); do
      here+=("$(time_of world_bench "FrameFromTheSpawnPoint/$level/$size\$" "$here_core")")
      peer+=("$(time_of irrlicht_level_peer_bench "PeerLevelFrame/$level/$size/" "$peer_core")")
      tri+=("$(time_of irrlicht_level_peer_bench "PeerLevelTrilinear/$level/$size/" "$peer_core")")
    done
    h=$(printf '%s\n' "${here[@]}" | median) p=$(printf '%s\n' "${peer[@]}" | median) t=$(printf '%s\n' "${tri[@]}" | median)
    printf '%-12s %-9s %8s %8s %8s %6s %6s\n' "$level" "${size/\//x}" "$h" "$p" "$t" "$(ratio "$h" "$p")" "$(ratio "$h" "$t")"
  done
done
