// The status bar's statistics per keystroke on a 20 MB document with the caret at its end: the
// counts and the caret's line come from the editor's block structure, so a keystroke costs the
// same at the end of 20 MB as in a short note. Printed beside a scan of the text, which is what
// every keystroke would cost without it.
#include <QApplication>

#include "BenchPlatforms.h"
#include "BenchSupport.h"
#include "BenchWindowSupport.h"
#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "platform/AppEnvironment.h"
#include "text/TextNavigation.h"

namespace {

QString makeDocument(qsizetype targetUnits)
{
    // Ordinary Markdown lines of varied length, about 20 MB in UTF-8.
    const QStringList lines = {
        QStringLiteral("# Heading of a section"),
        QStringLiteral("A line of prose with *emphasis*, `code` and a [link](https://example.org)."),
        QStringLiteral("- a list item"),
        QString(),
        QStringLiteral("    indented code();"),
        QStringLiteral("Ünïcödé text, 中文内容 and an emoji \U0001F600 in one line.")};
    QString text;
    text.reserve(targetUnits + 200);
    for (int i = 0; text.size() < targetUnits; ++i) {
        text += lines[i % lines.size()];
        text += u'\n';
    }
    return text;
}

void putCaretAtEnd(MarkdownTextView *view)
{
    view->setSelectedRange({view->length(), 0});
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
    Bench::printMachine();

    const QString big = makeDocument(20 * 1000 * 1000);
    std::printf("document: %lld UTF-16 units, %lld lines\n", static_cast<long long>(big.size()),
                static_cast<long long>(big.count(u'\n') + 1));

    EditorWindowController small;
    Bench::textViewOf(small)->setString(QStringLiteral("# Note\nA short note.\n"));
    putCaretAtEnd(Bench::textViewOf(small));

    EditorWindowController large;
    Bench::textViewOf(large)->setString(big);
    putCaretAtEnd(Bench::textViewOf(large));

    constexpr int calls = 1000;
    const double smallMs = Bench::medianMs([&] {
        for (int i = 0; i < calls; ++i)
            small.updateStats();
    });
    const double largeMs = Bench::medianMs([&] {
        for (int i = 0; i < calls; ++i)
            large.updateStats();
    });
    Bench::report("updateStats, caret at the end of 20 MB (per call)", largeMs / calls, smallMs / calls, 3.0);
    Bench::reportAbsolute("updateStats, caret at the end of 20 MB (per call)", largeMs / calls, "ms", 1.0);

    // A keystroke: one character typed at the end, the statistics after it.
    MarkdownTextView *largeView = Bench::textViewOf(large);
    const double typedMs = Bench::medianMs(
        [&] {
            for (int i = 0; i < 100; ++i) {
                largeView->insertTyped(QStringLiteral("x"));
                large.updateStats();
            }
        },
        3);
    Bench::reportAbsolute("typing at the end of 20 MB: insert + updateStats", typedMs / 100, "ms", 2.0);

    // A read-only (protected) document of long lines: its caret moves are answered from an index
    // of its lines built on the first one.
    QString longLines;
    longLines.reserve(20 * 1000 * 1000 + 400000);
    while (longLines.size() < 20 * 1000 * 1000) {
        longLines += QString(300000, u'x');
        longLines += u'\n';
    }
    EditorWindowController protectedWindow;
    Bench::textViewOf(protectedWindow)->setProtectedString(longLines);
    putCaretAtEnd(Bench::textViewOf(protectedWindow));
    // The index is built on the first caret report of the document (putting the caret at the end
    // was one); its cost, measured on its own:
    const double firstMs = Bench::medianMs([&] { TextNavigation::LineIndex index(longLines); }, 3);
    const double movesMs = Bench::medianMs([&] {
        for (int i = 0; i < 100; ++i)
            protectedWindow.updateStats();
    });
    std::printf("%-52s %10.2f ms  (once per document)\n", "read-only 20 MB: building the line index", firstMs);
    Bench::reportAbsolute("read-only 20 MB: caret move after that (per call)", movesMs / 100, "ms", 1.0);

    // What a scan of the text before the caret would cost on every keystroke.
    const double scanMs = Bench::medianMs([&] { TextNavigation::lineAndColumn(big.size(), big); }, 3);
    std::printf("%-52s %10.2f ms  (for comparison only)\n", "line and column by scanning 20 MB", scanMs);
    return 0;
}
