// The text view's edit sequence: UTF-16 positions, one undo step and one change report per edit,
// the document's own characters in string() and on the clipboard, and the protected view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>

#include "editor/MarkdownTextView.h"

namespace {

// The lambda holds this, and the connection has no context object to end it early. A counter must
// therefore stay where it was built, since a copy would never be counted up, and the view must not
// report once the counter is gone.
struct ChangeCount {
    explicit ChangeCount(MarkdownTextView &view)
    {
        QObject::connect(&view, &MarkdownTextView::textDidChange, [this] { ++count; });
    }
    int count = 0;
};

TEST(TextView, StringKeepsTheDocumentsCharacters)
{
    MarkdownTextView view;
    // A no-break space, a line separator inside a line and an emoji survive; CR LF and CR become
    // one "\n" each.
    view.setString(QStringLiteral("a\u00A0b\r\nc\u2028d\re\U0001F600"));
    EXPECT_EQ(view.string(), QStringLiteral("a\u00A0b\nc\u2028d\ne\U0001F600"));
    // Eleven units: a, the no-break space, b, the break, c, the line separator, d, the break, e,
    // and two for the emoji. The input had twelve, as CR LF took two.
    EXPECT_EQ(view.length(), 11);
    EXPECT_EQ(view.substring({0, 3}), QStringLiteral("a\u00A0b"));
    // Positions count in the text as stored, not as passed in: units 2 to 4 are b, the single
    // break and c, where the input had b, CR and LF.
    EXPECT_EQ(view.substring({2, 3}), QStringLiteral("b\nc"));
}

TEST(TextView, SetStringIsNotAnEdit)
{
    MarkdownTextView view;
    ChangeCount changes(view);
    view.setString(QStringLiteral("loaded"));
    EXPECT_EQ(changes.count, 0);
    // If loading left an undo step, the first undo after opening a text would take the whole text
    // away.
    EXPECT_FALSE(view.document()->isUndoAvailable());
}

TEST(TextView, ApplyEditIsOneUndoStepAndOneReport)
{
    MarkdownTextView view;
    view.setString(QStringLiteral("say hi \U0001F600 there"));
    // Connected after the text is set, so the counts below belong to the edit and its undo.
    ChangeCount changes(view);
    // Positions are UTF-16 units: the emoji takes two.
    ASSERT_TRUE(view.applyEdit({{7, 2}, QStringLiteral("**\U0001F600**\nnew"), {9, 2}}));
    EXPECT_EQ(view.string(), QStringLiteral("say hi **\U0001F600**\nnew there"));
    EXPECT_EQ(changes.count, 1);
    // The selection refers to the text after the edit. The replacement starts at 7 and its two
    // asterisks take 7 and 8, so {9, 2} is the emoji again.
    EXPECT_EQ(view.selectedRange(), (TextRange{9, 2}));
    view.undo();
    EXPECT_EQ(view.string(), QStringLiteral("say hi \U0001F600 there"));
    EXPECT_EQ(changes.count, 2); // undo reports like typing
    // A single undo used up the history, although the replacement also brought in a new line,
    // which is a second block in the document.
    EXPECT_FALSE(view.document()->isUndoAvailable());
}

TEST(TextView, SeveralEditsAreOneUndoStep)
{
    MarkdownTextView view;
    view.setString(QStringLiteral("one two one two one"));
    ChangeCount changes(view);
    // The ranges all refer to the text as it was before the first edit. The last "one" is given at
    // 16, although by the time two earlier words have each shrunk by two units it would stand at
    // 12.
    const QList<TextEdit> edits = {
        {{0, 3}, QStringLiteral("1"), {}}, {{8, 3}, QStringLiteral("1"), {}}, {{16, 3}, QStringLiteral("1"), {}}};
    ASSERT_TRUE(view.applyEdits(edits, {0, 0}));
    EXPECT_EQ(view.string(), QStringLiteral("1 two 1 two 1"));
    EXPECT_EQ(changes.count, 1);
    view.undo();
    EXPECT_EQ(view.string(), QStringLiteral("one two one two one"));
    // Overlapping edits are refused whole.
    EXPECT_FALSE(view.applyEdits({{{0, 5}, QString(), {}}, {{3, 4}, QString(), {}}}, {}));
    // The ranges cover 0 to 4 and 3 to 6, so they share 3 and 4. The first one would be valid
    // alone, yet it is not applied either.
    EXPECT_EQ(view.string(), QStringLiteral("one two one two one"));
}

TEST(TextView, RefusedEditsChangeNothing)
{
    MarkdownTextView view;
    view.setString(QStringLiteral("abc"));
    ChangeCount changes(view);
    EXPECT_FALSE(view.applyEdit({{2, 5}, QStringLiteral("x"), {}})); // past the end
    // Qt's read-only flag stops the user but not a text cursor, so applyEdit has to refuse by
    // itself. The range {0, 1} is valid here, which leaves the flag as the one reason for refusal.
    view.setReadOnly(true);
    EXPECT_FALSE(view.applyEdit({{0, 1}, QStringLiteral("x"), {}}));
    EXPECT_EQ(view.string(), QStringLiteral("abc"));
    EXPECT_EQ(changes.count, 0);
}

TEST(TextView, PastedLineBreaksArriveOnce)
{
    MarkdownTextView view;
    view.setString(QString());
    // One break of each kind. If CR LF were taken as two breaks, an empty line would appear
    // between a and b.
    QApplication::clipboard()->setText(QStringLiteral("a\r\nb\rc\n"));
    view.paste();
    EXPECT_EQ(view.string(), QStringLiteral("a\nb\nc\n"));
    // An edit's replacement is treated alike.
    view.applyEdit({{0, 0}, QStringLiteral("x\r\n"), {}});
    EXPECT_EQ(view.string(), QStringLiteral("x\na\nb\nc\n"));
}

TEST(TextView, CopyGivesTheDocumentsOwnCharacters)
{
    MarkdownTextView view;
    view.setString(QStringLiteral("no\u00A0break\nnext"));
    // Eight units for the first line, one for the break and three of "next": the selection ends
    // before the final t.
    view.setSelectedRange({0, 12});
    view.copy();
    // Qt's own conversion to plain text turns a no-break space into an ordinary one, so a plain
    // QPlainTextEdit copy would fail here.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("no\u00A0break\nnex"));
}

TEST(TextView, LineRangeFollowsTheEditorsLineRule)
{
    MarkdownTextView view;
    // U+2028 ends a line just as "\n" does, which gives lines starting at 0, 3, 6 and 9. A range
    // includes its line's break. Position 2, the break itself, belongs to the line it ends, and
    // 11, the end of the text, belongs to the last line.
    view.setString(QStringLiteral("ab\ncd\u2028ef\ngh"));
    struct Case {
        qsizetype position;
        TextRange line;
    };
    for (const Case &c :
         {Case{0, {0, 3}}, Case{2, {0, 3}}, Case{3, {3, 3}}, Case{7, {6, 3}}, Case{10, {9, 2}}, Case{11, {9, 2}}}) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(view.lineRange(c.position), c.line);
    }
}

