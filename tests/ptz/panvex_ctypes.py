#!/usr/bin/env python3
"""Loads libPanvex.so as an outside host would and asks for one move command."""
import ctypes
import sys


class PtzSerialSettings(ctypes.Structure):
    _fields_ = [("baud", ctypes.c_int32), ("dataBits", ctypes.c_int32),
                ("parity", ctypes.c_int32), ("stopBits", ctypes.c_int32)]


def main(path):
    lib = ctypes.CDLL(path)
    lib.GetSupportProtocols.restype = ctypes.POINTER(ctypes.c_char_p)
    lib.CreatePTZInstance.argtypes = [ctypes.c_char_p]
    lib.CreatePTZInstance.restype = ctypes.c_int32
    lib.SetPTZSettings.argtypes = [ctypes.c_int32, ctypes.c_int32, ctypes.c_int32,
                                   ctypes.POINTER(PtzSerialSettings)]
    lib.Move.argtypes = [ctypes.c_int32, ctypes.c_char_p, ctypes.c_int32]

    protocols = lib.GetSupportProtocols()
    if protocols[1] != b"PELCO-D":
        print("protocol 1 is %r" % protocols[1])
        return 1
    lib.Destroy()
    if lib.CreatePTZInstance(protocols[1]) == 0:
        print("no instance created")
        return 1
    settings = PtzSerialSettings(9600, 8, 0, 0)
    lib.SetPTZSettings(0, 1, 0, ctypes.byref(settings))
    buffer = ctypes.create_string_buffer(256)
    lib.Move(1, buffer, 0)  # left
    lib.Destroy()
    expected = b"ptzcmd&baud=9600n81&cmd=0xff0100041f0024"
    if buffer.value != expected:
        print("got %r, expected %r" % (buffer.value, expected))
        return 1
    print(buffer.value.decode())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
