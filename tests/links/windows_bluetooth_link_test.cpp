// The Windows `bt://` link: finding the brick and what failures mean, against a fake host at
// the Bluetooth API and Winsock; and the real host, which under wine has no radio.
#include "fake_bluetooth_host.h"
#include "links/bluetooth/bluetooth_link.h"
#include "links/bluetooth/windows/bluetooth_host.h"

#include <ostrel/block.h>
#include <ostrel/serial_communication.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <winsock2.h>

namespace {

using Comm::KnownBluetoothDevice;
using Comm::OutcomeCode;
using OstrelTest::BluetoothScript;

// The bricks made here differ only in the last address byte, the name and the pairing. brick(2,
// "LAB2", true) has the address 00:16:53:AA:BB:02, which is how the expected calls and messages
// spell it.
KnownBluetoothDevice brick(std::uint8_t vLast, std::string vName, bool vPaired) {
    return {{{0x00, 0x16, 0x53, 0xAA, 0xBB, vLast}, 0x000804}, std::move(vName), vPaired};
}

// Always paired, but with another address prefix and class number than a brick. The cases give it
// a brick's name, or nearly one, so that picking by name or pairing alone would choose it and
// fail.
KnownBluetoothDevice phone(std::string vName) {
    return {{{0x28, 0x11, 0xA5, 1, 2, 3}, 0x5A020C}, std::move(vName), true};
}

// The host is gone when this returns, so the link handed back has to work without it. The script
// belongs to the caller, who reads the recorded calls from it afterwards.
Comm::LinkOpening openOn(BluetoothScript& vScript, const std::string& vTarget) {
    OstrelTest::FakeBluetoothHost lHost(vScript);
    return Comm::openBluetoothLinkOn(Comm::BluetoothTarget{vTarget}, lHost);
}

TEST(WindowsBluetoothLinkTest, TheTargetPicksItsBrickAskingNoMoreThanItNeeds) {
    struct Case {
        const char* name;
        std::string target;
        std::vector<KnownBluetoothDevice> remembered;
        std::vector<KnownBluetoothDevice> inRange;
        // The whole list is compared, in order, so an inquiry that was not needed fails the case
        // just as a wrong address does.
        std::vector<std::string> calls;
    };
    // In the LAB2 case a brick of the same name is also in range at ...:03, but the remembered one
    // at ...:02 must win with no inquiry made. With no name given, the phone called NXT and the
    // unpaired brick 1 are both passed over for brick 2. The address typed in lower case is
    // expected in upper case in the call.
    const Case lCases[] = {
        {"an address needs no search", "00:16:53:aa:bb:01", {}, {}, {"connect 00:16:53:AA:BB:01"}},
        {"a paired brick is found without an inquiry",
         "LAB2",
         {phone("LAB2?"), brick(1, "LAB1", true), brick(2, "LAB2", true)},
         {brick(3, "LAB2", true)},
         {"search", "connect 00:16:53:AA:BB:02"}},
        {"a brick Windows does not remember takes an inquiry",
         "LAB3",
         {brick(1, "LAB1", true)},
         {phone("LAB3x"), brick(3, "LAB3", true)},
         {"search", "inquiry", "connect 00:16:53:AA:BB:03"}},
        {"no name: the first paired brick",
         "",
         {phone("NXT"), brick(1, "NXT", false), brick(2, "NXT", true)},
         {},
         {"search", "connect 00:16:53:AA:BB:02"}},
        // The brick names itself in its code page; Windows reads the name as UTF-8.
        {"a name in the brick's code page",
         "Gr\xFCn",
         {brick(1, "Gr\xC3\xBCn", true)},
         {},
         {"search", "connect 00:16:53:AA:BB:01"}},
    };
    for (const Case& lCase : lCases) {
        BluetoothScript lScript;
        lScript.remembered = lCase.remembered;
        lScript.inRange = lCase.inRange;
        Comm::LinkOpening lOpening = openOn(lScript, lCase.target);
        // The lines below dereference the link, so a missing one ends the test here instead of
        // only being recorded.
        ASSERT_TRUE(lOpening.link) << lCase.name << ": " << lOpening.message;
        EXPECT_EQ(lScript.calls, lCase.calls) << lCase.name;
        EXPECT_EQ("connect " + lOpening.link->describe().substr(5), lScript.calls.back());
        EXPECT_EQ(lOpening.link->maxTelegramSize(), Comm::kMaxTelegramSize);
    }
}

TEST(WindowsBluetoothLinkTest, TheOpenedLinkFramesTelegramsAsOverBluetooth) {
    BluetoothScript lScript;
    Comm::LinkOpening lOpening = openOn(lScript, "00:16:53:AA:BB:CC");
    ASSERT_TRUE(lOpening.link) << lOpening.message;
    auto lCommunication = std::make_shared<Comm::SerialCommunication>();
    // The link moves into the communication here, so lOpening.link is not to be used after this
    // line.
    lCommunication->openLink(std::move(lOpening.link));
    Ostrel::Block lBlock(lCommunication);
    // 0x1E78 is 7800, in millivolts. It comes back only if both the request and its reply pass
    // through the link's framing intact.
    EXPECT_EQ(lBlock.getBatteryLevel(), 0x1E78) << lCommunication->lastOutcome().message;
}

TEST(WindowsBluetoothLinkTest, FindingFailuresSayWhatToDo) {
    struct Case {
        const char* name;
        // Runs on a fresh script for each case, so a case states only what differs from the
        // script's defaults.
        std::function<void(BluetoothScript&)> setUp;
        std::string target;
        OutcomeCode code;
        std::string message;
    };
    // The radio is missed even for a plain address, which needs no search. An unpaired brick that
    // does match the name is reported with its address as a matter of permission, not as absent.
    const Case lCases[] = {
        {"no radio", [](BluetoothScript& vScript) { vScript.radio = false; }, "00:16:53:AA:BB:CC",
         OutcomeCode::NotFound, "no Bluetooth adapter (none present or switched on)"},
        {"no brick", [](BluetoothScript& vScript) { vScript.inRange = {phone("NXT")}; }, "",
         OutcomeCode::NotFound, "no NXT brick found over Bluetooth"},
        {"no such name",
         [](BluetoothScript& vScript) { vScript.inRange = {brick(1, "NXT", true)}; }, "LAB1",
         OutcomeCode::NotFound, "no brick named 'LAB1' in range"},
        {"not paired",
         [](BluetoothScript& vScript) { vScript.inRange = {brick(1, "LAB1", false)}; }, "LAB1",
         OutcomeCode::PermissionDenied,
         "the brick 'LAB1' (00:16:53:AA:BB:01) is not paired with this computer: pair it first "
         "(Settings > Bluetooth & devices > Add device, PIN 1234 on the brick; docs/windows.md)"},
        {"search fails", [](BluetoothScript& vScript) { vScript.searchFails = true; }, "LAB1",
         OutcomeCode::OpenFailed, "the Bluetooth search failed: scripted failure"},
    };
    for (const Case& lCase : lCases) {
        BluetoothScript lScript;
        lCase.setUp(lScript);
        const Comm::LinkOpening lOpening = openOn(lScript, lCase.target);
        EXPECT_FALSE(lOpening.link) << lCase.name;
        EXPECT_EQ(lOpening.code, lCase.code) << lCase.name;
        EXPECT_EQ(lOpening.message, lCase.message) << lCase.name;
        // rfind with position 0 matches only at the start of the string, so this counts the
        // connect calls. There must be none: each of these failures is settled before a connection
        // is tried.
        EXPECT_EQ(
            std::count_if(lScript.calls.begin(), lScript.calls.end(),
                          [](const std::string& vCall) { return vCall.rfind("connect", 0) == 0; }),
            0)
            << lCase.name;
    }
}

TEST(WindowsBluetoothLinkTest, ConnectFailuresSayWhatToDo) {
    struct Case {
        int error;
        OutcomeCode code;
        // Only a part of the message, looked for anywhere in it.
        const char* advice;
    };
    const Case lCases[] = {
        {WSAEAFNOSUPPORT, OutcomeCode::NotFound, "no Bluetooth adapter (this Windows offers no"},
        {WSAETIMEDOUT, OutcomeCode::NotFound, "is it switched on and in range?"},
        {WSAEHOSTDOWN, OutcomeCode::NotFound, "is it switched on and in range?"},
        {WSAECONNREFUSED, OutcomeCode::NotFound, "is it paired?"},
        {WSAEADDRINUSE, OutcomeCode::OpenFailed, "or the COM port that holds it"},
        {WSAEACCES, OutcomeCode::PermissionDenied, "pair it again (Settings > Bluetooth"},
        {WSAENOBUFS, OutcomeCode::OpenFailed, "over Bluetooth: "},
    };
    for (const Case& lCase : lCases) {
        BluetoothScript lScript;
        // Remembered and paired, so the search succeeds and the scripted connect error is the only
        // thing left that can fail. The last byte 0xCC gives the address looked for below.
        lScript.remembered = {brick(0xCC, "NXT", true)};
        lScript.connectError = lCase.error;
        const Comm::LinkOpening lOpening = openOn(lScript, "NXT");
        EXPECT_EQ(lOpening.code, lCase.code) << lCase.error;
        EXPECT_NE(lOpening.message.find(lCase.advice), std::string::npos) << lOpening.message;
        // That error concerns this computer and not one brick, so its message need not name an
        // address.
        if (lCase.error != WSAEAFNOSUPPORT) {
            EXPECT_NE(lOpening.message.find("00:16:53:AA:BB:CC"), std::string::npos)
                << lOpening.message;
        }
    }
}

// Wine has no Bluetooth: every bt:// target fails at once with the reason, and nothing hangs.
TEST(WindowsBluetoothLinkTest, AHostWithoutRadioSaysSoAtOnce) {
    const auto lHost = Comm::makeWindowsBluetoothHost();
    // With a radio the result would depend on what is in range, so the test runs only where there
    // is none.
    if (lHost->hasRadio()) {
        GTEST_SKIP() << "this host has a Bluetooth radio";
    }
    // The socket itself is refused, and said to be so.
    std::unique_ptr<Comm::ByteStream> lStream;
    // The result is a Winsock error code, with 0 for success; the stream comes back through the
    // last argument and must stay empty on failure.
    const int lError =
        lHost->connect({0x00, 0x16, 0x53, 0xAA, 0xBB, 0xCC}, std::chrono::seconds(1), lStream);
    EXPECT_NE(lError, 0);
    EXPECT_FALSE(lStream);
    // Feeds the error the real socket gave into the mapping that the scripted errors above
    // exercise through the fake host.
    EXPECT_EQ(Comm::bluetoothSocketFailure(lError, "00:16:53:AA:BB:CC").code,
              OutcomeCode::NotFound);
    // The three forms of target: no name, a name and an address. Each goes through the public
    // openUri, and the message must begin with the missing adapter, not merely mention it.
    for (const char* lUri : {"bt://", "bt://MYNXT", "bt://00:16:53:AA:BB:CC"}) {
        Comm::SerialCommunication lCommunication;
        EXPECT_FALSE(lCommunication.openUri(lUri)) << lUri;
        EXPECT_EQ(lCommunication.lastOutcome().code, OutcomeCode::NotFound) << lUri;
        EXPECT_EQ(lCommunication.lastOutcome().message.rfind("no Bluetooth adapter", 0), 0u)
            << lCommunication.lastOutcome().message;
    }
}

} // namespace
