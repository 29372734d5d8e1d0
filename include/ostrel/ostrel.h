#pragma once

#include <ostrel/block.h>
#include <ostrel/motor.h>
#include <ostrel/sensor.h>
#include <ostrel/serial_communication.h>
