#pragma once

#include <cstddef>
#include <cstdint>

// Where the firmware's command, display and user interface modules keep what a host reads or
// writes through READ IO MAP and WRITE IO MAP, as the brick's ARM build lays their IO maps out.
// The input and output modules' maps are in port_io_maps.h.
namespace Ostrel::ModuleMaps {

namespace Command {
constexpr std::uint32_t kModule = 0x00010001;
constexpr std::size_t kTick = 20;          ///< U32: ms since the brick started, wrapping
constexpr std::size_t kProgramStatus = 28; ///< the running or last program's status
constexpr std::size_t kFileName = 32;      ///< its file name field
} // namespace Command

namespace Display {
constexpr std::uint32_t kModule = 0x000A0001;
constexpr std::size_t kScreen = 119;      ///< the normal screen; a popup screen follows it
constexpr std::size_t kScreenBytes = 800; ///< 100 columns by 8 pages of 8 rows
} // namespace Display

namespace Ui {
constexpr std::uint32_t kModule = 0x000C0001;
/// A button press the host inserts, after the menu pointer, battery, file name, flags and state.
constexpr std::size_t kButton = 28;
} // namespace Ui

} // namespace Ostrel::ModuleMaps
