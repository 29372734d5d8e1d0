import math
import os
import pathlib
import re
import shutil
import signal
import socket
import struct
import threading
import time

import pytest

import ostrel


def test_the_readme_example_runs_on_the_virtual_brick():
    with ostrel.connect("sim://") as brick:
        brick.play_tone(440, 200)
        assert brick.battery_mv > 0
        assert brick.name
        a = brick.motor("A")
        a.forward(75, degrees=360, wait=True)
        assert abs(a.rotation_count - 360) <= 2
        sonar = brick.sensor(4, "ultrasonic")
        assert sonar.value is None  # a fresh sim:// brick has nothing plugged in: no echo
    assert not brick.connected


def test_the_python_guides_examples_pass_as_written():
    guide = (pathlib.Path(__file__).resolve().parents[2] / "docs" / "python.md").read_text()
    examples = re.findall(r"```python\n(.*?)```", guide, re.S)
    assert len(examples) >= 2
    names = {}  # one session: later examples use what earlier ones imported
    for example in examples:
        exec(compile(example, "docs/python.md", "exec"), names)


def test_a_sensor_declared_a_moment_ago_reads_what_it_sees():
    for kind, scene, value in (("touch", "press 1", 1), ("sound", "sound 1 30", 30)):
        world = ostrel.VirtualBrick()
        world.world(f"plug 1 {kind}")
        world.world(scene)
        with ostrel.connect(world) as brick:
            assert brick.sensor(1, kind).value == value  # not what the port held before
    with ostrel.connect("sim://") as brick:
        assert brick.sensor(1, "touch").value == 0  # nothing plugged in: an open switch
    with ostrel.connect(ostrel.VirtualBrick()) as brick:
        assert brick.sensor(2, "color").value is None  # no color sensor: never valid


def test_a_recording_is_stamped_with_the_bricks_own_clock():
    world = ostrel.VirtualBrick()
    world.world("plug 3 light")
    world.world("light 3 42 0")
    with ostrel.connect(world) as brick:
        light = brick.sensor(3, "light")
        world.advance(500)  # the sensor powers up
        rows = brick.record(0.5, [light, "A"], interval=0.1)
        with pytest.raises(ValueError):
            brick.record(0, ["A"])
    assert len(rows) == 5
    # On a manual clock only the exchanges move the brick's time: three a row.
    assert rows == [{"ms": 3 * index, "port3_light": 42, "motorA_degrees": 0}
                    for index in range(5)]


def test_a_recording_has_a_column_per_number_named_as_the_tool_names_them():
    world = ostrel.VirtualBrick()
    for line in ("plug 1 accel", "acceleration 1 0 0.5 1", "plug 2 irseeker", "infrared 2 5 180",
                 "plug 3 angle", "angle 3 91", "plug 4 touch", "press 4"):
        world.world(line)
    with ostrel.connect(world) as brick:
        rows = brick.record(0.2, [(1, "accel"), (2, "irseeker"), (3, "angle"), (4, "touch")],
                            interval=0.1)
    assert list(rows[0]) == [
        "ms", "port1_accel_x", "port1_accel_y", "port1_accel_z", "port2_irseeker_direction",
        "port2_irseeker_strength1", "port2_irseeker_strength2", "port2_irseeker_strength3",
        "port2_irseeker_strength4", "port2_irseeker_strength5", "port3_angle_angle",
        "port3_angle_total", "port3_angle_rpm", "port4_touch"]
    assert rows[-1]["port1_accel_y"] == 100 and rows[-1]["port2_irseeker_direction"] == 5
    assert rows[-1]["port3_angle_angle"] == 91 and rows[-1]["port4_touch"] == 1


def test_a_manual_clock_decides_what_the_robot_sees():
    world = ostrel.VirtualBrick()
    world.world("plug 4 ultrasonic")
    world.world("distance 4 42")
    world.world("plug 1 touch")
    with ostrel.connect(world) as brick:
        sonar = brick.sensor("S4", ostrel.SensorKind.ULTRASONIC)
        touch = brick.sensor(1, "touch")
        world.advance(500)  # the sensors power up
        assert sonar.value == 42
        assert touch.value == 0
        world.world("distance 4 15")
        world.world("press 1")
        world.advance(30)  # the sensor measures every 30 ms
        assert sonar.value == 15
        assert touch.value == 1

        start = world.now_ms
        brick.motor("b").forward(50, degrees=90, wait=True, plain=True)
        assert world.motor("B")["rotation_count"] >= 90
        assert world.now_ms > start  # the wait moved brick time, not the wall clock
        brick.play_tone(50, 5)
        assert world.last_tone[:2] == (220, 10)  # as the firmware clamps it


