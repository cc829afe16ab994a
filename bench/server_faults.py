#!/usr/bin/env python3
"""The headless server recording good cameras beside bad ones, run by hand:

    bench/server_faults.py --build build/release [--seconds 60] [--bitrate 24000]

Two good simulated cameras (at a high bit rate, so their files rotate within
the run; with --resize-after S they also change their picture size S seconds
after their start) and three bad ones: one answering 401, one stalling, one sending
garbage, each from a few seconds after the start. The server records all five
with record-all on until SIGTERM. Then, independently of the server:

- every good camera's frames are counted per second of camera time over all
  its files in order (pieces walked, frame starts counted): each second of the
  span should hold the frame rate, also across file changes;
- each file walks whole (pieces up to the trailer) and its row is complete;
- the event log holds "Disconnect" and "Reconnect" lines of the bad cameras.

Prints one line per camera and the seconds that miss frames."""

import argparse
import collections
import glob
import os
import signal
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time

parser = argparse.ArgumentParser()
parser.add_argument("--build", required=True)
parser.add_argument("--seconds", type=int, default=60)
parser.add_argument("--bitrate", type=int, default=24000, help="kbit/s of the good cameras")
parser.add_argument("--fps", type=int, default=10)
parser.add_argument("--fault-after", type=int, default=5)
parser.add_argument("--resize-after", type=int, default=0,
                    help="seconds after which the good cameras change their picture size (0: never)")
args = parser.parse_args()

kelvasto = os.path.join(args.build, "server/app/kelvasto")
sim = os.path.join(args.build, "sim/tools/sim_camera")
env = dict(os.environ, QT_QPA_PLATFORM="offscreen", KELVASTO_ADMIN_PASSWORD="faults-admin",
           KELVASTO_CAMERA_USER="admin", KELVASTO_CAMERA_PASSWORD="admin")


def start_sim(extra):
    p = subprocess.Popen([sim, "--user", "admin", "--password", "admin", "--fps", str(args.fps)] + extra,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    cameras = []
    count = int(extra[extra.index("--count") + 1])
    while len(cameras) < count:
        line = p.stdout.readline()
        if not line:
            sys.exit("sim_camera did not start")
        if line.startswith("camera "):
            cameras.append(line.split()[1:])
    return p, cameras


def walk(path):
    data = open(path, "rb").read()
    if data[-8:] != b"ENDINDEX":
        raise ValueError("no trailer")
    count = struct.unpack("<I", data[-20:-16])[0]
    begin = len(data) - 30 - 8 * count
    if begin < 0 or data[begin:begin + 10] != b"BEGININDEX":
        raise ValueError("trailer does not fit")
    at, starts = 0, []
    while at < begin:
        magic, word1, flags, time_ = struct.unpack("<IIII", data[at:at + 16])
        if magic != 0xA5010000:
            raise ValueError("bad magic at %d" % at)
        length = word1 >> 8
        if word1 & 3 == 0 and flags & 0x4000 and data[at + 16:at + 19] == b"\0\0\1" and \
                data[at + 19] == 0xB6:
            starts.append(time_)
        at += 16 + length
    if at != begin:
        raise ValueError("pieces run into the trailer")
    return starts


processes = []
try:
    with tempfile.TemporaryDirectory() as tmp:
        home = os.path.join(tmp, "home")
        resize = ["--resize-to", "8", "--resize-after", str(args.resize_after)] if args.resize_after else []
        good_sim, good = start_sim(["--count", "2", "--bitrate", str(args.bitrate)] + resize)
        processes.append(good_sim)
        bad = {}
        for fault in ("401", "stall", "garbage"):
            p, cameras = start_sim(["--count", "1", "--fault-camera", "0", "--fault", fault,
                                    "--fault-after", str(args.fault_after)])
            processes.append(p)
            bad[fault] = cameras[0]

        def run(*more):
            r = subprocess.run([kelvasto, "--home", home] + list(more), env=env, capture_output=True, text=True)
            if r.returncode != 0:
                sys.exit("kelvasto %s: %s" % (" ".join(more), r.stderr.strip()))

        run("--add-record-path", os.path.join(home, "records"))
        for index, address, mac in good:
            run("--add-camera", "0", address, "good-" + index, "--mac", mac)
        for fault, (_, address, mac) in bad.items():
            run("--add-camera", "0", address, "bad-" + fault, "--mac", mac)
        run("--record-all", "on")

        server = subprocess.Popen([kelvasto, "--headless", "--home", home, "--port", "0"], env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        processes.append(server)
        server.stdout.readline()
        began = time.time()
        time.sleep(args.seconds)
        server.send_signal(signal.SIGTERM)
        server.communicate(timeout=120)
        print("ran %.0f s, server exit %d" % (time.time() - began, server.returncode))

        db = sqlite3.connect(os.path.join(home, "Tessarium.db"))
        rows = db.execute("SELECT REC_CameraMac, REC_FilePath, REC_EndTime IS NOT NULL FROM REC_RecordInfor "
                          "ORDER BY ID").fetchall()
        db.close()
        problems = 0
        for index, address, mac in good:
            files = [(path, done) for m, path, done in rows if m == mac]
            per_second = collections.Counter()
            for path, done in files:
                if not done:
                    print("  %s: row without end time" % path)
                    problems += 1
                try:
                    per_second.update(walk(path))
                except (ValueError, OSError) as e:
                    print("  %s does not walk: %s" % (path, e))
                    problems += 1
            if not per_second:
                print("good camera %s: no frames" % address)
                problems += 1
                continue
            # Whole seconds only: the first and last may be cut by start and stop.
            first, last = min(per_second) + 1, max(per_second) - 1
            short = {s: per_second[s] for s in range(first, last + 1) if per_second[s] != args.fps}
            frames = sum(per_second[s] for s in range(first, last + 1))
            print("good camera %s: %d files, %d whole seconds, %d frames, %d frames missing; seconds off the rate: %s"
                  % (address, len(files), last - first + 1, frames, (last - first + 1) * args.fps - frames,
                     dict(sorted(short.items())) or "none"))
            problems += len(short)
        log = "".join(open(f, errors="replace").read() for f in glob.glob(os.path.join(home, "LOG", "CMSlog_2*.txt")))
        for fault, (_, address, _) in bad.items():
            lines = [line for line in log.splitlines() if "===>" + address + " " in line]
            disconnects = sum("Disconnect" in line for line in lines)
            reconnects = sum("Reconnect" in line for line in lines)
            print("bad camera %s (%s): %d Disconnect, %d Reconnect lines" % (address, fault, disconnects, reconnects))
            if not disconnects:
                problems += 1
        print("%d problems" % problems)
finally:
    for p in processes:
        if p.poll() is None:
            p.terminate()
            p.wait()
