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
a brick lets other Python threads run, so several bricks on several threads run in parallel.
"""

from __future__ import annotations

import builtins
import time
from enum import Enum
from typing import Optional, Union

from . import _core

__all__ = [
    "BrickError",
    "LinkError",
    "TimeoutError",
    "BrickStatusError",
    "SensorKind",
    "Brick",
    "Motor",
    "Sensor",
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


class TimeoutError(BrickError, builtins.TimeoutError):
    """The brick did not answer in time."""


class BrickStatusError(BrickError):
    """The brick answered with a non-zero status byte (see `brick_status`)."""


_ERROR_CLASSES = {"timeout": TimeoutError, "brick_status": BrickStatusError}


def _error_from(outcome) -> BrickError:
    cls = _ERROR_CLASSES.get(outcome.code, LinkError)
    return cls(outcome.message, outcome.code, outcome.brick_status)


class SensorKind(str, Enum):
    """What is plugged into an input port; the values are the names `Brick.sensor` accepts."""

    TOUCH = "touch"
    LIGHT = "light"
    LIGHT_AMBIENT = "light-ambient"
    SOUND = "sound"
    SOUND_DBA = "sound-dba"
    ULTRASONIC = "ultrasonic"
    COLOR = "color"
    COLOR_RED = "color-red"
    COLOR_GREEN = "color-green"
    COLOR_BLUE = "color-blue"
    COLOR_NONE = "color-none"


_SENSOR_TYPES = {kind: getattr(_core.sensor_types, kind.name.lower()) for kind in SensorKind}
_MOTOR_PORTS = {"A": 0, "B": 1, "C": 2}
# What the brick answers when no device acknowledges an I2C transfer.
_I2C_BUS_ERROR = 0xDD


def _motor_port(port: Union[str, int]) -> int:
    if isinstance(port, str) and port.upper() in _MOTOR_PORTS:
        return _MOTOR_PORTS[port.upper()]
    if isinstance(port, int) and not isinstance(port, bool) and 0 <= port <= 2:
        return port
    raise ValueError(f"motor port {port!r}: use 'A', 'B' or 'C' (or 0 to 2)")


def _sensor_port(port: Union[str, int]) -> int:
    text = str(port).upper().removeprefix("S") if isinstance(port, str) else None
    if text is not None and text in ("1", "2", "3", "4"):
        return int(text) - 1
    if isinstance(port, int) and not isinstance(port, bool) and 1 <= port <= 4:
        return port - 1
    raise ValueError(f"sensor port {port!r}: use 1, 2, 3 or 4")


def _sensor_kind(kind: Union[str, SensorKind]) -> SensorKind:
    try:
        return SensorKind(kind.lower().replace("_", "-") if isinstance(kind, str) else kind)
    except ValueError:
        names = ", ".join(k.value for k in SensorKind)
        raise ValueError(f"sensor kind {kind!r}: use one of {names}") from None


def _check_range(what: str, value: int, low: int, high: int) -> int:
    if isinstance(value, bool) or not isinstance(value, int) or not low <= value <= high:
        raise ValueError(f"{what} {value!r}: use a whole number from {low} to {high}")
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
        if ms < 0:
            raise ValueError(f"advance {ms!r}: time only moves forward")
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


class Motor:
    """A motor on output port A, B or C of a brick."""

    def __init__(self, brick: "Brick", port: int):
        self._brick = brick
        self._port = port
        self._core = brick._block.get_motor(port)
        if self._core is None:
            self._core = _core.Motor()
            brick._block.set_motor(self._core, port)

    @property
    def port(self) -> str:
        return "ABC"[self._port]

    def forward(self, power: int, degrees: Optional[int] = None, wait: bool = False,
                timeout: float = 30.0) -> None:
        """Runs forward at `power` (0 to 100), for `degrees` if given, then coasts. With
        `wait=True` returns once the move is done (TimeoutError after `timeout` seconds)."""
        self._move(power, degrees, wait, timeout, forward=True)

    def backward(self, power: int, degrees: Optional[int] = None, wait: bool = False,
                 timeout: float = 30.0) -> None:
        """As `forward`, the other way."""
        self._move(power, degrees, wait, timeout, forward=False)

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

    def _move(self, power, degrees, wait, timeout, forward):
        _check_range("power", power, 0, 100)
        if degrees is not None:
            _check_range("degrees", degrees, 1, 2**31 - 1)
        elif wait:
            raise ValueError("wait=True needs degrees: a move without them never ends")
        start = self.rotation_count if wait else 0
        if degrees is None:
            call = self._core.move_forward if forward else self._core.move_backward
            self._brick._call(lambda: call(power))
            return
        call = self._core.move_forward_degrees if forward else self._core.move_backward_degrees
        self._brick._call(lambda: call(power, degrees))
        if wait:
            self._wait(start, degrees, timeout)

    def _wait(self, start, degrees, timeout):
        # The move is done when the count has covered the degrees and stopped changing.
        deadline = time.monotonic() + timeout
        last = None
        while True:
            count = self.rotation_count
            if abs(count - start) >= degrees and count == last:
                return
            if time.monotonic() >= deadline:
                self.stop()
                raise TimeoutError(f"motor {self.port} did not finish {degrees} degrees within "
                                   f"{timeout} s", "timeout")
            last = count
            self._brick._pause(0.02)


class Sensor:
    """A sensor on input port 1 to 4 of a brick."""

    def __init__(self, brick: "Brick", port: int, kind: SensorKind):
        self._brick = brick
        self._port = port
        self.kind = kind
        self._core = _core.Sensor()
        # Stored only: the type goes out when the Block attaches the sensor to its port.
        self._core.set_sensor_type(_SENSOR_TYPES[kind])
        brick._block.remove_sensor(port)
        brick._call(lambda: brick._block.set_sensor(self._core, port))

    @property
    def port(self) -> int:
        return self._port + 1

    @property
    def value(self) -> Optional[int]:
        """The reading (touch 0/1, percent, cm, color number); None when there is none, also
        when no I2C sensor answers on the port."""
        try:
            value = self._brick._call(self._core.value)
        except BrickStatusError as error:
            if error.brick_status == _I2C_BUS_ERROR:
                return None
            raise
        return None if value == -1 else value


class Brick:
    """One NXT brick on an open link. Use `connect()` to get one; as a context manager it
    disconnects when the block ends."""

    def __init__(self, transport, virtual: Optional[VirtualBrick] = None):
        self._transport = transport
        self._block = _core.Block(transport)
        self._virtual = virtual

    def __enter__(self) -> "Brick":
        return self

    def __exit__(self, *exc) -> None:
        self.disconnect()

    def disconnect(self) -> None:
        self._transport.close()

    @property
    def connected(self) -> bool:
        return self._transport.is_open

    @property
    def last_outcome(self):
        """How the last exchange ended: `code`, `brick_status`, `message`."""
        return self._transport.last_outcome()

    def set_timeout(self, seconds: float) -> None:
        """How long to wait for each reply (by default the link's own)."""
        if not seconds > 0:
            raise ValueError(f"timeout {seconds!r}: use a number of seconds above 0")
        self._transport.set_timeout(_timedelta(seconds))

    def play_tone(self, frequency: int, duration_ms: int) -> None:
        """Plays a tone without waiting (the brick plays 200 to 14000 Hz, at least 10 ms)."""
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
        self._call(lambda: self._block.set_name(value))

    def motor(self, port: Union[str, int]) -> Motor:
        """The motor on output port "A", "B" or "C" (0 to 2)."""
        return Motor(self, _motor_port(port))

    def sensor(self, port: Union[str, int], kind: Union[str, SensorKind]) -> Sensor:
        """Declares what is plugged into input port 1 to 4 and returns it; a sensor declared
        there before is replaced."""
        index = _sensor_port(port)
        return Sensor(self, index, _sensor_kind(kind))

    def _call(self, function):
        result = function()
        outcome = self._transport.last_outcome()
        if not outcome.ok:
            raise _error_from(outcome)
        return result

    def _pause(self, seconds: float) -> None:
        if self._virtual is not None and self._virtual._core.manual_clock:
            self._virtual.advance(seconds * 1000.0)
        else:
            time.sleep(seconds)


def _timedelta(seconds: float):
    import datetime

    return datetime.timedelta(seconds=seconds)


def connect(link: Union[str, VirtualBrick, None] = None, timeout: Optional[float] = None) -> Brick:
    """Opens a link and returns the brick on it.

    `link` is a URI ("usb://", "bt://NAME", "serial:///dev/rfcomm0", "tcp://HOST:PORT",
    "sim://"), a VirtualBrick, or None for OSTREL_LINK's link or else the first USB brick.
    Raises LinkError when no link opens.
    """
    transport = _core.Transport()
    virtual = None
    if isinstance(link, VirtualBrick):
        virtual = link
        opened = transport.open_virtual(link._core)
    elif link is None:
        opened = transport.open()
    elif isinstance(link, str):
        opened = transport.open_uri(link)
    else:
        raise ValueError(f"link {link!r}: use a URI string, a VirtualBrick or None")
    if not opened:
        raise _error_from(transport.last_outcome())
    brick = Brick(transport, virtual)
    if timeout is not None:
        brick.set_timeout(timeout)
    return brick
