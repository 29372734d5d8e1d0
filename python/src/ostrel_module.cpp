// The compiled half of the Python package: thin bindings of the C++ classes. Everything a
// Python user sees (names, port letters, exceptions) is shaped in ostrel/__init__.py; here every
// call that may wait on a link lets go of the GIL so that bricks on other threads go on.

#include <ostrel/block.h>
#include <ostrel/brick_files.h>
#include <ostrel/dexter_imu.h>
#include <ostrel/drive_base.h>
#include <ostrel/file_name.h>
#include <ostrel/hitechnic_angle.h>
#include <ostrel/hitechnic_barometer.h>
#include <ostrel/hitechnic_eopd.h>
#include <ostrel/hitechnic_gyro.h>
#include <ostrel/hitechnic_ir_link.h>
#include <ostrel/hitechnic_sensors.h>
#include <ostrel/i2c_device.h>
#include <ostrel/kind_sensor.h>
#include <ostrel/lego_temperature.h>
#include <ostrel/mindsensors_distance.h>
#include <ostrel/mindsensors_line_leader.h>
#include <ostrel/motor.h>
#include <ostrel/pilot.h>
#include <ostrel/screen.h>
#include <ostrel/sensor.h>
#include <ostrel/sensor_kinds.h>
#include <ostrel/serial_communication.h>
#include <ostrel/sim/clock.h>
#include <ostrel/sim/in_process_link.h>
#include <ostrel/sim/virtual_brick.h>
#include <ostrel/sim/world_command.h>

#include <pybind11/chrono.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>

namespace py = pybind11;

namespace {

using Release = py::call_guard<py::gil_scoped_release>;

// Gives Python a stable text for an outcome code; Outcome.code returns these strings, so changing
// one changes what callers compare against. The switch has no default, which lets a compiler that
// checks enum switches point out a code added to the enum but not here.
const char* codeName(Comm::OutcomeCode vCode) {
    switch (vCode) {
    case Comm::OutcomeCode::Ok: return "ok";
    case Comm::OutcomeCode::NoLink: return "no_link";
    case Comm::OutcomeCode::BadLinkUri: return "bad_link_uri";
    case Comm::OutcomeCode::LinkNotBuilt: return "link_not_built";
    case Comm::OutcomeCode::NotFound: return "not_found";
    case Comm::OutcomeCode::PermissionDenied: return "permission_denied";
    case Comm::OutcomeCode::OpenFailed: return "open_failed";
    case Comm::OutcomeCode::Timeout: return "timeout";
    case Comm::OutcomeCode::LinkLost: return "link_lost";
    case Comm::OutcomeCode::MalformedReply: return "malformed_reply";
    case Comm::OutcomeCode::BrickStatus: return "brick_status";
    case Comm::OutcomeCode::BadRequest: return "bad_request";
    case Comm::OutcomeCode::Cancelled: return "cancelled";
    }
    // Reached for a value that matches none of the cases, such as a code added to the enum but not
    // to the switch; the caller still gets a text.
    return "unknown";
}

// Lets Ctrl-C reach a call that waits with the GIL released. The transport's Cancellation asks,
// at least every 50 ms, whether Python has a signal to handle; the handler runs then (on the main
// thread only, as Python does) and the exception it raised is kept until the call has returned
// and raise_pending() raises it.
class SignalWatch {
public:
    SignalWatch() = default;
    // The watch owns raw Python references, and a copy would drop the same ones a second time in
    // its destructor. It is shared through shared_ptr instead.
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;
    ~SignalWatch() {
        // Never raised: the exception goes (destruction runs with the GIL held).
        Py_XDECREF(lType);
        Py_XDECREF(lValue);
        Py_XDECREF(lTrace);
    }

    // vSelf must own this same object: the check is given a weak pointer made from it. Attaching
    // again sets the check anew on the same token, and a second transport attached to this watch
    // would share that token, so reset() in raisePending() counts for both.
    void attach(Comm::SerialCommunication& vTransport, const std::shared_ptr<SignalWatch>& vSelf) {
        // The watch owns the token and the token owns this check, so a strong pointer here would
        // form a cycle and neither would be freed. Once the watch is gone, lock() gives null, the
        // check answers false and waits are no longer cancelled by signals.
        lToken->setCheck([lWatch = std::weak_ptr<SignalWatch>(vSelf)] {
            const auto lSelf = lWatch.lock();
            return lSelf && lSelf->handleSignals();
        });
        vTransport.setCancellation(lToken);
    }

    // Raises what a signal handler raised during the call, KeyboardInterrupt when the token was
    // cancelled otherwise; the token is reset for the next call.
    void raisePending() {
        // Without the reset the token would stay cancelled and the next call on the transport
        // would end at once. It comes before the throw at the end, since this method has no other
        // way out: call it when a call came back cancelled, not as a test for pending signals.
        lToken->reset();
        // These locals hide the members of the same names, hence the this-> below. They start as
        // null so that the swap leaves the members empty.
        PyObject* lType = nullptr;
        PyObject* lValue = nullptr;
        PyObject* lTrace = nullptr;
        {
            // The lock covers the hand-over alone; the Python calls below run without it. Swapping
            // moves ownership out of the members, so the destructor cannot drop these references
            // again and the next signal finds an empty slot.
            const std::lock_guard<std::mutex> lLock(lMutex);
            std::swap(lType, this->lType);
            std::swap(lValue, this->lValue);
            std::swap(lTrace, this->lTrace);
        }
        // Nothing was stored, so the token was cancelled by something other than a handler's
        // exception. Python is still given an exception to raise, because error_already_set needs
        // one to be set.
        if (lType == nullptr) {
            PyErr_SetNone(PyExc_KeyboardInterrupt);
        } else {
            // PyErr_Restore takes over the three references, so they must not be dropped here as
            // well.
            PyErr_Restore(lType, lValue, lTrace);
        }
        // Carries the error just set out through the binding layer, which raises it in the Python
        // caller.
        throw py::error_already_set();
    }

private:
    // The token's check, run on the thread that is waiting inside a transport call. True cancels
    // that wait; false lets it go on.
    bool handleSignals() {
        // The waiting call gave up the GIL, and both running Python's signal handlers and touching
        // their exception need it. It is given back when this function returns, so other Python
        // threads run on between two checks.
        py::gil_scoped_acquire lAcquire;
        // Zero means no signal was pending or its handler returned normally. A program with its
        // own handler for Ctrl-C that raises nothing therefore keeps its wait; a handler that
        // raises ends it.
        if (PyErr_CheckSignals() == 0) {
            return false;
        }
        PyObject* lType = nullptr;
        PyObject* lValue = nullptr;
        PyObject* lTrace = nullptr;
        // Moves the exception out of the interpreter's error indicator, which must be clear while
        // the C++ code unwinds, and hands its references to us. They have to end up in the members
        // or be dropped.
        PyErr_Fetch(&lType, &lValue, &lTrace);
        // Taken after the GIL. raisePending() also holds the GIL when it takes this mutex, so the
        // two keep the same order and cannot block each other; code that waited for the GIL while
        // holding lMutex would break that.
        const std::lock_guard<std::mutex> lLock(lMutex);
        // lType alone marks whether an exception is kept: value and traceback may be null even for
        // a real one.
        if (this->lType == nullptr) {
            this->lType = lType;
            this->lValue = lValue;
            this->lTrace = lTrace;
        } else {
            // A second signal during the same call: the first one's exception is raised.
            Py_XDECREF(lType);
            Py_XDECREF(lValue);
            Py_XDECREF(lTrace);
        }
        // Both branches answer true, so a second signal cancels the wait too, although its
        // exception was dropped.
        return true;
    }

