// The text view's edit sequence: UTF-16 positions, one undo step and one change report per edit,
// the document's own characters in string() and on the clipboard, and the protected view; and
// what makes the view's cost that of the lines on screen: a layout cache that an edit empties
// for its own lines only, very long lines in pieces, the caret by graphemes, an input method's
// preedit, and typing as undo steps.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTest>
#include <QTextCharFormat>
#include <QWheelEvent>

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

// The areas of the viewport painted since the last look.
struct PaintWatch : QObject {
    explicit PaintWatch(MarkdownTextView &view) : viewport(view.viewport()) { viewport->installEventFilter(this); }
    ~PaintWatch() override { viewport->removeEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(event)->region();
        return false;
    }
    // Waits for the paint that follows the changes before it.
    QRegion settle()
    {
        painted = QRegion();
        QApplication::processEvents();
        QTest::qWait(0);
        const QRegion result = painted;
        painted = QRegion();
        return result;
    }
    QWidget *viewport;
    QRegion painted;
};

// What an input method asks the focused widget, as the toolkit asks it.
QVariant askInputMethod(MarkdownTextView &view, Qt::InputMethodQuery query)
{
    QInputMethodQueryEvent event(query);
    QApplication::sendEvent(&view, &event);
    return event.value(query);
}

void showPainted(MarkdownTextView &view, QSize size = QSize(500, 300))
{
    view.resize(size);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setFocus();
    QApplication::processEvents();
}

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
    EXPECT_FALSE(view.isUndoAvailable());
}

