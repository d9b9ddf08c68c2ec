/*
 * Lists the encodings a user can pick and finds one by its display name.
 */
#include "codec/TextFileEncoding.h"

QList<TextFileEncoding> TextFileEncoding::supportedPresets()
{
    const LineEnding lf = LineEnding::lf;
    // The name is what tells rows apart: the two UTF-8 rows share one encoding value and differ
    // otherwise only in hasBOM.
    return {
        {StringEncoding::utf8, QStringLiteral("UTF-8"), lf, false},
        {StringEncoding::utf8, QStringLiteral("UTF-8 BOM"), lf, true},
        {StringEncoding::gb18030, QStringLiteral("GB18030"), lf, false},
        {StringEncoding::shiftJIS, QStringLiteral("Shift-JIS"), lf, false},
        {StringEncoding::eucKR, QStringLiteral("EUC-KR"), lf, false},
        {StringEncoding::utf16LE, QStringLiteral("UTF-16 LE"), lf, true},
        {StringEncoding::utf16BE, QStringLiteral("UTF-16 BE"), lf, true},
        {StringEncoding::latin1, QStringLiteral("Latin-1"), lf, false},
        {StringEncoding::big5, QStringLiteral("Big5"), lf, false},
        {StringEncoding::windows1252, QStringLiteral("Windows-1252"), lf, false},
    };
}

TextFileEncoding TextFileEncoding::preset(const QString &name)
{
    for (const TextFileEncoding &candidate : supportedPresets()) {
        // The match is exact and case-sensitive, so "utf-8" or "Shift_JIS" finds no row and yields
        // plain UTF-8 without a mark.
        if (candidate.name == name)
            return candidate;
    }
    return utf8();
}