    // Made together with the watch and kept for its whole life, so attach() has a token to hand
    // out and raisePending() resets the very one the transport holds.
    std::shared_ptr<Comm::Cancellation> lToken = std::make_shared<Comm::Cancellation>();
    // Guards the three pointers below, which the waiting thread fills and the thread in
    // raisePending() empties.
    std::mutex lMutex;
    // The kept exception as owned references, or null for none. Value and traceback may be null
    // beside a set type, which is why the X forms of Py_DECREF are used on them.
    PyObject* lType = nullptr;
    PyObject* lValue = nullptr;
    PyObject* lTrace = nullptr;
};

// A virtual brick together with the clock it runs on, so that Python can move a manual one.
struct PyVirtualBrick {
    // Declared before the brick because members are built in this order and the brick's
    // constructor is given this clock. Swapping the two declarations would pass it a pointer not
    // yet built.
    std::shared_ptr<Sim::Clock> clock;
    // Shared, so that open_virtual can hand the same brick to a link, and several links can talk
    // to it.
    std::shared_ptr<Sim::VirtualBrick> brick;

    // Both members use one clock, so the time that advance() lets pass is the time the brick sees.
    // The cast on the first arm gives the conditional a common type: pointers to the two clock
    // classes do not convert to each other.
    explicit PyVirtualBrick(bool vManualClock)
        : clock(vManualClock ? std::shared_ptr<Sim::Clock>(std::make_shared<Sim::ManualClock>())
                             : std::make_shared<Sim::RealTimeClock>()),
          brick(std::make_shared<Sim::VirtualBrick>(clock)) {}
};

// The keys are the names Python reads. The reading's load is left out of the dictionary. As with
// the other helpers that build Python objects, the caller must hold the GIL.
py::dict motorReading(const Sim::MotorReading& vReading) {
    py::dict lResult;
    lResult["power"] = vReading.power;
    lResult["run_state"] = vReading.runState;
    lResult["tacho_count"] = vReading.tachoCount;
    lResult["block_tacho_count"] = vReading.blockTachoCount;
    lResult["rotation_count"] = vReading.rotationCount;
    lResult["speed"] = vReading.speed;
    return lResult;
}

// One shape for an output's state wherever Python gets one: from output_state, from the waits and
// from snapshot. The entry "powered" is not a stored field but isPowered() asked at the time of
// conversion.
py::dict outputState(const Ostrel::OutputState& vState) {
    py::dict lResult;
    lResult["power"] = vState.power;
    lResult["mode"] = vState.mode;
    lResult["regulation"] = vState.regulation;
    lResult["turn_ratio"] = vState.turnRatio;
    lResult["run_state"] = vState.runState;
    lResult["tacho_limit"] = vState.tachoLimit;
    lResult["tacho_count"] = vState.tachoCount;
    lResult["block_tacho_count"] = vState.blockTachoCount;
    lResult["rotation_count"] = vState.rotationCount;
    lResult["powered"] = vState.isPowered();
    return lResult;
}

// Used for the inputs in a snapshot. The entry "valid" goes along with the numbers, so a caller
// can tell whether the other entries may be used.
py::dict inputValues(const Ostrel::InputValues& vValues) {
    py::dict lResult;
    lResult["valid"] = vValues.valid;
    lResult["type"] = vValues.type;
    lResult["mode"] = vValues.mode;
    lResult["raw"] = vValues.raw;
    lResult["normalized"] = vValues.normalized;
    lResult["scaled"] = vValues.scaled;
    return lResult;
}

const char* moveEndName(Ostrel::MoveEnd vEnd) {
    switch (vEnd) {
    case Ostrel::MoveEnd::Done: return "done";
    case Ostrel::MoveEnd::TimeLimit: return "time_limit";
    case Ostrel::MoveEnd::Stalled: return "stalled";
    case Ostrel::MoveEnd::Failed: return "failed";
    case Ostrel::MoveEnd::Cancelled: return "cancelled";
    }
    // A value outside the cases is reported as a failure, so that an end not known here is not
    // taken for a finished move.
    return "failed";
}

// Waits with the GIL released; the end's name and the last state.
template <typename Waiter>
py::tuple waitFor(Waiter& vWaiter, double vTimeLimitS, double vStallWindowS, bool vHold) {
    // Serves any class whose waitUntilDone() takes a MoveWait and gives a result with an end and a
    // state; the module uses it for Motor and DriveBase. Construction and conversion of the
    // options stay outside the block that gives up the GIL.
    Ostrel::MoveWait lWait;
    // Seconds become whole milliseconds, cut towards zero: 1.5 gives 1500, while 0.0005 gives 0.
    lWait.timeLimit = std::chrono::milliseconds(static_cast<long long>(vTimeLimitS * 1000.0));
    lWait.stallWindow = std::chrono::milliseconds(static_cast<long long>(vStallWindowS * 1000.0));
    lWait.holdAtEnd = vHold;
    // Declared outside the inner block so that it outlives it: the block fills it without the GIL,
    // and the tuple below is built from it once the GIL is back. The same pattern recurs in most
    // bindings that both wait and convert.
    Ostrel::MoveResult lResult;
    {
        py::gil_scoped_release lRelease;
        lResult = vWaiter.waitUntilDone(lWait);
    }
    return py::make_tuple(moveEndName(lResult.end), outputState(lResult.state));
}

py::dict poseDict(const Ostrel::Pose& vPose) {
    py::dict lPose;
    lPose["x"] = vPose.x;
    lPose["y"] = vPose.y;
    lPose["heading"] = vPose.heading;
    return lPose;
}

// Turns Python's seconds into the options that Motor::rotate and Pilot::waitUntilDone take,
// rounding as waitFor does: 0.25 s becomes 250 ms. It touches no Python object, so its callers may
// run it without the GIL.
Ostrel::RotateOptions rotateOptions(double vTimeLimitS, double vStallWindowS, bool vHold) {
    Ostrel::RotateOptions lOptions;
    lOptions.timeLimit = std::chrono::milliseconds(static_cast<long long>(vTimeLimitS * 1000.0));
    lOptions.stallWindow =
        std::chrono::milliseconds(static_cast<long long>(vStallWindowS * 1000.0));
    lOptions.hold = vHold;
    return lOptions;
}

// Runs a move that ends on target with the GIL released; the end's name, the degrees turned
// and the last state.
py::tuple rotateFor(Ostrel::Motor& vMotor, int vDegrees, int vPower, double vTimeLimitS,
                    double vStallWindowS, bool vHold) {
    // Kept apart from waitFor because rotate() both starts and finishes the move and its result
    // also holds the degrees actually turned, which land between the end's name and the state in
    // the tuple.
    Ostrel::RotateResult lResult;
    {
        py::gil_scoped_release lRelease;
        lResult = vMotor.rotate(vDegrees, vPower, rotateOptions(vTimeLimitS, vStallWindowS, vHold));
    }
    return py::make_tuple(moveEndName(lResult.end), lResult.turned, outputState(lResult.state));
}

// Finishes a pilot's move with the GIL released; the end's name, the pose, and how far each
// wheel ran.
py::tuple pilotWait(Ostrel::Pilot& vPilot, double vTimeLimitS, double vStallWindowS, bool vHold) {
    // Starts nothing itself: it finishes what start_travel, start_rotate or start_arc began. The
    // tuple is (end, pose, left mm, right mm), with the pose as a dictionary of x, y and heading.
    Ostrel::PilotMove lMove;
    {
        py::gil_scoped_release lRelease;
        lMove = vPilot.waitUntilDone(rotateOptions(vTimeLimitS, vStallWindowS, vHold));
    }
    return py::make_tuple(moveEndName(lMove.end), poseDict(lMove.pose), lMove.leftMm,
                          lMove.rightMm);
}

// None and a value outside the cases give the same text, so a kind without a HiTechnic model still
// fills its place in the tuple that sensorKindTuple() builds.
const char* hiTechnicModelName(Ostrel::HiTechnicModel vModel) {
    switch (vModel) {
    case Ostrel::HiTechnicModel::None: return "";
    case Ostrel::HiTechnicModel::Compass: return "compass";
    case Ostrel::HiTechnicModel::Accelerometer: return "accelerometer";
    case Ostrel::HiTechnicModel::IrSeekerAc: return "irseeker_ac";
    case Ostrel::HiTechnicModel::IrSeekerDc: return "irseeker_dc";
    case Ostrel::HiTechnicModel::Color: return "color";
    }
    return "";
}

py::tuple sensorKindTuple(const Ostrel::SensorKind& vKind) {
    py::list lFields;
    // There is no count to ask for: the first empty field ends the list. A kind with the fields x,
    // y and z is asked for indexes 0 to 3 and stops at 3. An empty field in the middle would
    // therefore hide those after it.
    for (std::size_t lIndex = 0; !Ostrel::sensorKindField(vKind, lIndex).empty(); ++lIndex) {
        lFields.append(std::string(Ostrel::sensorKindField(vKind, lIndex)));
    }
    // The order is part of the interface, since Python unpacks by position: name, alias, sensor
    // type, HiTechnic model, what it reads, fields. The list becomes a tuple so that the result
    // cannot be altered in place.
    return py::make_tuple(std::string(vKind.name), std::string(vKind.alias), vKind.sensorType,
                          hiTechnicModelName(vKind.hiTechnic), std::string(vKind.reads),
                          py::tuple(lFields));
}

// Runs a reading with the GIL released; None when it has no value.
template <typename Reading, typename Convert>
py::object readOrNone(Reading&& vRead, Convert&& vConvert) {
    // decltype only takes the type vRead() would return and does not call it. That type must be
    // default-constructible, testable as a bool and dereferenceable, as std::optional is.
    decltype(vRead()) lValue;
    {
        py::gil_scoped_release lRelease;
        // vRead runs without the GIL and so must not touch Python objects; vConvert below runs
        // after the GIL is back and may build them.
        lValue = vRead();
    }
    // Both arms are made py::object because the conditional needs one type. The value is
    // dereferenced only when there is one.
    return lValue ? py::object(vConvert(*lValue)) : py::object(py::none());
}

// A progress callback that may be called from C++ while the GIL is released.
Ostrel::TransferProgress progressOf(const py::object& vProgress) {
    // None from Python becomes an empty TransferProgress, so no lambda, and no wait for the GIL on
    // its behalf, comes into a transfer without a callback.
    if (vProgress.is_none()) {
        return {};
    }
    // The capture takes a reference to the Python callable, so this must run, and the resulting
    // function must be destroyed, with the GIL held. Both callers see to that by the order of
    // their declarations.
    return [vProgress](std::size_t vDone, std::size_t vTotal) {
        py::gil_scoped_acquire lAcquire;
        // What the callable returns is ignored, so it cannot stop a transfer that way. An
        // exception it raises leaves here as a C++ exception into the transfer code that called
        // it.
        vProgress(vDone, vTotal);
    };
}

} // namespace

