// What the program costs while it only waits, before a preview was ever shown, with one shown,
// and once it has been hidden for the preview's delay: the real program on xcb (an Xvfb with
// openbox, started here), its preview toggled with its own keys (Ctrl+2 shows the source and the
// preview, Ctrl+1 the source alone) sent by xdotool, nothing clicked. For each state, over the
// same span of idle time: the processes and threads of the program and of every process it
// started, the processor time of all of them (user and system, of every thread), their wake-ups
// (every thread's voluntary and involuntary context switches) and their resident memory.
//
// The program takes the preview's delay from BRIMVALE_PREVIEW_IDLE_SECONDS (its hook for trials),
// so that the state after the delay is reached in seconds rather than a minute. The goal: idle
// after a hidden preview within 1.2x of idle before the first preview.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchPlatforms.h"
#include "BenchSupport.h"

namespace {

constexpr int idleDelaySeconds = 5;
constexpr int measuredSeconds = 20;

QString programPath()
{
    const QString fromEnvironment = qEnvironmentVariable("BRIMVALE_BINARY");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../src/brimvale"));
}

// The processor time and context switches of every thread of every process in the tree, summed;
// a thread that ended meanwhile takes its share with it, as /proc keeps no more. The time is
// utime + stime in clock ticks (10 ms each), and, finer, the scheduler's own count of the time
// run, in nanoseconds (schedstat), which the processor share is taken from where there is one:
// a program at rest uses a few ticks in 20 s, too few to compare.
struct Activity {
    long long ticks = 0;
    long long runNs = 0;
    long long switches = 0;
};

struct ThreadActivity {
    QString name;
    long long ticks = 0;
    long long runNs = 0;
    long long switches = 0;
};

// Each thread's activity so far, by process and thread id.
QMap<QString, ThreadActivity> threadActivity(int pid);

Activity treeActivity(int pid)
{
    Activity activity;
    for (const ThreadActivity &thread : threadActivity(pid)) {
        activity.ticks += thread.ticks;
        activity.runNs += thread.runNs;
        activity.switches += thread.switches;
    }
    return activity;
}

QMap<QString, ThreadActivity> threadActivity(int pid)
{
    QMap<QString, ThreadActivity> threads;
    for (int each : Bench::processTree(pid)) {
        const QString tasks = QStringLiteral("/proc/%1/task").arg(each);
        for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const std::string folder = (tasks + QLatin1Char('/') + task).toStdString();
            const long long voluntary = Bench::procField(folder + "/status", "voluntary_ctxt_switches");
            const long long involuntary = Bench::procField(folder + "/status", "nonvoluntary_ctxt_switches");
            if (voluntary < 0 || involuntary < 0)
                continue;
            ThreadActivity &thread = threads[QStringLiteral("%1/%2").arg(each).arg(task)];
            thread.switches = voluntary + involuntary;
            QFile comm(QString::fromStdString(folder + "/comm"));
            if (comm.open(QIODevice::ReadOnly))
                thread.name = QString::fromUtf8(comm.readAll().trimmed());
            std::ifstream schedstat(folder + "/schedstat");
            schedstat >> thread.runNs;
            std::ifstream stat(folder + "/stat");
            std::string line;
            std::getline(stat, line);
            const size_t close = line.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream fields(line.substr(close + 2));
            std::string field;
            // After the name: state is field 3; utime and stime are 14 and 15.
            for (int index = 3; index <= 15 && fields >> field; ++index)
                if (index == 14 || index == 15)
                    thread.ticks += std::atoll(field.c_str());
        }
    }
    return threads;
}

int threadsNamed(int pid, const char *prefix)
{
    int count = 0;
    for (int each : Bench::processTree(pid)) {
        const QString tasks = QStringLiteral("/proc/%1/task").arg(each);
        for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks + QLatin1Char('/') + task + QStringLiteral("/comm"));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith(prefix))
                ++count;
        }
    }
    return count;
}

// The names of the threads of the tree, with how many bear each: "QThread x2, gmain".
QString threadNames(int pid)
{
    QMap<QString, int> names;
    for (int each : Bench::processTree(pid)) {
        const QString tasks = QStringLiteral("/proc/%1/task").arg(each);
        for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks + QLatin1Char('/') + task + QStringLiteral("/comm"));
            if (comm.open(QIODevice::ReadOnly))
                ++names[QString::fromUtf8(comm.readAll().trimmed())];
        }
    }
    QStringList parts;
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        parts.append(it.value() > 1 ? QStringLiteral("%1 x%2").arg(it.key()).arg(it.value()) : it.key());
    return parts.join(QStringLiteral(", "));
}

