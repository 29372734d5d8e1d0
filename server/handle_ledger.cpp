/*
 * Follows one client's exchanges to know which handles it still has open on the brick. sent()
 * keeps the opcode and third byte of a request, answered() checks the reply against them and
 * updates the file set and module search, and closing() turns what is left into telegrams. Each
 * reply has to be noted before the next request, because only one request is remembered.
 */
#include "handle_ledger.h"

#include <ostrel/opcodes.h>

namespace Serve {
namespace {

namespace Op = Ostrel::Op;

bool opensFile(std::uint8_t vOpcode) {
    switch (vOpcode) {
    case Op::kOpenRead:
    case Op::kOpenWrite:
    case Op::kOpenWriteLinear:
    case Op::kOpenWriteData:
    case Op::kOpenAppendData:
    case Op::kFindFirst: return true;
    default: return false;
    }
}

} // namespace

void HandleLedger::sent(const std::uint8_t* vTelegram, std::size_t vLength) {
    const bool lSystem = vLength >= 2 && vTelegram[0] == Op::kSystemWithReply;
    lOpcode = lSystem ? vTelegram[1] : 0;
    lArgument = vLength >= 3 ? vTelegram[2] : 0;
}

int HandleLedger::answered(const std::uint8_t* vReply, std::size_t vLength) {
    const std::uint8_t lOpcode = this->lOpcode;
    // Cleared before any check, so a request is matched once: a second answered() without a new
    // sent() returns -1.
    this->lOpcode = 0;
    if (lOpcode == 0 || vLength < 4 || vReply[0] != Op::kReply || vReply[1] != lOpcode) {
        return -1;
    }
    const bool lDone = vReply[2] == 0x00;
    const std::uint8_t lHandle = vReply[3];
    if (lOpcode == Op::kClose) {
        // Closed, or not open at all: either way the client holds it no longer.
        lFiles.reset(lArgument);
    } else if (lOpcode == Op::kCloseModuleHandle) {
        // Dropped whatever the status, as with a file's close.
        lModuleSearch = false;
    } else if (lOpcode == Op::kRequestFirstModule && lDone) {
        lModuleSearch = true;
        lModuleHandle = lHandle;
    } else if (opensFile(lOpcode) && lDone) {
        lFiles.set(lHandle);
        return lHandle;
    }
    return -1;
}

std::vector<HandleLedger::Telegram> HandleLedger::closing() const {
    std::vector<Telegram> lTelegrams;
    for (std::size_t lHandle = 0; lHandle < lFiles.size(); ++lHandle) {
        if (lFiles.test(lHandle)) {
            lTelegrams.push_back(
                {Op::kSystemWithReply, Op::kClose, static_cast<std::uint8_t>(lHandle)});
        }
    }
    if (lModuleSearch) {
        lTelegrams.push_back({Op::kSystemWithReply, Op::kCloseModuleHandle, lModuleHandle});
    }
    return lTelegrams;
}

} // namespace Serve
