/*
 * Drives the USB link through a scripted bus instead of hardware. A test fills a UsbScript with
 * devices, replies and failures, opens a link on it, and in the transfer tests wraps that in a
 * SerialCommunication and asks for the battery level; the script logs the USB steps in calls and
 * the telegrams in sent. The script is held by shared_ptr, so a test can change it while the link
 * is in use and read it after the transport is gone. The last test alone goes to the real bus.
 */
#include "fake_usb.h"
#include "links/link_opening.h"
#include "links/usb/usb_link.h"

#include <ostrel/serial_communication.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Comm::OutcomeCode;
using Comm::UsbResult;
using OstrelTest::FakeDevice;
using OstrelTest::UsbScript;
constexpr auto nxt = OstrelTest::fakeNxt;
constexpr auto mouse = OstrelTest::fakeMouse;

constexpr const char* kJustSwitchedOn =
    " (a brick just switched on answers after a few seconds; `ostrel doctor` checks the set-up)";

// An empty serial asks for the first brick that can be opened. A failure comes back in the
// LinkOpening as code and message with a null link.
Comm::LinkOpening openOn(const std::shared_ptr<UsbScript>& vScript, std::string vSerial = "") {
    return Comm::openUsbLink(Comm::UsbTarget{std::move(vSerial)},
                             OstrelTest::makeFakeUsbApi(vScript));
}

// A transport on the first brick of the script, which must open.
std::unique_ptr<Comm::SerialCommunication> transportOn(const std::shared_ptr<UsbScript>& vScript) {
    auto lOpening = openOn(vScript);
    // EXPECT rather than ASSERT, because ASSERT_TRUE returns without a value and so fits only void
    // functions.
    EXPECT_TRUE(lOpening.link) << lOpening.message;
    auto lCommunication = std::make_unique<Comm::SerialCommunication>();
    lCommunication->openLink(std::move(lOpening.link));
    return lCommunication;
}

// Laid out as the brick sends it: 0x02 marks a reply, 0x0B repeats the command, 0x00 is success,
// then the level with its low byte first. 0x78, 0x1E is 0x1E78, or 7800 millivolts.
Bytes batteryReply(std::uint8_t vLow, std::uint8_t vHigh) {
    return {0x02, 0x0B, 0x00, vLow, vHigh};
}

// Asks for the battery level; the reply buffer as the transport left it.
Bytes askBattery(Comm::SerialCommunication& vCommunication) {
    const std::uint8_t lBody[] = {0x0B};
    // Four bytes, as the transport drops the leading 0x02 of the five-byte telegram. They start as
    // 0x01 so that bytes it left alone are not mistaken for a success status of zero.
    Bytes lReply(4, 0x01);
    vCommunication.sendDirectCommand(1, lBody, sizeof lBody, lReply.data(),
                                     static_cast<std::int32_t>(lReply.size()));
    return lReply;
}

TEST(UsbLinkTest, TakesTheFirstBrickFreesItFromTheKernelAndGivesItBack) {
    auto lScript = std::make_shared<UsbScript>();
    // The mouse comes first to show that other devices are passed over, so devices[1] is the brick
    // to be taken. Its active kernel driver is what makes the detach step appear.
    lScript->devices = {mouse(), nxt(4, "001653AABBCC"), nxt(5, "001653DDEEFF")};
    lScript->devices[1].kernelDriver = true;
    lScript->responder = [](const Bytes&) { return std::vector<Bytes>{batteryReply(0x78, 0x1E)}; };
    {
        // The inner scope destroys the transport, and the link with it, before the final check of
        // release and close.
        auto lCommunication = transportOn(lScript);
        EXPECT_EQ(lCommunication->lastOutcome().message, "");
        EXPECT_EQ(askBattery(*lCommunication), (Bytes{0x0B, 0x00, 0x78, 0x1E}));
        // One telegram per transfer, no length in front.
        EXPECT_EQ(lScript->sent, (std::vector<Bytes>{{0x00, 0x0B}}));
        // Transfers are taken out of the log so that this comparison and the one after the scope
        // cover just the opening and closing steps.
        lScript->calls.erase(std::remove_if(lScript->calls.begin(), lScript->calls.end(),
                                            [](const std::string& vCall) {
                                                return vCall == "in" || vCall == "out";
                                            }),
                             lScript->calls.end());
        // Detach has to precede claim, since an interface held by a kernel driver cannot be
        // claimed.
        EXPECT_EQ(lScript->calls, (std::vector<std::string>{"open 1/4", "detach 0", "claim 0"}));
    }
    EXPECT_EQ(lScript->calls,
              (std::vector<std::string>{"open 1/4", "detach 0", "claim 0", "release 0", "close"}));
}

