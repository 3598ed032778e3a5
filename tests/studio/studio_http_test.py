"""The studio's server as another program on the machine, or another site's page, would meet it:
the token and the Host header let through, the socket on 127.0.0.1 only, a damaged upload
answered with an error while the server goes on serving, an export equal to the command line it
shows, and nothing left behind after SIGTERM.

Usage: studio_http_test.py ZELMAR2 FIXTURE"""

import http.client
import json
import os
import random
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

from studio_support import Studio, wait_for

ZELMAR2 = FIXTURE = None


class StudioServer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="zelmar-studio-http-")
        cls.temporary = os.path.join(cls.work.name, "tmp")
        os.mkdir(cls.temporary)
        cls.studio = Studio(ZELMAR2, FIXTURE, cls.temporary)

    @classmethod
    def tearDownClass(cls):
        cls.studio.stop()
        cls.work.cleanup()

    def request(self, method, path, host=None, cookie=True, body=None, headers=None):
        """The answer's status, headers and body for one request."""
        connection = http.client.HTTPConnection("127.0.0.1", self.studio.port, timeout=120)
        sent = {"Host": host or "127.0.0.1:%d" % self.studio.port}
        if cookie:
            sent["Cookie"] = "zelmar2_studio_%d=%s" % (self.studio.port, self.studio.token)
        sent.update(headers or {})
        connection.request(method, path, body=body, headers=sent)
        response = connection.getresponse()
        answer = (response.status, dict(response.getheaders()), response.read())
        connection.close()
        return answer

    def test_requests_without_the_token_are_forbidden(self):
        token = "?token=" + self.studio.token
        cases = [
            ("GET", "/", False),
            ("GET", "/studio.js", False),
            ("GET", "/api/state", False),
            ("GET", "/api/render?mode=ZedeRU", False),
            ("POST", "/api/export?mode=ZedeRU", False),
            ("GET", "/api/state?token=" + "0" * 32, False),
            ("GET", "/api/state?token=" + self.studio.token[:-1], False),
        ]
        for method, path, cookie in cases:
            with self.subTest(method=method, path=path):
                self.assertEqual(self.request(method, path, cookie=cookie)[0], 403)
        # A wrong cookie is no token either.
        status = self.request("GET", "/api/state", cookie=False,
                              headers={"Cookie": "zelmar2_studio_%d=%s" % (self.studio.port,
                                                                          "1" * 32)})[0]
        self.assertEqual(status, 403)
        # The token in the first address gives the cookie, and sends the browser on.
        status, headers, _ = self.request("GET", "/" + token, cookie=False)
        self.assertEqual(status, 303)
        self.assertEqual(headers["Location"], "/")
        cookie = headers["Set-Cookie"]
        self.assertIn("zelmar2_studio_%d=%s" % (self.studio.port, self.studio.token), cookie)
        self.assertIn("HttpOnly", cookie)
        self.assertIn("SameSite=Strict", cookie)
        self.assertEqual(self.request("GET", "/api/state")[0], 200)

    def test_only_its_own_host_names_are_served(self):
        port = self.studio.port
        for host, status in [("127.0.0.1:%d" % port, 200), ("localhost:%d" % port, 200),
                             ("LOCALHOST:%d" % port, 200), ("evil.example:%d" % port, 403),
                             ("evil.example", 403), ("127.0.0.1", 403),
                             ("127.0.0.1:%d" % (port + 1), 403),
                             ("localhost.evil.example:%d" % port, 403),
                             ("127.0.0.1:%d.evil.example" % port, 403)]:
            with self.subTest(host=host):
                self.assertEqual(self.request("GET", "/api/state", host=host)[0], status)
        # Another site's page, even with the cookie, by its Origin.
        self.assertEqual(self.request("GET", "/api/state",
                                      headers={"Origin": "http://evil.example"})[0], 403)

    def test_it_listens_on_127_0_0_1_only(self):
        listening = []
        for table in ("/proc/net/tcp", "/proc/net/tcp6"):
            if not os.path.exists(table):
                continue
            with open(table) as lines:
                next(lines)
                for line in lines:
                    local, state = line.split()[1], line.split()[3]
                    address, port = local.split(":")
                    if state == "0A" and int(port, 16) == self.studio.port:
                        listening.append((table, address))
        self.assertEqual(listening, [("/proc/net/tcp", "0100007F")])

    def test_no_request_names_a_file_of_the_machine(self):
        for path in ["/../../../../etc/passwd", "/etc/passwd", "/studio-page/index.html",
                     "/%2e%2e/%2e%2e/etc/passwd", "/api/sound?which=../../etc/passwd&render=1"]:
            with self.subTest(path=path):
                status, _, body = self.request("GET", path)
                self.assertIn(status, (400, 404, 410))
                self.assertNotIn(b"root:", body)
        # An upload's name is a name, not a path: it lands in the studio's own folder.
        status, _, body = self.request("POST", "/api/open?name=" +
                                       urllib.parse.quote("../../escaped.raw"), body=b"\0" * 64)
        self.assertEqual(status, 200, body)
        self.assertFalse(os.path.exists(os.path.join(self.temporary, "..", "escaped.raw")))
        self.assertEqual(json.loads(body)["sound"]["name"], "escaped.raw")
        self.reopen_fixture()

    def reopen_fixture(self):
        with open(FIXTURE, "rb") as fixture:
            status, _, body = self.request("POST", "/api/open?name=" +
                                           urllib.parse.quote(os.path.basename(FIXTURE)),
                                           body=fixture.read())
        self.assertEqual(status, 200, body)

    def test_a_damaged_upload_is_an_error_and_the_server_goes_on(self):
        rng = random.Random(29)
        # A FLAC header that the program recognises (its stream information complete) before
        # random bytes; a WAV header that promises float samples and holds a few bytes.
        stream_info = struct.pack(">HH", 4096, 4096) + b"\0" * 6 + bytes(
            [0x0A, 0xC4, 0x42, 0xF0]) + b"\0" * 4 + b"\0" * 16
        flac = b"fLaC" + bytes([0x80, 0, 0, 34]) + stream_info + bytes(
            rng.randrange(256) for _ in range(50000))
        wav = (b"RIFF" + struct.pack("<I", 1000) + b"WAVEfmt " + struct.pack(
            "<IHHIIHH", 16, 3, 2, 44100, 352800, 8, 32) + b"data" + struct.pack("<I", 900000)
               + b"\x01\x02")
        noise = bytes(rng.randrange(256) for _ in range(50000))
        for name, content in [("damaged.flac", flac), ("cut.wav", wav), ("empty.wav", b""),
                              ("noise.mp3", noise), ("noise.ogg", b"OggS" + noise)]:
            with self.subTest(name=name):
                status, _, body = self.request("POST", "/api/open?name=" + name, body=content)
                self.assertEqual(status, 422, body)
                self.assertIn(name, json.loads(body)["error"])
                status, _, body = self.request("GET", "/api/render?mode=ZedeRU")
                self.assertEqual(status, 200, body)
                self.assertIn(os.path.basename(FIXTURE), json.loads(body)["command_line"])
        # An upload over the limit is refused by its length before anything is read.
        status, _, _ = self.request("POST", "/api/open?name=big.wav", body=b"",
                                    headers={"Content-Length": str(2 ** 31)})
        self.assertEqual(status, 413)
        self.assertEqual(self.request("GET", "/api/state")[0], 200)

    def export_and_compare(self, settings, folder=None):
        """Exports with `settings` and compares the download with what the command line of the
        same settings writes, run in `folder` (if None, in one of its own holding a copy of the
        fixture, which an upload of it names); returns the command line."""
        status, _, body = self.request("GET", "/api/render?" + settings)
        self.assertEqual(status, 200, body)
        command = json.loads(body)["command_line"]
        status, _, body = self.request("POST", "/api/export?" + settings)
        self.assertEqual(status, 200, body)

        def finished():
            state = json.loads(self.request("GET", "/api/export")[2])
            return state if state["state"] != "running" else None
        progress = wait_for(finished, limit_seconds=120)
        self.assertEqual(progress["state"], "done", progress)
        status, headers, exported = self.request("GET", "/api/export/file")
        self.assertEqual(status, 200)
        words = shlex.split(command)
        self.assertIn('filename="%s"' % words[2], headers["Content-Disposition"])
        with tempfile.TemporaryDirectory() as scratch:
            if folder is None:
                folder = scratch
                shutil.copy(FIXTURE, scratch)
            run = subprocess.run([ZELMAR2] + words[1:], cwd=folder, capture_output=True)
            self.assertEqual(run.returncode, 0, run.stderr)
            with open(os.path.join(folder, words[2]), "rb") as written:
                self.assertTrue(exported == written.read(), "the export differs from " + command)
        return command

    def test_a_decoded_upload_is_rendered_and_exported_as_its_command_line(self):
        try:
            import numpy
            import soundfile
        except ImportError:
            self.skipTest("numpy and soundfile are needed to write a FLAC")
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.addCleanup(self.reopen_fixture)
        path = os.path.join(folder.name, "tone 48k.flac")
        tone = numpy.sin(numpy.arange(3 * 48000) * 0.05) * 0.4
        soundfile.write(path, tone.astype(numpy.float32), 48000, subtype="PCM_24")
        with open(path, "rb") as flac:
            status, _, body = self.request("POST", "/api/open?name=" +
                                           urllib.parse.quote("tone 48k.flac"), body=flac.read())
        self.assertEqual(status, 200, body)
        self.assertEqual(json.loads(body)["sound"]["description"],
                         "FLAC, 48000 Hz, 1 channel, 24-bit")
        # The command line names the file as the user knows it: run where it lies.
        command = self.export_and_compare("mode=ZedeRU&loudness=podcast", folder.name)
        # The name is quoted for the shell; a decoded input needs no --every-frame.
        self.assertEqual(command, "zelmar2 'tone 48k.flac' 'tone 48k-processed.flac' ZedeRU "
                                  "--loudness podcast")
        self.export_and_compare("mode=simple&values=50,40,30&format=mp3", folder.name)

    def test_an_export_is_what_the_command_line_writes(self):
        settings = "mode=ZedeRU&values=120,200,200,35,60,10,10,100,40&loudness=-16&format=flac"
        status, _, body = self.request("GET", "/api/render?" + settings)
        self.assertEqual(status, 200, body)
        rendering = json.loads(body)
        command = rendering["command_line"]
        # A WAV input is processed in every frame, as the export is.
        self.assertRegex(command, r"^zelmar2 \S+ \S+-processed\.flac ZedeRU 120 200 200 35 60 10 "
                                  r"10 100 40 --loudness -16 --every-frame$")
        self.assertEqual(len(self.request("GET", "/api/sound?which=b&render=%d" %
                                          rendering["render"])[2]),
                         round(rendering["excerpt_seconds"] * 44100) * 2 * 4)  # float32 stereo
        self.assertEqual(self.export_and_compare(settings), command)


