// One running program per user and display: the hand-over of a second start, over a real local
// socket, and the real binary started twice.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "app/InstanceMessage.h"
#include "app/SingleInstance.h"
#include "platform/DelayedTask.h"
#include "support/TestSupport.h"

namespace {

TEST(SingleInstancePaths, ArgumentsBecomeAbsolutePaths)
{
    const QString base = QStringLiteral("/work/notes");
    struct Case {
        QStringList arguments;
        QStringList expected;
    };
    const QList<Case> cases = {
        {{"a.md"}, {"/work/notes/a.md"}},
        {{"../b.md", "./sub/../c.txt"}, {"/work/b.md", "/work/notes/c.txt"}},
        {{"/abs/d.md"}, {"/abs/d.md"}},
        {{"-x", "e.md", "--unknown"}, {"/work/notes/e.md"}}, // options are not files
        {{"--", "-dash.md", "--"}, {"/work/notes/-dash.md", "/work/notes/--"}},
        {{"file:///tmp/with%20space.md", "https://example.org/x.md"}, {"/tmp/with space.md"}},
        {{}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SingleInstance::pathsFromArguments(c.arguments, base), c.expected)
            << c.arguments.join(' ').toStdString();
}

TEST(SingleInstanceSocket, LivesInAPrivateFolderOfTheRuntimeDirectory)
{
    const QString folder = SingleInstance::socketDirectory();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_EQ(folder, qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/brimvale"));
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::getuid());
}

TEST(SingleInstanceSocket, AFolderOthersCanEnterIsRefused)
{
    // Open to all, to the group (writable or only enterable), or to others in any way.
    for (const mode_t mode : {mode_t(0777), mode_t(0770), mode_t(0720), mode_t(0750), mode_t(0710), mode_t(0701)}) {
        SCOPED_TRACE(mode);
        QTemporaryDir runtime;
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        ASSERT_TRUE(QDir(runtime.path()).mkdir(QStringLiteral("brimvale")));
        ::chmod(QFile::encodeName(runtime.filePath(QStringLiteral("brimvale"))).constData(), mode);
        SingleInstance instance(QStringLiteral("refused"));
        EXPECT_EQ(instance.start({}), SingleInstance::Role::standalone);
        qputenv("XDG_RUNTIME_DIR", saved);
    }
}

// A listener of another user under the socket's name (planted there) is never handed anything.
TEST(SingleInstanceSocket, AListenerOfAnotherUserIsNeverHandedTheFiles)
{
    if (!TestSupport::isRoot())
        GTEST_SKIP() << "needs root to start a listener as another user";
    QTemporaryDir theirs;
    ASSERT_EQ(::chown(QFile::encodeName(theirs.path()).constData(), 65534, 65534), 0);
    const QByteArray plantedPath = QFile::encodeName(theirs.filePath(QStringLiteral("socket")));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, plantedPath.constData(), size_t(plantedPath.size()));
        if (::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
            ::chmod(plantedPath.constData(), 0777) != 0 || ::listen(listener, 4) != 0)
            ::_exit(4);
        (void)!::write(ready[1], "r", 1);
        // Answers whatever comes as the running program would, and says whether paths came.
        const int peer = ::accept(listener, nullptr, nullptr);
        char buffer[4096];
        const ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
        (void)!::send(peer, "OK\n", 3, MSG_NOSIGNAL);
        ::_exit(got > 0 && std::string(buffer, size_t(got)).find("/tmp/secret.md") != std::string::npos ? 1 : 0);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);

    SingleInstance start(QStringLiteral("planted"));
    ASSERT_EQ(::rename(plantedPath.constData(), QFile::encodeName(start.socketPath()).constData()), 0);
    EXPECT_NE(start.start({QStringLiteral("/tmp/secret.md")}), SingleInstance::Role::handedOver);
    ::kill(child, SIGKILL);
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "the other user's listener got the paths";
    ::unlink(QFile::encodeName(start.socketPath()).constData());
}

// The later start runs on a thread of its own: it waits for the answer the listener gives on the
// main thread's event loop.
SingleInstance::Role startOnThread(const QString &key, const QStringList &paths)
{
    std::atomic<int> role{-1};
    std::thread second([&] { role = int(SingleInstance(key).start(paths)); });
    TestSupport::waitUntil([&] { return role.load() >= 0; }, 15000);
    second.join();
    return SingleInstance::Role(role.load());
}

