// The real program as a Wayland client of a real compositor (weston): started where a Wayland
// display is set it comes up as a Wayland window of its own, a second start on that display hands
// its file over, and keys reaching it through the compositor type, save, show the preview and
// answer a dialog. The compositor runs headless (as in CI: root, no display, a runtime folder of
// the test's own); a headless one has no keyboard, so for the keys it runs as a window of an X
// server of the test's own, which hands the keys xdotool sends it to the focused Wayland window.
//
// Set BRIMVALE_E2E_SHOTS to a folder to keep the screenshots taken along the way.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

#include "support/TestSupport.h"
#include "support/XvfbServer.h"

using TestSupport::readFile;
using TestSupport::waitUntil;
using TestSupport::writeFile;

namespace {

class WaylandSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty())
            GTEST_SKIP() << "weston is not installed";
        ASSERT_TRUE(home.isValid());
        for (const char *sub : {"config", "data", "cache", "runtime", "docs", "xdg-state", "shots"})
            ASSERT_TRUE(QDir(home.path()).mkpath(QString::fromLatin1(sub)));
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        stateFile = home.filePath(QStringLiteral("state"));
        environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"})
            environment.remove(QLatin1String(name));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("xdg-state")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        environment.insert(QStringLiteral("BRIMVALE_STATE_FILE"), stateFile);
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("new_delete_type_mismatch=0:detect_leaks=0"));
    }
    void TearDown() override
    {
        for (QProcess *p : {&app, &second, &compositor}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    // The compositor with `backend`, on a socket of the test's own; true once clients can connect.
    bool startCompositor(const QString &backend, const QString &display = QString())
    {
        const QString socket = QStringLiteral("wayland-brimvale-%1").arg(QCoreApplication::applicationPid());
        QProcessEnvironment compositorEnvironment = environment;
        if (!display.isEmpty())
            compositorEnvironment.insert(QStringLiteral("DISPLAY"), display);
        compositor.setProcessEnvironment(compositorEnvironment);
        // No on-screen keyboard over the window: the keys come from the test.
        const QString config = home.filePath(QStringLiteral("weston.ini"));
        writeFile(config, "[input-method]\npath=/bin/true\n");
        compositor.setProcessChannelMode(QProcess::MergedChannels);
        compositor.setStandardOutputFile(home.filePath(QStringLiteral("compositor.log")));
        // --debug lets the screenshot client take pictures of the outputs.
        compositor.start(QStringLiteral("weston"),
                         {QStringLiteral("--backend=") + backend, QStringLiteral("--socket=") + socket,
                          QStringLiteral("--use-pixman"), QStringLiteral("--width=1400"),
                          QStringLiteral("--height=900"), QStringLiteral("--idle-time=0"), QStringLiteral("--debug")});
        if (!compositor.waitForStarted(10000))
            return false;
        const QString path = home.filePath(QStringLiteral("runtime/") + socket);
        if (!waitUntil([&] { return QFileInfo::exists(path) || compositor.state() == QProcess::NotRunning; }, 30000) ||
            !QFileInfo::exists(path))
            return false;
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
        return true;
    }
    QString compositorLog() const
    {
        return QString::fromUtf8(readFile(home.filePath(QStringLiteral("compositor.log"))));
    }

    QString doc(const QString &name) const { return home.filePath(QStringLiteral("docs/") + name); }
    QString state() const { return QString::fromUtf8(readFile(stateFile)).trimmed(); }

    void start(QProcess &process, const QStringList &arguments)
    {
        // As a desktop starts it: the program finds the Wayland display itself.
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(home.filePath(QStringLiteral("docs")));
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(BRIMVALE_BINARY), arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
    }
    // Whether the running program has a library whose path holds `part` mapped.
    static bool maps(const QProcess &process, const char *part)
    {
        return readFile(QStringLiteral("/proc/%1/maps").arg(process.processId())).contains(part);
    }

    // A picture of the compositor's output, kept where BRIMVALE_E2E_SHOTS says; true once written.
    bool screenshot(const QString &name)
    {
        const QString folder = qEnvironmentVariableIsEmpty("BRIMVALE_E2E_SHOTS")
                                   ? home.filePath(QStringLiteral("shots"))
                                   : qEnvironmentVariable("BRIMVALE_E2E_SHOTS");
        QTemporaryDir taken;
        QProcess shooter;
        shooter.setProcessEnvironment(environment);
        shooter.setWorkingDirectory(taken.path());
        shooter.start(QStringLiteral("weston-screenshooter"), {});
        if (!shooter.waitForFinished(20000) || shooter.exitCode() != 0)
            return false;
        const QStringList pictures = QDir(taken.path()).entryList({QStringLiteral("*.png")});
        if (pictures.isEmpty())
            return false;
        const QString target = QDir(folder).filePath(name);
        QFile::remove(target);
        return QFile::copy(QDir(taken.path()).filePath(pictures.first()), target) && QFileInfo(target).size() > 0;
    }

    QTemporaryDir home;
    QString stateFile;
    QProcessEnvironment environment;
    QProcess compositor;
    QProcess app;
    QProcess second;
};

} // namespace