def test_bricks_on_two_threads_keep_their_own_state():
    worlds = [ostrel.VirtualBrick() for _ in range(2)]
    errors = []

    def drive(world, power):
        try:
            with ostrel.connect(world) as brick:
                brick.name = f"Robot{power}"
                for _ in range(50):
                    assert brick.battery_mv > 0
                brick.motor("C").forward(power, degrees=45 + power, wait=True)
                assert brick.name == f"Robot{power}"
        except Exception as error:  # reported to the main thread below
            errors.append(error)

    threads = [threading.Thread(target=drive, args=(w, p)) for w, p in zip(worlds, (10, 20))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert errors == []
    assert [w.name for w in worlds] == ["Robot10", "Robot20"]
    assert worlds[1].motor("C")["rotation_count"] >= 65


class _Peer:
    """A TCP stand-in for a brick that answers each request with `reply(request)` or not at all."""

    def __init__(self, reply):
        self._server = socket.socket()
        self._server.bind(("127.0.0.1", 0))
        self._server.listen(1)
        self.uri = "tcp://127.0.0.1:%d" % self._server.getsockname()[1]
        self._reply = reply
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        connection, _ = self._server.accept()
        with connection:
            connection.settimeout(5)
            try:
                while True:
                    header = connection.recv(2)
                    if len(header) < 2:
                        return
                    telegram = connection.recv(struct.unpack("<H", header)[0])
                    answer = self._reply(telegram)
                    if answer is not None:
                        connection.sendall(struct.pack("<H", len(answer)) + answer)
            except OSError:
                return

    def close(self):
        self._server.close()


@pytest.mark.parametrize(
    "reply, error, status",
    [
        (lambda telegram: None, ostrel.TimeoutError, 0),
        (lambda telegram: bytes([0x02, telegram[1], 0xC0, 0, 0]), ostrel.BrickStatusError, 0xC0),
    ],
    ids=["silent", "refusing"],
)
def test_failed_exchanges_raise_what_happened(reply, error, status):
    peer = _Peer(reply)
    try:
        with ostrel.connect(peer.uri, timeout=0.1) as brick:
            with pytest.raises(error) as raised:
                brick.battery_mv
            assert raised.value.brick_status == status
            assert raised.value.message
            assert isinstance(raised.value, ostrel.BrickError)
    finally:
        peer.close()


def test_no_brick_is_a_link_error():
    with socket.socket() as unused:
        unused.bind(("127.0.0.1", 0))
        port = unused.getsockname()[1]
    with pytest.raises(ostrel.LinkError) as raised:
        ostrel.connect("tcp://127.0.0.1:%d" % port)
    assert raised.value.code in ("not_found", "open_failed")
    with pytest.raises(ostrel.LinkError) as raised:
        ostrel.connect("carrier-pigeon://")
    assert raised.value.code == "bad_link_uri"


@pytest.mark.parametrize(
    "call, accepted",
    [
        (lambda b: b.motor("D"), "'A', 'B' or 'C'"),
        (lambda b: b.motor(3), "'A', 'B' or 'C'"),
        (lambda b: b.sensor(0, "touch"), "1, 2, 3 or 4"),
        (lambda b: b.sensor(5, "touch"), "1, 2, 3 or 4"),
        (lambda b: b.sensor(1, "thermometer"), "touch, light, light-ambient"),
        (lambda b: b.motor("A").forward(101), "from 0 to 100"),
        (lambda b: b.motor("A").forward(50, degrees=0), "from 1 to"),
        (lambda b: b.motor("A").forward(50, wait=True), "needs degrees"),
        (lambda b: b.play_tone(-1, 100), "from 0 to 65535"),
    ],
)
def test_bad_input_is_refused_before_anything_is_sent(call, accepted):
    world = ostrel.VirtualBrick()
    with ostrel.connect(world) as brick:
        with pytest.raises(ValueError, match=accepted):
            call(brick)
        assert world.last_tone is None
        assert world.motor("A")["power"] == 0


def test_world_lines_that_do_not_parse_are_refused():
    world = ostrel.VirtualBrick()
    with pytest.raises(ValueError):
        world.world("plug 9 touch")
    for bad in (-1, float("nan"), float("inf")):
        with pytest.raises(ValueError):
            world.advance(bad)
    assert world.now_ms == 0


def test_a_reply_that_is_no_reply_raises_reply_error_not_link_error():
    import socket
    import threading

    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)

    def answer_short():
        peer, _ = listener.accept()
        with peer:
            while peer.recv(64):
                # The battery level's reply without its status and value.
                peer.sendall(bytes([2, 0, 0x02, 0x0B]))

    server = threading.Thread(target=answer_short, daemon=True)
    server.start()
    with ostrel.connect(f"tcp://127.0.0.1:{listener.getsockname()[1]}") as brick:
        with pytest.raises(ostrel.ReplyError) as raised:
            brick.battery_mv
        assert not isinstance(raised.value, ostrel.LinkError)
        assert raised.value.code == "malformed_reply"
    listener.close()


