#pragma once

#include <ostrel/export.h>
#include <ostrel/sim/virtual_brick.h>

#include <string>

namespace Sim {

/// Applies one line of the world language to a virtual brick; returns "" when it was applied,
/// otherwise one sentence saying why the line was refused (nothing changes then).
///
/// One command per line, words separated by blanks; '#' starts a comment; a blank line does
/// nothing. Input ports are 1-4, output ports A-C; percentages 0-100.
///
///     plug PORT DEVICE                                put a device on an input port: touch,
///                                                     light, sound, color, ultrasonic, or the
///                                                     HiTechnic compass, accel, irseeker,
///                                                     color-hitechnic; or a sensor of the
///                                                     brick's catalogue by name (gyro, eopd,
///                                                     ...: VirtualBrick::sensorModels())
///     WORD PORT VALUE                                 what the catalogue sensor on PORT
///                                                     senses, by its quantity's word (rate,
///                                                     proximity, ...); comes before the lines
///                                                     below on such a port
///     WORD PORT X Y Z                                 the same for the three axes of a sensor
///                                                     that senses WORD-x, WORD-y, WORD-z (the
///                                                     dIMU's rate and accel)
///     unplug PORT                                     leave the port empty
///     press PORT / release PORT                       the touch sensor
///     light PORT PERCENT [AMBIENT]                    reflected light (lamp on), ambient (off)
///     sound PORT PERCENT                              loudness
///     color PORT black|blue|green|yellow|red|white [PERCENT]
///                                                     what the color sensor sees
///     distance PORT CM                                obstacle before the ultrasonic sensor
///                                                     (255: none)
///     approach PORT MOTOR DEGREES-PER-CM              the obstacle comes 1 cm closer per so
///                                                     many degrees MOTOR turns forward
///     approach PORT off                               the obstacle stays where it is
///     heading PORT DEGREES                            what a compass reads, 0-359
///     acceleration PORT X Y Z                         what an accelerometer reads, in g
///     infrared PORT DIRECTION [STRENGTH]              an infrared ball: direction 0 (none),
///                                                     1-9 (left to right); strength 0-255
///     rgb PORT RED GREEN BLUE                         the color before a HiTechnic color
///                                                     sensor, 0-255 each
///     stall MOTOR / free MOTOR                        block a motor's shaft, or let it go
///     load MOTOR PERCENT                              take that share of what MOTOR can reach
///     battery VOLTS                                   e.g. 7.8
///     name NAME                                       at most 15 characters
///     address XX:XX:XX:XX:XX:XX                       the Bluetooth address
///     flash BYTES                                     free flash memory
///     sleep MINUTES                                   sleep limit KEEPALIVE reports (0: never)
///     file NAME BYTES                                 put a file of that size into flash
///     program NAME.rxe / program stop                 start or stop a program in flash
///     post QUEUE TEXT                                 the program posts TEXT into queue 10-19
///     button left|right|enter|exit                    a finger on one of the brick's buttons
///     world NAME                                      load a built-in world (line, arena,
///                                                     maze, sumo, square): see docs/world.md
///     world off|pause|resume|reset                    take it away; lift the robot (its
///                                                     wheels turn, it stays) or put it down;
///                                                     the robot back at the start
///     place X Y [HEADING]                             put the robot down there, mm and
///                                                     degrees anticlockwise from the x axis
///     step MILLISECONDS                               move a manual clock forward
///
/// Thread safety: as the brick's own methods; each line is applied under the brick's lock.
OSTREL_API std::string applyWorldCommand(VirtualBrick& vBrick, const std::string& vLine);

} // namespace Sim
