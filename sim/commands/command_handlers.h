#pragma once

#include "commands/command_table.h"

#include <cstddef>

// The handlers of the command table, by family; each family's file says how the firmware
// answers.
namespace Sim::Handlers {

// Outputs, inputs and the inputs' I2C channels (port_commands.cpp).
std::size_t setOutputState(const Command& vCommand, Reply& vReply);
std::size_t setInputMode(const Command& vCommand, Reply& vReply);
std::size_t getOutputState(const Command& vCommand, Reply& vReply);
std::size_t getInputValues(const Command& vCommand, Reply& vReply);
std::size_t resetInputScaledValue(const Command& vCommand, Reply& vReply);
std::size_t resetMotorPosition(const Command& vCommand, Reply& vReply);
std::size_t lsGetStatus(const Command& vCommand, Reply& vReply);
std::size_t lsWrite(const Command& vCommand, Reply& vReply);
std::size_t lsRead(const Command& vCommand, Reply& vReply);

// The brick itself: sound, battery, staying awake, versions, name, addresses, the poll
// buffers, and the commands that reset or reflash it (brick_commands.cpp).
std::size_t playTone(const Command& vCommand, Reply& vReply);
std::size_t stopSoundPlayback(const Command& vCommand, Reply& vReply);
std::size_t getBatteryLevel(const Command& vCommand, Reply& vReply);
std::size_t keepAlive(const Command& vCommand, Reply& vReply);
std::size_t versions(const Command& vCommand, Reply& vReply);
std::size_t setBrickName(const Command& vCommand, Reply& vReply);
std::size_t getDeviceInfo(const Command& vCommand, Reply& vReply);
std::size_t getBluetoothAddress(const Command& vCommand, Reply& vReply);
std::size_t pollCommandLength(const Command& vCommand, Reply& vReply);
std::size_t pollCommand(const Command& vCommand, Reply& vReply);
std::size_t boot(const Command& vCommand, Reply& vReply);
std::size_t bluetoothFactoryReset(const Command& vCommand, Reply& vReply);
std::size_t deleteUserFlash(const Command& vCommand, Reply& vReply);

// Settings, the data log and the Bluetooth tables (brick_settings_commands.cpp).
std::size_t datalogRead(const Command& vCommand, Reply& vReply);
std::size_t datalogSetTimes(const Command& vCommand, Reply& vReply);
std::size_t bluetoothTableSize(const Command& vCommand, Reply& vReply);
std::size_t bluetoothTableEntry(const Command& vCommand, Reply& vReply);
std::size_t setProperty(const Command& vCommand, Reply& vReply);
std::size_t getProperty(const Command& vCommand, Reply& vReply);
std::size_t updateResetCount(const Command& vCommand, Reply& vReply);

// Programs, sound files and mailboxes (program_commands.cpp).
std::size_t startProgram(const Command& vCommand, Reply& vReply);
std::size_t stopProgram(const Command& vCommand, Reply& vReply);
std::size_t playSoundFile(const Command& vCommand, Reply& vReply);
std::size_t messageWrite(const Command& vCommand, Reply& vReply);
std::size_t getCurrentProgramName(const Command& vCommand, Reply& vReply);
std::size_t messageRead(const Command& vCommand, Reply& vReply);

// Files in flash (file_commands.cpp).
std::size_t openRead(const Command& vCommand, Reply& vReply);
std::size_t openWrite(const Command& vCommand, Reply& vReply);
std::size_t openWriteLinear(const Command& vCommand, Reply& vReply);
std::size_t openWriteData(const Command& vCommand, Reply& vReply);
std::size_t openAppendData(const Command& vCommand, Reply& vReply);
std::size_t read(const Command& vCommand, Reply& vReply);
std::size_t write(const Command& vCommand, Reply& vReply);
std::size_t close(const Command& vCommand, Reply& vReply);
std::size_t cropDataFile(const Command& vCommand, Reply& vReply);
std::size_t remove(const Command& vCommand, Reply& vReply);
std::size_t findFirst(const Command& vCommand, Reply& vReply);
std::size_t findNext(const Command& vCommand, Reply& vReply);

// Firmware modules and their IO maps (module_commands.cpp).
std::size_t requestFirstModule(const Command& vCommand, Reply& vReply);
std::size_t requestNextModule(const Command& vCommand, Reply& vReply);
std::size_t closeModuleHandle(const Command& vCommand, Reply& vReply);
std::size_t readIoMap(const Command& vCommand, Reply& vReply);
std::size_t writeIoMap(const Command& vCommand, Reply& vReply);

} // namespace Sim::Handlers
