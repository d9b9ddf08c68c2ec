// The real program under a real X server and a real window manager that this test starts, as a
// user has it on a desktop: keys typed through the window system (xdotool) and never a click into
// the window first, so the keys reach the text only when the program gave them to it. Typing
// right after the start, in a tab that a second start handed over, after the find bar closed and
// after Go to Line; Ctrl+S each time and the bytes on disk checked; Ctrl+Q answering the question
// about the unsaved tab. A pipe and a device given on the command line are refused with a message
// and the program stays usable. Each test has a session bus of its own, so that no test waits on
// a bus another one stopped.
//
// Set BRIMVALE_E2E_SHOTS to a folder to keep the screenshots taken along the way.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/TestSupport.h"
#include "support/XvfbServer.h"

using TestSupport::readFile;
using TestSupport::waitUntil;
using TestSupport::writeFile;

namespace {

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *tool : {"xdotool", "xprop", "openbox", "dbus-daemon"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        }
        server = std::make_unique<XvfbServer>();
        if (server->display.empty())
            GTEST_SKIP() << "Xvfb could not start";
        ASSERT_TRUE(home.isValid());
        for (const char *sub : {"config", "data", "cache", "runtime", "docs", "xdg-state"})
            ASSERT_TRUE(QDir(home.path()).mkpath(QString::fromLatin1(sub)));
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        stateFile = home.filePath(QStringLiteral("state"));
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(server->display));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("xdg-state")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        environment.insert(QStringLiteral("BRIMVALE_STATE_FILE"), stateFile);
        // The program under test is built with the tests; sanitizer findings in it fail here too.
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("new_delete_type_mismatch=0:detect_leaks=0"));
        startSessionBus();
        startWindowManager();
    }
    void TearDown() override
    {
        if (HasFailure())
            describeFailure();
        if (sessionBus.state() != QProcess::NotRunning)
            ::kill(pid_t(sessionBus.processId()), SIGCONT); // a test that stopped it
        for (QProcess *p : {&app, &second, &windowManager, &sessionBus}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    // What a failure leaves to look at: the named windows and the window manager's clients, and
    // with BRIMVALE_E2E_HOLD naming a folder, the program's threads as they stand (gdb).
    void describeFailure()
    {
        QStringList named;
        for (const QString &line :
             x(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}).split(u'\n'))
            if (line.contains(u'"') && !line.contains(QStringLiteral("has no name")))
                named << line.trimmed();
        std::cerr
            << "windows:\n  " << named.join(QStringLiteral("\n  ")).toStdString() << "\nclients: "
            << x(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST")}).toStdString()
            << "\n";
        const QString folder = qEnvironmentVariable("BRIMVALE_E2E_HOLD");
        if (folder.isEmpty() || !QDir().mkpath(folder))
            return;
        const QString stem =
            QDir(folder).filePath(QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                                  u'-' + QString::number(QDateTime::currentMSecsSinceEpoch()));
        x(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), stem + QStringLiteral(".png")});
        for (QProcess *p : {&app, &second})
            if (p->state() != QProcess::NotRunning)
                writeFile(stem + u'-' + QString::number(p->processId()) + QStringLiteral(".txt"),
                          x(QStringLiteral("gdb"),
                            {QStringLiteral("-p"), QString::number(p->processId()), QStringLiteral("-batch"),
                             QStringLiteral("-ex"), QStringLiteral("thread apply all bt")})
                              .toUtf8());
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
    // A session bus of the test's own (the desktop's stock session configuration), named to every
    // program the test starts: none falls back to one started through the X display or shares
    // the bus of the user running the tests.
    void startSessionBus()
    {
        sessionBus.setProcessEnvironment(environment);
        sessionBus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                         QStringLiteral("--print-address=1")});
        ASSERT_TRUE(sessionBus.waitForStarted(10000));
        ASSERT_TRUE(waitUntil([&] { return sessionBus.canReadLine() || sessionBus.waitForReadyRead(100); }, 10000));
        const QString address = QString::fromUtf8(sessionBus.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    }
    // The window manager of a desktop (openbox, with its stock settings): it decorates and
    // activates the program's windows and gives the keyboard to the active one, wherever the
    // pointer is. Ready once it has announced itself on the root window.
    void startWindowManager()
    {
        QProcessEnvironment managerEnvironment = environment;
        managerEnvironment.insert(QStringLiteral("HOME"), home.path());
        windowManager.setProcessEnvironment(managerEnvironment);
        windowManager.setProcessChannelMode(QProcess::MergedChannels);
        const QString log = home.filePath(QStringLiteral("window-manager.log"));
        windowManager.setStandardOutputFile(log);
        auto announced = [&] {
            return x(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                .contains(QStringLiteral("window id #"));
        };
        // A window manager that gave up at once (a busy machine can make its first contact with the
        // server fail) is started once more; one that runs but never announces itself is a failure.
        bool ready = false;
        for (int attempt = 0; attempt < 2 && !ready; ++attempt) {
            windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
            ASSERT_TRUE(windowManager.waitForStarted(10000));
            ready = waitUntil([&] { return announced() || windowManager.state() == QProcess::NotRunning; }, 30000) &&
                    announced();
            if (!ready && windowManager.state() != QProcess::NotRunning)
                break;
        }
        ASSERT_TRUE(ready) << "the window manager did not start (exit code " << windowManager.exitCode()
                           << "): " << readFile(log).toStdString();
    }
    // The window a dialog belongs to (its WM_TRANSIENT_FOR), as xdotool names windows; or empty.
    QString ownerOf(const QString &dialog)
    {
        const QString owner =
            x(QStringLiteral("xprop"), {QStringLiteral("-id"), dialog, QStringLiteral("WM_TRANSIENT_FOR")});
        const QRegularExpressionMatch id = QRegularExpression(QStringLiteral("# (0x[0-9a-f]+)")).match(owner);
        bool ok = false;
        const qulonglong number = id.hasMatch() ? id.captured(1).toULongLong(&ok, 16) : 0;
        return ok ? QString::number(number) : QString();
    }
    // True once the window manager has taken `window` in: on its list of clients, in the normal
    // state (not withdrawn or iconic), and on screen.
    bool adoptedByWindowManager(const QString &window)
    {
        bool ok = false;
        const qulonglong id = window.toULongLong(&ok);
        if (!ok)
            return false;
        const QString hex = QStringLiteral("0x") + QString::number(id, 16);
        const QStringList clients =
            x(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST")})
                .section(u'#', 1)
                .split(u',', Qt::SkipEmptyParts);
        const bool listed =
            std::any_of(clients.begin(), clients.end(), [&](const QString &client) { return client.trimmed() == hex; });
        return listed &&
               x(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("WM_STATE")})
                   .contains(QStringLiteral("window state: Normal")) &&
               x(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window}).contains(QStringLiteral("IsViewable"));
    }
    // A question shown at once at the start: the document window it belongs to is on screen,
    // taken in by the window manager, while the question waits for its answer.
    void expectItsWindowOnScreen(const QString &dialog)
    {
        const QString owner = ownerOf(dialog);
        ASSERT_FALSE(owner.isEmpty()) << "the question belongs to no window";
        EXPECT_TRUE(waitUntil([&] { return adoptedByWindowManager(owner); }, 30000))
            << "the document window under the question is not on screen: "
            << x(QStringLiteral("xwininfo"), {QStringLiteral("-id"), owner}).toStdString();
        EXPECT_EQ(windowNamed(QStringLiteral("^Brimvale$")), dialog) << "the question went";
    }
    // The window the window manager made active (it holds the keyboard), or empty.
    QString activeWindow() { return xdotool({QStringLiteral("getactivewindow")}); }
    // Waits until the window manager has activated `window`; true once it has.
    bool waitUntilActive(const QString &window)
    {
        return waitUntil([&] { return !window.isEmpty() && activeWindow() == window; }, 30000);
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

    std::unique_ptr<XvfbServer> server;
    QTemporaryDir home;
    QString stateFile;
    QProcessEnvironment environment;
    QProcess sessionBus;
    QProcess windowManager;
    QProcess app;
    QProcess second;
};

} // namespace

