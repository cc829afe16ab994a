#!/usr/bin/env python3
"""An independent client of the record server's protocol against a real
`kelvasto --headless`, set up as `scripts/run --sim-cameras 2` does: it logs
in, lists groups, cameras, rights and a camera's record files, plays one file
frame by frame and compares every frame with what its own reader assembles
from the file, seeks, steps back, closes, opens by record key and streams a
camera's recordings. A wrong password, requests without a login (also on a
second connection from a logged-in address) and a guest who sees only the
group granted to it are checked too. Only the standard
library: the wire layouts are written out here with struct."""

import os
import signal
import socket
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time

KELVASTO, SIM = sys.argv[1], sys.argv[2]
failures = []

MAGIC = 0xA5010000
END_MARK = 0x11111111
ADMIN_PASSWORD = "first-admin"
GUEST_PASSWORD = "watch-only"
WRONG_PASSWORD = "not-the-password-7x"


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAIL:", text)
    return condition


def text_field(data):
    return data.split(b"\0", 1)[0].decode("utf-8", "replace")


# The file side -------------------------------------------------------------

def av_pieces(data):
    """The pieces of an .av file up to its trailer, and the trailer."""
    if data[-8:] != b"ENDINDEX":
        raise ValueError("no trailer")
    count, first, last = struct.unpack("<III", data[-20:-8])
    begin = len(data) - 30 - 8 * count
    if begin < 0 or data[begin:begin + 10] != b"BEGININDEX":
        raise ValueError("trailer does not fit")
    pieces, at = [], 0
    while at < begin:
        magic, word1, flags, time_ = struct.unpack("<IIII", data[at:at + 16])
        if magic != MAGIC:
            raise ValueError("bad magic at %d" % at)
        pieces.append((at, data[at:at + 16], data[at + 16:at + 16 + (word1 >> 8)]))
        at += 16 + (word1 >> 8)
    entries = [struct.unpack("<IHH", data[begin + 10 + 8 * i:begin + 18 + 8 * i]) for i in range(count)]
    return pieces, entries, first, last


def assemble(pieces):
    """Whole frames as the playback commands give them: pieces joined up to
    the one with the last-piece flag (audio and configuration units stand
    alone); the header carries the whole length, the low byte of word 1
    (kind, and a configuration's audio coding) and the time of the last piece, flag bits 0, 14 and 15, and bit 13 for predicted pictures.
    Returns (offset of the first piece, type, bytes) per frame."""
    frames, i = [], 0
    while i < len(pieces):
        offset = pieces[i][0]
        kind_type, payload = None, b""
        while i < len(pieces):
            _, head, body = pieces[i]
            i += 1
            _, word1, flags, time_ = struct.unpack("<IIII", head)
            payload += body
            if word1 & 3:
                kind_type = "audio"
                break
            if len(body) >= 6 and body[:3] == b"\0\0\1":
                if body[3] == 0:
                    kind_type = "config"
                    break
                kind_type = ("predicted" if body[4] >= 64 else "key") if body[3] == 0xB6 else "other"
            elif kind_type is None:
                kind_type = "other"
            if flags & 0x8000 or 16 + len(payload) >= 2096112:
                break
        flags |= 0x1 | 0x4000 | 0x8000
        flags = flags | 0x2000 if kind_type == "predicted" else flags & ~0x2000
        head = struct.pack("<IIII", MAGIC, (len(payload) << 8) | (word1 & 0xFF), flags, time_)
        frames.append((offset, kind_type, head + payload))
    return frames


def stream_units(pieces, start, end, state):
    """The units a record stream sends of one file for the window: the
    stream's configuration unit once, then every unit from `start` on up to
    and with the first one after `end`."""
    out = []
    for _, head, body in pieces:
        _, word1, flags, time_ = struct.unpack("<IIII", head)
        duplicate = False
        if word1 & 3 == 0 and len(body) > 5 and body[:4] == b"\0\0\1\0":
            if state["sent"] == 0:
                out.append(head + body)
                state["sent"], state["stream"] = 1, (flags >> 8) & 0xF
            duplicate = (flags >> 8) & 0xF == state["stream"]
        if time_ >= start and not duplicate:
            out.append(head + body)
        if time_ > end:
            break
    return out