TEST(SingleInstanceHandOver, PathsReachTheRunningInstanceInOrder)
{
    SingleInstance first(QStringLiteral("handover"));
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary);
    QSignalSpy files(&first, &SingleInstance::filesReceived);
    QSignalSpy activation(&first, &SingleInstance::activationRequested);

    const QStringList paths = {QStringLiteral("/tmp/b.md"), QStringLiteral("/tmp/ü n i/a.txt"),
                               QStringLiteral("/tmp/line\nbreak.md")};
    EXPECT_EQ(startOnThread(QStringLiteral("handover"), paths), SingleInstance::Role::handedOver);
    ASSERT_EQ(files.count(), 1);
    EXPECT_EQ(files.first().first().toStringList(), paths);

    // A start without files asks the running one to come forward, with the desktop's token.
    QSignalSpy tokens(&first, &SingleInstance::activationTokenReceived);
    qputenv("XDG_ACTIVATION_TOKEN", "token-123_abc");
    EXPECT_EQ(startOnThread(QStringLiteral("handover"), {}), SingleInstance::Role::handedOver);
    qunsetenv("XDG_ACTIVATION_TOKEN");
    EXPECT_EQ(activation.count(), 1);
    EXPECT_EQ(files.count(), 1);
    ASSERT_EQ(tokens.count(), 1);
    EXPECT_EQ(tokens.first().first().toString(), QStringLiteral("token-123_abc"));
}

TEST(SingleInstanceHandOver, StaleSocketOfAnEndedInstanceIsReplaced)
{
    const QString key = QStringLiteral("stale");
    {
        SingleInstance ended(key);
        ASSERT_EQ(ended.start({}), SingleInstance::Role::primary);
    }
    // A crash leaves the socket file behind; nobody listens on it.
    TestSupport::writeFile(SingleInstance::socketDirectory() + QStringLiteral("/instance-") + key, "dead");
    SingleInstance next(key);
    EXPECT_EQ(next.start({QStringLiteral("/tmp/x.md")}), SingleInstance::Role::primary);
}

TEST(SingleInstanceHandOver, MalformedAndRelativeMessagesOpenNothing)
{
    SingleInstance first(QStringLiteral("malformed"));
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary);
    QSignalSpy files(&first, &SingleInstance::filesReceived);
    QSignalSpy activation(&first, &SingleInstance::activationRequested);

    const QList<QByteArray> messages = {
        QByteArray("GET / HTTP/1.0\r\n\r\n"),
        QByteArray("BRIMVALE-OPEN 1\nrelative/path.md\0\0", 35),
    };
    for (const QByteArray &message : messages) {
        QLocalSocket socket;
        socket.connectToServer(first.socketPath());
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write(message);
        socket.flush();
        TestSupport::waitUntil(
            [&] { return socket.state() != QLocalSocket::ConnectedState || socket.bytesAvailable(); }, 2000);
    }
    EXPECT_EQ(files.count(), 0);
    // The relative one is a well-formed message without a usable path: at most a raise.
    EXPECT_LE(activation.count(), 1);
}

// The reader alone: however the bytes are cut up, the same message comes out, and the limit holds
// to the byte.
TEST(InstanceMessage, PiecesOfAnySizeAndTheLimitToTheByte)
{
    static const char bytes[] = "BRIMVALE-OPEN 1\nactivation-token=abc\0/tmp/a.md\0/tmp/b c.md\0";
    const QByteArray message(bytes, sizeof bytes); // with the NUL that ends the list
    for (qsizetype piece = 1; piece <= message.size(); ++piece) {
        InstanceMessageReader reader;
        for (qsizetype at = 0; at < message.size(); at += piece)
            reader.feed(QByteArrayView(message).sliced(at, std::min(piece, message.size() - at)));
        ASSERT_EQ(reader.state(), InstanceMessageReader::State::complete) << piece;
        EXPECT_EQ(reader.paths(), (QStringList{"/tmp/a.md", "/tmp/b c.md"}));
        EXPECT_EQ(reader.token(), "abc");
    }

    // A message of exactly the limit is taken; one byte more is refused, and nothing is held.
    const QByteArray head = QByteArray(InstanceMessageReader::greeting) + '/';
    const qsizetype fill = InstanceMessageReader::maximumBytes - head.size() - 2;
    for (const qsizetype extra : {0, 1}) {
        InstanceMessageReader reader;
        reader.feed(head);
        reader.feed(QByteArray(fill + extra, 'x'));
        reader.feed(QByteArray(2, '\0'));
        EXPECT_EQ(reader.state(),
                  extra ? InstanceMessageReader::State::refused : InstanceMessageReader::State::complete)
            << extra;
        EXPECT_LE(reader.bufferedBytes(), InstanceMessageReader::maximumBytes);
        EXPECT_EQ(reader.paths().size(), extra ? 0 : 1);
    }
}

// A raw peer on the instance's socket, driven from the test's event loop.
std::unique_ptr<QLocalSocket> connectRaw(const SingleInstance &instance, const QByteArray &bytes)
{
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(instance.socketPath());
    if (!socket->waitForConnected(2000))
        return nullptr;
    socket->write(bytes);
    return socket;
}