// Runs once, at import. The name must match the extension module's file name, or Python does not
// find its init function. Base classes are registered before those derived from them, because
// pybind11 refuses a class whose base it does not know yet. Where Release() guards a call, the
// arguments are converted before the GIL goes and the result after it is back, so the guarded code
// must work on C++ values alone.
PYBIND11_MODULE(_core, vModule) {
    vModule.doc() = "Bindings of the ostrel C++ library; use the ostrel package instead.";
    vModule.attr("__version__") = OSTREL_PYTHON_VERSION;

    // Read-only for Python. The code is given as text through codeName(), so the enum itself needs
    // no binding.
    py::class_<Comm::Outcome>(vModule, "Outcome")
        .def_property_readonly(
            "code", [](const Comm::Outcome& vOutcome) { return codeName(vOutcome.code); })
        .def_readonly("brick_status", &Comm::Outcome::brickStatus)
        .def_readonly("message", &Comm::Outcome::message)
        .def_property_readonly("ok", &Comm::Outcome::ok);

    // Python's VirtualBrick is the pair of brick and clock, not the C++ class of that name.
    // manual_clock has no default, so a caller must choose between simulated and real time.
    py::class_<PyVirtualBrick>(vModule, "VirtualBrick")
        .def(py::init<bool>(), py::arg("manual_clock"))
        .def("world",
             [](PyVirtualBrick& vSelf, const std::string& vLine) {
                 return Sim::applyWorldCommand(*vSelf.brick, vLine);
             })
        .def("advance",
             [](PyVirtualBrick& vSelf, double vMilliseconds) {
                 // Beyond these the conversion below is undefined (NaN included).
                 if (!(vMilliseconds >= 0 && vMilliseconds < 1e15)) {
                     // The test is written as a negated range because NaN fails both comparisons
                     // and so is refused too. The upper bound keeps the product in range: 1e15 ms
                     // times 1000 is 1e18 microseconds, below the roughly 9.2e18 a 64-bit signed
                     // integer holds.
                     throw py::value_error("advance takes a finite, non-negative time");
                 }
                 // The clock counts microseconds, so fractions of a millisecond count: 1.5 moves
                 // it by 1500. What lies below a microsecond is cut off, so 0.0004 moves it by
                 // nothing.
                 vSelf.clock->pass(
                     std::chrono::microseconds(static_cast<long long>(vMilliseconds * 1000.0)));
             })
        .def_property_readonly("manual_clock",
                               [](const PyVirtualBrick& vSelf) { return vSelf.clock->isManual(); })
        .def_property_readonly("now_ms",
                               [](const PyVirtualBrick& vSelf) {
                                   // Dividing as a double keeps the fraction: 2500 microseconds
                                   // read as 2.5 ms.
                                   return static_cast<double>(vSelf.clock->now().count()) / 1000.0;
                               })
        .def("motor", [](const PyVirtualBrick& vSelf,
                         int vPort) { return motorReading(vSelf.brick->motor(vPort)); })
        .def("distance",
             [](const PyVirtualBrick& vSelf, int vPort) { return vSelf.brick->distance(vPort); })
        .def("heard",
             [](const PyVirtualBrick& vSelf, int vPort) { return vSelf.brick->input(vPort).heard; })
        .def("last_tone",
             [](const PyVirtualBrick& vSelf) -> py::object {
                 // Asked once and kept, so the test and the three values come from the same tone
                 // even if another thread makes the brick play a new one.
                 const auto lTone = vSelf.brick->lastTone();
                 if (!lTone) {
                     return py::none();
                 }
                 // The tone's file name and loop flag are not passed on, so a sound file shows up
                 // here without saying which one it was.
                 return py::make_tuple(lTone->frequency, lTone->duration, lTone->stopped);
             })
        .def_property_readonly("name",
                               [](const PyVirtualBrick& vSelf) { return vSelf.brick->name(); })
        .def_property_readonly(
            "battery_mv",
            [](const PyVirtualBrick& vSelf) { return vSelf.brick->batteryMillivolts(); })
        .def("load_world", [](PyVirtualBrick& vSelf,
                              const std::string& vWorld) { return vSelf.brick->loadWorld(vWorld); })
        .def("load_world_text",
             [](PyVirtualBrick& vSelf, const std::string& vText, const std::string& vSource) {
                 // The directory argument keeps its default here; vSource only names the text in
                 // messages. The result is loadWorldText()'s own message, not an exception.
                 return vSelf.brick->loadWorldText(vText, vSource);
             })
        .def("pose",
             [](const PyVirtualBrick& vSelf) -> py::object {
                 const auto lPose = vSelf.brick->robotPose();
                 if (!lPose) {
                     return py::none();
                 }
                 return py::make_tuple(lPose->x, lPose->y, lPose->heading);
             })
        .def("place",
             [](PyVirtualBrick& vSelf, double vX, double vY, double vHeading) {
                 return vSelf.brick->placeRobot({vX, vY, vHeading});
             })
        .def("zone_visits", [](const PyVirtualBrick& vSelf) {
            py::list lVisits;
            for (const Sim::ZoneVisit& lVisit : vSelf.brick->zoneVisits()) {
                // count() passes the milliseconds as a plain integer. The duration itself would
                // reach Python as a datetime.timedelta, because pybind11/chrono.h is included.
                lVisits.append(py::make_tuple(lVisit.zone, lVisit.at.count()));
            }
            return lVisits;
        });

    // Held by shared_ptr because blocks, screens and I2C devices are built from a shared_ptr to
    // the transport: they share ownership with the Python object, so the transport lives on while
    // one of them still holds it.
    py::class_<Comm::SerialCommunication, std::shared_ptr<Comm::SerialCommunication>>(vModule,
                                                                                      "Transport")
        .def(py::init<>())
        .def("open", &Comm::SerialCommunication::open, Release())
        .def("open_uri", &Comm::SerialCommunication::openUri, Release())
        .def("open_virtual",
             [](Comm::SerialCommunication& vSelf, const PyVirtualBrick& vBrick) {
                 // Uses makeLink's defaults: the brick sees USB, hence telegrams of at most 64
                 // bytes, and 1000 microseconds of brick time pass per telegram. The link is built
                 // anew on each call, with a receive buffer of its own.
                 auto lLink = Sim::makeLink(vBrick.brick);
                 // Given up after the link is made and before openLink(), which works on the
                 // transport. The result is turned into a Python object after the lambda has
                 // returned and this guard has taken the GIL back.
                 py::gil_scoped_release lRelease;
                 return vSelf.openLink(std::move(lLink));
             })
        .def("close", &Comm::SerialCommunication::close, Release())
        // Whatever takes the transport's lock lets go of the GIL: a wait holding that lock
        // takes the GIL to look for signals.
        .def_property_readonly("is_open", &Comm::SerialCommunication::isOpen, Release())
        .def("last_outcome", &Comm::SerialCommunication::lastOutcome, Release())
        .def("set_timeout", &Comm::SerialCommunication::setTimeout, Release())
        .def("watch_signals",
             [](Comm::SerialCommunication& vSelf, const std::shared_ptr<SignalWatch>& vWatch) {
                 // attach() hands the token to the transport, which may have to wait for its lock;
                 // a thread holding that lock may itself be waiting for the GIL in
                 // handleSignals().
                 py::gil_scoped_release lRelease;
                 // The watch is passed twice on purpose: as the object and as the shared_ptr from
                 // which the check's weak pointer is made.
                 vWatch->attach(vSelf, vWatch);
             });

    // raise_pending keeps the GIL, which it needs to set the exception. It also has no normal
    // return, so Python code after the call is not reached.
    py::class_<SignalWatch, std::shared_ptr<SignalWatch>>(vModule, "SignalWatch")
        .def(py::init<>())
        .def("raise_pending", &SignalWatch::raisePending);

    py::class_<Ostrel::Motor, std::shared_ptr<Ostrel::Motor>>(vModule, "Motor")
        .def(py::init<>())
        .def("move_forward", &Ostrel::Motor::moveForward, Release())
        .def("move_forward_degrees", &Ostrel::Motor::moveForwardDegrees, Release())
        .def("move_backward", &Ostrel::Motor::moveBackward, Release())
        .def("move_backward_degrees", &Ostrel::Motor::moveBackwardDegrees, Release())
        .def("stop", &Ostrel::Motor::stop, Release())
        .def("set_brake", &Ostrel::Motor::setBrake, Release())
        .def("rotation_count", &Ostrel::Motor::getRotationCount, Release())
        .def("reset_rotation_count", &Ostrel::Motor::resetRotationCount, Release())
        .def("output_state",
             [](Ostrel::Motor& vSelf) -> py::object {
                 std::optional<Ostrel::OutputState> lState;
                 {
                     py::gil_scoped_release lRelease;
                     lState = vSelf.getOutputState();
                 }
                 // None says that no state could be had, which keeps it apart from a state whose
                 // numbers are all zero.
                 return lState ? py::object(outputState(*lState)) : py::object(py::none());
             })
        .def("is_moving", &Ostrel::Motor::isMoving, Release())
        .def("wait_until_done", &waitFor<Ostrel::Motor>)
        .def("rotate", &rotateFor);

    py::class_<Ostrel::Pilot>(vModule, "Pilot")
        .def_static(
            "create",
            [](const Ostrel::Block& vBlock, int vLeft, int vRight, double vWheelMm,
               double vTrackMm) {
                // The wheel measure comes before the track in the arguments and in the aggregate
                // alike. Both are plain doubles, so swapping them would compile without a
                // complaint.
                return Ostrel::Pilot::create(vBlock, vLeft, vRight,
                                             Ostrel::PilotGeometry{vWheelMm, vTrackMm});
            },
            Release())
        .def("max_speed", &Ostrel::Pilot::maxSpeed)
        .def("set_speed", &Ostrel::Pilot::setSpeed)
        .def("speed", &Ostrel::Pilot::speed)
        .def("set_turn_speed", &Ostrel::Pilot::setTurnSpeed)
        .def("turn_speed", &Ostrel::Pilot::turnSpeed)
        .def("set_acceleration", &Ostrel::Pilot::setAcceleration)
        .def("acceleration", &Ostrel::Pilot::acceleration)
        .def("start_travel", &Ostrel::Pilot::startTravel, Release())
        .def("start_rotate", &Ostrel::Pilot::startRotate, Release())
        .def("start_arc", &Ostrel::Pilot::startArc, Release())
        .def("wait_until_done", &pilotWait)
        .def("drive", &Ostrel::Pilot::drive, Release())
        .def("stop", &Ostrel::Pilot::stop, Release())
        .def("pose",
             [](Ostrel::Pilot& vSelf) -> py::object {
                 std::optional<Ostrel::Pose> lPose;
                 {
                     py::gil_scoped_release lRelease;
                     lPose = vSelf.getPose();
                 }
                 return lPose ? py::object(poseDict(*lPose)) : py::object(py::none());
             })
        .def(
            "set_pose",
            [](Ostrel::Pilot& vSelf, double vX, double vY, double vHeading) {
                // The order is x, y, heading, as in the dictionary that pose returns, so a pose
                // read earlier can be put back entry by entry.
                return vSelf.setPose(Ostrel::Pose{vX, vY, vHeading});
            },
            Release());

    py::class_<Ostrel::DriveBase>(vModule, "DriveBase")
        .def_static("create", &Ostrel::DriveBase::create, Release())
        .def("drive", &Ostrel::DriveBase::drive, Release())
        .def("drive_degrees", &Ostrel::DriveBase::driveDegrees, Release())
        .def("spin", &Ostrel::DriveBase::spin, Release())
        .def("spin_degrees", &Ostrel::DriveBase::spinDegrees, Release())
        .def("stop", &Ostrel::DriveBase::stop, Release())
        .def("reset_counters", &Ostrel::DriveBase::resetCounters, Release())
        .def("wait_until_done", &waitFor<Ostrel::DriveBase>);

    py::class_<Ostrel::Sensor, std::shared_ptr<Ostrel::Sensor>>(vModule, "Sensor")
        .def(py::init<>())
        .def("value", &Ostrel::Sensor::getValue, Release())
        .def("read_valid",
             [](Ostrel::Sensor& vSelf) -> py::object {
                 // Unlike a bare number, this keeps an invalid reading apart from a real 0:
                 // invalid gives None, and a valid 0 gives 0.
                 Ostrel::SensorReading lReading;
                 {
                     py::gil_scoped_release lRelease;
                     lReading = vSelf.readValid();
                 }
                 return lReading.isValid() ? py::object(py::int_(lReading.value))
                                           : py::object(py::none());
             })
        .def("set_sensor_type", &Ostrel::Sensor::setSensorType, Release())
        .def_property_readonly("sensor_type", &Ostrel::Sensor::getSensorType, Release());

    py::class_<Ostrel::Block>(vModule, "Block")
        .def(py::init<std::shared_ptr<Comm::SerialCommunication>>())
        .def("play_tone", &Ostrel::Block::playTone, Release())
        .def("stop_tone", &Ostrel::Block::stopTone, Release())
        .def("battery_level", &Ostrel::Block::getBatteryLevel, Release())
        .def("get_name",
             [](Ostrel::Block& vSelf) {
                 // A C++ string receives the name while the GIL is gone; the Python string is made
                 // from it after the lambda returns.
                 std::string lName;
                 {
                     py::gil_scoped_release lRelease;
                     vSelf.getName(lName);
                 }
                 return lName;
             })
        .def("set_name", &Ostrel::Block::setName, Release())
        .def("set_sensor", &Ostrel::Block::setSensor, Release())
        .def("set_motor", &Ostrel::Block::setMotor)
        .def("get_sensor", &Ostrel::Block::getSensor)
        .def("remove_sensor", &Ostrel::Block::remSensor)
        .def("get_motor", &Ostrel::Block::getMotor)
        .def("keep_alive", &Ostrel::Block::keepAlive, Release())
        .def("tick", &Ostrel::Block::getTick, Release())
        .def(
            "wait_until_inputs_valid",
            [](Ostrel::Block& vSelf, std::chrono::milliseconds vBound) {
                // pybind11/chrono.h converts the argument: a timedelta, or a float taken as
                // seconds, so that 0.25 gives 250 ms. A plain integer is not accepted.
                return vSelf.waitUntilInputsValid(vBound);
            },
            py::arg("bound"), Release())
        .def("versions",
             [](Ostrel::Block& vSelf) -> py::object {
                 std::optional<Ostrel::Versions> lVersions;
                 {
                     py::gil_scoped_release lRelease;
                     lVersions = vSelf.getVersions();
                 }
                 if (!lVersions) {
                     return py::none();
                 }
                 py::dict lResult;
                 lResult["protocol"] =
                     py::make_tuple(lVersions->protocolMajor, lVersions->protocolMinor);
                 lResult["firmware"] =
                     py::make_tuple(lVersions->firmwareMajor, lVersions->firmwareMinor);
                 // The function returns py::object while the local is a py::dict. The move hands
                 // over its reference instead of adding one and dropping another; the other
                 // bindings that end this way do it for the same reason.
                 return std::move(lResult);
             })
        .def("device_info",
             [](Ostrel::Block& vSelf) -> py::object {
                 std::optional<Ostrel::DeviceInfo> lInfo;
                 {
                     py::gil_scoped_release lRelease;
                     lInfo = vSelf.getDeviceInfo();
                 }
                 if (!lInfo) {
                     return py::none();
                 }
                 py::dict lResult;
                 lResult["name"] = lInfo->name;
                 // The address is binary, so it goes out as bytes with its length given. Taken as
                 // a C string it would end at the first zero byte. py::bytes copies, so nothing
                 // points into lInfo after the return.
                 lResult["bluetooth_address"] =
                     py::bytes(reinterpret_cast<const char*>(lInfo->bluetoothAddress.data()),
                               lInfo->bluetoothAddress.size());
                 lResult["signal_strength"] = lInfo->signalStrength;
                 lResult["free_flash"] = lInfo->freeFlash;
                 return std::move(lResult);
             })
        .def("snapshot",
             [](Ostrel::Block& vSelf) -> py::object {
                 // One call fetches inputs and outputs together. Both lists below keep the order
                 // of the C++ arrays, so the index in the list is the index of the port.
                 std::optional<Ostrel::BrickSnapshot> lSnapshot;
                 {
                     py::gil_scoped_release lRelease;
                     lSnapshot = vSelf.snapshot();
                 }
                 if (!lSnapshot) {
                     return py::none();
                 }
                 py::list lInputs;
                 for (const Ostrel::InputValues& lValues : lSnapshot->inputs) {
                     lInputs.append(inputValues(lValues));
                 }
                 py::list lOutputs;
                 for (const Ostrel::OutputState& lState : lSnapshot->outputs) {
                     lOutputs.append(outputState(lState));
                 }
                 py::dict lResult;
                 lResult["inputs"] = lInputs;
                 lResult["outputs"] = lOutputs;
                 return std::move(lResult);
             })
        .def("start_program", &Ostrel::Block::startProgram, Release())
        .def("stop_program", &Ostrel::Block::stopProgram, Release())
        .def("program_state",
             [](Ostrel::Block& vSelf) {
                 std::optional<Ostrel::ProgramState> lState;
                 {
                     py::gil_scoped_release lRelease;
                     lState = vSelf.getProgramState();
                 }
                 // The leading flag says whether a state was read at all. When it is False, the 0
                 // and the name are fillers and must not be taken for a status. The status is cast
                 // to int so that its type needs no binding.
                 return lState
                            ? py::make_tuple(true, static_cast<int>(lState->status), lState->name)
                            : py::make_tuple(false, 0, std::string());
             })
        .def("current_program",
             [](Ostrel::Block& vSelf) {
                 std::string lName;
                 bool lAsked = false;
                 {
                     py::gil_scoped_release lRelease;
                     // The name comes back through the argument and the result says whether the
                     // call succeeded. Both go to Python, so a name left unset by a failed call is
                     // not mistaken for an answer.
                     lAsked = vSelf.getCurrentProgramName(lName);
                 }
                 return py::make_tuple(lAsked, lName);
             })
        .def("play_sound_file", &Ostrel::Block::playSoundFile, Release())
        .def("write_message", &Ostrel::Block::writeMessage, Release())
        .def("read_message",
             [](Ostrel::Block& vSelf, int vQueue, bool vRemove) {
                 // Filled in place by readMessage(). Only its first size bytes are passed on, as
                 // bytes rather than text, since a message may hold any values, zeros included.
                 // Look at the flag first: after a failed read the bytes mean nothing.
                 Ostrel::MailboxMessage lMessage;
                 bool lRead = false;
                 {
                     py::gil_scoped_release lRelease;
                     lRead = vSelf.readMessage(vQueue, lMessage, vRemove);
                 }
                 return py::make_tuple(
                     lRead, py::bytes(reinterpret_cast<const char*>(lMessage.bytes.data()),
                                      lMessage.size));
             })
        .def("volume", &Ostrel::Block::getVolume, Release())
        .def("set_volume", &Ostrel::Block::setVolume, Release())
        .def("sleep_timeout", &Ostrel::Block::getSleepTimeout, Release())
        .def("set_sleep_timeout", &Ostrel::Block::setSleepTimeout, Release())
        .def("bluetooth_power", &Ostrel::Block::getBluetoothPower, Release())
        .def("set_bluetooth_power", &Ostrel::Block::setBluetoothPower, Release())
        .def("update_reset_count", &Ostrel::Block::updateResetCount, Release())
        .def("list_files",
             [](Ostrel::Block& vSelf, const std::string& vPattern) -> py::object {
                 std::optional<std::vector<Ostrel::FileEntry>> lFiles;
                 {
                     py::gil_scoped_release lRelease;
                     lFiles = vSelf.files().list(vPattern);
                 }
                 // A listing that could not be made gives None, while one that found no match
                 // gives an empty list; callers must not treat the two alike.
                 if (!lFiles) {
                     return py::none();
                 }
                 py::list lResult;
                 for (const auto& lFile : *lFiles) {
                     lResult.append(py::make_tuple(lFile.name, lFile.size));
                 }
                 return std::move(lResult);
             })
        .def("upload_file",
             [](Ostrel::Block& vSelf, const std::string& vName, const py::bytes& vContents,
                const py::object& vProgress) {
                 // Copies the contents while the GIL is held, so the upload reads C++ memory and
                 // no Python object. The second copy turns char into unsigned bytes: a char of -1
                 // becomes 255.
                 const std::string lText = vContents;
                 const std::vector<std::uint8_t> lBytes(lText.begin(), lText.end());
                 const auto lProgress = progressOf(vProgress);
                 // Declared last so that it is destroyed first: the GIL is back before lProgress
                 // lets go of the Python callback. Moving this line above lProgress would create
                 // and drop that reference without the GIL.
                 py::gil_scoped_release lRelease;
                 return vSelf.files().upload(vName, lBytes, lProgress);
             })
        .def("download_file",
             [](Ostrel::Block& vSelf, const std::string& vName,
                const py::object& vProgress) -> py::object {
                 std::optional<std::vector<std::uint8_t>> lContents;
                 // Made before the GIL goes and destroyed after it is back, since it holds a
                 // reference to the Python callback.
                 const auto lProgress = progressOf(vProgress);
                 {
                     py::gil_scoped_release lRelease;
                     lContents = vSelf.files().download(vName, lProgress);
                 }
                 if (!lContents) {
                     return py::none();
                 }
                 return py::bytes(reinterpret_cast<const char*>(lContents->data()),
                                  lContents->size());
             })
        .def("remove_file", [](Ostrel::Block& vSelf, const std::string& vName) {
            py::gil_scoped_release lRelease;
            return vSelf.files().remove(vName);
        });

    py::class_<Ostrel::ScreenBitmap>(vModule, "ScreenBitmap")
        .def_property_readonly_static(
            "width", [](const py::object&) { return Ostrel::ScreenBitmap::kWidth; })
        .def_property_readonly_static(
            "height", [](const py::object&) { return Ostrel::ScreenBitmap::kHeight; })
        .def("pixel", &Ostrel::ScreenBitmap::pixel)
        .def_property_readonly("rows",
                               [](const Ostrel::ScreenBitmap& vSelf) {
                                   // Builds rows[y][x], kHeight lists of kWidth numbers each. The
                                   // pixels are written as 1 and 0 instead of True and False.
                                   py::list lRows;
                                   for (int lY = 0; lY < Ostrel::ScreenBitmap::kHeight; ++lY) {
                                       py::list lRow;
                                       for (int lX = 0; lX < Ostrel::ScreenBitmap::kWidth; ++lX) {
                                           lRow.append(vSelf.pixel(lX, lY) ? 1 : 0);
                                       }
                                       lRows.append(lRow);
                                   }
                                   return lRows;
                               })
        .def_property_readonly("pages",
                               [](const Ostrel::ScreenBitmap& vSelf) {
                                   // The same picture in the display's packed form, copied, so the
                                   // bytes stay good after the bitmap is gone.
                                   return py::bytes(
                                       reinterpret_cast<const char*>(vSelf.pages().data()),
                                       vSelf.pages().size());
                               })
        .def("save_png", &Ostrel::ScreenBitmap::savePng, Release())
        .def("__eq__", [](const Ostrel::ScreenBitmap& vSelf, const Ostrel::ScreenBitmap& vOther) {
            return vSelf == vOther;
        });

    py::class_<Ostrel::Screen>(vModule, "Screen")
        .def(py::init<std::shared_ptr<Comm::SerialCommunication>>())
        .def("read", &Ostrel::Screen::read, Release())
        .def("press", [](Ostrel::Screen& vSelf, int vButton) {
            py::gil_scoped_release lRelease;
            return vSelf.press(static_cast<Ostrel::BrickButton>(vButton));
        });

    vModule.def("file_name_problem", [](const std::string& vName) -> py::object {
        // A null pointer means the name is fine and becomes None; otherwise the text says what is
        // wrong with it. No brick is asked.
        const char* lProblem = Ostrel::fileNameProblem(vName);
        return lProblem == nullptr ? py::object(py::none()) : py::object(py::str(lProblem));
    });

    vModule.def("sensor_kinds", [] {
        // A new list is made on every call, so a caller may change its own without affecting later
        // ones. The entries have the same shape as what find_sensor_kind returns.
        py::list lKinds;
        for (const auto& lKind : Ostrel::sensorKinds()) {
            lKinds.append(sensorKindTuple(lKind));
        }
        return lKinds;
    });
    vModule.def("find_sensor_kind", [](const std::string& vName) -> py::object {
        const Ostrel::SensorKind* lKind = Ostrel::findSensorKind(vName);
        return lKind == nullptr ? py::object(py::none()) : py::object(sensorKindTuple(*lKind));
    });
    vModule.def("sensor_port_index",
                [](const std::string& vName) { return Ostrel::sensorPortIndex(vName); });
    vModule.def("describe_brick_status", &Comm::describeBrickStatus);

    // The values are taken from the C++ constants rather than written out again, so the two cannot
    // drift apart.
    py::module_ lStatus = vModule.def_submodule("brick_status");
    lStatus.attr("MAILBOX_EMPTY") = Comm::BrickStatus::kMailboxEmpty;
    lStatus.attr("FILE_NOT_FOUND") = Comm::BrickStatus::kFileNotFound;
    lStatus.attr("FILE_EXISTS") = Comm::BrickStatus::kFileExists;
    lStatus.attr("OUT_OF_RANGE") = Comm::BrickStatus::kOutOfRange;
    lStatus.attr("NO_MORE_HANDLES") = Comm::BrickStatus::kNoMoreHandles;
    lStatus.attr("BUS_ERROR") = Comm::BrickStatus::kBusError;
    lStatus.attr("NO_PROGRAM") = Comm::BrickStatus::kNoProgram;

    py::class_<Ostrel::I2cIdentity>(vModule, "I2cIdentity")
        .def_readonly("version", &Ostrel::I2cIdentity::version)
        .def_readonly("vendor", &Ostrel::I2cIdentity::vendor)
        .def_readonly("device_type", &Ostrel::I2cIdentity::deviceType);

    py::class_<Ostrel::I2cDevice>(vModule, "I2cDevice")
        .def(py::init<std::shared_ptr<Comm::SerialCommunication>, int, int>())
        .def_property_readonly("port", &Ostrel::I2cDevice::port)
        .def_property_readonly("address", &Ostrel::I2cDevice::address)
        .def_property_readonly("is_usable", &Ostrel::I2cDevice::isUsable)
        .def("set_up_port", &Ostrel::I2cDevice::setUpPort, Release())
        .def("write",
             [](Ostrel::I2cDevice& vSelf, std::uint8_t vRegister, const py::bytes& vData) {
                 // Goes through std::string with the length of the bytes object, so zero bytes are
                 // kept, and gives the write a buffer that needs no GIL.
                 const std::string lBytes = vData;
                 py::gil_scoped_release lRelease;
                 return vSelf.writeRegisters(vRegister,
                                             reinterpret_cast<const std::uint8_t*>(lBytes.data()),
                                             lBytes.size());
             })
        .def(
            "read",
            [](Ostrel::I2cDevice& vSelf, std::uint8_t vRegister, std::size_t vCount) -> py::object {
                // A buffer of the largest read there is, so one array serves every accepted count.
                // It is zeroed first and only vCount bytes of it are returned.
                std::array<std::uint8_t, Ostrel::I2cDevice::kMaxRead> lBytes{};
                bool lRead = false;
                if (vCount <= lBytes.size()) {
                    py::gil_scoped_release lRelease;
                    lRead = vSelf.readRegisters(vRegister, lBytes.data(), vCount);
                } else {
                    py::gil_scoped_release lRelease;
                    // Too large a count is still passed on, so that the device class refuses it in
                    // its own way instead of this binding inventing an error. This relies on
                    // readRegisters() returning false for such a count before it touches the null
                    // buffer; a true result would make the return below read past lBytes.
                    lRead = vSelf.readRegisters(vRegister, nullptr, vCount);
                }
                return lRead ? py::object(
                                   py::bytes(reinterpret_cast<const char*>(lBytes.data()), vCount))
                             : py::object(py::none());
            })
        .def("identify", &Ostrel::I2cDevice::identify, Release());

    // The kinds read through KindSensor: made by name; a kind's own calls are bound on its
    // class, which the made sensor is returned as.
    py::class_<Ostrel::KindSensor>(vModule, "KindSensor")
        .def("connect", &Ostrel::KindSensor::connect, Release())
        .def_property_readonly("problem", &Ostrel::KindSensor::problem)
        .def("read", [](Ostrel::KindSensor& vSelf) {
            // Room for a fixed largest number of values; count says how many of them this sensor
            // filled.
            Ostrel::SensorValues lValues;
            bool lRead = false;
            {
                py::gil_scoped_release lRelease;
                lRead = vSelf.read(lValues);
            }
            if (!lRead) {
                // The lambda names no return type, so both returns must have the same one; hence
                // the explicit py::object here and on the tuple below.
                return py::object(py::none());
            }
            py::list lList;
            for (std::size_t lIndex = 0; lIndex < lValues.count; ++lIndex) {
                lList.append(lValues.value[lIndex]);
            }
            return py::object(py::tuple(lList));
        });
    vModule.def("make_kind_sensor",
                [](std::shared_ptr<Comm::SerialCommunication> vCommunication, int vPort,
                   const std::string& vKind) -> std::unique_ptr<Ostrel::KindSensor> {
                    // The name is looked up in the library's own table, whose entry also holds the
                    // function that makes the sensor.
                    const Ostrel::SensorKind* lKind = Ostrel::findSensorKind(vKind);
                    // Two cases share one error: a name that is not known, and a known kind that
                    // has no maker and so cannot be read through KindSensor. Python sees a
                    // ValueError.
                    if (lKind == nullptr || lKind->make == nullptr) {
                        throw py::value_error("no sensor kind read by its numbers: " + vKind);
                    }
                    // The declared type is the base class, but pybind11 looks up the object's real
                    // type and returns it as that class when it is registered. A kind without its
                    // own registration would come back as a plain KindSensor, without its extra
                    // calls.
                    return lKind->make(std::move(vCommunication), vPort);
                });
    // Adds no calls of its own, but must be registered before the gyro and EOPD classes that name
    // it as their base.
    py::class_<Ostrel::AnalogKindSensor, Ostrel::KindSensor>(vModule, "AnalogKindSensor");
    py::class_<Ostrel::I2cKindSensor, Ostrel::KindSensor>(vModule, "I2cKindSensor")
        .def_property_readonly("identity", &Ostrel::I2cKindSensor::identity);
    // calibrate takes 20 readings unless told otherwise. The offset can be read and written, so a
    // value found once can be kept and set again without calibrating.
    py::class_<Ostrel::HiTechnicGyro, Ostrel::AnalogKindSensor>(vModule, "HiTechnicGyro")
        .def("calibrate", &Ostrel::HiTechnicGyro::calibrate, py::arg("readings") = 20, Release())
        .def_property("offset", &Ostrel::HiTechnicGyro::offset, &Ostrel::HiTechnicGyro::setOffset);
    py::class_<Ostrel::HiTechnicEopd, Ostrel::AnalogKindSensor>(vModule, "HiTechnicEopd")
        .def(
            "set_long_range",
            [](Ostrel::HiTechnicEopd& vSelf, bool vLong) {
                // Python passes a bool, which spares it a binding of the Range enum.
                return vSelf.setRange(vLong ? Ostrel::HiTechnicEopd::Range::Long
                                            : Ostrel::HiTechnicEopd::Range::Short);
            },
            Release());
    // Empty on purpose: registering it lets make_kind_sensor return the long-range kind under its
    // own class, and it inherits set_long_range from the class above.
    py::class_<Ostrel::HiTechnicEopdLong, Ostrel::HiTechnicEopd>(vModule, "HiTechnicEopdLong");
    py::class_<Ostrel::HiTechnicAngle, Ostrel::I2cKindSensor>(vModule, "HiTechnicAngle")
        .def("reset_total", &Ostrel::HiTechnicAngle::resetTotal, Release())
        .def("calibrate", &Ostrel::HiTechnicAngle::calibrate, Release());
    py::class_<Ostrel::HiTechnicBarometer, Ostrel::I2cKindSensor>(vModule, "HiTechnicBarometer");
    py::class_<Ostrel::LegoTemperature, Ostrel::I2cKindSensor>(vModule, "LegoTemperature")
        .def("set_resolution", &Ostrel::LegoTemperature::setResolution, Release());
    py::class_<Ostrel::MindsensorsDistance, Ostrel::I2cKindSensor>(vModule, "MindsensorsDistance")
        .def("set_module", &Ostrel::MindsensorsDistance::setModule, Release());
    py::class_<Ostrel::MindsensorsLineLeader, Ostrel::I2cKindSensor>(vModule,
                                                                     "MindsensorsLineLeader")
        .def("calibrate_white", &Ostrel::MindsensorsLineLeader::calibrateWhite, Release())
        .def("calibrate_black", &Ostrel::MindsensorsLineLeader::calibrateBlack, Release());
    py::class_<Ostrel::ImuReading>(vModule, "ImuReading")
        .def_readonly("rate", &Ostrel::ImuReading::rate)
        .def_readonly("acceleration", &Ostrel::ImuReading::acceleration);
    // Derives directly from KindSensor and not from I2cKindSensor, so it has no identity property.
    // Besides the flat numbers of read, reading gives rate and acceleration as separate fields.
    py::class_<Ostrel::DexterImu, Ostrel::KindSensor>(vModule, "DexterImu")
        .def("reading", &Ostrel::DexterImu::getReading, Release())
        .def("set_gyro_range", &Ostrel::DexterImu::setGyroRange, py::arg("degrees_per_second"),
             Release())
        .def("set_accelerometer_range", &Ostrel::DexterImu::setAccelerometerRange, py::arg("g"),
             Release())
        .def_property_readonly("gyro_range", &Ostrel::DexterImu::gyroRange)
        .def_property_readonly("accelerometer_range", &Ostrel::DexterImu::accelerometerRange);

    // The common base of the four classes below and a separate family from KindSensor. It has no
    // constructor for Python; only the derived classes can be made, from a transport and a port.
    py::class_<Ostrel::HiTechnicSensor>(vModule, "HiTechnicSensor")
        .def("connect", &Ostrel::HiTechnicSensor::connect, Release())
        .def_property_readonly("problem", &Ostrel::HiTechnicSensor::problem)
        .def_property_readonly("identity", &Ostrel::HiTechnicSensor::identity);
    // Outputs as 0 (A) and 1 (B), combo direct actions as 0 float, 1 forward, 2 backward,
    // 3 brake: the package names them.
    py::class_<Ostrel::HiTechnicIrLink, Ostrel::HiTechnicSensor>(vModule, "HiTechnicIrLink")
        .def(py::init<std::shared_ptr<Comm::SerialCommunication>, int>())
        .def(
            "set_motor",
            [](Ostrel::HiTechnicIrLink& vSelf, int vChannel, int vOutput, int vSpeed) {
                // The mask keeps the cast within the two outputs whatever number comes in: 0 and 1
                // pass unchanged, and 3 becomes 1.
                return vSelf.setMotor(vChannel, static_cast<Ostrel::PfOutput>(vOutput & 1), vSpeed);
            },
            Release())
        .def(
            "brake_motor",
            [](Ostrel::HiTechnicIrLink& vSelf, int vChannel, int vOutput) {
                return vSelf.brakeMotor(vChannel, static_cast<Ostrel::PfOutput>(vOutput & 1));
            },
            Release())
        .def(
            "set_outputs",
            [](Ostrel::HiTechnicIrLink& vSelf, int vChannel, int vA, int vB) {
                // Keeps the low two bits, which cover exactly the four actions 0 to 3; 5 would
                // become 1, forward. Output A's action comes first.
                return vSelf.setOutputs(vChannel, static_cast<Ostrel::PfDirect>(vA & 3),
                                        static_cast<Ostrel::PfDirect>(vB & 3));
            },
            Release())
        .def("set_speeds", &Ostrel::HiTechnicIrLink::setSpeeds, Release())
        .def("set_repeats", &Ostrel::HiTechnicIrLink::setRepeats)
        .def_property_readonly("repeats", &Ostrel::HiTechnicIrLink::repeats)
        .def_readonly_static("BRAKE", &Ostrel::HiTechnicIrLink::kBrake)
        .def_property_readonly("last_message", &Ostrel::HiTechnicIrLink::lastMessage);
    py::class_<Ostrel::HiTechnicCompass, Ostrel::HiTechnicSensor>(vModule, "HiTechnicCompass")
        .def(py::init<std::shared_ptr<Comm::SerialCommunication>, int>())
        .def("heading", &Ostrel::HiTechnicCompass::getHeading, Release())
        .def("start_calibration", &Ostrel::HiTechnicCompass::startCalibration, Release())
        .def("stop_calibration", &Ostrel::HiTechnicCompass::stopCalibration, Release());
    py::class_<Ostrel::HiTechnicAccelerometer, Ostrel::HiTechnicSensor>(vModule,
                                                                        "HiTechnicAccelerometer")
        .def(py::init<std::shared_ptr<Comm::SerialCommunication>, int>())
        .def("acceleration", [](Ostrel::HiTechnicAccelerometer& vSelf) {
            // Capturing by reference is fine here because readOrNone calls the lambda before it
            // returns. The conversion to a tuple is the second lambda, since it needs the GIL that
            // the first runs without.
            return readOrNone([&] { return vSelf.getAcceleration(); },
                              [](const Ostrel::Acceleration& vValue) {
                                  return py::make_tuple(vValue.x, vValue.y, vValue.z);
                              });
        });
    py::class_<Ostrel::HiTechnicIrSeeker, Ostrel::HiTechnicSensor>(vModule, "HiTechnicIrSeeker")
        .def(py::init<std::shared_ptr<Comm::SerialCommunication>, int>())
        .def("signal", [](Ostrel::HiTechnicIrSeeker& vSelf, bool vDc) {
            // The flag picks which light is looked for, modulated or steady, for this one reading;
            // True asks for the steady kind.
            return readOrNone(
                [&] {
                    return vSelf.getSignal(vDc ? Ostrel::HiTechnicIrSeeker::Light::Dc
                                               : Ostrel::HiTechnicIrSeeker::Light::Ac);
                },
                [](const Ostrel::InfraredSignal& vValue) {
                    // The direction comes first, then the strengths as one nested sequence,
                    // converted by pybind11/stl.h.
                    return py::make_tuple(vValue.direction, py::cast(vValue.strengths));
                });
        });
    py::class_<Ostrel::HiTechnicColor, Ostrel::HiTechnicSensor>(vModule, "HiTechnicColor")
        .def(py::init<std::shared_ptr<Comm::SerialCommunication>, int>())
        .def("color", [](Ostrel::HiTechnicColor& vSelf) {
            return readOrNone([&] { return vSelf.getColor(); },
                              [](const Ostrel::ColorSample& vValue) {
                                  // Positions matter to the caller: the sensor's color number,
                                  // then red, green, blue, and white last.
                                  return py::make_tuple(vValue.colorNumber, vValue.red,
                                                        vValue.green, vValue.blue, vValue.white);
                              });
        });
}