struct IdleCost {
    Bench::TreeMemory memory;
    double cpuPercent = 0; // of one core
    double wakeupsPerSecond = 0;
    int glThreads = 0;
    QString threads;
    QString busiest;         // the threads that woke most
    long long anonymous = 0; // of the resident memory, what is no file's (the rest the system may drop)
};

IdleCost measureIdle(int pid)
{
    IdleCost cost;
    const QMap<QString, ThreadActivity> threadsBefore = threadActivity(pid);
    const Activity before = treeActivity(pid);
    QElapsedTimer timer;
    timer.start();
    ::sleep(measuredSeconds);
    const Activity after = treeActivity(pid);
    const double seconds = timer.nsecsElapsed() / 1e9;
    // The threads that woke most, for the reader to see where the wake-ups come from.
    std::vector<std::pair<long long, QString>> busiest;
    const QMap<QString, ThreadActivity> threadsAfter = threadActivity(pid);
    for (auto it = threadsAfter.cbegin(); it != threadsAfter.cend(); ++it) {
        const long long woke = it->switches - threadsBefore.value(it.key()).switches;
        if (woke > 0)
            busiest.emplace_back(woke, QStringLiteral("%1 %2/s").arg(it->name).arg(woke / seconds, 0, 'f', 1));
    }
    std::sort(busiest.begin(), busiest.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QStringList top;
    for (size_t i = 0; i < busiest.size() && i < 5; ++i)
        top.append(busiest[i].second);
    cost.busiest = top.join(QStringLiteral(", "));
    cost.cpuPercent = after.runNs > 0
                          ? 100.0 * double(after.runNs - before.runNs) / 1e9 / seconds
                          : 100.0 * double(after.ticks - before.ticks) / double(::sysconf(_SC_CLK_TCK)) / seconds;
    cost.wakeupsPerSecond = double(after.switches - before.switches) / seconds;
    cost.memory = Bench::treeMemory(pid);
    cost.glThreads = threadsNamed(pid, "llvmpipe");
    cost.threads = threadNames(pid);
    for (int each : Bench::processTree(pid))
        cost.anonymous += std::max(0LL, Bench::procField("/proc/" + std::to_string(each) + "/status", "RssAnon"));
    return cost;
}

void printCost(const char *what, const IdleCost &cost)
{
    std::printf("  %-30s %d processes %3d threads  CPU %6.3f %%  %6.1f wake-ups/s  RSS %6.1f MB (anonymous %5.1f MB)"
                "  PSS %6.1f MB  software OpenGL threads %d\n",
                what, cost.memory.processes, cost.memory.threads, cost.cpuPercent, cost.wakeupsPerSecond,
                cost.memory.rss / 1048576.0, cost.anonymous / 1048576.0, cost.memory.pss / 1048576.0, cost.glThreads);
    std::printf("    (threads: %s)\n    (woke most: %s)\n", qPrintable(cost.threads), qPrintable(cost.busiest));
    std::fflush(stdout);
}

// Waits (polling /proc, at most `seconds`) until `condition` holds.
template <typename Condition> bool waitFor(Condition condition, int seconds)
{
    for (int waited = 0; waited < seconds * 10; ++waited) {
        if (condition())
            return true;
        ::usleep(100 * 1000);
    }
    return condition();
}

bool run(const QString &command)
{
    return QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command}) == 0;
}

// Quiet: no processor time used by the tree for a whole second.
bool settle(int pid)
{
    return waitFor(
        [pid] {
            const long long ticks = treeActivity(pid).ticks;
            ::sleep(1);
            return treeActivity(pid).ticks == ticks;
        },
        60);
}

int engineProcesses(int pid)
{
    return int(Bench::processTree(pid).size()) - 1;
}

