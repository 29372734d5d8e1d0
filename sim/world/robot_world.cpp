// The robot's motion and contacts are Box2D's (a maintained 2-D physics engine): it keeps the
// robot out of walls however it meets them, slides it along them, and lets it push cans.
#include "robot_world.h"

#include "firmware/input_port.h"
#include "mat_raster.h"
#include "world/motor_model.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Sim {
namespace {

// Box2D works best with bodies of 0.1 to 10 units: one unit is 100 mm here, so its contact
// tolerances come to half a millimetre.
constexpr double kMmPerUnit = 100;
constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180;
// The robot's parts weigh about 600 g over its footprint; a can, 100 g, slides to a stop on the
// mat within a few centimetres.
constexpr float kRobotMass = 0.6f;
constexpr float kCanMass = 0.1f;
// With no gravity in the plane nothing rubs on the mat, so damping stops a can. Speed decays at
// about 8 per second, so a can let go at 300 mm/s slides about 300 / 8 = 37 mm.
constexpr float kCanDamping = 8.0f;
// Box2D mixes the friction of two touching shapes as the square root of their product, so zero
// here makes walls frictionless for robot and cans alike, whatever their own friction.
constexpr float kWallFriction = 0.0f;
constexpr float kCanFriction = 0.4f;
constexpr int kVelocityIterations = 8;
constexpr int kPositionIterations = 3;
// A light sensor lit from 5 mm above the mat sees a spot about 8 mm across.
constexpr double kLightSpot = 4;
// The bumper presses from this close, Box2D's skin and slop included.
constexpr double kTouchReach = 3;
// The ultrasonic sensor's cone, and how often it measures.
constexpr double kEchoHalfAngle = 15;
// 31 rays over 30 degrees put one on each degree, both edges and the centre line included.
constexpr int kEchoRays = 31;
// In mm. Divided by 10 this gives the 255 that stands for no echo, so the two have to change
// together.
constexpr double kEchoReach = 2550;
constexpr std::chrono::milliseconds kEchoPeriod{10};
// A regulated motor at power P turns about 10 x P degrees per second: what a blocked wheel's
// motor would turn if let go.
constexpr double kDegreesPerSecondPerPower = 10;
// Below this share of its travel lost, a wheel runs free.
constexpr double kFreeShare = 0.05;
// The path gets a point once the robot has moved this far or turned this much.
constexpr double kPathStep = 2;
constexpr double kPathTurn = 2;
// Reaching this count thins the path instead of ending it, see notePath.
constexpr std::size_t kPathLimit = 200000;

b2Vec2 toUnits(const MatPoint& vPoint) {
    return {static_cast<float>(vPoint.x / kMmPerUnit), static_cast<float>(vPoint.y / kMmPerUnit)};
}

MatPoint toMat(const b2Vec2& vPoint) { return {vPoint.x * kMmPerUnit, vPoint.y * kMmPerUnit}; }

// Brings an angle into 0 up to but not including 360: -90 becomes 270. fmod keeps the sign, hence
// the added turn. A tiny negative such as -1e-17 rounds to exactly 360 when that is added, which
// the last line turns into 0.
double normalDegrees(double vDegrees) {
    double lDegrees = std::fmod(vDegrees, 360);
    if (lDegrees < 0) {
        lDegrees += 360;
    }
    return lDegrees >= 360 ? 0 : lDegrees;
}

// A point of the robot (mm in its frame) on the mat.
MatPoint onMat(const RobotPose& vPose, double vX, double vY) {
    // The robot's x axis points ahead and its y axis to the left, with heading counted
    // anticlockwise. At heading 90 the point (100, 0) therefore lies 100 mm further along the
    // mat's y axis.
    const double lCos = std::cos(vPose.heading * kDegree);
    const double lSin = std::sin(vPose.heading * kDegree);
    return {vPose.x + vX * lCos - vY * lSin, vPose.y + vX * lSin + vY * lCos};
}

// Positive when vB lies to the left of the line from vO through vA, negative to the right, zero on
// it.
double cross(const MatPoint& vO, const MatPoint& vA, const MatPoint& vB) {
    return (vA.x - vO.x) * (vB.y - vO.y) - (vA.y - vO.y) * (vB.x - vO.x);
}

// Segments that properly cross have each one's ends on opposite sides of the other. That case
// needs its own test, as the end points of a cross can all be far from the other segment. Segments
// that only touch or overlap fail the strict signs, but an end then lies on the other segment and
// the minimum comes to 0.
double segmentDistance(const MatPoint& vA, const MatPoint& vB, const MatPoint& vC,
                       const MatPoint& vD) {
    const double lD1 = cross(vC, vD, vA);
    const double lD2 = cross(vC, vD, vB);
    const double lD3 = cross(vA, vB, vC);
    const double lD4 = cross(vA, vB, vD);
    if (((lD1 > 0 && lD2 < 0) || (lD1 < 0 && lD2 > 0)) &&
        ((lD3 > 0 && lD4 < 0) || (lD3 < 0 && lD4 > 0))) {
        return 0;
    }
    return std::min({pointSegmentDistance(vA, vC, vD), pointSegmentDistance(vB, vC, vD),
                     pointSegmentDistance(vC, vA, vB), pointSegmentDistance(vD, vA, vB)});
}

// The nearest thing a ray meets, the robot's own body left out.
class NearestHit : public b2RayCastCallback {
public:
    explicit NearestHit(const b2Body* vOwn) : lOwn(vOwn) {}
    // Box2D reports fixtures in no particular order. Returning -1 skips a fixture and goes on,
    // while returning the fraction cuts the ray there, so that later reports can only be nearer.
    // With no hit the fraction stays 1, the ray's full length.
    float ReportFixture(b2Fixture* vFixture, const b2Vec2&, const b2Vec2&,
                        float vFraction) override {
        if (vFixture->GetBody() == lOwn) {
            return -1;
        }
        lFraction = std::min(lFraction, vFraction);
        return vFraction;
    }
    float fraction() const { return lFraction; }

private:
    const b2Body* lOwn;
    float lFraction = 1;
};

const char* kindWord(WorldSensorKind vKind) {
    switch (vKind) {
    case WorldSensorKind::Touch: return "touch";
    case WorldSensorKind::Light: return "light";
    case WorldSensorKind::Color: return "color";
    case WorldSensorKind::Sound: return "sound";
    case WorldSensorKind::Ultrasonic: return "ultrasonic";
    case WorldSensorKind::Compass: return "compass";
    case WorldSensorKind::Gyro: return "gyro";
    }
    return "";
}

// Indexed by colourNumber() - 1, so the order has to follow that function's numbers.
const char* const kColourWords[] = {"black", "blue", "green", "yellow", "red", "white"};

} // namespace