TEST(TextView, ApplyEditIsOneUndoStepAndOneReport)
{
    MarkdownTextView view;
    view.setString(QStringLiteral("say hi \U0001F600 there"));
    ChangeCount changes(view);
    // Positions are UTF-16 units: the emoji takes two.
    ASSERT_TRUE(view.applyEdit({{7, 2}, QStringLiteral("**\U0001F600**\nnew"), {9, 2}}));
    EXPECT_EQ(view.string(), QStringLiteral("say hi **\U0001F600**\nnew there"));
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(view.selectedRange(), (TextRange{9, 2}));
    view.undo();
    EXPECT_EQ(view.string(), QStringLiteral("say hi \U0001F600 there"));
    EXPECT_EQ(changes.count, 2); // undo reports like typing
    EXPECT_FALSE(view.isUndoAvailable());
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

TEST(TextView, TheClipboardKeysCutCopyPasteAndSelectAll)
{
    MarkdownTextView view;
    showPainted(view);
    view.setString(QStringLiteral("cut this\n"));
    view.setSelectedRange({4, 4});
    QTest::keyClick(&view, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(view.string(), QStringLiteral("cut \n"));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("this"));
    view.setSelectedRange({0, 0});
    QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(view.string(), QStringLiteral("thiscut \n"));
    EXPECT_EQ(view.cursorPosition(), 4);
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view.selectedRange(), (TextRange{0, view.length()}));
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("thiscut \n"));
    // A read-only view copies but neither cuts nor pastes.
    view.setReadOnly(true);
    QTest::keyClick(&view, Qt::Key_X, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClicks(&view, QStringLiteral("typed"));
    EXPECT_EQ(view.string(), QStringLiteral("thiscut \n"));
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
    // A separator that arrives through the buffer itself (a reload, an undo) counts as well.
    MarkdownTextView other;
    other.setString(QStringLiteral("plain\n"));
    other.buffer().replace({0, 0}, u"x\u2028");
    EXPECT_EQ(other.lineRange(0), (TextRange{0, 2}));
    EXPECT_EQ(other.lineRange(3), (TextRange{2, 6}));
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

// The height a line takes on screen: from the top of its first row to that of the next line.
qreal lineHeight(const MarkdownTextView &view, qsizetype line)
{
    const qsizetype start = view.buffer().lineStart(line);
    const qsizetype next = view.buffer().lineStart(line + 1);
    return view.characterRect(next).top() - view.characterRect(start).top();
}

TEST(TextView, LinesAndParagraphsAreSpacedAndClicksStillLandOnTheirCharacter)
{
    MarkdownTextView view;
    view.resize(300, 400);
    view.show();
    view.setString(QStringLiteral("first\n") + QStringLiteral("wrapping words ").repeated(12) +
                   QStringLiteral("\nlast"));
    view.setLineSpacing(0, 0);
    const qreal plain = lineHeight(view, 1);
    const int lines = int(view.rowRanges(1).size());
    ASSERT_GT(lines, 2);
    view.setLineSpacing(5.5, 2.5);
    const qreal spaced = lineHeight(view, 1);
    EXPECT_NEAR(spaced - plain, lines * 5.5 + 2.5, 0.5);
    // Typing relays the paragraph out; its lines stay apart.
    view.setSelectedRange({10, 0});
    view.insertTyped(QStringLiteral("more "));
    EXPECT_NEAR(lineHeight(view, 1) - plain, lines * 5.5 + 2.5, 25);
    for (qsizetype position : std::initializer_list<qsizetype>{0, 3, 10, 40, 90, 150, view.length()}) {
        SCOPED_TRACE(position);
        const QRectF rect = view.characterRect(position);
        ASSERT_FALSE(rect.isNull());
        EXPECT_EQ(view.positionAt(QPointF(rect.left() + 1, rect.center().y())), position);
    }
}

// The text stands inside its insets: the first row below the top one (scrolling with the text),
// the rows at the side one, and the last line above the bottom one once scrolled to the end.
TEST(TextView, TheTextStandsInsideItsInsets)
{
    MarkdownTextView view;
    showPainted(view, QSize(400, 200));
    view.setTextInsets(36, 26);
    view.setString(QStringLiteral("first\n") + QStringLiteral("line\n").repeated(40) + QStringLiteral("last"));
    EXPECT_EQ(view.characterRect(0).topLeft(), QPointF(36, 26));
    // Back at the start from the end, the top inset shows again.
    view.setSelectedRange({view.length(), 0});
    view.setSelectedRange({0, 0});
    EXPECT_EQ(view.characterRect(0).topLeft(), QPointF(36, 26));
    view.setLineNumbersShown(true);
    EXPECT_EQ(view.characterRect(0).left(), 36 + view.lineNumberWidth());
    view.setLineNumbersShown(false);
    view.setSelectedRange({view.length(), 0});
    const QRectF last = view.characterRect(view.length());
    ASSERT_FALSE(last.isNull());
    EXPECT_NEAR(view.viewport()->height() - last.bottom(), 26, 1.0 + 0.01);
}

// The rows of a line break where a line breaks on screen: at a word's end for words, anywhere in a
// run without white space; either way no row is wider than the text.
TEST(TextView, ALongRunWithoutSpacesWrapsAnywhere)
{
    MarkdownTextView view;
    showPainted(view, QSize(400, 300));
    const auto expectWrapped = [&](qsizetype line, bool atWords) {
        const QList<TextRange> rows = view.rowRanges(line);
        ASSERT_GT(rows.size(), 1);
        for (qsizetype i = 0; i + 1 < rows.size(); ++i) {
            const qsizetype end = rows[i].end();
            if (atWords) {
                EXPECT_EQ(view.substring({end - 1, 1}), QStringLiteral(" ")) << "row " << i;
            }
        }
        for (const TextRange &row : rows) {
            const QRectF last = view.characterRect(row.end() - 1);
            if (!last.isNull()) {
                EXPECT_LE(last.right(), view.viewport()->width()) << "a row runs past the view";
            }
        }
    };
    view.setString(QStringLiteral("ordinary words in a line that is long enough to wrap in the view, ").repeated(5));
    expectWrapped(0, true);
    view.setString(QString(6000, u'q'));
    expectWrapped(0, false);
    view.setString(QStringLiteral("short again"));
    EXPECT_EQ(view.rowRanges(0).size(), 1);
    // Text arriving by an edit wraps too.
    view.applyEdit({{0, 0}, QString(5010, u'z'), {}});
    expectWrapped(0, false);
}

TEST(TextView, ProtectedTextShowsStandInsButKeepsItsCharacters)
{
    MarkdownTextView view;
    showPainted(view, QSize(400, 300));
    QString exact = QStringLiteral("para\u2029graph ") + QString(100, u'x') + QStringLiteral("\nend\uFDD0");
    view.setProtectedString(exact);
    EXPECT_TRUE(view.isProtected());
    EXPECT_TRUE(view.isReadOnly());
    EXPECT_EQ(view.string(), exact);
    EXPECT_EQ(view.length(), exact.size());
    // The stand-ins take the characters' places one for one: every position shows where it is
    // and a click there lands on it.
    for (qsizetype p = 0; p <= exact.size(); ++p) {
        SCOPED_TRACE(p);
        const QRectF rect = view.characterRect(p);
        ASSERT_FALSE(rect.isNull());
        if (p < exact.size() && exact[p] != u'\n' && exact[p] != QChar(0x2029)) {
            ASSERT_EQ(view.positionAt(QPointF(rect.left() + 0.5, rect.center().y())), p);
        }
    }
    // The separator shows as a break: the text after it starts a row of its own.
    EXPECT_GT(view.characterRect(5).top(), view.characterRect(0).top());
    // A selection copies the exact characters.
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

// ---- Long texts

// A single line of ten million characters (20 MB) opens laying out a screenful, and typing at its
// end lays out the piece typed into, not the line.
TEST(TextView, AVeryLongLineIsEditedAtItsEndLayingOutWhatShows)
{
    MarkdownTextView view;
    const qsizetype size = 10'000'000;
    QString text(size, u'w');
    for (qsizetype i = 7; i < size; i += 8)
        text[i] = u' ';
    view.setLineFeedString(text);
    showPainted(view);
    PaintWatch watch(view);
    watch.settle();
    EXPECT_LT(view.layoutCount(), 40) << "the first frame laid out more than the screen";
    // The scroll bar reaches the line's end, a piece at a time.
    EXPECT_GE(view.verticalScrollBar()->maximum(), size / MarkdownTextView::pieceLength - 2);

    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view.cursorPosition(), size);
    watch.settle();
    const qsizetype before = view.layoutCount();
    QTest::keyClicks(&view, QStringLiteral("end"));
    watch.settle();
    EXPECT_LE(view.layoutCount() - before, 3 * 4) << "a keystroke laid out more than its pieces";
    EXPECT_EQ(view.length(), size + 3);
    EXPECT_EQ(view.substring({size - 2, 5}), QStringLiteral("w end"));
    const QRect caret = view.cursorRect();
    EXPECT_TRUE(view.viewport()->rect().contains(caret.center())) << "the caret left the view";
    view.undo();
    EXPECT_EQ(view.length(), size);
    // Unwrapped, each piece is a row: a key at the end paints its own row, not the line's others.
    view.setWordWrap(false);
    view.setSelectedRange({view.length(), 0});
    watch.settle();
    QTest::keyClicks(&view, QStringLiteral("x"));
    watch.settle(); // the horizontal scroll bar came: the view is shorter
    QTest::keyClicks(&view, QStringLiteral("y"));
    const QRegion painted = watch.settle();
    EXPECT_LE(painted.boundingRect().height(), 3 * view.cursorRect().height());
}

// An edit inside a line of pieces changes the piece it lands in: a key lays that piece out
// alone, and the pieces stay in order over the whole line, none longer than two pieces, none
// splitting a pair, however the edits grow or shrink them.
TEST(TextView, AnEditInALongLineChangesItsOwnPieceOnly)
{
    MarkdownTextView view;
    showPainted(view);
    view.setWordWrap(false); // a piece is a row
    constexpr qsizetype P = MarkdownTextView::pieceLength;
    QString text(10 * P, u'x');
    for (qsizetype i = 7; i < text.size(); i += 8)
        text[i] = u' ';
    view.setString(text);
    const auto expectPiecesInOrder = [&] {
        const QList<TextRange> rows = view.rowRanges(0);
        ASSERT_FALSE(rows.isEmpty());
        EXPECT_EQ(rows.front().location, 0);
        for (qsizetype i = 1; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].location, rows[i - 1].end()) << "row " << i;
            EXPECT_LE(rows[i].length, 2 * P);
            EXPECT_FALSE(view.substring({rows[i].location, 1}).front().isLowSurrogate());
        }
        EXPECT_EQ(rows.back().end(), view.buffer().lineRange(0).end());
    };
    // Pieces end after a space where one is near: a wrapped line never breaks inside a word there.
    const QList<TextRange> pieces = view.rowRanges(0);
    ASSERT_GT(pieces.size(), 8);
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i)
        EXPECT_EQ(view.substring({pieces[i].end() - 1, 1}), QStringLiteral(" ")) << "piece " << i;
    // End stops at the end of a piece's row, not at the start of the next one; again, the line's.
    view.setSelectedRange({0, 0});
    QTest::keyClick(&view, Qt::Key_End);
    EXPECT_EQ(view.cursorPosition(), pieces[0].end() - 1);
    EXPECT_EQ(view.cursorRect().top(), view.characterRect(0).top());
    EXPECT_TRUE(view.viewport()->rect().contains(view.cursorRect().center())) << "the row's end is not in view";
    QTest::keyClick(&view, Qt::Key_End);
    EXPECT_EQ(view.cursorPosition(), view.length());
    PaintWatch watch(view);
    view.setSelectedRange({5 * P + 10, 0});
    watch.settle();
    const qsizetype before = view.layoutCount();
    QTest::keyClicks(&view, QStringLiteral("abc"));
    watch.settle();
    EXPECT_LE(view.layoutCount() - before, 3 * 2) << "a key laid out the pieces after its own";
    EXPECT_EQ(view.substring({5 * P + 10, 3}), QStringLiteral("abc"));
    expectPiecesInOrder();
    // The row after the edited one shows its own text where it is.
    const QList<TextRange> rows = view.rowRanges(0);
    const qsizetype edited = view.cursorPosition();
    for (const TextRange &row : rows) {
        if (row.location <= edited)
            continue;
        const QRectF start = view.characterRect(row.location);
        if (!start.isNull()) {
            EXPECT_EQ(view.positionAt(QPointF(start.left() + 0.5, start.center().y())), row.location);
        }
        break;
    }
    // A paste of three pieces' worth into one piece, pairs across the old cuts, a removal over
    // several pieces: the pieces follow.
    ASSERT_TRUE(view.applyEdit({{5 * P, 0}, QString(3 * P, u'y'), {}}));
    expectPiecesInOrder();
    ASSERT_TRUE(view.applyEdit({{2 * P - 1, 0}, QStringLiteral("\U0001F600\U0001F600"), {}}));
    expectPiecesInOrder();
    ASSERT_TRUE(view.applyEdit({{P / 2, 4 * P}, QString(), {}}));
    expectPiecesInOrder();
    ASSERT_TRUE(view.applyEdit({{0, view.length() - P}, QString(), {}}));
    EXPECT_EQ(view.rowRanges(0).size(), 1); // short again: one piece
    view.undo();
    expectPiecesInOrder();
    EXPECT_EQ(view.length(), 10 * P + 3 + 3 * P + 4 - 4 * P);
}

