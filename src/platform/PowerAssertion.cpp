/*
 * Keeps the session from going idle by asking desktop services over D-Bus, and gives each granted
 * request an id to release it by. create() asks the portal first and falls back to the screen
 * saver; the outcome arrives later through the callback, as an id or as 0 for failure. What was
 * granted stays in m_held with the details its route needs, and both release() and the destructor
 * pass it to sendRelease(). Callbacks still outstanding when the object is destroyed are not run.
 */
#include "platform/PowerAssertion.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalInterface = QStringLiteral("org.freedesktop.portal.Inhibit");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString screenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString screenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString screenSaverInterface = QStringLiteral("org.freedesktop.ScreenSaver");
constexpr uint portalIdleFlag = 8; // inhibit the session going idle
} // namespace

PowerAssertion::PowerAssertion(QObject *parent) : QObject(parent) {}

PowerAssertion::PowerAssertion(const QDBusConnection &bus, QObject *parent) : QObject(parent), m_bus(bus) {}

QDBusConnection &PowerAssertion::bus()
{
    // The session bus is only reached for on first use; a connection given to the constructor is
    // kept instead.
    if (!m_bus)
        m_bus = QDBusConnection::sessionBus();
    return *m_bus;
}

PowerAssertion::~PowerAssertion()
{
    // Pending requests die with their watchers (children of this object); whatever is held goes back.
    for (const Held &held : std::as_const(m_held))
        sendRelease(held);
}

void PowerAssertion::create(const QString &applicationName, const QString &reason, std::function<void(Id)> done)
{
    if (!bus().isConnected()) {
        finish(done, 0);
        return;
    }
    if (m_portalUsable)
        createThroughPortal(applicationName, reason, std::move(done));
    else
        createThroughScreenSaver(applicationName, reason, std::move(done));
}

void PowerAssertion::createThroughPortal(const QString &applicationName, const QString &reason,
                                         std::function<void(Id)> done)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, portalInterface, QStringLiteral("Inhibit"));
    // The portal receives the reason inside the options map and no application name; the name is
    // carried along only for the screen saver fallback.
    call << QString() << portalIdleFlag << QVariantMap{{QStringLiteral("reason"), reason}};
    auto *watcher = new QDBusPendingCallWatcher(bus().asyncCall(call, m_callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, applicationName, reason, done = std::move(done)]() mutable {
                watcher->deleteLater();
                const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
                // An empty path counts as a failure too: without a request object there would be
                // nothing to close on release.
                if (reply.isError() || reply.value().path().isEmpty()) {
                    // No portal here (or one without this service): the screen saver is asked
                    // from now on, without trying the portal first every time.
                    m_portalUsable = false;
                    createThroughScreenSaver(applicationName, reason, std::move(done));
                    return;
                }
                done(store(Held{Route::portal, 0, reply.value().path()}));
            });
}

void PowerAssertion::createThroughScreenSaver(const QString &applicationName, const QString &reason,
                                              std::function<void(Id)> done)
{
    QDBusMessage call = QDBusMessage::createMethodCall(screenSaverService, screenSaverPath, screenSaverInterface,
                                                       QStringLiteral("Inhibit"));
    call << applicationName << reason;
    auto *watcher = new QDBusPendingCallWatcher(bus().asyncCall(call, m_callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, done = std::move(done)] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        // This is the last route, so an error ends the attempt with 0 and nothing is stored.
        if (reply.isError()) {
            done(0);
            return;
        }
        done(store(Held{Route::screenSaver, reply.value(), {}}));
    });
}

// Queued so that the callback runs from the event loop, after create() has returned, just as it
// does when a service answers. With this object as context, the call is dropped if the object goes
// first.
void PowerAssertion::finish(const std::function<void(Id)> &done, Id id)
{
    QMetaObject::invokeMethod(
        this, [done, id] { done(id); }, Qt::QueuedConnection);
}

PowerAssertion::Id PowerAssertion::store(const Held &held)
{
    Id id = m_nextId++;
    if (id == 0) // after four billion assertions the count wraps; 0 stays "none"
        id = m_nextId++;
    m_held.insert(id, held);
    return id;
}

void PowerAssertion::release(Id id)
{
    const auto found = m_held.constFind(id);
    // An id of 0 or one already released is not in the table, so releasing twice sends nothing the
    // second time.
    if (found == m_held.constEnd())
        return;
    // Copied before the erase, which destroys the entry that the iterator points to.
    const Held held = *found;
    m_held.erase(found);
    sendRelease(held);
}

void PowerAssertion::sendRelease(const Held &held)
{
    QDBusMessage call;
    // The portal's grant is an object of its own, ended by closing it at its path; the screen
    // saver's is a number handed back to the service.
    if (held.route == Route::portal) {
        call =
            QDBusMessage::createMethodCall(portalService, held.requestPath, requestInterface, QStringLiteral("Close"));
    } else {
        call = QDBusMessage::createMethodCall(screenSaverService, screenSaverPath, screenSaverInterface,
                                              QStringLiteral("UnInhibit"));
        call << held.cookie;
    }
    // Nobody waits for the answer; the call only has to leave.
    bus().send(call);
}
