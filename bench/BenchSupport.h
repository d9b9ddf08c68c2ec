#pragma once

// A small harness for the benchmarks: time a piece of work several times, take the median,
// and print it next to a baseline measured in the same run, so the ratio holds on a noisy machine.
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace Bench {

// Paragraphs, lists and headings of ordinary length, like a long set of notes: the document most
// benchmarks open.
inline QByteArray ordinaryNotes(qsizetype size)
{
    static const char *lines[] = {
        "# Heading of a section\n",
        "A paragraph of ordinary prose that runs on for a while, with **bold** and *italic* words and a "
        "[link](https://example.org) in it, long enough to wrap once in a window of ordinary width.\n",
        "- a list item with `code` in it\n",
        "1. a numbered item\n",
        "\n",
        "> a quotation line\n",
    };
    QByteArray out;
    out.reserve(size + 256);
    for (int i = 0; out.size() < size; ++i)
        out.append(lines[i % 6]);
    out.truncate(size);
    return out;
}

inline double medianMs(const std::function<void()> &work, int runs = 5)
{
    std::vector<double> times;
    work(); // warm-up
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A step that did not do what it should (a load refused, no frame painted): the benchmark says so
// and ends with a failure, rather than print a figure of work that was not done.
inline int &failedSteps()
{
    static int count = 0;
    return count;
}

inline bool check(bool ok, const char *what)
{
    if (!ok) {
        std::printf("FAILED: %s\n", what);
        std::fflush(stdout);
        ++failedSteps();
    }
    return ok;
}

inline int exitStatus()
{
    return failedSteps() == 0 ? 0 : 1;
}

// "ok" or "OVER" against the goal; "FAILED" when a step failed since the figure before.
inline const char *verdict(bool withinGoal)
{
    static int reported = 0;
    const bool failed = failedSteps() > reported;
    reported = failedSteps();
    return failed ? "FAILED" : withinGoal ? "ok" : "OVER";
}

inline void report(const char *name, double ms, double baselineMs, double goalRatio)
{
    const double ratio = baselineMs > 0 ? ms / baselineMs : 0;
    std::printf("%-52s %10.2f ms  baseline %10.2f ms  ratio %5.2fx  (goal <= %.2fx) %s\n", name, ms, baselineMs, ratio,
                goalRatio, verdict(baselineMs > 0 && ratio <= goalRatio));
    std::fflush(stdout);
}

// A figure beside a baseline that does other work, for comparison only: no goal.
inline void reportBeside(const char *name, double ms, double baselineMs)
{
    std::printf("%-52s %10.2f ms  baseline %10.2f ms  ratio %5.2fx  (no goal; %s)\n", name, ms, baselineMs,
                baselineMs > 0 ? ms / baselineMs : 0, verdict(true));
    std::fflush(stdout);
}

inline void reportAbsolute(const char *name, double value, const char *unit, double goal)
{
    std::printf("%-52s %10.3f %s  (goal <= %g %s) %s\n", name, value, unit, goal, unit, verdict(value <= goal));
    std::fflush(stdout);
}

// Resident set size in bytes, from /proc/self/status.
inline long long residentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return 0;
}

// Starts the peak over from the present resident size, so that what a benchmark did to make its
// data (and has let go since) is not counted in the peak of what it measures next.
inline void resetPeakResidentBytes()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

inline long long peakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return 0;
}

// Recovery copies of the documents a benchmark edits go to a folder of the run's own (removed at
// exit), never into the user's state folder where the next start would offer them.
inline void keepStateInTemporaryFolder()
{
    static QTemporaryDir state;
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
}

inline void printMachine()
{
    std::printf("machine: %d cores\n", QThread::idealThreadCount());
}

// ---- Memory of a process and everything it started