// Two million lines, edited in the middle: the lines below move down, their layouts and numbers
// with them; the keystroke lays out its own line only.
TEST(TextView, TwoMillionLinesAreEditedInTheMiddle)
{
    MarkdownTextView view;
    const int lines = 2'000'000;
    QString text;
    text.reserve(lines * 13);
    for (int i = 0; i < lines; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    view.setLineFeedString(text);
    view.setLineNumbersShown(true);
    showPainted(view);
    PaintWatch watch(view);
    watch.settle();
    const qsizetype middle = view.buffer().lineStart(1'000'000);
    view.setSelectedRange({middle + 4, 0}); // "line| 1000000"
    watch.settle();
    const auto numbers = view.shownLineNumbers();
    ASSERT_FALSE(numbers.isEmpty());

    // One character: one line laid out, one line's rows painted.
    const qsizetype before = view.layoutCount();
    QTest::keyClicks(&view, QStringLiteral("X"));
    const QRegion painted = watch.settle();
    EXPECT_LE(view.layoutCount() - before, 2);
    EXPECT_EQ(view.substring(view.lineRange(middle)), QStringLiteral("lineX 1000000\n"));
    EXPECT_LE(painted.boundingRect().height(), 3 * view.cursorRect().height())
        << "a keystroke painted more than its line";

    // A new line: the numbers below go on counting, and each line below shows its own text.
    QTest::keyClick(&view, Qt::Key_Return);
    watch.settle();
    const auto after = view.shownLineNumbers();
    ASSERT_GT(after.size(), 3);
    for (qsizetype i = 1; i < after.size(); ++i)
        EXPECT_EQ(after[i].first, after[i - 1].first + 1);
    EXPECT_EQ(view.buffer().lineCount(), lines + 2);
    for (const auto &[number, top] : after) {
        SCOPED_TRACE(number);
        const qsizetype at = view.positionAt(QPointF(view.characterRect(middle).left() + 1, top + 2));
        const qsizetype line = view.buffer().lineAt(at);
        EXPECT_EQ(line + 1, number);
        const QString shown = view.substring(view.lineRange(at));
        if (number <= 1'000'000) {
            EXPECT_EQ(shown, QStringLiteral("line %1\n").arg(number - 1));
        } else if (number > 1'000'002) {
            EXPECT_EQ(shown, QStringLiteral("line %1\n").arg(number - 2));
        }
    }
    EXPECT_EQ(view.substring(view.lineRange(view.cursorPosition())), QStringLiteral(" 1000000\n"));
}

// Many edits at once (Replace All) leave every line on screen showing its own text.
TEST(TextView, ManyEditsAtOnceKeepTheLinesOnScreenRight)
{
    MarkdownTextView view;
    showPainted(view);
    QString text;
    for (int i = 0; i < 300; ++i)
        text += QStringLiteral("word %1\n").arg(i);
    view.setString(text);
    view.setLineNumbersShown(true);
    view.setSelectedRange({view.buffer().lineStart(150), 0});
    QList<TextEdit> edits;
    for (int i = 0; i < 300; ++i)
        edits.append({{view.buffer().lineStart(i), 4}, QStringLiteral("two\nwords"), {}});
    ASSERT_TRUE(view.applyEdits(edits, {0, 0}));
    EXPECT_EQ(view.buffer().lineCount(), 601);
    view.scrollRangeToVisible({view.buffer().lineStart(301), 0});
    QApplication::processEvents();
    const auto numbers = view.shownLineNumbers();
    ASSERT_GT(numbers.size(), 3);
    for (const auto &[number, top] : numbers) {
        SCOPED_TRACE(number);
        const qsizetype at = view.positionAt(QPointF(view.characterRect(0).left() + 1, top + 2));
        const qsizetype line = number - 1;
        EXPECT_EQ(view.buffer().lineAt(at), line);
        EXPECT_EQ(view.substring(view.lineRange(at)),
                  line % 2 == 0 ? QStringLiteral("two\n") : QStringLiteral("words %1\n").arg(line / 2));
    }
}

// ---- The caret

TEST(TextView, TheCaretMovesByGraphemesAndDeletesThemWhole)
{
    MarkdownTextView view;
    showPainted(view);
    // An emoji (a surrogate pair), an e with a combining accent, a flag (two pairs).
    const QString text = QStringLiteral("a\U0001F600e\u0301\U0001F1E9\U0001F1EAb");
    view.setString(text);
    view.setSelectedRange({0, 0});
    const qsizetype stops[] = {0, 1, 3, 5, 9, 10};
    for (size_t i = 1; i < std::size(stops); ++i) {
        QTest::keyClick(&view, Qt::Key_Right);
        EXPECT_EQ(view.cursorPosition(), stops[i]);
    }
    for (size_t i = std::size(stops) - 1; i > 0; --i) {
        QTest::keyClick(&view, Qt::Key_Left);
        EXPECT_EQ(view.cursorPosition(), stops[i - 1]);
    }
    // Shift extends by the same steps.
    QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(view.selectedRange(), (TextRange{0, 3}));
    // Backspace and Delete take a whole character, never half a pair.
    view.setSelectedRange({3, 0});
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_EQ(view.string(), QStringLiteral("ae\u0301\U0001F1E9\U0001F1EAb"));
    QTest::keyClick(&view, Qt::Key_Delete);
    EXPECT_EQ(view.string(), QStringLiteral("a\U0001F1E9\U0001F1EAb"));
    QTest::keyClick(&view, Qt::Key_Delete);
    EXPECT_EQ(view.string(), QStringLiteral("ab"));
}

// A right-to-left line runs from the right edge, and the arrow keys go the way it shows.
TEST(TextView, ARightToLeftLineRunsFromTheRight)
{
    MarkdownTextView view;
    showPainted(view);
    view.setString(QStringLiteral("left\nשלום עולם\n"));
    const qsizetype start = view.buffer().lineStart(1);
    EXPECT_GT(view.characterRect(start).left(), view.characterRect(start + 3).left());
    EXPECT_GT(view.characterRect(start).left(), view.viewport()->width() / 2);
    view.setSelectedRange({start + 2, 0});
    QTest::keyClick(&view, Qt::Key_Left);
    EXPECT_EQ(view.cursorPosition(), start + 3);
    QTest::keyClick(&view, Qt::Key_Right);
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_EQ(view.cursorPosition(), start + 1);
}

// A line in pieces never splits a surrogate pair between two, and the caret crosses from piece to
// piece as it moves within one.
TEST(TextView, APieceBoundaryKeepsAPairWholeAndTheCaretCrossesIt)
{
    MarkdownTextView view;
    showPainted(view);
    const qsizetype edge = MarkdownTextView::pieceLength;
    const QString text = QString(edge - 1, u'a') + QStringLiteral("\U0001F600") + QString(edge, u'b');
    view.setString(text);
    for (const TextRange &row : view.rowRanges(0)) {
        SCOPED_TRACE(row.location);
        EXPECT_FALSE(text[row.location].isLowSurrogate()) << "a row begins inside a pair";
    }
    view.setSelectedRange({edge - 2, 0});
    const qsizetype stops[] = {edge - 1, edge + 1, edge + 2};
    for (const qsizetype stop : stops) {
        QTest::keyClick(&view, Qt::Key_Right);
        EXPECT_EQ(view.cursorPosition(), stop);
    }
    for (const qsizetype stop : {edge + 1, edge - 1, edge - 2}) {
        QTest::keyClick(&view, Qt::Key_Left);
        EXPECT_EQ(view.cursorPosition(), stop);
    }
    const QRectF pair = view.characterRect(edge - 1);
    ASSERT_FALSE(pair.isNull());
    EXPECT_EQ(view.positionAt(QPointF(pair.left() + 1, pair.center().y())), edge - 1);
}

TEST(TextView, KeysMoveByWordsRowsAndLines)
{
    MarkdownTextView view;
    showPainted(view, QSize(300, 300));
    view.setString(QStringLiteral("first line\n") + QStringLiteral("some words to wrap ").repeated(6) +
                   QStringLiteral("\nlast"));
    view.setSelectedRange({0, 0});
    QTest::keyClick(&view, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(view.cursorPosition(), 6); // the start of "line"
    QTest::keyClick(&view, Qt::Key_End);
    EXPECT_EQ(view.cursorPosition(), 10);
    QTest::keyClick(&view, Qt::Key_Down);
    const QList<TextRange> rows = view.rowRanges(1);
    ASSERT_GT(rows.size(), 1);
    EXPECT_TRUE(rows[0].contains(view.cursorPosition()));
    // End stops at the end of the row, Home at its start; the line goes on below.
    QTest::keyClick(&view, Qt::Key_End);
    EXPECT_EQ(view.cursorPosition(), rows[0].end() - 1);
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_TRUE(rows[1].contains(view.cursorPosition()) || view.cursorPosition() == rows[1].end());
    QTest::keyClick(&view, Qt::Key_Home);
    EXPECT_EQ(view.cursorPosition(), rows[1].location);
    // Pressed again at a row's edge, Home and End go to the line's.
    QTest::keyClick(&view, Qt::Key_Home);
    EXPECT_EQ(view.cursorPosition(), rows[0].location);
    QTest::keyClick(&view, Qt::Key_End);
    QTest::keyClick(&view, Qt::Key_End);
    EXPECT_EQ(view.cursorPosition(), rows.back().end());
    view.setSelectedRange({rows[1].location, 0});
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(view.selectedRange(), (TextRange{rows[1].location, view.length() - rows[1].location}));
    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(view.selectedRange(), (TextRange{0, 0}));
    // Ctrl+Backspace takes the word before the caret.
    view.setSelectedRange({10, 0});
    QTest::keyClick(&view, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_TRUE(view.string().startsWith(QStringLiteral("first \n")));
}

// Typing is undone as it was typed: a run of characters at once, the caret moved in between
// starts a new step, a run of Backspaces is one step too.
TEST(TextView, TypingIsUndoneAsItWasTyped)
{
    MarkdownTextView view;
    showPainted(view);
    view.setString(QStringLiteral("text\n"));
    view.setSelectedRange({4, 0});
    QTest::keyClicks(&view, QStringLiteral("ing"));
    QTest::keyClick(&view, Qt::Key_Home);
    QTest::keyClicks(&view, QStringLiteral("> "));
    EXPECT_EQ(view.string(), QStringLiteral("> texting\n"));
    view.undo();
    EXPECT_EQ(view.string(), QStringLiteral("texting\n"));
    EXPECT_EQ(view.selectedRange(), (TextRange{0, 0}));
    view.undo();
    EXPECT_EQ(view.string(), QStringLiteral("text\n"));
    EXPECT_EQ(view.selectedRange(), (TextRange{4, 0}));
    view.redo();
    EXPECT_EQ(view.string(), QStringLiteral("texting\n"));

    view.setSelectedRange({7, 0});
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_EQ(view.string(), QStringLiteral("text\n"));
    view.undo();
    EXPECT_EQ(view.string(), QStringLiteral("texting\n"));
    // The keys of the edit menu work from the keyboard.
    QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view.string(), QStringLiteral("text\n"));
    QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(view.string(), QStringLiteral("texting\n"));
    QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(view.string(), QStringLiteral("texting\n"));
}

TEST(TextView, PagesAndTheWheelScrollTheText)
{
    MarkdownTextView view;
    showPainted(view, QSize(400, 240));
    QString text;
    for (int i = 0; i < 200; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    view.setString(text);
    view.setSelectedRange({0, 0});
    const auto caretLine = [&] { return view.buffer().lineAt(view.cursorPosition()); };
    QTest::keyClick(&view, Qt::Key_PageDown);
    const qsizetype top = view.firstVisibleLine();
    EXPECT_GT(top, 3);
    EXPECT_GE(caretLine(), top);
    EXPECT_TRUE(view.viewport()->rect().contains(view.cursorRect().center()));
    const qsizetype anchor = view.cursorPosition();
    QTest::keyClick(&view, Qt::Key_PageDown, Qt::ShiftModifier);
    EXPECT_GT(view.firstVisibleLine(), top);
    EXPECT_EQ(view.selectedRange().location, anchor); // Shift extends from where the caret was
    EXPECT_GT(view.selectedRange().length, 0);
    QTest::keyClick(&view, Qt::Key_PageUp);
    QTest::keyClick(&view, Qt::Key_PageUp);
    QTest::keyClick(&view, Qt::Key_PageUp);
    EXPECT_EQ(view.firstVisibleLine(), 0);
    EXPECT_EQ(caretLine(), 0);
    // A notch of the wheel scrolls a few lines; the scroll bar follows; the caret stays.
    const QPointF at(50, 50);
    QWheelEvent notch(at, view.viewport()->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &notch);
    EXPECT_GE(view.firstVisibleLine(), 2);
    EXPECT_LE(view.firstVisibleLine(), QApplication::wheelScrollLines() + 1);
    EXPECT_EQ(view.verticalScrollBar()->value(), view.firstVisibleLine());
    EXPECT_EQ(caretLine(), 0);
}

// ---- The mouse, drops

TEST(TextView, ClicksPlaceTheCaretAndSelectCharactersWordsAndLines)
{
    MarkdownTextView view;
    showPainted(view);
    view.setString(QStringLiteral("alpha beta gamma\nsecond line here\n"));
    const auto pointOf = [&](qsizetype position) {
        const QRectF rect = view.characterRect(position);
        return QPoint(int(rect.left()) + 1, int(rect.center().y()));
    };
    QWidget *area = view.viewport();
    QTest::mouseClick(area, Qt::LeftButton, Qt::NoModifier, pointOf(7));
    EXPECT_EQ(view.selectedRange(), (TextRange{7, 0}));
    QTest::mouseClick(area, Qt::LeftButton, Qt::ShiftModifier, pointOf(20));
    EXPECT_EQ(view.selectedRange(), (TextRange{7, 13}));
    // A drag selects from where it began.
    QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, pointOf(1));
    QMouseEvent move(QEvent::MouseMove, pointOf(4), area->mapToGlobal(pointOf(4)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(area, &move);
    QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier, pointOf(4));
    EXPECT_EQ(view.selectedRange(), (TextRange{1, 3}));
    // Twice selects the word, three times the line with its break.
    QTest::mouseDClick(area, Qt::LeftButton, Qt::NoModifier, pointOf(8));
    EXPECT_EQ(view.selectedRange(), (TextRange{6, 4}));
    QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, pointOf(8));
    QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier, pointOf(8));
    EXPECT_EQ(view.selectedRange(), (TextRange{0, 17}));
}

TEST(TextView, DroppedTextGoesInWhereItFallsAndFilesGoToTheWindow)
{
    MarkdownTextView view;
    showPainted(view);
    view.setString(QStringLiteral("one three\n"));
    const QRectF at = view.characterRect(4);
    const QPointF point(at.left() + 0.5, at.center().y());
    QMimeData text;
    text.setText(QStringLiteral("two\r\n"));
    QDragEnterEvent enter(point.toPoint(), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(point, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &drop);
    EXPECT_EQ(view.string(), QStringLiteral("one two\nthree\n"));
    EXPECT_EQ(view.selectedRange(), (TextRange{4, 4}));
    view.undo();
    EXPECT_EQ(view.string(), QStringLiteral("one three\n"));

    int dropped = 0;
    QObject::connect(&view, &MarkdownTextView::filesDragEntered,
                     [](const QMimeData *, bool *accept) { *accept = true; });
    QObject::connect(&view, &MarkdownTextView::filesDropped, [&](const QMimeData *, bool *accepted) {
        ++dropped;
        *accepted = true;
    });
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/notes.md"))});
    files.setText(QStringLiteral("/tmp/notes.md"));
    QDragEnterEvent fileEnter(point.toPoint(), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &fileEnter);
    QDropEvent fileDrop(point, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &fileDrop);
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(view.string(), QStringLiteral("one three\n")) << "a file's name went into the text";
}

// ---- Input methods

TEST(TextView, APreeditShowsAtTheCaretOutsideTheTextAndCommitsAsTyping)
{
    MarkdownTextView view;
    showPainted(view);
    EXPECT_TRUE(view.testAttribute(Qt::WA_InputMethodEnabled));
    view.setString(QStringLiteral("ab\n"));
    view.setSelectedRange({1, 0});
    QTest::keyClicks(&view, QStringLiteral("x"));
    const QRect caretBefore = view.cursorRect();
    ChangeCount changes(view);

    QTextCharFormat underline;
    underline.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    QInputMethodEvent composing(QStringLiteral("にほん"), {{QInputMethodEvent::TextFormat, 0, 3, underline},
                                                           {QInputMethodEvent::Cursor, 3, 1, QVariant()}});
    QApplication::sendEvent(&view, &composing);
    EXPECT_TRUE(view.hasMarkedText());
    EXPECT_EQ(view.markedText(), QStringLiteral("にほん"));
    EXPECT_EQ(view.string(), QStringLiteral("axb\n")) << "the preedit entered the text";
    EXPECT_EQ(changes.count, 0);
    // Shown at the caret: the caret stands after it, and the input method is told so.
    EXPECT_GT(view.cursorRect().left(), caretBefore.left() + 10);
    const QRect asked = askInputMethod(view, Qt::ImCursorRectangle).toRect();
    EXPECT_EQ(asked, view.cursorRect().translated(view.viewport()->pos()));
    EXPECT_EQ(askInputMethod(view, Qt::ImSurroundingText).toString(), QStringLiteral("axb"));
    EXPECT_EQ(askInputMethod(view, Qt::ImCursorPosition).toInt(), 2);
    EXPECT_TRUE(askInputMethod(view, Qt::ImEnabled).toBool());

    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("日本"));
    QApplication::sendEvent(&view, &commit);
    EXPECT_FALSE(view.hasMarkedText());
    EXPECT_EQ(view.string(), QStringLiteral("ax日本b\n"));
    EXPECT_EQ(view.cursorPosition(), 4);
    EXPECT_EQ(changes.count, 1);
    // One typing step with the letter typed before it.
    view.undo();
    EXPECT_EQ(view.string(), QStringLiteral("ab\n"));

    // A read-only view takes no input method.
    view.setReadOnly(true);
    EXPECT_FALSE(askInputMethod(view, Qt::ImEnabled).toBool());
    QInputMethodEvent refused;
    refused.setCommitString(QStringLiteral("x"));
    QApplication::sendEvent(&view, &refused);
    EXPECT_EQ(view.string(), QStringLiteral("ab\n"));
}

// ---- Painting

TEST(TextView, AKeystrokePaintsItsLineAndASelectionItsRows)
{
    MarkdownTextView view;
    showPainted(view);
    view.setString(QStringLiteral("some line of text\n").repeated(40));
    view.setSelectedRange({5, 0});
    PaintWatch watch(view);
    watch.settle();
    const int row = view.cursorRect().height();
    QTest::keyClicks(&view, QStringLiteral("k"));
    QRegion painted = watch.settle();
    ASSERT_FALSE(painted.isEmpty());
    EXPECT_LE(painted.boundingRect().height(), 3 * row);
    // A caret that moves is painted away where it stood.
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Right}) {
        const QRect before = view.cursorRect();
        QTest::keyClick(&view, key);
        painted = watch.settle();
        EXPECT_TRUE(painted.intersects(before.adjusted(0, 1, 0, -1))) << "the old caret stays painted";
        EXPECT_LE(painted.boundingRect().height(), 3 * row + row);
    }
    // A new line moves the lines below: from the caret's line down.
    QTest::keyClick(&view, Qt::Key_Return);
    painted = watch.settle();
    EXPECT_GT(painted.boundingRect().height(), view.viewport()->height() / 2);
}