void reportRatio(const char *name, double after, double baseline, double goal)
{
    // A baseline of nothing: within the goal only when there is nothing after it either.
    const double ratio = baseline > 0 ? after / baseline : (after > 0 ? 1e9 : 1);
    std::printf("%-52s %10.3f  before %10.3f  ratio %6.2fx  (goal <= %.2fx) %s\n", name, after, baseline,
                std::min(ratio, 999.0), goal, Bench::verdict(ratio <= goal));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    // The idle cost a user meets is that on a display with a window manager.
    if (!std::getenv("BRIMVALE_BENCH_PLATFORMS"))
        ::setenv("BRIMVALE_BENCH_PLATFORMS", "xcb", 1);
    if (const int status = Bench::runOnEachPlatform(argv); status >= 0)
        return status;
    QCoreApplication app(argc, argv);
    Bench::printMachine();
    {
        QFile load(QStringLiteral("/proc/loadavg"));
        load.open(QIODevice::ReadOnly);
        std::printf("load average: %s\n", load.readAll().split(' ').mid(0, 3).join(' ').constData());
    }
    if (!Bench::onXcb()) {
        std::printf("(the idle cost is measured on xcb only)\n");
        return 0;
    }
    if (!Bench::check(run(QStringLiteral("command -v xdotool >/dev/null")), "xdotool is not installed"))
        return Bench::exitStatus();

    QTemporaryDir scratch;
    const QString home = scratch.filePath(QStringLiteral("home"));
    const QString file = scratch.filePath(QStringLiteral("notes.md"));
    {
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(Bench::ordinaryNotes(100 * 1024));
    }
    QProcessEnvironment environment = Bench::freshHomeEnvironment(QProcessEnvironment::systemEnvironment(), home);
    environment.insert(QStringLiteral("BRIMVALE_PREVIEW_IDLE_SECONDS"), QString::number(idleDelaySeconds));
    environment.insert(QStringLiteral("BRIMVALE_REPORT_FIRST_FRAME"), QStringLiteral("1"));

    QProcess program;
    program.setProcessEnvironment(environment);
    // The engine's start-up report is not the benchmark's.
    program.setStandardErrorFile(QProcess::nullDevice());
    program.start(programPath(), {file});
    QByteArray output;
    const bool painted = Bench::check(waitFor(
                                          [&] {
                                              program.waitForReadyRead(100);
                                              output += program.readAllStandardOutput();
                                              return output.contains("first-frame");
                                          },
                                          30),
                                      "the program painted no window");
    const int pid = int(program.processId());
    const QString window = QStringLiteral("$(xdotool search --sync --onlyvisible --pid %1 | head -n 1)").arg(pid);
    auto keys = [&](const char *chord) {
        return run(QStringLiteral("xdotool windowactivate --sync %1 key --clearmodifiers %2").arg(window, chord));
    };

    std::printf("idle over %d s each (the preview's delay set to %d s):\n", measuredSeconds, idleDelaySeconds);
    IdleCost before, shown, after;
    bool measured = false;
    if (painted && Bench::check(settle(pid), "the program never became idle")) {
        before = measureIdle(pid);
        printCost("before any preview", before);
        const bool showed =
            Bench::check(keys("ctrl+2"), "xdotool could not send Ctrl+2") &&
            Bench::check(waitFor([pid] { return engineProcesses(pid) > 0; }, 30), "Ctrl+2 started no web engine") &&
            Bench::check(settle(pid), "the preview never became idle");
        if (showed) {
            shown = measureIdle(pid);
            printCost("preview shown", shown);
        }
        QElapsedTimer hidden;
        hidden.start();
        const bool ended = showed && Bench::check(keys("ctrl+1"), "xdotool could not send Ctrl+1") &&
                           Bench::check(waitFor([pid] { return engineProcesses(pid) == 0; }, idleDelaySeconds + 30),
                                        "the web engine's processes were still there after the preview's delay") &&
                           Bench::check(settle(pid), "the program never became idle after the preview");
        if (ended) {
            std::printf("  (the engine's processes ended %.1f s after Ctrl+1; delay %d s)\n",
                        hidden.nsecsElapsed() / 1e9, idleDelaySeconds);
            after = measureIdle(pid);
            printCost("preview hidden, delay passed", after);
            measured = true;
        }
    }
    program.terminate();
    if (!program.waitForFinished(10000))
        program.kill();
    program.waitForFinished();

    if (measured) {
        reportRatio("idle after a hidden preview: processes", after.memory.processes, before.memory.processes, 1.2);
        reportRatio("idle after a hidden preview: threads", after.memory.threads, before.memory.threads, 1.2);
        reportRatio("idle after a hidden preview: CPU %", after.cpuPercent, before.cpuPercent, 1.2);
        reportRatio("idle after a hidden preview: wake-ups per second", after.wakeupsPerSecond, before.wakeupsPerSecond,
                    1.2);
        reportRatio("idle after a hidden preview: resident MB", after.memory.rss / 1048576.0,
                    before.memory.rss / 1048576.0, 1.2);
        Bench::reportAbsolute("software OpenGL threads after a hidden preview", after.glThreads, "", 0);
    }
    return Bench::exitStatus();
}
