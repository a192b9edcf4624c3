#!/usr/bin/env bash
# The real program's window showing (and recording) a simulated 1080p stream,
# next to ffplay showing the same stream (and ffmpeg recording it), in one X
# server inside a private network namespace. Prints each round and the median
# ratio of CPU time; see bench/README.md ("The program's window").
#
#   bench/live_window.sh [BUILD_DIR]        # default build/bench (Release)
#
# Environment: ROUNDS (3), WARMUP seconds (8), MEASURE seconds (20),
# SIZE (1920x1080), FPS (30), MODES ("view record"; "measure" compares the
# program with 20 measured shapes, grid and scale bar against itself without;
# "gallery" compares it with the gallery open over the live view against itself
# without).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build/bench}" && pwd)"

if [[ "${IVRO_BENCH_INSIDE:-}" != 1 ]]; then
  for tool in Xvfb ffplay ffmpeg ffprobe unshare ip; do
    command -v "$tool" >/dev/null || { echo "live_window: $tool is missing" >&2; exit 1; }
  done
  for program in host/ivro_view tools/devsim/ivro_devsim; do
    [[ -x "$build/$program" ]] || { echo "live_window: build $build/$program first" >&2; exit 1; }
  done
  IVRO_BENCH_INSIDE=1 exec unshare -n -- "$0" "$build"
fi

rounds="${ROUNDS:-3}"
warmup="${WARMUP:-8}"
measure="${MEASURE:-20}"
size="${SIZE:-1920x1080}"
fps="${FPS:-30}"
modes="${MODES:-view record}"
hz="$(getconf CLK_TCK)"

ip link set lo up
ip addr add 192.168.5.1/24 dev lo
ip addr add 192.168.10.123/24 dev lo

work="$(mktemp -d)"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY="$display"

# Two simulators drawing the same test pattern: the MoLink camera for the
# program (its own Wi-Fi choice), the legacy scope's motion-JPEG over HTTP for
# ffplay and ffmpeg, which cannot read the camera's framing.
molink_control=40011
legacy_control=40012
common=(--size "$size" --fps "$fps")
"$build/tools/devsim/ivro_devsim" --devices molink --bind 192.168.10.123 --control-port "$molink_control" \
  "${common[@]}" >"$work/molink.log" &
pids+=($!)
"$build/tools/devsim/ivro_devsim" --devices legacy --bind 192.168.5.1 --control-port "$legacy_control" \
  "${common[@]}" >"$work/legacy.log" &
pids+=($!)
for log in molink legacy; do
  for _ in $(seq 100); do grep -q '^ready' "$work/$log.log" && break; sleep 0.1; done
  grep -q '^ready' "$work/$log.log" || { echo "live_window: $log simulator did not start" >&2; exit 1; }
done
stream="http://192.168.5.1:$(sed -n 's/^legacy-http [0-9.]*:\([0-9]*\)$/\1/p' "$work/legacy.log")/?action=stream"
sleep 1

