/*
 * Sizes and paints line numbers with the advance of the digit 9 as the unit. paintNumber() leaves
 * one digit's width free at the right, part of the two that width() adds, so the painter must
 * carry the font that was measured.
 */
#include "editor/LineNumberGutter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>

#include <cmath>

#include "editor/MarkdownTintHighlighter.h"

namespace LineNumberGutter {

int width(const QFont &font, qsizetype lineCount)
{
    int digits = 1;
    // Each division by ten adds a digit: 1234 gives 4, so the column is six digits wide.
    for (qsizetype n = std::max<qsizetype>(lineCount, 1); n >= 10; n /= 10)
        ++digits;
    const QFontMetricsF metrics(font);
    const qreal digit = metrics.horizontalAdvance(QLatin1Char('9'));
    // Room for two digits at least, so that the text does not jump at line 10.
    return int(std::ceil(digit * std::max(digits, 2) + 2 * digit));
}

QColor numberColour(const QPalette &palette, bool current)
{
    const TintPalette tint = TintPalette::fromPalette(palette);
    return current ? tint.text : tint.secondary;
}

void paintNumber(QPainter &painter, const QRectF &row, qsizetype number, bool current, const QPalette &palette)
{
    painter.setPen(numberColour(palette, current));
    const qreal digit = QFontMetricsF(painter.font()).horizontalAdvance(QLatin1Char('9'));
    painter.drawText(row.adjusted(0, 0, -digit, 0), Qt::AlignRight | Qt::AlignTop, QString::number(number));
}

} // namespace LineNumberGutter
