#!/bin/bash
# One simulated camera (sim_camera --bitrate 4000 --serial) fanned out to N
# HTTP viewers by relay_host and, in the same run, the same camera stream to
# N viewers by gst-launch-1.0 (souphttpsrc ! tcpserversink sync=false),
# alternating the two R times. For each: CPU of the serving process in ms per
# second per viewer (from /proc), egress MB/s seen by the viewers and the
# serving process's RSS; then, with one more viewer that never reads, the
# serial gaps of the fast viewers and what became of the stalled one.
#
# Usage: bench/relay_fanout.sh [--viewers N] [--seconds S] [--rounds R] [build folder]
#        (defaults 500, 30, 3, build-bench: a Release build made when missing)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
viewers=500 seconds=30 rounds=3 build=""
while [ $# -gt 0 ]; do
    case "$1" in
    --viewers) viewers=$2; shift 2 ;;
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
    --max-viewers $((viewers + 10)) >"$work/host" 2>&1 &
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

# measure NAME PID PORT CLIENT-OPTIONS...: one line of results.
measure() {
    name=$1 pid=$2 port=$3; shift 3
    before=$(cpu_ticks "$pid")
    out=$("$build/bench/relay_viewer_client" --port "$port" --path "/admin:@127.0.0.1:$camera/vdata.v" \
        --viewers "$viewers" --seconds "$seconds" "$@")
    after=$(cpu_ticks "$pid")
    echo "$name cpu_ms_per_s_per_viewer=$(echo "$before $after $hz $seconds $viewers" |
        awk '{ printf "%.4f", ($2 - $1) * 1000 / $3 / $4 / $5 }') rss_kb=$(rss_kb "$pid") $out"
}

for round in $(seq "$rounds"); do
    measure relay "$host" "$relay" >>"$work/runs"
    measure gst "$gst" "$gport" --raw >>"$work/runs"
done
measure relay "$host" "$relay" --stalled >>"$work/stalled"
measure gst "$gst" "$gport" --raw --stalled >>"$work/stalled"
# The stalled viewer is the one that lost the most units.
grep -E '^avelorn 2 .*dropped [0-9]+$' "$work/host" | sort -k6,6n | tail -1 >"$work/drops" || true

python3 - "$work/runs" "$work/stalled" "$work/drops" "$viewers" "$seconds" <<'PY'
import statistics, sys
def rows(path):
    out = []
    for line in open(path):
        name, *fields = line.split()
        out.append((name, dict(f.split("=", 1) for f in fields)))
    return out
runs = rows(sys.argv[1])
print("relay fan-out: %s viewers, %s s a run, one sim_camera --bitrate 4000 --serial" % (sys.argv[4], sys.argv[5]))
medians = {}
for metric, unit in (("cpu_ms_per_s_per_viewer", "CPU ms/s per viewer"), ("egress_MBps", "egress MB/s"),
                     ("rss_kb", "RSS KiB")):
    for name in ("relay", "gst"):
        values = [float(r[metric]) for n, r in runs if n == name]
        medians[(name, metric)] = statistics.median(values)
        print("%-6s %-22s min %10.4f  median %10.4f  max %10.4f" % (name, unit, min(values),
              statistics.median(values), max(values)))
    g = medians[("gst", metric)]
    print("       ratio of medians relay/gst: %s" % ("%.3f" % (medians[("relay", metric)] / g) if g else "n/a"))
print("with one viewer that never reads:")
for name, r in rows(sys.argv[2]):
    print("%-6s serial gaps of the fast viewers %s, fast viewers closed %s, stalled viewer: %s" %
          (name, r["gaps"], r["closed"], r["stalled"]))
drops = open(sys.argv[3]).read().strip()
if drops:
    print("relay's notice with the most units dropped (the stalled viewer): %s" % drops)
PY