// A selection replaced by one elsewhere (a line number clicked, Find Next, Go to Line) loses its
// colour where it was, before the old caret as well as after it.
TEST(TextView, ASelectionMovedElsewherePaintsAwayWhereItWas)
{
    MarkdownTextView view;
    showPainted(view);
    view.setString(QStringLiteral("some line of text\n").repeated(40));
    // Whole lines with their line breaks, as a click on a line number selects them.
    const auto lines = [&](qsizetype first, qsizetype last) {
        const qsizetype start = view.buffer().lineStart(first);
        return TextRange{start, view.buffer().lineStart(last + 1) - start};
    };
    const struct {
        const char *name;
        TextRange from;
        TextRange to;
    } cases[] = {
        {"a line, then a line further down", lines(2, 2), lines(6, 6)},
        {"lines, then a caret further down", lines(1, 3), {view.buffer().lineStart(8), 0}},
        {"a line, then a line further up", lines(6, 6), lines(2, 2)},
    };
    PaintWatch watch(view);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        view.setSelectedRange(c.from);
        watch.settle();
        QRegion old;
        for (const QRectF &rect : view.rangeRects(c.from))
            old += rect.toAlignedRect().adjusted(1, 1, -1, -1);
        ASSERT_FALSE(old.isEmpty());
        view.setSelectedRange(c.to);
        const QRegion painted = watch.settle();
        EXPECT_EQ(painted.intersected(old), old) << "the old selection stays painted";
    }
}

} // namespace
