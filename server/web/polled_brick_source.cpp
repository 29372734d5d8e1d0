/*
 * Builds the page's view of a brick by asking it over a link that is borrowed turn by turn. read()
 * does a full read when the interval has passed or no good view is kept; otherwise it takes the
 * kept view and fetches just a newer screen. Speeds are worked out from the motor counters of
 * successive full reads. Button presses and other actions take the same mutex and the same kind of
 * turn. The view and counters kept between reads are used by read() alone and updated outside that
 * mutex, so read() must not overlap itself.
 */
#include "polled_brick_source.h"

#include <ostrel/block.h>
#include <ostrel/screen.h>

namespace Web {
namespace {

// The page borrows the link for one turn only; its owner keeps it alive meanwhile.
std::shared_ptr<Comm::SerialCommunication> borrowed(Comm::SerialCommunication& vLink) {
    // Shares ownership with an empty pointer: it points at the link but owns nothing, so dropping
    // the last copy does not delete it.
    return std::shared_ptr<Comm::SerialCommunication>(std::shared_ptr<void>(), &vLink);
}

// A screenshot takes 15 exchanges over USB, 7 over Bluetooth. Four a second over USB (some
// 21 ms each) leave the clients relayed for over 90 % of the link; over Bluetooth (or a serial
// device bound to it), at some 60 ms an exchange, once a second is what the link can spare.
std::chrono::milliseconds screenIntervalFor(const std::string& vLinkName) {
    const bool lSlow = vLinkName.rfind("bt:", 0) == 0 || vLinkName.rfind("serial:", 0) == 0;
    return std::chrono::milliseconds(lSlow ? 1000 : 250);
}

} // namespace

LinkTurn ownLink(const std::shared_ptr<Comm::SerialCommunication>& vCommunication) {
    // The copy held by the lambda keeps the link alive as long as the turn exists. With a null or
    // closed link the work is not run at all.
    return [vCommunication](const std::function<void(Comm::SerialCommunication&)>& vWork) {
        if (!vCommunication || !vCommunication->isOpen()) {
            return false;
        }
        vWork(*vCommunication);
        return true;
    };
}

// The screen interval is computed from the member, as vLinkName has been moved from by then;
// lLinkName must therefore stay declared before lScreenInterval.
PolledBrickSource::PolledBrickSource(LinkTurn vTurn, std::string vLinkName,
                                     std::chrono::milliseconds vInterval)
    : lTurn(std::move(vTurn)), lLinkName(std::move(vLinkName)), lInterval(vInterval),
      lScreenInterval(screenIntervalFor(lLinkName)) {}

BrickView PolledBrickSource::read() {
    const auto lNow = std::chrono::steady_clock::now();
    // With the default 1000 ms and a screen every 250 ms, about one read in four is full. After a
    // failed read the next is full whatever the time.
    const bool lFull = !lHaveView || lNow - lFullReadAt >= lInterval;
    BrickView lFresh;
    lFresh.link = lLinkName;
    bool lRead = false;
    std::unique_lock<std::mutex> lLinkLock(lLinkMutex);
    // The work refers to locals of this call, so a turn has to finish it before returning.
    const bool lGranted = lTurn([&](Comm::SerialCommunication& vLink) {
        if (lFull) {
            lRead = readInto(vLink, lFresh);
        } else {
            // Names, counters and speeds stay as the last full read left them; readScreen then
            // replaces the screen.
            lFresh = lView;
            lRead = true;
        }
        lRead = lRead && readScreen(vLink, lFresh);
    });
    lLinkLock.unlock();
    if (!lGranted) {
        lFresh.reachable = false;
        lFresh.problem = "the link is closed";
    } else if (lRead && lFull) {
        // Only after a full read: a screen-only read carries the old counters, and comparing them
        // with themselves would show a turning motor as standing still.
        updateSpeeds(lFresh);
        lFullReadAt = lNow;
    }
    lHaveView = lRead;
    // Counters from before a break are not compared with those after it; the next full read only
    // sets a new starting point.
    if (!lFresh.reachable) {
        lHaveLast = false;
    }
    lView = lFresh;
    return lFresh;
}

bool PolledBrickSource::readScreen(Comm::SerialCommunication& vLink, BrickView& vView) {
    const auto lShot = Ostrel::Screen(borrowed(vLink)).read();
    if (!lShot) {
        // An old picture would pass for the current one, so it goes when the read fails.
        vView.screen.clear();
        vView.reachable = false;
        vView.problem = vLink.lastOutcome().message;
        return false;
    }
    vView.screen.assign(lShot->pages().begin(), lShot->pages().end());
    return true;
}

std::string PolledBrickSource::pressButton(const std::string& vButton) {
    // Checked before the link is taken, so a wrong name costs no exchange.
    const auto lButton = Ostrel::brickButtonNamed(vButton);
    if (!lButton) {
        return "unknown button '" + vButton + "' (left, right, enter or exit)";
    }
    std::string lWhy;
    std::lock_guard<std::mutex> lLinkLock(lLinkMutex);
    const bool lGranted = lTurn([&](Comm::SerialCommunication& vLink) {
        if (!Ostrel::Screen(borrowed(vLink)).press(*lButton)) {
            lWhy = vLink.lastOutcome().message;
        }
    });
    return lGranted ? lWhy : "the link is closed";
}

// The action runs with the mutex held: it must not call back into this source, which would wait
// for itself, nor keep the block, which ends with the turn.
std::string PolledBrickSource::onBrick(const std::function<std::string(Ostrel::Block&)>& vAction) {
    std::string lWhy;
    std::lock_guard<std::mutex> lLinkLock(lLinkMutex);
    const bool lGranted = lTurn([&](Comm::SerialCommunication& vLink) {
        Ostrel::Block lBlock(borrowed(vLink));
        lWhy = vAction(lBlock);
    });
    return lGranted ? lWhy : "the link is closed";
}

bool PolledBrickSource::readInto(Comm::SerialCommunication& vLink, BrickView& vView) {
    const auto lFailed = [&] {
        vView.reachable = false;
        vView.problem = vLink.lastOutcome().message;
        return false;
    };
    const auto lLink = borrowed(vLink);
    Ostrel::Block lBlock(lLink);
    // An empty name marks the name and settings as not yet read.
    if (lName.empty()) {
        std::string lBrickName;
        lBlock.getName(lBrickName);
        if (!vLink.lastOutcome().ok()) {
            return lFailed();
        }
        lName = lBrickName;
        // The settings change seldom, and never unless someone sets them: read with the name.
        // A firmware that knows no properties refuses them; that is no failure.
        lVolume = lBlock.getVolume();
        lSleepLimitMs = lBlock.getSleepTimeout();
        if (!vLink.lastOutcome().ok() &&
            vLink.lastOutcome().code != Comm::OutcomeCode::BrickStatus) {
            // Forgetting the name makes the next read fetch the settings again rather than go on
            // with half of them.
            lName.clear();
            return lFailed();
        }
    }
    vView.name = lName;
    vView.volume = lVolume;
    vView.sleepLimitMs = lSleepLimitMs;
    // One exchange more a read; a brick whose firmware keeps no tick there still shows.
    if (const auto lTick = lBlock.getTick()) {
        vView.brickMs = *lTick;
    } else if (!vLink.lastOutcome().ok() &&
               vLink.lastOutcome().code != Comm::OutcomeCode::BrickStatus) {
        return lFailed();
    }
    vView.batteryMillivolts = lBlock.getBatteryLevel();
    // The level comes back as a plain number, so a failed exchange shows only in the outcome,
    // which the snapshot's exchanges would replace.
    if (!vLink.lastOutcome().ok()) {
        return lFailed();
    }
    const auto lSnapshot = lBlock.snapshot();
    if (!lSnapshot) {
        return lFailed();
    }
    for (std::size_t lPort = 0; lPort < vView.motors.size(); ++lPort) {
        const Ostrel::OutputState& lState = lSnapshot->outputs[lPort];
        MotorView& lView = vView.motors[lPort];
        lView.power = lState.power;
        lView.runState = lState.runState;
        lView.tachoCount = lState.tachoCount;
        lView.blockTachoCount = lState.blockTachoCount;
        lView.rotationCount = lState.rotationCount;
    }
    for (std::size_t lPort = 0; lPort < vView.inputs.size(); ++lPort) {
        const Ostrel::InputValues& lValues = lSnapshot->inputs[lPort];
        InputView& lView = vView.inputs[lPort];
        lView.valid = lValues.valid;
        lView.type = lValues.type;
        lView.mode = lValues.mode;
        lView.raw = lValues.raw;
        lView.normalized = lValues.normalized;
        lView.scaled = lValues.scaled;
    }
    return true;
}

void PolledBrickSource::updateSpeeds(BrickView& vView) {
    // Measured when the read is over, so the speed rests on the time that really passed, not on
    // the planned interval: from 360 to 540 counts in 1.5 s is 120 a second.
    const auto lNow = std::chrono::steady_clock::now();
    const double lSeconds = std::chrono::duration<double>(lNow - lLastReadAt).count();
    for (std::size_t lPort = 0; lPort < vView.motors.size(); ++lPort) {
        MotorView& lMotor = vView.motors[lPort];
        if (lHaveLast && lSeconds > 0) {
            lMotor.speed = (lMotor.tachoCount - lLastTacho[lPort]) / lSeconds;
        }
        // Remembered even when no speed could be worked out, so that the next read has something
        // to compare with.
        lLastTacho[lPort] = lMotor.tachoCount;
    }
    lLastReadAt = lNow;
    lHaveLast = true;
}

} // namespace Web
