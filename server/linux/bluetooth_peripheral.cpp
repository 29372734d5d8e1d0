/*
 * Puts a brick on the air as a Bluetooth serial-port device through BlueZ, and passes the
 * telegrams that arrive to the brick's handler. open() prepares the controller, then a Service
 * registers a profile and a pairing agent on the system bus and starts a loop thread for BlueZ's
 * calls. A new connection gets a second thread, which takes frames apart, has each telegram
 * answered and writes the reply back. The threads share the connection state and a pending new
 * name, and wake each other through socket pairs. Closing stops the loop first, then the
 * connection, and leaves the bus last.
 */
#include "bluetooth_peripheral.h"

#include "bluetooth_controller.h"
#include "system_io.h"
#include "unique_fd.h"

#include <ostrel/frame_codec.h>
#include <ostrel/opcodes.h>
#include <ostrel/system_error.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <systemd/sd-bus.h>
#include <thread>
#include <unistd.h>

namespace Serve {
namespace {

// Object paths under which this process offers its callbacks; BlueZ is told them when the profile
// and the agent are registered.
constexpr const char* kProfilePath = "/org/ostrel/brick/serial_port";
constexpr const char* kAgentPath = "/org/ostrel/brick/agent";
// The standard service class of the Serial Port Profile, by which a peer looks up the service.
constexpr const char* kSerialPortUuid = "00001101-0000-1000-8000-00805f9b34fb";
constexpr const char* kRejected = "org.bluez.Error.Rejected";
// The brick's serial-port service is on RFCOMM channel 1.
constexpr std::uint16_t kChannel = 1;

// Prefers the text the other side sent. Without one it falls back on the result, which sd-bus
// gives as a negative errno value, hence the sign change.
std::string busError(const char* vWhat, const sd_bus_error& vError, int vResult) {
    return std::string(vWhat) + ": " +
           (vError.message != nullptr ? vError.message : Comm::errnoText(-vResult));
}

// Writes all of it, waiting while the socket is full; false when the peer went or `vHangUp`
// became readable (the brick is closing), so that a peer that stops reading holds nothing up.
bool writeAll(int vFd, int vHangUp, const std::uint8_t* vBytes, std::size_t vLength) {
    while (vLength > 0) {
        // MSG_DONTWAIT leaves the waiting to the poll below, which also watches vHangUp.
        // MSG_NOSIGNAL makes a peer that went an error here instead of a SIGPIPE, which would end
        // the process.
        const ssize_t lWritten = ::send(vFd, vBytes, vLength, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (lWritten > 0) {
            vBytes += lWritten;
            vLength -= static_cast<std::size_t>(lWritten);
            continue;
        }
        if (lWritten < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            return false;
        }
        std::array<pollfd, 2> lFds{};
        lFds[0] = {vFd, POLLOUT, 0};
        lFds[1] = {vHangUp, POLLIN, 0};
        if (::poll(lFds.data(), lFds.size(), -1) < 0 && errno != EINTR) {
            return false;
        }
        // The hang-up byte is looked at but not read, so serve() finds it as well.
        if (lFds[1].revents != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

/// The brick's side on the system bus (its serial-port profile and its pairing agent, both
/// BlueZ's callbacks) and the one connection it serves.
class BluetoothPeripheral::Service {
public:
    Service(Sim::TelegramHandler& vBrick, std::string vAdapter, std::string vPin, std::string vName)
        : lBrick(vBrick), lAdapter(std::move(vAdapter)), lPin(std::move(vPin)),
          lName(std::move(vName)), lDevicePrefix("/org/bluez/" + lAdapter + "/") {}
    ~Service() { close(); }
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    std::string open();
    void close();

private:
    static int onCall(sd_bus_message* vMessage, void* vSelf, sd_bus_error* vError);
    int answer(sd_bus_message* vMessage);
    int takeConnection(sd_bus_message* vMessage);
    // The prefix ends in a slash, so that a controller does not match another whose number starts
    // alike: "/org/bluez/hci1/" is no prefix of a device under "/org/bluez/hci10/".
    bool ours(const char* vDevice) const {
        return vDevice != nullptr && std::string(vDevice).rfind(lDevicePrefix, 0) == 0;
    }
    void loop();
    void serve(int vFd);
    void noteRename(const std::uint8_t* vTelegram, std::size_t vLength, const std::uint8_t* vReply,
                    std::size_t vReplyLength);
    void rename();
    void endConnection();

    Sim::TelegramHandler& lBrick;
    std::string lAdapter;
    std::string lPin;
    std::string lName;
    std::string lDevicePrefix;
    // Used by open() until the loop thread starts, by that thread while it runs, and by close()
    // once it has been joined. No two threads use it at once, so it has no lock.
    sd_bus* lBus = nullptr;
    UniqueFd lWakeRead;
    UniqueFd lWakeWrite;
    std::thread lLoop;
    // The connection served now, if any, and how to end it.
    std::mutex lConnectionMutex;
    // Stays joinable after serve() has returned, until takeConnection() or endConnection() joins
    // it. Whether a peer is being served is told by lConnected, not by this.
    std::thread lConnection;
    // Atomic because serve() clears it without the mutex. It must not take that mutex:
    // endConnection() holds it while joining the thread, and the two would wait for each other.
    std::atomic<bool> lConnected{false};
    UniqueFd lHangUpRead;
    UniqueFd lHangUpWrite;
    // A new name the brick took, for the loop to give the controller.
    std::mutex lNameMutex;
    // Holds the latest name only; a second rename before the loop gets to the first replaces it.
    std::string lNewName;
    UniqueFd lRenameRead;
    UniqueFd lRenameWrite;
    // Kept across connections, as the brick keeps its buffer.
    Sim::ReceiveBuffer lBuffer{Sim::Channel::Bluetooth, {}};
};

// Returns an empty string on success, otherwise the reason. A failure part of the way leaves what
// was set up so far to close(), which the destructor calls.
std::string BluetoothPeripheral::Service::open() {
    // One pair for each thing to be woken for: the loop to stop, the connection to hang up, and
    // the loop to pass on a new name.
    if (!makeWakePair(lWakeRead, lWakeWrite) || !makeWakePair(lHangUpRead, lHangUpWrite) ||
        !makeWakePair(lRenameRead, lRenameWrite)) {
        return "cannot create a wake-up socket pair: " + errorText(lastError());
    }
    int lResult = sd_bus_open_system(&lBus);
    if (lResult < 0) {
        return "cannot reach the system's D-Bus: " + Comm::errnoText(-lResult) +
               " (is dbus running?)";
    }
    sd_bus_error lError{}; // SD_BUS_ERROR_NULL, which C++ cannot spell
    sd_bus_message* lReply = nullptr;
    lResult = sd_bus_call_method(lBus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus", "NameHasOwner", &lError, &lReply, "s",
                                 "org.bluez");
    // Stays 0 when the call itself fails, so a bus that gives no answer is reported like a missing
    // bluetoothd.
    int lRunning = 0;
    if (lResult >= 0) {
        sd_bus_message_read(lReply, "b", &lRunning);
    }
    sd_bus_message_unref(lReply);
    sd_bus_error_free(&lError);
    if (lRunning == 0) {
        return "bluetoothd is not running: start it (as root: systemctl start bluetooth)";
    }
    for (const char* lPath : {kProfilePath, kAgentPath}) {
        // Both objects exist before BlueZ is told their paths, so its calls find a handler. With
        // no slot asked for, they live as long as the bus connection.
        lResult = sd_bus_add_object(lBus, nullptr, lPath, onCall, this);
        if (lResult < 0) {
            return "cannot offer " + std::string(lPath) + " on D-Bus: " + Comm::errnoText(-lResult);
        }
    }
    // The 5 is the number of dictionary entries that follow, each given as key, type and value; it
    // must change with them. Peers have to be authenticated, that is paired, but BlueZ asks for no
    // further authorization.
    lResult = sd_bus_call_method(lBus, "org.bluez", "/org/bluez", "org.bluez.ProfileManager1",
                                 "RegisterProfile", &lError, nullptr, "osa{sv}", kProfilePath,
                                 kSerialPortUuid, 5, "Name", "s", "Serial Port", "Role", "s",
                                 "server", "Channel", "q", kChannel, "RequireAuthentication", "b",
                                 1, "RequireAuthorization", "b", 0);
    if (lResult < 0) {
        const std::string lWhy = busError("BlueZ refused the serial-port service", lError, lResult);
        sd_bus_error_free(&lError);
        return lWhy;
    }
    lResult =
        sd_bus_call_method(lBus, "org.bluez", "/org/bluez", "org.bluez.AgentManager1",
                           "RegisterAgent", &lError, nullptr, "os", kAgentPath, "KeyboardDisplay");
    // Registering alone is not enough: BlueZ asks the default agent about pairings that a remote
    // device starts, and those are the ones a brick gets.
    if (lResult >= 0) {
        lResult = sd_bus_call_method(lBus, "org.bluez", "/org/bluez", "org.bluez.AgentManager1",
                                     "RequestDefaultAgent", &lError, nullptr, "o", kAgentPath);
    }
    if (lResult < 0) {
        const std::string lWhy = busError("BlueZ refused the pairing agent", lError, lResult);
        sd_bus_error_free(&lError);
        return lWhy;
    }
    // bluetoothd names a controller after the computer unless it has an alias.
    lResult = sd_bus_set_property(lBus, "org.bluez", ("/org/bluez/" + lAdapter).c_str(),
                                  "org.bluez.Adapter1", "Alias", &lError, "s", lName.c_str());
    if (lResult < 0) {
        const std::string lWhy = busError("BlueZ refused the brick's name", lError, lResult);
        sd_bus_error_free(&lError);
        return lWhy;
    }
    // Started last, when open() has finished with the bus. Calls that BlueZ made meanwhile are
    // handled once the loop runs.
    lLoop = std::thread([this] { loop(); });
    return "";
}

// The order matters. Once the loop is joined no new connection can be taken and nothing else uses
// the bus; then the connection's thread is ended, and only then is the bus released. It also works
// after a failed open() and when called twice, since a thread that does not run is skipped and a
// null bus is accepted.
void BluetoothPeripheral::Service::close() {
    if (lLoop.joinable()) {
        sendWake(lWakeWrite.get());
        lLoop.join();
    }
    endConnection();
    // BlueZ forgets the profile and the agent when their owner leaves the bus.
    sd_bus_flush_close_unref(lBus);
    lBus = nullptr;
}

// sd-bus takes a plain function; the object comes back through the user data given to
// sd_bus_add_object().
int BluetoothPeripheral::Service::onCall(sd_bus_message* vMessage, void* vSelf, sd_bus_error*) {
    return static_cast<Service*>(vSelf)->answer(vMessage);
}

// BlueZ's calls to the profile and the agent; 0 for a message that is not one of them.
int BluetoothPeripheral::Service::answer(sd_bus_message* vMessage) {
    if (sd_bus_message_is_method_call(vMessage, "org.bluez.Profile1", "NewConnection")) {
        return takeConnection(vMessage);
    }
    if (sd_bus_message_is_method_call(vMessage, "org.bluez.Profile1", "RequestDisconnection")) {
        // Joins the connection's thread before replying, so BlueZ hears of success only when the
        // socket is closed.
        endConnection();
        return sd_bus_reply_method_return(vMessage, "");
    }
    const char* lDevice = nullptr;
    if (sd_bus_message_is_method_call(vMessage, "org.bluez.Agent1", "RequestPinCode")) {
        sd_bus_message_read(vMessage, "o", &lDevice);
        // One bluetoothd may serve other controllers of this computer: their pairings are
        // not the brick's to answer.
        return ours(lDevice)
                   ? sd_bus_reply_method_return(vMessage, "s", lPin.c_str())
                   : sd_bus_reply_method_errorf(vMessage, kRejected, "not the brick's controller");
    }
    if (sd_bus_message_is_method_call(vMessage, "org.bluez.Agent1", "AuthorizeService")) {
        sd_bus_message_read(vMessage, "o", &lDevice);
        return ours(lDevice)
                   ? sd_bus_reply_method_return(vMessage, "")
                   : sd_bus_reply_method_errorf(vMessage, kRejected, "not the brick's controller");
    }
    // A null member matches any method of the interface. The PIN and service requests are handled
    // above, so this must stay after them.
    if (sd_bus_message_is_method_call(vMessage, "org.bluez.Agent1", nullptr)) {
        const std::string lMember = sd_bus_message_get_member(vMessage);
        if (lMember == "Release" || lMember == "Cancel" || lMember == "DisplayPinCode" ||
            lMember == "DisplayPasskey") {
            return sd_bus_reply_method_return(vMessage, "");
        }
        // Passkeys and confirmations belong to Secure Simple Pairing, which a brick lacks.
        return sd_bus_reply_method_errorf(vMessage, kRejected, "a brick pairs with a PIN only");
    }
    if (sd_bus_message_is_method_call(vMessage, "org.bluez.Profile1", "Release")) {
        return sd_bus_reply_method_return(vMessage, "");
    }
    return 0;
}

int BluetoothPeripheral::Service::takeConnection(sd_bus_message* vMessage) {
    const char* lDevice = nullptr;
    int lFd = -1;
    if (sd_bus_message_read(vMessage, "oh", &lDevice, &lFd) < 0) {
        return sd_bus_reply_method_errorf(vMessage, kRejected, "unreadable connection");
    }
    // The message keeps its descriptor: the connection needs one of its own.
    UniqueFd lOwn(::fcntl(lFd, F_DUPFD_CLOEXEC, 3));
    if (!ours(lDevice) || !lOwn.valid()) {
        return sd_bus_reply_method_errorf(vMessage, kRejected, "not the brick's controller");
    }
    std::lock_guard<std::mutex> lLock(lConnectionMutex);
    if (lConnected) {
        // A brick takes one connection at a time.
        return sd_bus_reply_method_errorf(vMessage, kRejected, "the brick is connected already");
    }
    // The last peer has gone, but its thread object may still be joinable, and assigning a new
    // thread to it would terminate the program. The join is short, as clearing lConnected is the
    // last thing serve() does before it returns.
    if (lConnection.joinable()) {
        lConnection.join();
    }
    // A hang-up byte is never read by the connection it ends. Left in the pair, it would end the
    // new connection at its first poll.
    drainWake(lHangUpRead.get());
    // Set before the thread starts. Set afterwards, it could overwrite the false of a connection
    // that ended at once, and every later peer would be refused.
    lConnected = true;
    // From here serve() owns the descriptor and closes it.
    const int lServed = lOwn.release();
    lConnection = std::thread([this, lServed] { serve(lServed); });
    return sd_bus_reply_method_return(vMessage, "");
}

void BluetoothPeripheral::Service::loop() {
    for (;;) {
        const int lProcessed = sd_bus_process(lBus, nullptr);
        if (lProcessed < 0) {
            return;
        }
        // There may be more to do, so it processes again before it polls: messages sd-bus has
        // already read into memory would not make the descriptor readable.
        if (lProcessed > 0) {
            continue;
        }
        // UINT64_MAX means sd-bus has no timer running, and the poll may wait without limit. With
        // one running, the loop comes back every 100 ms instead of working out the exact time.
        std::uint64_t lTimeout = 0;
        int lWaitMs = -1;
        if (sd_bus_get_timeout(lBus, &lTimeout) >= 0 && lTimeout != UINT64_MAX) {
            lWaitMs = 100;
        }
        std::array<pollfd, 3> lFds{};
        lFds[0] = {sd_bus_get_fd(lBus), static_cast<short>(sd_bus_get_events(lBus)), 0};
        lFds[1] = {lWakeRead.get(), POLLIN, 0};
        lFds[2] = {lRenameRead.get(), POLLIN, 0};
        if (::poll(lFds.data(), lFds.size(), lWaitMs) < 0 && errno != EINTR) {
            return;
        }
        if (lFds[1].revents != 0) {
            return;
        }
        if (lFds[2].revents != 0) {
            // Emptied before the name is taken. The other way round, a name noted between the two
            // steps would lose its wake-up and stay unsent until the next one.
            drainWake(lRenameRead.get());
            rename();
        }
    }
}

// One connection: frames in, each telegram answered in a frame, until the peer goes, breaks
// the framing, or the brick is closed.
void BluetoothPeripheral::Service::serve(int vFd) {
    const UniqueFd lSocket(vFd);
    // New for each connection, so that half a frame from a peer that went is not joined to the
    // next peer's first bytes.
    Comm::FrameAssembler lFrames;
    std::array<std::uint8_t, 512> lInput{};
    // Leaves room for the header in front of the reply, so both go out in one write without
    // copying.
    std::array<std::uint8_t, Comm::Frame::kHeaderSize + Comm::kMaxTelegramSize> lReply{};
    for (;;) {
        std::array<pollfd, 2> lFds{};
        lFds[0] = {lSocket.get(), POLLIN, 0};
        lFds[1] = {lHangUpRead.get(), POLLIN, 0};
        if (::poll(lFds.data(), lFds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (lFds[1].revents != 0) {
            break;
        }
        const ssize_t lRead = ::read(lSocket.get(), lInput.data(), lInput.size());
        if (lRead < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (lRead <= 0) {
            break;
        }
        // Reads do not follow frame borders. With one and a half telegrams in a read, the first is
        // answered and the half waits in lFrames for the next read.
        std::size_t lAt = 0;
        bool lInStep = true;
        while (lInStep && lAt < static_cast<std::size_t>(lRead)) {
            std::size_t lUsed = 0;
            const Comm::FrameAssembler::Step lStep =
                lFrames.take(lInput.data() + lAt, static_cast<std::size_t>(lRead) - lAt, lUsed);
            lAt += lUsed;
            // After a bad length there is no telling where the next frame starts, so the
            // connection ends.
            if (lStep == Comm::FrameAssembler::Step::BadLength) {
                lInStep = false;
            } else if (lStep == Comm::FrameAssembler::Step::Telegram) {
                const std::size_t lLength =
                    lBrick.handleTelegram(lBuffer, lFrames.telegram(), lFrames.telegramLength(),
                                          lReply.data() + Comm::Frame::kHeaderSize);
                noteRename(lFrames.telegram(), lFrames.telegramLength(),
                           lReply.data() + Comm::Frame::kHeaderSize, lLength);
                Comm::Frame::putHeader(lReply.data(), lLength);
                // A length of 0 means that there is no reply: nothing is written, not even the
                // header, and the connection goes on.
                lInStep = lLength == 0 || writeAll(lSocket.get(), lHangUpRead.get(), lReply.data(),
                                                   Comm::Frame::kHeaderSize + lLength);
            }
        }
        if (!lInStep) {
            break;
        }
    }
    lConnected = false;
}

// A brick that takes a new name goes by it on the air too, as the firmware renames its
// Bluetooth module; the loop hands the name to bluetoothd, which owns the bus.
void BluetoothPeripheral::Service::noteRename(const std::uint8_t* vTelegram, std::size_t vLength,
                                              const std::uint8_t* vReply,
                                              std::size_t vReplyLength) {
    constexpr std::size_t kLongestName = 15;
    // The mask drops the top bit, which says that no reply is wanted, so 0x01 and 0x81 both count.
    // With a reply, its status must be 0; without one there is no status to check and the name is
    // taken as accepted.
    if (vLength < 3 || (vTelegram[0] & 0x7F) != 0x01 || vTelegram[1] != Ostrel::Op::kSetBrickName ||
        (vReplyLength > 0 && (vReplyLength < 3 || vReply[2] != 0))) {
        return;
    }
    std::string lName;
    // The name starts at index 2 and ends at a zero, at the telegram's end or after 15 characters,
    // whichever comes first: 'A' 'B' 0 'C' gives "AB".
    for (std::size_t lAt = 2; lAt < vLength && lAt < 2 + kLongestName && vTelegram[lAt] != 0;
         ++lAt) {
        lName += static_cast<char>(vTelegram[lAt]);
    }
    {
        std::lock_guard<std::mutex> lLock(lNameMutex);
        lNewName = lName;
    }
    // Sent after the name is stored, so the loop finds it when it wakes.
    sendWake(lRenameWrite.get());
}

void BluetoothPeripheral::Service::rename() {
    std::string lName;
    {
        std::lock_guard<std::mutex> lLock(lNameMutex);
        // Swapping leaves lNewName empty. After two quick renames the loop may wake twice, and the
        // second time it finds nothing and returns.
        lName.swap(lNewName);
    }
    if (lName.empty()) {
        return;
    }
    // bluetoothd gives the controller its alias as the name the others see.
    sd_bus_error lError{}; // SD_BUS_ERROR_NULL, which C++ cannot spell
    sd_bus_set_property(lBus, "org.bluez", ("/org/bluez/" + lAdapter).c_str(), "org.bluez.Adapter1",
                        "Alias", &lError, "s", lName.c_str());
    sd_bus_error_free(&lError);
}

// Holds the mutex through the join, so no new connection can start in between. The byte is sent
// only when there is a thread to join; serve() sees it in its poll, or in writeAll() while a peer
// is not reading.
void BluetoothPeripheral::Service::endConnection() {
    std::lock_guard<std::mutex> lLock(lConnectionMutex);
    if (lConnection.joinable()) {
        sendWake(lHangUpWrite.get());
        lConnection.join();
    }
}

BluetoothPeripheral::BluetoothPeripheral(Sim::TelegramHandler& vBrick, std::string vName,
                                         std::string vPin)
    : lBrick(vBrick), lName(std::move(vName)), lPin(std::move(vPin)) {}

BluetoothPeripheral::~BluetoothPeripheral() { close(); }

// Ends a running service first, then sets up the controller, starts the new service and states the
// identity again. The service is kept only when all of it worked; otherwise lStarted goes out of
// scope, which stops its threads and leaves the bus.
std::string BluetoothPeripheral::open(const std::string& vAdapter) {
    close();
    const std::string lAdapter = vAdapter.empty() ? "hci0" : vAdapter;
    // Takes "hci" and at least one digit, with nothing after the digits: "hci12" gives index 12,
    // while "hci" and "hci1a" are refused. An empty name has already become hci0.
    if (lAdapter.rfind("hci", 0) != 0 || lAdapter.size() < 4 ||
        lAdapter.find_first_not_of("0123456789", 3) != std::string::npos) {
        return "'" + vAdapter + "' is not a Bluetooth controller's name such as hci0";
    }
    const int lIndex = std::stoi(lAdapter.substr(3));
    const ControllerIdentity lIdentity = presentAsBrick(lIndex, lName);
    if (!lIdentity.error.empty()) {
        return lIdentity.error;
    }
    auto lStarted = std::make_unique<Service>(lBrick, lAdapter, lPin, lName);
    std::string lWhy = lStarted->open();
    if (lWhy.empty()) {
        // By now bluetoothd has answered the calls that followed the power-on, so it has made
        // its own changes to a controller that powered on.
        lWhy = restateBrickIdentity(lIndex, lName);
    }
    if (!lWhy.empty()) {
        return lWhy;
    }
    lService = std::move(lStarted);
    lAddress = lIdentity.address;
    lAdapterName = lAdapter;
    return "";
}

std::array<std::uint8_t, 6> BluetoothPeripheral::address() const { return lAddress; }

std::string BluetoothPeripheral::adapter() const { return lAdapterName; }

// Destroying the service joins its threads, so the handler is not called for a telegram after this
// returns.
void BluetoothPeripheral::close() { lService.reset(); }

} // namespace Serve
