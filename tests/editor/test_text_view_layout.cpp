// The text view's width around a long text: the text goes in at the width it is shown at, so
// that it is laid out once (each later change of width lays every line out again, and keeps a
// layout per line of the whole text).
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include "editor/MarkdownTextView.h"

namespace {

QString lines(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("line %1 of a long text\n").arg(i);
    return text;
}

TEST(TextViewLayout, ALongTextArrivesWithItsScrollBarSoTheWidthStays)
{
    MarkdownTextView view;
    view.resize(600, 400);
    view.show();
    QApplication::processEvents();
    view.setString(lines(int(MarkdownTextView::alwaysScrollingLines) * 2));
    const int widthWithText = view.viewport()->width();
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    EXPECT_TRUE(view.verticalScrollBar()->isVisible());
    EXPECT_EQ(view.viewport()->width(), widthWithText) << "the scroll bar came after the text";
}

TEST(TextViewLayout, AShortTextShowsTheScrollBarOnlyWhenNeeded)
{
    MarkdownTextView view;
    view.resize(600, 400);
    view.show();
    view.setString(lines(3));
    EXPECT_EQ(view.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QApplication::processEvents();
    EXPECT_FALSE(view.verticalScrollBar()->isVisible());

    // A long text cut down to a few lines gives the scroll bar back when it is no longer needed.
    view.setString(lines(int(MarkdownTextView::alwaysScrollingLines) * 2));
    QTextCursor all(view.document());
    all.select(QTextCursor::Document);
    all.insertText(QStringLiteral("short now\n"));
    QApplication::processEvents();
    EXPECT_EQ(view.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_FALSE(view.verticalScrollBar()->isVisible());
}

TEST(TextViewLayout, ALongTextWrapsAgainOnceTheWidthHasSettled)
{
    // Each line wraps in a narrow view and not in a wide one.
    QString text;
    for (int i = 0; i < int(MarkdownTextView::alwaysScrollingLines) * 2; ++i)
        text += QStringLiteral("a line of words that is long enough to wrap in a narrow view %1\n").arg(i);
    MarkdownTextView view;
    view.resize(1400, 400);
    view.show();
    QApplication::processEvents();
    view.setString(text);
    QApplication::processEvents();
    const QTextBlock first = view.document()->firstBlock();
    view.document()->documentLayout()->blockBoundingRect(first); // laid out at the present width
    ASSERT_EQ(first.layout()->lineCount(), 1);

    view.resize(250, 400);
    view.resize(240, 400); // a drag: several sizes before the loop turns
    QApplication::processEvents();
    view.document()->documentLayout()->blockBoundingRect(first);
    EXPECT_GT(first.layout()->lineCount(), 1) << "the text was not laid out again for the new width";
}

} // namespace
