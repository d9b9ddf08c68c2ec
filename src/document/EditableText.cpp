/*
 * Scans a text once and stops at the first character that keeps it from being edited.
 */
#include "document/EditableText.h"

TextProtection protectionFor(const QString &text)
{
    const char16_t *data = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        // Single UTF-16 units suffice: none of the three characters needs a surrogate pair.
        const char16_t c = data[i];
        // The common characters are passed with one comparison.
        if (c >= 0x2029 && (c == 0x2029 || c == 0xFDD0 || c == 0xFDD1))
            return TextProtection::specialCharacters;
    }
    return TextProtection::none;
}
