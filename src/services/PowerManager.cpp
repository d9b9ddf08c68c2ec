/*
 * Holds a power assertion while a keep-awake mode is on and counts a timed mode down to its end. A
 * mode change drops the old assertion, records the new mode and asks the service for another,
 * whose id arrives later through a callback. The request generation ties that answer to the change
 * that asked for it, so a late one is handed back. Ticks lower the remaining seconds and finish
 * through the same mode change, and listeners hear of it all by a queued signal.
 */
#include "services/PowerManager.h"

#include <QTimer>

#include <limits>

#include "l10n/L10n.h"

namespace {

// The program's countdown: a one-second repeating timer of the event loop.
class IntervalTicker : public CountdownTicker {
public:
    IntervalTicker()
    {
        m_timer.setInterval(1000);
        m_timer.setTimerType(Qt::CoarseTimer);
        connect(&m_timer, &QTimer::timeout, this, &CountdownTicker::ticked);
    }
    void start() override { m_timer.start(); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

} // namespace

PowerManager &PowerManager::shared()
{
    // Lives to the end of the process; the desktop drops an inhibit when the process goes away.
    static PowerManager *instance = new PowerManager(nullptr, nullptr);
    return *instance;
}

PowerManager::PowerManager(std::unique_ptr<PowerAssertion> assertion, std::unique_ptr<CountdownTicker> ticker,
                           QObject *parent)
    : QObject(parent), m_assertion(assertion ? std::move(assertion) : std::make_unique<PowerAssertion>()),
      m_ticker(ticker ? std::move(ticker) : std::make_unique<IntervalTicker>())
{
    connect(m_ticker.get(), &CountdownTicker::ticked, this, &PowerManager::countdownTick);
}

PowerManager::~PowerManager()
{
    // Runs while the service still exists, since members are destroyed only after this body.
    releaseAssertion();
}

void PowerManager::setAssertionService(std::unique_ptr<PowerAssertion> assertion)
{
    if (!assertion)
        return;
    // The held id came from the old service, so it must go back there before the pointer is
    // replaced.
    releaseAssertion();
    ++m_requestGeneration;
    m_assertion = std::move(assertion);
    if (m_currentMode.kind() != AwakeMode::Kind::off)
        requestAssertion();
    notifyStateChanged();
}

void PowerManager::setMode(AwakeMode mode)
{
    releaseAssertion();
    ++m_requestGeneration;
    m_ticker->stop();
    m_currentMode = mode;
    switch (mode.kind()) {
    case AwakeMode::Kind::off:
        m_remainingSeconds = 0;
        notifyStateChanged();
        break;
    case AwakeMode::Kind::indefinite:
        m_remainingSeconds = 0;
        requestAssertion();
        notifyStateChanged();
        break;
    case AwakeMode::Kind::timer:
        // Saturates instead of overflowing: up to 35791394 minutes are multiplied by 60, anything
        // larger becomes the int maximum.
        m_remainingSeconds = mode.minutes() > std::numeric_limits<int>::max() / 60 ? std::numeric_limits<int>::max()
                                                                                   : mode.minutes() * 60;
        requestAssertion();
        notifyStateChanged();
        m_ticker->start();
        break;
    }
}

void PowerManager::countdownTick()
{
    if (m_currentMode.kind() != AwakeMode::Kind::timer)
        return;
    --m_remainingSeconds;
    // Also ends a timer of 0 minutes, whose first tick gives -1. Switching to off stops the ticker
    // and releases the assertion.
    if (m_remainingSeconds <= 0)
        setMode(AwakeMode::off());
    else if (m_remainingSeconds % 10 == 0)
        notifyStateChanged();
}

QString PowerManager::statusText() const
{
    // Stays empty while a request is unanswered, even though the mode is already set.
    if (m_assertionID == 0)
        return {};
    switch (m_currentMode.kind()) {
    case AwakeMode::Kind::off:
        return {};
    case AwakeMode::Kind::indefinite:
        return tr_(QStringLiteral("awake_status")) + QStringLiteral(": ") + tr_(QStringLiteral("awake_indefinite"));
    case AwakeMode::Kind::timer:
        // Rounds up to whole minutes: 61 seconds show 2m, 60 show 1m. The 64-bit sum keeps adding
        // 59 from overflowing at the int maximum.
        return tr_(QStringLiteral("awake_status")) + QStringLiteral(": ") +
               QString::number((qint64(m_remainingSeconds) + 59) / 60) + u'm';
    }
    return {};
}

void PowerManager::requestAssertion()
{
    const quint64 generation = m_requestGeneration;
    // The answer comes later; the mode is already recorded and the window goes on meanwhile. The
    // callback cannot outlive this object: it belongs to the assertion service, which this owns.
    m_assertion->create(QStringLiteral("Brimvale"), QString::fromLatin1(assertionName),
                        [this, generation](PowerAssertion::Id id) {
                            if (id == 0)
                                return; // refused or unanswered: no assertion, nothing to show
                            // For example, a timer set at generation 1 and switched off before the
                            // answer finds generation 2 here, so its id is not kept.
                            if (generation != m_requestGeneration || m_assertionID != 0) {
                                m_assertion->release(id); // the mode changed while it was asked for
                                return;
                            }
                            m_assertionID = id;
                            notifyStateChanged();
                        });
}

void PowerManager::releaseAssertion()
{
    if (m_assertionID == 0)
        return;
    m_assertion->release(m_assertionID);
    m_assertionID = 0;
}

void PowerManager::notifyStateChanged()
{
    // Queued even within one thread, so a slot that calls setMode cannot re-enter a change still
    // in progress.
    QMetaObject::invokeMethod(this, &PowerManager::stateChanged, Qt::QueuedConnection);
}
