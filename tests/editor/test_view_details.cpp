// Small things a person notices in the window: the selection reported after Select All, a range
// scrolled into view never left selected, one line between the text and the status bar.
#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>
#include <QScrollBar>

#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "l10n/L10n.h"
#include "panels/StatusBarView.h"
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
    c.page()->show();
    const int statusTop = statusBarOf(c)->mapTo(c.page(), QPoint(0, 0)).y();
    for (const QFrame *frame : c.page()->findChildren<QFrame *>()) {
        if (frame->frameShape() != QFrame::HLine || !frame->isVisible())
            continue;
        const int bottom = frame->mapTo(c.page(), QPoint(0, frame->height())).y();
        EXPECT_NE(bottom, statusTop) << "a second line right above the status bar's own";
    }
}
