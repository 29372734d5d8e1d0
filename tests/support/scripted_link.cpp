/*
 * Stands in for a real link by working on a LinkScript shared with the test. Sending records the
 * telegram and queues whatever the responder returns; receiving takes from the front of that queue
 * without waiting. makeScriptedTransport gives the link to a transport and keeps the script for
 * the test, and replyWith builds a simple responder.
 */
#include "scripted_link.h"

#include <algorithm>
#include <cstring>

namespace OstrelTest {

ScriptedLink::ScriptedLink(std::shared_ptr<LinkScript> vScript) : lScript(std::move(vScript)) {}

// The script is shared and outlives the link, so a test can still read this count.
ScriptedLink::~ScriptedLink() { ++lScript->destroyed; }

Comm::IoStatus ScriptedLink::send(const std::uint8_t* vTelegram, std::size_t vLength) {
    // On a closed link the telegram is neither recorded nor answered.
    if (lScript->closed) {
        return Comm::IoStatus::Closed;
    }
    Bytes lTelegram(vTelegram, vTelegram + vLength);
    lScript->sent.push_back(lTelegram);
    if (lScript->responder) {
        // Replies go behind those already waiting, so a stale one is received first unless
        // discardPending() clears it.
        for (auto& lReply : lScript->responder(lTelegram)) {
            lScript->incoming.push_back(std::move(lReply));
        }
    }
    return Comm::IoStatus::Ok;
}

Comm::IoStatus ScriptedLink::receive(std::uint8_t* vBuffer, std::size_t vCapacity,
                                     std::size_t& vLength, std::chrono::milliseconds) {
    if (lScript->closed) {
        return Comm::IoStatus::Closed;
    }
    if (lScript->incoming.empty()) {
        return Comm::IoStatus::Timeout;
    }
    Bytes lTelegram = std::move(lScript->incoming.front());
    // Taken off the queue before the size check, so a telegram too big for the buffer is used up
    // and the next receive gets the one after it.
    lScript->incoming.pop_front();
    if (lTelegram.size() > vCapacity) {
        return Comm::IoStatus::Malformed;
    }
    std::copy(lTelegram.begin(), lTelegram.end(), vBuffer);
    vLength = lTelegram.size();
    return Comm::IoStatus::Ok;
}

void ScriptedLink::discardPending() {
    if (!lScript->incoming.empty()) {
        // Counts the calls that found something, not the telegrams: three waiting telegrams add 1.
        ++lScript->drained;
        lScript->incoming.clear();
    }
}

std::chrono::milliseconds ScriptedLink::replyTimeout() const {
    return std::chrono::milliseconds(10);
}

std::string ScriptedLink::describe() const { return "scripted link"; }

std::string ScriptedLink::errorText() const { return lScript->closed ? "closed" : "time-out"; }

ScriptedTransport makeScriptedTransport() {
    ScriptedTransport lResult;
    lResult.script = std::make_shared<LinkScript>();
    lResult.communication = std::make_shared<Comm::SerialCommunication>();
    lResult.communication->openLink(std::make_unique<ScriptedLink>(lResult.script));
    return lResult;
}

std::function<std::vector<Bytes>(const Bytes&)> replyWith(Bytes vPayload) {
    return [vPayload](const Bytes& vSent) {
        std::vector<Bytes> lReplies;
        // A type byte such as 0x80, or a telegram without an opcode, gets an empty list. With
        // payload BB 1F, the request 00 0B is answered with 02 0B 00 BB 1F.
        if (vSent.size() >= 2 && (vSent[0] == 0x00 || vSent[0] == 0x01)) {
            Bytes lReply{0x02, vSent[1], 0x00};
            lReply.insert(lReply.end(), vPayload.begin(), vPayload.end());
            lReplies.push_back(std::move(lReply));
        }
        return lReplies;
    };
}

} // namespace OstrelTest