TEST(SingleInstanceLimits, AnOverLongMessageIsRefusedAndTheNextGoodOneTaken)
{
    SingleInstance first(QStringLiteral("overlong"));
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary);
    QSignalSpy files(&first, &SingleInstance::filesReceived);
    QSignalSpy activation(&first, &SingleInstance::activationRequested);

    QByteArray overLong = QByteArray(InstanceMessageReader::greeting) + '/';
    overLong += QByteArray(SingleInstance::maximumMessageBytes, 'x');
    overLong += QByteArray(2, '\0');
    auto peer = connectRaw(first, overLong);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return peer->state() == QLocalSocket::UnconnectedState; }));
    EXPECT_FALSE(peer->readAll().startsWith("OK"));
    EXPECT_EQ(first.pendingConnections(), 0);
    EXPECT_EQ(files.count(), 0);
    EXPECT_EQ(activation.count(), 0);

    EXPECT_EQ(startOnThread(QStringLiteral("overlong"), {QStringLiteral("/tmp/next.md")}),
              SingleInstance::Role::handedOver);
    ASSERT_EQ(files.count(), 1);
    EXPECT_EQ(files.first().first().toStringList(), QStringList{QStringLiteral("/tmp/next.md")});
}

TEST(SingleInstanceLimits, AnIncompleteMessageIsDroppedWhenItsTimeRunsOut)
{
    ManualTaskClock clock;
    SingleInstance first(QStringLiteral("incomplete"));
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary);
    QSignalSpy files(&first, &SingleInstance::filesReceived);

    auto peer = connectRaw(first, QByteArray("BRIMVALE-OPEN 1\n/tmp/half.md\0", 29));
    ASSERT_TRUE(peer);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return first.bufferedBytes() == 29; }));
    clock.advance(first.incompleteTimeoutMs - 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(first.pendingConnections(), 1);
    EXPECT_EQ(peer->state(), QLocalSocket::ConnectedState);

    clock.advance(1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return peer->state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(first.pendingConnections(), 0);
    EXPECT_EQ(files.count(), 0);
}

TEST(SingleInstanceLimits, IdleConnectionsAreBoundedAndTheInstanceRecovers)
{
    ManualTaskClock clock;
    SingleInstance first(QStringLiteral("idle"));
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary);
    QSignalSpy files(&first, &SingleInstance::filesReceived);

    // Each peer holds most of a message's allowance, and never finishes it.
    const QByteArray unfinished =
        QByteArray(InstanceMessageReader::greeting) + '/' + QByteArray(SingleInstance::maximumMessageBytes / 2, 'x');
    std::vector<std::unique_ptr<QLocalSocket>> peers;
    for (int i = 0; i < 3 * SingleInstance::maximumPendingConnections; ++i) {
        peers.push_back(connectRaw(first, unfinished));
        ASSERT_TRUE(peers.back());
    }
    auto stillConnected = [&] {
        return std::count_if(peers.begin(), peers.end(),
                             [](const auto &peer) { return peer->state() == QLocalSocket::ConnectedState; });
    };
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return stillConnected() == SingleInstance::maximumPendingConnections &&
               first.bufferedBytes() == SingleInstance::maximumPendingConnections * unfinished.size();
    })) << stillConnected()
        << " connected, " << first.bufferedBytes() << " bytes held";
    EXPECT_EQ(first.pendingConnections(), SingleInstance::maximumPendingConnections);

    // While full, a later start is turned away and opens its files itself.
    EXPECT_EQ(startOnThread(QStringLiteral("idle"), {QStringLiteral("/tmp/while-full.md")}),
              SingleInstance::Role::standalone);
    // Once their time runs out the idle ones go, and the next start is taken again.
    clock.advance(first.incompleteTimeoutMs);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return stillConnected() == 0; }));
    EXPECT_EQ(first.pendingConnections(), 0);
    EXPECT_EQ(first.bufferedBytes(), 0);
    EXPECT_EQ(startOnThread(QStringLiteral("idle"), {QStringLiteral("/tmp/after.md")}),
              SingleInstance::Role::handedOver);
    ASSERT_EQ(files.count(), 1);
    EXPECT_EQ(files.first().first().toStringList(), QStringList{QStringLiteral("/tmp/after.md")});
}

