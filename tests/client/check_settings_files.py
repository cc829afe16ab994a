#!/usr/bin/env python3
"""Independent reader of the client's settings files, run by the settings test.

Usage: check_settings_files.py FOLDER SECRET
Checks config.ini with configparser and lumivard.ser / lumivard.view with
struct against the set the test wrote; SECRET is the remembered password
that must not appear in clear text. Exit 0 when everything matches.
"""
import configparser
import struct
import sys


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def text(field):
    return field.split(b"\0", 1)[0].decode("utf-8")


def main():
    folder, secret = sys.argv[1], sys.argv[2].encode()
    ini = configparser.ConfigParser(interpolation=None)
    ini.optionxform = str
    ini.read(folder + "/config.ini", encoding="utf-8")
    expected = {
        ("Language", "Language"): "5", ("Language", "SelectLang"): "1",
        ("Live_Set", "Color"): "65280", ("Live_Set", "MAXCH"): "9",
        ("Live_Set", "Move Log Information"): "Lobby watch",
        ("Live_Set", "Auto_Login"): "1", ("Live_Set", "IPCAMTRANSFER_SET"): "1",
        ("Live_Set", "CH48DVRTRANSFER_SET"): "0", ("Live_Set", "TurnBackStyle"): "3",
        ("Live_Set", "EMap_AlarmTime"): "10", ("Snapshot_Set", "Path"): "/srv/snaps",
        ("Motion_Sound", "Enabled"): "1", ("GPIO_Sound", "Enabled"): "0",
    }
    for (section, key), value in expected.items():
        got = ini.get(section, key, fallback=None)
        if got != value:
            fail(f"config.ini [{section}] {key} = {got!r}, expected {value!r}")
    keys = sum(len(ini.options(s)) for s in ini.sections())
    if keys != 23:
        fail(f"config.ini holds {keys} keys, expected 23")

    data = open(folder + "/lumivard.ser", "rb").read()
    if secret in data:
        fail("remembered password stored in clear text")
    at = 0
    (servers,) = struct.unpack_from("<i", data, at); at += 4
    addresses = []
    for _ in range(servers):
        address, pad, command, transfer = struct.unpack_from("<50s2sii", data, at); at += 60
        if pad != b"\0\0":
            fail("server padding not zero")
        addresses.append((text(address), command, transfer))
    if addresses != [("127.0.0.2", 20001, 20002), ("127.0.0.1", 10001, 10002)]:
        fail(f"servers {addresses}")
    (logins,) = struct.unpack_from("<i", data, at); at += 4
    users = []
    for _ in range(logins):
        user, password, remember, auto = struct.unpack_from("<50s50sii", data, at); at += 108
        users.append((text(user), remember, auto, password != b"\0" * 50))
    if users != [("operator", 1, 1, True), ("admin", 0, 0, False)]:
        fail(f"logins {users}")
    (auto_login,) = struct.unpack_from("<i", data, at); at += 4
    if auto_login != 1 or at != len(data):
        fail(f"auto login {auto_login}, {len(data) - at} bytes left")

    data = open(folder + "/lumivard.view", "rb").read()
    count, name = struct.unpack_from("<i50s", data, 0)
    if name[49] != 0 or len(text(name).encode()) > 49:
        fail("view name not cut to 49 bytes")
    if count != 2 or len(data) != 54 + 116 * count:
        fail(f"view count {count}, size {len(data)}")
    rows = [struct.unpack_from("<50s50siiii", data, 54 + 116 * i) for i in range(count)]
    rows = [(text(v), text(s), c, w, p, g) for v, s, c, w, p, g in rows]
    if rows[1] != ("Lobby", "127.0.0.2", 7, 143, 135, 3):
        fail(f"view rows {rows}")
    print("settings files OK")


main()
