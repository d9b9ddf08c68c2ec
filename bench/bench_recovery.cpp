// Recovery copies against typing: keystrokes in a 20 MB document with recovery copies on against
// the same document with them off, in the same run, typed at a steady 30 keys a second (with a
// pause, so copies fall due both while typing goes on and after it stops). Each keystroke is timed
// from the moment it was due, not from when it was sent, so a copy taken on the main thread that
// holds up the next key counts against it; the end is the painted frame. Then the two parts of a
// copy on their own: taking the 20 MB text's snapshot on the main thread, and writing it (the
// writer thread's work, reading the snapshot).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

#include "BenchSupport.h"
#include "BenchWindowSupport.h"
#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "platform/AppEnvironment.h"
#include "services/RecoveryKeeper.h"
#include "services/RecoveryStore.h"
#include "services/RecoveryWriter.h"

namespace {
using Bench::PaintWatch;
using Bench::percentile;

constexpr qsizetype twentyMB = 20 * 1024 * 1024 - 4096; // under the loader's limit
constexpr int keyIntervalMs = 33;

// One document window on the 20 MB file, its copies kept by `store`.
struct Window {
    Window(const QString &path, RecoveryStore *store)
    {
        RecoveryStore::setCurrent(store);
        controller = std::make_unique<EditorWindowController>(path);
        controller->page()->resize(960, 660);
        controller->page()->show();
        watch = std::make_unique<PaintWatch>(Bench::textViewOf(*controller)->viewport());
        watch->waitForPaint();
        // The keeper takes its store when it is first asked for.
        controller->recoveryKeeper();
        RecoveryStore::setCurrent(nullptr);
    }
    std::unique_ptr<EditorWindowController> controller;
    std::unique_ptr<PaintWatch> watch;
};

// Runs the event loop (timers, the writer's answers) until `due`.
void idleUntil(const QElapsedTimer &clock, qint64 dueMs)
{
    // One pass at a time: the key goes when it is due, not after a further millisecond of events.
    while (clock.elapsed() < dueMs)
        QApplication::processEvents(QEventLoop::AllEvents);
}

// `count` keys at the steady pace, starting now; each time is from when the key was due to the
// painted frame.
void typeSteadily(Window &window, int count, std::vector<double> &times)
{
    MarkdownTextView *view = Bench::textViewOf(*window.controller);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i) {
        const qint64 dueMs = qint64(i) * keyIntervalMs;
        idleUntil(clock, dueMs);
        const QChar ch = QLatin1Char("the quick brown fox jumps over the lazy dog "[i % 44]);
        window.watch->reset();
        QKeyEvent press(QEvent::KeyPress, int(ch.toUpper().unicode()), Qt::NoModifier, QString(ch));
        QApplication::sendEvent(view, &press);
        QKeyEvent release(QEvent::KeyRelease, int(ch.toUpper().unicode()), Qt::NoModifier, QString(ch));
        QApplication::sendEvent(view, &release);
        window.watch->waitForPaintOnePassAtATime();
        times.push_back(double(clock.nsecsElapsed() - dueMs * 1000000) / 1e6);
    }
}

