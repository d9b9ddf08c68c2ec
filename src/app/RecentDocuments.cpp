#include "app/RecentDocuments.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <chrono>
#include <sys/stat.h>

namespace {

bool writeList(const QString &path, const QByteArray &bytes, bool existed)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size() || !file.commit())
        return false;
    // The list says which files the user worked on: private to the user when we create it.
    if (!existed)
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

qint64 nowMicros()
{
    using namespace std::chrono;
    return time_point_cast<microseconds>(system_clock::now()).time_since_epoch().count();
}

class ListLock {
public:
    explicit ListLock(const QString &path) : m_lock(path + QStringLiteral(".brimvale-lock"))
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        // A lock that is no plain file is never opened: reading a pipe put there would wait.
        struct stat info {};
        const QByteArray lockPath = QFile::encodeName(path + QStringLiteral(".brimvale-lock"));
        if (::lstat(lockPath.constData(), &info) == 0 && !S_ISREG(info.st_mode))
            return;
        m_lock.setStaleLockTime(10000);
        m_locked = m_lock.tryLock(2000);
    }
    bool locked() const { return m_locked; }

private:
    QLockFile m_lock;
    bool m_locked = false;
};

} // namespace

RecentDocuments::RecentDocuments(QString filePath) : m_filePath(std::move(filePath)) {}

QString RecentDocuments::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/recently-used.xbel");
}

bool RecentDocuments::isDamaged() const
{
    return apply({}).damaged;
}

QStringList RecentDocuments::paths() const
{
    return apply({}).paths;
}

bool RecentDocuments::noteNewRecentDocument(const QString &path) const
{
    if (path.isEmpty())
        return false;
    return apply({Change{Change::Kind::note, path}}).written;
}

bool RecentDocuments::clear() const
{
    return apply({Change{Change::Kind::clear, QString()}}).written;
}

RecentDocuments::Outcome RecentDocuments::apply(const QList<Change> &changes) const
{
    Outcome outcome;
    std::optional<ListLock> lock;
    if (!changes.isEmpty()) {
        lock.emplace(m_filePath);
        if (!lock->locked()) {
            // Someone else is changing the list: what it holds now is still worth showing.
            outcome = apply({});
            outcome.written = false;
            return outcome;
        }
    }
    const RecentList::FileContents contents = RecentList::readFile(m_filePath);
    if (contents.status == RecentList::FileContents::Status::refused) {
        outcome.damaged = true;
        outcome.written = changes.isEmpty();
        return outcome;
    }
    const bool existed = contents.status == RecentList::FileContents::Status::read;
    QByteArray bytes = contents.bytes;
    bool allApplied = true;
    for (const Change &change : changes) {
        const std::optional<QByteArray> next = change.kind == Change::Kind::note
                                                   ? RecentList::withNoted(bytes, change.path, nowMicros())
                                                   : RecentList::withoutOurs(bytes);
        if (next)
            bytes = *next;
        else
            allApplied = false;
    }
    std::optional<QStringList> paths = RecentList::ourPaths(bytes);
    // Nothing is written when nothing changed: a list with none of ours that is cleared stays as
    // it is, and one that could not be understood is never written over.
    bool written = true;
    if (bytes != contents.bytes) {
        written = paths && writeList(m_filePath, bytes, existed);
        if (!written) // the disk refused: the list holds what it held before
            paths = RecentList::ourPaths(contents.bytes);
    }
    outcome.damaged = !paths;
    outcome.paths = paths.value_or(QStringList());
    outcome.written = allApplied && written;
    return outcome;
}
