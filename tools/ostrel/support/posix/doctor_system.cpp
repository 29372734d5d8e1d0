/*
 * Gathers what a SystemView tells about this machine. The group names are read once, when
 * thisSystem() runs; node access and adapter power are looked up anew at each call of their
 * functions.
 */
#include "commands/doctor_command.h"

#include <algorithm>
#include <cstdlib>
#include <grp.h>
#include <unistd.h>

#if OSTREL_HAVE_BLUETOOTH
#include <bluetooth/bluetooth.h>
#include <bluetooth/hci.h>
#include <bluetooth/hci_lib.h>
#endif

namespace Cli {
namespace {

// Whether the kernel has the adapter up: BlueZ's "Powered".
std::optional<bool> adapterIsUp(const std::string& vAdapter) {
#if OSTREL_HAVE_BLUETOOTH
    // Not hci_devid(): it finds only adapters that are up, so a powered-off one would be
    // "not known".
    if (vAdapter.size() < 4 || vAdapter.compare(0, 3, "hci") != 0 ||
        vAdapter.find_first_not_of("0123456789", 3) != std::string::npos) {
        // "hci0" passes and gives id 0; "hci" alone is too short and "hci0x" has a character that
        // is no digit.
        return std::nullopt;
    }
    const int lId = std::atoi(vAdapter.c_str() + 3);
    hci_dev_info lInfo{};
    if (hci_devinfo(lId, &lInfo) < 0) {
        return std::nullopt;
    }
    return hci_test_bit(HCI_UP, &lInfo.flags) != 0;
#else
    (void)vAdapter;
    return std::nullopt;
#endif
}

std::vector<std::string> userGroups() {
    // The extra slot keeps the size above zero, as getgroups() with size 0 only counts. With 3
    // groups: 4 slots, 3 filled, cut back to 3.
    std::vector<gid_t> lIds(static_cast<std::size_t>(std::max(0, ::getgroups(0, nullptr))) + 1);
    const int lCount = ::getgroups(static_cast<int>(lIds.size()), lIds.data());
    lIds.resize(static_cast<std::size_t>(std::max(0, lCount)));
    // getgroups() may leave out the effective group, so it is added; its name can then appear
    // twice.
    lIds.push_back(::getegid());
    std::vector<std::string> lNames;
    for (const gid_t lId : lIds) {
        if (const group* lGroup = ::getgrgid(lId)) {
            lNames.emplace_back(lGroup->gr_name);
        }
    }
    return lNames;
}

} // namespace

SystemView thisSystem() {
    SystemView lView;
    lView.mayOpen = [](const std::string& vNode) {
        return ::access(vNode.c_str(), R_OK | W_OK) == 0;
    };
    lView.groups = userGroups();
    lView.adapterPowered = adapterIsUp;
    return lView;
}

} // namespace Cli
