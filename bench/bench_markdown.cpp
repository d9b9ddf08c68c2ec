// The cost of the Markdown tint and of one smart keystroke. Goals: one tint pass over the largest
// tinted document (59,999 code units of dense Markdown) within a 16 ms frame; one Return or typed
// pair in a 20 MB document within 1 ms, since the planners read only the caret's line.
#include <QApplication>
#include <QString>

#include <cstdio>

#include "BenchPlatforms.h"
#include "BenchSupport.h"
#include "BenchWindowSupport.h"
#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "editor/MarkdownTintHighlighter.h"
#include "text/MarkdownCommands.h"
#include "text/MarkdownHighlighting.h"
#include "text/SmartTyping.h"

namespace {

// Markdown with every kind of tinted markup on almost every line.
QString denseMarkdown(qsizetype length)
{
    static const QString block = QStringLiteral("## Heading with `code` and a [link](https://example.org/page)\n"
                                                "> A quote with **bold** words and [a link](x.html) inside\n"
                                                "- [ ] a task with `inline code` and **strong** text\n"
                                                "- [x] done item\n"
                                                "12. numbered step with **bold** and `code`\n"
                                                "  * nested bullet [ref](#anchor) text\n"
                                                "Plain paragraph text with *emphasis* and more words here.\n\n");
    QString text;
    text.reserve(length);
    while (text.size() < length)
        text.append(block);
    text.truncate(length);
    return text;
}

// About 20 MB of list items, the caret's line in the middle.
QString largeDocument(qsizetype length, qsizetype *caretLineStart)
{
    QString text;
    text.reserve(length + 64);
    qsizetype n = 0;
    while (text.size() < length / 2)
        text.append(QStringLiteral("- item number %1 with some words of text\n").arg(++n));
    *caretLineStart = text.size();
    text.append(QStringLiteral("- the caret's item"));
    const qsizetype caretEnd = text.size();
    text.append(QStringLiteral("\na plain line of text\n"));
    while (text.size() < length)
        text.append(QStringLiteral("%1. numbered line with some more words\n").arg(++n));
    Q_UNUSED(caretEnd);
    return text;
}

void sendKey(QWidget *target, int key, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

// The median time of one key press in the window, the document put back (untimed) after each.
double keyMs(EditorWindowController &window, qsizetype caret, int key, const QString &text, int runs = 31)
{
    MarkdownTextView *view = Bench::textViewOf(window);
    std::vector<double> times;
    for (int i = 0; i <= runs; ++i) {
        view->setSelectedRange({caret, 0});
        QElapsedTimer timer;
        timer.start();
        sendKey(view, key, text);
        const double ms = timer.nsecsElapsed() / 1e6;
        if (i > 0) // the first is a warm-up
            times.push_back(ms);
        view->undo();
        QCoreApplication::processEvents();
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (const int status = Bench::runOnEachPlatform(argv); status >= 0)
        return status;
    QApplication app(argc, argv);
    Bench::printMachine();

    // ---- The tint: one pass over the largest tinted document.
    const QString dense = denseMarkdown(MarkdownHighlighting::maximumLength);
    std::size_t runCount = 0;
    const double tintMs = Bench::medianMs([&] { runCount = MarkdownHighlighting::highlight(dense, true)->size(); }, 15);
    std::printf("tint: %zu runs over %lld code units\n", runCount, static_cast<long long>(dense.size()));
    Bench::reportAbsolute("tint runs, 59,999 units of dense Markdown", tintMs, "ms", 16.0);

    // ---- One keystroke in 20 MB: the planners read only the caret's line.
    qsizetype lineStart = 0;
    const QString large = largeDocument(20 * 1024 * 1024, &lineStart); // the largest file the loader takes
    const qsizetype caret = lineStart + 18;
    const double returnMs = Bench::medianMs(
        [&] {
            const auto edit = SmartTyping::planSmartNewline(large, {caret, 0});
            if (!edit || edit->replacement != u"\n- ")
                std::abort();
        },
        51);
    const double pairMs = Bench::medianMs(
        [&] {
            const auto action = SmartTyping::planTypedText(large, {caret, 0}, u"(");
            if (action.kind != SmartTyping::Action::Kind::Edit)
                std::abort();
        },
        51);
    const double prefixMs = Bench::medianMs(
        [&] {
            if (!MarkdownCommands::planLinePrefixToggle(large, {caret, 0}, MarkdownCommands::bulletPrefix))
                std::abort();
        },
        51);
    const double copyMs = Bench::medianMs(
        [&] {
            QString copy = large;
            copy.detach();
            copy[0] = u'x';
        },
        5);
    std::printf("document: %lld code units (%.1f MB as UTF-8)\n", static_cast<long long>(large.size()),
                large.size() / 1048576.0);
    Bench::reportAbsolute("Return planned on an item of a 20 MB document", returnMs, "ms", 1.0);
    Bench::reportAbsolute("typed pair planned in a 20 MB document", pairMs, "ms", 1.0);
    Bench::reportAbsolute("bullet toggle planned in a 20 MB document", prefixMs, "ms", 1.0);
    Bench::report("  Return against one copy of the whole text", returnMs, copyMs, 0.01);

    // ---- The same in a shown window: the pass as the user waits for it, the key as typed.
    {
        EditorWindowController window;
        window.page()->resize(960, 660);
        window.page()->show();
        Bench::textViewOf(window)->setString(dense);
        QCoreApplication::processEvents();
        MarkdownTintHighlighter *tint = nullptr;
        const double firstPassMs = Bench::medianMs(
            [&] {
                if (tint)
                    tint->setRuns({}, TintPalette::fromPalette(Bench::textViewOf(window)->palette())); // untinted again
                window.applySubtleMarkdownHighlighting();
                tint = Bench::textViewOf(window)->findChild<MarkdownTintHighlighter *>();
                QCoreApplication::processEvents();
            },
            9);
        // After a keystroke at the top every run has moved; only the changed line is shown anew.
        const double typingPassMs = Bench::medianMs(
            [&] {
                MarkdownTextView *view = Bench::textViewOf(window);
                view->applyEdit(TextEdit{{0, 0}, QStringLiteral("x"), {1, 0}});
                view->applyEdit(TextEdit{{0, 1}, QString(), {0, 0}});
                window.applySubtleMarkdownHighlighting();
                QCoreApplication::processEvents();
            },
            15);
        Bench::reportAbsolute("window tint pass over 59,999 units, every line new", firstPassMs, "ms", 16.0);
        Bench::reportAbsolute("window tint pass after a keystroke", typingPassMs, "ms", 16.0);
    }
    {
        EditorWindowController window;
        window.page()->resize(960, 660);
        window.page()->show();
        Bench::textViewOf(window)->setString(large);
        QCoreApplication::processEvents();
        const qsizetype itemEnd = lineStart + 18;
        const double plainMs = keyMs(window, itemEnd, Qt::Key_X, QStringLiteral("x"));
        const double pairKeyMs = keyMs(window, itemEnd, Qt::Key_ParenLeft, QStringLiteral("("));
        const double returnKeyMs = keyMs(window, itemEnd, Qt::Key_Return, QStringLiteral("\r"));
        // A plain line break at the end of the next line, which the view makes itself.
        const qsizetype plainLine = large.indexOf(u'\n', itemEnd + 1) + 1;
        const qsizetype plainLineEnd = large.indexOf(u'\n', plainLine);
        const double plainReturnMs = keyMs(window, plainLineEnd, Qt::Key_Return, QStringLiteral("\r"));
        Bench::reportAbsolute("window: typed pair in a 20 MB document", pairKeyMs, "ms", 1.0);
        Bench::reportAbsolute("window: Return on an item of a 20 MB document", returnKeyMs, "ms", 1.0);
        // For scale: what the view's own editing costs for a letter and for a plain line break.
        std::printf("  plain typed letter %.3f ms (pair %.2fx); plain line break %.3f ms (item Return %.2fx)\n",
                    plainMs, pairKeyMs / plainMs, plainReturnMs, returnKeyMs / plainReturnMs);
    }
    return 0;
}
