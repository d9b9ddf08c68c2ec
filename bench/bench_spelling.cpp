// The spelling check against typing: keystrokes with the check on against the same document with
// it off, in the same run, in a 20 MB and in a 100 KB Markdown file, typed at a steady 30 keys a
// second with pauses longer than the check's, so checks fall due between keys. Each keystroke is
// timed from the moment it was due to the painted frame, so a check that holds up the next key
// counts against it. Then the longest stretch the check holds the main thread after a page is
// scrolled into view (its slices), against the same scroll with the check off.
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "BenchPlatforms.h"
#include "BenchSupport.h"
#include "BenchWindowSupport.h"
#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "editor/SpellCheck.h"
#include "platform/AppEnvironment.h"
#include "services/SpellDictionaries.h"

namespace {
using Bench::PaintWatch;
using Bench::percentile;

constexpr int keyIntervalMs = 33;

struct Window {
    Window(const QString &path, bool spelling)
    {
        controller = std::make_unique<EditorWindowController>(path);
        controller->setCheckSpellingWhileTyping(spelling);
        controller->chooseSpellingLanguage(QStringLiteral("en"));
        controller->page()->resize(960, 660);
        controller->page()->show();
        view = Bench::textViewOf(*controller);
        watch = std::make_unique<PaintWatch>(view->viewport());
        watch->waitForPaint();
        view->setFocus();
        // At the start of a paragraph of prose in the middle (not in a code span of a list item).
        const qsizetype prose = view->string().indexOf(QStringLiteral("A paragraph"), view->length() / 2);
        view->setSelectedRange({prose < 0 ? view->length() / 2 : prose, 0});
        view->ensureCursorVisible();
        watch->waitForPaint();
    }
    std::unique_ptr<EditorWindowController> controller;
    MarkdownTextView *view = nullptr;
    std::unique_ptr<PaintWatch> watch;
};

void idleUntil(const QElapsedTimer &clock, qint64 dueMs)
{
    while (clock.elapsed() < dueMs)
        QApplication::processEvents(QEventLoop::AllEvents);
}

// Words with mistakes among them, so that marks come and go while typing.
const char *typed = "teh quick brwon fox jumps over the lazzy dog ";

void typeSteadily(Window &window, int count, int offset, std::vector<double> &times)
{
    QElapsedTimer clock;
    clock.start();
    const int length = int(std::strlen(typed));
    for (int i = 0; i < count; ++i) {
        idleUntil(clock, qint64(i) * keyIntervalMs);
        const qint64 dueNs = qint64(i) * keyIntervalMs * 1000000;
        const QChar ch = QLatin1Char(typed[(i + offset) % length]);
        window.watch->reset();
        QKeyEvent press(QEvent::KeyPress, int(ch.toUpper().unicode()), Qt::NoModifier, QString(ch));
        QApplication::sendEvent(window.view, &press);
        QKeyEvent release(QEvent::KeyRelease, int(ch.toUpper().unicode()), Qt::NoModifier, QString(ch));
        QApplication::sendEvent(window.view, &release);
        window.watch->waitForPaintOnePassAtATime();
        times.push_back(double(clock.nsecsElapsed() - dueNs) / 1e6);
    }
}

// Bursts of 3 s of typing, each followed by a pause longer than the check's, while it runs.
void typeRound(Window &window, std::vector<double> &times)
{
    for (int burst = 0; burst < 3; ++burst) {
        typeSteadily(window, 3000 / keyIntervalMs, burst * 7, times);
        QElapsedTimer pause;
        pause.start();
        idleUntil(pause, SpellCheck::typingPauseMs + 150);
    }
}

// Scrolls a page further and measures the longest single turn of the event loop until the page is
// painted and (with the check on) checked.
double longestTurnAfterScroll(Window &window)
{
    QScrollBar *bar = window.view->verticalScrollBar();
    double longest = 0;
    for (int page = 0; page < 10; ++page) {
        window.watch->reset();
        bar->setValue(std::min(bar->maximum(), bar->value() + bar->pageStep()));
        QElapsedTimer clock;
        clock.start();
        do {
            QElapsedTimer turn;
            turn.start();
            QApplication::processEvents(QEventLoop::AllEvents);
            longest = std::max(longest, double(turn.nsecsElapsed()) / 1e6);
        } while ((!window.watch->painted || window.controller->spellCheck().isCheckPending()) &&
                 clock.elapsed() < 5000);
    }
    return longest;
}

int measure(const QTemporaryDir &dir, qsizetype size, const char *label)
{
    const QString path = Bench::writeData(dir, QStringLiteral("notes-%1.md").arg(size), Bench::ordinaryNotes(size));
    Window on(path, true);
    Window off(path, false);
    // The first check after opening, scrolled to the middle: the state of the Markdown blocks is
    // carried down from the top, in slices, and the dictionary is loaded.
    {
        QElapsedTimer clock;
        clock.start();
        double longest = 0;
        while (on.controller->spellCheck().isCheckPending() && clock.elapsed() < 20000) {
            QElapsedTimer turn;
            turn.start();
            QApplication::processEvents(QEventLoop::AllEvents);
            longest = std::max(longest, double(turn.nsecsElapsed()) / 1e6);
        }
        const qint64 total = clock.elapsed();
        if (on.controller->spellCheck().isCheckPending() || on.controller->spellCheck().marked().size() != 0) {
            std::fprintf(stderr, "the first check did not end, or marked words in correct text\n");
            return 1;
        }
        char name[96];
        std::snprintf(name, sizeof name, "first check of the middle of %s: longest turn", label);
        Bench::reportAbsolute(name, longest, "ms", 16);
        std::printf("%-52s %10lld ms (from the window's first frame, its start delay %d ms included)\n",
                    "  until checked", (long long)total, SpellCheck::startDelayMs);
    }
    std::vector<double> onTimes, offTimes;
    for (int round = 0; round < 2; ++round) {
        typeRound(off, offTimes);
        typeRound(on, onTimes);
    }
    on.controller->spellCheck().checkNow();
    const size_t marks = on.controller->spellCheck().marked().size();
    std::printf("%s: %zu keystrokes with the check on, %zu off; %zu misspelled words marked on screen\n", label,
                onTimes.size(), offTimes.size(), marks);
    if (marks == 0 || !off.controller->spellCheck().marked().empty()) {
        std::fprintf(stderr, "the check did not mark the mistakes typed, or marked with the check off\n");
        return 1;
    }
    const double onP99 = percentile(onTimes, 0.99), offP99 = percentile(offTimes, 0.99);
    char name[96];
    std::snprintf(name, sizeof name, "keystroke in %s, p99, spelling on vs off", label);
    Bench::report(name, onP99, offP99, 1.25);
    std::snprintf(name, sizeof name, "keystroke in %s, p99, spelling on", label);
    Bench::reportAbsolute(name, onP99, "ms", 16);
    std::printf("%-52s %10.2f ms  off %10.2f ms\n", "  median on", percentile(onTimes, 0.5), percentile(offTimes, 0.5));

    const double onTurn = longestTurnAfterScroll(on);
    const double offTurn = longestTurnAfterScroll(off);
    std::snprintf(name, sizeof name, "page scrolled in %s: longest turn, on vs off", label);
    Bench::reportBeside(name, onTurn, offTurn);
    std::snprintf(name, sizeof name, "page scrolled in %s: longest turn, spelling on", label);
    Bench::reportAbsolute(name, onTurn, "ms", 16);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    Bench::keepStateInTemporaryFolder();
    if (const int status = Bench::runOnEachPlatform(argv); status >= 0)
        return status;
    AppEnvironment::prepareBeforeApplication();
    QApplication app(argc, argv);
    AppEnvironment::configureApplication();
    Bench::failOnAnyAlert();
    Bench::printMachine();
    if (!SpellDictionaries::shared().dictionary(QStringLiteral("en"))) {
        std::fprintf(stderr, "no English dictionary (hunspell-en-us): nothing to measure\n");
        return 1;
    }
    QTemporaryDir dir;
    int failures = measure(dir, 20 * 1024 * 1024 - 4096, "20 MB");
    failures += measure(dir, 100 * 1024, "100 KB");
    return failures == 0 ? 0 : 1;
}
