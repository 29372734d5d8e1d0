/*
 * Checks how the USB link is opened and how telegrams travel over it, on a scripted bus rather
 * than on hardware, save for the last test, which asks the machine's own bus. A test fills a
 * UsbScript with devices, replies and failures, then hands a FakeUsbApi that shares the script to
 * openUsbLink. The link owns the fake from then on, so the script is where the test goes on
 * steering the bus and reads what was called and sent. Most transport tests send one battery
 * request and compare the reply buffer, the last outcome and the call log.
 */
#include "comm/link_opening.h"
#include "comm/usb_link.h"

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

// One device on the scripted bus, with the result of each step of opening it. The defaults let
// every step succeed, so a test spoils just the step it is about.
struct FakeDevice {
    Comm::UsbDeviceEntry entry;
    std::string serial;
    UsbResult openResult = UsbResult::Ok;
    UsbResult serialResult = UsbResult::Ok;
    UsbResult claimResult = UsbResult::Ok; ///< Busy: another program holds it.
    // While true, the link is expected to detach interface 0 before it claims it. Detaching does
    // not reset the flag.
    bool kernelDriver = false;
};

// What the fake bus holds and what the link did to it; shared with the test after the fake
// has been handed to the link.
struct UsbScript {
    // A position here is the index openDevice takes. The fake keeps a pointer to the element it
    // has open, so elements may be altered while a link lives, but the vector must not grow or be
    // replaced.
    std::vector<FakeDevice> devices;
    /// Calls in order: "open 001/004", "detach", "claim", "release", "close", "out", "in".
    std::vector<std::string> calls;
    // Telegrams whose bytes reached the brick, including those whose transfer reported an error
    // all the same.
    std::vector<Bytes> sent;
    // Each entry answers one IN transfer. A test may push here directly to play a reply that comes
    // late.
    std::deque<Bytes> incoming;
    // Called once for each telegram that reaches the brick; what it returns is queued behind the
    // replies already waiting. Left empty, the brick stays silent and reads time out.
    std::function<std::vector<Bytes>(const Bytes&)> responder;
    // Fails every transfer with NoDevice, ahead of endings and queued replies. Opening, claiming
    // and closing take no notice of it.
    bool unplugged = false;
    /// How the next transfers in each direction end, ahead of their ordinary course: the result
    /// libusb gives and whether the bytes moved all the same.
    struct Ending {
        UsbResult result;
        bool moved;
    };
    // One entry is used up per transfer in its direction. Once the queue is empty, transfers take
    // their ordinary course again.
    std::deque<Ending> outEndings;
    std::deque<Ending> inEndings;

    // Compares whole entries, so "clear 1" does not count "clear 130".
    long count(const std::string& vCall) const {
        return std::count(calls.begin(), calls.end(), vCall);
    }
};

// Plays the bus a script describes. An IN transfer with nothing queued times out at once.
class FakeUsbApi : public Comm::UsbApi {
public:
    explicit FakeUsbApi(std::shared_ptr<UsbScript> vScript) : lScript(std::move(vScript)) {}

