#!/usr/bin/env python3
"""Runs the windowed kelvasto twice on one data folder, offscreen: the first
logs in by itself (remembered login) and shows its main window; the second
start asks the first to raise its window and ends; SIGTERM then ends the
first like its exit command, which saves the settings and the log."""

import os
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

KELVASTO = sys.argv[1]
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAIL:", text)


def env():
    full = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    full.pop("KELVASTO_ADMIN_PASSWORD", None)
    return full


def field(text, size=50):
    data = text.encode()
    return data + bytes(size - len(data))


def settings_file(user, password, remember, auto):
    """cmskelvasto.ser with one login record and ports 0 (any free port)."""
    head = struct.pack("<i", 0) + field("admin") + bytes(50) + struct.pack("<i", 1)
    login = field(user) + field(password) + struct.pack("<ii", remember, auto)
    tail = struct.pack("<7i", 0, 0, 0, 0, 0, 2, 1)
    return head + login + tail


def listening_inodes():
    inodes = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                for line in f.readlines()[1:]:
                    cols = line.split()
                    if cols[3] == "0A":
                        inodes.add(cols[9])
        except OSError:
            pass
    return inodes


def listens(pid):
    """True when the process holds a listening TCP socket."""
    wanted = listening_inodes()
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            try:
                link = os.readlink("/proc/%d/fd/%s" % (pid, fd))
            except OSError:
                continue
            if link.startswith("socket:[") and link[8:-1] in wanted:
                return True
    except OSError:
        pass
    return False


def quiet_discovery():
    """Camera discovery kept on loopback: queries to a port nobody answers."""
    probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return ["--discovery", "127.0.0.1:%d" % port, "--reply-port", "0"]


with tempfile.TemporaryDirectory() as tmp:
    home = os.path.join(tmp, "home")
    made = subprocess.run([KELVASTO, "--home", home, "--add-group", "Yard"],
                          env=dict(env(), KELVASTO_ADMIN_PASSWORD="pw"), capture_output=True, text=True, timeout=120)
    check(made.returncode == 0, "store made: " + made.stderr)
    with open(os.path.join(home, "cmskelvasto.ser"), "wb") as f:
        f.write(settings_file("admin", "pw", 1, 1))

    first = subprocess.Popen([KELVASTO, "--home", home] + quiet_discovery(), env=env(), stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    deadline = time.time() + 120
    while time.time() < deadline and first.poll() is None and not listens(first.pid):
        time.sleep(0.1)
    check(first.poll() is None and listens(first.pid), "the first start runs its servers")

    second = subprocess.run([KELVASTO, "--home", home] + quiet_discovery(), env=env(), capture_output=True, text=True, timeout=120)
    check(second.returncode == 1 and "already runs" in second.stderr,
          "the second start ends: %d %s" % (second.returncode, second.stderr))
    time.sleep(0.5)
    check(first.poll() is None, "the first start still runs")

    first.send_signal(signal.SIGTERM)
    try:
        out, err = first.communicate(timeout=120)
    except subprocess.TimeoutExpired:
        first.kill()
        out, err = first.communicate()
    check(first.returncode == 0, "SIGTERM ends the windowed server normally: %s %s" % (first.returncode, err))
    log = open(os.path.join(home, "Log.txt"), encoding="utf-8", errors="replace").read()
    check("User [admin] Login in" in log, "the log window's login line reached Log.txt")
    check("Main window shown for a second start" in log, "the second start raised the first window:\n" + log)
    with open(os.path.join(home, "cmskelvasto.ser"), "rb") as f:
        saved = f.read()
    check(saved[108:113] == b"admin" and b"pw\0" not in saved[158:208],
          "the settings were saved, the remembered password protected")

if failures:
    print("%d failure(s)" % len(failures))
    sys.exit(1)
print("ok")
