"""Where moves end, against their target, side by side in one run on one served virtual brick.

    PYTHONPATH=build/python /usr/bin/python3 bench/end_positions.py build [NXT_PYTHON_DIR]

Each move runs on a fresh `ostrel sim`, paced as a brick over USB (1 ms a telegram) and then
as one over Bluetooth (30 ms each way; fresh, so that no earlier move's tacho target counts), served over TCP to ostrel
and over its pseudo-terminal to nxt-python (a peer client in Python, used here only to compare;
give the folder that holds its `nxt` package, or leave it out to skip it). Motor A turns 360
degrees at each power, four ways with ostrel (the firmware's plain tacho limit, coasting or
held with a brake once done; the precise Motor.rotate(), coasting or braked) and two with
nxt-python's Motor.turn() (brake or not); the end is the count once the motor has been at rest
for a second. Then the pilot's travel(500) and rotate(90) at two speeds, ended by the wheels'
counts (B and C, 56 mm wheels, 114 mm apart).
"""

import contextlib
import importlib
import math
import os
import re
import subprocess
import sys
import time

import ostrel

POWERS = (25, 50, 75, 100)
DEGREES = 360
REST = 1.0  # seconds a motor stands before its end is read


PACE = ["usb"]


@contextlib.contextmanager
def served(build):
    server = subprocess.Popen(
        [os.path.join(build, "tools", "ostrel"), "sim", "--port", "0", "--pty", "--pace",
         PACE[0]], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
    try:
        text = server.stdout.readline() + server.stdout.readline()
        port = re.search(r"127\.0\.0\.1:(\d+)", text).group(1)
        path = re.search(r"serial device (\S+)", text).group(1)
        yield f"tcp://127.0.0.1:{port}" + ("?bt" if PACE[0] == "bluetooth" else ""), path
    finally:
        server.terminate()
        server.wait()


def ended(link):
    time.sleep(REST)
    with ostrel.connect(link) as brick:
        return brick.motor("A").rotation_count


def ostrel_move(build, move):
    with served(build) as (link, _):
        with ostrel.connect(link) as brick:
            move(brick.motor("A"))
        return ended(link)


def ostrel_moves(build, power):
    return {name: ostrel_move(build, move) for name, move in (
        ("plain, coast", lambda motor: motor.forward(power, degrees=DEGREES, wait=True,
                                                     plain=True)),
        ("plain, brake", lambda motor: motor.forward(power, degrees=DEGREES, brake=True,
                                                     plain=True)),
        ("rotate, coast", lambda motor: motor.rotate(DEGREES, power)),
        ("rotate, brake", lambda motor: motor.rotate(DEGREES, power, brake=True)))}


def nxt_python_moves(nxt, build, power):
    results = {}
    for brake in (True, False):
        with served(build) as (link, path):
            sock = nxt.backend.devfile.DevFileSock(path)
            brick_of_nxt = sock.connect()
            try:
                nxt.motor.Motor(brick_of_nxt, nxt.motor.Port.A).turn(power, DEGREES,
                                                                     brake=brake)
            finally:
                sock.close()
            results["nxt-python turn, " + ("brake" if brake else "coast")] = ended(link)
    return results


def pilot_moves(build):
    rows = []
    with served(build) as (link, _), ostrel.connect(link) as brick:
        pilot = brick.pilot(left="B", right="C", wheel_mm=56, track_mm=114)
        for speed in (200, 400):
            pilot.speed = speed
            pilot.turn_speed = speed / 57 * 180 / math.pi
            pilot.set_pose()
            pose = pilot.travel(500)
            time.sleep(REST)
            pose = pilot.pose
            rows.append(f"travel(500) at {speed} mm/s: x {pose['x']:.1f} mm, "
                        f"y {pose['y']:.1f} mm, heading {pose['heading']:.1f} degrees")
            pilot.set_pose()
            pilot.rotate(90)
            time.sleep(REST)
            pose = pilot.pose
            rows.append(f"rotate(90) at {pilot.turn_speed:.0f} degrees/s: heading "
                        f"{pose['heading']:.1f} degrees, x {pose['x']:.1f} mm, y {pose['y']:.1f} mm")
    return rows


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    nxt = None
    if len(sys.argv) > 2:
        sys.path.insert(0, sys.argv[2])
        nxt = importlib.import_module("nxt")
        importlib.import_module("nxt.backend.devfile")
        importlib.import_module("nxt.motor")
    for pace in ("usb", "bluetooth"):
        PACE[0] = pace
        print(f"\npaced as {pace}: degrees past 360 (negative: short of it)\n")
        columns = None
        for power in POWERS:
            row = ostrel_moves(build, power)
            if nxt is not None:
                row.update(nxt_python_moves(nxt, build, power))
            if columns is None:
                columns = list(row)
                print("| power | " + " | ".join(columns) + " |")
                print("|---" * (len(columns) + 1) + "|")
            print(f"| {power} | " + " | ".join(f"{row[c] - DEGREES:+d}" for c in columns) +
                  " |", flush=True)
        print()
        for line in pilot_moves(build):
            print(line, flush=True)


if __name__ == "__main__":
    main()
