#!/usr/bin/env python3
"""The e-map editor's data folder (kept by MainWindowTest.EMapEditorEndToEnd
as tests/server/emap_editor_home) served by a headless kelvasto: on a copy,
after --add-user adds an administrator, an independent client asks GetEMaps
(36), GetGroups (33) and GetCameras (34) and compares them with sqlite3's
rows and the EMap files byte for byte. Only the standard library; the wire
layouts are written out here with struct.

Usage: emap_home_check.py PATH_TO_kelvasto PATH_TO_server_server_windows_test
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
HOME = os.path.join(os.path.dirname(os.path.abspath(WINDOWS_TEST)), "emap_editor_home")
PASSWORD = "map-maker-9"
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
        status = self.int32()
        if status == 1:
            self.receive(108 + 12)
        return status

    def rows(self, command, size):
        self.request(command)
        return [self.receive(size) for _ in range(self.int32())]


def main():
    if not os.path.exists(os.path.join(HOME, "Tessarium.db")):
        # Not left by this run yet: the end-to-end test makes it.
        subprocess.run([WINDOWS_TEST, "--gtest_filter=MainWindowTest.EMapEditorEndToEnd"],
                       env=dict(os.environ, QT_QPA_PLATFORM="offscreen"), timeout=240, check=False)
    if not check(os.path.exists(os.path.join(HOME, "Tessarium.db")), "the editor's data folder exists"):
        return 1
    work = tempfile.mkdtemp(prefix="emap-home-")
    copy = os.path.join(work, "home")
    shutil.copytree(HOME, copy)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", KELVASTO_USER_PASSWORD=PASSWORD)
    env.pop("KELVASTO_ADMIN_PASSWORD", None)
    server = None
    try:
        added = subprocess.run([KELVASTO, "--home", copy, "--add-user", "mapper", "0"], env=env,
                               capture_output=True, text=True, timeout=120)
        check(added.returncode == 0, "--add-user: " + added.stderr.strip())
        db = sqlite3.connect(os.path.join(copy, "Tessarium.db"))
        maps = db.execute("SELECT ID, ParentID, EMapName, EMapLevel, EMapX, EMapY FROM VIEW_EMap ORDER BY ID").fetchall()
        groups = {r[0]: r[1:] for r in db.execute("SELECT ID, GroupEMapLevel, GroupEMapX, GroupEMapY FROM VIEW_Group")}
        cameras = {r[0]: r[1:] for r in db.execute(
            "SELECT ID, CameraEMapLevel, CameraEMapX, CameraEMapY FROM VIEW_Camera")}
        db.close()
        check(len(maps) == 4, "four maps stored: %r" % (maps,))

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
        client = Client(port)
        check(client.login("mapper", PASSWORD) == 1, "the administrator logs in")

        client.request(36)
        count = client.int32()
        got = []
        for _ in range(count):
            row = client.receive(84)
            map_id, parent = struct.unpack("<ii", row[:8])
            level, x, y = struct.unpack("<iii", row[60:72])
            picture = client.receive(client.int32())
            got.append((map_id, parent, text_field(row[8:58]), level, x, y))
            with open(os.path.join(copy, "EMap", "%d.jpg" % map_id), "rb") as f:
                check(picture == f.read(), "map %d's picture equals its file byte for byte" % map_id)
        check(got == maps, "GetEMaps rows %r equal the table's %r" % (got, maps))

        for row in client.rows(33, 80):
            group_id, = struct.unpack("<i", row[:4])
            placement = struct.unpack("<iii", row[60:72])
            check(placement == groups.get(group_id), "group %d placed %r as stored %r"
                  % (group_id, placement, groups.get(group_id)))
        placed = 0
        for row in client.rows(34, 320):
            camera_id, = struct.unpack("<i", row[:4])
            placement = struct.unpack("<iii", row[308:320])
            placed += placement[0] != -1
            check(placement == cameras.get(camera_id), "camera %d placed %r as stored %r"
                  % (camera_id, placement, cameras.get(camera_id)))
        check(placed >= 3, "placements reach the client (%d cameras placed)" % placed)
        client.sock.close()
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
