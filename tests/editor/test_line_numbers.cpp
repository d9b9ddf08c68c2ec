// The column of line numbers beside the text: the document's lines (a wrapped line, and a long
// line shown in pieces, have one number), a width that follows the largest number, a click that
// selects a line, and the choice kept for every window and the next run.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>

#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "support/WindowAccess.h"

using TestSupport::textViewOf;

namespace {

QList<qsizetype> numbers(const QList<std::pair<qsizetype, int>> &shown)
{
    QList<qsizetype> out;
    for (const auto &entry : shown)
        out.append(entry.first);
    return out;
}

// A click on the column of numbers at height `y` of the viewport: the column stands just left of
// the text.
void clickNumberColumn(MarkdownTextView &view, int y)
{
    const int x = int(view.characterRect(0).left()) - view.lineNumberWidth() / 2;
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(x, y));
}

QString longLine()
{
    return QStringLiteral("word ").repeated(200); // several rows at any width here
}

TEST(LineNumbers, TextViewNumbersTheDocumentsLinesNotItsRows)
{
    MarkdownTextView view;
    view.resize(600, 400);
    view.show();
    view.setLineNumbersShown(true);
    view.setString(u"first\n"_qs + longLine() + u"\nthird\n\nfifth"_qs);
    QCoreApplication::processEvents();

    const QList<std::pair<qsizetype, int>> shown = view.shownLineNumbers();
    ASSERT_EQ(numbers(shown), (QList<qsizetype>{1, 2, 3, 4, 5}));
    const int row = shown[1].second - shown[0].second;
    ASSERT_GT(row, 0);
    // Line 2 wraps onto several rows: line 3's number stands below all of them.
    EXPECT_GT(shown[2].second - shown[1].second, 2 * row);
    EXPECT_EQ(shown[4].second - shown[3].second, row);

    // Hidden, the text has the room back.
    const int width = view.lineNumberWidth();
    EXPECT_GT(width, 0);
    view.setLineNumbersShown(false);
    EXPECT_EQ(view.lineNumberWidth(), 0);
    EXPECT_TRUE(view.shownLineNumbers().isEmpty() || !view.lineNumbersShown());
}

TEST(LineNumbers, AProtectedLineShownInPiecesHasOneNumber)
{
    MarkdownTextView view;
    view.resize(600, 400);
    view.show();
    view.setLineNumbersShown(true);
    view.setWordWrap(false); // each piece a row of its own
    view.setProtectedString(u"one\n"_qs + QString(2 * MarkdownTextView::pieceLength + 500, u'x') + u"\nthree"_qs);
    QCoreApplication::processEvents();
    EXPECT_EQ(numbers(view.shownLineNumbers()), (QList<qsizetype>{1, 2, 3}));
}

TEST(LineNumbers, WidthFollowsTheLargestNumber)
{
    MarkdownTextView view;
    view.setLineNumbersShown(true);
    view.setString(u"a\nb"_qs);
    const int small = view.lineNumberWidth();
    view.setString(QStringLiteral("x\n").repeated(12000));
    const int large = view.lineNumberWidth();
    EXPECT_GT(large, small); // five digits against two
    view.setString(u"a"_qs);
    EXPECT_EQ(view.lineNumberWidth(), small);
}

TEST(LineNumbers, ClickingANumberSelectsItsLine)
{
    MarkdownTextView view;
    view.resize(600, 400);
    view.show();
    view.setLineNumbersShown(true);
    view.setString(u"one\n"_qs + longLine() + u"\nthree"_qs);
    QCoreApplication::processEvents();
    const QList<std::pair<qsizetype, int>> shown = view.shownLineNumbers();
    ASSERT_GE(shown.size(), 3);
    // A click on the second row of the wrapped line still selects that line, its break included.
    clickNumberColumn(view, shown[1].second + 30);
    EXPECT_EQ(view.selectedRange(), (TextRange{4, longLine().size() + 1}));
    clickNumberColumn(view, shown[2].second + 2);
    EXPECT_EQ(view.selectedRange(), (TextRange{4 + longLine().size() + 1, 5}));
}

TEST(LineNumbers, ALineLongerThanAPieceHasOneNumberAndAClickSelectsItWhole)
{
    MarkdownTextView view;
    view.resize(600, 400);
    view.show();
    view.setLineNumbersShown(true);
    view.setWordWrap(false);
    // Line 2 is shown in three pieces; the text handed in has a CR LF break, held as one line feed.
    const qsizetype longLength = 2 * MarkdownTextView::pieceLength + 250;
    view.setString(u"one\n"_qs + QString(longLength, u'x') + u"\r\nthree\nfour"_qs);
    QCoreApplication::processEvents();
    EXPECT_EQ(numbers(view.shownLineNumbers()), (QList<qsizetype>{1, 2, 3, 4}));
    EXPECT_GT(view.lineNumberWidth(), 0);

    const QList<std::pair<qsizetype, int>> shown = view.shownLineNumbers();
    clickNumberColumn(view, shown[2].second + 2);
    EXPECT_EQ(view.selectedRange(), (TextRange{4 + longLength + 1, 6}));
    clickNumberColumn(view, shown[1].second + 2);
    EXPECT_EQ(view.selectedRange(), (TextRange{4, longLength + 1}));
    // The last line has no break to select.
    clickNumberColumn(view, shown[3].second + 2);
    EXPECT_EQ(view.selectedRange(), (TextRange{4 + longLength + 1 + 6, 4}));
    view.setLineNumbersShown(false);
    EXPECT_EQ(view.lineNumberWidth(), 0);
}

TEST(LineNumbers, TheChoiceHoldsForNewWindows)
{
    EditorWindowController::setLineNumbersPreferred(true);
    {
        EditorWindowController c;
        EXPECT_TRUE(c.lineNumbersShown());
        EXPECT_TRUE(textViewOf(c)->lineNumbersShown());
        c.setLineNumbersShown(false);
        EXPECT_FALSE(textViewOf(c)->lineNumbersShown());
    }
    EditorWindowController::setLineNumbersPreferred(false);
    EditorWindowController c;
    EXPECT_FALSE(textViewOf(c)->lineNumbersShown());
}

} // namespace
