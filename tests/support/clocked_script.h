#pragma once

#include "scripted_link.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace OstrelTest {

/// A scripted link whose brick keeps a manual clock: each telegram sent costs `exchangeTime`
/// of it, and a poll that lets time pass moves it on at once, so that polls bounded in the
/// brick's time run to their end without sleeping.
struct ClockedScript {
    std::shared_ptr<LinkScript> script = std::make_shared<LinkScript>();
    std::shared_ptr<std::chrono::microseconds> brickTime =
        std::make_shared<std::chrono::microseconds>(0);
    std::shared_ptr<Comm::SerialCommunication> communication;

    explicit ClockedScript(std::chrono::microseconds vExchangeTime = {});
};

/// What a scripted brick answers to the I2C requests: the status of each LSWRITE in turn, the
/// status and bytes ready of each LSGETSTATUS in turn (the last entry of each repeats), and
/// one LSREAD reply payload (after the status). A status of kShortReply answers with the
/// brick's 3-byte bad-port reply (status 0xC0) instead.
struct I2cScript {
    static constexpr int kShortReply = -1;
    struct Status {
        int status;
        std::uint8_t ready;
    };
    std::deque<int> writes{0x00};
    std::deque<Status> statuses{{0x00, 1}};
    int readStatus = 0x00;
    Bytes read;
};

/// A responder playing `vScript` for LSWRITE, LSGETSTATUS and LSREAD; other requests get status
/// 0x00 and no payload.
std::function<std::vector<Bytes>(const Bytes&)> i2cBrick(I2cScript vScript);

} // namespace OstrelTest
