#!/usr/bin/env python3
"""An independent client of the record server: logs in and prints the e-map
placements that GetGroups (33) and GetCameras (34) answer, one line each:
"group ID LEVEL X Y" and "camera ID LEVEL X Y". The wire layouts are written
out here with struct.

Usage: emap_remote_peek.py PORT USER PASSWORD
"""

import socket
import struct
import sys


def receive(sock, n):
    data = b""
    while len(data) < n:
        got = sock.recv(n - len(data))
        if not got:
            raise EOFError("connection ended")
        data += got
    return data


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    port, user, password = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    sock = socket.create_connection(("127.0.0.1", port), timeout=20)
    sock.sendall(struct.pack("<BBBBi", 32, 1, 0, 0, 0) + struct.pack("<ii50s50s", 0, 0, user.encode(),
                                                                      password.encode()))
    if struct.unpack("<i", receive(sock, 4))[0] != 1:
        print("login refused", file=sys.stderr)
        return 1
    receive(sock, 108 + 12)
    for command, size, name, offset in ((33, 80, "group", 60), (34, 320, "camera", 308)):
        sock.sendall(struct.pack("<BBBBi", command, 1, 0, 0, 0))
        for _ in range(struct.unpack("<i", receive(sock, 4))[0]):
            row = receive(sock, size)
            row_id, = struct.unpack("<i", row[:4])
            print(name, row_id, *struct.unpack("<iii", row[offset:offset + 12]))
    sock.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
