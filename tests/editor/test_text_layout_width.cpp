// The width a text is laid out at: however a text reaches the screen (put in while the window is
// hidden, put into a window on screen, the window resized afterwards), its lines wrap at the
// width of the viewport they are painted in, and a text that overflows shows its scroll bar.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>

#include <functional>
#include <memory>

#include "editor/MarkdownTextView.h"
#include "editor/TextWidthPreparation.h"

namespace {

// A page holding a text view, as a window does.
struct Page {
    Page()
    {
        auto *layout = new QVBoxLayout(&widget);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new MarkdownTextView(&widget);
        layout->addWidget(view);
        widget.resize(640, 420);
    }
    void showPainted()
    {
        widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
        waitForPaint();
    }
    void waitForPaint()
    {
        struct Watch : QObject {
            bool painted = false;
            bool eventFilter(QObject *, QEvent *event) override
            {
                painted = painted || event->type() == QEvent::Paint;
                return false;
            }
        } watch;
        view->viewport()->installEventFilter(&watch);
        view->viewport()->update();
        EXPECT_TRUE(QTest::qWaitFor([&] { return watch.painted; }, 5000));
        view->viewport()->removeEventFilter(&watch);
        QCoreApplication::processEvents();
    }
    // What the viewport's width leaves over beside the first line (margins, the caret's room).
    qreal slack() const
    {
        const QTextBlock first = view->document()->firstBlock();
        return view->viewport()->width() - first.layout()->lineAt(0).width();
    }
    int firstBlockLines() const { return view->document()->firstBlock().layout()->lineCount(); }

