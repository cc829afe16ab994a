#!/usr/bin/env python3
"""Runs the kelvasto program as a user would: arguments, the first
administrator password, store stand-ins, one server per data folder, the
start-up repair of a record left by a killed server, and shut-down."""

import os
import re
import signal
import socket
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time

KELVASTO = sys.argv[1]
SIM_CAMERA = sys.argv[2]
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAIL:", text)


def run(args, env=None, timeout=60):
    full = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    full.pop("KELVASTO_ADMIN_PASSWORD", None)
    full.pop("KELVASTO_USER_PASSWORD", None)
    full.update(env or {})
    return subprocess.run([KELVASTO] + args, env=full, capture_output=True, text=True, timeout=timeout)


def piece(length, flags, time_, kind=0):
    head = struct.pack("<IIII", 0xA5010000, (length << 8) | kind, flags, time_)
    return head + bytes([0x42]) * length


def walk_av(data):
    """Walks an .av file independently: its pieces up to the trailer, then the
    trailer; returns (pieces, entries, start, last) or raises ValueError."""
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
        pieces.append((at, length_kind & 3, flags, time_))
        at += 16 + (length_kind >> 8)
    if at != begin:
        raise ValueError("pieces run into the trailer")
    entries = [struct.unpack("<IHH", data[begin + 10 + 8 * i:begin + 18 + 8 * i]) for i in range(count)]
    starts = {p[0] for p in pieces if p[1] == 0 and p[2] & 0x4000 and not p[2] & 0x2000}
    for offset, _, _ in entries:
        if offset not in starts:
            raise ValueError("entry %d is no key frame start" % offset)
    return pieces, entries, start, last


def wait_for(predicate, seconds=30):
    end = time.time() + seconds
    while time.time() < end:
        if predicate():
            return True
        time.sleep(0.05)
    return False


PW = {"KELVASTO_ADMIN_PASSWORD": "first-admin"}