    UsbResult listDevices(std::vector<Comm::UsbDeviceEntry>& vDevices) override {
        vDevices.clear();
        for (const auto& lDevice : lScript->devices) {
            vDevices.push_back(lDevice.entry);
        }
        return UsbResult::Ok;
    }
    // The call is logged before its result is known, with plain numbers: "open 1/4" for what the
    // link's own messages call 001/004. A refused device is not kept as open, so a closeDevice
    // after it logs nothing. An index past the end throws, through at().
    UsbResult openDevice(std::size_t vIndex) override {
        const auto& lEntry = lScript->devices.at(vIndex).entry;
        lScript->calls.push_back("open " + std::to_string(lEntry.bus) + "/" +
                                 std::to_string(lEntry.address));
        lOpen = &lScript->devices.at(vIndex);
        if (lOpen->openResult != UsbResult::Ok) {
            lOpen = nullptr;
            return fail(lScript->devices.at(vIndex).openResult);
        }
        return UsbResult::Ok;
    }
    // Needs an open device, as do the driver and claim calls, because the pointer is not checked.
    // The serial number is filled in even when the scripted result is a failure, so a caller has
    // to go by the result.
    UsbResult readSerialNumber(std::string& vSerial) override {
        vSerial = lOpen->serial;
        return lOpen->serialResult == UsbResult::Ok ? UsbResult::Ok : fail(lOpen->serialResult);
    }
    UsbResult kernelDriverActive(int, bool& vActive) override {
        vActive = lOpen->kernelDriver;
        return UsbResult::Ok;
    }
    UsbResult detachKernelDriver(int vInterface) override {
        lScript->calls.push_back("detach " + std::to_string(vInterface));
        return UsbResult::Ok;
    }
    // A refused claim is logged too, which lets a test tell a claim that failed from one that was
    // never tried.
    UsbResult claimInterface(int vInterface) override {
        lScript->calls.push_back("claim " + std::to_string(vInterface));
        return lOpen->claimResult == UsbResult::Ok ? UsbResult::Ok : fail(lOpen->claimResult);
    }
    UsbResult releaseInterface(int vInterface) override {
        lScript->calls.push_back("release " + std::to_string(vInterface));
        return UsbResult::Ok;
    }
    // Plays one transfer in a fixed order: a missing device, then a scripted ending, then the
    // ordinary course. Endpoint 0x01 carries requests and 0x82 replies; another endpoint or a
    // timeout of 0 fails the running test.
    UsbResult bulkTransfer(std::uint8_t vEndpoint, std::uint8_t* vData, int vLength,
                           int& vTransferred, unsigned int vTimeoutMs) override {
        EXPECT_GE(vTimeoutMs, 1u) << "libusb waits for ever on 0";
        vTransferred = 0;
        const bool lOut = vEndpoint == 0x01;
        EXPECT_TRUE(lOut || vEndpoint == 0x82);
        lScript->calls.push_back(lOut ? "out" : "in");
        if (lScript->unplugged) {
            return fail(UsbResult::NoDevice);
        }
        auto& lEndings = lOut ? lScript->outEndings : lScript->inEndings;
        UsbScript::Ending lEnding{UsbResult::Ok, true};
        if (!lEndings.empty()) {
            lEnding = lEndings.front();
            lEndings.pop_front();
        }
        // Returns before either queue is touched. A stalled read therefore leaves the reply in
        // place for the retry, and a stalled send is not recorded in sent.
        if (!lEnding.moved) {
            return fail(lEnding.result);
        }
        // An ending that moved its bytes carries on with its error kept for the return. With
        // {Timeout, true} on a read, the caller gets the full reply and its length together with
        // Timeout.
        const UsbResult lResult =
            lEnding.result == UsbResult::Ok ? UsbResult::Ok : fail(lEnding.result);
        if (lOut) {
            const Bytes lTelegram(vData, vData + vLength);
            lScript->sent.push_back(lTelegram);
            if (lScript->responder) {
                // The replies are queued during the send itself, so the very next IN transfer
                // finds them.
                for (auto& lReply : lScript->responder(lTelegram)) {
                    lScript->incoming.push_back(std::move(lReply));
                }
            }
            vTransferred = vLength;
            return lResult;
        }
        if (lScript->incoming.empty()) {
            return fail(UsbResult::Timeout);
        }
        const Bytes lReply = lScript->incoming.front();
        lScript->incoming.pop_front();
        // The reply is already off the queue, so an overlong one is lost: nothing is copied and
        // vTransferred stays 0. A 65-byte reply to a 64-byte buffer ends here.
        if (static_cast<int>(lReply.size()) > vLength) {
            return fail(UsbResult::Overflow);
        }
        std::copy(lReply.begin(), lReply.end(), vData);
        vTransferred = static_cast<int>(lReply.size());
        return lResult;
    }
    // The endpoint is logged in decimal: 0x01 gives "clear 1" and 0x82 gives "clear 130". Later
    // transfers are not affected, as a stall lasts just as long as the scripted endings do.
    UsbResult clearHalt(std::uint8_t vEndpoint) override {
        lScript->calls.push_back("clear " + std::to_string(vEndpoint));
        return UsbResult::Ok;
    }
    // May be called again or with nothing open. "close" is logged once per device that was really
    // opened, which the tests rely on when they count it.
    void closeDevice() override {
        if (lOpen != nullptr) {
            lScript->calls.push_back("close");
            lOpen = nullptr;
        }
    }
    std::string errorText() const override { return lError; }

private:
    // Sets the text that errorText returns and passes the result through, so a failure can be
    // returned in one statement. The text stays after later successes.
    UsbResult fail(UsbResult vResult) {
        lError = "scripted failure";
        return vResult;
    }

    std::shared_ptr<UsbScript> lScript;
    // Points into the script's devices and does not own the element; null while nothing is open.
    FakeDevice* lOpen = nullptr;
    std::string lError;
};

