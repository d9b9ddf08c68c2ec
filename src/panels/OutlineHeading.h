#pragma once

#include <QString>
#include <QtGlobal>

// One Markdown heading of a document, as the outline lists it.
struct OutlineHeading {
    int level = 1;           // the number of leading '#': 1 to 4
    QString title;           // trimmed, without a closing run of '#'; never empty
    qsizetype lineIndex = 0; // 0-based line, counted with the editor's line-break rule

    friend bool operator==(const OutlineHeading &, const OutlineHeading &) = default;
};
