"""Drive LEGO MINDSTORMS NXT bricks from Python: over USB, Bluetooth, a serial device file, TCP,
or the built-in virtual brick.

    import ostrel
    with ostrel.connect("sim://") as brick:
        brick.play_tone(440, 200)
        print(brick.battery_mv, brick.name)
        a = brick.motor("A")
        a.forward(75, degrees=360, wait=True)
        sonar = brick.sensor(4, "ultrasonic")
        print(sonar.value)

Failures raise BrickError subclasses; readings that have no value are None. Every exchange with
a brick lets other Python threads run, so several bricks on several threads run in parallel, and
one Brick may be used from several threads (its exchanges take turns). Ctrl-C reaches a call that
waits (a move's wait, an upload, a silent link) within 50 ms: the call raises KeyboardInterrupt,
having stopped the motors its wait watched or removed the half-uploaded file.
"""

from __future__ import annotations

import builtins
import datetime
import os
import time
from enum import Enum
from typing import Optional, Union

from . import _core

__version__ = _core.__version__

__all__ = [
    "BrickError",
    "LinkError",
    "ReplyError",
    "TimeoutError",
    "BrickStatusError",
    "RequestError",
    "StalledError",
    "WrongSensorError",
    "Drive",
    "Files",
    "SensorKind",
    "Brick",
    "Motor",
    "Pilot",
    "Screenshot",
    "Sensor",
    "I2cDevice",
    "HiTechnicSensor",
    "HiTechnicCompass",
    "HiTechnicAccelerometer",
    "HiTechnicIrSeeker",
    "HiTechnicColor",
    "KindSensor",
    "IrLink",
    "VirtualBrick",
    "connect",
]


class BrickError(Exception):
    """A call did not reach the brick, or the brick refused it.

    `code` names what happened ("timeout", "link_lost", "brick_status", ...), `brick_status` is
    the status byte the brick answered (0 when it did not), `message` one sentence saying why.
    """

    def __init__(self, message: str, code: str = "", brick_status: int = 0):
        super().__init__(message)
        self.message = message
        self.code = code
        self.brick_status = brick_status


class LinkError(BrickError):
    """No link could be opened, or the link broke (no brick, no permission, unplugged)."""


class ReplyError(BrickError):
    """Bytes came back that are not the reply to the request (something else than a brick at
    the link's far end, or a reply cut short); the link itself still stands."""


class TimeoutError(BrickError, builtins.TimeoutError):
    """The brick did not answer in time."""


class BrickStatusError(BrickError):
    """The brick answered with a non-zero status byte (see `brick_status`)."""


class RequestError(BrickError, ValueError):
    """The library refused the request before sending it: a value the brick cannot take (an
    inbox out of range, a message too long, an I2C read of more than 16 bytes)."""


class StalledError(BrickError):
    """A motor was driven but did not turn."""


class WrongSensorError(BrickError):
    """The I2C sensor asked for did not answer on its port, or another one did."""


_ERROR_CLASSES = {
    "timeout": TimeoutError,
    "brick_status": BrickStatusError,
    "bad_request": RequestError,
    "malformed_reply": ReplyError,
}


def _error_from(outcome) -> BrickError:
    cls = _ERROR_CLASSES.get(outcome.code, LinkError)
    return cls(outcome.message, outcome.code, outcome.brick_status)


# Every kind the library knows, one member each (TOUCH = "touch", EOPD_LONG = "eopd-long"),
# read from the library's one list of them.
SensorKind = Enum(  # type: ignore[misc]
    "SensorKind",
    [(row[0].upper().replace("-", "_"), row[0]) for row in _core.sensor_kinds()],
    type=str,
    module=__name__,
)
SensorKind.__doc__ = """What is plugged into an input port; the values are the names `Brick.sensor`
accepts, the same as the `ostrel` tool's (which also takes the older light-off, sound-a,
color-off and accelerometer)."""


# name -> (alias, sensor type code, HiTechnic model or "", what a reading is, names of the
# numbers of a kind read by them), from the library.
_KINDS = {name: rest for name, *rest in _core.sensor_kinds()}
_MOTOR_PORTS = {"A": 0, "B": 1, "C": 2}
# The names `ostrel motor PORT state` gives; other codes keep their number, as "0x.." text.
_RUN_STATES = {0x00: "idle", 0x10: "ramp-up", 0x20: "running", 0x40: "ramp-down"}
_REGULATIONS = {0: "none", 1: "speed", 2: "sync"}
_STATUS = _core.brick_status


def _motor_port(port: Union[str, int]) -> int:
    if isinstance(port, str) and port.upper() in _MOTOR_PORTS:
        return _MOTOR_PORTS[port.upper()]
    if isinstance(port, int) and not isinstance(port, bool) and 0 <= port <= 2:
        return port
    raise ValueError(f"motor port {port!r}: use 'A', 'B' or 'C' (or 0 to 2)")


def _sensor_port(port: Union[str, int]) -> int:
    index = _core.sensor_port_index(port) if isinstance(port, str) else -1
    if index >= 0:
        return index
    if isinstance(port, int) and not isinstance(port, bool) and 1 <= port <= 4:
        return port - 1
    raise ValueError(f"sensor port {port!r}: use 1, 2, 3 or 4 (or 'S1' to 'S4')")


def _sensor_kind(kind: Union[str, SensorKind]) -> SensorKind:
    found = _core.find_sensor_kind(kind.value if isinstance(kind, SensorKind) else kind) \
        if isinstance(kind, str) else None
    if found is None:
        names = ", ".join(k.value for k in SensorKind)
        raise ValueError(f"sensor kind {kind!r}: use one of {names}")
    return SensorKind(found[0])


def _check_range(what: str, value: int, low: int, high: int) -> int:
    if isinstance(value, bool) or not isinstance(value, int) or not low <= value <= high:
        raise ValueError(f"{what} {value!r}: use a whole number from {low} to {high}")
    return value


# The longest time taken anywhere: a week, far past any wait or recording, and well inside what
# the library counts in milliseconds.
_LONGEST_SECONDS = 7 * 24 * 3600


def _check_seconds(what: str, value: float, zero_allowed: bool = False) -> float:
    """A time in seconds: a finite number above 0 (or 0 itself) up to a week; ValueError
    otherwise, never OverflowError or TypeError deep in the library."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise ValueError(f"{what} {value!r}: use a number of seconds")
    # Written so that NaN fails too.
    if not ((0 <= value if zero_allowed else 0 < value) and value <= _LONGEST_SECONDS):
        low = "0" if zero_allowed else "above 0"
        raise ValueError(f"{what} {value!r}: use a number of seconds from {low} to "
                         f"{_LONGEST_SECONDS} (a week)")
    return float(value)


def _check_name(value: str) -> str:
    """A brick's name: what it keeps, 1 to 15 characters of Windows-1252 without NUL."""
    if not isinstance(value, str) or not value or len(value) > 15 or "\0" in value:
        raise ValueError(f"name {value!r}: 1 to 15 characters, without NUL")
    try:
        value.encode("cp1252")
    except UnicodeEncodeError as error:
        raise ValueError(f"name {value!r}: the brick keeps names in Windows-1252, which has no "
                         f"{value[error.start]!r}") from None
    return value


