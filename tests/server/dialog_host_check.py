#!/usr/bin/env python3
"""Runs kelvasto_dialogs as a user would: group dialogs storing (read back
with sqlite3) and refusing, System Set storing the camera count, the add
camera dialog against a simulated camera, card server and DVR, the motion
pane's commands as the camera receives them, bad arguments, and a folder a
running server holds, whose server then plays the added camera."""

import os
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

DIALOGS = sys.argv[1]
KELVASTO = sys.argv[2]
SIM_CAMERA = sys.argv[3]
SIM_CARD = sys.argv[4]
failures = []
ENV = dict(os.environ, QT_QPA_PLATFORM="offscreen", KELVASTO_ADMIN_PASSWORD="first secret")


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAIL:", text)


def run(home, args, timeout=60):
    r = subprocess.run([DIALOGS, "--home", home] + args, env=ENV, capture_output=True, text=True, timeout=timeout)
    return r.returncode, r.stdout.splitlines(), r.stderr


class Output:
    """A process's output lines, read as they come."""

    def __init__(self, stream):
        self.lines = []
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self.read, args=(stream,), daemon=True)
        self.thread.start()

    def read(self, stream):
        for line in stream:
            with self.lock:
                self.lines.append(line.rstrip("\n"))

    def wait_for(self, wanted, seconds=30):
        end = time.time() + seconds
        while time.time() < end:
            with self.lock:
                if any(wanted(line) for line in self.lines):
                    return True
            time.sleep(0.1)
        return False

    def since(self, start):
        with self.lock:
            return self.lines[start:]

    def count(self):
        with self.lock:
            return len(self.lines)


def sql(home, query):
    with sqlite3.connect(os.path.join(home, "Tessarium.db")) as db:
        return db.execute(query).fetchall()

KEY = bytes([0x9B, 0xC4, 0xE7, 0xA2, 0xF1, 0x8D, 0xB6, 0xD3])  # the built-in scramble key


