#!/usr/bin/env bash
# ToAVI on a ~100 MB record file beside `ffmpeg -c copy` of the same video
# into AVI, in MB/s of the record file, runs alternated.
# Usage: bench/to_avi.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:?build folder}
runs=${2:-3}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$build/bench/to_avi_bench" --make-only "$dir"
size=$(stat -c %s "$dir/to_avi_bench.av")
ours=(); theirs=()
for ((r = 0; r < runs; r++)); do
  ours+=("$(BENCH_FOLDER=$dir "$build/bench/to_avi_bench" --benchmark_format=csv 2>/dev/null |
            awk -F, '/BM_ToAvi/ {print $6 / 1048576}')")
  start=$(date +%s%N)
  ffmpeg -v error -y -f m4v -i "$dir/to_avi_bench.m4v" -c copy "$dir/ffmpeg.avi"
  end=$(date +%s%N)
  theirs+=("$(awk -v s="$size" -v a="$start" -v b="$end" 'BEGIN {printf "%.2f", s / 1048576 / ((b - a) / 1000000000)}')")
done
stats() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {printf "min %.1f median %.1f max %.1f", a[1], a[int((NR+1)/2)], a[NR]}'; }
echo "ToAVI MB/s: $(stats "${ours[@]}")"
echo "ffmpeg -c copy MB/s (same record size): $(stats "${theirs[@]}")"
