// Start-up with the last session to bring back: ten 100 KB Markdown tabs reopened from the
// session file, against a start with the same ten files on the command line, each timed from the
// start of the process to its first painted frame, by turns, nine of each after a warm-up. Each
// start is a fresh home; the program's own report of its windows says whether all ten tabs came.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "BenchPlatforms.h"
#include "BenchSupport.h"
#include "app/Session.h"

namespace {

constexpr int tabCount = 10;

QString programPath()
{
    const QString fromEnvironment = qEnvironmentVariable("BRIMVALE_BINARY");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../src/brimvale"));
}

struct Home {
    QProcessEnvironment environment;
    QString stateFile; // where the program reports its windows and tabs
};

// A fresh home for each start, with the session of `files` left by a quit when `withSession`.
Home freshHome(const QTemporaryDir &scratch, int run, const QStringList &files, bool withSession)
{
    const QString home = scratch.filePath(QStringLiteral("home-%1").arg(run));
    QProcessEnvironment environment = Bench::freshHomeEnvironment(QProcessEnvironment::systemEnvironment(), home);
    environment.insert(QStringLiteral("BRIMVALE_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
    const QString stateFile = home + QStringLiteral("/windows.txt");
    environment.insert(QStringLiteral("BRIMVALE_STATE_FILE"), stateFile);
    if (withSession) {
        Session::State state;
        Session::Window window;
        for (const QString &file : files) {
            Session::Tab tab{file, {}};
            tab.view.selection = {1000, 0};
            window.tabs.append(tab);
        }
        window.current = int(files.size()) - 1; // the last one in front, as after opening them in turn
        state.windows = {window};
        Bench::check(Session::write(state, home + QStringLiteral("/state/Brimvale/session.json")),
                     "writing the session file");
    }
    return {environment, stateFile};
}

// Milliseconds from the start of the process to its first frame, and the tabs it reported.
struct Outcome {
    double ms = -1;
    int tabs = 0;
};

Outcome startOnce(const QStringList &arguments, const Home &home)
{
    QProcess process;
    process.setProcessEnvironment(home.environment);
    QElapsedTimer timer;
    timer.start();
    process.start(programPath(), arguments);
    Outcome outcome;
    QByteArray output;
    while (outcome.ms < 0 && process.waitForReadyRead(30000)) {
        output += process.readAllStandardOutput();
        if (output.contains("first-frame"))
            outcome.ms = timer.nsecsElapsed() / 1e6;
    }
    if (!process.waitForFinished(30000))
        process.kill();
    process.waitForFinished();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        outcome.ms = -1;
    QFile state(home.stateFile);
    if (state.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = state.readAll().split('\n');
        for (const QByteArray &line : lines)
            if (!line.isEmpty())
                outcome.tabs += int(line.count('|')) + 1;
    }
    return outcome;
}

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (const int status = Bench::runOnEachPlatform(argv); status >= 0)
        return status;
    QCoreApplication app(argc, argv);
    Bench::printMachine();
    if (!QFileInfo(programPath()).isExecutable()) {
        std::printf("FAILED: program not found: %s\n", qPrintable(programPath()));
        return 1;
    }
    QTemporaryDir scratch;
    QStringList files;
    for (int i = 1; i <= tabCount; ++i) {
        const QString path = scratch.filePath(QStringLiteral("notes-%1.md").arg(i));
        const QByteArray notes = Bench::ordinaryNotes(100 * 1024);
        QFile file(path);
        Bench::check(file.open(QIODevice::WriteOnly) && file.write(notes) == notes.size(), "writing a document");
        files << path;
    }

    const int runs = 9;
    std::vector<double> restored, commandLine;
    int run = 0;
    bool ok = true;
    for (int i = 0; i <= runs && ok; ++i) {
        const Outcome session = startOnce({}, freshHome(scratch, ++run, files, true));
        const Outcome given = startOnce(files, freshHome(scratch, ++run, files, false));
        ok = session.ms >= 0 && given.ms >= 0;
        Bench::check(session.ms >= 0, "the start with a session painted no frame");
        Bench::check(given.ms >= 0, "the start with ten files painted no frame");
        Bench::check(session.tabs == tabCount, "the start with a session did not reopen the ten tabs");
        Bench::check(given.tabs == tabCount, "the start with ten files did not open ten tabs");
        if (i > 0) {
            restored.push_back(session.ms);
            commandLine.push_back(given.ms);
        }
    }
    if (ok) {
        std::printf("%d tabs of 100 KB Markdown, %d starts of each by turns\n", tabCount, runs);
        Bench::report("start to first frame, last session of ten tabs", median(restored), median(commandLine), 1.2);
        std::printf("    (baseline: the same ten files given on the command line)\n");
    }
    return Bench::exitStatus();
}
