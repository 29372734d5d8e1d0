/*
 * Checks the Bluetooth code that works without a brick: reading and writing addresses, picking
 * likely bricks out of the devices found, and turning connect errors into advice. One test opens
 * real links, but only on a host without an adapter, where each attempt must end with a clear
 * message.
 */
#include "links/bluetooth/bluetooth_errors.h"
#include "links/bluetooth/bluetooth_selection.h"

#include <ostrel/serial_communication.h>

#include <bluetooth/bluetooth.h>
#include <bluetooth/hci.h>
#include <bluetooth/hci_lib.h>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using Comm::BluetoothAddress;
using Comm::BluetoothDevice;

// Hex digits are read in either case and written in upper case. Six pairs with colons are the only
// form accepted; anything else counts as a device name.
TEST(BluetoothSelectionTest, AddressesParseOnlyInTheirWrittenForm) {
    BluetoothAddress lAddress{};
    ASSERT_TRUE(Comm::parseBluetoothAddress("00:16:53:aA:Bb:CC", lAddress));
    EXPECT_EQ(lAddress, (BluetoothAddress{0x00, 0x16, 0x53, 0xAA, 0xBB, 0xCC}));
    EXPECT_EQ(Comm::formatBluetoothAddress(lAddress), "00:16:53:AA:BB:CC");

    // Each of these is a name to look for, not an address.
    const char* lNames[] = {"",
                            "NXT",
                            "00:16:53:AA:BB",
                            "00:16:53:AA:BB:CC:",
                            "00-16-53-AA-BB-CC",
                            "00:16:53:AA:BB:CG",
                            "0:16:53:AA:BB:CCC",
                            "001653AABBCC"};
    for (const char* lName : lNames) {
        EXPECT_FALSE(Comm::parseBluetoothAddress(lName, lAddress)) << lName;
    }
}

// Either sign is enough: the address prefix 00:16:53, even with class 0, or the class 0x0804.
// Higher service bits are ignored, so 0x200804 still matches, while 0x000808 does not.
TEST(BluetoothSelectionTest, BricksAreKnownByClassOrAddressPrefix) {
    const BluetoothDevice lPhone{{0x28, 0x11, 0xA5, 1, 2, 3}, 0x5A020C};
    const BluetoothDevice lRobot{{0x28, 0x11, 0xA5, 4, 5, 6}, 0x000804};
    const BluetoothDevice lRobotWithServices{{0x28, 0x11, 0xA5, 4, 5, 7}, 0x200804};
    const BluetoothDevice lLego{{0x00, 0x16, 0x53, 7, 8, 9}, 0};
    const BluetoothDevice lToyCar{{0x28, 0x11, 0xA5, 4, 5, 8}, 0x000808};
    EXPECT_FALSE(Comm::looksLikeNxt(lPhone));
    EXPECT_TRUE(Comm::looksLikeNxt(lRobot));
    EXPECT_TRUE(Comm::looksLikeNxt(lRobotWithServices));
    EXPECT_TRUE(Comm::looksLikeNxt(lLego));
    EXPECT_FALSE(Comm::looksLikeNxt(lToyCar));

    // The first match in list order wins: index 2 is known by its prefix and comes before the
    // robot at index 3.
    EXPECT_EQ(Comm::firstBrick({lPhone, lToyCar, lLego, lRobot}), 2u);
    EXPECT_FALSE(Comm::firstBrick({lPhone, lToyCar}));
    EXPECT_FALSE(Comm::firstBrick({}));

    // Likely bricks are asked for their names first, then the rest, with list order kept inside
    // both groups: 1 and 3, then 0 and 2.
    EXPECT_EQ(Comm::nameQueryOrder({lPhone, lRobot, lToyCar, lLego}),
              (std::vector<std::size_t>{1, 3, 0, 2}));
}

TEST(BluetoothLinkTest, AHostWithoutAdapterSaysSoAtOnce) {
    const int lAdapter = hci_get_route(nullptr);
    // With an adapter present the outcome would depend on the devices around the host, so the test
    // is skipped.
    if (lAdapter >= 0) {
        GTEST_SKIP() << "this host has a Bluetooth adapter";
    }
    for (const char* lUri : {"bt://", "bt://MYNXT", "bt://00:16:53:AA:BB:CC"}) {
        Comm::SerialCommunication lCommunication;
        EXPECT_FALSE(lCommunication.openUri(lUri)) << lUri;
        EXPECT_EQ(lCommunication.lastOutcome().code, Comm::OutcomeCode::NotFound) << lUri;
        // rfind with position 0 can only match at the start, so this checks the message's
        // beginning.
        EXPECT_EQ(lCommunication.lastOutcome().message.rfind("no Bluetooth adapter", 0), 0u)
            << lCommunication.lastOutcome().message;
    }
}

// Whatever the error, the message names the address. ENETDOWN has no advice of its own and shows
// the general wording.
TEST(BluetoothLinkTest, ConnectFailuresSayWhatToDo) {
    using Comm::OutcomeCode;
    struct Case {
        int error;
        OutcomeCode code;
        const char* advice;
    };
    const Case lCases[] = {
        {EHOSTDOWN, OutcomeCode::NotFound, "is it switched on and in range?"},
        {ETIMEDOUT, OutcomeCode::NotFound, "is it switched on and in range?"},
        {ECONNREFUSED, OutcomeCode::NotFound, "is it paired?"},
        {EBUSY, OutcomeCode::OpenFailed, "already connected from this computer"},
        {EACCES, OutcomeCode::PermissionDenied, "PIN 1234"},
        {EBADE, OutcomeCode::PermissionDenied, "pair again"},
        {EKEYREJECTED, OutcomeCode::PermissionDenied, "pair again"},
        {ENETDOWN, OutcomeCode::OpenFailed, "over Bluetooth: "},
    };
    for (const Case& lCase : lCases) {
        const auto lFailure = Comm::bluetoothConnectFailure(lCase.error, "00:16:53:AA:BB:CC");
        EXPECT_EQ(lFailure.code, lCase.code) << lCase.error;
        EXPECT_NE(lFailure.message.find("00:16:53:AA:BB:CC"), std::string::npos);
        EXPECT_NE(lFailure.message.find(lCase.advice), std::string::npos) << lFailure.message;
    }
}

} // namespace
