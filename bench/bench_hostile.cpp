// Hostile and extreme files through the window's real load path: for each, the time from
// loadFile to the first painted frame of the view that shows it (goal: 3 s) and the peak resident
// memory of every process, against the file's size (goal: 10x), each file in a child process of
// its own and next to a baseline measured in the same run (20 MB of ordinary notes, which the
// text view holds); then keystrokes in editable lines of 200,000 characters made of Markdown
// markers, the worst the highlighting can meet (goal: 100 ms), and the postponed work that
// follows a pause. Data is generated at run time in a temporary folder. A file that fails to open
// (other than the one meant to be refused) or never paints fails the benchmark.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BenchPlatforms.h"
#include "BenchSupport.h"
#include "BenchWindowSupport.h"
#include "codec/EncodingHelper.h"
#include "editor/DocumentView.h"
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

// Every process below this one (the program starts none for these files; a preview would).
void collectDescendants(long pid, std::vector<long> &out)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::ifstream children(QStringLiteral("/proc/%1/task/%2/children").arg(pid).arg(task).toStdString());
        long child = 0;
        while (children >> child) {
            out.push_back(child);
            collectDescendants(child, out);
        }
    }
}

long long statusField(long pid, const char *field)
{
    std::ifstream status(QStringLiteral("/proc/%1/status").arg(pid).toStdString());
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stoll(line.substr(prefix.size())) * 1024;
    return 0;
}

// A field of /proc/<pid>/status ("VmHWM": the peak, "VmRSS": now) summed over this process and
// every process below it.
long long sumOverAllProcesses(const char *field)
{
    std::vector<long> pids{long(QCoreApplication::applicationPid())};
    collectDescendants(pids.front(), pids);
    long long total = 0;
    for (long pid : pids)
        total += statusField(pid, field);
    return total;
}

struct OpenCase {
    const char *label;
    QString name;
    std::function<QByteArray()> bytes;
    bool refused = false; // the loader is meant to turn it down
};

QList<OpenCase> openCases()
{
    auto headings = [] {
        QByteArray bytes;
        bytes.reserve(16 << 20);
        for (int i = 0; i < 1000000; ++i)
            bytes.append("# Heading ").append(QByteArray::number(i)).append('\n');
        return bytes;
    };
    auto zeroBytes = [] {
        QByteArray bytes = repeatedLines("text before the zero bytes", limit);
        for (qsizetype at = 8192; at < bytes.size(); at += 4096)
            bytes[at] = '\0';
        return bytes;
    };
    return {
        {"baseline: 20 MB of ordinary notes", QStringLiteral("notes.md"),
         [] { return Bench::ordinaryNotes(limit - 4096); }},
        {"20 MB of LF (20 million empty lines)", QStringLiteral("newlines.txt"),
         [] { return QByteArray(limit, '\n'); }},
        {"20 MB of CR", QStringLiteral("returns.txt"), [] { return QByteArray(limit, '\r'); }},
        {"20 MB of \"ab\" lines", QStringLiteral("ab.txt"), [] { return repeatedLines("ab", limit); }},
        {"5 MB of \"a\" lines", QStringLiteral("a.txt"), [] { return repeatedLines("a", 5 << 20); }},
        {"a million headings", QStringLiteral("headings.md"), headings},
        // What was once the most lines the editable view took, and one more.
        {"500,000 lines of 40 characters", QStringLiteral("at-bound.txt"),
         [] { return QByteArray(40, 'x').append('\n').repeated(499999) + QByteArray(40, 'x'); }},
        {"500,001 lines of 40 characters", QStringLiteral("past-bound.txt"),
         [] { return QByteArray(40, 'x').append('\n').repeated(500000) + QByteArray(40, 'x'); }},
        {"20 MB on one line", QStringLiteral("one-line.txt"), [] { return QByteArray(limit, 'a'); }},
        {"20 MB of '*' and '`' in lines", QStringLiteral("markers.md"),
         [] { return repeatedLines("*`**``***```*_`*", limit); }},
        {"20 MB of '*' and '`' on one line", QStringLiteral("markers-line.md"),
         [] { return QByteArray(limit / 2, '*') + QByteArray(limit / 2, '`'); }},
        {"20 MB, zero bytes after offset 8,192", QStringLiteral("zeros.txt"), zeroBytes},
        {"20 MB, invalid UTF-8 at the very end", QStringLiteral("bad-end.txt"),
         [] { return repeatedLines("plain ascii text of an ordinary line", limit - 1) + '\xFF'; }},
        {"UTF-16 with an odd byte count", QStringLiteral("odd.txt"),
         [] { return QByteArray("h\0e\0l\0l\0o\0", 10).repeated(1 << 20) + 'X'; }, true},
    };
}

