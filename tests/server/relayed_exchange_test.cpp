// The late-reply and stray scenarios, played the same way through the transport and through the
// relay's link port: both run their exchanges through the one exchange engine, so both must
// hand every caller its own reply however the brick's replies come.
#include "link_port.h"
#include "scripted_link.h"
#include "system_io.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using OstrelTest::Bytes;
using OstrelTest::LinkScript;

constexpr std::uint8_t kInputValues = 0x07;
const Bytes kBatteryProbe{0x00, 0x0B};

// The brick's answer to GETINPUTVALUES, reduced to what shows which request it answers: the
// port asked about.
Bytes inputValuesReply(std::uint8_t vPort) { return {0x02, kInputValues, 0x00, vPort}; }

// One request for a port's input values, and how the link behaves around it.
struct Step {
    std::uint8_t port;
    // Telegrams already waiting on the link when the request goes out.
    std::vector<Bytes> waiting;
    // Telegrams the brick sends ahead of its first answer of the step.
    std::vector<Bytes> ahead;
    // Whether the brick answers at all (and answers the probe that may go first).
    bool answers = true;
    // The port the reply the caller gets is for; -1 for none.
    int expected = -1;
};

struct Scenario {
    const char* name;
    std::vector<Step> steps;
    // Whether a battery probe must have gone out before some request.
    bool probes = false;
};

const Scenario kScenarios[] = {
    {"a stray ahead of the answer makes the link unclean: what waits is dropped before the next",
     {{1, {}, {{0x02, 0x0C, 0x00}}, true, 1}, {2, {inputValuesReply(9)}, {}, true, 2}}},
    {"a late reply never answers the next request with its opcode",
     {{1, {}, {}, false, -1}, {2, {inputValuesReply(1)}, {}, true, 2}},
     true},
    {"a late reply that comes after the next request's probe is dropped too",
     {{1, {}, {}, false, -1}, {2, {}, {inputValuesReply(1)}, true, 2}},
     true},
};

// What the brick answers on the scripted link, and when it stays silent.
void script(LinkScript& vScript, const Step& vStep) {
    for (const Bytes& lWaiting : vStep.waiting) {
        vScript.incoming.push_back(lWaiting);
    }
    auto lAhead = std::make_shared<std::vector<Bytes>>(vStep.ahead);
    vScript.responder = [lAhead, lAnswers = vStep.answers](const Bytes& vSent) {
        if (!lAnswers) {
            return std::vector<Bytes>{};
        }
        std::vector<Bytes> lReplies;
        lReplies.swap(*lAhead);
        if (vSent == kBatteryProbe) {
            lReplies.push_back({0x02, 0x0B, 0x00, 0x40, 0x1F});
        } else if (vSent.size() == 3 && vSent[1] == kInputValues) {
            lReplies.push_back(inputValuesReply(vSent[2]));
        }
        return lReplies;
    };
}

// One way to an exchange: returns the port the reply is for, -1 for none.
class Way {
public:
    virtual ~Way() = default;
    virtual int ask(std::uint8_t vPort) = 0;
};

class ThroughTransport : public Way {
public:
    explicit ThroughTransport(std::shared_ptr<LinkScript> vScript) {
        lCommunication.openLink(std::make_unique<OstrelTest::ScriptedLink>(std::move(vScript)));
    }
    int ask(std::uint8_t vPort) override {
        const std::uint8_t lBody[] = {kInputValues, vPort};
        std::uint8_t lReply[3] = {};
        lCommunication.sendDirectCommand(1, lBody, sizeof lBody, lReply, sizeof lReply);
        return lCommunication.lastOutcome().ok() ? lReply[2] : -1;
    }

private:
    Comm::SerialCommunication lCommunication;
};

class ThroughRelay : public Way {
public:
    explicit ThroughRelay(std::shared_ptr<LinkScript> vScript)
        : lPort(std::make_unique<OstrelTest::ScriptedLink>(std::move(vScript))) {}
    int ask(std::uint8_t vPort) override {
        const std::uint8_t lTelegram[] = {0x00, kInputValues, vPort};
        lPort.begin(lTelegram, sizeof lTelegram, lBuffer, Serve::Clock::now());
        Serve::ExchangeResult lResult;
        // The scripted link has no descriptor: the port's own thread runs the exchange and
        // wakes the loop when it ends.
        std::vector<pollfd> lReady{Serve::pollEntry(lPort.readyFd(), POLLIN)};
        while (!lPort.take(Serve::Clock::now(), lResult)) {
            Serve::waitReady(lReady, std::chrono::seconds(5));
        }
        return lResult.replyLength >= 4 ? lResult.reply[3] : -1;
    }

private:
    Serve::LinkPort lPort;
    Sim::ReceiveBuffer lBuffer;
};

enum class Driver { Transport, Relay };

class RelayedExchangeTest : public ::testing::TestWithParam<Driver> {};

TEST_P(RelayedExchangeTest, EveryCallerGetsItsOwnReply) {
    for (const Scenario& lScenario : kScenarios) {
        auto lScript = std::make_shared<LinkScript>();
        std::unique_ptr<Way> lWay;
        if (GetParam() == Driver::Transport) {
            lWay = std::make_unique<ThroughTransport>(lScript);
        } else {
            lWay = std::make_unique<ThroughRelay>(lScript);
        }
        for (std::size_t lIndex = 0; lIndex < lScenario.steps.size(); ++lIndex) {
            const Step& lStep = lScenario.steps[lIndex];
            script(*lScript, lStep);
            EXPECT_EQ(lWay->ask(lStep.port), lStep.expected)
                << lScenario.name << ", request " << lIndex + 1;
        }
        bool lProbed = false;
        for (const Bytes& lSent : lScript->sent) {
            lProbed = lProbed || lSent == kBatteryProbe;
        }
        EXPECT_EQ(lProbed, lScenario.probes) << lScenario.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, RelayedExchangeTest,
                         ::testing::Values(Driver::Transport, Driver::Relay),
                         [](const ::testing::TestParamInfo<Driver>& vInfo) {
                             return std::string(vInfo.param == Driver::Transport ? "Transport"
                                                                                 : "Relay");
                         });

} // namespace
