/*
 * Runs SerialCommunication over pseudo-terminals, with a PtyPeer answering at the far end from a
 * callback. The exchange tests start the peer first, open its URI, send a command and compare the
 * bytes or values at both ends. The refusal tests open paths that cannot serve and check the
 * outcome code together with its exact message.
 */
#include "pty_peer.h"

#include <ostrel/block.h>
#include <ostrel/serial_communication.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using Bytes = std::vector<std::uint8_t>;
using Comm::OutcomeCode;
using OstrelTest::PtyPeer;

namespace {

// Applied by connectTo only; the two-thread test opens its own links and keeps the default
// timeout.
constexpr std::chrono::milliseconds kShortTimeout{50};

// The level goes low byte first: 7001 is 0x1B59, sent as 0x59, 0x1B. Values above 65535 do not fit
// the two bytes.
Bytes batteryReply(unsigned int vMillivolts) {
    return {0x02, 0x0B, 0x00, static_cast<std::uint8_t>(vMillivolts & 0xFF),
            static_cast<std::uint8_t>(vMillivolts >> 8)};
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
// open the caller still gets the object, with the failure already recorded.
std::shared_ptr<Comm::SerialCommunication> connectTo(const PtyPeer& vPeer) {
    auto lCommunication = std::make_shared<Comm::SerialCommunication>();
    EXPECT_FALSE(vPeer.path().empty()) << "no pseudo-terminal";
    EXPECT_TRUE(lCommunication->openUri(vPeer.uri())) << lCommunication->lastOutcome().message;
    lCommunication->setTimeout(kShortTimeout);
    return lCommunication;
}

TEST(SerialLinkTest, BytesATerminalWouldTranslatePassUnchanged) {
    // CR, LF, XON, XOFF, ^C, ^D, DEL and a 13-byte frame whose length byte is itself a CR.
    const Bytes lBody{0x0B, 0x0D, 0x0A, 0x11, 0x13, 0x03, 0x04, 0x7F, 0x0D, 0x0A, 0x00, 0xFF};
    const Bytes lReply{0x02, 0x0B, 0x00, 0x0D, 0x0A, 0x11, 0x13, 0x03, 0x04, 0x7F, 0x0A, 0x0D};
    PtyPeer lPeer([&lReply](PtyPeer& vPeer, const Bytes&) { vPeer.sendFrame(lReply); });
    auto lCommunication = connectTo(lPeer);
    // One byte shorter than the reply, whose leading 0x02 is not handed to the caller. The filler
    // 0x01 occurs nowhere in the reply, so a byte never written shows up in the comparison.
    Bytes lBuffer(lReply.size() - 1, 0x01);
    lCommunication->sendDirectCommand(1, lBody.data(), static_cast<std::int32_t>(lBody.size()),
                                      lBuffer.data(), static_cast<std::int32_t>(lBuffer.size()));
    EXPECT_EQ(lCommunication->lastOutcome().message, "");
    EXPECT_EQ(lBuffer, Bytes(lReply.begin() + 1, lReply.end()));
    Bytes lExpected = lBody;
    // The link puts this byte before the 12 of the body, which gives the frame length of 13,
    // itself a CR. The peer's record leaves the length bytes out.
    lExpected.insert(lExpected.begin(), 0x00);
    EXPECT_EQ(lPeer.received(), (std::vector<Bytes>{lExpected}));
}

// The peers answer with different levels, so a reply that reaches the wrong link is counted as a
// miss.
TEST(SerialLinkTest, TwoBricksOnTwoThreadsKeepTheirOwnReplies) {
    constexpr int kRounds = 200;
    PtyPeer lFirst([](PtyPeer& vPeer, const Bytes&) { vPeer.sendFrame(batteryReply(7001)); });
    PtyPeer lSecond([](PtyPeer& vPeer, const Bytes&) { vPeer.sendFrame(batteryReply(7002)); });
    auto lDrive = [](const PtyPeer& vPeer, int vExpected, int& vRight) {
        auto lCommunication = std::make_shared<Comm::SerialCommunication>();
        // Leaves the count at 0, which fails the comparison with kRounds at the end.
        if (!lCommunication->openUri(vPeer.uri())) {
            return;
        }
        Ostrel::Block lBlock(lCommunication);
        for (int lRound = 0; lRound < kRounds; ++lRound) {
            vRight += lBlock.getBatteryLevel() == vExpected ? 1 : 0;
        }
    };
    int lFirstRight = 0;
    int lSecondRight = 0;
    std::thread lOther([&] { lDrive(lSecond, 7002, lSecondRight); });
    lDrive(lFirst, 7001, lFirstRight);
    // Each thread writes only its own counter, and both are read after this join, so plain ints
    // are enough.
    lOther.join();
    EXPECT_EQ(lFirstRight, kRounds);
    EXPECT_EQ(lSecondRight, kRounds);
}

TEST(SerialLinkTest, PathsThatAreNoSerialDeviceAreRefused) {
    // A writable array, because mkstemp replaces the XXXXXX in place with the name it chose.
    char lFile[] = "/tmp/ostrel-serial-XXXXXX";
    const int lFd = ::mkstemp(lFile);
    ASSERT_GE(lFd, 0);
    ::close(lFd);
    struct Case {
        std::string path;
        OutcomeCode code;
        std::string message;
    };
    // Each path fails a later check than the one before: it does not exist, it is a regular file,
    // it is a character device but no terminal.
    const Case lCases[] = {
        {"/nonexistent/rfcomm0", OutcomeCode::NotFound, "no device /nonexistent/rfcomm0"},
        {lFile, OutcomeCode::OpenFailed, std::string(lFile) + " is not a character device"},
        {"/dev/null", OutcomeCode::OpenFailed, "/dev/null is not a serial device"},
    };
    for (const Case& lCase : lCases) {
        // A fresh object for each path, so no outcome is carried over from the previous one.
        Comm::SerialCommunication lCommunication;
        EXPECT_FALSE(lCommunication.openUri("serial://" + lCase.path)) << lCase.path;
        EXPECT_EQ(lCommunication.lastOutcome().code, lCase.code) << lCase.path;
        EXPECT_EQ(lCommunication.lastOutcome().message, lCase.message);
    }
    ::unlink(lFile);
}

TEST(SerialLinkTest, AnUnreadableDeviceSaysPermissionDenied) {
    // Root bypasses the permission bits, so the open would not be refused.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root may open anything";
    }
    PtyPeer lPeer([](PtyPeer&, const Bytes&) {});
    // Takes every permission from the terminal's device file while the peer keeps its own end
    // open.
    ASSERT_EQ(::chmod(lPeer.path().c_str(), 0), 0);
    Comm::SerialCommunication lCommunication;
    EXPECT_FALSE(lCommunication.openUri(lPeer.uri()));
    EXPECT_EQ(lCommunication.lastOutcome().code, OutcomeCode::PermissionDenied);
    EXPECT_EQ(lCommunication.lastOutcome().message,
              "permission denied opening " + lPeer.path() +
                  ": join the group that owns it (often dialout)");
}

// Joining the dialout group helps with a device file, never with any other file.
TEST(SerialLinkTest, OnlyADeviceGetsTheGroupHint) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root may open anything";
    }
    char lFile[] = "/tmp/ostrel-serial-XXXXXX";
    const int lFd = ::mkstemp(lFile);
    ASSERT_GE(lFd, 0);
    ::close(lFd);
    ASSERT_EQ(::chmod(lFile, 0), 0);
    Comm::SerialCommunication lCommunication;
    EXPECT_FALSE(lCommunication.openUri(std::string("serial://") + lFile));
    // A regular file that can be opened gives OpenFailed in the test of refused paths; without
    // permission, the denial is what gets reported.
    EXPECT_EQ(lCommunication.lastOutcome().code, OutcomeCode::PermissionDenied);
    EXPECT_EQ(lCommunication.lastOutcome().message,
              std::string("permission denied opening ") + lFile);
    ::unlink(lFile);
}

} // namespace
