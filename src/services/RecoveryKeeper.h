#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "codec/TextFileEncoding.h"
#include "platform/DelayedTask.h"
#include "platform/FileStamp.h"
#include "text/TextBuffer.h"

class RecoveryStore;

// What a document hands its keeper when a copy is due: its text (a snapshot of its buffer, read on
// the writer's thread, or the text in pieces) and how it is stored, or why it is left out.
struct RecoverySnapshot {
    enum class Exclusion { none, protectedView, tooLarge };
    Exclusion exclusion = Exclusion::none;
    std::optional<QString> path;
    TextFileEncoding encoding;
    std::optional<FileStamp> fileStamp = std::nullopt; // the bound file as last read or written
    TextSnapshot snapshot;                             // the text, when it is not empty
    QStringList text;                                  // else the text in pieces, in order
};

// Keeps a recovery copy of one document's unsaved text: a short pause after typing stops, and at
// least every few seconds while it goes on, the document's text is taken on the main thread and
// written by the store's writer thread. The document's own file is never written here.
class RecoveryKeeper {
public:
    static constexpr int pauseMs = 2000;       // after the last change
    static constexpr int longestWaitMs = 5000; // after the first change not yet in a copy
    // The longest text (UTF-16 code units) kept: taken a slice at a time it is copied within a
    // fraction of a second, and held twice in memory while written. Room above the largest file
    // that opens (20 MB) for what is typed.
    static constexpr qsizetype lengthBudget = 32 * 1024 * 1024;

    // Takes the document's snapshot and hands it to `ready`, at once or later on the main thread
    // (a large text is copied a slice at a time); `cancel` stops one under way.
    using Ready = std::function<void(RecoverySnapshot)>;
    using Source = std::function<void(Ready ready)>;
    using Cancel = std::function<void()>;
    // Tells the user something about the copies once (a string key: the status bar shows it).
    using Notice = std::function<void(const QString &key)>;

    // `store` null: the current store (RecoveryStore::current()).
    RecoveryKeeper(Source source, Notice notice, RecoveryStore *store = nullptr, Cancel cancel = {});
    // The copy stays: a document that goes without being settled (the program ends) is offered
    // at the next start.
    ~RecoveryKeeper();
    RecoveryKeeper(const RecoveryKeeper &) = delete;
    RecoveryKeeper &operator=(const RecoveryKeeper &) = delete;

    // The document changed (text, encoding or line ending).
    void noteChanged();
    // The document was saved, given up or closed unmodified: its copy goes.
    void discard();
    // The document was recovered from this copy (of an ended program): it goes once this
    // document's own copy is written, or when the document is settled.
    void inherit(const QString &copyPath);

    bool isWritePending() const { return m_task.isPending(); }
    bool isSnapshotUnderWay() const { return m_snapshotUnderWay; }
    QString copyPath() const { return m_copyPath; }
    int writesStarted() const { return m_writesStarted; }

private:
    RecoveryStore *store();
    void takeSnapshot();
    void writeSnapshot(RecoverySnapshot snapshot);
    void written(const std::optional<int> &error);
    void remove(const QString &copyPath);

    Source m_source;
    Notice m_notice;
    Cancel m_cancel;
    bool m_snapshotUnderWay = false;
    int m_generation = 0; // a snapshot asked for before a discard is not written after it
    RecoveryStore *m_store = nullptr;
    DelayedTask m_task;
    QObject m_context; // answers from the writer thread come through it while the keeper lives
    QString m_copyPath;
    QString m_inherited;
    qint64 m_firstUnwrittenMs = -1;
    bool m_mayHaveCopy = false;
    bool m_leftOutNoted = false;
    int m_writesStarted = 0;
};