TEST(UsbLinkTest, ASerialNumberPicksItsBrickWhateverTheCase) {
    struct Case {
        const char* serial;
        const char* describe; // empty when no brick matches
    };
    // Matching ignores case but needs the whole number: 001653DDEEF, one digit short of the second
    // brick's, finds nothing.
    const Case lCases[] = {{"", "USB 001/004"},
                           {"001653ddeeff", "USB 001/005"},
                           {"001653AABBCC", "USB 001/004"},
                           {"001653000000", ""},
                           {"001653DDEEF", ""}};
    for (const Case& lCase : lCases) {
        auto lScript = std::make_shared<UsbScript>();
        lScript->devices = {nxt(4, "001653AABBCC"), nxt(5, "001653DDEEFF")};
        auto lOpening = openOn(lScript, lCase.serial);
        if (*lCase.describe != '\0') {
            ASSERT_TRUE(lOpening.link) << lCase.serial << ": " << lOpening.message;
            EXPECT_EQ(lOpening.link->describe(), lCase.describe) << lCase.serial;
            EXPECT_EQ(lScript->count("detach 0"), 0) << "no kernel driver was active";
        } else {
            EXPECT_FALSE(lOpening.link) << lCase.serial;
            EXPECT_EQ(lOpening.code, OutcomeCode::NotFound) << lCase.serial;
            EXPECT_EQ(lOpening.message, std::string("no NXT brick with serial number ") +
                                            lCase.serial + " on USB" + kJustSwitchedOn);
            EXPECT_EQ(lScript->count("close"), 2) << "every brick looked at is closed again";
        }
    }
}

TEST(UsbLinkTest, OpeningFailuresSayWhatToDo) {
    struct Case {
        const char* name;
        // Runs after the script has been given one good brick at 001/004, and spoils it or
        // replaces the device list.
        std::function<void(UsbScript&)> setUp;
        OutcomeCode code;
        const char* message;
    };
    // A refusal gives the same code and text whether it comes from open or from claim, and so does
    // Busy. NoDriver gets its own advice; Other falls back to the error text of the USB layer.
    const Case lCases[] = {
        {"no brick", [](UsbScript& vScript) { vScript.devices = {mouse()}; }, OutcomeCode::NotFound,
         "no NXT brick found on USB (a brick just switched on answers after a few seconds; "
         "`ostrel doctor` checks the set-up)"},
        {"no permission",
         [](UsbScript& vScript) { vScript.devices[0].openResult = UsbResult::Access; },
         OutcomeCode::PermissionDenied,
         "permission denied opening USB device 001/004: install the udev rule (docs/links.md, "
         "Permissions)"},
        {"busy", [](UsbScript& vScript) { vScript.devices[0].claimResult = UsbResult::Busy; },
         OutcomeCode::OpenFailed, "USB device 001/004 is in use by another program"},
        {"claim refused",
         [](UsbScript& vScript) { vScript.devices[0].claimResult = UsbResult::Access; },
         OutcomeCode::PermissionDenied,
         "permission denied opening USB device 001/004: install the udev rule (docs/links.md, "
         "Permissions)"},
        {"open busy", [](UsbScript& vScript) { vScript.devices[0].openResult = UsbResult::Busy; },
         OutcomeCode::OpenFailed, "USB device 001/004 is in use by another program"},
        {"other driver",
         [](UsbScript& vScript) { vScript.devices[0].openResult = UsbResult::NoDriver; },
         OutcomeCode::OpenFailed,
         "USB device 001/004 is not bound to WinUSB (scripted failure): bind WinUSB to it once, "
         "e.g. with Zadig (docs/windows.md, USB and WinUSB)"},
        {"open fails", [](UsbScript& vScript) { vScript.devices[0].openResult = UsbResult::Other; },
         OutcomeCode::OpenFailed, "cannot open USB device 001/004: scripted failure"},
    };
    for (const Case& lCase : lCases) {
        auto lScript = std::make_shared<UsbScript>();
        lScript->devices = {nxt(4, "001653AABBCC")};
        lCase.setUp(*lScript);
        const auto lOpening = openOn(lScript);
        EXPECT_FALSE(lOpening.link) << lCase.name;
        EXPECT_EQ(lOpening.code, lCase.code) << lCase.name;
        EXPECT_EQ(lOpening.message, lCase.message) << lCase.name;
        // No claim succeeds in these cases, so there is nothing to release; a logged claim does
        // mean the device was open and must be closed last.
        EXPECT_EQ(lScript->count("release 0"), 0) << lCase.name;
        if (lScript->count("claim 0") > 0) {
            EXPECT_EQ(lScript->calls.back(), "close") << lCase.name;
        }
    }
}

