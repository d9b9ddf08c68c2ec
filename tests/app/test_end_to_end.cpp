// The real program under a real X server that this test starts: keys typed through the window
// system (xdotool), Ctrl+S, a second start handing over a file, Ctrl+Q answering the question
// about the unsaved tab, and the bytes on disk checked after the process has ended. A pipe and a
// device given on the command line are refused with a message and the program stays usable.
//
// Set BRIMVALE_E2E_SHOTS to a folder to keep the screenshots taken along the way.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/TestSupport.h"

using TestSupport::readFile;
using TestSupport::waitUntil;
using TestSupport::writeFile;

namespace {

// An Xvfb of this test's own, on the first free display number (told by -displayfd).
class XServer {
public:
    XServer()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return;
        int channel[2];
        if (::pipe(channel) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(channel[0]);
            const int devnull = ::open("/dev/null", O_RDWR);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
            const std::string fd = std::to_string(channel[1]);
            const QByteArray program = QFile::encodeName(xvfb);
            ::execl(program.constData(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten",
                    "tcp", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(channel[1]);
        if (m_pid < 0) {
            ::close(channel[0]);
            return;
        }
        // The server writes its display number once it accepts connections.
        QByteArray number;
        for (int waited = 0; waited < 200 && !number.endsWith('\n'); ++waited) {
            pollfd ready{channel[0], POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0)
                continue;
            char c;
            if (::read(channel[0], &c, 1) != 1)
                break;
            number.append(c);
        }
        ::close(channel[0]);
        if (number.trimmed().isEmpty())
            return;
        display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    }
    ~XServer()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    QString display; // empty when no server could start

private:
    pid_t m_pid = -1;
};

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool is not installed";
        server = std::make_unique<XServer>();
        if (server->display.isEmpty())
            GTEST_SKIP() << "Xvfb could not start";
        ASSERT_TRUE(home.isValid());
        for (const char *sub : {"config", "data", "cache", "runtime", "docs"})
            ASSERT_TRUE(QDir(home.path()).mkpath(QString::fromLatin1(sub)));
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        stateFile = home.filePath(QStringLiteral("state"));
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), server->display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        environment.insert(QStringLiteral("BRIMVALE_STATE_FILE"), stateFile);
        // The program under test is built with the tests; sanitizer findings in it fail here too.
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("new_delete_type_mismatch=0:detect_leaks=0"));
    }
    void TearDown() override
    {
        for (QProcess *p : {&app, &second}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    QString doc(const QString &name) const { return home.filePath(QStringLiteral("docs/") + name); }

    // Runs xdotool (or another X client) on the test's display; its output, trimmed.
    QString x(const QString &program, const QStringList &arguments)
    {
        QProcess tool;
        tool.setProcessEnvironment(environment);
        tool.start(program, arguments);
        if (!tool.waitForFinished(20000)) {
            tool.kill();
            tool.waitForFinished();
        }
        return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
    }
    QString xdotool(const QStringList &arguments) { return x(QStringLiteral("xdotool"), arguments); }

    // The first visible window whose title matches `pattern` (a regular expression), or empty.
    // The topmost visible window whose name matches (the server lists windows bottom to top), so
    // an alert is found over its document window even while both carry the program's name.
    QString windowNamed(const QString &pattern)
    {
        const QStringList ids =
            xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern})
                .split(u'\n', Qt::SkipEmptyParts);
        return ids.isEmpty() ? QString() : ids.last();
    }
    QString waitForWindow(const QString &pattern)
    {
        QString id;
        waitUntil([&] { return !(id = windowNamed(pattern)).isEmpty(); }, 30000);
        return id;
    }
    // The pointer over the window (the server gives the keyboard to what is under the pointer),
    // then a click at that point of it.
    void clickInto(const QString &window, int xPos, int yPos)
    {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"), window,
                 QString::number(xPos), QString::number(yPos), QStringLiteral("click"), QStringLiteral("1")});
    }
    void keys(const QStringList &chords)
    {
        xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30")} + chords);
    }
    void type(const QString &text)
    {
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
    }
    QString state() const { return QString::fromUtf8(readFile(stateFile)).trimmed(); }

    // A screenshot of the whole display, kept where BRIMVALE_E2E_SHOTS says; true once written.
    // With `window`, the shot waits until that window has drawn itself (a window just mapped is
    // black until its first paint).
    bool screenshot(const QString &name, const QString &window = QString())
    {
        const QString folder = qEnvironmentVariableIsEmpty("BRIMVALE_E2E_SHOTS")
                                   ? home.path()
                                   : qEnvironmentVariable("BRIMVALE_E2E_SHOTS");
        const QString file = QDir(folder).filePath(name);
        if (QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty())
            return false;
        if (!window.isEmpty()) {
            waitUntil(
                [&] {
                    x(QStringLiteral("import"), {QStringLiteral("-window"), window, file});
                    const QString mean =
                        x(QStringLiteral("convert"),
                          {file, QStringLiteral("-format"), QStringLiteral("%[fx:mean]"), QStringLiteral("info:")});
                    return mean.toDouble() > 0.05;
                },
                10000);
        }
        x(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file});
        return QFileInfo(file).size() > 0;
    }

    void start(QProcess &process, const QStringList &arguments)
    {
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(home.filePath(QStringLiteral("docs")));
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(BRIMVALE_BINARY), arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    std::unique_ptr<XServer> server;
    QTemporaryDir home;
    QString stateFile;
    QProcessEnvironment environment;
    QProcess app;
    QProcess second;
};

} // namespace

