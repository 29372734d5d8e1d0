/*
 * Runs the serial transport against a pseudo-terminal whose other end is played by PtyPeer, which
 * records each telegram and lets a callback answer it. The tests cover the byte path, the terminal
 * settings, exclusive use of a device and the wording of refusals. The RFCOMM test instead calls
 * openSerialLink directly, with a scripted state query, so it needs no Bluetooth.
 */
#include "links/serial/serial_link.h"
#include "pty_peer.h"

#include <ostrel/block.h>
#include <ostrel/serial_communication.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using Bytes = std::vector<std::uint8_t>;
using Comm::OutcomeCode;
using OstrelTest::PtyPeer;

namespace {

// Bounds the wait for a reply and, in the RFCOMM test, the wait for a connection that does not
// come up.
constexpr std::chrono::milliseconds kShortTimeout{50};

// The level travels low byte first: 7001 is 0x1B59 and is sent as 59 1B.
Bytes batteryReply(unsigned int vMillivolts) {
    return {0x02, 0x0B, 0x00, static_cast<std::uint8_t>(vMillivolts & 0xFF),
            static_cast<std::uint8_t>(vMillivolts >> 8)};
}

// Uses EXPECT because the ASSERT macros return without a value and cannot stand in a function that
// returns one. A failed opening is therefore recorded while the test goes on.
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
    // The callback below holds this by reference, so it has to be declared before the peer and
    // outlive it.
    const Bytes lReply{0x02, 0x0B, 0x00, 0x0D, 0x0A, 0x11, 0x13, 0x03, 0x04, 0x7F, 0x0A, 0x0D};
    PtyPeer lPeer([&lReply](PtyPeer& vPeer, const Bytes&) { vPeer.sendFrame(lReply); });
    auto lCommunication = connectTo(lPeer);
    // One byte shorter than the reply, because the leading 0x02 is not handed to the caller. The
    // 0x01 filler occurs nowhere in the reply, so a byte left unwritten would show.
    Bytes lBuffer(lReply.size() - 1, 0x01);
    lCommunication->sendDirectCommand(1, lBody.data(), static_cast<std::int32_t>(lBody.size()),
                                      lBuffer.data(), static_cast<std::int32_t>(lBuffer.size()));
    EXPECT_EQ(lCommunication->lastOutcome().message, "");
    EXPECT_EQ(lBuffer, Bytes(lReply.begin() + 1, lReply.end()));
    Bytes lExpected = lBody;
    // The transport puts the type byte 0x00 in front of the body, which makes 12 + 1 = 13 bytes,
    // the 0x0D length mentioned above.
    lExpected.insert(lExpected.begin(), 0x00);
    EXPECT_EQ(lPeer.received(), (std::vector<Bytes>{lExpected}));
}

TEST(SerialLinkTest, TwoBricksOnTwoThreadsKeepTheirOwnReplies) {
    constexpr int kRounds = 200;
    // The two peers answer with different levels, so a reply that reached the wrong transport
    // would be counted as wrong.
    PtyPeer lFirst([](PtyPeer& vPeer, const Bytes&) { vPeer.sendFrame(batteryReply(7001)); });
    PtyPeer lSecond([](PtyPeer& vPeer, const Bytes&) { vPeer.sendFrame(batteryReply(7002)); });
    auto lDrive = [](const PtyPeer& vPeer, int vExpected, int& vRight) {
        auto lCommunication = std::make_shared<Comm::SerialCommunication>();
        // A failed opening leaves the count at 0, and the comparison with kRounds after the join
        // reports it.
        if (!lCommunication->openUri(vPeer.uri())) {
            return;
        }
        Ostrel::Block lBlock(lCommunication);
        for (int lRound = 0; lRound < kRounds; ++lRound) {
            vRight += lBlock.getBatteryLevel() == vExpected ? 1 : 0;
        }
    };
    // Plain ints suffice: each thread writes its own counter, and the second one is read only
    // after join().
    int lFirstRight = 0;
    int lSecondRight = 0;
    std::thread lOther([&] { lDrive(lSecond, 7002, lSecondRight); });
    // Runs on the test's own thread while lOther drives the second peer, so the exchanges can
    // overlap.
    lDrive(lFirst, 7001, lFirstRight);
    lOther.join();
    EXPECT_EQ(lFirstRight, kRounds);
    EXPECT_EQ(lSecondRight, kRounds);
}

TEST(SerialLinkTest, PathsThatAreNoSerialDeviceAreRefused) {
    char lFile[] = "/tmp/ostrel-serial-XXXXXX";
    // mkstemp creates the file and writes its name over the X's. Only the name is needed, so the
    // descriptor is closed at once.
    const int lFd = ::mkstemp(lFile);
    ASSERT_GE(lFd, 0);
    ::close(lFd);
    struct Case {
        std::string path;
        OutcomeCode code;
        std::string message;
    };
    // Each path gets one step further than the one before: nothing there, a file of the wrong
    // type, then a character device that is no terminal.
    const Case lCases[] = {
        {"/nonexistent/rfcomm0", OutcomeCode::NotFound, "no device /nonexistent/rfcomm0"},
        {lFile, OutcomeCode::OpenFailed, std::string(lFile) + " is not a character device"},
        {"/dev/null", OutcomeCode::OpenFailed, "/dev/null is not a serial device"},
    };
    for (const Case& lCase : lCases) {
        Comm::SerialCommunication lCommunication;
        EXPECT_FALSE(lCommunication.openUri("serial://" + lCase.path)) << lCase.path;
        EXPECT_EQ(lCommunication.lastOutcome().code, lCase.code) << lCase.path;
        EXPECT_EQ(lCommunication.lastOutcome().message, lCase.message);
    }
    ::unlink(lFile);
}

