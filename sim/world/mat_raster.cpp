/*
 * Turns a world's mat into a grid of coloured cells and answers what a light sensor sees there.
 * The constructor sizes the grid, fills it with the background, blends the picture over that and
 * then paints the shapes, so a later layer covers an earlier one. After that, spot only averages
 * cells and never returns to the shapes. Strokes and areas are both decided at the cells' middles,
 * with the geometry helpers below doing the measuring. The PNG functions stand apart from the grid
 * and use libpng's simplified interface.
 */
#include "mat_raster.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Sim {
namespace {

constexpr double kMaxCells = 8e6;
constexpr Rgb kTable{64, 64, 64};
constexpr int kOvalPoints = 360;

} // namespace

MatRaster::MatRaster(const WorldMap& vMap) {
    // Cells grow in whole millimetres until the grid fits kMaxCells: a 4000 by 4000 mm mat gives
    // sqrt(16e6 / 8e6) = 1.41, so 2 mm cells and 2000 by 2000 of them.
    lCell = std::max(1.0, std::ceil(std::sqrt(vMap.width * vMap.height / kMaxCells)));
    // Rounding up keeps a part cell at the far edges, and the minimum of 1 leaves no grid without
    // cells.
    lColumns = std::max(1, static_cast<int>(std::ceil(vMap.width / lCell)));
    lRows = std::max(1, static_cast<int>(std::ceil(vMap.height / lCell)));
    lCells.assign(static_cast<std::size_t>(lColumns) * static_cast<std::size_t>(lRows),
                  vMap.background);
    if (vMap.imageWidth > 0 && vMap.imageHeight > 0) {
        for (int lRow = 0; lRow < lRows; ++lRow) {
            // The picture's top row lies along the mat's far edge.
            const int lY =
                std::min(vMap.imageHeight - 1, (lRows - 1 - lRow) * vMap.imageHeight / lRows);
            for (int lColumn = 0; lColumn < lColumns; ++lColumn) {
                // Nearest-pixel scaling: the picture is stretched to the whole mat, whatever its
                // proportions.
                const int lX = std::min(vMap.imageWidth - 1, lColumn * vMap.imageWidth / lColumns);
                const std::size_t lAt =
                    (static_cast<std::size_t>(lY) * static_cast<std::size_t>(vMap.imageWidth) +
                     static_cast<std::size_t>(lX)) *
                    4;
                Rgb& lCellColour =
                    lCells[static_cast<std::size_t>(lRow) * static_cast<std::size_t>(lColumns) +
                           static_cast<std::size_t>(lColumn)];
                // Alpha mixes the pixel with the background already in the cell: 0 keeps the
                // background, 255 replaces it, and black at 128 over white gives 255 * 127 / 255 =
                // 127.
                const int lAlpha = vMap.image[lAt + 3];
                for (std::size_t lPart = 0; lPart < 3; ++lPart) {
                    lCellColour[lPart] = static_cast<std::uint8_t>(
                        (vMap.image[lAt + lPart] * lAlpha + lCellColour[lPart] * (255 - lAlpha)) /
                        255);
                }
            }
        }
    }
    // The order of the shapes matters, as each one overwrites the cells it covers.
    for (const MatShape& lShape : vMap.shapes) {
        paint(lShape);
    }
}

Rgb MatRaster::spot(double vX, double vY, double vRadius) const {
    int lSums[3] = {0, 0, 0};
    int lCount = 0;
    // A radius below one cell gives a reach of 0, which still takes in the centre cell, so lCount
    // is at least 1 for the division below.
    const int lReach = std::max(0, static_cast<int>(std::floor(vRadius / lCell)));
    const int lCentreColumn = static_cast<int>(std::floor(vX / lCell));
    const int lCentreRow = static_cast<int>(std::floor(vY / lCell));
    for (int lRow = lCentreRow - lReach; lRow <= lCentreRow + lReach; ++lRow) {
        for (int lColumn = lCentreColumn - lReach; lColumn <= lCentreColumn + lReach; ++lColumn) {
            const int lDx = lColumn - lCentreColumn;
            const int lDy = lRow - lCentreRow;
            // Trims the square to a disc: a reach of 1 leaves out the four corners (1 + 1 > 1) and
            // averages 5 cells.
            if (lDx * lDx + lDy * lDy > lReach * lReach) {
                continue;
            }
            const bool lOn = lColumn >= 0 && lRow >= 0 && lColumn < lColumns && lRow < lRows;
            // Cells off the mat count as table, so a spot across the edge darkens or lightens
            // gradually.
            const Rgb& lColour = lOn ? cell(lColumn, lRow) : kTable;
            for (std::size_t lPart = 0; lPart < 3; ++lPart) {
                lSums[lPart] += lColour[lPart];
            }
            ++lCount;
        }
    }
    Rgb lMean{};
    for (std::size_t lPart = 0; lPart < 3; ++lPart) {
        // Adding half the count rounds to the nearest: a sum of 253 over 5 cells gives 255 / 5 =
        // 51, not 50.
        lMean[lPart] = static_cast<std::uint8_t>((lSums[lPart] + lCount / 2) / lCount);
    }
    return lMean;
}

