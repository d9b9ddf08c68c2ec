/*
 * Splits a text into display lines in one pass and answers line and position queries from sparse
 * marks. The constructor and the queries all step with nextLineStart, so they agree on where lines
 * start. Display lines include cut pieces, while the break counts in the marks serve the status
 * bar and ignore those cuts.
 */
#include "text/LineStartIndex.h"

#include <algorithm>

#include "text/TextLines.h"

// The minimum of 16 keeps every piece non-empty, so stepping always advances.
LineStartIndex::LineStartIndex(const QString &text, qsizetype pieceLength)
    : m_text(text), m_pieceLength(std::max<qsizetype>(pieceLength, 16))
{
    const qsizetype size = m_text.size();
    const char16_t *data = reinterpret_cast<const char16_t *>(m_text.constData());
    // Only a guess of eight code units a line, or one mark per 512; the vector grows if lines are
    // shorter.
    m_marks.reserve(size_t(size / (stride * 8) + 1));
    qsizetype start = 0;
    qsizetype lines = 0;
    qsizetype breaks = 0;
    qsizetype lastBreakEnd = 0;
    for (;;) {
        if (lines % stride == 0)
            m_marks.push_back({start, breaks, lastBreakEnd});
        ++lines;
        qsizetype contentEnd = 0;
        const qsizetype next = nextLineStart(start, &contentEnd);
        // A text ending in a break gives next equal to size, which is not the end yet: "a\n"
        // counts 2 lines, the second empty.
        if (next > size)
            break;
        // Of the view's breaks, CR, LF and CR LF are also the status bar's.
        if (next > contentEnd && (data[contentEnd] == u'\n' || data[contentEnd] == u'\r')) {
            ++breaks;
            lastBreakEnd = next;
        }
        start = next;
    }
    m_lineCount = lines;
    m_breakCount = breaks;
}

qsizetype LineStartIndex::nextLineStart(qsizetype start, qsizetype *contentEnd) const
{
    const qsizetype size = m_text.size();
    const char16_t *data = reinterpret_cast<const char16_t *>(m_text.constData());
    const qsizetype pieceEnd = start + m_pieceLength;
    for (qsizetype i = std::max<qsizetype>(start, 0); i < size; ++i) {
        const char16_t c = data[i];
        if (TextLines::isBreakCharacter(c)) {
            if (contentEnd)
                *contentEnd = i;
            return i + TextLines::breakLengthAt(m_text, i);
        }
        // Breaks are tested first, so one standing exactly at the cut ends the line and no empty
        // piece follows. A low surrogate there is passed over to keep its pair whole.
        if (i >= pieceEnd && !QChar::isLowSurrogate(c)) {
            if (contentEnd)
                *contentEnd = i;
            return i;
        }
    }
    if (contentEnd)
        *contentEnd = size;
    // One past the size, because size itself can be the start of a last, empty line.
    return size + 1;
}

TextRange LineStartIndex::line(qsizetype line) const
{
    line = std::clamp<qsizetype>(line, 0, m_lineCount - 1);
    qsizetype start = m_marks[size_t(line / stride)].start;
    for (qsizetype i = line % stride; i > 0; --i)
        start = nextLineStart(start);
    qsizetype contentEnd = start;
    nextLineStart(start, &contentEnd);
    return {start, contentEnd - start};
}

const LineStartIndex::Mark &LineStartIndex::markBefore(qsizetype position) const
{
    // Finds the first mark beyond the position and takes the one before it.
    const auto after = std::upper_bound(m_marks.begin(), m_marks.end(), position,
                                        [](qsizetype p, const Mark &mark) { return p < mark.start; });
    return after == m_marks.begin() ? m_marks.front() : *std::prev(after);
}

qsizetype LineStartIndex::lineAt(qsizetype position) const
{
    const qsizetype size = m_text.size();
    position = std::clamp<qsizetype>(position, 0, size);
    const Mark &mark = markBefore(position);
    // The index comes from the mark's address, so it must be a reference into m_marks and not a
    // copy.
    qsizetype line = qsizetype(&mark - m_marks.data()) * stride;
    qsizetype start = mark.start;
    for (;;) {
        const qsizetype next = nextLineStart(start);
        if (position < next || next > size)
            return line;
        start = next;
        ++line;
    }
}

TextNavigation::LineColumn LineStartIndex::lineColumn(qsizetype position) const
{
    position = std::clamp<qsizetype>(position, 0, m_text.size());
    const Mark &mark = markBefore(position);
    // Counting resumes from the totals stored in the mark, so only the text after it is read.
    const TextNavigation::BreakCount count =
        TextNavigation::countBreaks(m_text, mark.start, position, {mark.breaksBefore, mark.lastBreakEnd});
    return {count.breaks + 1, position - count.lastEnd + 1};
}
