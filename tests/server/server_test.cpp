#include "file_requests.h"
#include "handler_port.h"
#include "raw_stream.h"
#include "server.h"
#include "tcp_listener.h"

#include <ostrel/block.h>
#include <ostrel/serial_communication.h>
#include <ostrel/sim/virtual_brick.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using Bytes = std::vector<std::uint8_t>;
using OstrelTest::fileRequest;
using OstrelTest::openOver;
using OstrelTest::RawStream;

namespace {

// Only bounds how long a broken server can make a test wait; a passing test never waits it out.
constexpr std::chrono::milliseconds kPatience{5000};
const Bytes kBatteryRequest{0x00, 0x0B};
const Bytes kBatteryReply{0x02, 0x0B, 0x00, 0x78, 0x1E};

// Answers every direct command with reply wanted: GETBATTERYLEVEL with 7800 mV, anything else
// with status 0. Notices if two telegrams are ever handled at the same time.
class StandInBrick : public Sim::TelegramHandler {
public:
    std::size_t handleTelegram(Sim::ReceiveBuffer&, const std::uint8_t* vTelegram,
                               std::size_t vLength, std::uint8_t* vReply) override {
        if (lBusy.exchange(true)) {
            lOverlapped = true;
        }
        ++lHandled;
        std::size_t lLength = 0;
        if (vLength >= 2 && vTelegram[0] == 0x00) {
            const Bytes lReply =
                vTelegram[1] == 0x0B ? kBatteryReply : Bytes{0x02, vTelegram[1], 0};
            std::copy(lReply.begin(), lReply.end(), vReply);
            lLength = lReply.size();
        }
        lBusy = false;
        return lLength;
    }

    std::atomic<int> lHandled{0};
    std::atomic<bool> lOverlapped{false};

private:
    std::atomic<bool> lBusy{false};
};

// A stand-in brick served on a system-chosen port by a server running on its own thread.
class ServedBrick {
public:
    explicit ServedBrick(Serve::ServerOptions vOptions = {}) {
        vOptions.port = 0;
        vOptions.verbose = true;
        vOptions.log = [this](const std::string& vLine) {
            std::lock_guard<std::mutex> lLock(lMutex);
            lLog.push_back(vLine);
            lLogged.notify_all();
        };
        lServer = std::make_unique<Serve::Server>(lBrick, std::move(vOptions));
        lOpenError = lServer->open();
        if (lOpenError.empty()) {
            lThread = std::thread([this] { lRunResult = lServer->run(); });
        }
    }

    ~ServedBrick() {
        lServer->stop();
        if (lThread.joinable()) {
            lThread.join();
        }
    }

    std::uint16_t port() const { return lServer->port(); }
    std::string ptyPath() const { return lServer->ptyPath(); }

    std::shared_ptr<Comm::SerialCommunication> connect() const {
        auto lCommunication = std::make_shared<Comm::SerialCommunication>();
        EXPECT_TRUE(lCommunication->openUri("tcp://127.0.0.1:" + std::to_string(port())))
            << lCommunication->lastOutcome().message;
        return lCommunication;
    }

    /// Waits until `vCount` log lines containing `vText` have been written.
    bool waitForLog(const std::string& vText, std::size_t vCount = 1) {
        std::unique_lock<std::mutex> lLock(lMutex);
        return lLogged.wait_for(lLock, kPatience, [&] {
            std::size_t lFound = 0;
            for (const auto& lLine : lLog) {
                lFound += lLine.find(vText) != std::string::npos ? 1 : 0;
            }
            return lFound >= vCount;
        });
    }

