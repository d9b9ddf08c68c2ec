// One running program per user and display: the hand-over of a second start, over a real local
// socket, and the real binary started twice.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <sys/stat.h>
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
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    ASSERT_TRUE(QDir(runtime.path()).mkdir(QStringLiteral("brimvale")));
    ::chmod(QFile::encodeName(runtime.filePath(QStringLiteral("brimvale"))).constData(), 0777);
    SingleInstance instance(QStringLiteral("refused"));
    EXPECT_EQ(instance.start({}), SingleInstance::Role::standalone);
    qputenv("XDG_RUNTIME_DIR", saved);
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

} // namespace
