#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include "platform/DelayedTask.h"
#include "platform/FileStamp.h"

class Document;

// Notices when another program changes, replaces, moves or deletes the file of one document, and
// answers as the document's state allows: an unmodified document takes the file's new text at
// once (reloaded), a modified one keeps its text and asks (changedWhileModified), a file gone
// from its place leaves the document with no file on disk (removed). The document's own saves
// are no change: the file's stamp is compared with the one the document wrote.
//
// Every program's watches share one system watch (a file and its folder each watched once), and
// the events of a burst settle before the file is looked at: a checkout that rewrites 200 open
// files costs each document one look and at most one reload. Main thread only.
class DiskWatch : public QObject {
    Q_OBJECT
public:
    // How long the events of one change settle before the file is looked at.
    static constexpr int settleMs = 150;

    explicit DiskWatch(Document &document, QObject *parent = nullptr);
    ~DiskWatch() override;

    // Looks at the file now (a test, or the window coming back to the front).
    void checkNow();
    // The user keeps the document's text over the file's changed one: the next save writes it
    // without asking again about this change.
    void keepMine();
    // Whether a change was heard of and waits for its events to settle.
    bool isSettling() const { return m_settle.isPending(); }
    // Whether the document's file is gone from its place on disk.
    bool fileMissing() const { return m_missing; }

signals:
    // Before and after an unmodified document takes the file's new text, so that the window can
    // keep the caret and scroll position.
    void aboutToReload();
    void reloaded();
    // The file changed on disk while the document has edits of its own: nothing is taken.
    void changedWhileModified();
    // The file is no longer at the document's path (deleted, or moved away).
    void removed();

private:
    void follow();
    void changed();

    Document &m_document;
    QString m_path; // the path watched, absolute
    DelayedTask m_settle;
    const std::function<void()> m_notify = [this] { changed(); }; // what the shared watch calls
    std::optional<FileStamp> m_asked;                             // the change the user was last asked about
    bool m_missing = false;
};