class VirtualBrick:
    """A simulated brick that answers like a real one, for trying and unit-testing robot code.

    With `manual_clock=True` (the default) its time stands still until `advance(ms)` moves it,
    so a test decides exactly how much time goes by. The world around it is set with world
    lines, the same language as `ostrel sim`'s standard input, e.g. `world("plug 4 ultrasonic")`
    then `world("distance 4 30")`.
    """

    def __init__(self, manual_clock: bool = True):
        self._core = _core.VirtualBrick(manual_clock)

    def world(self, line: str) -> None:
        """Applies one world line; ValueError (with the reason) when it does not parse."""
        error = self._core.world(line)
        if error:
            raise ValueError(error)

    def advance(self, ms: float) -> None:
        """Moves a manual clock on by `ms` milliseconds."""
        if not self._core.manual_clock:
            raise ValueError("this virtual brick follows real time; create it with manual_clock=True")
        # Written so that NaN fails too.
        if not 0 <= ms < 1e15:
            raise ValueError(f"advance {ms!r}: time only moves forward, by a finite amount")
        self._core.advance(ms)

    @property
    def now_ms(self) -> float:
        """The brick's clock in milliseconds since it was made."""
        return self._core.now_ms

    def motor(self, port: Union[str, int]) -> dict:
        """What an output port does: power, run_state, the three counters and speed."""
        return self._core.motor(_motor_port(port))

    def distance(self, port: Union[str, int]) -> float:
        return self._core.distance(_sensor_port(port))

    def heard(self, port: Union[str, int]) -> list:
        """What the sensor on the port was told that the world can see (an IRLink's last Power
        Functions commands, as a receiver reads them)."""
        return self._core.heard(_sensor_port(port))

    @property
    def last_tone(self) -> Optional[tuple]:
        """(frequency Hz, duration ms, stopped) of the last tone asked for, or None."""
        return self._core.last_tone()

    @property
    def name(self) -> str:
        return self._core.name

    @property
    def battery_mv(self) -> int:
        return self._core.battery_mv

    def load_world(self, world: str) -> None:
        """Puts the robot in a world: a built-in one ("line", "arena", "maze", "sumo",
        "square") or a world file's path, as `ostrel sim --world` does. Its sensors are
        plugged in and the robot stands at the world's start; ValueError (with the file's
        line and why) when it cannot be loaded."""
        error = self._core.load_world(world)
        if error:
            raise ValueError(error)

    def load_world_text(self, text: str, source: str = "world") -> None:
        """The same from a world file's text; `source` names it in the error."""
        error = self._core.load_world_text(text, source)
        if error:
            raise ValueError(error)

    @property
    def pose(self) -> Optional[tuple]:
        """(x mm, y mm, heading degrees anticlockwise from the mat's x axis) of the robot,
        or None without a world."""
        return self._core.pose()

    def place(self, x: float, y: float, heading: Optional[float] = None) -> None:
        """Puts the robot down at (x, y) mm, facing `heading` degrees (its present heading
        when left out); ValueError without a world or off the mat."""
        now = self._core.pose()
        if now is None:
            raise ValueError("there is no world to place the robot in; load_world() first")
        if not self._core.place(x, y, now[2] if heading is None else heading):
            raise ValueError(f"({x}, {y}) is off the mat")

    def zone_visits(self) -> list:
        """(zone, brick ms) each time the robot's centre came into a zone, in order."""
        return self._core.zone_visits()



def _named_output_state(state: dict) -> dict:
    """An output state as the brick sent it, with the names `ostrel motor PORT state` gives."""
    state["motor_on"] = bool(state["mode"] & 0x01)
    state["brake"] = bool(state["mode"] & 0x02)
    state["regulated"] = bool(state["mode"] & 0x04)
    for key, names in (("regulation", _REGULATIONS), ("run_state", _RUN_STATES)):
        code = state[key]
        state[key + "_code"] = code
        state[key] = names.get(code, f"0x{code:02X}")
    # The firmware's tacho limit 0 is no limit, not a move of 0 degrees.
    state["tacho_limit"] = state["tacho_limit"] or None
    state["moving"] = state.pop("powered")
    return state

class Motor:
    """A motor on output port A, B or C of a brick."""

    def __init__(self, brick: "Brick", port: int):
        self._brick = brick
        self._port = port
        # Attaching fails when another thread attached one first: then that one is used.
        brick._block.set_motor(_core.Motor(), port)
        self._core = brick._block.get_motor(port)

    @property
    def port(self) -> str:
        return "ABC"[self._port]

    def forward(self, power: int, degrees: Optional[int] = None, wait: bool = False,
                timeout: float = 30.0, brake: bool = False, plain: bool = False) -> None:
        """Runs forward at `power` (0 to 100). With `degrees`, turns that many and stops on
        target (within a degree or two at any power, as `rotate` does; it returns once there),
        holding there with `brake=True`. `plain=True` sends the firmware's plain tacho limit
        instead, which coasts on past the target: it returns at once, or with `wait=True` once
        the move is done (TimeoutError after `timeout` seconds)."""
        self._move(power, degrees, wait, timeout, brake, plain, forward=True)

    def backward(self, power: int, degrees: Optional[int] = None, wait: bool = False,
                 timeout: float = 30.0, brake: bool = False, plain: bool = False) -> None:
        """As `forward`, the other way."""
        self._move(power, degrees, wait, timeout, brake, plain, forward=False)

    def rotate(self, degrees: int, power: int = 50, brake: bool = False,
               timeout: float = 30.0, stall_window: float = 1.0) -> int:
        """Turns `degrees` (negative: backward) at `power` (1 to 100) and stops on target,
        within a degree or two at any power: the firmware ramps the motor down by position
        over the last part of the way, it brakes, and a short slow move corrects what is left.
        Holds there with `brake=True`, else coasts once at rest. Returns the degrees turned.
        TimeoutError after `timeout` seconds, StalledError (the motor stopped) when it did not
        turn for `stall_window` seconds; Ctrl-C stops the motor and raises KeyboardInterrupt."""
        _check_range("power", power, 1, 100)
        _check_range("degrees", degrees, -(2**31 - 1), 2**31 - 1)
        if not timeout > 0 or stall_window < 0:
            raise ValueError("timeout must be above 0 and stall_window at least 0 (seconds)")
        end, turned, _ = self._brick._call(
            lambda: self._core.rotate(degrees, power, timeout, stall_window, brake))
        _raise_for_end(self._brick, end, f"motor {self.port}", timeout, stall_window)
        return turned

    def stop(self, brake: bool = False) -> None:
        """Stops the motor, braking or coasting."""
        self._brick._call(lambda: self._core.set_brake(brake))
        self._brick._call(self._core.stop)

    @property
    def rotation_count(self) -> int:
        """Degrees turned since the count was last reset."""
        return self._brick._call(self._core.rotation_count)

    def reset_rotation_count(self) -> None:
        self._brick._call(self._core.reset_rotation_count)

    @property
    def state(self) -> dict:
        """The port's whole state in one exchange, named as `ostrel motor PORT state` names it:
        power, mode (the byte) with motor_on, brake and regulated, regulation ("none", "speed",
        "sync"), turn_ratio, run_state ("idle", "ramp-up", "running", "ramp-down"), tacho_limit
        (None for no limit), the three counters and whether the brick drives it (moving). The
        codes the brick sent stay in regulation_code and run_state_code."""
        return _named_output_state(self._brick._call(self._core.output_state))

    @property
    def moving(self) -> bool:
        """Whether the brick is driving the motor."""
        return self._brick._call(self._core.is_moving)

    def wait(self, timeout: float = 30.0, stall_window: float = 1.0, hold: bool = False) -> None:
        """Returns when the move is done; TimeoutError after `timeout` seconds, StalledError
        (the motor then stopped) when the motor was driven but did not turn for `stall_window`
        seconds. With `hold` the motor brakes and holds where the move ended."""
        _wait(self._brick, self._core, f"motor {self.port}", timeout, stall_window, hold,
              lambda: self.stop())

    def _move(self, power, degrees, wait, timeout, brake, plain, forward):
        _check_range("power", power, 0, 100)
        if degrees is not None:
            _check_range("degrees", degrees, 1, 2**31 - 1)
        elif wait:
            raise ValueError("wait=True needs degrees: a move without them never ends")
        if degrees is None:
            call = self._core.move_forward if forward else self._core.move_backward
            self._brick._call(lambda: call(power))
            return
        if not plain:
            if power == 0:
                raise ValueError("power 0 never gets there: use 1 to 100 with degrees")
            self.rotate(degrees if forward else -degrees, power, brake=brake, timeout=timeout)
            return
        call = self._core.move_forward_degrees if forward else self._core.move_backward_degrees
        self._brick._call(lambda: call(power, degrees))
        if wait or brake:
            self.wait(timeout, hold=brake)


