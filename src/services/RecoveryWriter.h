#pragma once

#include <QPointer>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "services/RecoveryStore.h"
#include "text/TextBuffer.h"

class QObject;

// Writes and removes recovery copies on a thread of its own, so that the disk never holds up a
// keystroke. Per copy the latest request wins: a write waiting behind another is replaced by a
// newer snapshot, a removal replaces a waiting write, and one copy is never written twice at once
// (one thread does all the work, in the order the copies were first asked for).
class RecoveryWriter {
public:
    explicit RecoveryWriter(RecoveryStore &store);
    // Finishes what was asked (removals above all), then stops the thread.
    ~RecoveryWriter();
    RecoveryWriter(const RecoveryWriter &) = delete;
    RecoveryWriter &operator=(const RecoveryWriter &) = delete;

    // `done` runs on the main thread, through `context` (dropped once the context is gone),
    // with the errno of the write or empty. The text is `snapshot` when it is not empty (read on
    // the writer's thread), else `text`.
    using Done = std::function<void(const std::optional<int> &error)>;
    void write(const QString &copyPath, RecoveryHeader header, QStringList text, QObject *context, Done done,
               TextSnapshot snapshot = {});
    void remove(const QString &copyPath, QObject *context = nullptr, Done done = {});
    // Removes the copy before it returns: a write of it that is waiting is dropped, one under way
    // finishes first and is then removed. A document just saved calls it, so that nothing (not
    // even a kill right after) can leave its saved text offered as unsaved.
    void removeNow(const QString &copyPath);

    // Tests and benchmarks: waits until nothing is queued or running.
    void waitUntilIdle();

private:
    struct Job {
        bool remove = false;
        RecoveryHeader header;
        QStringList text;
        TextSnapshot snapshot;
        QPointer<QObject> context;
        Done done;
    };
    void enqueue(const QString &copyPath, Job job);
    void run();

    RecoveryStore &m_store;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::map<QString, Job> m_jobs;
    std::deque<QString> m_order;
    bool m_busy = false;
    QString m_current; // the copy being written or removed
    bool m_stopping = false;
    std::thread m_thread;
};
