#!/bin/bash
# One simulated camera (sim_camera --bitrate 4000 --serial) fanned out to N
# HTTP viewers by relay_host and, in the same run, the same camera stream to
# N viewers by gst-launch-1.0 (souphttpsrc ! tcpserversink sync=false),
# alternating the two R times for each N of the list. For each: CPU of the
# serving process in ms per MB its viewers received (from /proc), egress
# MB/s, the serving process's largest RSS while the viewers stream and its
# RSS 3 s after they left; min/median/max of the rounds. Then, with one more
# viewer that never reads, the serial gaps of the fast viewers and what
# became of the stalled one.
#
# Usage: bench/relay_fanout.sh [--viewers "1 10 100"] [--seconds S] [--rounds R] [build folder]
#        (defaults "1 10 100", 10, 3, build-bench: a Release build made when missing)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
counts="1 10 100" seconds=10 rounds=3 build=""
while [ $# -gt 0 ]; do
    case "$1" in
    --viewers) counts=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --help|-h) sed -n '2,13p' "$0"; exit 0 ;;
    -*) echo "relay_fanout.sh: unknown option $1" >&2; exit 2 ;;
    *) build=$1; shift ;;
    esac
done
build=${build:-$here/build-bench}
if [ ! -x "$build/relay/relay_host" ] || [ ! -x "$build/bench/relay_viewer_client" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$build" -j4 --target relay_host Avelorn Rispen sim_camera relay_viewer_client >/dev/null
fi
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"
work=$(mktemp -d)
pids=""
cleanup() { for p in $pids; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

wait_line() {  # file pattern
    for _ in $(seq 300); do
        line=$(grep -m1 -E "$2" "$1" 2>/dev/null || true)
        [ -n "$line" ] && { echo "$line"; return 0; }
        sleep 0.1
    done
    echo "relay_fanout.sh: no '$2' in $1" >&2; exit 1
}
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
rss_kb() { awk '/VmRSS/ { print $2 }' "/proc/$1/status"; }

"$build/sim/tools/sim_camera" --port 0 --bitrate 4000 --serial >"$work/camera" 2>&1 &
pids="$pids $!"
camera=$(wait_line "$work/camera" '127\.0\.0\.1:[0-9]+' | sed -E 's/.*127\.0\.0\.1:([0-9]+).*/\1/')
"$build/relay/relay_host" --http-port 0 --rtsp-port 0 --bind 127.0.0.1 --allow "127.0.0.1:$camera" \
    --max-viewers 2000 >"$work/host" 2>&1 &
host=$!
pids="$pids $host"
relay=$(wait_line "$work/host" '^avelorn ' | sed -E 's/.*:([0-9]+)$/\1/')
gport=$(free_port)
gst-launch-1.0 -q souphttpsrc location="http://127.0.0.1:$camera/vdata.v" is-live=true ! \
    tcpserversink host=127.0.0.1 port="$gport" sync=false >"$work/gst" 2>&1 &
gst=$!
pids="$pids $gst"
sleep 2
hz=$(getconf CLK_TCK)

# measure NAME PID PORT VIEWERS CLIENT-OPTIONS...: one line of results. The
# RSS while streaming is the largest seen every 0.2 s during the run.
measure() {
    name=$1 pid=$2 port=$3 viewers=$4; shift 4
    before=$(cpu_ticks "$pid")
    "$build/bench/relay_viewer_client" --port "$port" --path "/admin:@127.0.0.1:$camera/vdata.v" \
        --viewers "$viewers" --seconds "$seconds" "$@" >"$work/client" &
    client=$!
    peak=0
    while kill -0 "$client" 2>/dev/null; do
        now=$(rss_kb "$pid"); [ "$now" -gt "$peak" ] && peak=$now
        sleep 0.2
    done
    wait "$client"
    after=$(cpu_ticks "$pid")
    out=$(cat "$work/client")
    sleep 3
    egress=$(echo "$out" | sed -E 's/.*egress_MBps=([0-9.]+).*/\1/')
    echo "$name viewers=$viewers cpu_ms_per_MB=$(echo "$before $after $hz $egress $seconds" |
        awk '{ mb = $4 * $5; printf "%.4f", (mb > 0 ? ($2 - $1) * 1000 / $3 / mb : 0) }') \
rss_during_kb=$peak rss_after_kb=$(rss_kb "$pid") $out"
}

for count in $counts; do
    for round in $(seq "$rounds"); do
        measure relay "$host" "$relay" "$count" >>"$work/runs"
        measure gst "$gst" "$gport" "$count" --raw >>"$work/runs"
    done
done
last=${counts##* }
measure relay "$host" "$relay" "$last" --stalled >>"$work/stalled"
measure gst "$gst" "$gport" "$last" --raw --stalled >>"$work/stalled"
# The stalled viewer is the one that lost the most units.
grep -E '^avelorn 2 .*dropped [0-9]+$' "$work/host" | sort -k6,6n | tail -1 >"$work/drops" || true

[ -n "${FANOUT_DEBUG:-}" ] && cat "$work/runs" "$work/stalled" >&2
python3 - "$work/runs" "$work/stalled" "$work/drops" "$counts" "$seconds" <<'PY'
import statistics, sys
def rows(path):
    out = []
    for line in open(path):
        name, *fields = line.split()
        out.append((name, dict(f.split("=", 1) for f in fields)))
    return out
runs = rows(sys.argv[1])
print("# relay fan-out: viewers %s, %s s a run, one sim_camera --bitrate 4000 --serial" % (sys.argv[4], sys.argv[5]))
# "name value" lines: fanout.<server>.v<N>.<metric>.<min|median|max>, and
# the ratio of the medians relay/gst.
for count in sys.argv[4].split():
    for metric in ("cpu_ms_per_MB", "egress_MBps", "rss_during_kb", "rss_after_kb"):
        medians = {}
        for name in ("relay", "gst"):
            values = [float(r[metric]) for n, r in runs if n == name and r["viewers"] == count]
            medians[name] = statistics.median(values)
            for label, value in (("min", min(values)), ("median", medians[name]), ("max", max(values))):
                print("fanout.%s.v%s.%s.%s %.4f" % (name, count, metric, label, value))
        if medians["gst"]:
            print("fanout.ratio.v%s.%s %.3f" % (count, metric, medians["relay"] / medians["gst"]))
print("# with one viewer that never reads:")
for name, r in rows(sys.argv[2]):
    print("# %-6s serial gaps of the fast viewers %s, fast viewers closed %s, stalled viewer: %s" %
          (name, r["gaps"], r["closed"], r["stalled"]))
drops = open(sys.argv[3]).read().strip()
if drops:
    print("# relay's notice with the most units dropped (the stalled viewer): %s" % drops)
PY