TEST(SerialLinkTest, AnUnreadableDeviceSaysPermissionDenied) {
    // Root passes the permission check whatever the mode bits say, so the chmod below would not
    // provoke the failure.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root may open anything";
    }
    PtyPeer lPeer([](PtyPeer&, const Bytes&) {});
    // Mode 0 shuts out the owner too, so the process that created the pseudo-terminal is itself
    // refused.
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
    // The same refusal as above but on a regular file. The message must end after the path, with
    // no advice about a group.
    ASSERT_EQ(::chmod(lFile, 0), 0);
    Comm::SerialCommunication lCommunication;
    EXPECT_FALSE(lCommunication.openUri(std::string("serial://") + lFile));
    EXPECT_EQ(lCommunication.lastOutcome().code, OutcomeCode::PermissionDenied);
    EXPECT_EQ(lCommunication.lastOutcome().message,
              std::string("permission denied opening ") + lFile);
    ::unlink(lFile);
}

TEST(SerialLinkTest, RawModeClearsWhatAnEarlierProgramLeftSet) {
    PtyPeer lPeer([](PtyPeer&, const Bytes&) {});
    // Terminal settings belong to the device, not to a descriptor, so this second descriptor can
    // spoil them before the link opens and read them back afterwards. O_NOCTTY keeps the device
    // from becoming the controlling terminal of the test.
    const int lTerminal = ::open(lPeer.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(lTerminal, 0);
    termios lBefore{};
    ASSERT_EQ(::tcgetattr(lTerminal, &lBefore), 0);
    // Flow control characters would be swallowed, ISTRIP would cut off the eighth bit and ICRNL
    // would turn 0x0D into 0x0A, each of which corrupts binary telegrams.
    lBefore.c_iflag |= IXON | IXOFF | IXANY | INPCK | ISTRIP | ICRNL;
    lBefore.c_cflag |= CSTOPB | PARENB | CRTSCTS;
    ASSERT_EQ(::tcsetattr(lTerminal, TCSANOW, &lBefore), 0);
    auto lCommunication = connectTo(lPeer);
    termios lAfter{};
    ASSERT_EQ(::tcgetattr(lTerminal, &lAfter), 0);
    EXPECT_EQ(lAfter.c_iflag & (IXON | IXOFF | IXANY | INPCK | ISTRIP | ICRNL), 0u);
    EXPECT_EQ(lAfter.c_cflag & (CSTOPB | PARENB | CRTSCTS), 0u);
    // CSIZE is a field of several bits, so it is masked and compared with CS8 rather than tested
    // for being non-zero.
    EXPECT_EQ(lAfter.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(lAfter.c_lflag & (ECHO | ICANON | ISIG), 0u);
    ::close(lTerminal);
}

TEST(SerialLinkTest, ADeviceHeldByAnotherLinkIsInUse) {
    PtyPeer lPeer([](PtyPeer&, const Bytes&) {});
    // Has to stay open while the second transport tries, as the refusal depends on it.
    auto lFirst = connectTo(lPeer);
    Comm::SerialCommunication lSecond;
    EXPECT_FALSE(lSecond.openUri(lPeer.uri()));
    EXPECT_EQ(lSecond.lastOutcome().code, OutcomeCode::OpenFailed);
    EXPECT_EQ(lSecond.lastOutcome().message, lPeer.path() + " is in use by another program");
    lFirst->close();
    // The transport that was refused can be used again once the device is free.
    EXPECT_TRUE(lSecond.openUri(lPeer.uri())) << lSecond.lastOutcome().message;
}

TEST(SerialLinkTest, AnRfcommDeviceIsUsedOnlyOnceItsConnectionStands) {
    using Comm::RfcommState;
    struct Case {
        const char* name;
        std::vector<RfcommState> states; // the last one repeats
        bool opens;
    };
    const Case lCases[] = {
        {"not rfcomm", {RfcommState::NotRfcomm}, true},
        {"already connected", {RfcommState::Connected}, true},
        {"comes up",
         {RfcommState::Connecting, RfcommState::Connecting, RfcommState::Connected},
         true},
        {"refused", {RfcommState::Connecting, RfcommState::Down}, false},
        {"never comes", {RfcommState::Connecting}, false},
    };
    for (const Case& lCase : lCases) {
        PtyPeer lPeer([](PtyPeer&, const Bytes&) {});
        // A fresh copy for each case, since the query below consumes it.
        std::deque<RfcommState> lStates(lCase.states.begin(), lCase.states.end());
        int lAsked = 0;
        const Comm::RfcommStateQuery lQuery = [&](int) {
            ++lAsked;
            const RfcommState lState = lStates.front();
            // Keeps the last state in place. "comes up" gives Connecting twice, then Connected for
            // as long as it is asked; "never comes" stays at Connecting until the timeout ends the
            // wait.
            if (lStates.size() > 1) {
                lStates.pop_front();
            }
            return lState;
        };
        const auto lOpening =
            Comm::openSerialLink(Comm::SerialTarget{lPeer.path()}, lQuery, kShortTimeout);
        EXPECT_EQ(lOpening.link != nullptr, lCase.opens) << lCase.name;
        // Proves that the opening went through the whole script: "comes up" needs at least three
        // queries. More are allowed, as the number of polls depends on timing.
        EXPECT_GE(lAsked, static_cast<int>(lCase.states.size())) << lCase.name;
        if (!lCase.opens) {
            // A connection that goes down and one that stays pending too long end with the same
            // code and message.
            EXPECT_EQ(lOpening.code, OutcomeCode::NotFound) << lCase.name;
            EXPECT_EQ(lOpening.message, "the brick did not accept the Bluetooth connection on " +
                                            lPeer.path() +
                                            " (switched off, out of range, or not paired)");
        }
    }
}

} // namespace
