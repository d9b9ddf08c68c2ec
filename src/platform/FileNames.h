#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QUrl;

// File names come as bytes (the command line, a second start's message, the recent list, a
// dropped address) and are held as text. A name whose bytes are not UTF-8 has no text that gives
// them back: its text (with U+FFFD for what could not be read) would name another file, perhaps
// one that exists. Every way a name comes in applies the same rule: such a name is refused (with
// the message of FileError::nameNotUTF8), never turned into another file's name.
namespace FileNames {

// The name's text when it gives back exactly these bytes; nothing otherwise.
std::optional<QString> exactText(const QByteArray &bytes);

// The text of the name, exact or not (for the message that refuses it).
QString shownText(const QByteArray &bytes);

// For a local file: address, whether its path, as text, gives back the bytes the address spells.
bool isExactLocalFile(const QUrl &url);

} // namespace FileNames
