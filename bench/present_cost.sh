#!/usr/bin/env bash
# What presenting costs the processor, on private X servers (Xvfb, the x11
# video driver, llvmpipe):
#  1. present_bench (one-dot frames, partial and whole presents) under
#     screens of 1024 x 768 and 1920 x 1080;
#  2. `vantrel /s` under screens of 1024 x 768 and 1920 x 1080: its share
#     of one core over 20 s, from 3 s after the first figure shows (which
#     must stay at 1% or below), its threads and its resident memory at the
#     end: anonymous (its own) and total (with the mapped library files);
#     and before it, what a bare Xlib frame loop costs (x_frame_floor): the
#     floor of this machine at the time.
# Usage: bench/present_cost.sh [binary folder, default build/bin]
# Build with -DVANTREL_BENCH=ON, best as a Release build.
set -euo pipefail
[ -n "${PRESENT_COST_TRACE:-}" ] && set -x

bin=$(cd "${1:-build/bin}" && pwd)
limit_percent=1
seconds=20
work=$(mktemp -d)
server=""
saver=""
cleanup() {
  [ -n "$saver" ] && kill "$saver" 2>/dev/null || true
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Starts Xvfb with one screen of the given size; sets display and server.
start_server() {
  Xvfb -displayfd 1 -screen 0 "$1x24" -nolisten tcp -noreset >"$work/display" 2>/dev/null &
  server=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.05
  done
  display=":$(head -n1 "$work/display")"
}

stop_server() {
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  server=""
}

# Processor seconds (every thread) of a process: the scheduler's own count
# of the time each thread ran. The user and system times of /proc/PID/stat
# are samples at the timer tick, and a process that wakes with the timer, as
# a frame loop does, is caught running at far more ticks than its share.
cpu_seconds() {
  cat /proc/"$1"/task/*/schedstat | awk '{ ns += $1 } END { printf "%.6f\n", ns / 1e9 }'
}

for size in 1024x768 1920x1080; do
  start_server "$size"
  echo "== one-dot frames, screen $size"
  DISPLAY=$display SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy VANTREL_X_SERVER_PID=$server \
    "$bin/present_bench" --benchmark_min_time=2 2>/dev/null
  stop_server
done

# Resident memory of a process in MiB: "anonymous total".
resident_mib() {
  awk '/^RssAnon:/ { a = $2 } /^VmRSS:/ { t = $2 } END { printf "%.1f %.1f\n", a / 1024, t / 1024 }' "/proc/$1/status"
}

status=0
for size in 1024x768 1920x1080; do
  echo "== vantrel /s, screen $size"
  start_server "$size"
  # What a bare Xlib frame loop costs on this machine now (20 s).
  DISPLAY=$display "$bin/x_frame_floor" || true
  mkdir -p "$work/registry"
  DISPLAY=$display SDL_VIDEODRIVER=x11 ZORBO_REGISTRY_DIR="$work/registry" "$bin/vantrel" /s >/dev/null 2>&1 &
  saver=$!
  # The first figure has started once something is lit.
  for _ in $(seq 100); do
    lit=$(import -display "$display" -window root -colorspace Gray -format "%[max]" info: 2>/dev/null || echo 0)
    [ "${lit%.*}" != "0" ] && break
    sleep 0.1
  done
  # Counted from its steady frame on: the first seconds (the code paged in,
  # the first whole frame) are not what it costs for the hours it runs.
  sleep 3
  start=$(cpu_seconds "$saver")
  sleep "$seconds"
  end=$(cpu_seconds "$saver")
  share=$(awk -v a="$start" -v b="$end" -v s="$seconds" 'BEGIN { printf "%.2f", (b - a) * 100 / s }')
  read -r anon total < <(resident_mib "$saver")
  threads=$(awk '/^Threads:/ { print $2 }' "/proc/$saver/status")
  echo "vantrel /s used ${share}% of a core over ${seconds} s (limit ${limit_percent}%; load average $(cut -d' ' -f1-3 /proc/loadavg))"
  echo "vantrel /s resident memory: ${anon} MiB anonymous, ${total} MiB in all; ${threads} threads"
  awk -v s="$share" -v l="$limit_percent" 'BEGIN { exit !(s <= l) }' || status=1
  kill "$saver" 2>/dev/null || true
  wait "$saver" 2>/dev/null || true
  saver=""
  stop_server
done
exit $status