// Everything the world holds between steps. The pose is a copy of the Box2D body's in mm and
// degrees, written by placeBody and readPose; the rest of the code reads the copy.
struct RobotWorld::Parts {
    // Has to be declared before the raster, which is built from this member once the constructor's
    // argument has been moved into it.
    WorldMap map;
    MatRaster mat;
    // The plane is the mat seen from above, so there is no gravity.
    b2World physics{b2Vec2(0, 0)};
    b2Body* robot = nullptr;
    // One body for each can in the order of map.solids. reset() and layout() count through both
    // lists together and rely on it.
    std::vector<b2Body*> cans;
    // Motor positions in degrees at the last step, by output; the difference from the current ones
    // is the turning still to be applied.
    std::array<double, 3> last{};
    RobotPose pose;
    double turnRate = 0; // degrees per second, anticlockwise
    // For each zone, whether the robot was in it at the last look, so that a stay counts as one
    // visit.
    std::vector<bool> inside;
    std::vector<ZoneVisit> visits;
    std::vector<PathPoint> path;
    bool lifted = false;
    std::chrono::microseconds lastEcho{0};
    // Forces a measurement at the next sense() whatever the time since the last, because the robot
    // has been moved by hand.
    bool echoDue = true;
    std::array<double, 4> echo{255, 255, 255, 255}; // cm, by port
    std::array<MatPoint, 4> echoEnd{};              // where each port's echo came from
    std::array<bool, 4> pressed{};

    explicit Parts(WorldMap vMap) : map(std::move(vMap)), mat(map) {}

