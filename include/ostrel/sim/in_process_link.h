#pragma once

#include <ostrel/export.h>
#include <ostrel/link.h>
#include <ostrel/sim/virtual_brick.h>

#include <chrono>
#include <memory>

namespace Sim {

/// Brick time one telegram costs on the in-process link: the brick's 1 ms cycle, what a USB
/// exchange takes, so that code sized for USB (such as the ultrasonic poll's bound) sees the
/// I2C bus finish in the same number of rounds.
constexpr std::chrono::microseconds kUsbExchangeTime{1000};

/// A link onto a virtual brick in the same process, for
/// Comm::SerialCommunication::openLink(). Each telegram is answered at once by the brick, then
/// lets `vExchangeTime` of brick time pass, answered or not, since the brick takes one
/// telegram per cycle (the link waits that long on a real-time clock and moves a manual clock
/// forward instead). receive() never waits: no reply queued means the brick gave
/// none, reported as a time-out at once. Each link has a receive buffer of its own. Its
/// brickTime() is the brick's clock, and letTimePass() moves that clock (a manual one at once),
/// so that a poll bounded in time never makes a test on a manual clock sleep.
///
/// `vChannel` is the kind of link the brick sees the telegrams come over: over Bluetooth it
/// takes and gives telegrams up to 128 bytes (maxTelegramSize() says so), over USB 64.
///
/// Several links may share one brick; each link is used from one thread at a time.
OSTREL_API std::unique_ptr<Comm::Link>
makeLink(std::shared_ptr<VirtualBrick> vBrick,
         std::chrono::microseconds vExchangeTime = kUsbExchangeTime,
         Channel vChannel = Channel::Usb);

} // namespace Sim
