"""`ostrel sim` with its web page, for the tests that drive the tool, Python and the page."""

import subprocess
import time

WAIT_SECONDS = 20


class ServedBrick:
    """`ostrel sim` with its web page, on ports the system chooses, stopped on exit."""

    def __init__(self, ostrel, world, options=()):
        command = [ostrel, "sim", "--port", "0", "--web", "0", *options]
        for line in world:
            command += ["--set", line]
        # The console stays open (and unread) so that the brick serves until we stop it.
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        self.link = self.url = None
        deadline = time.monotonic() + WAIT_SECONDS
        while (self.link is None or self.url is None) and time.monotonic() < deadline:
            line = self.process.stdout.readline()
            if not line:
                break
            if line.startswith("listening on "):
                self.link = line.split()[-1]
            elif line.startswith("web view on "):
                self.url = line.split()[-1]
        if self.link is None or self.url is None:
            self.stop()
            raise AssertionError("ostrel sim did not start: " + self.process.stderr.read())

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
