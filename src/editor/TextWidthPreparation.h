#pragma once

#include <QString>
#include <QtGlobal>

class QPlainTextEdit;

// Laying a text out at a new width gives every paragraph a layout object of its own (hundreds of
// bytes each, a hundred megabytes for a few hundred thousand lines), although only the lines on
// screen need one; and a layout that last had the whole text laid out while empty takes the first
// line it sees for the widest, so that a keystroke narrowing that line measures every paragraph.
// So a long text goes in at the width it will be shown at: the view emptied, placed in its window,
// its vertical scroll bar put up first when the text cannot fit, and laid out at the viewport's
// width while there is nothing to lay out; then the text goes in and no width change follows.
namespace TextWidthPreparation {

// Texts with more lines than this go in so; shorter ones are cheap to lay out again.
constexpr qsizetype longTextLines = 10000;

// Replaces the whole text of `view` as setPlainText does (no undo step, unmodified, the caret at
// the start); `lineCount` is the number of lines of `text`.
void setWholeText(QPlainTextEdit &view, const QString &text, qsizetype lineCount);

// True when `lineCount` lines of `lineHeight` pixels overflow a viewport `viewportHeight` high
// (each line takes at least one row, wrapping only adds rows).
bool overflows(qsizetype lineCount, qreal lineHeight, int viewportHeight);

} // namespace TextWidthPreparation
