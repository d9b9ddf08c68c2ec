// The width a text is laid out at: however a text reaches the screen (put in while the window is
// hidden, put into a window on screen, the window resized afterwards), its lines wrap at the
// width of the viewport they are painted in, and a text that overflows shows its scroll bar.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

#include "editor/MarkdownTextView.h"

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
    qreal slack() const { return view->viewport()->width() - view->textWidth(); }
    int firstBlockLines() const { return int(view->rowRanges(0).size()); }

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
        // Put in as any whole text is: no undo step, nothing to redo, the caret at the start.
        EXPECT_FALSE(page.view->isUndoAvailable());
        EXPECT_FALSE(page.view->isRedoAvailable());
        EXPECT_EQ(page.view->cursorPosition(), 0);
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
        page.view->setSelectedRange({page.view->buffer().lineRange(1).end(), 0});
        const auto rowsOf = [&](int line) { return page.view->rowRanges(line).size(); };
        const qsizetype linesBefore = rowsOf(1);
        // Word by word, until the paragraph takes a line more; then words taken away again.
        for (int i = 0; i < 40 && rowsOf(1) == linesBefore; ++i) {
            QTest::keyClicks(page.view, QStringLiteral(" word"));
            page.waitForPaint();
        }
        ASSERT_EQ(rowsOf(1), linesBefore + 1);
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
        page.view->setSelectedRange({0, 0});
        fresh.view->setSelectedRange({0, 0});
        for (int number : {0, 1, 2}) {
            const QList<TextRange> typed = page.view->rowRanges(number);
            const QList<TextRange> expected = fresh.view->rowRanges(number);
            ASSERT_EQ(typed.size(), expected.size()) << number;
            for (qsizetype line = 0; line < typed.size(); ++line)
                EXPECT_EQ(typed[line].length, expected[line].length);
            // The line stands where, and takes the room, a fresh layout gives it.
            const auto box = [](MarkdownTextView *view, int line) {
                const QRectF start = view->characterRect(view->buffer().lineStart(line));
                const QRectF next = view->characterRect(view->buffer().lineStart(line + 1));
                return std::pair{start.top(), next.top() - start.top()};
            };
            EXPECT_EQ(box(page.view, number), box(fresh.view, number));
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

// A text handed over is held as it is: the view's text is exactly it, in as many lines, never a
// copy of it (the same characters in memory), and no undo step. A text someone else still holds
// stays as it was for them, whatever the view does with its own.
TEST(TextLayoutWidth, AHandedOverTextGoesInExactlyAndIsUsedUp)
{
    const struct {
        const char *name;
        QString text;
    } cases[] = {
        {"empty", QString()},
        {"no break at all", QStringLiteral("no break anywhere in this line")},
        {"a letter per line", QStringLiteral("a\nb\nc")},
        {"many lines", QStringLiteral("line of text\n").repeated(50) + QStringLiteral("last")},
        {"ends with breaks", QStringLiteral("ends with breaks\n\n")},
        {"only breaks", QStringLiteral("\n\n\n")},
        {"pairs of surrogates", QStringLiteral("\U0001F600\U0001F600\n\U0001F600x\n\U0001F600")},
        {"a line of many pieces", QString(3 * MarkdownTextView::pieceLength + 5, u'p')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MarkdownTextView view;
        QString handedOver(c.text.constData(), c.text.size());
        const QChar *characters = handedOver.constData();
        view.setLineFeedString(std::move(handedOver));
        EXPECT_EQ(view.string(), c.text);
        EXPECT_EQ(view.buffer().lineCount(), c.text.count(u'\n') + 1);
        if (!c.text.isEmpty()) {
            EXPECT_EQ(view.string().constData(), characters) << "the text was copied";
        }
        EXPECT_FALSE(view.isUndoAvailable());

        MarkdownTextView other;
        const QString held = c.text;
        other.setLineFeedString(QString(held));
        other.applyEdit({{0, 0}, QStringLiteral("edited "), {}});
        EXPECT_EQ(other.string(), QStringLiteral("edited ") + c.text);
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
        page.view->setWordWrap(false);
        page.view->setString(QStringLiteral("short\n").repeated(40));
        page.showPainted();
        const int before = page.view->horizontalScrollBar()->maximum();
        page.view->setSelectedRange({page.view->buffer().lineRange(0).end(), 0});
        QTest::keyClicks(page.view, QStringLiteral("a line typed well past the right edge of the view ").repeated(4));
        page.waitForPaint();
        EXPECT_GT(page.view->horizontalScrollBar()->maximum(), before + 300);
        const QRect caret = page.view->cursorRect();
        EXPECT_TRUE(page.view->viewport()->rect().contains(caret.center())) << "the caret left the view";
    }
    {
        // The scroll bar counts lines: a row more makes the end of the text reachable still.
        Page page;
        page.view->setString(wrappingLines(60));
        page.showPainted();
        const int rowsBefore = page.firstBlockLines();
        page.view->setSelectedRange({page.view->buffer().lineRange(0).end(), 0});
        while (page.firstBlockLines() == rowsBefore)
            QTest::keyClicks(page.view, QStringLiteral("more "));
        page.waitForPaint();
        QScrollBar *bar = page.view->verticalScrollBar();
        bar->setValue(bar->maximum());
        page.waitForPaint();
        const QRectF end = page.view->characterRect(page.view->length());
        ASSERT_FALSE(end.isNull()) << "the scroll range missed the new row";
        EXPECT_LE(end.bottom(), page.view->viewport()->height());
    }
}
