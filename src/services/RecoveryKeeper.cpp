#include "services/RecoveryKeeper.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cerrno>

#include "services/RecoveryStore.h"
#include "services/RecoveryWriter.h"

namespace {

// Now on the clock the keeper's task runs on: the tests' manual clock while one is installed.
qint64 nowMs()
{
    if (const ManualTaskClock *clock = ManualTaskClock::installed())
        return clock->now();
    static QElapsedTimer monotonic = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return monotonic.elapsed();
}

} // namespace

RecoveryKeeper::RecoveryKeeper(Source source, Notice notice, RecoveryStore *store, Cancel cancel)
    : m_source(std::move(source)), m_notice(std::move(notice)), m_cancel(std::move(cancel)),
      m_store(store ? store : RecoveryStore::current())
{
}

RecoveryKeeper::~RecoveryKeeper()
{
    m_task.cancel();
    if (m_snapshotUnderWay && m_cancel)
        m_cancel();
}

RecoveryStore *RecoveryKeeper::store()
{
    return m_store;
}

void RecoveryKeeper::noteChanged()
{
    const qint64 now = nowMs();
    if (m_firstUnwrittenMs < 0)
        m_firstUnwrittenMs = now;
    // A pause after the last change, but never later than the longest wait after the first one
    // not yet kept: typing that goes on is still kept every few seconds.
    const qint64 untilLongest = m_firstUnwrittenMs + longestWaitMs - now;
    const int delay = int(std::clamp<qint64>(std::min<qint64>(pauseMs, untilLongest), 0, pauseMs));
    m_task.schedule(delay, [this] { takeSnapshot(); });
}

void RecoveryKeeper::takeSnapshot()
{
    m_firstUnwrittenMs = -1;
    RecoveryStore *target = store();
    if (!target || !target->isOpen()) {
        if (target && target->takeNotice(QStringLiteral("recovery_unavailable")) && m_notice)
            m_notice(QStringLiteral("recovery_unavailable"));
        return;
    }
    // A snapshot under way takes in every change made meanwhile: it is the one to write.
    if (m_snapshotUnderWay)
        return;
    m_snapshotUnderWay = true;
    const int generation = m_generation;
    m_source([this, generation](RecoverySnapshot snapshot) {
        if (generation != m_generation)
            return;
        m_snapshotUnderWay = false;
        writeSnapshot(std::move(snapshot));
    });
}

void RecoveryKeeper::writeSnapshot(RecoverySnapshot snapshot)
{
    RecoveryStore *target = store();
    if (snapshot.exclusion != RecoverySnapshot::Exclusion::none) {
        // An older copy would bring back text the user has since changed.
        if (m_mayHaveCopy)
            remove(m_copyPath);
        if (!std::exchange(m_leftOutNoted, true) && m_notice)
            m_notice(snapshot.exclusion == RecoverySnapshot::Exclusion::protectedView
                         ? QStringLiteral("recovery_left_out_protected")
                         : QStringLiteral("recovery_left_out_large"));
        return;
    }
    if (m_copyPath.isEmpty())
        m_copyPath = target->copyPathFor(target->nextSerial());
    m_mayHaveCopy = true;
    ++m_writesStarted;
    RecoveryHeader header = target->headerFor(snapshot.path, snapshot.encoding);
    header.fileStamp = snapshot.fileStamp;
    target->writer().write(
        m_copyPath, std::move(header), std::move(snapshot.text), &m_context,
        [this](const std::optional<int> &error) { written(error); }, std::move(snapshot.snapshot));
}

void RecoveryKeeper::written(const std::optional<int> &error)
{
    if (error) {
        // The cause the user can act on: a full disk is not a folder that cannot be written.
        const QString key = *error == ENOSPC || *error == EDQUOT ? QStringLiteral("recovery_disk_full")
                                                                 : QStringLiteral("recovery_unavailable");
        if (store()->takeNotice(key) && m_notice)
            m_notice(key);
        return;
    }
    // The recovered text is safe in a copy of this run: the one it came from may go.
    if (!m_inherited.isEmpty())
        remove(std::exchange(m_inherited, QString()));
}

void RecoveryKeeper::discard()
{
    m_task.cancel();
    ++m_generation;
    if (std::exchange(m_snapshotUnderWay, false) && m_cancel)
        m_cancel();
    m_firstUnwrittenMs = -1;
    // Gone before the event loop runs again: a kill right after a save must not leave the saved
    // text to be offered as unsaved (with the stamp of before the save) at the next start.
    RecoveryStore *target = store();
    const bool usable = target && target->isOpen();
    if (m_mayHaveCopy && usable)
        target->writer().removeNow(m_copyPath);
    m_mayHaveCopy = false;
    if (!m_inherited.isEmpty() && usable)
        target->writer().removeNow(m_inherited);
    m_inherited.clear();
}

void RecoveryKeeper::inherit(const QString &copyPath)
{
    m_inherited = copyPath;
}

void RecoveryKeeper::remove(const QString &copyPath)
{
    if (RecoveryStore *target = store(); target && target->isOpen())
        target->writer().remove(copyPath);
}
