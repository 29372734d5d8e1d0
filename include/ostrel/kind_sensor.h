#pragma once

#include <ostrel/export.h>

#include <ostrel/i2c_device.h>
#include <ostrel/sensor.h>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Ostrel {

/// One reading of a sensor kind: its numbers in the order of the kind's fields
/// (SensorKind::fields). Fixed in size, so that a reading allocates nothing.
struct SensorValues {
    static constexpr std::size_t kMax = 12;
    std::array<int, kMax> value{};
    std::size_t count = 0;

    void push(int vValue) {
        if (count < kMax) {
            value[count++] = vValue;
        }
    }
};

/// A sensor that the tool, the Python package and the web view read through its kind alone:
/// connect once, then read numbers. Its own class adds what only it does (calibrate, reset,
/// ranges).
///
/// Thread safety: one object is used from one thread at a time; other threads may use the
/// Block and devices of its transport meanwhile.
class OSTREL_API KindSensor {
public:
    virtual ~KindSensor() = default;
    /// Sets the port up for the sensor and, where the device tells who it is, checks that the
    /// expected one answered. True when it did.
    virtual bool connect() = 0;
    /// "" once connected; otherwise one sentence saying what was found instead.
    const std::string& problem() const { return lProblem; }
    /// One reading into `vValues` (cleared first); false when there is none (the transport's
    /// lastOutcome() says why). Connects first when connect() was not called.
    bool read(SensorValues& vValues);

protected:
    /// The kind's own decoding of one reading.
    virtual bool readValues(SensorValues& vValues) = 0;
    bool isConnected();
    void setProblem(std::string vProblem) { lProblem = std::move(vProblem); }
    void setConnected(bool vConnected) {
        lChecked = true;
        lConnected = vConnected;
    }

private:
    std::string lProblem;
    bool lChecked = false;
    bool lConnected = false;
};

/// Makes the sensor of one kind on input port `vPort` (0 to 3).
using KindSensorMaker = std::unique_ptr<KindSensor> (*)(
    std::shared_ptr<Comm::SerialCommunication> vCommunication, int vPort);

template <typename Kind>
std::unique_ptr<KindSensor>
makeKindSensor(std::shared_ptr<Comm::SerialCommunication> vCommunication, int vPort) {
    return std::make_unique<Kind>(std::move(vCommunication), vPort);
}

/// A sensor read through the brick's analog input: the A/D reading (0 to 1023) under the
/// input type a sensor type code sets up. Such a sensor cannot say who it is.
class OSTREL_API AnalogKindSensor : public KindSensor {
public:
    bool connect() override;

protected:
    AnalogKindSensor(std::shared_ptr<Comm::SerialCommunication> vCommunication, int vPort,
                     int vSensorType);
    /// The brick's A/D reading once the port has settled; -1 when there is none.
    int rawValue();
    /// The kind's one number for an A/D reading.
    virtual int fromRaw(int vRaw) const = 0;
    bool readValues(SensorValues& vValues) override;
    /// Sets the port up for another sensor type code (as a range switch does).
    bool changeType(int vSensorType);

private:
    std::shared_ptr<Comm::SerialCommunication> lCommunication;
    Sensor lSensor;
};

/// A digital sensor on an input port: an I2cDevice whose identity (vendor and device type at
/// registers 0x08 and 0x10) is checked before its first reading. An empty vendor list is a
/// device that answers no identity (its answering at its address is all that is checked).
class OSTREL_API I2cKindSensor : public KindSensor {
public:
    bool connect() override;
    /// The identity found by the last check.
    const std::optional<I2cIdentity>& identity() const { return lIdentity; }
    I2cDevice& device() { return lDevice; }

protected:
    /// `vVendors`: the accepted vendor strings separated by '|'.
    I2cKindSensor(std::shared_ptr<Comm::SerialCommunication> vCommunication, int vPort,
                  int vAddress, const char* vVendors, const char* vDeviceType, const char* vName);
    /// Reads registers once the identity is confirmed.
    bool readConfirmed(std::uint8_t vRegister, std::uint8_t* vBytes, std::size_t vCount);
    /// Writes one register once the identity is confirmed.
    bool writeConfirmed(std::uint8_t vRegister, std::uint8_t vValue);

private:
    I2cDevice lDevice;
    const char* lVendors;
    const char* lDeviceType;
    const char* lName;
    std::optional<I2cIdentity> lIdentity;
};

} // namespace Ostrel