ticks() { # utime + stime of a process, in clock ticks (the name has no spaces)
  awk '{print $14 + $15}' "/proc/$1/stat"
}
now() { date +%s.%N; }
# frame_numbers MP4: the frame number each picture of the file carries in the
# test pattern's strip of 40 blocks along the top edge (see
# tools/devsim/README.md), one line per readable picture. Each block's mean,
# at the stream's own size, is one bit: a white and a black sync block, 32 bits
# of the number, 6 bits counting its one bits.
frame_numbers() {
  local w="${size%x*}" h="${size#*x}"
  local block=$((w / 40 / 8 * 8)) strip=$((h / 45 / 8 * 8))
  ((strip >= 8)) || strip=8
  # Every picture once, as the file holds it (no repeats to fill gaps in time).
  ffmpeg -v error -nostdin -i "$1" -an -fps_mode passthrough \
    -vf "scale=$w:$h,crop=$((block * 40)):$strip:0:0,scale=40:1:flags=area,format=gray" \
    -f rawvideo - 2>/dev/null | od -An -v -tu1 -w40 | awk '
      NF == 40 && $1 >= 128 && $2 < 128 {
        n = 0; ones = 0; check = 0
        for (i = 3; i <= 34; i++) { bit = ($i >= 128); n = n * 2 + bit; ones += bit }
        for (i = 35; i <= 40; i++) check = check * 2 + ($i >= 128)
        if (check == ones) printf "%d\n", n
      }'
}
# frames_summary NUMBERS_FILE: "pictures distinct first last missing second"
# (missing: numbers between the first and the last that no picture carries;
# second: 1 when the frame after the first is in the file)
frames_summary() {
  sort -n -u "$1" | awk -v total="$(wc -l <"$1")" '
    NR == 1 {first = $1} {last = $1; seen[$1] = 1; distinct++}
    END {
      if (!distinct) {print total, 0, -1, -1, 0, 0; exit}
      print total, distinct, first, last, last - first + 1 - distinct, ((first + 1) in seen) ? 1 : 0
    }'
}
last_stats() { tail -n 1 "$1" 2>/dev/null || true; }
wait_for() { # wait_for SECONDS COMMAND...: polls COMMAND every 20 ms
  local deadline=$(($(date +%s) + $1))
  shift
  until "$@"; do
    (($(date +%s) < deadline)) || return 1
    sleep 0.02
  done
}
painting() { awk '$2 > 0 {found = 1} END {exit !found}' "$1" 2>/dev/null; }
stats_flag() { # stats_flag FILE RECORDING [SAVING]: the last line shows them
  [[ -s "$1" ]] && awk -v r="$2" -v s="${3:-any}" 'END {exit !($3 == r && (s == "any" || $4 == s))}' "$1"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }

# run_program MODE: prints "cpu_per_second painted_fps [pictures distinct first last missing second]"
run_program() {
  local mode="$1" data="$work/data.$RANDOM" stats="$work/stats.$RANDOM"
  local record_env=()
  [[ "$mode" == record ]] && record_env=(IVRO_AUTORECORD="$((warmup + measure + 2))")
  [[ "$mode" == measure ]] && record_env=(IVRO_AUTOMEASURE=20)
  [[ "$mode" == gallery ]] && record_env=(IVRO_AUTOGALLERY=1)
  # A settings file of its own for every run: the overlay one run draws (and the
  # program remembers) must not be restored into the next mode's run.
  env XDG_DATA_HOME="$data" XDG_CONFIG_HOME="$data/config" IVRO_AUTOSTART=wifi IVRO_PAINT_STATS="$stats" "${record_env[@]}" \
    "$build/host/ivro_view" >"$work/program.log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  wait_for 60 painting "$stats" || { echo "live_window: the program never showed a picture" >&2; exit 1; }
  if [[ "$mode" == record ]]; then
    wait_for 30 stats_flag "$stats" 1 0 || { echo "live_window: the recording did not start" >&2; exit 1; }
  fi
  sleep "$warmup"
  local t0 c0 s0 t1 c1 s1
  t0="$(now)" c0="$(ticks "$pid")" s0="$(last_stats "$stats")"
  sleep "$measure"
  t1="$(now)" c1="$(ticks "$pid")" s1="$(last_stats "$stats")"
  local cpu painted
  cpu="$(awk -v a="$c0" -v b="$c1" -v t0="$t0" -v t1="$t1" -v hz="$hz" 'BEGIN {printf "%.3f", (b - a) / hz / (t1 - t0)}')"
  painted="$(awk -v a="$s0" -v b="$s1" 'BEGIN {split(a, x, " "); split(b, y, " "); printf "%.1f", (y[2] - x[2]) * 1000 / (y[1] - x[1])}')"
  local extra=""
  if [[ "$mode" == record ]]; then
    # A short save may come and go between two looks: only the recording's end counts.
    wait_for 30 stats_flag "$stats" 0 || { echo "live_window: the recording did not stop" >&2; exit 1; }
    wait_for 120 stats_flag "$stats" 0 0 || { echo "live_window: the video was not saved" >&2; exit 1; }
    local video
    video="$(ls "$data"/Vek/*/videos/*.mp4 2>/dev/null | head -n 1)"
    frame_numbers "$video" >"$work/numbers"
    extra=" $(frames_summary "$work/numbers")"
  fi
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  echo "$cpu $painted$extra"
}