def _raise_for_end(brick, end, what, timeout, stall_window):
    if end == "failed":
        brick._raise_for(brick.last_outcome)
    if end == "time_limit":
        raise TimeoutError(f"{what} did not finish within {timeout} s", "timeout")
    if end == "stalled":
        raise StalledError(f"{what} stalled: driven, but it did not turn for {stall_window} s",
                           "stalled")


def _wait(brick, core, what, timeout, stall_window, hold, stop):
    _check_seconds("timeout", timeout)
    _check_seconds("stall_window", stall_window, zero_allowed=True)
    end, state = core.wait_until_done(timeout, stall_window, hold)
    if end == "failed":
        brick._raise_for(brick.last_outcome)
    if end == "time_limit":
        raise TimeoutError(f"{what} did not finish within {timeout} s", "timeout")
    if end == "stalled":
        # A motor held against an obstacle strains until told otherwise.
        stop()
        raise StalledError(f"{what} stalled: driven, but it did not turn for {stall_window} s",
                           "stalled")


class Drive:
    """Two motors of one brick as a synchronized pair: drives straight, turns with a ratio
    from -100 to 100 (positive turns right, 100 spins in place), stops both together."""

    def __init__(self, brick: "Brick", left: int, right: int):
        self._brick = brick
        self._core = _core.DriveBase.create(brick._block, left, right)
        if self._core is None:
            raise ValueError(brick.last_outcome.message)

    def forward(self, power: int, turn: int = 0, degrees: Optional[int] = None,
                wait: bool = False, timeout: float = 30.0, hold: bool = False) -> None:
        """Drives at `power` (0 to 100) steering by `turn`; for `degrees` of the faster wheel
        if given, waiting for the end with `wait=True`."""
        self._go(power, turn, degrees, wait, timeout, hold)

    def backward(self, power: int, turn: int = 0, degrees: Optional[int] = None,
                 wait: bool = False, timeout: float = 30.0, hold: bool = False) -> None:
        self._go(-_check_range("power", power, 0, 100), turn, degrees, wait, timeout, hold)

    def spin(self, power: int, degrees: Optional[int] = None, wait: bool = False,
             timeout: float = 30.0) -> None:
        """Turns on the spot, right for positive power (-100 to 100)."""
        _check_range("power", power, -100, 100)
        if degrees is None:
            self._brick._call(lambda: self._core.spin(power))
        else:
            _check_range("degrees", degrees, 1, 2**31 - 1)
            self._brick._call(lambda: self._core.spin_degrees(power, degrees))
        if wait:
            self.wait(timeout)

    def stop(self, brake: bool = False) -> None:
        self._brick._call(lambda: self._core.stop(brake))

    def reset_counters(self) -> None:
        self._brick._call(self._core.reset_counters)

    def wait(self, timeout: float = 30.0, stall_window: float = 1.0, hold: bool = False) -> None:
        """As Motor.wait, for the pair."""
        _wait(self._brick, self._core, "the drive", timeout, stall_window, hold,
              lambda: self.stop())

    def _go(self, power, turn, degrees, wait, timeout, hold):
        _check_range("power", power, -100, 100)
        _check_range("turn", turn, -100, 100)
        if degrees is None:
            if wait:
                raise ValueError("wait=True needs degrees: a drive without them never ends")
            self._brick._call(lambda: self._core.drive(power, turn))
            return
        _check_range("degrees", degrees, 1, 2**31 - 1)
        self._brick._call(lambda: self._core.drive_degrees(power, turn, degrees))
        if wait:
            self.wait(timeout, hold=hold)