    // Runs once, before anything that uses the robot's body. Walls and blocks become edges of one
    // static body, cans and the robot dynamic bodies.
    void build() {
        b2BodyDef lGroundDef;
        b2Body* lGround = physics.CreateBody(&lGroundDef);
        for (const WorldSolid& lSolid : map.solids) {
            if (lSolid.kind == WorldSolid::Kind::Can) {
                b2BodyDef lDef;
                lDef.type = b2_dynamicBody;
                lDef.position = toUnits(lSolid.points.front());
                lDef.linearDamping = kCanDamping;
                lDef.angularDamping = kCanDamping;
                b2Body* lCan = physics.CreateBody(&lDef);
                b2CircleShape lShape;
                lShape.m_radius = static_cast<float>(lSolid.radius / kMmPerUnit);
                b2FixtureDef lFixture;
                lFixture.shape = &lShape;
                // Mass over area, so that a can weighs the same whatever its radius.
                lFixture.density =
                    kCanMass / (static_cast<float>(kPi) * lShape.m_radius * lShape.m_radius);
                lFixture.friction = kCanFriction;
                lCan->CreateFixture(&lFixture);
                cans.push_back(lCan);
                continue;
            }
            const bool lClosed = lSolid.kind == WorldSolid::Kind::Block;
            // A block's outline is closed: four points give four edges, the modulo below joining
            // the last to the first. An open wall of four points gives three. The count is
            // unsigned, so a wall needs at least one point.
            const std::size_t lSegments = lClosed ? lSolid.points.size() : lSolid.points.size() - 1;
            for (std::size_t lIndex = 0; lIndex < lSegments; ++lIndex) {
                b2EdgeShape lEdge;
                lEdge.SetTwoSided(toUnits(lSolid.points[lIndex]),
                                  toUnits(lSolid.points[(lIndex + 1) % lSolid.points.size()]));
                b2FixtureDef lFixture;
                lFixture.shape = &lEdge;
                lFixture.friction = kWallFriction;
                lGround->CreateFixture(&lFixture);
            }
        }
        const RobotSpec& lSpec = map.robot;
        b2BodyDef lDef;
        lDef.type = b2_dynamicBody;
        robot = physics.CreateBody(&lDef);
        b2PolygonShape lBody;
        // The body's origin is the middle of the axle, not of the box. With 120 mm in front and 60
        // mm behind, the half length is 90 mm and the box's centre lies 30 mm ahead of the origin.
        const float lHalfLength = static_cast<float>((lSpec.front + lSpec.rear) / 2 / kMmPerUnit);
        const float lHalfWidth = static_cast<float>(lSpec.width / 2 / kMmPerUnit);
        lBody.SetAsBox(lHalfLength, lHalfWidth,
                       b2Vec2(static_cast<float>((lSpec.front - lSpec.rear) / 2 / kMmPerUnit), 0),
                       0);
        b2FixtureDef lFixture;
        lFixture.shape = &lBody;
        // SetAsBox takes half sizes, so the area is four times their product.
        lFixture.density = kRobotMass / (4 * lHalfLength * lHalfWidth);
        lFixture.friction = kCanFriction;
        robot->CreateFixture(&lFixture);
        placeBody(map.start);
    }

    // Puts the robot down at rest. `last` is left alone, since moving the body by hand does not
    // turn the motors.
    void placeBody(const RobotPose& vPose) {
        pose = {vPose.x, vPose.y, normalDegrees(vPose.heading)};
        robot->SetTransform(toUnits({pose.x, pose.y}), static_cast<float>(pose.heading * kDegree));
        robot->SetLinearVelocity(b2Vec2(0, 0));
        robot->SetAngularVelocity(0);
        turnRate = 0;
        echoDue = true;
    }

    // Box2D's angle grows without wrapping as the robot turns, so it is brought back into one turn
    // here.
    void readPose() {
        const b2Vec2 lAt = robot->GetPosition();
        pose.x = lAt.x * kMmPerUnit;
        pose.y = lAt.y * kMmPerUnit;
        pose.heading = normalDegrees(robot->GetAngle() / kDegree);
    }

    // Where a wheel's tyre meets the mat.
    MatPoint wheelPoint(const RobotPose& vPose, double vSide) const {
        // vSide is 1 for the left wheel and -1 for the right; both stand on the robot's y axis,
        // half the track from its origin.
        return onMat(vPose, 0, vSide * map.robot.track / 2);
    }

    // Looks at the robot's origin, not its footprint, and counts a zone's borders as inside. A
    // visit is noted only on the change from outside to inside, so leaving and coming back gives a
    // second one.
    void noteZones(std::chrono::microseconds vNow) {
        for (std::size_t lIndex = 0; lIndex < map.zones.size(); ++lIndex) {
            const WorldZone& lZone = map.zones[lIndex];
            const bool lIn = pose.x >= lZone.low.x && pose.x <= lZone.high.x &&
                             pose.y >= lZone.low.y && pose.y <= lZone.high.y;
            if (lIn && !inside[lIndex]) {
                visits.push_back(
                    {lZone.name, std::chrono::duration_cast<std::chrono::milliseconds>(vNow)});
            }
            inside[lIndex] = lIn;
        }
    }