    QWidget widget;
    MarkdownTextView *view = nullptr;
};

QString wrappingLines(int count)
{
    const QString line = QStringLiteral("words that wrap across the width of the view, ").repeated(3) + u'\n';
    return line.repeated(count);
}

// Lines laid out at a width, the reference: a view on screen resized after its first frame
// lays every line out again at the new width.
struct Reference {
    qreal slack;
    int lines;
};

Reference reference(const QString &text, int width)
{
    Page page;
    page.showPainted();
    page.view->setString(text);
    page.widget.resize(width + 37, page.widget.height());
    page.waitForPaint();
    page.widget.resize(width, page.widget.height());
    page.waitForPaint();
    return {page.slack(), page.firstBlockLines()};
}

struct Case {
    const char *name;
    int lineCount;
    std::function<void(Page &, const QString &)> bringOnScreen;
};

TEST(TextLayoutWidth, LinesWrapAtTheWidthTheyArePaintedAt)
{
    const Case cases[] = {
        {"long text put in while hidden", 12000,
         [](Page &page, const QString &text) {
             page.view->setString(text);
             page.showPainted();
         }},
        {"long text put in while hidden, window resized before it shows", 12000,
         [](Page &page, const QString &text) {
             page.view->setString(text);
             page.widget.resize(520, 420);
             page.showPainted();
         }},
        {"long text put into a window on screen", 12000,
         [](Page &page, const QString &text) {
             page.showPainted();
             page.view->setString(text);
             page.waitForPaint();
         }},
        {"long text, window resized after its first frame", 12000,
         [](Page &page, const QString &text) {
             page.view->setString(text);
             page.showPainted();
             page.widget.resize(520, 420);
             page.waitForPaint();
         }},
        {"long text handed over, consumed as it goes in", 12000,
         [](Page &page, const QString &text) {
             page.view->setLineFeedString(QString(text.constData(), text.size()));
             page.showPainted();
         }},
        {"short text put in while hidden", 5,
         [](Page &page, const QString &text) {
             page.view->setString(text);
             page.showPainted();
         }},
        {"text replacing a long one on screen", 12000,
         [](Page &page, const QString &text) {
             page.showPainted();
             page.view->setString(wrappingLines(11000) + QStringLiteral("x\n"));
             page.waitForPaint();
             page.widget.resize(520, 420);
             page.waitForPaint();
             page.view->setString(text);
             page.waitForPaint();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = wrappingLines(c.lineCount);
        Page page;
        c.bringOnScreen(page, text);
        const Reference expected = reference(text, page.widget.width());
        EXPECT_EQ(page.slack(), expected.slack);
        EXPECT_EQ(page.firstBlockLines(), expected.lines);
        EXPECT_GT(page.firstBlockLines(), 1);
        EXPECT_EQ(page.view->string(), text);
        EXPECT_EQ(page.view->verticalScrollBar()->isVisible(), c.lineCount > 100);
        EXPECT_EQ(page.view->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        // Put in as any whole text is: no undo step, unmodified, the caret at the start.
        EXPECT_FALSE(page.view->document()->isUndoAvailable());
        EXPECT_FALSE(page.view->document()->isModified());
        EXPECT_EQ(page.view->textCursor().position(), 0);
    }
}

// Typing in a paragraph lays it out again at the width of its neighbours: the lines it wraps into,
// and the height it takes, are those a view laying out the same text afresh gives.
TEST(TextLayoutWidth, TypingWrapsTheParagraphLikeAFreshLayout)
{
    for (const int lineCount : {30, 12000}) {
        SCOPED_TRACE(lineCount);
        Page page;
        page.view->setString(wrappingLines(lineCount));
        page.showPainted();
        const QTextBlock second = page.view->document()->findBlockByNumber(1);
        QTextCursor cursor(second);
        cursor.movePosition(QTextCursor::EndOfBlock);
        page.view->setTextCursor(cursor);
        const int linesBefore = second.layout()->lineCount();
        // Word by word, until the paragraph takes a line more; then words taken away again.
        for (int i = 0; i < 40 && second.layout()->lineCount() == linesBefore; ++i) {
            QTest::keyClicks(page.view, QStringLiteral(" word"));
            page.waitForPaint();
        }
        ASSERT_EQ(second.layout()->lineCount(), linesBefore + 1);
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(page.view, Qt::Key_Backspace);
        page.waitForPaint();

        Page fresh;
        fresh.showPainted();
        fresh.view->setString(page.view->string());
        fresh.widget.resize(fresh.widget.width() + 37, fresh.widget.height());
        fresh.waitForPaint();
        fresh.widget.resize(page.widget.width(), page.widget.height());
        fresh.waitForPaint();
        for (int number : {0, 1, 2}) {
            const QTextBlock typed = page.view->document()->findBlockByNumber(number);
            const QTextBlock expected = fresh.view->document()->findBlockByNumber(number);
            ASSERT_EQ(typed.layout()->lineCount(), expected.layout()->lineCount()) << number;
            for (int line = 0; line < typed.layout()->lineCount(); ++line)
                EXPECT_EQ(typed.layout()->lineAt(line).textLength(), expected.layout()->lineAt(line).textLength());
            EXPECT_EQ(page.view->document()->documentLayout()->blockBoundingRect(typed),
                      fresh.view->document()->documentLayout()->blockBoundingRect(expected));
        }
    }
}

// A text that fits leaves the scroll bar down, also where a hidden view is too short to tell.
TEST(TextLayoutWidth, AShortTextLeavesTheScrollBarDown)
{
    Page page;
    page.showPainted();
    page.view->setString(QStringLiteral("one line\nand another\n"));
    page.waitForPaint();
    EXPECT_FALSE(page.view->verticalScrollBar()->isVisible());
    page.view->setString(wrappingLines(3000));
    page.waitForPaint();
    EXPECT_TRUE(page.view->verticalScrollBar()->isVisible());
    page.view->setString(QStringLiteral("short again\n"));
    page.waitForPaint();
    EXPECT_FALSE(page.view->verticalScrollBar()->isVisible());
}

} // namespace

// A text handed over goes in piece by piece from its end, each piece cut off it as it goes in:
// the document holds exactly the text, in as many lines, as one edit; what was handed over is
// used up. A text someone else still holds goes in whole and stays as it was for them.
TEST(TextLayoutWidth, AHandedOverTextGoesInExactlyAndIsUsedUp)
{
    const struct {
        const char *name;
        QString text;
        qsizetype pieceLength;
    } cases[] = {
        {"empty", QString(), 4},
        {"no break at all, longer than a piece", QStringLiteral("no break anywhere in this line"), 4},
        {"a piece per line", QStringLiteral("a\nb\nc"), 1},
        {"many lines, pieces of several", QStringLiteral("line of text\n").repeated(50) + QStringLiteral("last"), 7},
        {"ends with breaks", QStringLiteral("ends with breaks\n\n"), 3},
        {"only breaks", QStringLiteral("\n\n\n"), 1},
        {"pairs of surrogates across pieces", QStringLiteral("\U0001F600\U0001F600\n\U0001F600x\n\U0001F600"), 1},
        {"one piece", QStringLiteral("short\ntext"), 1 << 18},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument document;
        QString handedOver(c.text.constData(), c.text.size());
        TextWidthPreparation::insertConsuming(document, std::move(handedOver), c.pieceLength);
        EXPECT_EQ(document.toPlainText(), c.text);
        EXPECT_EQ(document.blockCount(), c.text.count(u'\n') + 1);
        EXPECT_TRUE(handedOver.isEmpty());
        // One edit: a single undo takes it all back.
        document.undo();
        EXPECT_EQ(document.toPlainText(), QString());
        EXPECT_FALSE(document.isUndoAvailable());

        QTextDocument other;
        const QString held = c.text;
        TextWidthPreparation::insertConsuming(other, QString(held), c.pieceLength);
        EXPECT_EQ(other.toPlainText(), c.text);
        EXPECT_EQ(held, c.text);
    }
}

// Typing that widens a line with wrapping off widens the document (the view scrolls sideways to
// keep the caret in sight); typing that gives a wrapped paragraph another row lengthens the scroll
// range by that row.
TEST(TextLayoutWidth, TypingGrowsTheDocumentWideWithoutWrapAndTallWithIt)
{
    {
        Page page;
        page.view->setLineWrapMode(QPlainTextEdit::NoWrap);
        page.view->setString(QStringLiteral("short\n").repeated(40));
        page.showPainted();
        const int before = page.view->horizontalScrollBar()->maximum();
        QTextCursor cursor(page.view->document());
        cursor.movePosition(QTextCursor::EndOfBlock);
        page.view->setTextCursor(cursor);
        QTest::keyClicks(page.view, QStringLiteral("a line typed well past the right edge of the view ").repeated(4));
        page.waitForPaint();
        EXPECT_GT(page.view->horizontalScrollBar()->maximum(), before + 300);
        const QRect caret = page.view->cursorRect();
        EXPECT_TRUE(page.view->viewport()->rect().contains(caret.center())) << "the caret left the view";
    }
    {
        Page page;
        page.view->setString(wrappingLines(60));
        page.showPainted();
        const int before = page.view->verticalScrollBar()->maximum();
        const int rowsBefore = page.firstBlockLines();
        QTextCursor cursor(page.view->document());
        cursor.movePosition(QTextCursor::EndOfBlock);
        page.view->setTextCursor(cursor);
        while (page.firstBlockLines() == rowsBefore)
            QTest::keyClicks(page.view, QStringLiteral("more "));
        page.waitForPaint();
        EXPECT_EQ(page.view->verticalScrollBar()->maximum(), before + 1) << "the scroll range missed the new row";
    }
}