// A round: 6 s of typing (a copy falls due while it goes on), a pause a little longer than the
// keeper's, then 6 s more while that copy is written.
void typeRound(Window &window, std::vector<double> &times)
{
    const int burst = 6000 / keyIntervalMs;
    typeSteadily(window, burst, times);
    QElapsedTimer pause;
    pause.start();
    idleUntil(pause, RecoveryKeeper::pauseMs + 100);
    typeSteadily(window, burst, times);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Bench::keepStateInTemporaryFolder();
    AppEnvironment::prepareBeforeApplication();
    QApplication app(argc, argv);
    AppEnvironment::configureApplication();
    Bench::failOnAnyAlert();
    Bench::printMachine();
    QTemporaryDir dir;
    const QString path = Bench::writeData(dir, QStringLiteral("large.md"), Bench::ordinaryNotes(twentyMB));

    // On: a store in a folder of its own. Off: a store that was never opened, so the keeper
    // takes no copy and writes nothing (everything else a keystroke does is the same).
    RecoveryStore on(dir.filePath(QStringLiteral("state/recovery")));
    if (!on.open()) {
        std::fprintf(stderr, "the recovery folder could not be made\n");
        return 1;
    }
    RecoveryStore off(dir.filePath(QStringLiteral("unused/recovery")));
    Window withCopies(path, &on);
    Window without(path, &off);
    for (Window *window : {&withCopies, &without}) {
        MarkdownTextView *view = Bench::textViewOf(*window->controller);
        view->setFocus();
        view->setSelectedRange({view->length() / 2, 0});
        view->ensureCursorVisible();
        window->watch->waitForPaint();
    }

    std::vector<double> onTimes, offTimes;
    for (int round = 0; round < 2; ++round) {
        typeRound(without, offTimes);
        typeRound(withCopies, onTimes);
    }
    // The last copy falls due a pause after the last key; its text is taken, then written.
    RecoveryKeeper &keeper = withCopies.controller->recoveryKeeper();
    QElapsedTimer last;
    last.start();
    idleUntil(last, RecoveryKeeper::pauseMs + 100);
    while ((keeper.isWritePending() || keeper.isSnapshotUnderWay()) && last.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    on.writer().waitUntilIdle();
    QApplication::processEvents();

    // The copies were really taken and written, and hold the text as it is now.
    const int writes = keeper.writesStarted();
    QFile copyFile(keeper.copyPath());
    const std::optional<RecoveryCopy> copy =
        copyFile.open(QIODevice::ReadOnly) ? RecoveryStore::parse(copyFile.readAll()) : std::nullopt;
    const bool copyHolds = copy && copy->text == withCopies.controller->document().text();
    if (!copyHolds)
        std::fprintf(stderr, "copy %s: %s, %lld chars against %lld\n", qPrintable(keeper.copyPath()),
                     copy ? "read" : "unreadable", copy ? (long long)copy->text.size() : -1LL,
                     (long long)withCopies.controller->document().text().size());
    std::printf("copies written while typing with recovery on: %d (the last holds the text: %s)\n", writes,
                copyHolds ? "yes" : "NO");
    if (writes < 4 || !copyHolds || without.controller->recoveryKeeper().writesStarted() != 0) {
        std::fprintf(stderr, "the copies were not taken as they should be\n");
        return 1;
    }

    const double onP99 = percentile(onTimes, 0.99), offP99 = percentile(offTimes, 0.99);
    std::printf("keystrokes: %zu with recovery on, %zu off\n", onTimes.size(), offTimes.size());
    Bench::report("keystroke in 20 MB, p99, recovery on vs off", onP99, offP99, 1.25);
    Bench::reportAbsolute("keystroke in 20 MB, p99, recovery on", onP99, "ms", 16);
    Bench::reportAbsolute("keystroke in 20 MB, p99, recovery off", offP99, "ms", 16);
    std::printf("%-52s %10.2f ms  off %10.2f ms  max on %.2f ms, off %.2f ms\n", "keystroke in 20 MB, median on",
                percentile(onTimes, 0.5), percentile(offTimes, 0.5), percentile(onTimes, 1.0),
                percentile(offTimes, 1.0));

    // The two parts of one copy of the 20 MB text: taking its snapshot on the main thread (what a
    // keystroke may wait for), and writing it, the snapshot read on the writer's thread.
    std::vector<double> takeTimes;
    TextSnapshot snapshot;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer one;
        one.start();
        snapshot = withCopies.controller->document().snapshot();
        takeTimes.push_back(one.nsecsElapsed() / 1e6);
    }
    Bench::reportAbsolute("copy of 20 MB: taking the text (main thread)", percentile(takeTimes, 1.0), "ms", 16);
    const QString target = on.copyPathFor(on.nextSerial());
    const double writeMs = Bench::medianMs(
        [&] {
            on.writer().write(target, on.headerFor(path, {}), {}, nullptr, {}, snapshot);
            on.writer().waitUntilIdle();
        },
        5);
    QFile written(target);
    const std::optional<RecoveryCopy> check =
        written.open(QIODevice::ReadOnly) ? RecoveryStore::parse(written.readAll()) : std::nullopt;
    if (!check || check->text != withCopies.controller->document().text()) {
        std::fprintf(stderr, "writing the copy failed, or it is not the text\n");
        return 1;
    }
    std::printf("%-52s %10.2f ms  (the writer thread's work: UTF-8, write, fsync, rename)\n",
                "copy of 20 MB: writing it", writeMs);
    return 0;
}