class Pilot:
    """A two-wheeled robot driven in millimetres and degrees, each move ending on target, with
    an odometry pose from the wheels' counts: x mm ahead of where it started, y mm to its right,
    heading in degrees turned clockwise (not wrapped). Positive degrees turn right."""

    def __init__(self, brick: "Brick", left: int, right: int, wheel_mm: float,
                 track_mm: float):
        self._brick = brick
        self._core = _core.Pilot.create(brick._block, left, right, wheel_mm, track_mm)
        if self._core is None:
            raise ValueError(brick.last_outcome.message)

    @property
    def max_speed(self) -> float:
        """The fastest a wheel runs, in mm/s."""
        return self._core.max_speed()

    @property
    def speed(self) -> float:
        """Speed of travel and arcs in mm/s (default half of max_speed)."""
        return self._core.speed()

    @speed.setter
    def speed(self, mm_per_s: float) -> None:
        self._set(self._core.set_speed, mm_per_s)

    @property
    def turn_speed(self) -> float:
        """Speed of rotate in degrees per second of heading."""
        return self._core.turn_speed()

    @turn_speed.setter
    def turn_speed(self, degrees_per_s: float) -> None:
        self._set(self._core.set_turn_speed, degrees_per_s)

    @property
    def acceleration(self) -> float:
        """Acceleration and deceleration in mm/s², 0 for as fast as the motors go."""
        return self._core.acceleration()

    @acceleration.setter
    def acceleration(self, mm_per_s2: float) -> None:
        self._set(self._core.set_acceleration, mm_per_s2)

    def travel(self, mm: float, wait: bool = True, brake: bool = False,
               timeout: float = 30.0) -> Optional[dict]:
        """Drives `mm` straight (negative: backward), the wheels kept in step by the brick.
        Returns the pose once there; with wait=False starts the move for wait() to finish."""
        return self._move(lambda: self._core.start_travel(float(mm)), wait, brake, timeout)

    def rotate(self, degrees: float, wait: bool = True, brake: bool = False,
               timeout: float = 30.0) -> Optional[dict]:
        """Turns `degrees` in place, clockwise for positive."""
        return self._move(lambda: self._core.start_rotate(float(degrees)), wait, brake, timeout)

    def arc(self, radius_mm: float, degrees: float, wait: bool = True, brake: bool = False,
            timeout: float = 30.0) -> Optional[dict]:
        """Drives `degrees` of heading along a circle of `radius_mm` (to the robot's middle;
        negative drives it backward), clockwise for positive degrees."""
        return self._move(lambda: self._core.start_arc(float(radius_mm), float(degrees)), wait,
                          brake, timeout)

    def wait(self, brake: bool = False, timeout: float = 30.0,
             stall_window: float = 1.0) -> dict:
        """Finishes the move started with wait=False on target and returns the pose.
        TimeoutError, StalledError (the wheels then stopped); Ctrl-C stops both wheels."""
        if not timeout > 0 or stall_window < 0:
            raise ValueError("timeout must be above 0 and stall_window at least 0 (seconds)")
        end, pose, _, _ = self._brick._call(
            lambda: self._core.wait_until_done(timeout, stall_window, brake))
        _raise_for_end(self._brick, end, "the pilot", timeout, stall_window)
        return pose

    def drive(self, speed: float, turn_rate: float = 0) -> None:
        """Drives at `speed` mm/s (negative: backward) turning `turn_rate` degrees per second
        (clockwise for positive) until stopped; straight, the wheels are kept in step."""
        self._set(lambda: self._core.drive(float(speed), float(turn_rate)))

    def stop(self, brake: bool = False) -> None:
        """Stops both wheels, braking (holding) or coasting."""
        self._brick._call(lambda: self._core.stop(brake))

    @property
    def pose(self) -> dict:
        """Where the wheels' counts put the robot: {"x": mm, "y": mm, "heading": degrees}."""
        return self._brick._call(self._core.pose)

    def set_pose(self, x: float = 0, y: float = 0, heading: float = 0) -> None:
        """Makes the robot's present place this pose, for the counts from now on."""
        self._brick._call(lambda: self._core.set_pose(float(x), float(y), float(heading)))

    def _set(self, setter, *values) -> None:
        # A refusal is the library's (RequestError), raised by _call.
        self._brick._call(lambda: setter(*values))

    def _move(self, start, wait, brake, timeout):
        self._set(start)
        return self.wait(brake, timeout) if wait else None


class Sensor:
    """A sensor on input port 1 to 4 of a brick."""

    def __init__(self, brick: "Brick", port: int, kind: SensorKind):
        self._brick = brick
        self._port = port
        self.kind = kind
        self._core = _core.Sensor()
        # Stored only: the type goes out when the Block attaches the sensor to its port.
        self._core.set_sensor_type(_KINDS[kind.value][1])
        brick._block.remove_sensor(port)
        brick._call(lambda: brick._block.set_sensor(self._core, port))

    @property
    def port(self) -> int:
        return self._port + 1

    @property
    def value(self) -> Optional[int]:
        """The reading (touch 0/1, percent, cm, color number); None when there is none, also
        when no I2C sensor answers on the port. Right after the sensor is declared the brick
        needs a moment (up to 400 ms) before its readings are the sensor's: this waits for that,
        at most a second of the brick's time, and is None when the port has not settled by then."""
        try:
            return self._brick._call(self._core.read_valid)
        except BrickStatusError as error:
            if error.brick_status == _STATUS.BUS_ERROR:
                return None
            raise


class I2cDevice:
    """Any I2C (digital) device on an input port, as `ostrel i2c` reaches it: each read or write
    is one whole transaction."""

    def __init__(self, brick: "Brick", port: int, address: int):
        self._brick = brick
        self._core = _core.I2cDevice(brick._transport, port, address)
        brick._call(self._core.set_up_port)

    @property
    def port(self) -> int:
        return self._core.port + 1

    @property
    def address(self) -> int:
        return self._core.address

    def read(self, register: int, count: int) -> bytes:
        """`count` bytes (1 to 16) from the registers from `register` on."""
        _check_range("register", register, 0, 255)
        _check_range("count", count, 0, 255)
        return self._brick._call(lambda: self._core.read(register, count))

    def write(self, register: int, data: Union[bytes, list]) -> None:
        """Writes up to 14 bytes to the registers from `register` on."""
        _check_range("register", register, 0, 255)
        self._brick._call(lambda: self._core.write(register, bytes(data)))

    def identify(self) -> dict:
        """{"version", "vendor", "device_type"} as the device reports them."""
        identity = self._brick._call(self._core.identify)
        return {"version": identity.version, "vendor": identity.vendor,
                "device_type": identity.device_type}


def _connect_checked(brick: "Brick", port: int, core) -> None:
    brick._block.remove_sensor(port)
    # A refusal on the way (0xDD: nothing answers on the bus) says which sensor is not there,
    # as the tool says it; only a failed link is an error of its own.
    if not core.connect():
        outcome = brick.last_outcome
        if not outcome.ok and outcome.code != "brick_status":
            brick._raise_for(outcome)
        raise WrongSensorError(core.problem, "wrong_sensor", outcome.brick_status)


class _CheckedSensor:
    """A sensor that has answered as the one expected when it was declared (WrongSensorError
    when another device did)."""

    def __init__(self, brick: "Brick", port: int, kind: SensorKind, core):
        self._brick = brick
        self._port = port
        self.kind = kind
        self._core = core
        _connect_checked(brick, port, core)

    @property
    def port(self) -> int:
        return self._port + 1

    def _read(self, function):
        try:
            return self._brick._call(function)
        except BrickStatusError as error:
            if error.brick_status == _STATUS.BUS_ERROR:
                return None
            raise


class HiTechnicSensor(_CheckedSensor):
    """A HiTechnic digital sensor whose identity was checked when it was declared; `value` is
    its main reading (None when it gave none)."""

    _CORE = None

    def __init__(self, brick: "Brick", port: int, kind: SensorKind):
        super().__init__(brick, port, kind, self._CORE(brick._transport, port))

    @property
    def value(self):
        raise NotImplementedError


