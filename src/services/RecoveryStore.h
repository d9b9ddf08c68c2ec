#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "codec/TextFileEncoding.h"
#include "platform/FileStamp.h"
#include "text/TextBuffer.h"

class RecoveryWriter;

// What a recovery copy holds about its document besides the text.
struct RecoveryHeader {
    static constexpr int currentVersion = 1;
    int version = currentVersion;
    qint64 pid = 0;
    QString instanceId; // the run that wrote it
    QString bootId;     // the machine's boot when it was written
    std::optional<QString> documentPath;
    QByteArray documentPathBytes; // the path exactly as the file system spells it
    TextFileEncoding encoding;
    // The file as the document last read or wrote it, so that a save after recovery still
    // notices a change another program made to it meanwhile.
    std::optional<FileStamp> fileStamp = std::nullopt;
    QDateTime written;
};

// One copy found on disk: its header, its text (every line break "\n") and where it lies.
struct RecoveryCopy {
    QString copyPath;
    RecoveryHeader header;
    QString text;
};

// The folder of recovery copies of unsaved documents, in the user's state folder. A copy is one
// file: a header line (JSON) and the document's text as UTF-8. Every running program holds a lock
// on a file of its own run in the folder, so a copy whose run's lock can be taken belongs to a
// program that has ended, whatever display it ran on and whether or not its pid came back; two
// programs running at once never take each other's copies. The user's own files are never
// touched here.
//
// open(), orphanedCopies() and the removal of copies found at start run on the main thread;
// writeCopy() and removeCopy() may run on any thread (the writer's).
class RecoveryStore {
public:
    // $XDG_STATE_HOME/Brimvale/recovery, else ~/.local/state/Brimvale/recovery.
    static QString defaultFolder();

    explicit RecoveryStore(QString folder);
    ~RecoveryStore();
    RecoveryStore(const RecoveryStore &) = delete;
    RecoveryStore &operator=(const RecoveryStore &) = delete;

    // The store documents use: the one a test installed, else one on the default folder (opened
    // on first use).
    static RecoveryStore *current();
    // Tests: installs a store (null: back to the default one). Not owned.
    static void setCurrent(RecoveryStore *store);
    // Finishes the default store's pending writes and closes it; the program calls it once its
    // event loop has ended, while the application object still exists.
    static void closeDefault();

    // Creates the folder (0700) if needed and takes this run's lock. False when the folder cannot
    // be used: not creatable, not ours, open to others, or the lock cannot be written.
    bool open();
    bool isOpen() const { return m_lockFd >= 0; }
    QString folder() const { return m_folder; }
    QString instanceId() const { return m_instanceId; }
    // Where the copy of this run's document number `serial` goes.
    QString copyPathFor(int serial) const;
    int nextSerial();

    // The copies left by programs that have ended. Their runs' locks are taken over, so that no
    // other program started meanwhile offers them too; a copy left for later stays on disk and is
    // offered again after this program ends.
    QList<RecoveryCopy> orphanedCopies();
    // Removes one copy (this run's, or one found at start); the run it came from is forgotten
    // once none of its copies is left.
    bool removeCopy(const QString &copyPath);

    // Writes the copy atomically (a temporary file in the folder, synced, renamed over it), 0600.
    // Empty on success, else the errno of what went wrong.
    // The file is written as it is made, through a small buffer: a copy of a large text never
    // stands whole in memory beside the text.
    std::optional<int> writeCopy(const QString &copyPath, const RecoveryHeader &header, const TextSnapshot &text);
    std::optional<int> writeCopy(const QString &copyPath, const RecoveryHeader &header, const QStringList &text);
    std::optional<int> writeCopy(const QString &copyPath, const RecoveryHeader &header, const QString &text);

    // The file's bytes and back. Pure; parse() refuses anything malformed or cut short.
    // The text may come in pieces (joined as they stand, a pair of surrogates split between two
    // pieces included).
    static QByteArray serialize(const RecoveryHeader &header, const QStringList &text);
    static QByteArray serialize(const RecoveryHeader &header, const QString &text);
    static std::optional<RecoveryCopy> parse(const QByteArray &bytes);

    // This run's header for a document (pid, run, boot, time filled in).
    RecoveryHeader headerFor(const std::optional<QString> &documentPath, const TextFileEncoding &encoding) const;

    // The thread that writes this store's copies.
    RecoveryWriter &writer();

    // True the first time it is asked for this notice (a string key): the user hears once per run
    // for each cause that copies cannot be kept (the folder cannot be used, the disk is full).
    bool takeNotice(const QString &key)
    {
        if (m_noticesTaken.contains(key))
            return false;
        m_noticesTaken.append(key);
        return true;
    }

private:
    void forgetRunIfEmpty(const QString &instanceId);
    std::optional<int> writeCopyOf(const QString &copyPath, const RecoveryHeader &header,
                                   const std::function<void(const std::function<void(QStringView)> &)> &pieces);

    QString m_folder;
    QString m_instanceId;
    QString m_bootId;
    int m_lockFd = -1;
    int m_serial = 0;
    struct AdoptedRun {
        QString instanceId;
        int fd = -1;
    };
    QList<AdoptedRun> m_adopted;
    QStringList m_noticesTaken;
    QMutex m_writeMutex; // guards the runs taken over (removals come from the writer thread too)
    std::unique_ptr<RecoveryWriter> m_writer;
};
