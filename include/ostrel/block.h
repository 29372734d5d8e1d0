#pragma once

#include <ostrel/brick_files.h>
#include <ostrel/brick_info.h>
#include <ostrel/brick_modules.h>
#include <ostrel/brick_settings.h>
#include <ostrel/brick_snapshot.h>
#include <ostrel/export.h>
#include <ostrel/mailbox_message.h>
#include <ostrel/serial_communication.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace Ostrel {

class Motor;
class Sensor;

/// The caller's handle on one NXT brick: connects, plays tones, reads the battery and the
/// brick's name, and keeps which motor and sensor sits on which port.
///
/// Motors and sensors are shared between the caller and the Block: detaching one, or destroying
/// the Block, leaves it usable with the transport it was given. Port numbers are not checked,
/// and a motor and a sensor may sit under the same number.
///
/// Results follow the library's convention: 1 done (whatever the brick then did), -1 refused.
/// Why an exchange failed can be asked of the transport (getCommunication()->lastOutcome()).
///
/// Thread safety: a Block may be used from several threads at once, and so may the devices
/// attached to it: each exchange with the brick is whole, exchanges of different threads on one
/// transport take turns (an I2C transaction is one turn), and lastOutcome() is per thread. A
/// device's own settings (a motor's port or brake flag) are not changed while another thread
/// uses it. Separate Blocks share nothing. Waits can be cut short with a Comm::Cancellation on
/// the transport.
class OSTREL_API Block {
public:
    /// A Block with a new transport of its own; no link is open.
    Block();
    /// A Block on a transport the caller supplies (already open or not).
    explicit Block(std::shared_ptr<Comm::SerialCommunication> vCommunication);
    ~Block();
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    /// The transport's open() result: the first USB brick, or OSTREL_LINK's link.
    bool connect();
    /// The transport's openBT() result: the first Bluetooth brick, or OSTREL_LINK's link.
    bool connectBluetooth();
    /// The transport's openBT(name) result; the name is UTF-8.
    bool connectBluetooth(const std::string& vName);
    /// Closes the link; always 1.
    int disconnect();

    /// Plays a tone of vFrequency Hz for vDuration ms without waiting; always 1.
    int playTone(int vFrequency, int vDuration);
    /// Stops a tone or sound; always 1.
    int stopTone();
    /// Battery voltage in millivolts; 257 when the brick did not answer.
    int getBatteryLevel();
    /// The brick's name in UTF-8; empty when the brick did not answer.
    void getName(std::string& vName);
    /// Renames the brick (UTF-8; characters the brick cannot show become '?', cut to 15).
    void setName(const std::string& vName);

    std::shared_ptr<Comm::SerialCommunication> getCommunication() const;

    /// Resets the brick's sleep timer so that it stays on; returns its sleep time limit in ms
    /// (0: it never sleeps), or -1 when the brick did not answer.
    int keepAlive();
    /// The protocol and firmware versions; nullopt when the brick did not answer.
    std::optional<Versions> getVersions();
    /// Name, Bluetooth address, signal strength and free flash from one exchange.
    std::optional<DeviceInfo> getDeviceInfo();

    /// Starts the program file `vName` (e.g. "Demo.rxe"); the brick resets every motor and
    /// sensor. False when the name is refused or the brick refuses (0xC0: no such file). The
    /// brick accepts any file that exists: it runs a program (.rxe, .rtm) when none runs yet,
    /// plays a sound file (.rso), and does nothing with others.
    bool startProgram(const std::string& vName);
    /// Stops the running program; false with status 0xEC when none runs.
    bool stopProgram();
    /// Asks which program runs: true when the brick answered, with the program's file name in
    /// `vName`, or an empty `vName` when none runs. False when the brick could not be asked.
    bool getCurrentProgramName(std::string& vName);
    /// What the command module publishes of the last program it was asked to run (from its
    /// IO map, in one exchange): whether it runs, or how it ended while the brick shows that.
    /// nullopt when the brick could not be asked.
    std::optional<ProgramState> getProgramState();

    /// Plays the sound file `vName` (e.g. "! Click.rso") once, or over and over with vLoop;
    /// stopTone() stops it. False when refused (0xC0: no such file).
    bool playSoundFile(const std::string& vName, bool vLoop = false);

    /// Puts a message (at most 58 bytes, no NUL) into inbox 0-9 of the running program (or
    /// into queue 10-19, where the program answers). False when refused before sending (bad
    /// inbox or message) or by the brick: status 0xEC no program runs.
    bool writeMessage(int vInbox, const std::string& vMessage);
    /// Takes the oldest message from queue 0-19 (the program answers into 10-19) into
    /// `vMessage`; with vRemove false it stays queued. False when nothing was read; then
    /// lastOutcome() tells an empty queue (code BrickStatus, status 0x40) and no running
    /// program (0xEC) from a failed link.
    bool readMessage(int vQueue, std::string& vMessage, bool vRemove = true);
    /// The same, the message whole: every byte the brick's size byte counts, zeros included, as
    /// a program's numbers and logic values hold them (see MailboxMessage::number()).
    bool readMessage(int vQueue, MailboxMessage& vMessage, bool vRemove = true);
    /// Takes the oldest entry of the data log a running program writes into `vEntry` (with
    /// vRemove false it stays). False when nothing was read: lastOutcome() tells an empty log
    /// (status 0x40) and no running program (0xEC) from a failed link.
    bool readDatalog(DatalogEntry& vEntry, bool vRemove = true);