def test_a_name_the_brick_cannot_keep_is_refused_not_cut():
    with ostrel.connect("sim://") as brick:
        for bad in ("", "x" * 16, "Rob\0ot", "\u00e9\u4e2d", 7):
            with pytest.raises(ValueError):
                brick.name = bad
        brick.name = "y" * 15
        assert brick.name == "y" * 15
        # Windows-1252 holds these, so the brick keeps them as given.
        brick.name = "Caf\u00e9 \u20ac"
        assert brick.name == "Caf\u00e9 \u20ac"


@pytest.mark.parametrize("seconds", [1e300, float("inf"), float("nan"), -1, 0, "5", True])
def test_a_time_out_of_range_is_a_value_error(seconds):
    with ostrel.connect("sim://") as brick:
        for call in (lambda: brick.set_timeout(seconds),
                     lambda: brick.motor("A").wait(timeout=seconds),
                     lambda: brick.record(seconds, ["A"])):
            with pytest.raises(ValueError):
                call()
        with pytest.raises(ValueError):
            brick.motor("A").wait(stall_window=1e300)


def test_a_brick_without_a_free_handle_says_so():
    # START PROGRAM answers "out of range" (0xC0) and FIND FIRST "no more handles" (0x81), as a
    # brick whose 16 handles are all open does.
    def reply(telegram):
        status = 0xC0 if telegram[:2] == bytes([0x00, 0x00]) else 0x81
        return bytes([0x02, telegram[1], status]) + bytes(30)

    peer = _Peer(reply)
    try:
        with ostrel.connect(peer.uri, timeout=1) as brick:
            with pytest.raises(ostrel.BrickStatusError) as raised:
                brick.start_program("Demo.rxe")
            assert raised.value.brick_status == 0x81
            assert "no free file handle to open Demo.rxe" in raised.value.message
            with pytest.raises(ostrel.BrickStatusError) as raised:
                brick.files.list()
            assert "no free file handle" in raised.value.message
    finally:
        peer.close()


def test_a_drive_goes_straight_then_turns_and_a_blocked_wheel_stalls():
    world = ostrel.VirtualBrick()
    with ostrel.connect(world) as brick:
        robot = brick.drive("B", "C")
        robot.forward(60, degrees=360, wait=True)
        b, c = world.motor("B")["rotation_count"], world.motor("C")["rotation_count"]
        assert b >= 360 and abs(b - c) <= 10  # in step
        assert not brick.motor("B").moving
        state = brick.motor("C").state
        assert (state["run_state"], state["run_state_code"]) == ("idle", 0)
        world.world("stall C")
        with pytest.raises(ostrel.StalledError):
            robot.forward(60, degrees=360, wait=True)
        robot.stop(brake=True)
        with pytest.raises(ValueError, match="from -100 to 100"):
            robot.forward(50, turn=101)
        with pytest.raises(ValueError):
            brick.drive("B", "B")


@pytest.mark.skipif(shutil.which("nbc") is None,
                    reason="nbc (Debian package nbc) is not installed: NXC cannot be compiled")
