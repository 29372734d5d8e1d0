#pragma once

#include "brick_state_source.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Web {

/// Where and how the live page is served.
struct WebOptions {
    /// Anything but a loopback address shows the brick (and, for a virtual brick, lets anyone
    /// change its world) to the network.
    std::string host = "127.0.0.1";
    /// 0 lets the system choose (see WebServer::port()).
    std::uint16_t port = 8080;
    /// Pages open at once; each holds one event stream and one of the server's threads.
    std::size_t maxPages = 8;
    /// A stream that has had nothing to say for this long gets a comment line, so that a page
    /// that went away is noticed and its slot freed.
    std::chrono::milliseconds keepAlive{5000};
    /// A request must arrive whole (head and body) within this of its first byte, and a
    /// kept-alive connection may stay silent this long: a slow client holds no worker while
    /// it sends, and not for longer than this.
    std::chrono::milliseconds requestTimeout{5000};
    /// Connections one address may hold at once. A newcomer over it closes that address's
    /// idlest silent connection (one waiting for a request with nothing of it sent); when none
    /// is silent, it is answered 503 at once.
    std::size_t connectionsPerAddress = 24;
    /// Beyond loopback: the name (or address) browsers reach the server by, the only one its
    /// Host header may give; empty: `host`, which must then be no wildcard (0.0.0.0, ::).
    std::string hostName;
    /// Beyond loopback: the secret every request must carry, first in the address
    /// (`/?token=...`, answered with a cookie that carries it from then on and a redirect that
    /// takes it out of the address), then in that cookie. Required there; unused on loopback.
    std::string token;
};

/// Serves a live page of one brick over HTTP on threads of its own: GET / (the page and its
/// files), GET /api/state (the brick now, as JSON), GET /api/events (server-sent events: the
/// brick's state whenever it changes, read no faster than the source's interval, and only
/// while a page listens), POST /api/button (left, right, enter or exit as text/plain: 204, 400
/// for another word, 502 when the brick could not be told), and, when the source has a world,
/// POST /api/world (one world line as text/plain: 204, or 400 with the reason and nothing
/// changed).
///
/// Anything else is answered 4xx: unknown paths 404, bodies over a console line 413, a world
/// change from another site's page or a request naming another host 403, and beyond loopback a
/// request without the token 401. No page of another site may show it in a frame.
///
/// A connection holds a worker only while its request, whole, is being answered: heads are
/// gathered by one thread of their own (see FrontDoor), so clients that send slowly or not at
/// all cannot keep the page from others; one address over its share is answered 503 at once.
///
/// Thread safety: open(), start() and stop() are called from one thread.
class WebServer {
public:
    /// The source is borrowed and must outlive the server.
    WebServer(BrickStateSource& vSource, WebOptions vOptions);
    /// Stops serving.
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    /// Binds the port. Returns "" or why it failed (nothing is served then).
    std::string open();
    /// The port bound; 0 before open().
    std::uint16_t port() const;
    /// True when the address bound is not a loopback address.
    bool reachableFromNetwork() const;

    /// Serves on threads of its own until stop().
    void start();
    /// Ends every stream and stops serving; returns once the threads have ended.
    void stop();

private:
    class Impl;
    std::unique_ptr<Impl> lImpl;
};

} // namespace Web
