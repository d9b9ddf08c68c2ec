#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

class QTimer;

// One postponed piece of work on the main thread, owned by the object that scheduled it:
// scheduling again replaces the pending work (a burst of typing yields one run after it),
// cancel() drops it, and destroying the task cancels it, so work never outlives its owner.
class DelayedTask {
public:
    DelayedTask();
    ~DelayedTask();
    DelayedTask(const DelayedTask &) = delete;
    DelayedTask &operator=(const DelayedTask &) = delete;

    void schedule(int delayMs, std::function<void()> work);
    void cancel();
    bool isPending() const;
    int delayMs() const { return m_delayMs; } // of the pending (or last) work

    // Runs the pending work at once, as if its time had come; false when nothing is pending.
    bool fireNow();

private:
    friend class ManualTaskClock;
    void run();

    std::function<void()> m_work;
    std::unique_ptr<QTimer> m_timer;
    int m_delayMs = 0;
    qint64 m_dueMs = -1; // on the manual clock, when one was installed at scheduling time
};

// A clock for tests: while one exists, every task scheduled from then on waits for advance()
// instead of a real timer, so a test steps through debounces without sleeping.
class ManualTaskClock {
public:
    ManualTaskClock();
    ~ManualTaskClock();
    ManualTaskClock(const ManualTaskClock &) = delete;
    ManualTaskClock &operator=(const ManualTaskClock &) = delete;

    // Moves time forward, running every task that falls due, in order of due time.
    void advance(int ms);
    qint64 now() const { return m_nowMs; }
    int pendingCount() const;

    static ManualTaskClock *installed();

private:
    friend class DelayedTask;
    void add(DelayedTask *task);
    void remove(DelayedTask *task);

    qint64 m_nowMs = 0;
    struct Entries;
    std::unique_ptr<Entries> m_entries;
};