def test_an_nxc_program_runs_and_answers_through_its_mailboxes(tmp_path):
    examples = pathlib.Path(__file__).resolve().parents[2] / "examples" / "nxc"
    world = ostrel.VirtualBrick()
    with ostrel.connect(world) as brick:
        assert brick.run_program(str(examples / "mailbox_echo.nxc")) == "mailbox_echo.rxe"
        assert brick.current_program == "mailbox_echo.rxe"
        brick.send_message(0, "ping")
        world.advance(50)
        assert brick.read_message(10) == "ECHO ping"
        # Again: the running program is stopped and its file replaced.
        assert brick.run_program(str(examples / "mailbox_echo.nxc")) == "mailbox_echo.rxe"
        assert brick.current_program == "mailbox_echo.rxe"
        assert brick.program_state == ("running", "mailbox_echo.rxe")
        brick.stop_program()
        assert brick.program_state == ("stopped", "mailbox_echo.rxe")
        world.advance(1500)  # the brick has shown how it ended
        assert brick.program_state == ("idle", "mailbox_echo.rxe")
        # A program's numbers and logic values are bytes with zeros in them.
        numbers = tmp_path / "numbers.nxc"
        numbers.write_text("task main() { SendResponseNumber(1, 90); SendResponseNumber(2, -2);"
                           " SendResponseBool(3, true); while (true) Wait(100); }\n")
        brick.run_program(str(numbers))
        world.advance(20)
        assert brick.read_message_bytes(11, keep=True) == b"Z\0\0\0"
        assert brick.read_message(11, keep=True) == "Z"
        assert brick.read_message_number(11) == 90
        assert brick.read_message_number(12) == -2
        assert brick.read_message_number(13) == 1
        assert brick.read_message_number(13) is None
        brick.send_message(4, "hi")
        with pytest.raises(ValueError, match="has 2 bytes"):
            brick.read_message_number(4)
        broken = tmp_path / "broken.nxc"
        broken.write_text("task main() { undefined_call(); }\n")
        with pytest.raises(RuntimeError, match="nbc could not compile") as raised:
            brick.run_program(str(broken))
        # nbc's messages name the file as it was given, not the one compiled into.
        assert f'File "{broken}" ; line' in str(raised.value)
        assert "program.nxc" not in str(raised.value)
        with pytest.raises(ValueError, match="no program"):
            brick.run_program("notes.txt")


def test_programs_mailboxes_and_files_as_on_a_brick():
    world = ostrel.VirtualBrick()
    with ostrel.connect(world) as brick:
        assert brick.keep_alive() >= 0
        assert (brick.volume, brick.sleep_limit_ms, brick.bluetooth) == (4, 600000, True)
        brick.volume = 2
        brick.sleep_limit_ms = 0
        brick.bluetooth = False
        assert (brick.volume, brick.sleep_limit_ms, brick.bluetooth) == (2, 0, False)
        assert brick.keep_alive() == 0
        for setting, bad in (("volume", 5), ("sleep_limit_ms", 30000)):
            with pytest.raises(ValueError):
                setattr(brick, setting, bad)
        assert brick.versions["firmware"][0] == 1
        info = brick.device_info
        assert info["free_flash"] > 0
        assert info["bluetooth_address"].startswith("00:16:53:")
        assert brick.current_program is None
        assert brick.program_state == ("idle", None)
        assert brick.stop_program() is False
        with pytest.raises(ostrel.BrickStatusError) as raised:
            brick.read_message(10)
        assert raised.value.brick_status == 0xEC  # no program runs

        programs = [name for name, _ in brick.files.list("*.rxe")]
        brick.start_program(programs[0])
        assert brick.current_program == programs[0]
        brick.send_message(0, "go left")
        assert brick.read_message(10) is None  # nothing answered yet

        data = bytes(range(256)) * 12
        seen = []
        brick.files.upload("Log.txt", data, progress=lambda done, total: seen.append(done))
        assert seen[-1] == len(data)
        assert ("Log.txt", len(data)) in brick.files.list()
        assert brick.files.download("Log.txt") == data
        with pytest.raises(ostrel.BrickStatusError) as raised:
            brick.files.upload("Log.txt", b"again")
        assert raised.value.brick_status == 0x8F  # the name is taken
        brick.files.remove("Log.txt")
        assert brick.files.list("Log.txt") == []

        for bad in ("", "no/folder.txt", "much_too_long_name.txt", "caf\u00e9.txt"):
            with pytest.raises(ValueError):
                brick.files.upload(bad, b"x")
        with pytest.raises(ValueError):
            brick.send_message(20, "x")
        with pytest.raises(ValueError):
            brick.send_message(0, "x" * 59)


