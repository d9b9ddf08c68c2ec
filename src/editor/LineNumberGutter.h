#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QtGlobal>

class QPainter;
class QPalette;

// The column of line numbers at the left of a text: the document's lines (a wrapped line has one
// number, on its first row), in the tint's dimmed colour, the caret's line in the text colour. Its
// width follows the largest number of the document.
namespace LineNumberGutter {

// The room for numbers up to `lineCount` in `font`, with a margin on each side.
int width(const QFont &font, qsizetype lineCount);
// Draws `number` right-aligned in `row` (the first row of its line, in the gutter's coordinates).
void paintNumber(QPainter &painter, const QRectF &row, qsizetype number, bool current, const QPalette &palette);
// The gutter's colours: numbers dimmed, the current one stronger.
QColor numberColour(const QPalette &palette, bool current);

} // namespace LineNumberGutter