    /// The sound volume, 0 (off) to 4; -1 when the brick did not answer.
    int getVolume();
    /// Sets the sound volume; the brick takes more than 4 as 4. False for a negative volume or
    /// when the brick did not take it.
    bool setVolume(int vVolume);
    /// How long the brick stays on without a button pressed or a keep-alive, in ms (0: it
    /// never sleeps); -1 when the brick did not answer.
    int getSleepTimeout();
    /// Sets the sleep time-out; the brick keeps whole minutes up to 255 (90000 ms is 1 minute),
    /// so a call that asks for less than a minute, or more than 255, is refused.
    bool setSleepTimeout(int vMilliseconds);
    /// 1 when the brick's Bluetooth is switched on, 0 when off, -1 when it did not answer.
    int getBluetoothPower();
    /// Switches the brick's Bluetooth on or off; true when the brick took it (switching takes
    /// the brick a moment). Switching it off ends a link over Bluetooth.
    bool setBluetoothPower(bool vOn);
    /// The reset-count update of an output (0-2): its TachoCount starts again at 0 and its
    /// tacho target is where it stands, so a move without a limit ends; the block and rotation
    /// counts go on. False when refused.
    bool updateResetCount(int vMotorPort);
    /// How many entries the brick's table of known Bluetooth devices has (30), or of its
    /// connections (4); -1 when it did not answer.
    int getContactCount();
    int getConnectionCount();
    /// Entry `vIndex` of those tables; an empty entry has no name. nullopt when the brick did
    /// not answer.
    std::optional<BluetoothDevice> getContact(int vIndex);
    std::optional<BluetoothDevice> getConnection(int vIndex);

    /// Bytes a running program has left in a poll buffer for the host; -1 when not asked.
    int pollCommandLength(PollBuffer vBuffer);
    /// Takes up to vCapacity (at most 59) bytes from a poll buffer into vData; the number
    /// taken, or -1.
    int pollCommand(PollBuffer vBuffer, std::uint8_t* vData, int vCapacity);

    /// Every input's values and every output's state from the input and output modules' IO
    /// maps: two exchanges over Bluetooth, four over USB, where asking port by port takes seven.
    /// The inputs are read a moment before the outputs. A brick that refuses READ IO MAP (a
    /// firmware that lays its modules out otherwise) is asked port by port instead. nullopt
    /// when the brick could not be asked.
    std::optional<BrickSnapshot> snapshot();
    /// Waits once for every attached sensor's port to be valid again after its input type was
    /// set, so that setting up several sensors costs one wait, not one each: the valid flags of
    /// all ports are read together (from the input module's IO map, as snapshot() reads them),
    /// at once, then when the slowest unsettled type has had its time (about 20 ms, 300 ms for
    /// sound, 400 ms for color), then every 10 ms, for at most `vBound` of the link's
    /// brickTime(). True when every attached sensor's port is valid (or none is attached);
    /// false when the bound passed first or the brick could not be asked (lastOutcome()).
    bool waitUntilInputsValid(std::chrono::milliseconds vBound = std::chrono::milliseconds(1000));
    /// The brick's clock: milliseconds since it was switched on, as its firmware counts them
    /// (wrapping after 49 days), read from the command module's IO map in one exchange.
    std::optional<std::uint32_t> getTick();

    /// The brick's file system, over this Block's transport.
    BrickFiles files() const;
    /// The brick's firmware modules and IO maps, over this Block's transport.
    BrickModules modules() const;

    /// Attaches a sensor under vSensorPort: gives it this Block's transport and the port, then
    /// sends its input setting. -1 when the sensor is null or has no sensor type code, or when
    /// a sensor is attached there already (nothing changes, nothing is sent); otherwise the
    /// sensor's setSensorType() result (2 when sent, 1 for port -1).
    int setSensor(std::shared_ptr<Sensor> vSensor, int vSensorPort);
    /// The reading of the sensor attached under vSensorPort; -1 when none is attached there.
    int readSensor(int vSensorPort);
    /// Detaches the sensor under vSensorPort (it keeps its transport and port and stays usable
    /// directly). 1, or -1 when none is attached there.
    int remSensor(int vSensorPort);
    /// The sensor attached under vSensorPort, or nullptr.
    std::shared_ptr<Sensor> getSensor(int vSensorPort) const;

    /// Attaches a motor under vMotorPort: gives it this Block's transport and the port; sends
    /// nothing. 1, or -1 when the motor is null or a motor is attached there already.
    int setMotor(std::shared_ptr<Motor> vMotor, int vMotorPort);
    /// Detaches the motor under vMotorPort (it keeps its transport and port and stays usable
    /// directly). 1, or -1 when none is attached there.
    int remMotor(int vMotorPort);
    /// The motor attached under vMotorPort, or nullptr.
    std::shared_ptr<Motor> getMotor(int vMotorPort) const;
    /// The rotation count of the motor under vMotorPort; -1 when none is attached there (the
    /// same value as a true count of -1).
    int getRotationCount(int vMotorPort);

private:
    mutable std::mutex lPortsMutex;
    std::map<int, std::shared_ptr<Sensor>> lSensorMap;
    std::map<int, std::shared_ptr<Motor>> lMotorMap;
    std::shared_ptr<Comm::SerialCommunication> lCommunication;
};

} // namespace Ostrel
