// The exchange engine driven directly: each case plays a timeline of telegrams arriving on a
// fake clock through one or more exchanges, as a link would deliver them, and checks what the
// engine sent, when it discarded, and how each exchange ended.
#include <ostrel/exchange_engine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Comm::ExchangeEngine;
using Comm::IoStatus;
using Ending = Comm::ExchangeEngine::Ending;
using std::chrono::milliseconds;
using Time = ExchangeEngine::Clock::time_point;

// The clock the engine reads, moved on by the test alone.
class FakeTime : public ExchangeEngine::TimeSource {
public:
    Time now() const override { return at; }
    Time at{};
};

constexpr milliseconds kTimeout{100};

// Requests and their replies. The battery level is the first probe, the firmware versions the
// one sent when the battery level itself is owed.
const Bytes kInputValues{0x00, 0x07, 0x01};
const Bytes kInputValuesReply{0x02, 0x07, 0x00, 0x01};
const Bytes kBattery{0x00, 0x0B};
const Bytes kBatteryReply{0x02, 0x0B, 0x00, 0x40, 0x1F};
const Bytes kBatteryProbe = kBattery;
const Bytes kVersionsProbe{0x01, 0x88};
const Bytes kVersionsReply{0x02, 0x88, 0x00, 0x7C, 0x01, 0x1D, 0x01};
const Bytes kStray{0x02, 0x0C, 0x00};

// One telegram (or a failure of the link) arriving at a time on the fake clock, in ms from the
// start of the case.
struct Arrival {
    int at;
    Bytes telegram;
    IoStatus status = IoStatus::Ok;
};

struct Exchange {
    Bytes request;
    Ending ending;
    // Every telegram the engine sent for it, probes included.
    std::vector<Bytes> sent;
    bool discardsFirst = false;
    std::size_t owedAfter = 0;
    // The link fails the send (IoStatus::Ok: it takes it); cancel the wait at this time.
    IoStatus sendStatus = IoStatus::Ok;
    int cancelAt = -1;
};

struct Case {
    const char* name;
    std::vector<Arrival> arrivals;
    std::vector<Exchange> exchanges;
};

// A link's side of the engine: delivers what has arrived by the deadline, else times out at it,
// moving the engine's clock on to that moment.
class Driver {
public:
    Driver(std::vector<Arrival> vArrivals, FakeTime& vTime)
        : lArrivals(std::move(vArrivals)), lTime(vTime) {}

    void run(ExchangeEngine& vEngine, const Exchange& vExchange, const std::string& vName) {
        std::vector<Bytes> lSent;
        bool lDiscarded = false;
        auto lAction = vEngine.begin(vExchange.request.data(), vExchange.request.size(), kTimeout);
        for (int lSteps = 0; lAction != ExchangeEngine::Action::Done; ++lSteps) {
            ASSERT_LT(lSteps, 1000) << vName << ": the exchange never ends";
            switch (lAction) {
            case ExchangeEngine::Action::Discard:
                EXPECT_TRUE(lSent.empty()) << vName << ": discarded after sending";
                lDiscarded = true;
                while (lNext < lArrivals.size() && atOf(lNext) <= lTime.at) {
                    ++lNext;
                }
                lAction = vEngine.discarded();
                break;
            case ExchangeEngine::Action::Send:
                lSent.emplace_back(vEngine.telegram(), vEngine.telegram() + vEngine.length());
                lAction = vEngine.sent(vExchange.sendStatus);
                break;
            case ExchangeEngine::Action::Receive: lAction = receive(vEngine, vExchange); break;
            case ExchangeEngine::Action::Done: break;
            }
        }
        EXPECT_EQ(vEngine.ending(), vExchange.ending) << vName;
        EXPECT_EQ(lSent, vExchange.sent) << vName;
        EXPECT_EQ(lDiscarded, vExchange.discardsFirst) << vName;
        EXPECT_EQ(vEngine.owed().count(), vExchange.owedAfter) << vName;
        if (vExchange.ending == Ending::Answered) {
            EXPECT_EQ(lLast, vExchange.sent.back().at(1)) << vName << ": answered by another";
        }
    }

private:
    Time atOf(std::size_t vIndex) const { return Time(milliseconds(lArrivals[vIndex].at)); }

