// Telegrams of the brick's Bluetooth size through a server: the served virtual brick takes them
// on its pseudo-terminal (and TCP) unless it is paced as a USB brick, and a relay whose brick is
// reached over a link that carries less answers them with an error instead of sending them on.
#include "server.h"

#include <ostrel/block.h>
#include <ostrel/screen.h>
#include <ostrel/serial_communication.h>
#include <ostrel/sim/in_process_link.h>
#include <ostrel/sim/virtual_brick.h>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using Bytes = std::vector<std::uint8_t>;

namespace {

// A server on its own thread, on a system-chosen port, with a pseudo-terminal.
class Running {
public:
    explicit Running(std::unique_ptr<Serve::Server> vServer) : lServer(std::move(vServer)) {
        lOpenError = lServer->open();
        if (lOpenError.empty()) {
            lThread = std::thread([this] { lServer->run(); });
        }
    }
    ~Running() {
        lServer->stop();
        if (lThread.joinable()) {
            lThread.join();
        }
    }
    static Serve::ServerOptions options() {
        Serve::ServerOptions lOptions;
        lOptions.port = 0;
        lOptions.pty = true;
        return lOptions;
    }
    std::shared_ptr<Comm::SerialCommunication> open(const std::string& vUri) const {
        auto lCommunication = std::make_shared<Comm::SerialCommunication>();
        EXPECT_TRUE(lCommunication->openUri(vUri)) << lCommunication->lastOutcome().message;
        return lCommunication;
    }
    std::string tcp() const { return "tcp://127.0.0.1:" + std::to_string(lServer->port()); }
    std::string serial() const { return "serial://" + lServer->ptyPath(); }

