/*
 * Wraps each text line to the page width in its own layout, then draws its rows down the page, so
 * a long line can continue overleaf.
 */
#include "print/TextPrinter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QTextLayout>

namespace TextPrinter {

void printLines(QPrinter &printer, qsizetype lineCount, const Printing::LineText &lineText, const QFont &font)
{
    QPainter painter;
    if (!painter.begin(&printer))
        return;
    const QFont printed(font, &printer);
    const QRectF page = printer.pageRect(QPrinter::DevicePixel);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Tab stops every four spaces, as in the editor.
    option.setTabStopDistance(QFontMetricsF(printed, &printer).horizontalAdvance(QLatin1Char(' ')) * 4);
    qreal y = 0;
    for (qsizetype line = 0; line < lineCount; ++line) {
        QTextLayout layout(lineText(line), printed, &printer);
        layout.setTextOption(option);
        layout.beginLayout();
        // The width set here decides where the next row starts; an empty line still yields one
        // row.
        for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine())
            row.setLineWidth(page.width());
        layout.endLayout();
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine row = layout.lineAt(i);
            // On a page 1000 high, a 200 row at y 900 moves to a new page; at y 0 even an
            // oversized row is drawn, without a blank page first.
            if (y > 0 && y + row.height() > page.height()) {
                printer.newPage();
                y = 0;
            }
            // draw() adds the row's own position, hence the subtraction.
            row.draw(&painter, QPointF(0, y - row.y()));
            y += row.height();
        }
    }
    painter.end();
}

} // namespace TextPrinter
