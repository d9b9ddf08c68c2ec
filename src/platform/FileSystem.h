#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <sys/types.h>

#include "platform/FileStamp.h"

// The program's own calls to the file system, on paths as the system names them (encoded bytes):
// reading a file without being fooled by what stands at its path, replacing a file safely, and the
// private files of the program's state. Every failure is an errno value, or one of the refusals
// below; what it means to the user is the caller's to say.
namespace FileSystem {

// Refusals that are not a system error.
constexpr int foreignLink = -1;    // a link in a shared sticky folder that belongs to someone else
constexpr int notRegularFile = -2; // a pipe, a device node, a socket
constexpr int tooLarge = -3;       // more bytes than the reader allows
constexpr int changedWhileRead = -4;
constexpr int noCopyKept = -5; // a save in place had nowhere to keep the old content first

// open(2), tried again when a signal interrupts it.
int openRetrying(const char *path, int flags, mode_t mode = 0);
// Writes all `size` bytes, tried again after interruptions; false with errno set otherwise.
bool writeAll(int fd, const char *data, qsizetype size);
// Whether nothing at all stands at `path` (not even a dangling link).
bool isMissing(const QByteArray &path);

struct ReadFile {
    int error = 0;                                 // 0, an errno value, notRegularFile, tooLarge or changedWhileRead
    bool lookedUp = false;                         // the path was found (the failure, if any, came after)
    QByteArray bytes;                              // the whole content, when error is 0
    std::optional<FileStamp> stamp = std::nullopt; // the file as it was while it was read
};

// The content of the regular file at `path`, never more than `limit` bytes. A path that stands
// for a device or a pipe is refused without being opened (opening one can have effects or wait
// for a writer); a file written to while it was read is refused too.
ReadFile readRegularFile(const QByteArray &path, qsizetype limit);

// The new content of a file, written beside it under a name of its own, that replaces the
// file only once it is complete and on disk: until commit() succeeds the old file stays as it
// was, and a replacement that is given up removes its temporary file. A save through a symbolic
// link writes the linked file and leaves the link in place.
class ReplacementFile {
public:
    explicit ReplacementFile(const QByteArray &target) : m_target(target) {}
    ReplacementFile(const ReplacementFile &) = delete;
    ReplacementFile &operator=(const ReplacementFile &) = delete;
    ~ReplacementFile();

    // 0, an errno value, foreignLink, notRegularFile or noCopyKept.
    int open();
    // False with error() set when the system refuses the bytes.
    bool write(const char *data, qsizetype size);
    // Empties the replacement so that it can be written again from the start.
    bool restart();
    // 0 once the file is replaced, or the errno that stopped it.
    int commit();
    int error() const { return m_error; }
    // Whether the file is written in place rather than replaced: it has more than one name (a
    // rename would part them) or stands in a folder the user cannot write.
    bool inPlace() const { return m_inPlace; }
    // Where the old content stays after a save in place that failed once it was kept, else empty.
    const QByteArray &keptCopy() const { return m_keptCopy; }

private:
    int commitInPlace();

    QByteArray m_target;
    QByteArray m_folder;
    QByteArray m_temporary;
    QByteArray m_keptCopy;
    int m_fd = -1;
    int m_error = 0;
    qsizetype m_written = 0;
    qsizetype m_flushed = 0;
    bool m_committed = false;
    bool m_inPlace = false;
};

// The folder of the program's copies of the user's text: $XDG_STATE_HOME/Brimvale/recovery, else
// ~/.local/state/Brimvale/recovery. A save in place keeps the old content of the file there.
QByteArray recoveryFolder();
// Creates the recovery folder (private, its parents as for any state folder); false when it
// cannot be made or what stands there is not the user's own private folder.
bool ensureRecoveryFolder();

// For tests: the errno that the next save in place meets after it has kept the old content and
// before it writes the file (0: none). Used once.
void injectFaultBeforeWritingInPlace(int errnoValue);

// Creates `path` as a folder of the user's own, 0700, or checks that the one there is such a
// folder (a folder of someone else's, a link or one others may write into is refused).
bool ensurePrivateFolder(const QByteArray &path);
// A lock file held with flock(2), its descriptor, or -1 when another program holds it. `create`
// makes a new one (an existing one is refused, and one that cannot be locked removed again);
// otherwise it is opened or created as found.
int holdLockFile(const QByteArray &path, bool create);
// Closes a descriptor, once.
void closeFile(int fd);
// Removes the file at `path`; true when it is gone (also when it was gone already).
bool removeFile(const QByteArray &path);
// Writes `bytes` as the file `target`, readable by the user alone, through `temporary` beside it:
// the old content stays whole until the new one is on disk. 0, or the errno that stopped it.
int replacePrivately(const QByteArray &target, const QByteArray &temporary, const QByteArray &bytes);
// The same with the content written by `write` on the temporary file's descriptor (false, with
// errno set, when it could not), for content too large to build in memory first.
int replacePrivatelyWith(const QByteArray &target, const QByteArray &temporary,
                         const std::function<bool(int fd)> &write);
// A descriptor open for reading on the plain file of the user's own at `path`, no larger than
// `largest` bytes; -1 for anything else (a link, a device, somebody else's file).
int openOwnRegularFile(const QByteArray &path, qint64 largest);

} // namespace FileSystem
