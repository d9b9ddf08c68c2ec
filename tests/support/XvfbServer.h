#pragma once

// An X server of a test's or a benchmark's own, on the first free display number: Xvfb picks it
// and writes it to the pipe named by -displayfd once it accepts connections, so that runs side by
// side never ask for the same display. Plain C++ and POSIX: the benchmarks include it too.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

class XvfbServer {
public:
    XvfbServer()
    {
        int channel[2];
        if (::pipe(channel) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(channel[0]);
            const int devnull = ::open("/dev/null", O_RDWR);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
            const std::string fd = std::to_string(channel[1]);
            // -noreset: the server does not reset when its last client leaves, which would turn
            // away a client connecting meanwhile (the window manager, a short-lived query).
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
                     "-noreset", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(channel[1]);
        if (m_pid < 0) {
            ::close(channel[0]);
            return;
        }
        std::string number;
        for (int waited = 0; waited < 200 && (number.empty() || number.back() != '\n'); ++waited) {
            pollfd ready{channel[0], POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0)
                continue;
            char c;
            if (::read(channel[0], &c, 1) != 1)
                break;
            number.push_back(c);
        }
        ::close(channel[0]);
        while (!number.empty() && (number.back() == '\n' || number.back() == ' '))
            number.pop_back();
        if (!number.empty())
            display = ":" + number;
    }
    ~XvfbServer()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    std::string display; // ":N", or empty when no server could start

private:
    pid_t m_pid = -1;
};
