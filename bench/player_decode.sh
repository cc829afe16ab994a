#!/bin/sh
# Decoding speed at 704x576, ours next to ffmpeg on the same clips, one
# thread, both measured the same way: frames over the user + system CPU time
# of the decode loop alone (ours: the benchmark's process CPU time of its
# loop; ffmpeg: the CPU of the whole clip minus the CPU of a one-frame run,
# which removes its start-up). The runs alternate; min/median/max of each
# and the ratio of the medians are printed.
# Usage: bench/player_decode.sh [release build folder] [rounds]   (default build-bench, 3)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-bench}
rounds=${2:-3}
if [ ! -x "$build/bench/player_decode_bench" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$build" --target player_decode_bench >/dev/null
fi
clips=$(mktemp -d)
trap 'rm -rf "$clips"' EXIT
src="ffmpeg -y -loglevel error -f lavfi -i testsrc=size=704x576:rate=25 -frames:v 250"
$src -c:v mpeg4 -vtag xvid -g 25 -bf 0 -q:v 4 -f m4v "$clips/clip.m4v"
$src -c:v mjpeg -pix_fmt yuvj420p -q:v 4 -f mjpeg "$clips/clip.mjpeg"
for clip in clip.m4v clip.mjpeg; do
    size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0:s=x "$clips/$clip")
    if [ "$size" != "704x576" ]; then
        echo "$clip is $size, not 704x576" >&2
        exit 1
    fi
done

# ffmpeg's user + system CPU seconds decoding the first N frames to BGRA.
ffmpeg_cpu() {
    ffmpeg -hide_banner -nostdin -benchmark -threads 1 -i "$1" -frames:v "$2" -pix_fmt bgra -f null - 2>&1 |
        sed -n 's/.*bench: utime=\([0-9.]*\)s stime=\([0-9.]*\)s.*/\1 \2/p' | awk '{ print $1 + $2 }'
}

: >"$clips/ffmpeg.txt"
i=0
while [ $i -lt "$rounds" ]; do
    PLAYER_BENCH_CLIPS=$clips "$build/bench/player_decode_bench" --benchmark_format=json >"$clips/ours$i.json" 2>/dev/null
    for clip in clip.m4v clip.mjpeg; do
        all=$(ffmpeg_cpu "$clips/$clip" 250)
        one=$(ffmpeg_cpu "$clips/$clip" 1)
        echo "$clip $all $one" >>"$clips/ffmpeg.txt"
    done
    i=$((i + 1))
done

python3 - "$clips" "$rounds" <<'PY'
import json, statistics, sys
clips, rounds = sys.argv[1], int(sys.argv[2])
ours = {}
for i in range(rounds):
    for b in json.load(open('%s/ours%d.json' % (clips, i)))['benchmarks']:
        ours.setdefault(b['name'].split('/')[0], []).append(b['fps'])
ff = {}
for line in open(clips + '/ffmpeg.txt'):
    clip, everything, one = line.split()
    ff.setdefault(clip, []).append(249 / (float(everything) - float(one)))
def mmm(v):
    return '%7.1f/%7.1f/%7.1f' % (min(v), statistics.median(v), max(v))
rows = [('MPEG-4', 'Mpeg4ToRgb32', 'clip.m4v'),
        ('MJPEG now', 'MjpegToRgb32', 'clip.mjpeg'),
        ('MJPEG before', 'MjpegToRgb32Before', 'clip.mjpeg')]
print('fps over user + system CPU of the decode loop, min/median/max of %d alternating rounds' % rounds)
print('%-14s %25s %25s %8s' % ('704x576', 'ours', 'ffmpeg -threads 1', 'ratio'))
for label, name, clip in rows:
    o, f = ours[name], ff[clip]
    print('%-14s %25s %25s %8.2f' % (label, mmm(o), mmm(f), statistics.median(o) / statistics.median(f)))
PY
