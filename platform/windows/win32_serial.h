#pragma once

// The coin box's serial port on Windows, without Qt: a COM port opened by
// name at 115200 baud 8N1 and read on a background thread. Kept free of Qt
// so that it builds and runs with nothing but the Win32 API.

#include <atomic>
#include <functional>
#include <string>

#include <windows.h>

namespace melorun::win32 {

// The system's text for an error code (FormatMessageW), as UTF-8 without the
// trailing line break; "Windows error N" when the system has none.
std::string systemMessage(DWORD code);

// "COM3" -> \\.\COM3: the device-namespace form works for every port number,
// not only COM1..COM9. A name already in that form, or any other path, is
// kept as it is.
std::wstring comDevicePath(const std::string& name);

class SerialTransport {
public:
    // Bytes as they arrive, on the reader thread.
    using DataHandler = std::function<void(const char* bytes, size_t count)>;
    // Called once, on the reader thread, when the port ends or fails, with
    // the reason; not called after stop().
    using EndHandler = std::function<void(const std::string& reason)>;

    SerialTransport() = default;
    SerialTransport(const SerialTransport&) = delete;
    SerialTransport& operator=(const SerialTransport&) = delete;
    ~SerialTransport();

    // Opens the port for reading and applies 115200 baud, 8 data bits, no
    // parity, 1 stop bit. False with the system's message in `error`.
    bool open(const std::string& name, std::string* error);
    // Starts the background reader.
    bool start(DataHandler onData, EndHandler onEnd, std::string* error);
    // Ends the reader at once and closes the port. Idempotent.
    void stop();

    bool isOpen() const { return m_port != INVALID_HANDLE_VALUE; }

private:
    void readLoop();
    static DWORD WINAPI readerThread(LPVOID self);

    HANDLE m_port = INVALID_HANDLE_VALUE;
    HANDLE m_thread = nullptr;
    std::atomic<bool> m_stopping{false};
    DataHandler m_onData;
    EndHandler m_onEnd;
};

} // namespace melorun::win32
