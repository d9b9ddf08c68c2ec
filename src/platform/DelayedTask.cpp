/*
 * Runs postponed work from a single-shot timer, or from a manual clock if one is installed when
 * the work is scheduled. The work function itself marks a task as pending, and a due time of 0 or
 * more means the task is listed with a clock. Cancelling and running both clear the function, the
 * timer and the clock entry.
 */
#include "platform/DelayedTask.h"

#include <QTimer>

#include <algorithm>
#include <vector>

namespace {
ManualTaskClock *g_clock = nullptr;
}

struct ManualTaskClock::Entries {
    std::vector<DelayedTask *> tasks;
};

DelayedTask::DelayedTask() = default;

DelayedTask::~DelayedTask()
{
    cancel();
}

void DelayedTask::schedule(int delayMs, std::function<void()> work)
{
    // Drops the earlier work and its clock entry first, so a task is never listed twice.
    cancel();
    m_work = std::move(work);
    m_delayMs = std::max(0, delayMs);
    if (g_clock) {
        m_dueMs = g_clock->now() + m_delayMs;
        g_clock->add(this);
        return;
    }
    if (!m_timer) {
        m_timer = std::make_unique<QTimer>();
        m_timer->setSingleShot(true);
        QObject::connect(m_timer.get(), &QTimer::timeout, [this] { run(); });
    }
    m_timer->start(m_delayMs);
}

void DelayedTask::cancel()
{
    m_work = nullptr;
    if (m_timer)
        m_timer->stop();
    if (m_dueMs >= 0 && g_clock)
        g_clock->remove(this);
    m_dueMs = -1;
}

bool DelayedTask::isPending() const
{
    return bool(m_work);
}

bool DelayedTask::fireNow()
{
    if (!m_work)
        return false;
    run();
    return true;
}

void DelayedTask::run()
{
    // The work may schedule this task again: take it out first.
    std::function<void()> work = std::move(m_work);
    m_work = nullptr;
    if (m_timer)
        m_timer->stop();
    if (m_dueMs >= 0 && g_clock)
        g_clock->remove(this);
    m_dueMs = -1;
    // Runs last and from a local, so a schedule() inside the work is not undone by the clearing
    // above.
    if (work)
        work();
}

ManualTaskClock::ManualTaskClock() : m_entries(std::make_unique<Entries>())
{
    g_clock = this;
}

ManualTaskClock::~ManualTaskClock()
{
    // Tasks still waiting on this clock lose their time; they stay pending until fired or cancelled.
    for (DelayedTask *task : m_entries->tasks)
        task->m_dueMs = -1;
    if (g_clock == this)
        g_clock = nullptr;
}

ManualTaskClock *ManualTaskClock::installed()
{
    return g_clock;
}

void ManualTaskClock::add(DelayedTask *task)
{
    m_entries->tasks.push_back(task);
}

void ManualTaskClock::remove(DelayedTask *task)
{
    auto &tasks = m_entries->tasks;
    tasks.erase(std::remove(tasks.begin(), tasks.end(), task), tasks.end());
}

int ManualTaskClock::pendingCount() const
{
    return int(m_entries->tasks.size());
}

void ManualTaskClock::advance(int ms)
{
    const qint64 target = m_nowMs + std::max(0, ms);
    // Searches afresh on each pass, because the work may add or remove tasks. From 0, advance(500)
    // with a task that reschedules itself every 200 ms runs it at 200 and 400, leaves the one due
    // at 600, and ends at 500. On equal due times the task added first runs first.
    for (;;) {
        DelayedTask *next = nullptr;
        for (DelayedTask *task : m_entries->tasks)
            if (task->m_dueMs <= target && (!next || task->m_dueMs < next->m_dueMs))
                next = task;
        if (!next)
            break;
        // Set before the work runs, so a delay scheduled inside it counts from this task's due
        // time, not from the target.
        m_nowMs = std::max(m_nowMs, next->m_dueMs);
        next->run();
    }
    m_nowMs = target;
}
