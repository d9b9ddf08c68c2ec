// What a screen reader reads of the text view and how it edits it, through the toolkit's own
// accessibility interfaces, as the bridge to the accessibility bus asks them: the text, its
// lines, words and sentences, the caret and the selection, where characters show, and edits that
// are one undo step each, refused by a read-only view. (The events the view sends need the bus:
// the end-to-end test reads the caret through it as the keys move it.)
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QSignalSpy>

#include <functional>

#include "editor/MarkdownTextView.h"

namespace {

QAccessibleInterface *accessibleOf(MarkdownTextView &view)
{
    return QAccessible::queryAccessibleInterface(&view);
}

// Line 0 holds two sentences, line 1 is empty, line 2 has a character of two code units.
const QString sample =
    QStringLiteral("Alpha beta. Gamma delta.\n\nx") + QString::fromUtf8("\xF0\x9F\x98\x80") + u"y"_qs;

TEST(TextViewAccessible, IsAnEditableManyLineTextOfTheViewsOwnPositions)
{
    MarkdownTextView view;
    view.setString(sample);
    QAccessibleInterface *accessible = accessibleOf(view);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::EditableText);
    EXPECT_TRUE(accessible->state().multiLine);
    EXPECT_TRUE(accessible->state().editable);
    EXPECT_FALSE(accessible->state().readOnly);
    QAccessibleTextInterface *text = accessible->textInterface();
    ASSERT_NE(text, nullptr);
    ASSERT_NE(accessible->editableTextInterface(), nullptr);
    EXPECT_EQ(text->characterCount(), sample.size());
    EXPECT_EQ(text->text(0, 5), u"Alpha"_qs);
    EXPECT_EQ(text->text(26, -1), sample.mid(26));

    const struct {
        const char *name;
        int offset;
        QAccessible::TextBoundaryType boundary;
        int start, end;
    } units[] = {
        {"a line with its break", 3, QAccessible::LineBoundary, 0, 25},
        {"the break belongs to its line", 24, QAccessible::LineBoundary, 0, 25},
        {"an empty line", 25, QAccessible::LineBoundary, 25, 26},
        {"the last line", 28, QAccessible::LineBoundary, 26, 30},
        {"the end of the text", 30, QAccessible::LineBoundary, 26, 30},
        {"a word", 8, QAccessible::WordBoundary, 6, 10},
        {"a sentence", 14, QAccessible::SentenceBoundary, 12, 24},
        {"a character of two code units", 27, QAccessible::CharBoundary, 27, 29},
        {"no character at the end", 30, QAccessible::CharBoundary, 30, 30},
        {"the whole text", 5, QAccessible::NoBoundary, 0, 30},
    };
    for (const auto &u : units) {
        SCOPED_TRACE(u.name);
        int start = -1, end = -1;
        const QString got = text->textAtOffset(u.offset, u.boundary, &start, &end);
        EXPECT_EQ(start, u.start);
        EXPECT_EQ(end, u.end);
        EXPECT_EQ(got, sample.mid(u.start, u.end - u.start));
    }
    int start = -1, end = -1;
    EXPECT_EQ(text->textBeforeOffset(25, QAccessible::LineBoundary, &start, &end), sample.left(25));
    EXPECT_EQ(text->textAfterOffset(3, QAccessible::LineBoundary, &start, &end), u"\n"_qs);
    EXPECT_EQ(start, 25);
    EXPECT_EQ(text->textAfterOffset(27, QAccessible::LineBoundary, &start, &end), QString());
    EXPECT_EQ(start, 30);
}

// A line longer than a piece reads a piece at a time, as it shows unwrapped: a reader following the
// caret through a line of megabytes is handed a row's worth at each step, and still walks the whole
// line, its break at the end of the last piece.
TEST(TextViewAccessible, ALineLongerThanAPieceReadsAPieceAtATime)
{
    constexpr qsizetype piece = MarkdownTextView::pieceLength;
    const QString text = QString(2 * piece + 100, u'x') + u"\nend"_qs;
    MarkdownTextView view;
    view.setString(text);
    QAccessibleTextInterface *accessible = accessibleOf(view)->textInterface();
    const struct {
        qsizetype offset;
        qsizetype start, end;
    } lines[] = {
        {0, 0, piece},
        {piece - 1, 0, piece},
        {piece, piece, 2 * piece},
        {2 * piece + 50, 2 * piece, 2 * piece + 101},
        {2 * piece + 100, 2 * piece, 2 * piece + 101}, // its break
        {2 * piece + 102, 2 * piece + 101, 2 * piece + 104},
    };
    for (const auto &l : lines) {
        SCOPED_TRACE(l.offset);
        int start = -1, end = -1;
        EXPECT_EQ(accessible->textAtOffset(int(l.offset), QAccessible::LineBoundary, &start, &end),
                  text.mid(l.start, l.end - l.start));
        EXPECT_EQ(start, l.start);
        EXPECT_EQ(end, l.end);
    }
    int start = -1, end = -1;
    accessible->textAfterOffset(0, QAccessible::LineBoundary, &start, &end);
    EXPECT_EQ(start, piece);
    accessible->textBeforeOffset(int(2 * piece + 102), QAccessible::LineBoundary, &start, &end);
    EXPECT_EQ(start, 2 * piece);
    EXPECT_EQ(end, 2 * piece + 101);
}

