/*
 * Requests are numbered and queued under the worker's mutex by the calling thread, then taken in
 * batches by one background thread that applies them to the file. Each batch's outcome comes back
 * through a queued call, so the path copy and the counters are touched only on the object's own
 * thread and need no lock. The mutex guards just the pending queue and the stop flag.
 */
#include "app/RecentDocumentsUpdater.h"

#include <QDir>
#include <QFileInfo>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

struct RecentDocumentsUpdater::Worker {
    explicit Worker(const QString &filePath) : list(filePath) {}

    struct Request {
        quint64 number;
        std::optional<RecentDocuments::Change> change; // none: only read the list
    };
    const RecentDocuments list;
    std::mutex mutex;
    std::condition_variable wake;
    QList<Request> pending;
    bool stopping = false;
    std::thread thread;
};

RecentDocumentsUpdater::RecentDocumentsUpdater(const QString &filePath, QObject *parent)
    : QObject(parent), m_worker(std::make_unique<Worker>(filePath))
{
}

RecentDocumentsUpdater::~RecentDocumentsUpdater()
{
    {
        const std::lock_guard lock(m_worker->mutex);
        m_worker->stopping = true;
    }
    m_worker->wake.notify_one();
    if (m_worker->thread.joinable())
        m_worker->thread.join(); // its last answers are dropped with this object
}

QString RecentDocumentsUpdater::filePath() const
{
    return m_worker->list.filePath();
}

void RecentDocumentsUpdater::note(const QString &path)
{
    if (path.isEmpty())
        return;
    // The path is made absolute here because the worker runs later, when the current directory may
    // differ; cleaning turns "/a/../b.txt" into "/b.txt", so removeAll finds the earlier entry.
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The menu shows the file at once; a list that cannot be edited will not take it.
    if (!m_damaged) {
        QStringList paths = m_paths;
        paths.removeAll(absolute);
        paths.prepend(absolute);
        setPaths(paths.mid(0, RecentDocuments::maximumEntries));
    }
    const RecentDocuments::Change change{RecentDocuments::Change::Kind::note, absolute};
    ask(&change);
}

void RecentDocumentsUpdater::clear()
{
    setPaths({});
    const RecentDocuments::Change change{RecentDocuments::Change::Kind::clear, QString()};
    ask(&change);
}

void RecentDocumentsUpdater::refresh()
{
    ask(nullptr);
}

void RecentDocumentsUpdater::ask(const RecentDocuments::Change *change)
{
    const quint64 number = ++m_asked;
    {
        const std::lock_guard lock(m_worker->mutex);
        Worker::Request request{number, std::nullopt};
        if (change)
            request.change = *change;
        m_worker->pending.append(request);
    }
    // A wake-up sent before the thread exists or waits is not lost: the wait tests the queue
    // itself first.
    m_worker->wake.notify_one();
    if (m_worker->thread.joinable())
        return;
    // The thread starts with the first request, so an instance that never uses the list costs
    // nothing.
    m_worker->thread = std::thread([this, worker = m_worker.get()] {
        for (;;) {
            QList<Worker::Request> batch;
            {
                std::unique_lock lock(worker->mutex);
                worker->wake.wait(lock, [worker] { return worker->stopping || !worker->pending.isEmpty(); });
                // Empty here means stopping, so requests still queued at destruction are carried
                // out before the thread ends.
                if (worker->pending.isEmpty())
                    return;
                batch.swap(worker->pending);
            }
            QList<RecentDocuments::Change> changes;
            for (const Worker::Request &request : batch)
                if (request.change)
                    changes.append(*request.change);
            // Runs without the mutex, so ask() never waits for the disk. A batch of mere refreshes
            // gives an empty list, which apply() only reads.
            const RecentDocuments::Outcome outcome = worker->list.apply(changes);
            // One answer covers the batch: requests 3, 4 and 5 taken together are answered as 5.
            const quint64 answered = batch.last().number;
            QMetaObject::invokeMethod(
                this, [this, answered, outcome] { answer(answered, outcome); }, Qt::QueuedConnection);
        }
    });
}

void RecentDocumentsUpdater::answer(quint64 number, const RecentDocuments::Outcome &outcome)
{
    m_answered = std::max(m_answered, number);
    // A later request is still on its way: its answer will say what the list holds.
    if (number != m_asked)
        return;
    m_damaged = outcome.damaged;
    setPaths(outcome.paths);
}

void RecentDocumentsUpdater::setPaths(const QStringList &paths)
{
    if (paths == m_paths)
        return;
    m_paths = paths;
    emit pathsChanged();
}
