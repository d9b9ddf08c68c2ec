/*
 * Builds the errors that file and codec operations report and turns them into the message the user
 * sees. The factory functions start from a default FileError and fill in just the fields their
 * kind uses; file-system causes without an errno pass through fromErrno with code 0 and then set a
 * reason. errorDescription narrows the cause step by step: a kept copy first, then kind, then
 * reason, and last the errno. A new kind or reason therefore needs both a factory and a branch
 * there.
 */
#include "codec/FileError.h"

#include <QStringList>

#include <cerrno>
#include <cstring>

#include "l10n/L10n.h"
#include "platform/BuildSettings.h"

FileError FileError::fileTooLarge(int limitMB)
{
    FileError error;
    error.kind = Kind::fileTooLarge;
    error.limitMB = limitMB;
    return error;
}

FileError FileError::binaryFile()
{
    FileError error;
    error.kind = Kind::binaryFile;
    return error;
}

FileError FileError::decodeFailed()
{
    FileError error;
    error.kind = Kind::codec;
    error.code = -2;
    return error;
}

FileError FileError::encodeFailed()
{
    FileError error;
    error.kind = Kind::codec;
    error.code = -1;
    return error;
}

FileError FileError::fromErrno(int errnoValue, const QString &path)
{
    FileError error;
    error.kind = Kind::fileSystem;
    error.code = errnoValue;
    error.path = path;
    return error;
}

FileError FileError::notRegularFile(const QString &path)
{
    // fromErrno supplies the kind and the path. The reason has to be set afterwards: left at
    // errnoValue, code 0 would reach the errno switch and be worded as a system error.
    FileError error = fromErrno(0, path);
    error.reason = Reason::notRegularFile;
    return error;
}

FileError FileError::notRegularTarget(const QString &path)
{
    FileError error = fromErrno(0, path);
    error.reason = Reason::notRegularTarget;
    return error;
}

FileError FileError::changedWhileReading(const QString &path)
{
    FileError error = fromErrno(0, path);
    error.reason = Reason::changedWhileReading;
    return error;
}

FileError FileError::foreignLink(const QString &path)
{
    FileError error = fromErrno(0, path);
    error.reason = Reason::foreignLink;
    return error;
}

FileError FileError::nameNotUTF8(const QString &path)
{
    FileError error = fromErrno(0, path);
    error.reason = Reason::nameNotUTF8;
    return error;
}

FileError FileError::noCopyKept(const QString &path)
{
    FileError error = fromErrno(0, path);
    error.reason = Reason::noCopyKept;
    return error;
}

QString FileError::domain() const
{
    return kind == Kind::codec ? BuildSettings::errorDomain() : QString();
}

QString FileError::errorDescription() const
{
    // The copy without keptCopy takes the ordinary route below, so the recursion is one level
    // deep; without the clear it would never end. A full disk with a kept copy gives the disk-full
    // message, a space, then the sentence naming the copy.
    if (!keptCopy.isEmpty()) {
        FileError cause = *this;
        cause.keptCopy.clear();
        return cause.errorDescription() + u' ' +
               tr_(QStringLiteral("fs_error_old_content_kept")).replace(QLatin1String("%@"), keptCopy);
    }
    switch (kind) {
    case Kind::fileTooLarge:
        return tr_(QStringLiteral("file_too_large")).replace(QLatin1String("%d"), QString::number(limitMB));
    case Kind::binaryFile:
        return tr_(QStringLiteral("binary_refused"));
    case Kind::codec:
        // Only -1 selects the encode message; any other codec code, -2 included, reads as a decode
        // failure.
        return tr_(code == -1 ? QStringLiteral("encoding_encode_failed") : QStringLiteral("encoding_decode_failed"));
    // The kind alone does not settle the message here, so control goes on to the reason.
    case Kind::fileSystem:
        break;
    }
    switch (reason) {
    case Reason::notRegularFile:
        return tr_(QStringLiteral("fs_error_not_regular"));
    case Reason::notRegularTarget:
        return tr_(QStringLiteral("fs_error_not_regular_save"));
    case Reason::changedWhileReading:
        return tr_(QStringLiteral("fs_error_changed_while_reading"));
    case Reason::foreignLink:
        return tr_(QStringLiteral("fs_error_foreign_link"));
    case Reason::noCopyKept:
        return tr_(QStringLiteral("fs_error_no_copy_kept"));
    case Reason::nameNotUTF8: {
        // The part of the path that lost bytes, as a file manager shows it (U+FFFD for each).
        const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
        // The last part is the fallback when no part holds U+FFFD; a path such as "/" has no parts
        // and is shown whole.
        QString name = parts.isEmpty() ? path : parts.last();
        for (const QString &part : parts) {
            if (part.contains(QChar::ReplacementCharacter)) {
                name = part;
                break;
            }
        }
        return tr_(QStringLiteral("fs_error_name_not_utf8")).replace(QLatin1String("%@"), name);
    }
    case Reason::errnoValue:
        break;
    }
    switch (code) {
    case ENOENT:
    case ENOTDIR: // a part of the path that should be a folder is not one: nothing is there
        return tr_(QStringLiteral("fs_error_not_found"));
    case EACCES:
    case EPERM:
        return tr_(QStringLiteral("fs_error_permission"));
    case EROFS:
        return tr_(QStringLiteral("fs_error_read_only"));
    case ENOSPC:
    case EDQUOT:
        return tr_(QStringLiteral("fs_error_disk_full"));
    case EISDIR:
        return tr_(QStringLiteral("fs_error_is_folder"));
    default:
        break;
    }
    // The system's own wording for the rare causes, inside a sentence of the interface language.
    char buffer[256] = {};
    // The returned pointer is what counts: this form of strerror_r may point to a fixed string and
    // leave the buffer unused. The text is in the locale's encoding, hence fromLocal8Bit.
    const char *text = ::strerror_r(code, buffer, sizeof buffer);
    return tr_(QStringLiteral("fs_error_other")).replace(QLatin1String("%@"), QString::fromLocal8Bit(text));
}
