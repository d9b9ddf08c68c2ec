#include "platform/SegmentedControl.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

#include <algorithm>

namespace {

constexpr int minimumSegmentWidth = 64;

// Segments share one width, that of the widest label (in whichever language is shown), so no
// label is ever cut off and the row keeps an even look.
class SegmentButton : public QToolButton {
public:
    using QToolButton::QToolButton;

    QSize sizeHint() const override
    {
        QSize size = QToolButton::sizeHint();
        int width = std::max(size.width(), minimumSegmentWidth);
        if (const QWidget *row = parentWidget()) {
            for (const QToolButton *segment : row->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly))
                width = std::max(width, segment->QToolButton::sizeHint().width());
        }
        size.setWidth(width);
        return size;
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

} // namespace

SegmentedControl::SegmentedControl(const QStringList &labels, QWidget *parent)
    : QWidget(parent), m_group(new QButtonGroup(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_group->setExclusive(true);
    for (int i = 0; i < labels.size(); ++i) {
        auto *button = new SegmentButton(this);
        button->setText(labels[i]);
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setProperty("segment", i == 0 ? "first" : i == labels.size() - 1 ? "last" : "middle");
        m_group->addButton(button, i);
        layout->addWidget(button, 1);
        m_buttons.append(button);
    }
    if (!m_buttons.isEmpty())
        m_buttons.first()->setChecked(true);
    // Joined buttons: one rounded outline, thin separators, the selected segment filled.
    setStyleSheet(QStringLiteral(
        "QToolButton { border: 1px solid palette(mid); border-left-width: 0px; padding: 3px 12px;"
        " background: palette(button); color: palette(button-text); }"
        "QToolButton[segment=\"first\"] { border-left-width: 1px; border-top-left-radius: 5px;"
        " border-bottom-left-radius: 5px; }"
        "QToolButton[segment=\"last\"] { border-top-right-radius: 5px; border-bottom-right-radius: 5px; }"
        "QToolButton:hover { background: palette(midlight); }"
        "QToolButton:checked { background: palette(highlight); color: palette(highlighted-text); }"));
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