// A process of another user reaches the socket (its folder opened up on purpose) and is refused.
TEST(SingleInstanceHandOver, AnotherUsersPathsAreRefused)
{
    if (!TestSupport::isRoot())
        GTEST_SKIP() << "needs root to start a process as another user";
    // A runtime folder of the test's own, so that opening it up touches nothing of the machine.
    const QString ownRuntime = TestSupport::testHome() + QStringLiteral("/runtime-other-user");
    ASSERT_TRUE(QDir().mkpath(ownRuntime));
    ::chmod(QFile::encodeName(ownRuntime).constData(), 0700);
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(ownRuntime));
    SingleInstance first(QStringLiteral("otheruser"));
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary);
    QSignalSpy files(&first, &SingleInstance::filesReceived);
    QSignalSpy activation(&first, &SingleInstance::activationRequested);
    const QByteArray socketPath = QFile::encodeName(first.socketPath());
    const QByteArray folder = QFile::encodeName(SingleInstance::socketDirectory());
    const QByteArray runtime = QFile::encodeName(QFileInfo(SingleInstance::socketDirectory()).absolutePath());
    const QByteArray home = QFile::encodeName(TestSupport::testHome());
    ::chmod(home.constData(), 0711);
    ::chmod(runtime.constData(), 0711);
    ::chmod(folder.constData(), 0711);
    ::chmod(socketPath.constData(), 0777);

    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        QLocalSocket socket;
        socket.connectToServer(QString::fromLocal8Bit(socketPath));
        if (!socket.waitForConnected(2000))
            ::_exit(4);
        socket.write(QByteArray("BRIMVALE-OPEN 1\n/tmp/evil.md\0\0", 31));
        socket.waitForBytesWritten(2000);
        const bool answered = socket.waitForReadyRead(2000) && socket.readAll().startsWith("OK");
        ::_exit(answered ? 1 : 0);
    }
    int status = -1;
    TestSupport::waitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 10000);
    ::chmod(home.constData(), 0700);
    ::chmod(runtime.constData(), 0700);
    ::chmod(folder.constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: accepted, 3: could not change user, 4: could not connect";
    EXPECT_EQ(files.count(), 0);
    EXPECT_EQ(activation.count(), 0);
}

// The real program, twice: the second start hands its file over and exits; the first shows it in
// a new tab of its window.
TEST(SingleInstanceProgram, SecondStartOpensItsFileInTheFirst)
{
    QTemporaryDir work;
    TestSupport::writeFile(work.filePath(QStringLiteral("first.md")), "# First\n");
    TestSupport::writeFile(work.filePath(QStringLiteral("second.md")), "# Second\n");
    const QString stateFile = work.filePath(QStringLiteral("state.txt"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("BRIMVALE_STATE_FILE"), stateFile);
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":brimvale-test"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));

    QProcess first;
    first.setProcessEnvironment(environment);
    first.setWorkingDirectory(work.path());
    first.start(QStringLiteral(BRIMVALE_BINARY), {QStringLiteral("first.md")});
    ASSERT_TRUE(first.waitForStarted());
    auto state = [&] { return QString::fromUtf8(TestSupport::readFile(stateFile)); };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return state() == QStringLiteral("first.md\n"); }, 30000))
        << state().toStdString();

    QProcess second;
    second.setProcessEnvironment(environment);
    second.setWorkingDirectory(work.path());
    second.start(QStringLiteral(BRIMVALE_BINARY), {QStringLiteral("second.md")}); // relative to its own folder
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return state() == QStringLiteral("first.md|second.md\n"); }, 10000))
        << state().toStdString();

    // Again without files: nothing new opens, the process still leaves.
    QProcess third;
    third.setProcessEnvironment(environment);
    third.start(QStringLiteral(BRIMVALE_BINARY), {});
    ASSERT_TRUE(third.waitForFinished(30000));
    EXPECT_EQ(third.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(state(), QStringLiteral("first.md|second.md\n"));

    first.terminate();
    if (!first.waitForFinished(10000))
        first.kill();
}

// The first program stopped (as by a debugger, or a machine under load) while a second start
// waits for its answer: the second gives up and opens its file itself. Resumed, the first must
// not open that file as well (one file in two programs): it acts only on a delivered answer.
TEST(SingleInstanceProgram, AStartThatGaveUpOnAStoppedFirstIsNotActedUponWhenItResumes)
{
    QTemporaryDir work;
    for (const char *name : {"first.md", "x.md", "y.md"})
        TestSupport::writeFile(work.filePath(QString::fromLatin1(name)), "# text\n");
    const QString stateFile = work.filePath(QStringLiteral("state.txt"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("BRIMVALE_STATE_FILE"), stateFile);
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":brimvale-test-stopped"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    auto start = [&](QProcess &process, const QStringList &arguments, const QString &state) {
        QProcessEnvironment own = environment;
        own.insert(QStringLiteral("BRIMVALE_STATE_FILE"), state);
        process.setProcessEnvironment(own);
        process.setWorkingDirectory(work.path());
        process.start(QStringLiteral(BRIMVALE_BINARY), arguments);
        return process.waitForStarted();
    };
    auto state = [&] { return QString::fromUtf8(TestSupport::readFile(stateFile)); };

    QProcess first;
    ASSERT_TRUE(start(first, {QStringLiteral("first.md")}, stateFile));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return state() == QStringLiteral("first.md\n"); }, 30000))
        << state().toStdString();
    ASSERT_EQ(::kill(pid_t(first.processId()), SIGSTOP), 0);

    // The second start's answer never comes: after its wait it opens x.md on its own.
    const QString secondState = work.filePath(QStringLiteral("second-state.txt"));
    QProcess second;
    ASSERT_TRUE(start(second, {QStringLiteral("x.md")}, secondState));
    EXPECT_TRUE(
        TestSupport::waitUntil([&] { return TestSupport::readFile(secondState) == QByteArray("x.md\n"); }, 30000))
        << "the second start did not open its file itself";
    second.kill();
    second.waitForFinished(10000);

    ASSERT_EQ(::kill(pid_t(first.processId()), SIGCONT), 0);
    // A later start hands y.md over properly; the first takes starts in the order they came, so
    // by the time y.md is open, x.md would have been too.
    QProcess third;
    ASSERT_TRUE(start(third, {QStringLiteral("y.md")}, work.filePath(QStringLiteral("third-state.txt"))));
    ASSERT_TRUE(third.waitForFinished(30000));
    EXPECT_EQ(third.exitCode(), 0);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return state().endsWith(QStringLiteral("y.md\n")); }, 10000))
        << state().toStdString();
    EXPECT_EQ(state(), QStringLiteral("first.md|y.md\n"));

    first.terminate();
    if (!first.waitForFinished(10000))
        first.kill();
}

