#include "platform/FileSystem.h"

#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QList>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

namespace FileSystem {

int openRetrying(const char *path, int flags, mode_t mode)
{
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool writeAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(std::min<qsizetype>(size, qsizetype(1) << 30)));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

bool isMissing(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

namespace {

struct FdCloser {
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool sameStat(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The rule the kernel applies to symbolic links in shared folders (fs.protected_symlinks),
// applied here whether or not the system has it switched on: in a folder that everyone may
// write to and that is sticky (/tmp), a link is followed only when it belongs to the user or to
// the folder's owner. Anyone can place a link there; following another user's link would let
// them pick which file of ours a save replaces.
bool mayFollowLink(const QByteArray &link, const struct stat &linkStat)
{
    if (linkStat.st_uid == ::geteuid())
        return true;
    const qsizetype slash = link.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : link.left(slash);
    struct stat folderStat;
    if (::stat(folder.constData(), &folderStat) != 0)
        return false;
    if ((folderStat.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH))
        return true;
    return folderStat.st_uid == linkStat.st_uid;
}

// Follows symbolic links to the file they finally name, so that a save through a link writes
// the linked file and leaves the link in place. Each link of a chain must pass the rule above.
// Returns 0, foreignLink, or the errno that stopped it; a missing final file is not an
// error (it is about to be created).
int resolveSymbolicLinks(QByteArray &target)
{
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (::lstat(target.constData(), &st) != 0)
            return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(st.st_mode))
            return 0;
        if (!mayFollowLink(target, st))
            return foreignLink;
        QByteArray link(qsizetype(st.st_size > 0 ? st.st_size : 255) + 1, Qt::Uninitialized);
        const ssize_t length = ::readlink(target.constData(), link.data(), size_t(link.size()));
        if (length < 0)
            return errno;
        if (length >= link.size())
            return ENAMETOOLONG;
        link.resize(length);
        if (!link.startsWith('/')) {
            const qsizetype slash = target.lastIndexOf('/');
            link.prepend(slash < 0 ? QByteArray() : target.left(slash + 1));
        }
        target = link;
    }
    return ELOOP;
}

// The random part of a temporary file's name: a 64-bit number in base 36, written with 13 digits
// (earlier saves wrote it without leading zeros, so 10 to 13 digits; fewer than 10 happened once in
// five thousand saves). A shorter part, as in ".notes.md.old.tmp", is somebody else's file.
constexpr qsizetype temporaryNumberDigits = 13;
constexpr qsizetype temporaryNumberFewestDigits = 10;

// Whether `name` is one of the temporary files a save of `fileName` writes beside it:
// "." + the file's name + "." + a random number in base 36 + ".tmp".
bool isTemporaryNameOf(QByteArrayView name, const QByteArray &fileName)
{
    const qsizetype prefix = fileName.size() + 2;
    if (name.size() < prefix + temporaryNumberFewestDigits + 4 || name.size() > prefix + temporaryNumberDigits + 4)
        return false;
    if (name[0] != '.' || name.sliced(1, fileName.size()) != fileName || name[prefix - 1] != '.' ||
        !name.endsWith(".tmp"))
        return false;
    for (char c : name.sliced(prefix, name.size() - prefix - 4))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

// A temporary file that a save interrupted for good (the program killed, the power gone) left
// beside the file goes with the next save of that file. Only files that are certainly such
// leftovers: our own name pattern for this file, a regular file of the user with no other name,
// untouched since well before this save began (a save still running elsewhere keeps writing).
void removeLeftoverTemporaries(const QByteArray &folder, const QByteArray &fileName, const struct timespec &start)
{
    constexpr time_t settledSeconds = 5;
    const int folderFd = openRetrying(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return;
    DIR *entries = ::fdopendir(folderFd);
    if (!entries) {
        ::close(folderFd);
        return;
    }
    QList<QByteArray> leftovers;
    while (const struct dirent *entry = ::readdir(entries)) {
        if (!isTemporaryNameOf(QByteArrayView(entry->d_name), fileName))
            continue;
        struct stat st;
        if (::fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1)
            continue;
        if (st.st_mtim.tv_sec + settledSeconds < start.tv_sec)
            leftovers.append(QByteArray(entry->d_name));
    }
    for (const QByteArray &name : leftovers)
        (void)::unlinkat(folderFd, name.constData(), 0);
    ::closedir(entries); // closes folderFd
}

int faultBeforeWritingInPlace = 0;

// The extended attributes of one file set on another: the user's own (user.*), the access and
// default ACLs (system.posix_acl_*) and the security labels. A name the system or the file system
// refuses to set is left out; the others are still copied.
void copyExtendedAttributes(const char *from, int to)
{
    ssize_t size = ::listxattr(from, nullptr, 0);
    if (size <= 0)
        return;
    QByteArray names(size, Qt::Uninitialized);
    size = ::listxattr(from, names.data(), size_t(names.size()));
    if (size <= 0)
        return;
    names.resize(size);
    QByteArray value;
    for (const QByteArray &name : names.split('\0')) {
        if (name.isEmpty() || name.startsWith("trusted."))
            continue;
        const ssize_t length = ::getxattr(from, name.constData(), nullptr, 0);
        if (length < 0)
            continue;
        value.resize(length);
        if (::getxattr(from, name.constData(), value.data(), size_t(value.size())) == length)
            (void)::fsetxattr(to, name.constData(), value.constData(), size_t(length), 0);
    }
}

// Copies all of `from` (read from its start) into `to` at its start; false with errno set.
bool copyContent(int from, int to)
{
    QByteArray buffer(qsizetype(1) << 20, Qt::Uninitialized);
    for (off_t offset = 0;;) {
        const ssize_t count = ::pread(from, buffer.data(), size_t(buffer.size()), offset);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (count == 0)
            return true;
        if (::lseek(to, offset, SEEK_SET) < 0 || !writeAll(to, buffer.constData(), count))
            return false;
        offset += count;
    }
}

void syncFolder(const QByteArray &folder)
{
    const int fd = openRetrying(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

QByteArray randomSuffix()
{
    return QByteArray::number(QRandomGenerator::global()->generate64(), 36).rightJustified(temporaryNumberDigits, '0');
}

} // namespace

ReadFile readRegularFile(const QByteArray &path, qsizetype limit)
{
    ReadFile result;
    const auto failed = [&result](int error) {
        result.error = error;
        result.bytes.clear();
        return result;
    };
    struct stat before;
    if (::stat(path.constData(), &before) != 0)
        return failed(errno);
    result.lookedUp = true;
    if (S_ISDIR(before.st_mode))
        return failed(EISDIR);
    if (!S_ISREG(before.st_mode))
        return failed(notRegularFile);

    const int fd = openRetrying(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return failed(errno);
    const FdCloser closer{fd};
    // What was opened is what counts: the path may have been replaced since it was looked at.
    struct stat opened;
    if (::fstat(fd, &opened) != 0)
        return failed(errno);
    if (S_ISDIR(opened.st_mode))
        return failed(EISDIR);
    if (!S_ISREG(opened.st_mode))
        return failed(notRegularFile);
    if (opened.st_size > limit)
        return failed(tooLarge);

    // Read to the end, never more than one byte past the limit: a file that grows while it is
    // read is noticed without reading all of it.
    const qsizetype expected = qsizetype(opened.st_size);
    QByteArray &bytes = result.bytes;
    bytes = QByteArray(expected + 1, Qt::Uninitialized);
    qsizetype total = 0;
    for (;;) {
        if (total == bytes.size()) {
            if (total > limit)
                break;
            bytes.resize(std::min<qsizetype>(limit + 1, total + std::max<qsizetype>(total, 65536)));
        }
        const ssize_t count = ::read(fd, bytes.data() + total, size_t(bytes.size() - total));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return failed(errno);
        }
        if (count == 0)
            break;
        total += count;
    }
    if (total > limit)
        return failed(tooLarge);
    // A file written to while it was read has a new size or modification time. The count of
    // bytes read alone does not tell: files the kernel provides report a size of zero or of
    // one page whatever they hold, and are taken as read.
    struct stat after;
    if (::fstat(fd, &after) != 0)
        return failed(errno);
    if (!sameStat(opened, after))
        return failed(changedWhileRead);
    bytes.resize(total);
    result.stamp = FileStamp::of(opened);
    return result;
}

ReplacementFile::~ReplacementFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_temporary.isEmpty() && !m_committed)
        ::unlink(m_temporary.constData());
}

int ReplacementFile::open()
{
    struct timespec start {};
    ::clock_gettime(CLOCK_REALTIME, &start);
    if (m_target.isEmpty())
        return ENOENT;
    if (const int error = resolveSymbolicLinks(m_target))
        return error;
    const qsizetype slash = m_target.lastIndexOf('/');
    m_folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : m_target.left(slash);
    const QByteArray fileName = m_target.mid(slash + 1);
    if (fileName.isEmpty())
        return EISDIR;

    struct stat existing;
    const bool exists = ::lstat(m_target.constData(), &existing) == 0;
    if (!exists && errno != ENOENT)
        return errno;
    if (exists && S_ISDIR(existing.st_mode))
        return EISDIR;
    // Replacing a pipe or a device node with a regular file would break whatever uses it.
    if (exists && !S_ISREG(existing.st_mode))
        return notRegularFile;
    // A file its owner made read-only is not replaced behind its back, even where the
    // folder would allow the rename.
    if (exists && ::faccessat(AT_FDCWD, m_target.constData(), W_OK, AT_EACCESS) != 0)
        return errno;
    // A rename would give a file of several names its new content under one name only, and a
    // folder the user cannot write takes no new file: such a file is written in place, its new
    // content first put together among the program's own files.
    m_inPlace =
        exists && (existing.st_nlink > 1 || ::faccessat(AT_FDCWD, m_folder.constData(), W_OK | X_OK, AT_EACCESS) != 0);
    if (m_inPlace) {
        if (!ensureRecoveryFolder())
            return noCopyKept;
        for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
            const QByteArray candidate = recoveryFolder() + "/." + fileName + '.' + randomSuffix() + ".saving";
            m_fd = openRetrying(candidate.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY,
                                0600);
            if (m_fd >= 0)
                m_temporary = candidate;
            else if (errno != EEXIST)
                return noCopyKept;
        }
        return m_fd < 0 ? noCopyKept : 0;
    }
    removeLeftoverTemporaries(m_folder, fileName, start);

    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        const QByteArray candidate = m_folder + "/." + fileName + '.' + randomSuffix() + ".tmp";
        m_fd = openRetrying(candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY,
                            exists ? (existing.st_mode & 0777) : 0666);
        if (m_fd >= 0)
            m_temporary = candidate;
        else if (errno != EEXIST)
            return errno;
    }
    if (m_fd < 0)
        return EEXIST;
    if (exists) {
        // The replacement keeps the owner (where allowed), the group (which a folder with the
        // set-group-ID bit would otherwise impose), exactly the permissions, and the extended
        // attributes and ACLs of the file it replaces; the owner first, as a change of owner
        // clears set-id bits, and the ACLs last, as they carry the permission bits too.
        struct stat created;
        if (::fstat(m_fd, &created) != 0)
            return errno;
        if (existing.st_uid != created.st_uid || existing.st_gid != created.st_gid) {
            if (::fchown(m_fd, existing.st_uid, existing.st_gid) != 0)
                (void)::fchown(m_fd, uid_t(-1), existing.st_gid);
        }
        if (::fchmod(m_fd, existing.st_mode & 07777) != 0)
            return errno;
        copyExtendedAttributes(m_target.constData(), m_fd);
    }
    return 0;
}

bool ReplacementFile::write(const char *data, qsizetype size)
{
    if (!writeAll(m_fd, data, size)) {
        m_error = errno;
        return false;
    }
    m_written += size;
#ifdef __linux__
    // Start putting what is written on disk now, so that the final sync has little left
    // to wait for.
    if (m_written - m_flushed >= (qsizetype(4) << 20)) {
        (void)::sync_file_range(m_fd, m_flushed, m_written - m_flushed, SYNC_FILE_RANGE_WRITE);
        m_flushed = m_written;
    }
#endif
    return true;
}

bool ReplacementFile::restart()
{
    if (::ftruncate(m_fd, 0) != 0 || ::lseek(m_fd, 0, SEEK_SET) != 0) {
        m_error = errno;
        return false;
    }
    m_written = m_flushed = 0;
    return true;
}

int ReplacementFile::commit()
{
    if (m_inPlace)
        return commitInPlace();
    if (::fsync(m_fd) != 0)
        return errno;
    const int closing = ::close(m_fd);
    m_fd = -1;
    if (closing != 0)
        return errno;
    if (::rename(m_temporary.constData(), m_target.constData()) != 0)
        return errno;
    m_committed = true;
    // Make the rename itself durable; a folder that cannot be synced changes nothing.
    syncFolder(m_folder);
    return 0;
}

int ReplacementFile::commitInPlace()
{
    // The old content is first kept whole and on disk, in a copy only the user can read; then
    // the file itself is written over and synced. A failure in between leaves the copy.
    const int source = openRetrying(m_target.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (source < 0)
        return errno;
    const FdCloser sourceCloser{source};
    const qsizetype slash = m_target.lastIndexOf('/');
    const QByteArray keptPath = recoveryFolder() + '/' + m_target.mid(slash + 1) + '.' + randomSuffix() + ".old";
    const int kept = openRetrying(keptPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (kept < 0)
        return errno;
    bool ok = copyContent(source, kept) && ::fsync(kept) == 0;
    int error = errno;
    ok = ::close(kept) == 0 && ok;
    if (!ok) {
        ::unlink(keptPath.constData());
        return error ? error : EIO;
    }
    syncFolder(recoveryFolder());
    m_keptCopy = keptPath;

    if (const int fault = std::exchange(faultBeforeWritingInPlace, 0))
        return fault;
    const int target = openRetrying(m_target.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (target < 0)
        return errno;
    ok = copyContent(m_fd, target) && ::ftruncate(target, off_t(m_written)) == 0 && ::fsync(target) == 0;
    error = errno;
    ok = ::close(target) == 0 && ok;
    if (!ok)
        return error ? error : EIO;
    m_committed = true;
    ::unlink(m_temporary.constData());
    ::unlink(keptPath.constData());
    m_keptCopy.clear();
    return 0;
}

QByteArray recoveryFolder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return QFile::encodeName(state + QStringLiteral("/Brimvale/recovery"));
}

bool ensureRecoveryFolder()
{
    const QByteArray folder = recoveryFolder();
    const QByteArray parent = folder.left(folder.lastIndexOf('/'));
    return QDir().mkpath(QFile::decodeName(parent)) && ensurePrivateFolder(folder);
}

void injectFaultBeforeWritingInPlace(int errnoValue)
{
    faultBeforeWritingInPlace = errnoValue;
}

bool ensurePrivateFolder(const QByteArray &path)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    if ((info.st_mode & 0077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}

int holdLockFile(const QByteArray &path, bool create)
{
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | (create ? O_EXCL : 0) | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        if (create)
            ::unlink(path.constData());
        return -1;
    }
    return fd;
}

void closeFile(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

bool removeFile(const QByteArray &path)
{
    return ::unlink(path.constData()) == 0 || errno == ENOENT;
}

int replacePrivately(const QByteArray &target, const QByteArray &temporary, const QByteArray &bytes)
{
    return replacePrivatelyWith(target, temporary,
                                [&bytes](int fd) { return writeAll(fd, bytes.constData(), bytes.size()); });
}

int replacePrivatelyWith(const QByteArray &target, const QByteArray &temporary,
                         const std::function<bool(int fd)> &write)
{
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return errno;
    bool ok = write(fd) && ::fsync(fd) == 0;
    const int writeError = errno;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporary.constData(), target.constData()) != 0) {
        const int error = ok ? errno : writeError;
        ::unlink(temporary.constData());
        return error;
    }
    // The rename itself survives a power cut only once the folder is on disk.
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
    if (const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return 0;
}

int openOwnRegularFile(const QByteArray &path, qint64 largest)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_size > largest) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace FileSystem