def programs_with_held_codec(folder, gate):
    """A copy of zelmar2 and its studio in `folder` (each finds its companions and the page
    beside itself), beside a zelmar2-codec that waits until `gate` opens and then runs the real
    one; returns the copy's path."""
    built = os.path.dirname(ZELMAR2)
    for name in ("zelmar2", "zelmar2-studio"):
        shutil.copy(os.path.join(built, name), folder)
    for name in ("zelmar2-report", "studio-page"):
        os.symlink(os.path.join(built, name), os.path.join(folder, name))
    codec = os.path.join(folder, "zelmar2-codec")
    with open(codec, "w") as script:
        script.write("#!/bin/sh\n{ read -r _ < %s; } 2>/dev/null\nexec %s \"$@\"\n"
                     % (shlex.quote(gate), shlex.quote(os.path.join(built, "zelmar2-codec"))))
    os.chmod(codec, 0o700)
    return os.path.join(folder, "zelmar2")


class StudioEnds(unittest.TestCase):
    def test_a_signal_leaves_no_temporary_file(self):
        for signal_number in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=signal_number), tempfile.TemporaryDirectory() as temporary:
                studio = Studio(ZELMAR2, FIXTURE, temporary)
                connection = http.client.HTTPConnection("127.0.0.1", studio.port, timeout=120)
                with open(FIXTURE, "rb") as fixture:
                    connection.request("POST", "/api/open?name=upload.wav", body=fixture.read(),
                                       headers={"Host": "127.0.0.1:%d" % studio.port,
                                                "Cookie": "zelmar2_studio_%d=%s" % (
                                                    studio.port, studio.token)})
                self.assertEqual(connection.getresponse().status, 200)
                connection.close()
                self.assertNotEqual(os.listdir(temporary), [])
                self.assertEqual(studio.stop(signal_number), -signal_number)
                self.assertEqual(os.listdir(temporary), [])

    def test_a_signal_during_an_export_leaves_no_temporary_file(self):
        """An export held at its start: the studio, copied beside a codec helper that waits at a
        gate the test opens only after the signal, is exporting to FLAC whatever the machine's
        speed when the signal comes; it still ends by it with nothing left behind."""
        for signal_number in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=signal_number), tempfile.TemporaryDirectory() as work:
                temporary = os.path.join(work, "tmp")
                os.mkdir(temporary)
                gate = os.path.join(work, "gate")
                os.mkfifo(gate)
                writer = os.open(gate, os.O_RDWR)  # not inherited: closing it opens the gate
                try:
                    studio = Studio(programs_with_held_codec(work, gate), FIXTURE, temporary)

                    def request(method, path):
                        connection = http.client.HTTPConnection("127.0.0.1", studio.port,
                                                                timeout=120)
                        connection.request(method, path, headers={
                            "Host": "127.0.0.1:%d" % studio.port,
                            "Cookie": "zelmar2_studio_%d=%s" % (studio.port, studio.token)})
                        response = connection.getresponse()
                        answer = (response.status, response.read())
                        connection.close()
                        return answer
                    status, body = request("POST", "/api/export?mode=ZedeRU&format=flac")
                    self.assertEqual(status, 200, body)
                    self.assertEqual(json.loads(request("GET", "/api/export")[1])["state"],
                                     "running")
                    self.assertEqual(studio.stop(signal_number), -signal_number)
                finally:
                    os.unlink(gate)
                    os.close(writer)
                self.assertEqual(os.listdir(temporary), [])

    def test_command_line_refusals(self):
        for arguments in (["--port"], ["--port", "70000"], ["--port", "x"], ["--frobnicate"],
                          ["a.wav", "b.wav"], ["-"]):
            with self.subTest(arguments=arguments):
                run = subprocess.run([ZELMAR2, "--studio", "--no-browser"] + arguments,
                                     capture_output=True, timeout=60)
                self.assertEqual(run.returncode, 253)
                self.assertIn(b"Usage: zelmar2 --studio", run.stderr)
                self.assertEqual(run.stdout, b"")
        run = subprocess.run([ZELMAR2, "--studio", "--help"], capture_output=True, timeout=60)
        self.assertEqual(run.returncode, 0)
        self.assertTrue(run.stdout.startswith(b"Usage: zelmar2 --studio"))
        run = subprocess.run([ZELMAR2, "--studio", "/nonexistent/in.wav", "--no-browser"],
                             capture_output=True, timeout=60)
        self.assertEqual(run.returncode, 255)
        self.assertIn(b"/nonexistent/in.wav", run.stderr)


if __name__ == "__main__":
    ZELMAR2, FIXTURE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    del sys.argv[1:3]
    unittest.main()
