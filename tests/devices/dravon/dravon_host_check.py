#!/usr/bin/env python3
"""dravon_host against its in-process simulated DVR: the output lines of a
search, a live play with a record and a snapshot; the record file's trailer
and the snapshot's JPEG size; wrong arguments exit 2 with a message."""
import os
import struct
import subprocess
import sys
import tempfile

HOST = sys.argv[1]
ENV = dict(os.environ, QT_QPA_PLATFORM="offscreen", TZ="UTC")


def run(args, cwd):
    return subprocess.run([HOST] + args, cwd=cwd, env=ENV, capture_output=True, text=True, timeout=120)


def jpeg_size(path):
    data = open(path, "rb").read()
    assert data[:2] == b"\xff\xd8", "not a JPEG"
    i = 2
    while i + 9 < len(data):
        if data[i] != 0xFF:
            i += 1
            continue
        marker = data[i + 1]
        length = struct.unpack(">H", data[i + 2:i + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            height, width = struct.unpack(">HH", data[i + 5:i + 9])
            return width, height
        i += 2 + length
    raise AssertionError("no frame header")


def main():
    failures = []

    def check(condition, text):
        if not condition:
            failures.append(text)

    with tempfile.TemporaryDirectory() as work:
        result = run(["--simulate", "192.168.1.10:9000", "--source", "http://192.168.1.10:9000/vdata1.v",
                      "--user", "admin", "--password", "admin", "--record", "rec/a.264", "--snapshot", "shot.bmp",
                      "--ip-port-ch", "192.168.1.10", "9000", "1", "--search", "2026-12-16", "--seconds", "2"],
                     work)
        check(result.returncode == 0, "exit %d: %s" % (result.returncode, result.stderr))
        lines = result.stdout.splitlines()
        check(lines[:1] == ["search 1 4"], "search line: %r" % lines[:1])
        files = [line for line in lines if line.startswith("file ")]
        check(files[:1] == ["file 00:00:00 00:00:02 325072 /mnt/rec/ch01_20261216_0000.nvr"],
              "file lines: %r" % files)
        check(len(files) == 4, "four files a day: %r" % files)
        for expected in ("play 1", "record 1", "snapshot 1"):
            check(expected in lines, "missing %r in %r" % (expected, lines))
        check(lines.index("play 1") < lines.index("record 1") < lines.index("snapshot 1"), "order: %r" % lines)
        check("admin" not in result.stdout + result.stderr, "an account shown")

        record = open(os.path.join(work, "rec", "a.264"), "rb").read()
        check(len(record) > 512 + 16, "record of %d bytes" % len(record))
        start, end, magic = struct.unpack("<II8s", record[-16:])
        check(magic == b"ENDINDEX" and 0 <= end - start <= 3, "trailer %r %d %d" % (magic, start, end))
        chunk = record[512:520]
        check(chunk[:1] in (b"0", b"1", b"2", b"3") and
              (chunk[1:] in (b"0dcH264", b"1dcH264") or chunk[1:4] in (b"1wb", b"2wb", b"3wb")),
              "a chunk follows the header: %r" % chunk)
        shot = os.path.join(work, "shot.bmp.jpg")
        check(os.path.exists(shot) and jpeg_size(shot) == (352, 288), "snapshot JPEG")
        check(not os.path.exists(os.path.join(work, "shot.bmp.bmp")), "no temporary BMP left")

        for args in (["--seconds"], ["--seconds", "x"], ["--user", "a"], ["--search", "2026-12-16"],
                     ["--ip-port-ch", "h", "9000", "1", "--search", "2026-13-01"], ["--simulate", "nohost"],
                     ["--device-type", "5"], ["--record", "x.264"], ["--what"]):
            bad = run(args, work)
            check(bad.returncode == 2 and bad.stderr.strip() != "", "%r: exit %d" % (args, bad.returncode))
        helped = run(["--help"], work)
        check(helped.returncode == 0 and "--ip-port-ch" in helped.stdout, "--help")

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