// Each step types at once, without a click: the keys reach the text only when the window gave
// them to its document's text view.
TEST_F(EndToEndTest, TypeSaveHandOverAndQuitWithoutLosingAnything)
{
    const QString first = doc(QStringLiteral("first.md"));
    const QString secondFile = doc(QStringLiteral("second.md"));
    writeFile(first, "# First\n");
    writeFile(secondFile, "second\n");
    start(app, {QStringLiteral("first.md")});
    ASSERT_TRUE(waitUntil([&] { return state() == QStringLiteral("first.md"); }, 30000)) << state().toStdString();
    const QString window = waitForWindow(QStringLiteral("^first\\.md"));
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(waitUntilActive(window)) << "the window manager did not activate the window";
    EXPECT_TRUE(screenshot(QStringLiteral("e2e-started.png"), window));

    // Right after the start: typed through the window system's keyboard, then Ctrl+S.
    keys({QStringLiteral("ctrl+End")});
    type(QStringLiteral("Typed (here)"));
    keys({QStringLiteral("ctrl+s")});
    // The typing aid closed the bracket; typing ")" went over it.
    EXPECT_TRUE(waitUntil([&] { return readFile(first) == "# First\nTyped (here)"; }, 20000))
        << "the keys typed after the start did not reach the text: " << readFile(first).toStdString();
    EXPECT_TRUE(screenshot(QStringLiteral("e2e-saved.png")));

    // A second start hands its file to the running program and leaves at once; the file opens in
    // a tab of the window, which takes the keys.
    start(second, {QStringLiteral("second.md")});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(waitUntil([&] { return state() == QStringLiteral("first.md|second.md"); }, 30000))
        << state().toStdString();
    const QString secondWindow = waitForWindow(QStringLiteral("^second\\.md"));
    ASSERT_FALSE(secondWindow.isEmpty());
    ASSERT_TRUE(waitUntilActive(secondWindow));
    keys({QStringLiteral("ctrl+End")});
    type(QStringLiteral("handed over"));
    keys({QStringLiteral("ctrl+s")});
    EXPECT_TRUE(waitUntil([&] { return readFile(secondFile) == "second\nhanded over"; }, 20000))
        << "the keys typed in the handed-over tab did not reach the text: " << readFile(secondFile).toStdString();

    // The find bar takes the keys while it is open; once Escape closed it they go to the text.
    keys({QStringLiteral("ctrl+f")});
    type(QStringLiteral("handed"));
    keys({QStringLiteral("Escape"), QStringLiteral("ctrl+End")});
    type(QStringLiteral(" found"));
    keys({QStringLiteral("ctrl+s")});
    EXPECT_TRUE(waitUntil([&] { return readFile(secondFile) == "second\nhanded over found"; }, 20000))
        << "the keys typed after the find bar closed did not reach the text: " << readFile(secondFile).toStdString();

    // Go to Line, its prompt answered with keys: the caret lands on that line and keeps the keys.
    keys({QStringLiteral("ctrl+l")});
    const QString prompt = waitForWindow(QStringLiteral("^Brimvale$"));
    ASSERT_FALSE(prompt.isEmpty()) << "no Go to Line prompt";
    ASSERT_TRUE(waitUntilActive(prompt));
    type(QStringLiteral("2"));
    keys({QStringLiteral("Return")});
    ASSERT_TRUE(waitUntil([&] { return windowNamed(QStringLiteral("^Brimvale$")).isEmpty(); }, 20000));
    ASSERT_TRUE(waitUntilActive(secondWindow));
    type(QStringLiteral("Line "));
    keys({QStringLiteral("ctrl+s")});
    EXPECT_TRUE(waitUntil([&] { return readFile(secondFile) == "second\nLine handed over found"; }, 20000))
        << "the keys typed after Go to Line did not reach the text: " << readFile(secondFile).toStdString();

    // An edit left unsaved, then Quit: the question about the unsaved tab, answered with its
    // default button (Save).
    keys({QStringLiteral("ctrl+End")});
    type(QStringLiteral(", unsaved words"));
    keys({QStringLiteral("ctrl+q")});
    const QString question = waitForWindow(QStringLiteral("^Brimvale$"));
    ASSERT_FALSE(question.isEmpty());
    ASSERT_TRUE(waitUntilActive(question));
    EXPECT_TRUE(screenshot(QStringLiteral("e2e-question.png"), question));
    EXPECT_EQ(readFile(secondFile), QByteArray("second\nLine handed over found")); // nothing written yet
    keys({QStringLiteral("Return")});

    ASSERT_TRUE(app.waitForFinished(30000)) << "the program did not end after the question was answered";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_EQ(readFile(first), QByteArray("# First\nTyped (here)"));
    EXPECT_EQ(readFile(secondFile), QByteArray("second\nLine handed over found, unsaved words"));
    EXPECT_EQ(QDir(home.filePath(QStringLiteral("docs"))).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"first.md", "second.md"}));
}

