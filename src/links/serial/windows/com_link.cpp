// Serial links on Windows: COM ports, among them the outgoing port of a brick paired over
// Bluetooth. The framing is the same as everywhere; only the handle's reads and writes differ.
#include "links/serial/serial_link.h"

#include <ostrel/system_error.h>

#include "links/stream/stream_link.h"
#include "protocol/deadline.h"

#include <algorithm>

#include <windows.h>

namespace Comm {
namespace {

// Serial devices mostly carry Bluetooth, where each change of direction costs about 30 ms.
constexpr std::chrono::milliseconds kSerialReplyTimeout{1000};

// Milliseconds left, at least one: COM time-outs of all zeros would mean "wait for ever".
DWORD comMilliseconds(ByteStream::Clock::time_point vDeadline) {
    return static_cast<DWORD>(std::max<long long>(1, timeLeft(vDeadline).count()));
}

// A COM port handle, opened for this program alone and for overlapped I/O: every wait ends at
// its deadline through an event, whatever the driver makes of COMMTIMEOUTS (under wine a read
// with a total time-out and nothing coming waits for ever). A read takes what the driver holds
// or waits for one byte; the "return what is there, else wait for a byte" time-outs (MAXDWORD,
// MAXDWORD, N) are not used: some drivers and wine wait the full N even with bytes waiting.
class ComStream : public ByteStream {
public:
    ComStream(HANDLE vHandle, HANDLE vEvent) : lHandle(vHandle), lEvent(vEvent) {}
    ~ComStream() override {
        ::CloseHandle(lHandle);
        ::CloseHandle(lEvent);
    }
    ComStream(const ComStream&) = delete;
    ComStream& operator=(const ComStream&) = delete;

    Result write(const std::uint8_t* vBytes, std::size_t vLength, std::size_t& vDone,
                 Clock::time_point vDeadline) override {
        vDone = 0;
        if (!setReadInterval(0)) {
            return systemError("SetCommTimeouts");
        }
        DWORD lWritten = 0;
        const Result lResult = transfer(true, const_cast<std::uint8_t*>(vBytes),
                                        static_cast<DWORD>(vLength), lWritten, vDeadline);
        vDone = lWritten;
        return lResult;
    }

    Result read(std::uint8_t* vBuffer, std::size_t vCapacity, std::size_t& vDone,
                Clock::time_point vDeadline, bool) override {
        vDone = 0;
        const Result lWaiting = readWaiting(vBuffer, vCapacity, vDone);
        if (lWaiting != Result::Ok || vDone > 0) {
            return lWaiting;
        }
        if (Clock::now() >= vDeadline) {
            return Result::Timeout;
        }
        if (!setReadInterval(0)) {
            return systemError("SetCommTimeouts");
        }
        DWORD lRead = 0;
        const Result lFirst = transfer(false, vBuffer, 1, lRead, vDeadline);
        if (lFirst != Result::Ok) {
            return lFirst;
        }
        // The rest of a telegram is mostly in by now.
        std::size_t lMore = 0;
        const Result lRest = readWaiting(vBuffer + 1, vCapacity - 1, lMore);
        vDone = 1 + lMore;
        return lRest == Result::Lost ? lRest : Result::Ok;
    }

    std::string errorText() const override { return lError; }

private:
    // Takes what the driver already holds, without waiting.
    Result readWaiting(std::uint8_t* vBuffer, std::size_t vCapacity, std::size_t& vDone) {
        DWORD lErrors = 0;
        COMSTAT lStatus{};
        if (!::ClearCommError(lHandle, &lErrors, &lStatus)) {
            return systemError("ClearCommError");
        }
        const DWORD lWanted = static_cast<DWORD>(std::min<std::size_t>(lStatus.cbInQue, vCapacity));
        if (lWanted == 0) {
            return Result::Ok;
        }
        if (!setReadInterval(MAXDWORD)) {
            return systemError("SetCommTimeouts");
        }
        DWORD lRead = 0;
        const Result lResult = transfer(false, vBuffer, lWanted, lRead, Clock::now());
        vDone = lRead;
        return lResult == Result::Timeout ? Result::Ok : lResult;
    }

    // One overlapped read or write of exactly vLength bytes, given up at the deadline.
    Result transfer(bool vWrite, std::uint8_t* vBytes, DWORD vLength, DWORD& vDone,
                    Clock::time_point vDeadline) {
        OVERLAPPED lOverlapped{};
        lOverlapped.hEvent = lEvent;
        ::ResetEvent(lEvent);
        const BOOL lStarted = vWrite ? ::WriteFile(lHandle, vBytes, vLength, nullptr, &lOverlapped)
                                     : ::ReadFile(lHandle, vBytes, vLength, nullptr, &lOverlapped);
        const char* lWhat = vWrite ? "WriteFile" : "ReadFile";
        if (!lStarted && ::GetLastError() != ERROR_IO_PENDING) {
            return systemError(lWhat);
        }
        if (!lStarted &&
            ::WaitForSingleObject(lEvent, comMilliseconds(vDeadline)) == WAIT_TIMEOUT) {
            ::CancelIoEx(lHandle, &lOverlapped);
        }
        vDone = 0;
        if (!::GetOverlappedResult(lHandle, &lOverlapped, &vDone, TRUE) &&
            ::GetLastError() != ERROR_OPERATION_ABORTED) {
            return systemError(lWhat);
        }
        return vDone == vLength ? Result::Ok : Result::Timeout;
    }

