/*
 * Gives register-level access to one I2C device on an input port. Each call is checked locally
 * first, and a call that cannot work is refused before anything goes out. The register methods
 * prepend the device address and register number to their bytes and hand them to I2c::transact;
 * identify is built on three such reads. None of them configures the port, so setUpPort has to
 * come first.
 */
#include <ostrel/i2c_device.h>
#include <ostrel/opcodes.h>

#include "protocol/bytes.h"
#include "protocol/i2c_transaction.h"
#include "protocol/telegram_layouts.h"

#include <array>
#include <cstring>
#include <string>

namespace Ostrel {
namespace {

constexpr std::uint8_t kLowSpeed9V = 0x0B;
constexpr std::uint8_t kRawMode = 0x00;
constexpr int kInputPorts = 4;
constexpr int kHighestAddress = 0xFE;

constexpr std::uint8_t kVersionRegister = 0x00;
constexpr std::uint8_t kVendorRegister = 0x08;
constexpr std::uint8_t kDeviceTypeRegister = 0x10;
constexpr std::size_t kIdentityField = 8;

// The field need not be terminated, so the scan stops at a zero byte or after 8 bytes, and padding
// spaces are then cut from the end. "DIST" followed by four spaces gives "DIST"; a field starting
// with zero gives an empty text.
std::string identityText(const std::uint8_t* vBytes) {
    std::size_t lLength = 0;
    while (lLength < kIdentityField && vBytes[lLength] != 0) {
        ++lLength;
    }
    while (lLength > 0 && vBytes[lLength - 1] == ' ') {
        --lLength;
    }
    return std::string(reinterpret_cast<const char*>(vBytes), lLength);
}

// Refused before anything is sent; the transport's lastOutcome() says why, not the exchange
// before.
bool refuse(Comm::SerialCommunication* vCommunication, const std::string& vWhy) {
    // The transport is null when that is why the device is unusable; false is then the only sign
    // of the refusal.
    if (vCommunication != nullptr) {
        vCommunication->refuse(vWhy);
    }
    return false;
}

std::string unusableWhy(int vPort, int vAddress) {
    return "no I2C device can be reached at port " + std::to_string(vPort) + ", address " +
           std::to_string(vAddress) + " (ports 0 to 3; addresses even, 0 to 254)";
}

} // namespace

I2cDevice::I2cDevice(std::shared_ptr<Comm::SerialCommunication> vCommunication, int vPort,
                     int vAddress)
    : lCommunication(std::move(vCommunication)), lPort(vPort), lAddress(vAddress) {}

// The pointer is tested along with the numbers, so a caller that gets true may dereference
// lCommunication. Addresses are in the 8-bit form whose lowest bit is the I2C read/write flag,
// hence even: 0x02 passes, 0x03 does not.
bool I2cDevice::isUsable() const {
    return lCommunication && lPort >= 0 && lPort < kInputPorts && lAddress >= 0 &&
           lAddress <= kHighestAddress && lAddress % 2 == 0;
}

bool I2cDevice::setUpPort() {
    if (!isUsable()) {
        return refuse(lCommunication.get(), unusableWhy(lPort, lAddress));
    }
    namespace Request = Layout::SetInputMode;
    // The initializer sets just the opcode; the remaining bytes are zero until the puts below fill
    // them.
    std::array<std::uint8_t, Request::kRequestLength> lBody{Op::kSetInputMode};
    Request::kPort.put(lBody.data(), lPort);
    Request::kType.put(lBody.data(), kLowSpeed9V);
    Request::kMode.put(lBody.data(), kRawMode);
    auto lReply = Bytes::preparedReply<Op::kSetInputModeReply>();
    lCommunication->sendDirectCommand(1, lBody.data(), lBody.size(), lReply.data(), lReply.size());
    // Both tests are needed: the echoed opcode shows that a reply to this command arrived, the
    // outcome that the exchange succeeded.
    return Layout::Reply::kOpcode.get(lReply.data()) == Op::kSetInputMode &&
           lCommunication->lastOutcome().ok();
}

bool I2cDevice::writeRegisters(std::uint8_t vRegister, const std::uint8_t* vBytes,
                               std::size_t vCount) {
    if (!isUsable()) {
        return refuse(lCommunication.get(), unusableWhy(lPort, lAddress));
    }
    // A null pointer is fine with a count of 0, which sends the register number alone.
    if (vCount > kMaxWrite || (vCount > 0 && vBytes == nullptr)) {
        return refuse(lCommunication.get(),
                      "an I2C write takes at most 14 bytes, not " + std::to_string(vCount));
    }
    std::array<std::uint8_t, 2 + kMaxWrite> lWrite{Bytes::low8(lAddress), vRegister};
    // memcpy must not be given a null pointer, even for zero bytes.
    if (vCount > 0) {
        std::memcpy(&lWrite[2], vBytes, vCount);
    }
    // The length counts the two leading bytes: 3 data bytes make 5 bytes sent, and the unused tail
    // of lWrite stays behind.
    return I2c::transact(*lCommunication, lPort, lWrite.data(), 2 + vCount, nullptr, 0);
}

bool I2cDevice::writeRegister(std::uint8_t vRegister, std::uint8_t vValue) {
    return writeRegisters(vRegister, &vValue, 1);
}

bool I2cDevice::readRegisters(std::uint8_t vRegister, std::uint8_t* vBytes, std::size_t vCount) {
    if (!isUsable()) {
        return refuse(lCommunication.get(), unusableWhy(lPort, lAddress));
    }
    // Unlike a write, a read of 0 bytes is refused.
    if (vCount == 0 || vCount > kMaxRead || vBytes == nullptr) {
        return refuse(lCommunication.get(),
                      "an I2C read takes 1 to 16 bytes, not " + std::to_string(vCount));
    }
    const std::array<std::uint8_t, 2> lWrite{Bytes::low8(lAddress), vRegister};
    return I2c::transact(*lCommunication, lPort, lWrite.data(), lWrite.size(), vBytes, vCount);
}

std::optional<I2cIdentity> I2cDevice::identify() {
    std::array<std::uint8_t, kIdentityField> lVersion{};
    std::array<std::uint8_t, kIdentityField> lVendor{};
    std::array<std::uint8_t, kIdentityField> lType{};
    // The first failed read stops the chain, so lastOutcome() still describes that failure and no
    // partial identity is returned.
    if (!readRegisters(kVersionRegister, lVersion.data(), kIdentityField) ||
        !readRegisters(kVendorRegister, lVendor.data(), kIdentityField) ||
        !readRegisters(kDeviceTypeRegister, lType.data(), kIdentityField)) {
        return std::nullopt;
    }
    return I2cIdentity{identityText(lVersion.data()), identityText(lVendor.data()),
                       identityText(lType.data())};
}

} // namespace Ostrel
