#pragma once

#include <QString>

#include <vector>

#include "text/TextNavigation.h"
#include "text/TextRange.h"

// The lines of one unchanging text as a reading view shows them, found in one pass and kept for a
// few bytes per 64 lines, so that a text of millions of short lines costs about its own size.
//
// A line ends at LF, CR, CR LF, U+0085, U+2028 or U+2029 (the editor's line rule), and a line
// longer than `pieceLength` code units goes on as further lines of at most that many (a piece
// never ends between the two halves of a surrogate pair, nor right before a break). Every 64th
// line start is stored; any other line is found from the stored one before it by reading at most
// 64 lines.
class LineStartIndex {
public:
    static constexpr qsizetype stride = 64;

    LineStartIndex() : LineStartIndex(QString(), 4096) {}
    LineStartIndex(const QString &text, qsizetype pieceLength);

    const QString &text() const { return m_text; }
    qsizetype pieceLength() const { return m_pieceLength; }
    // At least 1: an empty text, and a text ending in a break, end with an empty line.
    qsizetype lineCount() const { return m_lineCount; }

    // Line `line` (clamped to the lines there are), without its break.
    TextRange line(qsizetype line) const;
    // The line after the one starting at `start` begins here; past the text's end for the last line.
    // `contentEnd` receives where the line's characters end (its break, if any, starts there).
    qsizetype nextLineStart(qsizetype start, qsizetype *contentEnd = nullptr) const;
    // The line holding `position` (clamped): a position on a break belongs to the line it ends,
    // the position where a piece begins to that piece.
    qsizetype lineAt(qsizetype position) const;

    // The status bar's line and column of `position`: the same answer as
    // TextNavigation::lineAndColumn (breaks are the matches of "\r\n|\r|\n"), from the stored
    // lines instead of the whole text before it.
    TextNavigation::LineColumn lineColumn(qsizetype position) const;
    // How many of those breaks the text holds.
    qsizetype breakCount() const { return m_breakCount; }

private:
    struct Mark {
        qsizetype start = 0;        // where line (index * stride) starts
        qsizetype breaksBefore = 0; // "\r\n|\r|\n" breaks before it
        qsizetype lastBreakEnd = 0; // where the last of them ends (0 when none)
    };
    const Mark &markBefore(qsizetype position) const;

    QString m_text;
    qsizetype m_pieceLength = 4096;
    qsizetype m_lineCount = 1;
    qsizetype m_breakCount = 0;
    std::vector<Mark> m_marks;
};
