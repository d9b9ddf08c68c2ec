// Searching a 20 MB document with 100,000 matches, against a plain case-insensitive indexOf loop
// over the same text in the same run; then the same search in a real window, painting included,
// and frames of typing and scrolling with those 100,000 matches painted.
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <unicode/uregex.h>
#include <vector>

#include "BenchPlatforms.h"
#include "BenchSupport.h"
#include "BenchWindowSupport.h"
#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "panels/FindReplaceBarView.h"
#include "platform/AppEnvironment.h"
#include "text/SearchEngine.h"

namespace {

// About 20 MB of prose-like lines, with "Needle" in varying case 100,000 times. With `accents`,
// one word in fifty carries a precomposed or decomposed accent, as in French or German notes.
QString makeDocument(bool accents)
{
    const QString words[] = {"alpha", "river", "stone", "market", "window", "garden", "silver", "orbit"};
    const QString accented[] = {QStringLiteral("caf\u00E9"), QStringLiteral("cafe\u0301"), QStringLiteral("M\u00FCnze"),
                                QStringLiteral("na\u00EFve")};
    const QString needles[] = {"needle", "Needle", "NEEDLE", "nEEdle"};
    QString text;
    text.reserve(20 * 1024 * 1024 + 1024);
    qsizetype placed = 0;
    unsigned seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    const qsizetype target = 20 * 1024 * 1024;
    const qsizetype spacing = target / 100000; // one needle about every 209 characters
    qsizetype sinceNeedle = 0;
    while (text.size() < target) {
        if (sinceNeedle >= spacing && placed < 100000) {
            text += needles[placed % 4];
            ++placed;
            sinceNeedle = 0;
        } else if (accents && next() % 50 == 0) {
            text += accented[next() % 4];
        } else {
            text += words[next() % 8];
        }
        const qsizetype before = text.size();
        text += (next() % 12 == 0) ? QLatin1Char('\n') : QLatin1Char(' ');
        sinceNeedle += text.size() - before + 6;
    }
    return text;
}

volatile qsizetype benchSink = 0; // keeps the baseline loop from being optimised away

qsizetype indexOfLoop(const QString &text, const QString &needle, Qt::CaseSensitivity cs = Qt::CaseInsensitive)
{
    qsizetype count = 0;
    const QStringView view(text);
    for (qsizetype at = view.indexOf(needle, 0, cs); at >= 0; at = view.indexOf(needle, at + needle.size(), cs))
        ++count;
    benchSink = count;
    return count;
}

void benchSearch(const char *name, const QString &text)
{
    const QString needle = QStringLiteral("needle");
    qsizetype baselineCount = 0;
    qsizetype engineCount = 0;
    const double baseline = Bench::medianMs([&] { baselineCount = indexOfLoop(text, needle); });
    const double engine = Bench::medianMs([&] { engineCount = SearchEngine::findAll(text, needle, false).size(); });
    std::printf("%s: %lld code units, %lld matches (indexOf loop: %lld)\n", name, (long long)text.size(),
                (long long)engineCount, (long long)baselineCount);
    Bench::check(engineCount == 100000, "the search did not find the 100,000 matches");
    Bench::report(name, engine, baseline, 3.0);
}

// ICU's own loop over the same text: open the pattern, findNext until the end, count.
qsizetype icuLoop(const QString &text, const QString &pattern, unsigned flags)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    URegularExpression *regex = uregex_open(reinterpret_cast<const UChar *>(pattern.utf16()), int32_t(pattern.size()),
                                            flags, &parseError, &status);
    uregex_setText(regex, reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()), &status);
    qsizetype count = 0;
    while (U_SUCCESS(status) && uregex_findNext(regex, &status)) {
        (void)uregex_start(regex, 0, &status);
        (void)uregex_end(regex, 0, &status);
        ++count;
    }
    uregex_close(regex);
    benchSink = count;
    return U_SUCCESS(status) ? count : -1;
}

// A regular-expression search of the find bar against ICU's loop for the same pattern and flags;
// then the same pattern with whole words (beside the plain loop, without a goal: it asks for the
// word boundaries of every match).
void benchRegex(const char *name, const QString &text, const QString &pattern, qsizetype expected)
{
    qsizetype baselineCount = 0;
    qsizetype engineCount = 0;
    SearchEngine::SearchProblem problem = SearchEngine::SearchProblem::none;
    const double baseline =
        Bench::medianMs([&] { baselineCount = icuLoop(text, pattern, UREGEX_MULTILINE | UREGEX_CASE_INSENSITIVE); });
    const double engine = Bench::medianMs([&] {
        const SearchEngine::SearchResult result = SearchEngine::search(text, pattern, {false, false, true});
        engineCount = result.matches.size();
        problem = result.problem;
    });
    std::printf("%s: pattern %s, %lld matches (ICU loop: %lld)\n", name, qPrintable(pattern), (long long)engineCount,
                (long long)baselineCount);
    Bench::check(problem == SearchEngine::SearchProblem::none, "the regular-expression search reported a problem");
    Bench::check(engineCount == baselineCount && engineCount == expected,
                 "the regular-expression search found other matches than ICU's loop");
    Bench::report(name, engine, baseline, 1.5);
    qsizetype wordsCount = 0;
    const double words = Bench::medianMs([&] {
        wordsCount = SearchEngine::search(text, pattern, {false, true, true}).matches.size();
    });
    Bench::check(wordsCount > 0 && wordsCount <= engineCount, "the whole-words search found nothing");
    std::printf("  whole words: %lld matches\n", (long long)wordsCount);
    Bench::reportBeside("  the same, whole words (vs ICU's loop)", words, baseline);
}

