"""The HTTP relay through relay_host against sim_camera, checked by outside
peers only: curl, a python client and ffmpeg."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import relaytools as rt  # noqa: E402

BUILD = None
OK_HEAD = (b"HTTP/1.1 200 OK\r\nServer: Zarvinoth\r\nPragma: no-cache\r\nContent-type: application/x-oleobject\r\n"
           b"Connection: close\r\n\r\n")


class AvelornPeers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.camera, cls.camera_port = rt.start_camera(BUILD, "--user", "viewer", "--password", "s3cret")
        cls.host, cls.http, cls.rtsp = rt.start_host(BUILD, ["127.0.0.1:%d" % cls.camera_port])
        cls.path = "/viewer:s3cret@127.0.0.1:%d/vdata.v" % cls.camera_port

    @classmethod
    def tearDownClass(cls):
        code = cls.host.stop()
        cls.camera.stop()
        out = "\n".join(cls.host.output())
        assert code == 0, "relay_host exit %d" % code
        assert "s3cret" not in out, "the host printed a password"
        assert "viewer:" not in out, "the host printed an account"

    def test_curl_gets_the_head_and_the_vol_first(self):
        with tempfile.TemporaryDirectory() as folder:
            head, body = os.path.join(folder, "head"), os.path.join(folder, "body")
            subprocess.run(["curl", "-s", "--max-time", "2", "-D", head, "-o", body,
                            "http://127.0.0.1:%d%s" % (self.http, self.path)], timeout=30)
            with open(head, "rb") as f:
                self.assertEqual(f.read(), OK_HEAD)
            with open(body, "rb") as f:
                data = f.read()
        self.assertGreater(len(data), 1000)
        kind, length = rt.struct.unpack("<II", data[:8])[0], rt.struct.unpack("<I", data[4:8])[0] >> 8
        self.assertEqual(kind, rt.MAGIC)
        self.assertLessEqual(length, 128)
        self.assertEqual(data[16:24], bytes([0, 0, 1, 0, 0, 0, 1, 0x20]))  # the VOL

    def test_units_decode_to_the_cameras_own_pictures(self):
        relayed = rt.UnitReader(rt.http_get(self.http, self.path))
        self.assertEqual(relayed.head(), OK_HEAD)
        relayed_es = rt.video_elementary_stream(relayed, 60)
        relayed.sock.close()
        direct = rt.socket.create_connection(("127.0.0.1", self.camera_port), 10)
        direct.sendall(b"GET /vdata.v HTTP/1.1\r\nAuthorization: Basic dmlld2VyOnMzY3JldA==\r\n\r\n")
        reader = rt.UnitReader(direct)
        reader.head()
        camera_es = rt.video_elementary_stream(reader, 115)  # a whole loop of the camera (100 pictures)
        direct.close()
        relayed_md5, errors = rt.framemd5(relayed_es, "m4v")
        self.assertEqual(errors, "")
        camera_md5, errors = rt.framemd5(camera_es, "m4v")
        self.assertEqual(errors, "")
        self.assertGreater(len(relayed_md5), 40)
        missing = [m for m in relayed_md5 if m not in set(camera_md5)]
        self.assertEqual(missing, [])

    def test_the_host_reports_viewers_and_devices_without_the_account(self):
        sock = rt.http_get(self.http, self.path)
        rt.UnitReader(sock).head()
        sock.close()
        self.host.wait_line(r"^avelorn 3 device-started /127\.0\.0\.1:%d/vdata\.v$" % self.camera_port)
        self.host.wait_line(r"^avelorn 2 client-disconnected 127\.0\.0\.1:\d+ dropped \d+$")


class AvelornFramedJpeg(unittest.TestCase):
    """The framed stream with JPEG pictures, relayed unchanged."""

    def test_jpeg_pictures_decode_to_the_cameras_own(self):
        camera, camera_port = rt.start_camera(BUILD, "--framed-jpeg")
        host, http, _ = rt.start_host(BUILD, ["127.0.0.1:%d" % camera_port])
        try:
            path = "/127.0.0.1:%d/vdata.v" % camera_port
            relayed = rt.UnitReader(rt.http_get(http, path))
            self.assertEqual(relayed.head(), OK_HEAD)
            relayed_es = rt.video_elementary_stream(relayed, 60)
            relayed.sock.close()
            direct = rt.UnitReader(rt.http_get(camera_port, "/vdata.v"))
            direct.head()
            camera_es = rt.video_elementary_stream(direct, 115)  # a whole loop (100 pictures)
            direct.sock.close()
            relayed_md5, errors = rt.framemd5(relayed_es, "mjpeg")
            self.assertEqual(errors, "")
            camera_md5, errors = rt.framemd5(camera_es, "mjpeg")
            self.assertEqual(errors, "")
            self.assertGreater(len(relayed_md5), 20)
            self.assertEqual([m for m in relayed_md5 if m not in set(camera_md5)], [])
        finally:
            self.assertEqual(host.stop(), 0)
            camera.stop()


if __name__ == "__main__":
    BUILD = sys.argv.pop(1)
    unittest.main(verbosity=2)
