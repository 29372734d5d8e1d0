// The link contract: one table of peer faults, run through the transport against every link the
// library has a byte stream for (TCP, a serial pseudo-terminal), against the USB link over a
// scripted bus and through a server relaying to a brick. Each link must turn each fault into the
// same outcome, write nothing into the caller's buffer on failure, and stay usable (or fail fast,
// once lost) afterwards; and however late a reply comes, no call may return another's.
#include "links/link_opening.h"
#include "loopback_peer.h"
#include "pty_peer.h"
#include "raw_stream.h"
#if OSTREL_TEST_USB
#include "fake_usb.h"
#include "links/usb/usb_link.h"
#endif

#include "server.h"

#include <ostrel/serial_communication.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using Comm::OutcomeCode;
using std::chrono::milliseconds;

constexpr milliseconds kReplyTimeout{60};
// For an exchange that must succeed: a loaded machine may keep a prompt peer from answering
// within kReplyTimeout.
constexpr milliseconds kPatientTimeout{2000};
// Room for a loaded machine; a wait that ignores its deadline overshoots it by far more.
constexpr milliseconds kMargin{250};
constexpr std::uint8_t kBattery = 0x0B;
constexpr std::uint8_t kInputValues = 0x07;
const Bytes kUntouched{1, 1, 1, 1};