# The sensor kinds by name, as the `ostrel` tool lists them too, with the older names it takes.
SENSOR_KINDS = [
    ("touch", ""),
    ("light", ""),
    ("light-ambient", "light-off"),
    ("sound", ""),
    ("sound-dba", "sound-a"),
    ("ultrasonic", ""),
    ("color", ""),
    ("color-red", ""),
    ("color-green", ""),
    ("color-blue", ""),
    ("color-none", "color-off"),
    ("compass", ""),
    ("accel", "accelerometer"),
    ("irseeker", ""),
    ("irseeker-dc", ""),
    ("color-hitechnic", ""),
]


def test_sensor_kinds_are_the_librarys_and_the_tools():
    from ostrel import _core

    rows = _core.sensor_kinds()
    # The kinds read by their numbers come after these, each with its numbers named.
    assert [(row[0], row[1]) for row in rows[:len(SENSOR_KINDS)]] == SENSOR_KINDS
    assert all(row[5] for row in rows[len(SENSOR_KINDS):])
    assert [kind.value for kind in ostrel.SensorKind] == [row[0] for row in rows]
    world = ostrel.VirtualBrick()
    world.world("plug 2 light")
    with ostrel.connect(world) as brick:
        for name in ("light-off", "LIGHT_AMBIENT", ostrel.SensorKind.LIGHT_AMBIENT):
            sensor = brick.sensor("s2", name)
            assert sensor.kind is ostrel.SensorKind.LIGHT_AMBIENT
            assert sensor.port == 2
        for port in (0, 5, "S0", "S5", "A", True):
            with pytest.raises(ValueError):
                brick.sensor(port, "touch")
        with pytest.raises(ValueError):
            brick.sensor(1, "laser")


def test_hitechnic_sensors_read_as_the_tool_reads_them():
    world = ostrel.VirtualBrick()
    for line in ("plug 1 compass", "heading 1 123", "plug 2 accel", "acceleration 2 0 0.5 1",
                 "plug 3 irseeker", "infrared 3 5 180", "plug 4 color-hitechnic",
                 "rgb 4 200 20 10"):
        world.world(line)
    with ostrel.connect(world) as brick:
        compass = brick.sensor(1, "compass")
        assert isinstance(compass, ostrel.HiTechnicCompass)
        assert compass.value == compass.heading == 123
        assert brick.sensor(2, "accel").acceleration == (0, 100, 200)
        seeker = brick.sensor("S3", ostrel.SensorKind.IRSEEKER)
        assert seeker.signal == (5, [0, 60, 180, 60, 0])
        assert seeker.value == 5
        color = brick.sensor(4, "color-hitechnic")
        assert color.color == {"color": 8, "red": 200, "green": 20, "blue": 10, "white": 76}
        assert color.value == 8

        with pytest.raises(ostrel.WrongSensorError) as raised:
            brick.sensor(2, "compass")
        assert raised.value.message == ("port 2 at address 0x02 has HiTechnc Accel., not a "
                                        "HiTechnic Compass")


def test_several_sensors_are_waited_for_once():
    world = ostrel.VirtualBrick()
    for line in ("plug 1 touch", "press 1", "plug 2 light", "light 2 42", "plug 3 sound",
                 "sound 3 63"):
        world.world(line)
    with ostrel.connect(world) as brick:
        assert brick.wait_until_sensors_valid() is True, "no sensor: nothing to wait for"
        sensors = [brick.sensor(1, "touch"), brick.sensor(2, "light"), brick.sensor(3, "sound")]
        assert brick.wait_until_sensors_valid() is True
        assert all(port["valid"] for port in brick.snapshot()["inputs"][:3])
        assert [sensor.value for sensor in sensors] == [1, 42, 63]
        brick.sensor(4, "color")  # no color sensor there: it never settles
        assert brick.wait_until_sensors_valid(timeout=0.5) is False
        with pytest.raises(ValueError):
            brick.wait_until_sensors_valid(timeout=0)