    ExchangeEngine::Action receive(ExchangeEngine& vEngine, const Exchange& vExchange) {
        const Time lCancel(milliseconds(vExchange.cancelAt));
        const bool lArrives = lNext < lArrivals.size() && atOf(lNext) <= vEngine.deadline();
        if (vExchange.cancelAt >= 0 && lCancel <= vEngine.deadline() &&
            (!lArrives || lCancel < atOf(lNext))) {
            lTime.at = std::max(lTime.at, lCancel);
            return vEngine.cancel();
        }
        if (!lArrives) {
            lTime.at = std::max(lTime.at, vEngine.deadline());
            return vEngine.received(IoStatus::Timeout, nullptr, 0);
        }
        lTime.at = std::max(lTime.at, atOf(lNext));
        const Arrival& lArrival = lArrivals[lNext++];
        if (lArrival.telegram.size() >= 2) {
            lLast = lArrival.telegram[1];
        }
        return vEngine.received(lArrival.status, lArrival.telegram.data(),
                                lArrival.telegram.size());
    }

    std::vector<Arrival> lArrivals;
    std::size_t lNext = 0;
    FakeTime& lTime;
    std::uint8_t lLast = 0;
};

// Times: the first request goes out at 0 and times out at 100, the next goes out then.
const Case kCases[] = {
    {"the answer in time",
     {{10, kInputValuesReply}},
     {{kInputValues, Ending::Answered, {kInputValues}}}},
    {"silence: the request is owed",
     {},
     {{kInputValues, Ending::Unanswered, {kInputValues}, false, 1}}},
    {"a late reply is dropped when the next request has another opcode",
     {{150, kInputValuesReply}, {160, kBatteryReply}},
     {{kInputValues, Ending::Unanswered, {kInputValues}, false, 1},
      {kBattery, Ending::Answered, {kBattery}, false, 0}}},
    {"a late reply with the same opcode waits behind a probe",
     {{150, kInputValuesReply}, {160, kBatteryReply}, {170, kInputValuesReply}},
     {{kInputValues, Ending::Unanswered, {kInputValues}, false, 1},
      {kInputValues, Ending::Answered, {kBatteryProbe, kInputValues}, false, 0}}},
    {"the probe for an owed battery level is the firmware versions",
     {{150, kVersionsReply}, {160, kBatteryReply}},
     {{kBattery, Ending::Unanswered, {kBattery}, false, 1},
      {kBattery, Ending::Answered, {kVersionsProbe, kBattery}, false, 0}}},
    {"a probe that is not answered keeps the request back",
     {},
     {{kInputValues, Ending::Unanswered, {kInputValues}, false, 1},
      {kInputValues, Ending::Unanswered, {kBatteryProbe}, false, 2}}},
    {"an owed reply that never comes costs time-outs, never a wrong value",
     {{250, kBatteryReply}, {260, kVersionsReply}, {270, kInputValuesReply}},
     {{kInputValues, Ending::Unanswered, {kInputValues}, false, 1},
      {kInputValues, Ending::Unanswered, {kBatteryProbe}, false, 2},
      {kInputValues, Ending::Answered, {kVersionsProbe, kInputValues}, false, 0}}},
    {"a stray before the answer is skipped, and the next request discards first",
     {{10, kStray}, {20, kInputValuesReply}, {20, kStray}, {30, kBatteryReply}},
     {{kInputValues, Ending::Answered, {kInputValues}},
      {kBattery, Ending::Answered, {kBattery}, true, 0}}},
    {"strays and no answer: unanswered, with the strays seen",
     {{10, kStray}},
     {{kInputValues, Ending::Unanswered, {kInputValues}, false, 1}}},
    {"garbled framing owes the request and makes the link unclean",
     {{10, {}, IoStatus::Malformed}, {40, kInputValuesReply}, {50, kBatteryReply}},
     {{kInputValues, Ending::ReceiveFailed, {kInputValues}, false, 1},
      {kBattery, Ending::Answered, {kBattery}, true, 0}}},
    {"a lost link ends the wait",
     {{10, {}, IoStatus::Closed}},
     {{kInputValues, Ending::ReceiveFailed, {kInputValues}, false, 1}}},
    {"a send the link refuses owes nothing",
     {},
     {{kInputValues, Ending::SendFailed, {kInputValues}, false, 0, IoStatus::Error}}},
    {"a cancelled wait owes its reply",
     {{50, kInputValuesReply}, {60, kBatteryReply}, {70, kInputValuesReply}},
     {{kInputValues, Ending::Cancelled, {kInputValues}, false, 1, IoStatus::Ok, 40},
      {kInputValues, Ending::Answered, {kBatteryProbe, kInputValues}, false, 0}}},
};

TEST(ExchangeEngineTest, EveryTimelineEndsAsTheLedgerSays) {
    for (const Case& lCase : kCases) {
        FakeTime lTime;
        ExchangeEngine lEngine(lTime);
        Driver lDriver(lCase.arrivals, lTime);
        for (std::size_t lIndex = 0; lIndex < lCase.exchanges.size(); ++lIndex) {
            lDriver.run(lEngine, lCase.exchanges[lIndex],
                        std::string(lCase.name) + ", exchange " + std::to_string(lIndex + 1));
        }
    }
}

