#pragma once

#include <ostrel/pose.h>

namespace Ostrel {

/// Dead reckoning: moves vPose by one step of two wheels that turned vLeftDegrees and
/// vRightDegrees. The step's distance is the mean of the wheels', its turn their difference
/// over the track, and it goes along the step's mean heading (exact for an arc of constant
/// curvature but for the chord, which a small step makes negligible).
void advancePose(Pose& vPose, const PilotGeometry& vGeometry, double vLeftDegrees,
                 double vRightDegrees);

} // namespace Ostrel
