#pragma once

#include <ostrel/block.h>
#include <ostrel/serial_communication.h>
