// Screenshots and button presses through the display and user interface modules' IO maps.
#include <ostrel/screen.h>

#include <ostrel/brick_modules.h>

#include "protocol/module_maps.h"

namespace Ostrel {
namespace {

namespace Display = ModuleMaps::Display;
namespace Ui = ModuleMaps::Ui;
static_assert(Display::kScreenBytes == ScreenBitmap::kBytes, "a bitmap holds the screen");

// Both lookups below scan this one table, so a name and its button stay paired in either
// direction.
constexpr struct {
    const char* name;
    BrickButton button;
} kButtons[] = {{"left", BrickButton::Left},
                {"right", BrickButton::Right},
                {"enter", BrickButton::Enter},
                {"exit", BrickButton::Exit}};

} // namespace

// The match is exact and case-sensitive: "left" gives Left, while "Left" or an empty name gives
// nullopt.
std::optional<BrickButton> brickButtonNamed(const std::string& vName) {
    for (const auto& lEntry : kButtons) {
        if (vName == lEntry.name) {
            return lEntry.button;
        }
    }
    return std::nullopt;
}

// A value outside the table gives an empty string, not null.
const char* brickButtonName(BrickButton vButton) {
    for (const auto& lEntry : kButtons) {
        if (vButton == lEntry.button) {
            return lEntry.name;
        }
    }
    return "";
}

Screen::Screen(std::shared_ptr<Comm::SerialCommunication> vCommunication)
    : lCommunication(std::move(vCommunication)) {}

std::optional<ScreenBitmap> Screen::read() {
    ScreenBitmap::Pages lPages{};
    const int lRead =
        BrickModules(lCommunication)
            .readIoMap(Display::kModule, Display::kScreen, lPages.data(), ScreenBitmap::kBytes);
    // A non-negative count other than the full size is recorded as a malformed reply; a negative
    // one adds no outcome here. Either way the partly filled pages are dropped.
    if (lRead != ScreenBitmap::kBytes) {
        if (lRead >= 0) {
            lCommunication->recordOutcome(Comm::Outcome{Comm::OutcomeCode::MalformedReply, 0,
                                                        "the brick's display memory ended early"});
        }
        return std::nullopt;
    }
    return ScreenBitmap(lPages);
}

bool Screen::press(BrickButton vButton) {
    const auto lCode = static_cast<std::uint8_t>(vButton);
    // A cast can put a number without an enumerator into the enum, so the code is checked before
    // it is written to the brick: 0 and 5 are both refused.
    if (lCode < 1 || lCode > 4) {
        lCommunication->recordOutcome(
            Comm::Outcome{Comm::OutcomeCode::BadRequest, 0, "the brick has no such button"});
        return false;
    }
    return BrickModules(lCommunication).writeIoMap(Ui::kModule, Ui::kButton, &lCode, 1) == 1;
}

} // namespace Ostrel
