#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// Keeps the display from idling into sleep through the desktop session: the desktop portal's
// idle inhibit where a portal answers, else the session's screen saver service. Every call is
// asynchronous with a short timeout, so a service that hangs never holds up the window.
class PowerAssertion : public QObject {
    Q_OBJECT
public:
    using Id = quint32; // 0 is "no assertion"

    // Uses the session bus of the desktop, reached only when the first assertion is asked for
    // (so a window never waits for the bus to start).
    explicit PowerAssertion(QObject *parent = nullptr);
    // Uses the given bus (tests start a bus of their own).
    explicit PowerAssertion(const QDBusConnection &bus, QObject *parent = nullptr);
    ~PowerAssertion() override;

    // Asks for an assertion. `done` runs later on this thread, never inside this call, with the
    // new identifier, or 0 when the service refused, is missing or did not answer in time.
    void create(const QString &applicationName, const QString &reason, std::function<void(Id)> done);
    // Gives the assertion back; the service's answer is not awaited.
    void release(Id id);

    int heldCount() const { return int(m_held.size()); }

    // How long one call may wait for its answer (about a second by default).
    void setCallTimeout(int milliseconds) { m_callTimeoutMs = milliseconds; }

private:
    enum class Route { portal, screenSaver };
    struct Held {
        Route route = Route::screenSaver;
        quint32 cookie = 0;  // screen saver
        QString requestPath; // portal
    };

    void createThroughPortal(const QString &applicationName, const QString &reason, std::function<void(Id)> done);
    void createThroughScreenSaver(const QString &applicationName, const QString &reason, std::function<void(Id)> done);
    void finish(const std::function<void(Id)> &done, Id id);
    Id store(const Held &held);
    void sendRelease(const Held &held);

    QDBusConnection &bus();

    std::optional<QDBusConnection> m_bus;
    QHash<Id, Held> m_held;
    Id m_nextId = 1;
    int m_callTimeoutMs = 1000;
    bool m_portalUsable = true; // false once the portal failed: later requests go straight on
};