// A blocking peer of this user, without Qt: its bytes go out exactly as the test cuts them.
int connectPlain(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, native.constData(), std::min<size_t>(native.size(), sizeof address.sun_path - 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int openDescriptors()
{
    return int(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

// Paths enough for most of a message's allowance: far more than a socket buffer holds, so both
// ends wait for each other many times over.
QStringList manyLongPaths()
{
    QStringList paths;
    const QString folder = QStringLiteral("/tmp/") + QString(160, u'l');
    for (int i = 0; i < 5000; ++i)
        paths << folder + QStringLiteral("/note-%1.md").arg(i);
    return paths;
}

TEST(SingleInstanceHandOver, AMessageInPiecesIsReadAcrossWakeUpsAndAnswered)
{
    SingleInstance first(QStringLiteral("pieces"));
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary);
    QSignalSpy files(&first, &SingleInstance::filesReceived);

    static const char bytes[] = "BRIMVALE-OPEN 1\n/tmp/one.md\0/tmp/two.md\0";
    const QByteArray message(bytes, sizeof bytes); // with the NUL that ends the list
    const int fd = connectPlain(first.socketPath());
    ASSERT_GE(fd, 0);
    // Cut inside the greeting, at its end, inside a path, after each entry, and the last byte.
    qsizetype sent = 0;
    for (const qsizetype cut :
         {qsizetype(3), qsizetype(16), qsizetype(17), qsizetype(28), message.size() - 1, message.size()}) {
        ASSERT_EQ(::send(fd, message.constData() + sent, size_t(cut - sent), MSG_NOSIGNAL), cut - sent);
        sent = cut;
        if (sent == message.size())
            break;
        ASSERT_TRUE(TestSupport::waitUntil([&] { return first.bufferedBytes() == sent; })) << sent;
        EXPECT_EQ(first.pendingConnections(), 1);
        EXPECT_EQ(files.count(), 0);
    }
    ASSERT_TRUE(TestSupport::waitUntil([&] { return files.count() == 1; }));
    EXPECT_EQ(files.first().first().toStringList(), (QStringList{"/tmp/one.md", "/tmp/two.md"}));
    EXPECT_EQ(first.pendingConnections(), 0);
    char reply[8];
    ASSERT_EQ(::recv(fd, reply, sizeof reply, 0), 3);
    EXPECT_EQ(QByteArray(reply, 3), "OK\n");
    EXPECT_EQ(::recv(fd, reply, sizeof reply, 0), 0); // and then the listener closes
    ::close(fd);
}

TEST(SingleInstanceHandOver, AHandOverLargerThanTheSocketBuffersArrivesWhole)
{
    SingleInstance first(QStringLiteral("large"));
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary);
    QSignalSpy files(&first, &SingleInstance::filesReceived);
    const QStringList paths = manyLongPaths();
    EXPECT_EQ(startOnThread(QStringLiteral("large"), paths), SingleInstance::Role::handedOver);
    ASSERT_EQ(files.count(), 1);
    EXPECT_EQ(files.first().first().toStringList(), paths);
}

// What a thread is doing right now: 'S' while it sleeps in the kernel (here: waiting in poll()).
char threadState(pid_t tid)
{
    const QByteArray stat = TestSupport::readFile(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    const qsizetype end = stat.lastIndexOf(')');
    return end >= 0 && end + 2 < stat.size() ? stat.at(end + 2) : '?';
}

// How often the thread has gone to sleep so far.
long long timesAsleep(pid_t tid)
{
    const QByteArray status = TestSupport::readFile(QStringLiteral("/proc/self/task/%1/status").arg(tid));
    const QByteArray label("\nvoluntary_ctxt_switches:");
    const qsizetype at = status.indexOf(label);
    if (at < 0)
        return -1;
    const qsizetype end = status.indexOf('\n', at + 1);
    return status.mid(at + label.size(), end - at - label.size()).trimmed().toLongLong();
}

// A signal that lands while the later start waits (for room to write, for the answer) interrupts
// its wait; the start carries on as if nothing happened.
TEST(SingleInstanceHandOver, SignalsDuringAHandOverDoNotBreakIt)
{
    SingleInstance first(QStringLiteral("interrupted"));
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary);
    QSignalSpy files(&first, &SingleInstance::filesReceived);

    struct sigaction wake {
    }, saved{};
    wake.sa_handler = [](int) {};
    sigemptyset(&wake.sa_mask); // no SA_RESTART: a wait the signal lands in returns EINTR
    ASSERT_EQ(::sigaction(SIGUSR1, &wake, &saved), 0);
    const QStringList paths = manyLongPaths();
    std::atomic<pid_t> tid{0};
    std::atomic<int> role{-1};
    std::thread second([&] {
        tid = pid_t(::syscall(SYS_gettid));
        role = int(SingleInstance(QStringLiteral("interrupted")).start(paths));
    });
    // This thread reads nothing yet, so the start fills the socket and waits for room: wake it
    // there again and again.
    int signalled = 0;
    long long asleep = -1;
    for (QDeadlineTimer deadline(5000); signalled < 20 && !deadline.hasExpired() && role.load() < 0;) {
        // Once it sleeps again after the last signal, the next one lands in a wait of its own.
        const pid_t thread = tid.load();
        if (thread == 0 || threadState(thread) != 'S' || timesAsleep(thread) <= asleep) {
            std::this_thread::yield();
            continue;
        }
        asleep = timesAsleep(thread);
        ::pthread_kill(second.native_handle(), SIGUSR1);
        ++signalled;
    }
    const bool finished = TestSupport::waitUntil([&] {
        if (role.load() < 0)
            ::pthread_kill(second.native_handle(), SIGUSR1); // and while it waits for the answer
        return role.load() >= 0;
    });
    second.join();
    ::sigaction(SIGUSR1, &saved, nullptr);
    ASSERT_TRUE(finished);
    EXPECT_EQ(signalled, 20);
    EXPECT_EQ(SingleInstance::Role(role.load()), SingleInstance::Role::handedOver);
    ASSERT_EQ(files.count(), 1);
    EXPECT_EQ(files.first().first().toStringList(), paths);
}

// Peers that connect and leave at once, or halfway through a message, in a burst: each is closed
// and forgotten, hand-overs go on being taken, and no descriptor stays open afterwards.
TEST(SingleInstanceLimits, PeersThatLeaveAtOnceLeaveNothingBehind)
{
    const int before = openDescriptors();
    const QString key = QStringLiteral("burst");
    QString socketPath;
    {
        SingleInstance first(key);
        ASSERT_EQ(first.start({}), SingleInstance::Role::primary);
        socketPath = first.socketPath();
        QSignalSpy files(&first, &SingleInstance::filesReceived);
        QSignalSpy activation(&first, &SingleInstance::activationRequested);

        static const char half[] = "BRIMVALE-OPEN 1\n/tmp/never-finished.md";
        std::atomic<int> connected{0};
        std::atomic<bool> done{false};
        std::thread burst([&] {
            for (int i = 0; i < 300; ++i) {
                const int fd = connectPlain(socketPath);
                if (fd < 0)
                    continue;
                ++connected;
                if (i % 3 == 1)
                    ::send(fd, half, sizeof half - 1, MSG_NOSIGNAL);
                else if (i % 3 == 2)
                    ::send(fd, half, 4, MSG_NOSIGNAL);
                ::close(fd);
            }
            done = true;
        });
        const bool burstDone = TestSupport::waitUntil([&] { return done.load(); }, 30000);
        burst.join();
        ASSERT_TRUE(burstDone);
        EXPECT_EQ(connected.load(), 300);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return first.pendingConnections() == 0; }));
        EXPECT_EQ(first.bufferedBytes(), 0);

        constexpr int handOvers = 40;
        for (int i = 0; i < handOvers; ++i)
            ASSERT_EQ(startOnThread(key, {QStringLiteral("/tmp/burst-%1.md").arg(i)}), SingleInstance::Role::handedOver)
                << i;
        ASSERT_EQ(files.count(), handOvers);
        for (int i = 0; i < handOvers; ++i)
            EXPECT_EQ(files.at(i).first().toStringList(), QStringList{QStringLiteral("/tmp/burst-%1.md").arg(i)});
        EXPECT_EQ(activation.count(), 0);
        EXPECT_EQ(first.pendingConnections(), 0);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(QFileInfo::exists(socketPath)); // the socket file goes with the instance
    EXPECT_EQ(openDescriptors(), before);
}

