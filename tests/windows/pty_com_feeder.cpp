// Runs the Windows serial check under Wine against a pseudo-terminal mapped
// into the Wine prefix as a COM port, writes coin-box lines to it, closes it,
// and checks that every line came back whole and in order and that the end
// was reported. Usage: pty_com_feeder WINE PREFIX serial_check.exe
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

pid_t g_child = -1;

[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "pty_com_feeder: %s\n", why.c_str());
    if (g_child > 0)
        ::kill(g_child, SIGKILL);
    std::exit(1);
}

// Reads the child's output up to the next line; fails after `seconds`.
std::string nextLine(int fd, std::string& buffer, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        const size_t newline = buffer.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffer.substr(0, newline);
            buffer.erase(0, newline + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            fail("no answer from the serial check in time (so far: \"" + buffer + "\")");
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0)
            continue;
        char chunk[512];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0)
            fail("the serial check ended early (so far: \"" + buffer + "\")");
        buffer.append(chunk, size_t(n));
    }
}

void writeAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail("cannot write to the pseudo-terminal");
        done += size_t(n);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        fail("usage: pty_com_feeder WINE PREFIX serial_check.exe");
    const std::string wine = argv[1], prefix = argv[2], program = argv[3];

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        fail("cannot make a pseudo-terminal");
    const std::string slave = ::ptsname(master);
    // Raw, so the line discipline passes the bytes as the coin box sends them.
    const int slaveFd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    termios tio{};
    if (slaveFd < 0 || ::tcgetattr(slaveFd, &tio) != 0)
        fail("cannot open " + slave);
    ::cfmakeraw(&tio);
    ::tcsetattr(slaveFd, TCSANOW, &tio);

    const std::string link = prefix + "/dosdevices/com17";
    ::unlink(link.c_str());
    if (::symlink(slave.c_str(), link.c_str()) != 0)
        fail("cannot map " + slave + " as COM17");

    int out[2];
    if (::pipe(out) != 0)
        fail("pipe");
    g_child = ::fork();
    if (g_child == 0) {
        ::dup2(out[1], 1);
        // Wine's own messages go to the log, not into the answers.
        const int log = ::open((prefix + "/serial_check.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (log >= 0)
            ::dup2(log, 2);
        ::close(out[0]);
        ::close(out[1]);
        ::close(master);
        ::close(slaveFd);
        ::setenv("WINEPREFIX", prefix.c_str(), 1);
        ::execlp(wine.c_str(), wine.c_str(), program.c_str(), "COM17", static_cast<char*>(nullptr));
        std::perror("exec");
        std::_Exit(127);
    }
    ::close(out[1]);
    std::string buffer;
    std::string line = nextLine(out[0], buffer, 120);
    if (line != "stopped")
        fail("expected \"stopped\", got \"" + line + "\"");
    line = nextLine(out[0], buffer, 60);
    if (line != "ready")
        fail("expected \"ready\", got \"" + line + "\"");

    // Pulse counts as the coin box sends them, one split across two writes.
    const std::vector<std::string> lines = {"100", "105", "110", "1234567890", "115"};
    writeAll(master, "100\r\n105\n");
    writeAll(master, "110\r\n12345");
    ::usleep(300 * 1000);
    writeAll(master, "67890\n115\n");
    for (const std::string& expected : lines) {
        line = nextLine(out[0], buffer, 30);
        if (line != "line " + expected)
            fail("expected \"line " + expected + "\", got \"" + line + "\"");
    }
    // The box goes away: the reader says so.
    ::close(master);
    ::close(slaveFd);
    line = nextLine(out[0], buffer, 30);
    if (line.rfind("end ", 0) != 0)
        fail("expected the end of the port, got \"" + line + "\"");
    std::printf("pty_com_feeder: %zu lines read whole and in order; %s\n", lines.size(), line.c_str());
    int status = 0;
    ::waitpid(g_child, &status, 0);
    ::unlink(link.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("the serial check failed");
    return 0;
}
