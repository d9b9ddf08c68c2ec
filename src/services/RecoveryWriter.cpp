#include "services/RecoveryWriter.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

RecoveryWriter::RecoveryWriter(RecoveryStore &store) : m_store(store)
{
    // Started in the body, once the mutex and the queue it uses exist.
    m_thread = std::thread([this] { run(); });
}

RecoveryWriter::~RecoveryWriter()
{
    {
        // Set under the lock, or run() could miss the wake-up between its test and its sleep. Jobs
        // still queued are finished before the join returns.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void RecoveryWriter::write(const QString &copyPath, RecoveryHeader header, QStringList text, QObject *context,
                           Done done, TextSnapshot snapshot)
{
    Job job;
    job.header = std::move(header);
    job.text = std::move(text);
    job.snapshot = std::move(snapshot);
    job.context = context;
    job.done = std::move(done);
    enqueue(copyPath, std::move(job));
}

void RecoveryWriter::remove(const QString &copyPath, QObject *context, Done done)
{
    Job job;
    job.remove = true;
    job.context = context;
    job.done = std::move(done);
    enqueue(copyPath, std::move(job));
}

void RecoveryWriter::removeNow(const QString &copyPath)
{
    remove(copyPath);
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [&] { return m_jobs.find(copyPath) == m_jobs.end() && m_current != copyPath; });
}

void RecoveryWriter::enqueue(const QString &copyPath, Job job)
{
    {
        std::lock_guard lock(m_mutex);
        // A newer job replaces one still waiting for the same path but keeps its turn: write A,
        // write B, remove A runs as remove A, write B. The replaced job's callback is never
        // called.
        auto [where, inserted] = m_jobs.insert_or_assign(copyPath, std::move(job));
        if (inserted)
            m_order.push_back(copyPath);
    }
    m_wake.notify_one();
}

void RecoveryWriter::waitUntilIdle()
{
    std::unique_lock lock(m_mutex);
    // m_busy covers the job already taken off the map but not finished. Answers may still be
    // waiting in the event loop.
    m_idle.wait(lock, [this] { return m_jobs.empty() && !m_busy; });
}

void RecoveryWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_order.empty(); });
        if (m_order.empty()) {
            if (m_stopping)
                return;
            continue;
        }
        const QString copyPath = m_order.front();
        m_order.pop_front();
        auto found = m_jobs.find(copyPath);
        Job job = std::move(found->second);
        m_jobs.erase(found);
        m_busy = true;
        m_current = copyPath;
        lock.unlock();

        std::optional<int> error;
        if (job.remove) {
            m_store.removeCopy(copyPath);
        } else {
            // The buffer's pieces are read here, off the main thread, and written as they are
            // encoded: taking the snapshot cost the document nothing, and no copy of the text
            // is made to write it.
            error = job.snapshot.isEmpty() ? m_store.writeCopy(copyPath, job.header, job.text)
                                           : m_store.writeCopy(copyPath, job.header, job.snapshot);
        }
        // The snapshot's memory goes here, off the main thread.
        job.text = QStringList();
        job.snapshot = TextSnapshot();
        // The answer goes to the main thread, which alone may look at the context: it may be going
        // away while the file is written.
        if (job.done) {
            if (QCoreApplication *app = QCoreApplication::instance()) {
                QMetaObject::invokeMethod(
                    app,
                    [context = std::move(job.context), done = std::move(job.done), error] {
                        if (context)
                            done(error);
                    },
                    Qt::QueuedConnection);
            }
        }

        lock.lock();
        m_busy = false;
        m_current.clear();
        // Those waiting for one copy, and those waiting for all.
        m_idle.notify_all();
    }
}
