#pragma once

// Texts with the selection written into them, so that a table row reads like the editor:
// "a|b" is the caret between a and b, "a«word»b" is "word" selected.
#include <QString>

#include <optional>
#include <string>

#include "text/TextRange.h"

namespace MarkedText {

struct Parsed {
    QString text;
    TextRange selection;
};

inline Parsed parse(QStringView marked)
{
    Parsed out;
    qsizetype start = -1;
    for (QChar c : marked) {
        if (c == u'|') {
            out.selection = {out.text.size(), 0};
        } else if (c == u'\u00AB') {
            start = out.text.size();
        } else if (c == u'\u00BB') {
            out.selection = {start, out.text.size() - start};
        } else {
            out.text.append(c);
        }
    }
    return out;
}

inline QString mark(const QString &text, TextRange selection)
{
    QString out = text;
    if (selection.length == 0)
        return out.insert(selection.location, u'|');
    out.insert(selection.end(), u'\u00BB');
    return out.insert(selection.location, u'\u00AB');
}

inline QString applied(const QString &text, const TextEdit &edit)
{
    QString result = text;
    result.replace(edit.range.location, edit.range.length, edit.replacement);
    return mark(result, edit.selectionAfter);
}

// Line breaks shown as \n so that a failing row prints on one line.
inline std::string show(const QString &text)
{
    QString shown = text;
    shown.replace(QStringLiteral("\n"), QStringLiteral("\\n"));
    return shown.toStdString();
}

} // namespace MarkedText