    void notePath(std::chrono::microseconds vNow, bool vAlways) {
        const auto lAt = std::chrono::duration_cast<std::chrono::milliseconds>(vNow);
        if (!vAlways && !path.empty()) {
            const RobotPose& lLast = path.back().pose;
            // The remainder gives the shorter way round: from 359 to 1 degrees is a turn of 2, not
            // 358.
            const double lTurned = std::fabs(std::remainder(pose.heading - lLast.heading, 360));
            if (std::hypot(pose.x - lLast.x, pose.y - lLast.y) < kPathStep && lTurned < kPathTurn) {
                return;
            }
        }
        if (path.size() >= kPathLimit) {
            // Every other point goes, so a long run keeps its whole shape.
            std::vector<PathPoint> lKept;
            lKept.reserve(path.size() / 2 + 1);
            // Keeps the even indexes, so the starting point survives each thinning. 200000 points
            // become 100000, and later ones are added at the usual spacing.
            for (std::size_t lIndex = 0; lIndex < path.size(); lIndex += 2) {
                lKept.push_back(path[lIndex]);
            }
            path = std::move(lKept);
        }
        path.push_back({lAt, pose});
    }

    // The flags are sized and cleared before noteZones reads them, so a zone the robot already
    // stands in counts as visited from vNow. The path gets its first point unconditionally.
    void startOver(std::chrono::microseconds vNow) {
        inside.assign(map.zones.size(), false);
        visits.clear();
        path.clear();
        noteZones(vNow);
        notePath(vNow, true);
    }

    double bumperDistance(const RobotSensor& vSensor) const {
        // The bar is centred on the sensor and square to its direction: at angle 0 its ends are
        // half the robot's width to the left and right of it.
        const double lHalf = map.robot.width / 2;
        const double lCos = std::cos(vSensor.angle * kDegree);
        const double lSin = std::sin(vSensor.angle * kDegree);
        // The bar across the sensor's direction, as wide as the robot.
        const MatPoint lA = onMat(pose, vSensor.x - lSin * lHalf, vSensor.y + lCos * lHalf);
        const MatPoint lB = onMat(pose, vSensor.x + lSin * lHalf, vSensor.y - lCos * lHalf);
        double lNearest = 1e9;
        for (const WorldSolid& lSolid : map.solids) {
            if (lSolid.kind == WorldSolid::Kind::Can) {
                continue;
            }
            const bool lClosed = lSolid.kind == WorldSolid::Kind::Block;
            const std::size_t lSegments = lClosed ? lSolid.points.size() : lSolid.points.size() - 1;
            for (std::size_t lIndex = 0; lIndex < lSegments; ++lIndex) {
                lNearest = std::min(
                    lNearest, segmentDistance(lA, lB, lSolid.points[lIndex],
                                              lSolid.points[(lIndex + 1) % lSolid.points.size()]));
            }
        }
        // Cans move, so their places come from the bodies and not from the map. The radius is
        // taken off the distance to the centre, which makes the result negative when a can
        // overlaps the bar.
        for (const b2Body* lCan : cans) {
            const double lRadius = lCan->GetFixtureList()->GetShape()->m_radius * kMmPerUnit;
            lNearest = std::min(lNearest,
                                pointSegmentDistance(toMat(lCan->GetPosition()), lA, lB) - lRadius);
        }
        return lNearest;
    }

    // Centimetres to the nearest thing in the cone, and where it is; 255 when nothing.
    double measureEcho(const RobotSensor& vSensor, MatPoint& vEnd) const {
        // Casts a fan of rays and keeps the shortest. vEnd starts at full reach straight ahead, so
        // it has a value even when nothing is hit.
        const MatPoint lFrom = onMat(pose, vSensor.x, vSensor.y);
        double lNearest = kEchoReach;
        const double lAhead = pose.heading + vSensor.angle;
        vEnd = {lFrom.x + kEchoReach * std::cos(lAhead * kDegree),
                lFrom.y + kEchoReach * std::sin(lAhead * kDegree)};
        for (int lRay = 0; lRay < kEchoRays; ++lRay) {
            // Ray 0 points 15 degrees clockwise of the sensor's direction, ray 15 straight along
            // it and ray 30 15 degrees anticlockwise.
            const double lAngle =
                (lAhead - kEchoHalfAngle + 2 * kEchoHalfAngle * lRay / (kEchoRays - 1)) * kDegree;
            const MatPoint lTo{lFrom.x + kEchoReach * std::cos(lAngle),
                               lFrom.y + kEchoReach * std::sin(lAngle)};
            NearestHit lHit(robot);
            physics.RayCast(&lHit, toUnits(lFrom), toUnits(lTo));
            // All rays have the same length, so the fraction times the reach is the distance in
            // mm.
            const double lDistance = lHit.fraction() * kEchoReach;
            if (lDistance < lNearest) {
                lNearest = lDistance;
                vEnd = {lFrom.x + lDistance * std::cos(lAngle),
                        lFrom.y + lDistance * std::sin(lAngle)};
            }
        }
        return std::min(255.0, lNearest / 10);
    }

