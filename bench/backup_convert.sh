#!/usr/bin/env bash
# The backup's .av to AVI conversion (backup_probe convert) beside
# `ffmpeg -f m4v -i x.m4v -c copy x.avi` of the same video, runs alternated,
# in MB/s of the .av input; then downloads of the same file from the
# simulated record server (flat out, loopback) into .av and into AVI. Prints
# "name value" lines: convert_mb_s, ffmpeg_copy_mb_s, download_av_mb_s,
# download_avi_mb_s (medians of three runs), peak_queue_mib (the most input
# that waited for the converter at once while the file was pushed whole,
# backup_queue_bench), min/median/max on stderr.
# Usage: bench/backup_convert.sh [--mb N] [BUILD_DIR]   (default 200 MB, build/release)
set -euo pipefail
mb=200
build=build/release
while [ $# -gt 0 ]; do
  case $1 in
    --mb) [[ ${2:-} =~ ^[0-9]+$ ]] && [ "$2" -ge 1 ] || { echo "backup_convert: --mb needs a number" >&2; exit 2; }
          mb=$2; shift 2 ;;
    -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "backup_convert: unknown option $1" >&2; exit 2 ;;
    *) build=$1; shift ;;
  esac
done
probe=$build/client/tools/backup_probe
maker=$build/bench/to_avi_bench
simserver=$build/sim/tools/sim_record_server
queue=$build/bench/backup_queue_bench
for tool in "$probe" "$maker" "$simserver" "$queue"; do
  [ -x "$tool" ] || { echo "backup_convert: $tool is not built" >&2; exit 2; }
done
dir=$(mktemp -d)
sim_pid=""
trap '[ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null; rm -rf "$dir"' EXIT
# A ~100 MB record file of the simulated camera (720 x 576, 4 Mbit/s) and its
# video alone, repeated up to the asked size.
"$maker" --make-only "$dir" >/dev/null
: >"$dir/in.av"; : >"$dir/in.m4v"
while [ "$(stat -c %s "$dir/in.av")" -lt $((mb * 1048576)) ]; do
  cat "$dir/to_avi_bench.av" >>"$dir/in.av"
  cat "$dir/to_avi_bench.m4v" >>"$dir/in.m4v"
done
rm -f "$dir/to_avi_bench.av" "$dir/to_avi_bench.m4v"
size=$(stat -c %s "$dir/in.av")
rate() { awk -v s="$size" -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", s / 1048576 / ((b - a) / 1000000000)}'; }
ours=(); theirs=()
for r in 1 2 3; do
  start=$(date +%s%N)
  "$probe" convert "$dir/in.av" "$dir/ours.avi" >/dev/null
  end=$(date +%s%N)
  ours+=("$(rate "$start" "$end")")
  start=$(date +%s%N)
  ffmpeg -nostdin -v error -y -f m4v -i "$dir/in.m4v" -c copy "$dir/ffmpeg.avi"
  end=$(date +%s%N)
  theirs+=("$(rate "$start" "$end")")
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
stats() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {printf "min %.1f median %.1f max %.1f", a[1], a[int((NR+1)/2)], a[NR]}'; }
# Downloads: the whole file as camera 1's record stream.
"$simserver" --root "$dir" --stream 1:in.av --user bench --password bench-pw >"$dir/sim.out" &
sim_pid=$!
for _ in $(seq 100); do grep -q '^record ' "$dir/sim.out" 2>/dev/null && break; sleep 0.1; done
server=$(sed -n 's/^record //p' "$dir/sim.out")
[ -n "$server" ] || { echo "backup_convert: the simulated record server did not start" >&2; exit 1; }
av=(); avi=()
for r in 1 2 3; do
  for kind in av avi; do
    start=$(date +%s%N)
    TESSARIUM_PASSWORD=bench-pw "$probe" download --server "$server" --user bench --camera 1 \
      --from "1970-01-02 00:00:00" --to "2037-12-31 00:00:00" --out "$dir/d.$kind" >/dev/null
    end=$(date +%s%N)
    if [ "$kind" = av ]; then av+=("$(rate "$start" "$end")"); else avi+=("$(rate "$start" "$end")"); fi
    rm -f "$dir"/d*."$kind"
  done
done
echo "input_mb $((size / 1048576))"
echo "convert_mb_s $(median "${ours[@]}")"
echo "ffmpeg_copy_mb_s $(median "${theirs[@]}")"
echo "ratio_convert_ffmpeg $(awk -v a="$(median "${ours[@]}")" -v b="$(median "${theirs[@]}")" 'BEGIN {printf "%.2f", a / b}')"
"$queue" "$dir/in.av" "$dir/queue.avi"
rm -f "$dir/queue.avi"
echo "download_av_mb_s $(median "${av[@]}")"
echo "download_avi_mb_s $(median "${avi[@]}")"
echo "convert MB/s: $(stats "${ours[@]}"); ffmpeg -c copy MB/s: $(stats "${theirs[@]}")" >&2
echo "download .av MB/s: $(stats "${av[@]}"); download .avi MB/s: $(stats "${avi[@]}")" >&2