// Out of descriptors, the listener cannot take a waiting start in. It looks again a moment later,
// rather than waking over and over meanwhile, and takes the start then.
TEST(SingleInstanceLimits, OutOfDescriptorsTheListenerPausesAndThenTakesTheStart)
{
    ManualTaskClock clock;
    SingleInstance first(QStringLiteral("descriptors"));
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary);
    QSignalSpy files(&first, &SingleInstance::filesReceived);
    const QByteArray native = QFile::encodeName(first.socketPath());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(peer, 0);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(openDescriptors() + 16);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> filler;
    for (int fd; (fd = ::dup(peer)) >= 0;)
        filler.push_back(fd);
    ASSERT_EQ(::connect(peer, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    const QByteArray message = QByteArray(InstanceMessageReader::greeting) + "/tmp/later.md" + QByteArray(2, '\0');
    ASSERT_EQ(::send(peer, message.constData(), size_t(message.size()), MSG_NOSIGNAL), message.size());
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(first.pendingConnections(), 0);

    for (const int fd : filler)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(files.count(), 0); // still pausing
    clock.advance(SingleInstance::acceptPauseMs);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return files.count() == 1; }));
    EXPECT_EQ(files.first().first().toStringList(), QStringList{QStringLiteral("/tmp/later.md")});
    char reply[8];
    EXPECT_EQ(::recv(peer, reply, sizeof reply, 0), 3);
    ::close(peer);
}

