#include "app/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

#include "platform/DelayedTask.h"
#include "platform/FileNames.h"

namespace {

constexpr char acknowledgement[] = "OK\n";
constexpr qsizetype acknowledgementBytes = sizeof acknowledgement - 1;
constexpr int connectTimeoutMs = 1000;
constexpr int replyTimeoutMs = 5000;
// How long the running program waits for a start's confirmation after its "OK": the start sends
// it at once when the answer came in time.
constexpr int confirmationTimeoutMs = 5000;
// Starts the kernel holds for the listener before it gets round to them: a burst of starts from a
// file manager's "open all" fits, and a start beyond it retries until its connect time runs out.
constexpr int listenBacklog = 50;

// A descriptor closed however the function holding it returns.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd); // never retried: on Linux the descriptor is gone even when close reports EINTR
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

bool toAddress(const QByteArray &path, sockaddr_un &address)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return true;
}

// Waits until `fd` is ready for `events` (or has hung up), a signal's interruption not counting.
bool waitFor(int fd, short events, const QDeadlineTimer &deadline)
{
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, int(std::clamp<qint64>(deadline.remainingTime(), 0, INT_MAX)));
        if (ready > 0)
            return true; // a hang-up too: the next send or receive tells which
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

int socketError(int fd)
{
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 ? error : errno;
}

// A connected, non-blocking socket to the listener at `path`, or -1 when nobody listens there.
int connectTo(const QByteArray &path, int timeoutMs)
{
    sockaddr_un address;
    if (!toAddress(path, address))
        return -1;
    Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.isValid())
        return -1;
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (::connect(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 ||
            errno == EISCONN)
            return socket.release();
        if (errno == EAGAIN) {
            // The listener's queue is full; it takes the waiting ones in a moment.
            if (deadline.hasExpired())
                return -1;
            QThread::msleep(ulong(std::min<qint64>(5, deadline.remainingTime())));
            continue;
        }
        if (errno == EINPROGRESS || errno == EALREADY || errno == EINTR) {
            if (waitFor(socket.get(), POLLOUT, deadline) && socketError(socket.get()) == 0)
                return socket.release();
            return -1;
        }
        return -1; // nobody listens: no such file, or a dead instance's socket file
    }
}

bool sendAll(int fd, QByteArrayView bytes, const QDeadlineTimer &deadline)
{
    while (!bytes.isEmpty()) {
        const ssize_t sent = ::send(fd, bytes.data(), size_t(bytes.size()), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes = bytes.sliced(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd, POLLOUT, deadline))
            continue;
        return false; // the listener went, turned us away, or did not read in time
    }
    return true;
}

// Up to `count` bytes, fewer when the other end closes or the time runs out.
QByteArray receiveUpTo(int fd, qsizetype count, const QDeadlineTimer &deadline)
{
    QByteArray received;
    char buffer[16];
    while (received.size() < count) {
        const ssize_t got =
            ::recv(fd, buffer, size_t(std::min<qsizetype>(count - received.size(), qsizetype(sizeof buffer))), 0);
        if (got > 0) {
            received.append(buffer, got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd, POLLIN, deadline))
            continue;
        break;
    }
    return received;
}

// A folder that only this user can enter: a real directory (not a link), ours, mode 0700.
bool isPrivateDirectory(const QByteArray &path)
{
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

QString ensurePrivateDirectory(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    return isPrivateDirectory(native) ? path : QString();
}

// Makes "is anyone listening? else listen" one step when two start at once. The kernel's
// advisory lock on a file of the private folder: taking it writes nothing to disk (a start never
// waits for the disk to settle), and it goes with the process however that ends, so a crashed
// start leaves no stale lock for the next one to wait out.
class StartLock {
public:
    explicit StartLock(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
    {
    }
    ~StartLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // closing lets go of the lock
    }
    StartLock(const StartLock &) = delete;
    StartLock &operator=(const StartLock &) = delete;

    bool tryLock(int timeoutMs)
    {
        if (m_fd < 0)
            return false;
        QElapsedTimer waited;
        waited.start();
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || waited.elapsed() >= timeoutMs)
                return false;
            QThread::msleep(5);
        }
        return true;
    }

private:
    int m_fd;
};

} // namespace

