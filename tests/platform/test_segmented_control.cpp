// The joined mode buttons: every label fits its segment, whatever its language or length.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QToolButton>

#include "platform/SegmentedControl.h"

namespace {

// Room a segment needs to show its whole label (text plus the padding at both sides).
int neededWidth(const QToolButton *button)
{
    // Measured in the button's own font, so the check does not depend on the platform's default: a
    // text 50 pixels wide needs 74.
    return QFontMetrics(button->font()).horizontalAdvance(button->text()) + 24;
}

void expectEverySegmentFits(const SegmentedControl &control)
{
    // -1 means that no segment has been measured yet. After that each one is compared with its
    // left neighbour, which is enough to prove all widths equal.
    int width = -1;
    for (int i = 0; i < control.segmentCount(); ++i) {
        SCOPED_TRACE(i);
        const QToolButton *button = control.button(i);
        EXPECT_GE(button->width(), neededWidth(button));
        // The lower limit matters for short labels: a text 20 pixels wide would need only 44.
        EXPECT_GE(button->width(), 64);
        if (width >= 0) {
            EXPECT_EQ(button->width(), width); // one width for all
        }
        width = button->width();
    }
}

} // namespace

TEST(SegmentedControl, LabelsOfUnequalLengthAllFit)
{
    // Latin and Japanese labels, then a pair of extremes in which "A" has to become as wide as its
    // long neighbour.
    const QList<QStringList> rows = {
        {QStringLiteral("Edit"), QStringLiteral("Split"), QStringLiteral("Preview")},
        {QStringLiteral("\u7DE8\u96C6"), QStringLiteral("\u5206\u5272"),
         QStringLiteral("\u30D7\u30EC\u30D3\u30E5\u30FC")},
        {QStringLiteral("A"), QStringLiteral("A label a good deal longer than the others")},
    };
    for (const QStringList &labels : rows) {
        SCOPED_TRACE(labels.join(QLatin1Char('|')).toStdString());
        SegmentedControl control(labels);
        control.show();
        // Gives the control its preferred size, so the widths measured next are those its labels
        // ask for.
        control.adjustSize();
        expectEverySegmentFits(control);
    }
}

TEST(SegmentedControl, ALongerLabelWidensEverySegment)
{
    SegmentedControl control({QStringLiteral("Edit"), QStringLiteral("Split"), QStringLiteral("View")});
    control.show();
    control.adjustSize();
    const int before = control.button(0)->width();
    control.setLabel(2, QStringLiteral("Vorschau und noch etwas mehr"));
    control.adjustSize();
    expectEverySegmentFits(control);
    // The text of segment 0 did not change, so its growth can come only from the shared width.
    EXPECT_GT(control.button(0)->width(), before);
}
