/*
 * Copies settings and status between the brick's state and the IO maps of its Ui, command, loader,
 * sound and display modules. startUpModuleMap() writes the bytes that later passes leave alone,
 * layOutModuleMap() refreshes a map from the state, and takeModuleMap() carries the few writable
 * settings back after a host has changed the map. The state is the master copy: a host's change to
 * another laid out field, such as the battery voltage, lasts only until the next layout.
 */
#include "firmware/module_io_maps.h"

#include "firmware/firmware_modules.h"
#include "protocol/bytes.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace Sim {
namespace {

constexpr std::uint32_t kLoaderModule = 0x00090001;
constexpr std::uint32_t kSoundModule = 0x00080001;

// The Ui module's map (its pointer to the menus first, 4 bytes on the brick).
constexpr std::size_t kUiBatteryVoltage = 4;
constexpr std::size_t kUiBatteryState = 30;
constexpr std::size_t kUiBluetoothState = 31;
constexpr std::size_t kUiSleepTimeout = 33;
constexpr std::size_t kUiVolume = 36;
// Bluetooth state values: on and visible, or off.
constexpr std::uint8_t kBluetoothVisible = 0x01;
constexpr std::uint8_t kBluetoothOff = 0x04;
// The voltages above which the battery symbol shows one more bar (alkaline cells).
constexpr std::array<int, 4> kBatteryBars{6100, 6500, 7000, 7500};

// The command module's map starts with the format string programs are checked against.
constexpr char kFormatString[] = "MindstormsNXT";
constexpr std::size_t kCommandAwake = 29;
// Where the running program's dataspace lies: 0xFFFF for both while none runs.
constexpr std::size_t kCommandOffsetDs = 24;
constexpr std::size_t kCommandOffsetDva = 26;

constexpr std::size_t kLoaderFreeFlash = 4;

constexpr std::size_t kDisplayFlags = 117;
constexpr std::uint8_t kDisplayOnAndRefresh = 0x03;

constexpr std::size_t kSoundVolume = 29;

// Counts the limits strictly below the voltage, giving 0 to 4: 7200 mV is above 6100, 6500 and
// 7000 and shows 3 bars, while exactly 6100 shows none.
std::uint8_t batteryBars(int vMillivolts) {
    return static_cast<std::uint8_t>(
        std::count_if(kBatteryBars.begin(), kBatteryBars.end(),
                      [vMillivolts](int vLimit) { return vMillivolts > vLimit; }));
}

} // namespace

// The map must already have its full size, since the offsets are written without a check.
void startUpModuleMap(std::uint32_t vModule, std::vector<std::uint8_t>& vMap) {
    if (vModule == kCommandModule) {
        // sizeof counts the closing '\0' too, so 14 bytes are written for the 13 characters.
        std::memcpy(vMap.data(), kFormatString, sizeof kFormatString);
        vMap[kCommandAwake] = 1;
    } else if (vModule == kDisplayModule) {
        vMap[kDisplayFlags] = kDisplayOnAndRefresh;
    }
}

void layOutModuleMap(BrickState& vState, std::uint32_t vModule) {
    const FirmwareModule* lModule = firmwareModule(vModule);
    if (lModule == nullptr) {
        return;
    }
    std::vector<std::uint8_t>& lMap = ioMapOf(vState, *lModule);
    switch (vModule) {
    case kUiModule:
        Ostrel::Bytes::putU16(lMap.data() + kUiBatteryVoltage,
                              static_cast<unsigned int>(vState.batteryMillivolts));
        lMap[kUiBatteryState] = batteryBars(vState.batteryMillivolts);
        lMap[kUiBluetoothState] = vState.bluetoothOn ? kBluetoothVisible : kBluetoothOff;
        // Whole minutes only: the division drops a started minute, so a limit of two and a half
        // minutes is laid out as 2.
        lMap[kUiSleepTimeout] = static_cast<std::uint8_t>(vState.sleepLimitMs / kSleepMinute);
        lMap[kUiVolume] = vState.volume;
        break;
    case kCommandModule:
        // While a program runs, the offsets already in the map are left as they are.
        if (vState.runningProgram.empty()) {
            Ostrel::Bytes::putU16(lMap.data() + kCommandOffsetDs, 0xFFFF);
            Ostrel::Bytes::putU16(lMap.data() + kCommandOffsetDva, 0xFFFF);
        }
        break;
    case kLoaderModule:
        Ostrel::Bytes::putS32(lMap.data() + kLoaderFreeFlash,
                              static_cast<std::int32_t>(vState.flash.freeBytes()));
        break;
    case kSoundModule: lMap[kSoundVolume] = vState.volume; break;
    default: break;
    }
}

void takeModuleMap(BrickState& vState, std::uint32_t vModule) {
    const FirmwareModule* lModule = firmwareModule(vModule);
    if (lModule == nullptr) {
        return;
    }
    const std::vector<std::uint8_t>& lMap = ioMapOf(vState, *lModule);
    switch (vModule) {
    case kUiModule:
        // Widened to 32 bits before multiplying, as the product does not fit the byte it comes
        // from.
        vState.sleepLimitMs = std::uint32_t{lMap[kUiSleepTimeout]} * kSleepMinute;
        break;
    // A volume above kMostVolume is cut to it. The map keeps the written byte until the next
    // layout puts the cut value there and in the Ui module's map.
    case kSoundModule: vState.volume = std::min(lMap[kSoundVolume], kMostVolume); break;
    default: break;
    }
}

} // namespace Sim
