#include "app/StartupWarmup.h"

#include <QDBusConnection>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <system_error>

#include "platform/SessionBusProbe.h"
#include "text/MarkdownHighlighting.h"

namespace {

// Long enough for a daemon on a machine under heavy load to answer one line; far shorter than
// the bus library's own waits (25 s for each call), which a silent bus would cost the window.
constexpr std::chrono::milliseconds busAnswerDeadline{5000};

} // namespace

StartupWarmup::StartupWarmup()
{
    // The fonts first: the window's first text waits for them.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        try {
            // The font list is the process's, read once under the font database's own lock, and so
            // are the fallbacks of each family: the main thread finds them ready, or waits for them
            // rather than reading them a second time.
            // The fonts go over as descriptions: the other thread resolves fonts of its own rather
            // than touch the ones the main thread uses.
            QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            fixed.setStyleHint(QFont::Monospace);
            const QStringList fonts = {QGuiApplication::font().toString(), fixed.toString()};
            m_fonts = std::thread([fonts] {
                QFontDatabase::families();
                for (const QString &description : fonts) {
                    QFont font;
                    if (font.fromString(description))
                        QFontMetricsF(font).height();
                }
            });
        } catch (const std::system_error &) {
        }
    }
    try {
        // Compiled once for the process, whichever thread asks first: the main thread, should
        // it get there first, waits for this compilation rather than starting its own.
        m_patterns = std::thread([] { MarkdownHighlighting::Patterns::shared(); });
    } catch (const std::system_error &) {
        // No second thread: the main thread does the same work when it first needs it.
    }
}

void StartupWarmup::connectSessionBus()
{
    if (m_sessionBus.joinable() || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    try {
        // The accessibility bridge of a desktop platform connects to the session bus as the first
        // window is made, and waits for it there; with no bus running yet that is the start of
        // one. Connected from here, it is under way while the start reads its settings and
        // texts. Only where that bridge will ask for the bus: elsewhere (offscreen, in the tests)
        // no bus is started for nothing.
        const QString platform = QGuiApplication::platformName();
        if (platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"))) {
            const std::optional<SessionBusProbe::Socket> socket =
                SessionBusProbe::socketOf(qgetenv("DBUS_SESSION_BUS_ADDRESS"), qgetenv("XDG_RUNTIME_DIR"));
            m_sessionBus = std::thread([this, socket] {
                const bool silent =
                    socket && SessionBusProbe::probe(*socket, busAnswerDeadline) == SessionBusProbe::Outcome::silent;
                {
                    const std::lock_guard<std::mutex> lock(m_busMutex);
                    m_busProbed = true;
                    m_busSilent = silent;
                }
                m_busAsked.notify_all();
                if (!silent)
                    QDBusConnection::sessionBus();
            });
        }
    } catch (const std::system_error &) {
    }
}

void StartupWarmup::settleSessionBus()
{
    if (!m_sessionBus.joinable())
        return;
    bool silent = false;
    {
        std::unique_lock<std::mutex> lock(m_busMutex);
        m_busAsked.wait(lock, [this] { return m_busProbed; });
        silent = m_busSilent;
    }
    if (!silent)
        return;
    // The bus accepts connections and does not answer (its daemon stopped or hung): this process
    // goes without it, as where there is none, rather than have the toolkit wait for it at each
    // call. The address is changed for the bus library, which reads it at its first connection;
    // the other threads, which read the environment too, have finished by now.
    if (m_patterns.joinable())
        m_patterns.join();
    if (m_fonts.joinable())
        m_fonts.join();
    m_sessionBus.join();
    qWarning("The session bus does not answer; going on without it.");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

StartupWarmup::~StartupWarmup()
{
    finish();
}

void StartupWarmup::finish()
{
    if (m_patterns.joinable())
        m_patterns.join();
    if (m_fonts.joinable())
        m_fonts.join();
    if (m_sessionBus.joinable())
        m_sessionBus.join();
}
