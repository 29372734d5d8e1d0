// Motor::rotate() against the virtual brick on a manual clock: a move that ends on target at
// every power, either way, braking or coasting, over a fast link and a slow one.
#include <ostrel/block.h>
#include <ostrel/motor.h>
#include <ostrel/sim/in_process_link.h>
#include <ostrel/sim/world_command.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>

namespace {

using namespace std::chrono_literals;

struct World {
    explicit World(std::chrono::microseconds vExchangeTime = Sim::kUsbExchangeTime) {
        communication->openLink(Sim::makeLink(brick, vExchangeTime));
        block.setMotor(motor, 0);
    }
    std::shared_ptr<Sim::ManualClock> clock = std::make_shared<Sim::ManualClock>();
    std::shared_ptr<Sim::VirtualBrick> brick = std::make_shared<Sim::VirtualBrick>(clock);
    std::shared_ptr<Comm::SerialCommunication> communication =
        std::make_shared<Comm::SerialCommunication>();
    Ostrel::Block block{communication};
    std::shared_ptr<Ostrel::Motor> motor = std::make_shared<Ostrel::Motor>();
};

struct RotationCase {
    int power;
    int degrees;
    bool hold;
    std::chrono::microseconds exchange;
};

void PrintTo(const RotationCase& vCase, std::ostream* vStream) {
    *vStream << "power " << vCase.power << ", " << vCase.degrees << " degrees, "
             << (vCase.hold ? "brake" : "coast") << ", " << vCase.exchange.count() << " us";
}

class Rotation : public testing::TestWithParam<RotationCase> {};

TEST_P(Rotation, EndsWithinTwoDegreesAndStaysThere) {
    const RotationCase& lCase = GetParam();
    World lWorld(lCase.exchange);
    const int lStart = lWorld.motor->getRotationCount();
    Ostrel::RotateOptions lOptions;
    lOptions.hold = lCase.hold;
    const Ostrel::RotateResult lResult = lWorld.motor->rotate(lCase.degrees, lCase.power, lOptions);
    ASSERT_EQ(lResult.end, Ostrel::MoveEnd::Done) << lWorld.communication->lastOutcome().message;
    EXPECT_EQ(lResult.asked, lCase.degrees);
    EXPECT_LE(std::abs(lResult.error()), 2) << "turned " << lResult.turned;
    // What it reports is where the motor is, and it stays there: held, or at rest and coasting.
    lWorld.clock->pass(1s);
    const auto lState = lWorld.motor->getOutputState();
    ASSERT_TRUE(lState);
    EXPECT_EQ(lState->rotationCount - lStart, lResult.turned);
    EXPECT_EQ(lState->isBraking(), lCase.hold);
    EXPECT_FALSE(lState->isPowered());
}

std::vector<RotationCase> everyPower() {
    std::vector<RotationCase> lCases;
    for (const bool lHold : {false, true}) {
        for (const int lDegrees : {360, -360}) {
            for (int lPower = 20; lPower <= 100; lPower += 10) {
                lCases.push_back({lPower, lDegrees, lHold, Sim::kUsbExchangeTime});
            }
        }
    }
    // Short and long moves, and a link as slow as Bluetooth (about 30 ms each way).
    for (const int lDegrees : {1, 5, 30, -90, 3600}) {
        lCases.push_back({100, lDegrees, false, Sim::kUsbExchangeTime});
    }
    for (const int lPower : {20, 60, 100}) {
        lCases.push_back({lPower, 720, true, 60ms});
        lCases.push_back({lPower, -720, false, 60ms});
    }
    return lCases;
}

INSTANTIATE_TEST_SUITE_P(PowersWaysAndLinks, Rotation, testing::ValuesIn(everyPower()));

TEST(RotationTest, ARotationAfterAPlainMoveCountsFromWhereTheMotorStands) {
    // The plain move coasts past its target; the firmware would count the next limit from
    // that target, not from the motor.
    World lWorld;
    lWorld.motor->moveForwardDegrees(100, 360);
    lWorld.clock->pass(2s);
    const int lFrom = lWorld.motor->getRotationCount();
    ASSERT_GT(lFrom, 362);
    const Ostrel::RotateResult lResult = lWorld.motor->rotate(180, 50);
    EXPECT_EQ(lResult.end, Ostrel::MoveEnd::Done);
    EXPECT_NEAR(lWorld.motor->getRotationCount() - lFrom, 180, 2);
}

TEST(RotationTest, RefusesAPowerItCannotRunAndDoesNothingForNoDegrees) {
    for (const int lPower : {0, -50, 101}) {
        World lWorld;
        EXPECT_EQ(lWorld.motor->rotate(90, lPower).end, Ostrel::MoveEnd::Failed) << lPower;
        EXPECT_EQ(lWorld.communication->lastOutcome().code, Comm::OutcomeCode::BadRequest);
    }
    World lWorld;
    const auto lFrom = lWorld.clock->now();
    const Ostrel::RotateResult lNone = lWorld.motor->rotate(0, 50);
    EXPECT_EQ(lNone.end, Ostrel::MoveEnd::Done);
    EXPECT_EQ(lNone.turned, 0);
    EXPECT_LT(lWorld.clock->now() - lFrom, 10ms);
    EXPECT_EQ(Ostrel::Motor().rotate(90, 50).end, Ostrel::MoveEnd::Failed);
}

TEST(RotationTest, AHeldShaftStallsAndIsLetGo) {
    World lWorld;
    ASSERT_EQ(Sim::applyWorldCommand(*lWorld.brick, "load A 100"), "");
    const Ostrel::RotateResult lResult = lWorld.motor->rotate(360, 50);
    EXPECT_EQ(lResult.end, Ostrel::MoveEnd::Stalled);
    EXPECT_EQ(lResult.turned, 0);
    const auto lState = lWorld.motor->getOutputState();
    ASSERT_TRUE(lState);
    EXPECT_FALSE(lState->isMotorOn());
}

TEST(RotationTest, CancellingStopsTheMotor) {
    World lWorld;
    auto lStop = std::make_shared<Comm::Cancellation>();
    lWorld.communication->setCancellation(lStop);
    Ostrel::RotateOptions lOptions;
    int lPolls = 0;
    // Cancelled from the side while it turns, as another thread or a signal would.
    lOptions.onPoll = [&](const Ostrel::OutputState&) {
        if (++lPolls == 5) {
            lStop->cancel();
        }
        return true;
    };
    const Ostrel::RotateResult lResult = lWorld.motor->rotate(3600, 100, lOptions);
    EXPECT_EQ(lResult.end, Ostrel::MoveEnd::Failed);
    EXPECT_EQ(lWorld.communication->lastOutcome().code, Comm::OutcomeCode::Cancelled);
    lStop->reset();
    // Braked, then let go: no longer driven (on this clock no brick time passed while it
    // braked, so it coasts out from its speed).
    const auto lStopped = lWorld.motor->getOutputState();
    ASSERT_TRUE(lStopped);
    EXPECT_FALSE(lStopped->isMotorOn());
    lWorld.clock->pass(1s);
    EXPECT_LT(lWorld.motor->getRotationCount(), 3000);
    EXPECT_FALSE(lWorld.motor->isMoving());

    // Giving up from the progress callback stops it too.
    World lOther;
    Ostrel::RotateOptions lGiveUp;
    lGiveUp.onPoll = [](const Ostrel::OutputState& vState) { return vState.rotationCount < 200; };
    EXPECT_EQ(lOther.motor->rotate(3600, 100, lGiveUp).end, Ostrel::MoveEnd::Cancelled);
    const int lGaveUp = lOther.motor->getRotationCount();
    lOther.clock->pass(1s);
    EXPECT_EQ(lOther.motor->getRotationCount(), lGaveUp);
    EXPECT_FALSE(lOther.motor->isMoving());
}

} // namespace
