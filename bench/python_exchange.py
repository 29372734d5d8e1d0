"""What the Python package adds per exchange, side by side in one run.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_exchange.py build

1. A battery reading from an in-process virtual brick on a manual clock (no exchange waits):
   through `ostrel` in Python, and through the C++ library alone (bench_in_process).
2. The same reading from one served virtual brick (`ostrel sim --pty --pace none`) over its
   pseudo-terminal: through `ostrel` in Python, and through a minimal pure-Python client that
   frames the telegrams itself, interleaved round by round.
"""

import json
import os
import re
import struct
import subprocess
import sys
import termios
import time
import tty

import ostrel

ROUNDS = 5
CALLS = 20000
PTY_CALLS = 3000


def per_call(function, calls):
    started = time.perf_counter()
    for _ in range(calls):
        function()
    return (time.perf_counter() - started) / calls * 1e6


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


def in_process(build):
    world = ostrel.VirtualBrick()
    brick = ostrel.connect(world)
    python = median([per_call(lambda: brick.battery_mv, CALLS) for _ in range(ROUNDS)])
    output = subprocess.run(
        [os.path.join(build, "bench", "bench_in_process"), "--benchmark_format=json",
         "--benchmark_repetitions=%d" % ROUNDS, "--benchmark_report_aggregates_only=true"],
        check=True, capture_output=True, text=True).stdout
    cpp = next(b["real_time"] for b in json.loads(output)["benchmarks"]
               if b["name"].endswith("_median")) / 1000.0
    print("in process, manual clock: Python %.2f us, C++ %.2f us, the package adds %.2f us"
          % (python, cpp, python - cpp))


class RawClient:
    """Frames a GETBATTERYLEVEL by hand over the pseudo-terminal, as a pure-Python client does."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)
        termios.tcflush(self.fd, termios.TCIOFLUSH)

    def battery(self):
        os.write(self.fd, b"\x02\x00\x00\x0b")
        data = b""
        while len(data) < 2 or len(data) < 2 + struct.unpack("<H", data[:2])[0]:
            data += os.read(self.fd, 64)
        return struct.unpack("<H", data[5:7])[0]


def served(build):
    server = subprocess.Popen(
        [os.path.join(build, "tools", "ostrel"), "sim", "--port", "0", "--pty", "--pace", "none"],
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
    try:
        lines = [server.stdout.readline(), server.stdout.readline()]
        path = re.search(r"serial device (\S+)", "".join(lines)).group(1)
        python, raw = [], []
        for _ in range(ROUNDS):
            with ostrel.connect("serial://" + path) as brick:
                python.append(per_call(lambda: brick.battery_mv, PTY_CALLS))
            client = RawClient(path)
            raw.append(per_call(client.battery, PTY_CALLS))
            os.close(client.fd)
        print("served, pseudo-terminal: ostrel in Python %.1f us, pure-Python client %.1f us"
              % (median(python), median(raw)))
    finally:
        server.terminate()
        server.wait()


if __name__ == "__main__":
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    in_process(build)
    served(build)
