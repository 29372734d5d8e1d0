// Files in flash: opening, reading, writing, closing, deleting and finding them.
#include "commands/command_handlers.h"

#include <ostrel/outcome.h>

#include "protocol/telegram_layouts.h"

#include <algorithm>

namespace Sim::Handlers {
namespace {

namespace Op = Ostrel::Op;
namespace Layout = Ostrel::Layout;

using Comm::BrickStatus::kIllegalFileName;
using Comm::BrickStatus::kSuccess;

std::string name(const Command& vCommand) {
    return nameFieldAt(vCommand.body() + Layout::FileRequest::kName);
}
std::uint8_t handle(const Command& vCommand) {
    return Layout::FileRequest::kHandle.get(vCommand.body());
}
void putName(std::uint8_t* vField, const std::string& vName) {
    std::copy_n(vName.begin(), std::min(vName.size(), Op::kFileNameField), vField);
}
// What a reply can hold on the link the telegram came over.
std::size_t replyRoom(const Command& vCommand) { return bufferSize(vCommand.state.channel); }

// The command module writes the kinds it runs or loads from flash linear, and keeps them out
// of data files: any name holding one of their extensions.
bool isSystemFileName(const std::string& vName) {
    std::string lUpper = vName;
    std::transform(lUpper.begin(), lUpper.end(), lUpper.begin(), [](char vChar) {
        return vChar >= 'a' && vChar <= 'z' ? static_cast<char>(vChar - 'a' + 'A') : vChar;
    });
    return lUpper.find(".RXE") != std::string::npos || lUpper.find(".SYS") != std::string::npos ||
           lUpper.find(".RTM") != std::string::npos;
}

std::size_t openAs(const Command& vCommand, Reply& vReply, FileKind vKind) {
    std::uint8_t lHandle = 0;
    const std::uint8_t lStatus = vCommand.state.flash.openWrite(
        name(vCommand), Layout::FileRequest::kSize.get(vCommand.body()), vKind, lHandle);
    Layout::HandleReply::kHandle.put(vReply.body(), lHandle);
    return vReply.status(lStatus);
}

// OPEN READ's and OPEN APPEND DATA's reply: the handle, then the file's size or the room left.
std::size_t opened(Reply& vReply, std::uint8_t vStatus, std::uint8_t vHandle, std::uint32_t vSize) {
    Layout::HandleReply::kHandle.put(vReply.body(), vHandle);
    Layout::OpenRead::kSize.put(vReply.body(), vSize);
    return vReply.status(vStatus);
}

std::size_t found(Reply& vReply, std::uint8_t vHandle, const FlashFile& vFile,
                  std::uint8_t vStatus) {
    namespace Fields = Layout::Find;
    Layout::HandleReply::kHandle.put(vReply.body(), vHandle);
    if (vStatus == kSuccess) {
        putName(vReply.body() + Fields::kName, vFile.name);
        Fields::kSize.put(vReply.body(), vFile.size);
    }
    return vReply.status(vStatus);
}

} // namespace

std::size_t openRead(const Command& vCommand, Reply& vReply) {
    std::uint8_t lHandle = 0;
    std::uint32_t lSize = 0;
    const std::uint8_t lStatus = vCommand.state.flash.openRead(name(vCommand), lHandle, lSize);
    return opened(vReply, lStatus, lHandle, lSize);
}

std::size_t openWrite(const Command& vCommand, Reply& vReply) {
    return openAs(vCommand, vReply,
                  isSystemFileName(name(vCommand)) ? FileKind::Linear : FileKind::Plain);
}

std::size_t openWriteLinear(const Command& vCommand, Reply& vReply) {
    return openAs(vCommand, vReply, FileKind::Linear);
}

std::size_t openWriteData(const Command& vCommand, Reply& vReply) {
    if (isSystemFileName(name(vCommand))) {
        return vReply.status(kIllegalFileName);
    }
    return openAs(vCommand, vReply, FileKind::Data);
}

std::size_t openAppendData(const Command& vCommand, Reply& vReply) {
    std::uint8_t lHandle = 0;
    std::uint32_t lSpace = 0;
    const std::uint8_t lStatus = vCommand.state.flash.openAppend(name(vCommand), lHandle, lSpace);
    return opened(vReply, lStatus, lHandle, lSpace);
}

// The reply is as long as the count asked for (as far as the link carries), with the count
// field saying what was asked and zeros past the end of the file.
std::size_t read(const Command& vCommand, Reply& vReply) {
    namespace Fields = Layout::Read;
    const std::size_t lAsked = Fields::kCount.get(vCommand.body());
    const std::size_t lCarried = std::min(lAsked, replyRoom(vCommand) - Op::kReadReplyHead);
    vReply.resize(Op::kReadReplyHead + lCarried);
    std::size_t lRead = 0;
    const std::uint8_t lStatus =
        vCommand.state.flash.read(handle(vCommand), lCarried, vReply.body() + Fields::kData, lRead);
    Layout::HandleReply::kHandle.put(vReply.body(), handle(vCommand));
    Fields::kReplyCount.put(vReply.body(), static_cast<std::int64_t>(lAsked));
    return vReply.status(lStatus);
}

std::size_t write(const Command& vCommand, Reply& vReply) {
    // The data is whatever follows the handle in the telegram.
    const std::size_t lTelegram = vCommand.state.telegramLength;
    std::size_t lWritten = 0;
    const std::uint8_t lStatus =
        vCommand.state.flash.write(handle(vCommand), vCommand.body() + Layout::Write::kData,
                                   lTelegram - std::min(lTelegram, Op::kWriteHead), lWritten);
    Layout::HandleReply::kHandle.put(vReply.body(), handle(vCommand));
    Layout::Write::kCount.put(vReply.body(), static_cast<std::int64_t>(lWritten));
    return vReply.status(lStatus);
}

std::size_t close(const Command& vCommand, Reply& vReply) {
    Layout::HandleReply::kHandle.put(vReply.body(), handle(vCommand));
    return vReply.status(vCommand.state.flash.close(handle(vCommand)));
}

std::size_t cropDataFile(const Command& vCommand, Reply& vReply) {
    Layout::HandleReply::kHandle.put(vReply.body(), handle(vCommand));
    return vReply.status(vCommand.state.flash.closeAndCrop(handle(vCommand)));
}

std::size_t remove(const Command& vCommand, Reply& vReply) {
    const std::string lName = name(vCommand);
    putName(vReply.body() + Layout::Delete::kName, lName);
    return vReply.status(vCommand.state.flash.remove(lName));
}

std::size_t findFirst(const Command& vCommand, Reply& vReply) {
    std::uint8_t lHandle = 0;
    FlashFile lFile;
    const std::uint8_t lStatus = vCommand.state.flash.findFirst(name(vCommand), lHandle, lFile);
    return found(vReply, lHandle, lFile, lStatus);
}

std::size_t findNext(const Command& vCommand, Reply& vReply) {
    FlashFile lFile;
    const std::uint8_t lStatus = vCommand.state.flash.findNext(handle(vCommand), lFile);
    return found(vReply, handle(vCommand), lFile, lStatus);
}

} // namespace Sim::Handlers
