#include "app/StartupWarmup.h"

#include <QDBusConnection>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <system_error>

#include "text/MarkdownHighlighting.h"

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
        if (platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland")))
            m_sessionBus = std::thread([] { QDBusConnection::sessionBus(); });
    } catch (const std::system_error &) {
    }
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