TEST(UsbLinkTest, ABrickOutOfReachDoesNotHideOneWithinReach) {
    struct Case {
        const char* name;
        std::function<void(FakeDevice&)> spoil;
        std::string serial;
        const char* failure; // when every brick is spoiled
    };
    const Case lCases[] = {
        {"no permission", [](FakeDevice& vDevice) { vDevice.openResult = UsbResult::Access; }, "",
         "permission denied opening USB device 001/004"},
        {"busy", [](FakeDevice& vDevice) { vDevice.claimResult = UsbResult::Busy; }, "",
         "USB device 001/004 is in use by another program"},
        {"serial unreadable", [](FakeDevice& vDevice) { vDevice.serialResult = UsbResult::Other; },
         "001653AABBCC", "cannot read the serial number of USB device 001/004: scripted failure"},
    };
    for (const Case& lCase : lCases) {
        auto lScript = std::make_shared<UsbScript>();
        // Both bricks share one serial number, so the second is a valid match when the third case
        // asks for it by number.
        lScript->devices = {nxt(4, "001653AABBCC"), nxt(5, "001653AABBCC")};
        lCase.spoil(lScript->devices[0]);
        const auto lOpening = openOn(lScript, lCase.serial);
        ASSERT_TRUE(lOpening.link) << lCase.name << ": " << lOpening.message;
        EXPECT_EQ(lOpening.link->describe(), "USB 001/005") << lCase.name;

        // With both spoiled, the message is about 001/004, the first of them. rfind with position
        // 0 tests for a prefix, as advice may follow the cause.
        lCase.spoil(lScript->devices[1]);
        const auto lNone = openOn(lScript, lCase.serial);
        EXPECT_FALSE(lNone.link) << lCase.name;
        EXPECT_EQ(lNone.message.rfind(lCase.failure, 0), 0u) << lNone.message;
    }
}

// What doctor and list show: every brick, usable or not and why, each closed again.
TEST(UsbLinkTest, ListingOpensEachBrickOnlyToReadItsSerialNumber) {
    auto lScript = std::make_shared<UsbScript>();
    // The mouse is left out of the list, so lBricks[i] is devices[i + 1]: entry 1 has another
    // driver, entry 2 an unreadable serial number, and entry 3 is busy.
    lScript->devices = {mouse(), nxt(4, "001653AABBCC"), nxt(5, ""), nxt(6, "001653DDEEFF"),
                        nxt(7, "")};
    lScript->devices[2].openResult = UsbResult::NoDriver;
    lScript->devices[3].serialResult = UsbResult::Other;
    lScript->devices[4].openResult = UsbResult::Busy;
    const auto lApi = OstrelTest::makeFakeUsbApi(lScript);
    const auto lBricks = Comm::usbBricksOn(*lApi);
    ASSERT_EQ(lBricks.size(), 4u);
    EXPECT_EQ(lBricks[0].where, "001/004");
    EXPECT_EQ(lBricks[0].serial, "001653AABBCC");
    EXPECT_TRUE(lBricks[0].usable);
    EXPECT_TRUE(lBricks[0].why.empty());
    EXPECT_FALSE(lBricks[1].usable);
    EXPECT_TRUE(lBricks[1].otherDriver);
    EXPECT_FALSE(lBricks[1].why.empty());
    for (std::size_t lIndex : {2u, 3u}) {
        EXPECT_EQ(lBricks[lIndex].serial, "") << lIndex;
        EXPECT_FALSE(lBricks[lIndex].usable || lBricks[lIndex].otherDriver) << lIndex;
        EXPECT_EQ(lBricks[lIndex].why, "scripted failure") << lIndex;
    }
    // Devices 1 and 3 were opened; opening 2 and 4 failed, which leaves nothing to close.
    EXPECT_EQ(lScript->count("close"), 2) << "the two opened bricks";
    // Reading a serial number needs no claim, so listing leaves the interface alone.
    EXPECT_EQ(lScript->count("claim 0"), 0);
}

