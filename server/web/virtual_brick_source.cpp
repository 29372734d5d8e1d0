/*
 * Shows a simulated brick in this process to the page and passes the page's wishes on to it.
 * read() asks the brick object directly, without telegrams, and the helpers above it turn the
 * simulator's records into the page's views. Buttons and world changes go in as world commands,
 * while onBrick() and the pilot talk through an in-process link as a client would. The pilot is
 * made at the first move and kept, and one mutex guards both its making and its use.
 */
#include "virtual_brick_source.h"

#include <ostrel/sim/in_process_link.h>

#include <ostrel/sim/world_command.h>

namespace Web {
namespace {

// Fast enough that a turning motor's counter moves smoothly on the page, slow enough that the
// page costs the brick next to nothing.
constexpr std::chrono::milliseconds kReadInterval{100};
// The path's latest stretch the page draws, and the mat picture's longer side.
constexpr std::size_t kTrailPoints = 600;
constexpr int kMatPicture = 1200;

// The switch has no default, so a compiler that warns of unhandled enumerators points here when a
// device is added. A model gets "" from here; inputView takes its name from the reading instead.
const char* deviceWord(Sim::Device vDevice) {
    switch (vDevice) {
    case Sim::Device::Touch: return "touch";
    case Sim::Device::Light: return "light";
    case Sim::Device::Sound: return "sound";
    case Sim::Device::Color: return "color";
    case Sim::Device::Ultrasonic: return "ultrasonic";
    case Sim::Device::Compass: return "compass";
    case Sim::Device::Accelerometer: return "accel";
    case Sim::Device::IrSeeker: return "irseeker";
    case Sim::Device::HiTechnicColor: return "color-hitechnic";
    case Sim::Device::Model: // named by the reading
    case Sim::Device::None: break;
    }
    return "";
}

InputView inputView(const Sim::InputReading& vReading) {
    InputView lView;
    lView.type = vReading.type;
    lView.mode = vReading.mode;
    lView.valid = vReading.valid;
    lView.raw = vReading.raw;
    lView.normalized = vReading.normalized;
    lView.scaled = vReading.scaled;
    // Tells the page that the world values below are filled in, which PolledBrickSource never does
    // for a real brick.
    lView.hasWorld = true;
    lView.world.device =
        vReading.device == Sim::Device::Model ? vReading.model : deviceWord(vReading.device);
    lView.world.pressed = vReading.pressed;
    lView.world.reflected = vReading.reflected;
    lView.world.ambient = vReading.ambient;
    lView.world.sound = vReading.sound;
    lView.world.color = vReading.color;
    lView.world.intensity = vReading.intensity;
    lView.world.distance = vReading.distance;
    lView.world.heading = vReading.heading;
    lView.world.acceleration = vReading.acceleration;
    lView.world.infraredDirection = vReading.infraredDirection;
    lView.world.infraredStrength = vReading.infraredStrength;
    lView.world.rgb = vReading.rgb;
    for (const Sim::SensedQuantity& lQuantity : vReading.sensed) {
        // Filled by position: the order word, value, low, high, unit must match the fields of the
        // view's element.
        lView.world.sensed.push_back(
            {lQuantity.word, lQuantity.value, lQuantity.low, lQuantity.high, lQuantity.unit});
    }
    lView.world.heard = vReading.heard;
    return lView;
}

std::array<double, 2> point(const Sim::MatPoint& vPoint) { return {vPoint.x, vPoint.y}; }

const char* solidWord(Sim::WorldSolid::Kind vKind) {
    switch (vKind) {
    case Sim::WorldSolid::Kind::Wall: return "wall";
    case Sim::WorldSolid::Kind::Block: return "block";
    case Sim::WorldSolid::Kind::Can: return "can";
    }
    return "";
}

MatView matView(const Sim::VirtualBrick& vBrick) {
    MatView lView;
    // Listed before the layout is looked at, so the page can offer worlds to load while none is
    // loaded.
    lView.worlds = Sim::builtInWorlds();
    const std::optional<Sim::WorldLayout> lLayout = vBrick.worldLayout();
    if (!lLayout) {
        return lView;
    }
    lView.loaded = true;
    lView.name = lLayout->name;
    lView.width = lLayout->width;
    lView.height = lLayout->height;
    lView.revision = lLayout->revision;
    lView.lifted = lLayout->lifted;
    for (const Sim::WorldZone& lZone : lLayout->zones) {
        // Two corners become a corner and a size: low (100, 200) and high (400, 350) give 100,
        // 200, 300, 150.
        lView.zones.push_back({lZone.name, lZone.low.x, lZone.low.y, lZone.high.x - lZone.low.x,
                               lZone.high.y - lZone.low.y});
    }
    for (const Sim::WorldSolid& lSolid : lLayout->solids) {
        MatView::Solid lView2;
        lView2.kind = solidWord(lSolid.kind);
        for (const Sim::MatPoint& lPoint : lSolid.points) {
            lView2.points.push_back(point(lPoint));
        }
        lView2.radius = lSolid.radius;
        lView.solids.push_back(std::move(lView2));
    }
    lView.pose = {lLayout->pose.x, lLayout->pose.y, lLayout->pose.heading};
    for (const Sim::MatPoint& lPoint : lLayout->footprint) {
        lView.footprint.push_back(point(lPoint));
    }
    for (const Sim::WorldSensor& lSensor : lLayout->sensors) {
        // Ports count from 0 in the simulator and from 1 on the page.
        lView.sensors.push_back({lSensor.port + 1, lSensor.kind, point(lSensor.at),
                                 point(lSensor.sees), lSensor.reading});
    }
    // At most kTrailPoints points are asked for, which keeps the view's size bounded however long
    // the robot has driven. The headings along the path are dropped.
    for (const Sim::PathPoint& lPoint : vBrick.robotPath(kTrailPoints)) {
        lView.trail.push_back({lPoint.pose.x, lPoint.pose.y});
    }
    return lView;
}

} // namespace

VirtualBrickSource::VirtualBrickSource(Sim::VirtualBrick& vBrick) : lBrick(vBrick) {}

BrickView VirtualBrickSource::read() {
    BrickView lView;
    lView.link = "virtual brick";
    lView.name = lBrick.name();
    // The brick's own clock, cut to whole milliseconds. The tone below is timed by the same clock.
    lView.brickMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(lBrick.clock()->now()).count();
    lView.batteryMillivolts = lBrick.batteryMillivolts();
    lView.volume = lBrick.volume();
    lView.sleepLimitMs = lBrick.sleepLimit();
    lView.sensorModels = Sim::VirtualBrick::sensorModels();
    for (std::size_t lPort = 0; lPort < lView.motors.size(); ++lPort) {
        const Sim::MotorReading lMotor = lBrick.motor(static_cast<int>(lPort));
        MotorView& lMotorView = lView.motors[lPort];
        lMotorView.power = lMotor.power;
        lMotorView.runState = lMotor.runState;
        lMotorView.tachoCount = lMotor.tachoCount;
        lMotorView.blockTachoCount = lMotor.blockTachoCount;
        lMotorView.rotationCount = lMotor.rotationCount;
        lMotorView.speed = lMotor.speed;
    }
    for (std::size_t lPort = 0; lPort < lView.inputs.size(); ++lPort) {
        lView.inputs[lPort] = inputView(lBrick.input(static_cast<int>(lPort)));
    }
    if (const auto lTone = lBrick.lastTone()) {
        // A tone started at 1000 ms for 500 ms plays until just before 1500, unless it was
        // stopped; frequency 0 counts as silence. Its frequency and duration stay in the view
        // after it has ended.
        const auto lEnd = lTone->startedAt + std::chrono::milliseconds(lTone->duration);
        lView.sound.playing =
            !lTone->stopped && lTone->frequency > 0 && lBrick.clock()->now() < lEnd;
        lView.sound.frequency = lTone->frequency;
        lView.sound.durationMs = lTone->duration;
    }
    lView.program.running = lBrick.currentProgram();
    // Independent of the running program: the view can show one that runs and how the one before
    // it ended.
    if (const auto lLast = lBrick.lastProgram()) {
        lView.program.last = lLast->name;
        // Whatever is neither failed nor stopped reads as "ended".
        lView.program.ended = lLast->status == Sim::ProgramStatus::Failed    ? "failed"
                              : lLast->status == Sim::ProgramStatus::Stopped ? "stopped"
                                                                             : "ended";
        lView.program.reason = lLast->reason;
    }
    // Set even when no world is loaded; whether there is one to draw is said by the mat's own
    // loaded flag.
    lView.hasMat = true;
    lView.mat = matView(lBrick);
    const Sim::ScreenPages lScreen = lBrick.screen();
    lView.screen.assign(lScreen.begin(), lScreen.end());
    return lView;
}

std::string VirtualBrickSource::pressButton(const std::string& vButton) {
    // The name is not checked here: "enter" goes on as "button enter", and the command's answer is
    // returned as it is.
    return Sim::applyWorldCommand(lBrick, "button " + vButton);
}

std::vector<std::uint8_t> VirtualBrickSource::matPicture() {
    return lBrick.worldPng(kMatPicture, false);
}

// Opens a link for this one action and lets it go on return, so the action must not keep the
// block. If the link does not open, the action is not run and the link's message is the answer.
std::string VirtualBrickSource::onBrick(const std::function<std::string(Ostrel::Block&)>& vAction) {
    // Telegrams as a client's, in this process: the brick is borrowed, not owned, by the link.
    auto lCommunication = std::make_shared<Comm::SerialCommunication>();
    if (!lCommunication->openLink(
            Sim::makeLink(std::shared_ptr<Sim::VirtualBrick>(std::shared_ptr<void>(), &lBrick)))) {
        return lCommunication->lastOutcome().message;
    }
    Ostrel::Block lBlock(lCommunication);
    return vAction(lBlock);
}

std::chrono::milliseconds VirtualBrickSource::readInterval() const { return kReadInterval; }

std::string VirtualBrickSource::movePilot(const std::string& vLine) {
    // Keeps two requests from each making a pilot, and makes calls to PilotRunner::start() follow
    // one another, which it needs because it joins and replaces its thread without a lock of its
    // own.
    std::lock_guard<std::mutex> lLock(lPilotMutex);
    if (!lPilot) {
        // The brick outlives the source, and so the pilot and its link: they only borrow it.
        std::shared_ptr<Sim::VirtualBrick> lBorrowed(&lBrick, [](Sim::VirtualBrick*) {});
        auto lCommunication = std::make_shared<Comm::SerialCommunication>();
        lCommunication->openLink(Sim::makeLink(std::move(lBorrowed)));
        // The runner keeps this link for all its moves: a move goes on after this call has
        // returned, so a link made for one call, as in onBrick(), would not do.
        lPilot = std::make_unique<PilotRunner>(std::move(lCommunication));
    }
    return lPilot->start(vLine);
}

std::string VirtualBrickSource::pilotStatus() const {
    std::lock_guard<std::mutex> lLock(lPilotMutex);
    // Asking does not make a pilot; the text is the one a new PilotRunner starts with, so the page
    // sees no difference.
    return lPilot ? lPilot->status() : "no move yet";
}

std::string VirtualBrickSource::changeWorld(const std::string& vLine) {
    return Sim::applyWorldCommand(lBrick, vLine);
}

} // namespace Web
