// Waits cut short from another thread, and one brick used from several threads at once.
#include "loopback_peer.h"

#include <ostrel/block.h>
#include <ostrel/brick_files.h>
#include <ostrel/drive_base.h>
#include <ostrel/i2c_device.h>
#include <ostrel/motor.h>
#include <ostrel/sensor.h>
#include <ostrel/sim/in_process_link.h>
#include <ostrel/sim/virtual_brick.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A Block on a virtual brick that keeps real time, with a Cancellation on its transport.
struct Rig {
    explicit Rig(std::shared_ptr<Sim::Clock> vClock = std::make_shared<Sim::RealTimeClock>())
        : brick(std::make_shared<Sim::VirtualBrick>(std::move(vClock))) {
        EXPECT_TRUE(block.getCommunication()->openLink(Sim::makeLink(brick)));
        block.getCommunication()->setCancellation(token);
    }
    Comm::Outcome outcome() const { return block.getCommunication()->lastOutcome(); }

    std::shared_ptr<Sim::VirtualBrick> brick;
    Ostrel::Block block;
    std::shared_ptr<Comm::Cancellation> token = std::make_shared<Comm::Cancellation>();
};

// Each call would wait a minute or more; cancelled from another thread, it gives up well within
// a second with the outcome Cancelled, having stopped what it set going.
TEST(CancellationTest, EveryWaitEndsSoonAfterCancelAndUndoesWhatItStarted) {
    struct Case {
        const char* name;
        // Runs the waiting call; true when it returned its failure value.
        std::function<bool(Rig&)> call;
        std::function<void(Rig&)> expectAfter;
    };
    Ostrel::MoveWait lLongWait;
    lLongWait.timeLimit = std::chrono::minutes(10);
    const auto lMotorsIdle = [](Rig& vRig) {
        for (int lPort = 0; lPort < 3; ++lPort) {
            EXPECT_EQ(vRig.brick->motor(lPort).runState, 0x00) << lPort;
            EXPECT_EQ(vRig.brick->motor(lPort).power, 0) << lPort;
        }
    };
    const std::vector<Case> lCases{
        {"motor wait",
         [&](Rig& vRig) {
             auto lMotor = std::make_shared<Ostrel::Motor>();
             vRig.block.setMotor(lMotor, 0);
             lMotor->moveForwardDegrees(50, 100000);
             return lMotor->waitUntilDone(lLongWait).end == Ostrel::MoveEnd::Failed;
         },
         lMotorsIdle},
        {"drive wait",
         [&](Rig& vRig) {
             auto lDrive = Ostrel::DriveBase::create(vRig.block, 1, 2);
             lDrive->driveDegrees(60, 0, 100000);
             return lDrive->waitUntilDone(lLongWait).end == Ostrel::MoveEnd::Failed;
         },
         lMotorsIdle},
        {"upload",
         [](Rig& vRig) {
             return !vRig.block.files().upload("big.dat", std::vector<std::uint8_t>(60000, 7));
         },
         [](Rig& vRig) {
             for (const auto& lFile : vRig.brick->files()) {
                 EXPECT_NE(lFile.name, "big.dat");
             }
         }},
    };
    for (const Case& lCase : lCases) {
        SCOPED_TRACE(lCase.name);
        Rig lRig;
        Clock::time_point lCancelledAt;
        std::thread lCanceller([&] {
            std::this_thread::sleep_for(milliseconds(300));
            lCancelledAt = Clock::now();
            lRig.token->cancel();
        });
        const bool lFailed = lCase.call(lRig);
        const auto lEndedAt = Clock::now();
        lCanceller.join();
        EXPECT_TRUE(lFailed);
        EXPECT_LT(lEndedAt - lCancelledAt, std::chrono::seconds(1));
        EXPECT_EQ(lRig.outcome().code, Comm::OutcomeCode::Cancelled) << lRig.outcome().message;
        lCase.expectAfter(lRig);
        // The brick is usable again once the token is reset.
        lRig.token->reset();
        EXPECT_NE(lRig.block.getBatteryLevel(), 257);
    }
}