struct FrameTimes {
    double median = 0;
    double p99 = 0;
};

FrameTimes summarize(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    FrameTimes result;
    result.median = times[times.size() / 2];
    result.p99 = times[std::min(times.size() - 1, times.size() * 99 / 100)];
    return result;
}

// The search as the find bar runs it in a window holding the document, with the painting of the
// frame that shows the result; then typing and scrolling with every match painted.
void benchWindow(const QString &text)
{
    EditorWindowController controller;
    controller.page()->resize(960, 660);
    controller.page()->show();
    QApplication::processEvents();
    MarkdownTextView *view = Bench::textViewOf(controller);
    view->setString(text);
    view->setSelectedRange({text.size() / 2, 0});
    controller.showFindBar(false);
    Bench::findBarOf(controller)->searchField()->setText(QStringLiteral("needle"));
    QApplication::processEvents();
    QWidget *viewport = view->viewport();

    const QString needle = QStringLiteral("needle");
    const double baseline = Bench::medianMs([&] { indexOfLoop(text, needle); });
    const double search = Bench::medianMs([&] {
        controller.performSearch(needle, false);
        viewport->repaint();
    });
    std::printf("window search: %lld matches painted\n", (long long)controller.searchMatches().size());
    Bench::check(controller.searchMatches().size() == 100000, "the window's search did not find the 100,000 matches");
    Bench::report("search 20 MB in the window, painting included", search, baseline, 3.0);

    // Typing: each keystroke changes the text and paints its frame; the matches stay painted
    // (the refresh waits for a pause in typing).
    std::vector<double> typing;
    for (int i = 0; i < 60; ++i) {
        QElapsedTimer timer;
        timer.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QApplication::sendEvent(view, &press);
        viewport->repaint();
        typing.push_back(timer.nsecsElapsed() / 1e6);
    }
    const FrameTimes typed = summarize(typing);
    std::printf("typing with %lld matches painted: median %.2f ms, p99 %.2f ms\n",
                (long long)controller.searchMatches().size(), typed.median, typed.p99);
    Bench::reportAbsolute("typing frame with 100,000 matches painted (p99)", typed.p99, "ms", 16);

    // Scrolling through the document a page at a time, every frame painted.
    QScrollBar *bar = Bench::textViewOf(controller)->verticalScrollBar();
    std::vector<double> scrolling;
    const int step = std::max(1, bar->pageStep());
    bar->setValue(0);
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer timer;
        timer.start();
        bar->setValue((bar->value() + step * 37) % std::max(1, bar->maximum()));
        viewport->repaint();
        scrolling.push_back(timer.nsecsElapsed() / 1e6);
    }
    const FrameTimes scrolled = summarize(scrolling);
    std::printf("scrolling with %lld matches painted: median %.2f ms, p99 %.2f ms\n",
                (long long)controller.searchMatches().size(), scrolled.median, scrolled.p99);
    Bench::reportAbsolute("scrolling frame with 100,000 matches painted (p99)", scrolled.p99, "ms", 16);
}

} // namespace

int main(int argc, char **argv)
{
    Bench::keepStateInTemporaryFolder();
    if (const int status = Bench::runOnEachPlatform(argv); status >= 0)
        return status;
    AppEnvironment::prepareBeforeApplication();
    QApplication app(argc, argv);
    Bench::printMachine();

    const QString plain = makeDocument(false);
    benchSearch("search 20 MB, 100,000 matches, ignoring case", plain);
    const QString accented = makeDocument(true);
    benchSearch("search 20 MB with accents, 100,000 matches, ignoring case", accented);
    {
        // Against the same search: an exact-case indexOf loop for the same needle.
        qsizetype exactCount = 0;
        qsizetype exactBaselineCount = 0;
        const double baseline = Bench::medianMs(
            [&] { exactBaselineCount = indexOfLoop(plain, QStringLiteral("Needle"), Qt::CaseSensitive); });
        const double exact =
            Bench::medianMs([&] { exactCount = SearchEngine::findAll(plain, QStringLiteral("Needle"), true).size(); });
        Bench::check(exactCount == exactBaselineCount && exactCount == 25000, "exact-case search found other matches");
        Bench::report("search 20 MB, exact case (vs exact-case indexOf)", exact, baseline, 3.0);
        // Either spelling of the word matches: the plainest way to find both is one loop each.
        qsizetype composedCount = 0;
        qsizetype spellingsCount = 0;
        const double spellings = Bench::medianMs([&] {
            spellingsCount = indexOfLoop(accented, QStringLiteral("caf\u00E9")) +
                             indexOfLoop(accented, QStringLiteral("cafe\u0301"));
        });
        const double composed = Bench::medianMs(
            [&] { composedCount = SearchEngine::findAll(accented, QStringLiteral("caf\u00E9"), false).size(); });
        Bench::check(composedCount == spellingsCount && composedCount > 0, "the accented search missed a spelling");
        std::printf("accented word: %lld matches in both spellings\n", (long long)composedCount);
        Bench::report("search 20 MB for an accented word (vs a loop a spelling)", composed, spellings, 3.0);
    }
    benchRegex("regex search 20 MB, 100,000 matches", plain, QStringLiteral("ne+dle"), 100000);
    benchRegex("regex search 20 MB, groups, 100,000 matches", plain, QStringLiteral("(n)e+(dle)"), 100000);
    benchWindow(plain);
    return Bench::exitStatus();
}
