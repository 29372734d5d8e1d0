// The Windows links against real peers: `ostrel sim` on Linux over TCP and over a
// pseudo-terminal that wine shows as a COM port (scripts/windows.sh starts both and names them
// in OSTREL_TEST_SIM_TCP and OSTREL_TEST_SIM_COM), and Winsock peers of this process.
//
// Not tested here, because wine differs from Windows: a second exclusive open of a COM port
// succeeds under wine.
#include "links/link_opening.h"

#include <ostrel/block.h>
#include <ostrel/serial_communication.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include <winsock2.h>
#include <ws2tcpip.h>

namespace {

constexpr int kExchanges = 20;

std::string fromEnvironment(const char* vName) {
    const char* lValue = std::getenv(vName);
    return lValue == nullptr ? std::string() : std::string(lValue);
}

// A brick served by `ostrel sim` answers every one of a run of requests over the URI.
void expectExchanges(const std::string& vUri) {
    auto lCommunication = std::make_shared<Comm::SerialCommunication>();
    ASSERT_TRUE(lCommunication->openUri(vUri)) << lCommunication->lastOutcome().message;
    Ostrel::Block lBlock(lCommunication);
    for (int lExchange = 0; lExchange < kExchanges; ++lExchange) {
        ASSERT_GT(lBlock.getBatteryLevel(), 0)
            << "exchange " << lExchange << ": " << lCommunication->lastOutcome().message;
    }
}

// A Winsock socket on 127.0.0.1, bound to a port of the system's choosing.
class LocalSocket {
public:
    LocalSocket() {
        WSADATA lData{};
        ::WSAStartup(MAKEWORD(2, 2), &lData);
        lSocket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in lAddress{};
        lAddress.sin_family = AF_INET;
        lAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(lSocket, reinterpret_cast<sockaddr*>(&lAddress), sizeof lAddress);
        int lSize = sizeof lAddress;
        ::getsockname(lSocket, reinterpret_cast<sockaddr*>(&lAddress), &lSize);
        lPort = ntohs(lAddress.sin_port);
    }
    ~LocalSocket() {
        ::closesocket(lSocket);
        ::WSACleanup();
    }
    LocalSocket(const LocalSocket&) = delete;
    LocalSocket& operator=(const LocalSocket&) = delete;

    SOCKET socket() const { return lSocket; }
    std::string uri() const { return "tcp://127.0.0.1:" + std::to_string(lPort); }

private:
    SOCKET lSocket;
    std::uint16_t lPort = 0;
};

TEST(WindowsTcpLinkTest, ExchangesWithAServedVirtualBrick) {
    const std::string lUri = fromEnvironment("OSTREL_TEST_SIM_TCP");
    if (lUri.empty()) {
        GTEST_SKIP() << "OSTREL_TEST_SIM_TCP names no served brick";
    }
    expectExchanges(lUri);
}

TEST(WindowsTcpLinkTest, ARefusedConnectionIsNotFound) {
    // Bound but not listening: a connection to it is refused.
    LocalSocket lSocket;
    const Comm::LinkOpening lOpening = Comm::openLinkUri(lSocket.uri());
    EXPECT_EQ(lOpening.code, Comm::OutcomeCode::NotFound) << lOpening.message;
    EXPECT_NE(lOpening.message.find("cannot connect to " + lSocket.uri()), std::string::npos)
        << lOpening.message;
}

TEST(WindowsTcpLinkTest, APeerThatClosesEndsTheLink) {
    LocalSocket lListener;
    ASSERT_EQ(::listen(lListener.socket(), 1), 0);
    std::thread lPeer(
        [&lListener] { ::closesocket(::accept(lListener.socket(), nullptr, nullptr)); });
    Comm::LinkOpening lOpening = Comm::openLinkUri(lListener.uri());
    lPeer.join();
    ASSERT_TRUE(lOpening.link) << lOpening.message;
    std::uint8_t lReply[64];
    std::size_t lLength = 0;
    EXPECT_EQ(lOpening.link->receive(lReply, sizeof lReply, lLength, std::chrono::seconds(5)),
              Comm::IoStatus::Closed);
    const std::uint8_t lRequest[] = {0x00, 0x0B};
    EXPECT_EQ(lOpening.link->send(lRequest, sizeof lRequest), Comm::IoStatus::Closed);
}

TEST(WindowsSerialLinkTest, ExchangesOverAComPort) {
    const std::string lPort = fromEnvironment("OSTREL_TEST_SIM_COM");
    if (lPort.empty()) {
        GTEST_SKIP() << "OSTREL_TEST_SIM_COM names no COM port with a served brick";
    }
    expectExchanges("serial://" + lPort);
}

TEST(WindowsSerialLinkTest, AReadWithNothingComingTimesOut) {
    const std::string lPort = fromEnvironment("OSTREL_TEST_SIM_COM");
    if (lPort.empty()) {
        GTEST_SKIP() << "OSTREL_TEST_SIM_COM names no COM port with a served brick";
    }
    Comm::LinkOpening lOpening = Comm::openLinkUri("serial://" + lPort);
    ASSERT_TRUE(lOpening.link) << lOpening.message;
    std::uint8_t lReply[64];
    std::size_t lLength = 0;
    for (const auto lTimeout : {std::chrono::milliseconds(0), std::chrono::milliseconds(100)}) {
        EXPECT_EQ(lOpening.link->receive(lReply, sizeof lReply, lLength, lTimeout),
                  Comm::IoStatus::Timeout);
    }
}

TEST(WindowsSerialLinkTest, AMissingPortIsNotFound) {
    const Comm::LinkOpening lOpening = Comm::openLinkUri("serial://COM97");
    EXPECT_EQ(lOpening.code, Comm::OutcomeCode::NotFound) << lOpening.message;
    EXPECT_NE(lOpening.message.find("COM97"), std::string::npos) << lOpening.message;
}

} // namespace
