// The brick-wide commands against a brick impostor on loopback TCP, which lets each test fix
// the exact bytes the brick answers and see the exact telegrams the tool sent.
#include "cli_run.h"
#include "loopback_peer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using OstrelTest::CliRun;
using OstrelTest::LoopbackPeer;
using OstrelTest::runCli;
using Bytes = LoopbackPeer::Bytes;

namespace {

// Answers like a brick named "Robo\"t" at 00:16:53:0A:0B:0C with firmware 1.29, 8123 mV
// and 70000 bytes of free flash, volume 2 and no sleep time-out. Renaming answers
// `renameStatus` and keeps the bytes sent; GET PROPERTY answers `propertyStatus`.
struct FakeBrick {
    std::uint8_t renameStatus = 0x00;
    std::uint8_t propertyStatus = 0x00;
    // Fifteen bytes, zero padded. With the 3 leading reply bytes, this length puts the address at
    // offset 18 and the free flash at offset 29 of the 0x9B reply; another length would shift
    // both.
    Bytes name{'R', 'o', 'b', 'o', '"', 't', 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Has to stay the last member: its handler runs on the peer's thread and uses the fields
    // above, which exist before the peer is built and outlive it on destruction.
    LoopbackPeer peer{
        [this](LoopbackPeer& vPeer, const Bytes& vTelegram) { answer(vPeer, vTelegram); }};

    void answer(LoopbackPeer& vPeer, const Bytes& vTelegram) {
        // Telegrams of type 0x80, such as those of `tone`, want no reply and get none; the peer
        // still lists them in received().
        if (vTelegram.size() < 2 || (vTelegram[0] != 0x00 && vTelegram[0] != 0x01)) {
            return;
        }
        // Starts as a success without payload. The cases below change the status or append data,
        // and an unlisted opcode gets these three bytes alone.
        Bytes lReply{0x02, vTelegram[1], 0x00};
        switch (vTelegram[1]) {
        // Low byte first: 0x1FBB is 8123 mV.
        case 0x0B: lReply.insert(lReply.end(), {0xBB, 0x1F}); break;
        // Each pair has the minor number first: 0x7C, 0x01 is protocol 1.124 and 0x1D, 0x01 is
        // firmware 1.29.
        case 0x88: lReply.insert(lReply.end(), {0x7C, 0x01, 0x1D, 0x01}); break;
        case 0x20:
            lReply[2] = propertyStatus;
            if (propertyStatus != 0x00) {
                break;
            }
            // Property 0x02 is the sleep limit, four bytes wide with 0 for never; any other
            // property gets the one-byte volume.
            if (vTelegram.size() >= 3 && vTelegram[2] == 0x02) {
                lReply.insert(lReply.end(), {0, 0, 0, 0});
            } else {
                lReply.push_back(2);
            }
            break;
        case 0x98:
            lReply[2] = renameStatus;
            // The renaming telegram carries 16 name bytes, of which the first 15 are kept, so the
            // next 0x9B reply gives back the new name. A refused renaming leaves the old one.
            if (renameStatus == 0x00 && vTelegram.size() >= 17) {
                name.assign(vTelegram.begin() + 2, vTelegram.begin() + 17);
            }
            break;
        case 0x9B: {
            for (const std::uint8_t lByte : name) {
                lReply.push_back(lByte);
            }
            lReply.insert(lReply.end(), {0x00, 0x16, 0x53, 0x0A, 0x0B, 0x0C, 0x00});
            // Four bytes of signal strength, then the free flash low byte first: 0x00011170 is
            // 70000.
            lReply.insert(lReply.end(), {0, 0, 0, 0, 0x70, 0x11, 0x01, 0x00});
            break;
        }
        default: break;
        }
        vPeer.sendFrame(lReply);
    }

    std::string uri() const { return peer.uri(); }
};

// A TCP port on 127.0.0.1 that is bound but never listens, so connecting is refused; it
// stays bound for the test's lifetime so nobody else can take it.
class RefusingPort {
public:
    RefusingPort() {
        lSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed port asks the system for a free one, which getsockname reads back below.
        sockaddr_in lAddress{};
        lAddress.sin_family = AF_INET;
        lAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(lSocket, reinterpret_cast<sockaddr*>(&lAddress), sizeof lAddress);
        socklen_t lSize = sizeof lAddress;
        ::getsockname(lSocket, reinterpret_cast<sockaddr*>(&lAddress), &lSize);
        lPort = ntohs(lAddress.sin_port);
    }
    ~RefusingPort() { ::close(lSocket); }
    std::string uri() const { return "tcp://127.0.0.1:" + std::to_string(lPort); }

private:
    int lSocket = -1;
    std::uint16_t lPort = 0;
};

TEST(BrickCommandsTest, PrintTextAndJson) {
    struct Case {
        std::vector<std::string> arguments;
        std::string text;
        std::string json;
    };
    // The quote in the name has to come out escaped in JSON and bare in text. A tone of 50 Hz for
    // 5 ms is reported with the values played, 220 Hz and 10 ms, while 0 Hz stays silence.
    const Case lCases[] = {
        {{"battery"}, "8123 mV\n", "{\"millivolts\":8123}\n"},
        {{"name"}, "Robo\"t\n", "{\"name\":\"Robo\\\"t\"}\n"},
        {{"tone", "440", "200"},
         "playing 440 Hz for 200 ms\n",
         "{\"frequency\":440,\"duration\":200}\n"},
        {{"tone", "50", "5"},
         "playing 220 Hz for 10 ms (the brick plays 220 to 14080 Hz, at least 10 ms)\n",
         "{\"frequency\":220,\"duration\":10}\n"},
        {{"tone", "0", "300"}, "silence for 300 ms\n", "{\"frequency\":0,\"duration\":300}\n"},
        {{"tone", "--stop"}, "tone stopped\n", "{\"stopped\":true}\n"},
        {{"info"},
         "name:       Robo\"t\naddress:    00:16:53:0A:0B:0C\nfirmware:   1.29 (protocol "
         "1.124)\nbattery:    8123 mV\nfree flash: 70000 bytes\nsignal:     0\nvolume:     2 of "
         "4\nsleeps:     never\n",
         "{\"name\":\"Robo\\\"t\",\"address\":\"00:16:53:0A:0B:0C\",\"firmware\":\"1.29\","
         "\"protocol\":\"1.124\",\"millivolts\":8123,\"free_flash\":70000,"
         "\"signal_strength\":0,\"volume\":2,\"sleep_limit_ms\":0}\n"},
    };
    FakeBrick lBrick;
    for (const auto& lCase : lCases) {
        auto lArguments = lCase.arguments;
        lArguments.insert(lArguments.end(), {"--link", lBrick.uri()});
        const CliRun lText = runCli(lArguments);
        EXPECT_EQ(lText.exitCode, 0) << lCase.arguments[0] << lText.err;
        EXPECT_EQ(lText.out, lCase.text);
        lArguments.push_back("--json");
        const CliRun lJson = runCli(lArguments);
        EXPECT_EQ(lJson.exitCode, 0) << lCase.arguments[0] << lJson.err;
        EXPECT_EQ(lJson.out, lCase.json);
    }
}

TEST(BrickCommandsTest, RenamingSaysTheNameTheBrickHolds) {
    FakeBrick lBrick;
    // The four bytes after Robo are one UTF-8 character, and the output shows a single ? for it.
    const CliRun lRun = runCli({"name", "Robo\xF0\x9F\xA4\x96", "--link", lBrick.uri()});
    EXPECT_EQ(lRun.exitCode, 0) << lRun.err;
    EXPECT_EQ(lRun.out, "renamed the brick to Robo?\n");
}

TEST(BrickCommandsTest, TraceShowsEveryTelegramBothWays) {
    FakeBrick lBrick;
    const CliRun lRun = runCli({"battery", "--trace", "--link", lBrick.uri()});
    EXPECT_EQ(lRun.exitCode, 0) << lRun.err;
    EXPECT_EQ(lRun.out, "8123 mV\n");
    // The URI is part of each trace line, so the searches match the link, the direction, the bytes
    // and the line's end together.
    const std::string lLink = " " + lBrick.uri();
    const auto lSent = lRun.err.find(lLink + " > 00 0B\n");
    const auto lReceived = lRun.err.find(lLink + " < 02 0B 00 BB 1F\n");
    ASSERT_NE(lSent, std::string::npos) << lRun.err;
    ASSERT_NE(lReceived, std::string::npos) << lRun.err;
    EXPECT_LT(lSent, lReceived);
    // With a start position of 0, rfind can only match at the very beginning, so this tests for a
    // prefix.
    EXPECT_EQ(lRun.err.rfind("trace ", 0), 0u) << lRun.err;
    EXPECT_NE(lRun.err.find(" ms "), std::string::npos) << lRun.err;
}

TEST(BrickCommandsTest, SendTheTelegramsOfTheCommand) {
    FakeBrick lBrick;
    ASSERT_EQ(runCli({"--link", lBrick.uri(), "tone", "440", "200"}).exitCode, 0);
    ASSERT_EQ(runCli({"--link", lBrick.uri(), "tone", "--stop"}).exitCode, 0);
    ASSERT_EQ(runCli({"--link", lBrick.uri(), "name", "Élan"}).exitCode, 0);
    // É is two bytes in UTF-8 but travels as the single byte 0xC9; zeros fill the name up to 16
    // bytes.
    const Bytes lRename{0x01, 0x98, 0xC9, 'l', 'a', 'n', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // 440 is 0x01B8 and 200 is 0x00C8, both low byte first. The last telegram reads the name back
    // after the renaming.
    EXPECT_EQ(lBrick.peer.received(),
              (std::vector<Bytes>{
                  {0x80, 0x03, 0xB8, 0x01, 0xC8, 0x00}, {0x80, 0x0C}, lRename, {0x01, 0x9B}}));
}

TEST(BrickCommandsTest, InfoAsksTheBrickEachThingOnce) {
    FakeBrick lBrick;
    ASSERT_EQ(runCli({"--link", lBrick.uri(), "info"}).exitCode, 0);
    EXPECT_EQ(
        lBrick.peer.received(),
        (std::vector<Bytes>{
            {0x01, 0x9B}, {0x01, 0x88}, {0x00, 0x0B}, {0x00, 0x20, 0x01}, {0x00, 0x20, 0x02}}));
}

TEST(BrickCommandsTest, InfoOnAFirmwareWithoutPropertiesLeavesThemOut) {
    FakeBrick lBrick;
    // Every property request now fails with 0xBE while the others succeed; info has to drop the
    // volume rather than fail.
    lBrick.propertyStatus = 0xBE;
    const CliRun lRun = runCli({"--link", lBrick.uri(), "info", "--json"});
    EXPECT_EQ(lRun.exitCode, 0) << lRun.err;
    EXPECT_EQ(lRun.out.find("volume"), std::string::npos) << lRun.out;
    EXPECT_NE(lRun.out.find("\"millivolts\":8123"), std::string::npos) << lRun.out;
}

TEST(BrickCommandsTest, GlobalOptionsWorkBeforeAndAfterTheCommand) {
    FakeBrick lBrick;
    EXPECT_EQ(runCli({"--json", "--link", lBrick.uri(), "battery"}).out, "{\"millivolts\":8123}\n");
    EXPECT_EQ(runCli({"battery", "--link", lBrick.uri(), "--json"}).out, "{\"millivolts\":8123}\n");
}

TEST(BrickCommandsTest, TheLinkComesFromOstrelLinkUnlessGiven) {
    FakeBrick lBrick;
    RefusingPort lNobody;
    // The variable is process-wide, so it is removed straight after the two runs. The second run
    // names a port that refuses, so exit code 3 shows that --link wins over the variable.
    ASSERT_EQ(::setenv("OSTREL_LINK", lBrick.uri().c_str(), 1), 0);
    const CliRun lFromEnvironment = runCli({"battery"});
    const CliRun lOverridden = runCli({"battery", "--link", lNobody.uri()});
    ::unsetenv("OSTREL_LINK");
    EXPECT_EQ(lFromEnvironment.exitCode, 0);
    EXPECT_EQ(lFromEnvironment.out, "8123 mV\n");
    EXPECT_EQ(lOverridden.exitCode, 3);
}

TEST(BrickCommandsTest, FailuresGiveTheirExitCodeAndTheTransportsMessage) {
    FakeBrick lBusy;
    lBusy.renameStatus = 0x94;
    LoopbackPeer lHangsUp([](LoopbackPeer& vPeer, const Bytes&) { vPeer.dropClient(); });
    RefusingPort lNobody;
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string message;
    };
    // Exit code 2 is for a malformed URI, 3 for a brick that cannot be reached and 1 for a failure
    // once connected.
    const Case lCases[] = {
        {{"battery", "--link", "foo://bar"}, 2, "ostrel: 'foo://bar' is not a link URI"},
        {{"battery", "--link", lNobody.uri()}, 3, "ostrel: cannot connect to " + lNobody.uri()},
        {{"info", "--link", lHangsUp.uri()}, 1, "ostrel: lost the link to "},
        {{"name", "Robbie", "--link", lBusy.uri()}, 1, "ostrel: the brick answered 0x94"},
    };
    for (const auto& lCase : lCases) {
        const CliRun lRun = runCli(lCase.arguments);
        EXPECT_EQ(lRun.exitCode, lCase.exitCode) << lCase.message;
        EXPECT_EQ(lRun.err.rfind(lCase.message, 0), 0u) << lRun.err;
        EXPECT_EQ(lRun.out, "");
    }
}

TEST(BrickCommandsTest, UsageErrorsExitWithTwoBeforeTouchingTheLink) {
    // 70000 exceeds the 16 bits a frequency has in the telegram, and the 16-letter name is one
    // longer than the 15 bytes the brick keeps.
    const std::vector<std::string> lCases[] = {
        {},
        {"fly"},
        {"tone", "440"},
        {"tone", "440", "200", "--stop"},
        {"tone", "70000", "200"},
        {"name", "ABCDEFGHIJKLMNOP"},
        {"name", ""},
    };
    // A run that tried to connect would exit with 3, so code 2 shows that the arguments were
    // turned down first.
    RefusingPort lNobody;
    for (const auto& lArguments : lCases) {
        auto lWithLink = lArguments;
        lWithLink.insert(lWithLink.end(), {"--link", lNobody.uri()});
        const CliRun lRun = runCli(lWithLink);
        EXPECT_EQ(lRun.exitCode, 2) << lRun.err;
        EXPECT_FALSE(lRun.err.empty());
    }
}

TEST(BrickCommandsTest, HelpAndVersionExitWithZero) {
    // No --link is given, so both options have to answer without being told of a brick.
    const CliRun lHelp = runCli({"--help"});
    EXPECT_EQ(lHelp.exitCode, 0);
    EXPECT_NE(lHelp.out.find("Examples:"), std::string::npos);
    EXPECT_NE(lHelp.out.find("Exit codes:"), std::string::npos);
    const CliRun lVersion = runCli({"--version"});
    EXPECT_EQ(lVersion.exitCode, 0);
    EXPECT_EQ(lVersion.out.rfind("ostrel ", 0), 0u);
}

} // namespace
