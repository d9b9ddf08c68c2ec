#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include "codec/FileError.h"
#include "codec/TextFileEncoding.h"
#include "platform/FileStamp.h"

struct LoadedText {
    QString content; // exactly as decoded: line breaks untouched
    TextFileEncoding encodingInfo;
    // The file's stamp as it was while it was read, so that a change made by another program
    // just after the read still counts as a change. None for text that did not come from a file.
    std::optional<FileStamp> stamp = std::nullopt;
    // False when a save in the same encoding would not give back the very bytes read: the file
    // holds a character under a second code of its encoding (Shift_JIS has several hundred such
    // pairs), or begins with a U+FEFF that an encoding without marks holds as a character.
    bool savesBackExactly = true;
};

// Bytes on disk to text and back. Stateless; everything runs on the calling thread.
class EncodingHelper {
public:
    static constexpr qint64 sizeLimitBytes = 20971520; // 20 MB
    static constexpr int sizeLimitMB = 20;

    static Outcome<LoadedText> load(const QString &path, const std::optional<TextFileEncoding> &forcedEncoding = {});
    // The bytes already in memory (used by load and by the fuzzers).
    static Outcome<LoadedText> decodeBytes(const QByteArray &bytes,
                                           const std::optional<TextFileEncoding> &forcedEncoding = {});

    // Writes atomically; returns the encoding actually written (UTF-8 when the requested one
    // cannot hold the text).
    static Outcome<TextFileEncoding> save(const QString &content, const QString &path, const TextFileEncoding &with);

    // An atomic write of raw bytes (temporary file in the same folder, then rename), used by
    // save and by every other writer of user files (export, new file).
    static std::optional<FileError> writeAtomically(const QString &path, const QByteArray &bytes);

    // Whether some character of `bytes` (valid in `encoding`) is stored under a code that the
    // encoding writes differently, so that a save changes bytes the user never touched. Free for
    // the encodings that have no such codes (the Unicode ones, Latin-1, and with this converter
    // library GB 18030 and EUC-KR); a scan of the bytes for the others.
    static bool hasAlternativeCodes(const QByteArray &bytes, StringEncoding encoding);

    // Which of GB 18030, Big5, Shift_JIS and EUC-KR the bytes are most plausibly written in,
    // judged by the characters each makes of the 64 KB from the first non-ASCII byte on (those
    // that do not decode there strictly are out); GB 18030 unless another is clearly more
    // plausible. The rest of the file is not looked at.
    static StringEncoding plausibleEastAsianEncoding(const QByteArray &bytes);

    // Whether `path` stands for a name that is not UTF-8 on disk: such bytes reach a QString as
    // U+FFFD, and a name holding U+FFFD under which nothing exists is taken to be one of those.
    // Neither opened nor written: a save would create a second file under the changed name.
    static bool hasUndecodableName(const QString &path);
};
