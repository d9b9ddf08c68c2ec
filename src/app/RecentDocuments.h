#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The desktop's shared list of recently used files ($XDG_DATA_HOME/recently-used.xbel), seen
// and changed only as far as Brimvale's own entries go. Other applications' entries are kept
// byte for byte: the file is edited in place around our elements, never re-serialised. Every
// change re-reads the file under a lock and replaces it atomically. A file that cannot be
// understood reads as empty and is left exactly as it is.
class RecentDocuments {
public:
    static constexpr const char *applicationName = "Brimvale";
    // Our entries beyond this many (the oldest first) are dropped when a new one is noted.
    static constexpr int maximumEntries = 100;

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

private:
    QString m_filePath;
};
