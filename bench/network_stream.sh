#!/usr/bin/env bash
# A 1080p30 H.264 RTSP stream from GStreamer's RTSP server, shown the app's way
# (bench_network_stream) next to ffplay with -fflags nobuffer showing it, and
# recorded by copy next to ffmpeg re-encoding it with the app's encoder settings.
# Inside a private network namespace, both on screen in an Xvfb server. Each
# frame carries the time it was made (rtsp_test_server.py --stamp); the time it
# reached the screen is read off grabbed screen frames (stamp_latency.py). Prints
# each round and the median ratios of CPU time and latency; see bench/README.md
# ("Network streams").
#
#   bench/network_stream.sh [BUILD_DIR]        # default build/bench (Release)
#
# Environment: ROUNDS (3), MEASURE seconds (15), SIZE (1920x1080), FPS (30).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build/bench}" && pwd)"

if [[ "${IVRO_BENCH_INSIDE:-}" != 1 ]]; then
  for tool in Xvfb ffplay ffmpeg unshare ip /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "network_stream: $tool is missing" >&2; exit 1; }
  done
  [[ -x "$build/bench/bench_network_stream" ]] || { echo "network_stream: build $build/bench/bench_network_stream first" >&2; exit 1; }
  IVRO_BENCH_INSIDE=1 exec unshare -n -- "$0" "$build"
fi

rounds="${ROUNDS:-3}"
measure="${MEASURE:-15}"
size="${SIZE:-1920x1080}"
fps="${FPS:-30}"
ip link set lo up
work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# Stripes that move below the time stamp: every frame changes, as a camera's do.
"$root/tools/rtsp/rtsp_test_server.py" --port 18554 --size "$size" --fps "$fps" --stamp \
  >"$work/server.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do grep -q ready "$work/server.log" 2>/dev/null && break; sleep 0.2; done
url="rtsp://127.0.0.1:18554/test"
Xvfb :57 -screen 0 1920x1080x24 >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=:57
sleep 1

cpu_of() { awk '{print ($14 + $15) / 100}' "/proc/$1/stat"; }

# peer_cpu SECONDS COMMAND…: CPU seconds per second of a program, after a 2 s start.
peer_cpu() {
  local seconds=$1
  shift
  "$@" >/dev/null 2>&1 &
  local pid=$!
  sleep 2
  local before after
  before=$(cpu_of "$pid")
  sleep "$seconds"
  after=$(cpu_of "$pid")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  awk -v a="$after" -v b="$before" -v s="$seconds" 'BEGIN { printf "%.4f", (a - b) / s }'
}

ours() { "$build/bench/bench_network_stream" "$url" "$measure" "$@" | awk '{print $2}'; }

# screen_latency SECONDS: the median ms from a frame's stamp to the screen's
# corner (1280×720, where both windows are), grabbed 60 times a second.
screen_latency() {
  # The grab ends on a broken pipe when the reader has seen enough.
  (set +o pipefail
  ffmpeg -nostdin -loglevel error -f x11grab -framerate 60 -video_size 1280x720 -i "$DISPLAY+0,0" \
    -f rawvideo -pix_fmt gray - 2>/dev/null | "$root/tools/rtsp/stamp_latency.py" 1280x720 "$1" |
    awk '{print $2}')
}

# on_screen COMMAND…: runs a program that shows the stream for MEASURE s after a
# 2 s start and prints "CPU-s/s latency-ms" (the latency grabbed meanwhile).
on_screen() {
  "$@" >"$work/shown.out" 2>/dev/null &
  local pid=$!
  sleep 3
  local latency before after
  before=$(cpu_of "$pid")
  latency=$(screen_latency "$((measure - 2))")
  after=$(cpu_of "$pid")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  awk -v a="$after" -v b="$before" -v s="$((measure - 2))" -v l="$latency" \
    'BEGIN { printf "%.4f %s\n", (a - b) / s, l }'
}

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
view_ratios=() copy_ratios=() shown_ratios=() latency_ratios=()
for round in $(seq "$rounds"); do
  read -r shown_cpu shown_ms < <(on_screen "$build/bench/bench_network_stream" "$url" "$((measure + 5))" show)
  read -r ffplay_cpu ffplay_ms < <(on_screen ffplay -loglevel error -an -fflags nobuffer -flags low_delay \
    -framedrop -rtsp_transport tcp -left 0 -top 0 -noborder -x 1280 -y 720 "$url")
  sr=$(awk -v a="$shown_cpu" -v b="$ffplay_cpu" 'BEGIN { printf "%.2f", a / b }')
  lr=$(awk -v a="$shown_ms" -v b="$ffplay_ms" 'BEGIN { printf "%.2f", a / b }')
  shown_ratios+=("$sr")
  latency_ratios+=("$lr")
  echo "round $round: on screen ours ${shown_cpu} cpu-s/s ${shown_ms} ms | ffplay ${ffplay_cpu} cpu-s/s" \
    "${ffplay_ms} ms | cpu ratio ${sr} | latency ratio ${lr}"
  view=$(ours view)
  ffplay=$(peer_cpu "$measure" ffplay -loglevel error -an -fflags nobuffer -flags low_delay -framedrop \
    -rtsp_transport tcp -x 1280 -y 720 "$url")
  record=$(ours record "$work/copy.mp4")
  decode=$(peer_cpu "$measure" ffmpeg -nostdin -loglevel error -fflags nobuffer -rtsp_transport tcp -i "$url" -f null -)
  encode=$(peer_cpu "$measure" ffmpeg -nostdin -loglevel error -fflags nobuffer -rtsp_transport tcp -i "$url" \
    -c:v libx264 -preset veryfast -profile:v main -b:v 2500k -y "$work/encoded.mp4")
  vr=$(awk -v a="$view" -v b="$ffplay" 'BEGIN { printf "%.2f", a / b }')
  cr=$(awk -v r="$record" -v v="$view" -v e="$encode" -v d="$decode" \
    'BEGIN { c = r - v; if (c < 0) c = 0; printf "%.3f", c / (e - d) }')
  view_ratios+=("$vr")
  copy_ratios+=("$cr")
  echo "round $round: view ours ${view} cpu-s/s | ffplay ${ffplay} cpu-s/s | ratio ${vr}" \
    "|| record ours ${record} (copy adds $(awk -v r="$record" -v v="$view" 'BEGIN { printf "%.4f", r - v }'))" \
    "| ffmpeg re-encode ${encode} (decode alone ${decode}) | copy/re-encode ${cr}"
done
median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
echo "median on-screen CPU ratio (ours / ffplay): $(median "${shown_ratios[@]}")"
echo "median latency ratio, frame to screen (ours / ffplay): $(median "${latency_ratios[@]}")"
echo "median view ratio (ours, not drawing / ffplay): $(median "${view_ratios[@]}")"
echo "median recording ratio (copy / re-encode, extra CPU each): $(median "${copy_ratios[@]}")"
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
