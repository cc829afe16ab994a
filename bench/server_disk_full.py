#!/usr/bin/env python3
"""Full-disk run of the recording server: N simulated cameras at a bit rate
record onto a small tmpfs (mounted here, so it needs root) for S seconds.
Prints the files the server deleted, the least free space seen, whether every
second of the last minute of each camera is on disk, the index rows without
their file (and files without a row), and the lines the server logged."""

import argparse
import collections
import os
import signal
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time

parser = argparse.ArgumentParser(description=__doc__)
parser.add_argument("--build", default="build/rel")
parser.add_argument("--cameras", type=int, default=8)
parser.add_argument("--bitrate", type=int, default=8000, help="kbit/s per camera")
parser.add_argument("--fps", type=int, default=25)
parser.add_argument("--size-mb", type=int, default=200, help="size of the record file system")
parser.add_argument("--seconds", type=int, default=240)
args = parser.parse_args()

kelvasto = os.path.join(args.build, "server/app/kelvasto")
sim = os.path.join(args.build, "sim/tools/sim_camera")
for program in (kelvasto, sim):
    if not os.access(program, os.X_OK):
        sys.exit("no %s: build kelvasto and sim_camera in %s" % (program, args.build))


def frame_times(path):
    """The camera seconds that have a frame in a record file."""
    data = open(path, "rb").read()
    seconds, at, end = set(), 0, len(data)
    if data[-8:] == b"ENDINDEX":
        end = len(data) - 30 - 8 * struct.unpack("<I", data[-20:-16])[0]
    while at + 16 <= end:
        magic, length_kind, _, t = struct.unpack("<IIII", data[at:at + 16])
        if magic != 0xA5010000:
            break
        length = length_kind >> 8
        if at + 16 + length > end:
            break  # the unit being written
        seconds.add(t)
        at += 16 + length
    return seconds


def record_files(folder):
    found = set()
    for where, _, files in os.walk(folder):
        found.update(os.path.join(where, name) for name in files)
    return found


env = dict(os.environ, QT_QPA_PLATFORM="offscreen", KELVASTO_ADMIN_PASSWORD="bench",
           KELVASTO_CAMERA_USER="admin", KELVASTO_CAMERA_PASSWORD="admin")
with tempfile.TemporaryDirectory() as tmp:
    records = os.path.join(tmp, "records")
    os.makedirs(records)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dm" % args.size_mb, "tmpfs", records],
                             capture_output=True, text=True)
    if mounted.returncode != 0:
        sys.exit("cannot mount a tmpfs (%s); the unit tests cover a full disk through an injected free-space "
                 "source" % mounted.stderr.strip())
    sims = server = None
    try:
        sims = subprocess.Popen([sim, "--count", str(args.cameras), "--user", "admin", "--password", "admin",
                                 "--fps", str(args.fps), "--bitrate", str(args.bitrate)],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        cameras = []
        while len(cameras) < args.cameras:
            line = sims.stdout.readline()
            if not line:
                sys.exit("sim_camera did not start")
            if line.startswith("camera "):
                cameras.append(line.split()[2:4])

        home = os.path.join(tmp, "home")

        def k(*a):
            r = subprocess.run([kelvasto, "--home", home] + list(a), env=env, capture_output=True, text=True)
            if r.returncode != 0:
                sys.exit("kelvasto %s: %s" % (a, r.stderr))

        k("--add-record-path", records)
        for i, (address, mac) in enumerate(cameras):
            k("--add-camera", "0", address, "cam-%d" % i, "--mac", mac)
        k("--record-all", "on")

        server = subprocess.Popen([kelvasto, "--headless", "--home", home, "--port", "0"], env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        server.stdout.readline()
        seen, least_free = set(), None
        start = time.monotonic()
        while time.monotonic() - start < args.seconds:
            time.sleep(1)
            seen |= record_files(records)
            info = os.statvfs(records)
            free = info.f_bavail * info.f_frsize / 1e6
            least_free = free if least_free is None else min(least_free, free)
            if server.poll() is not None:
                sys.exit("the server ended after %.0f s" % (time.monotonic() - start))
        stopped_at = int(time.time())
        server.send_signal(signal.SIGTERM)
        server.wait()
        server = None

        present = record_files(records)
        seconds = collections.defaultdict(set)
        for path in present:
            seconds[os.path.basename(os.path.dirname(os.path.dirname(path)))] |= frame_times(path)
        db = sqlite3.connect(os.path.join(home, "Tessarium.db"))
        rows = [r[0] for r in db.execute("SELECT REC_FilePath FROM REC_RecordInfor")]
        db.close()
        logs = {}
        for name in sorted(os.listdir(home)):
            if name.endswith(".txt") or ".txt." in name:
                with open(os.path.join(home, name), errors="replace") as f:
                    logs[name] = f.read().splitlines()
    finally:
        if server is not None:
            server.kill()
            server.wait()
        if sims is not None:
            sims.terminate()
            sims.wait()
        subprocess.run(["umount", records])

print("%d cameras at %d kbit/s, %d fps, on %d MB for %d s" % (args.cameras, args.bitrate, args.fps, args.size_mb,
                                                            args.seconds))
print("record files made %d, deleted %d, on disk at the end %d" % (len(seen), len(seen - present), len(present)))
print("least free space seen %.1f MB" % least_free)
# The last minute of each camera: every second up to the last whole one
# before the server was told to stop.
missing_total = 0
for mac in sorted(seconds):
    have = seconds[mac]
    last = max(have)
    missing = [s for s in range(last - 60, last) if s not in have]
    missing_total += len(missing)
    unbroken = 0
    while last - unbroken in have:
        unbroken += 1
    print("camera %s: last second %+d s from the stop, seconds of the last minute missing %d, unbroken seconds "
          "up to the last %d" % (mac, last - stopped_at, len(missing), unbroken))
print("cameras with files on disk %d of %d" % (len(seconds), args.cameras))
print("seconds of the last minute missing, all cameras: %d" % missing_total)
print("index rows %d, rows without their file %d, files without a row %d" % (
    len(rows), len([r for r in rows if r not in present]), len(present - set(rows))))
for name, lines in logs.items():
    print("log %s: %d lines, %d with \"Disk is full\", %d with \"Record2\", %d with \"fail\"" % (
        name, len(lines), sum("Disk is full" in l for l in lines), sum("Record2" in l for l in lines),
        sum("fail" in l.lower() for l in lines)))
    for line in lines[-4:]:
        print("    " + line[:160])
