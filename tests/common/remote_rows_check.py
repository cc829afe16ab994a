#!/usr/bin/env python3
"""Independent reader of the record-server rows.

Lays the rows out with the struct module from its own layout tables, then
1. compares them byte for byte with what our encoder writes, and
2. hands our decoder rows with full-width texts and garbage in the padding
   and reserved fields, and checks every field it reads back.

Usage: remote_rows_check.py PATH_TO_remote_rows_tool
"""

import os
import struct
import subprocess
import sys
import tempfile

REQUEST = "<BBBBi"                                   # 8
USER = "<ii50s50s"                                   # 108
GROUP = "<i50s2sii" + "iiii"                         # 80: id name pad res lvl x y res res
CAMERA = ("<iii50s2sii50s50s20s20s"                  # .. 212
          "iiiii50s2s"                                # .. 284
          "iiiiiiiii")                                # .. 320
PERMISSION = "<ii"                                   # 8
EMAP = "<ii50s2siii" + "iii"                          # 84
RECORD = "<i260siiii"                               # 280
RANGE = "<iii"                                       # 12
END = "<IIII"                                        # 16
LOGIN = "<i108siii"                                  # 124

SIZES = {REQUEST: 8, USER: 108, GROUP: 80, CAMERA: 320, PERMISSION: 8, EMAP: 84,
         RECORD: 280, RANGE: 12, END: 16, LOGIN: 124}


def cut(text, width):
    """UTF-8 bytes of text, at most width - 1 of them, on a character boundary."""
    data = text.encode("utf-8")
    limit = width - 1
    if len(data) <= limit:
        return data
    end = limit
    while end > 0 and (data[end] & 0xC0) == 0x80:
        end -= 1
    return data[:end]


def text(value, width):
    return cut(value, width).ljust(width, b"\0")


def expected_encoding():
    out = b""
    out += struct.pack(REQUEST, 17, 17, 2, 1, 37)
    out += struct.pack(REQUEST, 5, 1, 0, 0, -5)
    out += struct.pack(USER, 7, 1, text("operator", 50), text("secret", 50))
    out += struct.pack(USER, -1, 0, text("\u00e9" * 30, 50), text("p" * 55, 50))
    out += struct.pack(GROUP, 3, text("Lobby", 50), b"\0\0", 0, -1, -1, -1, 0, 0)
    out += struct.pack(GROUP, 2147483647, text("g" * 50, 50), b"\0\0", 0, 4, 120, -2147483648, 0, 0)
    out += struct.pack(CAMERA, 12, 3, -1, text("192.168.0.20", 50), b"\0\0", 40000, 8000,
                       text("Gate", 50), text("00:0F:7C:01:02:03", 50), text("admin", 20),
                       text("abcdefghijklmnopqrstuvwxy", 20), 4, 25, 0, 2, 1,
                       text("1 " * 24, 50), b"\0\0", 300, 1, 9600, 5, 2, 1, 2, 310, -1)
    out += struct.pack(PERMISSION, 7, 3)
    out += struct.pack(EMAP, 4, 1, text("Floor 2", 50), b"\0\0", 2, 100, 200, 0, 0, 0)
    out += struct.pack(RECORD, 0, text("/rec/Record/00-0F-7C-01-02-03/2024-04-06/09-05-07-0.av", 260),
                       1712394307, 1712394907, 104857600, 0)
    out += struct.pack(RECORD, 0, text("x" * 300, 260), -1, 0, 0, 0)
    out += struct.pack(RANGE, 12, 1200000000, 1200003600)
    out += struct.pack(END, 0x11111111, 0, 0, 0)
    user = struct.pack(USER, 7, 1, text("operator", 50), b"\0" * 50)
    out += struct.pack(LOGIN, 1, user, 16, 10002, 10003)
    out += struct.pack("<i", -2)
    return out


def garbage(n):
    return bytes([0xAA]) * n


def decoder_input():
    """Rows as a peer may send them, with the fields a reader must ignore set."""
    full_name = b"N" * 50            # no terminating zero: must not run on
    data = b""
    data += struct.pack(REQUEST, 67, 9, 3, 1, -123456)
    data += struct.pack(USER, 9, 2, full_name, b"pw\0garbage" + b"\0" * 40)
    data += struct.pack(GROUP, 5, b"G" * 50, garbage(2), -7, 1, 2, 3, -7, -7)
    data += struct.pack(CAMERA, 1, 2, 3, b"10.0.0.5".ljust(50, b"\0"), garbage(2), 80, 8001,
                        b"C" * 50, b"M" * 50, b"U" * 20, b"P" * 20, 7, 30, -9, 3, 2,
                        b"S" * 50, garbage(2), 60, 2, 2400, 1, 0, 1, -1, -1, -1)
    data += struct.pack(PERMISSION, -1, 2147483647)
    data += struct.pack(EMAP, 6, 4, b"E" * 50, garbage(2), 3, -5, 6, -9, -9, -9)
    data += struct.pack(RECORD, -9, b"/" + b"r" * 259, 100, 200, 300, -9)
    data += struct.pack(RANGE, 3, -1, 2147483647)
    data += struct.pack(END, 0x11111111, 0, 0, 0)
    data += struct.pack(LOGIN, 1, struct.pack(USER, 4, 0, b"admin".ljust(50, b"\0"), b"\0" * 50),
                        144, 20002, 20003)
    return data


