"""Starting and stopping the studio for the tests: on a free port, in a temporary folder of its own
(TMPDIR), its address read from the one line it prints. Every wait has a condition and a generous
limit."""

import os
import selectors
import signal
import subprocess
import time

START_LIMIT_SECONDS = 60


class Studio:
    """`zelmar2 --studio INPUT --no-browser` with TMPDIR set to `temporary_folder`."""

    def __init__(self, zelmar2, input_path, temporary_folder, extra=()):
        environment = dict(os.environ, TMPDIR=temporary_folder)
        self.process = subprocess.Popen(
            [zelmar2, "--studio", input_path, "--no-browser", *extra],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment)
        self.address = self._first_line()
        # http://127.0.0.1:PORT/?token=TOKEN
        self.port = int(self.address.split(":")[2].split("/")[0])
        self.token = self.address.rsplit("=", 1)[1]

    def _first_line(self):
        selector = selectors.DefaultSelector()
        selector.register(self.process.stdout, selectors.EVENT_READ)
        line = b""
        deadline = time.monotonic() + START_LIMIT_SECONDS
        while not line.endswith(b"\n"):
            if not selector.select(timeout=max(0.0, deadline - time.monotonic())):
                self.stop()
                raise RuntimeError("the studio printed no address in time")
            piece = os.read(self.process.stdout.fileno(), 1)
            if not piece:
                self.process.wait()
                raise RuntimeError("the studio ended: " + self.process.stderr.read().decode())
            line += piece
        selector.close()
        return line.decode().strip()

    def stop(self, signal_number=signal.SIGTERM):
        """Ends the studio with `signal_number`; returns its exit status (minus the signal)."""
        if self.process.poll() is None:
            self.process.send_signal(signal_number)
        try:
            return self.process.wait(timeout=START_LIMIT_SECONDS)
        finally:
            self.process.stdout.close()
            self.process.stderr.close()


def wait_for(condition, limit_seconds=60, step_seconds=0.05):
    """Calls `condition` until it returns something true, which is returned; fails after the
    limit."""
    deadline = time.monotonic() + limit_seconds
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError("waited %d s in vain" % limit_seconds)
        time.sleep(step_seconds)
