// The tint in a real window: the pass after a pause in typing, what it shows, what it never
// touches (text, undo, modified state), plain-text files, the size ceiling and input methods.
#include <gtest/gtest.h>

#include <QInputMethodEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>

#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "editor/MarkdownTintHighlighter.h"
#include "platform/DelayedTask.h"
#include "support/TestSupport.h"
#include "support/WindowAccess.h"
#include "text/MarkdownHighlighting.h"

using TestSupport::textViewOf;

namespace {

// The tint's formats of one line, as the view lays the line out with them.
QList<QTextLayout::FormatRange> formatsOf(const MarkdownTextView &view, qsizetype line)
{
    const auto *tint = view.findChild<MarkdownTintHighlighter *>();
    return tint ? tint->formats(view.buffer().lineRange(line)) : QList<QTextLayout::FormatRange>();
}

// The formats on one line as "start+length:colour[:semibold]" entries.
std::string shown(const MarkdownTextView &view, qsizetype line)
{
    std::string out;
    const qsizetype lineStart = view.buffer().lineStart(line);
    for (const QTextLayout::FormatRange &range : formatsOf(view, line)) {
        out += std::to_string(range.start - lineStart) + "+" + std::to_string(range.length);
        if (range.format.hasProperty(QTextFormat::ForegroundBrush))
            out += ":" + range.format.foreground().color().name().toStdString();
        if (range.format.fontWeight() == QFont::DemiBold)
            out += ":semibold";
        out += " ";
    }
    return out;
}

bool anyFormats(const MarkdownTextView &view)
{
    for (qsizetype line = 0; line < view.buffer().lineCount(); ++line)
        if (!formatsOf(view, line).isEmpty())
            return true;
    return false;
}

std::string hex(const QColor &colour)
{
    return colour.name().toStdString();
}

TEST(HighlightingWindow, PassRunsOnceAfterTypingPausesAndIsNoEdit)
{
    ManualTaskClock clock;
    EditorWindowController c;
    textViewOf(c)->setString(u"# Title\nx"_qs);
    textViewOf(c)->setSelectedRange({7, 0});
    c.document().setModified(false);
    QSignalSpy changes(textViewOf(c), &MarkdownTextView::textDidChange);

    QTest::keyClicks(textViewOf(c), u"a"_qs);
    clock.advance(100);
    QTest::keyClicks(textViewOf(c), u"b"_qs); // a new edit postpones the pass again
    clock.advance(149);
    EXPECT_EQ(shown(*textViewOf(c), 0), "");
    clock.advance(1);
    const TintPalette palette = TintPalette::fromPalette(textViewOf(c)->palette());
    EXPECT_EQ(shown(*textViewOf(c), 0),
              "0+1:" + hex(palette.accent) + ":semibold 1+8:" + hex(palette.label) + ":semibold ");

    EXPECT_EQ(changes.count(), 2); // the two keys, nothing from the pass
    QTest::keyClick(textViewOf(c), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(textViewOf(c)->string(), u"# Title\nx"_qs); // the typing was the only undo step
    EXPECT_FALSE(textViewOf(c)->isUndoAvailable());
}

TEST(HighlightingWindow, LaterStepsWinAndTheColoursStayReadableOnADarkPalette)
{
    EditorWindowController c;
    QPalette dark = textViewOf(c)->palette();
    dark.setColor(QPalette::Base, QColor(28, 28, 30));
    dark.setColor(QPalette::Text, QColor(235, 235, 235));
    dark.setColor(QPalette::Link, QColor(0, 0, 238));
    textViewOf(c)->setPalette(dark);
    textViewOf(c)->setString(u"> see [a](b) and `c`"_qs);
    c.applySubtleMarkdownHighlighting();
    const TintPalette palette = TintPalette::fromPalette(dark);
    EXPECT_EQ(shown(*textViewOf(c), 0), "0+6:" + hex(palette.secondary) + " 6+6:" + hex(palette.link) +
                                            " 12+5:" + hex(palette.secondary) + " 17+3:" + hex(palette.accent) + " ");
    for (const QColor &colour : {palette.secondary, palette.link, palette.accent})
        EXPECT_GE(contrastRatio(colour, dark.color(QPalette::Base)), 3.0) << hex(colour);

    // Back to a light theme: the tint follows the new palette without waiting for an edit.
    QPalette light = dark;
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::Text, Qt::black);
    textViewOf(c)->setPalette(light);
    const std::string expected = "0+6:" + hex(TintPalette::fromPalette(light).secondary) + " ";
    EXPECT_EQ(shown(*textViewOf(c), 0).substr(0, expected.size()), expected);
    EXPECT_NE(TintPalette::fromPalette(light).secondary, palette.secondary);
}

TEST(HighlightingWindow, PlainTextFileIsLeftPlainAndANewDocumentIsTinted)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"notes.txt"_qs);
    TestSupport::writeFile(path, "# Not a heading here\n**nor bold**\n");
    EditorWindowController plain;
    ASSERT_TRUE(plain.loadFile(path));
    plain.applySubtleMarkdownHighlighting();
    EXPECT_FALSE(anyFormats(*textViewOf(plain)));
    EXPECT_FALSE(plain.document().isModified());

    const QString markdownPath = dir.filePath(u"notes.MD"_qs);
    TestSupport::writeFile(markdownPath, "**bold**\n");
    EditorWindowController markdown(markdownPath);
    EXPECT_EQ(shown(*textViewOf(markdown), 0), "0+8:semibold "); // at once after loading
    EXPECT_FALSE(markdown.document().isModified());

    EditorWindowController untitled;
    textViewOf(untitled)->setString(u"**b**"_qs);
    untitled.applySubtleMarkdownHighlighting();
    EXPECT_EQ(shown(*textViewOf(untitled), 0), "0+5:semibold ");
}