    std::string lOpenError;

private:
    std::unique_ptr<Serve::Server> lServer;
    std::thread lThread;
};

Bytes someBytes(std::size_t vCount) {
    Bytes lBytes(vCount);
    for (std::size_t lIndex = 0; lIndex < vCount; ++lIndex) {
        lBytes[lIndex] = static_cast<std::uint8_t>(lIndex * 13 + 5);
    }
    return lBytes;
}

// The library over the served pseudo-terminal, as over a Bluetooth serial device: a file goes
// up in 125-byte WRITEs (128-byte telegrams) and comes back in 122-byte READs (128-byte
// replies), byte for byte; over TCP the same brick is reached at USB size unless the URI says
// the far end is Bluetooth.
TEST(ServedTelegramSizeTest, TheServedBrickTakesBluetoothSizeOnItsPseudoTerminalAndTcp) {
    Sim::VirtualBrick lBrick;
    Serve::ServerOptions lOptions = Running::options();
    lOptions.pace = Serve::kNoPace; // unpaced, at the Bluetooth size
    Running lServed(std::make_unique<Serve::Server>(lBrick, std::move(lOptions)));
    ASSERT_EQ(lServed.lOpenError, "");

    struct Case {
        std::string uri;
        std::size_t size;
    };
    const Case lCases[] = {{lServed.serial(), Comm::kMaxTelegramSize},
                           {lServed.tcp() + "?bt", Comm::kMaxTelegramSize},
                           {lServed.tcp(), Comm::kUsbTelegramSize}};
    for (const Case& lCase : lCases) {
        SCOPED_TRACE(lCase.uri);
        auto lCommunication = lServed.open(lCase.uri);
        EXPECT_EQ(lCommunication->maxTelegramSize(), lCase.size);
        std::vector<std::size_t> lWrites;
        std::vector<std::size_t> lReadsAsked;
        std::vector<std::size_t> lReadReplies;
        lCommunication->setTraceHook([&](Comm::SerialCommunication::TraceDirection vDirection,
                                         const std::uint8_t* vBytes, std::size_t vLength,
                                         const std::string&) {
            const bool lSent = vDirection == Comm::SerialCommunication::TraceDirection::Sent;
            if (lSent && vBytes[1] == 0x83) {
                lWrites.push_back(vLength);
            } else if (lSent && vBytes[1] == 0x82) {
                lReadsAsked.push_back(vBytes[3] | (vBytes[4] << 8));
            } else if (vDirection == Comm::SerialCommunication::TraceDirection::Received &&
                       vBytes[1] == 0x82) {
                lReadReplies.push_back(vLength);
            }
        });
        Ostrel::Block lBlock(lCommunication);
        auto lFiles = lBlock.files();
        const Bytes lContents = someBytes(300);
        ASSERT_TRUE(lFiles.upload("sizes.txt", lContents)) << lCommunication->lastOutcome().message;
        const auto lBack = lFiles.download("sizes.txt");
        ASSERT_TRUE(lBack) << lCommunication->lastOutcome().message;
        EXPECT_EQ(*lBack, lContents);
        EXPECT_TRUE(lFiles.remove("sizes.txt"));
        ASSERT_FALSE(lWrites.empty());
        ASSERT_FALSE(lReadsAsked.empty());
        const bool lBluetooth = lCase.size == Comm::kMaxTelegramSize;
        EXPECT_EQ(lWrites.front(), lBluetooth ? 3u + 125u : 3u + 61u);
        EXPECT_EQ(lReadsAsked.front(), lBluetooth ? 122u : 58u);
        EXPECT_EQ(lWrites.size(), lBluetooth ? 3u : 5u);
        EXPECT_EQ(lReadsAsked.size(), lBluetooth ? 3u : 6u);
        if (lBluetooth) {
            EXPECT_EQ(lReadReplies.front(), 6u + 122u);
        }
    }
    EXPECT_EQ(lBrick.openHandles(), 0);
}

// A brick reached over USB carries 64 bytes, whether a relay reaches it over a USB link or the
// virtual brick is served at the USB pace: a longer telegram is answered with 0xBF (bad packet)
// at once, never cut or sent on, and never met with silence; one that fits goes through as
// before.
TEST(ServedTelegramSizeTest, ABrickReachedOverUsbAnswersATelegramItCannotCarryWithAnError) {
    auto lBrick = std::make_shared<Sim::VirtualBrick>();
    Running lRelay(std::make_unique<Serve::Server>(Sim::makeLink(lBrick), Running::options()));
    ASSERT_EQ(lRelay.lOpenError, "");
    Running lServed(std::make_unique<Serve::Server>(*lBrick, Running::options()));
    ASSERT_EQ(lServed.lOpenError, "");
    for (const std::string& lUri :
         {lRelay.serial(), lRelay.tcp() + "?bt", lServed.serial(), lServed.tcp() + "?bt"}) {
        SCOPED_TRACE(lUri);
        auto lCommunication = lRelay.open(lUri);
        Bytes lTone(Comm::kMaxTelegramSize - 1, 0x00);
        lTone[0] = 0x03; // PLAYTONE 600 Hz, padded past what USB carries
        lTone[1] = 0x58;
        lTone[2] = 0x02;
        lTone[3] = 0xC8;
        std::uint8_t lReply[2] = {};
        lCommunication->sendDirectCommand(1, lTone.data(), static_cast<std::int32_t>(lTone.size()),
                                          lReply, sizeof lReply);
        EXPECT_EQ(lCommunication->lastOutcome().code, Comm::OutcomeCode::BrickStatus)
            << lCommunication->lastOutcome().message;
        EXPECT_EQ(lCommunication->lastOutcome().brickStatus, 0xBF);
        EXPECT_EQ(lReply[0], 0x03);
        EXPECT_TRUE(!lBrick->lastTone() || lBrick->lastTone()->frequency != 600)
            << "the brick never saw it";

        lTone[1] = 0xB8; // 440 Hz
        lTone[2] = 0x01;
        lCommunication->sendDirectCommand(1, lTone.data(),
                                          static_cast<std::int32_t>(Comm::kUsbTelegramSize - 1),
                                          lReply, sizeof lReply);
        EXPECT_TRUE(lCommunication->lastOutcome().ok()) << lCommunication->lastOutcome().message;
        ASSERT_TRUE(lBrick->lastTone().has_value());
        EXPECT_EQ(lBrick->lastTone()->frequency, 440);
    }
}

// At the USB pace a reply carries what a USB brick's does: a READ IO MAP 55 bytes of a map, so
// the screen takes 15 of them through the in-process link the server hands out.
TEST(ServedTelegramSizeTest, AtTheUsbPaceTheScreenTakesFifteenReads) {
    Sim::VirtualBrick lBrick;
    Serve::Server lServer(lBrick, Running::options());
    ASSERT_EQ(lServer.open(), "");
    std::thread lThread([&lServer] { lServer.run(); });
    auto lCommunication = std::make_shared<Comm::SerialCommunication>();
    ASSERT_TRUE(lCommunication->openLink(lServer.openLocalLink()));
    EXPECT_EQ(lCommunication->maxTelegramSize(), Comm::kUsbTelegramSize);
    int lReads = 0;
    lCommunication->setTraceHook([&lReads](Comm::SerialCommunication::TraceDirection vDirection,
                                           const std::uint8_t* vBytes, std::size_t vLength,
                                           const std::string&) {
        if (vDirection == Comm::SerialCommunication::TraceDirection::Received && vLength > 1 &&
            vBytes[1] == 0x94) {
            ++lReads;
        }
    });
    Ostrel::Screen lScreen(lCommunication);
    EXPECT_TRUE(lScreen.read().has_value()) << lCommunication->lastOutcome().message;
    EXPECT_EQ(lReads, 15);
    lServer.stop();
    lThread.join();
}

} // namespace
