#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// The character encodings the codec converts, each backed by a strict ICU converter.
enum class StringEncoding { utf8, gb18030, shiftJIS, eucKR, utf16LE, utf16BE, latin1, big5, windows1252 };

// The line break a document writes on save. The editor itself holds every break as "\n".
enum class LineEnding { lf, crlf };

// The characters of that break: "\n" or "\r\n".
constexpr QStringView lineBreakCharacters(LineEnding ending)
{
    return ending == LineEnding::crlf ? QStringView(u"\r\n") : QStringView(u"\n");
}

// How one document is stored on disk. A plain value; equal when all four fields are equal.
struct TextFileEncoding {
    StringEncoding encoding = StringEncoding::utf8;
    QString name = QStringLiteral("UTF-8");
    LineEnding lineEnding = LineEnding::lf;
    bool hasBOM = false;

    bool operator==(const TextFileEncoding &) const = default;

    // The encodings the user can choose, built afresh on every call, in menu order: the eight
    // the program always had, then Big5 and Windows-1252.
    static QList<TextFileEncoding> supportedPresets();
    // The preset of that display name ("UTF-8 BOM"), or preset 1 ("UTF-8") for an unknown name.
    static TextFileEncoding preset(const QString &name);
    static TextFileEncoding utf8() { return {}; }
};