    void sense(std::array<InputPort, 4>& vInputs, std::chrono::microseconds vNow) {
        // Decided once before the loop, so that several ultrasonic sensors are measured at the
        // same moment. Between measurements their ports keep getting the last value.
        const bool lEcho = echoDue || vNow - lastEcho >= kEchoPeriod;
        if (lEcho) {
            lastEcho = vNow;
            echoDue = false;
        }
        for (const RobotSensor& lSensor : map.robot.sensors) {
            InputPort& lPort = vInputs[static_cast<std::size_t>(lSensor.port)];
            switch (lSensor.kind) {
            case WorldSensorKind::Touch:
                // Kept as well as passed on, because layout() reports the last sensed state.
                pressed[static_cast<std::size_t>(lSensor.port)] =
                    bumperDistance(lSensor) <= kTouchReach;
                lPort.pressed = pressed[static_cast<std::size_t>(lSensor.port)];
                break;
            case WorldSensorKind::Light:
            case WorldSensorKind::Color: {
                const MatPoint lAt = onMat(pose, lSensor.x, lSensor.y);
                const Rgb lColour = mat.spot(lAt.x, lAt.y, kLightSpot);
                const int lReflected = reflectedPercent(lColour);
                lPort.reflected = lReflected;
                // With its lamp off it sees the room's light as the surface gives it back.
                const double lBrightness = (lReflected - 22) / 40.0;
                // A reflection of 22 gives brightness 0 and a quarter of the room's light, 62
                // gives all of it. With ambientLight 40 and a reflection of 42 the brightness is
                // 0.5, and 40 x 0.625 = 25. Darker or lighter surfaces go beyond that range, hence
                // the clamp.
                lPort.ambient = std::clamp(
                    static_cast<int>(std::lround(map.ambientLight * (0.25 + 0.75 * lBrightness))),
                    0, 100);
                lPort.color = colourNumber(lColour);
                lPort.intensity = lReflected;
                lPort.hitechnicWorld.rgb = {lColour[0], lColour[1], lColour[2]};
                break;
            }
            case WorldSensorKind::Sound: lPort.sound = map.soundLevel; break;
            case WorldSensorKind::Ultrasonic:
                if (lEcho) {
                    echo[static_cast<std::size_t>(lSensor.port)] =
                        measureEcho(lSensor, echoEnd[static_cast<std::size_t>(lSensor.port)]);
                }
                lPort.distance = echo[static_cast<std::size_t>(lSensor.port)];
                lPort.approachMotor = -1;
                break;
            // Facing along the y axis (heading 90) reads 0, along the x axis 90. Rounding can turn
            // 359.6 into 360, which the remainder by 360 brings back to 0.
            case WorldSensorKind::Compass:
                // Magnetic north lies along the mat's y axis; a compass counts clockwise.
                lPort.hitechnicWorld.heading =
                    static_cast<int>(
                        std::lround(normalDegrees(90 - pose.heading - lSensor.angle))) %
                    360;
                break;
            case WorldSensorKind::Gyro:
                // The rate can only be handed to a port that has a model. turnRate counts
                // anticlockwise, so its sign is swapped before clamping.
                if (lPort.model) {
                    // Clockwise seen from above reads positive.
                    lPort.model->set("rate", std::clamp(-turnRate, -600.0, 423.0));
                }
                break;
            }
        }
    }

    // The motors' turning since the last step as each wheel's travel, in mm: what the wheels
    // would have rolled unhindered. A wheel the world holds fast has a motor that does not
    // turn, so its motor's drive says where it would go.
    double wantedTravel(const MotorModel& vMotor, const RobotWheel& vWheel, double vSeconds) const {
        // The load shortened this turning, so it is scaled back up: 1 degree turned under a load
        // of 50 means 2 degrees wanted. Without that the load would pass for a smaller wish, and a
        // wheel held by a wall would seem to need less each step.
        const double lTurned = vMotor.position() - last[static_cast<std::size_t>(vWheel.output)];
        double lFree = lTurned;
        // A blocked shaft shows no turning to scale, and the division below would be by zero.
        // Power 50 over 1 ms stands for 50 x 10 x 0.001 = 0.5 degrees, which is 0.24 mm on a 56 mm
        // wheel at gearing 1. A motor that is not driven wants nothing, which lets its load drop
        // to 0.
        if (vMotor.load() >= 100) {
            lFree =
                vMotor.isDriven() ? vMotor.targetPower() * kDegreesPerSecondPerPower * vSeconds : 0;
        } else if (vMotor.load() > 0) {
            lFree = lTurned * 100 / (100 - vMotor.load());
        }
        return lFree * vWheel.gearing * kPi * map.robot.wheelDiameter / 360;
    }