TEST(CancellationTest, AReplyWaitOnASilentLinkEndsSoonAfterCancel) {
    OstrelTest::LoopbackPeer lSilent([](OstrelTest::LoopbackPeer&, const auto&) {});
    Ostrel::Block lBlock;
    const auto lCommunication = lBlock.getCommunication();
    ASSERT_TRUE(lCommunication->openUri(lSilent.uri()));
    lCommunication->setTimeout(std::chrono::minutes(1));
    const auto lToken = std::make_shared<Comm::Cancellation>();
    lCommunication->setCancellation(lToken);
    std::thread lCanceller([&] {
        std::this_thread::sleep_for(milliseconds(200));
        lToken->cancel();
    });
    const auto lStart = Clock::now();
    EXPECT_EQ(lBlock.getBatteryLevel(), 257);
    lCanceller.join();
    EXPECT_LT(Clock::now() - lStart, std::chrono::seconds(2));
    EXPECT_EQ(lCommunication->lastOutcome().code, Comm::OutcomeCode::Cancelled);
}

TEST(CancellationTest, ACheckCancelsAndAnI2cPollGivesUpAtItsFirstPause) {
    // On a manual clock the port is still settling when the read starts, however slow the
    // machine.
    Rig lRig(std::make_shared<Sim::ManualClock>());
    int lAsked = 0;
    // Right after it is set up the port is not ready yet: the poll pauses before it asks again.
    Ostrel::I2cDevice lDevice(lRig.block.getCommunication(), 0);
    ASSERT_TRUE(lDevice.setUpPort());
    lRig.token->setCheck([&lAsked] { return ++lAsked >= 1; });
    std::uint8_t lByte = 0;
    EXPECT_FALSE(lDevice.readRegisters(0x42, &lByte, 1));
    EXPECT_EQ(lRig.outcome().code, Comm::OutcomeCode::Cancelled);
    EXPECT_GE(lAsked, 1);
    EXPECT_TRUE(lRig.token->isCancelled());
}

// Four threads on one Block: every call gets its own reply, each thread reads its own outcome,
// and I2C transactions of one thread are not broken into by another's exchanges.
TEST(CancellationTest, SeveralThreadsShareOneBrick) {
    const auto lClock = std::make_shared<Sim::ManualClock>();
    Rig lRig(lClock);
    lRig.brick->plug(3, Sim::Device::Ultrasonic);
    lRig.brick->setDistance(3, 42);
    auto lSonar = std::make_shared<Ostrel::Sensor>();
    lSonar->setSensorType(Ostrel::SensorType::kUltrasonic);
    ASSERT_EQ(lRig.block.setSensor(lSonar, 3), 2);
    lClock->pass(milliseconds(500)); // the sensor powers up
    ASSERT_EQ(lRig.block.readSensor(3), 42);
    auto lMotor = std::make_shared<Ostrel::Motor>();
    lRig.block.setMotor(lMotor, 0);
    constexpr int kRounds = 150;
    std::atomic<int> lFailures{0};
    const auto lCheck = [&lFailures](bool vGood) {
        if (!vGood) {
            ++lFailures;
        }
    };
    std::vector<std::thread> lThreads;
    lThreads.emplace_back([&] {
        for (int lRound = 0; lRound < kRounds; ++lRound) {
            const int lMillivolts = lRig.block.getBatteryLevel();
            lCheck(lMillivolts > 0 && lMillivolts != 257 && lRig.outcome().ok());
        }
    });
    lThreads.emplace_back([&] {
        for (int lRound = 0; lRound < kRounds; ++lRound) {
            lCheck(lMotor->moveForward(20) == 1);
            lCheck(lMotor->getOutputState().has_value() && lRig.outcome().ok());
            lCheck(lMotor->stop() == 1);
        }
    });
    lThreads.emplace_back([&] {
        for (int lRound = 0; lRound < kRounds; ++lRound) {
            // No program runs: this thread's outcome says so, whatever the others' say.
            std::string lMessage;
            lCheck(!lRig.block.readMessage(0, lMessage));
            const auto lOutcome = lRig.outcome();
            lCheck(lOutcome.code == Comm::OutcomeCode::BrickStatus && lOutcome.brickStatus == 0xEC);
        }
    });
    lThreads.emplace_back([&] {
        for (int lRound = 0; lRound < kRounds; ++lRound) {
            lCheck(lRig.block.readSensor(3) == 42);
        }
    });
    for (auto& lThread : lThreads) {
        lThread.join();
    }
    EXPECT_EQ(lFailures.load(), 0);
}

} // namespace
