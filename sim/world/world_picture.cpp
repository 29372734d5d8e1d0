/*
 * Renders a world seen from above as a PNG. drawWorld takes the mat's pixels from the world, wraps
 * them in a Canvas and paints the layout over them in millimetres, so later items cover earlier
 * ones: zones, then solids, then the path and robot when asked for. Canvas turns mat coordinates
 * into pixels; lines are rows of overlapping dots, and dots and fills alike write through one
 * clipped setter.
 */
#include "world_picture.h"

#include "mat_raster.h"

#include <algorithm>
#include <cmath>

namespace Sim {
namespace {

constexpr Rgb kWallColour{120, 70, 30};
constexpr Rgb kCanColour{200, 40, 40};
constexpr Rgb kZoneColour{40, 110, 220};
constexpr Rgb kPathColour{240, 140, 0};
constexpr Rgb kRobotColour{30, 60, 160};

// An RGB canvas over the mat, y up as on the mat.
class Canvas {
public:
    Canvas(std::vector<std::uint8_t> vPixels, int vWidth, int vHeight, double vMmPerPixel,
           double vMatHeight)
        : lPixels(std::move(vPixels)), lWidth(vWidth), lHeight(vHeight), lScale(vMmPerPixel),
          lMatHeight(vMatHeight) {}

    void dot(double vX, double vY, double vRadiusMm, const Rgb& vColour) {
        const double lCx = vX / lScale;
        // Rows count down from the top while mat y grows upwards: at 1500 mm high and 2 mm per
        // pixel, y 1500 is row 0 and y 1000 is row 250.
        const double lCy = (lMatHeight - vY) / lScale;
        // A smaller radius could miss the pixel centres tested below, so it is raised to half a
        // pixel.
        const double lRadius = std::max(0.5, vRadiusMm / lScale);
        for (int lY = static_cast<int>(lCy - lRadius); lY <= static_cast<int>(lCy + lRadius);
             ++lY) {
            for (int lX = static_cast<int>(lCx - lRadius); lX <= static_cast<int>(lCx + lRadius);
                 ++lX) {
                if (std::hypot(lX + 0.5 - lCx, lY + 0.5 - lCy) <= lRadius) {
                    set(lX, lY, vColour);
                }
            }
        }
    }
    void line(const MatPoint& vA, const MatPoint& vB, double vWidthMm, const Rgb& vColour) {
        const double lLength = std::hypot(vB.x - vA.x, vB.y - vA.y);
        // Dots sit about half a pixel apart to leave no gaps: 100 mm at 2 mm per pixel takes 100
        // steps. The minimum of 1 keeps a zero-length line from dividing by zero.
        const int lSteps = std::max(1, static_cast<int>(lLength / (lScale / 2)));
        for (int lStep = 0; lStep <= lSteps; ++lStep) {
            const double lT = static_cast<double>(lStep) / lSteps;
            dot(vA.x + lT * (vB.x - vA.x), vA.y + lT * (vB.y - vA.y), vWidthMm / 2, vColour);
        }
    }
    void outline(const std::vector<MatPoint>& vPoints, bool vClosed, double vWidthMm,
                 const Rgb& vColour) {
        // Adding to the index rather than subtracting from the unsigned size keeps an empty list
        // from wrapping round; a single point draws nothing.
        for (std::size_t lIndex = 0; lIndex + 1 < vPoints.size(); ++lIndex) {
            line(vPoints[lIndex], vPoints[lIndex + 1], vWidthMm, vColour);
        }
        // With two points the closing line would only repeat the first.
        if (vClosed && vPoints.size() > 2) {
            line(vPoints.back(), vPoints.front(), vWidthMm, vColour);
        }
    }
    void fill(const std::vector<MatPoint>& vPoints, const Rgb& vColour) {
        std::vector<double> lCrossings;
        for (int lY = 0; lY < lHeight; ++lY) {
            // Samples the shape along the row's middle. Crossings are used in pairs, so a notch
            // between the second and third stays unpainted.
            rowCrossings(vPoints, lMatHeight - (lY + 0.5) * lScale, lCrossings);
            for (std::size_t lIndex = 0; lIndex + 1 < lCrossings.size(); lIndex += 2) {
                for (int lX = static_cast<int>(lCrossings[lIndex] / lScale);
                     lX <= static_cast<int>(lCrossings[lIndex + 1] / lScale); ++lX) {
                    set(lX, lY, vColour);
                }
            }
        }
    }
    double scale() const { return lScale; }
    std::vector<std::uint8_t> png() const { return encodePng(lPixels, lWidth, lHeight); }

private:
    void set(int vX, int vY, const Rgb& vColour) {
        // Shapes may reach past the mat's edge; the part outside is dropped here, so callers need
        // not clip.
        if (vX < 0 || vY < 0 || vX >= lWidth || vY >= lHeight) {
            return;
        }
        const std::size_t lAt = (static_cast<std::size_t>(vY) * static_cast<std::size_t>(lWidth) +
                                 static_cast<std::size_t>(vX)) *
                                3;
        lPixels[lAt] = vColour[0];
        lPixels[lAt + 1] = vColour[1];
        lPixels[lAt + 2] = vColour[2];
    }

    std::vector<std::uint8_t> lPixels;
    int lWidth;
    int lHeight;
    double lScale;
    double lMatHeight;
};

} // namespace

std::vector<std::uint8_t> drawWorld(const RobotWorld& vWorld, int vLongest, bool vWithPath) {
    int lWidth = 0;
    int lHeight = 0;
    std::vector<std::uint8_t> lPixels = vWorld.matPixels(vLongest, lWidth, lHeight);
    // Also guards the division by the pixel width below.
    if (lWidth == 0 || lHeight == 0) {
        return {};
    }
    const WorldLayout lLayout = vWorld.layout();
    Canvas lCanvas(std::move(lPixels), lWidth, lHeight, lLayout.width / lWidth, lLayout.height);
    // At least 2 mm and 1.5 pixels, so lines stay visible in small pictures: at 4 mm per pixel
    // this is 6 mm.
    const double lThin = std::max(2.0, 1.5 * lCanvas.scale());
    for (const WorldZone& lZone : lLayout.zones) {
        lCanvas.outline(
            {lZone.low, {lZone.high.x, lZone.low.y}, lZone.high, {lZone.low.x, lZone.high.y}}, true,
            lThin, kZoneColour);
    }
    for (const WorldSolid& lSolid : lLayout.solids) {
        switch (lSolid.kind) {
        case WorldSolid::Kind::Wall:
            // Left open, since a wall's last point does not join its first.
            lCanvas.outline(lSolid.points, false, 3 * lThin, kWallColour);
            break;
        case WorldSolid::Kind::Block: lCanvas.fill(lSolid.points, kWallColour); break;
        case WorldSolid::Kind::Can:
            lCanvas.dot(lSolid.points.front().x, lSolid.points.front().y, lSolid.radius,
                        kCanColour);
            break;
        }
    }
    if (vWithPath) {
        std::vector<MatPoint> lPath;
        for (const PathPoint& lPoint : vWorld.path()) {
            lPath.push_back({lPoint.pose.x, lPoint.pose.y});
        }
        lCanvas.outline(lPath, false, lThin, kPathColour);
        lCanvas.outline(lLayout.footprint, true, lThin, kRobotColour);
        for (const WorldSensor& lSensor : lLayout.sensors) {
            lCanvas.dot(lSensor.at.x, lSensor.at.y, 2 * lThin, kRobotColour);
        }
    }
    return lCanvas.png();
}

} // namespace Sim