    StandInBrick lBrick;
    std::string lOpenError;
    std::string lRunResult;

private:
    std::unique_ptr<Serve::Server> lServer;
    std::thread lThread;
    std::mutex lMutex;
    std::condition_variable lLogged;
    std::vector<std::string> lLog;
};

Serve::ServerOptions withPty() {
    Serve::ServerOptions lOptions;
    lOptions.pty = true;
    return lOptions;
}

TEST(SimServerTest, ServesTheLibraryOverTcp) {
    ServedBrick lServed;
    ASSERT_EQ(lServed.lOpenError, "");
    Ostrel::Block lBlock(lServed.connect());
    EXPECT_EQ(lBlock.playTone(440, 100), 1);
    EXPECT_EQ(lBlock.getBatteryLevel(), 7800);
    EXPECT_EQ(lServed.lBrick.lHandled, 2);
}

TEST(SimServerTest, SeveralClientsAreServedOneAtATime) {
    ServedBrick lServed;
    ASSERT_EQ(lServed.lOpenError, "");
    constexpr int kClients = 4;
    constexpr int kRequests = 50;
    std::atomic<int> lRight{0};
    std::vector<std::thread> lThreads;
    for (int lClient = 0; lClient < kClients; ++lClient) {
        lThreads.emplace_back([&] {
            Ostrel::Block lBlock(lServed.connect());
            for (int lRequest = 0; lRequest < kRequests; ++lRequest) {
                lRight += lBlock.getBatteryLevel() == 7800 ? 1 : 0;
            }
        });
    }
    for (auto& lThread : lThreads) {
        lThread.join();
    }
    EXPECT_EQ(lRight, kClients * kRequests);
    EXPECT_EQ(lServed.lBrick.lHandled, kClients * kRequests);
    EXPECT_FALSE(lServed.lBrick.lOverlapped);
}

struct BadInput {
    const char* name;
    Bytes bytes;
    const char* logged;
};

void PrintTo(const BadInput& vInput, std::ostream* vOut) { *vOut << vInput.name; }

class SimServerBadInputTest : public testing::TestWithParam<BadInput> {};

// Each bad stream costs its own connection only: a client connected before keeps being served,
// and nothing of the bad stream reaches the brick.
TEST_P(SimServerBadInputTest, DropsOnlyThatClient) {
    ServedBrick lServed;
    ASSERT_EQ(lServed.lOpenError, "");
    Ostrel::Block lGood(lServed.connect());
    ASSERT_EQ(lGood.getBatteryLevel(), 7800);

    RawStream lBad = RawStream::connectTcp(lServed.port());
    ASSERT_TRUE(lBad.valid());
    ASSERT_TRUE(lBad.write(GetParam().bytes));
    EXPECT_TRUE(lBad.waitClosed(kPatience));
    EXPECT_TRUE(lServed.waitForLog(GetParam().logged));

    EXPECT_EQ(lGood.getBatteryLevel(), 7800);
    EXPECT_EQ(lServed.lBrick.lHandled, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, SimServerBadInputTest,
    testing::Values(BadInput{"ZeroLength", {0x00, 0x00, 0x00, 0x0B}, "frame length 0"},
                    BadInput{"LengthFFFF", {0xFF, 0xFF, 0x00, 0x0B}, "frame length 65535"},
                    BadInput{"Length129", {0x81, 0x00, 0x00, 0x0B}, "frame length 129"},
                    BadInput{"Text", {'G', 'E', 'T', ' ', '/', '\r', '\n'}, "frame length 17735"}),
    [](const testing::TestParamInfo<BadInput>& vInfo) { return vInfo.param.name; });

TEST(SimServerTest, AClientLeavingInTheMiddleOfAFrameDisturbsNobody) {
    ServedBrick lServed;
    ASSERT_EQ(lServed.lOpenError, "");
    Ostrel::Block lGood(lServed.connect());
    RawStream lLeaving = RawStream::connectTcp(lServed.port());
    ASSERT_TRUE(lLeaving.write({0x05, 0x00, 0x00, 0x0B}));
    lLeaving.close();
    EXPECT_TRUE(lServed.waitForLog("disconnected in the middle of a frame"));
    EXPECT_EQ(lGood.getBatteryLevel(), 7800);
    EXPECT_EQ(lServed.lBrick.lHandled, 1);
}

TEST(SimServerTest, AFrameLeftUnfinishedDropsTheClient) {
    Serve::ServerOptions lOptions;
    lOptions.frameTimeout = std::chrono::milliseconds(20);
    ServedBrick lServed(lOptions);
    ASSERT_EQ(lServed.lOpenError, "");
    RawStream lStalling = RawStream::connectTcp(lServed.port());
    ASSERT_TRUE(lStalling.write({0x05, 0x00, 0x00}));
    EXPECT_TRUE(lStalling.waitClosed(kPatience));
    EXPECT_TRUE(lServed.waitForLog("frame not completed within 20 ms"));
}

TEST(SimServerTest, AClientThatNeverReadsItsRepliesHoldsNobodyUp) {
    ServedBrick lServed;
    ASSERT_EQ(lServed.lOpenError, "");
    RawStream lGreedy = RawStream::connectTcp(lServed.port());
    const int lSmall = 4096;
    ::setsockopt(lGreedy.fd(), SOL_SOCKET, SO_RCVBUF, &lSmall, sizeof lSmall);
    ::fcntl(lGreedy.fd(), F_SETFL, ::fcntl(lGreedy.fd(), F_GETFL, 0) | O_NONBLOCK);
    Bytes lRequests;
    for (int lRequest = 0; lRequest < 1024; ++lRequest) {
        const Bytes lFrame = OstrelTest::framed(kBatteryRequest);
        lRequests.insert(lRequests.end(), lFrame.begin(), lFrame.end());
    }
    // Sending until the socket takes no more shows the server has stopped reading this client.
    bool lFull = false;
    for (int lRound = 0; lRound < 20000 && !lFull; ++lRound) {
        lFull = ::send(lGreedy.fd(), lRequests.data(), lRequests.size(), MSG_NOSIGNAL) < 0;
    }
    ASSERT_TRUE(lFull);
    Ostrel::Block lGood(lServed.connect());
    EXPECT_EQ(lGood.getBatteryLevel(), 7800);
}

// Two clients fill the server; the third waits for a slot, and what it learns depends on
// whether one frees in time.
class SimServerFullTest : public ::testing::Test {
protected:
    static Serve::ServerOptions full(std::chrono::milliseconds vWait,
                                     std::chrono::milliseconds vIdle) {
        Serve::ServerOptions lOptions;
        lOptions.maxClients = 2;
        lOptions.admissionWait = vWait;
        lOptions.idleWhenFull = vIdle;
        return lOptions;
    }
};

TEST_F(SimServerFullTest, ANewcomerWhoseWaitEndsLearnsTheServerMayBeFull) {
    ServedBrick lServed(full(std::chrono::milliseconds(30), kPatience * 2));
    ASSERT_EQ(lServed.lOpenError, "");
    Ostrel::Block lFirst(lServed.connect());
    Ostrel::Block lSecond(lServed.connect());
    ASSERT_EQ(lFirst.getBatteryLevel(), 7800);
    ASSERT_EQ(lSecond.getBatteryLevel(), 7800);
    auto lThird = lServed.connect();
    EXPECT_TRUE(lServed.waitForLog("further connections wait up to 30 ms for a slot"));
    Ostrel::Block(lThird).getBatteryLevel();
    EXPECT_FALSE(lThird->lastOutcome().ok());
    EXPECT_NE(
        lThird->lastOutcome().message.find("the server closed the connection (it may be full"),
        std::string::npos)
        << lThird->lastOutcome().message;
}

TEST_F(SimServerFullTest, ANewcomerIsServedOnceAClientLeaves) {
    ServedBrick lServed(full(kPatience, kPatience * 2));
    ASSERT_EQ(lServed.lOpenError, "");
    RawStream lFirst = RawStream::connectTcp(lServed.port());
    RawStream lSecond = RawStream::connectTcp(lServed.port());
    ASSERT_TRUE(lServed.waitForLog(" connected", 2));
    RawStream lThird = RawStream::connectTcp(lServed.port());
    ASSERT_TRUE(lThird.writeFrame(kBatteryRequest));
    ASSERT_TRUE(lServed.waitForLog("wait up to"));
    lFirst.close();
    EXPECT_EQ(lThird.readFrame(kPatience), kBatteryReply);
}

TEST_F(SimServerFullTest, SilentClientsMakeRoomForANewcomer) {
    ServedBrick lServed(full(kPatience, std::chrono::milliseconds(20)));
    ASSERT_EQ(lServed.lOpenError, "");
    RawStream lSilent = RawStream::connectTcp(lServed.port());
    RawStream lAlsoSilent = RawStream::connectTcp(lServed.port());
    ASSERT_TRUE(lServed.waitForLog(" connected", 2));
    RawStream lThird = RawStream::connectTcp(lServed.port());
    ASSERT_TRUE(lThird.writeFrame(kBatteryRequest));
    EXPECT_EQ(lThird.readFrame(kPatience), kBatteryReply);
    EXPECT_TRUE(
        lServed.waitForLog("no work for the brick in 20 ms while connections wait for a slot"));
}

// Keep-alives are no work: 31 clients that only send them (every 300 ms) and one that reads the
// battery hold every slot, and a newcomer is still served before its wait for a slot ends. The
// slot it takes is a keep-alive client's, never the working one's.
TEST(SimServerFull, KeepAlivesAloneDoNotKeepANewcomerOut) {
    Serve::ServerOptions lOptions;
    ASSERT_EQ(lOptions.maxClients, 32u);
    ServedBrick lServed(lOptions);
    ASSERT_EQ(lServed.lOpenError, "");
    std::vector<RawStream> lKeepers;
    for (int lIndex = 0; lIndex < 31; ++lIndex) {
        lKeepers.push_back(RawStream::connectTcp(lServed.port()));
    }
    RawStream lWorker = RawStream::connectTcp(lServed.port());
    ASSERT_TRUE(lServed.waitForLog(" connected", 32));
    std::atomic<bool> lDone{false};
    std::atomic<int> lWorkerMisses{0};
    std::thread lTraffic([&] {
        // One whose keep-alive went unanswered was dropped: writing again would raise SIGPIPE.
        std::vector<bool> lAnswered(lKeepers.size(), true);
        while (!lDone) {
            for (std::size_t lIndex = 0; lIndex < lKeepers.size(); ++lIndex) {
                lAnswered[lIndex] = lAnswered[lIndex] &&
                                    lKeepers[lIndex].writeFrame({0x00, 0x0D}) &&
                                    lKeepers[lIndex].readFrame(std::chrono::milliseconds(200));
            }
            for (int lRead = 0; lRead < 3 && !lDone; ++lRead) {
                const bool lSent = lWorker.writeFrame(kBatteryRequest);
                lWorkerMisses += lSent && lWorker.readFrame(kPatience) == kBatteryReply ? 0 : 1;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
    });
    RawStream lNewcomer = RawStream::connectTcp(lServed.port());
    ASSERT_TRUE(lNewcomer.writeFrame(kBatteryRequest));
    const auto lReply = lNewcomer.readFrame(kPatience);
    lDone = true;
    lTraffic.join();
    EXPECT_EQ(lReply, kBatteryReply);
    EXPECT_TRUE(lServed.waitForLog("no work for the brick in 1000 ms"));
    EXPECT_EQ(lWorkerMisses, 0);
}

// The brick keeps the handles of a client that went away open for ever; the server closes them
// as the client would have: a program written short is discarded, a data file keeps what was
// written, and every handle is free again for the next client.
TEST(SimServerHandles, AClientThatGoesAwayLeavesNoHandleOpen) {
    Sim::VirtualBrick lBrick{std::make_shared<Sim::ManualClock>()};
    Serve::ServerOptions lOptions;
    lOptions.port = 0;
    Serve::Server lServer(lBrick, lOptions);
    ASSERT_EQ(lServer.open(), "");
    std::thread lServing([&] { lServer.run(); });
    const int lBefore = lBrick.openHandles();
    {
        RawStream lLeaving = RawStream::connectTcp(lServer.port());
        const int lProgram = openOver(lLeaving, fileRequest(0x81, "half.rxe", 100));
        ASSERT_GE(lProgram, 0);
        ASSERT_TRUE(
            lLeaving.writeFrame({0x01, 0x83, static_cast<std::uint8_t>(lProgram), 1, 2, 3}));
        ASSERT_TRUE(lLeaving.readFrame(kPatience));
        const int lLog = openOver(lLeaving, fileRequest(0x8B, "log.txt", 100));
        ASSERT_GE(lLog, 0);
        ASSERT_TRUE(lLeaving.writeFrame({0x01, 0x83, static_cast<std::uint8_t>(lLog), 'o', 'k'}));
        ASSERT_TRUE(lLeaving.readFrame(kPatience));
        ASSERT_GE(openOver(lLeaving, fileRequest(0x86, "*.*", 0)), 0);
        // Opened and closed by the client itself: nothing for the server to close.
        const int lClosed = openOver(lLeaving, fileRequest(0x86, "*.*", 0));
        ASSERT_GE(lClosed, 0);
        ASSERT_GE(openOver(lLeaving, {0x01, 0x84, static_cast<std::uint8_t>(lClosed)}), 0);
        EXPECT_EQ(lBrick.openHandles(), lBefore + 3);
    }
    RawStream lNext = RawStream::connectTcp(lServer.port());
    // The next client's telegrams wait behind the closes.
    EXPECT_GE(openOver(lNext, fileRequest(0x86, "*.*", 0)), 0);
    EXPECT_EQ(lBrick.openHandles(), lBefore + 1);
    lServer.stop();
    lServing.join();
    bool lLogKept = false;
    for (const Sim::FlashFile& lFile : lBrick.files()) {
        EXPECT_NE(lFile.name, "half.rxe");
        if (lFile.name == "log.txt") {
            lLogKept = lFile.contents == Bytes{'o', 'k'};
        }
    }
    EXPECT_TRUE(lLogKept);
}

TEST(SimServerTest, ServesFramesOnAPseudoTerminal) {
    ServedBrick lServed(withPty());
    ASSERT_EQ(lServed.lOpenError, "");
    ASSERT_EQ(lServed.ptyPath().rfind("/dev/pts/", 0), 0u) << lServed.ptyPath();
    RawStream lSerial = RawStream::openDevice(lServed.ptyPath());
    ASSERT_TRUE(lSerial.valid());
    // A telegram that wants no reply gets none: the next frame read answers the battery request.
    ASSERT_TRUE(lSerial.writeFrame({0x80, 0x03, 0xB8, 0x01, 0xC8, 0x00}));
    ASSERT_TRUE(lSerial.writeFrame(kBatteryRequest));
    EXPECT_EQ(lSerial.readFrame(kPatience), kBatteryReply);
    // Bytes a terminal would translate (CR, LF, ^C, ^D) pass unchanged both ways.
    ASSERT_TRUE(lSerial.writeFrame({0x00, 0x0D, 0x0A, 0x03, 0x04}));
    EXPECT_EQ(lSerial.readFrame(kPatience), (Bytes{0x02, 0x0D, 0x00}));
}

TEST(SimServerTest, APseudoTerminalFindsItsStepAgainWhenBadInputPauses) {
    ServedBrick lServed(withPty());
    ASSERT_EQ(lServed.lOpenError, "");
    RawStream lSerial = RawStream::openDevice(lServed.ptyPath());
    ASSERT_TRUE(lSerial.valid());
    // A bad length followed by bytes that would make further bad lengths, or a good frame.
    Bytes lGarbage{0xFF, 0xFF, 'h', 'e', 'l', 'l', 'o', '\r', '\n'};
    const Bytes lFrame = OstrelTest::framed(kBatteryRequest);
    lGarbage.insert(lGarbage.end(), lFrame.begin(), lFrame.end());
    ASSERT_TRUE(lSerial.write(lGarbage));
    ASSERT_TRUE(lServed.waitForLog("reading frames again"));
    EXPECT_EQ(lServed.lBrick.lHandled, 0);
    ASSERT_TRUE(lSerial.writeFrame(kBatteryRequest));
    EXPECT_EQ(lSerial.readFrame(kPatience), kBatteryReply);
}

// A sender that never pauses long enough (a request every 50 ms, the quiet period 100 ms) is
// answered again once a whole plausible frame arrives after the bad input.
TEST(SimServerTest, APseudoTerminalFindsItsStepAgainOnAPlausibleFrame) {
    ServedBrick lServed(withPty());
    ASSERT_EQ(lServed.lOpenError, "");
    RawStream lSerial = RawStream::openDevice(lServed.ptyPath());
    ASSERT_TRUE(lSerial.valid());
    ASSERT_TRUE(lSerial.write({0xFF, 0xFF, 'x'}));
    bool lAnswered = false;
    for (int lRequest = 0; lRequest < 20 && !lAnswered; ++lRequest) {
        ASSERT_TRUE(lSerial.writeFrame(kBatteryRequest));
        lAnswered = lSerial.readFrame(std::chrono::milliseconds(50)) == kBatteryReply;
    }
    EXPECT_TRUE(lAnswered);
    EXPECT_TRUE(lServed.waitForLog("a plausible frame, reading frames again"));
}

TEST(SimServerTest, APseudoTerminalThrowsAwayAFrameLeftUnfinished) {
    Serve::ServerOptions lOptions = withPty();
    lOptions.quietPeriod = std::chrono::milliseconds(20);
    ServedBrick lServed(lOptions);
    ASSERT_EQ(lServed.lOpenError, "");
    RawStream lSerial = RawStream::openDevice(lServed.ptyPath());
    ASSERT_TRUE(lSerial.valid());
    // A plausible length whose frame never comes.
    ASSERT_TRUE(lSerial.write({0x05, 0x00, 0x00}));
    ASSERT_TRUE(lServed.waitForLog("frame left unfinished, discarded"));
    ASSERT_TRUE(lSerial.writeFrame(kBatteryRequest));
    EXPECT_EQ(lSerial.readFrame(kPatience), kBatteryReply);
}

TEST(SimServerTest, AUsbPacedReplyComesNoSoonerThanTheBricksCycle) {
    ServedBrick lServed; // usb pace unless told otherwise
    ASSERT_EQ(lServed.lOpenError, "");
    RawStream lClient = RawStream::connectTcp(lServed.port());
    const Bytes lOne = OstrelTest::framed(kBatteryRequest);
    Bytes lTwo = lOne;
    lTwo.insert(lTwo.end(), lOne.begin(), lOne.end());
    const auto lSent = std::chrono::steady_clock::now();
    ASSERT_TRUE(lClient.write(lTwo));
    EXPECT_EQ(lClient.readFrame(kPatience), kBatteryReply);
    EXPECT_GE(std::chrono::steady_clock::now() - lSent, std::chrono::milliseconds(1));
    EXPECT_EQ(lClient.readFrame(kPatience), kBatteryReply);
    EXPECT_GE(std::chrono::steady_clock::now() - lSent, std::chrono::milliseconds(2))
        << "one telegram per cycle";
}

// The Bluetooth pace: 30 ms each way, and every byte of both frames (length bytes included) its
// time on the brick's serial line, so a full telegram is not had for the price of a short one.
TEST(SimServerTest, TheBluetoothPaceChargesEveryByteOfBothFrames) {
    using std::chrono::milliseconds;
    Sim::VirtualBrick lBrick;
    Serve::HandlerPort lPort(lBrick, Serve::kBluetoothPace);
    Sim::ReceiveBuffer lBuffer;
    lBuffer.channel = Sim::Channel::Bluetooth;
    Bytes lFullWrite(Comm::kMaxTelegramSize, 0x5A);
    lFullWrite[0] = 0x01;
    lFullWrite[1] = 0x83;
    lFullWrite[2] = 0x0F; // no such handle: answered all the same
    const Bytes lTone = {0x80, 0x03, 0xB8, 0x01, 0xF4, 0x01};
    struct Case {
        const char* what;
        Bytes telegram;
        std::size_t wire; // both frames' bytes
        milliseconds turns;
    };
    const Case lCases[] = {{"a battery reading", kBatteryRequest, 2 + 2 + 2 + 5, milliseconds(60)},
                           {"a full WRITE", lFullWrite, 2 + 128 + 2 + 6, milliseconds(60)},
                           {"a tone, no reply", lTone, 2 + 6, milliseconds(30)}};
    const auto lNow = Serve::Clock::now();
    for (const Case& lCase : lCases) {
        SCOPED_TRACE(lCase.what);
        lPort.begin(lCase.telegram.data(), lCase.telegram.size(), lBuffer, lNow);
        ASSERT_TRUE(lPort.dueAt());
        const auto lExpected = lNow + lCase.turns +
                               std::chrono::duration_cast<Serve::Clock::duration>(
                                   Serve::kBluetoothPace.perByte * static_cast<long>(lCase.wire));
        EXPECT_EQ(*lPort.dueAt(), lExpected);
        Serve::ExchangeResult lResult;
        EXPECT_FALSE(lPort.take(lExpected - std::chrono::microseconds(1), lResult));
        EXPECT_TRUE(lPort.take(lExpected, lResult));
    }
}

TEST(SimServerTest, AWatchHandlerMayAddWatches) {
    StandInBrick lBrick;
    Serve::ServerOptions lOptions;
    lOptions.port = 0;
    Serve::Server lServer(lBrick, lOptions);
    ASSERT_EQ(lServer.open(), "");
    int lPipe[2];
    ASSERT_EQ(::pipe(lPipe), 0);
    int lAdded = 0;
    lServer.watch(lPipe[0], [&] {
        // Enough watches that the list of them moves while this handler runs.
        for (; lAdded < 100; ++lAdded) {
            lServer.watch(lPipe[1], [] { return true; });
        }
        lServer.stop();
        return false;
    });
    ASSERT_EQ(::write(lPipe[1], "x", 1), 1);
    EXPECT_EQ(lServer.run(), "");
    EXPECT_EQ(lAdded, 100);
    ::close(lPipe[0]);
    ::close(lPipe[1]);
}

TEST(SimServerTest, StopBeforeRunMakesRunReturnAtOnce) {
    StandInBrick lBrick;
    Serve::ServerOptions lOptions;
    lOptions.port = 0;
    Serve::Server lServer(lBrick, lOptions);
    ASSERT_EQ(lServer.open(), "");
    lServer.stop();
    EXPECT_EQ(lServer.run(), "");
}

TEST(SimServerTest, APortInUseIsReported) {
    ServedBrick lFirst;
    ASSERT_EQ(lFirst.lOpenError, "");
    StandInBrick lBrick;
    Serve::ServerOptions lOptions;
    lOptions.port = lFirst.port();
    Serve::Server lSecond(lBrick, lOptions);
    EXPECT_EQ(lSecond.open(), "cannot listen on 127.0.0.1:" + std::to_string(lFirst.port()) +
                                  ": Address already in use");
}

TEST(SimServerTest, TellsWhetherTheNetworkCanReachIt) {
    StandInBrick lBrick;
    for (const auto& [lHost, lReachable] : {std::pair<std::string, bool>{"127.0.0.1", false},
                                            {"localhost", false},
                                            {"0.0.0.0", true}}) {
        Serve::ServerOptions lOptions;
        lOptions.host = lHost;
        lOptions.port = 0;
        EXPECT_EQ(Serve::namesLoopback(lHost), !lReachable) << lHost;
        {
            Serve::Server lKeyless(lBrick, lOptions);
            EXPECT_EQ(lKeyless.open().find("serves only clients with its key") != std::string::npos,
                      lReachable)
                << lHost;
        }
        lOptions.key = "abcdefghijkl";
        Serve::Server lServer(lBrick, lOptions);
        ASSERT_EQ(lServer.open(), "") << lHost;
        EXPECT_EQ(lServer.reachableFromNetwork(), lReachable) << lHost;
    }
    EXPECT_FALSE(Serve::namesLoopback("no-such-host.invalid"));
}

} // namespace
