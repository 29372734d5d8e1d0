// Drives a brick through a real link with telegrams the tool does not send by themselves:
// every request size the brick's buffer for that link takes (64 bytes over USB, 128 over
// Bluetooth), every reply size it gives, a telegram the link must refuse, and a reply that
// never comes. Run inside a guest whose kernel reached the brick; prints what went wrong and
// exits 1, or exits 0.
#include <ostrel/link.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

class Probe {
public:
    explicit Probe(std::unique_ptr<Comm::Link> vLink) : lLink(std::move(vLink)) {}

    // Sends a system command with reply and checks the reply's opcode and status.
    bool ask(const Bytes& vTelegram, Bytes& vReply, const std::string& vWhat) {
        if (lLink->send(vTelegram.data(), vTelegram.size()) != Comm::IoStatus::Ok) {
            return failed(vWhat + ": send failed: " + lLink->errorText());
        }
        std::array<std::uint8_t, Comm::kMaxTelegramSize> lBuffer{};
        std::size_t lLength = 0;
        const Comm::IoStatus lStatus =
            lLink->receive(lBuffer.data(), lBuffer.size(), lLength, lLink->replyTimeout());
        if (lStatus != Comm::IoStatus::Ok) {
            return failed(vWhat + ": no reply: " + lLink->errorText());
        }
        vReply.assign(lBuffer.begin(), lBuffer.begin() + static_cast<std::ptrdiff_t>(lLength));
        if (lLength < 3 || vReply[0] != 0x02 || vReply[1] != vTelegram[1] || vReply[2] != 0) {
            return failed(vWhat + ": reply " + hex(vReply));
        }
        return true;
    }

    bool failed(const std::string& vWhy) {
        std::fprintf(stderr, "link_probe: %s\n", vWhy.c_str());
        return false;
    }

    static std::string hex(const Bytes& vBytes) {
        std::string lText;
        for (const std::uint8_t lByte : vBytes) {
            char lDigits[4];
            std::snprintf(lDigits, sizeof lDigits, "%02X ", lByte);
            lText += lDigits;
        }
        return lText;
    }

    Comm::Link& link() { return *lLink; }

private:
    std::unique_ptr<Comm::Link> lLink;
};

Bytes fileName(std::uint8_t vOpcode, const char* vName) {
    Bytes lTelegram{0x01, vOpcode};
    char lName[20] = {};
    std::strncpy(lName, vName, sizeof lName - 1);
    lTelegram.insert(lTelegram.end(), lName, lName + sizeof lName);
    return lTelegram;
}

void appendU32(Bytes& vTo, std::uint32_t vValue) {
    for (int lShift = 0; lShift < 32; lShift += 8) {
        vTo.push_back(static_cast<std::uint8_t>(vValue >> lShift));
    }
}

