#include "app/SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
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

namespace {

constexpr char greeting[] = "BRIMVALE-OPEN 1\n";
constexpr char acknowledgement[] = "OK\n";
constexpr int connectTimeoutMs = 1000;
// An entry that is no path (paths are absolute): the activation token of the later start.
constexpr char tokenPrefix[] = "activation-token=";

bool isUsableToken(const QByteArray &token)
{
    if (token.isEmpty() || token.size() > 512)
        return false;
    for (const char c : token)
        if (c <= ' ' || c > '~')
            return false;
    return true;
}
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
    QByteArray message(greeting);
    // The desktop's permission to bring a window forward travels with the files, so the running
    // instance may raise its window although the user started this process, not that one.
    const QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN");
    if (isUsableToken(token))
        message += QByteArray(tokenPrefix) + token + '\0';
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

void SingleInstance::acceptConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (peerUserId(socket->socketDescriptor()) != ::getuid()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setProperty("brimvaleBuffer", QByteArray());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessage(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        readMessage(socket);
    }
}

void SingleInstance::readMessage(QLocalSocket *socket)
{
    if (socket->property("brimvaleDone").toBool())
        return;
    QByteArray buffer = socket->property("brimvaleBuffer").toByteArray() + socket->readAll();
    const QByteArray expected(greeting);
    if (buffer.size() > maximumMessageBytes ||
        (buffer.size() >= expected.size() ? !buffer.startsWith(expected) : !expected.startsWith(buffer))) {
        socket->abort();
        return;
    }
    // The list ends with an empty entry: a NUL right after the greeting, or two in a row.
    const QByteArray body = buffer.mid(expected.size());
    const bool complete =
        buffer.size() > expected.size() && (body == QByteArray(1, '\0') || body.endsWith(QByteArray(2, '\0')));
    if (!complete) {
        socket->setProperty("brimvaleBuffer", buffer);
        return;
    }
    const QList<QByteArray> entries = body.split('\0');
    QStringList paths;
    QByteArray token;
    for (const QByteArray &entry : entries) {
        if (entry.isEmpty())
            continue;
        if (entry.startsWith(tokenPrefix)) {
            if (isUsableToken(entry.mid(qsizetype(sizeof tokenPrefix) - 1)))
                token = entry.mid(qsizetype(sizeof tokenPrefix) - 1);
            continue;
        }
        const QString path = QFile::decodeName(entry);
        // Only absolute paths: a relative one would be read against our folder, not the sender's.
        if (QDir::isAbsolutePath(path) && paths.size() < maximumPaths)
            paths << path;
    }
    socket->setProperty("brimvaleDone", true);
    socket->setProperty("brimvaleBuffer", QByteArray());
    socket->write(acknowledgement);
    socket->flush();
    if (!token.isEmpty())
        emit activationTokenReceived(QString::fromLatin1(token));
    if (paths.isEmpty())
        emit activationRequested();
    else
        emit filesReceived(paths);
}