TEST(TextView, ScrollingARangeIntoViewKeepsTheSelection)
{
    MarkdownTextView view;
    view.resize(400, 200);
    view.show();
    QString text;
    for (int i = 0; i < 500; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    view.setString(text);
    view.setSelectedRange({3, 2});
    int selectionReports = 0;
    // Connected after the selection is set, so a count above zero can come only from the
    // scrolling.
    QObject::connect(&view, &MarkdownTextView::selectionDidChange, [&] { ++selectionReports; });
    const qsizetype far = text.indexOf(QStringLiteral("line 450"));
    view.scrollRangeToVisible({far, 8});
    // The scroll bar of a plain text edit counts lines, not pixels. The bound is well below 450
    // because how many lines fit in the view depends on the font.
    EXPECT_GT(view.verticalScrollBar()->value(), 300);
    EXPECT_EQ(view.selectedRange(), (TextRange{3, 2}));
    EXPECT_EQ(selectionReports, 0);
}

TEST(TextView, LinesAndParagraphsAreSpacedAndClicksStillLandOnTheirCharacter)
{
    MarkdownTextView view;
    view.resize(300, 400);
    view.show();
    view.setString(QStringLiteral("first\n") + QStringLiteral("wrapping words ").repeated(12) +
                   QStringLiteral("\nlast"));
    // The height without spacing is measured first, so that the test compares differences and does
    // not depend on the font.
    view.setLineSpacing(0, 0);
    const QTextBlock paragraph = view.document()->findBlockByNumber(1);
    // Asking for the height lays the paragraph out, so this has to come before its lines are
    // counted.
    const qreal plain = view.document()->documentLayout()->blockBoundingRect(paragraph).height();
    const int lines = paragraph.layout()->lineCount();
    ASSERT_GT(lines, 2);
    view.setLineSpacing(5.5, 2.5);
    const qreal spaced = view.document()->documentLayout()->blockBoundingRect(paragraph).height();
    // The first value is added for each wrapped line and the second once for the paragraph: four
    // lines would grow by 4 * 5.5 + 2.5 = 24.5.
    EXPECT_NEAR(spaced - plain, lines * 5.5 + 2.5, 0.5);
    // Typing relays the paragraph out; its lines stay apart.
    view.setSelectedRange({10, 0});
    view.insertPlainText(QStringLiteral("more "));
    // The wide tolerance leaves room for the typed word to push the paragraph onto another line.
    EXPECT_NEAR(view.document()->documentLayout()->blockBoundingRect(view.document()->findBlockByNumber(1)).height() -
                    plain,
                lines * 5.5 + 2.5, 25);
    for (qsizetype position : std::initializer_list<qsizetype>{0, 3, 10, 40, 90, 150, view.length()}) {
        SCOPED_TRACE(position);
        QTextCursor cursor(view.document());
        cursor.setPosition(int(position));
        const QRect rect = view.cursorRect(cursor);
        // One pixel right of the caret's left edge is still nearest to this position, and the
        // middle of its height lies in its line. Hit testing that ignored the spacing would drift
        // further off with each line down.
        EXPECT_EQ(view.cursorForPosition(QPoint(rect.left() + 1, rect.center().y())).position(), position);
    }
}

TEST(TextView, ALongRunWithoutSpacesWrapsAnywhere)
{
    MarkdownTextView view;
    // The text is long but its longest run without a space is "ordinary", eight letters.
    view.setString(QStringLiteral("ordinary words in a line\n").repeated(50));
    EXPECT_EQ(view.wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    view.setString(QString(MarkdownTextView::unbrokenRunLimit + 1, u'q'));
    EXPECT_EQ(view.wordWrapMode(), QTextOption::WrapAnywhere);
    view.setString(QStringLiteral("short again"));
    EXPECT_EQ(view.wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Text arriving by an edit is looked at too.
    view.applyEdit({{0, 0}, QString(MarkdownTextView::unbrokenRunLimit + 10, u'z'), {}});
    EXPECT_EQ(view.wordWrapMode(), QTextOption::WrapAnywhere);
}

TEST(TextView, ProtectedTextShowsPiecesButKeepsItsCharacters)
{
    MarkdownTextView view;
    // Inserted as plain text, both U+2029 and U+FDD0 would become paragraph breaks in Qt's
    // document and could not be told from "\n" afterwards.
    QString exact = QStringLiteral("para\u2029graph ") + QString(100, u'x') + QStringLiteral("\nend\uFDD0");
    view.setProtectedString(exact, 32);
    EXPECT_TRUE(view.isProtected());
    EXPECT_TRUE(view.isReadOnly());
    EXPECT_EQ(view.string(), exact);
    EXPECT_EQ(view.length(), exact.size());
    // The long line is shown in pieces: more blocks than the text has lines.
    EXPECT_GT(view.document()->blockCount(), 3);
    // Breaks between pieces exist only in the shown text, so shown positions run ahead of text
    // positions. Going there and back must be exact for each position, the end of the text
    // included.
    for (qsizetype p = 0; p <= exact.size(); ++p)
        ASSERT_EQ(view.textPosition(view.viewPosition(p)), p);
    // A selection across piece breaks copies the exact characters.
    view.setSelectedRange({2, 60});
    EXPECT_EQ(view.selectedRange(), (TextRange{2, 60}));
    view.copy();
    EXPECT_EQ(QApplication::clipboard()->text(), exact.mid(2, 60));
    EXPECT_FALSE(view.applyEdit({{0, 1}, QStringLiteral("y"), {}}));
    EXPECT_EQ(view.string(), exact);
    // Loading an ordinary text makes it editable again.
    view.setString(QStringLiteral("plain"));
    EXPECT_FALSE(view.isProtected());
    EXPECT_TRUE(view.applyEdit({{0, 0}, QStringLiteral(">"), {1, 0}}));
}

} // namespace
