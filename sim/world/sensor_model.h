#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Sim {

/// One thing the world sets for a sensor model, by the world line `WORD PORT VALUE`.
struct Quantity {
    const char* word;
    double low;
    double high;
    double initial;
    const char* unit; ///< As a person reads it: "°/s", "mm", "°C".
};

/// A sensor of the virtual brick's catalogue: what it senses (its quantities, set by the world)
/// and how it answers, on the analog line or on the I2C bus. Adding a sensor to the virtual
/// brick is one such model and its line in the catalogue (sensor_models.cpp).
class SensorModel {
public:
    explicit SensorModel(std::vector<Quantity> vQuantities);
    virtual ~SensorModel() = default;

    /// Its name in the catalogue.
    const std::string& name() const { return lName; }
    void setName(std::string vName) { lName = std::move(vName); }
    const std::vector<Quantity>& quantities() const { return lQuantities; }
    const std::vector<double>& values() const { return lValues; }
    /// Sets the quantity named `vWord`; false when the model has none or the value is out of
    /// its range.
    bool set(const std::string& vWord, double vValue);

    /// The A/D reading (0 to 1023) the sensor puts on the analog line under input type
    /// `vType`; full scale for a sensor with no analog side.
    virtual int raw(std::uint8_t vType) const;
    /// Whether it acknowledges the 8-bit I2C address `vAddress`; never for a sensor with no I2C
    /// side.
    virtual bool answers(std::uint8_t vAddress) const;
    /// One bus transaction at an address it answers: `vWrite` holds the register and any data
    /// after the address byte; returns the `vReadLength` bytes read back.
    virtual std::vector<std::uint8_t> transfer(std::uint8_t vAddress,
                                               const std::vector<std::uint8_t>& vWrite,
                                               std::size_t vReadLength);
    /// What the sensor has been told that the world can see (an IR link's sent commands);
    /// empty for most.
    virtual std::vector<std::string> heard() const { return {}; }

protected:
    double value(std::size_t vIndex) const { return lValues[vIndex]; }

private:
    std::string lName;
    std::vector<Quantity> lQuantities;
    std::vector<double> lValues;
};

/// A digital sensor as registers: identity strings at 0x00, 0x08 and 0x10, and a map that
/// sense() fills from the world before each transaction.
class RegisterModel : public SensorModel {
public:
    bool answers(std::uint8_t vAddress) const override { return vAddress == lAddress; }
    std::vector<std::uint8_t> transfer(std::uint8_t vAddress,
                                       const std::vector<std::uint8_t>& vWrite,
                                       std::size_t vReadLength) override;

protected:
    /// `vVendor` and `vDeviceType` null for a device without identity registers.
    RegisterModel(std::vector<Quantity> vQuantities, std::uint8_t vAddress, const char* vVendor,
                  const char* vDeviceType);
    /// Fills the measurement registers from the world.
    virtual void sense() = 0;
    /// A host wrote `vValue` to `vRegister`; by default registers past the identity take it.
    virtual void written(std::uint8_t vRegister, std::uint8_t vValue);

    std::array<std::uint8_t, 256> registers{};
    /// A 16-bit value, high byte first, at `vAt`.
    void putBigEndian16(std::uint8_t vAt, int vValue);

private:
    std::uint8_t lAddress;
};

/// The model the catalogue has under `vName`; nullptr for none.
std::unique_ptr<SensorModel> makeSensorModel(const std::string& vName);
/// The names in the catalogue, in order.
std::vector<std::string> sensorModelNames();

} // namespace Sim
