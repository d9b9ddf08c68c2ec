#pragma once

#include <QString>
#include <QtGlobal>

// What the editable text view takes. It pays for every line it holds (hundreds of bytes and
// microseconds each), so a text with more lines than this opens read-only in the reading view,
// whose cost is the lines on screen: more than `ceiling` lines, or, past `floor` lines, more than
// one line per `charactersPerLine` characters of text (short lines cost the most for their size).
// Laying out one line costs more than linear time, so a line longer than `longestLine` opens
// read-only too. Measured in bench/bench_hostile.cpp; a window is given other limits only by tests.
struct EditableLineLimits {
    qsizetype floor = 100000;
    qsizetype ceiling = 500000;
    qsizetype charactersPerLine = 32;
    qsizetype longestLine = 200000;

    bool hasTooManyLines(qsizetype lineCount, qsizetype textLength) const;
};

// Why a text cannot be edited as it is, if it cannot.
enum class TextProtection {
    none,
    specialCharacters, // characters the text view would take as breaks of its own
    longLines,         // a line longer than the longest the view lays out
    manyLines,         // more lines than the view holds: the reading view shows it
};

// One pass over a text whose breaks are all "\n": what keeps it from the editable text view.
TextProtection protectionFor(const QString &text, const EditableLineLimits &limits);
