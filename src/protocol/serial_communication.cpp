/*
 * Sends requests to a brick over a Link and records how each one ended. A request goes through
 * exchange(), which sends it straight away if it wants no reply; otherwise exchangeReplied()
 * carries out the steps lEngine asks for and conclude() turns the ending into an outcome and a
 * copied reply. One recursive mutex guards the link, the engine and the settings, and is held for
 * a whole exchange. Outcomes are kept per thread, so a caller reads its own with lastOutcome()
 * even while other threads use the same object.
 */
#include <ostrel/opcodes.h>
#include <ostrel/outcome.h>
#include <ostrel/serial_communication.h>

#include "protocol/deadline.h"
#include "protocol/shown_text.h"
#include "protocol/telegram_layouts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

namespace Comm {
namespace {

constexpr std::size_t kNameField = 16; // 15 characters and a NUL
constexpr std::size_t kNameBufferSize = 255;
constexpr std::uint8_t kI2cPending = Comm::BrickStatus::kPending;
// Bounds setTimeout(), so that adding the time-out to the clock stays in range.
constexpr std::chrono::milliseconds kLongestTimeout = std::chrono::hours(24);
// How long a wait goes on without asking the Cancellation.
constexpr std::chrono::milliseconds kCancelCheckPeriod{50};
// Threads whose last outcome is kept.
constexpr std::size_t kRememberedThreads = 16;

// Gives two capital hex digits with a leading zero: 10 becomes "0x0A".
std::string hexByte(std::uint8_t vByte) {
    char lText[8];
    std::snprintf(lText, sizeof lText, "0x%02X", static_cast<unsigned int>(vByte));
    return lText;
}

} // namespace

SerialCommunication::SerialCommunication() = default;

SerialCommunication::~SerialCommunication() = default;

bool SerialCommunication::openLink(std::unique_ptr<Link> vLink) {
    const std::lock_guard<std::recursive_mutex> lLock(lMutex);
    // The old link goes first, even when vLink is null. close() records a success, so the failure
    // below has to be recorded after it.
    close();
    lLink = std::move(vLink);
    if (!lLink) {
        fail(OutcomeCode::NoLink, "no link was given");
        return false;
    }
    succeed();
    return true;
}

void SerialCommunication::close() {
    const std::lock_guard<std::recursive_mutex> lLock(lMutex);
    // Gives up this object's share; a thread that got the link from currentLink() keeps it alive
    // until it is done.
    lLink.reset();
    // A new connection owes nothing.
    lEngine.reset();
    succeed();
}

bool SerialCommunication::isOpen() const {
    const std::lock_guard<std::recursive_mutex> lLock(lMutex);
    return lLink != nullptr;
}

// Returns nothing, so the caller learns of a failure through lastOutcome().
void SerialCommunication::sendDirectCommand(std::uint16_t vReply, const std::uint8_t* vBody,
                                            std::int32_t vLength, std::uint8_t* vReplyBuffer,
                                            std::int32_t vReplyLength) {
    exchange(vReply != 0 ? Ostrel::Op::kDirectWithReply : Ostrel::Op::kDirectNoReply, vBody,
             vLength, vReplyBuffer, vReplyLength);
}

bool SerialCommunication::sendSystemCommand(std::uint16_t vReply, const std::uint8_t* vBody,
                                            std::int32_t vLength, std::uint8_t* vReplyBuffer,
                                            std::int32_t vReplyLength, std::int32_t* vReceived) {
    return exchange(vReply != 0 ? Ostrel::Op::kSystemWithReply : Ostrel::Op::kSystemNoReply, vBody,
                    vLength, vReplyBuffer, vReplyLength, vReceived);
}

// vBody starts with the opcode; the type byte is put in front of it here. vReplyBuffer may be null
// when the reply's content does not matter, and a non-null vReceived means that a reply shorter
// than vReplyLength is acceptable.
bool SerialCommunication::exchange(std::uint8_t vType, const std::uint8_t* vBody,
                                   std::int32_t vLength, std::uint8_t* vReplyBuffer,
                                   std::int32_t vReplyLength, std::int32_t* vReceived) {
    const std::lock_guard<std::recursive_mutex> lLock(lMutex);
    if (!lLink) {
        fail(OutcomeCode::NoLink, "no link to a brick is open");
        return false;
    }
    // One byte of the telegram is taken by the type. As maxTelegramSize() is clamped to
    // kMaxTelegramSize, a body that passes this check fits lTelegram.
    const std::size_t lMaxBody = maxTelegramSize() - 1;
    if (vBody == nullptr || vLength < 1 || static_cast<std::size_t>(vLength) > lMaxBody) {
        fail(OutcomeCode::BadRequest, "a request of " + std::to_string(vLength) +
                                          " bytes cannot be sent over " + lLink->describe() +
                                          " (1 to " + std::to_string(lMaxBody) + " bytes)");
        return false;
    }
    std::uint8_t lTelegram[kMaxTelegramSize];
    lTelegram[0] = vType;
    std::memcpy(lTelegram + 1, vBody, static_cast<std::size_t>(vLength));
    const std::size_t lLength = static_cast<std::size_t>(vLength) + 1;
    // Only a reply can be mistaken: a command without one (a motor stop) is only sent.
    if (!ExchangeEngine::wantsReply(lTelegram, lLength)) {
        const IoStatus lStatus = lLink->send(lTelegram, lLength);
        if (lStatus != IoStatus::Ok) {
            failLink("cannot send to ", lStatus);
            return false;
        }
        trace(TraceDirection::Sent, lTelegram, lLength);
        succeed();
        return true;
    }
    return exchangeReplied(lTelegram, lLength, vReplyBuffer, vReplyLength, vReceived);
}

// Drives the exchange engine over the link, with blocking reads.
bool SerialCommunication::exchangeReplied(const std::uint8_t* vTelegram, std::size_t vLength,
                                          std::uint8_t* vReplyBuffer, std::int32_t vReplyLength,
                                          std::int32_t* vReceived) {
    // Read once, so that the engine's deadline and the time named in a failure message agree.
    const auto lWait = timeout();
    std::uint8_t lReply[kMaxTelegramSize];
    std::size_t lSize = 0;
    auto lAction = lEngine.begin(vTelegram, vLength, lWait);
    // Right after a send the whole time-out is left: the clock need not be read for it.
    bool lJustSent = false;
    // Each step's result goes back to the engine, which answers with the next step; this loop
    // decides nothing about retries or stray replies itself.
    while (lAction != ExchangeEngine::Action::Done) {
        switch (lAction) {
        case ExchangeEngine::Action::Discard:
            lLink->discardPending();
            lAction = lEngine.discarded();
            break;
        case ExchangeEngine::Action::Send: {
            // The engine's telegram is sent, not vTelegram, because the engine chooses what goes
            // out at each step.
            const IoStatus lStatus = lLink->send(lEngine.telegram(), lEngine.length());
            if (lStatus == IoStatus::Ok) {
                trace(TraceDirection::Sent, lEngine.telegram(), lEngine.length());
            }
            lAction = lEngine.sent(lStatus);
            lJustSent = true;
            break;
        }
        case ExchangeEngine::Action::Receive: {
            IoStatus lStatus = IoStatus::Ok;
            // Later receives get just what is left until the deadline, so a run of unrelated
            // telegrams cannot stretch the wait.
            const auto lLeft = lJustSent ? lWait : timeLeft(lEngine.deadline());
            lJustSent = false;
            if (!receiveSliced(lReply, lSize, lLeft, lEngine.deadline(), lStatus)) {
                lAction = lEngine.cancel();
                break;
            }
            if (lStatus == IoStatus::Ok) {
                trace(TraceDirection::Received, lReply, lSize);
            }
            lAction = lEngine.received(lStatus, lReply, lSize);
            break;
        }
        case ExchangeEngine::Action::Done: break;
        }
    }
    // After an Answered ending lReply still holds the telegram received last, which is the answer.
    return conclude(lWait, lReply, lSize, vReplyBuffer, vReplyLength, vReceived);
}

// What the exchange's ending means for the caller: its outcome, and the reply copied.
bool SerialCommunication::conclude(std::chrono::milliseconds vWait, const std::uint8_t* vReply,
                                   std::size_t vSize, std::uint8_t* vReplyBuffer,
                                   std::int32_t vReplyLength, std::int32_t* vReceived) {
    // Only failures build a message.
    const auto lWithin = [vWait] { return " within " + std::to_string(vWait.count()) + " ms"; };
    // The endings other than Answered record their failure and return here; the code below the
    // switch can rely on vReply being the answer.
    switch (lEngine.ending()) {
    case ExchangeEngine::Ending::Answered: break;
    case ExchangeEngine::Ending::Unanswered:
        // A stray telegram makes the ending a malformed reply. If telegrams came but none was
        // stray, it stays a time-out, though the message still says that replies arrived.
        fail(lEngine.sawStray() ? OutcomeCode::MalformedReply : OutcomeCode::Timeout,
             lEngine.sawStray() || lEngine.endedOnTelegram()
                 ? "the brick's replies did not answer request " + hexByte(lEngine.awaited()) +
                       lWithin()
                 : "no reply from the brick" + lWithin());
        return false;
    case ExchangeEngine::Ending::LedgerFull:
        fail(OutcomeCode::Timeout, "the brick still owes replies to " +
                                       std::to_string(lEngine.owed().count()) +
                                       " requests; none came" + lWithin());
        return false;
    case ExchangeEngine::Ending::SendFailed:
        failLink("cannot send to ", lEngine.linkStatus());
        return false;
    case ExchangeEngine::Ending::ReceiveFailed:
        failLink(lEngine.linkStatus() == IoStatus::Malformed ? "garbled reply from "
                                                             : "lost the link to ",
                 lEngine.linkStatus());
        return false;
    case ExchangeEngine::Ending::Cancelled: recordCancelled(); return false;
    }

    const std::uint8_t lOpcode = lEngine.awaited();
    const std::size_t lWanted = vReplyLength > 0 ? static_cast<std::size_t>(vReplyLength) : 0;
    // vReply holds the type, the opcode and then the status. Below three bytes there is no status
    // to read, and the next check refuses the reply whatever is put here.
    const std::uint8_t lBrickStatus = vSize >= 3 ? vReply[2] : BrickStatus::kSuccess;
    // A short reply is refused if it reports success and the caller did not ask for its length:
    // with 20 bytes wanted, a telegram of 15 brings 14 and fails. One with another status may be
    // short, so that the brick's own error is reported instead.
    if (vSize < 3 ||
        (lBrickStatus == BrickStatus::kSuccess && vSize - 1 < lWanted && vReceived == nullptr)) {
        fail(OutcomeCode::MalformedReply, "the brick's reply to request " + hexByte(lOpcode) +
                                              " has " + std::to_string(vSize - 1) + " bytes, not " +
                                              std::to_string(lWanted));
        return false;
    }
    // Copied before the status is judged, so that a caller can read the echoed opcode and status
    // of a refused request too, as the I2C poll does. The type byte is left out, and buffer bytes
    // beyond a short reply keep their old content.
    if (vReplyBuffer != nullptr && lWanted > 0) {
        std::memcpy(vReplyBuffer, vReply + 1, std::min(vSize - 1, lWanted));
    }
    if (vReceived != nullptr) {
        *vReceived = static_cast<std::int32_t>(std::min(vSize - 1, lWanted));
    }
    // A pending I2C transfer is news, not an error: the reply's data is still good.
    if (lBrickStatus != BrickStatus::kSuccess && lBrickStatus != kI2cPending) {
        fail(OutcomeCode::BrickStatus, "the brick answered " + hexByte(lBrickStatus) + ": " +
                                           describeBrickStatus(lBrickStatus));
        // Set after fail(), which resets it to 0.
        ownOutcome().brickStatus = lBrickStatus;
        return false;
    }
    succeed();
    // Tells a pending transfer from a finished one, as the code is Ok for both.
    ownOutcome().brickStatus = lBrickStatus;
    return true;
}

// Returns false just for a cancellation; a time-out or a link error returns true with vStatus set.
bool SerialCommunication::receiveSliced(std::uint8_t* vBuffer, std::size_t& vSize,
                                        std::chrono::milliseconds vLeft,
                                        SteadyClock::time_point vDeadline, IoStatus& vStatus) {
    // With nothing to poll, one blocking receive covers the whole wait.
    if (!lCancellation) {
        vStatus = lLink->receive(vBuffer, kMaxTelegramSize, vSize, vLeft);
        return true;
    }
    for (auto lLeft = vLeft;; lLeft = timeLeft(vDeadline)) {
        const auto lSlice = std::min(lLeft, kCancelCheckPeriod);
        vStatus = lLink->receive(vBuffer, kMaxTelegramSize, vSize, lSlice);
        // A slice as long as the time left was the last one, so its time-out is final: 120 ms are
        // waited as 50, 50 and about 20. Anything but a time-out ends the wait at once.
        if (vStatus != IoStatus::Timeout || lSlice == lLeft) {
            return true;
        }
        // Polled after an empty slice, so a reply that has already come wins over a cancellation.
        if (lCancellation->poll()) {
            return false;
        }
    }
}

// Needs an open link, whose description and error text go into the message. vWhat ends in a space,
// as the description follows it directly.
void SerialCommunication::failLink(const char* vWhat, IoStatus vStatus) {
    OutcomeCode lCode = OutcomeCode::LinkLost;
    if (vStatus == IoStatus::Timeout) {
        lCode = OutcomeCode::Timeout;
    } else if (vStatus == IoStatus::Malformed) {
        lCode = OutcomeCode::MalformedReply;
    }
    fail(lCode, vWhat + shownInMessage(lLink->describe()) + ": " + lLink->errorText());
}

// On failure vName is left as it was. It needs room for kNameLength characters and the NUL.
void SerialCommunication::getName(char* vName) {
    const std::uint8_t lBody[] = {Ostrel::Op::kGetDeviceInfo};
    std::uint8_t lReply[Ostrel::Op::kGetDeviceInfoReply] = {};
    if (vName == nullptr || !sendSystemCommand(1, lBody, sizeof lBody, lReply, sizeof lReply)) {
        return;
    }
    // A 15-character name has no NUL of its own.
    namespace Reply = Ostrel::Layout::GetDeviceInfo;
    const std::uint8_t* lName = lReply + Reply::kName;
    std::size_t lLength = 0;
    while (lLength < Reply::kNameLength && lName[lLength] != 0) {
        ++lLength;
    }
    static_assert(Reply::kNameLength < kNameBufferSize, "the name must fit the caller's buffer");
    std::memcpy(vName, lName, lLength);
    vName[lLength] = '\0';
}

// The opcode is followed by a 16-byte field that starts out as zeros. A name of 20 characters is
// cut to 15, which keeps the last byte as its NUL; a null vName sends an empty name.
bool SerialCommunication::setName(const char* vName) {
    std::uint8_t lBody[1 + kNameField] = {Ostrel::Op::kSetBrickName};
    if (vName != nullptr) {
        const std::size_t lLength = ::strnlen(vName, kNameField - 1);
        std::memcpy(lBody + 1, vName, lLength);
    }
    std::uint8_t lReply[Ostrel::Op::kSetBrickNameReply] = {};
    return sendSystemCommand(1, lBody, sizeof lBody, lReply, sizeof lReply);
}

// Records a BadRequest for the calling thread without sending anything.
void SerialCommunication::refuse(std::string vMessage) {
    const std::lock_guard<std::recursive_mutex> lLock(lMutex);
    fail(OutcomeCode::BadRequest, std::move(vMessage));
}

void SerialCommunication::setTimeout(std::chrono::milliseconds vTimeout) {
    // A deadline of now() plus the time-out must not overflow the clock.
    const std::lock_guard<std::recursive_mutex> lLock(lMutex);
    // Zero, which negative values become too, makes timeout() use the link's own reply time.
    lTimeout = std::clamp(vTimeout, std::chrono::milliseconds(0), kLongestTimeout);
}

std::size_t SerialCommunication::maxTelegramSize() const {
    if (!lLink) {
        return kUsbTelegramSize;
    }
    // Every link to a brick carries what USB does; telegrams are built in buffers of the
    // largest size a brick takes.
    return std::clamp(lLink->maxTelegramSize(), kUsbTelegramSize, kMaxTelegramSize);
}

std::chrono::milliseconds SerialCommunication::timeout() const {
    const std::lock_guard<std::recursive_mutex> lLock(lMutex);
    // Without a link, a time-out of zero is returned as it is.
    if (lTimeout.count() > 0 || !lLink) {
        return lTimeout;
    }
    return lLink->replyTimeout();
}

Outcome SerialCommunication::lastOutcome() const {
    const std::lock_guard<std::recursive_mutex> lLock(lMutex);
    const auto lThread = std::this_thread::get_id();
    for (const auto& lEntry : lOutcomes) {
        if (lEntry.thread == lThread) {
            return lEntry.outcome;
        }
    }
    // This thread has recorded nothing yet, or its entry has gone to another thread since.
    return Outcome{};
}

// The hook runs with the lock held, so a slow one holds up the other threads' exchanges.
void SerialCommunication::setTraceHook(TraceHook vHook) {
    const std::lock_guard<std::recursive_mutex> lLock(lMutex);
    lTraceHook = std::move(vHook);
}

void SerialCommunication::trace(TraceDirection vDirection, const std::uint8_t* vBytes,
                                std::size_t vLength) const {
    if (lTraceHook) {
        lTraceHook(vDirection, vBytes, vLength, lLink->describe());
    }
}

// The shared pointer lets brickTime() and letTimePass() use the link without the lock, even if
// another thread calls close() meanwhile.
std::shared_ptr<Link> SerialCommunication::currentLink() const {
    const std::lock_guard<std::recursive_mutex> lLock(lMutex);
    return lLink;
}

// The steady clock steps in when no link is open. Its epoch is arbitrary, so differences between
// readings count, not the values.
std::chrono::microseconds SerialCommunication::brickTime() const {
    if (const auto lOpen = currentLink()) {
        return lOpen->brickTime();
    }
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

bool SerialCommunication::letTimePass(std::chrono::microseconds vDuration) {
    // The link's clock may be a manual one, moved on only by us: the steps are counted on it.
    const auto lOpen = currentLink();
    // A duration of zero or less skips the loop and just reports whether a cancellation is due.
    for (auto lLeft = vDuration; lLeft.count() > 0;) {
        if (cancelled()) {
            return false;
        }
        // Without a Cancellation the whole wait is a single step; with one, 120 ms pass as 50, 50
        // and 20.
        const auto lStep =
            std::min<std::chrono::microseconds>(lLeft, cancellation() ? kCancelCheckPeriod : lLeft);
        if (lOpen) {
            lOpen->letTimePass(lStep);
        } else {
            std::this_thread::sleep_for(lStep);
        }
        lLeft -= lStep;
    }
    // Catches a cancellation that came during the last step.
    return !cancelled();
}

// Waits for a running exchange on another thread to end. To stop that exchange, cancel the token
// it already uses instead of setting a new one.
void SerialCommunication::setCancellation(std::shared_ptr<Cancellation> vCancellation) {
    const std::lock_guard<std::recursive_mutex> lLock(lMutex);
    lCancellation = std::move(vCancellation);
}

std::shared_ptr<Cancellation> SerialCommunication::cancellation() const {
    const std::lock_guard<std::recursive_mutex> lLock(lMutex);
    return lCancellation;
}

bool SerialCommunication::cancelled() const {
    // The copy keeps the token alive while it is polled outside the lock.
    const auto lToken = cancellation();
    return lToken && lToken->poll();
}

// letTimePass() returns false without recording why, so a caller that gives up on it calls this.
void SerialCommunication::recordCancelled() {
    const std::lock_guard<std::recursive_mutex> lLock(lMutex);
    fail(OutcomeCode::Cancelled, "cancelled while waiting for the brick");
}

// The mutex is recursive, so the holder can go on making exchanges while other threads wait. The
// lock must be released on the thread that took it.
std::unique_lock<std::recursive_mutex> SerialCommunication::lockExchanges() const {
    return std::unique_lock<std::recursive_mutex>(lMutex);
}

void SerialCommunication::recordOutcome(Outcome vOutcome) {
    const std::lock_guard<std::recursive_mutex> lLock(lMutex);
    ownOutcome() = std::move(vOutcome);
}

// Finds the calling thread's entry or makes one. Use the reference under the lock and do not keep
// it: another thread may be given the same entry later.
Outcome& SerialCommunication::ownOutcome() {
    // Called under the lock.
    const auto lThread = std::this_thread::get_id();
    ThreadOutcome* lEntry = nullptr;
    for (auto& lCandidate : lOutcomes) {
        if (lCandidate.thread == lThread) {
            lEntry = &lCandidate;
            break;
        }
    }
    if (lEntry == nullptr && lOutcomes.size() < kRememberedThreads) {
        lEntry = &lOutcomes.emplace_back();
    } else if (lEntry == nullptr) {
        // With 16 threads remembered, a 17th takes over the entry written longest ago, and that
        // entry's thread then gets an empty outcome from lastOutcome().
        lEntry = &*std::min_element(lOutcomes.begin(), lOutcomes.end(),
                                    [](const ThreadOutcome& vLeft, const ThreadOutcome& vRight) {
                                        return vLeft.written < vRight.written;
                                    });
        lEntry->outcome = Outcome{};
    }
    lEntry->thread = lThread;
    // A counter orders the writes without ties, which a clock could not promise.
    lEntry->written = ++lOutcomeWrites;
    return lEntry->outcome;
}

// Resets brickStatus as well, so that a status from an earlier exchange does not cling to a
// failure that has none.
void SerialCommunication::fail(OutcomeCode vCode, std::string vMessage) {
    Outcome& lOutcome = ownOutcome();
    lOutcome.code = vCode;
    lOutcome.brickStatus = 0;
    lOutcome.message = std::move(vMessage);
}

void SerialCommunication::succeed() {
    Outcome& lOutcome = ownOutcome();
    lOutcome.code = OutcomeCode::Ok;
    lOutcome.brickStatus = 0;
    lOutcome.message.clear();
}

} // namespace Comm