// One file in this (child) process: prints "seconds peak-bytes file-bytes before-bytes view" on the
// last line (before: what the shown window held before the file).
int openOne(int index)
{
    const QList<OpenCase> cases = openCases();
    if (index < 0 || index >= cases.size())
        return 2;
    const OpenCase &k = cases[index];
    QTemporaryDir dir;
    // The data is written out and let go, so that only the window's memory is counted.
    const QString path = writeData(dir, k.name, k.bytes());
    const double fileSize = double(QFileInfo(path).size());
    EditorWindowController controller;
    controller.page()->show();
    PaintWatch empty(Bench::textViewOf(controller)->viewport());
    empty.waitForPaint();
    Bench::resetPeakResidentBytes();
    const long long before = sumOverAllProcesses("VmRSS");
    QElapsedTimer timer;
    timer.start();
    const bool loaded = controller.loadFile(path);
    if (loaded != !k.refused) {
        std::fprintf(stderr, "%s: %s\n", k.label, loaded ? "opened, but should be refused" : "did not open");
        return 1;
    }
    // The first frame of the view that now shows the document.
    QWidget *shown = controller.documentView()->documentWidget();
    if (auto *area = qobject_cast<QAbstractScrollArea *>(shown))
        shown = area->viewport();
    PaintWatch watch(shown);
    watch.waitForPaint();
    const double seconds = timer.nsecsElapsed() / 1e9;
    const long long peak = sumOverAllProcesses("VmHWM");
    const char *view = k.refused ? "refused" : controller.isProtectedView() ? "protected" : "editable";
    std::printf("%.4f %lld %.0f %lld %s\n", seconds, peak, fileSize, before, view);
    return 0;
}

struct OpenResult {
    double seconds = 0;
    double peak = 0;
    double fileSize = 0;
    double before = 0;
    QString view;
};

std::optional<OpenResult> runOpenChild(int index)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("open-one"), QString::number(index)});
    // A file that takes minutes is a failure too.
    if (!child.waitForFinished(180000)) {
        child.kill();
        child.waitForFinished();
        return std::nullopt;
    }
    std::fputs(child.readAllStandardError().constData(), stderr);
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return std::nullopt;
    const QStringList lines = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed().split(u'\n');
    const QStringList fields = lines.isEmpty() ? QStringList() : lines.last().split(u' ');
    if (fields.size() < 5)
        return std::nullopt;
    return OpenResult{fields[0].toDouble(), fields[1].toDouble(), fields[2].toDouble(), fields[3].toDouble(),
                      fields.mid(4).join(u' ')};
}

// Each file opened in a child of its own; returns the number of steps that failed.
int openFiles()
{
    const QList<OpenCase> cases = openCases();
    int failures = 0;
    std::optional<OpenResult> baseline;
    for (int i = 0; i < cases.size(); ++i) {
        const std::optional<OpenResult> result = runOpenChild(i);
        if (!result) {
            std::printf("open %-44s FAILED\n", cases[i].label);
            ++failures;
            continue;
        }
        if (i == 0)
            baseline = result;
        const double times = result->peak / std::max(1.0, result->fileSize);
        char label[128];
        std::snprintf(label, sizeof label, "open %s (%s)", cases[i].label, qPrintable(result->view));
        std::printf("%-62s %7.3f s  (goal <= 3 s) %-4s", label, result->seconds, result->seconds <= 3 ? "ok" : "OVER");
        std::printf("  peak %6.0f MB = %5.1fx the file  (goal <= 10x) %s", result->peak / 1048576.0, times,
                    times <= 10 || cases[i].refused ? "ok" : "OVER");
        // What the file itself added, beside the window's own footprint (which a small file's
        // ratio mostly is).
        std::printf("  [growth %.0f MB", (result->peak - result->before) / 1048576.0);
        if (baseline && i > 0)
            std::printf("; %.2fx the baseline's time", result->seconds / std::max(1e-6, baseline->seconds));
        std::printf("]");
        std::printf("\n");
    }
    std::fflush(stdout);
    return failures;
}

