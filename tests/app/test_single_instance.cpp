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

#include "app/SingleInstance.h"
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