class HiTechnicCompass(HiTechnicSensor):
    """The heading in degrees, 0 to 359, clockwise from magnetic north."""

    _CORE = _core.HiTechnicCompass

    @property
    def heading(self) -> Optional[int]:
        heading = self._read(self._core.heading)
        return None if heading is None or heading < 0 else heading

    value = heading

    def start_calibration(self) -> None:
        """Turn the sensor slowly through one and a half circles, then stop_calibration()."""
        self._brick._call(self._core.start_calibration)

    def stop_calibration(self) -> bool:
        """True when the sensor took the calibration."""
        return self._brick._call(self._core.stop_calibration)


class HiTechnicAccelerometer(HiTechnicSensor):
    """Acceleration along x, y and z in 1/200 g (200 is 1 g)."""

    _CORE = _core.HiTechnicAccelerometer

    @property
    def acceleration(self) -> Optional[tuple]:
        """(x, y, z), or None."""
        return self._read(self._core.acceleration)

    value = acceleration


class HiTechnicIrSeeker(HiTechnicSensor):
    """Where the strongest infrared source is: direction 1 (far left) to 9 (far right), 0 for
    none. "irseeker" sees modulated (AC) light only, "irseeker-dc" all infrared."""

    _CORE = _core.HiTechnicIrSeeker

    @property
    def signal(self) -> Optional[tuple]:
        """(direction, [five strengths 0-255]), or None."""
        return self._read(lambda: self._core.signal(self.kind == SensorKind.IRSEEKER_DC))

    @property
    def direction(self) -> Optional[int]:
        signal = self.signal
        return None if signal is None else signal[0]

    value = direction


class HiTechnicColor(HiTechnicSensor):
    """The color number (0 black ... 17 white) and the red, green, blue and white levels."""

    _CORE = _core.HiTechnicColor

    @property
    def color(self) -> Optional[dict]:
        """{"color", "red", "green", "blue", "white"}, or None."""
        sample = self._read(self._core.color)
        if sample is None:
            return None
        return dict(zip(("color", "red", "green", "blue", "white"), sample))

    @property
    def value(self) -> Optional[int]:
        color = self.color
        return None if color is None else color["color"]


class KindSensor(_CheckedSensor):
    """A sensor read by its numbers, named as its kind names them (`ostrel sensor` shows the
    same): `values` is a dict of them, `value` the first. Its kind's own calls (a gyro's
    calibrate(), an EOPD's set_long_range()) are there too. Declared, it has answered as the
    kind it is (WrongSensorError when another device did)."""

    def __init__(self, brick: "Brick", port: int, kind: SensorKind):
        self.fields = _KINDS[kind.value][4]
        super().__init__(brick, port, kind,
                         _core.make_kind_sensor(brick._transport, port, kind.value))

    @property
    def values(self) -> Optional[dict]:
        """{field: number} of one reading, or None when there was none."""
        numbers = self._read(self._core.read)
        return None if numbers is None else dict(zip(self.fields, numbers))

    @property
    def value(self) -> Optional[int]:
        values = self.values
        return None if values is None else values[self.fields[0]]

    def __getattr__(self, name: str):
        if name.startswith("_"):
            raise AttributeError(name)
        call = getattr(self._core, name)
        if not callable(call):
            return call
        return lambda *args, **kwargs: self._brick._call(lambda: call(*args, **kwargs))


_PF_DIRECT = {"float": 0, "forward": 1, "backward": 2, "brake": 3}


class IrLink:
    """A HiTechnic IRLink on an input port: it drives LEGO Power Functions motors through an
    IR receiver set to channel 1 to 4, as `ostrel irlink` does (WrongSensorError when another
    device answers). Outputs are "A" (red) and "B" (blue)."""

    def __init__(self, brick: "Brick", port: int):
        self._brick = brick
        self._port = port
        self._core = _core.HiTechnicIrLink(brick._transport, port)
        _connect_checked(brick, port, self._core)

    @property
    def port(self) -> int:
        return self._port + 1

    def motor(self, channel: int, output: str, speed: Union[int, str]) -> None:
        """One output at `speed` -7 (full backward) to 7 (full forward), "float" (0) or
        "brake"; the receiver keeps it until told otherwise."""
        _check_range("channel", channel, 1, 4)
        index = _pf_output(output)
        if speed == "brake":
            self._brick._call(lambda: self._core.brake_motor(channel, index))
            return
        speed = 0 if speed == "float" else _check_range("speed", speed, -7, 7)
        self._brick._call(lambda: self._core.set_motor(channel, index, speed))

    def outputs(self, channel: int, a: str, b: str) -> None:
        """Both outputs in one command: "forward", "backward", "brake" or "float" each. The
        receiver stops them unless the command comes again within about a second."""
        _check_range("channel", channel, 1, 4)
        if a not in _PF_DIRECT or b not in _PF_DIRECT:
            raise ValueError(f"outputs {a!r}, {b!r}: each one of {', '.join(_PF_DIRECT)}")
        self._brick._call(lambda: self._core.set_outputs(channel, _PF_DIRECT[a], _PF_DIRECT[b]))

    def speeds(self, channel: int, a: Union[int, str], b: Union[int, str]) -> None:
        """Both outputs in one command (combo PWM), each at a speed -7 to 7, "float" (0) or
        "brake". The receiver stops them unless the command comes again within 1.2 s."""
        _check_range("channel", channel, 1, 4)
        codes = [_pf_speed(speed) for speed in (a, b)]
        self._brick._call(lambda: self._core.set_speeds(channel, codes[0], codes[1]))

    @property
    def repeats(self) -> int:
        """How many times each command is sent, 1 (the default) to 5 as LEGO's remote controls
        do, spaced as they space them, for a receiver that may miss one."""
        return self._core.repeats

    @repeats.setter
    def repeats(self, count: int) -> None:
        self._core.set_repeats(_check_range("repeats", count, 1, 5))

    @property
    def last_message(self) -> Optional[int]:
        """The 16-bit Power Functions message last sent, None before the first."""
        message = self._core.last_message
        return None if message < 0 else message


def _pf_speed(speed: Union[int, str]) -> int:
    if speed == "brake":
        return _core.HiTechnicIrLink.BRAKE
    return 0 if speed == "float" else _check_range("speed", speed, -7, 7)


def _pf_output(output: str) -> int:
    if str(output).upper() not in ("A", "B"):
        raise ValueError(f"output {output!r}: A or B")
    return 0 if str(output).upper() == "A" else 1


_HITECHNIC_CLASSES = {
    "compass": HiTechnicCompass,
    "accelerometer": HiTechnicAccelerometer,
    "irseeker_ac": HiTechnicIrSeeker,
    "irseeker_dc": HiTechnicIrSeeker,
    "color": HiTechnicColor,
}


