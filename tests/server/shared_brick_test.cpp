// A brick shared by clients that may be careless or hostile: none reaches what another opened,
// hogs the handles, wrecks the brick for all, or is served without the server's key.
#include "client_rules.h"
#include "file_requests.h"
#include "raw_stream.h"
#include "server.h"
#include "server_key.h"

#include <ostrel/block.h>
#include <ostrel/brick_files.h>
#include <ostrel/serial_communication.h>
#include <ostrel/sim/virtual_brick.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using Bytes = std::vector<std::uint8_t>;
using OstrelTest::fileRequest;
using OstrelTest::openOver;
using OstrelTest::RawStream;

namespace {

constexpr std::chrono::milliseconds kPatience{5000};
const Bytes kBatteryRequest{0x00, 0x0B};

// The virtual brick served on a port the system chooses, its log kept.
class SharedBrick {
public:
    explicit SharedBrick(Serve::ServerOptions vOptions = {}) {
        vOptions.port = 0;
        vOptions.verbose = true;
        vOptions.log = [this](const std::string& vLine) {
            std::lock_guard<std::mutex> lLock(lMutex);
            lLog += vLine + "\n";
            lLogged.notify_all();
        };
        lServer = std::make_unique<Serve::Server>(lBrick, std::move(vOptions));
        lOpenError = lServer->open();
        if (lOpenError.empty()) {
            lThread = std::thread([this] { lServer->run(); });
        }
    }
    ~SharedBrick() {
        lServer->stop();
        if (lThread.joinable()) {
            lThread.join();
        }
    }

    std::uint16_t port() const { return lServer->port(); }
    RawStream raw() const { return RawStream::connectTcp(port()); }
    std::string uri(const std::string& vQuery = "") const {
        return "tcp://127.0.0.1:" + std::to_string(port()) + vQuery;
    }
    bool waitForLog(const std::string& vText) {
        std::unique_lock<std::mutex> lLock(lMutex);
        return lLogged.wait_for(lLock, kPatience,
                                [&] { return lLog.find(vText) != std::string::npos; });
    }
    std::string log() {
        std::lock_guard<std::mutex> lLock(lMutex);
        return lLog;
    }