// A brick on bus 1. The last two numbers of the entry mark it as one, and the mouse below differs
// in them.
FakeDevice nxt(std::uint8_t vAddress, std::string vSerial) {
    FakeDevice lDevice;
    lDevice.entry = {1, vAddress, 0x0694, 0x0002};
    lDevice.serial = std::move(vSerial);
    return lDevice;
}

// A device the link has to pass over without opening it.
FakeDevice mouse() {
    FakeDevice lDevice;
    lDevice.entry = {1, 2, 0x046D, 0xC077};
    return lDevice;
}

// Ends both messages for a brick that was not found. It is kept here because the serial number
// test builds its expected text from parts.
constexpr const char* kJustSwitchedOn =
    " (a brick just switched on answers after a few seconds; `ostrel doctor` checks the set-up)";

// An empty serial number accepts the first brick that can be opened. Each call makes a new fake on
// the same script, so the call log of several openings runs on in one list.
Comm::LinkOpening openOn(const std::shared_ptr<UsbScript>& vScript, std::string vSerial = "") {
    return Comm::openUsbLink(Comm::UsbTarget{std::move(vSerial)},
                             std::make_unique<FakeUsbApi>(vScript));
}

// A transport on the first brick of the script, which must open.
std::unique_ptr<Comm::SerialCommunication> transportOn(const std::shared_ptr<UsbScript>& vScript) {
    auto lOpening = openOn(vScript);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
    // function has to return one.
    EXPECT_TRUE(lOpening.link) << lOpening.message;
    auto lCommunication = std::make_unique<Comm::SerialCommunication>();
    lCommunication->openLink(std::move(lOpening.link));
    return lCommunication;
}

// The reply as it travels: 0x02, the opcode it answers, a status of 0, then the level with its low
// byte first. batteryReply(0x78, 0x1E) thus carries 0x1E78, which is 7800.
Bytes batteryReply(std::uint8_t vLow, std::uint8_t vHigh) {
    return {0x02, 0x0B, 0x00, vLow, vHigh};
}

// Asks for the battery level; the reply buffer as the transport left it.
Bytes askBattery(Comm::SerialCommunication& vCommunication) {
    const std::uint8_t lBody[] = {0x0B};
    // Filled with 0x01 so that an untouched buffer can be recognised: after a failure it still
    // reads 1, 1, 1, 1. On success it holds the reply without its leading 0x02, hence four bytes
    // for a reply of five.
    Bytes lReply(4, 0x01);
    vCommunication.sendDirectCommand(1, lBody, sizeof lBody, lReply.data(),
                                     static_cast<std::int32_t>(lReply.size()));
    return lReply;
}

TEST(UsbLinkTest, TakesTheFirstBrickFreesItFromTheKernelAndGivesItBack) {
    auto lScript = std::make_shared<UsbScript>();
    lScript->devices = {mouse(), nxt(4, "001653AABBCC"), nxt(5, "001653DDEEFF")};
    lScript->devices[1].kernelDriver = true;
    lScript->responder = [](const Bytes&) { return std::vector<Bytes>{batteryReply(0x78, 0x1E)}; };
    {
        // The inner scope ends the transport's life, and with it the link's, so that the giving
        // back can be checked afterwards.
        auto lCommunication = transportOn(lScript);
        EXPECT_EQ(lCommunication->lastOutcome().message, "");
        EXPECT_EQ(askBattery(*lCommunication), (Bytes{0x0B, 0x00, 0x78, 0x1E}));
        // One telegram per transfer, no length in front.
        EXPECT_EQ(lScript->sent, (std::vector<Bytes>{{0x00, 0x0B}}));
        // Transfers are taken out of the log because their number does not matter here; what is
        // left is the order of opening and closing steps.
        lScript->calls.erase(std::remove_if(lScript->calls.begin(), lScript->calls.end(),
                                            [](const std::string& vCall) {
                                                return vCall == "in" || vCall == "out";
                                            }),
                             lScript->calls.end());
        // The mouse and the second brick do not appear, so neither was opened. Detaching has to
        // come before claiming, since an interface held by a kernel driver cannot be claimed.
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
    // The second serial number matches in lower case. The last one lacks the final digit of an
    // existing number, which shows that the whole number is compared and not its beginning.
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
            // Each brick has to be opened before its serial number can be read, so a search
            // without a match opens and closes both.
            EXPECT_EQ(lScript->count("close"), 2) << "every brick looked at is closed again";
        }
    }
}

