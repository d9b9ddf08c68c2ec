#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

#include "text/TextRange.h"

// Where the caret is, how many lines Go to Line offers, where a jump lands and what the status
// bar counts: pure functions of a text, so they are the same for the editor and for tests.
namespace TextNavigation {

struct LineColumn {
    qsizetype line = 1;   // from 1
    qsizetype column = 1; // from 1, in UTF-16 code units (a tab is 1, an emoji 2)
    bool operator==(const LineColumn &) const = default;
};

// The line and column of position `at` (clamped to the text): the breaks before it are the
// matches of the pattern "\r\n|\r|\n", so CR LF is one break and U+2028, U+2029 and U+0085 are none.
LineColumn lineAndColumn(qsizetype at, QStringView text);

// Those breaks from `from` up to `position` (within the text), counted on from `before`, and where
// the last of them ends: a CR LF split by `position` counts as its CR alone. The one scan behind
// lineAndColumn and the reading view's stored lines.
struct BreakCount {
    qsizetype breaks = 0;
    qsizetype lastEnd = 0;
};
BreakCount countBreaks(QStringView text, qsizetype from, qsizetype position, BreakCount before = {});

// The same answer as lineAndColumn for any position of one unchanging text, after a single pass
// over it: for a caret that moves in a large document nobody types into.
class LineIndex {
public:
    explicit LineIndex(QStringView text);
    LineColumn at(qsizetype position) const;
    qsizetype size() const { return m_size; }

private:
    std::vector<TextRange> m_breaks; // the pattern's matches, in order
    qsizetype m_size = 0;
};

// The number of lines the Go to Line prompt offers: every CR LF, LF, CR, U+000B, U+000C, U+0085,
// U+2028 and U+2029 ends a line; an empty text has 1 line, a text ending in a break an empty last one.
qsizetype goToLineCount(QStringView text);

// The 1-based line number typed into the prompt: trimmed of white space, an optional sign, decimal
// digits that fit in 64 bits, and greater than 0; anything else is no number.
std::optional<qint64> parseLineNumber(const QString &input);

// The line a jump to the 0-based `lineIndex` lands on, with its terminator: lines end after LF, CR,
// CR LF, U+0085, U+2028 or U+2029, and an index past the end lands on the last line.
TextRange lineRangeForJump(QStringView text, qint64 lineIndex);

// The status bar's counts: lengths in UTF-16 code units, where each line break counts as the
// document's line ending would be written (two for "\r\n"). The text holds "\n" for its breaks.
struct Counts {
    qsizetype charCount = 0;
    qsizetype selectedCount = 0;
    bool operator==(const Counts &) const = default;
};
Counts counts(QStringView text, TextRange selection, QStringView lineEnding);

} // namespace TextNavigation
