#include "document/EditableText.h"

#include <algorithm>

bool EditableLineLimits::hasTooManyLines(qsizetype lineCount, qsizetype textLength) const
{
    if (lineCount > ceiling)
        return true;
    return lineCount > floor && lineCount > textLength / std::max<qsizetype>(charactersPerLine, 1);
}

TextProtection protectionFor(const QString &text, const EditableLineLimits &limits)
{
    const char16_t *data = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype size = text.size();
    qsizetype lineStart = 0;
    qsizetype lines = 1; // the lines (blocks) the text view would make of it
    bool longLine = false;
    bool special = false;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = data[i];
        if (c == u'\n') {
            ++lines;
            longLine = longLine || i - lineStart > limits.longestLine;
            lineStart = i + 1;
        } else if (c == 0x2029 || c == 0xFDD0 || c == 0xFDD1) {
            ++lines; // each is a break of the text view's own
            special = true;
        }
    }
    longLine = longLine || size - lineStart > limits.longestLine;
    if (limits.hasTooManyLines(lines, size))
        return TextProtection::manyLines;
    if (special)
        return TextProtection::specialCharacters;
    return longLine ? TextProtection::longLines : TextProtection::none;
}