void MatRaster::paint(const MatShape& vShape) {
    switch (vShape.kind) {
    case MatShape::Kind::Line:
        paintStroke(vShape.points, false, vShape.width, vShape.colour);
        break;
    case MatShape::Kind::Loop: paintStroke(vShape.points, true, vShape.width, vShape.colour); break;
    case MatShape::Kind::Area: paintArea(vShape.points, vShape.colour); break;
    case MatShape::Kind::Circle:
    case MatShape::Kind::Oval: {
        const std::vector<MatPoint> lOutline =
            ovalOutline(vShape.points.front(), vShape.radiusX, vShape.radiusY);
        // A width above 0 draws only the outline, centred on the radius; otherwise the inside is
        // filled.
        if (vShape.width > 0) {
            paintStroke(lOutline, true, vShape.width, vShape.colour);
        } else {
            paintArea(lOutline, vShape.colour);
        }
        break;
    }
    }
}

void MatRaster::paintStroke(const std::vector<MatPoint>& vPoints, bool vClosed, double vWidth,
                            const Rgb& vColour) {
    const double lHalf = vWidth / 2;
    // A closed stroke has one more segment, from the last point back to the first. An open one
    // needs at least one point, since size() - 1 is unsigned.
    const std::size_t lSegments = vClosed ? vPoints.size() : vPoints.size() - 1;
    for (std::size_t lIndex = 0; lIndex < lSegments; ++lIndex) {
        const MatPoint& lA = vPoints[lIndex];
        const MatPoint& lB = vPoints[(lIndex + 1) % vPoints.size()];
        // Only the cells in the segment's bounding box, widened by half the stroke, are tested.
        // Clamping to the grid leaves an empty range for a segment wholly off the mat.
        const int lLowColumn =
            std::max(0, static_cast<int>(std::floor((std::min(lA.x, lB.x) - lHalf) / lCell)));
        const int lHighColumn = std::min(
            lColumns - 1, static_cast<int>(std::floor((std::max(lA.x, lB.x) + lHalf) / lCell)));
        const int lLowRow =
            std::max(0, static_cast<int>(std::floor((std::min(lA.y, lB.y) - lHalf) / lCell)));
        const int lHighRow = std::min(
            lRows - 1, static_cast<int>(std::floor((std::max(lA.y, lB.y) + lHalf) / lCell)));
        for (int lRow = lLowRow; lRow <= lHighRow; ++lRow) {
            for (int lColumn = lLowColumn; lColumn <= lHighColumn; ++lColumn) {
                const double lX = (lColumn + 0.5) * lCell;
                const double lY = (lRow + 0.5) * lCell;
                // Distance to the segment, not to the endless line, gives round ends and fills the
                // joints between segments. With 1 mm cells, a 2 mm upright line at x = 10 takes
                // columns 9 and 10, whose middles lie 0.5 mm away.
                if (pointSegmentDistance({lX, lY}, lA, lB) <= lHalf) {
                    lCells[static_cast<std::size_t>(lRow) * static_cast<std::size_t>(lColumns) +
                           static_cast<std::size_t>(lColumn)] = vColour;
                }
            }
        }
    }
}

void MatRaster::paintArea(const std::vector<MatPoint>& vPoints, const Rgb& vColour) {
    // Even-odd filling, row by row, at the cells' middles.
    std::vector<double> lCrossings;
    for (int lRow = 0; lRow < lRows; ++lRow) {
        rowCrossings(vPoints, (lRow + 0.5) * lCell, lCrossings);
        for (std::size_t lIndex = 0; lIndex + 1 < lCrossings.size(); lIndex += 2) {
            // Column c has its middle at c + 0.5 cells, hence the 0.5 taken off: crossings at 2.2
            // and 5.7 with 1 mm cells fill columns 2 to 5.
            const int lFrom =
                std::max(0, static_cast<int>(std::ceil(lCrossings[lIndex] / lCell - 0.5)));
            const int lTo = std::min(
                lColumns - 1, static_cast<int>(std::floor(lCrossings[lIndex + 1] / lCell - 0.5)));
            for (int lColumn = lFrom; lColumn <= lTo; ++lColumn) {
                lCells[static_cast<std::size_t>(lRow) * static_cast<std::size_t>(lColumns) +
                       static_cast<std::size_t>(lColumn)] = vColour;
            }
        }
    }
}

double pointSegmentDistance(const MatPoint& vPoint, const MatPoint& vA, const MatPoint& vB) {
    const double lDx = vB.x - vA.x;
    const double lDy = vB.y - vA.y;
    const double lLength = lDx * lDx + lDy * lDy;
    // lT is the share of the way from A to B at which the point projects; lLength is the squared
    // length, and when A and B coincide the distance is simply to A.
    double lT = lLength > 0 ? ((vPoint.x - vA.x) * lDx + (vPoint.y - vA.y) * lDy) / lLength : 0;
    // Past either end the nearest point is the end itself.
    lT = std::clamp(lT, 0.0, 1.0);
    return std::hypot(vPoint.x - (vA.x + lT * lDx), vPoint.y - (vA.y + lT * lDy));
}

