#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

// A range of a text in UTF-16 code units, like every position in the editor.
struct TextRange {
    qsizetype location = 0;
    qsizetype length = 0;

    qsizetype end() const { return location + length; }
    bool contains(qsizetype position) const { return position >= location && position < end(); }
    bool operator==(const TextRange &) const = default;
};

// A contiguous piece of the document handed to the edit planners, so that a keystroke in a
// large document costs what its lines cost: `text` holds the document's characters from
// document position `offset` on. It must start at a line start and hold every whole line the
// selection touches, with their line breaks (the whole document, offset 0, always qualifies).
// Planners read and return document positions.
struct TextSlice {
    QStringView text;
    qsizetype offset = 0;

    TextSlice(QStringView whole) : text(whole) {}    // NOLINT: the whole document is a slice
    TextSlice(const QString &whole) : text(whole) {} // NOLINT
    TextSlice(QStringView part, qsizetype partOffset) : text(part), offset(partOffset) {}

    qsizetype end() const { return offset + text.size(); }
    bool covers(TextRange range) const { return range.location >= offset && range.length >= 0 && range.end() <= end(); }
    QStringView mid(TextRange range) const { return text.mid(range.location - offset, range.length); }
    // The code unit at document position `position`, or 0 outside the slice.
    char16_t at(qsizetype position) const
    {
        return position >= offset && position < end() ? char16_t(text[position - offset].unicode()) : 0;
    }
};

// One undoable change decided by a pure planner: replace `range` with `replacement`, then
// select `selectionAfter` (positions in the text after the change).
struct TextEdit {
    TextRange range;
    QString replacement;
    TextRange selectionAfter;
    bool operator==(const TextEdit &) const = default;
};
