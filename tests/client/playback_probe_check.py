#!/usr/bin/env python3
"""playback_probe against a real `kelvasto --headless` that recorded a
simulated camera: its options and errors, the camera list, a camera started
on a tile by assign and by a drop from the tree, the day's hours and the
month's days, playing, a jump into the recording, a snapshot, a grab, and
the replies to refused and unknown commands."""

import datetime
import os
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

KELVASTO, SIM, PROBE = sys.argv[1], sys.argv[2], sys.argv[3]
ADMIN_PASSWORD = "first-admin"
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAIL:", text)
    return condition


env = dict(os.environ, QT_QPA_PLATFORM="offscreen", KELVASTO_ADMIN_PASSWORD=ADMIN_PASSWORD,
           KELVASTO_CAMERA_USER="admin", KELVASTO_CAMERA_PASSWORD="admin")


class Probe:
    def __init__(self, port, home, password=ADMIN_PASSWORD, host="127.0.0.2"):
        self.p = subprocess.Popen([PROBE, "--server", "%s:%d" % (host, port), "--user", "admin", "--home", home],
                                  env=dict(env, TESSARIUM_PASSWORD=password), stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)

    def ask(self, command, lines=1):
        self.p.stdin.write(command + "\n")
        self.p.stdin.flush()
        return [self.p.stdout.readline().rstrip("\n") for _ in range(lines)]

    def until(self, command, last):
        self.p.stdin.write(command + "\n")
        self.p.stdin.flush()
        got = []
        while True:
            line = self.p.stdout.readline()
            if not line:
                return got
            got.append(line.rstrip("\n"))
            if got[-1] == last:
                return got

    def end(self):
        self.p.stdin.close()
        return self.p.wait(timeout=60)


# Options: help, bad arguments ------------------------------------------------
r = subprocess.run([PROBE, "--help"], capture_output=True, text=True, env=env)
check(r.returncode == 0 and "usage: playback_probe" in r.stdout, "--help")
for bad in (["--server", "h"], ["--server", "h:70000", "--user", "u"], ["--user", "u"],
            ["--server", "h:1", "--user", "u", "--size", "10x10"], ["--server", "h:1", "--user", "u", "--bogus", "1"],
            ["--server"]):
    r = subprocess.run([PROBE] + bad, capture_output=True, text=True, env=env)
    check(r.returncode == 2 and "playback_probe:" in r.stderr, "bad arguments %s: %d" % (bad, r.returncode))

