/*
 * Runs a separate dbus-daemon for a test and puts recording services on it, so code that talks to
 * the desktop can be tested over a real bus. SessionBus starts the daemon and opens named
 * connections to it. A test gives one connection to a service object and another to the code under
 * test, and the messages travel between them through the daemon. The services note their calls and
 * keep a set of the inhibits still held, which is what tests look at. The bus must outlive the
 * services and the connections' users.
 */
#pragma once

// A private D-Bus session bus for a test, and small services of the test's own on it that stand
// in for the desktop's screen saver and portal and record every call they get.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <memory>

namespace TestBus {

// One dbus-daemon, started with a configuration that activates no service of this machine, so
// only what the test registers answers.
class SessionBus {
public:
    // Starts the daemon and waits for its address. A failure at any step leaves m_address empty,
    // so the caller must check isRunning() before using the bus.
    SessionBus()
    {
        if (!m_dir.isValid())
            return;
        const QString config = m_dir.filePath(QStringLiteral("session.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        // The socket lies in the temporary directory, so buses of tests running side by side do
        // not meet. The policy lets any client own any name and send to any other, which the test
        // services need to take the desktop's names.
        file.write(QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                                  "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                                  "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                                  "</busconfig>")
                       .arg(m_dir.path())
                       .toUtf8());
        // Closing writes out the buffered text. The daemon could otherwise read an incomplete
        // configuration.
        file.close();
        m_daemon.setProgram(QStringLiteral("dbus-daemon"));
        // With --nofork the daemon stays the process that m_daemon controls, so the destructor can
        // end it. With --print-address it writes the address to standard output, where the
        // constructor reads it.
        m_daemon.setArguments(
            {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        m_daemon.start();
        if (!m_daemon.waitForStarted(5000))
            return;
        // Output can arrive in pieces, so this waits for a full line. It stops when a line is
        // ready, or when 5 seconds pass without new data or the process ends.
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) {
        }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    // Closes the connections while the daemon is still there, then ends the process before the
    // members are destroyed.
    ~SessionBus()
    {
        for (const QString &name : std::as_const(m_connections))
            QDBusConnection::disconnectFromBus(name);
        m_daemon.terminate();
        // Asks the daemon to end and forces it after 3 seconds. The second wait collects a killed
        // process, so that QProcess is not destroyed while it still runs. After a normal end it
        // returns at once.
        if (!m_daemon.waitForFinished(3000))
            m_daemon.kill();
        m_daemon.waitForFinished(3000);
    }
    SessionBus(const SessionBus &) = delete;
    SessionBus &operator=(const SessionBus &) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }

    // A new connection of this process to the bus (a client, or the side of a test service).
    QDBusConnection connect()
    {
        // Shared by all buses of the process, because connectToBus returns the existing connection
        // when a name is already in use. A counter per bus would repeat "test-bus-1" and hand out
        // a connection to an earlier bus.
        static int counter = 0;
        const QString name = QStringLiteral("test-bus-%1").arg(++counter);
        m_connections << name;
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    // Declared before the process, so it is destroyed after it and the directory with the socket
    // outlasts the daemon.
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};

// How a test service answers.
enum class Answer { grant, refuse, never };

struct Call {
    QString method;
    QVariantList arguments;
};

// org.freedesktop.ScreenSaver: Inhibit(application, reason) -> cookie, UnInhibit(cookie).
class ScreenSaverService : public QDBusVirtualObject {
public:
    // The object is registered before the name, so a client that sees the name on the bus also
    // finds the object behind it.
    explicit ScreenSaverService(QDBusConnection connection) : m_connection(connection)
    {
        m_connection.registerVirtualObject(QStringLiteral("/org/freedesktop/ScreenSaver"), this);
        m_connection.registerService(QStringLiteral("org.freedesktop.ScreenSaver"));
    }
    ~ScreenSaverService() override
    {
        m_connection.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
        m_connection.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
    }

    // Read at each Inhibit, so a test can change it between calls.
    Answer answer = Answer::grant;
    QList<Call> calls;
    QSet<uint> active; // cookies handed out and not given back
    // Holds the calls left open by Answer::never. The whole message is kept because a reply has to
    // be made from the call it answers.
    QList<QDBusMessage> unanswered;

    // Answers a held-back Inhibit now, as a late service would.
    void grantLate(const QDBusMessage &message) { m_connection.send(message.createReply(grantCookie())); }

    QString introspect(const QString &) const override { return {}; }
    // Returns true when the call has been dealt with, even if no reply was sent. Returning false
    // leaves the message unhandled.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != QLatin1String("org.freedesktop.ScreenSaver"))
            return false;
        // Recorded before the answer is chosen, so refused and unanswered calls are in the list as
        // well.
        calls << Call{message.member(), message.arguments()};
        if (message.member() == QLatin1String("Inhibit")) {
            switch (answer) {
            case Answer::grant:
                connection.send(message.createReply(grantCookie()));
                break;
            case Answer::refuse:
                connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                                         QStringLiteral("not now")));
                break;
            case Answer::never:
                // No reply is sent, so the caller waits until its own timeout or until
                // grantLate().
                unanswered << message;
                break;
            }
            return true;
        }
        if (message.member() == QLatin1String("UnInhibit")) {
            // A call without an argument reads as cookie 0. Numbering starts at 41, so that
            // matches nothing handed out, and removing an unknown cookie has no effect.
            active.remove(message.arguments().value(0).toUInt());
            connection.send(message.createReply());
            return true;
        }
        return false;
    }

private:
    // Marks the cookie as active at the moment the reply is made, for prompt and late grants
    // alike.
    uint grantCookie()
    {
        const uint cookie = m_nextCookie++;
        active.insert(cookie);
        return cookie;
    }
    QDBusConnection m_connection;
    uint m_nextCookie = 41;
};

// The desktop portal's Inhibit: Inhibit(window, flags, options) -> request path, and Close on it.
class PortalService : public QDBusVirtualObject {
public:
    // SubPath sends calls for the paths below this one to the same object. Close is addressed to a
    // request path, so it would not arrive without it.
    explicit PortalService(QDBusConnection connection) : m_connection(connection)
    {
        m_connection.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                                           QDBusConnection::SubPath);
        m_connection.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    ~PortalService() override
    {
        m_connection.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        m_connection.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"),
                                      QDBusConnection::UnregisterTree);
    }

    QList<Call> calls;
    QSet<QString> active; // request paths not closed yet

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // Calls of any interface that reach this object are recorded, so a test that counts them
        // would notice an unexpected one too.
        calls << Call{message.member(), message.arguments()};
        if (message.interface() == QLatin1String("org.freedesktop.portal.Inhibit") &&
            message.member() == QLatin1String("Inhibit")) {
            // Each grant gets its own path, the first ending in "t1", so that separate requests
            // can be closed separately.
            const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/1_1/t%1").arg(++m_counter);
            active.insert(path);
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(path))));
            return true;
        }
        if (message.interface() == QLatin1String("org.freedesktop.portal.Request") &&
            message.member() == QLatin1String("Close")) {
            // Close carries no argument. The path that the message was sent to says which request
            // ends.
            active.remove(message.path());
            connection.send(message.createReply());
            return true;
        }
        return false;
    }

private:
    QDBusConnection m_connection;
    int m_counter = 0;
};

} // namespace TestBus
