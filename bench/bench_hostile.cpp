// Hostile and extreme files through the window's real load path: the time from loadFile to the
// first painted frame for each (goal: 3 s), then keystrokes in editable lines of 200,000
// characters made of Markdown markers, the worst the highlighting can meet (goal: 100 ms), and
// the postponed work that follows a pause. Data is generated at run time in a temporary folder.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "BenchSupport.h"
#include "BenchWindowSupport.h"
#include "codec/EncodingHelper.h"
#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "panels/SidebarView.h"
#include "platform/Alert.h"
#include "platform/AppEnvironment.h"
#include "platform/DelayedTask.h"

namespace {
using Bench::PaintWatch;
using Bench::percentile;
using Bench::writeData;

constexpr qsizetype limit = EncodingHelper::sizeLimitBytes;

QByteArray repeatedLines(const QByteArray &line, qsizetype size)
{
    QByteArray bytes;
    bytes.reserve(size);
    while (bytes.size() < size)
        bytes.append(line).append('\n');
    bytes.truncate(size);
    return bytes;
}

// loadFile to the first painted frame, in seconds, in a window of its own.
double openSeconds(const QString &path, bool *protectedView = nullptr)
{
    EditorWindowController controller;
    PaintWatch watch(controller.textView->viewport());
    const double seconds = Bench::openToPaintSeconds(controller, watch, path);
    if (protectedView)
        *protectedView = controller.isProtectedView();
    return seconds;
}

void openFiles(const QTemporaryDir &dir)
{
    QByteArray headings;
    headings.reserve(16 << 20);
    for (int i = 0; i < 1000000; ++i)
        headings.append("# Heading ").append(QByteArray::number(i)).append('\n');
    QByteArray zeroBytes = repeatedLines("text before the zero bytes", limit);
    for (qsizetype at = 8192; at < zeroBytes.size(); at += 4096)
        zeroBytes[at] = '\0';
    const struct {
        const char *label;
        QString name;
        QByteArray bytes;
    } files[] = {
        {"20 MB on one line", QStringLiteral("one-line.txt"), QByteArray(limit, 'a')},
        {"20 MB of '*' and '`' in lines", QStringLiteral("markers.md"), repeatedLines("*`**``***```*_`*", limit)},
        {"20 MB of '*' and '`' on one line", QStringLiteral("markers-line.md"),
         QByteArray(limit / 2, '*') + QByteArray(limit / 2, '`')},
        {"a million headings", QStringLiteral("headings.md"), headings},
        {"20 MB, zero bytes after offset 8,192", QStringLiteral("zeros.txt"), zeroBytes},
        {"20 MB, invalid UTF-8 at the very end", QStringLiteral("bad-end.txt"),
         repeatedLines("plain ascii text of an ordinary line", limit - 1) + '\xFF'},
        {"UTF-16 with an odd byte count (refused)", QStringLiteral("odd.txt"),
         QByteArray("h\0e\0l\0l\0o\0", 10).repeated(1 << 20) + 'X'},
    };
    for (const auto &f : files) {
        const QString path = writeData(dir, f.name, f.bytes);
        bool isProtected = false;
        const double seconds = openSeconds(path, &isProtected);
        char label[96];
        std::snprintf(label, sizeof label, "open %s%s", f.label, isProtected ? " (protected)" : "");
        Bench::reportAbsolute(label, seconds, "s", 3);
        QFile::remove(path);
    }

    // The outline of the million headings, shown from scratch.
    const QString path = writeData(dir, QStringLiteral("headings.md"), headings);
    EditorWindowController controller;
    controller.window()->show();
    controller.loadFile(path);
    QElapsedTimer timer;
    timer.start();
    controller.setSidebarVisible(true);
    PaintWatch watch(controller.window());
    watch.waitForPaint();
    Bench::reportAbsolute("a million headings: sidebar outline to paint", timer.nsecsElapsed() / 1e9, "s", 3);
}

void keystrokesInMarkerLines(const QTemporaryDir &dir)
{
    const qsizetype n = EditorWindowController::editableLineLimit;
    const struct {
        const char *label;
        QByteArray line;
    } lines[] = {
        {"200,000 '*' and '`' alternating", QByteArray("*`").repeated(n / 2)},
        {"200,000 in runs of '*' then '`'", QByteArray("****````").repeated(n / 8)},
        {"200,000 '[' and '](' ", QByteArray("[a](").repeated(n / 4)},
        {"200,000 of one letter", QByteArray(n, 'a')},
        {"a 10,000-letter word", QByteArray(10000, 'a')},
        {"a 20,000-letter word", QByteArray(20000, 'a')},
        {"a 40,000-letter word", QByteArray(40000, 'a')},
        {"a 60,000-letter word", QByteArray(60000, 'a')},
    };
    for (const auto &l : lines) {
        const QString path = writeData(dir, QStringLiteral("line.md"), l.line + "\nafter\n");
        ManualTaskClock clock; // the postponed refreshes run when this bench says so
        EditorWindowController controller;
        controller.window()->show();
        controller.loadFile(path);
        if (controller.isProtectedView()) {
            // Read-only, shown in pieces: there is no keystroke to time.
            std::printf("a line of %s opens in the protected view\n", l.label);
            continue;
        }
        PaintWatch watch(controller.textView->viewport());
        controller.textView->setSelectedRange({l.line.size() / 2, 0});
        watch.waitForPaint();
        std::vector<double> keys;
        std::vector<double> pauses;
        for (QChar ch : QStringLiteral("abc*`de*f`gh")) {
            QElapsedTimer timer;
            timer.start();
            watch.reset();
            QKeyEvent press(QEvent::KeyPress, int(ch.toUpper().unicode()), Qt::NoModifier, QString(ch));
            QApplication::sendEvent(controller.textView, &press);
            QKeyEvent release(QEvent::KeyRelease, int(ch.toUpper().unicode()), Qt::NoModifier, QString(ch));
            QApplication::sendEvent(controller.textView, &release);
            watch.waitForPaint();
            keys.push_back(timer.nsecsElapsed() / 1e6);
            // Typing pauses: the highlighting, search and outline refreshes run.
            timer.restart();
            watch.reset();
            clock.advance(1000);
            watch.waitForPaint();
            pauses.push_back(timer.nsecsElapsed() / 1e6);
        }
        char label[96];
        std::snprintf(label, sizeof label, "keystroke in a line of %s, p99", l.label);
        Bench::reportAbsolute(label, percentile(keys, 0.99), "ms", 100);
        std::snprintf(label, sizeof label, "  postponed refreshes after it, p99");
        Bench::reportAbsolute(label, percentile(pauses, 0.99), "ms", 100);
        controller.setModified(false);
    }
}

} // namespace

int main(int argc, char **argv)
{
    Bench::keepStateInTemporaryFolder();
    AppEnvironment::prepareBeforeApplication();
    QApplication app(argc, argv);
    AppEnvironment::configureApplication();
    ScriptedAlerts alerts; // a refused file answers itself
    QTemporaryDir dir;
    Bench::printMachine();
    // Either part alone: "open" or "keys".
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (only.isEmpty() || only == u"open")
        openFiles(dir);
    if (only.isEmpty() || only == u"keys")
        keystrokesInMarkerLines(dir);
    std::printf("alerts shown: %lld\n", (long long)alerts.shown.size());
    for (const Alert &alert : alerts.shown)
        std::printf("  %s: %s\n", qPrintable(alert.messageText), qPrintable(alert.informativeText));
    return 0;
}