with tempfile.TemporaryDirectory() as tmp:
    home = os.path.join(tmp, "home")
    sim = subprocess.Popen([SIM, "--count", "1", "--user", "admin", "--password", "admin", "--fps", "10"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    camera = None
    while camera is None:
        line = sim.stdout.readline()
        if not line:
            break
        if line.startswith("camera "):
            camera = line.split()[1:]
    if not check(camera, "simulated camera started"):
        sim.kill()
        sys.exit(1)

    def kelvasto(*args):
        r = subprocess.run([KELVASTO, "--home", home] + list(args), env=env, capture_output=True, text=True,
                           timeout=120)
        check(r.returncode == 0, "kelvasto %s: %s" % (" ".join(args), r.stderr.strip()))

    kelvasto("--add-record-path", os.path.join(home, "records"))
    kelvasto("--add-group", "Yard")
    kelvasto("--add-camera", "0", camera[1], "door", "--mac", camera[2], "--group", "Yard")
    kelvasto("--record-all", "on")

    def db_rows(query):
        db = sqlite3.connect(os.path.join(home, "Tessarium.db"))
        got = db.execute(query).fetchall()
        db.close()
        return got

    def start():
        p = subprocess.Popen([KELVASTO, "--headless", "--home", home, "--port", "0"], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        port = None
        for _ in range(2):
            line = p.stdout.readline()
            if line.startswith("remote access listening on port "):
                port = int(line.split()[-1])
        check(port, "the server prints its port")
        return p, port

    def stop(p):
        p.send_signal(signal.SIGTERM)
        p.communicate(timeout=120)

    # A first run records a few seconds; the second serves the closed file.
    server, port = start()
    deadline = time.time() + 60
    while time.time() < deadline and not db_rows("SELECT ID FROM REC_RecordInfor"):
        time.sleep(0.2)
    time.sleep(6)
    stop(server)
    server, port = start()
    try:
        rows = db_rows("SELECT REC_StartTime, REC_EndTime FROM REC_RecordInfor "
                       "WHERE REC_StartTime IS NOT NULL ORDER BY ID")
        check(rows, "a closed record file is indexed")
        camera_id = db_rows("SELECT ID FROM VIEW_Camera")[0][0]
        def epoch(value):
            if isinstance(value, int):
                return value
            return int(time.mktime(datetime.datetime.strptime(value[:19], "%Y-%m-%d %H:%M:%S").timetuple()))
        start_time, end_time = epoch(rows[0][0]), epoch(rows[0][1])
        day = datetime.datetime.fromtimestamp(start_time)

        # A wrong password: exit 3.
        probe = Probe(port, os.path.join(tmp, "wrong"), password="not-it")
        check(probe.p.stdout.readline().startswith("!") and probe.end() == 3, "a failed login exits 3")

        probe = Probe(port, os.path.join(tmp, "probe"))
        check(probe.until("cameras", "end") == ["camera %d 0 door" % camera_id, "end"], "cameras")
        files = probe.ask("assign 0 %d" % camera_id)[0]
        check(files.startswith("files ") and int(files.split()[1]) >= 1, "assign: %s" % files)
        hours = probe.ask("day " + day.strftime("%Y-%m-%d"))[0]
        check(hours.startswith("hours ") and len(hours.split()[1]) == 24 and hours.split()[1][day.hour] == "1",
              "the recorded hour: %s" % hours)
        days = probe.ask("days " + day.strftime("%Y-%m"))[0]
        check(days.split()[0] == "days" and str(day.day) in days.split()[1:], "the recorded day: %s" % days)
        check(probe.ask("wait 1500") == ["ok"], "wait")
        t = probe.ask("time 0")[0].split()
        check(t[0] == "time" and t[1] == "0" and t[3] == "1" and t[4] == "0", "tile 0 plays the first file: %s" % t)
        check(t and start_time <= int(t[2]) <= end_time + 1, "tile 0's time within the file: %s %s" % (t, rows[0]))
        check(probe.ask("jump 0 %d" % (start_time + 2)) == ["ok"], "jump")
        probe.ask("wait 500")
        t = probe.ask("time 0")[0].split()
        check(abs(int(t[2]) - (start_time + 2)) <= 2, "the jump lands near its second: %s" % t)
        snap = probe.ask("snapshot 0")[0].split()
        # The picture is taken from the next one shown and appears whole under
        # its name: a loaded machine may take a moment.
        deadline = time.monotonic() + 30
        while len(snap) == 3 and not os.path.exists(snap[1]) and time.monotonic() < deadline:
            time.sleep(0.1)
        check(snap[0] == "snapshot" and snap[2] == "1" and os.path.exists(snap[1]) and os.path.getsize(snap[1]) > 0,
              "snapshot: %s" % snap)
        check(probe.ask("pause") == ["ok"] and probe.ask("time 0")[0].split()[3] == "2", "paused")
        check(probe.ask("play") == ["ok"] and probe.ask("time 0")[0].split()[3] == "1", "continued")
        # The same camera dropped on tile 3 from the tree.
        files = probe.ask("drop 3 %d" % camera_id)[0]
        check(files.startswith("files ") and int(files.split()[1]) >= 1, "drop: %s" % files)
        check(probe.ask("time 3")[0].split()[3] == "1", "the drop tile plays")
        grab = os.path.join(tmp, "probe.png")
        check(probe.ask("grab " + grab) == ["ok"] and os.path.getsize(grab) > 0, "grab")
        # Refusals, then an unknown command ends with 2.
        for refused in ("assign 5 %d" % camera_id, "assign 0 999999", "day 2026-02-30", "days 2026", "speed 3X",
                        "sync maybe", "minute 25:00", "time x"):
            check(probe.ask(refused)[0].startswith("! "), "refused: %s" % refused)
        check(probe.ask("speed -2X") == ["ok"] and probe.ask("stop") == ["ok"], "speed and stop")
        check(probe.ask("bogus")[0].startswith("! unknown") and probe.end() == 2, "an unknown command exits 2")
    finally:
        stop(server)
        sim.kill()
        sim.wait()

if failures:
    print("%d failures" % len(failures))
    sys.exit(1)
print("all checks passed")