// A menu chord does inside the find field what it does in the text, though the field knows it as
// one of its own (Ctrl+E: to the end of the line): the preview (none here, so the source stays in
// view) and back, the find bar closed and the keys in the text again. Ctrl+K inserts its link
// into the document from there too.
TEST_F(EndToEndTest, AMenuChordInsideTheFindFieldRunsTheMenusCommand)
{
    environment.insert(QStringLiteral("BRIMVALE_PREVIEW_MODULE"), home.filePath(QStringLiteral("no-preview.so")));
    const QString file = doc(QStringLiteral("link.md"));
    writeFile(file, "see site\n");
    start(app, {QStringLiteral("link.md")});
    ASSERT_TRUE(waitUntil([&] { return state() == QStringLiteral("link.md"); }, 30000)) << state().toStdString();
    const QString window = waitForWindow(QStringLiteral("^link\\.md"));
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(waitUntilActive(window));

    keys({QStringLiteral("ctrl+f")});
    type(QStringLiteral("site"));
    keys({QStringLiteral("Home"), QStringLiteral("ctrl+e"), QStringLiteral("ctrl+e"), QStringLiteral("ctrl+End")});
    type(QStringLiteral("x"));
    keys({QStringLiteral("ctrl+s")});
    EXPECT_TRUE(waitUntil([&] { return readFile(file) == "see site\nx"; }, 20000))
        << "Ctrl+E in the find field did not switch to the preview and back: " << readFile(file).toStdString();

    keys({QStringLiteral("ctrl+f")});
    keys({QStringLiteral("Home"), QStringLiteral("ctrl+k")});
    EXPECT_TRUE(screenshot(QStringLiteral("e2e-find-chord.png"), window));
    keys({QStringLiteral("ctrl+s")});
    EXPECT_TRUE(waitUntil([&] { return readFile(file).contains("]("); }, 20000))
        << "Ctrl+K in the find field did not insert a link: " << readFile(file).toStdString();

    keys({QStringLiteral("ctrl+q")});
    ASSERT_TRUE(app.waitForFinished(30000)) << "the program did not end after Ctrl+Q";
    EXPECT_EQ(app.exitCode(), 0);
}

