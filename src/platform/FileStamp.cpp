/*
 * Inspects files with stat(2), which follows symbolic links, so a link yields its target's stamp
 * and identity.
 */
#include "platform/FileStamp.h"

#include <QFile>

#include <sys/stat.h>

std::optional<FileStat> statFile(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    // Seconds are widened to 64 bits before multiplying: 2 s and 5 ns give 2000000005.
    return FileStat{qint64(info.st_mtim.tv_sec) * 1000000000LL + qint64(info.st_mtim.tv_nsec), qint64(info.st_size)};
}

bool isSameFileOnDisk(const QString &a, const QString &b)
{
    struct stat sa {};
    struct stat sb {};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