// WRITE telegrams of 3 bytes up to the largest the link carries take the file out, READ
// replies of 6 bytes up to the largest bring it back; each byte must come back as it went.
bool everySize(Probe& vProbe) {
    const std::size_t lLargest = vProbe.link().maxTelegramSize();
    const std::size_t lLargestWrite = lLargest - 3;
    const std::size_t lLargestRead = lLargest - 6;
    Bytes lContents;
    for (std::size_t lChunk = 0; lChunk <= lLargestWrite; ++lChunk) {
        for (std::size_t lByte = 0; lByte < lChunk; ++lByte) {
            lContents.push_back(static_cast<std::uint8_t>(lContents.size() * 7 + lChunk));
        }
    }
    Bytes lReply;
    Bytes lOpen = fileName(0x81, "sizes.bin");
    appendU32(lOpen, static_cast<std::uint32_t>(lContents.size()));
    if (!vProbe.ask(lOpen, lReply, "OPEN WRITE")) {
        return false;
    }
    const std::uint8_t lHandle = lReply[3];
    std::size_t lAt = 0;
    for (std::size_t lChunk = 0; lChunk <= lLargestWrite; ++lChunk) {
        Bytes lWrite{0x01, 0x83, lHandle};
        lWrite.insert(lWrite.end(), lContents.begin() + static_cast<std::ptrdiff_t>(lAt),
                      lContents.begin() + static_cast<std::ptrdiff_t>(lAt + lChunk));
        lAt += lChunk;
        if (!vProbe.ask(lWrite, lReply,
                        "WRITE of a " + std::to_string(lWrite.size()) + "-byte telegram")) {
            return false;
        }
        if (lReply.size() != 6 || (lReply[4] | (lReply[5] << 8)) != static_cast<int>(lChunk)) {
            return vProbe.failed("WRITE of " + std::to_string(lChunk) + " bytes: reply " +
                                 Probe::hex(lReply));
        }
    }
    if (!vProbe.ask({0x01, 0x84, lHandle}, lReply, "CLOSE")) {
        return false;
    }
    if (!vProbe.ask(fileName(0x80, "sizes.bin"), lReply, "OPEN READ")) {
        return false;
    }
    const std::uint8_t lReadHandle = lReply[3];
    Bytes lBack;
    for (std::size_t lCount = 0; lBack.size() < lContents.size();
         lCount = (lCount + 1) % (lLargestRead + 1)) {
        const auto lAsk =
            static_cast<std::uint8_t>(std::min(lCount, lContents.size() - lBack.size()));
        if (!vProbe.ask({0x01, 0x82, lReadHandle, lAsk, 0}, lReply,
                        "READ of " + std::to_string(lAsk) + " bytes")) {
            return false;
        }
        if (lReply.size() != 6u + lAsk) {
            return vProbe.failed("READ of " + std::to_string(lAsk) + " bytes: a " +
                                 std::to_string(lReply.size()) + "-byte reply");
        }
        lBack.insert(lBack.end(), lReply.begin() + 6, lReply.end());
    }
    if (lBack != lContents) {
        return vProbe.failed("the file came back changed");
    }
    if (!vProbe.ask({0x01, 0x84, lReadHandle}, lReply, "CLOSE") ||
        !vProbe.ask(fileName(0x85, "sizes.bin"), lReply, "DELETE")) {
        return false;
    }
    // One byte over is never cut into two telegrams: the link refuses it whole.
    const Bytes lTooLong(lLargest + 1, 0x01);
    if (vProbe.link().send(lTooLong.data(), lTooLong.size()) != Comm::IoStatus::Error) {
        return vProbe.failed("a " + std::to_string(lTooLong.size()) +
                             "-byte telegram was not refused");
    }
    return true;
}

// A telegram that asks for no reply gets none: waiting for one ends at the time asked, and
// the next exchange gets its own reply.
bool silence(Probe& vProbe) {
    const Bytes lUnanswered{0x80, 0x0B};
    if (vProbe.link().send(lUnanswered.data(), lUnanswered.size()) != Comm::IoStatus::Ok) {
        return vProbe.failed("send: " + vProbe.link().errorText());
    }
    std::array<std::uint8_t, Comm::kMaxTelegramSize> lBuffer{};
    std::size_t lLength = 0;
    const auto lStarted = std::chrono::steady_clock::now();
    const Comm::IoStatus lStatus = vProbe.link().receive(lBuffer.data(), lBuffer.size(), lLength,
                                                         std::chrono::milliseconds(300));
    const auto lWaited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - lStarted);
    if (lStatus != Comm::IoStatus::Timeout) {
        return vProbe.failed("a reply to a telegram that wants none");
    }
    // Not before the time asked; well after it only on a guest far slower than any brick.
    if (lWaited < std::chrono::milliseconds(290) || lWaited > std::chrono::milliseconds(3000)) {
        return vProbe.failed("a 300 ms wait took " + std::to_string(lWaited.count()) + " ms");
    }
    Bytes lReply;
    if (!vProbe.ask({0x01, 0x88}, lReply, "GET FIRMWARE VERSION after the time-out")) {
        return false;
    }
    return lReply.size() == 7 || vProbe.failed("GET FIRMWARE VERSION: reply " + Probe::hex(lReply));
}

} // namespace

int main(int vArgc, char** vArgv) {
    const std::string lUri = vArgc > 1 ? vArgv[1] : "usb://";
    Comm::Outcome lWhy;
    std::unique_ptr<Comm::Link> lLink = Comm::openLinkByUri(lUri, lWhy);
    if (!lLink) {
        std::fprintf(stderr, "link_probe: %s\n", lWhy.message.c_str());
        return 1;
    }
    Probe lProbe(std::move(lLink));
    return everySize(lProbe) && silence(lProbe) ? 0 : 1;
}