    Sim::VirtualBrick lBrick{std::make_shared<Sim::ManualClock>()};
    std::string lOpenError;

private:
    std::unique_ptr<Serve::Server> lServer;
    std::thread lThread;
    std::mutex lMutex;
    std::condition_variable lLogged;
    std::string lLog;
};

Bytes ask(RawStream& vStream, const Bytes& vTelegram) {
    EXPECT_TRUE(vStream.writeFrame(vTelegram));
    return vStream.readFrame(kPatience).value_or(Bytes{});
}

Bytes withZeros(Bytes vHead, std::size_t vLength) {
    vHead.resize(vLength, 0);
    return vHead;
}

bool hasFile(const Sim::VirtualBrick& vBrick, const std::string& vName) {
    for (const auto& lFile : vBrick.files()) {
        if (lFile.name == vName) {
            return true;
        }
    }
    return false;
}

// BOOT and DELETE USER FLASH are answered by the server as the firmware refuses BOOT over
// Bluetooth, with or without a reply wanted, and the brick never sees them; the next request is
// served as usual.
TEST(SharedBrickWrecking, BootAndDeleteUserFlashAreRefusedAndSaidInTheLog) {
    SharedBrick lServed;
    ASSERT_EQ(lServed.lOpenError, "");
    lServed.lBrick.putFile("keep.rxe", Bytes(10, 1));
    const Bytes kBoot{0x01, 0x97, 'L', 'e', 't', '\'', 's', ' ', 'd', 'a',
                      'n',  'c',  'e', ':', ' ', 'S',  'A', 'M', 'B', 'A'};
    struct Case {
        Bytes telegram;
        Bytes reply; // empty: none wanted
        const char* logged;
    };
    Bytes lBootNoReply = kBoot;
    lBootNoReply[0] = 0x81;
    const Case kCases[] = {
        {kBoot, {0x02, 0x97, 0x8A, 0, 0, 0, 0}, "BOOT (firmware download mode) refused"},
        {{0x01, 0xA0}, {0x02, 0xA0, 0x8A}, "DELETE USER FLASH (every file) refused"},
        {lBootNoReply, {}, "BOOT"},
        {{0x81, 0xA0}, {}, "DELETE USER FLASH"},
    };
    RawStream lClient = lServed.raw();
    for (const Case& lCase : kCases) {
        ASSERT_TRUE(lClient.writeFrame(lCase.telegram));
        if (!lCase.reply.empty()) {
            EXPECT_EQ(lClient.readFrame(kPatience), lCase.reply);
        }
        EXPECT_TRUE(lServed.waitForLog(lCase.logged));
        EXPECT_EQ(ask(lClient, kBatteryRequest).size(), 5u);
    }
    EXPECT_TRUE(hasFile(lServed.lBrick, "keep.rxe"));
    EXPECT_NE(lServed.log().find("--allow-boot-and-wipe"), std::string::npos);
}

TEST(SharedBrickWrecking, AllowedTheyReachTheBrick) {
    Serve::ServerOptions lOptions;
    lOptions.allowBootAndWipe = true;
    SharedBrick lServed(lOptions);
    ASSERT_EQ(lServed.lOpenError, "");
    lServed.lBrick.putFile("gone.rxe", Bytes(10, 1));
    RawStream lClient = lServed.raw();
    EXPECT_EQ(ask(lClient, {0x01, 0xA0}), (Bytes{0x02, 0xA0, 0x00}));
    EXPECT_FALSE(hasFile(lServed.lBrick, "gone.rxe"));
}

// What one client opened, another cannot read, write, close or search on: it is told the
// handle is not open, as the firmware says of a free handle, and the owner's file is untouched.
TEST(SharedBrickHandles, AHandleServesOnlyTheClientThatOpenedIt) {
    SharedBrick lServed;
    ASSERT_EQ(lServed.lOpenError, "");
    lServed.lBrick.putFile("other.txt", Bytes{'x', 'y'});
    RawStream lOwner = lServed.raw();
    RawStream lIntruder = lServed.raw();
    const int lWritten = openOver(lOwner, fileRequest(0x81, "mine.txt", 4));
    const int lSearch = openOver(lOwner, fileRequest(0x86, "*.*"));
    const int lRead = openOver(lOwner, fileRequest(0x80, "other.txt"));
    ASSERT_GE(lWritten, 0);
    ASSERT_GE(lSearch, 0);
    ASSERT_GE(lRead, 0);
    const auto W = static_cast<std::uint8_t>(lWritten);
    const auto S = static_cast<std::uint8_t>(lSearch);
    const auto R = static_cast<std::uint8_t>(lRead);
    struct Case {
        Bytes telegram;
        Bytes reply;
    };
    const Case kCases[] = {
        {{0x01, 0x83, W, 'B', 'B'}, {0x02, 0x83, 0x93, W, 0, 0}},
        {{0x01, 0x82, R, 2, 0}, {0x02, 0x82, 0x93, R, 2, 0, 0, 0}},
        {{0x01, 0x87, S}, withZeros({0x02, 0x87, 0x93, S}, 28)},
        {{0x01, 0x84, W}, {0x02, 0x84, 0x88, W}},
        {{0x01, 0x8D, W}, {0x02, 0x8D, 0x88, W}},
    };
    for (const Case& lCase : kCases) {
        EXPECT_EQ(ask(lIntruder, lCase.telegram), lCase.reply) << int(lCase.telegram[1]);
    }
    // Without a reply wanted it is refused all the same, only unanswered.
    ASSERT_TRUE(lIntruder.writeFrame({0x81, 0x83, W, 'C', 'C'}));
    EXPECT_TRUE(lServed.waitForLog("WRITE on file handle " + std::to_string(W) +
                                   ", which it did not open, refused"));
    EXPECT_EQ(ask(lOwner, {0x01, 0x83, W, 'o', 'w', 'n', '!'}), (Bytes{0x02, 0x83, 0x00, W, 4, 0}));
    EXPECT_EQ(ask(lOwner, {0x01, 0x84, W}), (Bytes{0x02, 0x84, 0x00, W}));
    for (const auto& lFile : lServed.lBrick.files()) {
        if (lFile.name == "mine.txt") {
            EXPECT_EQ(lFile.contents, (Bytes{'o', 'w', 'n', '!'}));
        }
    }
    EXPECT_EQ(ask(lOwner, {0x01, 0x82, R, 2, 0}), (Bytes{0x02, 0x82, 0x00, R, 2, 0, 'x', 'y'}));
}

// One client holds at most its share of the brick's 16 handles: the open past it is answered
// "no more handles" without reaching the brick, and others still open theirs. Closing one gives
// the share back.
TEST(SharedBrickHandles, AClientHoldsNoMoreThanItsShare) {
    Serve::ServerOptions lOptions;
    ASSERT_EQ(lOptions.handleShare, 4u);
    SharedBrick lServed(lOptions);
    ASSERT_EQ(lServed.lOpenError, "");
    RawStream lHog = lServed.raw();
    std::vector<int> lHeld;
    for (int lIndex = 0; lIndex < 4; ++lIndex) {
        lHeld.push_back(openOver(lHog, fileRequest(0x86, "*.*")));
        ASSERT_GE(lHeld.back(), 0);
    }
    const int lBefore = lServed.lBrick.openHandles();
    EXPECT_EQ(ask(lHog, fileRequest(0x86, "*.*")), withZeros({0x02, 0x86, 0x81}, 28));
    EXPECT_EQ(ask(lHog, fileRequest(0x80, "x.txt")), withZeros({0x02, 0x80, 0x81}, 8));
    EXPECT_EQ(ask(lHog, fileRequest(0x81, "x.txt", 4)), (Bytes{0x02, 0x81, 0x81, 0}));
    EXPECT_EQ(lServed.lBrick.openHandles(), lBefore);
    EXPECT_TRUE(lServed.waitForLog("an open refused: it holds 4 file handles"));

    RawStream lOther = lServed.raw();
    EXPECT_GE(openOver(lOther, fileRequest(0x86, "*.*")), 0);
    ASSERT_EQ(ask(lHog, {0x01, 0x84, static_cast<std::uint8_t>(lHeld[0])})[2], 0x00);
    EXPECT_GE(openOver(lHog, fileRequest(0x86, "*.*")), 0);
}

// Silent clients cannot keep every handle for good: when one finds none free, the one idle
// longest that holds some is dropped and its handles closed, so the next try finds one.
TEST(SharedBrickHandles, SilentHoldersMakeRoomForAClientThatFindsNoHandle) {
    Serve::ServerOptions lOptions;
    lOptions.idleWhenFull = std::chrono::milliseconds(0);
    SharedBrick lServed(lOptions);
    ASSERT_EQ(lServed.lOpenError, "");
    std::vector<RawStream> lHogs;
    for (int lHog = 0; lHog < 4; ++lHog) {
        lHogs.push_back(lServed.raw());
        for (int lHandle = 0; lHandle < 4; ++lHandle) {
            ASSERT_GE(openOver(lHogs.back(), fileRequest(0x86, "*.*")), 0);
        }
    }
    RawStream lLate = lServed.raw();
    EXPECT_EQ(ask(lLate, fileRequest(0x86, "*.*"))[2], 0x81);
    EXPECT_TRUE(lServed.waitForLog("holds 4 file handles, gave the brick no work in 0 ms, and "
                                   "another client found none free; dropped"));
    EXPECT_TRUE(lHogs[0].waitClosed(kPatience));
    EXPECT_GE(openOver(lLate, fileRequest(0x86, "*.*")), 0);
}

// An open that wants no reply would leave a handle nobody learns to close.
TEST(SharedBrickHandles, AnOpenWantingNoReplyIsRefused) {
    SharedBrick lServed;
    ASSERT_EQ(lServed.lOpenError, "");
    RawStream lClient = lServed.raw();
    const int lBefore = lServed.lBrick.openHandles();
    Bytes lOpen = fileRequest(0x86, "*.*");
    lOpen[0] = 0x81;
    ASSERT_TRUE(lClient.writeFrame(lOpen));
    EXPECT_TRUE(lServed.waitForLog("an open that wants no reply refused"));
    EXPECT_EQ(ask(lClient, kBatteryRequest).size(), 5u);
    EXPECT_EQ(lServed.lBrick.openHandles(), lBefore);
}

// The brick's one module search belongs to the client that began it.
TEST(SharedBrickHandles, TheModuleSearchIsItsHoldersAlone) {
    SharedBrick lServed;
    ASSERT_EQ(lServed.lOpenError, "");
    RawStream lHolder = lServed.raw();
    RawStream lOther = lServed.raw();
    ASSERT_EQ(ask(lHolder, fileRequest(0x90, "*.*"))[2], 0x00);
    EXPECT_EQ(ask(lOther, {0x01, 0x91, 0}), withZeros({0x02, 0x91, 0x93}, 34));
    EXPECT_EQ(ask(lOther, {0x01, 0x92, 0}), (Bytes{0x02, 0x92, 0x93, 0}));
    EXPECT_EQ(ask(lHolder, {0x01, 0x91, 0})[2], 0x00);
    EXPECT_EQ(ask(lHolder, {0x01, 0x92, 0})[2], 0x00);
    EXPECT_EQ(ask(lOther, fileRequest(0x90, "*.*"))[2], 0x00);
}

Serve::ServerOptions keyed(const std::string& vKey) {
    Serve::ServerOptions lOptions;
    lOptions.key = vKey;
    return lOptions;
}

// With a key, a client is served once it has handed it over; without it, or with a wrong one,
// it is dropped and told why; the key is never in the log.
TEST(SharedBrickKey, OnlyClientsWithTheKeyAreServed) {
    const std::string kKey = "correct-horse.battery_staple~1";
    SharedBrick lServed(keyed(kKey));
    ASSERT_EQ(lServed.lOpenError, "");
    auto lRight = std::make_shared<Comm::SerialCommunication>();
    ASSERT_TRUE(lRight->openUri(lServed.uri("?key=" + kKey))) << lRight->lastOutcome().message;
    EXPECT_GT(Ostrel::Block(lRight).getBatteryLevel(), 0);

    struct Case {
        std::string query;
        const char* said;
        const char* logged;
    };
    const Case kCases[] = {
        {"?key=correct-horse.battery_staple~2", "refused the key", "wrong key; dropped"},
        {"?key=correct-horse.battery_stapl", "refused the key", "wrong key; dropped"},
        {"", "or ask for a key: key= in the link", "a telegram before the key"},
    };
    for (const Case& lCase : kCases) {
        auto lWrong = std::make_shared<Comm::SerialCommunication>();
        if (lWrong->openUri(lServed.uri(lCase.query))) {
            Ostrel::Block(lWrong).getBatteryLevel();
            EXPECT_FALSE(lWrong->lastOutcome().ok()) << lCase.query;
        }
        EXPECT_NE(lWrong->lastOutcome().message.find(lCase.said), std::string::npos)
            << lWrong->lastOutcome().message;
        EXPECT_TRUE(lServed.waitForLog(lCase.logged));
    }
    RawStream lRaw = lServed.raw();
    ASSERT_TRUE(lRaw.writeFrame({0x01, 0xE7, 'n', 'o', 'p', 'e'}));
    EXPECT_EQ(lRaw.readFrame(kPatience), (Bytes{0x02, 0xE7, 0x8A}));
    EXPECT_TRUE(lRaw.waitClosed(kPatience));
    EXPECT_EQ(lServed.log().find("correct-horse"), std::string::npos) << lServed.log();
}

// A server that asks no key takes a client that gives one: the link works either way.
TEST(SharedBrickKey, AKeyGivenToAServerThatAsksNoneIsTaken) {
    SharedBrick lServed;
    ASSERT_EQ(lServed.lOpenError, "");
    auto lCommunication = std::make_shared<Comm::SerialCommunication>();
    ASSERT_TRUE(lCommunication->openUri(lServed.uri("?bt&key=abcdefghijkl")));
    EXPECT_GT(Ostrel::Block(lCommunication).getBatteryLevel(), 0);
}

TEST(SharedBrickKey, KeysCompareWholly) {
    const std::string kKey = "abcdefghijkl";
    const auto lSame = [&](const std::string& vGiven) {
        return Serve::sameKey(kKey, reinterpret_cast<const std::uint8_t*>(vGiven.data()),
                              vGiven.size());
    };
    EXPECT_TRUE(lSame(kKey));
    for (const std::string lGiven : {"", "abcdefghijk", "abcdefghijklm", "abcdefghijkL", "x"}) {
        EXPECT_FALSE(lSame(lGiven)) << lGiven;
    }
    EXPECT_FALSE(Serve::sameKey("", nullptr, 0));
}

// Clients that always wait on a slow brick hold their slots: none of them is taken for idle
// while its request is queued, and a newcomer waits on; once one goes quiet, it makes room.
TEST(SharedBrickAdmission, AClientWaitingOnTheBrickIsNeverTheOneDropped) {
    Serve::ServerOptions lOptions;
    lOptions.maxClients = 2;
    lOptions.pace = Serve::kBluetoothPace;
    lOptions.admissionWait = std::chrono::milliseconds(150);
    lOptions.idleWhenFull = std::chrono::milliseconds(100);
    SharedBrick lServed(lOptions);
    ASSERT_EQ(lServed.lOpenError, "");
    std::atomic<bool> lStop{false};
    std::atomic<int> lFailures{0};
    std::atomic<int> lServedCount{0};
    const auto lBusy = [&](RawStream vStream, std::atomic<bool>& vQuiet) {
        while (!lStop && !vQuiet) {
            if (ask(vStream, kBatteryRequest).size() != 5) {
                ++lFailures;
                return;
            }
            ++lServedCount;
        }
        while (!lStop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    std::atomic<bool> lFirstQuiet{false};
    std::atomic<bool> lNeverQuiet{false};
    std::thread lFirst(lBusy, lServed.raw(), std::ref(lFirstQuiet));
    std::thread lSecond(lBusy, lServed.raw(), std::ref(lNeverQuiet));
    while (lServedCount < 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    RawStream lNewcomer = lServed.raw();
    ASSERT_TRUE(lNewcomer.writeFrame(kBatteryRequest));
    // Several of its waits end while both clients wait on the brick.
    EXPECT_FALSE(lNewcomer.readFrame(std::chrono::milliseconds(600)));
    lFirstQuiet = true;
    EXPECT_EQ(lNewcomer.readFrame(kPatience).value_or(Bytes{}).size(), 5u);
    lStop = true;
    lFirst.join();
    lSecond.join();
    EXPECT_EQ(lFailures, 0);
    EXPECT_EQ(lServed.log().find("no slot came free"), std::string::npos) << lServed.log();
}

} // namespace
