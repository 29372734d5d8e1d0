#pragma once

#include <ostrel/block.h>
#include <ostrel/brick_files.h>
#include <ostrel/brick_info.h>
#include <ostrel/brick_modules.h>
#include <ostrel/drive_base.h>
#include <ostrel/file_name.h>
#include <ostrel/hitechnic_sensors.h>
#include <ostrel/i2c_device.h>
#include <ostrel/motor.h>
#include <ostrel/output_state.h>
#include <ostrel/screen.h>
#include <ostrel/screen_bitmap.h>
#include <ostrel/sensor.h>
#include <ostrel/sensor_kinds.h>
#include <ostrel/serial_communication.h>
