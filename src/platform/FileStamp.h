#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

struct stat;

// What a file on disk was when it was last read or written: which file it was (device and inode),
// its size, and when its content (mtime) and its inode (ctime) last changed, in nanoseconds since
// the epoch. A later stamp that differs in any of them means the file changed meanwhile: a write
// that kept the size, a write whose modification time was set back (the change time cannot be),
// or another file renamed over this name (another inode).
struct FileStamp {
    qint64 mtimeNs = 0;
    qint64 size = 0;
    // -1 where not known: a recovery copy an older version wrote recorded only the two above.
    qint64 device = -1;
    qint64 inode = -1;
    qint64 ctimeNs = -1;
    bool operator==(const FileStamp &) const = default;

    // True when `now` (the file's stamp read later) shows the same file, unchanged: every field
    // this stamp knows is the same in `now`.
    bool matches(const FileStamp &now) const;
    // The stamp that stat(2) or fstat(2) reported.
    static FileStamp of(const struct stat &info);
};

// The stamp of the file at `path` now, or none when it cannot be inspected (gone, no access).
std::optional<FileStamp> statFile(const QString &path);

// True when both paths can be inspected and name the same file (the same device and inode: also
// another name, a hard link, of it).
bool isSameFileOnDisk(const QString &a, const QString &b);