    // Turns the motors' motion into a velocity for the body, lets Box2D move it against the
    // obstacles, and hands back as load what the wheels could not roll. wantedTravel has to come
    // first: it needs the old positions in `last` and the loads set by the step before.
    void step(std::array<MotorModel, 3>& vMotors, std::chrono::microseconds vNow, double vSeconds) {
        const RobotSpec& lSpec = map.robot;
        MotorModel& lLeftMotor = vMotors[static_cast<std::size_t>(lSpec.left.output)];
        MotorModel& lRightMotor = vMotors[static_cast<std::size_t>(lSpec.right.output)];
        const double lLeft = wantedTravel(lLeftMotor, lSpec.left, vSeconds);
        const double lRight = wantedTravel(lRightMotor, lSpec.right, vSeconds);
        // Done before the early return too, so that turns made while lifted are not driven all at
        // once when the robot is put down.
        for (std::size_t lIndex = 0; lIndex < last.size(); ++lIndex) {
            last[lIndex] = vMotors[lIndex].position();
        }
        // Lifted, or with nothing to move, nothing holds the wheels.
        if (lifted || (lLeft == 0 && lRight == 0 && cans.empty())) {
            // Physics is skipped only when nothing could move. With cans on the mat it runs on
            // even with still wheels, since one may still be sliding.
            lLeftMotor.setLoad(0);
            lRightMotor.setLoad(0);
            turnRate = 0;
            return;
        }
        const RobotPose lBefore = pose;
        const MatPoint lLeftBefore = wheelPoint(lBefore, 1);
        const MatPoint lRightBefore = wheelPoint(lBefore, -1);
        // The axle's middle moves at the wheels' mean; the body turns by their difference.
        const double lSpeed = (lLeft + lRight) / 2 / vSeconds / kMmPerUnit;
        // In radians per second, anticlockwise positive. With 0.2 mm left, 0.3 mm right, a track
        // of 100 mm and 1 ms this is 0.1 / 100 / 0.001 = 1.
        const double lTurn = (lRight - lLeft) / lSpec.track / vSeconds;
        const double lCos = std::cos(pose.heading * kDegree);
        const double lSin = std::sin(pose.heading * kDegree);
        // Box2D's linear velocity is that of the centre of mass, which need not lie on the axle.
        // The turn's share at this offset is added below; without it the robot would turn about
        // its box's centre instead of the middle of the axle.
        const b2Vec2 lCentre = robot->GetWorldCenter() - robot->GetPosition();
        robot->SetLinearVelocity(b2Vec2(static_cast<float>(lSpeed * lCos - lTurn * lCentre.y),
                                        static_cast<float>(lSpeed * lSin + lTurn * lCentre.x)));
        robot->SetAngularVelocity(static_cast<float>(lTurn));
        // A sleeping body is left out of the step, and setting a zero velocity does not wake it.
        robot->SetAwake(true);
        physics.Step(static_cast<float>(vSeconds), kVelocityIterations, kPositionIterations);
        readPose();
        // Taken from the pose reached, not the turn asked for, so a robot held by a wall reads as
        // not turning. The remainder keeps a pass through 0 small: 359.9 to 0.1 is 0.2 degrees.
        turnRate = std::remainder(pose.heading - lBefore.heading, 360) / vSeconds;
        // What each wheel rolled of what it wanted: the rest is the load on its motor.
        const double lMidHeading =
            (lBefore.heading + std::remainder(pose.heading - lBefore.heading, 360) / 2) * kDegree;
        // The heading halfway through the turn is the direction of the straight line between an
        // arc's ends. Projecting on it leaves sliding sideways out of what a wheel rolled, and
        // rolling backward comes out negative.
        const MatPoint lForward{std::cos(lMidHeading), std::sin(lMidHeading)};
        const MatPoint lLeftAfter = wheelPoint(pose, 1);
        const MatPoint lRightAfter = wheelPoint(pose, -1);
        const double lLeftRolled = (lLeftAfter.x - lLeftBefore.x) * lForward.x +
                                   (lLeftAfter.y - lLeftBefore.y) * lForward.y;
        const double lRightRolled = (lRightAfter.x - lRightBefore.x) * lForward.x +
                                    (lRightAfter.y - lRightBefore.y) * lForward.y;
        // Only what the robot touches holds its wheels back.
        const bool lTouching = touchesAnything();
        // The load acts on the motor when it is next stepped, and the following wantedTravel
        // allows for it.
        lLeftMotor.setLoad(lTouching ? loadFor(lLeft, lLeftRolled) : 0);
        lRightMotor.setLoad(lTouching ? loadFor(lRight, lRightRolled) : 0);
        // The robot carries no momentum between steps; its next velocity comes from the wheels
        // alone.
        robot->SetLinearVelocity(b2Vec2(0, 0));
        robot->SetAngularVelocity(0);
        noteZones(vNow);
        notePath(vNow, false);
    }

