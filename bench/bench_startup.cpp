// Cold start to the first painted window: the real program against a bare Qt window program
// (this same executable started with --bare-window), both started as fresh processes, timed to
// the moment each reports its first paint. Also checks that starting shows no web engine: the
// preview's engine starts only when a preview is first needed.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <dlfcn.h>

#include "BenchSupport.h"

namespace {

class FirstPaint : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && qobject_cast<QMainWindow *>(watched)) {
            std::printf("first-frame\n");
            std::fflush(stdout);
            QCoreApplication::exit(0);
        }
        return false;
    }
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
    FirstPaint probe;
    app.installEventFilter(&probe);
    QMainWindow window;
    window.resize(960, 660);
    window.show();
    return app.exec();
}

QString programPath()
{
    const QString fromEnvironment = qEnvironmentVariable("BRIMVALE_BINARY");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../src/brimvale"));
}

// Milliseconds from the start of the process to its "first-frame" line.
double timeToFirstFrame(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    double elapsed = -1;
    while (process.waitForReadyRead(30000)) {
        if (process.readAllStandardOutput().contains("first-frame")) {
            elapsed = timer.nsecsElapsed() / 1e6;
            break;
        }
    }
    if (!process.waitForFinished(30000))
        process.kill();
    return elapsed;
}

// The processes whose parent is `pid` and whose name contains `name`.
int childrenNamed(qint64 pid, const QByteArray &name)
{
    int count = 0;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == pid && line.contains(name))
            ++count;
    }
    return count;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--bare-window")
        return runBareWindow(argc, argv);

    QCoreApplication app(argc, argv);
    Bench::printMachine();
    const QString program = programPath();
    if (!QFileInfo(program).isExecutable()) {
        std::printf("program not found: %s\n", qPrintable(program));
        return 1;
    }
    QTemporaryDir home;
    for (const char *sub : {"config", "data", "runtime"})
        QDir(home.path()).mkpath(QLatin1String(sub));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(QStringLiteral("DISPLAY")) && !environment.contains(QStringLiteral("WAYLAND_DISPLAY")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    QProcessEnvironment programEnvironment = environment;
    programEnvironment.insert(QStringLiteral("BRIMVALE_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
    // A document on the command line, as a start from the file manager has.
    const QString document = home.filePath(QStringLiteral("notes.md"));
    {
        QFile file(document);
        file.open(QIODevice::WriteOnly);
        for (int i = 0; i < 200; ++i)
            file.write("## Heading\n\nSome *Markdown* text with a [link](https://example.org) and `code`.\n\n");
    }

    const QString self = QCoreApplication::applicationFilePath();
    const int runs = 9;
    const double bare = Bench::medianMs([&] { timeToFirstFrame(self, {"--bare-window"}, environment); }, runs);
    const double untitled = Bench::medianMs([&] { timeToFirstFrame(program, {}, programEnvironment); }, runs);
    const double withFile = Bench::medianMs([&] { timeToFirstFrame(program, {document}, programEnvironment); }, runs);
    const double bareWithEngine = Bench::medianMs(
        [&] {
            timeToFirstFrame(self, {"--bare-window", "--load-web-engine"}, environment);
        },
        runs);
    Bench::report("cold start to first frame, untitled window", untitled, bare, 1.5);
    Bench::report("cold start to first frame, with a Markdown file", withFile, bare, 1.5);
    // What loading the web engine's libraries alone costs a bare window (not a goal: the share of
    // the start-up that linking the preview's engine brings, before any of our code runs).
    Bench::report("bare window that loads the web engine libraries", bareWithEngine, bare, 1.5);
    Bench::report("cold start, untitled, against that bare window", untitled, bareWithEngine, 1.5);

    // Started and left running: no web engine process appears while only the source shows.
    QProcess running;
    QProcessEnvironment runningEnvironment = environment;
    const QString stateFile = home.filePath(QStringLiteral("state.txt"));
    runningEnvironment.insert(QStringLiteral("BRIMVALE_STATE_FILE"), stateFile);
    running.setProcessEnvironment(runningEnvironment);
    running.start(program, {document});
    running.waitForStarted();
    QElapsedTimer wait;
    wait.start();
    while (!QFile::exists(stateFile) && wait.elapsed() < 20000)
        QThread::msleep(20);
    QThread::msleep(1500); // time for anything started in the background to show up
    const int engines = childrenNamed(running.processId(), "QtWebEngine");
    Bench::reportAbsolute("web engine processes after start (edit mode)", engines, "", 0);
    running.terminate();
    if (!running.waitForFinished(5000))
        running.kill();
    return 0;
}
