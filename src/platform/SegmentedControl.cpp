#include "platform/SegmentedControl.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

#include "platform/AccessibleRoles.h"

namespace {

constexpr int minimumSegmentWidth = 64;
// Inside the outline: 12 at the sides, 3 above and below the label.
constexpr int sidePadding = 12;
constexpr int endPadding = 3;
constexpr qreal cornerRadius = 5;

// One segment: its part of the joined outline (the first closes it on the left, the last
// rounds it off on the right, each draws the line on its right), filled with the button colour,
// the lighter one under the pointer and the selection colour when chosen. Drawn here rather
// than by a style sheet, which would bring the whole style-sheet machinery into the start of
// every window.
// Segments share one width, that of the widest label (in whichever language is shown), so no
// label is ever cut off and the row keeps an even look.
class SegmentButton : public QToolButton {
public:
    enum class Place { first, middle, last, only };

    SegmentButton(Place place, QWidget *parent) : QToolButton(parent), m_place(place) { setAttribute(Qt::WA_Hover); }

    QSize sizeHint() const override
    {
        QSize size = ownSize();
        int width = std::max(size.width(), minimumSegmentWidth);
        if (const QWidget *row = parentWidget()) {
            for (const SegmentButton *segment : row->findChildren<SegmentButton *>(Qt::FindDirectChildrenOnly))
                width = std::max(width, segment->ownSize().width());
        }
        size.setWidth(width);
        return size;
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QPalette &colours = palette();
        const QColor fill = isChecked()                        ? colours.color(QPalette::Highlight)
                            : testAttribute(Qt::WA_UnderMouse) ? colours.color(QPalette::Midlight)
                                                               : colours.color(QPalette::Button);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(outlinePath(true), fill);
        painter.strokePath(outlinePath(false), QPen(colours.color(QPalette::Mid), 1));
        QPalette label = colours;
        label.setColor(QPalette::ButtonText,
                       colours.color(isChecked() ? QPalette::HighlightedText : QPalette::ButtonText));
        const QRect inside =
            rect().adjusted(leftBorder() + sidePadding, 1 + endPadding, -1 - sidePadding, -1 - endPadding);
        style()->drawItemText(&painter, inside, Qt::AlignCenter | Qt::TextShowMnemonic, label, isEnabled(), text(),
                              QPalette::ButtonText);
    }

private:
    bool roundsLeft() const { return m_place == Place::first || m_place == Place::only; }
    bool roundsRight() const { return m_place == Place::last || m_place == Place::only; }
    // Only the first segment draws a line on its left: the others share their neighbour's.
    int leftBorder() const { return roundsLeft() ? 1 : 0; }

    // The label's room with its padding and lines, as the tool button measures a label.
    QSize ownSize() const
    {
        ensurePolished();
        const QFontMetrics metrics = fontMetrics();
        const QSize title = metrics.size(Qt::TextShowMnemonic, text());
        return {title.width() + 2 * metrics.horizontalAdvance(QLatin1Char(' ')) + 2 * sidePadding + leftBorder() + 1 +
                    3,
                title.height() + 2 * endPadding + 2 + 3};
    }

    // The segment's outline on the pixel centres of its lines, from its top left round by the
    // right to its bottom left; closed, it is the fill. A segment without a line of its own on
    // the left runs out to its left edge and leaves that side open.
    QPainterPath outlinePath(bool closed) const
    {
        const QRectF box = QRectF(rect()).adjusted(roundsLeft() ? 0.5 : 0, 0.5, -0.5, -0.5);
        const qreal left = roundsLeft() ? cornerRadius - 0.5 : 0;
        const qreal right = roundsRight() ? cornerRadius - 0.5 : 0;
        QPainterPath path;
        path.moveTo(box.left() + left, box.top());
        path.lineTo(box.right() - right, box.top());
        if (right > 0)
            path.arcTo(QRectF(box.right() - 2 * right, box.top(), 2 * right, 2 * right), 90, -90);
        path.lineTo(box.right(), box.bottom() - right);
        if (right > 0)
            path.arcTo(QRectF(box.right() - 2 * right, box.bottom() - 2 * right, 2 * right, 2 * right), 0, -90);
        path.lineTo(box.left() + left, box.bottom());
        if (left > 0) {
            path.arcTo(QRectF(box.left(), box.bottom() - 2 * left, 2 * left, 2 * left), 270, -90);
            path.lineTo(box.left(), box.top() + left);
            path.arcTo(QRectF(box.left(), box.top(), 2 * left, 2 * left), 180, -90);
            path.closeSubpath();
        } else if (closed) {
            path.closeSubpath();
        }
        return path;
    }

    Place m_place;
};

} // namespace

SegmentedControl::SegmentedControl(const QStringList &labels, QWidget *parent)
    : QWidget(parent), m_group(new QButtonGroup(this))
{
    AccessibleRoles::expose("SegmentedControl", QAccessible::Grouping);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_group->setExclusive(true);
    for (int i = 0; i < labels.size(); ++i) {
        const SegmentButton::Place place = labels.size() == 1       ? SegmentButton::Place::only
                                           : i == 0                 ? SegmentButton::Place::first
                                           : i == labels.size() - 1 ? SegmentButton::Place::last
                                                                    : SegmentButton::Place::middle;
        auto *button = new SegmentButton(place, this);
        button->setText(labels[i]);
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_group->addButton(button, i);
        layout->addWidget(button, 1);
        m_buttons.append(button);
    }
    if (!m_buttons.isEmpty())
        m_buttons.first()->setChecked(true);
    connect(m_group, &QButtonGroup::idClicked, this, &SegmentedControl::segmentClicked);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString SegmentedControl::label(int segment) const
{
    return segment >= 0 && segment < m_buttons.size() ? m_buttons[segment]->text() : QString();
}

void SegmentedControl::setLabel(int segment, const QString &text)
{
    if (segment < 0 || segment >= m_buttons.size())
        return;
    m_buttons[segment]->setText(text);
    // Every segment's width follows the widest label.
    for (QToolButton *button : m_buttons)
        button->updateGeometry();
}

int SegmentedControl::selectedSegment() const
{
    return m_group->checkedId();
}

void SegmentedControl::setSelectedSegment(int segment)
{
    if (segment >= 0 && segment < m_buttons.size())
        m_buttons[segment]->setChecked(true);
}

QToolButton *SegmentedControl::button(int segment) const
{
    return segment >= 0 && segment < m_buttons.size() ? m_buttons[segment] : nullptr;
}