TEST(TextViewAccessible, CaretAndSelectionGoBothWays)
{
    MarkdownTextView view;
    view.setString(sample);
    QAccessibleTextInterface *text = accessibleOf(view)->textInterface();

    view.setSelectedRange({6, 4});
    EXPECT_EQ(text->selectionCount(), 1);
    int start = -1, end = -1;
    text->selection(0, &start, &end);
    EXPECT_EQ(start, 6);
    EXPECT_EQ(end, 10);

    text->setSelection(0, 12, 17);
    EXPECT_EQ(view.selectedRange(), (TextRange{12, 5}));
    text->setCursorPosition(26);
    EXPECT_EQ(view.selectedRange(), (TextRange{26, 0}));
    EXPECT_EQ(text->cursorPosition(), 26);
    EXPECT_EQ(text->selectionCount(), 0);
    // Past the end is the end.
    text->setSelection(0, 25, 1000);
    EXPECT_EQ(view.selectedRange(), (TextRange{25, 5}));
}

TEST(TextViewAccessible, EditsAreOneUndoStepEach)
{
    MarkdownTextView view;
    view.setString(u"hello world"_qs);
    QSignalSpy changed(&view, &MarkdownTextView::textDidChange);
    QAccessibleEditableTextInterface *editable = accessibleOf(view)->editableTextInterface();

    editable->insertText(5, u","_qs);
    EXPECT_EQ(view.string(), u"hello, world"_qs);
    EXPECT_EQ(view.selectedRange(), (TextRange{6, 0}));
    // The text holds its line breaks as line feeds, whatever the reader hands in.
    editable->replaceText(7, 12, u"there\r\nfriend"_qs);
    EXPECT_EQ(view.string(), u"hello, there\nfriend"_qs);
    editable->deleteText(0, 7);
    EXPECT_EQ(view.string(), u"there\nfriend"_qs);
    EXPECT_EQ(view.selectedRange(), (TextRange{0, 0}));
    EXPECT_EQ(changed.size(), 3);

    view.undo();
    EXPECT_EQ(view.string(), u"hello, there\nfriend"_qs);
    view.undo();
    EXPECT_EQ(view.string(), u"hello, world"_qs);
    EXPECT_EQ(view.selectedRange(), (TextRange{6, 0}));
    view.undo();
    EXPECT_EQ(view.string(), u"hello world"_qs);
    EXPECT_FALSE(view.isUndoAvailable());
}

TEST(TextViewAccessible, AReadOnlyOrProtectedViewRefusesEditsAndSaysSo)
{
    const struct {
        const char *name;
        std::function<void(MarkdownTextView &)> make;
        QString text;
    } cases[] = {
        {"read-only", [](MarkdownTextView &v) { v.setString(u"fixed"_qs), v.setReadOnly(true); }, u"fixed"_qs},
        {"protected", [](MarkdownTextView &v) { v.setProtectedString(u"a\u2029b"_qs); }, u"a\u2029b"_qs},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        MarkdownTextView view;
        k.make(view);
        QAccessibleInterface *accessible = accessibleOf(view);
        EXPECT_TRUE(accessible->state().readOnly);
        EXPECT_FALSE(accessible->state().editable);
        EXPECT_EQ(accessible->textInterface()->text(0, -1), k.text);
        QSignalSpy changed(&view, &MarkdownTextView::textDidChange);
        accessible->editableTextInterface()->insertText(1, u"x"_qs);
        accessible->editableTextInterface()->deleteText(0, 1);
        accessible->editableTextInterface()->replaceText(0, 2, u"y"_qs);
        EXPECT_EQ(view.string(), k.text);
        EXPECT_EQ(changed.size(), 0);
        EXPECT_FALSE(view.isUndoAvailable());
    }
}

TEST(TextViewAccessible, CharacterRectanglesAndPointsMeet)
{
    MarkdownTextView view;
    view.resize(500, 300);
    view.show();
    view.setString(u"first line\nsecond line\nthird"_qs);
    QCoreApplication::processEvents();
    QAccessibleTextInterface *text = accessibleOf(view)->textInterface();
    for (const int offset : {0, 3, 14, 24}) {
        SCOPED_TRACE(offset);
        const QRect rect = text->characterRect(offset);
        ASSERT_FALSE(rect.isEmpty());
        EXPECT_TRUE(view.viewport()->rect().contains(view.viewport()->mapFromGlobal(rect.center())));
        EXPECT_EQ(text->offsetAtPoint(rect.topLeft() + QPoint(1, rect.height() / 2)), offset);
    }
    // Lower lines show lower.
    EXPECT_GT(text->characterRect(14).top(), text->characterRect(3).bottom() - 1);
    EXPECT_EQ(text->offsetAtPoint(view.viewport()->mapToGlobal(QPoint(-50, -50))), -1);
}

} // namespace