// The hand-over as an earlier build spoke it, on Qt's own local sockets at both ends: a start of
// either build hands over to a running one of the other.
TEST(SingleInstanceHandOver, StartsAndListenersOfTheEarlierBuildStillUnderstandThisOne)
{
    const QString key = QStringLiteral("earlier");
    {
        SingleInstance first(key);
        ASSERT_EQ(first.start({}), SingleInstance::Role::primary);
        QSignalSpy files(&first, &SingleInstance::filesReceived);
        QLocalSocket earlierStart;
        earlierStart.connectToServer(first.socketPath());
        ASSERT_TRUE(earlierStart.waitForConnected(2000));
        earlierStart.write(QByteArray(InstanceMessageReader::greeting) + "/tmp/from-earlier.md" + QByteArray(2, '\0'));
        QByteArray reply;
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            reply += earlierStart.readAll();
            return reply.size() >= 3;
        }));
        EXPECT_EQ(reply, "OK\n");
        ASSERT_EQ(files.count(), 1);
        EXPECT_EQ(files.first().first().toStringList(), QStringList{QStringLiteral("/tmp/from-earlier.md")});
    }

    const QString path = SingleInstance(key).socketPath();
    QLocalServer earlierListener;
    earlierListener.setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(path);
    ASSERT_TRUE(earlierListener.listen(path));
    InstanceMessageReader received;
    QObject::connect(&earlierListener, &QLocalServer::newConnection, [&] {
        QLocalSocket *socket = earlierListener.nextPendingConnection();
        QObject::connect(socket, &QLocalSocket::readyRead, [&received, socket] {
            if (received.feed(socket->readAll()) != InstanceMessageReader::State::complete)
                return;
            socket->write("OK\n");
            socket->disconnectFromServer();
        });
    });
    qputenv("XDG_ACTIVATION_TOKEN", "token-earlier");
    EXPECT_EQ(startOnThread(key, {QStringLiteral("/tmp/to-earlier.md")}), SingleInstance::Role::handedOver);
    qunsetenv("XDG_ACTIVATION_TOKEN");
    ASSERT_EQ(received.state(), InstanceMessageReader::State::complete);
    EXPECT_EQ(received.paths(), QStringList{QStringLiteral("/tmp/to-earlier.md")});
    EXPECT_EQ(received.token(), "token-earlier");
}

// A start that sent its whole message and left before the answer (it gave up) is not acted upon,
// whichever greeting it used: the failed "OK" (or the missing confirmation) drops the message.
TEST(SingleInstanceHandOver, AStartThatLeftBeforeTheAnswerOpensNothing)
{
    SingleInstance first(QStringLiteral("left"));
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary);
    QSignalSpy files(&first, &SingleInstance::filesReceived);
    QSignalSpy activation(&first, &SingleInstance::activationRequested);
    for (const char *greeting : {InstanceMessageReader::greeting, InstanceMessageReader::confirmingGreeting}) {
        SCOPED_TRACE(greeting);
        const int fd = connectPlain(first.socketPath());
        ASSERT_GE(fd, 0);
        const QByteArray message = QByteArray(greeting) + "/tmp/gave-up.md" + QByteArray(2, '\0');
        ASSERT_EQ(::send(fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL), message.size());
        ::close(fd); // gone before the program got round to it
        ASSERT_TRUE(TestSupport::waitUntil([&] { return first.pendingConnections() == 0; }));
    }
    // One that got its answer but then gave up (no confirmation) is not acted upon either.
    const int fd = connectPlain(first.socketPath());
    ASSERT_GE(fd, 0);
    const QByteArray message =
        QByteArray(InstanceMessageReader::confirmingGreeting) + "/tmp/no-confirmation.md" + QByteArray(2, '\0');
    ASSERT_EQ(::send(fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL), message.size());
    QByteArray reply;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        char buffer[8];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0)
            reply.append(buffer, got);
        return reply.size() >= 3;
    }));
    EXPECT_EQ(reply, "OK\n");
    ::close(fd);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return first.pendingConnections() == 0; }));
    EXPECT_EQ(files.count(), 0);
    EXPECT_EQ(activation.count(), 0);

    EXPECT_EQ(startOnThread(QStringLiteral("left"), {QStringLiteral("/tmp/stayed.md")}),
              SingleInstance::Role::handedOver);
    ASSERT_EQ(files.count(), 1);
    EXPECT_EQ(files.first().first().toStringList(), QStringList{QStringLiteral("/tmp/stayed.md")});
}

