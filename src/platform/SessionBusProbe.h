#pragma once

#include <QByteArray>

#include <chrono>
#include <optional>
#include <string>

// Whether the desktop's session bus answers at all, asked with a deadline before anything of the
// toolkit connects to it. The toolkit's own connection (the accessibility bridge makes it while
// the first window is built) waits for a bus that accepts connections but never answers (a
// stopped or hung daemon) for the bus library's timeouts, a minute of no window; this question
// gives up at its deadline instead.
namespace SessionBusProbe {

// A local socket a client connects to: a path, or a name in the abstract namespace.
struct Socket {
    std::string name;
    bool abstract = false;
    bool operator==(const Socket &) const = default;
};

// The socket a client of the session bus reaches first, from the bus address the environment
// gives (DBUS_SESSION_BUS_ADDRESS, empty when unset: then the user's runtime folder's "bus").
// None for an address whose first entry is not a local socket (TCP, a launcher): those are left
// to the bus library.
std::optional<Socket> socketOf(const QByteArray &address, const QByteArray &runtimeFolder);

enum class Outcome {
    answered, // the daemon answered the first line of the handshake
    silent,   // the connection is made (or waits in the queue), and nothing comes back in time
    refused,  // nothing listens there, or it hung up: a client fails at once rather than waits
};

// Connects to `socket` and asks to authenticate as this user; how the bus answered within
// `deadline`. Nothing is sent past the first line of the handshake.
Outcome probe(const Socket &socket, std::chrono::milliseconds deadline);

} // namespace SessionBusProbe
