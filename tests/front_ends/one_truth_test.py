#!/usr/bin/env python3
"""Every front-end tells the same truth: on one served virtual brick with one world, each sensor
kind and every field of a motor's state is read through the library, `ostrel sensor`, `ostrel
watch` (one, two and many items, as text's --json and as --csv), `ostrel record`, `ostrel ports`,
`ostrel motor PORT state`, the Python package (its readings, state, snapshot() and record())
and the web view's event stream, and every one
must give the numbers the library gives.

    one_truth_test.py OSTREL READ_WITH_LIBRARY
"""

import concurrent.futures
import json
import os
import subprocess
import sys
import urllib.request
from pathlib import Path

import ostrel

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from served_sim import ServedBrick  # noqa: E402

WAIT_SECONDS = 30

# Rounds of four sensors (one a port) with the world lines that make their readings tell apart
# from an empty port's.
ROUNDS = [
    [("touch", ["press 1"]), ("light", ["light 2 42"]), ("sound", ["sound 3 63"]),
     ("ultrasonic", ["distance 4 42"])],
    [("light-ambient", ["light 1 50 30"]), ("sound-dba", ["sound 2 40"]),
     ("color", ["color 3 green"]), ("compass", ["heading 4 135"])],
    [("accel", ["acceleration 1 0.5 -1 1"]), ("irseeker", ["infrared 2 3 100"]),
     ("color-hitechnic", ["rgb 3 10 20 30"]), ("angle", ["angle 4 91", "rpm 4 12"])],
    [("gyro", ["rate 1 30"]), ("eopd", ["proximity 2 40"]),
     ("barometer", ["pressure 3 1013.25", "temperature 3 21.5"]),
     ("temperature", ["temperature 4 22.5"])],
    [("distance", ["distance 1 250"]), ("lineleader", ["line 2 3"]),
     ("imu", ["rate 3 10 -20 30", "accel 3 0.5 -1 2"]), ("color-red", ["color 4 red"])],
    [("irseeker-dc", ["infrared 1 7 80"]), ("eopd-long", ["proximity 2 20"]),
     ("color-green", ["color 3 green"]), ("color-blue", ["color 4 blue"])],
]
# The motors are left held where a limited move ended: A on its own, B and C as a pair with a
# turn, so that power, mode, regulation, turn ratio, run state and the counters all say something.
MOTOR_MOVES = [["motor", "A", "forward", "50", "--degrees", "90", "--wait", "--brake"],
               ["drive", "forward", "40", "--turn", "20", "--degrees", "180", "--wait", "--brake"]]
MOTORS = ["A", "B", "C"]
# The library's order of a motor's numbers, and the keys the tool and Python name them by.
MOTOR_FIELDS = ["power", "mode", "regulation_code", "turn_ratio", "run_state_code",
                "tacho_limit", "tacho_count", "block_tacho_count", "rotation_count"]
# The device the world plugs in for a kind that is one device read another way.
DEVICES = {"light-ambient": "light", "sound-dba": "sound", "color-red": "color",
           "color-green": "color", "color-blue": "color", "irseeker-dc": "irseeker",
           "eopd-long": "eopd"}
# The kinds whose reading is the port's scaled value, which the web view shows as it is.
ANALOG = {"touch", "light", "light-ambient", "sound", "sound-dba", "color", "color-red",
          "color-green", "color-blue"}


def run(command, link):
    result = subprocess.run(command, capture_output=True, text=True, timeout=WAIT_SECONDS,
                            env=dict(os.environ, OSTREL_LINK=link))
    assert result.returncode == 0, f"{' '.join(command)}: {result.stderr}"
    return result.stdout


def numbers_of(value):
    """The numbers of a reading, in order, whatever its shape: a number, a list, a dict."""
    if isinstance(value, bool):
        return [int(value)]
    if isinstance(value, (int, float)):
        return [value]
    if isinstance(value, dict):
        return [n for key, member in value.items() if key not in ("port", "type")
                for n in numbers_of(member)]
    if isinstance(value, (list, tuple)):
        return [n for member in value for n in numbers_of(member)]
    raise AssertionError(f"no numbers in {value!r}")


def csv_items(text, items):
    """The last row of a CSV, cut into each item's columns by the header's names."""
    lines = text.strip().splitlines()
    header, row = lines[0].split(","), [int(cell) for cell in lines[-1].split(",")]
    values = {}
    for item in items:
        prefix = f"motor{item}_" if item in MOTORS else f"port{item[0]}_"
        values[item] = [cell for name, cell in zip(header, row) if name.startswith(prefix)]
    return values


def item_arguments(items):
    return [word for item in items for word in (item if isinstance(item, tuple) else (item,))]


def key(item):
    return item if isinstance(item, str) else item[0]