TEST(UsbLinkTest, OpeningFailuresSayWhatToDo) {
    struct Case {
        const char* name;
        std::function<void(UsbScript&)> setUp;
        OutcomeCode code;
        const char* message;
    };
    const Case lCases[] = {
        {"no brick", [](UsbScript& vScript) { vScript.devices = {mouse()}; }, OutcomeCode::NotFound,
         "no NXT brick found on USB (a brick just switched on answers after a few seconds; "
         "`ostrel doctor` checks the set-up)"},
        {"no permission",
         [](UsbScript& vScript) { vScript.devices[0].openResult = UsbResult::Access; },
         OutcomeCode::PermissionDenied,
         "permission denied opening USB device 001/004: install the udev rule (README, section "
         "Permissions)"},
        {"busy", [](UsbScript& vScript) { vScript.devices[0].claimResult = UsbResult::Busy; },
         OutcomeCode::OpenFailed, "USB device 001/004 is in use by another program"},
        {"claim refused",
         [](UsbScript& vScript) { vScript.devices[0].claimResult = UsbResult::Access; },
         OutcomeCode::PermissionDenied,
         "permission denied opening USB device 001/004: install the udev rule (README, section "
         "Permissions)"},
        {"open fails", [](UsbScript& vScript) { vScript.devices[0].openResult = UsbResult::Other; },
         OutcomeCode::OpenFailed, "cannot open USB device 001/004: scripted failure"},
    };
    for (const Case& lCase : lCases) {
        auto lScript = std::make_shared<UsbScript>();
        lScript->devices = {nxt(4, "001653AABBCC")};
        // Runs after the default brick is in place, so a case may change that brick or, as "no
        // brick" does, replace the whole list.
        lCase.setUp(*lScript);
        const auto lOpening = openOn(lScript);
        EXPECT_FALSE(lOpening.link) << lCase.name;
        EXPECT_EQ(lOpening.code, lCase.code) << lCase.name;
        EXPECT_EQ(lOpening.message, lCase.message) << lCase.name;
        // No case here gets as far as a successful claim, so there is nothing to release.
        EXPECT_EQ(lScript->count("release 0"), 0) << lCase.name;
        // A claim in the log means that the device was open, so closing has to be the last step.
        // The condition also keeps back() away from the empty log of the "no brick" case.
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
        // Both bricks carry the same serial number, so in the case that asks for one the second
        // still matches when the first cannot be read.
        lScript->devices = {nxt(4, "001653AABBCC"), nxt(5, "001653AABBCC")};
        lCase.spoil(lScript->devices[0]);
        const auto lOpening = openOn(lScript, lCase.serial);
        ASSERT_TRUE(lOpening.link) << lCase.name << ": " << lOpening.message;
        EXPECT_EQ(lOpening.link->describe(), "USB 001/005") << lCase.name;

        // The first link is still open at this point. The changed results matter to the next
        // opening alone, which now finds both bricks spoiled.
        lCase.spoil(lScript->devices[1]);
        const auto lNone = openOn(lScript, lCase.serial);
        EXPECT_FALSE(lNone.link) << lCase.name;
        // True when the message begins with the expected text. With both bricks failing, it is the
        // first one, 001/004, that is reported.
        EXPECT_EQ(lNone.message.rfind(lCase.failure, 0), 0u) << lNone.message;
    }
}

TEST(UsbLinkTest, RepliesThatDoNotAnswerTheRequestAreRefused) {
    struct Case {
        const char* name;
        std::vector<Bytes> replies;
        OutcomeCode code;
        std::string message;
    };
    // No case may pass for an answer: silence, a reply to opcode 0x0C where 0x0B was asked, and 65
    // bytes where 64 is the limit. Bytes(65, 0x02) needs its round brackets; braces would make a
    // telegram of two bytes.
    const Case lCases[] = {
        {"no answer", {}, OutcomeCode::Timeout, "no reply from the brick within 500 ms"},
        {"other opcode",
         {{0x02, 0x0C, 0x00}},
         OutcomeCode::MalformedReply,
         "the brick's replies did not answer request 0x0B"},
        {"too long",
         {Bytes(65, 0x02)},
         OutcomeCode::MalformedReply,
         "garbled reply from USB 001/004: a telegram over 64 bytes"},
    };
    for (const Case& lCase : lCases) {
        auto lScript = std::make_shared<UsbScript>();
        lScript->devices = {nxt(4, "")};
        lScript->responder = [&lCase](const Bytes&) { return lCase.replies; };
        auto lCommunication = transportOn(lScript);
        // A refused reply must not leak into the caller's buffer, which keeps its filling of ones.
        EXPECT_EQ(askBattery(*lCommunication), (Bytes{1, 1, 1, 1})) << lCase.name;
        EXPECT_EQ(lCommunication->lastOutcome().code, lCase.code) << lCase.name;
        if (!lCase.message.empty()) {
            EXPECT_EQ(lCommunication->lastOutcome().message, lCase.message) << lCase.name;
        }
    }
}