    bool touchesAnything() const {
        for (const b2ContactEdge* lEdge = robot->GetContactList(); lEdge != nullptr;
             lEdge = lEdge->next) {
            // Box2D lists a contact as soon as the shapes' bounding boxes overlap, so being in the
            // list does not yet mean touching.
            if (lEdge->contact->IsTouching()) {
                return true;
            }
        }
        return false;
    }

    // The percentage of the wanted travel that was lost: 0.24 mm wanted and 0.12 mm rolled give
    // 50. A wheel pushed against its drive counts as fully blocked, one pushed further than it
    // wanted as free. The first test avoids dividing by a travel of about zero.
    static int loadFor(double vWanted, double vRolled) {
        if (std::fabs(vWanted) < 1e-6) {
            return 0;
        }
        const double lLost = std::clamp(1 - vRolled / vWanted, 0.0, 1.0);
        return lLost < kFreeShare ? 0 : static_cast<int>(std::lround(lLost * 100));
    }
};

// build() places the robot, which startOver needs for the first zones and path point. Taking over
// the motors' current positions keeps turns made before this world existed from counting as
// travel.
RobotWorld::RobotWorld(WorldMap vMap, const std::array<double, 3>& vPositions,
                       std::chrono::microseconds vNow)
    : lParts(std::make_unique<Parts>(std::move(vMap))) {
    lParts->build();
    lParts->last = vPositions;
    lParts->lastEcho = vNow;
    lParts->startOver(vNow);
}

// Defined here because destroying the unique_ptr needs the complete Parts.
RobotWorld::~RobotWorld() = default;

// Covers exactly one millisecond, so it is to be called once for each millisecond the motors are
// stepped. Sensing comes after moving, so that the ports show the new pose.
void RobotWorld::step(std::array<MotorModel, 3>& vMotors, std::array<InputPort, 4>& vInputs,
                      std::chrono::microseconds vNow) {
    constexpr double kStepSeconds = 0.001;
    lParts->step(vMotors, vNow, kStepSeconds);
    lParts->sense(vInputs, vNow);
}

void RobotWorld::sense(std::array<InputPort, 4>& vInputs, std::chrono::microseconds vNow) {
    lParts->sense(vInputs, vNow);
}

// Cans stay where they have been pushed; only reset() puts them back.
void RobotWorld::place(const RobotPose& vPose, std::chrono::microseconds vNow) {
    lParts->placeBody(vPose);
    lParts->startOver(vNow);
}

void RobotWorld::reset(std::chrono::microseconds vNow) {
    lParts->placeBody(lParts->map.start);
    // Counts cans only, not all solids, to match the order in which build() made the bodies.
    std::size_t lCan = 0;
    for (const WorldSolid& lSolid : lParts->map.solids) {
        if (lSolid.kind == WorldSolid::Kind::Can) {
            b2Body* lBody = lParts->cans[lCan++];
            lBody->SetTransform(toUnits(lSolid.points.front()), 0);
            lBody->SetLinearVelocity(b2Vec2(0, 0));
            lBody->SetAngularVelocity(0);
        }
    }
    lParts->startOver(vNow);
}

// Takes effect at the next step, which frees the wheels; the pose stays as it is meanwhile.
void RobotWorld::setLifted(bool vLifted) { lParts->lifted = vLifted; }

// A load stays in the motor after the step that set it, so without this the wheels' motors would
// stay held once the world is no longer stepped.
void RobotWorld::release(std::array<MotorModel, 3>& vMotors) const {
    vMotors[static_cast<std::size_t>(lParts->map.robot.left.output)].setLoad(0);
    vMotors[static_cast<std::size_t>(lParts->map.robot.right.output)].setLoad(0);
}

const WorldMap& RobotWorld::map() const { return lParts->map; }

RobotPose RobotWorld::pose() const { return lParts->pose; }

// Refers to live data: a later step may add to the list, and place() and reset() empty it, so
// iterators should not be kept across those calls.
const std::vector<ZoneVisit>& RobotWorld::visits() const { return lParts->visits; }

const std::vector<PathPoint>& RobotWorld::path() const { return lParts->path; }

