#!/usr/bin/env python3
"""Records simulated cameras with the real server: the files the server
writes are walked independently (pieces and trailer), the video taken out of
them is counted by ffprobe against the trailer's frame count, every row is
completed on a normal stop, and a kill -9 is repaired at the next start."""

import os
import signal
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time

KELVASTO, SIM = sys.argv[1], sys.argv[2]
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAIL:", text)


def walk_av(data):
    if data[-8:] != b"ENDINDEX":
        raise ValueError("no trailer")
    count, start, last = struct.unpack("<III", data[-20:-8])
    begin = len(data) - 30 - 8 * count
    if begin < 0 or data[begin:begin + 10] != b"BEGININDEX":
        raise ValueError("trailer does not fit")
    pieces, at = [], 0
    while at < begin:
        magic, length_kind, flags, time_ = struct.unpack("<IIII", data[at:at + 16])
        if magic != 0xA5010000:
            raise ValueError("bad magic at %d" % at)
        length = length_kind >> 8
        pieces.append((at, length_kind & 3, flags, time_, data[at + 16:at + 16 + length]))
        at += 16 + length
    if at != begin:
        raise ValueError("pieces run into the trailer")
    entries = [struct.unpack("<IHH", data[begin + 10 + 8 * i:begin + 18 + 8 * i]) for i in range(count)]
    return pieces, entries, start, last


env = dict(os.environ, QT_QPA_PLATFORM="offscreen", KELVASTO_ADMIN_PASSWORD="first-admin",
           KELVASTO_CAMERA_USER="admin", KELVASTO_CAMERA_PASSWORD="admin")

with tempfile.TemporaryDirectory() as tmp:
    home = os.path.join(tmp, "home")
    sim = subprocess.Popen([SIM, "--count", "2", "--user", "admin", "--password", "admin", "--fps", "10"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    cameras = []
    while len(cameras) < 2:
        line = sim.stdout.readline()
        if not line:
            break
        if line.startswith("camera "):
            cameras.append(line.split()[1:])
    check(len(cameras) == 2, "simulated cameras started")

    def kelvasto(*args):
        return subprocess.run([KELVASTO, "--home", home] + list(args), env=env, capture_output=True, text=True,
                              timeout=120)

    check(kelvasto("--add-record-path", os.path.join(home, "records")).returncode == 0, "record path")
    for index, address, mac in cameras:
        r = kelvasto("--add-camera", "0", address, "camera-" + index, "--mac", mac)
        check(r.returncode == 0, "camera %s added: %s" % (address, r.stderr))
    check(kelvasto("--record-all", "on").returncode == 0, "record-all on")

    def start():
        p = subprocess.Popen([KELVASTO, "--headless", "--home", home, "--port", "0"], env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True)
        check("running on" in p.stdout.readline(), "server running")
        return p

    def rows():
        db = sqlite3.connect(os.path.join(home, "Tessarium.db"))
        got = db.execute("SELECT REC_FilePath, REC_StartTime, REC_EndTime, REC_Size FROM REC_RecordInfor "
                         "ORDER BY ID").fetchall()
        db.close()
        return got

    def wait_for_files(count, seconds=60):
        end = time.time() + seconds
        while time.time() < end:
            if len(rows()) >= count:
                return True
            time.sleep(0.2)
        return False

    server = start()
    check(wait_for_files(2), "a record file per camera")
    time.sleep(4)
    server.send_signal(signal.SIGTERM)
    server.communicate(timeout=120)
    check(server.returncode == 0, "normal stop")

    got = rows()
    check(len(got) == 2 and all(r[2] for r in got), "every row completed: %s" % got)
    for path, start_text, end_text, size in got:
        check(os.path.exists(path) and os.path.getsize(path) == size, "row size is the file's: %s" % path)
        check("/records/Record/" in path and path.endswith("-0.av"), "record file name %s" % path)
        try:
            pieces, entries, first, last = walk_av(open(path, "rb").read())
        except (ValueError, OSError) as e:
            check(False, "%s does not walk: %s" % (path, e))
            continue
        starts = [p for p in pieces[1:] if p[1] == 0 and p[2] & 0x4000]  # after the configuration
        check(len(entries) >= 1 and sum(1 + e[1] for e in entries) == len(starts),
              "trailer counts every frame: %d entries, %d frames" % (len(entries), len(starts)))
        check(first <= starts[0][3] and last == starts[-1][3], "trailer times")
        # The video alone, configuration first, for ffprobe.
        video = pieces[0][4] + b"".join(p[4] for p in pieces[1:] if p[1] == 0)
        m4v = os.path.join(tmp, "video.m4v")
        with open(m4v, "wb") as f:
            f.write(video)
        probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                "stream=nb_read_frames", "-of", "csv=p=0", m4v], capture_output=True, text=True)
        check(probe.stdout.strip() == str(len(starts)),
              "ffprobe reads %s frames, the index has %d" % (probe.stdout.strip(), len(starts)))

    # kill -9 while recording: the next start repairs the rows.
    server = start()
    check(wait_for_files(4), "recording again")
    time.sleep(3)
    server.kill()
    killed_at = int(time.time())
    server.wait()
    server = start()
    time.sleep(1)
    server.send_signal(signal.SIGTERM)
    server.communicate(timeout=120)
    db = sqlite3.connect(os.path.join(home, "Tessarium.db"))
    open_rows = db.execute("SELECT COUNT(*) FROM REC_RecordInfor WHERE REC_EndTime IS NULL").fetchone()[0]
    paths = [r[0] for r in db.execute("SELECT REC_FilePath FROM REC_RecordInfor")]
    ends = [time.mktime(time.strptime(r[0], "%Y-%m-%d %H:%M:%S"))
            for r in db.execute("SELECT REC_EndTime FROM REC_RecordInfor ORDER BY ID DESC LIMIT 2")]
    db.close()
    check(open_rows == 0, "no row without end time after the restart")
    # Frames reach the file within a second: the killed files end close to the kill.
    check(all(killed_at - end <= 2 for end in ends), "killed files end %s, killed at %d" % (ends, killed_at))
    check(all(os.path.exists(p) for p in paths), "no row without its file")
    on_disk = [os.path.join(d, f) for d, _, fs in os.walk(os.path.join(home, "records")) for f in fs]
    check(sorted(on_disk) == sorted(paths), "no file without its row")
    for path in paths:
        try:
            walk_av(open(path, "rb").read())
        except ValueError as e:
            check(False, "%s does not walk after the repair: %s" % (path, e))
    sim.terminate()
    sim.wait()

print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