// The value in kB of `key` in a /proc file of "Key:  value kB" lines, in bytes; -1 when absent.
inline long long procField(const std::string &file, const char *key)
{
    std::ifstream in(file);
    std::string line;
    const size_t keyLength = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, keyLength, key) == 0 && line.size() > keyLength && line[keyLength] == ':')
            return std::atoll(line.c_str() + keyLength + 1) * (line.find("kB") != std::string::npos ? 1024 : 1);
    return -1;
}

// The fields of /proc/<pid>/stat after the command name (which may hold spaces and parentheses),
// starting with the state; false when the process is gone.
inline bool statFields(int pid, std::istringstream &fields)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 > line.size())
        return false;
    fields.str(line.substr(close + 2));
    return true;
}

// `pid` and every process below it (the web engine's zygote, renderer and GPU processes).
inline std::vector<int> processTree(int pid)
{
    std::vector<std::pair<int, int>> parents; // (pid, parent)
    if (DIR *proc = ::opendir("/proc")) {
        while (dirent *entry = ::readdir(proc)) {
            const int each = std::atoi(entry->d_name);
            if (each <= 0)
                continue;
            std::istringstream fields;
            if (!statFields(each, fields))
                continue;
            std::string state;
            int parent = 0;
            fields >> state >> parent;
            parents.emplace_back(each, parent);
        }
        ::closedir(proc);
    }
    std::vector<int> tree{pid};
    for (size_t i = 0; i < tree.size(); ++i)
        for (const auto &[each, parent] : parents)
            if (parent == tree[i])
                tree.push_back(each);
    return tree;
}

// Processor time used so far by `pid` and every process below it, in clock ticks.
inline long long treeCpuTicks(int pid)
{
    long long ticks = 0;
    for (int each : processTree(pid)) {
        std::istringstream fields;
        if (!statFields(each, fields))
            continue;
        std::string field;
        for (int index = 3; index <= 15 && fields >> field; ++index)
            if (index == 14 || index == 15)
                ticks += std::atoll(field.c_str());
    }
    return ticks;
}

// `environment` with a new, empty home at `home` for one start of the program: its settings, data,
// cache, state and runtime folders are made afresh, so nothing of an earlier start (settings,
// session, recovery copies) is reused.
inline QProcessEnvironment freshHomeEnvironment(QProcessEnvironment environment, const QString &home)
{
    for (const char *sub : {"config", "data", "cache", "state", "runtime"})
        QDir(home).mkpath(QLatin1String(sub));
    QFile::setPermissions(home + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    return environment;
}

struct TreeMemory {
    int processes = 0;
    int threads = 0;       // all threads of all of them
    long long rss = 0;     // resident, summed (pages shared between the processes count in each)
    long long pss = 0;     // proportional: shared pages divided among their users, so the sum is real
    long long peakRss = 0; // each process's own peak, summed (an upper bound of the tree's peak)
};

inline TreeMemory treeMemory(int pid)
{
    TreeMemory memory;
    for (int each : processTree(pid)) {
        const std::string folder = "/proc/" + std::to_string(each);
        const long long rss = procField(folder + "/status", "VmRSS");
        if (rss < 0)
            continue; // gone meanwhile
        ++memory.processes;
        memory.rss += rss;
        memory.peakRss += std::max(rss, procField(folder + "/status", "VmHWM"));
        memory.threads += int(std::max(0LL, procField(folder + "/status", "Threads")));
        memory.pss += std::max(0LL, procField(folder + "/smaps_rollup", "Pss"));
    }
    return memory;
}

inline TreeMemory ownTreeMemory()
{
    return treeMemory(int(::getpid()));
}

inline void printTreeMemory(const char *what, const TreeMemory &memory)
{
    std::printf("    (%s: %d process%s, %d threads, RSS %.1f MB, PSS %.1f MB, peak RSS %.1f MB)\n", what,
                memory.processes, memory.processes == 1 ? "" : "es", memory.threads, memory.rss / 1048576.0,
                memory.pss / 1048576.0, memory.peakRss / 1048576.0);
}

} // namespace Bench
