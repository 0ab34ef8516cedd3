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
#     floor of this machine at the time;
#  3. beside the saver, on the same server and over the same 20 s, a peer
#     saver drawing on the root window (PRESENT_COST_PEER, default
#     xscreensaver's sierpinski where it is installed; empty for none): its
#     share of a core, measured the same way.
# Both shares come with the times a second each process woke to run (its
# threads' time slices): a frame loop pays for every wake-up.
#
# A run pinned to two cores of a machine shared with other builds (load
# average 2-5 on 8 cores), 1024 x 768 / 1920 x 1080: the bare Xlib loop
# 108 / 119 us a frame (0.65 / 0.71% of a core); vantrel /s 1.00 / 1.24%,
# waking 66 / 64 times a second, 20.5 MiB anonymous, 81.5 MiB in all, 2
# threads; sierpinski beside it 0.49 / 0.51%, waking 64 times a second. Both
# wake once a frame, at the same rate; the saver's wake-up costs about twice
# sierpinski's (its frame goes through the engine's frame, the present's
# dirty rectangles and SDL's pump), a little more than the bare loop's.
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
peer=""
peer_command=${PRESENT_COST_PEER-/usr/libexec/xscreensaver/sierpinski -root}
[ -n "$peer_command" ] && [ ! -x "${peer_command%% *}" ] && peer_command=""
cleanup() {
  [ -n "$saver" ] && kill "$saver" 2>/dev/null || true
  [ -n "$peer" ] && kill "$peer" 2>/dev/null || true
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

# Time slices the process's threads have run (its wake-ups).
slices() {
  cat /proc/"$1"/task/*/schedstat | awk '{ n += $3 } END { print n }'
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
  # The peer starts once the saver's window covers the root it draws on.
  if [ -n "$peer_command" ]; then
    DISPLAY=$display $peer_command >/dev/null 2>&1 &
    peer=$!
  fi
  sleep 3
  start=$(cpu_seconds "$saver")
  woke=$(slices "$saver")
  if [ -n "$peer" ]; then
    peer_start=$(cpu_seconds "$peer")
    peer_woke=$(slices "$peer")
  fi
  sleep "$seconds"
  end=$(cpu_seconds "$saver")
  woke=$(( $(slices "$saver") - woke ))
  share=$(awk -v a="$start" -v b="$end" -v s="$seconds" 'BEGIN { printf "%.2f", (b - a) * 100 / s }')
  if [ -n "$peer" ]; then
    peer_end=$(cpu_seconds "$peer")
    peer_woke=$(( $(slices "$peer") - peer_woke ))
    peer_share=$(awk -v a="$peer_start" -v b="$peer_end" -v s="$seconds" 'BEGIN { printf "%.2f", (b - a) * 100 / s }')
  fi
  read -r anon total < <(resident_mib "$saver")
  threads=$(awk '/^Threads:/ { print $2 }' "/proc/$saver/status")
  echo "vantrel /s used ${share}% of a core over ${seconds} s, waking $((woke / seconds)) times a second (limit ${limit_percent}%; load average $(cut -d' ' -f1-3 /proc/loadavg))"
  if [ -n "$peer" ]; then
    echo "beside it, ${peer_command} used ${peer_share}% of a core, waking $((peer_woke / seconds)) times a second"
    kill "$peer" 2>/dev/null || true
    wait "$peer" 2>/dev/null || true
    peer=""
  fi
  echo "vantrel /s resident memory: ${anon} MiB anonymous, ${total} MiB in all; ${threads} threads"
  awk -v s="$share" -v l="$limit_percent" 'BEGIN { exit !(s <= l) }' || status=1
  kill "$saver" 2>/dev/null || true
  wait "$saver" 2>/dev/null || true
  saver=""
  stop_server
done
exit $status