    // MAXDWORD: a read returns at once with what is there; 0: it waits for all it asks for.
    // Writes wait for the driver to take everything. Asked of the driver only on a change.
    bool setReadInterval(DWORD vInterval) {
        if (lSet && lInterval == vInterval) {
            return true;
        }
        COMMTIMEOUTS lTimeouts{};
        lTimeouts.ReadIntervalTimeout = vInterval;
        lSet = ::SetCommTimeouts(lHandle, &lTimeouts) != 0;
        lInterval = vInterval;
        return lSet;
    }

    Result systemError(const char* vWhat) {
        const DWORD lCode = ::GetLastError();
        lError = std::string(vWhat) + ": " + windowsErrorText(lCode);
        // How a port ends when its device goes away: unplugged, or the Bluetooth brick switched
        // off or carried out of range.
        switch (lCode) {
        case ERROR_DEVICE_REMOVED:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_BAD_COMMAND:
        case ERROR_GEN_FAILURE:
        case ERROR_INVALID_HANDLE:
        case ERROR_NOT_READY:
        case ERROR_SEM_TIMEOUT: return Result::Lost;
        default: return Result::Failed;
        }
    }

    HANDLE lHandle;
    HANDLE lEvent;
    DWORD lInterval = 0;
    bool lSet = false;
    std::string lError;
};

// "COM5" as Windows opens it: COM10 and above exist only under \\.\.
std::string devicePath(const std::string& vPath) {
    return vPath.rfind("\\\\", 0) == 0 ? vPath : "\\\\.\\" + vPath;
}

// Every setting that could add, drop or alter a byte, or hold the stream back, is cleared.
void makeRaw(DCB& vSettings) {
    vSettings.fBinary = TRUE;
    vSettings.fParity = FALSE;
    vSettings.Parity = NOPARITY;
    vSettings.ByteSize = 8;
    vSettings.StopBits = ONESTOPBIT;
    vSettings.fOutxCtsFlow = FALSE;
    vSettings.fOutxDsrFlow = FALSE;
    vSettings.fDsrSensitivity = FALSE;
    vSettings.fDtrControl = DTR_CONTROL_ENABLE;
    vSettings.fRtsControl = RTS_CONTROL_ENABLE;
    vSettings.fOutX = FALSE;
    vSettings.fInX = FALSE;
    vSettings.fErrorChar = FALSE;
    vSettings.fNull = FALSE;
    vSettings.fAbortOnError = FALSE;
}

} // namespace

LinkOpening openSerialLink(const SerialTarget& vTarget) {
    const std::string lPath = shownInMessage(vTarget.path);
    // No sharing: two programs on one port take each other's replies.
    const HANDLE lHandle =
        ::CreateFileA(devicePath(vTarget.path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (lHandle == INVALID_HANDLE_VALUE) {
        const DWORD lCode = ::GetLastError();
        if (lCode == ERROR_FILE_NOT_FOUND || lCode == ERROR_PATH_NOT_FOUND) {
            return LinkOpening::failed(OutcomeCode::NotFound, "no device " + lPath);
        }
        // A COM port open elsewhere answers "access denied".
        if (lCode == ERROR_ACCESS_DENIED || lCode == ERROR_SHARING_VIOLATION) {
            return LinkOpening::failed(OutcomeCode::OpenFailed,
                                       lPath + " is in use by another program");
        }
        // A Bluetooth port whose brick does not answer fails the open after a while.
        if (lCode == ERROR_SEM_TIMEOUT || lCode == ERROR_DEVICE_NOT_CONNECTED) {
            return LinkOpening::failed(OutcomeCode::NotFound,
                                       "the brick did not accept the Bluetooth connection on " +
                                           lPath + " (switched off, out of range, or not paired)");
        }
        return LinkOpening::failed(OutcomeCode::OpenFailed,
                                   "cannot open " + lPath + ": " + windowsErrorText(lCode));
    }
    DCB lSettings{};
    lSettings.DCBlength = sizeof lSettings;
    if (!::GetCommState(lHandle, &lSettings)) {
        ::CloseHandle(lHandle);
        return LinkOpening::failed(OutcomeCode::OpenFailed, lPath + " is not a serial device");
    }
    makeRaw(lSettings);
    if (!::SetCommState(lHandle, &lSettings)) {
        const DWORD lCode = ::GetLastError();
        ::CloseHandle(lHandle);
        return LinkOpening::failed(OutcomeCode::OpenFailed, "cannot set raw mode on " + lPath +
                                                                ": " + windowsErrorText(lCode));
    }
    const HANDLE lEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (lEvent == nullptr) {
        const DWORD lCode = ::GetLastError();
        ::CloseHandle(lHandle);
        return LinkOpening::failed(OutcomeCode::OpenFailed,
                                   "cannot open " + lPath + ": " + windowsErrorText(lCode));
    }
    // Bytes from before this link are nobody's reply.
    ::PurgeComm(lHandle, PURGE_RXCLEAR | PURGE_TXCLEAR);
    return LinkOpening::opened(
        std::make_unique<StreamLink>(std::make_unique<ComStream>(lHandle, lEvent),
                                     "serial://" + lPath, kSerialReplyTimeout, kMaxTelegramSize));
}

} // namespace Comm