// A clean exchange is one OUT and one IN transfer: nothing waits for a drain that could find
// nothing. Only after a stray telegram (or a time-out) is what waits read before the next request.
TEST(UsbLinkTest, OnlyAnUncleanExchangeMakesTheNextOneDrainFirst) {
    auto lScript = std::make_shared<UsbScript>();
    lScript->devices = {nxt(4, "")};
    lScript->responder = [](const Bytes&) { return std::vector<Bytes>{batteryReply(0x22, 0x22)}; };
    auto lCommunication = transportOn(lScript);
    lScript->calls.clear();
    for (int lRound = 0; lRound < 3; ++lRound) {
        EXPECT_EQ(askBattery(*lCommunication), (Bytes{0x0B, 0x00, 0x22, 0x22}));
    }
    EXPECT_EQ(lScript->calls, (std::vector<std::string>{"out", "in", "out", "in", "out", "in"}));

    // The stray 0x0C reply does not answer command 0x0B, so the transport skips it and reads on to
    // the real one. The caller still gets a good answer, but the exchange now counts as unclean.
    lScript->responder = [](const Bytes&) {
        return std::vector<Bytes>{{0x02, 0x0C, 0x00}, batteryReply(0x33, 0x33)};
    };
    EXPECT_EQ(askBattery(*lCommunication), (Bytes{0x0B, 0x00, 0x33, 0x33}));
    lScript->responder = [](const Bytes&) { return std::vector<Bytes>{batteryReply(0x44, 0x44)}; };
    lScript->calls.clear();
    EXPECT_EQ(askBattery(*lCommunication), (Bytes{0x0B, 0x00, 0x44, 0x44}));
    EXPECT_EQ(askBattery(*lCommunication), (Bytes{0x0B, 0x00, 0x44, 0x44}));
    // The first in is the drain, which finds nothing; then come out and in for the first request,
    // and again for the second with no drain, since one clean exchange is enough to return to
    // normal.
    EXPECT_EQ(lScript->calls, (std::vector<std::string>{"in", "out", "in", "out", "in"}));
}

TEST(UsbLinkTest, AnUnpluggedBrickIsALostLinkAndLaterCallsFailAtOnce) {
    auto lScript = std::make_shared<UsbScript>();
    lScript->devices = {nxt(4, "")};
    lScript->responder = [](const Bytes&) { return std::vector<Bytes>{batteryReply(1, 2)}; };
    {
        auto lCommunication = transportOn(lScript);
        EXPECT_EQ(askBattery(*lCommunication), (Bytes{0x0B, 0x00, 1, 2}));

        lScript->unplugged = true;
        askBattery(*lCommunication);
        EXPECT_EQ(lCommunication->lastOutcome().code, OutcomeCode::LinkLost);
        EXPECT_EQ(lCommunication->lastOutcome().message,
                  "cannot send to USB 001/004: the brick was unplugged");

        // The loss is remembered: the log must not grow on the next request, so the caller gets
        // LinkLost without waiting on the bus.
        const auto lTransfers = lScript->calls.size();
        askBattery(*lCommunication);
        EXPECT_EQ(lCommunication->lastOutcome().code, OutcomeCode::LinkLost);
        EXPECT_EQ(lScript->calls.size(), lTransfers) << "no transfer after the loss";
    }
    EXPECT_EQ(lScript->count("release 0"), 0) << "a vanished device has no interface to give back";
    // Close is still due, as the handle outlives the device.
    EXPECT_EQ(lScript->calls.back(), "close");
}