void rowCrossings(const std::vector<MatPoint>& vOutline, double vY,
                  std::vector<double>& vCrossings) {
    vCrossings.clear();
    for (std::size_t lIndex = 0; lIndex < vOutline.size(); ++lIndex) {
        const MatPoint& lA = vOutline[lIndex];
        const MatPoint& lB = vOutline[(lIndex + 1) % vOutline.size()];
        // Counting a point at exactly vY as below makes an outline passing through a corner cross
        // once, not twice. It also skips level edges, which would divide by zero, and keeps the
        // number of crossings even.
        if ((lA.y <= vY) != (lB.y <= vY)) {
            vCrossings.push_back(lA.x + (vY - lA.y) * (lB.x - lA.x) / (lB.y - lA.y));
        }
    }
    // Edges come in outline order, but paintArea pairs neighbours from left to right.
    std::sort(vCrossings.begin(), vCrossings.end());
}

int reflectedPercent(const Rgb& vColour) {
    // The usual luma weights, which add up to 1: pure red gives 0.299 of full brightness and so
    // reads 22 + 11.96, rounded to 34.
    const double lBrightness = 0.299 * vColour[0] + 0.587 * vColour[1] + 0.114 * vColour[2];
    return static_cast<int>(std::lround(22 + 40 * lBrightness / 255));
}

std::vector<MatPoint> ovalOutline(const MatPoint& vCentre, double vRadiusX, double vRadiusY) {
    std::vector<MatPoint> lPoints;
    lPoints.reserve(kOvalPoints);
    for (int lIndex = 0; lIndex < kOvalPoints; ++lIndex) {
        // The points are one degree apart and the first is not repeated at the end, because
        // paintStroke and paintArea close the outline themselves.
        const double lAngle = 2 * M_PI * lIndex / kOvalPoints;
        lPoints.push_back(
            {vCentre.x + vRadiusX * std::cos(lAngle), vCentre.y + vRadiusY * std::sin(lAngle)});
    }
    return lPoints;
}

bool readPng(const std::string& vPath, std::vector<std::uint8_t>& vRgba, int& vWidth, int& vHeight,
             std::string& vWhy) {
    png_image lImage;
    // libpng needs the structure zeroed and its version set before the first call.
    std::memset(&lImage, 0, sizeof lImage);
    lImage.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&lImage, vPath.c_str()) == 0) {
        vWhy = lImage.message[0] != '\0' ? lImage.message : "cannot be read";
        png_image_free(&lImage);
        return false;
    }
    constexpr png_uint_32 kLargest = 8192;
    // Checked from the header before the pixels are allocated: at the limit they take 8192 * 8192
    // * 4 bytes, 256 MiB.
    if (lImage.width > kLargest || lImage.height > kLargest) {
        vWhy = "larger than 8192 pixels a side";
        png_image_free(&lImage);
        return false;
    }
    // Set between the two reading calls, this makes libpng convert any PNG to RGBA; PNG_IMAGE_SIZE
    // depends on it too.
    lImage.format = PNG_FORMAT_RGBA;
    vRgba.assign(PNG_IMAGE_SIZE(lImage), 0);
    // A row stride of 0 means rows packed without gaps. On failure vRgba has already been resized,
    // while vWidth and vHeight are untouched.
    if (png_image_finish_read(&lImage, nullptr, vRgba.data(), 0, nullptr) == 0) {
        vWhy = lImage.message;
        png_image_free(&lImage);
        return false;
    }
    vWidth = static_cast<int>(lImage.width);
    vHeight = static_cast<int>(lImage.height);
    png_image_free(&lImage);
    return true;
}

std::vector<std::uint8_t> encodePng(const std::vector<std::uint8_t>& vRgb, int vWidth,
                                    int vHeight) {
    png_image lImage;
    std::memset(&lImage, 0, sizeof lImage);
    lImage.version = PNG_IMAGE_VERSION;
    lImage.width = static_cast<png_uint_32>(vWidth);
    lImage.height = static_cast<png_uint_32>(vHeight);
    lImage.format = PNG_FORMAT_RGB;
    png_alloc_size_t lSize = 0;
    // With no buffer this call only works out the size needed. vRgb must hold vWidth * vHeight * 3
    // bytes, as libpng is not told its length.
    if (png_image_write_to_memory(&lImage, nullptr, &lSize, 0, vRgb.data(), 0, nullptr) == 0) {
        return {};
    }
    std::vector<std::uint8_t> lBytes(lSize);
    if (png_image_write_to_memory(&lImage, lBytes.data(), &lSize, 0, vRgb.data(), 0, nullptr) ==
        0) {
        return {};
    }
    // The second call puts the number of bytes written in lSize, so any surplus is cut off.
    lBytes.resize(lSize);
    return lBytes;
}

} // namespace Sim
