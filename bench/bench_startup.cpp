// Cold start to the first painted frame of the window: the real program against bare Qt programs
// (this same executable started with --bare-window or --bare-editor), all started as fresh
// processes with a fresh home, timed to the moment each reports that its first frame has been
// painted; a start that paints no frame fails the benchmark. Then the program left running, once
// it is idle: its threads, and the memory of it and of every process it started (no web engine
// while only the source shows, no OpenGL before the first preview).
//
// Each start is timed by turns with its baseline, so both meet the machine in the same state.
// Runs offscreen and on xcb (an Xvfb with openbox, started here); the xcb figures are the ones a
// user meets.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <dlfcn.h>
#include <fstream>
#include <utility>
#include <vector>

#include "BenchPlatforms.h"
#include "BenchSupport.h"

namespace {

// Reports the first painted frame of `watched` on the turn of the event loop after its first
// paint (as the program does for its text view), then leaves unless told to stay.
class FirstPaint : public QObject {
public:
    FirstPaint(QWidget *watched, bool stay) : m_watched(watched), m_stay(stay) { watched->installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched == m_watched && !m_seen) {
            m_seen = true;
            QTimer::singleShot(0, this, [this] {
                std::printf("first-frame\n");
                std::fflush(stdout);
                if (!m_stay)
                    QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    QWidget *m_watched;
    bool m_stay;
    bool m_seen = false;
};

int runBareWindow(int argc, char **argv)
{
    // The same bare window, paying only for loading the web engine's libraries, as every
    // program that links them does before main() runs.
    if (argc > 2 && QByteArray(argv[2]) == "--load-web-engine") {
        for (const char *library : {"libQt6WebEngineCore.so.6", "libQt6WebEngineWidgets.so.6"})
            if (!::dlopen(library, RTLD_NOW | RTLD_GLOBAL))
                std::fprintf(stderr, "cannot load %s\n", library);
    }
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(960, 660);
    FirstPaint probe(&window, false);
    window.show();
    return app.exec();
}

// A bare editor: the file read, decoded as UTF-8 and put into a QPlainTextEdit, the window shown.
// With --stay it keeps running (for its memory at idle).
int runBareEditor(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    QFile file(arguments.value(2));
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    QPlainTextEdit editor;
    editor.resize(960, 660);
    editor.setPlainText(QString::fromUtf8(file.readAll()));
    file.close();
    FirstPaint probe(editor.viewport(), arguments.contains(QStringLiteral("--stay")));
    editor.show();
    return app.exec();
}

QString programPath()
{
    const QString fromEnvironment = qEnvironmentVariable("BRIMVALE_BINARY");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../src/brimvale"));
}

// A fresh home for each start: nothing from an earlier one (settings, recent files) is reused.
QProcessEnvironment freshHome(const QProcessEnvironment &base, const QTemporaryDir &scratch, int run)
{
    const QString home = scratch.filePath(QStringLiteral("home-%1").arg(run));
    return Bench::freshHomeEnvironment(base, home);
}

int g_run = 0;

// Milliseconds from the start of the process to its "first-frame" line; -1 when none came.
double timeToFirstFrame(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                        const QTemporaryDir &scratch)
{
    QProcess process;
    process.setProcessEnvironment(freshHome(environment, scratch, ++g_run));
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    double elapsed = -1;
    QByteArray output;
    while (elapsed < 0 && process.waitForReadyRead(30000)) {
        output += process.readAllStandardOutput();
        if (output.contains("first-frame"))
            elapsed = timer.nsecsElapsed() / 1e6;
    }
    if (!process.waitForFinished(30000))
        process.kill();
    process.waitForFinished();
    if (elapsed >= 0 && (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0))
        elapsed = -1;
    return elapsed;
}

// One way of starting: a program, its arguments and its environment.
struct Start {
    QString program;
    QStringList arguments;
    QProcessEnvironment environment;
};

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The medians of `runs` starts of each of `a` and `b`, after one warm-up of each, the two started
// by turns: a machine that speeds up or slows down meanwhile weighs on both alike. -1 for a side
// of which any start painted no frame.
std::pair<double, double> pairedMedians(const Start &a, const Start &b, const QTemporaryDir &scratch, int runs)
{
    std::vector<double> timesA, timesB;
    bool okA = true, okB = true;
    for (int i = 0; i <= runs && (okA || okB); ++i) {
        const double msA = okA ? timeToFirstFrame(a.program, a.arguments, a.environment, scratch) : -1;
        const double msB = okB ? timeToFirstFrame(b.program, b.arguments, b.environment, scratch) : -1;
        okA = okA && msA >= 0;
        okB = okB && msB >= 0;
        if (i > 0) {
            timesA.push_back(msA);
            timesB.push_back(msB);
        }
    }
    return {okA ? median(timesA) : -1, okB ? median(timesB) : -1};
}

int threadsNamed(int pid, const char *prefix)
{
    int count = 0;
    for (const QString &task :
         QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/%1/task/%2/comm").arg(pid).arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith(prefix))
            ++count;
    }
    return count;
}

int childrenNamed(int pid, const QByteArray &name)
{
    int count = 0;
    for (int each : Bench::processTree(pid)) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(each));
        if (each != pid && comm.open(QIODevice::ReadOnly) && comm.readAll().contains(name))
            ++count;
    }
    return count;
}

struct Idle {
    bool ok = false;
    double readyMs = 0; // start to first frame and no processor time used for 300 ms
    Bench::TreeMemory memory;
    int glThreads = 0;
    int engines = 0;
};

// Starts `program`, waits for its first frame, then until it has used no processor time for
// 300 ms, and takes its threads and memory there.
Idle idleFigures(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                 const QTemporaryDir &scratch)
{
    Idle idle;
    QProcess process;
    process.setProcessEnvironment(freshHome(environment, scratch, ++g_run));
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return idle;
    QByteArray output;
    while (!output.contains("first-frame") && process.waitForReadyRead(30000))
        output += process.readAllStandardOutput();
    const int pid = int(process.processId());
    if (output.contains("first-frame")) {
        long long last = Bench::treeCpuTicks(pid);
        double lastChange = timer.nsecsElapsed() / 1e6;
        while (timer.elapsed() < 60000 && process.state() == QProcess::Running) {
            QThread::msleep(50);
            const long long now = Bench::treeCpuTicks(pid);
            const double at = timer.nsecsElapsed() / 1e6;
            if (now != last) {
                last = now;
                lastChange = at;
            } else if (at - lastChange >= 300) {
                idle.readyMs = lastChange;
                idle.memory = Bench::treeMemory(pid);
                idle.glThreads = threadsNamed(pid, "llvmpipe");
                idle.engines = childrenNamed(pid, "QtWebEngine");
                idle.ok = true;
                break;
            }
        }
    }
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished();
    return idle;
}

void writeMarkdown(const QString &path, qsizetype size)
{
    const QByteArray out = Bench::ordinaryNotes(size);
    QFile file(path);
    Bench::check(file.open(QIODevice::WriteOnly) && file.write(out) == out.size(), "writing the test document");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--bare-window")
        return runBareWindow(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--bare-editor")
        return runBareEditor(argc, argv);
    if (const int status = Bench::runOnEachPlatform(argv); status >= 0)
        return status;

    QCoreApplication app(argc, argv);
    Bench::printMachine();
    const QString program = programPath();
    if (!QFileInfo(program).isExecutable()) {
        std::printf("FAILED: program not found: %s\n", qPrintable(program));
        return 1;
    }
    QTemporaryDir scratch;
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment programEnvironment = environment;
    programEnvironment.insert(QStringLiteral("BRIMVALE_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
    // Documents on the command line, as a start from the file manager has.
    const QString small = scratch.filePath(QStringLiteral("notes.md"));
    writeMarkdown(small, 100 * 1024);
    const QString large = scratch.filePath(QStringLiteral("large.md"));
    writeMarkdown(large, 20 * 1024 * 1024 - 4096);
    const double largeSize = double(QFileInfo(large).size());

    const QString self = QCoreApplication::applicationFilePath();
    // Each start is timed by turns with its baseline, nine of each after a warm-up (the large
    // file, whose starts take seconds, five).
    const int runs = 9;
    auto paired = [&](const char *name, const char *baselineName, const Start &start, const Start &baseline,
                      int count) {
        const auto [ms, baselineMs] = pairedMedians(start, baseline, scratch, count);
        Bench::check(ms >= 0, name);
        Bench::check(baselineMs >= 0, baselineName);
        return std::pair{ms, baselineMs};
    };
    const auto [untitled, bare] =
        paired("untitled start painted no frame", "bare window painted no frame", {program, {}, programEnvironment},
               {self, {"--bare-window"}, environment}, runs);
    const auto [withFile, bareSmall] =
        paired("start with 100 KB painted no frame", "bare editor with 100 KB painted no frame",
               {program, {small}, programEnvironment}, {self, {"--bare-editor", small}, environment}, runs);
    const auto [withLarge, bareLarge] =
        paired("start with 20 MB painted no frame", "bare editor with 20 MB painted no frame",
               {program, {large}, programEnvironment}, {self, {"--bare-editor", large}, environment}, 5);
    const auto [bareWithEngine, bareBeside] = paired(
        "bare window with the web engine painted no frame", "bare window painted no frame",
        {self, {"--bare-window", "--load-web-engine"}, environment}, {self, {"--bare-window"}, environment}, runs);
    Bench::report("cold start to first frame, untitled window", untitled, bare, 1.5);
    // A start with a file does the file's work besides: it is held to a bare editor reading the
    // same file, and shown beside the bare window for comparison.
    Bench::report("cold start to first frame, 100 KB Markdown", withFile, bareSmall, 1.5);
    std::printf(
        "    (baseline: a bare QPlainTextEdit program that reads the file, decodes it as UTF-8 and shows it)\n");
    Bench::reportBeside("  against the bare window, which reads no file", withFile, bare);
    Bench::report("cold start to first frame, 20 MB Markdown", withLarge, bareLarge, 1.2);
    std::printf(
        "    (baseline: a bare QPlainTextEdit program that reads the file, decodes it as UTF-8 and shows it)\n");
    // What loading the web engine's libraries alone costs a bare window (not a goal: the share of
    // the start-up that linking the preview's engine brings, before any of our code runs).
    Bench::reportBeside("bare window that loads the web engine libraries", bareWithEngine, bareBeside);

    // Left running until idle: memory summed over the program and every process it started
    // (resident; proportional, which shares pages out among those processes, beside it).
    QProcessEnvironment reporting = environment;
    reporting.insert(QStringLiteral("BRIMVALE_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    const Idle idleSmall = idleFigures(program, {small}, reporting, scratch);
    const Idle idleLarge = idleFigures(program, {large}, reporting, scratch);
    const Idle bareIdleSmall = idleFigures(self, {"--bare-editor", small, "--stay"}, environment, scratch);
    const Idle bareIdleLarge = idleFigures(self, {"--bare-editor", large, "--stay"}, environment, scratch);
    if (Bench::check(idleSmall.ok && idleLarge.ok && bareIdleSmall.ok && bareIdleLarge.ok,
                     "a start did not paint or never became idle")) {
        Bench::reportAbsolute("idle with 100 KB open: resident memory, all processes", idleSmall.memory.rss / 1048576.0,
                              "MB", 96);
        Bench::printTreeMemory("100 KB", idleSmall.memory);
        Bench::printTreeMemory("bare editor, 100 KB", bareIdleSmall.memory);
        Bench::reportAbsolute("idle with 20 MB open: peak memory / file size", idleLarge.memory.peakRss / largeSize,
                              "x", 10);
        Bench::reportAbsolute("  resident at idle / file size", idleLarge.memory.rss / largeSize, "x", 10);
        Bench::printTreeMemory("20 MB", idleLarge.memory);
        Bench::printTreeMemory("bare editor, 20 MB", bareIdleLarge.memory);
        std::printf("%-52s %10.2f ms  (bare editor %.2f ms)\n", "start to ready (painted, then idle), 20 MB",
                    idleLarge.readyMs, bareIdleLarge.readyMs);
        Bench::reportAbsolute("software OpenGL threads at idle (edit mode)", idleSmall.glThreads, "", 0);
        Bench::reportAbsolute("web engine processes at idle (edit mode)", idleSmall.engines, "", 0);
        std::printf("    (threads at idle: %d; the bare editor %d)\n", idleSmall.memory.threads,
                    bareIdleSmall.memory.threads);
    }
    return Bench::exitStatus();
}
