#!/usr/bin/env python3
"""Records two cameras of kind 1 (Motion JPEG through the IP-camera decoder)
with the real server; one starts answering 401 (its stream dropped) a few
seconds in. Every .avs file walks (pieces and trailer), ffprobe decodes every
JPEG unit, and every row is completed with its first and last picture's times
and the file's size; the camera answering 401 is logged as disconnected, the
other is not."""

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


def walk_avs(data):
    if data[-8:] != b"ENDINDEX":
        raise ValueError("no trailer")
    count, first, last = struct.unpack("<III", data[-20:-8])
    begin = len(data) - 30 - 8 * count
    if begin < 0 or data[begin:begin + 10] != b"BEGININDEX":
        raise ValueError("trailer does not fit")
    units, at = [], 0
    while at < begin:
        magic, length_kind, _flags, time_ = struct.unpack("<IIII", data[at:at + 16])
        if magic != 0xA5010000:
            raise ValueError("bad magic at %d" % at)
        length = length_kind >> 8
        if at + 16 + length > begin:
            raise ValueError("piece runs into the trailer at %d" % at)
        units.append((length_kind & 3, time_, data[at + 16:at + 16 + length]))
        at += 16 + length
    return units, count, first, last


env = dict(os.environ, QT_QPA_PLATFORM="offscreen", KELVASTO_ADMIN_PASSWORD="first-admin",
           KELVASTO_CAMERA_USER="admin", KELVASTO_CAMERA_PASSWORD="admin")

with tempfile.TemporaryDirectory() as tmp:
    home = os.path.join(tmp, "home")
    sim = subprocess.Popen([SIM, "--count", "2", "--user", "admin", "--password", "admin", "--fps", "10",
                            "--fault-camera", "1", "--fault", "401", "--fault-after", "8"],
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
        r = kelvasto("--add-camera", "1", address, "mjpeg-" + index, "--mac", mac)
        check(r.returncode == 0, "camera %s added: %s" % (address, r.stderr))
    check(kelvasto("--record-all", "on").returncode == 0, "record-all on")

    def rows():
        db = sqlite3.connect(os.path.join(home, "Tessarium.db"))
        got = db.execute("SELECT REC_FilePath, REC_StartTime, REC_EndTime, REC_Size FROM REC_RecordInfor "
                         "ORDER BY ID").fetchall()
        db.close()
        return got

    server = subprocess.Popen([KELVASTO, "--headless", "--home", home], env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
    check("running on" in server.stdout.readline(), "server running")
    def events():
        text = ""
        for folder, _, names in os.walk(home):
            for name in names:
                if name.startswith("CMSlog_") and "Disk" not in name:
                    text += open(os.path.join(folder, name), errors="replace").read()
        return text

    bad = cameras[1][1] if len(cameras) == 2 else "?"
    end = time.time() + 60
    good_mac = cameras[0][2] if cameras else "?"
    while time.time() < end and (not any(good_mac in r[0] for r in rows()) or bad + " Disconnect" not in events()):
        time.sleep(0.2)
    time.sleep(3)
    server.send_signal(signal.SIGTERM)
    server.communicate(timeout=120)
    check(server.returncode == 0, "normal stop")
    sim.terminate()
    sim.wait()

    got = rows()
    # The camera answering 401 keeps what it recorded before (nothing when the
    # fault came first); every row is completed.
    check(len(got) >= 1 and all(r[2] is not None for r in got), "every row completed: %s" % got)
    good_pictures = 0
    for path, start_text, end_text, size in got:
        check(path.endswith(".avs") and "/records/Record/" in path, "record file name %s" % path)
        check(os.path.getsize(path) == size, "row size is the file's")
        try:
            units, count, first, last = walk_avs(open(path, "rb").read())
        except (ValueError, OSError) as e:
            check(False, "%s does not walk: %s" % (path, e))
            continue
        pictures = [u for u in units if u[0] == 0]
        check(len(pictures) >= 1 and count == len(pictures), "%d pictures, %d key entries" % (len(pictures), count))
        if "/%s/" % good_mac in path:
            good_pictures += len(pictures)
        check(all(p[2][:2] == b"\xff\xd8" and p[2][-2:] == b"\xff\xd9" for p in pictures), "one JPEG a unit")
        mjpeg = os.path.join(tmp, "units.mjpeg")
        with open(mjpeg, "wb") as f:
            f.write(b"".join(p[2] for p in pictures))
        probe = subprocess.run(["ffprobe", "-v", "error", "-f", "mjpeg", "-count_frames", "-select_streams", "v:0",
                                "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", mjpeg],
                               capture_output=True, text=True)
        check(probe.stdout.strip() == str(len(pictures)),
              "ffprobe decodes %s pictures of %d" % (probe.stdout.strip(), len(pictures)))
        # Stored local times; the server runs in this process's zone.
        stored = [time.mktime(time.strptime(t, "%Y-%m-%d %H:%M:%S")) for t in (start_text, end_text)]
        check(stored == [pictures[0][1], pictures[-1][1]] and [first, last] == stored,
              "row times %s, pictures %d..%d, trailer %d..%d" % (stored, pictures[0][1], pictures[-1][1], first, last))
    check(good_pictures >= 20, "the good camera recorded %d pictures" % good_pictures)
    on_disk = [os.path.join(d, f) for d, _, fs in os.walk(os.path.join(home, "records")) for f in fs]
    check(sorted(on_disk) == sorted(r[0] for r in got), "no file without its row: %s" % on_disk)
    log = events()
    print(log.strip())
    check(bad + " Disconnect" in log, "the camera answering 401 is disconnected: %s" % log)
    check(cameras[0][1] + " Disconnect" not in log, "the good camera is not")

print("%d rows checked" % len(got))
print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