# run_peer MODE: prints "cpu_per_second" of ffplay (plus ffmpeg while recording)
run_peer() {
  local mode="$1" peers=()
  # Pictures shown as they arrive (a motion-JPEG stream carries no times; left
  # to itself ffplay assumes 25 a second and falls behind a faster stream).
  ffplay -loglevel error -an -x 1280 -y 720 -window_title peer \
    -vf "setpts=(RTCTIME-RTCSTART)/(TB*1000000)" "$stream" >/dev/null 2>&1 &
  peers+=($!)
  if [[ "$mode" == record ]]; then
    # Written at the program's own recording size (its default quality keeps 720 lines).
    ffmpeg -loglevel error -nostdin -i "$stream" -vf scale=-2:720 -c:v libx264 -preset veryfast \
      -profile:v main -pix_fmt yuv420p -b:v 2500k -y "$work/peer.mp4" >/dev/null 2>&1 &
    peers+=($!)
  fi
  pids+=("${peers[@]}")
  sleep "$warmup"
  local t0 c0=0 t1 c1=0 pid
  t0="$(now)"
  for pid in "${peers[@]}"; do c0=$((c0 + $(ticks "$pid"))); done
  sleep "$measure"
  t1="$(now)"
  for pid in "${peers[@]}"; do c1=$((c1 + $(ticks "$pid"))); done
  kill "${peers[@]}"
  wait "${peers[@]}" 2>/dev/null || true
  awk -v a="$c0" -v b="$c1" -v t0="$t0" -v t1="$t1" -v hz="$hz" 'BEGIN {printf "%.3f\n", (b - a) / hz / (t1 - t0)}'
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2)}'; }

echo "stream $size at $fps fps; $rounds rounds of ${warmup}s warm-up + ${measure}s measured"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
for mode in $modes; do
  ratios=()
  for round in $(seq "$rounds"); do
    # Not in a command substitution: a failure must end the script and its cleanup.
    run_program "$mode" >"$work/result"
    read -r cpu painted pictures distinct first last missing second <"$work/result"
    if [[ "$mode" == measure || "$mode" == gallery ]]; then
      # The peer is the program itself, showing the same picture without overlays
      # or without the gallery over it.
      run_program view >"$work/result"
      read -r peer peer_painted <"$work/result"
      r="$(ratio "$cpu" "$peer")"
      ratios+=("$r")
      what=overlays
      [[ "$mode" == gallery ]] && what="the gallery"
      echo "$mode round $round: with $what ${cpu} cpu-s/s, ${painted} painted fps | without ${peer} cpu-s/s, ${peer_painted} painted fps | ratio ${r}"
      continue
    fi
    run_peer "$mode" >"$work/result"
    read -r peer <"$work/result"
    r="$(ratio "$cpu" "$peer")"
    ratios+=("$r")
    line="$mode round $round: program ${cpu} cpu-s/s, ${painted} painted fps"
    if [[ "$mode" == record ]]; then
      line+=", its MP4: ${pictures} pictures of ${distinct} frames (${first}-${last}), ${missing} missing inside"
      ((second)) || line+=" (the second among them)"
    fi
    if [[ "$mode" == record ]]; then
      line+=" | ffplay+ffmpeg ${peer} cpu-s/s | ratio ${r}"
    else
      line+=" | ffplay ${peer} cpu-s/s | ratio ${r}"
    fi
    echo "$line"
  done
  if [[ "$mode" == measure || "$mode" == gallery ]]; then
    echo "$mode median ratio (with / without): $(printf '%s\n' "${ratios[@]}" | median)"
  else
    echo "$mode median ratio (program cpu / peer cpu): $(printf '%s\n' "${ratios[@]}" | median)"
  fi
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
