// Large files as a user meets them, on xcb (an Xvfb with openbox, started here): for each of a
// 20 MB Markdown file, a 20 MB Chinese text in GB 18030, 2 million short lines and a 20 MB single
// line, the program started with the file against a bare editor (bench/plain_editor.cpp: QFile,
// QStringDecoder, QPlainTextEdit::setPlainText) started with the same file, by turns:
//  - start to the first painted frame that shows the file's text, and whether it opened editable
//    (both report it on their error output: platform/FrameReport.h);
//  - the peak resident memory of the process tree (VmHWM of every process it runs, summed), over
//    the open and the typing, as growth over the same program showing a 2-byte file, and whole;
//  - 200 keys typed at the end of the file with xdotool (real key events; the window has the
//    focus the window manager gave it, nothing is clicked), each from the X server's stamp on the
//    key event to the end of the frame that shows it, as the program measures it.
// Each start has a fresh home and the run's own session bus. The program must show each file
// within two minutes; a bare editor that shows none within one (QPlainTextEdit and a 20 MB line)
// is stopped and counted as slower than that. Three starts of each, the last of which types; the
// open time is their median. A start of the program that paints no frame, a key that paints none,
// or a tool that is missing fails the benchmark. The data is written at run time into a
// temporary folder. Goals: open editable at or below 0.5x the bare editor's time, peak within 3x
// the file, keystroke p99 at most 8 ms.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <signal.h>
#include <vector>

#include "BenchPlatforms.h"
#include "BenchSupport.h"

namespace {

constexpr qsizetype sizeLimit = 20971520; // the loader's limit (codec/EncodingHelper.h)
constexpr int keysTyped = 200;
// A bare editor may take seconds a key in a long line: typing stops after this long, and the
// figures say how many keys were timed.
constexpr qint64 typingBudgetMs = 25000;
constexpr int openRuns = 3;
// The program is given two minutes to show a file (more is a failure); the bare editor one, after
// which it counts as slower than that (QPlainTextEdit lays out a 20 MB line for minutes).
constexpr qint64 programFrameTimeoutMs = 120000;
constexpr qint64 bareFrameTimeoutMs = 60000;

QByteArray chineseGb18030()
{
    // Lines of 20 to 26 characters of common Chinese text (23 on average, a comma and a full stop
    // among them): about 446,000 lines in 20 MB.
    static const char16_t words[] = u"的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可"
                                    u"主发年动同工也能下过子说产种面而方后多定行学法所民得经十三之进着等部度家"
                                    u"电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合";
    const qsizetype count = qsizetype(std::size(words)) - 1;
    QString text;
    text.reserve(sizeLimit / 2 + 4096);
    QStringEncoder encoder("GB18030");
    QByteArray bytes;
    bytes.reserve(sizeLimit + 4096);
    quint32 seed = 12345;
    QString line;
    while (true) {
        line.clear();
        const int length = 18 + int(seed % 7);
        for (int i = 0; i < length; ++i) {
            seed = seed * 1103515245u + 12345u;
            line.append(QChar(words[(seed >> 8) % quint32(count)]));
            if (i == length / 2)
                line.append(u'，');
        }
        line.append(u'。').append(u'\n');
        const QByteArray encoded = encoder.encode(line);
        if (bytes.size() + encoded.size() > sizeLimit - 4096)
            break;
        bytes.append(encoded);
    }
    return encoder.hasError() ? QByteArray() : bytes;
}

QByteArray shortLines()
{
    QByteArray bytes;
    bytes.reserve(2000000 * 10);
    for (int i = 0; i < 2000000; ++i)
        bytes.append(QByteArray::number(i).rightJustified(9, '0')).append('\n');
    return bytes;
}

QString programPath()
{
    const QString fromEnvironment = qEnvironmentVariable("BRIMVALE_BINARY");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../src/brimvale"));
}

QString bareEditorPath()
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("plain_editor"));
}

// A session bus of the run's own, as a desktop has one: without it, each start would launch one
// through dbus-launch (counted as the program's processes) and leave it running.
class SessionBus {
public:
    SessionBus()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!m_daemon.waitForStarted(5000))
            return;
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) {
        }
        address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~SessionBus()
    {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000))
            m_daemon.kill();
        m_daemon.waitForFinished(3000);
    }
    SessionBus(const SessionBus &) = delete;
    SessionBus &operator=(const SessionBus &) = delete;
    QString address;

private:
    QProcess m_daemon;
};

QString g_busAddress;

