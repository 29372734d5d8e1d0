#pragma once

#include <ostrel/block.h>
#include <ostrel/drive_base.h>
#include <ostrel/motor.h>
#include <ostrel/output_state.h>
#include <ostrel/sensor.h>
#include <ostrel/serial_communication.h>