def test_the_package_says_what_the_tool_says():
    world = ostrel.VirtualBrick()
    world.world("plug 1 touch")
    brick = ostrel.connect(world)
    with pytest.raises(ostrel.BrickStatusError) as raised:
        brick.start_program("Nope.rxe")
    assert raised.value.message == "no program named Nope.rxe on the brick"
    with pytest.raises(ostrel.WrongSensorError) as raised:
        brick.sensor(1, "compass")
    assert raised.value.message == ("no I2C device answered on port 1 at address 0x02; is the "
                                    "HiTechnic Compass plugged in?")
    brick.close()
    assert not brick.connected

    version = (pathlib.Path(__file__).parents[2] / "VERSION").read_text().strip()
    assert ostrel.__version__ == version
    assert not {"Enum", "Optional", "Union", "os", "time", "builtins"} & set(dir(ostrel))
    assert set(ostrel.__all__) <= set(dir(ostrel))


def test_kinds_read_by_their_numbers_name_them_and_keep_their_own_calls():
    world = ostrel.VirtualBrick()
    for line in ("plug 1 gyro", "rate 1 -30", "plug 2 eopd", "proximity 2 100"):
        world.world(line)
    with ostrel.connect(world) as brick:
        gyro = brick.sensor(1, "gyro")
        assert isinstance(gyro, ostrel.KindSensor)
        assert gyro.values == {"rate": -30}
        world.world("rate 1 0")
        assert gyro.calibrate(4) and gyro.offset == 600
        eopd = brick.sensor(2, ostrel.SensorKind.EOPD_LONG)
        assert eopd.value == 400
        assert eopd.set_long_range(False)
        assert eopd.value == 100


def test_an_ir_link_drives_power_functions_motors_the_world_hears():
    world = ostrel.VirtualBrick()
    world.world("plug 4 irlink")
    world.world("plug 1 compass")
    with ostrel.connect(world) as brick:
        link = brick.ir_link(4)
        assert link.last_message is None
        link.motor(1, "a", -3)
        link.motor(2, "B", "brake")
        link.outputs(3, "forward", "float")
        assert link.last_message == 0x211D
        assert world.heard(4) == ["channel 1 A backward 3", "channel 2 B brake",
                                           "channel 3 A forward B float"]
        with pytest.raises(ValueError):
            link.motor(1, "C", 1)
        with pytest.raises(ValueError):
            link.motor(5, "A", 1)
        link.speeds(2, 5, "brake")
        assert link.last_message == 0x5857
        link.repeats = 3
        link.speeds(1, "float", -7)
        assert world.heard(4)[-4:] == ["channel 2 A forward 5 B brake"] + 3 * [
            "channel 1 A float B backward 7"]
        with pytest.raises(ValueError):
            link.speeds(1, 8, 0)
        with pytest.raises(ValueError):
            link.repeats = 6
        assert link.repeats == 3
        with pytest.raises(ostrel.WrongSensorError):
            brick.ir_link(1)


def test_the_imu_reads_both_chips_and_keeps_its_ranges():
    world = ostrel.VirtualBrick()
    for line in ("plug 3 imu", "rate-z 3 400", "accel-x 3 0.5"):
        world.world(line)
    with ostrel.connect(world) as brick:
        imu = brick.sensor(3, "imu")
        assert imu.values == {"gx": 0, "gy": 0, "gz": 287, "ax": 500, "ay": 0, "az": 1000}
        assert imu.set_gyro_range(2000) and imu.gyro_range == 2000
        assert imu.reading().rate[2] == pytest.approx(400, abs=0.1)
        assert not imu.set_accelerometer_range(3)


