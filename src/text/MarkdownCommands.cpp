/*
 * Turns a text slice and a selection into one planned edit without touching the document. Each
 * planner first rejects a selection outside the slice, then returns the range to replace, the new
 * text and the selection to set afterwards. That last selection is in positions of the document as
 * it is after the edit. The line helpers work in document positions too, and subtract the slice's
 * offset only to index its text.
 */
#include "text/MarkdownCommands.h"

#include <QChar>

#include "text/TextLines.h"

namespace MarkdownCommands {

bool isHorizontalSpace(char16_t c)
{
    // The category takes in the no-break space but not the line and paragraph separators, which
    // have categories of their own.
    return c == u'\t' || QChar::category(c) == QChar::Separator_Space;
}

QStringView trimmedHorizontal(QStringView text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && isHorizontalSpace(text[first].unicode()))
        ++first;
    // Stops at `first`, so a text of blanks only gives an empty view.
    while (last > first && isHorizontalSpace(text[last - 1].unicode()))
        --last;
    return text.mid(first, last - first);
}

namespace {

bool isBreakAt(const TextSlice &slice, qsizetype position)
{
    return TextLines::isBreakCharacter(slice.at(position));
}

// The start of the line holding `position`. A position between the CR and the LF of one break
// belongs to the line that break ends.
qsizetype lineStartOf(const TextSlice &slice, qsizetype position)
{
    qsizetype start = position;
    // Starting from the LF, the scan below would take the CR for the end of an earlier line and
    // stop in the middle of the break.
    if (slice.at(start) == u'\n' && start > slice.offset && slice.at(start - 1) == u'\r')
        --start;
    while (start > slice.offset && !isBreakAt(slice, start - 1))
        --start;
    return start;
}

// The end of the line holding `position`, after its line break.
qsizetype lineEndOf(const TextSlice &slice, qsizetype position)
{
    qsizetype end = position;
    if (slice.at(end) == u'\n' && end > slice.offset && slice.at(end - 1) == u'\r')
        return end + 1;
    while (end < slice.end() && !isBreakAt(slice, end))
        ++end;
    // The last line may have no break and then ends with the slice.
    if (end < slice.end())
        end += TextLines::breakLengthAt(slice.text, end - slice.offset);
    return end;
}

bool validSelection(const TextSlice &slice, TextRange selection)
{
    return selection.location >= 0 && slice.covers(selection);
}

} // namespace

TextRange lineRange(const TextSlice &slice, TextRange range)
{
    const qsizetype start = lineStartOf(slice, range.location);
    // The last character touched, not the end of the range: in "a\nb" the range 0 to 2 ends on the
    // line feed, so "b" stays out.
    const qsizetype last = range.length > 0 ? range.end() - 1 : range.location;
    const qsizetype end = lineEndOf(slice, std::max(last, range.location));
    return {start, end - start};
}

std::optional<TextEdit> planWrap(const TextSlice &slice, TextRange selection, QStringView prefix, QStringView suffix)
{
    if (!validSelection(slice, selection))
        return std::nullopt;
    const QStringView selected = slice.mid(selection);
    // The length test keeps the two markers from sharing characters: a selected "***" is too short
    // to hold "**" twice, so it gets wrapped.
    if (selection.length >= prefix.size() + suffix.size() && selected.startsWith(prefix) && selected.endsWith(suffix)) {
        const QStringView inner = selected.mid(prefix.size(), selected.size() - prefix.size() - suffix.size());
        return TextEdit{selection, inner.toString(), {selection.location, inner.size()}};
    }
    QString wrapped;
    wrapped.reserve(prefix.size() + selected.size() + suffix.size());
    wrapped.append(prefix).append(selected).append(suffix);
    // With "**", a selected "ab" at 5 becomes 6 characters selected from 5; running the command
    // again removes the markers and selects 2 from 5. An empty selection leaves the caret between
    // the markers.
    const TextRange after = selection.length == 0 ? TextRange{selection.location + prefix.size(), 0}
                                                  : TextRange{selection.location, wrapped.size()};
    return TextEdit{selection, wrapped, after};
}

std::optional<TextEdit> planLink(const TextSlice &slice, TextRange selection)
{
    if (!validSelection(slice, selection))
        return std::nullopt;
    if (selection.length < 1)
        return TextEdit{selection, QStringLiteral("[](https://)"), {selection.location + 1, 0}};
    const QStringView selected = slice.mid(selection);
    QString link;
    link.reserve(selected.size() + 12);
    link.append(u'[').append(selected).append(u"](https://)");
    return TextEdit{selection, link, {selection.location + selected.size() + 3, 8}};
}

std::optional<TextEdit> planLinePrefixToggle(const TextSlice &slice, TextRange selection, QStringView prefix)
{
    if (!validSelection(slice, selection))
        return std::nullopt;
    // Only the start of the selection picks the line, so a selection over several lines changes
    // just the first.
    const TextRange line = lineRange(slice, {selection.location, 0});
    const QStringView lineText = slice.mid(line);
    const QStringView trimmedPrefix = trimmedHorizontal(prefix);
    const QStringView trimmedLine = trimmedHorizontal(lineText);

    // Trimmed forms are compared so that indentation, or a marker with nothing after it, doesn't
    // hide that the line already has one.
    if (!trimmedLine.startsWith(trimmedPrefix)) {
        // Added before any indentation, so an indented line becomes an item of the outer list.
        return TextEdit{{line.location, 0}, prefix.toString(), {selection.location + prefix.size(), selection.length}};
    }

    qsizetype indent = 0;
    while (indent < lineText.size() && isHorizontalSpace(lineText[indent].unicode()))
        ++indent;
    // The full prefix with its trailing space is needed here, so what gets removed is exactly what
    // adding puts in.
    if (!lineText.mid(indent).startsWith(prefix))
        return std::nullopt; // only the trimmed form ("-x"): the line is left as it is

    // Only the prefix itself goes; the selection moves left with the text after it.
    const TextRange removed{line.location + indent, prefix.size()};
    // A position inside the removed prefix lands on its start. With "  - ab" and "- ", the removed
    // range is 2 to 4, so 6 moves to 4, 3 to 2, and 1 stays.
    auto shifted = [&](qsizetype position) {
        if (position <= removed.location)
            return position;
        return std::max(removed.location, position - removed.length);
    };
    // Shifting never swaps two positions, so the new length can't be negative.
    const qsizetype start = shifted(selection.location);
    const qsizetype end = shifted(selection.end());
    return TextEdit{removed, QString(), {start, end - start}};
}

std::optional<TextEdit> planInsertion(const TextSlice &slice, TextRange selection, const QString &inserted)
{
    if (!validSelection(slice, selection))
        return std::nullopt;
    // An empty `inserted` makes this a plain deletion, with the caret at the selection's start.
    return TextEdit{selection, inserted, {selection.location + inserted.size(), 0}};
}

QString dateTimeStamp(const QDateTime &moment)
{
    // The moment may be in any time zone; it is converted before formatting, and HH gives the
    // 24-hour clock.
    return moment.toLocalTime().toString(u"yyyy-MM-dd HH:mm");
}

} // namespace MarkdownCommands
