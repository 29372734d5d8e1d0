#pragma once

#include "world_map.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Sim {

/// The mat painted into square cells (1 mm a side, more on a very large mat), so that a light
/// sensor's spot is a few look-ups, whatever the world drew.
class MatRaster {
public:
    MatRaster() = default;
    explicit MatRaster(const WorldMap& vMap);

    /// The mean colour within `vRadius` mm of (x, y); off the mat, the table's dark grey.
    Rgb spot(double vX, double vY, double vRadius) const;

    int columns() const { return lColumns; }
    int rows() const { return lRows; }
    double cellSize() const { return lCell; }
    /// Row 0 is the mat's bottom edge.
    const Rgb& cell(int vColumn, int vRow) const {
        return lCells[static_cast<std::size_t>(vRow) * static_cast<std::size_t>(lColumns) +
                      static_cast<std::size_t>(vColumn)];
    }

private:
    void paint(const MatShape& vShape);
    void paintStroke(const std::vector<MatPoint>& vPoints, bool vClosed, double vWidth,
                     const Rgb& vColour);
    void paintArea(const std::vector<MatPoint>& vPoints, const Rgb& vColour);

    int lColumns = 0;
    int lRows = 0;
    double lCell = 1;
    std::vector<Rgb> lCells;
};

/// How far the point lies from the segment from A to B.
double pointSegmentDistance(const MatPoint& vPoint, const MatPoint& vA, const MatPoint& vB);
/// Where the row at height `vY` crosses the outline's edges, in increasing x: between each
/// pair the row lies inside (even-odd).
void rowCrossings(const std::vector<MatPoint>& vOutline, double vY,
                  std::vector<double>& vCrossings);
/// Percent a light sensor reads of a surface with its lamp lit, from the surface's brightness:
/// black about 22, white about 62, as the NXT light sensor reads printed mats.
int reflectedPercent(const Rgb& vColour);
/// The points of an oval's outline (a circle when both radii are equal), anticlockwise.
std::vector<MatPoint> ovalOutline(const MatPoint& vCentre, double vRadiusX, double vRadiusY);

/// Reads a PNG file as 8-bit RGBA rows, top row first; false and why when it cannot.
bool readPng(const std::string& vPath, std::vector<std::uint8_t>& vRgba, int& vWidth, int& vHeight,
             std::string& vWhy);
/// A PNG of 8-bit RGB rows, top row first: the file's bytes, or none when it cannot be made.
std::vector<std::uint8_t> encodePng(const std::vector<std::uint8_t>& vRgb, int vWidth, int vHeight);

} // namespace Sim
