import socket
import struct
import threading

import pytest

import ostrel


def test_the_readme_example_runs_on_the_virtual_brick():
    with ostrel.connect("sim://") as brick:
        brick.play_tone(440, 200)
        assert brick.battery_mv > 0
        assert brick.name
        a = brick.motor("A")
        a.forward(75, degrees=360, wait=True)
        assert a.rotation_count >= 360
        sonar = brick.sensor(4, "ultrasonic")
        assert sonar.value is None  # a fresh sim:// brick has nothing plugged in: no echo
    assert not brick.connected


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
        brick.motor("b").forward(50, degrees=90, wait=True)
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
    with pytest.raises(ValueError):
        world.advance(-1)


def test_a_drive_goes_straight_then_turns_and_a_blocked_wheel_stalls():
    world = ostrel.VirtualBrick()
    with ostrel.connect(world) as brick:
        robot = brick.drive("B", "C")
        robot.forward(60, degrees=360, wait=True)
        b, c = world.motor("B")["rotation_count"], world.motor("C")["rotation_count"]
        assert b >= 360 and abs(b - c) <= 10  # in step
        assert not brick.motor("B").moving
        assert brick.motor("C").state["run_state"] == 0
        world.world("stall C")
        with pytest.raises(ostrel.StalledError):
            robot.forward(60, degrees=360, wait=True)
        robot.stop(brake=True)
        with pytest.raises(ValueError, match="from -100 to 100"):
            robot.forward(50, turn=101)
        with pytest.raises(ValueError):
            brick.drive("B", "B")


def test_programs_mailboxes_and_files_as_on_a_brick():
    world = ostrel.VirtualBrick()
    with ostrel.connect(world) as brick:
        assert brick.keep_alive() >= 0
        assert brick.versions["firmware"][0] == 1
        assert brick.device_info["free_flash"] > 0
        assert brick.current_program is None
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
            brick.send_message(10, "x")
        with pytest.raises(ValueError):
            brick.send_message(0, "x" * 59)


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
