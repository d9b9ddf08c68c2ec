// Small things a person notices in the window: the selection reported after Select All, a range
// scrolled into view never left selected, one line between the text and the status bar.
#include <gtest/gtest.h>

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QScrollBar>

#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "l10n/L10n.h"
#include "panels/StatusBarView.h"
#include "support/TestSupport.h"
#include "support/WindowAccess.h"

using TestSupport::statusBarOf;
using TestSupport::textViewOf;

namespace {

QStringList labelTexts(const QWidget *parent)
{
    QStringList texts;
    for (const QLabel *label : parent->findChildren<QLabel *>())
        texts << label->text();
    return texts;
}

} // namespace

TEST(ViewDetails, SelectAllWithTheCaretAtTheEndIsReported)
{
    MarkdownTextView view;
    view.setString(QStringLiteral("hello world"));
    view.setSelectedRange({11, 0});
    int reports = 0;
    QObject::connect(&view, &MarkdownTextView::selectionDidChange, [&] { ++reports; });
    view.selectAll();
    EXPECT_EQ(view.selectedRange(), (TextRange{0, 11}));
    EXPECT_EQ(reports, 1);
    // Collapsing it again at the same caret position is a change too.
    view.setSelectedRange({11, 0});
    EXPECT_EQ(reports, 2);
}

TEST(ViewDetails, TheStatusBarCountsASelectionMadeBySelectAll)
{
    L10n::shared().setLanguage(AppLanguage::en);
    EditorWindowController c;
    textViewOf(c)->setString(QStringLiteral("hello world"));
    textViewOf(c)->setSelectedRange({11, 0});
    const QStringList before = labelTexts(statusBarOf(c));
    textViewOf(c)->selectAll();
    const QStringList after = labelTexts(statusBarOf(c));
    EXPECT_NE(before, after);
    EXPECT_TRUE(after.join(QLatin1Char(' ')).contains(QStringLiteral("11")));
}

TEST(ViewDetails, ScrollingToARangeThatStartsAtTheCaretLeavesNothingSelected)
{
    MarkdownTextView view;
    view.resize(400, 200);
    view.show();
    QString text;
    for (int i = 0; i < 500; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    view.setString(text);
    const qsizetype far = text.indexOf(QStringLiteral("line 450"));
    // The caret sits where the range begins: only the anchors differ.
    for (const TextRange selection : {TextRange{far, 0}, TextRange{far, 3}}) {
        view.setSelectedRange(selection);
        view.verticalScrollBar()->setValue(0);
        view.scrollRangeToVisible({far, 8});
        EXPECT_EQ(view.selectedRange(), selection);
        EXPECT_GT(view.verticalScrollBar()->value(), 300);
    }
}

TEST(ViewDetails, OneLineSeparatesTheTextFromTheStatusBar)
{
    EditorWindowController c;
    c.page()->resize(700, 400);
    c.page()->show();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return c.page()->isVisible() && statusBarOf(c)->isVisible(); }));
    // As painted: down the middle of the page, from the text's last rows into the status bar,
    // exactly one row differs from the text's background, the status bar's own top line.
    const QImage shot = c.page()->grab().toImage();
    const qreal scale = shot.devicePixelRatio();
    const int statusTop = statusBarOf(c)->mapTo(c.page(), QPoint(0, 0)).y();
    const int x = int(c.page()->width() / 2 * scale);
    const QColor background = textViewOf(c)->viewport()->palette().color(QPalette::Base);
    QList<int> lines;
    for (int y = statusTop - 6; y <= statusTop + 1; ++y) {
        const QColor seen = shot.pixelColor(x, int(y * scale));
        if (y < statusTop ? seen != background : y == statusTop && seen != background)
            lines.append(y);
    }
    EXPECT_EQ(lines, QList<int>{statusTop}) << "rows that are not the text's background above the status bar";
    // The line is the status bar's separator: darker than the text's background (it is drawn
    // translucent, so its colour is the mix).
    EXPECT_LT(shot.pixelColor(x, int(statusTop * scale)).lightness(), background.lightness());
}
