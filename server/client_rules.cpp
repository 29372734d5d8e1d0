/*
 * Decides, for one client's telegram, whether it goes on to the shared brick or is answered here
 * in the brick's place. The screening looks only at system commands and takes them in order: the
 * two destructive ones, opens, module searches, then commands naming a file handle. An empty
 * Screening means the telegram passes, while a refusal carries a log line and, when a reply is
 * wanted, bytes laid out as the firmware would send them. It keeps no state: what the client holds
 * comes in through the ledger, which it only reads.
 */
#include "client_rules.h"

#include <ostrel/opcodes.h>

#include <algorithm>

namespace Serve {
namespace {

namespace Op = Ostrel::Op;

constexpr std::uint8_t kBoot = 0x97;
constexpr std::uint8_t kDeleteUserFlash = 0xA0;
constexpr std::uint8_t kCropDataFile = 0x8D;

constexpr std::uint8_t kNoMoreHandles = 0x81;
constexpr std::uint8_t kHandleAlreadyClosed = 0x88;
constexpr std::uint8_t kUndefinedError = 0x8A;
constexpr std::uint8_t kIllegalHandle = 0x93;

// The length of the firmware's reply to a system command, its 0x02 included; 0 for one that
// opens nothing and names no handle.
std::size_t openReplyLength(std::uint8_t vOpcode) {
    // A nonzero result also serves as the test for an open that takes a file handle, both in the
    // share check and in foundNoFreeHandle(), so an opcode added here comes under both.
    switch (vOpcode) {
    case Op::kOpenRead:
    case Op::kOpenAppendData: return 1 + Op::kOpenReadReply;
    case Op::kOpenWrite:
    case Op::kOpenWriteLinear:
    case Op::kOpenWriteData: return 1 + Op::kOpenWriteReply;
    case Op::kFindFirst: return 1 + Op::kFindReply;
    default: return 0;
    }
}

// Nonzero also marks a command whose third byte is a file handle. READ gives 0 because its reply
// length depends on the count asked; screenTelegram() handles it apart.
std::size_t handleReplyLength(std::uint8_t vOpcode) {
    switch (vOpcode) {
    case Op::kWrite: return 1 + Op::kWriteReply;
    case Op::kClose:
    case kCropDataFile: return 1 + Op::kCloseReply;
    case Op::kFindNext: return 1 + Op::kFindReply;
    default: return 0;
    }
}

// A command added to handleReplyLength() needs its name here too, or its refusal is logged as an
// open.
const char* commandName(std::uint8_t vOpcode) {
    switch (vOpcode) {
    case Op::kRead: return "READ";
    case Op::kWrite: return "WRITE";
    case Op::kClose: return "CLOSE";
    case kCropDataFile: return "CROP DATA FILE";
    case Op::kFindNext: return "FIND NEXT";
    case Op::kRequestNextModule: return "REQUEST NEXT MODULE";
    case Op::kCloseModuleHandle: return "CLOSE MODULE HANDLE";
    default: return "an open";
    }
}

// A reply of `vLength` bytes with `vStatus`, the rest zero but for the handle byte, which the
// firmware echoes.
Screening refused(std::string vWhy, bool vWantsReply, std::uint8_t vOpcode, std::size_t vLength,
                  std::uint8_t vStatus) {
    // The reason must not be empty, since an empty refusal means the telegram passes. With no
    // reply wanted, replyLength stays 0, and bytes a caller sets afterwards are not part of any
    // reply.
    Screening lScreening;
    lScreening.refusal = std::move(vWhy);
    if (vWantsReply) {
        lScreening.answer.reply[0] = Op::kReply;
        lScreening.answer.reply[1] = vOpcode;
        lScreening.answer.reply[2] = vStatus;
        lScreening.answer.replyLength = vLength;
    }
    return lScreening;
}

} // namespace

Screening screenTelegram(const std::uint8_t* vTelegram, std::size_t vLength,
                         const HandleLedger& vOwn, bool vOthersSearch, const ClientRules& vRules) {
    // The top bit of the type byte asks for no reply, so masking it catches both forms of a system
    // command. Other telegrams, and those too short to hold an opcode, pass.
    if (vLength < 2 || (vTelegram[0] & 0x7F) != Op::kSystemWithReply) {
        return {};
    }
    const bool lWantsReply = vTelegram[0] == Op::kSystemWithReply;
    const std::uint8_t lOpcode = vTelegram[1];
    if ((lOpcode == kBoot || lOpcode == kDeleteUserFlash) && !vRules.bootAndWipe) {
        return refused(std::string(lOpcode == kBoot ? "BOOT (firmware download mode)"
                                                    : "DELETE USER FLASH (every file)") +
                           " refused; the server's --allow-boot-and-wipe lets it through",
                       lWantsReply, lOpcode, lOpcode == kBoot ? 7 : 3, kUndefinedError);
    }
    const bool lOpensSearch = lOpcode == Op::kRequestFirstModule;
    if (openReplyLength(lOpcode) != 0 || lOpensSearch) {
        // Past this check a reply is known to be wanted, so the share refusal below can pass true.
        if (!lWantsReply) {
            return refused("an open that wants no reply refused: nobody would learn its handle "
                           "to close it",
                           false, lOpcode, 0, 0);
        }
        // With a share of 4, a client holding 3 may open one more and one holding 4 is refused. A
        // module search does not count towards the share.
        if (!lOpensSearch && vOwn.held() >= vRules.handleShare) {
            return refused("an open refused: it holds " + std::to_string(vOwn.held()) +
                               " file handles, its share of the brick's",
                           true, lOpcode, openReplyLength(lOpcode), kNoMoreHandles);
        }
        return {};
    }
    if (lOpcode == Op::kRequestNextModule || lOpcode == Op::kCloseModuleHandle) {
        // When nobody holds a search the telegram passes too, and the brick gives its own answer.
        if (!vOthersSearch || vOwn.holdsModuleSearch()) {
            return {};
        }
        Screening lScreening =
            refused(std::string(commandName(lOpcode)) + " refused: another client holds the "
                                                        "module search",
                    lWantsReply, lOpcode,
                    1 + (lOpcode == Op::kRequestNextModule ? Op::kRequestModuleReply
                                                           : Op::kCloseModuleHandleReply),
                    kIllegalHandle);
        lScreening.answer.reply[3] = vLength >= 3 ? vTelegram[2] : 0;
        return lScreening;
    }
    const bool lNamesHandle = lOpcode == Op::kRead || handleReplyLength(lOpcode) != 0;
    // The length test must come before the ledger lookup, which reads the third byte.
    if (!lNamesHandle || vLength < 3 || vOwn.holds(vTelegram[2])) {
        return {};
    }
    const std::uint8_t lHandle = vTelegram[2];
    const std::string lWhy = std::string(commandName(lOpcode)) + " on file handle " +
                             std::to_string(lHandle) + ", which it did not open, refused";
    if (lOpcode == Op::kRead) {
        // As long as the brick answers a READ: the count asked, as far as the link carries.
        const std::size_t lAsked =
            vLength >= 5 ? vTelegram[3] | (static_cast<std::size_t>(vTelegram[4]) << 8) : 0;
        // A count of 0x2C 0x01 asks for 300 bytes; with a replyRoom of 64 the head and the data
        // together come to 64. The subtraction is unsigned, so replyRoom must be no smaller than
        // the head.
        Screening lScreening =
            refused(lWhy, lWantsReply, lOpcode,
                    Op::kReadReplyHead + std::min(lAsked, vRules.replyRoom - Op::kReadReplyHead),
                    kIllegalHandle);
        lScreening.answer.reply[3] = lHandle;
        // The count goes back as asked, not as shortened to fit.
        lScreening.answer.reply[4] = vLength >= 4 ? vTelegram[3] : 0;
        lScreening.answer.reply[5] = vLength >= 5 ? vTelegram[4] : 0;
        return lScreening;
    }
    const bool lCloses = lOpcode == Op::kClose || lOpcode == kCropDataFile;
    Screening lScreening = refused(lWhy, lWantsReply, lOpcode, handleReplyLength(lOpcode),
                                   lCloses ? kHandleAlreadyClosed : kIllegalHandle);
    lScreening.answer.reply[3] = lHandle;
    return lScreening;
}

// A refused module search does not count, as openReplyLength() gives 0 for its opcode.
bool foundNoFreeHandle(const std::uint8_t* vReply, std::size_t vLength) {
    return vLength >= 3 && vReply[0] == Op::kReply && openReplyLength(vReply[1]) != 0 &&
           vReply[2] == kNoMoreHandles;
}

} // namespace Serve