TEST(UsbLinkTest, ALateReplyIsDrainedBeforeTheNextRequest) {
    auto lScript = std::make_shared<UsbScript>();
    lScript->devices = {nxt(4, "")};
    auto lCommunication = transportOn(lScript);
    // No responder is set yet, so this request goes unanswered and leaves the transport expecting
    // a reply that may still come.
    askBattery(*lCommunication);
    ASSERT_EQ(lCommunication->lastOutcome().code, OutcomeCode::Timeout);

    // The late reply differs from the fresh one in its level, 0x11 against 0x22, so the buffer
    // shows which of them was taken.
    lScript->incoming.push_back(batteryReply(0x11, 0x11));
    lScript->responder = [](const Bytes&) { return std::vector<Bytes>{batteryReply(0x22, 0x22)}; };
    lScript->calls.clear();
    EXPECT_EQ(askBattery(*lCommunication), (Bytes{0x0B, 0x00, 0x22, 0x22}));
    // The stale reply was read and dropped before the request went out.
    ASSERT_GE(lScript->calls.size(), 2u);
    EXPECT_EQ(lScript->calls[0], "in");
    EXPECT_EQ(lScript->count("out"), 1);
    // With a single "out" in the log, its position equals the number of reads before it. For in,
    // in, out, in the position is 2 and there are 3 reads, so exactly one read follows the
    // request.
    EXPECT_EQ(std::find(lScript->calls.begin(), lScript->calls.end(), "out") -
                  lScript->calls.begin(),
              lScript->count("in") - 1)
        << "only the reply's own read follows the request";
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

        // The log's length after the loss. It must not grow, as a lost link has to fail without
        // touching the bus again.
        const auto lTransfers = lScript->calls.size();
        askBattery(*lCommunication);
        EXPECT_EQ(lCommunication->lastOutcome().code, OutcomeCode::LinkLost);
        EXPECT_EQ(lScript->calls.size(), lTransfers) << "no transfer after the loss";
    }
    EXPECT_EQ(lScript->count("release 0"), 0) << "a vanished device has no interface to give back";
    // The handle still has to be closed, although the interface is not released.
    EXPECT_EQ(lScript->calls.back(), "close");
}

TEST(UsbLinkTest, TransferEndingsBecomeOutcomes) {
    using Ending = UsbScript::Ending;
    struct Case {
        const char* name;
        std::vector<Ending> out;
        std::vector<Ending> in;
        OutcomeCode code;
        long sent;    // telegrams the brick took
        long cleared; // endpoints cleared
    };
    // A stall is cleared and the transfer tried once more: one Pipe ends in Ok, two in a row in
    // LinkLost with a single clear. A timeout counts as a failure when no bytes moved. A failed
    // read still has sent at 1, because the request had gone out before it.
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
        EXPECT_EQ(static_cast<long>(lScript->sent.size()), lCase.sent) << lCase.name;
        // The two endpoints in decimal, 0x01 for requests and 0x82 for replies; the sum covers a
        // stall in either direction.
        EXPECT_EQ(lScript->count("clear 1") + lScript->count("clear 130"), lCase.cleared)
            << lCase.name;
        // Picks the one case with an I/O error on the read, whose message has to suggest that the
        // brick may have been unplugged.
        if (lCase.in.size() == 1 && lCase.in[0].result == UsbResult::Io) {
            EXPECT_NE(lCommunication->lastOutcome().message.find("unplugged?"), std::string::npos)
                << lCommunication->lastOutcome().message;
        }
    }
}

TEST(UsbLinkTest, WithoutABrickTheRealBusSaysWhy) {
    Comm::SerialCommunication lCommunication;
    // Goes through the real USB library, so the result depends on the machine. With a brick
    // attached there is no failure to examine.
    if (lCommunication.openUri("usb://")) {
        GTEST_SKIP() << "a brick is attached";
    }
    const auto& lOutcome = lCommunication.lastOutcome();
    // Which code comes back depends on whether the bus can be used at all, so each of these
    // reasons is accepted as long as a message comes with it.
    EXPECT_TRUE(lOutcome.code == OutcomeCode::NotFound ||
                lOutcome.code == OutcomeCode::PermissionDenied ||
                lOutcome.code == OutcomeCode::OpenFailed)
        << lOutcome.message;
    EXPECT_FALSE(lOutcome.message.empty());
}

} // namespace
