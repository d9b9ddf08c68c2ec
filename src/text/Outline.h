#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <QtGlobal>

// One Markdown heading of a document, as the outline lists it.
struct OutlineHeading {
    int level = 1;           // the number of leading '#': 1 to 4
    QString title;           // trimmed, without a closing run of '#'; never empty
    qsizetype lineIndex = 0; // 0-based line, counted with the editor's line-break rule

    friend bool operator==(const OutlineHeading &, const OutlineHeading &) = default;
};

// The outline of a Markdown text: its ATX headings of levels 1 to 4 outside code fences, in
// document order. Line indexes follow the editor's own line rule (text/TextLines.h), so a
// heading's index is exactly the line that Go to Line and the cursor position call it.
namespace Outline {

QList<OutlineHeading> extract(QStringView text);

} // namespace Outline
