#!/usr/bin/env bash
# Recording server ingest: 144 simulated cameras at 4 Mbit/s on loopback for
# 60 s or more, server CPU per stream next to curl, frames lost.
#   bench/server_ingest.sh [--build DIR] [--cameras N] [--seconds S] [--bitrate KBIT] [--rounds R]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
exec python3 "$top/bench/server_ingest.py" "$@"
