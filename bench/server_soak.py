#!/usr/bin/env python3
"""Soak of the recording server: N simulated cameras recorded while S clients
each log in and stream the last minute of a camera's records over and over
(files still being written among them). Prints the server's CPU (% of one
core) over the first and over the last minute of the run, so growth at
constant load shows, and the streams completed."""

import argparse
import os
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

parser = argparse.ArgumentParser(description=__doc__)
parser.add_argument("--build", default="build/rel")
parser.add_argument("--cameras", type=int, default=32)
parser.add_argument("--sessions", type=int, default=4)
parser.add_argument("--minutes", type=int, default=15)
args = parser.parse_args()

kelvasto = os.path.join(args.build, "server/app/kelvasto")
sim = os.path.join(args.build, "sim/tools/sim_camera")
for program in (kelvasto, sim):
    if not os.access(program, os.X_OK):
        sys.exit("no %s: build kelvasto and sim_camera in %s" % (program, args.build))
tick = os.sysconf("SC_CLK_TCK")
END_MARK = 0x11111111


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / tick


def receive(sock, n):
    data = b""
    while len(data) < n:
        got = sock.recv(n - len(data))
        if not got:
            raise ConnectionError("the server ended the connection")
        data += got
    return data


def streamer(port, camera_id, stop, done):
    """Logs in, then streams the camera's last minute again and again."""
    while not stop.is_set():
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
                s.sendall(struct.pack("<BBBBi", 32, 1, 0, 0, 0) + struct.pack("<ii50s50s", 0, 0, b"admin", b"bench"))
                if struct.unpack("<i", receive(s, 4))[0] != 1:
                    sys.exit("login refused")
                receive(s, 120)
                while not stop.is_set():
                    now = int(time.time())
                    s.sendall(struct.pack("<BBBBi", 81, 1, 0, 0, 0) + struct.pack("<iii", camera_id, now - 60, now))
                    receive(s, 4)
                    while True:
                        head = receive(s, 16)
                        if struct.unpack("<I", head[:4])[0] == END_MARK:
                            break
                        receive(s, struct.unpack("<I", head[4:8])[0] >> 8)
                    done[0] += 1
        except (OSError, ConnectionError):
            time.sleep(0.5)


env = dict(os.environ, QT_QPA_PLATFORM="offscreen", KELVASTO_ADMIN_PASSWORD="bench",
           KELVASTO_CAMERA_USER="admin", KELVASTO_CAMERA_PASSWORD="admin")
with tempfile.TemporaryDirectory() as tmp:
    sims = subprocess.Popen([sim, "--count", str(args.cameras), "--user", "admin", "--password", "admin"],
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

    k("--add-record-path", os.path.join(home, "records"))
    k("--set-max-cameras", str(args.cameras))
    for i, (address, mac) in enumerate(cameras):
        k("--add-camera", "0", address, "cam-%d" % i, "--mac", mac)
    k("--record-all", "on")
    server = subprocess.Popen([kelvasto, "--headless", "--home", home, "--port", "0"], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    port = None
    for line in server.stdout:
        if line.startswith("remote access listening on port"):
            port = int(line.split()[-1])
            break
    if port is None:
        server.kill()
        sys.exit("the server did not start its remote access")
    stop, done = threading.Event(), [0]
    threads = [threading.Thread(target=streamer, args=(port, 1 + i % args.cameras, stop, done))
               for i in range(args.sessions)]
    for t in threads:
        t.start()
    minutes = []
    for minute in range(args.minutes):
        before, t0 = cpu_seconds(server.pid), time.monotonic()
        time.sleep(60)
        minutes.append(100.0 * (cpu_seconds(server.pid) - before) / (time.monotonic() - t0))
        print("minute %d: server CPU %.1f %% of a core, streams done %d" % (minute + 1, minutes[-1], done[0]),
              flush=True)
    stop.set()
    for t in threads:
        t.join()
    server.send_signal(signal.SIGTERM)
    server.wait()
    sims.terminate()
    sims.wait()

print("soak_cpu_percent_minute_1 %.1f" % minutes[0])
print("soak_cpu_percent_minute_%d %.1f" % (len(minutes), minutes[-1]))
print("soak_streams_done %d" % done[0])