TEST(UsbLinkTest, TransferEndingsBecomeOutcomes) {
    using Ending = UsbScript::Ending;
    // out and in script how successive transfers end; the flag tells whether the data went across
    // in spite of the result. With an empty list, transfers go normally.
    struct Case {
        const char* name;
        std::vector<Ending> out;
        std::vector<Ending> in;
        OutcomeCode code;
        long sent;    // telegrams the brick took
        long cleared; // endpoints cleared
    };
    // A time-out is judged by what moved: a telegram that went counts as sent and is not sent
    // again, and a reply that came is used. A stall is cleared and the transfer tried once more;
    // in the stalled-for-good case the second Pipe ends the link after one clear. I/O errors and a
    // missing device end it with no retry.
    const Case lCases[] = {
        {"send timed out after the bytes went",
         {{UsbResult::Timeout, true}},
         {},
         OutcomeCode::Ok,
         1,
         0},
        {"send timed out", {{UsbResult::Timeout, false}}, {}, OutcomeCode::Timeout, 0, 0},
        {"reply came as the read timed out",
         {},
         {{UsbResult::Timeout, true}},
         OutcomeCode::Ok,
         1,
         0},
        {"stalled reply endpoint", {}, {{UsbResult::Pipe, false}}, OutcomeCode::Ok, 1, 1},
        {"stalled request endpoint", {{UsbResult::Pipe, false}}, {}, OutcomeCode::Ok, 1, 1},
        {"stalled for good",
         {},
         {{UsbResult::Pipe, false}, {UsbResult::Pipe, false}},
         OutcomeCode::LinkLost,
         1,
         1},
        {"I/O error on send", {{UsbResult::Io, false}}, {}, OutcomeCode::LinkLost, 0, 0},
        {"I/O error on read", {}, {{UsbResult::Io, false}}, OutcomeCode::LinkLost, 1, 0},
        {"device gone on read", {}, {{UsbResult::NoDevice, false}}, OutcomeCode::LinkLost, 1, 0},
    };
    for (const Case& lCase : lCases) {
        auto lScript = std::make_shared<UsbScript>();
        lScript->devices = {nxt(4, "")};
        lScript->responder = [](const Bytes&) { return std::vector<Bytes>{batteryReply(7, 9)}; };
        lScript->outEndings.assign(lCase.out.begin(), lCase.out.end());
        lScript->inEndings.assign(lCase.in.begin(), lCase.in.end());
        auto lCommunication = transportOn(lScript);
        const Bytes lReply = askBattery(*lCommunication);
        EXPECT_EQ(lCommunication->lastOutcome().code, lCase.code)
            << lCase.name << ": " << lCommunication->lastOutcome().message;
        if (lCase.code == OutcomeCode::Ok) {
            EXPECT_EQ(lReply, (Bytes{0x0B, 0x00, 7, 9})) << lCase.name;
        }
        // A stalled request was not taken, so its repeat makes one telegram, not two.
        EXPECT_EQ(static_cast<long>(lScript->sent.size()), lCase.sent) << lCase.name;
        // Endpoint 1 carries requests; 130 is 0x82, endpoint 2 with the IN bit set, and carries
        // replies.
        EXPECT_EQ(lScript->count("clear 1") + lScript->count("clear 130"), lCase.cleared)
            << lCase.name;
        if (lCase.out.size() == 1 && lCase.out[0].result == UsbResult::Timeout &&
            lCase.code == OutcomeCode::Timeout) {
            EXPECT_EQ(lCommunication->lastOutcome().message,
                      "cannot send to USB 001/004: the brick took no telegram within 1000 ms "
                      "(busy or hung?)");
        }
        // An I/O error does not prove that the brick is gone, so the message puts it as a
        // question.
        if (lCase.in.size() == 1 && lCase.in[0].result == UsbResult::Io) {
            EXPECT_NE(lCommunication->lastOutcome().message.find("unplugged?"), std::string::npos)
                << lCommunication->lastOutcome().message;
        }
    }
}

TEST(UsbLinkTest, WithoutABrickTheRealBusSaysWhy) {
    // Which code comes back depends on the machine: no brick on the bus, no permission, or an
    // opening that fails in another way. The test therefore accepts all three, and skips when a
    // brick does open.
    Comm::SerialCommunication lCommunication;
    if (lCommunication.openUri("usb://")) {
        GTEST_SKIP() << "a brick is attached";
    }
    const auto& lOutcome = lCommunication.lastOutcome();
    EXPECT_TRUE(lOutcome.code == OutcomeCode::NotFound ||
                lOutcome.code == OutcomeCode::PermissionDenied ||
                lOutcome.code == OutcomeCode::OpenFailed)
        << lOutcome.message;
    EXPECT_FALSE(lOutcome.message.empty());
}

} // namespace