// A fresh home for each start: nothing of an earlier one (settings, session, recovery) is reused.
QProcessEnvironment freshHome(const QTemporaryDir &scratch, int run)
{
    const QString home = scratch.filePath(QStringLiteral("home-%1").arg(run));
    QProcessEnvironment environment = Bench::freshHomeEnvironment(QProcessEnvironment::systemEnvironment(), home);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), g_busAddress);
    environment.insert(QStringLiteral("BRIMVALE_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    environment.insert(QStringLiteral("BRIMVALE_REPORT_KEY_FRAMES"), QStringLiteral("1"));
    return environment;
}

bool runTool(const QStringList &command)
{
    QProcess tool;
    tool.start(command.first(), command.mid(1));
    return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

QString toolOutput(const QStringList &command)
{
    QProcess tool;
    tool.start(command.first(), command.mid(1));
    if (!tool.waitForFinished(10000) || tool.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
}

QString selfPath()
{
    static const QString path = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return path;
}

// One started program: its error output read line by line, the peak of every process it ran.
class Run {
public:
    Run(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_clock.start();
        m_process.start(program, arguments);
        m_started = m_process.waitForStarted(10000);
    }
    // Every process of the tree goes, the program's last (it may not leave its children behind).
    ~Run()
    {
        if (running()) {
            std::vector<int> tree = Bench::processTree(pid());
            for (auto each = tree.rbegin(); each != tree.rend(); ++each)
                ::kill(*each, SIGKILL);
        }
        m_process.waitForFinished(10000);
    }
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;

    bool started() const { return m_started; }
    int pid() const { return int(m_process.processId()); }
    bool running() { return m_process.state() == QProcess::Running; }

    // The next line of the error output that starts with `prefix`, within `timeoutMs`.
    std::optional<QByteArray> waitForLine(const QByteArray &prefix, qint64 timeoutMs)
    {
        QElapsedTimer waited;
        waited.start();
        while (true) {
            while (!m_lines.empty()) {
                const QByteArray line = m_lines.front();
                m_lines.erase(m_lines.begin());
                if (line.startsWith(prefix))
                    return line;
            }
            if (waited.elapsed() > timeoutMs || !running())
                return std::nullopt;
            m_process.waitForReadyRead(20);
            readLines();
            notePeaks();
        }
    }
    double elapsedMs() const { return m_clock.nsecsElapsed() / 1e6; }

    // Waits until the tree has used no processor time for 300 ms (at most `timeoutMs`).
    bool waitForIdle(qint64 timeoutMs)
    {
        QElapsedTimer waited;
        waited.start();
        long long last = Bench::treeCpuTicks(pid());
        qint64 lastChange = 0;
        while (waited.elapsed() < timeoutMs && running()) {
            QThread::msleep(50);
            readLines();
            notePeaks();
            const long long now = Bench::treeCpuTicks(pid());
            if (now != last) {
                last = now;
                lastChange = waited.elapsed();
            } else if (waited.elapsed() - lastChange >= 300) {
                return true;
            }
        }
        return false;
    }

    // Each process's own peak, summed over every process seen in the tree while it ran.
    long long peakBytes()
    {
        notePeaks();
        long long total = 0;
        for (const auto &[pid, peak] : m_peaks)
            total += peak;
        return total;
    }
    int processesSeen() const { return int(m_peaks.size()); }
    // Their names, "brimvale" or "brimvale, QtWebEngineProc x3".
    QString processNames() const
    {
        std::map<QString, int> counts;
        for (const auto &[pid, name] : m_names)
            ++counts[name];
        QStringList names;
        for (const auto &[name, count] : counts)
            names << (count > 1 ? QStringLiteral("%1 x%2").arg(name).arg(count) : name);
        return names.join(QStringLiteral(", "));
    }

private:
    void readLines()
    {
        m_buffer += m_process.readAllStandardError();
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            m_lines.push_back(m_buffer.left(end));
            m_buffer.remove(0, end + 1);
        }
    }
    void notePeaks()
    {
        if (!running())
            return;
        for (int each : Bench::processTree(pid())) {
            const std::string folder = "/proc/" + std::to_string(each);
            // Between fork and exec a child is still this benchmark (its memory, its data).
            if (QFileInfo(QString::fromStdString(folder + "/exe")).symLinkTarget() == selfPath())
                continue;
            const long long peak =
                std::max(Bench::procField(folder + "/status", "VmHWM"), Bench::procField(folder + "/status", "VmRSS"));
            if (peak > 0) {
                m_peaks[each] = std::max(m_peaks[each], peak);
                QFile comm(QString::fromStdString(folder + "/comm"));
                if (m_names[each].isEmpty() && comm.open(QIODevice::ReadOnly))
                    m_names[each] = QString::fromLocal8Bit(comm.readAll().trimmed());
            }
        }
    }

    QProcess m_process;
    QElapsedTimer m_clock;
    bool m_started = false;
    QByteArray m_buffer;
    std::vector<QByteArray> m_lines;
    std::map<int, long long> m_peaks;
    std::map<int, QString> m_names;
};

int g_home = 0;

struct Opened {
    bool ok = false;
    double ms = 0; // start to the first frame of the text, as this process saw it
    bool editable = false;
    qsizetype chars = 0;
    long long peak = 0;        // over the open, and the typing when there was some
    long long peakAtFrame = 0; // to the first frame
    int processes = 0;
    QString processNames;
    std::vector<double> keyMs; // each key's stamp to its frame
    bool typingCut = false;    // the budget ran out before the last key
    bool typingFailed = false;
    bool timedOut = false; // still running, no frame within the time allowed
};

// Which process owns the active window (the one openbox gave the focus to).
int activeWindowPid()
{
    return toolOutput({QStringLiteral("xdotool"), QStringLiteral("getactivewindow"), QStringLiteral("getwindowpid")})
        .toInt();
}

void typeAtTheEnd(Run &run, Opened &opened)
{
    // The window the manager focused as it came up: the keys go there, as a user's would.
    QElapsedTimer waited;
    waited.start();
    while (activeWindowPid() != run.pid() && waited.elapsed() < 10000)
        QThread::msleep(50);
    if (!Bench::check(activeWindowPid() == run.pid(), "the window did not get the focus")) {
        opened.typingFailed = true;
        return;
    }
    // To the end of the text, then letters one at a time, each after the frame of the one before.
    if (!Bench::check(runTool({QStringLiteral("xdotool"), QStringLiteral("key"), QStringLiteral("ctrl+End")}),
                      "xdotool failed") ||
        !Bench::check(run.waitForLine("key-frame", 60000).has_value(), "Ctrl+End painted no frame")) {
        opened.typingFailed = true;
        return;
    }
    run.waitForIdle(5000);
    QElapsedTimer typing;
    typing.start();
    for (int i = 0; i < keysTyped; ++i) {
        if (typing.elapsed() > typingBudgetMs) {
            opened.typingCut = true;
            break;
        }
        const QString letter = QString(QChar(u'a' + i % 26));
        if (!Bench::check(runTool({QStringLiteral("xdotool"), QStringLiteral("key"), letter}), "xdotool failed")) {
            opened.typingFailed = true;
            return;
        }
        const std::optional<QByteArray> line = run.waitForLine("key-frame", 60000);
        if (!Bench::check(line.has_value(), "a typed key painted no frame")) {
            opened.typingFailed = true;
            return;
        }
        const QList<QByteArray> fields = line->split(' ');
        opened.keyMs.push_back(fields.value(1).toDouble());
    }
    run.waitForIdle(5000);
}

// What a start does after its first frame: nothing (only its open time counts), wait until it is
// idle (its memory counts), or type at the end of the file (if it opened editable; else wait).
enum class Then { stop, settle, type };

Opened openOnce(const QString &program, const QStringList &arguments, const QTemporaryDir &scratch, Then then,
                qint64 frameTimeoutMs)
{
    Opened opened;
    Run run(program, arguments, freshHome(scratch, ++g_home));
    if (!run.started())
        return opened;
    const std::optional<QByteArray> line = run.waitForLine("first-frame", frameTimeoutMs);
    if (!line) {
        opened.timedOut = run.running();
        opened.peak = run.peakBytes();
        opened.processes = run.processesSeen();
        return opened;
    }
    opened.ms = run.elapsedMs();
    opened.peakAtFrame = run.peakBytes();
    opened.ok = true;
    opened.editable = line->contains("editable=1");
    const qsizetype at = line->indexOf("chars=");
    opened.chars = at >= 0 ? line->mid(at + 6).toLongLong() : 0;
    if (then == Then::type && opened.editable)
        typeAtTheEnd(run, opened);
    else if (then != Then::stop)
        run.waitForIdle(5000);
    opened.peak = run.peakBytes();
    opened.processes = run.processesSeen();
    opened.processNames = run.processNames();
    return opened;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Side {
    std::vector<double> openMs;
    std::optional<Opened> typed; // the run that typed
    Opened last;
    bool ok = true;
    bool timedOut = false;
};

void printLoad(const char *when)
{
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("load average %s: %s\n", when, load.readAll().trimmed().constData());
}

void printKeys(const char *who, const Opened &opened)
{
    if (opened.keyMs.empty()) {
        std::printf("    %s: no key timed%s\n", who, opened.editable ? "" : " (opened read-only)");
        return;
    }
    std::printf("    %s: %zu keys%s, p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", who, opened.keyMs.size(),
                opened.typingCut ? " (budget ran out)" : "", percentile(opened.keyMs, 0.5),
                percentile(opened.keyMs, 0.99), *std::max_element(opened.keyMs.begin(), opened.keyMs.end()));
}

} // namespace

int main(int argc, char **argv)
{
    // Real key events need a real display: xcb only.
    ::setenv("BRIMVALE_BENCH_PLATFORMS", "xcb", 1);
    if (const int status = Bench::runOnEachPlatform(argv); status >= 0)
        return status;

    QCoreApplication app(argc, argv);
    Bench::printMachine();
    printLoad("at the start");
    const QString kate = QStandardPaths::findExecutable(QStringLiteral("kate"));
    std::printf("kate: %s; baseline: a bare QPlainTextEdit program (bench/plain_editor.cpp)\n",
                kate.isEmpty() ? "not installed" : qPrintable(kate + QStringLiteral(" (found, not measured)")));
    const QString program = programPath();
    const QString bare = bareEditorPath();
    if (!Bench::check(QFileInfo(program).isExecutable(), "the program is not built") ||
        !Bench::check(QFileInfo(bare).isExecutable(), "plain_editor is not built") ||
        !Bench::check(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(), "xdotool is missing"))
        return 1;

    const SessionBus bus;
    if (!Bench::check(!bus.address.isEmpty(), "no session bus (dbus-daemon) started"))
        return 1;
    g_busAddress = bus.address;
    QTemporaryDir scratch;
    // Each file written out and let go before anything is measured.
    struct File {
        const char *label;
        QString path;
        double bytes;
        const char *encoding; // what the bare editor decodes it with
        qsizetype lines;
    };
    std::vector<File> files;
    auto write = [&](const char *label, const char *name, const QByteArray &bytes, const char *encoding) {
        const QString path = scratch.filePath(QLatin1String(name));
        QFile file(path);
        Bench::check(!bytes.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size(),
                     "writing a test file");
        files.push_back({label, path, double(bytes.size()), encoding, bytes.count('\n') + !bytes.endsWith('\n')});
    };
    write("20 MB Markdown", "notes.md", Bench::ordinaryNotes(sizeLimit - 4096), "UTF-8");
    write("20 MB Chinese, GB 18030", "chinese.txt", chineseGb18030(), "GB18030");
    write("2 million short lines", "lines.log", shortLines(), "UTF-8");
    write("20 MB on a single line", "one-line.txt", QByteArray(sizeLimit - 4096, 'a'), "UTF-8");
    const QString tiny = scratch.filePath(QStringLiteral("tiny.txt"));
    {
        QFile file(tiny);
        Bench::check(file.open(QIODevice::WriteOnly) && file.write("x\n") == 2, "writing the 2-byte file");
    }
    if (Bench::failedSteps() > 0)
        return 1;

    // The window with a 2-byte file: what the program and the bare editor hold before any text.
    const Opened programEmpty = openOnce(program, {tiny}, scratch, Then::settle, programFrameTimeoutMs);
    const Opened bareEmpty = openOnce(bare, {tiny}, scratch, Then::settle, bareFrameTimeoutMs);
    if (!Bench::check(programEmpty.ok && bareEmpty.ok, "a window with the 2-byte file painted no frame"))
        return 1;
    std::printf("window with a 2-byte file: peak %.1f MB (%d process%s [%s]); bare editor %.1f MB\n",
                programEmpty.peak / 1048576.0, programEmpty.processes, programEmpty.processes == 1 ? "" : "es",
                qPrintable(programEmpty.processNames), bareEmpty.peak / 1048576.0);

    for (const File &f : files) {
        std::printf("\n== %s (%.1f MB, %lld lines, %s)\n", f.label, f.bytes / 1048576.0,
                    static_cast<long long>(f.lines), f.encoding);
        std::fflush(stdout);
        Side ours, theirs;
        // By turns, so that both meet the machine alike; the last start of each types. A bare
        // editor that shows no frame in its time is not started again.
        for (int runIndex = 0; runIndex < openRuns; ++runIndex) {
            const bool type = runIndex == openRuns - 1;
            const Then then = type ? Then::type : Then::stop;
            for (Side *side : {&ours, &theirs}) {
                if (!side->ok || side->timedOut)
                    continue;
                const Opened opened = side == &ours ? openOnce(program, {f.path}, scratch, then, programFrameTimeoutMs)
                                                    : openOnce(bare, {f.path, QString::fromLatin1(f.encoding)}, scratch,
                                                               then, bareFrameTimeoutMs);
                side->last = opened;
                if (opened.timedOut && side == &theirs) {
                    side->timedOut = true;
                    continue;
                }
                if (!opened.ok || opened.typingFailed) {
                    side->ok = false;
                    continue;
                }
                side->openMs.push_back(opened.ms);
                if (type)
                    side->typed = opened;
            }
        }
        if (!Bench::check(ours.ok && ours.typed, "the program did not show the file, or a key painted no frame") ||
            !Bench::check(theirs.ok, "the bare editor did not show the file, or a key painted no frame")) {
            std::printf("%s: FAILED\n", f.label);
            continue;
        }
        const Opened &typed = *ours.typed;
        const Opened &bareTyped = theirs.typed ? *theirs.typed : theirs.last;
        // Opening counts as done only when the file opened editable. A bare editor that showed no
        // frame in its time took longer than that: the ratio is at most what it says.
        const double openMs = medianOf(ours.openMs);
        const double bareMs = theirs.timedOut ? double(bareFrameTimeoutMs) : medianOf(theirs.openMs);
        const double ratio = openMs / std::max(1e-9, bareMs);
        std::printf("%-52s %10.1f ms  baseline %s%9.1f ms  ratio %s%4.2fx  (goal <= 0.50x, editable) %s\n",
                    typed.editable ? "start to first frame (editable)" : "start to first frame (READ-ONLY)", openMs,
                    theirs.timedOut ? ">" : " ", bareMs, theirs.timedOut ? "<" : " ", ratio,
                    Bench::verdict(typed.editable && ratio <= 0.5));
        if (theirs.timedOut)
            std::printf("    (the bare editor showed no frame within %lld s and was stopped)\n",
                        static_cast<long long>(bareFrameTimeoutMs / 1000));
        else
            std::printf("    (median of %d starts each; the bare editor %s; %lld and %lld characters shown)\n",
                        openRuns, bareTyped.editable ? "editable" : "read-only", static_cast<long long>(typed.chars),
                        static_cast<long long>(bareTyped.chars));
        // Memory: the peak of the tree over the open and the typing, less that of the same program
        // with the 2-byte file, against the file's size; and the whole peak against it.
        const double growth = double(typed.peak - programEmpty.peak) / f.bytes;
        const double bareGrowth = double(bareTyped.peak - bareEmpty.peak) / f.bytes;
        Bench::reportAbsolute("peak growth over a 2-byte window / file size", growth, "x", 3);
        Bench::reportAbsolute("  peak memory, whole / file size", typed.peak / f.bytes, "x", 3);
        std::printf("    (growth to the first frame %.2fx the file, after the typing %.2fx)\n",
                    double(typed.peakAtFrame - programEmpty.peak) / f.bytes, growth);
        std::printf("    (peak %.1f MB over %d process%s [%s] = %.2fx the file; bare editor peak %s%.1f MB, growth "
                    "%.2fx)\n",
                    typed.peak / 1048576.0, typed.processes, typed.processes == 1 ? "" : "es",
                    qPrintable(typed.processNames), typed.peak / f.bytes, theirs.timedOut ? "when stopped " : "",
                    bareTyped.peak / 1048576.0, bareGrowth);
        // Keystrokes at the end of the file.
        if (typed.keyMs.empty()) {
            std::printf("%-52s %10s     (goal <= 8 ms) %s\n", "keystroke at the end, p99", "n/a",
                        Bench::verdict(false));
        } else {
            Bench::reportAbsolute("keystroke at the end, p99", percentile(typed.keyMs, 0.99), "ms", 8);
        }
        printKeys("program", typed);
        if (theirs.timedOut)
            std::printf("    bare editor: no key timed (no frame)\n");
        else
            printKeys("bare editor", bareTyped);
        std::fflush(stdout);
    }
    std::printf("\n");
    printLoad("at the end");
    return Bench::exitStatus();
}