// Keys alone, as a keyboard user works: Alt+F opens File (its item picked by its letter) and
// types nothing; the encoding is reopened from the Format menu and the bytes saved in it; the
// find bar is walked by Tab with its replace row collapsed, and what is typed there replaces
// nothing in the file.
TEST_F(EndToEndTest, MenusAnEncodingAndTheFindBarByKeysAlone)
{
    environment.insert(QStringLiteral("BRIMVALE_PREVIEW_MODULE"), home.filePath(QStringLiteral("no-preview.so")));
    const QString file = doc(QStringLiteral("cafe.txt"));
    writeFile(file, "caf\xc3\xa9\n");
    start(app, {QStringLiteral("cafe.txt")});
    ASSERT_TRUE(waitUntil([&] { return state() == QStringLiteral("cafe.txt"); }, 30000)) << state().toStdString();
    const QString window = waitForWindow(QStringLiteral("^cafe\\.txt"));
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(waitUntilActive(window));

    // Alt+F opens File; W is New Window there.
    keys({QStringLiteral("alt+f")});
    EXPECT_TRUE(screenshot(QStringLiteral("e2e-keys-file-menu.png")));
    keys({QStringLiteral("w")});
    const QString untitled = waitForWindow(QStringLiteral("^Untitled"));
    ASSERT_FALSE(untitled.isEmpty()) << "Alt+F, W opened no new window";
    ASSERT_TRUE(waitUntilActive(untitled));
    keys({QStringLiteral("ctrl+w")});
    EXPECT_TRUE(waitUntil([&] { return windowNamed(QStringLiteral("^Untitled")).isEmpty(); }, 20000));
    ASSERT_TRUE(waitUntilActive(window));

    // Format (O) > Reopen with Encoding (R) > Latin-1 (A): "é" in UTF-8 reads as two characters;
    // the first goes, and the save writes the second as its one Latin-1 byte.
    keys({QStringLiteral("alt+o"), QStringLiteral("r")});
    EXPECT_TRUE(screenshot(QStringLiteral("e2e-keys-reopen-menu.png")));
    keys({QStringLiteral("a")});
    keys({QStringLiteral("ctrl+Home"), QStringLiteral("Right"), QStringLiteral("Right"), QStringLiteral("Right"),
          QStringLiteral("Delete"), QStringLiteral("ctrl+s")});
    EXPECT_TRUE(waitUntil([&] { return readFile(file) == QByteArray("caf\xa9\n"); }, 20000))
        << "not reopened in Latin-1 by keys: " << readFile(file).toHex().toStdString();

    // Ctrl+F, the needle, Tab through the bar (its replace row collapsed), typing, Ctrl+S.
    keys({QStringLiteral("ctrl+f")});
    type(QStringLiteral("caf"));
    for (int i = 0; i < 8; ++i)
        keys({QStringLiteral("Tab")});
    EXPECT_TRUE(screenshot(QStringLiteral("e2e-keys-find-tabs.png"), window));
    type(QStringLiteral("ZZ"));
    keys({QStringLiteral("ctrl+s"), QStringLiteral("space"), QStringLiteral("ctrl+s")});
    // Then a mark typed at the end of the text and saved: the file holds it and nothing else new.
    keys({QStringLiteral("Escape"), QStringLiteral("Escape"), QStringLiteral("ctrl+End")});
    type(QStringLiteral("!"));
    keys({QStringLiteral("ctrl+s")});
    EXPECT_TRUE(waitUntil([&] { return readFile(file) == QByteArray("caf\xa9\n!"); }, 20000))
        << "what was typed in the find bar reached the file: " << readFile(file).toStdString();

    keys({QStringLiteral("ctrl+q")});
    ASSERT_TRUE(app.waitForFinished(30000)) << "the program did not end after Ctrl+Q";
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
            expectItsWindowOnScreen(alert);
            EXPECT_TRUE(screenshot(QStringLiteral("e2e-refused.png"), alert));
        }
        ASSERT_TRUE(waitUntilActive(alert));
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
    ASSERT_TRUE(waitUntilActive(window));
    keys({QStringLiteral("ctrl+q")});
    ASSERT_TRUE(app.waitForFinished(30000)) << "the program did not end after Ctrl+Q";
    EXPECT_EQ(app.exitCode(), 0);
}

