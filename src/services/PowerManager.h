#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "platform/PowerAssertion.h"

// How long the computer is kept awake: for a number of minutes, not at all, or without limit.
class AwakeMode {
public:
    enum class Kind { timer, off, indefinite };

    static AwakeMode timer(int minutes) { return AwakeMode(Kind::timer, minutes); }
    static AwakeMode off() { return AwakeMode(Kind::off, 0); }
    static AwakeMode indefinite() { return AwakeMode(Kind::indefinite, 0); }

    Kind kind() const { return m_kind; }
    int minutes() const { return m_minutes; } // 0 unless timer

    // Same kind, and for a timer the same minutes.
    bool operator==(const AwakeMode &) const = default;

private:
    AwakeMode(Kind kind, int minutes) : m_kind(kind), m_minutes(minutes) {}
    Kind m_kind;
    int m_minutes;
};

// The repeating one-second tick of the countdown. The program's runs on a timer of the event
// loop; tests step one by hand.
class CountdownTicker : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
signals:
    void ticked();
};

// The single owner of the keep-awake state: at most one power assertion at a time, the countdown
// of a timed mode, the status bar's indicator text, and a notification of every change.
class PowerManager : public QObject {
    Q_OBJECT
public:
    static constexpr const char *assertionName = "Brimvale Keep Awake";

    static PowerManager &shared();

    // A manager of its own, for tests: the assertions go through `assertion`, the countdown is
    // driven by `ticker` (both owned from now on; null means the program's own).
    PowerManager(std::unique_ptr<PowerAssertion> assertion, std::unique_ptr<CountdownTicker> ticker,
                 QObject *parent = nullptr);
    ~PowerManager() override;

    AwakeMode currentMode() const { return m_currentMode; }
    int remainingSeconds() const { return m_remainingSeconds; }
    // "Awake: 15m", "Awake: Always Awake", or empty while no assertion is held.
    QString statusText() const;
    void setMode(AwakeMode mode);

    // Whether an assertion is held right now, and whether the countdown runs.
    bool holdsAssertion() const { return m_assertionID != 0; }
    bool isCountingDown() const { return m_ticker->isActive(); }

    // Chooses which service holds the assertions from now on (the current one is released).
    void setAssertionService(std::unique_ptr<PowerAssertion> assertion);

signals:
    // Every change of the mode or of the indicator, and every tenth second of a countdown; always
    // emitted from the event loop after the call that caused it has returned.
    void stateChanged();

private:
    void countdownTick();
    void requestAssertion();
    void releaseAssertion();
    void notifyStateChanged();

    AwakeMode m_currentMode = AwakeMode::off();
    int m_remainingSeconds = 0;
    PowerAssertion::Id m_assertionID = 0;
    std::unique_ptr<PowerAssertion> m_assertion;
    std::unique_ptr<CountdownTicker> m_ticker;
    // Bumped by every mode change, so that an answer to an earlier request is given back at once.
    quint64 m_requestGeneration = 0;
};