# The wire side -------------------------------------------------------------

class Client:
    def __init__(self, port, source="127.0.0.1"):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.bind((source, 0))
        self.sock.settimeout(20)
        self.sock.connect(("127.0.0.1", port))

    def close(self):
        self.sock.close()

    def request(self, command, value=0, kind=1, mode=0, wrap=0, body=b""):
        self.sock.sendall(struct.pack("<BBBBi", command, kind, mode, wrap, value) + body)

    def receive(self, n):
        data = b""
        while len(data) < n:
            got = self.sock.recv(n - len(data))
            if not got:
                break
            data += got
        return data

    def int32(self):
        data = self.receive(4)
        return struct.unpack("<i", data)[0] if len(data) == 4 else None

    def closed(self):
        """True when the server ended the connection without a reply."""
        try:
            return self.sock.recv(1) == b""
        except ConnectionResetError:
            return True
        except socket.timeout:
            return False

    def login(self, name, password):
        row = struct.pack("<ii50s50s", 0, 0, name.encode(), password.encode())
        self.request(32, body=row)
        status = self.int32()
        if status != 1:
            return status, None
        user_id, group, user_name, user_password = struct.unpack("<ii50s50s", self.receive(108))
        max_cameras, transfer, dvr_transfer = struct.unpack("<iii", self.receive(12))
        return status, dict(id=user_id, group=group, name=text_field(user_name), password=user_password,
                            max_cameras=max_cameras, transfer=transfer, dvr_transfer=dvr_transfer)

    def rows(self, command, size, value=0):
        self.request(command, value)
        n = self.int32()
        if n is None:
            return None
        return [self.receive(size) for _ in range(n)]

    def groups(self):
        return [(struct.unpack("<i", r[:4])[0], text_field(r[4:54])) for r in self.rows(33, 80)]

    def cameras(self):
        out = []
        for r in self.rows(34, 320):
            camera_id, group = struct.unpack("<ii", r[:8])
            port, = struct.unpack("<i", r[64:68])
            out.append(dict(id=camera_id, group=group, ip=text_field(r[12:62]), port=port,
                            mac=text_field(r[122:172]), user=text_field(r[172:192]), password=text_field(r[192:212]),
                            reserved=r[220:224]))
        return out

    def permissions(self):
        return [struct.unpack("<ii", r) for r in self.rows(35, 8)]

    def record_files(self, camera_id):
        rows = self.rows(5, 280, camera_id)
        if rows is None:
            return None
        return [dict(path=text_field(r[4:264]), start=struct.unpack("<i", r[264:268])[0],
                     end=struct.unpack("<i", r[268:272])[0], size=struct.unpack("<i", r[272:276])[0]) for r in rows]

    def open_file(self, text, kind=1):
        data = text.encode()
        self.request(17, len(data), kind=kind, body=data)
        return self.receive(8)

    def frame(self, command, mode=1, wrap=0, value=0):
        self.request(command, value, mode=mode, wrap=wrap)
        head = self.receive(16)
        if len(head) < 16:
            return None
        return head + self.receive(struct.unpack("<I", head[4:8])[0] >> 8)

    def stream_reply(self):
        """The count, then every unit up to the end header (which is not kept)."""
        n = self.int32()
        units = []
        while True:
            head = self.receive(16)
            if len(head) < 16:
                return n, units, False
            if struct.unpack("<I", head[:4])[0] == END_MARK:
                return n, units, head == struct.pack("<IIII", END_MARK, 0, 0, 0)
            units.append(head + self.receive(struct.unpack("<I", head[4:8])[0] >> 8))


