// The question asked of the session bus before the first window: where a client connects, from
// the address the environment gives; and what a live daemon, a stopped one, a socket nobody
// serves and one that hangs up answer, each on a real socket.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "platform/SessionBusProbe.h"

using SessionBusProbe::Outcome;
using SessionBusProbe::Socket;

namespace {

constexpr std::chrono::milliseconds shortDeadline{300};

struct AddressCase {
    const char *address;
    const char *runtimeFolder;
    std::optional<Socket> socket;
};

// A socket of the test's own in `folder`, listening; -1 when it could not be made.
int listeningSocket(const std::string &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof(address.sun_path))
        return -1;
    path.copy(address.sun_path, path.size());
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

TEST(SessionBusProbe, FindsTheSocketAClientReachesFirst)
{
    const AddressCase cases[] = {
        {"unix:path=/run/user/1000/bus", "", Socket{"/run/user/1000/bus", false}},
        {"unix:abstract=/tmp/dbus-Xq3,guid=0123abcd", "", Socket{"/tmp/dbus-Xq3", true}},
        {"unix:guid=0123abcd,path=/tmp/a%20b%2c", "", Socket{"/tmp/a b,", false}},
        // The library tries the entries in order: the first is where a client waits.
        {"unix:path=/first;unix:path=/second", "", Socket{"/first", false}},
        {";unix:path=/after-empty", "", Socket{"/after-empty", false}},
        // Not a local socket, or only what a server listens on: left to the bus library.
        {"tcp:host=localhost,port=4000", "", std::nullopt},
        {"tcp:host=localhost,port=4000;unix:path=/later", "", std::nullopt},
        {"autolaunch:", "", std::nullopt},
        {"unix:tmpdir=/tmp", "", std::nullopt},
        {"unixexec:path=/bin/true", "", std::nullopt},
        {"disabled:", "", std::nullopt},
        // Malformed: the library refuses it at once, without waiting.
        {"unix:path=/a%zz", "", std::nullopt},
        {"unix:path=/a,path=/b", "", std::nullopt},
        {"unix:path=", "", std::nullopt},
        // No address: the bus in the user's runtime folder, if any.
        {"", "/run/user/1000", Socket{"/run/user/1000/bus", false}},
        {"  ", "/run/user/7", Socket{"/run/user/7/bus", false}},
        {"", "", std::nullopt},
    };
    for (const AddressCase &c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(SessionBusProbe::socketOf(c.address, c.runtimeFolder), c.socket);
    }
}

// A real daemon answers; stopped, it takes the connection and says nothing, and the question
// ends at its deadline.
TEST(SessionBusProbe, ALiveDaemonAnswersAndAStoppedOneIsSilent)
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    ASSERT_TRUE(daemon.waitForStarted(10000));
    while (!daemon.canReadLine() && daemon.waitForReadyRead(10000)) {
    }
    const QByteArray address = daemon.readLine().trimmed();
    const std::optional<Socket> socket = SessionBusProbe::socketOf(address, {});
    ASSERT_TRUE(socket) << address.toStdString();

    EXPECT_EQ(SessionBusProbe::probe(*socket, std::chrono::seconds(20)), Outcome::answered);
    ASSERT_EQ(::kill(pid_t(daemon.processId()), SIGSTOP), 0);
    EXPECT_EQ(SessionBusProbe::probe(*socket, shortDeadline), Outcome::silent);
    ::kill(pid_t(daemon.processId()), SIGCONT);
    EXPECT_EQ(SessionBusProbe::probe(*socket, std::chrono::seconds(20)), Outcome::answered);
    daemon.terminate();
    if (!daemon.waitForFinished(5000)) {
        daemon.kill();
        daemon.waitForFinished(5000);
    }
}

// Nothing listening, or a peer that hangs up: a client fails at once, so nothing is waited for.
// A socket whose server never takes the connection from its queue is silent.
TEST(SessionBusProbe, NobodyThereIsRefusedAndAnUnservedQueueIsSilent)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string base = folder.path().toStdString();
    EXPECT_EQ(SessionBusProbe::probe(Socket{base + "/none", false}, shortDeadline), Outcome::refused);
    EXPECT_EQ(SessionBusProbe::probe(Socket{std::string(200, 'x'), false}, shortDeadline), Outcome::refused);

    const int unserved = listeningSocket(base + "/unserved");
    ASSERT_GE(unserved, 0);
    EXPECT_EQ(SessionBusProbe::probe(Socket{base + "/unserved", false}, shortDeadline), Outcome::silent);
    ::close(unserved);

    const int hangsUp = listeningSocket(base + "/hangs-up");
    ASSERT_GE(hangsUp, 0);
    std::thread server([hangsUp] {
        const int peer = ::accept(hangsUp, nullptr, nullptr);
        if (peer >= 0)
            ::close(peer);
    });
    EXPECT_EQ(SessionBusProbe::probe(Socket{base + "/hangs-up", false}, std::chrono::seconds(20)), Outcome::refused);
    server.join();
    ::close(hangsUp);
}
