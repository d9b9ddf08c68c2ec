#pragma once

// A small harness for the benchmarks: time a piece of work several times, take the median,
// and print it next to a baseline measured in the same run, so the ratio holds on a noisy machine.
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace Bench {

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

inline void report(const char *name, double ms, double baselineMs, double goalRatio)
{
    const double ratio = baselineMs > 0 ? ms / baselineMs : 0;
    std::printf("%-52s %10.2f ms  baseline %10.2f ms  ratio %5.2fx  (goal <= %.2fx) %s\n", name, ms, baselineMs, ratio,
                goalRatio, ratio <= goalRatio ? "ok" : "OVER");
}

inline void reportAbsolute(const char *name, double value, const char *unit, double goal)
{
    std::printf("%-52s %10.3f %s  (goal <= %g %s) %s\n", name, value, unit, goal, unit, value <= goal ? "ok" : "OVER");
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

} // namespace Bench
