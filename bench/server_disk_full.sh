#!/usr/bin/env bash
# Recording server on a full disk: 8 simulated cameras record onto a 200 MB
# tmpfs for 4 minutes (mounting needs root). Files deleted, the last minute
# on disk, index rows against files, log lines.
#   bench/server_disk_full.sh [--build DIR] [--cameras N] [--bitrate KBIT] [--size-mb M] [--seconds S]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
exec python3 "$top/bench/server_disk_full.py" "$@"
