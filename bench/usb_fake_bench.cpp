// The USB link's own cost per request, on a bus whose brick answers inside the request's
// transfer: no time goes to waiting, so the wall time shows any wait the link adds (a drain
// read before each request once cost 1 ms). "transfers" counts bulk transfers per request: 2
// for a request with a reply, 1 without.
#include "links/usb/usb_link.h"

#include <ostrel/block.h>
#include <ostrel/motor.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

// One NXT on the bus; a GETBATTERYLEVEL or GETOUTPUTSTATE with reply is answered at once with
// the firmware's reply length, everything else is taken without an answer.
class AnsweringBus : public Comm::UsbApi {
public:
    explicit AnsweringBus(std::uint64_t& vTransfers) : lTransfers(vTransfers) {}

    Comm::UsbResult listDevices(std::vector<Comm::UsbDeviceEntry>& vDevices) override {
        vDevices = {{1, 4, 0x0694, 0x0002}};
        return Comm::UsbResult::Ok;
    }
    Comm::UsbResult openDevice(std::size_t) override { return Comm::UsbResult::Ok; }
    Comm::UsbResult readSerialNumber(std::string& vSerial) override {
        vSerial = "001653000001";
        return Comm::UsbResult::Ok;
    }
    Comm::UsbResult kernelDriverActive(int, bool& vActive) override {
        vActive = false;
        return Comm::UsbResult::Ok;
    }
    Comm::UsbResult detachKernelDriver(int) override { return Comm::UsbResult::Ok; }
    Comm::UsbResult claimInterface(int) override { return Comm::UsbResult::Ok; }
    Comm::UsbResult releaseInterface(int) override { return Comm::UsbResult::Ok; }
    Comm::UsbResult bulkTransfer(std::uint8_t vEndpoint, std::uint8_t* vData, int vLength,
                                 int& vTransferred, unsigned int) override {
        ++lTransfers;
        if (vEndpoint == 0x01) {
            lReplyLength = 0;
            if (vLength >= 2 && vData[0] == 0x00) {
                lReplyLength = vData[1] == 0x06 ? 25 : 5;
                std::fill(lReply, lReply + lReplyLength, 0);
                lReply[0] = 0x02;
                lReply[1] = vData[1];
            }
            vTransferred = vLength;
            return Comm::UsbResult::Ok;
        }
        if (lReplyLength == 0) {
            vTransferred = 0;
            return Comm::UsbResult::Timeout;
        }
        std::copy(lReply, lReply + lReplyLength, vData);
        vTransferred = lReplyLength;
        lReplyLength = 0;
        return Comm::UsbResult::Ok;
    }
    Comm::UsbResult clearHalt(std::uint8_t) override { return Comm::UsbResult::Ok; }
    void closeDevice() override {}
    std::string errorText() const override { return "no reply"; }

private:
    std::uint64_t& lTransfers;
    std::uint8_t lReply[64] = {};
    int lReplyLength = 0;
};

template <typename Call> void overUsb(benchmark::State& vState, Call vCall) {
    std::uint64_t lTransfers = 0;
    auto lOpening =
        Comm::openUsbLink(Comm::UsbTarget{}, std::make_unique<AnsweringBus>(lTransfers));
    auto lCommunication = std::make_shared<Comm::SerialCommunication>();
    lCommunication->openLink(std::move(lOpening.link));
    Ostrel::Block lBlock(lCommunication);
    auto lMotor = std::make_shared<Ostrel::Motor>();
    lBlock.setMotor(lMotor, 0);
    lTransfers = 0;
    for (auto _ : vState) {
        benchmark::DoNotOptimize(vCall(lBlock, *lMotor));
    }
    if (!lCommunication->lastOutcome().ok()) {
        vState.SkipWithError(lCommunication->lastOutcome().message.c_str());
    }
    vState.counters["transfers"] =
        benchmark::Counter(static_cast<double>(lTransfers), benchmark::Counter::kAvgIterations);
}

BENCHMARK_CAPTURE(overUsb, getBatteryLevel, [](Ostrel::Block& vBlock, Ostrel::Motor&) {
    return vBlock.getBatteryLevel();
})->UseRealTime();
BENCHMARK_CAPTURE(overUsb, getRotationCount, [](Ostrel::Block&, Ostrel::Motor& vMotor) {
    return vMotor.getRotationCount();
})->UseRealTime();
BENCHMARK_CAPTURE(overUsb, moveForward, [](Ostrel::Block&, Ostrel::Motor& vMotor) {
    return vMotor.moveForward(50);
})->UseRealTime();

} // namespace

BENCHMARK_MAIN();