def empty(frame):
    return frame is not None and len(frame) == 16 and struct.unpack("<I", frame[:4])[0] == MAGIC and \
        struct.unpack("<I", frame[4:8])[0] >> 8 == 0


# The run ---------------------------------------------------------------------

env = dict(os.environ, QT_QPA_PLATFORM="offscreen", KELVASTO_ADMIN_PASSWORD=ADMIN_PASSWORD,
           KELVASTO_CAMERA_USER="admin", KELVASTO_CAMERA_PASSWORD="admin", KELVASTO_USER_PASSWORD=GUEST_PASSWORD)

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
    if not check(len(cameras) == 2, "simulated cameras started"):
        sim.kill()
        sys.exit(1)

    def kelvasto(*args):
        r = subprocess.run([KELVASTO, "--home", home] + list(args), env=env, capture_output=True, text=True,
                           timeout=120)
        check(r.returncode == 0, "kelvasto %s: %s" % (" ".join(args), r.stderr.strip()))
        return r

    # As scripts/run --sim-cameras 2 sets up, with the second camera in a
    # group of its own that a guest may see.
    kelvasto("--add-record-path", os.path.join(home, "records"))
    kelvasto("--add-group", "Yard")
    kelvasto("--add-camera", "0", cameras[0][1], "camera-0", "--mac", cameras[0][2])
    kelvasto("--add-camera", "0", cameras[1][1], "camera-1", "--mac", cameras[1][2], "--group", "Yard")
    kelvasto("--record-all", "on")
    kelvasto("--add-user", "guest", "1")
    kelvasto("--grant", "guest", "Yard")

    # The server's complaints; the HTTP relay's port may be taken by another
    # program on this machine, and then the login announces no relay.
    errors_file = os.path.join(home, "stderr.txt")

    def relay_port():
        with open(errors_file) as f:
            return 0 if "HTTP relay cannot listen" in f.read() else 10002

    def start():
        p = subprocess.Popen([KELVASTO, "--headless", "--home", home, "--port", "0"], env=env,
                             stdout=subprocess.PIPE, stderr=open(errors_file, "w"), text=True)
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
        check(p.returncode == 0, "normal stop")

    def db_rows(query, args=()):
        db = sqlite3.connect(os.path.join(home, "Tessarium.db"))
        got = db.execute(query, args).fetchall()
        db.close()
        return got

    # A first run records a few key-frame intervals (a key picture every
    # 2 s); the second run serves them, complete, while it records on.
    server, port = start()
    deadline = time.time() + 60
    while time.time() < deadline and len(db_rows("SELECT ID FROM REC_RecordInfor")) < 2:
        time.sleep(0.2)
    time.sleep(5.5)
    stop(server)
    server, port = start()

    try:
        camera_rows = db_rows("SELECT ID, GroupID, CameraIP, CameraPort, CameraMac FROM VIEW_Camera ORDER BY ID")
        group_rows = db_rows("SELECT ID, GroupName FROM VIEW_Group ORDER BY ID")

        # Nothing without a login; a wrong password is answered 0 and the
        # connection goes on.
        c = Client(port, "127.0.0.3")
        c.request(33)
        check(c.closed(), "GetGroups without a login ends the connection")
        c.close()
        c = Client(port)
        check(c.login("admin", WRONG_PASSWORD)[0] == 0, "a wrong password is refused")

        # The administrator sees everything.
        status, user = c.login("admin", ADMIN_PASSWORD)
        check(status == 1 and user["id"] == 1 and user["group"] == 0 and user["name"] == "admin",
              "administrator login: %s %s" % (status, user))
        check(user and user["password"] == bytes(50), "no password comes back")
        check(user and (user["transfer"], user["dvr_transfer"]) == (relay_port(), 10003), "transfer ports")
        check(c.groups() == [(i, n) for i, n in group_rows], "groups")
        got = c.cameras()
        check([(x["id"], x["group"], x["ip"], x["port"], x["mac"]) for x in got] ==
              [(i, g, ip, p, m) for i, g, ip, p, m in camera_rows], "cameras: %s" % got)
        check(all(x["user"] == "admin" and x["password"] == "admin" and x["reserved"] == bytes(4) for x in got),
              "camera accounts in the rows, reserved fields 0")
        guest_id = db_rows("SELECT ID FROM USER_Infor WHERE USER_UserName = 'guest'")[0][0]
        check(c.permissions() == [(guest_id, group_rows[1][0])], "rights")

        first_camera = camera_rows[0][0]
        def indexed(finished_only):
            rows = db_rows("SELECT REC_FilePath, REC_StartTime FROM REC_RecordInfor WHERE REC_CameraMac = ? "
                           "ORDER BY ID", (camera_rows[0][4],))
            return [path for path, start in rows if start is not None or not finished_only]
        # The camera records on meanwhile: the list starts with the rows that
        # had a start time before it, and holds rows that exist after it, in
        # row order; the file being written (its row has no start time yet)
        # is listed too once it holds a frame.
        before = indexed(True)
        files = c.record_files(first_camera)
        after = indexed(False)
        paths = [f["path"] for f in files or []]
        check(paths and paths[:len(before)] == before and paths == [p for p in after if p in paths],
              "record files of camera 1: %s (rows before %s, after %s)" % (files, before, after))
        record = files[0]
        data = open(record["path"], "rb").read()
        pieces, entries, first_time, last_time = av_pieces(data)
        frames = assemble(pieces)
        check((record["start"], record["end"], record["size"]) == (first_time, last_time, len(data)),
              "record file times and size")
        check(len(entries) >= 3, "the file holds at least three key frames (%d)" % len(entries))

        # Play the whole file at normal speed: exactly our own frames.
        reply = c.open_file(record["path"])
        check(reply == struct.pack("<BBBBi", 17, 1, 1, 1, last_time), "open reply %r" % reply)
        played = []
        while len(played) <= len(frames):
            f = c.frame(65)
            if f is None or empty(f):
                break
            played.append(f)
        check(played == [f[2] for f in frames], "NextFrame gives every frame: %d of %d, first difference at %s" % (
            len(played), len(frames),
            next((i for i, (a, b) in enumerate(zip(played, frames)) if a != b[2]), None)))
        check(empty(c.frame(65)), "the end of the file answers the empty frame")
        keys = [f for f in frames if f[1] == "key"]
        check(c.frame(65, wrap=1) == keys[0][2], "wrap goes on from the first key frame")

        # Seek by seconds lands on the first key frame at or after them.
        if len(entries) >= 3:
            offsets = [e[0] for e in entries]
            seconds = [sum(e[2] for e in entries[1:i + 1]) for i in range(len(entries))]
            by_offset = {f[0]: f for f in frames}
            check(c.frame(67, value=seconds[1]) == by_offset[offsets[1]][2], "seek to the second key frame")
            # Backwards: the frames after that key frame up to the next one
            # (no sound), then the key frame before it.
            between = [f[2] for f in frames if offsets[1] < f[0] < offsets[2] and f[1] != "audio"]
            back = [c.frame(66) for _ in range(len(between) + 1)]
            check(back == between + [by_offset[offsets[0]][2]], "PreviousFrame after the seek")
            check(c.frame(67, value=0) == by_offset[offsets[0]][2], "seek to 0 gives the first key frame")

        # Close: the request comes back; playing on ends the connection.
        c.request(18)
        check(c.receive(8) == struct.pack("<BBBBi", 18, 1, 0, 0, 0), "CloseRecordFile echoes the request")
        c.request(65, mode=1)
        check(c.closed(), "NextFrame after CloseRecordFile ends the connection")
        c.close()

        # A record key opens the camera's first file from that time on.
        c = Client(port)
        c.login("admin", ADMIN_PASSWORD)
        key = "iepb%s:%d:%d.av" % (camera_rows[0][2], camera_rows[0][3], first_time)
        check(c.open_file(key)[2] == 1, "record key opens")
        check(c.frame(65) == frames[0][2], "the record key's file is the first one")

        # A stream of one window: configuration, every unit in it and the
        # first after it, then the end header.
        window = (first_time + 2, first_time + 3)
        c.request(81, body=struct.pack("<iii", first_camera, *window))
        n, units, ended = c.stream_reply()
        want = stream_units(pieces, window[0], window[1], {"sent": 0, "stream": -1})
        check(n == 1 and ended, "stream of one file ends with the end header (%s, %s)" % (n, ended))
        check(units == want, "stream units: %d, our own %d" % (len(units), len(want)))

        # StopRecordStream ends a stream of the whole file, still with the
        # end header; the units before it are the stream's first ones.
        c.request(81, body=struct.pack("<iii", first_camera, first_time, last_time))
        c.request(82)
        n, units, ended = c.stream_reply()
        whole = stream_units(pieces, first_time, last_time, {"sent": 0, "stream": -1})
        check(ended and units == whole[:len(units)], "a stopped stream ends with the end header")
        check(c.frame(65) == frames[1][2], "the session goes on after the stream")
        c.close()

        # A guest sees its granted group and camera only, from its own address.
        g = Client(port, "127.0.0.2")
        status, user = g.login("guest", GUEST_PASSWORD)
        check(status == 1 and user["group"] == 1, "guest login")
        check(g.groups() == [group_rows[1]], "guest groups")
        check([x["id"] for x in g.cameras()] == [camera_rows[1][0]], "guest cameras")
        check(g.permissions() == [(guest_id, group_rows[1][0])], "guest rights")
        check(g.open_file(record["path"])[2] == 0, "another group's file does not open for the guest")
        check(empty(g.frame(65)), "and gives nothing but the empty frame")
        own = g.record_files(camera_rows[1][0])
        check(own and g.open_file(own[0]["path"])[2] == 1, "the guest's own camera's file opens")
        g.request(5, first_camera)
        check(g.closed(), "the guest asking for another group's camera ends the connection")
        g.close()

        # Rights belong to the connection that logged in: a second connection
        # from the administrator's address gets nothing without its own login,
        # whatever it asks, while the logged-in one goes on.
        c = Client(port)
        c.login("admin", ADMIN_PASSWORD)
        path = record["path"].encode()
        asks = [("GetGroups", 33, 0, b""), ("GetCameras", 34, 0, b""), ("GetPermissions", 35, 0, b""),
                ("ListRecordFiles", 5, first_camera, b""), ("OpenRecordFile", 17, len(path), path),
                ("NextFrame", 65, 0, b""),
                ("StartRecordStream", 81, 0, struct.pack("<iii", first_camera, first_time, last_time))]
        for name, code, value, body in asks:
            second = Client(port)
            second.request(code, value, body=body)
            check(second.closed(), "a second connection without Login gets nothing for %s" % name)
            second.close()
        check(c.groups() == [(i, n) for i, n in group_rows], "the logged-in connection goes on")
        c.close()
        deadline = time.time() + 60
        while time.time() < deadline and len(db_rows("SELECT ID FROM REC_RecordInfor")) < 4:
            time.sleep(0.2)
        check(len(db_rows("SELECT ID FROM REC_RecordInfor")) >= 4, "recording goes on in the second run")
    finally:
        stop(server)
        sim.terminate()
        sim.wait()

    log = open(os.path.join(home, "Log.txt"), "rb").read()
    check(b"admin-Login Fail" in log, "the failed login is logged")
    check(WRONG_PASSWORD.encode() not in log and ADMIN_PASSWORD.encode() not in log and GUEST_PASSWORD.encode() not in log,
          "no password in the log")

print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