def test_an_i2c_device_is_read_and_written_by_register():
    world = ostrel.VirtualBrick()
    world.world("plug 2 ultrasonic")
    world.world("distance 2 42")
    with ostrel.connect(world) as brick:
        sonar = brick.i2c(2)
        assert (sonar.port, sonar.address) == (2, 0x02)
        assert sonar.identify() == {"version": "V1.0", "vendor": "LEGO", "device_type": "Sonar"}
        assert sonar.read(0x42, 2) == bytes([42, 0xFF])
        sonar.write(0x41, [0])
        assert sonar.read(0x41, 1) == b"\x00"
        for count in (0, 17):
            with pytest.raises(ostrel.RequestError):
                sonar.read(0x42, count)
        with pytest.raises(ostrel.RequestError):
            sonar.write(0x41, bytes(15))
        with pytest.raises(ostrel.BrickStatusError) as raised:
            brick.i2c(2, address=0x20).read(0, 1)
        assert raised.value.brick_status == 0xDD  # nobody answers there

def _silent_peer():
    """A TCP peer that takes requests and never answers."""
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    return server


def _motors_idle(world):
    return all(world.motor(port)["power"] == 0 and world.motor(port)["run_state"] == 0
               for port in "ABC")


@pytest.mark.parametrize("case", ["forward wait", "drive wait", "pilot travel", "wait(timeout)",
                                  "upload", "silent link"])
def test_ctrl_c_ends_a_waiting_call_promptly_with_the_motors_stopped(case):
    # Each call would run for a minute or more; Ctrl-C lands well within a second of the press.
    world = ostrel.VirtualBrick(manual_clock=False)
    server = _silent_peer()
    link = f"tcp://127.0.0.1:{server.getsockname()[1]}" if case == "silent link" else world
    with ostrel.connect(link) as brick:
        brick.set_timeout(60)
        motor = brick.motor("A")
        calls = {
            "forward wait": lambda: motor.forward(30, degrees=100000, wait=True, timeout=600),
            "drive wait": lambda: brick.drive().forward(50, degrees=100000, wait=True,
                                                        timeout=600),
            "pilot travel": lambda: brick.pilot().travel(100000, timeout=600),
            "wait(timeout)": lambda: (motor.forward(30), motor.wait(timeout=60)),
            "upload": lambda: brick.files.upload("big.dat", bytes(60000)),
            "silent link": lambda: brick.battery_mv,
        }
        pressed = []

        def press():
            pressed.append(time.monotonic())
            os.kill(os.getpid(), signal.SIGINT)

        timer = threading.Timer(0.3, press)
        timer.start()
        with pytest.raises(KeyboardInterrupt):
            calls[case]()
            time.sleep(5)  # not reached: the interrupt comes from inside the call
        ended = time.monotonic()
        timer.join()
        assert ended - pressed[0] < 1.0
        if case != "silent link":
            assert _motors_idle(world)
            assert brick.files.list("big.dat") == []
            assert brick.battery_mv > 0  # the brick goes on answering after the interrupt
    server.close()


@pytest.mark.parametrize("power", [20, 60, 100])
@pytest.mark.parametrize("brake", [False, True])
def test_a_degree_move_stops_on_target(power, brake):
    world = ostrel.VirtualBrick()
    with ostrel.connect(world) as brick:
        motor = brick.motor("A")
        motor.forward(power, degrees=360, brake=brake)
        assert abs(world.motor("A")["rotation_count"] - 360) <= 2
        assert abs(motor.rotate(-90, power, brake=brake) + 90) <= 2
        world.advance(1000)
        assert abs(motor.rotation_count - 270) <= 2
        assert motor.state["brake"] == brake
        with pytest.raises(ValueError, match="from 1 to 100"):
            motor.rotate(90, 0)
        with pytest.raises(ValueError, match="power 0 never gets there"):
            motor.forward(0, degrees=90)


def test_a_pilot_drives_a_square_that_closes():
    world = ostrel.VirtualBrick()
    with ostrel.connect(world) as brick:
        pilot = brick.pilot(left="B", right="C", wheel_mm=56, track_mm=114)
        for _ in range(4):
            pose = pilot.travel(500)
            pilot.rotate(90, brake=True)
        pose = pilot.pose
        assert math.hypot(pose["x"], pose["y"]) < 20
        assert abs(pose["heading"] - 360) < 4
        pilot.set_pose()
        assert pilot.pose == {"x": 0.0, "y": 0.0, "heading": 0.0}
        pilot.speed = 200
        assert pilot.speed == 200
        pilot.arc(200, -90, wait=False)
        pose = pilot.wait()
        assert abs(pose["x"] - 200) < 5 and abs(pose["y"] + 200) < 5
        with pytest.raises(ValueError, match="speed is above 0"):
            pilot.speed = 10000
        with pytest.raises(ValueError, match="two different output ports"):
            brick.pilot(left="B", right="B")


