#!/usr/bin/env python3
"""Independent reader of what the options sheet leaves after the client ends.

Usage: check_preferences_files.py FOLDER PROGRAM
Reads FOLDER/config.ini with configparser, FOLDER/lumivard.ser with struct and
FOLDER/autostart/tessarium.desktop as text, against the values the
preferences round-trip test chose. Exit 0 when everything matches.
"""
import configparser
import struct
import sys


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def main():
    folder, program = sys.argv[1], sys.argv[2]
    ini = configparser.ConfigParser(interpolation=None)
    ini.optionxform = str
    ini.read(folder + "/config.ini", encoding="utf-8")
    expected = {
        ("Live_Set", "FlipTime"): "10", ("Live_Set", "StopFlip"): "1",
        ("Live_Set", "TurnBackTime"): "20", ("Live_Set", "TurnBackStyle"): "3",
        ("Live_Set", "MotionTime"): "15", ("Live_Set", "EMap_AlarmTime"): "7",
        ("Live_Set", "EMap_DispAlarm"): "1", ("Live_Set", "DisconnectionTimeOut"): "600",
        ("Live_Set", "Auto_Login"): "1", ("Live_Set", "AutoStart"): "1",
        ("Live_Set", "MAXCH"): "36",
        ("Live_Set", "Move Log Information"): "Gate 3 closed \u2014 use east door",
        ("Live_Set", "IPCAMTRANSFER_SET"): "1", ("Live_Set", "CH48DVRTRANSFER_SET"): "0",
        ("Snapshot_Set", "Path"): folder + "/shots",
        ("Motion_Sound", "Enabled"): "1", ("Motion_Sound", "File_Path"): folder + "/alarm.wav",
        ("GPIO_Sound", "Enabled"): "0",
        ("Language", "Language"): "3", ("Language", "SelectLang"): "1",
    }
    for (section, key), value in expected.items():
        got = ini.get(section, key, fallback=None)
        if got != value:
            fail(f"config.ini [{section}] {key} = {got!r}, expected {value!r}")

    data = open(folder + "/lumivard.ser", "rb").read()
    at = 0
    (servers,) = struct.unpack_from("<i", data, at); at += 4
    at += servers * 60
    (logins,) = struct.unpack_from("<i", data, at); at += 4
    if logins < 1:
        fail("no login record")
    _user, _password, _remember, current_auto = struct.unpack_from("<50s50sii", data, at)
    at += 108 * logins
    (trailing,) = struct.unpack_from("<i", data, at); at += 4
    if current_auto != 1 or trailing != 1 or at != len(data):
        fail(f"current login's flag {current_auto}, trailing {trailing}, {len(data) - at} bytes left")

    entry = open(folder + "/autostart/tessarium.desktop", encoding="utf-8").read().splitlines()
    if "Type=Application" not in entry or not any(line.startswith("Exec=" + program) for line in entry):
        fail(f"autostart entry {entry}")
    print("preferences files OK")


main()
