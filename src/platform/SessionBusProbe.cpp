#include "platform/SessionBusProbe.h"

#include <QList>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace SessionBusProbe {

namespace {

// A value of a bus address: bytes outside the plain set come as %XX.
std::optional<std::string> unescaped(const QByteArray &value)
{
    std::string out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            out.push_back(value[i]);
            continue;
        }
        bool ok = false;
        const int byte = i + 2 < value.size() ? value.mid(i + 1, 2).toInt(&ok, 16) : 0;
        if (!ok)
            return std::nullopt;
        out.push_back(char(byte));
        i += 2;
    }
    return out;
}

using Clock = std::chrono::steady_clock;

int millisecondsLeft(Clock::time_point end)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// Waits for `events` on `fd` until `end`; true once they came.
bool waitFor(int fd, short events, Clock::time_point end)
{
    for (;;) {
        pollfd ready{fd, events, 0};
        const int n = ::poll(&ready, 1, millisecondsLeft(end));
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    const int fd;
};

} // namespace

std::optional<Socket> socketOf(const QByteArray &address, const QByteArray &runtimeFolder)
{
    if (address.trimmed().isEmpty()) {
        // No address: the bus library looks for the bus in the user's runtime folder (and, with
        // nothing there, starts one through the X display: not a socket to ask here).
        if (runtimeFolder.isEmpty())
            return std::nullopt;
        return Socket{runtimeFolder.toStdString() + "/bus", false};
    }
    // The library tries the entries in order: the first one is where a client waits.
    QByteArray first;
    for (const QByteArray &entry : address.split(';')) {
        if (!entry.trimmed().isEmpty()) {
            first = entry.trimmed();
            break;
        }
    }
    const qsizetype colon = first.indexOf(':');
    if (colon < 0 || first.left(colon) != "unix")
        return std::nullopt;
    std::optional<Socket> socket;
    for (const QByteArray &pair : first.mid(colon + 1).split(',')) {
        const qsizetype equals = pair.indexOf('=');
        if (equals <= 0)
            continue;
        const QByteArray key = pair.left(equals);
        if (key != "path" && key != "abstract")
            continue; // guid=, and what only a server listens on (dir=, tmpdir=, runtime=)
        const std::optional<std::string> value = unescaped(pair.mid(equals + 1));
        if (!value || value->empty() || socket)
            return std::nullopt; // malformed, or two sockets named: the library refuses it at once
        socket = Socket{*value, key == "abstract"};
    }
    return socket;
}

Outcome probe(const Socket &socket, std::chrono::milliseconds deadline)
{
    const Clock::time_point end = Clock::now() + deadline;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t room = sizeof(address.sun_path) - 1;
    if (socket.name.size() > room)
        return Outcome::refused;
    std::memcpy(address.sun_path + (socket.abstract ? 1 : 0), socket.name.data(), socket.name.size());
    const socklen_t length =
        socklen_t(offsetof(sockaddr_un, sun_path) + socket.name.size() + (socket.abstract ? 1 : 0));

    const Descriptor bus(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (bus.fd < 0)
        return Outcome::refused;
    // A daemon that stopped taking connections fills its queue: a local socket then says "try
    // again" rather than waiting, and so does this, until the deadline.
    for (;;) {
        if (::connect(bus.fd, reinterpret_cast<const sockaddr *>(&address), length) == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EINPROGRESS)
            return Outcome::refused;
        if (millisecondsLeft(end) == 0)
            return Outcome::silent;
        ::poll(nullptr, 0, std::min(20, millisecondsLeft(end)));
    }

    // The first line of the handshake: a nul byte, then the request to be taken as this user.
    const std::string uid = std::to_string(::getuid());
    std::string hello("\0AUTH EXTERNAL ", 15);
    static const char digits[] = "0123456789abcdef";
    for (const unsigned char c : uid) {
        hello.push_back(digits[c >> 4]);
        hello.push_back(digits[c & 15]);
    }
    hello += "\r\n";
    std::size_t sent = 0;
    while (sent < hello.size()) {
        const ssize_t n = ::send(bus.fd, hello.data() + sent, hello.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return Outcome::refused;
        if (!waitFor(bus.fd, POLLOUT, end))
            return Outcome::silent;
    }
    // Any answer line ("OK", "REJECTED", "ERROR") shows a daemon at work.
    for (;;) {
        char c;
        const ssize_t n = ::recv(bus.fd, &c, 1, 0);
        if (n == 1) {
            if (c == '\n')
                return Outcome::answered;
            continue;
        }
        if (n == 0)
            return Outcome::refused;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return Outcome::refused;
        if (!waitFor(bus.fd, POLLIN, end))
            return Outcome::silent;
    }
}

} // namespace SessionBusProbe
