// Reads a COM port through the Windows serial transport and prints what it
// gets as whole lines, for scripts/check-windows, which feeds the port from a
// pseudo-terminal. Output, one item a line:
//   "stopped"        after an open, start and an immediate stop returned
//   "ready"          once the port is open and read
//   "line <text>"    for every line received, in order
//   "end <reason>"   when the port ends; then the program exits 0
// A failure prints "error <message>" and exits 1.
#include "platform/windows/win32_serial.h"

#include <cstdio>
#include <string>

using melorun::win32::SerialTransport;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::printf("usage: serial_check COMn\n");
        return 2;
    }
    const std::string name = argv[1];
    std::string error;

    // stop() ends a reader that is waiting for bytes without delay.
    {
        SerialTransport transport;
        if (!transport.open(name, &error) || !transport.start({}, {}, &error)) {
            std::printf("error %s\n", error.c_str());
            return 1;
        }
        transport.stop();
        std::printf("stopped\n");
        std::fflush(stdout);
    }

    HANDLE ended = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::string pending;
    SerialTransport transport;
    auto onData = [&](const char* bytes, size_t count) {
        pending.append(bytes, count);
        size_t newline;
        while ((newline = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, newline);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            pending.erase(0, newline + 1);
            std::printf("line %s\n", line.c_str());
            std::fflush(stdout);
        }
    };
    auto onEnd = [&](const std::string& reason) {
        std::printf("end %s\n", reason.c_str());
        std::fflush(stdout);
        ::SetEvent(ended);
    };
    if (!transport.open(name, &error) || !transport.start(onData, onEnd, &error)) {
        std::printf("error %s\n", error.c_str());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    ::WaitForSingleObject(ended, INFINITE);
    transport.stop();
    ::CloseHandle(ended);
    return 0;
}