// A session bus that takes connections and never answers (its daemon stopped): the window comes
// up all the same, without the bus, and takes the keys; Ctrl+Q ends the program.
TEST_F(EndToEndTest, AStartWithASessionBusThatNeverAnswersShowsItsWindow)
{
    environment.insert(QStringLiteral("BRIMVALE_PREVIEW_MODULE"), home.filePath(QStringLiteral("no-preview.so")));
    const QString file = doc(QStringLiteral("quiet.md"));
    writeFile(file, "bus\n");
    ASSERT_EQ(::kill(pid_t(sessionBus.processId()), SIGSTOP), 0);
    start(app, {QStringLiteral("quiet.md")});
    const QString window = waitForWindow(QStringLiteral("^quiet\\.md"));
    ASSERT_FALSE(window.isEmpty()) << "no window while the session bus does not answer";
    ASSERT_TRUE(waitUntilActive(window));
    keys({QStringLiteral("ctrl+End")});
    type(QStringLiteral("typed"));
    keys({QStringLiteral("ctrl+s")});
    EXPECT_TRUE(waitUntil([&] { return readFile(file) == "bus\ntyped"; }, 20000)) << readFile(file).toStdString();
    keys({QStringLiteral("ctrl+q")});
    EXPECT_TRUE(app.waitForFinished(30000)) << "the program did not end after Ctrl+Q";
    ::kill(pid_t(sessionBus.processId()), SIGCONT);
}

