#pragma once

#include "brick_state_source.h"

#include <ostrel/serial_communication.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace Web {

/// Lends the brick's link for one piece of work and returns whether it could. Whoever owns
/// the link decides when: a relay serving clients runs the work between their exchanges, so
/// the page never cuts into one.
using LinkTurn = std::function<bool(const std::function<void(Comm::SerialCommunication&)>&)>;

/// A link that nobody else uses: every turn is granted at once.
LinkTurn ownLink(const std::shared_ptr<Comm::SerialCommunication>& vCommunication);

/// A real brick (or anything behind a link) read over its link: its clock, battery and a
/// snapshot of every output's and every input's state, 4 exchanges over Bluetooth (6 over USB)
/// every `vInterval`, plus the name once; and its screen (15
/// exchanges over USB) at the pace the link allows: 4 times a second, once over Bluetooth or
/// a serial device, where an exchange costs some 60 ms. It has no world; its buttons are
/// pressed through the user interface module.
class PolledBrickSource : public BrickStateSource {
public:
    /// `vLinkName` says where the brick is ("usb://", "bt://NXT", ...).
    PolledBrickSource(LinkTurn vTurn, std::string vLinkName,
                      std::chrono::milliseconds vInterval = std::chrono::milliseconds(1000));

    BrickView read() override;
    std::chrono::milliseconds readInterval() const override { return lScreenInterval; }
    std::string pressButton(const std::string& vButton) override;
    std::string onBrick(const std::function<std::string(Ostrel::Block&)>& vAction) override;

private:
    bool readInto(Comm::SerialCommunication& vLink, BrickView& vView);
    bool readScreen(Comm::SerialCommunication& vLink, BrickView& vView);
    void updateSpeeds(BrickView& vView);

    LinkTurn lTurn;
    // A press comes on a thread of the web server while the page's reads go on: the link
    // serves one of them at a time.
    std::mutex lLinkMutex;
    std::string lLinkName;
    std::chrono::milliseconds lInterval;
    std::chrono::milliseconds lScreenInterval;
    std::string lName;
    int lVolume = -1;
    long long lSleepLimitMs = -1;
    // The last full read, shown again between them with a newer screen.
    BrickView lView;
    std::chrono::steady_clock::time_point lFullReadAt{};
    bool lHaveView = false;
    // The counters of the last good read, for the speed, which the brick does not report.
    std::array<std::int32_t, 3> lLastTacho{};
    std::chrono::steady_clock::time_point lLastReadAt{};
    bool lHaveLast = false;
};

} // namespace Web
