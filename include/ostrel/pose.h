#pragma once

namespace Ostrel {

/// Where a robot is on the floor, in the frame of the place it started from: x millimetres
/// ahead of that place, y millimetres to its right, heading the degrees it has turned
/// clockwise seen from above (as on a compass), not wrapped (two right turns are 180, four
/// are 360). A world that knows the robot's true place compares in the same frame.
struct Pose {
    double x = 0;
    double y = 0;
    double heading = 0;
};

/// A two-wheeled robot's geometry: the wheels' diameter and the track width (from the middle
/// of one wheel's tread to the other's), in millimetres.
struct PilotGeometry {
    double wheelDiameterMm = 0;
    double trackWidthMm = 0;
};

} // namespace Ostrel
