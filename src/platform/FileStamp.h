#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// The modification time (nanoseconds since the epoch) and size of a file as last read or written.
// Two stamps match only when both are exactly equal: a change by another program within the same
// second, or one that keeps the size, must still show.
struct FileStat {
    qint64 mtimeNs = 0;
    qint64 size = 0;
    bool operator==(const FileStat &) const = default;
};

// The stamp of the file at `path` now, or none when it cannot be inspected (gone, no access).
std::optional<FileStat> statFile(const QString &path);

// True when both paths can be inspected and name the same file (the same device and inode: also
// another name, a hard link, of it).
bool isSameFileOnDisk(const QString &a, const QString &b);
