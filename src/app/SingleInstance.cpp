#include "app/SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/DelayedTask.h"

namespace {

constexpr char acknowledgement[] = "OK\n";
constexpr int connectTimeoutMs = 1000;
constexpr int replyTimeoutMs = 5000;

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
    InstanceMessageReader reader;
    DelayedTask deadline;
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
    if (m_server)
        m_server->close(); // removes the socket file, so the next start does not find a dead one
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

QStringList SingleInstance::pathsFromArguments(const QStringList &arguments, const QString &workingDirectory)
{
    QStringList paths;
    bool onlyPaths = false;
    const QDir base(workingDirectory);
    for (const QString &argument : arguments) {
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
            path = url.toLocalFile();
        }
        // Not canonical: a link keeps the name the user gave it; routing compares canonically.
        paths << QDir::cleanPath(base.absoluteFilePath(path));
    }
    return paths;
}

SingleInstance::Role SingleInstance::start(const QStringList &absolutePaths)
{
    if (m_socketPath.isEmpty())
        return Role::standalone;
    // A name of its own: a lock file another version left (an empty one, or one with its own
    // contents) is never mistaken for this lock.
    StartLock lock(m_socketPath + QStringLiteral(".start-lock"));
    if (!lock.tryLock(3000))
        return tryHandOver(absolutePaths) ? Role::handedOver : Role::standalone;
    if (tryHandOver(absolutePaths))
        return Role::handedOver;
    QLocalSocket probe;
    probe.connectToServer(m_socketPath);
    if (probe.waitForConnected(connectTimeoutMs)) {
        // Someone listens but did not answer: a hung instance. Run on our own with the files.
        return Role::standalone;
    }
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        delete m_server;
        m_server = nullptr;
        return Role::standalone;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    return Role::primary;
}

bool SingleInstance::tryHandOver(const QStringList &absolutePaths)
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(connectTimeoutMs))
        return false;
    if (peerUserId(socket.socketDescriptor()) != ::getuid())
        return false;
    QByteArray message(InstanceMessageReader::greeting);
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
    message += '\0'; // an empty entry ends the list
    if (message.size() > maximumMessageBytes)
        return false;
    socket.write(message);
    if (!socket.waitForBytesWritten(replyTimeoutMs))
        return false;
    QByteArray reply;
    while (reply.size() < qsizetype(sizeof acknowledgement) - 1) {
        if (!socket.waitForReadyRead(replyTimeoutMs))
            break;
        reply += socket.readAll();
    }
    return reply.startsWith(acknowledgement);
}

qsizetype SingleInstance::bufferedBytes() const
{
    qsizetype total = 0;
    for (const auto &entry : m_connections)
        total += entry.second->reader.bufferedBytes();
    return total;
}

void SingleInstance::acceptConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (peerUserId(socket->socketDescriptor()) != ::getuid() ||
            int(m_connections.size()) >= maximumPendingConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto connection = std::make_unique<Connection>();
        // Dropped from the event loop, not from inside the deadline's own run.
        connection->deadline.schedule(incompleteTimeoutMs, [this, guard = QPointer<QLocalSocket>(socket)] {
            QMetaObject::invokeMethod(
                this,
                [this, guard] {
                    if (guard)
                        drop(guard);
                },
                Qt::QueuedConnection);
        });
        m_connections.emplace(socket, std::move(connection));
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessage(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { drop(socket); });
        readMessage(socket);
    }
}

// Forgets a connection and closes it; the socket goes once control is back in the event loop.
void SingleInstance::drop(QLocalSocket *socket)
{
    const auto found = m_connections.find(socket);
    if (found == m_connections.end())
        return;
    m_connections.erase(found);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void SingleInstance::readMessage(QLocalSocket *socket)
{
    const auto found = m_connections.find(socket);
    if (found == m_connections.end())
        return;
    InstanceMessageReader &reader = found->second->reader;
    // Never more than the reader may still take: the rest stays with the socket, and a message
    // over the limit is refused without being read in full.
    while (reader.state() == InstanceMessageReader::State::incomplete && socket->bytesAvailable() > 0)
        reader.feed(socket->read(std::min<qint64>(socket->bytesAvailable(), 64 * 1024)));
    if (reader.state() == InstanceMessageReader::State::refused) {
        drop(socket);
        return;
    }
    if (reader.state() != InstanceMessageReader::State::complete)
        return;
    const QStringList paths = reader.paths();
    const QByteArray token = reader.token();
    m_connections.erase(found);
    socket->disconnect(this);
    // The answer goes out before the connection closes; the socket goes once it has closed.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    socket->write(acknowledgement);
    socket->disconnectFromServer();
    if (!token.isEmpty())
        emit activationTokenReceived(QString::fromLatin1(token));
    if (paths.isEmpty())
        emit activationRequested();
    else
        emit filesReceived(paths);
}
