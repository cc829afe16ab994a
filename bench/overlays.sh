#!/usr/bin/env bash
# The control's overlays beside ffmpeg's drawtext and drawbox drawing the
# same items (six text lines, five boxes, the time, a speed label and a
# video-loss text) on 704 x 576 pictures, minus the same run with -vf null.
# Usage: bench/overlays.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:?build folder}
runs=${2:-5}
frames=500
font=$(fc-match -f '%{file}' 'Liberation Sans')
filters=""
for i in 0 1 2 3 4 5; do
  filters+="drawtext=fontfile=${font}:text='Camera $((i + 1)) gate':x=10:y=$((10 + i * 40)):fontsize=19:fontcolor=yellow,"
done
for i in 0 1 2 3 4; do
  o=$((i * 60))
  filters+="drawbox=x=$((300 + o)):y=$((100 + o)):w=100:h=80:color=lime:t=2,"
done
filters+="drawtext=fontfile=${font}:text='%{localtime\:%Y-%m-%d %H\\\\\:%M\\\\\:%S}':x=528:y=10:fontsize=19:fontcolor=white,"
filters+="drawtext=fontfile=${font}:text='x2':x=42:y=544:fontsize=19:fontcolor=red,"
filters+="drawtext=fontfile=${font}:text='VIDEO LOSS':x=10:y=10:fontsize=19:fontcolor=red"

ms_per_frame() {  # the filter chain
  local start end
  start=$(date +%s%N)
  ffmpeg -v error -f lavfi -i "color=gray:s=704x576:r=25" -frames:v $frames -vf "$1" -f null -
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" -v n=$frames 'BEGIN {printf "%.4f", (b - a) / 1000000 / n}'
}
ours=() ; theirs=()
for ((r = 0; r < runs; r++)); do
  ours+=("$("$build/bench/control_bench" --benchmark_format=csv 2>/dev/null | awk -F, '/BM_DrawOverlays/ {print $3 / 1000}')")
  with=$(ms_per_frame "$filters")
  without=$(ms_per_frame null)
  theirs+=("$(awk -v a="$with" -v b="$without" 'BEGIN {printf "%.4f", a - b}')")
done
stats() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {printf "min %.4f median %.4f max %.4f", a[1], a[int((NR+1)/2)], a[NR]}'; }
echo "control DrawOverlays ms/picture: $(stats "${ours[@]}")"
echo "ffmpeg drawtext+drawbox ms/picture: $(stats "${theirs[@]}")"
