#pragma once

#include <ostrel/export.h>
#include <ostrel/serial_communication.h>

#include <map>
#include <memory>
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
/// Thread safety: a Block and the devices attached to it are used from one thread at a time.
/// Separate Blocks share nothing.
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
    std::map<int, std::shared_ptr<Sensor>> lSensorMap;
    std::map<int, std::shared_ptr<Motor>> lMotorMap;
    std::shared_ptr<Comm::SerialCommunication> lCommunication;
};

} // namespace Ostrel
