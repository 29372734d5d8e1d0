#include "devices/pilot/odometry.h"

#include <cmath>

namespace Ostrel {
namespace {

constexpr double kPi = 3.14159265358979323846;

} // namespace

void advancePose(Pose& vPose, const PilotGeometry& vGeometry, double vLeftDegrees,
                 double vRightDegrees) {
    const double lMmPerDegree = kPi * vGeometry.wheelDiameterMm / 360.0;
    const double lLeftMm = vLeftDegrees * lMmPerDegree;
    const double lRightMm = vRightDegrees * lMmPerDegree;
    // The left wheel running further turns the robot right: clockwise, the heading's way.
    const double lTurn = (lLeftMm - lRightMm) / vGeometry.trackWidthMm * 180.0 / kPi;
    const double lAlong = (vPose.heading + lTurn / 2.0) * kPi / 180.0;
    const double lDistance = (lLeftMm + lRightMm) / 2.0;
    vPose.x += lDistance * std::cos(lAlong);
    vPose.y += lDistance * std::sin(lAlong);
    vPose.heading += lTurn;
}

} // namespace Ostrel
