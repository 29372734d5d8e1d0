#include "web_server.h"

#include "connection_stream.h"
#include "front_door.h"
#include "motor_control.h"
#include "server_key.h"
#include "tcp_listener.h"
#include "web_assets.h"
#include "world_console.h"

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <strings.h>
#include <thread>
#include <vector>

namespace Web {
namespace {

using Clock = std::chrono::steady_clock;

// Requests being answered besides the pages' streams: the page's files, a world change.
constexpr std::size_t kSpareThreads = 4;
// How often a page's stream says something while the page has motors going, so that a closed
// page's connection is noticed (its write fails) and its motors stop within a second.
constexpr std::chrono::milliseconds kMotorBeat{250};
// A client that stops reading its answer gives up its worker after this.
constexpr std::chrono::milliseconds kWriteTimeout{5000};
// Then a kept-alive connection is closed and the client opens another.
constexpr std::size_t kRequestsPerConnection = 100;

// The HTTP library answers requests that the front door has gathered: its own listening loop
// would give a worker to every connection the moment it is accepted, so that a client
// dribbling its head a byte at a time held one for as long as it liked.
class Answerer : public httplib::Server {
public:
    /// Answers one request; false when the connection cannot be used again.
    bool answer(httplib::Stream& vStream, bool vLast, bool& vClosed) {
        return process_request(vStream, vLast, vClosed, nullptr);
    }
    /// The library ends a streamed answer once its listening socket is gone; the door owns
    /// the socket here, so the library is told whether serving goes on.
    void serving(bool vServing) { svr_sock_ = vServing ? listeningMark : INVALID_SOCKET; }

private:
    // Any valid descriptor number: the library only compares it with INVALID_SOCKET.
    static constexpr socket_t listeningMark = 0;
};

// The Host header a browser sends for the address the server was told to listen on: the name or
// address as given (an IPv6 address in brackets), with the port. A page of another site that had
// its name pointed here sends its own name, however much it looks like this one
// ("127.attacker.example", "localhost.attacker.example").
std::string ownHostHeader(const std::string& vHost, std::uint16_t vPort) {
    const bool lIpv6 = vHost.find(':') != std::string::npos;
    return (lIpv6 ? "[" + vHost + "]" : vHost) + ":" + std::to_string(vPort);
}

bool sameHost(const std::string& vLeft, const std::string& vRight) {
    return vLeft.size() == vRight.size() &&
           ::strncasecmp(vLeft.c_str(), vRight.c_str(), vLeft.size()) == 0;
}

std::string regexFor(const std::string& vPath) {
    std::string lPattern;
    for (const char lChar : vPath) {
        if (lChar == '.') {
            lPattern += '\\';
        }
        lPattern += lChar;
    }
    return lPattern;
}

// Whether a request that changes the brick comes from this server's own page (or from no page
// at all, as a command-line client's): a page of another site may post here too.
// A page of another site may post here too; only the page this server gave out may change the
// brick. `vOwnHost` is the Host this server answers to, with its port.
bool fromOwnPage(const httplib::Request& vRequest, const std::string& vOwnHost) {
    const std::string lOrigin = vRequest.get_header_value("Origin");
    return lOrigin.empty() || (!vOwnHost.empty() && sameHost(lOrigin, "http://" + vOwnHost));
}

// The shortest token taken: a guess must be hopeless.
constexpr std::size_t kShortestToken = 16;
constexpr const char* kTokenCookie = "ostrel_token";

bool isWildcard(const std::string& vHost) {
    return vHost == "0.0.0.0" || vHost == "::" || vHost == "[::]" || vHost.empty();
}

bool sameSecret(const std::string& vSecret, const std::string& vGiven) {
    return Serve::sameKey(vSecret, reinterpret_cast<const std::uint8_t*>(vGiven.data()),
                          vGiven.size());
}

// The value of a cookie in the request's Cookie header; "" when it has none of that name.
std::string cookie(const httplib::Request& vRequest, const std::string& vName) {
    const std::string lHeader = vRequest.get_header_value("Cookie");
    std::size_t lStart = 0;
    while (lStart < lHeader.size()) {
        const auto lEnd = std::min(lHeader.find(';', lStart), lHeader.size());
        std::string lPair = lHeader.substr(lStart, lEnd - lStart);
        lPair.erase(0, lPair.find_first_not_of(' '));
        if (lPair.compare(0, vName.size() + 1, vName + "=") == 0) {
            return lPair.substr(vName.size() + 1);
        }
        lStart = lEnd + 1;
    }
    return "";
}

void refuse(httplib::Response& vResponse, int vStatus, const std::string& vWhy) {
    vResponse.status = vStatus;
    vResponse.set_content(vWhy + "\n", "text/plain; charset=utf-8");
}

} // namespace

class WebServer::Impl {
public:
    // What one page's stream has been sent. Its first state comes from a read made after it
    // opened: the state kept from before, when the last page closed, may be long out of date.
    struct StreamPosition {
        std::uint64_t seen = 0;
        std::uint64_t readsAtOpen = 0;
        bool first = true;
        std::string page; ///< The page's own name for itself, which its motor orders give.
    };