def test_a_stalled_motor_is_left_stopped():
    world = ostrel.VirtualBrick()
    world.world("stall A")
    with ostrel.connect(world) as brick:
        motor = brick.motor("A")
        motor.forward(50, degrees=720, plain=True)
        world.advance(100)
        with pytest.raises(ostrel.StalledError):
            motor.wait(stall_window=0.5)
        assert not motor.moving
        assert world.motor("A")["power"] == 0


def test_several_threads_share_one_brick():
    # Exchanges of different threads take turns: every call gets its own reply, and a failure
    # in one thread is not another's.
    with ostrel.connect("sim://") as brick:
        errors = []

        def work(port):
            try:
                motor = brick.motor(port)
                for _ in range(200):
                    motor.forward(20)
                    assert brick.battery_mv > 0
                    assert isinstance(motor.rotation_count, int)
                    assert brick.stop_program() is False  # no program: 0xEC, this thread's
                    motor.stop()
            except BaseException as error:  # noqa: B036 - reported to the main thread
                errors.append(error)

        threads = [threading.Thread(target=work, args=(port,)) for port in "ABC"]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        assert errors == []

def test_the_screen_and_the_buttons(tmp_path):
    world = ostrel.VirtualBrick()
    world.world("name Rover")
    with ostrel.connect(world) as brick:
        menu = brick.screen()
        assert len(menu.rows) == 64 and all(len(row) == 100 for row in menu.rows)
        assert len(menu.pages) == 800
        assert any(menu.rows[y][x] for y in range(7) for x in range(30, 70))  # the name
        brick.press("right")
        assert brick.screen() != menu
        brick.press("left")
        assert brick.screen() == menu

        programs = [name for name, _ in brick.files.list("*.rxe")]
        brick.start_program(programs[0])
        brick.press("exit")
        assert brick.current_program is None

        path = tmp_path / "screen.png"
        menu.save_png(path, scale=3)
        assert path.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
        with pytest.raises(ValueError):
            brick.press("up")
        with pytest.raises(OSError):
            menu.save_png(tmp_path / "missing" / "screen.png")

def test_a_snapshot_holds_every_port_as_asked_one_by_one():
    world = ostrel.VirtualBrick(manual_clock=True)
    world.world("plug 1 touch")
    world.world("press 1")
    with ostrel.connect(world) as brick:
        touch = brick.sensor(1, "touch")
        brick.motor("B").forward(60)
        world.advance(300)
        brick.motor("B").stop(brake=True)  # held where it stands
        world.advance(500)
        snapshot = brick.snapshot()
        assert len(snapshot["inputs"]) == 4 and len(snapshot["outputs"]) == 3
        assert snapshot["inputs"][0]["scaled"] == touch.value == 1
        assert snapshot["inputs"][0]["valid"] and snapshot["inputs"][0]["type"] == 0x01
        assert snapshot["outputs"][1] == brick.motor("B").state


def test_the_robot_drives_in_a_world_and_can_be_placed():
    world = ostrel.VirtualBrick()
    assert world.pose is None
    world.load_world("line")
    assert world.pose == (1200, 300, 0)
    assert world.zone_visits() == [("start", 0)]
    with ostrel.connect(world) as brick:
        brick.motor("B").forward(50)
        brick.motor("C").forward(50)
        world.advance(1000)
        x, y, heading = world.pose
        # The two commands reach the wheels a little apart: nearly straight.
        assert x > 1400 and abs(y - 300) < 5 and min(heading, 360 - heading) < 2
    world.place(600, 800, 90)
    assert world.pose == (600, 800, 90)
    with pytest.raises(ValueError, match="off the mat"):
        world.place(5000, 800)
    with pytest.raises(ValueError, match="my.world:2: unknown colour 'pink'"):
        world.load_world_text("mat 100 100\nline pink 10 0 0 50 50\n", "my.world")
    with pytest.raises(ValueError, match="no built-in world 'moon'"):
        world.load_world("moon")
