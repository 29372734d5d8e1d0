#include <ostrel/outcome.h>

namespace Comm {

const char* describeBrickStatus(std::uint8_t vStatus) {
    switch (vStatus) {
    case 0x00: return "success";
    case 0x20: return "an I2C transaction is pending";
    case 0x40: return "the mailbox is empty";
    case 0x81: return "no more file handles";
    case 0x82: return "no space";
    case 0x83: return "no more files";
    case 0x84: return "end of file expected";
    case 0x85: return "end of file";
    case 0x86: return "not a linear file";
    case 0x87: return "file not found";
    case 0x88: return "handle already closed";
    case 0x89: return "no linear space";
    case 0x8A: return "undefined error";
    case 0x8B: return "file is busy";
    case 0x8C: return "no write buffers";
    case 0x8D: return "append not possible";
    case 0x8E: return "file is full";
    case 0x8F: return "file exists";
    case 0x90: return "module not found";
    case 0x91: return "out of boundary";
    case 0x92: return "illegal file name";
    case 0x93: return "illegal handle";
    case 0x94: return "the Bluetooth module is busy";
    case 0x95: return "the Bluetooth connection failed";
    case 0x96: return "a Bluetooth time-out";
    case 0x97: return "file transfer time-out";
    case 0x98: return "file transfer failed";
    case 0x99: return "file transfer running";
    case 0x9A: return "no file transfer running";
    case 0x9B: return "the brick's memory is full";
    case 0xBD: return "the request failed";
    case 0xBE: return "an unknown command";
    case 0xBF: return "a bad packet";
    case 0xC0: return "a value out of range";
    case 0xDD: return "an I2C bus error";
    case 0xDE: return "the communication buffer is full";
    case 0xDF: return "an invalid channel";
    case 0xE0: return "the I2C channel is not configured or busy";
    case 0xEC: return "no program is running";
    case 0xED: return "an illegal size";
    case 0xEE: return "an illegal mailbox";
    case 0xEF: return "an invalid field";
    case 0xF0: return "a bad port";
    default: return vStatus >= 0xFA ? "a fatal program error" : "an unknown status";
    }
}

} // namespace Comm
