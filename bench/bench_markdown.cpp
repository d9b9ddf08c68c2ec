// The cost of the Markdown tint and of one smart keystroke. Goals: one tint pass over the largest
// tinted document (59,999 code units of dense Markdown) within a 16 ms frame; one Return or typed
// pair in a 20 MB document within 1 ms, since the planners read only the caret's line.
#include <QApplication>
#include <QString>

#include <cstdio>

#include "BenchSupport.h"
#include "editor/MarkdownCommands.h"
#include "editor/MarkdownHighlighting.h"
#include "editor/SmartTyping.h"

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
    text.append(u'\n');
    while (text.size() < length)
        text.append(QStringLiteral("%1. numbered line with some more words\n").arg(++n));
    Q_UNUSED(caretEnd);
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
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
    return 0;
}
