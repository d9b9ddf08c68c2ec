#pragma once

#include <QString>
#include <QtGlobal>

// A range of a text in UTF-16 code units, like every position in the editor.
struct TextRange {
    qsizetype location = 0;
    qsizetype length = 0;

    qsizetype end() const { return location + length; }
    bool contains(qsizetype position) const { return position >= location && position < end(); }
    bool operator==(const TextRange &) const = default;
};

// One undoable change decided by a pure planner: replace `range` with `replacement`, then
// select `selectionAfter` (positions in the text after the change).
struct TextEdit {
    TextRange range;
    QString replacement;
    TextRange selectionAfter;
    bool operator==(const TextEdit &) const = default;
};