Bytes batteryReply(unsigned int vMillivolts) {
    return {0x02, kBattery, 0x00, static_cast<std::uint8_t>(vMillivolts & 0xFF),
            static_cast<std::uint8_t>(vMillivolts >> 8)};
}
const Bytes kLateInputValues{0x02, kInputValues, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
                             0x00, 0x00,         0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

Bytes joined(const Bytes& vFirst, const Bytes& vSecond) {
    Bytes lBoth = vFirst;
    lBoth.insert(lBoth.end(), vSecond.begin(), vSecond.end());
    return lBoth;
}

// Input values for the "port" the request names, with 1000 plus that number as the scaled value,
// so that a reply shows which request it answers (the peer takes any port number).
Bytes inputValuesReply(std::uint8_t vPort) {
    return {0x02,
            kInputValues,
            0x00,
            vPort,
            0x01,
            0x00,
            0x00,
            0x00,
            0x00,
            0x00,
            0x00,
            0x00,
            static_cast<std::uint8_t>((1000 + vPort) & 0xFF),
            static_cast<std::uint8_t>((1000 + vPort) >> 8),
            0x00,
            0x00};
}

// What a brick answers to the requests the contract sends: the battery level (this many mV),
// input values, and the firmware versions the transport may ask for in between.
Bytes answerTo(const Bytes& vRequest, unsigned int vMillivolts) {
    if (vRequest.size() >= 3 && vRequest[1] == kInputValues) {
        return inputValuesReply(vRequest[2]);
    }
    if (vRequest.size() >= 2 && vRequest[1] == 0x88) {
        return {0x02, 0x88, 0x00, 0x7C, 0x01, 0x1D, 0x01};
    }
    if (vRequest.size() >= 2 && vRequest[1] == 0x9B) {
        Bytes lInfo(33, 0x00);
        lInfo[0] = 0x02;
        lInfo[1] = 0x9B;
        return lInfo;
    }
    return batteryReply(vMillivolts);
}

// The far end of a link, as a contract case drives it. Stream peers answer on their own thread;
// the USB bus answers inside the request's transfer.
class Peer {
public:
    // What the peer does with the request numbered vIndex (from 0).
    using Handler = std::function<void(Peer&, int vIndex, const Bytes& vRequest)>;

    virtual ~Peer() = default;
    /// True for links that frame telegrams with a length (not USB).
    virtual bool stream() const = 0;
    virtual std::unique_ptr<Comm::SerialCommunication> connect() = 0;
    /// One telegram, framed as the link frames it.
    virtual void reply(const Bytes& vTelegram) = 0;
    /// Bytes as they are: on a stream any framing or none, on USB one transfer.
    virtual void raw(const Bytes& vBytes) = 0;
    /// The line drops or the device is unplugged.
    virtual void hangUp() = 0;
    /// The peer stops taking what the library sends.
    virtual void stopReading() = 0;
    /// One telegram, `vDelay` after the previous reply or now, whichever is later (a brick
    /// answers in order). Called from the handler.
    virtual void replyAfter(milliseconds vDelay, const Bytes& vTelegram) = 0;
    /// One telegram a byte at a time, `vGap` between bytes; streams only.
    virtual void dribble(const Bytes& vTelegram, milliseconds vGap) {
        for (const std::uint8_t lByte : OstrelTest::framed(vTelegram)) {
            if (stopping()) {
                return;
            }
            raw({lByte});
            std::this_thread::sleep_for(vGap);
        }
    }
    // The peer's thread may already be reading (a pseudo-terminal's side is open from the
    // start), so the handler is handed over under a lock.
    void setHandler(Handler vHandler) {
        std::lock_guard<std::mutex> lLock(lHandlerMutex);
        lHandler = std::move(vHandler);
    }
    /// Ends anything a handler is still doing (a flood, a stall).
    void stop() { lStopping = true; }
    bool stopping() const { return lStopping; }
    /// Stops, then waits until no handler runs: a peer whose parts are destroyed while its
    /// thread is still inside a handler would be used half-destroyed.
    void stopAndWait() {
        stop();
        while (lHandling.load() > 0) {
            std::this_thread::sleep_for(milliseconds(1));
        }
    }

protected:
    void handle(const Bytes& vRequest) {
        ++lHandling;
        Handler lCurrent;
        {
            std::lock_guard<std::mutex> lLock(lHandlerMutex);
            lCurrent = lHandler;
        }
        if (lCurrent && !stopping()) {
            lCurrent(*this, lIndex++, vRequest);
        }
        --lHandling;
    }

private:
    std::mutex lHandlerMutex;
    Handler lHandler;
    std::atomic<bool> lStopping{false};
    std::atomic<int> lHandling{0};
    int lIndex = 0;
};

template <typename Impostor> class StreamPeer : public Peer {
public:
    StreamPeer()
        : lImpostor([this](Impostor&, const Bytes& vRequest) {
              while (lStalled && !stopping()) {
                  std::this_thread::sleep_for(milliseconds(1));
              }
              handle(vRequest);
          }) {}
    ~StreamPeer() override { stop(); }

    bool stream() const override { return true; }
    std::unique_ptr<Comm::SerialCommunication> connect() override {
        auto lCommunication = std::make_unique<Comm::SerialCommunication>();
        EXPECT_TRUE(lCommunication->openUri(lImpostor.uri()))
            << lCommunication->lastOutcome().message;
        return lCommunication;
    }
    void reply(const Bytes& vTelegram) override { lImpostor.sendFrame(vTelegram); }
    void raw(const Bytes& vBytes) override { lImpostor.sendRaw(vBytes); }
    void hangUp() override { hangUp(lImpostor); }
    void stopReading() override { lStalled = true; }
    // The handler runs on the peer's one thread, so sleeping there delays the later replies too.
    void replyAfter(milliseconds vDelay, const Bytes& vTelegram) override {
        const auto lEnd = Clock::now() + vDelay;
        while (Clock::now() < lEnd && !stopping()) {
            std::this_thread::sleep_for(milliseconds(1));
        }
        reply(vTelegram);
    }

protected:
    Impostor& impostor() { return lImpostor; }

private:
    static void hangUp(OstrelTest::LoopbackPeer& vPeer) { vPeer.dropClient(); }
    static void hangUp(OstrelTest::PtyPeer& vPeer) { vPeer.hangUp(); }

    std::atomic<bool> lStalled{false};
    Impostor lImpostor;
};

#if OSTREL_TEST_USB
class UsbPeer : public Peer {
public:
    UsbPeer() : lScript(std::make_shared<OstrelTest::UsbScript>()) {
        lScript->devices = {OstrelTest::fakeNxt(4, "")};
        lScript->responder = [this](const Bytes& vRequest) {
            handle(vRequest);
            return std::vector<Bytes>{};
        };
    }

    bool stream() const override { return false; }
    std::unique_ptr<Comm::SerialCommunication> connect() override {
        auto lOpening = Comm::openUsbLink(Comm::UsbTarget{}, OstrelTest::makeFakeUsbApi(lScript));
        EXPECT_TRUE(lOpening.link) << lOpening.message;
        auto lCommunication = std::make_unique<Comm::SerialCommunication>();
        lCommunication->openLink(std::move(lOpening.link));
        return lCommunication;
    }
    void reply(const Bytes& vTelegram) override { lScript->incoming.push_back(vTelegram); }
    void raw(const Bytes& vBytes) override { lScript->incoming.push_back(vBytes); }
    void hangUp() override { lScript->unplugged = true; }
    void stopReading() override { lScript->deaf = true; }
    void replyAfter(milliseconds vDelay, const Bytes& vTelegram) override {
        const auto lAfter = lScript->scheduled.empty()
                                ? Clock::now()
                                : std::max(Clock::now(), lScript->scheduled.back().first);
        lScript->scheduled.emplace_back(lAfter + vDelay, vTelegram);
    }
    /// An IN transfer that always has this telegram: a device that never stops talking.
    void flood(const Bytes& vTelegram) { lScript->endless = vTelegram; }

private:
    std::shared_ptr<OstrelTest::UsbScript> lScript;
};
#endif

// How the relay runs its exchanges with the brick: on its loop, waiting on the link's
// descriptor (TCP, Bluetooth, serial devices), or on a thread of its own (USB).
enum class RelayWay { Loop, Thread };

// A link whose replies are awaited this long: the relay takes its time-out from its link.
// Without a descriptor it is relayed the way a USB link is.
class QuickLink : public Comm::Link {
public:
    QuickLink(std::unique_ptr<Comm::Link> vLink, milliseconds vTimeout, RelayWay vWay)
        : lLink(std::move(vLink)), lTimeout(vTimeout), lWay(vWay) {}
    Comm::IoStatus send(const std::uint8_t* vTelegram, std::size_t vLength) override {
        return lLink->send(vTelegram, vLength);
    }
    Comm::IoStatus receive(std::uint8_t* vBuffer, std::size_t vCapacity, std::size_t& vLength,
                           milliseconds vTimeout) override {
        return lLink->receive(vBuffer, vCapacity, vLength, vTimeout);
    }
    void discardPending() override { lLink->discardPending(); }
    milliseconds replyTimeout() const override { return lTimeout; }
    int readyDescriptor() const override {
        return lWay == RelayWay::Loop ? lLink->readyDescriptor() : -1;
    }
    std::string describe() const override { return lLink->describe(); }
    std::string errorText() const override { return lLink->errorText(); }

private:
    std::unique_ptr<Comm::Link> lLink;
    milliseconds lTimeout;
    RelayWay lWay;
};

// A brick impostor reached through a server that relays to it over TCP: the link under test is
// the client's TCP connection to the server, and the server's account of owed replies is tested
// with the client's.
class RelayPeer : public StreamPeer<OstrelTest::LoopbackPeer> {
public:
    RelayPeer(milliseconds vRelayTimeout, RelayWay vWay) {
        auto lOpening = Comm::openLinkUri(impostor().uri());
        EXPECT_TRUE(lOpening.link) << lOpening.message;
        Serve::ServerOptions lOptions;
        lOptions.port = 0;
        lServer = std::make_unique<Serve::Server>(
            std::make_unique<QuickLink>(std::move(lOpening.link), vRelayTimeout, vWay), lOptions);
        EXPECT_EQ(lServer->open(), "");
        lThread = std::thread([this] { lServer->run(); });
    }
    ~RelayPeer() override {
        stopAndWait();
        lServer->stop();
        lThread.join();
    }
    std::unique_ptr<Comm::SerialCommunication> connect() override {
        auto lCommunication = std::make_unique<Comm::SerialCommunication>();
        EXPECT_TRUE(lCommunication->openUri("tcp://127.0.0.1:" + std::to_string(lServer->port())))
            << lCommunication->lastOutcome().message;
        return lCommunication;
    }

private:
    std::unique_ptr<Serve::Server> lServer;
    std::thread lThread;
};

enum class LinkKind { Tcp, Pty, Usb, Relay, RelayThread };

bool relayed(LinkKind vKind) { return vKind == LinkKind::Relay || vKind == LinkKind::RelayThread; }

std::string kindName(const ::testing::TestParamInfo<LinkKind>& vInfo) {
    switch (vInfo.param) {
    case LinkKind::Tcp: return "Tcp";
    case LinkKind::Pty: return "Pty";
    case LinkKind::Usb: return "UsbFake";
    case LinkKind::Relay: return "Relay";
    case LinkKind::RelayThread: return "RelayThread";
    }
    return "";
}

class LinkContractTest : public ::testing::TestWithParam<LinkKind> {
protected:
    std::unique_ptr<Peer> makePeer(Peer::Handler vHandler,
                                   milliseconds vRelayTimeout = kReplyTimeout) {
        std::unique_ptr<Peer> lPeer;
        switch (GetParam()) {
        case LinkKind::Relay:
            lPeer = std::make_unique<RelayPeer>(vRelayTimeout, RelayWay::Loop);
            break;
        case LinkKind::RelayThread:
            lPeer = std::make_unique<RelayPeer>(vRelayTimeout, RelayWay::Thread);
            break;
        case LinkKind::Tcp: lPeer = std::make_unique<StreamPeer<OstrelTest::LoopbackPeer>>(); break;
        case LinkKind::Pty: lPeer = std::make_unique<StreamPeer<OstrelTest::PtyPeer>>(); break;
        case LinkKind::Usb:
#if OSTREL_TEST_USB
            lPeer = std::make_unique<UsbPeer>();
#endif
            break;
        }
        lPeer->setHandler(std::move(vHandler));
        return lPeer;
    }

    // Sends a request with reply (GETBATTERYLEVEL or GETINPUTVALUES on port 0); the first four
    // bytes of the reply buffer as the transport left them.
    static Bytes ask(Comm::SerialCommunication& vCommunication, std::uint8_t vOpcode = kBattery) {
        const std::uint8_t lBody[] = {vOpcode, 0x00};
        Bytes lReply(vOpcode == kBattery ? 4 : 15, 0x01);
        vCommunication.sendDirectCommand(1, lBody, vOpcode == kBattery ? 1 : 2, lReply.data(),
                                         static_cast<std::int32_t>(lReply.size()));
        lReply.resize(4);
        return lReply;
    }
};

// A peer fault and what every link must make of it: the first request's outcome and buffer,
// then whether a second request is answered right (the link stayed in step) or fails at once
// (the link is lost).
struct Fault {
    const char* name;
    bool streamOnly;
    std::uint8_t firstOpcode;
    Peer::Handler handler;
    // Run by the test between the two requests.
    std::function<void(Peer&)> between;
    OutcomeCode firstCode;
    Bytes firstBuffer;
    bool lost;
    // A frame left unfinished is finished by the next reply's bytes (a slow peer's rest would
    // be): the request after it fails too, and the link is in step for the one after that.
    bool outOfStepOnce;
};

// Answers every request after the first as a brick would, the battery with 2222 mV.
Peer::Handler answerFromSecond(std::function<void(Peer&, const Bytes&)> vFirst) {
    return [vFirst](Peer& vPeer, int vIndex, const Bytes& vRequest) {
        if (vIndex == 0) {
            vFirst(vPeer, vRequest);
        } else {
            vPeer.reply(answerTo(vRequest, 2222));
        }
    };
}

// Leaves the first request unanswered and sends its reply just before the answer to the second,
// in one write on a stream (as a brick that answers both at once would).
Peer::Handler lateBeforeSecondAnswer(Bytes vLate) {
    return [vLate](Peer& vPeer, int vIndex, const Bytes& vRequest) {
        if (vIndex == 0) {
            return;
        }
        const Bytes lAnswer = answerTo(vRequest, 2222);
        if (vIndex == 1 && vPeer.stream()) {
            vPeer.raw(joined(OstrelTest::framed(vLate), OstrelTest::framed(lAnswer)));
            return;
        }
        if (vIndex == 1) {
            vPeer.reply(vLate);
        }
        vPeer.reply(lAnswer);
    };
}

void silent(Peer&, const Bytes&) {}

const Fault kFaults[] = {
    {"no answer", false, kBattery, answerFromSecond(silent), nullptr, OutcomeCode::Timeout,
     kUntouched, false, false},
    {"late reply before the next request, same opcode", false, kBattery, answerFromSecond(silent),
     [](Peer& vPeer) { vPeer.reply(batteryReply(1111)); }, OutcomeCode::Timeout, kUntouched, false,
     false},
    {"late reply before the next request, other opcode", false, kInputValues,
     answerFromSecond(silent), [](Peer& vPeer) { vPeer.reply(kLateInputValues); },
     OutcomeCode::Timeout, kUntouched, false, false},
    {"late reply after the next request, same opcode", false, kBattery,
     lateBeforeSecondAnswer(batteryReply(1111)), nullptr, OutcomeCode::Timeout, kUntouched, false,
     false},
    {"late reply after the next request, other opcode", false, kInputValues,
     lateBeforeSecondAnswer(kLateInputValues), nullptr, OutcomeCode::Timeout, kUntouched, false,
     false},
    {"wrong opcode", false, kBattery, answerFromSecond([](Peer& vPeer, const Bytes&) {
         vPeer.reply({0x02, 0x0C, 0x00, 0x55, 0x55});
     }),
     nullptr, OutcomeCode::MalformedReply, kUntouched, false, false},
    {"not a reply", false, kBattery, answerFromSecond([](Peer& vPeer, const Bytes&) {
         vPeer.reply({0x00, 0x0B, 0x00, 0x55, 0x55});
     }),
     nullptr, OutcomeCode::MalformedReply, kUntouched, false, false},
    {"short reply", false, kBattery, answerFromSecond([](Peer& vPeer, const Bytes&) {
         vPeer.reply({0x02, 0x0B, 0x00});
     }),
     nullptr, OutcomeCode::MalformedReply, kUntouched, false, false},
    {"reply without a status", false, kBattery, answerFromSecond([](Peer& vPeer, const Bytes&) {
         vPeer.reply({0x02, 0x0B});
     }),
     nullptr, OutcomeCode::MalformedReply, kUntouched, false, false},
    {"oversize", false, kBattery, answerFromSecond([](Peer& vPeer, const Bytes&) {
         vPeer.raw(vPeer.stream() ? Bytes{0xFF, 0x7F, 0x02, 0x0B, 0x00} : Bytes(65, 0x02));
     }),
     nullptr, OutcomeCode::MalformedReply, kUntouched, false, false},
    {"zero length", true, kBattery, answerFromSecond([](Peer& vPeer, const Bytes&) {
         vPeer.raw({0x00, 0x00});
     }),
     nullptr, OutcomeCode::MalformedReply, kUntouched, false, false},
    {"length then silence", true, kBattery, answerFromSecond([](Peer& vPeer, const Bytes&) {
         vPeer.raw({0x05, 0x00});
     }),
     nullptr, OutcomeCode::Timeout, kUntouched, false, true},
    {"one byte at a time",
     true,
     kBattery,
     answerFromSecond([](Peer& vPeer, const Bytes&) {
         for (const std::uint8_t lByte : OstrelTest::framed(batteryReply(7800))) {
             vPeer.raw({lByte});
             std::this_thread::sleep_for(milliseconds(1));
         }
     }),
     nullptr,
     OutcomeCode::Ok,
     {0x0B, 0x00, 0x78, 0x1E},
     false,
     false},
    {"close mid-frame", false, kBattery,
     [](Peer& vPeer, int, const Bytes&) {
         if (vPeer.stream()) {
             vPeer.raw({0x05, 0x00, 0x02, 0x0B});
         }
         vPeer.hangUp();
     },
     nullptr, OutcomeCode::LinkLost, kUntouched, true, false},
    {"refused port",
     false,
     kBattery,
     answerFromSecond([](Peer& vPeer, const Bytes&) {
         vPeer.reply({0x02, 0x0B, 0xC0});
     }),
     nullptr,
     OutcomeCode::BrickStatus,
     {0x0B, 0xC0, 1, 1},
     false,
     false},
    {"status with its payload",
     false,
     kBattery,
     answerFromSecond([](Peer& vPeer, const Bytes&) {
         vPeer.reply({0x02, 0x0B, 0xBD, 0x10, 0x20});
     }),
     nullptr,
     OutcomeCode::BrickStatus,
     {0x0B, 0xBD, 0x10, 0x20},
     false,
     false},
    {"I2C transfer pending",
     false,
     kBattery,
     answerFromSecond([](Peer& vPeer, const Bytes&) {
         vPeer.reply({0x02, 0x0B, 0x20, 0x10, 0x20});
     }),
     nullptr,
     OutcomeCode::Ok,
     {0x0B, 0x20, 0x10, 0x20},
     false,
     false},
};

TEST_P(LinkContractTest, EveryFaultBecomesItsOutcomeAndTheLinkStaysInStep) {
    if (relayed(GetParam())) {
        GTEST_SKIP() << "the relay passes well-formed replies only; the server's tests cover it";
    }
    for (const Fault& lFault : kFaults) {
        SCOPED_TRACE(lFault.name);
        auto lPeer = makePeer(lFault.handler);
        if (lFault.streamOnly && !lPeer->stream()) {
            continue;
        }
        auto lCommunication = lPeer->connect();
        lCommunication->setTimeout(kReplyTimeout);
        EXPECT_EQ(ask(*lCommunication, lFault.firstOpcode),
                  lFault.firstOpcode == kBattery ? lFault.firstBuffer : kUntouched);
        const Comm::Outcome lFirst = lCommunication->lastOutcome();
        EXPECT_EQ(lFirst.code, lFault.firstCode) << lFirst.message;
        EXPECT_EQ(lFirst.message.empty(), lFirst.ok());
        if (lFault.between) {
            lFault.between(*lPeer);
        }
        if (lFault.outOfStepOnce) {
            EXPECT_EQ(ask(*lCommunication), kUntouched);
            EXPECT_FALSE(lCommunication->lastOutcome().ok());
        }
        lCommunication->setTimeout(kPatientTimeout);
        const auto lStart = Clock::now();
        const Bytes lSecond = ask(*lCommunication);
        if (lFault.lost) {
            EXPECT_EQ(lSecond, kUntouched);
            EXPECT_EQ(lCommunication->lastOutcome().code, OutcomeCode::LinkLost);
            EXPECT_LT(Clock::now() - lStart, kMargin) << "a lost link fails at once";
        } else {
            EXPECT_EQ(lSecond, (Bytes{0x0B, 0x00, 0xAE, 0x08}))
                << lCommunication->lastOutcome().message;
        }
        lPeer->stop();
    }
}

TEST_P(LinkContractTest, AnEndlessFloodOfStrayTelegramsEndsAtTheDeadline) {
    const Bytes lStray{0x02, 0x0C, 0x00};
    auto lPeer = makePeer([&lStray](Peer& vPeer, int, const Bytes&) {
        if (vPeer.stream()) {
            while (!vPeer.stopping()) {
                vPeer.reply(lStray);
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        }
    });
#if OSTREL_TEST_USB
    if (auto* lUsb = dynamic_cast<UsbPeer*>(lPeer.get())) {
        lUsb->flood(lStray);
    }
#endif
    auto lCommunication = lPeer->connect();
    lCommunication->setTimeout(kReplyTimeout);
    for (int lRequest = 0; lRequest < 2; ++lRequest) {
        const auto lStart = Clock::now();
        EXPECT_EQ(ask(*lCommunication), kUntouched);
        // A busy machine may leave the flood no turn before the deadline: then it is a time-out.
        const OutcomeCode lCode = lCommunication->lastOutcome().code;
        EXPECT_TRUE(lCode == OutcomeCode::MalformedReply || lCode == OutcomeCode::Timeout)
            << lCommunication->lastOutcome().message;
        // The second request first waits out the late reply of the first, one time-out more.
        EXPECT_LT(Clock::now() - lStart, (lRequest + 1) * kReplyTimeout + kMargin);
    }
    lPeer->stop();
}

// How the reply to the first request comes `vLate` after it, and the replies after it come.
struct LateShape {
    const char* name;
    bool streamOnly;
    std::function<void(Peer&, int vIndex, const Bytes& vRequest, milliseconds vLate)> answer;
};

constexpr milliseconds kLateTimeout{60};

Bytes longer(Bytes vReply) {
    vReply.insert(vReply.end(), 6, 0xAA);
    return vReply;
}

const LateShape kLateShapes[] = {
    {"a stall, then every reply in order", false,
     [](Peer& vPeer, int vIndex, const Bytes& vRequest, milliseconds vLate) {
         vPeer.replyAfter(vIndex == 0 ? vLate : milliseconds(0), answerTo(vRequest, 2222));
     }},
    {"the late reply and the next one apart", false,
     [](Peer& vPeer, int vIndex, const Bytes& vRequest, milliseconds vLate) {
         const milliseconds lApart = vIndex == 1 ? kLateTimeout / 2 : milliseconds(0);
         vPeer.replyAfter(vIndex == 0 ? vLate : lApart, answerTo(vRequest, 2222));
     }},
    {"replies longer than asked", false,
     [](Peer& vPeer, int vIndex, const Bytes& vRequest, milliseconds vLate) {
         vPeer.replyAfter(vIndex == 0 ? vLate : milliseconds(0), longer(answerTo(vRequest, 2222)));
     }},
    {"a dribble slower than the deadline", true,
     [](Peer& vPeer, int vIndex, const Bytes& vRequest, milliseconds vLate) {
         const Bytes lReply = answerTo(vRequest, 2222);
         if (vIndex == 0) {
             vPeer.dribble(lReply, vLate / static_cast<int>(lReply.size() + 2));
         } else {
             vPeer.reply(lReply);
         }
     }},
};

// Asks for input values with "port" vPort; true when the reply is the one for that port. A
// failed call must leave the buffer alone; a call that succeeds with another request's reply is
// the fault this contract exists for.
bool askOwnPort(Comm::SerialCommunication& vCommunication, std::uint8_t vPort) {
    const std::uint8_t lBody[] = {kInputValues, vPort};
    Bytes lReply(15, 0x01);
    vCommunication.sendDirectCommand(1, lBody, sizeof lBody, lReply.data(),
                                     static_cast<std::int32_t>(lReply.size()));
    if (!vCommunication.lastOutcome().ok()) {
        EXPECT_EQ(lReply, Bytes(15, 0x01)) << vCommunication.lastOutcome().message;
        return false;
    }
    const Bytes lRight = inputValuesReply(vPort);
    EXPECT_EQ(lReply, Bytes(lRight.begin() + 1, lRight.end()))
        << "request " << int(vPort) << " got the reply to request " << int(lReply[2]);
    return lReply == Bytes(lRight.begin() + 1, lRight.end());
}

// Once the late replies have come the link answers again: three of a dozen requests at most are
// answered. (A loaded machine may still let a relay's short time-out pass now and then.)
void expectAnsweredAgain(Comm::SerialCommunication& vCommunication, std::uint8_t vPort) {
    vCommunication.setTimeout(milliseconds(500));
    int lAnswered = 0;
    for (int lTry = 0; lTry < 12 && lAnswered < 3; ++lTry) {
        lAnswered += askOwnPort(vCommunication, vPort) ? 1 : 0;
    }
    EXPECT_EQ(lAnswered, 3) << vCommunication.lastOutcome().message;
}

// Asks request after request for `vFor`, while the late reply may still come, then three more
// with time to spare, which must be answered: the debt is cleared once the replies have come.
void askThroughLateness(Peer& vPeer, milliseconds vTimeout, milliseconds vFor) {
    auto lCommunication = vPeer.connect();
    lCommunication->setTimeout(vTimeout);
    std::uint8_t lPort = 0;
    const auto lEnd = Clock::now() + vFor;
    while (Clock::now() < lEnd) {
        askOwnPort(*lCommunication, lPort++);
    }
    expectAnsweredAgain(*lCommunication, lPort);
}

// Every lateness and shape at once, each against its own peer, so that the matrix takes about
// as long as its latest case.
TEST_P(LinkContractTest, NoReplyIsEverTakenForAnotherHoweverLateItComes) {
    const double kLateness[] = {0.5, 1, 2, 3, 10};
    std::vector<std::unique_ptr<Peer>> lPeers;
    std::vector<std::thread> lCallers;
    for (const LateShape& lShape : kLateShapes) {
        for (const double lTimes : kLateness) {
            const auto lLate = std::chrono::duration_cast<milliseconds>(kLateTimeout * lTimes);
            const std::function<void(Peer&, int, const Bytes&, milliseconds)> lAnswer =
                lShape.answer;
            lPeers.push_back(makePeer(
                [lAnswer, lLate](Peer& vPeer, int vIndex, const Bytes& vRequest) {
                    lAnswer(vPeer, vIndex, vRequest, lLate);
                },
                kLateTimeout));
            if (lShape.streamOnly && !lPeers.back()->stream()) {
                continue;
            }
            Peer* lPeer = lPeers.back().get();
            const std::string lName =
                std::string(lShape.name) + ", " + std::to_string(lLate.count()) + " ms late";
            lCallers.emplace_back([lPeer, lLate, lName] {
                SCOPED_TRACE(lName);
                askThroughLateness(*lPeer, kLateTimeout, lLate + 3 * kLateTimeout);
            });
        }
    }
    for (auto& lCaller : lCallers) {
        lCaller.join();
    }
    for (auto& lPeer : lPeers) {
        lPeer->stop();
    }
}

// The one case at the time-out a program gets by default, as late as it was seen on a real
// link: a reply 2.6 s late once shifted every later reply by one.
TEST(LinkContract, NoReplyIsTakenForAnotherAtTheProductionTimeOut) {
    StreamPeer<OstrelTest::LoopbackPeer> lPeer;
    lPeer.setHandler([](Peer& vPeer, int vIndex, const Bytes& vRequest) {
        vPeer.replyAfter(vIndex == 0 ? milliseconds(2600) : milliseconds(0),
                         answerTo(vRequest, 2222));
    });
    const milliseconds lTimeout = lPeer.connect()->timeout();
    ASSERT_EQ(lTimeout, milliseconds(1000));
    askThroughLateness(lPeer, lTimeout, milliseconds(2600) + lTimeout);
    lPeer.stop();
}

// Three clients poll their own port through the relay while the brick stalls for ten time-outs
// and resumes: the replies owed to requests that timed out are dropped, and every client gets
// its own readings, never another's.
class RelayStallTest : public ::testing::TestWithParam<RelayWay> {};

TEST_P(RelayStallTest, TheRelayGivesEveryClientItsOwnReplyAcrossAStall) {
    std::atomic<bool> lStalled{false};
    RelayPeer lPeer(kLateTimeout, GetParam());
    lPeer.setHandler([&lStalled](Peer& vPeer, int, const Bytes& vRequest) {
        while (lStalled && !vPeer.stopping()) {
            std::this_thread::sleep_for(milliseconds(1));
        }
        vPeer.reply(answerTo(vRequest, 2222));
    });
    std::atomic<bool> lPolling{true};
    std::vector<std::thread> lClients;
    for (std::uint8_t lPort = 0; lPort < 3; ++lPort) {
        lClients.emplace_back([&lPeer, &lPolling, lPort] {
            auto lCommunication = lPeer.connect();
            lCommunication->setTimeout(kLateTimeout);
            while (lPolling) {
                askOwnPort(*lCommunication, lPort);
            }
            expectAnsweredAgain(*lCommunication, lPort);
        });
    }
    std::this_thread::sleep_for(3 * kLateTimeout);
    lStalled = true;
    std::this_thread::sleep_for(10 * kLateTimeout);
    lStalled = false;
    std::this_thread::sleep_for(5 * kLateTimeout);
    lPolling = false;
    for (auto& lClient : lClients) {
        lClient.join();
    }
    lPeer.stop();
}

TEST_P(LinkContractTest, APeerThatNeverReadsMakesSendingFailNotHang) {
    if (relayed(GetParam())) {
        GTEST_SKIP() << "the server reads its clients whatever the brick does";
    }
    auto lPeer = makePeer(nullptr);
    auto lCommunication = lPeer->connect();
    lPeer->stopReading();
    // The longest request there is, so that the buffers between the two ends fill soon.
    std::uint8_t lTone[63] = {0x03, 0xB8, 0x01, 0xC8, 0x00};
    int lSent = 0;
    // A few megabytes at most fill any buffer between the two ends.
    while (lSent < 100000 && lCommunication->lastOutcome().ok()) {
        lCommunication->sendDirectCommand(0, lTone, sizeof lTone, nullptr, 0);
        ++lSent;
    }
    const Comm::Outcome lOutcome = lCommunication->lastOutcome();
    ASSERT_FALSE(lOutcome.ok()) << "every request went out";
    if (lOutcome.code == OutcomeCode::LinkLost) {
        // Part of a frame went out: the stream is out of step for good, and the message says so.
        EXPECT_NE(lOutcome.message.find("cut off"), std::string::npos) << lOutcome.message;
        const auto lStart = Clock::now();
        lCommunication->sendDirectCommand(0, lTone, sizeof lTone, nullptr, 0);
        EXPECT_EQ(lCommunication->lastOutcome().code, OutcomeCode::LinkLost);
        EXPECT_LT(Clock::now() - lStart, kMargin);
    } else {
        EXPECT_EQ(lOutcome.code, OutcomeCode::Timeout) << lOutcome.message;
    }
    lPeer->stop();
}

// Each link carries telegrams up to the size its brick takes over it (USB and TCP 64 bytes, a
// serial device 128: the brick's Bluetooth buffer), both ways and whole; a request one byte
// longer is refused before anything goes out, never cut.
TEST_P(LinkContractTest, TelegramsUpToTheLinksSizeGoThroughWholeAndLongerOnesNever) {
    const std::size_t lSize =
        GetParam() == LinkKind::Pty ? Comm::kMaxTelegramSize : Comm::kUsbTelegramSize;
    std::mutex lMutex;
    std::vector<Bytes> lRequests;
    auto lPeer = makePeer([&](Peer& vPeer, int, const Bytes& vRequest) {
        {
            std::lock_guard<std::mutex> lLock(lMutex);
            lRequests.push_back(vRequest);
        }
        Bytes lReply(lSize, 0xA5);
        lReply[0] = 0x02;
        lReply[1] = vRequest.at(1);
        lReply[2] = 0x00;
        lReply.back() = 0x5A;
        vPeer.reply(lReply);
    });
    auto lCommunication = lPeer->connect();
    lCommunication->setTimeout(kReplyTimeout + kMargin);
    EXPECT_EQ(lCommunication->maxTelegramSize(), lSize);

    // WRITE IO MAP: long, and naming no handle, which a relay lets only its opener use.
    Bytes lBody(lSize - 1, 0x3C);
    lBody[0] = 0x95;
    lBody.back() = 0xC3;
    Bytes lReply(lSize - 1, 0x00);
    ASSERT_TRUE(
        lCommunication->sendSystemCommand(1, lBody.data(), static_cast<std::int32_t>(lBody.size()),
                                          lReply.data(), static_cast<std::int32_t>(lReply.size())))
        << lCommunication->lastOutcome().message;
    EXPECT_EQ(lReply.front(), 0x95);
    EXPECT_EQ(lReply.back(), 0x5A) << "the reply's last byte";

    lBody.push_back(0x00);
    EXPECT_FALSE(
        lCommunication->sendSystemCommand(1, lBody.data(), static_cast<std::int32_t>(lBody.size()),
                                          lReply.data(), static_cast<std::int32_t>(lReply.size())));
    EXPECT_EQ(lCommunication->lastOutcome().code, OutcomeCode::BadRequest);
    // Anything sent would have been answered by now.
    EXPECT_EQ(ask(*lCommunication), (Bytes{0x0B, 0x00, 0xA5, 0xA5}));
    std::lock_guard<std::mutex> lLock(lMutex);
    ASSERT_EQ(lRequests.size(), 2u);
    EXPECT_EQ(lRequests[0], joined({0x01}, Bytes(lBody.begin(), lBody.end() - 1)));
    EXPECT_EQ(lRequests[1].at(1), kBattery);
    lPeer->stop();
}

#if OSTREL_TEST_USB
INSTANTIATE_TEST_SUITE_P(Links, LinkContractTest,
                         ::testing::Values(LinkKind::Tcp, LinkKind::Pty, LinkKind::Usb,
                                           LinkKind::Relay, LinkKind::RelayThread),
                         kindName);
#else
INSTANTIATE_TEST_SUITE_P(Links, LinkContractTest,
                         ::testing::Values(LinkKind::Tcp, LinkKind::Pty, LinkKind::Relay,
                                           LinkKind::RelayThread),
                         kindName);
#endif
INSTANTIATE_TEST_SUITE_P(Links, RelayStallTest, ::testing::Values(RelayWay::Loop, RelayWay::Thread),
                         [](const ::testing::TestParamInfo<RelayWay>& vInfo) {
                             return vInfo.param == RelayWay::Loop ? "Loop" : "Thread";
                         });

} // namespace
