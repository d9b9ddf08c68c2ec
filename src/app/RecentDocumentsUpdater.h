#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

#include "app/RecentDocuments.h"

// The recent-files list as the program uses it: changes are made on a thread of its own, so that
// a slow disk, a held lock or a huge list never holds up the window, and the menu reads a copy of
// our files kept here. The copy follows each change at once and is corrected by what the list on
// disk holds once the change has been made there. Changes are made in the order asked for; the
// ones waiting when the thread comes round are made together, in one read and one write.
class RecentDocumentsUpdater : public QObject {
    Q_OBJECT
public:
    explicit RecentDocumentsUpdater(const QString &filePath = RecentDocuments::defaultFilePath(),
                                    QObject *parent = nullptr);
    // Waits for the changes asked for to be made: a file noted just before the program ends is
    // still recorded.
    ~RecentDocumentsUpdater() override;

    QString filePath() const;
    void note(const QString &path);
    void clear();
    // Reads the list again (another program may have changed it).
    void refresh();

    // Our files, most recent first, as last known.
    QStringList paths() const { return m_paths; }
    // Every change and read asked for has been answered by the thread.
    bool isIdle() const { return m_answered == m_asked; }

signals:
    // The copy of our files changed.
    void pathsChanged();

private:
    struct Worker;
    void ask(const RecentDocuments::Change *change);
    void answer(quint64 number, const RecentDocuments::Outcome &outcome);
    void setPaths(const QStringList &paths);

    std::unique_ptr<Worker> m_worker;
    QStringList m_paths;
    bool m_damaged = false;
    quint64 m_asked = 0;
    quint64 m_answered = 0;
};