void outlineOfAMillionHeadings(const QTemporaryDir &dir)
{
    QByteArray headings;
    headings.reserve(16 << 20);
    for (int i = 0; i < 1000000; ++i)
        headings.append("# Heading ").append(QByteArray::number(i)).append('\n');
    // The outline of the million headings, shown from scratch.
    const QString path = writeData(dir, QStringLiteral("headings.md"), headings);
    EditorWindowController controller;
    controller.page()->show();
    controller.loadFile(path);
    QElapsedTimer timer;
    timer.start();
    controller.setSidebarVisible(true);
    PaintWatch watch(controller.page());
    watch.waitForPaint();
    Bench::reportAbsolute("a million headings: sidebar outline to paint", timer.nsecsElapsed() / 1e9, "s", 3);
}

void keystrokesInMarkerLines(const QTemporaryDir &dir)
{
    const qsizetype n = 200000;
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
        controller.page()->show();
        controller.loadFile(path);
        if (controller.isProtectedView()) {
            // Read-only, shown in pieces: there is no keystroke to time.
            std::printf("a line of %s opens in the protected view\n", l.label);
            continue;
        }
        MarkdownTextView *view = Bench::textViewOf(controller);
        PaintWatch watch(view->viewport());
        view->setSelectedRange({l.line.size() / 2, 0});
        watch.waitForPaint();
        std::vector<double> keys;
        std::vector<double> pauses;
        for (QChar ch : QStringLiteral("abc*`de*f`gh")) {
            QElapsedTimer timer;
            timer.start();
            watch.reset();
            QKeyEvent press(QEvent::KeyPress, int(ch.toUpper().unicode()), Qt::NoModifier, QString(ch));
            QApplication::sendEvent(view, &press);
            QKeyEvent release(QEvent::KeyRelease, int(ch.toUpper().unicode()), Qt::NoModifier, QString(ch));
            QApplication::sendEvent(view, &release);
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
        controller.document().setModified(false);
    }
}

} // namespace

int main(int argc, char **argv)
{
    Bench::keepStateInTemporaryFolder();
    // Its windows are shown offscreen, then on xcb with a window manager, like the other window
    // benchmarks: it needs no display of its own.
    if (const int status = Bench::runOnEachPlatform(argv); status >= 0)
        return status;
    AppEnvironment::prepareBeforeApplication();
    QApplication app(argc, argv);
    AppEnvironment::configureApplication();
    ScriptedAlerts alerts; // a refused file answers itself
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (only == u"open-one")
        return openOne(argc > 2 ? std::atoi(argv[2]) : -1);
    QTemporaryDir dir;
    Bench::printMachine();
    std::fflush(stdout);
    // Either part alone: "open" or "keys".
    int failures = 0;
    if (only.isEmpty() || only == u"open") {
        failures += openFiles();
        outlineOfAMillionHeadings(dir);
    }
    if (only.isEmpty() || only == u"keys")
        keystrokesInMarkerLines(dir);
    std::printf("alerts shown: %lld\n", (long long)alerts.shown.size());
    for (const Alert &alert : alerts.shown)
        std::printf("  %s: %s\n", qPrintable(alert.messageText), qPrintable(alert.informativeText));
    if (failures > 0)
        std::printf("%d step(s) FAILED\n", failures);
    return failures == 0 ? 0 : 1;
}
