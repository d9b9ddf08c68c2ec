// The text view's width around a long text: the text goes in at the width it is shown at, so
// that it is laid out once (each later change of width lays every line out again, and keeps a
// layout per line of the whole text).
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>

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

} // namespace