// A name that is not UTF-8 stays refused through the hand-over: from the command line's bytes to
// the running program, which is told it (to say so), never handed the other file its text names.
TEST(SingleInstanceHandOver, ANameThatIsNotUtf8IsRefusedNotHandedOverAsAnotherFile)
{
    QList<QByteArray> notText;
    const QStringList arguments = {QFile::decodeName("caf\xe9.md"), QStringLiteral("ok.md"), QStringLiteral("--"),
                                   QFile::decodeName("/abs/\xff.md")};
    const QStringList paths = SingleInstance::pathsFromArguments(
        arguments, QStringLiteral("/work"), {"caf\xe9.md", "ok.md", "--", "/abs/\xff.md"}, &notText);
    EXPECT_EQ(paths, QStringList{QStringLiteral("/work/ok.md")});
    EXPECT_EQ(notText, (QList<QByteArray>{"/work/caf\xe9.md", "/abs/\xff.md"}));
    notText.clear();
    EXPECT_TRUE(SingleInstance::pathsFromArguments({QStringLiteral("file:///tmp/caf%E9.md")}, QStringLiteral("/work"),
                                                   {"file:///tmp/caf%E9.md"}, &notText)
                    .isEmpty());
    EXPECT_EQ(notText, QList<QByteArray>{"/tmp/caf\xe9.md"});

    SingleInstance first(QStringLiteral("not-utf8"));
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary);
    QSignalSpy files(&first, &SingleInstance::filesReceived);
    QSignalSpy refused(&first, &SingleInstance::namesRefused);
    QSignalSpy activation(&first, &SingleInstance::activationRequested);
    std::atomic<int> role{-1};
    std::thread second([&] {
        role = int(SingleInstance(QStringLiteral("not-utf8"))
                       .start({QStringLiteral("/tmp/ok.md")}, {QByteArray("/tmp/caf\xe9.md")}));
    });
    TestSupport::waitUntil([&] { return role.load() >= 0; }, 15000);
    second.join();
    EXPECT_EQ(SingleInstance::Role(role.load()), SingleInstance::Role::handedOver);
    ASSERT_EQ(files.count(), 1);
    EXPECT_EQ(files.first().first().toStringList(), QStringList{QStringLiteral("/tmp/ok.md")});
    ASSERT_EQ(refused.count(), 1);
    EXPECT_EQ(refused.first().first().toStringList(), QStringList{QStringLiteral("/tmp/caf\uFFFD.md")});
    EXPECT_EQ(activation.count(), 0);
}

// The real program started with the name's bytes, beside the file its text would name.
TEST(SingleInstanceProgram, AStartWithANameThatIsNotUtf8NeverOpensItsTwin)
{
    QTemporaryDir work;
    TestSupport::writeFile(work.filePath(QStringLiteral("caf\uFFFD.md")), "# the other file\n");
    const QString stateFile = work.filePath(QStringLiteral("state.txt"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("BRIMVALE_STATE_FILE"), stateFile);
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":brimvale-test-not-utf8"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    QProcess first;
    first.setProcessEnvironment(environment);
    first.setWorkingDirectory(work.path());
    // The shell passes the bytes on as they are (a QProcess argument is text).
    first.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$(printf 'caf\\351.md')\""),
                 QStringLiteral(BRIMVALE_BINARY)});
    ASSERT_TRUE(first.waitForStarted());
    auto state = [&] { return QString::fromUtf8(TestSupport::readFile(stateFile)); };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !state().isEmpty(); }, 30000));
    EXPECT_FALSE(state().contains(QStringLiteral("caf"))) << state().toStdString();
    EXPECT_EQ(TestSupport::readFile(work.filePath(QStringLiteral("caf\uFFFD.md"))), QByteArray("# the other file\n"));
    first.kill();
    first.waitForFinished(10000);
}

} // namespace