TEST_F(EndToEndTest, TypeSaveHandOverAndQuitWithoutLosingAnything)
{
    writeFile(doc(QStringLiteral("first.md")), "# First\n");
    writeFile(doc(QStringLiteral("second.md")), "second\n");
    start(app, {QStringLiteral("first.md")});
    ASSERT_TRUE(waitUntil([&] { return state() == QStringLiteral("first.md"); }, 30000)) << state().toStdString();
    const QString window = waitForWindow(QStringLiteral("^first\\.md"));
    ASSERT_FALSE(window.isEmpty());

    // Typed through the window system's keyboard, then Ctrl+S.
    clickInto(window, 480, 300);
    keys({QStringLiteral("ctrl+End")});
    type(QStringLiteral("Typed (here)"));
    keys({QStringLiteral("ctrl+s")});
    // The typing aid closed the bracket; typing ")" went over it.
    EXPECT_TRUE(waitUntil([&] { return readFile(doc(QStringLiteral("first.md"))) == "# First\nTyped (here)"; }, 20000))
        << readFile(doc(QStringLiteral("first.md"))).toStdString();
    EXPECT_TRUE(screenshot(QStringLiteral("e2e-saved.png")));

    // A second start hands its file to the running program and leaves at once.
    start(second, {QStringLiteral("second.md")});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(waitUntil([&] { return state() == QStringLiteral("first.md|second.md"); }, 30000))
        << state().toStdString();
    const QString secondWindow = waitForWindow(QStringLiteral("^second\\.md"));
    ASSERT_FALSE(secondWindow.isEmpty());
    clickInto(secondWindow, 480, 300);
    keys({QStringLiteral("ctrl+End")});
    type(QStringLiteral("unsaved words"));

    // Quit: the question about the unsaved tab, answered with its default button (Save).
    keys({QStringLiteral("ctrl+q")});
    const QString question = waitForWindow(QStringLiteral("^Brimvale$"));
    ASSERT_FALSE(question.isEmpty());
    EXPECT_TRUE(screenshot(QStringLiteral("e2e-question.png")));
    EXPECT_EQ(readFile(doc(QStringLiteral("second.md"))), QByteArray("second\n")); // nothing written yet
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"), question,
             QStringLiteral("20"), QStringLiteral("20")});
    keys({QStringLiteral("Return")});

    ASSERT_TRUE(app.waitForFinished(30000)) << "the program did not end after the question was answered";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_EQ(readFile(doc(QStringLiteral("first.md"))), QByteArray("# First\nTyped (here)"));
    EXPECT_EQ(readFile(doc(QStringLiteral("second.md"))), QByteArray("second\nunsaved words"));
    EXPECT_EQ(QDir(home.filePath(QStringLiteral("docs"))).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"first.md", "second.md"}));
}

TEST_F(EndToEndTest, APipeAndADeviceOnTheCommandLineAreRefusedAndTheProgramStaysUsable)
{
    const QString fifo = doc(QStringLiteral("pipe.md"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    start(app, {QStringLiteral("pipe.md"), QStringLiteral("/dev/zero")});
    // One refusal for each; answering them leaves the program with an untitled window.
    for (int refusal = 0; refusal < 2; ++refusal) {
        SCOPED_TRACE(refusal);
        const QString alert = waitForWindow(QStringLiteral("^Brimvale$"));
        ASSERT_FALSE(alert.isEmpty()) << "no message for the refused file";
        if (refusal == 0) {
            EXPECT_TRUE(screenshot(QStringLiteral("e2e-refused.png"), alert));
        }
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"), alert,
                 QStringLiteral("20"), QStringLiteral("20")});
        keys({QStringLiteral("Return")});
        ASSERT_TRUE(waitUntil([&] { return windowNamed(QStringLiteral("^Brimvale$")) != alert; }, 20000));
    }
    ASSERT_TRUE(waitUntil([&] { return state().count(u'\n') == 0 && !state().isEmpty(); }, 30000));
    EXPECT_FALSE(state().contains(QStringLiteral("pipe.md")));
    // The pipe was never opened: a writer would find no reader there.
    const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
    EXPECT_LT(writer, 0);
    if (writer >= 0)
        ::close(writer);

    const QString window = waitForWindow(QStringLiteral("^") + QRegularExpression::escape(state()));
    ASSERT_FALSE(window.isEmpty());
    clickInto(window, 480, 300);
    keys({QStringLiteral("ctrl+q")});
    ASSERT_TRUE(app.waitForFinished(30000)) << "the program did not end after Ctrl+Q";
    EXPECT_EQ(app.exitCode(), 0);
}
