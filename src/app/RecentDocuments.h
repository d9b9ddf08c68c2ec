#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "app/RecentList.h"

// The desktop's shared list of recently used files ($XDG_DATA_HOME/recently-used.xbel), seen
// and changed only as far as Brimvale's own entries go. Other applications' entries are kept
// byte for byte (RecentList edits the file in place around our elements). Every change re-reads
// the file under a lock and replaces it atomically. A file that cannot be understood, is no
// regular file or is too long reads as empty and is left exactly as it is.
//
// Each call reads (and maybe writes) the whole file, so the program calls these only from
// RecentDocumentsUpdater's thread, never from the main thread.
class RecentDocuments {
public:
    static constexpr const char *applicationName = RecentList::applicationName;
    // Our entries beyond this many (the oldest first) are dropped when a new one is noted.
    static constexpr int maximumEntries = RecentList::maximumEntries;

    explicit RecentDocuments(QString filePath = defaultFilePath());
    static QString defaultFilePath();
    QString filePath() const { return m_filePath; }

    // Our files, most recent first.
    QStringList paths() const;
    // Records `path` as just opened (moving it to the top). False when the list could not be
    // written (damaged file, lock held too long, disk refused).
    bool noteNewRecentDocument(const QString &path) const;
    // Forgets our entries; other applications' entries stay.
    bool clear() const;

    // True when the file exists but is not a list we can safely edit.
    bool isDamaged() const;

    // Several changes in one go: one lock, one read, at most one write.
    struct Change {
        enum class Kind { note, clear };
        Kind kind;
        QString path;
    };
    struct Outcome {
        bool written = true;  // every change was made and is on disk (true with no changes)
        bool damaged = false; // the list is not one we can read or edit
        QStringList paths;    // our files afterwards, most recent first
    };
    Outcome apply(const QList<Change> &changes) const;

private:
    QString m_filePath;
};
