#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

#include "text/TextRange.h"

// The find bar's plain-text search, as pure functions of the text.
//
// Two texts compare equal when their canonical decompositions (with full case folding, when the
// search ignores case) are equal, so a precomposed "é" finds a decomposed "e" + U+0301 and the
// other way round, and a match may be longer or shorter than the needle. A match never starts
// or ends inside a character sequence that composes: "e" does not find the base of "é", in
// either spelling. Matches are found left to right, never overlap, and the scan resumes right
// after each match.
//
// Most texts are made of characters that need no normalisation; those are compared through a
// table, and only the rare spots that need it go through the normaliser.
namespace SearchEngine {

// Every match of `needle` in `text`, in ascending order. An empty needle finds nothing.
QList<TextRange> findAll(QStringView text, QStringView needle, bool caseSensitive);

// Whether `range` of `text` is exactly a match that findAll could report at that place.
bool isMatchAt(QStringView text, TextRange range, QStringView needle, bool caseSensitive);

// The current match after a search: the first match at or after `selectionStart`, else the first
// one; -1 when there are none.
qsizetype currentMatchIndex(const QList<TextRange> &matches, qsizetype selectionStart);

// Stepping with wrap-around; -1 when `count` is 0.
qsizetype nextIndex(qsizetype current, qsizetype count);
qsizetype previousIndex(qsizetype current, qsizetype count);

// A stored match that still lies inside a text of `textLength` code units.
bool liesInside(TextRange range, qsizetype textLength);

// Replacing one match, literally; the caret lands after the inserted text, so the search that
// follows makes the next match current. Nothing when the range lies outside the text.
std::optional<TextEdit> replaceOne(qsizetype textLength, TextRange match, const QString &replacement);

// Replacing every match as one edit over the span from the first match's start to the last one's
// end. Ranges outside the text, out of order or overlapping an earlier one are skipped. The
// selection keeps its place in the surrounding text (a selection end inside a match moves to the
// end of that match's replacement). Nothing when no match remains.
std::optional<TextEdit> replaceAll(QStringView text, const QList<TextRange> &matches, const QString &replacement,
                                   TextRange selection);

} // namespace SearchEngine