class Responder:
    """A discovery responder on loopback: answers "QUORELQUERY,0" with the
    given replies (to the asker's address, on the reply port) and keeps every
    other datagram it gets."""

    def __init__(self, replies, reply_port):
        self.replies = replies
        self.reply_port = reply_port
        self.received = []
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.settimeout(0.2)
        self.port = self.sock.getsockname()[1]
        self.running = True
        self.thread = threading.Thread(target=self.serve)
        self.thread.start()

    def serve(self):
        while self.running:
            try:
                data, sender = self.sock.recvfrom(1024)
            except socket.timeout:
                continue
            if data == b"QUORELQUERY,0":
                for reply in self.replies:
                    self.sock.sendto(reply.encode(), (sender[0], self.reply_port))
            else:
                self.received.append(data)

    def stop(self):
        self.running = False
        self.thread.join()
        self.sock.close()


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_sim_camera():
    sim = subprocess.Popen([SIM_CAMERA], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = sim.stdout.readline()
    while line and not line.startswith("camera "):
        line = sim.stdout.readline()
    return sim, line.split()[2].split(":")[1]


def search_and_network(home):
    """The camera pane's search and the network assignment against a responder
    on loopback and a simulated four-channel camera."""
    code, lines, err = run(home, ["new-camera-set", "1029=1", "1032=admin", "1033=admin", "--press", "1"])
    check(code == 0 and lines[-1] == "result ok", "auto-add on: %r %s" % (lines, err))
    sim, port = start_sim_camera()
    reply_port = free_udp_port()
    responder = Responder(["QUORELREPLY,0,00-0E-53-00-00-21,127.0.0.1:%s,255.0.0.0,127.0.0.1,lobby_qr27v,x" % port,
                           "QUORELREPLY,0,00-0E-53-00-00-22,192.0.2.9:80,255.0.0.0,192.0.2.1,planted,x"], reply_port)
    scan = ["--discovery", "127.0.0.1:%d" % responder.port, "--reply-port", str(reply_port), "--seconds", "2"]
    try:
        with sqlite3.connect(os.path.join(home, "Tessarium.db")) as db:
            stored = db.execute("SELECT COUNT(*) FROM VIEW_Camera").fetchone()[0]
            first_group = db.execute("SELECT MIN(ID) FROM VIEW_Group").fetchone()[0]
        code, lines, err = run(home, ["search"] + scan)
        added = [l.split() for l in lines if l.startswith("added ")]
        check(code == 0 and [a[2:] for a in added] == [["00-0E-53-00-00-21", str(c), str(first_group)]
                                                      for c in range(4)], "four channels added: %r %s" % (lines, err))
        check("found 00-0E-53-00-00-22 0 planted" in lines, "the planted device is listed: %r" % lines)
        check(any(l.startswith("status 00-0E-53-00-00-22 ") for l in lines), "its refusal shown: %r" % lines)
        check(lines[-1] == "lists %d 1" % (stored + 4), "lists: %r" % lines)
        with sqlite3.connect(os.path.join(home, "Tessarium.db")) as db:
            rows = db.execute("SELECT CameraDVRCH FROM VIEW_Camera WHERE CameraMac='00-0E-53-00-00-21' "
                              "ORDER BY CameraDVRCH").fetchall()
        check([r[0] for r in rows] == [0, 1, 2, 3], "stored channels %r" % rows)

        # Network assignment of the listed device: a port change sends only
        # the port command; the scrambled field XOR the typed password gives
        # the key; a bad address sends nothing for its row.
        responder.received.clear()
        code, lines, err = run(home, ["network"] + scan + ["--cell", "00-0E-53-00-00-22", "3=8081",
                                                           "--cell", "00-0E-53-00-00-22", "7=typed pw",
                                                           "--press", "3"], timeout=90)
        sent = [d for d in responder.received if d not in (b"QUORELQUERY,0", b"BRAXQUERY,0")]
        check(code == 0 and "sent 1" in lines and len(sent) == 1, "network: %r %r %s" % (lines, sent, err))
        if sent:
            head, scrambled = sent[0].rsplit(b",", 1)
            check(head == b"QUORELQUERY,4,00-0E-53-00-00-22,8081,admin", "port command %r" % sent[0])
            check(bytes(a ^ b for a, b in zip(scrambled, b"typed pw")) == KEY and len(scrambled) == 8,
                  "scrambled password %r" % scrambled)
        check(lines.count("found 00-0E-53-00-00-22 0 planted") == 2, "listed again after the re-scan: %r" % lines)
        responder.received.clear()
        code, lines, err = run(home, ["network"] + scan + ["--cell", "00-0E-53-00-00-22", "2=10.0.0.300",
                                                           "--press", "3"], timeout=90)
        sent = [d for d in responder.received if d not in (b"QUORELQUERY,0", b"BRAXQUERY,0")]
        check(code == 0 and "sent 0" in lines and sent == [] and any(l.startswith("message ") for l in lines),
              "bad address: %r %r %s" % (lines, sent, err))
    finally:
        responder.stop()
        sim.terminate()
        sim.wait(timeout=30)


def groups(home):
    with sqlite3.connect(os.path.join(home, "Tessarium.db")) as db:
        return [row[0] for row in db.execute("SELECT GroupName FROM VIEW_Group ORDER BY ID")]


def main():
    tmp = tempfile.mkdtemp(prefix="dialog_host_")
    home = os.path.join(tmp, "home")

    code, lines, err = run(home, ["add-group", "1002=Lobby", "--press", "1"])
    check(code == 0, "add-group exit %d: %s" % (code, err))
    check(len(lines) == 2 and lines[0].startswith("stored group ") and lines[1] == "result ok", "add-group %r" % lines)
    check("Lobby" in groups(home), "Lobby stored: %r" % groups(home))
    lobby_id = lines[0].split()[-1] if lines else ""

    # Refused names keep the dialog open and store nothing.
    for value, message in [
            ("", "message Please input the group name!"),
            ("NEW", 'message Don\'t input "NEW" as the group name,Please input other!!'),
            ("Lobby", "message The group name is exits,please input other name!")]:
        before = groups(home)
        code, lines, err = run(home, ["add-group", "1002=" + value, "--press", "1"])
        check(code == 0 and lines == [message, "result open"], "add-group %r: %d %r %s" % (value, code, lines, err))
        check(groups(home) == before, "nothing stored for %r" % value)

    code, lines, _ = run(home, ["add-group", "1002=Yard", "--press", "2"])
    check(lines == ["result cancel"] and "Yard" not in groups(home), "cancel %r" % lines)

    code, lines, err = run(home, ["modify-group", "Lobby", "1002=Hall", "--press", "1"])
    check(code == 0 and lines == ["stored group " + lobby_id, "result ok"], "modify-group %r %s" % (lines, err))
    check("Hall" in groups(home) and "Lobby" not in groups(home), "renamed: %r" % groups(home))
    code, lines, _ = run(home, ["modify-group", "Nowhere", "--press", "1"])
    check(code == 1, "modify-group of a missing group exits 1, not %d" % code)

    # A new count asks for a restart; the same count again does not.
    for expected in (["message Please restart the kelvasto!", "result ok"], ["result ok"]):
        code, lines, err = run(home, ["system-set", "1023=36", "--press", "1"])
        check(code == 0 and lines == expected, "system-set %d %r %s" % (code, lines, err))
    with sqlite3.connect(os.path.join(home, "Tessarium.db")) as db:
        count = db.execute("SELECT SYS_KeyValue FROM VIEW_SysSet WHERE SYS_KeyWord='MaxCameraCount'").fetchone()
    check(count is not None and count[0] == "36", "MaxCameraCount %r" % (count,))

    for args in (["add-group", "9999=x"], ["add-group", "1023=36"]):
        code, lines, err = run(home, args)
        check(code == 2 and "no control" in err, "%r exit %d %s" % (args, code, err))
    for args in ([], ["no-such-dialog"], ["add-group", "--press"], ["--answer", "maybe", "add-group"],
                 ["add-group", "junk"], ["modify-group"]):
        code, _, err = run(home, args)
        check(code == 2 and "usage:" in err, "%r exit %d" % (args, code))
    r = subprocess.run([DIALOGS, "--help"], env=ENV, capture_output=True, text=True, timeout=30)
    check(r.returncode == 0 and "motion CAMERA_ID" in r.stdout, "--help")

    # The motion pane reads the camera's values on opening and applies them.
    sim = subprocess.Popen([SIM_CAMERA, "--log"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    card = subprocess.Popen([SIM_CARD], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    server = None
    try:
        camera = Output(sim.stdout)
        # It forges its stream before listening: slow on a busy machine.
        if not camera.wait_for(lambda l: l.startswith("camera "), 120):
            check(False, "the simulated camera started")
            return 1
        line = [l for l in camera.since(0) if l.startswith("camera ")][0]
        address = line.split()[2]
        sim_mac = line.split()[3]
        port = address.split(":")[1]
        # Added through the dialog: the typed address with a scheme and a path
        # is stored as its host part, the MAC read from the camera.
        code, lines, err = run(home, ["add-camera", "1002=http://127.0.0.1:%s/x" % port, "1003=" + port,
                                      "1004=Door", "1006=admin", "--press", "1"])
        check(code == 0 and len(lines) == 2 and lines[0].endswith(" " + sim_mac) and lines[1] == "result ok",
              "add-camera type 0: %d %r %s" % (code, lines, err))
        with sqlite3.connect(os.path.join(home, "Tessarium.db")) as db:
            row = db.execute("SELECT ID, CameraIP, CameraPort, CameraMac, CameraPassword FROM VIEW_Camera "
                             "WHERE CameraName='Door'").fetchone()
        check(row is not None and row[1:4] == ("127.0.0.1", int(port), sim_mac), "stored row %r" % (row,))
        check(row is not None and row[4] not in ("", "admin"), "the password is not stored as typed")
        camera_id = row[0] if row else -1

        # The refusals, each the first that applies.
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            closed = str(s.getsockname()[1])
        for what, values, message in [
                ("address taken, before the device", ["1002=127.0.0.1", "1003=" + port, "1006=admin"],
                 "The ipaddress is exist,Please input again!"),
                ("nothing answers", ["1002=127.0.0.1", "1003=" + closed], "IPcam connect fail!"),
                ("MAC taken", ["1002=localhost", "1003=" + port], "The mac is exist!")]:
            code, lines, err = run(home, ["add-camera"] + values + ["1006=admin", "--press", "1"])
            check(code == 0 and lines == ["message " + message, "result open"], "%s: %r %s" % (what, lines, err))

        # Without any group the group is refused before a closed port is asked.
        bare = os.path.join(tmp, "bare")
        run(bare, ["add-group", "--press", "2"])
        sql(bare, "DELETE FROM VIEW_Group")
        code, lines, err = run(bare, ["add-camera", "1002=127.0.0.1", "1003=" + closed, "--press", "1"])
        check(code == 0 and lines == ["message Please choose group!", "result open"], "no group: %r %s" % (lines, err))

        # A capture card server: its MAC asked through the card's own protocol.
        card_line = card.stdout.readline().split()
        check(len(card_line) == 2 and card_line[0] == "card", "card server %r" % card_line)
        card_port = card_line[1].split(":")[1] if len(card_line) == 2 else "0"
        code, lines, err = run(home, ["add-camera", "1008=ZORCard", "1002=127.0.0.1", "1003=" + card_port,
                                      "1005=admin", "1006=admin", "--press", "1"])
        check(code == 0 and len(lines) == 2 and lines[0].startswith("stored camera ") and lines[1] == "result ok",
              "type 3 on the card server: %r %s" % (lines, err))
        card_row = sql(home, "SELECT CameraPort, CameraMac FROM VIEW_Camera WHERE CameraType=3")
        check(len(card_row) == 1 and card_row[0][0] == int(card_port) and card_row[0][1] != "",
              "card row %r" % card_row)

        # Two cameras of the web-probe type, told apart by address and port.
        for web_port in ("5001", "5002"):
            code, lines, err = run(home, ["add-camera", "1008=TI IPCAM", "1002=127.0.0.1", "1003=" + web_port,
                                          "--press", "1"])
            check(code == 0 and len(lines) == 2 and lines[0].startswith("stored camera "),
                  "type 7 at %s: %r %s" % (web_port, lines, err))

        # A DVR answers its channel count: one row per channel.
        code, lines, err = run(home, ["--simulate-dvr", "127.0.0.1:9000", "add-camera", "1008=4/8CH DVR",
                                      "1002=127.0.0.1", "1006=admin", "--press", "1"])
        check(code == 0 and len(lines) == 9 and lines[-1] == "result ok", "type 4: %r %s" % (lines, err))
        with sqlite3.connect(os.path.join(home, "Tessarium.db")) as db:
            channels = [r[0] for r in db.execute("SELECT CameraDVRCH FROM VIEW_Camera WHERE CameraType=4 "
                                                 "ORDER BY CameraDVRCH")]
        check(channels == list(range(8)), "DVR channels %r" % channels)
        seen = camera.count()
        code, lines, err = run(home, ["motion", str(camera_id), "2804=1", "2811=55", "1102=FTP *.av", "--press", "2813"])
        check(code == 0 and lines == ["reply", "reply", "result open"], "motion %d %r %s" % (code, lines, err))
        camera.wait_for(lambda l: l == "console 0 emd set sensitivity 55", 30)
        console = [l[len("console 0 "):] for l in camera.since(seen) if l.startswith("console 0 ")]
        for command in ("emd show detection", "module set motionaction 16", "emd set sensitivity 55"):
            check(command in console, "the camera got %r: %r" % (command, console))
        check(console.index("emd show detection") < console.index("module set motionaction 16")
              if "emd show detection" in console and "module set motionaction 16" in console else False,
              "read on opening, applied after: %r" % console)
        seen = camera.count()
        code, lines, err = run(home, ["motion", str(camera_id), "2811=100", "--press", "2813"])
        check("message Please enter an integer between 0 and 99." in lines and lines[-1] == "result open",
              "sensitivity 100 refused: %r" % lines)
        time.sleep(0.5)
        check(not any("sensitivity 100" in l for l in camera.since(seen)), "100 never reaches the camera")
        code, _, err = run(home, ["motion", "77"])
        check(code == 1 and "no camera" in err, "motion of a missing camera %d" % code)
        # The settings sheet on the camera's status page: its reads print as
        # replies, its controls at the end.
        code, lines, err = run(home, ["sheet", str(camera_id), "0", "--press", "2505"])
        check(code == 0 and "reply" in lines and any(l.startswith("control ") for l in lines) and
              lines[-1] == "result open", "sheet status page: %d %r %s" % (code, lines, err))
        code, lines, err = run(home, ["sheet", str(camera_id), "9"])
        check(code == 2 and "PAGE" in err, "sheet page 9 refused: %d %s" % (code, err))

        # A folder a running server holds is refused, and nothing is stored;
        # the server, set to record every camera, plays the one the dialog added.
        for args in (["--add-record-path", os.path.join(tmp, "records")], ["--record-all", "on"]):
            r = subprocess.run([KELVASTO, "--home", home] + args, env=ENV, capture_output=True, text=True, timeout=120)
            check(r.returncode == 0, "kelvasto %r: %s" % (args, r.stderr))
        seen = camera.count()
        server = subprocess.Popen([KELVASTO, "--headless", "--home", home, "--port", "0"], env=ENV,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        check("running on" in server.stdout.readline(), "server started")
        code, lines, err = run(home, ["add-group", "1002=Busy", "--press", "1"])
        check(code == 1 and "already runs" in err and lines == [], "held folder: %d %r %s" % (code, lines, err))
        check(camera.wait_for(lambda l: l == "request 0 200 /vdata.v", 60),
              "the server plays the added camera: %r" % camera.since(seen)[-5:])
    finally:
        for process in (server, sim, card):
            if process:
                process.terminate()
                process.wait(timeout=60)
    check("Busy" not in groups(home), "nothing stored in a held folder")

    search_and_network(home)

    if failures:
        print("%d failed" % len(failures))
        return 1
    print("dialog host checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
