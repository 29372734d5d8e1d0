/*
 * Runs scripted brick conversations against a manual clock and supplies canned answers to I2C
 * requests. ClockedScript opens a link that shares its script and its clock with the test, so
 * either side can see or move the time. The function from i2cBrick takes each sent telegram and
 * turns the next scripted entry into a reply.
 */
#include "clocked_script.h"

namespace OstrelTest {
namespace {

class ClockedLink : public ScriptedLink {
public:
    ClockedLink(std::shared_ptr<LinkScript> vScript,
                std::shared_ptr<std::chrono::microseconds> vBrickTime,
                std::chrono::microseconds vExchangeTime)
        : ScriptedLink(std::move(vScript)), lBrickTime(std::move(vBrickTime)),
          lExchangeTime(vExchangeTime) {}

    // The exchange time is charged before the telegram is handed on, so it counts even if the
    // scripted send fails.
    Comm::IoStatus send(const std::uint8_t* vTelegram, std::size_t vLength) override {
        *lBrickTime += lExchangeTime;
        return ScriptedLink::send(vTelegram, vLength);
    }
    std::chrono::microseconds brickTime() const override { return *lBrickTime; }
    void letTimePass(std::chrono::microseconds vDuration) override { *lBrickTime += vDuration; }

private:
    std::shared_ptr<std::chrono::microseconds> lBrickTime;
    std::chrono::microseconds lExchangeTime;
};

// Takes the front entry but leaves the last one in place, so {0x20, 0x00} gives 0x20 once and 0x00
// from then on. The queue must not be empty.
template <typename T> T next(std::deque<T>& vQueue) {
    const T lFront = vQueue.front();
    if (vQueue.size() > 1) {
        vQueue.pop_front();
    }
    return lFront;
}

} // namespace

ClockedScript::ClockedScript(std::chrono::microseconds vExchangeTime)
    : communication(std::make_shared<Comm::SerialCommunication>()) {
    communication->openLink(std::make_unique<ClockedLink>(script, brickTime, vExchangeTime));
}

std::function<std::vector<Bytes>(const Bytes&)> i2cBrick(I2cScript vScript) {
    // Copies of a std::function would each copy a script held by value; the shared pointer makes
    // them all advance the same queues.
    auto lScript = std::make_shared<I2cScript>(std::move(vScript));
    return [lScript](const Bytes& vSent) {
        // Telegrams too short to hold an opcode, or with another type byte, get no reply at all.
        if (vSent.size() < 2 || (vSent[0] != 0x00 && vSent[0] != 0x01)) {
            return std::vector<Bytes>{};
        }
        int lStatus = 0x00;
        Bytes lPayload;
        switch (vSent[1]) {
        case 0x0F: lStatus = next(lScript->writes); break;
        case 0x0E: {
            const I2cScript::Status lNext = next(lScript->statuses);
            lStatus = lNext.status;
            lPayload = {lNext.ready};
            break;
        }
        case 0x10:
            lStatus = lScript->readStatus;
            lPayload = lScript->read;
            break;
        default: break;
        }
        if (lStatus == I2cScript::kShortReply) {
            return std::vector<Bytes>{{0x02, vSent[1], 0xC0}};
        }
        // The reply repeats the opcode after 0x02; the default LSGETSTATUS answer is 02 0E 00 01,
        // one byte ready.
        Bytes lReply{0x02, vSent[1], static_cast<std::uint8_t>(lStatus)};
        lReply.insert(lReply.end(), lPayload.begin(), lPayload.end());
        return std::vector<Bytes>{lReply};
    };
}

} // namespace OstrelTest
