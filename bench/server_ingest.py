#!/usr/bin/env python3
"""Ingest benchmark of the recording server: N simulated cameras at a bit
rate on loopback, recorded for S seconds. Prints the server's CPU per stream
(% of one core) next to N `curl -s -o FILE` of the same streams over the same
span (their CPU measured the same way), alternating the two runs, and the
frames lost, counted from the record files by camera time."""

import argparse
import os
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

parser = argparse.ArgumentParser(description=__doc__)
parser.add_argument("--build", default="build/release")
parser.add_argument("--cameras", type=int, default=144)
parser.add_argument("--seconds", type=int, default=60)
parser.add_argument("--bitrate", type=int, default=4000, help="kbit/s per camera")
parser.add_argument("--fps", type=int, default=25)
parser.add_argument("--rounds", type=int, default=1)
args = parser.parse_args()

kelvasto = os.path.join(args.build, "server/app/kelvasto")
sim = os.path.join(args.build, "sim/tools/sim_camera")
tick = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / tick  # utime + stime


def frames_lost(path, fps):
    """Seconds inside the file's span that hold fewer frame starts than fps."""
    data = open(path, "rb").read()
    counts, at, end = {}, 0, len(data)
    if data[-8:] == b"ENDINDEX":
        end = len(data) - 30 - 8 * struct.unpack("<I", data[-20:-16])[0]
    first = True
    while at + 16 <= end:
        magic, length_kind, flags, t = struct.unpack("<IIII", data[at:at + 16])
        if magic != 0xA5010000:
            break
        if not first and length_kind & 3 == 0 and flags & 0x4000:
            counts[t] = counts.get(t, 0) + 1
        first = False
        at += 16 + (length_kind >> 8)
    if len(counts) < 3:
        return 0, 0
    inner = sorted(counts)[1:-1]  # the first and last second are partial
    return sum(max(0, fps - counts[s]) for s in inner), len(inner) * fps


env = dict(os.environ, QT_QPA_PLATFORM="offscreen", KELVASTO_ADMIN_PASSWORD="bench",
           KELVASTO_CAMERA_USER="admin", KELVASTO_CAMERA_PASSWORD="admin")
with tempfile.TemporaryDirectory() as tmp:
    sims, cameras = [], []
    left = args.cameras
    while left > 0:
        count = min(64, left)
        p = subprocess.Popen([sim, "--count", str(count), "--user", "admin", "--password", "admin", "--fps",
                              str(args.fps), "--bitrate", str(args.bitrate)], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True)
        got = 0
        while got < count:
            line = p.stdout.readline()
            if not line:
                sys.exit("sim_camera did not start")
            if line.startswith("camera "):
                cameras.append(line.split()[2:4])
                got += 1
        sims.append(p)
        left -= count

    home = os.path.join(tmp, "home")

    def k(*a):
        r = subprocess.run([kelvasto, "--home", home] + list(a), env=env, capture_output=True, text=True)
        if r.returncode != 0:
            sys.exit("kelvasto %s: %s" % (a, r.stderr))

    k("--add-record-path", os.path.join(home, "records"))
    k("--set-max-cameras", str(min(144, args.cameras)))
    for i, (address, mac) in enumerate(cameras):
        k("--add-camera", "0", address, "cam-%d" % i, "--mac", mac)
    k("--record-all", "on")

    ours, peer = [], []
    for _ in range(args.rounds):
        server = subprocess.Popen([kelvasto, "--headless", "--home", home, "--port", "0"], env=env, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True)
        server.stdout.readline()
        time.sleep(5)  # connected and recording
        before, t0 = cpu_seconds(server.pid), time.monotonic()
        time.sleep(args.seconds)
        used, span = cpu_seconds(server.pid) - before, time.monotonic() - t0
        server.send_signal(signal.SIGTERM)
        server.wait()
        ours.append(100.0 * used / span / len(cameras))

        # The peer: one curl per stream, writing the bytes to a file.
        curls = [subprocess.Popen(["curl", "-s", "-u", "admin:admin", "-o", os.path.join(tmp, "curl-%d" % i),
                                   "http://%s/vdata.v" % address]) for i, (address, _) in enumerate(cameras)]
        time.sleep(5)
        before = sum(cpu_seconds(c.pid) for c in curls)
        t0 = time.monotonic()
        time.sleep(args.seconds)
        used = sum(cpu_seconds(c.pid) for c in curls) - before
        span = time.monotonic() - t0
        for c in curls:
            c.terminate()
            c.wait()
        peer.append(100.0 * used / span / len(cameras))

    lost = expected = 0
    for folder, _, files in os.walk(os.path.join(home, "records")):
        for name in files:
            l, e = frames_lost(os.path.join(folder, name), args.fps)
            lost += l
            expected += e
    for p in sims:
        p.terminate()
        p.wait()


def line(name, values):
    return "%-8s CPU per stream %% of a core: min %.3f median %.3f max %.3f" % (
        name, min(values), statistics.median(values), max(values))


print("%d cameras at %d kbit/s, %d fps, %d s x %d rounds" % (len(cameras), args.bitrate, args.fps, args.seconds,
                                                             args.rounds))
print(line("server", ours))
print(line("curl", peer))
print("ratio of medians (server / curl): %.2f" % (statistics.median(ours) / max(statistics.median(peer), 1e-9)))
print("frames lost: %d of %d expected inside the recorded spans" % (lost, expected))
