#pragma once

// The window benchmarks run on two platforms in one command: offscreen (what the tests use) and
// xcb on an X server of their own with a window manager on it (what a user has). The figures can
// differ between them (the backing store, OpenGL, fonts): the xcb ones are those a user meets.
//
// Bench::runOnEachPlatform(argv) at the top of main() starts the same program once per platform
// and returns the exit status for main() to return; in those children it returns -1 and the
// benchmark goes on. BRIMVALE_BENCH_PLATFORMS="offscreen" (or "xcb") runs one of them only.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/XvfbServer.h"

namespace Bench {

namespace detail {

inline pid_t spawn(const std::vector<std::string> &command, bool quiet)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    if (quiet) {
        const int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
    }
    std::vector<char *> args;
    for (const std::string &part : command)
        args.push_back(const_cast<char *>(part.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
}

inline int waitFor(pid_t pid)
{
    int status = 0;
    if (::waitpid(pid, &status, 0) < 0)
        return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

inline void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

// An X server on the first free display, with openbox managing it.
class XDesktop {
public:
    XDesktop()
    {
        if (m_server.display.empty())
            return;
        display = m_server.display;
        ::setenv("DISPLAY", display.c_str(), 1);
        m_manager = spawn({"openbox", "--sm-disable"}, true);
        // The manager is up once it has named itself on the root window.
        for (int waited = 0; waited < 100; ++waited) {
            if (::system("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'") == 0) {
                managed = true;
                break;
            }
            ::usleep(100 * 1000);
        }
    }
    ~XDesktop() { stop(m_manager); }
    XDesktop(const XDesktop &) = delete;
    XDesktop &operator=(const XDesktop &) = delete;

    std::string display; // empty when no server started
    bool managed = false;

private:
    XvfbServer m_server; // stopped after the manager
    pid_t m_manager = -1;
};

} // namespace detail

// The platform this run measures on ("offscreen" or "xcb"), in a child of runOnEachPlatform.
inline const char *platformName()
{
    const char *name = std::getenv("BRIMVALE_BENCH_PLATFORM");
    return name ? name : "";
}

inline bool onXcb()
{
    return std::strcmp(platformName(), "xcb") == 0;
}

inline int runOnEachPlatform(char **argv)
{
    if (std::getenv("BRIMVALE_BENCH_PLATFORM"))
        return -1;
    const char *chosen = std::getenv("BRIMVALE_BENCH_PLATFORMS");
    const std::string platforms = chosen && *chosen ? chosen : "offscreen,xcb";
    std::vector<std::string> arguments;
    for (char **arg = argv; *arg; ++arg)
        arguments.push_back(*arg);
    // The same executable, however it was started.
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0)
        arguments[0] = std::string(self, size_t(length));
    int failures = 0;
    for (const char *platform : {"offscreen", "xcb"}) {
        if (platforms.find(platform) == std::string::npos)
            continue;
        ::setenv("BRIMVALE_BENCH_PLATFORM", platform, 1);
        ::setenv("QT_QPA_PLATFORM", platform, 1);
        if (std::strcmp(platform, "offscreen") == 0) {
            std::printf("== platform: offscreen\n");
            std::fflush(stdout);
            const int status = detail::waitFor(detail::spawn(arguments, false));
            failures += status != 0;
            if (status != 0)
                std::printf("== offscreen run FAILED (exit status %d)\n", status);
            continue;
        }
        ::unsetenv("WAYLAND_DISPLAY");
        detail::XDesktop desktop;
        if (desktop.display.empty() || !desktop.managed) {
            std::printf("== platform: xcb FAILED: %s\n",
                        desktop.display.empty() ? "Xvfb did not start" : "openbox did not start");
            ++failures;
            continue;
        }
        std::printf("== platform: xcb (Xvfb %s with openbox)\n", desktop.display.c_str());
        std::fflush(stdout);
        const int status = detail::waitFor(detail::spawn(arguments, false));
        failures += status != 0;
        if (status != 0)
            std::printf("== xcb run FAILED (exit status %d)\n", status);
    }
    std::fflush(stdout);
    return failures == 0 ? 0 : 1;
}

} // namespace Bench
