#include "platform/windows/win32_serial.h"

#include <vector>

namespace melorun::win32 {

namespace {

constexpr DWORD kBaudRate = 115200;
// A read returns as soon as bytes are there, or after this long with none,
// so the reader looks at the stop request at least this often.
constexpr DWORD kIdleReadMs = 100;

std::string toUtf8(const wchar_t* text, int length)
{
    if (length <= 0)
        return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(size > 0 ? size : 0), '\0');
    if (size > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring toWide(const std::string& text)
{
    if (text.empty())
        return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(size_t(size > 0 ? size : 0), L'\0');
    if (size > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size);
    return out;
}

bool isComName(const std::string& name)
{
    if (name.size() < 4 || (name[0] | 0x20) != 'c' || (name[1] | 0x20) != 'o' || (name[2] | 0x20) != 'm')
        return false;
    for (size_t i = 3; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9')
            return false;
    return true;
}

} // namespace

std::string systemMessage(DWORD code)
{
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                              | FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = buffer ? toUtf8(buffer, int(length)) : std::string();
    if (buffer)
        ::LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text.empty() ? "Windows error " + std::to_string(code) : text;
}

std::wstring comDevicePath(const std::string& name)
{
    if (isComName(name))
        return L"\\\\.\\" + toWide(name);
    return toWide(name);
}

SerialTransport::~SerialTransport() { stop(); }

bool SerialTransport::open(const std::string& name, std::string* error)
{
    stop();
    auto fail = [&](DWORD code) {
        if (error)
            *error = systemMessage(code);
        if (m_port != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_port);
        m_port = INVALID_HANDLE_VALUE;
        return false;
    };
    const std::wstring path = comDevicePath(name);
    // Plain reads with timeouts rather than overlapped ones: every read
    // comes back within the idle time, so stop() never waits longer, and it
    // behaves the same on every serial driver, emulated ones included.
    m_port = ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (m_port == INVALID_HANDLE_VALUE)
        return fail(::GetLastError());

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(m_port, &dcb))
        return fail(::GetLastError());
    dcb.BaudRate = kBaudRate;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    if (!::SetCommState(m_port, &dcb))
        return fail(::GetLastError());

    // Return what has arrived at once; with nothing, return empty after a while.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = kIdleReadMs;
    if (!::SetCommTimeouts(m_port, &timeouts))
        return fail(::GetLastError());
    ::PurgeComm(m_port, PURGE_RXCLEAR | PURGE_RXABORT);
    return true;
}

bool SerialTransport::start(DataHandler onData, EndHandler onEnd, std::string* error)
{
    if (!isOpen() || m_thread) {
        if (error)
            *error = systemMessage(ERROR_INVALID_HANDLE);
        return false;
    }
    m_onData = std::move(onData);
    m_onEnd = std::move(onEnd);
    m_stopping = false;
    m_thread = ::CreateThread(nullptr, 0, &SerialTransport::readerThread, this, 0, nullptr);
    if (!m_thread) {
        if (error)
            *error = systemMessage(::GetLastError());
        return false;
    }
    return true;
}

void SerialTransport::stop()
{
    m_stopping = true;
    if (m_thread) {
        // Ends a read that is under way now instead of at its timeout.
        ::CancelSynchronousIo(m_thread);
        ::WaitForSingleObject(m_thread, INFINITE);
        ::CloseHandle(m_thread);
        m_thread = nullptr;
    }
    if (m_port != INVALID_HANDLE_VALUE) {
        ::CloseHandle(m_port);
        m_port = INVALID_HANDLE_VALUE;
    }
}

DWORD WINAPI SerialTransport::readerThread(LPVOID self)
{
    static_cast<SerialTransport*>(self)->readLoop();
    return 0;
}

void SerialTransport::readLoop()
{
    std::vector<char> buffer(1024);
    std::string endReason;
    while (!m_stopping) {
        DWORD got = 0;
        if (!::ReadFile(m_port, buffer.data(), DWORD(buffer.size()), &got, nullptr)) {
            const DWORD code = ::GetLastError();
            if (!m_stopping)
                endReason = systemMessage(code);
            break;
        }
        if (m_stopping)
            break;
        if (got > 0) {
            if (m_onData)
                m_onData(buffer.data(), got);
            continue;
        }
        // Nothing within the idle time: ask the port how it is. This also
        // clears a line error; a port that has gone away answers with why.
        DWORD lineErrors = 0;
        COMSTAT status{};
        if (!::ClearCommError(m_port, &lineErrors, &status)) {
            endReason = systemMessage(::GetLastError());
            break;
        }
    }
    if (!m_stopping && m_onEnd)
        m_onEnd(endReason.empty() ? std::string("The port was closed.") : endReason);
}

} // namespace melorun::win32
