#pragma once

#include "front_door.h"

#include <httplib.h>

namespace Web {

/// What the HTTP library reads a request from and writes its answer to: first what the front
/// door has read already, then the connection itself. A read waits no longer than the
/// connection's deadline and a write no longer than `vWriteTimeout`, and neither outlasts the
/// door's stopping.
class ConnectionStream : public httplib::Stream {
public:
    ConnectionStream(Connection& vConnection, int vStopFd, std::chrono::milliseconds vWriteTimeout);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* vData, size_t vSize) override;
    ssize_t write(const char* vData, size_t vSize) override;
    void get_remote_ip_and_port(std::string& vAddress, int& vPort) const override;
    void get_local_ip_and_port(std::string& vAddress, int& vPort) const override;
    socket_t socket() const override;

    /// Drops from the connection's pending bytes what has been read, keeping the rest (the
    /// start of a next request) for the door.
    void dropRead();

private:
    // Waits for `vEvents` on the connection until `vUntil`; false when it did not come.
    bool waitFor(short vEvents, std::chrono::steady_clock::time_point vUntil) const;

    Connection& lConnection;
    int lStopFd;
    std::chrono::milliseconds lWriteTimeout;
    // How much of the connection's pending bytes has been read.
    std::size_t lUsed = 0;
};

} // namespace Web