with tempfile.TemporaryDirectory() as tmp:
    home = os.path.join(tmp, "home")

    r = run(["--nonsense"])
    check(r.returncode == 2 and "usage" in r.stderr, "bad argument: exit 2 with usage")
    r = run(["--help"])
    check(r.returncode == 0 and "--add-camera" in r.stdout, "--help")

    r = run(["--headless", "--home", home, "--port", "0"])
    check(r.returncode != 0 and "KELVASTO_ADMIN_PASSWORD" in r.stderr, "new folder without a password refused")
    check(not os.path.exists(os.path.join(home, "Tessarium.db")), "no database left behind")
    r = run(["--headless", "--home", home, "--port", "0"], {"KELVASTO_ADMIN_PASSWORD": ""})
    check(r.returncode != 0 and "empty" in r.stderr, "empty password refused")
    pwfile = os.path.join(tmp, "pw")
    with open(pwfile, "w") as f:
        f.write("from-a-file\n")

    records = os.path.join(tmp, "records")
    for args, code in [
        (["--add-record-path", records, "--admin-password-file", pwfile], 0),
        (["--add-group", "Yard"], 0),
        (["--add-group", "Yard"], 1),
        (["--set-max-cameras", "16"], 0),
        (["--set-max-cameras", "200"], 2),
        (["--record-all", "on"], 0),
        (["--add-camera", "4", "127.0.0.1:5000", "Dvr", "--group", "Yard", "--mac", "00:11:22:33:44:55"], 0),
        (["--add-camera", "0", "127.0.0.1:1", "Gate"], 1),  # nobody answers there
        (["--add-camera", "0", "nohost", "Gate"], 2),
    ]:
        r = run(["--home", home] + args)
        check(r.returncode == code, "%s: exit %d, wanted %d (%s)" % (args, r.returncode, code, r.stderr.strip()))
    r = run(["--home", home, "--add-camera", "0", "127.0.0.1:1", "Gate"])
    check("127.0.0.1:1 is connect fail!" in r.stderr, "the refusal's text")

    # A camera's one account opens its streams and its console, where the
    # server reads its MAC when none is given.
    sim = subprocess.Popen([SIM_CAMERA, "--user", "admin", "--password", "secret", "--fps", "5", "--resolution", "0"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    camera = sim.stdout.readline().split()
    check(len(camera) == 4 and camera[0] == "camera", "simulated camera line %s" % camera)
    cameras = os.path.join(tmp, "cameras")
    for password, name, code in [("admin", "Wrong", 1), ("secret", "Door", 0)]:
        r = run(["--home", cameras, "--add-camera", "0", camera[2], name],
                dict(PW, KELVASTO_CAMERA_USER="admin", KELVASTO_CAMERA_PASSWORD=password))
        check(r.returncode == code, "camera account admin/%s: exit %d, wanted %d (%s)" %
              (password, r.returncode, code, r.stderr.strip()))
    sim.terminate()
    sim.wait(timeout=30)
    db = sqlite3.connect(os.path.join(cameras, "Tessarium.db"))
    rows = db.execute("SELECT CameraName, CameraIP, CameraPort, CameraMac, CameraUserName FROM VIEW_Camera").fetchall()
    db.close()
    host, port = camera[2].split(":")
    check(rows == [("Door", host, int(port), camera[3], "admin")], "camera added with its MAC: %s" % rows)

    # Users and their groups; passwords only from the environment.
    for args, extra, code in [
        (["--add-user", "guard", "1"], {}, 1),  # no password given
        (["--add-user", "guard", "1"], {"KELVASTO_USER_PASSWORD": "  "}, 1),  # empty once trimmed
        (["--add-user", "guard", "2"], {"KELVASTO_USER_PASSWORD": "guard-pw"}, 2),
        (["--add-user", "x" * 50, "1"], {"KELVASTO_USER_PASSWORD": "guard-pw"}, 1),
        (["--add-user", " guard ", "1"], {"KELVASTO_USER_PASSWORD": " guard-pw "}, 0),
        (["--add-user", "guard", "0"], {"KELVASTO_USER_PASSWORD": "other-pw"}, 1),  # the name is taken
        (["--add-user", "Guard", "0"], {"KELVASTO_USER_PASSWORD": "chief-pw"}, 0),  # case counts
        (["--grant", "guard", "Yard"], {}, 0),
        (["--grant", "guard", "Yard"], {}, 0),  # granted already: still one row
        (["--grant", "Guard", "Yard"], {}, 1),  # an administrator sees every group
        (["--grant", "nobody", "Yard"], {}, 1),
        (["--grant", "guard", "Nowhere"], {}, 1),
        (["--grant", "guard"], {}, 2),
        (["--port", "0"], {}, 2),  # belongs to --headless
        (["--headless", "--port", "65536"], {}, 2),
    ]:
        r = run(["--home", home] + args, extra)
        check(r.returncode == code, "%s: exit %d, wanted %d (%s)" % (args, r.returncode, code, r.stderr.strip()))
        check("guard-pw" not in r.stdout + r.stderr, "no password shown")
    db = sqlite3.connect(os.path.join(home, "Tessarium.db"))
    users = db.execute("SELECT ID, USER_Group, USER_UserName, USER_PassWord FROM USER_Infor ORDER BY ID").fetchall()
    check([(g, n) for _, g, n, _ in users] == [(0, "admin"), (1, "guard"), (0, "Guard")], "users %s" % users)
    check(all(p.startswith("$argon2") for _, _, _, p in users), "user passwords hashed")
    rights = db.execute("SELECT UserID, GroupID FROM USER_Permission").fetchall()
    check(rights == [(users[1][0], 2)], "one right for the guard: %s" % rights)
    db.close()

    db = sqlite3.connect(os.path.join(home, "Tessarium.db"))
    check(db.execute("SELECT USER_PassWord FROM USER_Infor WHERE USER_UserName='admin'").fetchone()[0]
          .startswith("$argon2"), "administrator password hashed")
    check(db.execute("SELECT SYS_KeyValue FROM VIEW_SysSet WHERE SYS_KeyWord='MaxCameraCount'").fetchone()[0] == "16",
          "camera count saved")
    rows = db.execute("SELECT CameraIP, CameraPort, CameraType, CameraMac, GroupID, CameraRecordType "
                      "FROM VIEW_Camera").fetchall()
    check(rows == [("127.0.0.1", 5000, 4, "00:11:22:33:44:55", 2, 0)], "camera row %s" % rows)

    # A record left by a killed server: a row without end time, a file cut inside a frame.
    folder = os.path.join(records, "Record", "00-11-22-33-44-55", "2024-04-06")
    os.makedirs(folder)
    torn = os.path.join(folder, "10-40-00-0.av")
    t0 = 1712400000
    whole = piece(19, 0, t0)
    whole = whole[:16] + bytes([0, 0, 1, 0, 0, 0, 1, 0x20]) + whole[24:]
    for s in range(3):
        whole += piece(1500, 0x4000 | 0x8000, t0 + s)
    with open(torn, "wb") as f:
        f.write(whole + piece(1500, 0x4000, t0 + 3)[:700] + bytes(50000))
    orphan = os.path.join(folder, "10-50-00-0.av")
    db.execute("INSERT INTO REC_RecordInfor (REC_DVRCH, REC_CameraMac, REC_FilePath) VALUES (0, 'm', ?)", (torn,))
    db.execute("INSERT INTO REC_RecordInfor (REC_DVRCH, REC_CameraMac, REC_FilePath) VALUES (0, 'm', ?)", (orphan,))
    db.commit()
    db.close()

    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    env.pop("KELVASTO_ADMIN_PASSWORD", None)
    first = subprocess.Popen([KELVASTO, "--headless", "--home", home, "--port", "0"], env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    check(wait_for(lambda: os.path.exists(os.path.join(home, "Kelvasto.lock"))), "server started")
    line = first.stdout.readline()
    check("running on" in line, "first line %r" % line)
    line = first.stdout.readline()
    check(re.fullmatch(r"remote access listening on port [1-9][0-9]*\n", line), "second line %r" % line)
    port = int(line.split()[-1])
    with socket.create_connection(("127.0.0.1", port), timeout=10):
        pass
    # Another folder asking for a port in use exits non-zero and says why.
    r = run(["--headless", "--home", os.path.join(tmp, "other"), "--port", str(port)], PW)
    check(r.returncode == 1 and "cannot listen on port %d" % port in r.stderr, "a port in use: %s" % r.stderr)
    r = run(["--headless", "--home", home, "--port", "0"])
    check(r.returncode != 0 and "already runs" in r.stderr, "second server on the folder exits non-zero")
    r = run(["--home", home, "--add-group", "Other"])
    check(r.returncode != 0, "store changes refused while the server runs")

    db = sqlite3.connect(os.path.join(home, "Tessarium.db"))
    got = db.execute("SELECT REC_FilePath, REC_StartTime IS NOT NULL, REC_EndTime IS NOT NULL, REC_Size "
                     "FROM REC_RecordInfor ORDER BY ID").fetchall()
    db.close()
    size = os.path.getsize(torn)
    check(got == [(torn, 1, 1, size)], "rows repaired at start: %s" % got)
    check(size == len(whole) + 30 + 8 * 3, "cut after the last whole frame, trailer added (%d)" % size)
    with open(torn, "rb") as f:
        data = f.read()
    check(data[:len(whole)] == whole and data.endswith(b"ENDINDEX"), "frames kept, trailer last")
    check(struct.unpack("<II", data[-16:-8]) == (t0, t0 + 2), "trailer times")
    try:
        pieces, entries, start, last = walk_av(data)
        check(len(pieces) == 4 and len(entries) == 3 and (start, last) == (t0, t0 + 2),
              "walked: %d pieces, %d entries" % (len(pieces), len(entries)))
    except ValueError as e:
        check(False, "repaired file does not walk: %s" % e)

    first.send_signal(signal.SIGTERM)
    out, err = first.communicate(timeout=60)
    check(first.returncode == 0, "SIGTERM ends it normally (%d: %s)" % (first.returncode, err))
    log = open(os.path.join(home, "Log.txt"), encoding="utf-8").read()
    check("Server started" in log and "Server stopped" in log and "Repaired 2 unfinished records" in log,
          "log window lines reach Log.txt: %r" % log)

    # kill -9 leaves no lock that blocks the next start.
    killed = subprocess.Popen([KELVASTO, "--headless", "--home", home, "--port", "0"], env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
    check("running on" in killed.stdout.readline(), "restarted")
    killed.kill()
    killed.wait()
    again = subprocess.Popen([KELVASTO, "--headless", "--home", home, "--port", "0"], env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True)
    check("running on" in again.stdout.readline(), "starts after kill -9")
    again.send_signal(signal.SIGINT)
    again.communicate(timeout=60)
    check(again.returncode == 0, "SIGINT ends it normally")

print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
