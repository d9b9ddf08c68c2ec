#include "platform/ApplicationStyle.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyleOption>
#include <QWidget>

#include <algorithm>

namespace {

// Two chevrons pointing along the toolbar (right for a horizontal one, down for a vertical one),
// in the text colour. Drawn when the overflow button is first painted, at whatever size it asks
// for: building a toolbar costs nothing for an icon that only shows when the toolbar overflows.
class ChevronIconEngine : public QIconEngine {
public:
    ChevronIconEngine(bool vertical, const QColor &colour) : m_vertical(vertical), m_colour(colour) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override
    {
        const qreal side = std::min(rect.width(), rect.height());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2);
        if (m_vertical) {
            painter->translate(side, 0);
            painter->rotate(90);
        }
        const qreal unit = side / 8.0;
        QPen pen(m_colour, std::max(1.0, unit * 0.9));
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        for (qreal x : {1.5, 4.5}) {
            QPainterPath chevron;
            chevron.moveTo(x * unit, 1.5 * unit);
            chevron.lineTo((x + 2) * unit, 4 * unit);
            chevron.lineTo(x * unit, 6.5 * unit);
            painter->drawPath(chevron);
        }
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }

    QIconEngine *clone() const override { return new ChevronIconEngine(m_vertical, m_colour); }

private:
    bool m_vertical;
    QColor m_colour;
};

} // namespace

ApplicationStyle::ApplicationStyle(const QString &key) : QProxyStyle(key) {}

QIcon ApplicationStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *option,
                                     const QWidget *widget) const
{
    if (standardIcon == SP_ToolBarHorizontalExtensionButton || standardIcon == SP_ToolBarVerticalExtensionButton) {
        const QPalette palette = widget ? widget->palette() : QApplication::palette();
        return QIcon(new ChevronIconEngine(standardIcon == SP_ToolBarVerticalExtensionButton,
                                           palette.color(QPalette::ButtonText)));
    }
    return QProxyStyle::standardIcon(standardIcon, option, widget);
}

void ApplicationStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                   const QWidget *widget) const
{
    if (element == CE_MenuBarItem && widget && widget->hasFocus() && (option->state & State_Selected) &&
        !(option->state & State_Sunken)) {
        if (const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option)) {
            QStyleOptionMenuItem current = *item;
            current.state |= State_Sunken; // as the title of an open menu is drawn
            QProxyStyle::drawControl(element, &current, painter, widget);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void ApplicationStyle::install()
{
    auto *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!application || dynamic_cast<ApplicationStyle *>(QApplication::style()))
        return;
    // The style by name: the user's choice (-style, the environment) or the platform's.
    QApplication::setStyle(new ApplicationStyle(QApplication::style()->name()));
}