// "**b**" followed by ordinary lines of plain text, `length` code units in all.
QString boldThenLines(qsizetype length)
{
    QString text = u"**b**\n"_qs;
    while (text.size() < length)
        text.append(QString(59, u'x')).append(u'\n');
    text.truncate(length);
    return text;
}

TEST(HighlightingWindow, CeilingAndWhatALargerDocumentKeeps)
{
    EditorWindowController c;
    textViewOf(c)->setString(boldThenLines(MarkdownHighlighting::maximumLength));
    c.applySubtleMarkdownHighlighting();
    EXPECT_EQ(shown(*textViewOf(c), 0), "0+5:semibold "); // 59,999 units: tinted

    // Growing to 60,000 keeps the last look; the pass neither tints nor resets.
    const qsizetype end = textViewOf(c)->length();
    textViewOf(c)->applyEdit({{end, 0}, u"\n**c**"_qs, {end + 6, 0}});
    c.applySubtleMarkdownHighlighting();
    EXPECT_EQ(shown(*textViewOf(c), 0), "0+5:semibold ");
    EXPECT_EQ(shown(*textViewOf(c), textViewOf(c)->buffer().lineCount() - 1), "");

    EditorWindowController large;
    textViewOf(large)->setString(boldThenLines(MarkdownHighlighting::maximumLength + 1));
    large.applySubtleMarkdownHighlighting();
    EXPECT_FALSE(anyFormats(*textViewOf(large))); // 60,000 units: never tinted
}

TEST(HighlightingWindow, NoPassWhileAnInputMethodComposes)
{
    EditorWindowController c;
    textViewOf(c)->setString(u"**b** "_qs);
    textViewOf(c)->setSelectedRange({6, 0});
    QInputMethodEvent composing(u"ka"_qs, {});
    QApplication::sendEvent(textViewOf(c), &composing);
    c.applySubtleMarkdownHighlighting();
    // The line shows only the input method's own formats; no pass has run.
    EXPECT_EQ(textViewOf(c)->findChild<MarkdownTintHighlighter *>(), nullptr);

    QInputMethodEvent commit;
    commit.setCommitString(u"\u304B"_qs);
    QApplication::sendEvent(textViewOf(c), &commit);
    c.applySubtleMarkdownHighlighting();
    EXPECT_EQ(shown(*textViewOf(c), 0), "0+5:semibold ");
}

} // namespace

namespace {

TEST(HighlightingWindow, ProtectedDocumentIsTintedAtItsShownPositions)
{
    // A line too long to lay out is shown in pieces: the tint after it must still land on "**b**".
    EditorWindowController c;
    textViewOf(c)->setProtectedString(QString(MarkdownTextView::pieceLength + 904, u'x') + u"\n**b**"_qs);
    c.applySubtleMarkdownHighlighting();
    const qsizetype bold = textViewOf(c)->buffer().lineCount() - 1;
    ASSERT_EQ(textViewOf(c)->substring(textViewOf(c)->buffer().lineRange(bold)), u"**b**"_qs);
    EXPECT_EQ(shown(*textViewOf(c), bold), "0+5:semibold ");
}

} // namespace
