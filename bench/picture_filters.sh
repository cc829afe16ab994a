#!/bin/sh
# The picture filters at 704x576 beside ffmpeg on the same raw pictures, one
# thread each, in ns per luma pixel; also motion detection plus each filter
# in us per picture against the budget of 144 pictures at 25 fps on one core
# (1/3600 s = 278 us).
# Usage: bench/picture_filters.sh [release build folder] [rounds]   (default build-bench, 3)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-bench}
rounds=${2:-3}
if [ ! -x "$build/bench/picture_filters_bench" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$build" --target picture_filters_bench >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
PICTURE_FILTERS_DUMP="$work/pictures.yuv" "$build/bench/picture_filters_bench"
loops=49  # 8 pictures, 400 in all

# ffmpeg's user + system CPU seconds for a filter chain over the pictures.
ffmpeg_cpu() {
    ffmpeg -hide_banner -nostdin -benchmark -threads 1 -filter_threads 1 -stream_loop $loops \
        -f rawvideo -pix_fmt yuv420p -s 704x576 -i "$work/pictures.yuv" -vf "$1" -f null - 2>&1 |
        sed -n 's/.*bench: utime=\([0-9.]*\)s stime=\([0-9.]*\)s.*/\1 \2/p' | awk '{ print $1 + $2 }'
}

# Ours and ffmpeg's alternate in each round.
: >"$work/rounds.txt"
i=0
while [ $i -lt "$rounds" ]; do
    "$build/bench/picture_filters_bench" --benchmark_min_time=0.5 --benchmark_format=json >"$work/ours$i.json" 2>/dev/null
    for vf in null yadif=0:0:0 pp=hb/vb hflip,vflip; do
        echo "$i $vf $(ffmpeg_cpu "$vf")" >>"$work/rounds.txt"
    done
    i=$((i + 1))
done

python3 - "$work" "$rounds" <<'PY'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
pixels, frames = 704 * 576, 8 * 50
ours = {}
for i in range(rounds):
    for b in json.load(open('%s/ours%d.json' % (work, i)))['benchmarks']:
        ours.setdefault(b['name'], []).append(b['cpu_time'] / 1e3)  # us per picture (CPU)
ff = {}
for line in open(work + '/rounds.txt'):
    i, vf, cpu = line.split()
    ff.setdefault(vf, []).append(float(cpu))
def mmm(v):
    return min(v), statistics.median(v), max(v)
print('ours, us per 704x576 picture (min/median/max over %d rounds); ns per luma pixel of the median' % rounds)
motion = statistics.median(ours['PictureFilter/motion'])
print('%-32s %28s %10s %16s' % ('filter', 'us min/median/max', 'ns/pixel', 'motion + filter'))
for name, v in ours.items():
    lo, med, hi = mmm(v)
    # The temporal filter already works out the block states itself.
    total = med + (0 if name.endswith(('/motion', '/temporal')) else motion)
    print('%-32s %8.1f /%8.1f /%8.1f %10.3f %9.1f us %s' % (name, lo, med, hi, med * 1e3 / pixels, total,
                                                          'fits 278' if total <= 278 else 'over 278 by %.1fx' % (total / 278)))
print()
print('beside ffmpeg (-threads 1 -filter_threads 1, CPU of %d pictures minus -vf null), ns per luma pixel' % frames)
null = ff['null']
pairs = [('yadif=0:0:0', 'PictureFilter/yadif'), ('pp=hb/vb', 'PictureFilter/deblock'), ('hflip,vflip', 'PictureFilter/rotate')]
for vf, name in pairs:
    theirs = [(c - n) / frames * 1e9 / pixels for c, n in zip(ff[vf], null)]
    mine = [u * 1e3 / pixels for u in ours[name]]
    tl, tm, th = mmm(theirs)
    ol, om, oh = mmm(mine)
    print('%-14s ffmpeg %.3f/%.3f/%.3f  ours %.3f/%.3f/%.3f  ours/ffmpeg (medians) %.2f' % (vf, tl, tm, th, ol, om, oh,
                                                                                              om / tm if tm > 0 else float('nan')))
PY
