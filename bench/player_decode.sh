#!/bin/sh
# Decoding speed at 704x576, ours next to ffmpeg on the same clips, one thread.
# Usage: bench/player_decode.sh [release build folder]   (default build-bench)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-bench}
if [ ! -x "$build/bench/player_decode_bench" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$build" --target player_decode_bench >/dev/null
fi
clips=$(mktemp -d)
trap 'rm -rf "$clips"' EXIT
src="ffmpeg -y -loglevel error -f lavfi -i testsrc=size=704x576:rate=25 -frames:v 250"
$src -c:v mpeg4 -vtag xvid -g 25 -bf 0 -q:v 4 -f m4v "$clips/clip.m4v"
$src -c:v mjpeg -pix_fmt yuvj420p -q:v 4 -f mjpeg "$clips/clip.mjpeg"

PLAYER_BENCH_CLIPS=$clips "$build/bench/player_decode_bench" --benchmark_format=json >"$clips/ours.json"

# ffmpeg decoding to RGB32 (the same work as ours), one thread; fps from user time.
ffmpeg_fps() {
    out=$(ffmpeg -hide_banner -benchmark -threads 1 -i "$1" -pix_fmt bgra -f null - 2>&1)
    utime=$(printf '%s\n' "$out" | sed -n 's/.*bench: utime=\([0-9.]*\)s.*/\1/p' | tail -1)
    frames=$(printf '%s\n' "$out" | sed -n 's/.*frame= *\([0-9]*\).*/\1/p' | tail -1)
    echo "$frames $utime" | awk '{ printf "%.1f", $1 / $2 }'
}
ff_m4v=$(ffmpeg_fps "$clips/clip.m4v")
ff_mjpeg=$(ffmpeg_fps "$clips/clip.mjpeg")

python3 - "$clips/ours.json" "$ff_m4v" "$ff_mjpeg" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
ours = {b["name"]: b["fps"] for b in data["benchmarks"]}
rows = [("MPEG-4 704x576", ours["Mpeg4ToRgb32/min_time:2.000"], float(sys.argv[2])),
        ("MJPEG 704x576", ours["MjpegToRgb32/min_time:2.000"], float(sys.argv[3]))]
print("%-16s %12s %12s %8s" % ("clip", "ours fps", "ffmpeg fps", "ratio"))
for name, o, f in rows:
    print("%-16s %12.1f %12.1f %8.2f" % (name, o, f, o / f))
PY
