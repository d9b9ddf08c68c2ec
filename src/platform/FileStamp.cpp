/*
 * Turns what stat(2) reports into stamps, and compares files by their stamps or by device and
 * inode.
 */
#include "platform/FileStamp.h"

#include <QFile>

#include <sys/stat.h>

bool FileStamp::matches(const FileStamp &now) const
{
    // Not symmetric: a known -1 accepts any later value, but a known 7 against a later -1 differs.
    auto same = [](qint64 known, qint64 later) { return known < 0 || known == later; };
    return mtimeNs == now.mtimeNs && size == now.size && same(device, now.device) && same(inode, now.inode) &&
           same(ctimeNs, now.ctimeNs);
}

FileStamp FileStamp::of(const struct stat &info)
{
    FileStamp stamp;
    // 2 s and 5 ns give 2000000005.
    stamp.mtimeNs = qint64(info.st_mtim.tv_sec) * 1000000000LL + qint64(info.st_mtim.tv_nsec);
    stamp.size = qint64(info.st_size);
    stamp.device = qint64(info.st_dev);
    stamp.inode = qint64(info.st_ino);
    stamp.ctimeNs = qint64(info.st_ctim.tv_sec) * 1000000000LL + qint64(info.st_ctim.tv_nsec);
    return stamp;
}

std::optional<FileStamp> statFile(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileStamp::of(info);
}

bool isSameFileOnDisk(const QString &a, const QString &b)
{
    struct stat sa {};
    struct stat sb {};
    // stat() follows symbolic links, so a link and its target count as one file; a failed call
    // gives false.
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