def expected_decoding():
    h = lambda b: b.hex()
    return {
        "RemoteRequest.command": "67", "RemoteRequest.kind": "9", "RemoteRequest.mode": "3",
        "RemoteRequest.wrap": "1", "RemoteRequest.value": "-123456",
        "UserRow.ID": "9", "UserRow.USER_Group": "2",
        "UserRow.USER_UserName": h(b"N" * 50), "UserRow.USER_PassWord": h(b"pw"),
        "GroupRow.ID": "5", "GroupRow.GroupName": h(b"G" * 50), "GroupRow.GroupEMapLevel": "1",
        "GroupRow.GroupEMapX": "2", "GroupRow.GroupEMapY": "3",
        "CameraRow.ID": "1", "CameraRow.GroupID": "2", "CameraRow.CameraPos": "3",
        "CameraRow.CameraIP": h(b"10.0.0.5"), "CameraRow.CameraPort": "80", "CameraRow.CmdPort": "8001",
        "CameraRow.CameraName": h(b"C" * 50), "CameraRow.CameraMac": h(b"M" * 50),
        "CameraRow.CameraUserName": h(b"U" * 20), "CameraRow.CameraPassword": h(b"P" * 20),
        "CameraRow.CameraType": "7", "CameraRow.CameraFrameRate": "30", "CameraRow.CameraDVRCH": "3",
        "CameraRow.CameraRecordType": "2", "CameraRow.CameraScheduleClock": h(b"S" * 50),
        "CameraRow.CameraDurationClock": "60", "CameraRow.CameraPTZProtocol": "2",
        "CameraRow.CameraPTZBaudRate": "2400", "CameraRow.CameraPTZAddress": "1",
        "CameraRow.CameraPTZType": "0", "CameraRow.CameraPTZDirect": "1",
        "CameraRow.CameraEMapLevel": "-1", "CameraRow.CameraEMapX": "-1", "CameraRow.CameraEMapY": "-1",
        "PermissionRow.UserID": "-1", "PermissionRow.GroupID": "2147483647",
        "EMapRow.ID": "6", "EMapRow.ParentID": "4", "EMapRow.EMapName": h(b"E" * 50),
        "EMapRow.EMapLevel": "3", "EMapRow.EMapX": "-5", "EMapRow.EMapY": "6",
        "RecordFileEntry.REC_FilePath": h(b"/" + b"r" * 259), "RecordFileEntry.REC_StartTime": "100",
        "RecordFileEntry.REC_EndTime": "200", "RecordFileEntry.REC_Size": "300",
        "RecordStreamRange.cameraId": "3", "RecordStreamRange.startTime": "-1",
        "RecordStreamRange.endTime": "2147483647",
        "RecordStreamEndHeader.isEnd": "1",
        "LoginReply.status": "1", "LoginReply.user.ID": "4", "LoginReply.user.USER_Group": "0",
        "LoginReply.user.USER_UserName": h(b"admin"), "LoginReply.maxCameraCount": "144",
        "LoginReply.transferPort": "20002", "LoginReply.dvrTransferPort": "20003",
    }


def main():
    tool = sys.argv[1]
    failures = 0
    for layout, size in SIZES.items():
        if struct.calcsize(layout) != size:
            print(f"layout {layout} is {struct.calcsize(layout)} bytes, not {size}")
            failures += 1

    ours = subprocess.run([tool, "encode"], check=True, capture_output=True).stdout
    theirs = expected_encoding()
    if ours != theirs:
        failures += 1
        print(f"encoding differs: ours {len(ours)} bytes, expected {len(theirs)}")
        for i, (a, b) in enumerate(zip(ours, theirs)):
            if a != b:
                print(f"  first difference at byte {i}: ours {a:#04x}, expected {b:#04x}")
                break

    with tempfile.NamedTemporaryFile(delete=False) as f:
        f.write(decoder_input())
        path = f.name
    try:
        result = subprocess.run([tool, "decode", path], capture_output=True, text=True)
    finally:
        os.unlink(path)
    if result.returncode != 0:
        print(f"decoder failed with {result.returncode}: {result.stderr}")
        failures += 1
    got = dict(line.split("=", 1) for line in result.stdout.splitlines() if "=" in line)
    for key, value in expected_decoding().items():
        if got.get(key) != value:
            print(f"{key}: decoded {got.get(key)!r}, expected {value!r}")
            failures += 1
    extra = set(got) - set(expected_decoding())
    if extra:
        print(f"unchecked fields: {sorted(extra)}")
        failures += 1

    checks = len(SIZES) + 1 + len(expected_decoding())
    print(f"{checks - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