TEST_F(WaylandSessionTest, HeadlessTheWindowComesUpNativelyAndASecondStartHandsOver)
{
    ASSERT_TRUE(startCompositor(QStringLiteral("headless-backend.so"))) << compositorLog().toStdString();
    writeFile(doc(QStringLiteral("first.md")), "# First\n");
    writeFile(doc(QStringLiteral("second.md")), "# Second\n");
    start(app, {QStringLiteral("first.md")});
    ASSERT_TRUE(waitUntil([&] { return state() == QStringLiteral("first.md"); }, 30000)) << state().toStdString();
    // A Wayland window of its own, not one of an X server's stand-in.
    EXPECT_TRUE(maps(app, "libQt6WaylandClient"));
    EXPECT_FALSE(maps(app, "libqxcb"));
    EXPECT_TRUE(screenshot(QStringLiteral("wayland-window.png")));

    // A second start on the same display hands its file to the first and ends.
    start(second, {QStringLiteral("second.md")});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(waitUntil([&] { return state() == QStringLiteral("first.md|second.md"); }, 30000))
        << state().toStdString();
    EXPECT_TRUE(screenshot(QStringLiteral("wayland-handed-over.png")));

    app.terminate();
    EXPECT_TRUE(app.waitForFinished(30000));
}

TEST_F(WaylandSessionTest, KeysThroughTheCompositorTypeSaveShowThePreviewAndAnswerADialog)
{
    for (const char *tool : {"xdotool", "Xvfb"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    }
    XvfbServer server;
    if (server.display.empty())
        GTEST_SKIP() << "Xvfb could not start";
    const QString display = QString::fromStdString(server.display);
    ASSERT_TRUE(startCompositor(QStringLiteral("x11-backend.so"), display)) << compositorLog().toStdString();
    QProcessEnvironment keysEnvironment = environment;
    keysEnvironment.insert(QStringLiteral("DISPLAY"), display);
    const auto xdotool = [&](const QStringList &arguments) {
        QProcess tool;
        tool.setProcessEnvironment(keysEnvironment);
        tool.start(QStringLiteral("xdotool"), arguments);
        if (!tool.waitForFinished(20000))
            tool.kill();
        tool.waitForFinished();
    };
    const auto keys = [&](const QStringList &chords) {
        xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")} + chords);
    };
    const auto type = [&](const QString &text) {
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), text});
    };

    const QString file = doc(QStringLiteral("notes.md"));
    writeFile(file, "# Notes\n");
    start(app, {QStringLiteral("notes.md")});
    ASSERT_TRUE(waitUntil([&] { return state() == QStringLiteral("notes.md"); }, 30000)) << state().toStdString();
    EXPECT_TRUE(maps(app, "libQt6WaylandClient"));

    // The compositor gives the keyboard to a window a moment after it shows (and again after the
    // preview's engine made the window anew): until then keys go nowhere. Typing a letter and
    // saving until the save arrives says that the keys reach the text. A window given the keyboard
    // in the middle of Ctrl+End can be told that Ctrl is still down; Ctrl pressed once more on its
    // own tells it the key is up, so the letter is never Ctrl+letter (Ctrl+A would select the
    // whole text and the letter replace it).
    const auto whenKeysArrive = [&](char letter) {
        return waitUntil(
            [&] {
                keys({QStringLiteral("ctrl+End"), QStringLiteral("Control_L")});
                type(QString(QLatin1Char(letter)));
                keys({QStringLiteral("ctrl+s")});
                return waitUntil([&] { return readFile(file).endsWith(letter); }, 2000);
            },
            30000);
    };
    ASSERT_TRUE(whenKeysArrive('a')) << "no key reached the window";
    type(QStringLiteral(" typed here"));
    keys({QStringLiteral("ctrl+s")});
    EXPECT_TRUE(waitUntil([&] { return readFile(file).endsWith("a typed here"); }, 20000))
        << readFile(file).toStdString();

    // The preview beside the text: its module is loaded for it.
    EXPECT_FALSE(maps(app, "brimvale-preview"));
    keys({QStringLiteral("ctrl+2")});
    EXPECT_TRUE(waitUntil([&] { return maps(app, "brimvale-preview"); }, 30000)) << "no preview shown";
    ASSERT_TRUE(whenKeysArrive('b')) << "no key reached the window after the preview showed";
    EXPECT_TRUE(screenshot(QStringLiteral("wayland-preview.png")));

    // Unsaved again, Ctrl+Q asks about it; the Save button's access key answers. The question
    // takes the keyboard a moment after it shows (keys before that go nowhere, and the access
    // key means nothing to the document's window), so it is pressed until the program ends. Had
    // it quit without asking, the text typed last would be lost.
    type(QStringLiteral(" more"));
    keys({QStringLiteral("ctrl+q")});
    EXPECT_TRUE(screenshot(QStringLiteral("wayland-question.png")));
    ASSERT_TRUE(waitUntil(
        [&] {
            keys({QStringLiteral("alt+s")});
            return app.waitForFinished(1000);
        },
        30000))
        << "the question was not answered";
    EXPECT_EQ(app.exitCode(), 0);
    const QString saved = QString::fromUtf8(readFile(file));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^# Notes\\na+ typed hereb+ more$")).match(saved).hasMatch())
        << saved.toStdString();
}