// Unsaved typing survives the program being killed: the copy appears in the state folder a short
// pause after the typing, the next start offers it, and recovering brings the text back modified,
// bound to its file; saving writes the file in its own encoding and line ending, and removes the
// copy. Killed again with new unsaved text, the next start's Discard removes the copy and leaves
// the file as it was saved.
TEST_F(EndToEndTest, UnsavedTypingSurvivesAKillAndIsRecoveredByteForByte)
{
    const QString file = doc(QStringLiteral("latin.txt"));
    writeFile(file, "caf\xe9\r\n");
    const QString recovery = home.filePath(QStringLiteral("xdg-state/Brimvale/recovery"));
    const auto copies = [&] { return QDir(recovery).entryList({QStringLiteral("*.copy")}, QDir::Files, QDir::Name); };
    const auto copyHolds = [&](const QByteArray &text) {
        const QStringList names = copies();
        return names.size() == 1 && readFile(QDir(recovery).filePath(names.first())).endsWith(text);
    };

    start(app, {QStringLiteral("latin.txt")});
    QString window = waitForWindow(QStringLiteral("^latin\\.txt"));
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(waitUntilActive(window));
    keys({QStringLiteral("ctrl+End")});
    type(QStringLiteral("typed words"));
    keys({QStringLiteral("Return")});
    type(QStringLiteral("more"));
    ASSERT_TRUE(waitUntil([&] { return copyHolds("caf\xc3\xa9\ntyped words\nmore"); }, 20000))
        << "no recovery copy of the typing: " << copies().join(u' ').toStdString();
    EXPECT_EQ(QFileInfo(recovery).permissions() & 0x0077, 0);
    app.kill(); // SIGKILL: nothing of the program's own runs
    ASSERT_TRUE(app.waitForFinished(10000));
    EXPECT_EQ(readFile(file), QByteArray("caf\xe9\r\n"));

    // The next start asks about the copy; Return answers with the default button, Recover.
    start(app, {});
    const QString question = waitForWindow(QStringLiteral("^Brimvale$"));
    ASSERT_FALSE(question.isEmpty()) << "no question about the copy";
    expectItsWindowOnScreen(question);
    ASSERT_TRUE(waitUntilActive(question));
    EXPECT_TRUE(screenshot(QStringLiteral("e2e-recovery-question.png"), question));
    keys({QStringLiteral("Return")});
    // Recovered, the document is modified: its one-tab window's title carries the unsaved mark.
    window = waitForWindow(QStringLiteral("^\\*latin\\.txt"));
    ASSERT_FALSE(window.isEmpty()) << "the recovered document did not open: " << state().toStdString();
    ASSERT_TRUE(waitUntilActive(window));
    EXPECT_TRUE(screenshot(QStringLiteral("e2e-recovered.png"), window));
    EXPECT_EQ(readFile(file), QByteArray("caf\xe9\r\n")); // untouched until the user saves
    keys({QStringLiteral("ctrl+s")});
    EXPECT_TRUE(waitUntil([&] { return readFile(file) == QByteArray("caf\xe9\r\ntyped words\r\nmore"); }, 20000))
        << "the recovered text was not saved as it was: " << readFile(file).toStdString();
    EXPECT_TRUE(waitUntil([&] { return copies().isEmpty(); }, 20000)) << "a saved document kept its copy";

    // Unsaved again, killed again: this time the copy is discarded.
    keys({QStringLiteral("ctrl+End")});
    type(QStringLiteral(" lost"));
    ASSERT_TRUE(waitUntil([&] { return copyHolds("more lost"); }, 20000));
    app.kill();
    ASSERT_TRUE(app.waitForFinished(10000));
    start(app, {});
    const QString again = waitForWindow(QStringLiteral("^Brimvale$"));
    ASSERT_FALSE(again.isEmpty());
    ASSERT_TRUE(waitUntilActive(again));
    // The keys start on the default, Recover, at the right end: Shift+Tab moves left, to Discard.
    keys({QStringLiteral("shift+Tab"), QStringLiteral("space")});
    EXPECT_TRUE(waitUntil([&] { return copies().isEmpty(); }, 20000)) << "Discard left the copy";
    EXPECT_TRUE(waitUntil([&] { return windowNamed(QStringLiteral("^Brimvale$")).isEmpty(); }, 20000));
    EXPECT_EQ(readFile(file), QByteArray("caf\xe9\r\ntyped words\r\nmore"));
    EXPECT_FALSE(state().contains(QStringLiteral("latin.txt")));
}