# The brick's buttons, numbered as its user interface takes a press from a host.
_BUTTONS = {"left": 1, "enter": 2, "right": 3, "exit": 4}


class Screenshot:
    """The brick's screen at one moment: `rows` (64 lists of 100 values, 1 for a dark pixel),
    `pixel(x, y)`, and `save_png(path)`."""

    width = 100
    height = 64

    def __init__(self, bitmap):
        self._bitmap = bitmap

    @property
    def rows(self) -> list:
        return self._bitmap.rows

    @property
    def pages(self) -> bytes:
        """The 800 bytes as the display holds them: 8 pages of 100 columns, bit 0 on top."""
        return self._bitmap.pages

    def pixel(self, x: int, y: int) -> bool:
        """Whether the pixel at column x, row y (0, 0 top left) is dark."""
        return self._bitmap.pixel(x, y)

    def save_png(self, path, scale: int = 1) -> None:
        """Writes the screen as a PNG, black on white, `scale` (1-16) pixels per pixel."""
        _check_range("scale", scale, 1, 16)
        if not self._bitmap.save_png(os.fspath(path), scale):
            raise OSError(f"cannot write {path}")

    def __eq__(self, other) -> bool:
        return isinstance(other, Screenshot) and self._bitmap == other._bitmap


class Brick:
    """One NXT brick on an open link. Use `connect()` to get one; as a context manager it
    disconnects when the block ends."""

    def __init__(self, transport):
        self._transport = transport
        self._signals = _core.SignalWatch()
        transport.watch_signals(self._signals)
        self._block = _core.Block(transport)

    def __enter__(self) -> "Brick":
        return self

    def __exit__(self, *exc) -> None:
        self.disconnect()

    def disconnect(self) -> None:
        """Closes the link (leaving the with block does it too)."""
        self._transport.close()

    close = disconnect

    @property
    def connected(self) -> bool:
        return self._transport.is_open

    @property
    def last_outcome(self):
        """How the last exchange ended: `code`, `brick_status`, `message`."""
        return self._transport.last_outcome()

    def set_timeout(self, seconds: float) -> None:
        """How long to wait for each reply (by default the link's own)."""
        self._transport.set_timeout(_timedelta(_check_seconds("timeout", seconds)))

    def play_tone(self, frequency: int, duration_ms: int) -> None:
        """Plays a tone without waiting (the brick plays 220 to 14080 Hz, at least 10 ms)."""
        _check_range("frequency", frequency, 0, 65535)
        _check_range("duration_ms", duration_ms, 0, 65535)
        self._call(lambda: self._block.play_tone(frequency, duration_ms))

    def stop_tone(self) -> None:
        self._call(self._block.stop_tone)

    @property
    def battery_mv(self) -> int:
        """Battery voltage in millivolts."""
        return self._call(self._block.battery_level)

    @property
    def name(self) -> str:
        return self._call(self._block.get_name)

    @name.setter
    def name(self, value: str) -> None:
        # The brick keeps 15 characters of its code page and would end the name at a NUL: say
        # so, cut or replace nothing.
        _check_name(value)
        self._call(lambda: self._block.set_name(value))

    def motor(self, port: Union[str, int]) -> Motor:
        """The motor on output port "A", "B" or "C" (0 to 2)."""
        return Motor(self, _motor_port(port))

    def sensor(self, port: Union[str, int], kind: Union[str, SensorKind]):
        """Declares what is plugged into input port 1 to 4 (or "S1" to "S4") and returns it; a
        sensor declared there before is replaced. A HiTechnic kind (compass, accel, irseeker,
        irseeker-dc, color-hitechnic) gives a HiTechnicSensor, once the sensor on the port
        has answered as one (WrongSensorError when it does not)."""
        index = _sensor_port(port)
        kind = _sensor_kind(kind)
        model = _KINDS[kind.value][2]
        if _KINDS[kind.value][4]:
            return KindSensor(self, index, kind)
        if model:
            return _HITECHNIC_CLASSES[model](self, index, kind)
        return Sensor(self, index, kind)

    def ir_link(self, port: Union[str, int]) -> IrLink:
        """The HiTechnic IRLink on input port 1 to 4, to drive Power Functions motors."""
        return IrLink(self, _sensor_port(port))

    def i2c(self, port: Union[str, int], address: int = 0x02) -> "I2cDevice":
        """Any I2C device on input port 1 to 4 at an 8-bit address (even, up to 0xFE)."""
        return I2cDevice(self, _sensor_port(port), _check_range("address", address, 0, 0xFE))

    def drive(self, left: Union[str, int] = "B", right: Union[str, int] = "C") -> "Drive":
        """The two motors on `left` and `right` as a synchronized pair."""
        return Drive(self, _motor_port(left), _motor_port(right))

    def pilot(self, left: Union[str, int] = "B", right: Union[str, int] = "C",
              wheel_mm: float = 56, track_mm: float = 114) -> "Pilot":
        """A robot on the wheels `left` and `right`, of `wheel_mm` diameter and `track_mm`
        apart, driven in millimetres and degrees (see Pilot)."""
        return Pilot(self, _motor_port(left), _motor_port(right), float(wheel_mm),
                     float(track_mm))

    def wait_until_sensors_valid(self, timeout: float = 1.0) -> bool:
        """Waits once for every sensor declared with sensor() to give valid readings after its
        port was set up, reading all the ports' valid flags together: declare them all, then
        wait once, rather than reading each as it settles. False when one has not settled
        within `timeout` seconds of the brick's time."""
        if not timeout > 0:
            raise ValueError(f"timeout {timeout!r}: use seconds above 0")
        return self._call(lambda: self._block.wait_until_inputs_valid(_timedelta(timeout)))

    def keep_alive(self) -> int:
        """Keeps the brick from switching itself off; its sleep limit in ms (0: never)."""
        return self._call(self._block.keep_alive)

    @property
    def tick_ms(self) -> int:
        """The brick's own clock: milliseconds since it was switched on."""
        return self._call(self._block.tick)

    def record(self, seconds: float, ports: list, interval: float = 0.1) -> list:
        """Samples sensors and motor counters for `seconds` (every `interval` seconds) and
        returns the rows as dicts, ready for pandas.DataFrame or csv.DictWriter:
        {"ms": the brick's time since the first row, "port3_light": 42, "motorA_degrees": 90},
        named as `ostrel record` names its columns. `ports` holds motor ports ("A"), sensors
        declared with sensor(), or (port, kind) pairs to declare them: [(3, "light"), "A"]."""
        _check_seconds("record seconds", seconds)
        _check_seconds("interval", interval, zero_allowed=True)
        # (column names, one reading's numbers): a reading of several numbers has a column for
        # each, named as the tool names them (port1_accel_x, port2_angle_rpm).
        columns = []
        for item in ports:
            if isinstance(item, tuple):
                item = self.sensor(*item)
            if isinstance(item, (Sensor, _CheckedSensor)):
                columns.append(_record_columns(item))
            else:
                motor = self.motor(item)
                columns.append(([f"motor{motor.port}_degrees"],
                                lambda m=motor: [m.rotation_count]))
        # Every sensor's port settles at once, not one after the other in the first row.
        self.wait_until_sensors_valid()
        rows = []
        first = None
        start = time.monotonic()
        # Each row is due a whole number of intervals after the first, so none drifts.
        while True:
            due = start + len(rows) * interval
            if rows and (due if interval > 0 else time.monotonic()) >= start + seconds - 1e-9:
                break
            time.sleep(max(0.0, due - time.monotonic()))
            tick = self.tick_ms
            first = tick if first is None else first
            row = {"ms": (tick - first) % (1 << 32)}
            for names, read in columns:
                numbers = read()
                row.update(zip(names, numbers if numbers is not None else [None] * len(names)))
            rows.append(row)
        return rows

    @property
    def versions(self) -> dict:
        """{"protocol": (major, minor), "firmware": (major, minor)}."""
        return self._call(self._block.versions)

    @property
    def device_info(self) -> dict:
        """name, bluetooth_address ("00:16:53:0A:7E:51"), signal_strength and free_flash, in one
        exchange."""
        info = self._call(self._block.device_info)
        info["bluetooth_address"] = ":".join(f"{byte:02X}" for byte in info["bluetooth_address"])
        return info

    def start_program(self, name: str) -> None:
        """Starts a program file on the brick, e.g. "Demo.rxe"; BrickStatusError "no program
        named Nope.rxe on the brick" when there is none."""
        try:
            self._call(lambda: self._block.start_program(_file_name(name)))
        except BrickStatusError as error:
            # The brick says "out of range" both when no file has the name and when it has no
            # free handle to look for one: looking tells which.
            if error.brick_status == _STATUS.OUT_OF_RANGE and self._no_free_handle(name):
                raise BrickStatusError(
                    f"the brick has no free file handle to open {name} (all 16 are open: a "
                    "program's or other clients')", "brick_status",
                    _STATUS.NO_MORE_HANDLES) from None
            if error.brick_status in (_STATUS.OUT_OF_RANGE, _STATUS.FILE_NOT_FOUND):
                raise BrickStatusError(f"no program named {name} on the brick",
                                       error.code, error.brick_status) from None
            raise

    def _no_free_handle(self, name: str) -> bool:
        try:
            self.files.list(name)
        except BrickStatusError as error:
            return error.brick_status == _STATUS.NO_MORE_HANDLES
        return False

    def stop_program(self) -> bool:
        """Stops the running program; False when none ran."""
        try:
            return self._call(self._block.stop_program)
        except BrickStatusError as error:
            if error.brick_status == _STATUS.NO_PROGRAM:
                return False
            raise

    def run_program(self, path: str) -> str:
        """Puts a program on the brick and starts it, as `ostrel program run` does: an .rxe
        file as it is, or NXC source (.nxc) that Debian's nbc compiles first. A running program
        is stopped and a file of the same name replaced. Returns the name on the brick;
        ValueError for another kind of file, RuntimeError when nbc is missing or fails."""
        base = os.path.basename(path)
        stem, extension = os.path.splitext(base)
        if extension.lower() == ".nxc":
            name, data = stem + ".rxe", _compile_nxc(path)
        elif extension.lower() == ".rxe":
            name = base
            with open(path, "rb") as source:
                data = source.read()
        else:
            raise ValueError(f"{path!r} is no program: give an .nxc or .rxe file")
        _file_name(name)
        self.stop_program()
        try:
            self.files.remove(name)
        except BrickStatusError as error:
            if error.brick_status != _STATUS.FILE_NOT_FOUND:
                raise
        self.files.upload(name, data)
        self.start_program(name)
        return name

    @property
    def current_program(self) -> Optional[str]:
        """The running program's file name, or None."""
        _, name = self._call(self._block.current_program)
        return name or None

    @property
    def program_state(self) -> tuple:
        """Where the program the brick was last asked to run stands, as its command module
        publishes it: ("running", name); how it ended ("ended", "failed" or "stopped") while
        the brick's screen shows that (1.5 s, or until a button is pressed); then ("idle",
        name), and ("idle", None) before any program ran."""
        _, status, name = self._call(self._block.program_state)
        words = ("idle", "ended", "running", "failed", "stopped")
        return (words[status] if status < len(words) else "idle"), (name or None)

    def play_sound_file(self, name: str, loop: bool = False) -> None:
        """Plays a sound file of the brick (e.g. "! Click.rso"); stop_tone() stops it."""
        self._call(lambda: self._block.play_sound_file(_file_name(name), loop))

    def send_message(self, inbox: int, text: Union[str, bytes]) -> None:
        """Writes a message (at most 58 bytes) to inbox 0-9 of the running program (10-19 are
        the queues it answers into, which a brick also takes); RequestError (a ValueError) for
        anything else."""
        data = text.encode() if isinstance(text, str) else bytes(text)
        self._call(lambda: self._block.write_message(inbox, data))

    def read_message(self, queue: int, keep: bool = False) -> Optional[str]:
        """Takes the oldest message from queue 0-19 (the program answers into 10-19) as text,
        up to its first zero byte; None when the queue is empty. BrickStatusError (0xEC) when
        no program runs."""
        data = self.read_message_bytes(queue, keep)
        return None if data is None else data.split(b"\0")[0].decode("utf-8", "replace")

    def read_message_bytes(self, queue: int, keep: bool = False) -> Optional[bytes]:
        """The same message whole: every byte the brick counts, zeros included (a program's
        number or logic value holds them); None when the queue is empty."""
        try:
            _, data = self._call(lambda: self._block.read_message(queue, not keep))
        except BrickStatusError as error:
            if error.brick_status == _STATUS.MAILBOX_EMPTY:
                return None
            raise
        return data

    def read_message_number(self, queue: int, keep: bool = False) -> Optional[int]:
        """The message as the number a program sent: 4 bytes, least significant first (NXC's
        SendResponseNumber, an NXT-G number), or a logic value of 1 byte (0 or 1); None when
        the queue is empty, ValueError for a message of another size."""
        data = self.read_message_bytes(queue, keep)
        if data is None:
            return None
        if len(data) == 1:
            return 1 if data[0] else 0
        if len(data) != 4:
            raise ValueError(f"the message in queue {queue} has {len(data)} bytes: "
                             "a number has 4 (a logic value 1)")
        return int.from_bytes(data, "little", signed=True)

    @property
    def volume(self) -> int:
        """The brick's sound volume, 0 (off) to 4."""
        return self._call(self._block.volume)

    @volume.setter
    def volume(self, value: int) -> None:
        _check_range("volume", value, 0, 4)
        self._call(lambda: self._block.set_volume(value))

    @property
    def sleep_limit_ms(self) -> int:
        """How long the brick stays on without a button or a command, in ms (0: never)."""
        return self._call(self._block.sleep_timeout)

    @sleep_limit_ms.setter
    def sleep_limit_ms(self, value: int) -> None:
        # The brick keeps whole minutes in a byte.
        if value != 0 and (value < 60000 or value // 60000 > 255):
            raise ValueError(f"sleep_limit_ms {value!r}: 0 (never) or 1 to 255 minutes in ms")
        self._call(lambda: self._block.set_sleep_timeout(value))

    @property
    def bluetooth(self) -> bool:
        """Whether the brick's Bluetooth is switched on; setting it switches it (off ends a
        link over Bluetooth), which takes the brick a moment."""
        return self._call(self._block.bluetooth_power) == 1

    @bluetooth.setter
    def bluetooth(self, on: bool) -> None:
        if not self._block.set_bluetooth_power(bool(on)):
            self._raise_for(self._transport.last_outcome())

    @property
    def files(self) -> "Files":
        """The brick's flash file system."""
        return Files(self)

    def snapshot(self) -> dict:
        """Every port at once: "inputs", the four sensor ports' valid, type, mode, raw,
        normalized and scaled; "outputs", the three motors' states as Motor.state gives them.
        Two exchanges over Bluetooth, four over USB (port by port on a brick that refuses)."""
        snapshot = self._call(self._block.snapshot)
        snapshot["outputs"] = [_named_output_state(state) for state in snapshot["outputs"]]
        return snapshot

    def screen(self) -> "Screenshot":
        """What the brick's 100 x 64 screen shows now (15 exchanges over USB, 7 over Bluetooth)."""
        return Screenshot(self._call(_core.Screen(self._transport).read))

    def press(self, button: str) -> None:
        """Presses "left", "right", "enter" or "exit" for the brick's menus, as a finger
        would; exit stops a running program."""
        if button not in _BUTTONS:
            raise ValueError(f"button {button!r}: use one of {', '.join(_BUTTONS)}")
        code = _BUTTONS[button]
        self._call(lambda: _core.Screen(self._transport).press(code))

    def _call(self, function):
        result = function()
        outcome = self._transport.last_outcome()
        if not outcome.ok:
            self._raise_for(outcome)
        return result

    def _raise_for(self, outcome):
        if outcome.code == "cancelled":
            self._signals.raise_pending()
        raise _error_from(outcome)


def _compile_nxc(path: str) -> bytes:
    import subprocess
    import tempfile

    with tempfile.TemporaryDirectory(prefix="ostrel-nxc-") as folder:
        target = os.path.join(folder, "program.rxe")
        try:
            done = subprocess.run(["nbc", "-sm-", "-O=" + target, path],
                                  capture_output=True, text=True, check=False)
        except FileNotFoundError:
            raise RuntimeError("cannot run nbc, the NXC compiler (Debian package nbc): "
                               "it is not installed") from None
        if done.returncode != 0:
            # nbc names the source after the output file; the user knows it by its own name.
            said = (done.stdout + done.stderr).replace(target[:-4] + ".nxc", path).rstrip()
            raise RuntimeError(f"nbc could not compile {path}:\n{said}")
        with open(target, "rb") as compiled:
            return compiled.read()


def _file_name(name: str) -> str:
    problem = _core.file_name_problem(name) if isinstance(name, str) else "is not a string"
    if problem:
        raise ValueError(f"file name {name!r}: {problem}")
    return name


class Files:
    """The brick's flash: list, upload, download and remove files."""

    def __init__(self, brick: "Brick"):
        self._brick = brick

    def list(self, pattern: str = "*.*") -> list:
        """[(name, size), ...] of the files matching `pattern` (*.*, name.*, *.ext, a name)."""
        return self._brick._call(lambda: self._brick._block.list_files(pattern)) or []

    def upload(self, name: str, data: bytes, progress=None) -> None:
        """Writes `data` as a new file; BrickStatusError (0x8F) when the name is taken.
        `progress(done, total)` is called after each chunk."""
        block = self._brick._block
        self._brick._call(lambda: block.upload_file(_file_name(name), bytes(data), progress))

    def download(self, name: str, progress=None) -> bytes:
        block = self._brick._block
        return self._brick._call(lambda: block.download_file(_file_name(name), progress))

    def remove(self, name: str) -> None:
        block = self._brick._block
        self._brick._call(lambda: block.remove_file(_file_name(name)))


# The names of a reading's numbers after "port2_irseeker_", as `ostrel record` has them.
_RECORD_FIELDS = {
    "accel": ("x", "y", "z"),
    "irseeker": ("direction",) + tuple(f"strength{n}" for n in range(1, 6)),
    "irseeker-dc": ("direction",) + tuple(f"strength{n}" for n in range(1, 6)),
    "color-hitechnic": ("color", "red", "green", "blue", "white"),
}


def _record_columns(sensor):
    """The columns a sensor gives a recording, and how one reading fills them."""
    name = f"port{sensor.port}_{sensor.kind.value}"
    if isinstance(sensor, KindSensor):
        return ([f"{name}_{field}" for field in sensor.fields],
                lambda: None if (v := sensor.values) is None else list(v.values()))
    fields = _RECORD_FIELDS.get(sensor.kind.value)
    if fields is None:
        return [name], lambda: [sensor.value]
    if isinstance(sensor, HiTechnicIrSeeker):
        read = lambda: None if (v := sensor.signal) is None else [v[0], *v[1]]  # noqa: E731
    elif isinstance(sensor, HiTechnicColor):
        read = lambda: None if (v := sensor.color) is None else list(v.values())  # noqa: E731
    else:
        read = lambda: None if (v := sensor.value) is None else list(v)  # noqa: E731
    return [f"{name}_{field}" for field in fields], read


def _timedelta(seconds: float):
    return datetime.timedelta(seconds=seconds)


def connect(link: Union[str, VirtualBrick, None] = None, timeout: Optional[float] = None) -> Brick:
    """Opens a link and returns the brick on it.

    `link` is a URI ("usb://", "bt://NAME", "serial:///dev/rfcomm0", "tcp://HOST:PORT",
    "sim://"), a VirtualBrick, or None for OSTREL_LINK's link or else the first USB brick.
    Raises LinkError when no link opens.
    """
    transport = _core.Transport()
    if isinstance(link, VirtualBrick):
        opened = transport.open_virtual(link._core)
    elif link is None:
        opened = transport.open()
    elif isinstance(link, str):
        opened = transport.open_uri(link)
    else:
        raise ValueError(f"link {link!r}: use a URI string, a VirtualBrick or None")
    if not opened:
        raise _error_from(transport.last_outcome())
    brick = Brick(transport)
    if timeout is not None:
        brick.set_timeout(timeout)
    return brick


def __dir__():
    # What the package offers, not the modules and names it is written with.
    return sorted(__all__ + ["__version__"])
