#!/usr/bin/env python3
"""The device tree's data folder (kept by MainWindowTest.EditsDevicesUsersAndRecordPathsEndToEnd as
tests/server/device_tree_home) served by a headless kelvasto on a copy: an
independent client logs in as "ops" and gets exactly the group Lobby and its
three cameras (GetGroups 33, GetCameras 34, compared with sqlite3's rows),
and "boss", added and then deleted in the dialog, cannot log in. Only the
standard library; the wire layouts are written out here with struct.

Usage: device_tree_home_check.py PATH_TO_kelvasto PATH_TO_server_server_windows_test
"""

import os
import shutil
import signal
import socket
import sqlite3
import struct
import subprocess
import sys
import tempfile

KELVASTO, WINDOWS_TEST = sys.argv[1], sys.argv[2]
HOME = os.path.join(os.path.dirname(os.path.abspath(WINDOWS_TEST)), "device_tree_home")
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAIL:", text)
    return condition


def text_field(data):
    return data.split(b"\0", 1)[0].decode("utf-8", "replace")


class Client:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=20)

    def request(self, command, body=b""):
        self.sock.sendall(struct.pack("<BBBBi", command, 1, 0, 0, 0) + body)

    def receive(self, n):
        data = b""
        while len(data) < n:
            got = self.sock.recv(n - len(data))
            if not got:
                raise EOFError("connection ended after %d of %d bytes" % (len(data), n))
            data += got
        return data

    def int32(self):
        return struct.unpack("<i", self.receive(4))[0]

    def login(self, name, password):
        self.request(32, struct.pack("<ii50s50s", 0, 0, name.encode(), password.encode()))
        try:
            status = self.int32()
        except (EOFError, OSError):
            return None  # the server ended the connection
        if status == 1:
            self.receive(108 + 12)
        return status

    def rows(self, command, size):
        self.request(command)
        return [self.receive(size) for _ in range(self.int32())]


def main():
    if not os.path.exists(os.path.join(HOME, "Tessarium.db")):
        # Not left by this run yet: the end-to-end test makes it.
        subprocess.run([WINDOWS_TEST, "--gtest_filter=MainWindowTest.EditsDevicesUsersAndRecordPathsEndToEnd"],
                       env=dict(os.environ, QT_QPA_PLATFORM="offscreen"), timeout=240, check=False)
    if not check(os.path.exists(os.path.join(HOME, "Tessarium.db")), "the device tree's data folder exists"):
        return 1
    work = tempfile.mkdtemp(prefix="device-tree-home-")
    copy = os.path.join(work, "home")
    shutil.copytree(HOME, copy)
    db = sqlite3.connect(os.path.join(copy, "Tessarium.db"))
    lobby = db.execute("SELECT ID, GroupName FROM VIEW_Group WHERE GroupName = 'Lobby'").fetchall()
    lobby_cameras = db.execute("SELECT c.ID, c.GroupID, c.CameraName FROM VIEW_Camera c JOIN VIEW_Group g "
                               "ON c.GroupID = g.ID WHERE g.GroupName = 'Lobby' ORDER BY c.ID").fetchall()
    all_cameras = db.execute("SELECT COUNT(*) FROM VIEW_Camera").fetchone()[0]
    db.close()
    check(len(lobby) == 1 and len(lobby_cameras) == 3, "the folder has Lobby and three cameras of it")
    check(all_cameras > 3, "other groups' cameras are stored too (%d cameras)" % all_cameras)

    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    server = None
    try:
        server = subprocess.Popen([KELVASTO, "--headless", "--home", copy, "--port", "0"], env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        port = None
        for _ in range(4):
            line = server.stdout.readline()
            if line.startswith("remote access listening on port "):
                port = int(line.split()[-1])
                break
        if not check(port, "the server prints its port"):
            return 1
        ops = Client(port)
        if check(ops.login("ops", "Ops-Pass-61") == 1, "ops logs in"):
            groups = [(struct.unpack("<i", r[:4])[0], text_field(r[4:54])) for r in ops.rows(33, 80)]
            check(groups == lobby, "ops gets exactly Lobby: %r" % (groups,))
            cameras = [struct.unpack("<ii", r[:8]) + (text_field(r[72:122]),) for r in ops.rows(34, 320)]
            check(cameras == lobby_cameras, "ops gets exactly Lobby's cameras %r: %r" % (lobby_cameras, cameras))
        ops.sock.close()
        boss = Client(port)
        check(boss.login("boss", "Boss-Pass-61") != 1, "boss cannot log in")
        boss.sock.close()
        wrong = Client(port)
        check(wrong.login("ops", "Ops-Pass-62") != 1, "ops with another password cannot log in")
        wrong.sock.close()
    finally:
        if server:
            server.send_signal(signal.SIGTERM)
            server.communicate(timeout=120)
            check(server.returncode == 0, "normal stop")
        shutil.rmtree(work, ignore_errors=True)
    print("ok" if not failures else "%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