def tool_readings(tool, link, items):
    """What the tool says of the items, by each way it has of saying it."""
    said = {}
    arguments = item_arguments(items)
    for item in items:
        if isinstance(item, tuple):
            reading = json.loads(run([tool, "sensor", *item, "--json"], link))
            said.setdefault("sensor", {})[key(item)] = numbers_of(reading)
        else:
            state = json.loads(run([tool, "motor", item, "state", "--json"], link))
            said.setdefault("motor state", {})[item] = [state[f] or 0 for f in MOTOR_FIELDS]
    ports = json.loads(run([tool, "ports", "--json"], link))
    said["ports"] = {m["motor"]: [m[f] or 0 for f in MOTOR_FIELDS] for m in ports["outputs"]}
    # One item alone, two together, all of them: three paths through watch.
    groups = [[item] for item in items] + [items[:2], items[2:4], items]
    for group in groups:
        words = item_arguments(group)
        line = run([tool, "watch", *words, "--count", "1", "--interval", "0", "--json"], link)
        readings = json.loads(line)["readings"]
        name = f"watch --json of {len(group)}"
        for item, reading in zip(group, readings):
            got = [reading["degrees"]] if "motor" in reading else numbers_of(reading)
            said.setdefault(name, {})[key(item)] = got
        csv = run([tool, "watch", *words, "--count", "1", "--interval", "0", "--csv"], link)
        said[f"watch --csv of {len(group)}"] = {
            key(item): value for item, value in
            zip(group, csv_items(csv, [key(i) for i in group]).values())}
    csv = run([tool, "record", *arguments, "--duration", "1", "--interval", "400"], link)
    said["record"] = {key(item): value for item, value in
                      zip(items, csv_items(csv, [key(i) for i in items]).values())}
    return said


def python_readings(link, items):
    said = {}
    with ostrel.connect(link) as brick:
        for item in items:
            if isinstance(item, str):
                state = brick.motor(item).state
                said.setdefault("Python state", {})[item] = [state[f] or 0 for f in MOTOR_FIELDS]
                continue
            sensor = brick.sensor(int(item[0]), item[1])
            if isinstance(sensor, ostrel.KindSensor):
                reading = sensor.values
            elif isinstance(sensor, ostrel.HiTechnicIrSeeker):
                reading = sensor.signal
            elif isinstance(sensor, ostrel.HiTechnicColor):
                reading = sensor.color
            else:
                reading = sensor.value
            said.setdefault("Python", {})[key(item)] = numbers_of(reading)
        rows = brick.record(0.2, [item if isinstance(item, str) else (int(item[0]), item[1])
                                  for item in items], interval=0.1)
        said["Python record"] = {
            key(item): [value for name, value in rows[-1].items() if name.startswith(
                f"motor{item}_" if item in MOTORS else f"port{item[0]}_")]
            for item in items}
        snapshot = brick.snapshot()
        said["Python snapshot()"] = {m: [o[f] or 0 for f in MOTOR_FIELDS]
                                     for m, o in zip(MOTORS, snapshot["outputs"])}
    return said


def web_readings(url, items):
    """The first state the web view's stream sends a newly opened page."""
    with urllib.request.urlopen(url + "api/events", timeout=WAIT_SECONDS) as stream:
        for raw in stream:
            line = raw.decode()
            if line.startswith("data: "):
                state = json.loads(line[len("data: "):])
                break
    said = {}
    for item in items:
        if isinstance(item, str):
            motor = state["motors"][MOTORS.index(item)]
            said[item] = [motor["power"], motor["run_state"], motor["tacho_count"],
                          motor["block_tacho_count"], motor["rotation_count"]]
        elif item[1] in ANALOG:
            said[key(item)] = [state["inputs"][int(item[0]) - 1]["scaled"]]
    return {"web view": said}


def library_readings(reader, link, items):
    lines = run([reader, *item_arguments(items)], link).strip().splitlines()
    said = {}
    for item, line in zip(items, lines):
        words = line.split()
        assert words[1] != "none", f"the library has no reading of {item}"
        said[key(item)] = [int(word) for word in words[1:]]
    return said


def expected_from(library, way, item):
    """What `way` of saying must give for the item, from the library's numbers."""
    numbers = library[item]
    if item in MOTORS:
        state = dict(zip(MOTOR_FIELDS, numbers))
        if way.startswith("watch") or "record" in way:
            return [state["rotation_count"]]
        if way == "web view":
            return [state[f] for f in ("power", "run_state_code", "tacho_count",
                                       "block_tacho_count", "rotation_count")]
    return numbers


def check_round(tool, reader, sensors):
    """The disagreements of every front-end with the library on one brick with these sensors."""
    world = [line for port, (kind, lines) in enumerate(sensors, 1)
             for line in [f"plug {port} {DEVICES.get(kind, kind)}"] + lines]
    items = [(str(port), kind) for port, (kind, _) in enumerate(sensors, 1)] + MOTORS
    failures = []
    brick = ServedBrick(tool, world)
    try:
        for move in MOTOR_MOVES:
            run([tool, *move], brick.link)
        library = library_readings(reader, brick.link, items)
        said = tool_readings(tool, brick.link, items)
        said.update(python_readings(brick.link, items))
        said.update(web_readings(brick.url, items))
        # The library once more: nothing drifted while the others read.
        again = library_readings(reader, brick.link, items)
        if again != library:
            failures.append(f"the brick changed while it was read: {library} then {again}")
    finally:
        brick.stop()
    names = {key(item): f"{item[0]} {item[1]}" if isinstance(item, tuple) else item
             for item in items}
    for way, readings in said.items():
        for item, got in readings.items():
            want = expected_from(library, way, item)
            if got != want:
                failures.append(f"{way} of {names[item]}: {got}, the library {want}")
    return failures


def main():
    tool, reader = sys.argv[1], sys.argv[2]
    # Each round has a brick of its own, so the rounds run side by side.
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        rounds = list(pool.map(lambda sensors: check_round(tool, reader, sensors), ROUNDS))
    failures = [failure for found in rounds for failure in found]
    for failure in failures:
        print(failure)
    print(f"{len(ROUNDS) * 4} sensor kinds and {len(MOTORS)} motors through every front-end: "
          f"{len(failures)} disagreements")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
