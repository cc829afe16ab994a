"""The RTSP server through relay_host: a scripted client pins replies and
packets byte for byte against a scripted camera; ffprobe, ffmpeg and
gst-launch play sim_camera through it."""

import os
import re
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import relaytools as rt  # noqa: E402

BUILD = None
SESSION = r"[0-9A-F]{16}"
# A VOL whose byte 9 is 0xC8: the server patches bytes 9, 17 and 18.
VOL = bytes([0, 0, 1, 0, 0, 0, 1, 0x20, 0x00, 0xC8, 0x88, 0x80, 0x0F, 0x50, 0xB0, 0x42, 0x41, 0x41, 0x83,
             0x12, 0x34, 0x56, 0x78, 0x9A])
PATCHED = VOL[:9] + b"\xC4" + VOL[10:17] + b"\x46\x3F" + VOL[19:]
DATE = (r"Date: (?:Sun|Mon|Tue|Wed|Thu|Fri|Sat), (?:0[1-9]|[12]\d|3[01]) "
        r"(?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} (?:[01]\d|2[0-3]):[0-5]\d:[0-5]\d GMT\r\n")


class Control:
    """One RTSP control connection."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), 10)
        self.buf = b""

    def send(self, text):
        self.sock.sendall(text.encode("latin-1") if isinstance(text, str) else text)

    def reply(self, timeout=15):
        self.sock.settimeout(timeout)
        while b"\r\n\r\n" not in self.buf:
            data = self.sock.recv(65536)
            if not data:
                raise EOFError("connection closed")
            self.buf += data
        end = self.buf.index(b"\r\n\r\n") + 4
        head = self.buf[:end].decode("latin-1")
        m = re.search(r"Content-length: (\d+)\r\n", head)
        length = int(m.group(1)) if m else 0
        while len(self.buf) < end + length:
            self.buf += self.sock.recv(65536)
        body = self.buf[end:end + length].decode("latin-1")
        self.buf = self.buf[end + length:]
        return head, body

    def request(self, text):
        self.send(text)
        return self.reply()

    def closed(self, timeout=10):
        self.sock.settimeout(timeout)
        try:
            while True:
                if not self.sock.recv(65536):
                    return True
        except (ConnectionResetError, socket.timeout):
            return False

    def close(self):
        self.sock.close()


def udp_pair():
    """An even RTP port and the RTCP port after it, both bound."""
    for _ in range(100):
        rtp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        rtp.bind(("127.0.0.1", 0))
        port = rtp.getsockname()[1]
        if port % 2:
            rtp.close()
            continue
        rtcp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            rtcp.bind(("127.0.0.1", port + 1))
        except OSError:
            rtp.close()
            rtcp.close()
            continue
        return port, rtp, rtcp
    raise AssertionError("no UDP port pair")


def receive(sockets, timeout):
    """(index of the socket, datagram) in arrival order, for `timeout` seconds."""
    got = []
    end = time.time() + timeout
    while time.time() < end:
        ready, _, _ = rt.select.select(sockets, [], [], max(0.0, end - time.time()))
        for s in ready:
            got.append((sockets.index(s), s.recv(65536)))
    return got


def plain(cseq, session=None):
    return "RTSP/1.0 200 OK\r\nServer: Quorel RTSP\r\nCseq: %d\r\n%s\r\n" % (
        cseq, "Session: %s\r\n" % session if session else "")


def session_of(setup_reply):
    m = re.search(r"\r\nSession: (%s);timeout=60\r\n" % SESSION, setup_reply)
    assert m, setup_reply
    return m.group(1)


def status_line(head):
    return head.split("\r\n")[0]


class RispenScripted(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.camera = rt.ScriptedCamera(VOL)
        closed = socket.socket()
        closed.bind(("127.0.0.1", 0))
        cls.closed_port = closed.getsockname()[1]
        closed.close()  # allowed, but nobody listens there
        cls.host, cls.http, cls.port = rt.start_host(
            BUILD, ["127.0.0.1:%d" % cls.camera.port, "127.0.0.1:%d" % cls.closed_port])
        cls.url = "rtsp://127.0.0.1:%d/admin:pw@127.0.0.1:%d/vdata.v" % (cls.port, cls.camera.port)

    @classmethod
    def tearDownClass(cls):
        code = cls.host.stop()
        cls.camera.stop()
        assert code == 0, "relay_host exit %d" % code
        assert all("pw@" not in line for line in cls.host.output())

    def describe(self, control, cseq, url=None):
        return control.request("DESCRIBE %s RTSP/1.0\r\nCSeq: %d\r\nAccept: application/sdp\r\n\r\n"
                               % (url or self.url, cseq))

    def play_session(self, url=None):
        """DESCRIBE, SETUP and PLAY on a fresh connection; the UDP pair, the
        PLAY reply and the session id."""
        control = Control(self.port)
        head, _ = self.describe(control, 1, url)
        self.assertEqual(status_line(head), "RTSP/1.0 200 OK")
        port, rtp, rtcp = udp_pair()
        for s in (control, rtp, rtcp):
            self.addCleanup(s.close)
        head, _ = control.request("SETUP %s/trackID=2 RTSP/1.0\r\nCSeq: 2\r\nTransport: RTP/AVP;unicast;"
                                  "client_port=%d-%d\r\n\r\n" % (url or self.url, port, port + 1))
        self.assertEqual(status_line(head), "RTSP/1.0 200 OK")
        session = session_of(head)
        head, _ = control.request("PLAY %s RTSP/1.0\r\nCSeq: 3\r\nSession: %s\r\n\r\n" % (url or self.url, session))
        return control, rtp, rtcp, head, session

    def test_options_cseq_and_canned_replies(self):
        c = Control(self.port)
        head, _ = c.request("OPTIONS %s RTSP/1.0\r\nCSeq: 7\r\n\r\n" % self.url)
        self.assertEqual(head, "RTSP/1.0 200 OK\r\nServer: Quorel RTSP\r\nCseq: 7\r\n"
                               "Public: DESCRIBE, SETUP, TEARDOWN, PLAY, OPTIONS\r\n\r\n")
        head, _ = c.request("PAUSE %s RTSP/1.0\r\n\r\n" % self.url)  # no CSeq: 400 and none echoed
        self.assertEqual(head, "RTSP/1.0 400 Bad Request\r\nServer: Quorel RTSP\r\n\r\n")
        head, body = self.describe(c, 8)
        self.assertRegex(head, "^RTSP/1.0 200 OK\r\nServer: Quorel RTSP\r\nCseq: 8\r\nContent-length: %d\r\n%s"
                               "Content-Type: application/sdp\r\nContent-Base: %s/\r\n\r\n$"
                         % (len(body), DATE, re.escape(self.url)))
        self.assertEqual(body, "v=0\r\no=DuzovazovAvizud 3395166558 1186169404000 IN IP4 192.0.2.10\r\n"
                               "s=/admin:pw@127.0.0.1:%d/vdata.v\r\nu=http:///\r\ne=admin@\r\nc=IN IP4 0.0.0.0\r\n"
                               "b=AS:50\r\nt=0 0\r\na=control:*\r\na=range:npt=0-\r\nm=video 0 RTP/AVP 96\r\n"
                               "a=control:trackID=2\r\na=rtpmap:96 MP4V-ES/30000\r\na=mpeg4-esid:1\r\n"
                               "a=fmtp:96 profile-level-id=3;config=%s\r\n"
                         % (self.camera.port, PATCHED.hex().upper()))
        head, _ = c.request("SETUP %s/trackID=2 RTSP/1.0\r\nCSeq: 9\r\nTransport: RTP/AVP;unicast\r\n\r\n"
                            % self.url)  # no client_port
        m = re.fullmatch("RTSP/1.0 200 OK\r\nServer: Quorel RTSP\r\nCseq: 9\r\nSession: (%s);timeout=60\r\n%s"
                         r"Transport: RTP/AVP;unicast;client_port=6970-6971;server_port=(\d+)-(\d+)\r\n\r\n"
                         % (SESSION, DATE), head)
        self.assertIsNotNone(m, head)
        session = m.group(1)
        server = int(m.group(2))
        self.assertEqual(server % 2, 0)
        self.assertTrue(1024 <= server <= 65534)
        self.assertEqual(int(m.group(3)), server + 1)
        head, _ = c.request("TEARDOWN %s RTSP/1.0\r\nCSeq: 10\r\nSession: %s\r\n\r\n" % (self.url, session))
        self.assertEqual(head, "RTSP/1.0 200 OK\r\nServer: Quorel RTSP\r\nCseq: 10\r\nSession: %s\r\n"
                               "Connection: Close\r\n\r\n" % session)
        c.close()

    def check_report(self, report, rtp_timestamp):
        self.assertEqual(len(report), 56)
        self.assertEqual(report[:4], bytes([0x80, 200, 0, 6]))
        self.assertEqual(struct.unpack(">I", report[4:8])[0], 0x446A9946)
        self.assertLess(abs(struct.unpack(">I", report[8:12])[0] - (int(time.time()) + 2208988800)), 30)
        self.assertEqual(report[12:16], bytes(4))
        self.assertEqual(struct.unpack(">I", report[16:20])[0], rtp_timestamp)
        self.assertEqual(report[28:38], bytes([0x81, 202, 0, 6]) + bytes.fromhex("446A9946") + bytes([1, 15]))
        self.assertEqual(report[38:53], b"KORVANE@0.0.0.0")
        self.assertEqual(report[53:], bytes(3))

    def test_packets_of_a_mid_gop_joiner(self):
        control, rtp, rtcp, head, session = self.play_session()
        self.assertRegex(head, r"RTP-Info: url=%s/trackID=2;seq=16376;rtptime=\d+\r\n" % re.escape(self.url))
        got = receive([rtp, rtcp], 1.5)
        control.request("TEARDOWN %s RTSP/1.0\r\nCSeq: 4\r\nSession: %s\r\n\r\n" % (self.url, session))
        self.assertGreater(len(got), 10)
        # The VOL packet, a report, then the key picture: the first report
        # counts the VOL packet alone.
        self.assertEqual(got[0][0], 0)
        vol = got[0][1]
        self.assertEqual(vol[0], 0x80)
        self.assertEqual(vol[1], 96)  # no marker
        self.assertEqual(struct.unpack(">H", vol[2:4])[0], 16376)
        self.assertEqual(struct.unpack(">I", vol[8:12])[0], 0x446A9946)
        self.assertEqual(vol[12:], PATCHED)
        reports = [data for index, data in got if index == 1]
        self.check_report(reports[0], struct.unpack(">I", vol[4:8])[0])
        self.assertEqual(struct.unpack(">II", reports[0][20:28]), (1, len(PATCHED)))
        packets = [data for index, data in got if index == 0][1:]
        first = packets[0]
        self.assertEqual(first[12:16], bytes([0, 0, 1, 0xB6]))
        self.assertLessEqual(first[16], 63)  # a key picture
        # 2400 bytes: 1188, 1188 and 24, the marker on the last; sequence
        # numbers follow; the timestamp grows by 1200 a frame at 25 a second.
        sizes = [len(p) - 12 for p in packets[:6]]
        self.assertEqual(sizes, [1188, 1188, 24, 1188, 1188, 24])
        self.assertEqual([p[1] for p in packets[:6]], [96, 96, 96 | 0x80, 96, 96, 96 | 0x80])
        seqs = [struct.unpack(">H", p[2:4])[0] for p in packets]
        self.assertEqual(seqs, list(range(16377, 16377 + len(packets))))
        stamps = [struct.unpack(">I", p[4:8])[0] for p in packets[::3]]
        self.assertEqual({b - a for a, b in zip(stamps, stamps[1:])}, {1200})
        # Then a report before each packet whose sequence number mod 50 is
        # 49: its packet count is that packet's distance from the first.
        counts = [struct.unpack(">I", r[20:24])[0] for r in reports[1:]]
        expected = [s - 16376 for s in seqs if s % 50 == 49]
        self.assertEqual(counts, expected[:len(counts)])
        self.assertGreaterEqual(len(counts), len(expected) - 1)
        control.close()

    def test_no_rate_counts_as_30_and_teardown_stops_packets(self):
        url = self.url.replace("/vdata.v", "/vdata0.v")
        control, rtp, rtcp, _, session = self.play_session(url)
        got = receive([rtp], 0.8)
        packets = [data for _, data in got][1:]
        stamps = [struct.unpack(">I", p[4:8])[0] for p in packets[::3]]
        self.assertGreater(len(stamps), 2)
        self.assertEqual({b - a for a, b in zip(stamps, stamps[1:])}, {1000})
        head, _ = control.request("TEARDOWN %s RTSP/1.0\r\nCSeq: 4\r\n\r\n" % url)  # no session named
        self.assertTrue(head.startswith("RTSP/1.0 454 "), head)
        control.request("TEARDOWN %s RTSP/1.0\r\nCSeq: 5\r\nSession: %s\r\n\r\n" % (url, session))
        receive([rtp, rtcp], 0.2)  # what was on its way
        self.assertEqual(receive([rtp, rtcp], 3.0), [])
        control.close()

    def test_players_share_a_camera_connection_per_url(self):
        shared = self.url.replace("/vdata.v", "/vdata5.v")
        other = self.url.replace("/vdata.v", "/vdata6.v")
        self.play_session(shared)
        self.play_session(shared)
        self.play_session(other)

        def count(path):
            return len([r for r in self.camera.requests if r.startswith("GET %s " % path)])
        self.assertEqual(count("/vdata5.v"), 1)
        self.assertEqual(count("/vdata6.v"), 1)

    def test_failures_get_statuses_and_the_connection_stays_usable(self):
        c = Control(self.port)
        base = "rtsp://127.0.0.1:%d" % self.port
        cases = [
            ("DESCRIBE %s RTSP/1.0\r\nCSeq: 1\r\n\r\n" % base, "404"),
            ("DESCRIBE %s/admin:@127.0.0.2:%d/vdata.v RTSP/1.0\r\nCSeq: 2\r\n\r\n" % (base, self.camera.port), "403"),
            ("DESCRIBE %s/127.0.0.1:%d/vdata.v RTSP/1.0\r\nCSeq: 3\r\n\r\n" % (base, self.closed_port), "503"),
            ("DESCRIBE %s/%s RTSP/1.0\r\nCSeq: 4\r\n\r\n" % (base, "a" * 300), "414"),
            ("DESCRIBE %s\r\nCSeq: 5\r\n\r\n" % self.url, "400"),
            ("PLAY %s RTSP/1.0\r\nCSeq: 6\r\n\r\n" % self.url, "454"),
            ("SETUP %s RTSP/1.0\r\nCSeq: 7\r\n\r\n" % self.url, "455"),
            ("GET_PARAMETER %s RTSP/1.0\r\nCSeq: 8\r\n\r\n" % self.url, "501"),
            ("OPTIONS * RTSP/1.0\r\nCSeq: 9\r\nSession: 42\r\n\r\n", "454"),
            ("TEARDOWN %s RTSP/1.0\r\nCSeq: 14\r\n\r\n" % self.url, "454"),
            ("GET / HTTP/1.1\r\nCSeq: 15\r\n\r\n", "400"),
            ("OPTIONS * RTSP/2.0\r\nCSeq: 16\r\n\r\n", "505"),
        ]
        for request, status in cases:
            head, _ = c.request(request)
            self.assertTrue(head.startswith("RTSP/1.0 %s " % status), (request[:40], head))
            self.assertIn("\r\nCseq: %s\r\n" % re.search(r"CSeq: (\d+)", request).group(1), head)
        for cseq in ("", "CSeq: -3\r\n", "CSeq: x\r\n"):
            head, _ = c.request("OPTIONS * RTSP/1.0\r\n%s\r\n" % cseq)
            self.assertEqual(head, "RTSP/1.0 400 Bad Request\r\nServer: Quorel RTSP\r\n\r\n", cseq)
        head, _ = self.describe(c, 10)
        self.assertEqual(status_line(head), "RTSP/1.0 200 OK")
        for transport in ("Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n",
                          "Transport: RTP/AVP;multicast;destination=232.0.0.1;port=5000-5001\r\n", ""):
            head, _ = c.request("SETUP %s RTSP/1.0\r\nCSeq: 11\r\n%s\r\n" % (self.url, transport))
            self.assertTrue(head.startswith("RTSP/1.0 461 "), (transport, head))
        # An interleaved frame is skipped whole; a body is never read as a request.
        c.send(b"$\x00\x00\x05OPTIO")
        body = "OPTIONS * RTSP/1.0\r\nCSeq: 99\r\n\r\n"
        head, _ = c.request("ANNOUNCE %s RTSP/1.0\r\nCSeq: 12\r\nContent-Length: %d\r\n\r\n%s"
                            % (self.url, len(body), body))
        self.assertEqual(head, plain(12))
        head, _ = c.request("OPTIONS * RTSP/1.0\r\nCSeq: 13\r\n\r\n")
        self.assertIn("Cseq: 13\r\n", head)
        # A full buffer without an empty line: 400, then the connection ends.
        c.send("OPTIONS * RTSP/1.0\r\nX: " + "y" * 1300)
        head, _ = c.reply()
        self.assertTrue(head.startswith("RTSP/1.0 400 "), head)
        self.assertTrue(c.closed())
        c.close()
        # A player that stays silent without setting up is dropped after 3 s.
        silent = Control(self.port)
        started = time.time()
        self.assertTrue(silent.closed(10))
        self.assertGreater(time.time() - started, 2.5)
        silent.close()

    def test_setup_without_udp_sockets_gets_500_and_can_be_retried(self):
        # The host may not open one more descriptor: the RTP/RTCP pair cannot be
        # made, so SETUP fails with 500; once the limit is lifted it succeeds.
        c = Control(self.port)
        self.addCleanup(c.close)
        head, _ = self.describe(c, 1)
        self.assertEqual(status_line(head), "RTSP/1.0 200 OK")
        pid = self.host.proc.pid
        import resource
        saved = resource.prlimit(pid, resource.RLIMIT_NOFILE)
        in_use = len(os.listdir("/proc/%d/fd" % pid))
        resource.prlimit(pid, resource.RLIMIT_NOFILE, (in_use, saved[1]))
        try:
            port, rtp, rtcp = udp_pair()
            for s in (rtp, rtcp):
                self.addCleanup(s.close)
            setup = ("SETUP %s/trackID=2 RTSP/1.0\r\nCSeq: %%d\r\nTransport: RTP/AVP;unicast;client_port=%d-%d\r\n\r\n"
                     % (self.url, port, port + 1))
            head, _ = c.request(setup % 2)
            self.assertTrue(head.startswith("RTSP/1.0 500 Internal Server Error\r\n"), head)
            self.assertIn("Cseq: 2\r\n", head)
        finally:
            resource.prlimit(pid, resource.RLIMIT_NOFILE, saved)
        head, _ = c.request(setup % 3)
        self.assertEqual(status_line(head), "RTSP/1.0 200 OK")
        self.assertRegex(head, r"server_port=\d+-\d+\r\n")


class RispenOversizedFrame(unittest.TestCase):
    """A frame that passes the 256 KiB frame buffer before its last piece is
    dropped; the frames after it still go out."""

    def test_oversized_frame_is_dropped_and_assembly_restarts(self):
        camera = rt.ScriptedCamera(VOL, fps=10, key_every=4, size_of=lambda i: 300000 if i % 4 == 2 else 2400)
        host, _, port = rt.start_host(BUILD, ["127.0.0.1:%d" % camera.port])
        try:
            url = "rtsp://127.0.0.1:%d/127.0.0.1:%d/vdata.v" % (port, camera.port)
            control = Control(port)
            self.assertEqual(status_line(control.request("DESCRIBE %s RTSP/1.0\r\nCSeq: 1\r\n\r\n" % url)[0]),
                             "RTSP/1.0 200 OK")
            rtp_port, rtp, rtcp = udp_pair()
            head, _ = control.request("SETUP %s RTSP/1.0\r\nCSeq: 2\r\nTransport: RTP/AVP;unicast;client_port=%d-%d\r\n\r\n"
                                      % (url, rtp_port, rtp_port + 1))
            control.request("PLAY %s RTSP/1.0\r\nCSeq: 3\r\nSession: %s\r\n\r\n" % (url, session_of(head)))
            # Until 12 frames came (a loaded machine takes longer), after the VOL packet.
            got = []
            end = time.time() + 60
            while time.time() < end and len({struct.unpack(">I", d[4:8])[0] for _, d in got[1:]}) < 12:
                got += receive([rtp], 0.5)
            packets = [data for _, data in got][1:]
            control.close()
            rtp.close()
            rtcp.close()
            frames = {}
            for p in packets:
                frames.setdefault(struct.unpack(">I", p[4:8])[0], []).append(p)
            del frames[max(frames)]  # the last one may have been cut by the end of receiving
            indexes = sorted(struct.unpack(">I", f[0][17:21])[0] for f in frames.values())
            self.assertGreater(len(indexes), 8)
            self.assertEqual([i for i in indexes if i % 4 == 2], [])  # no oversized frame went out
            self.assertTrue(all(len(f) == 3 for f in frames.values()))
            # Every other frame after the first key picture did.
            expected = [i for i in range(indexes[0], indexes[-1] + 1) if i % 4 != 2]
            self.assertEqual(indexes, expected)
        finally:
            self.assertEqual(host.stop(), 0)
            camera.stop()


class RispenPlayers(unittest.TestCase):
    """Outside players against sim_camera through the server."""

    @classmethod
    def setUpClass(cls):
        cls.camera, cls.camera_port = rt.start_camera(BUILD)
        cls.host, cls.http, cls.port = rt.start_host(BUILD, ["127.0.0.1:%d" % cls.camera_port])
        cls.url = "rtsp://127.0.0.1:%d/127.0.0.1:%d/vdata.v" % (cls.port, cls.camera_port)

    @classmethod
    def tearDownClass(cls):
        assert cls.host.stop() == 0
        cls.camera.stop()

    def camera_md5(self):
        direct = rt.socket.create_connection(("127.0.0.1", self.camera_port), 10)
        direct.sendall(b"GET /vdata.v HTTP/1.1\r\n\r\n")
        reader = rt.UnitReader(direct)
        reader.head()
        es = rt.video_elementary_stream(reader, 115)  # a whole loop (100 pictures)
        direct.close()
        md5s, errors = rt.framemd5(es, "m4v")
        self.assertEqual(errors, "")
        return set(md5s)

    def test_ffprobe_sees_mpeg4_at_the_cameras_size(self):
        run = subprocess.run(["ffprobe", "-v", "error", "-rtsp_transport", "udp", "-show_entries",
                              "stream=codec_name,width,height", "-of", "csv=p=0", self.url],
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(run.stdout.strip(), "mpeg4,720,576", run.stderr)

    def test_ffmpeg_decodes_the_cameras_pictures(self):
        md5s, errors = rt.framemd5(["-rtsp_transport", "udp", "-i", self.url, "-t", "3"])
        self.assertEqual(errors, "")
        self.assertGreater(len(md5s), 30)
        camera = self.camera_md5()
        self.assertEqual([m for m in md5s if m not in camera], [])

    def test_gstreamer_writes_a_stream_ffmpeg_decodes(self):
        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "out.m4v")
            gst = subprocess.Popen(["gst-launch-1.0", "-e", "rtspsrc", "location=" + self.url, "protocols=udp",
                                    "!", "rtpmp4vdepay", "!", "filesink", "location=" + out],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            # The end-of-stream that SIGINT sends only reaches the file once
            # the session is set up and its pad linked: interrupt after the
            # pictures flow, however slowly the pipeline starts.
            try:
                deadline = time.monotonic() + 60
                while time.monotonic() < deadline and gst.poll() is None and \
                        (not os.path.exists(out) or os.path.getsize(out) <= 10000):
                    time.sleep(0.2)
                gst.send_signal(rt.signal.SIGINT)
                gst.wait(60)
            finally:
                if gst.poll() is None:
                    gst.kill()
                    gst.wait()
            self.assertGreater(os.path.getsize(out), 10000)
            run = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-f", "m4v", "-i", out, "-f", "null", "-"],
                                 capture_output=True, text=True, timeout=60)
            self.assertEqual(run.stderr, "")


if __name__ == "__main__":
    BUILD = sys.argv.pop(1)
    unittest.main(verbosity=2)
