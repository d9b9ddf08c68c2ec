#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

// The editor's rule of what ends a line, shared by line and column, Go to Line and the outline:
// LF, CR, CR LF (one break), U+0085, U+2028 and U+2029. (Vertical tab and form feed do not end
// a line.)
namespace TextLines {

// The length of the line break starting at `position` (2 for CR LF, 1 for the others), or 0.
inline qsizetype breakLengthAt(QStringView text, qsizetype position)
{
    if (position < 0 || position >= text.size())
        return 0;
    switch (text[position].unicode()) {
    case u'\r':
        return position + 1 < text.size() && text[position + 1] == u'\n' ? 2 : 1;
    case u'\n':
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return 1;
    default:
        return 0;
    }
}

inline bool isBreakCharacter(char16_t c)
{
    // The common characters are told apart with one comparison.
    if (c <= u'\r')
        return c == u'\n' || c == u'\r';
    return c == 0x0085 || c == 0x2028 || c == 0x2029;
}

// Calls `visit(lineStart, lineLength)` for each line in order, without the break; returns the
// number of lines (an empty text and a text ending in a break end with an empty line).
template <class Visitor> qsizetype forEachLine(QStringView text, Visitor &&visit)
{
    qsizetype lines = 0;
    qsizetype start = 0;
    const qsizetype size = text.size();
    const char16_t *data = reinterpret_cast<const char16_t *>(text.data());
    for (qsizetype i = 0; i < size; ++i) {
        if (!isBreakCharacter(data[i]))
            continue;
        if (!visit(start, i - start))
            return lines + 1;
        ++lines;
        if (data[i] == u'\r' && i + 1 < size && data[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    visit(start, size - start);
    return lines + 1;
}

// The editor holds every line break as a line feed, whatever the file on disk uses: a CR LF pair
// and a lone CR each become one LF (the other breaks above are characters of the text and stay).
// The document's own line ending is kept beside the text and written back on save. A text
// without CR comes back as it was, sharing its buffer.
QString withLineFeeds(QString text);

// A text document holds each line break as a paragraph separator (U+2029); this gives them back
// as line feeds. Done in place on a text nobody else holds, eight characters at a time: the whole
// text of a large document is read so for every save and every refresh after a pause.
QString paragraphSeparatorsToLineFeeds(QString text);

} // namespace TextLines