    Impl(BrickStateSource& vSource, WebOptions vOptions)
        : lSource(vSource), lOptions(std::move(vOptions)) {}

    std::string open();
    void start();
    void stop();

    std::uint16_t port() const { return lPort; }
    bool reachableFromNetwork() const { return lPort != 0 && !lLoopback; }

private:
    void route();
    void refresh();
    std::string currentState();
    void readWhilePagesOpen();
    bool stream(StreamPosition& vPosition, httplib::DataSink& vSink);
    void openStream(const httplib::Request& vRequest, httplib::Response& vResponse);
    void orderMotors(const httplib::Request& vRequest, httplib::Response& vResponse);
    void stopPageMotors(const std::string& vPage);
    void changeWorld(const httplib::Request& vRequest, httplib::Response& vResponse);
    void pressButton(const httplib::Request& vRequest, httplib::Response& vResponse);
    void movePilot(const httplib::Request& vRequest, httplib::Response& vResponse);
    void showNewsAtOnce();
    httplib::Server::HandlerResponse checkToken(const httplib::Request& vRequest,
                                                httplib::Response& vResponse) const;
    void answer(std::unique_ptr<Connection> vConnection);
    // The Host this server answers to that the request names, or "" when it names none of them
    // (on loopback the address it listens on and every name a browser has for this computer).
    std::string ownHost(const httplib::Request& vRequest) const {
        const std::string lHost = vRequest.get_header_value("Host");
        for (const std::string& lOwn : lOwnHosts) {
            if (sameHost(lHost, lOwn)) {
                return lOwn;
            }
        }
        return "";
    }

    BrickStateSource& lSource;
    WebOptions lOptions;
    Answerer lHttp;
    std::uint16_t lPort = 0;
    bool lLoopback = true;
    // What the Host header of a request may say: beyond loopback the one name given, on
    // loopback the address it listens on and the names every browser has for this computer,
    // each with the port.
    std::vector<std::string> lOwnHosts;
    // Workers end before the door, which the connections they answer go back to.
    std::unique_ptr<FrontDoor> lDoor;
    std::unique_ptr<httplib::ThreadPool> lWorkers;
    std::thread lReading;
    bool lStarted = false;

