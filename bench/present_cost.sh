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
#     xscreensaver's sierpinski where it is installed; empty for none), at
#     its own pace and, in a second process, at the saver's
#     (PRESENT_COST_PEER_PACED, default the peer with "-delay 15000": a
#     frame every 15 ms, as the saver's sync rate gives): their shares of a
#     core, measured the same way.
# Each share comes with the times a second the process woke to run (its
# threads' time slices): a frame loop pays for every wake-up.
#
# A run pinned to two cores of a machine shared with other builds (load
# average 2-5 on 8 cores), 1024 x 768 / 1920 x 1080: the bare Xlib loop
# 108 / 119 us a frame (0.65 / 0.71% of a core); vantrel /s 1.00 / 1.24%,
# waking 66 / 64 times a second, 20.5 MiB anonymous, 81.5 MiB in all, 2
# threads; sierpinski beside it 0.49 / 0.51%, waking 64 times a second.
# sierpinski draws a frame every 33 ms and waits for the server's answer in
# each (two wake-ups a frame); the saver draws one every 15 ms (one dot a
# frame, about 66 a second) and sends without waiting. A later run, quiet
# machine (load 0.4-0.6), 1024 x 768 / 1920 x 1080: the bare loop 124 / 99
# us a frame; vantrel /s 0.82 / 1.24%; sierpinski at its own pace 0.39 /
# 0.50%, at the saver's 0.75 / 1.16% (waking 130 / 160 times a second): at
# one pace a frame of the saver costs 1.07-1.09 times one of sierpinski's.
# The saver's own work in a frame is a few thousand instructions (a
# callgrind count of the frame loop); the rest is the wake-up and the
# system calls, and a process with the GL library and its renderer mapped
# pays more for each.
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
peer_command=${PRESENT_COST_PEER-/usr/libexec/xscreensaver/sierpinski -root}
[ -n "$peer_command" ] && [ ! -x "${peer_command%% *}" ] && peer_command=""
peer_commands=()
if [ -n "$peer_command" ]; then
  peer_commands=("$peer_command" "${PRESENT_COST_PEER_PACED-$peer_command -delay 15000}")
  [ -z "${peer_commands[1]}" ] && unset 'peer_commands[1]'
fi
peers=()
stop_peers() {
  for p in "${peers[@]}"; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  peers=()
}
cleanup() {
  [ -n "$saver" ] && kill "$saver" 2>/dev/null || true
  stop_peers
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
  # The peers start once the saver's window covers the root they draw on.
  for command in "${peer_commands[@]}"; do
    # shellcheck disable=SC2086 # the command's words
    DISPLAY=$display $command >/dev/null 2>&1 &
    peers+=($!)
  done
  sleep 3
  start=$(cpu_seconds "$saver")
  woke=$(slices "$saver")
  peer_start=() peer_woke=()
  for p in "${peers[@]}"; do
    peer_start+=("$(cpu_seconds "$p")")
    peer_woke+=("$(slices "$p")")
  done
  sleep "$seconds"
  end=$(cpu_seconds "$saver")
  woke=$(( $(slices "$saver") - woke ))
  share=$(awk -v a="$start" -v b="$end" -v s="$seconds" 'BEGIN { printf "%.2f", (b - a) * 100 / s }')
  peer_lines=()
  for i in "${!peers[@]}"; do
    p=${peers[$i]}
    peer_share=$(awk -v a="${peer_start[$i]}" -v b="$(cpu_seconds "$p")" -v s="$seconds" 'BEGIN { printf "%.2f", (b - a) * 100 / s }')
    peer_lines+=("beside it, ${peer_commands[$i]} used ${peer_share}% of a core, waking $(( ($(slices "$p") - peer_woke[i]) / seconds )) times a second")
  done
  read -r anon total < <(resident_mib "$saver")
  threads=$(awk '/^Threads:/ { print $2 }' "/proc/$saver/status")
  echo "vantrel /s used ${share}% of a core over ${seconds} s, waking $((woke / seconds)) times a second (limit ${limit_percent}%; load average $(cut -d' ' -f1-3 /proc/loadavg))"
  [ ${#peer_lines[@]} -gt 0 ] && printf '%s\n' "${peer_lines[@]}"
  stop_peers
  echo "vantrel /s resident memory: ${anon} MiB anonymous, ${total} MiB in all; ${threads} threads"
  awk -v s="$share" -v l="$limit_percent" 'BEGIN { exit !(s <= l) }' || status=1
  kill "$saver" 2>/dev/null || true
  wait "$saver" 2>/dev/null || true
  saver=""
  stop_server
done
exit $status