// One connection of a later start: what it has sent so far, and when it is given up on.
struct SingleInstance::Connection {
    explicit Connection(int fd) : socket(fd) {}
    ~Connection()
    {
        // Off before the descriptor closes. The notifier may be in the middle of its own signal
        // (the read that found the message whole), so it goes once control is back in the loop.
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    Descriptor socket;
    QSocketNotifier *notifier = nullptr;
    InstanceMessageReader reader;
    DelayedTask deadline;
    int deadlines = 0;       // the deadlines set so far; the last one counts
    bool answered = false;   // the "OK" went out
    QByteArray confirmation; // what came of the start's confirmation so far
};

long long peerUserId(qintptr socketDescriptor)
{
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (socketDescriptor < 0 ||
        ::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials)
        return -1;
    return credentials.uid;
}

SingleInstance::SingleInstance(const QString &key, QObject *parent) : QObject(parent)
{
    const QString folder = socketDirectory();
    if (!folder.isEmpty())
        m_socketPath = folder + QStringLiteral("/instance-") + key;
}

SingleInstance::~SingleInstance()
{
    m_connections.clear();
    if (m_listener >= 0) {
        delete m_listenerNotifier;
        // The socket file goes with us, so the next start does not find a dead one.
        ::unlink(QFile::encodeName(m_socketPath).constData());
        ::close(m_listener);
    }
}

QString SingleInstance::socketDirectory()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isAbsolute() && isPrivateDirectory(QFile::encodeName(runtime)))
        return ensurePrivateDirectory(runtime + QStringLiteral("/brimvale"));
    // Without a runtime directory a per-user folder in /tmp serves, but only if nobody else
    // made it first: someone else's folder there is refused, never trusted.
    return ensurePrivateDirectory(QStringLiteral("/tmp/brimvale-%1").arg(::getuid()));
}

QString SingleInstance::defaultKey()
{
    QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (display.isEmpty())
        display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty())
        display = QStringLiteral("none");
    QString key;
    for (const QChar c : display)
        key += (c.isLetterOrNumber() && c.unicode() < 128) || c == u'.' || c == u'-' ? c : QChar(u'_');
    return key.left(40);
}

