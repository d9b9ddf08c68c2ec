#include "platform/ApplicationStyle.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>

#include <algorithm>

namespace {

// Two chevrons pointing along the toolbar (right for a horizontal one, down for a vertical one),
// in the text colour, at the sizes the overflow button shows.
QIcon overflowChevrons(bool vertical, const QColor &colour)
{
    QIcon icon;
    for (int side : {8, 16, 32}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        if (vertical) {
            painter.translate(side, 0);
            painter.rotate(90);
        }
        const qreal unit = side / 8.0;
        QPen pen(colour, std::max(1.0, unit * 0.9));
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        for (qreal x : {1.5, 4.5}) {
            QPainterPath chevron;
            chevron.moveTo(x * unit, 1.5 * unit);
            chevron.lineTo((x + 2) * unit, 4 * unit);
            chevron.lineTo(x * unit, 6.5 * unit);
            painter.drawPath(chevron);
        }
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

ApplicationStyle::ApplicationStyle(const QString &key) : QProxyStyle(key) {}

QIcon ApplicationStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *option,
                                     const QWidget *widget) const
{
    if (standardIcon == SP_ToolBarHorizontalExtensionButton || standardIcon == SP_ToolBarVerticalExtensionButton) {
        const QPalette palette = widget ? widget->palette() : QApplication::palette();
        return overflowChevrons(standardIcon == SP_ToolBarVerticalExtensionButton, palette.color(QPalette::ButtonText));
    }
    return QProxyStyle::standardIcon(standardIcon, option, widget);
}

void ApplicationStyle::install()
{
    auto *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!application || dynamic_cast<ApplicationStyle *>(QApplication::style()))
        return;
    // The style by name: the user's choice (-style, the environment) or the platform's.
    QApplication::setStyle(new ApplicationStyle(QApplication::style()->name()));
}