    // One read of the source at a time.
    std::mutex lReadMutex;
    // Guards what follows; lChanged signals a new state, a page coming or going, a world
    // change, and stopping.
    std::mutex lMutex;
    std::condition_variable lChanged;
    std::string lState;
    std::uint64_t lVersion = 0;
    // Reads of the source so far, whether they found news or not.
    std::uint64_t lReads = 0;
    Clock::time_point lReadAt{};
    std::size_t lPages = 0;
    // The motors each open page has set going, by the page's name: they stop when its stream
    // ends (the page closed, or its connection dropped).
    std::map<std::string, std::set<int>> lPageMotors;
    bool lWorldChanged = false;
    bool lStopping = false;
};

std::string WebServer::Impl::open() {
    route();
    Serve::TcpListener lListener = Serve::openTcpListener(lOptions.host, lOptions.port);
    if (!lListener.fd.valid()) {
        return lListener.error + " (for the web view)";
    }
    lPort = lListener.port;
    lLoopback = lListener.loopback;
    if (!lLoopback) {
        // A page of another site whose name was pointed here (DNS rebinding) names its own
        // host, so the name browsers use must be known; and anyone on the network may reach
        // the port, so each request must carry the token.
        const std::string lWhy = lOptions.token.size() < kShortestToken
                                     ? "a web view reachable from the network needs a token"
                                 : lOptions.hostName.empty() && isWildcard(lOptions.host)
                                     ? "a web view listening on " + lOptions.host +
                                           " needs the name browsers reach it by"
                                     : "";
        if (!lWhy.empty()) {
            lPort = 0;
            return lWhy;
        }
    }
    lOwnHosts = {ownHostHeader(
        lLoopback || lOptions.hostName.empty() ? lOptions.host : lOptions.hostName, lPort)};
    if (lLoopback) {
        for (const char* lName : {"localhost", "127.0.0.1", "::1"}) {
            const std::string lOwn = ownHostHeader(lName, lPort);
            if (!sameHost(lOwn, lOwnHosts.front())) {
                lOwnHosts.push_back(lOwn);
            }
        }
    }
    FrontDoor::Limits lLimits;
    lLimits.idle = lOptions.requestTimeout;
    lLimits.request = lOptions.requestTimeout;
    lLimits.perAddress = lOptions.connectionsPerAddress;
    lDoor = std::make_unique<FrontDoor>(std::move(lListener.fd), lLimits,
                                        [this](std::unique_ptr<Connection> vConnection) {
                                            // The pool takes copyable jobs only; the job owns the connection again at once.
                                            Connection* lConnection = vConnection.release();
                                            lWorkers->enqueue([this, lConnection] {
                                                answer(std::unique_ptr<Connection>(lConnection));
                                            });
                                        });
    return "";
}

void WebServer::Impl::route() {
    // What the library tells the client in its Keep-Alive header.
    lHttp.set_keep_alive_timeout(
        std::chrono::duration_cast<std::chrono::seconds>(lOptions.requestTimeout).count());
    lHttp.set_keep_alive_max_count(kRequestsPerConnection);
    // The longest body the server takes is one world line.
    lHttp.set_payload_max_length(Serve::WorldConsole::kMaxLine);
    // Neither the page nor its buttons may be shown inside another site's page, where that site
    // could lay its own over them.
    lHttp.set_default_headers(
        {{"X-Content-Type-Options", "nosniff"},
         {"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'"},
         {"X-Frame-Options", "DENY"},
         {"Referrer-Policy", "no-referrer"}});
    lHttp.set_pre_routing_handler(
        [this](const httplib::Request& vRequest, httplib::Response& vResponse) {
            if (ownHost(vRequest).empty()) {
                refuse(vResponse, 403,
                       "this server answers only to " + lOwnHosts.front() +
                           (lLoopback ? " (or localhost, 127.0.0.1 or [::1] with its port)" : ""));
                return httplib::Server::HandlerResponse::Handled;
            }
            return lLoopback ? httplib::Server::HandlerResponse::Unhandled
                             : checkToken(vRequest, vResponse);
        });
    for (std::size_t lIndex = 0; lIndex < kAssetCount; ++lIndex) {
        const Asset& lAsset = kAssets[lIndex];
        lHttp.Get(regexFor(lAsset.path),
                  [&lAsset](const httplib::Request&, httplib::Response& vResponse) {
                      vResponse.set_content(reinterpret_cast<const char*>(lAsset.data), lAsset.size,
                                            lAsset.contentType);
                  });
    }
    lHttp.Get("/api/state", [this](const httplib::Request&, httplib::Response& vResponse) {
        vResponse.set_header("Cache-Control", "no-store");
        vResponse.set_content(currentState(), "application/json");
    });
    lHttp.Post("/api/motor",
               [this](const httplib::Request& vRequest, httplib::Response& vResponse) {
                   orderMotors(vRequest, vResponse);
               });
    lHttp.Get("/api/events",
              [this](const httplib::Request& vRequest, httplib::Response& vResponse) {
                  openStream(vRequest, vResponse);
              });
    lHttp.Get("/api/mat.png", [this](const httplib::Request&, httplib::Response& vResponse) {
        const std::vector<std::uint8_t> lPicture = lSource.matPicture();
        if (lPicture.empty()) {
            refuse(vResponse, 404, "this brick has no world");
            return;
        }
        vResponse.set_header("Cache-Control", "no-store");
        vResponse.set_content(reinterpret_cast<const char*>(lPicture.data()), lPicture.size(),
                              "image/png");
    });
    lHttp.Post("/api/button",
               [this](const httplib::Request& vRequest, httplib::Response& vResponse) {
                   pressButton(vRequest, vResponse);
               });
    if (lSource.hasPilot()) {
        lHttp.Post("/api/pilot",
                   [this](const httplib::Request& vRequest, httplib::Response& vResponse) {
                       movePilot(vRequest, vResponse);
                   });
        lHttp.Get("/api/pilot", [this](const httplib::Request&, httplib::Response& vResponse) {
            vResponse.set_header("Cache-Control", "no-store");
            vResponse.set_content(lSource.pilotStatus(), "text/plain; charset=utf-8");
        });
    }
    if (lSource.hasWorld()) {
        lHttp.Post("/api/world",
                   [this](const httplib::Request& vRequest, httplib::Response& vResponse) {
                       changeWorld(vRequest, vResponse);
                   });
    }
}

httplib::Server::HandlerResponse WebServer::Impl::checkToken(const httplib::Request& vRequest,
                                                             httplib::Response& vResponse) const {
    if (sameSecret(lOptions.token, cookie(vRequest, kTokenCookie))) {
        return httplib::Server::HandlerResponse::Unhandled;
    }
    if (vRequest.method == "GET" && sameSecret(lOptions.token, vRequest.get_param_value("token"))) {
        // The cookie carries it from now on; the address the browser keeps has it no more.
        vResponse.set_header("Set-Cookie", std::string(kTokenCookie) + "=" + lOptions.token +
                                               "; Path=/; HttpOnly; SameSite=Strict");
        // To the page itself, never to a path the request made up ("//elsewhere.example").
        vResponse.set_redirect("/", 303);
        return httplib::Server::HandlerResponse::Handled;
    }
    refuse(vResponse, 401,
           "open this page at the address with its token that ostrel showed when it started");
    return httplib::Server::HandlerResponse::Handled;
}

void WebServer::Impl::start() {
    if (lStarted || lPort == 0) {
        return;
    }
    lStarted = true;
    lWorkers = std::make_unique<httplib::ThreadPool>(lOptions.maxPages + kSpareThreads);
    lHttp.serving(true);
    lReading = std::thread([this] { readWhilePagesOpen(); });
    lDoor->start();
}

void WebServer::Impl::stop() {
    {
        std::lock_guard<std::mutex> lLock(lMutex);
        lStopping = true;
    }
    lChanged.notify_all();
    lHttp.serving(false);
    if (lDoor) {
        lDoor->stop();
    }
    if (lWorkers) {
        lWorkers->shutdown();
        lWorkers.reset();
    }
    if (lReading.joinable()) {
        lReading.join();
    }
}

void WebServer::Impl::answer(std::unique_ptr<Connection> vConnection) {
    ConnectionStream lStream(*vConnection, lDoor->stopFd(), kWriteTimeout);
    const bool lLast = ++vConnection->answered >= kRequestsPerConnection;
    bool lClosed = false;
    const bool lUsable = lHttp.answer(lStream, lLast, lClosed);
    lStream.dropRead();
    if (lUsable && !lClosed && !lLast) {
        lDoor->giveBack(std::move(vConnection));
    }
}

void WebServer::Impl::refresh() {
    std::lock_guard<std::mutex> lReadLock(lReadMutex);
    std::string lJson = toJson(lSource.read(), lSource.hasWorld());
    {
        std::lock_guard<std::mutex> lLock(lMutex);
        lReadAt = Clock::now();
        ++lReads;
        if (lJson == lState) {
            lChanged.notify_all(); // a new page waits for this read, news or not
            return;
        }
        lState = std::move(lJson);
        ++lVersion;
    }
    lChanged.notify_all();
}

std::string WebServer::Impl::currentState() {
    {
        std::lock_guard<std::mutex> lLock(lMutex);
        // Asking often must not make a real brick answer more often than the pages would.
        if (lVersion != 0 && Clock::now() - lReadAt < lSource.readInterval()) {
            return lState;
        }
    }
    refresh();
    std::lock_guard<std::mutex> lLock(lMutex);
    return lState;
}

void WebServer::Impl::readWhilePagesOpen() {
    std::unique_lock<std::mutex> lLock(lMutex);
    while (!lStopping) {
        lChanged.wait(lLock, [this] { return lStopping || lPages > 0; });
        if (lStopping) {
            break;
        }
        lWorldChanged = false;
        lLock.unlock();
        refresh();
        lLock.lock();
        // A world change shows at once; otherwise the source's pace.
        lChanged.wait_for(lLock, lSource.readInterval(),
                          [this] { return lStopping || lWorldChanged; });
    }
}

void WebServer::Impl::openStream(const httplib::Request& vRequest, httplib::Response& vResponse) {
    auto lPosition = std::make_shared<StreamPosition>();
    lPosition->page = vRequest.get_param_value("page");
    {
        std::lock_guard<std::mutex> lLock(lMutex);
        if (lStopping || lPages >= lOptions.maxPages) {
            refuse(vResponse, 503,
                   std::to_string(lOptions.maxPages) + " pages are open already; close one");
            return;
        }
        ++lPages;
        lPosition->readsAtOpen = lReads;
        if (!lPosition->page.empty()) {
            lPageMotors.emplace(lPosition->page, std::set<int>());
        }
        // The page's first state is read at once, not at the source's pace.
        lWorldChanged = true;
    }
    lChanged.notify_all();
    vResponse.set_header("Cache-Control", "no-store");
    vResponse.set_chunked_content_provider(
        "text/event-stream",
        [this, lPosition](std::size_t, httplib::DataSink& vSink) {
            return stream(*lPosition, vSink);
        },
        [this, lPosition](bool) {
            {
                std::lock_guard<std::mutex> lLock(lMutex);
                --lPages;
            }
            stopPageMotors(lPosition->page);
        });
}

bool WebServer::Impl::stream(StreamPosition& vPosition, httplib::DataSink& vSink) {
    std::string lMessage;
    {
        std::unique_lock<std::mutex> lLock(lMutex);
        // While the page has motors going, a closed connection must be noticed within the
        // second: the stream says something at least every kMotorBeat.
        const auto lDriving = lPageMotors.find(vPosition.page);
        const bool lBeating = lDriving != lPageMotors.end() && !lDriving->second.empty();
        const bool lNews = lChanged.wait_for(
            lLock, lBeating ? kMotorBeat : lOptions.keepAlive, [this, &vPosition] {
                return lStopping || (vPosition.first ? lReads > vPosition.readsAtOpen
                                                     : lVersion != vPosition.seen);
            });
        if (lStopping) {
            return false;
        }
        if (lNews) {
            vPosition.seen = lVersion;
            vPosition.first = false;
            lMessage = "event: state\ndata: " + lState + "\n\n";
        } else {
            lMessage = ": idle\n\n";
        }
    }
    return vSink.write(lMessage.data(), lMessage.size());
}

void WebServer::Impl::orderMotors(const httplib::Request& vRequest, httplib::Response& vResponse) {
    if (!fromOwnPage(vRequest, ownHost(vRequest))) {
        refuse(vResponse, 403, "motors are driven only from this server's own page");
        return;
    }
    MotorOrder lOrder;
    const std::string lWrong = parseMotorOrder(vRequest.body, lOrder);
    if (!lWrong.empty()) {
        refuse(vResponse, 400, lWrong);
        return;
    }
    const std::string lPage = vRequest.get_param_value("page");
    const bool lStarts = lOrder.kind != MotorOrder::Kind::Stop;
    {
        std::lock_guard<std::mutex> lLock(lMutex);
        const auto lDriving = lPageMotors.find(lPage);
        if (lStarts && (lPage.empty() || lDriving == lPageMotors.end())) {
            refuse(vResponse, 409,
                   "motors start only from an open page, so that they stop when it closes; "
                   "reload the page");
            return;
        }
        for (const int lPort : lOrder.ports) {
            for (auto& [lOther, lPorts] : lPageMotors) {
                lPorts.erase(lPort); // the newest order owns the motor
            }
            if (lStarts) {
                lDriving->second.insert(lPort);
            }
        }
    }
    lChanged.notify_all(); // the page's stream beats from now on
    const std::string lWhy =
        lSource.onBrick([&lOrder](Ostrel::Block& vBlock) { return carryOut(lOrder, vBlock); });
    bool lPageGone = false;
    if (lStarts) {
        // The page's stream may have ended while the order went out: then nothing would stop
        // what it started.
        std::lock_guard<std::mutex> lLock(lMutex);
        lPageGone = lPageMotors.find(lPage) == lPageMotors.end();
    }
    if (lPageGone) {
        lSource.onBrick(
            [&lOrder](Ostrel::Block& vBlock) { return stopMotors(lOrder.ports, vBlock); });
        refuse(vResponse, 409, "the page closed while its order went out; its motors are stopped");
        return;
    }
    if (!lWhy.empty()) {
        refuse(vResponse, 502, "the brick did not take it: " + lWhy);
        return;
    }
    showNewsAtOnce();
    vResponse.status = 204;
}

void WebServer::Impl::stopPageMotors(const std::string& vPage) {
    std::vector<int> lPorts;
    {
        std::lock_guard<std::mutex> lLock(lMutex);
        const auto lDriving = lPageMotors.find(vPage);
        if (lDriving == lPageMotors.end()) {
            return;
        }
        lPorts.assign(lDriving->second.begin(), lDriving->second.end());
        lPageMotors.erase(lDriving);
    }
    if (!lPorts.empty()) {
        lSource.onBrick([&lPorts](Ostrel::Block& vBlock) { return stopMotors(lPorts, vBlock); });
    }
}

void WebServer::Impl::changeWorld(const httplib::Request& vRequest, httplib::Response& vResponse) {
    if (!fromOwnPage(vRequest, ownHost(vRequest))) {
        refuse(vResponse, 403, "world changes come only from this server's own page");
        return;
    }
    std::string lLine = vRequest.body;
    if (!lLine.empty() && lLine.back() == '\n') {
        lLine.pop_back();
    }
    if (!lLine.empty() && lLine.back() == '\r') {
        lLine.pop_back();
    }
    if (lLine.find_first_of("\r\n") != std::string::npos) {
        refuse(vResponse, 400, "one world line per request");
        return;
    }
    if (lLine.find_first_not_of(" \t") == std::string::npos) {
        refuse(vResponse, 400, "no world line");
        return;
    }
    const std::string lWhy = lSource.changeWorld(lLine);
    if (!lWhy.empty()) {
        refuse(vResponse, 400, lWhy);
        return;
    }
    showNewsAtOnce();
    vResponse.status = 204;
}

void WebServer::Impl::movePilot(const httplib::Request& vRequest, httplib::Response& vResponse) {
    if (!fromOwnPage(vRequest, ownHost(vRequest))) {
        refuse(vResponse, 403, "the pilot is driven only from this server's own page");
        return;
    }
    if (vRequest.body.find_first_of("\r\n") != std::string::npos) {
        refuse(vResponse, 400, "one pilot move per request");
        return;
    }
    const std::string lWhy = lSource.movePilot(vRequest.body);
    if (!lWhy.empty()) {
        refuse(vResponse, 400, lWhy);
        return;
    }
    vResponse.status = 202;
}

void WebServer::Impl::pressButton(const httplib::Request& vRequest, httplib::Response& vResponse) {
    if (!fromOwnPage(vRequest, ownHost(vRequest))) {
        refuse(vResponse, 403, "buttons are pressed only from this server's own page");
        return;
    }
    const std::string& lButton = vRequest.body;
    if (lButton != "left" && lButton != "right" && lButton != "enter" && lButton != "exit") {
        refuse(vResponse, 400, "press left, right, enter or exit");
        return;
    }
    const std::string lWhy = lSource.pressButton(lButton);
    if (!lWhy.empty()) {
        refuse(vResponse, 502, lWhy);
        return;
    }
    showNewsAtOnce();
    vResponse.status = 204;
}

// The page shows what a change did without waiting out the source's pace.
void WebServer::Impl::showNewsAtOnce() {
    {
        std::lock_guard<std::mutex> lLock(lMutex);
        lWorldChanged = true;
    }
    lChanged.notify_all();
}

WebServer::WebServer(BrickStateSource& vSource, WebOptions vOptions)
    : lImpl(std::make_unique<Impl>(vSource, std::move(vOptions))) {}

WebServer::~WebServer() { lImpl->stop(); }

std::string WebServer::open() { return lImpl->open(); }

std::uint16_t WebServer::port() const { return lImpl->port(); }

bool WebServer::reachableFromNetwork() const { return lImpl->reachableFromNetwork(); }

void WebServer::start() { lImpl->start(); }

void WebServer::stop() { lImpl->stop(); }

} // namespace Web