QStringList SingleInstance::pathsFromArguments(const QStringList &arguments, const QString &workingDirectory,
                                               const QList<QByteArray> &argumentBytes, QList<QByteArray> *namesNotText)
{
    QStringList paths;
    bool onlyPaths = false;
    const QDir base(workingDirectory);
    for (qsizetype index = 0; index < arguments.size(); ++index) {
        const QString &argument = arguments[index];
        if (!onlyPaths && argument == QStringLiteral("--")) {
            onlyPaths = true;
            continue;
        }
        if (argument.isEmpty() || (!onlyPaths && argument.startsWith(u'-')))
            continue;
        QString path = argument;
        static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
        if (!onlyPaths && scheme.match(argument).hasMatch()) {
            // A file manager may hand over file: addresses; other addresses are no files of ours.
            const QUrl url(argument);
            if (!url.isLocalFile())
                continue;
            if (!FileNames::isExactLocalFile(url)) {
                if (namesNotText)
                    namesNotText->append(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
                continue;
            }
            path = url.toLocalFile();
        } else if (index < argumentBytes.size() && !FileNames::exactText(argumentBytes[index])) {
            // Not UTF-8: its text names another file. Made absolute as bytes, without cleaning.
            const QByteArray &bytes = argumentBytes[index];
            if (namesNotText)
                namesNotText->append(bytes.startsWith('/') ? bytes
                                                           : QFile::encodeName(base.absolutePath()) + '/' + bytes);
            continue;
        }
        // Not canonical: a link keeps the name the user gave it; routing compares canonically.
        paths << QDir::cleanPath(base.absoluteFilePath(path));
    }
    return paths;
}

SingleInstance::Role SingleInstance::start(const QStringList &absolutePaths, const QList<QByteArray> &namesNotText)
{
    if (m_socketPath.isEmpty())
        return Role::standalone;
    // A name of its own: a lock file another version left (an empty one, or one with its own
    // contents) is never mistaken for this lock.
    StartLock lock(m_socketPath + QStringLiteral(".start-lock"));
    if (!lock.tryLock(3000))
        return tryHandOver(absolutePaths, namesNotText) ? Role::handedOver : Role::standalone;
    if (tryHandOver(absolutePaths, namesNotText))
        return Role::handedOver;
    if (Descriptor(connectTo(QFile::encodeName(m_socketPath), connectTimeoutMs)).isValid()) {
        // Someone listens but did not answer: a hung instance. Run on our own with the files.
        return Role::standalone;
    }
    return listen() ? Role::primary : Role::standalone;
}

// Called with the start lock held and nobody answering on the socket's name.
bool SingleInstance::listen()
{
    const QByteArray path = QFile::encodeName(m_socketPath);
    sockaddr_un address;
    if (!toAddress(path, address))
        return false;
    Descriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener.isValid())
        return false;
    // A dead instance's socket file (or whatever else was left under the name) makes way.
    ::unlink(path.constData());
    if (::bind(listener.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return false;
    // Only this user may connect, whatever the umask; the folder around it is private as well.
    if (::chmod(path.constData(), 0700) != 0 || ::listen(listener.get(), listenBacklog) != 0) {
        ::unlink(path.constData());
        return false;
    }
    m_listener = listener.release();
    m_acceptPause = std::make_unique<DelayedTask>();
    m_listenerNotifier = new QSocketNotifier(m_listener, QSocketNotifier::Read, this);
    connect(m_listenerNotifier, &QSocketNotifier::activated, this, &SingleInstance::acceptConnections);
    return true;
}

bool SingleInstance::tryHandOver(const QStringList &absolutePaths, const QList<QByteArray> &namesNotText)
{
    const Descriptor socket(connectTo(QFile::encodeName(m_socketPath), connectTimeoutMs));
    if (!socket.isValid() || peerUserId(socket.get()) != ::getuid())
        return false;
    QByteArray message(InstanceMessageReader::confirmingGreeting);
    // The desktop's permission to bring a window forward travels with the files, so the running
    // instance may raise its window although the user started this process, not that one.
    const QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN");
    if (InstanceMessageReader::isUsableToken(token))
        message += QByteArray(InstanceMessageReader::tokenPrefix) + token + '\0';
    for (const QString &path : absolutePaths) {
        const QByteArray bytes = QFile::encodeName(path);
        if (bytes.isEmpty() || bytes.contains('\0'))
            continue;
        message += bytes;
        message += '\0';
    }
    // As they are: the running instance sees they are not UTF-8 and says so.
    for (const QByteArray &bytes : namesNotText) {
        if (bytes.isEmpty() || bytes.contains('\0'))
            continue;
        message += bytes;
        message += '\0';
    }
    message += '\0'; // an empty entry ends the list
    if (message.size() > maximumMessageBytes)
        return false;
    // No event loop on this side: the running instance reads and answers on its own.
    if (!sendAll(socket.get(), message, QDeadlineTimer(replyTimeoutMs)))
        return false;
    if (receiveUpTo(socket.get(), acknowledgementBytes, QDeadlineTimer(replyTimeoutMs)) != acknowledgement)
        return false; // given up: the running program, not having the confirmation, opens nothing
    // The running program acts on the paths only now. Sent whatever the outcome: an earlier
    // build's program has acted on the "OK" already and may have closed its end.
    ::send(socket.get(), InstanceMessageReader::confirmation, qstrlen(InstanceMessageReader::confirmation),
           MSG_NOSIGNAL | MSG_DONTWAIT);
    // It closes the connection as it takes the paths: this start ends once they are taken (or
    // after a while, should the running program be held up just now; the confirmation waits
    // for it).
    receiveUpTo(socket.get(), 1, QDeadlineTimer(replyTimeoutMs));
    return true;
}

qsizetype SingleInstance::bufferedBytes() const
{
    qsizetype total = 0;
    for (const auto &entry : m_connections)
        total += entry.second->reader.bufferedBytes();
    return total;
}

void SingleInstance::acceptConnections()
{
    for (;;) {
        Descriptor socket(::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!socket.isValid()) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // Out of descriptors (or kernel memory): the start stays queued, and the listener
                // would wake again at once for it. Look again in a moment instead.
                m_listenerNotifier->setEnabled(false);
                m_acceptPause->schedule(acceptPauseMs, [this] { m_listenerNotifier->setEnabled(true); });
            }
            return; // none left waiting
        }
        // Another user's peer, or one too many: closed before a byte of it is read.
        if (peerUserId(socket.get()) != ::getuid() || int(m_connections.size()) >= maximumPendingConnections)
            continue;
        const quint64 id = ++m_nextConnection;
        auto connection = std::make_unique<Connection>(socket.release());
        scheduleDeadline(*connection, id, incompleteTimeoutMs);
        connection->notifier = new QSocketNotifier(connection->socket.get(), QSocketNotifier::Read, this);
        connect(connection->notifier, &QSocketNotifier::activated, this, [this, id] { readMessage(id); });
        m_connections.emplace(id, std::move(connection));
        readMessage(id);
    }
}