// A screen reader's view through the accessibility bus (on the test's own session bus, with the
// desktop's registry): the text view of a long file, protected for a character the editor must
// not touch, gives its exact text, its caret as the keys move it, and its lines, and says it is
// read-only; every control of the toolbar and the status bar that shows has a name; an ordinary
// file's text says it is editable and reads back what is typed.
TEST_F(EndToEndTest, AScreenReaderReadsAProtectedTextAndNamesEveryControl)
{
    const QString python = QStringLiteral("/usr/bin/python3");
    const QString launcher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
    if (!QFileInfo::exists(launcher))
        GTEST_SKIP() << "the accessibility bus (at-spi2-core) is not installed";
    if (QProcess::execute(python, {QStringLiteral("-c"), QStringLiteral("import pyatspi")}) != 0)
        GTEST_SKIP() << "python3-pyatspi is not installed";

    // The accessibility bus, announced on the test's session bus.
    QProcess accessibilityBus;
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    accessibilityBus.setProcessEnvironment(environment);
    accessibilityBus.start(launcher, {QStringLiteral("--launch-immediately")});
    ASSERT_TRUE(accessibilityBus.waitForStarted(10000));
    const auto stop = [](QProcess &process) {
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    };

    QByteArray lines;
    for (int i = 0; i < 150000; ++i)
        lines += "line " + QByteArray::number(i) + '\n';
    lines += "a paragraph separator: \xE2\x80\xA9\n";
    writeFile(doc(QStringLiteral("many.txt")), lines);
    const qsizetype characters = QString::fromUtf8(lines).size();
    start(app, {QStringLiteral("many.txt")});
    const QString window = waitForWindow(QStringLiteral("^many\\.txt"));
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(waitUntilActive(window));

    const auto read = [&] {
        QProcess reader;
        reader.setProcessEnvironment(environment);
        reader.start(python,
                     {QStringLiteral(BRIMVALE_SOURCE_DIR "/tests/app/atspi_tree.py"), QStringLiteral("Brimvale")});
        if (!reader.waitForFinished(60000)) {
            reader.kill();
            reader.waitForFinished();
        }
        return QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    };
    // The text view's text: the text object that shows with the file's length.
    const auto readingView = [&](const QJsonObject &tree) {
        for (const QJsonValue &text : tree.value(QStringLiteral("texts")).toArray())
            if (text.toObject().value(QStringLiteral("count")).toInteger() == characters)
                return text.toObject();
        return QJsonObject();
    };
    QJsonObject tree;
    ASSERT_TRUE(waitUntil([&] { return !readingView(tree = read()).isEmpty(); }, 60000))
        << "no readable text of " << characters
        << " characters: " << QJsonDocument(tree).toJson(QJsonDocument::Compact).toStdString();
    QJsonObject text = readingView(tree);
    EXPECT_EQ(text.value(QStringLiteral("start")).toString(), QString::fromLatin1(lines.left(40)));
    EXPECT_EQ(text.value(QStringLiteral("caret")).toInt(), 0);
    EXPECT_TRUE(text.value(QStringLiteral("states")).toArray().contains(QStringLiteral("read only")));
    const QJsonArray fifth = text.value(QStringLiteral("lines")).toObject().value(QStringLiteral("40")).toArray();
    ASSERT_EQ(fifth.size(), 3);
    EXPECT_EQ(fifth[0].toString(), QStringLiteral("line 5\n"));
    EXPECT_EQ(fifth[1].toInt(), 35);
    EXPECT_EQ(fifth[2].toInt(), 42);

    // The caret as the keys move it: two lines down.
    keys({QStringLiteral("Down"), QStringLiteral("Down")});
    EXPECT_TRUE(waitUntil([&] { return readingView(read()).value(QStringLiteral("caret")).toInt() == 14; }, 20000));

    QStringList seen;
    int inToolbar = 0, inStatusBar = 0;
    for (const QJsonValue &value : read().value(QStringLiteral("controls")).toArray()) {
        const QJsonObject control = value.toObject();
        const QString role = control.value(QStringLiteral("role")).toString();
        const QString name = control.value(QStringLiteral("name")).toString();
        const QString where = control.value(QStringLiteral("in")).toString();
        seen << where + u':' + role + u':' + name;
        if (role == QLatin1String("label"))
            continue; // texts, not controls
        EXPECT_FALSE(name.isEmpty()) << "a " << role.toStdString() << " without a name in the " << where.toStdString();
        (where == QLatin1String("tool bar") ? inToolbar : inStatusBar) += 1;
    }
    // The sidebar's button, the three modes and the find button; line and column, wrap, encoding
    // and line endings.
    EXPECT_EQ(inToolbar, 5) << seen.join(u' ').toStdString();
    EXPECT_EQ(inStatusBar, 4) << seen.join(u' ').toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("tool bar:check box:Edit"))) << seen.join(u' ').toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("status bar:push button:UTF-8"))) << seen.join(u' ').toStdString();

    // An ordinary file's text is editable for the reader, and what is typed reads back at once.
    const QString notesFile = doc(QStringLiteral("notes.md"));
    writeFile(notesFile, "# Notes\n");
    QProcess second;
    start(second, {QStringLiteral("notes.md")});
    ASSERT_TRUE(waitUntilActive(waitForWindow(QStringLiteral("^notes\\.md"))));
    second.waitForFinished(30000); // it hands the file to the running program
    keys({QStringLiteral("ctrl+End")});
    type(QStringLiteral("more"));
    const auto notesText = [&](const QJsonObject &tree) {
        for (const QJsonValue &text : tree.value(QStringLiteral("texts")).toArray())
            if (text.toObject().value(QStringLiteral("start")).toString().startsWith(QStringLiteral("# Notes")))
                return text.toObject();
        return QJsonObject();
    };
    QJsonObject notes;
    EXPECT_TRUE(waitUntil(
        [&] { return (notes = notesText(read())).value(QStringLiteral("start")).toString() == u"# Notes\nmore"_qs; },
        20000))
        << QJsonDocument(notes).toJson(QJsonDocument::Compact).toStdString();
    EXPECT_EQ(notes.value(QStringLiteral("caret")).toInt(), 12);
    EXPECT_TRUE(notes.value(QStringLiteral("states")).toArray().contains(QStringLiteral("editable")));
    EXPECT_FALSE(notes.value(QStringLiteral("states")).toArray().contains(QStringLiteral("read only")));
    keys({QStringLiteral("ctrl+s")});
    EXPECT_TRUE(waitUntil([&] { return readFile(notesFile) == "# Notes\nmore"; }, 20000));

    keys({QStringLiteral("ctrl+q")});
    EXPECT_TRUE(app.waitForFinished(30000));
    stop(accessibilityBus);
}
