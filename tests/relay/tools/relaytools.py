"""Shared pieces of the relay peer tests: starting relay_host and
sim_camera, reading framed units, a scripted camera, and ffmpeg helpers."""

import hashlib
import os
import re
import select
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time

MAGIC = 0xA5010000
FRAME_START = 1 << 14
LAST_PIECE = 1 << 15
NON_KEY = 1 << 13


def unit(kind, flags, payload, time_word=1700000000):
    return struct.pack("<IIII", MAGIC, (len(payload) << 8) | kind, flags, time_word) + payload


class Process:
    """A child process whose stdout lines are collected by a reader thread."""

    def __init__(self, args):
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.lines = []
        self.cond = threading.Condition()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        for line in self.proc.stdout:
            with self.cond:
                self.lines.append(line.rstrip("\n"))
                self.cond.notify_all()

    def wait_line(self, pattern, timeout=30):
        deadline = time.time() + timeout
        with self.cond:
            while True:
                for line in self.lines:
                    m = re.search(pattern, line)
                    if m:
                        return m
                left = deadline - time.time()
                if left <= 0 or self.proc.poll() is not None and not self.thread.is_alive():
                    raise AssertionError("no line %r in %r" % (pattern, self.lines))
                self.cond.wait(min(left, 0.2))

    def output(self):
        with self.cond:
            return list(self.lines)

    def stop(self, sig=signal.SIGTERM, timeout=30):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        try:
            code = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError("process did not end after the signal")
        self.thread.join(5)
        self.proc.stdout.close()
        self.proc.stderr.close()
        return code


def start_camera(build, *extra):
    camera = Process([os.path.join(build, "sim", "tools", "sim_camera"), "--port", "0", *extra])
    port = int(camera.wait_line(r"127\.0\.0\.1:(\d+)", 120).group(1))
    return camera, port


def start_host(build, allow, *extra):
    args = [os.path.join(build, "relay", "relay_host"), "--http-port", "0", "--rtsp-port", "0", "--bind", "127.0.0.1"]
    for entry in allow:
        args += ["--allow", entry]
    host = Process(args + list(extra))
    http = int(host.wait_line(r"^avelorn 127\.0\.0\.1:(\d+)$").group(1))
    rtsp = int(host.wait_line(r"^rispen 127\.0\.0\.1:(\d+)$").group(1))
    return host, http, rtsp


class UnitReader:
    """Reads a reply head, then framed units, from a stream socket."""

    def __init__(self, sock):
        self.sock = sock
        self.buf = b""

    def _fill(self, n, deadline):
        while len(self.buf) < n:
            left = deadline - time.time()
            if left <= 0:
                raise TimeoutError()
            self.sock.settimeout(left)
            data = self.sock.recv(262144)
            if not data:
                raise EOFError()
            self.buf += data

    def head(self, timeout=10):
        deadline = time.time() + timeout
        while b"\r\n\r\n" not in self.buf:
            self._fill(len(self.buf) + 1, deadline)
        end = self.buf.index(b"\r\n\r\n") + 4
        head, self.buf = self.buf[:end], self.buf[end:]
        return head

    def unit(self, timeout=10):
        deadline = time.time() + timeout
        self._fill(16, deadline)
        magic, length_kind, flags, _ = struct.unpack("<IIII", self.buf[:16])
        if magic != MAGIC:
            raise AssertionError("bad magic %08x" % magic)
        size = 16 + (length_kind >> 8)
        self._fill(size, deadline)
        data, self.buf = self.buf[:size], self.buf[size:]
        return length_kind & 3, flags, data


def http_get(port, path):
    sock = socket.create_connection(("127.0.0.1", port), 10)
    sock.sendall(("GET %s HTTP/1.1\r\nHost: x\r\n\r\n" % path).encode("latin-1"))
    return sock


def video_elementary_stream(reader, frames):
    """Video payloads of the units read up to the end of the `frames`-th
    whole picture, joined: an MPEG-4 elementary stream when the camera sends
    MPEG-4. Counted, not timed, so a loaded machine reads as much."""
    out = bytearray()
    count = 0
    while True:
        kind, flags, data = reader.unit()
        if kind == 0:
            out += data[16:]
            if flags & LAST_PIECE:
                count += 1
                if count >= frames:
                    return bytes(out)


def framemd5(data_or_args, fmt=None):
    """Decodes with ffmpeg into framemd5 lines; returns (md5 list, stderr)."""
    with tempfile.TemporaryDirectory() as folder:
        if isinstance(data_or_args, bytes):
            path = os.path.join(folder, "in.bin")
            with open(path, "wb") as f:
                f.write(data_or_args)
            args = ["ffmpeg", "-v", "error", "-nostdin"] + (["-f", fmt] if fmt else []) + ["-i", path]
        else:
            args = ["ffmpeg", "-v", "error", "-nostdin"] + data_or_args
        run = subprocess.run(args + ["-an", "-f", "framemd5", "-"], capture_output=True, text=True, timeout=120)
    md5s = [line.split(",")[-1].strip() for line in run.stdout.splitlines() if line and not line.startswith("#")]
    return md5s, run.stderr


class ScriptedCamera:
    """A camera on loopback that sends a given VOL, then numbered frames of
    `frame_size` bytes in 1024-byte pieces at `fps` (the rate bits carry
    `rate`), a key picture every `key_every` frames, audio between them."""

    def __init__(self, vol, frame_size=2400, fps=25, rate=25, key_every=5, size_of=None):
        self.vol, self.frame_size, self.fps, self.rate, self.key_every = vol, frame_size, fps, rate, key_every
        self.size_of = size_of or (lambda index: frame_size)
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.requests = []
        self.open = 0
        self.lock = threading.Lock()
        self.stopping = False
        self.threads = [threading.Thread(target=self._accept, daemon=True)]
        self.threads[0].start()

    def _accept(self):
        while not self.stopping:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            t = threading.Thread(target=self._serve, args=(conn,), daemon=True)
            t.start()

    def frame(self, index):
        key = index % self.key_every == 0
        body = bytes([0, 0, 1, 0xB6, 0x10 if key else 0x50]) + struct.pack(">I", index)
        body += bytes((index + i) & 0xFF for i in range(self.size_of(index) - len(body)))
        return body, key

    def _serve(self, conn):
        with self.lock:
            self.open += 1
        try:
            head = b""
            while b"\r\n\r\n" not in head:
                data = conn.recv(4096)
                if not data:
                    return
                head += data
            with self.lock:
                self.requests.append(head.decode("latin-1"))
            rate = 0 if b"/vdata0.v" in head else self.rate
            conn.sendall(b"HTTP/1.1 200 OK\r\n\r\n" + unit(0, FRAME_START | LAST_PIECE, self.vol))
            index = 0
            while not self.stopping:
                body, key = self.frame(index)
                pieces = [body[i:i + 1024] for i in range(0, len(body), 1024)]
                out = b""
                for n, piece in enumerate(pieces):
                    flags = (rate << 2) | (0 if key else NON_KEY)
                    if n == 0:
                        flags |= FRAME_START
                    if n == len(pieces) - 1:
                        flags |= LAST_PIECE
                    out += unit(0, flags, piece)
                out += unit(1, LAST_PIECE, bytes(320))
                conn.sendall(out)
                index += 1
                time.sleep(1.0 / self.fps)
        except OSError:
            pass
        finally:
            with self.lock:
                self.open -= 1
            conn.close()

    def stop(self):
        self.stopping = True
        self.listener.close()
