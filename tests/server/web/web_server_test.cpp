#include "polled_brick_source.h"
#include "virtual_brick_source.h"
#include "web_server.h"

#include <ostrel/sim/in_process_link.h>
#include <ostrel/sim/virtual_brick.h>

#include <ostrel/sim/world_command.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

Web::WebOptions anyPort() {
    Web::WebOptions lOptions;
    lOptions.port = 0;
    return lOptions;
}

// A brick that never changes and has no world.
class FixedSource : public Web::BrickStateSource {
public:
    Web::BrickView read() override { return Web::BrickView{}; }
    std::chrono::milliseconds readInterval() const override {
        return std::chrono::milliseconds(1000);
    }
};

// A virtual brick on a manual clock with its page served on a port the system chooses.
class WebServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        lBrick.plug(0, Sim::Device::Touch);
        ASSERT_EQ(lServer.open(), "");
        lServer.start();
    }

    httplib::Client client() const { return httplib::Client("127.0.0.1", lServer.port()); }
    std::string world() { return Web::toJson(lSource.read(), true); }

    Sim::VirtualBrick lBrick{std::make_shared<Sim::ManualClock>()};
    Web::VirtualBrickSource lSource{lBrick};
    Web::WebServer lServer{lSource, anyPort()};
};

TEST_F(WebServerTest, ServesThePageItsFilesAndTheState) {
    httplib::Client lClient = client();
    for (const char* lPath :
         {"/", "/app.js", "/charts.js", "/world.js", "/pilot.js", "/style.css", "/favicon.svg",
          "/uplot/uPlot.iife.min.js", "/uplot/uPlot.min.css", "/uplot/LICENSE", "/api/state"}) {
        const auto lResult = lClient.Get(lPath);
        ASSERT_TRUE(lResult) << lPath;
        EXPECT_EQ(lResult->status, 200) << lPath;
        EXPECT_FALSE(lResult->body.empty()) << lPath;
    }
    const auto lState = lClient.Get("/api/state");
    EXPECT_EQ(lState->get_header_value("Content-Type"), "application/json");
    EXPECT_NE(lState->body.find("\"device\":\"touch\""), std::string::npos);
}

// No other site may show the page, or its buttons, inside a frame of its own; refusals neither.
TEST_F(WebServerTest, NoOtherSiteMayFrameThePage) {
    httplib::Client lClient = client();
    for (const char* lPath : {"/", "/api/state", "/nowhere"}) {
        const auto lResult = lClient.Get(lPath);
        ASSERT_TRUE(lResult) << lPath;
        EXPECT_EQ(lResult->get_header_value("X-Frame-Options"), "DENY") << lPath;
        EXPECT_NE(
            lResult->get_header_value("Content-Security-Policy").find("frame-ancestors 'none'"),
            std::string::npos)
            << lPath;
    }
}

TEST_F(WebServerTest, AppliesAWorldLineFromThePage) {
    const auto lResult = client().Post("/api/world", "press 1\n", "text/plain");
    ASSERT_TRUE(lResult);
    EXPECT_EQ(lResult->status, 204);
    EXPECT_TRUE(lBrick.input(0).pressed);
}