// What the transport says in its messages: whether the wait saw strays, and whether it ended on
// a peer that kept sending rather than on silence.
TEST(ExchangeEngineTest, AFloodOfStraysEndsAtTheDeadlineAndSaysSo) {
    FakeTime lTime;
    ExchangeEngine lEngine(lTime);
    auto lAction = lEngine.begin(kInputValues.data(), kInputValues.size(), kTimeout);
    ASSERT_EQ(lAction, ExchangeEngine::Action::Send);
    lAction = lEngine.sent(IoStatus::Ok);
    for (int lMs = 0; lAction == ExchangeEngine::Action::Receive; lMs += 10) {
        ASSERT_LE(lMs, 100);
        lTime.at = Time(milliseconds(lMs));
        lAction = lEngine.received(IoStatus::Ok, kStray.data(), kStray.size());
    }
    EXPECT_EQ(lEngine.ending(), Ending::Unanswered);
    EXPECT_TRUE(lEngine.sawStray());
    EXPECT_TRUE(lEngine.endedOnTelegram());
    EXPECT_EQ(lEngine.awaited(), 0x07);
}

// A full ledger takes no request until a reply pays a debt; without one, nothing goes out.
TEST(ExchangeEngineTest, AFullLedgerWaitsForRoomBeforeSending) {
    FakeTime lTime;
    ExchangeEngine lEngine(lTime);
    // Requests (and the probes before them) that time out, until the ledger is full.
    while (!lEngine.owed().full()) {
        auto lAction = lEngine.begin(kInputValues.data(), kInputValues.size(), kTimeout);
        while (lAction != ExchangeEngine::Action::Done) {
            if (lAction == ExchangeEngine::Action::Send) {
                lAction = lEngine.sent(IoStatus::Ok);
            } else {
                lTime.at += kTimeout;
                lAction = lEngine.received(IoStatus::Timeout, nullptr, 0);
            }
        }
    }
    EXPECT_EQ(lEngine.begin(kBattery.data(), kBattery.size(), kTimeout),
              ExchangeEngine::Action::Receive);
    EXPECT_EQ(lEngine.deadline(), lTime.at + kTimeout);
    lTime.at += kTimeout;
    EXPECT_EQ(lEngine.received(IoStatus::Timeout, nullptr, 0), ExchangeEngine::Action::Done);
    EXPECT_EQ(lEngine.ending(), Ending::LedgerFull);

    // A garbled telegram pays nothing; an owed reply makes room, and the request goes out.
    EXPECT_EQ(lEngine.begin(kBattery.data(), kBattery.size(), kTimeout),
              ExchangeEngine::Action::Receive);
    EXPECT_EQ(lEngine.received(IoStatus::Malformed, nullptr, 0), ExchangeEngine::Action::Receive);
    EXPECT_EQ(lEngine.received(IoStatus::Ok, kInputValuesReply.data(), kInputValuesReply.size()),
              ExchangeEngine::Action::Send);
    EXPECT_EQ(lEngine.owed().count(), Comm::OwedReplies::kCapacity - 1);
}

// Only a request that asks for a reply has one to mistake; the others are only sent.
TEST(ExchangeEngineTest, OnlyRequestsThatAskForAReplyGoThroughIt) {
    const struct {
        Bytes telegram;
        bool wantsReply;
    } lCases[] = {
        {kBattery, true},      {kVersionsProbe, true}, {{0x80, 0x04, 0x00}, false},
        {{0x81, 0x09}, false}, {kBatteryReply, false}, {{0x00}, false},
    };
    for (const auto& lCase : lCases) {
        EXPECT_EQ(ExchangeEngine::wantsReply(lCase.telegram.data(), lCase.telegram.size()),
                  lCase.wantsReply)
            << static_cast<int>(lCase.telegram[0]) << " of " << lCase.telegram.size() << " bytes";
    }
}

TEST(ExchangeEngineTest, ResetForgetsDebtsAndUncleanness) {
    ExchangeEngine lEngine;
    lEngine.begin(kInputValues.data(), kInputValues.size(), kTimeout);
    lEngine.sent(IoStatus::Ok);
    lEngine.received(IoStatus::Malformed, nullptr, 0);
    ASSERT_EQ(lEngine.owed().count(), 1u);
    lEngine.reset();
    EXPECT_EQ(lEngine.owed().count(), 0u);
    EXPECT_EQ(lEngine.begin(kInputValues.data(), kInputValues.size(), kTimeout),
              ExchangeEngine::Action::Send);
}

} // namespace
