#pragma once

#include <QString>
#include <QtGlobal>

class QPlainTextEdit;
class QTextDocument;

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
// the start); `lineCount` is the number of lines of `text`. A long text handed over by move is
// consumed as it goes in (see insertConsuming).
void setWholeText(QPlainTextEdit &view, QString text, qsizetype lineCount);

// Inserts `text` at the start of `document` in one edit, a piece of about `pieceLength` characters
// at a time from its end, each cut at a line break and cut off `text` (its memory given back) as
// soon as it is in: a text nobody else holds is never in memory twice in full. Leaves `text`
// empty. A text shared with another holder goes in whole, as cutting it would copy it.
constexpr qsizetype consumedPieceLength = 1 << 18;
void insertConsuming(QTextDocument &document, QString &&text, qsizetype pieceLength = consumedPieceLength);

// True when `lineCount` lines of `lineHeight` pixels overflow a viewport `viewportHeight` high
// (each line takes at least one row, wrapping only adds rows).
bool overflows(qsizetype lineCount, qreal lineHeight, int viewportHeight);

} // namespace TextWidthPreparation
