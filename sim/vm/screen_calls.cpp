// The screen's system calls: text, points, lines, circles and rectangles drawn as the
// firmware draws them, and the screen handed back to the menus.
#include "vm/system_calls.h"

#include "firmware/brick_state.h"
#include "firmware/lcd_canvas.h"
#include "firmware/lcd_font.h"
#include "vm/dataspace.h"
#include "vm/opcodes.h"

#include <algorithm>
#include <cstdlib>

namespace Sim {
namespace Vm {
namespace {

constexpr int kTop = LcdCanvas::kHeight - 1;

// Lines drawn as the firmware draws them, from (vX1, vY1) to (vX2, vY2) inclusive.
void drawLine(LcdCanvas& vCanvas, int vX1, int vY1, int vX2, int vY2) {
    const int lDx = vX2 - vX1;
    const int lDy = vY2 - vY1;
    const int lAx = std::abs(lDx) * 2;
    const int lAy = std::abs(lDy) * 2;
    const int lSx = (lDx > 0) - (lDx < 0);
    const int lSy = (lDy > 0) - (lDy < 0);
    int lX = vX1;
    int lY = vY1;
    if (lAx > lAy) {
        for (int lD = lAy - lAx / 2;; lX += lSx, lD += lAy) {
            vCanvas.setPixel(lX, kTop - lY, true);
            if (lX == vX2) {
                return;
            }
            if (lD >= 0) {
                lY += lSy;
                lD -= lAx;
            }
        }
    }
    for (int lD = lAx - lAy / 2;; lY += lSy, lD += lAx) {
        vCanvas.setPixel(lX, kTop - lY, true);
        if (lY == vY2) {
            return;
        }
        if (lD >= 0) {
            lX += lSx;
            lD -= lAy;
        }
    }
}

void drawCircle(LcdCanvas& vCanvas, int vCx, int vCy, int vRadius) {
    int lX = 0;
    int lY = vRadius;
    int lError = 2 * (1 - vRadius);
    while (lY >= 0) {
        vCanvas.setPixel(vCx + lX, kTop - (vCy + lY), true);
        vCanvas.setPixel(vCx - lX, kTop - (vCy - lY), true);
        vCanvas.setPixel(vCx + lX, kTop - (vCy - lY), true);
        vCanvas.setPixel(vCx - lX, kTop - (vCy + lY), true);
        if (lError < 0 && 2 * lError + 2 * lY - 1 <= 0) {
            ++lX;
            lError += 2 * lX + 1;
        } else if (lError > 0 && 2 * lError - 2 * lX - 1 > 0) {
            --lY;
            lError += 1 - 2 * lY;
        } else {
            ++lX;
            --lY;
            lError += 2 * lX - 2 * lY + 2;
        }
    }
}

// Text goes on the 8-pixel line that holds `vY` (counted from the bottom), cell by cell, and
// stops before a cell that would reach the right edge.
void drawText(std::uint8_t* vScreen, int vX, int vY, const char* vText) {
    const unsigned lLine = (static_cast<unsigned>(kTop - static_cast<std::uint8_t>(vY)) & 0xF8) / 8;
    if (lLine >= LcdCanvas::kHeight / 8) {
        return;
    }
    unsigned lX = static_cast<std::uint8_t>(vX);
    for (const char* lChar = vText; *lChar != '\0'; ++lChar) {
        if (lX + LcdFont::kAdvance >= LcdCanvas::kWidth) {
            return;
        }
        const auto& lGlyph = LcdFont::glyph(*lChar);
        std::uint8_t* lCell = vScreen + lLine * LcdCanvas::kWidth + lX;
        std::copy(lGlyph.begin(), lGlyph.end(), lCell);
        lCell[LcdFont::kGlyphWidth] = 0;
        lX += LcdFont::kAdvance;
    }
}

} // namespace

void SystemCalls::prepareScreen(BrickState& vState, std::uint32_t vOptions) {
    if (!lDrew) {
        lDrew = true;
        vState.menu.programScreen = true;
        vOptions |= 1;
    }
    if (vOptions & 0x03) {
        LcdCanvas(screenMemory(vState)).clear();
    }
}

int SystemCalls::screenCall(Dataspace& vData, BrickState& vState, std::uint16_t vCall,
                            const std::uint16_t* vArg) {
    // A point is a cluster of its x and its y.
    const auto lX = [&](std::size_t vPoint) {
        return static_cast<std::int16_t>(vData.get(vArg[vPoint] + 1u));
    };
    const auto lY = [&](std::size_t vPoint) {
        return static_cast<std::int16_t>(vData.get(vArg[vPoint] + 2u));
    };
    switch (vCall) {
    case kDrawText:
        prepareScreen(vState, vData.get(vArg[3]));
        drawText(screenMemory(vState), lX(1), lY(1), vData.cString(vArg[2]));
        break;
    case kDrawPoint:
        prepareScreen(vState, vData.get(vArg[2]));
        LcdCanvas(screenMemory(vState)).setPixel(lX(1), kTop - lY(1), true);
        break;
    case kDrawLine:
    case kDrawRect: {
        prepareScreen(vState, vData.get(vArg[3]));
        LcdCanvas lCanvas(screenMemory(vState));
        if (vCall == kDrawLine) {
            drawLine(lCanvas, lX(1), lY(1), lX(2), lY(2));
            break;
        }
        // The second point is the size; the corners are the point and point plus size.
        const int lLeft = lX(1), lBottom = lY(1);
        const int lRight = lLeft + lX(2), lTopEdge = lBottom + lY(2);
        drawLine(lCanvas, lLeft, lTopEdge, lRight, lTopEdge);
        drawLine(lCanvas, lRight, lTopEdge, lRight, lBottom);
        drawLine(lCanvas, lRight, lBottom, lLeft, lBottom);
        drawLine(lCanvas, lLeft, lBottom, lLeft, lTopEdge);
        break;
    }
    case kDrawCircle: {
        prepareScreen(vState, vData.get(vArg[3]));
        LcdCanvas lCanvas(screenMemory(vState));
        drawCircle(lCanvas, lX(1), lY(1), static_cast<std::uint8_t>(vData.get(vArg[2])));
        break;
    }
    default:
        // Mode 0 gives the screen back to the brick's menus.
        if (vData.get(vArg[1]) == 0 && lDrew) {
            lDrew = false;
            vState.menu.programScreen = false;
            vState.menu.drawn.clear();
        }
        break;
    }
    vData.set(vArg[0], kNoError);
    return kNoError;
}

} // namespace Vm
} // namespace Sim