// Drops the connection once `ms` have passed without its message (or its confirmation) in full.
void SingleInstance::scheduleDeadline(Connection &connection, quint64 id, int ms)
{
    // Dropped from the event loop, not from inside the deadline's own run. What came in by then
    // counts: a program that was stopped finds the confirmation waiting when it resumes.
    const int serial = ++connection.deadlines;
    connection.deadline.schedule(ms, [this, id, serial] {
        QMetaObject::invokeMethod(
            this,
            [this, id, serial] {
                const auto found = m_connections.find(id);
                if (found == m_connections.end() || found->second->deadlines != serial)
                    return; // a later deadline replaced this one meanwhile
                readMessage(id);
                const auto still = m_connections.find(id);
                if (still != m_connections.end() && still->second->deadlines == serial)
                    drop(id);
            },
            Qt::QueuedConnection);
    });
}

// Forgets a connection and closes it.
void SingleInstance::drop(quint64 id)
{
    m_connections.erase(id);
}

void SingleInstance::readMessage(quint64 id)
{
    const auto found = m_connections.find(id);
    if (found == m_connections.end())
        return;
    Connection &connection = *found->second;
    InstanceMessageReader &reader = connection.reader;
    char buffer[64 * 1024];
    while (reader.state() == InstanceMessageReader::State::incomplete) {
        // Never more than one byte past what the reader may still take: a message over the limit
        // is refused without being read in full.
        const qsizetype room = InstanceMessageReader::maximumBytes - reader.bufferedBytes() + 1;
        const ssize_t got =
            ::recv(connection.socket.get(), buffer, size_t(std::min<qsizetype>(room, qsizetype(sizeof buffer))), 0);
        if (got > 0) {
            reader.feed(QByteArrayView(buffer, got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return; // the rest comes with a later wake-up
        drop(id);   // the peer left, or its connection failed, before the message was whole
        return;
    }
    if (reader.state() == InstanceMessageReader::State::refused) {
        drop(id);
        return;
    }
    if (!connection.answered) {
        // The answer goes out before anything is done. Nothing was sent on the connection before,
        // so three bytes always fit; when it cannot be sent, the start has left (it gave up and
        // opened its files itself): nothing is opened here.
        const ssize_t sent =
            ::send(connection.socket.get(), acknowledgement, size_t(acknowledgementBytes), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent != acknowledgementBytes) {
            drop(id);
            return;
        }
        connection.answered = true;
        if (reader.confirms())
            scheduleDeadline(connection, id, confirmationTimeoutMs);
    }
    if (reader.confirms()) {
        // Only a start that got the answer in time confirms; one that gave up closes instead.
        const qsizetype expected = qsizetype(qstrlen(InstanceMessageReader::confirmation));
        while (connection.confirmation.size() < expected) {
            char byte[4];
            const ssize_t got = ::recv(connection.socket.get(), byte,
                                       size_t(std::min<qsizetype>(expected - connection.confirmation.size(), 4)), 0);
            if (got > 0) {
                connection.confirmation.append(byte, got);
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return; // it comes with a later wake-up
            drop(id);   // the start left without confirming
            return;
        }
        if (connection.confirmation != InstanceMessageReader::confirmation) {
            drop(id);
            return;
        }
    }
    const QStringList paths = reader.paths();
    const QStringList refused = reader.refusedNames();
    const QByteArray token = reader.token();
    drop(id);
    if (!token.isEmpty())
        emit activationTokenReceived(QString::fromLatin1(token));
    if (!paths.isEmpty())
        emit filesReceived(paths);
    else if (refused.isEmpty())
        emit activationRequested();
    if (!refused.isEmpty())
        emit namesRefused(refused);
}
