/*
 * Answers caret and line questions by scanning UTF-16 text for breaks, with a different set of
 * breaks for each use. Line and column, whether from countBreaks or from the breaks LineIndex
 * stores, follow CR, LF and CR LF only; a jump also stops at U+0085, U+2028 and U+2029, and the
 * prompt's line count adds vertical tab and form feed to those. A CR LF pair is one break
 * throughout. Apart from one shared compiled pattern, the functions keep no state between calls.
 */
#include "text/TextNavigation.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "text/IcuPattern.h"
#include "text/TextLines.h"

namespace TextNavigation {
namespace {

bool endsGoToLine(char16_t c)
{
    return TextLines::isBreakCharacter(c) || c == u'\v' || c == u'\f';
}

} // namespace

// A scan can be resumed by passing the earlier result as `before` and its `position` as `from`,
// since `lastEnd` is an offset in the whole text. `position` must not exceed the text's size,
// because the loop reads up to it unchecked. `from` must not fall between a CR and its LF, or that
// LF counts as a second break.
BreakCount countBreaks(QStringView text, qsizetype from, qsizetype position, BreakCount before)
{
    const char16_t *data = text.utf16();
    const qsizetype size = text.size();
    BreakCount count = before;
    for (qsizetype i = std::max<qsizetype>(from, 0); i < position; ++i) {
        const char16_t c = data[i];
        if (c == u'\n') {
            ++count.breaks;
            count.lastEnd = i + 1;
        } else if (c == u'\r') {
            ++count.breaks;
            if (i + 1 < size && data[i + 1] == u'\n') {
                // In "a\r\nb" with position 2, the pair would end at 3; the cap gives 2, so the
                // column computed from it is 1 and not 0.
                count.lastEnd = std::min(i + 2, position);
                ++i;
            } else {
                count.lastEnd = i + 1;
            }
        }
    }
    return count;
}

LineColumn lineAndColumn(qsizetype at, QStringView text)
{
    // Only the text before the caret counts, so a CR right before it is a break even when an LF
    // follows the caret.
    const qsizetype position = std::clamp<qsizetype>(at, 0, text.size());
    const BreakCount count = countBreaks(text, 0, position);
    return {count.breaks + 1, position - count.lastEnd + 1};
}

LineIndex::LineIndex(QStringView text) : m_size(text.size())
{
    static const IcuPattern lineBreak(u"\\r\\n|\\r|\\n", 0);
    IcuPattern::Scan scan(lineBreak, text, 0);
    while (const std::optional<TextRange> found = scan.next())
        m_breaks.push_back(*found);
    if (scan.failed())
        m_breaks.clear();
}

LineColumn LineIndex::at(qsizetype position) const
{
    position = std::clamp<qsizetype>(position, 0, m_size);
    // The breaks that start before the position; a CR LF split by it counts as its CR alone.
    const auto after = std::lower_bound(m_breaks.begin(), m_breaks.end(), position,
                                        [](const TextRange &range, qsizetype p) { return range.location < p; });
    const qsizetype breaks = after - m_breaks.begin();
    const qsizetype lastEnd = breaks == 0 ? 0 : std::min(std::prev(after)->end(), position);
    return {breaks + 1, position - lastEnd + 1};
}

qsizetype goToLineCount(QStringView text)
{
    qsizetype breaks = 0;
    const char16_t *data = text.utf16();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (!endsGoToLine(data[i]))
            continue;
        ++breaks;
        if (data[i] == u'\r' && i + 1 < size && data[i + 1] == u'\n')
            ++i;
    }
    return breaks + 1;
}

std::optional<qint64> parseLineNumber(const QString &input)
{
    const QString trimmed = input.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < trimmed.size() && (trimmed[i] == u'+' || trimmed[i] == u'-')) {
        negative = trimmed[i] == u'-';
        ++i;
    }
    // Empty input and a lone sign end here.
    if (i == trimmed.size())
        return std::nullopt;
    // Accumulated as a negative number so that the most negative 64-bit value parses too (and is
    // then refused as not greater than 0, like any other negative number).
    qint64 value = 0;
    constexpr qint64 minimum = std::numeric_limits<qint64>::min();
    for (; i < trimmed.size(); ++i) {
        const char16_t c = trimmed[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Checks before multiplying, as signed overflow is undefined. Division truncates toward
        // zero, so the bound is exact: after 922337203685477580 a digit 8 still fits, a 9 is
        // refused.
        if (value < (minimum + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    // The minimum has no positive counterpart in 64 bits, so it must be refused before the
    // negation below.
    if (negative || value == minimum)
        return std::nullopt;
    value = -value;
    if (value <= 0)
        return std::nullopt;
    return value;
}

TextRange lineRangeForJump(QStringView text, qint64 lineIndex)
{
    const qsizetype size = text.size();
    // The line that holds `position`: from the end of the previous break to after its own break.
    auto lineAt = [&](qsizetype position) {
        qsizetype start = position;
        while (start > 0) {
            const char16_t previous = text[start - 1].unicode();
            if (TextLines::isBreakCharacter(previous))
                break;
            --start;
        }
        qsizetype end = position;
        while (end < size) {
            const qsizetype breakLength = TextLines::breakLengthAt(text, end);
            if (breakLength > 0) {
                end += breakLength;
                break;
            }
            ++end;
        }
        return TextRange{start, end - start};
    };
    qsizetype position = 0;
    // Stops at the end of the text, so a huge index costs no more than one pass.
    for (qint64 i = 0; i < lineIndex && position < size; ++i)
        position = lineAt(position).end();
    // Past the last line, position is the text's size and the backward scan finds that line's
    // start: "a\nb" with index 5 gives {2, 1}, while "a\n" gives the empty line {2, 0}.
    return lineAt(std::min(position, size));
}

Counts counts(QStringView text, TextRange selection, QStringView lineEnding)
{
    const qsizetype size = text.size();
    const qsizetype start = std::clamp<qsizetype>(selection.location, 0, size);
    const qsizetype end =
        std::clamp<qsizetype>(selection.location + std::max<qsizetype>(selection.length, 0), start, size);
    Counts result{size, end - start};
    if (lineEnding == u"\r\n") {
        // Each LF already counts once in the lengths, so one more makes it two: "a\nb" counts 4.
        result.charCount += text.count(u'\n');
        result.selectedCount += text.sliced(start, end - start).count(u'\n');
    }
    return result;
}

} // namespace TextNavigation
