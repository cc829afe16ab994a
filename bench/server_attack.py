#!/usr/bin/env python3
"""A real `kelvasto --headless` under attack on loopback.
guesses: for one minute each, wrong logins of the administrator from 1 connection, from 32
connections of one address and from 32 addresses (one connection each), every
connection sending its next guess as soon as the last one is answered. Prints
the wrong logins answered in the minute, and how long a login with the right
password from an address that never failed took in the middle of each
minute. Answers include logins refused unverified (their turn too far off),
so the server's CPU time in the minute, against the CPU time of one wrong
login measured first, estimates the passwords actually checked. A fresh server (a fresh home) for each case, so no case inherits the
failures of another.
flood: logins with the right password from one address while 500 connections
from four other addresses stop in the middle of their login row and 300 from
three more send nothing (each login within 20 s, the time to the answer).
  bench/server_attack.py [--build DIR] [--seconds S] [--only guesses|flood]"""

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

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("--build", default="build/release")
parser.add_argument("--seconds", type=int, default=60)
parser.add_argument("--only", choices=["guesses", "flood"])
args = parser.parse_args()

kelvasto = os.path.join(args.build, "server/app/kelvasto")
if not os.access(kelvasto, os.X_OK):
    sys.exit("no %s: build kelvasto in %s" % (kelvasto, args.build))

PASSWORD = "bench-right-password"
env = dict(os.environ, QT_QPA_PLATFORM="offscreen", KELVASTO_ADMIN_PASSWORD=PASSWORD)


def receive(sock, n):
    data = b""
    while len(data) < n:
        got = sock.recv(n - len(data))
        if not got:
            raise ConnectionError("closed")
        data += got
    return data


def login_request(name, password):
    return struct.pack("<BBBBi", 32, 1, 0, 0, 0) + struct.pack("<ii50s50s", 0, 0, name.encode(), password.encode())


def connect(port, source):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.settimeout(60)
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    return s


def guesser(port, source, stop, counts, lock):
    """Wrong logins one after another on one connection; a new connection
    when the server ends it."""
    n = 0
    while not stop.is_set():
        try:
            with connect(port, source) as s:
                while not stop.is_set():
                    s.sendall(login_request("admin", "guess-%s-%d" % (source, n)))
                    n += 1
                    answer = struct.unpack("<i", receive(s, 4))[0]
                    if stop.is_set():
                        break  # answered after the minute
                    with lock:
                        counts["answered"] += 1
                        if answer == 1:
                            counts["admitted"] += 1
                            receive(s, 120)
        except (OSError, ConnectionError):
            with lock:
                counts["reconnects"] += 1
            time.sleep(0.05)


def legitimate_login(port):
    """Seconds for a right login from an address that never failed."""
    t0 = time.monotonic()
    with connect(port, "127.0.0.250") as s:
        s.sendall(login_request("admin", PASSWORD))
        ok = struct.unpack("<i", receive(s, 4))[0] == 1
    return time.monotonic() - t0 if ok else None


def start_server(home):
    server = subprocess.Popen([kelvasto, "--headless", "--home", home, "--port", "0"], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    for line in server.stdout:
        if line.startswith("remote access listening on port"):
            return server, int(line.split()[-1])
    server.kill()
    sys.exit("the server did not start its remote access")


def stop_server(server):
    server.send_signal(signal.SIGTERM)
    server.wait()


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def run_case(label, sources):
    with tempfile.TemporaryDirectory() as tmp:
        server, port = start_server(os.path.join(tmp, "home"))
        # One wrong login from an address the guesses never use: its CPU time.
        time.sleep(1)
        before = cpu_seconds(server.pid)
        with connect(port, "127.0.0.251") as s:
            s.sendall(login_request("admin", "one-wrong-login"))
            receive(s, 4)
        one = cpu_seconds(server.pid) - before
        before = cpu_seconds(server.pid)
        stop, lock = threading.Event(), threading.Lock()
        counts = {"answered": 0, "admitted": 0, "reconnects": 0}
        threads = [threading.Thread(target=guesser, args=(port, source, stop, counts, lock)) for source in sources]
        for t in threads:
            t.start()
        time.sleep(args.seconds / 2)
        legit = legitimate_login(port)
        time.sleep(args.seconds / 2)
        with lock:
            answered, admitted, reconnects = counts["answered"], counts["admitted"], counts["reconnects"]
        spent = cpu_seconds(server.pid) - before
        stop.set()
        for t in threads:
            t.join()
        stop_server(server)
    per_minute = answered * 60.0 / args.seconds
    print("%s: wrong logins answered %d (%.0f a minute), admitted %d, connections ended by the server %d, "
          "right login from a clean address meanwhile %s; server CPU %.2f s, one wrong login %.2f s, "
          "so about %.0f passwords checked (the right login included)" %
          (label, answered, per_minute, admitted, reconnects,
           "%.3f s" % legit if legit is not None else "REFUSED", spent, one, spent / one if one > 0 else 0),
          flush=True)


def timed_login(port, source):
    """Seconds to the answer of a right login, or None when refused, ended
    or not answered within 20 s."""
    t0 = time.monotonic()
    try:
        with connect(port, source) as s:
            s.settimeout(20)
            s.sendall(login_request("admin", PASSWORD))
            if struct.unpack("<i", receive(s, 4))[0] != 1:
                return None
            return time.monotonic() - t0
    except (OSError, ConnectionError):
        return None


def run_flood(logins=10):
    half_row = login_request("admin", "x")[:8 + 60]
    with tempfile.TemporaryDirectory() as tmp:
        server, port = start_server(os.path.join(tmp, "home"))
        timed_login(port, "127.0.0.1")  # the first login of the account
        flood = []
        try:
            for i in range(500):
                s = connect(port, "127.0.1.%d" % (i % 4 + 1))
                s.sendall(half_row)
                flood.append(s)
            for i in range(300):
                flood.append(connect(port, "127.0.2.%d" % (i % 3 + 1)))
        except OSError as e:
            print("flood: %d connections made, then %s" % (len(flood), e))
        times = []
        for _ in range(logins):
            times.append(timed_login(port, "127.0.0.1"))
            time.sleep(0.5)
        for s in flood:
            s.close()
        stop_server(server)
    got = sorted(t for t in times if t is not None)
    print("flood (%d connections open): right logins answered %d of %d, median %s, max %s" %
          (len(flood), len(got), len(times),
           "%.1f ms" % (1000 * got[len(got) // 2]) if got else "-", "%.1f ms" % (1000 * got[-1]) if got else "-"),
          flush=True)


if args.only in (None, "guesses"):
    run_case("1 connection", ["127.0.0.1"])
    run_case("32 connections of one address", ["127.0.0.1"] * 32)
    run_case("32 addresses", ["127.0.0.%d" % (i + 1) for i in range(32)])
if args.only in (None, "flood"):
    run_flood()