// The robot's world: its picture, its layout in the state, and world lines that change it.
TEST_F(WebServerTest, ShowsTheRobotsWorldAndMovesTheRobotFromThePage) {
    httplib::Client lClient = client();
    const auto lNone = lClient.Get("/api/mat.png");
    ASSERT_TRUE(lNone);
    EXPECT_EQ(lNone->status, 404);
    EXPECT_NE(world().find("\"mat\":{\"loaded\":false,"), std::string::npos);
    const std::string lWhy = lBrick.loadWorld("maze");
    if (!lWhy.empty()) {
        GTEST_SKIP() << lWhy;
    }
    const auto lPicture = lClient.Get("/api/mat.png?revision=1");
    ASSERT_TRUE(lPicture);
    EXPECT_EQ(lPicture->status, 200);
    EXPECT_EQ(lPicture->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(lPicture->body.substr(0, 8), "\x89PNG\r\n\x1a\n");
    const std::string lState = world();
    EXPECT_NE(lState.find("\"name\":\"maze\""), std::string::npos);
    EXPECT_NE(lState.find("\"pose\":[250.0,250.0,0.0]"), std::string::npos);
    EXPECT_NE(lState.find(
                  "{\"height\":500.0,\"name\":\"goal\",\"width\":500.0,\"x\":1500.0,\"y\":1000.0}"),
              std::string::npos);
    const auto lPlaced = lClient.Post("/api/world", "place 700 250 90", "text/plain");
    ASSERT_TRUE(lPlaced);
    EXPECT_EQ(lPlaced->status, 204);
    EXPECT_EQ(lBrick.robotPose()->x, 700);
    // A world line loads built-in worlds only: a file's path from a page is no world.
    const auto lFile = lClient.Post("/api/world", "world /etc/passwd", "text/plain");
    ASSERT_TRUE(lFile);
    EXPECT_EQ(lFile->status, 400);
    EXPECT_EQ(lBrick.worldLayout()->name, "maze");
}

TEST_F(WebServerTest, DrivesThePilotFromThePageAndSaysWhereItEnded) {
    httplib::Client lClient = client();
    EXPECT_EQ(lClient.Get("/api/pilot")->body, "no move yet");
    const auto lStarted = lClient.Post("/api/pilot", "travel 200", "text/plain");
    ASSERT_TRUE(lStarted);
    EXPECT_EQ(lStarted->status, 202);
    // The move runs on the pilot's own thread, at the manual clock's pace: as fast as it can.
    std::string lStatus;
    for (int lTry = 0; lTry < 500; ++lTry) {
        lStatus = lClient.Get("/api/pilot")->body;
        if (lStatus != "travel 200: running") {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string lDone = "travel 200: done at x ";
    ASSERT_EQ(lStatus.rfind(lDone, 0), 0u) << lStatus;
    EXPECT_NEAR(std::stod(lStatus.substr(lDone.size())), 200, 5) << lStatus;
    for (const char* lLine : {"fly 3", "travel", "rotate 90 degrees", "square -5", "travel 1\n2"}) {
        const auto lRefused = lClient.Post("/api/pilot", lLine, "text/plain");
        ASSERT_TRUE(lRefused) << lLine;
        EXPECT_EQ(lRefused->status, 400) << lLine;
    }
    EXPECT_EQ(lClient.Post("/api/pilot", "stop", "text/plain")->status, 202);
    EXPECT_EQ(lClient.Get("/api/pilot")->body, "stopped");
}

TEST_F(WebServerTest, ShowsTheScreenAndPressesAButtonFromThePage) {
    const std::string lMenu = world();
    const auto lScreen = lMenu.find("\"screen\":\"");
    ASSERT_NE(lScreen, std::string::npos);
    EXPECT_EQ(lMenu.find('"', lScreen + 10) - (lScreen + 10), 1600u);
    const auto lResult = client().Post("/api/button", "right", "text/plain");
    ASSERT_TRUE(lResult);
    EXPECT_EQ(lResult->status, 204);
    EXPECT_NE(world(), lMenu);
}

TEST_F(WebServerTest, ShowsTheRunningProgramAndWhyTheLastOneFailed) {
    EXPECT_NE(world().find("\"program\":{\"ended\":\"\",\"last\":\"\",\"reason\":\"\","
                           "\"running\":\"\"}"),
              std::string::npos)
        << world();
    ASSERT_TRUE(lBrick.putFile("Rover.rxe", std::vector<std::uint8_t>(64, 0x4D)));
    ASSERT_TRUE(lBrick.runProgram("Rover.rxe"));
    const std::string lState = world();
    EXPECT_NE(lState.find("\"last\":\"Rover.rxe\""), std::string::npos) << lState;
    EXPECT_NE(lState.find("\"ended\":\"failed\""), std::string::npos) << lState;
    EXPECT_NE(lState.find("\"reason\":\"made for another firmware version\""), std::string::npos)
        << lState;
    // The page writes it on the line under the screen.
    const auto lScript = client().Get("/app.js");
    ASSERT_TRUE(lScript);
    EXPECT_NE(lScript->body.find("function showProgram"), std::string::npos);
}

// Whatever the page did not send is refused and leaves the brick as it was.
TEST_F(WebServerTest, RefusesWhatIsNotThePagesOwnAndChangesNothing) {
    struct Case {
        const char* what;
        const char* method;
        const char* path;
        std::string body;
        httplib::Headers headers;
        int status;
        const char* says;
    };
    const Case lCases[] = {
        {"unknown path", "GET", "/etc/passwd", "", {}, 404, ""},
        {"path outside the page", "GET", "/../CMakeLists.txt", "", {}, 404, ""},
        {"state is read only", "POST", "/api/state", "press 1", {}, 404, ""},
        {"world is not read", "GET", "/api/world", "", {}, 404, ""},
        {"bad port", "POST", "/api/world", "press 9", {}, 400, "not 1 to 4"},
        {"unknown verb", "POST", "/api/world", "explode 1", {}, 400, "unknown command"},
        {"no line", "POST", "/api/world", " \n", {}, 400, "no world line"},
        {"two lines", "POST", "/api/world", "unplug 2\npress 1", {}, 400, "one world line"},
        {"oversized body", "POST", "/api/world", "press 1" + std::string(2000, ' '), {}, 413, ""},
        {"another site's page",
         "POST",
         "/api/world",
         "press 1",
         {{"Origin", "http://example.com"}},
         403,
         "own page"},
        {"no such button", "POST", "/api/button", "up", {}, 400, "left, right"},
        {"a button from another site's page",
         "POST",
         "/api/button",
         "enter",
         {{"Origin", "http://example.com"}},
         403,
         "own page"},
    };
    const std::string lBefore = world();
    httplib::Client lClient = client();
    for (const Case& lCase : lCases) {
        const auto lResult =
            std::string(lCase.method) == "GET"
                ? lClient.Get(lCase.path, lCase.headers)
                : lClient.Post(lCase.path, lCase.headers, lCase.body, "text/plain");
        ASSERT_TRUE(lResult) << lCase.what;
        EXPECT_EQ(lResult->status, lCase.status) << lCase.what;
        EXPECT_NE(lResult->body.find(lCase.says), std::string::npos)
            << lCase.what << ": " << lResult->body;
    }
    EXPECT_EQ(world(), lBefore);
}

// A page of another site whose name was pointed at this computer (DNS rebinding) sends its own
// name as Host and Origin: only the address the server listens on and the computer's own names
// (localhost, 127.0.0.1, [::1]), with its port, are taken, and a page's Origin is the Host it
// asked.
TEST_F(WebServerTest, AnswersOnlyToItsOwnHostAndOrigin) {
    const std::string lPort = std::to_string(lServer.port());
    const std::string lWrongPort = std::to_string(lServer.port() == 1 ? 2 : lServer.port() - 1);
    struct Case {
        std::string host;
        std::string origin;
        int status;
    };
    const Case lCases[] = {
        {"127.0.0.1:" + lPort, "", 204},
        {"127.0.0.1:" + lPort, "http://127.0.0.1:" + lPort, 204},
        {"example.com", "", 403},
        {"127.attacker.example:" + lPort, "", 403},
        {"127.attacker.example:" + lPort, "http://127.attacker.example:" + lPort, 403},
        {"localhost.attacker.example:" + lPort, "", 403},
        {"127.0.0.1.attacker.example:" + lPort, "", 403},
        {"localhost:" + lPort, "", 204},
        {"LOCALHOST:" + lPort, "http://localhost:" + lPort, 204},
        {"[::1]:" + lPort, "http://[::1]:" + lPort, 204},
        {"localhost:" + lPort, "http://127.0.0.1:" + lPort, 403},
        {"localhost:" + lWrongPort, "", 403},
        {"::1:" + lPort, "", 403},
        {"localhost", "", 403},
        {"127.0.0.1:" + lWrongPort, "", 403},
        {"127.0.0.1", "", 403},
        {"", "", 403},
        {"127.0.0.1:" + lPort, "http://127.attacker.example:" + lPort, 403},
        {"127.0.0.1:" + lPort, "http://localhost.attacker.example:" + lPort, 403},
        {"127.0.0.1:" + lPort, "http://127.0.0.1:" + lWrongPort, 403},
    };
    httplib::Client lClient = client();
    for (const Case& lCase : lCases) {
        SCOPED_TRACE("Host " + lCase.host + ", Origin " + lCase.origin);
        httplib::Headers lHeaders{{"Host", lCase.host}};
        if (!lCase.origin.empty()) {
            lHeaders.emplace("Origin", lCase.origin);
        }
        const auto lResult = lClient.Post("/api/world", lHeaders, "name PWNED", "text/plain");
        ASSERT_TRUE(lResult);
        EXPECT_EQ(lResult->status, lCase.status) << lResult->body;
    }
}

TEST_F(WebServerTest, PushesTheStateAndEveryChange) {
    std::string lEvents;
    int lSeen = 0;
    bool lPressed = false;
    httplib::Client lClient = client();
    const auto lResult = lClient.Get("/api/events", [&](const char* vData, std::size_t vLength) {
        lEvents.append(vData, vLength);
        for (std::size_t lEnd; (lEnd = lEvents.find("\n\n")) != std::string::npos;) {
            const std::string lEvent = lEvents.substr(0, lEnd);
            lEvents.erase(0, lEnd + 2);
            if (lEvent.rfind("event: state\ndata: {", 0) != 0) {
                continue;
            }
            if (++lSeen == 1) {
                // Changed by someone else than the page: the stream must tell all the same.
                lBrick.setPressed(0, true);
            } else if (lEvent.find("\"pressed\":true") != std::string::npos) {
                lPressed = true;
                return false;
            }
        }
        return lSeen < 10;
    });
    EXPECT_TRUE(lPressed) << lSeen << " events";
}

// The first state a newly opened page gets is read after it opened, not the one kept from when
// the last page closed: the brick may have changed meanwhile, with nobody reading it.
TEST_F(WebServerTest, APagesFirstStateIsFresh) {
    const auto lFirstState = [this] {
        std::string lEvents;
        std::string lState;
        client().Get("/api/events", [&](const char* vData, std::size_t vLength) {
            lEvents.append(vData, vLength);
            const auto lStart = lEvents.find("event: state\ndata: ");
            const auto lEnd = lEvents.find("\n\n", lStart);
            if (lStart == std::string::npos || lEnd == std::string::npos) {
                return true;
            }
            lState = lEvents.substr(lStart, lEnd - lStart);
            return false;
        });
        return lState;
    };
    EXPECT_NE(lFirstState().find("\"pressed\":false"), std::string::npos);
    lBrick.setPressed(0, true);
    EXPECT_NE(lFirstState().find("\"pressed\":true"), std::string::npos);
    lBrick.setPressed(0, false);
    EXPECT_NE(lFirstState().find("\"pressed\":false"), std::string::npos);
}

// The page drives motors as the tool does, and safely: only a page with its stream open starts
// one, every motor it started stops within a second once that stream ends (the page closed or
// its connection dropped), and what cannot be done is said in words.
TEST_F(WebServerTest, MotorsThePageStartsStopWhenItsStreamEnds) {
    httplib::Client lClient = client();
    const auto lOrder = [&lClient](const std::string& vPage, const std::string& vOrder) {
        return lClient.Post("/api/motor?page=" + vPage, vOrder, "text/plain");
    };
    const auto lNoPage = lOrder("nobody", "run A 50");
    ASSERT_TRUE(lNoPage);
    EXPECT_EQ(lNoPage->status, 409);
    EXPECT_NE(lNoPage->body.find("motors start only from an open page"), std::string::npos);
    EXPECT_EQ(lBrick.motor(0).power, 0);
    for (const auto& [lWrong, lWhy] : std::vector<std::pair<std::string, std::string>>{
             {"run D 50", "motor port 'D' is not A, B or C"},
             {"run A 150", "power '150' is not a whole number from -100 to 100"},
             {"drive BB 40 0", "two different motor ports"},
             {"fly A", "is no motor order"}}) {
        const auto lRefused = lOrder("nobody", lWrong);
        ASSERT_TRUE(lRefused) << lWrong;
        EXPECT_EQ(lRefused->status, 400) << lWrong;
        EXPECT_NE(lRefused->body.find(lWhy), std::string::npos) << lRefused->body;
    }

    std::mutex lMutex;
    std::condition_variable lChanged;
    bool lOpen = false;
    bool lClose = false;
    std::thread lPage([&] {
        httplib::Client lStream = client();
        lStream.Get("/api/events?page=p1", [&](const char*, std::size_t) {
            std::unique_lock<std::mutex> lLock(lMutex);
            lOpen = true;
            lChanged.notify_all();
            return !lClose;
        });
    });
    {
        std::unique_lock<std::mutex> lLock(lMutex);
        lChanged.wait(lLock, [&] { return lOpen; });
    }
    const auto lRun = lOrder("p1", "run A 50");
    ASSERT_TRUE(lRun);
    EXPECT_EQ(lRun->status, 204) << lRun->body;
    EXPECT_EQ(lOrder("p1", "drive BC -40 20")->status, 204);
    EXPECT_EQ(lBrick.motor(0).power, 50);
    EXPECT_EQ(lBrick.motor(1).power, -40);
    {
        std::lock_guard<std::mutex> lLock(lMutex);
        lClose = true; // the page goes: its next event ends the stream
    }
    lPage.join();
    const auto lGiveUp = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (
        (lBrick.motor(0).power != 0 || lBrick.motor(1).power != 0 || lBrick.motor(2).power != 0) &&
        std::chrono::steady_clock::now() < lGiveUp) {
        std::this_thread::yield();
    }
    EXPECT_EQ(lBrick.motor(0).power, 0) << "stopped within a second of the page going";
    EXPECT_EQ(lBrick.motor(1).power, 0);
    EXPECT_EQ(lBrick.motor(2).power, 0);
    EXPECT_EQ(lOrder("p1", "run A 50")->status, 409) << "the page is gone";
    EXPECT_EQ(lOrder("nobody", "stop all")->status, 204) << "stopping needs no page";
}

TEST(WebServerWithoutWorld, HasNoWorldToChange) {
    FixedSource lSource;
    Web::WebServer lServer(lSource, anyPort());
    ASSERT_EQ(lServer.open(), "");
    lServer.start();
    httplib::Client lClient("127.0.0.1", lServer.port());
    const auto lResult = lClient.Post("/api/world", "press 1", "text/plain");
    ASSERT_TRUE(lResult);
    EXPECT_EQ(lResult->status, 404);
    EXPECT_NE(lClient.Get("/api/state")->body.find("\"world_editable\":false"), std::string::npos);
    EXPECT_EQ(lClient.Get("/api/pilot")->status, 404);
}

TEST(WebServerOptions, SaysWhyItCannotListen) {
    FixedSource lSource;
    Web::WebOptions lOptions = anyPort();
    Web::WebServer lFirst(lSource, lOptions);
    ASSERT_EQ(lFirst.open(), "");
    EXPECT_FALSE(lFirst.reachableFromNetwork());
    lOptions.port = lFirst.port();
    Web::WebServer lSecond(lSource, lOptions);
    EXPECT_NE(lSecond.open().find("cannot listen on 127.0.0.1:"), std::string::npos);
}

// A client that talks to the server over a bare socket, as a hostile one would.
class RawClient {
public:
    explicit RawClient(std::uint16_t vPort) : lFd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in lAddress{};
        lAddress.sin_family = AF_INET;
        lAddress.sin_port = htons(vPort);
        lAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const timeval lTimeout{3, 0};
        ::setsockopt(lFd, SOL_SOCKET, SO_RCVTIMEO, &lTimeout, sizeof lTimeout);
        lConnected = ::connect(lFd, reinterpret_cast<sockaddr*>(&lAddress), sizeof lAddress) == 0;
    }
    ~RawClient() { ::close(lFd); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return lConnected; }
    void send(const std::string& vBytes) {
        (void)::send(lFd, vBytes.data(), vBytes.size(), MSG_NOSIGNAL);
    }
    // What the server has said once something arrives (or after 3 s of silence).
    std::string readSome() {
        char lChunk[4096];
        const ssize_t lRead = ::recv(lFd, lChunk, sizeof lChunk, 0);
        return lRead > 0 ? std::string(lChunk, static_cast<std::size_t>(lRead)) : "";
    }
    // All the server says until it closes the connection (or 3 s of silence).
    std::string readToEnd() {
        std::string lAll;
        char lChunk[4096];
        for (ssize_t lRead; (lRead = ::recv(lFd, lChunk, sizeof lChunk, 0)) > 0;) {
            lAll.append(lChunk, static_cast<std::size_t>(lRead));
        }
        return lAll;
    }

private:
    int lFd;
    bool lConnected = false;
};

std::vector<std::unique_ptr<RawClient>> openRaw(std::uint16_t vPort, int vCount) {
    std::vector<std::unique_ptr<RawClient>> lClients;
    for (int lIndex = 0; lIndex < vCount; ++lIndex) {
        lClients.push_back(std::make_unique<RawClient>(vPort));
        EXPECT_TRUE(lClients.back()->connected());
    }
    return lClients;
}

// A slow or silent client holds no worker: with more of them than the server has workers
// sending their heads a byte at a time, a newcomer still gets the page at once; the slow ones
// are told 408 and closed when their time is up, the silent ones just closed.
TEST(WebServerAbuse, SlowClientsHoldNoWorkerAndAreCutOff) {
    FixedSource lSource;
    Web::WebOptions lOptions = anyPort();
    lOptions.requestTimeout = std::chrono::milliseconds(400);
    Web::WebServer lServer(lSource, lOptions);
    ASSERT_EQ(lServer.open(), "");
    lServer.start();
    auto lDribblers = openRaw(lServer.port(), 12);
    auto lSilent = openRaw(lServer.port(), 4);
    for (const std::string lByte : {"G", "E", "T"}) {
        for (auto& lDribbler : lDribblers) {
            lDribbler->send(lByte);
        }
    }
    httplib::Client lClient("127.0.0.1", lServer.port());
    lClient.set_connection_timeout(1);
    lClient.set_read_timeout(1);
    for (const char* lPath : {"/", "/api/state", "/app.js"}) {
        const auto lResult = lClient.Get(lPath);
        ASSERT_TRUE(lResult) << lPath;
        EXPECT_EQ(lResult->status, 200) << lPath;
    }
    for (auto& lDribbler : lDribblers) {
        EXPECT_EQ(lDribbler->readToEnd().rfind("HTTP/1.1 408", 0), 0u);
    }
    for (auto& lQuiet : lSilent) {
        EXPECT_EQ(lQuiet->readToEnd(), "");
    }
}

// One address holds so many connections: a newcomer past them closes the idlest of those that
// said nothing and is served; when each has begun a request, it is answered 503 at once.
TEST(WebServerAbuse, ANewcomerClosesTheIdlestSilentConnectionOfItsAddress) {
    FixedSource lSource;
    Web::WebOptions lOptions = anyPort();
    lOptions.requestTimeout = std::chrono::milliseconds(2000);
    lOptions.connectionsPerAddress = 4;
    Web::WebServer lServer(lSource, lOptions);
    ASSERT_EQ(lServer.open(), "");
    lServer.start();
    auto lHolders = openRaw(lServer.port(), 4);
    RawClient lNewcomer(lServer.port());
    lNewcomer.send("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(lServer.port()) +
                   "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(lNewcomer.readToEnd().rfind("HTTP/1.1 200", 0), 0u);
    // The first to connect had been idle longest.
    EXPECT_EQ(lHolders[0]->readToEnd(), "");
    lHolders.clear();

    // Pages that listen to the brick are no idle connections: nobody to close.
    const std::string lEvents =
        "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(lServer.port()) +
        "\r\n\r\n";
    auto lPages = openRaw(lServer.port(), 4);
    for (auto& lPage : lPages) {
        lPage->send(lEvents);
        EXPECT_EQ(lPage->readSome().rfind("HTTP/1.1 200", 0), 0u);
    }
    RawClient lOverCap(lServer.port());
    lOverCap.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const std::string lRefused = lOverCap.readToEnd();
    EXPECT_EQ(lRefused.rfind("HTTP/1.1 503", 0), 0u) << lRefused;
    EXPECT_NE(lRefused.find("Connection: close"), std::string::npos);
    lServer.stop();
}

// Reachable from the network, the page answers only requests that name the host it was told
// browsers use, and carry its token: given in the address once, it comes back as a cookie and
// the browser is sent to the address without it.
TEST(WebServerBeyondLoopback, AnswersOnlyItsOwnNameWithTheToken) {
    FixedSource lSource;
    Web::WebOptions lOptions = anyPort();
    lOptions.host = "0.0.0.0";
    lOptions.hostName = "brick.example";
    lOptions.token = "0123456789abcdefXYZ";
    Web::WebServer lServer(lSource, lOptions);
    ASSERT_EQ(lServer.open(), "");
    EXPECT_TRUE(lServer.reachableFromNetwork());
    lServer.start();
    const std::string lOwn = "brick.example:" + std::to_string(lServer.port());
    const std::string lCookie = "ostrel_token=0123456789abcdefXYZ";
    struct Case {
        std::string path;
        std::string host;
        std::string cookie;
        int status;
    };
    const Case lCases[] = {
        {"/", lOwn, lCookie, 200},
        {"/api/state", lOwn, "theme=dark; " + lCookie, 200},
        {"/?token=0123456789abcdefXYZ", lOwn, "", 303},
        {"/", lOwn, "", 401},
        {"/?token=0123456789abcdefXYZ0", lOwn, "", 401},
        {"/", lOwn, "ostrel_token=0123456789abcdefXY", 401},
        {"/", "attacker.example:" + std::to_string(lServer.port()), lCookie, 403},
        {"/", "127.0.0.1:" + std::to_string(lServer.port()), lCookie, 403},
        {"/", "0.0.0.0:" + std::to_string(lServer.port()), lCookie, 403},
    };
    httplib::Client lClient("127.0.0.1", lServer.port());
    for (const Case& lCase : lCases) {
        SCOPED_TRACE(lCase.path + " Host " + lCase.host + " Cookie " + lCase.cookie);
        httplib::Headers lHeaders{{"Host", lCase.host}};
        if (!lCase.cookie.empty()) {
            lHeaders.emplace("Cookie", lCase.cookie);
        }
        const auto lResult = lClient.Get(lCase.path, lHeaders);
        ASSERT_TRUE(lResult);
        EXPECT_EQ(lResult->status, lCase.status);
        if (lCase.status == 303) {
            EXPECT_EQ(lResult->get_header_value("Location"), "/");
            EXPECT_EQ(lResult->get_header_value("Set-Cookie"),
                      lCookie + "; Path=/; HttpOnly; SameSite=Strict");
        }
    }
    const auto lPress = lClient.Post("/api/button", {{"Host", lOwn}}, "enter", "text/plain");
    ASSERT_TRUE(lPress);
    EXPECT_EQ(lPress->status, 401);
}

TEST(WebServerBeyondLoopback, NeedsATokenAndANameBrowsersUse) {
    FixedSource lSource;
    struct Case {
        const char* hostName;
        const char* token;
        const char* error;
    };
    const Case kCases[] = {
        {"brick.example", "", "a web view reachable from the network needs a token"},
        {"brick.example", "short", "a web view reachable from the network needs a token"},
        {"", "0123456789abcdefXYZ",
         "a web view listening on 0.0.0.0 needs the name browsers reach it by"},
    };
    for (const Case& lCase : kCases) {
        Web::WebOptions lOptions = anyPort();
        lOptions.host = "0.0.0.0";
        lOptions.hostName = lCase.hostName;
        lOptions.token = lCase.token;
        Web::WebServer lServer(lSource, lOptions);
        EXPECT_EQ(lServer.open(), lCase.error);
        EXPECT_EQ(lServer.port(), 0);
    }
}

// Over a link, the page sees what the brick reports: the same as reading the brick directly.
TEST(PolledBrickSource, ReadsTheBrickOverItsLink) {
    auto lClock = std::make_shared<Sim::ManualClock>();
    auto lBrick = std::make_shared<Sim::VirtualBrick>(lClock);
    ASSERT_EQ(Sim::applyWorldCommand(*lBrick, "name Rover"), "");
    ASSERT_EQ(Sim::applyWorldCommand(*lBrick, "battery 7.25"), "");
    ASSERT_EQ(Sim::applyWorldCommand(*lBrick, "plug 2 touch"), "");
    ASSERT_EQ(Sim::applyWorldCommand(*lBrick, "press 2"), "");
    auto lLink = std::make_shared<Comm::SerialCommunication>();
    ASSERT_TRUE(lLink->openLink(Sim::makeLink(lBrick)));
    // SETINPUTMODE 2 switch/boolean, SETOUTPUTSTATE B power -60 on, running.
    const std::uint8_t lTouch[] = {0x05, 1, 0x01, 0x20};
    const std::uint8_t lRun[] = {0x04, 1, static_cast<std::uint8_t>(-60), 0x01, 0, 0, 0x20, 0, 0,
                                 0,    0};
    lLink->sendDirectCommand(0, lTouch, sizeof lTouch, nullptr, 0);
    lLink->sendDirectCommand(0, lRun, sizeof lRun, nullptr, 0);
    lClock->pass(std::chrono::milliseconds(500));

    Web::PolledBrickSource lSource(Web::ownLink(lLink), "sim://");
    const Web::BrickView lView = lSource.read();
    ASSERT_TRUE(lView.reachable) << lView.problem;
    EXPECT_EQ(lView.name, "Rover");
    EXPECT_EQ(lView.batteryMillivolts, 7250);
    EXPECT_EQ(lView.volume, 4);
    EXPECT_EQ(lView.sleepLimitMs, 600000);
    // The brick's own clock: the 500 ms, and 1 ms for each exchange before it was read (the
    // two set-ups, the name and the two settings).
    EXPECT_EQ(lView.brickMs, 505);
    EXPECT_EQ(lView.motors[1].power, -60);
    EXPECT_EQ(lView.motors[1].runState, 0x20);
    EXPECT_LT(lView.motors[1].tachoCount, -100);
    EXPECT_EQ(lView.motors[1].rotationCount, lView.motors[1].tachoCount);
    EXPECT_EQ(lView.motors[0].tachoCount, 0);
    const Web::InputView& lInput = lView.inputs[1];
    EXPECT_EQ(lInput.type, 0x01);
    EXPECT_EQ(lInput.mode, 0x20);
    EXPECT_TRUE(lInput.valid);
    EXPECT_EQ(lInput.scaled, 1);
    EXPECT_FALSE(lInput.hasWorld);
    EXPECT_FALSE(lSource.hasWorld());
    const Sim::ScreenPages lScreen = lBrick->screen();
    EXPECT_EQ(lView.screen, Web::ScreenView(lScreen.begin(), lScreen.end()));

    // Between full reads only the screen is read again: 15 exchanges, and a press shows.
    EXPECT_EQ(lSource.pressButton("right"), "");
    EXPECT_EQ(lSource.pressButton("up"), "unknown button 'up' (left, right, enter or exit)");
    const Web::BrickView lPressed = lSource.read();
    const Sim::ScreenPages lMoved = lBrick->screen();
    EXPECT_NE(lMoved, lScreen);
    EXPECT_EQ(lPressed.screen, Web::ScreenView(lMoved.begin(), lMoved.end()));
    EXPECT_EQ(lPressed.name, "Rover");
    EXPECT_EQ(lSource.readInterval(), std::chrono::milliseconds(250));
    EXPECT_EQ(Web::PolledBrickSource(Web::ownLink(lLink), "bt://NXT").readInterval(),
              std::chrono::milliseconds(1000));

    lLink->close();
    const Web::BrickView lGone = lSource.read();
    EXPECT_FALSE(lGone.reachable);
    EXPECT_FALSE(lGone.problem.empty());
}

} // namespace