// Builds a copy that later steps do not change. Touch and ultrasonic readings are those of the
// last sense(), while light and colour are looked up afresh at the current pose.
WorldLayout RobotWorld::layout() const {
    const Parts& lNow = *lParts;
    const WorldMap& lMap = lNow.map;
    WorldLayout lLayout;
    lLayout.name = lMap.name;
    lLayout.width = lMap.width;
    lLayout.height = lMap.height;
    lLayout.zones = lMap.zones;
    lLayout.pose = lNow.pose;
    lLayout.lifted = lNow.lifted;
    std::size_t lCan = 0;
    for (const WorldSolid& lSolid : lMap.solids) {
        WorldSolid lSeen = lSolid;
        if (lSolid.kind == WorldSolid::Kind::Can) {
            // The map still holds where the can started, so its single point is replaced by the
            // body's position now.
            lSeen.points = {toMat(lNow.cans[lCan++]->GetPosition())};
        }
        lLayout.solids.push_back(lSeen);
    }
    const RobotSpec& lSpec = lMap.robot;
    const double lHalf = lSpec.width / 2;
    // Corners run anticlockwise from the front left.
    lLayout.footprint = {onMat(lNow.pose, lSpec.front, lHalf), onMat(lNow.pose, -lSpec.rear, lHalf),
                         onMat(lNow.pose, -lSpec.rear, -lHalf),
                         onMat(lNow.pose, lSpec.front, -lHalf)};
    for (const RobotSensor& lSensor : lSpec.sensors) {
        WorldSensor lView;
        lView.port = lSensor.port;
        lView.kind = kindWord(lSensor.kind);
        lView.at = onMat(lNow.pose, lSensor.x, lSensor.y);
        lView.heading = normalDegrees(lNow.pose.heading + lSensor.angle);
        // Only an ultrasonic sensor looks at another place than its own; its case below overwrites
        // this.
        lView.sees = lView.at;
        char lText[48] = "";
        const auto lPort = static_cast<std::size_t>(lSensor.port);
        switch (lSensor.kind) {
        case WorldSensorKind::Touch:
            std::snprintf(lText, sizeof lText, "%s", lNow.pressed[lPort] ? "pressed" : "released");
            break;
        case WorldSensorKind::Light:
        case WorldSensorKind::Color: {
            const Rgb lColour = lNow.mat.spot(lView.at.x, lView.at.y, kLightSpot);
            std::snprintf(lText, sizeof lText, "%d %% %s", reflectedPercent(lColour),
                          kColourWords[colourNumber(lColour) - 1]);
            break;
        }
        case WorldSensorKind::Sound:
            std::snprintf(lText, sizeof lText, "%d %%", lMap.soundLevel);
            break;
        case WorldSensorKind::Ultrasonic:
            lView.sees = lNow.echoEnd[lPort];
            std::snprintf(lText, sizeof lText, "%.0f cm", lNow.echo[lPort]);
            break;
        case WorldSensorKind::Compass:
            std::snprintf(lText, sizeof lText, "%.0f deg",
                          normalDegrees(90 - lNow.pose.heading - lSensor.angle));
            break;
        case WorldSensorKind::Gyro:
            std::snprintf(lText, sizeof lText, "%.0f deg/s", -lNow.turnRate);
            break;
        }
        lView.reading = lText;
        lLayout.sensors.push_back(lView);
    }
    return lLayout;
}

std::vector<std::uint8_t> RobotWorld::matPixels(int vLongest, int& vWidth, int& vHeight) const {
    const MatRaster& lMat = lParts->mat;
    // Rounded up so that the longer side fits into vLongest, which must be above zero: 2000 cells
    // with a limit of 600 give (2000 + 599) / 600 = 4, so 500 pixels. The minimum of 1 means a
    // small mat is not enlarged.
    const int lStep =
        std::max(1, (std::max(lMat.columns(), lMat.rows()) + vLongest - 1) / vLongest);
    vWidth = lMat.columns() / lStep;
    vHeight = lMat.rows() / lStep;
    std::vector<std::uint8_t> lPixels(static_cast<std::size_t>(vWidth) *
                                      static_cast<std::size_t>(vHeight) * 3);
    for (int lRow = 0; lRow < vHeight; ++lRow) {
        for (int lColumn = 0; lColumn < vWidth; ++lColumn) {
            // Rows are taken in reverse: with 295 rows and a step of 4, picture row 0 shows raster
            // row 294 x 4 = 1176 and the last one raster row 0. Each pixel is a single sampled
            // cell, not an average.
            const Rgb& lColour = lMat.cell(lColumn * lStep, (vHeight - 1 - lRow) * lStep);
            const std::size_t lAt =
                (static_cast<std::size_t>(lRow) * static_cast<std::size_t>(vWidth) +
                 static_cast<std::size_t>(lColumn)) *
                3;
            lPixels[lAt] = lColour[0];
            lPixels[lAt + 1] = lColour[1];
            lPixels[lAt + 2] = lColour[2];
        }
    }
    return lPixels;
}

} // namespace Sim
