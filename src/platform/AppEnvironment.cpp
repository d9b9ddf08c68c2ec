#include "platform/AppEnvironment.h"

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QIcon>

#include <unistd.h>

// The compiled-in resources live in a static library: they must be registered explicitly,
// once, before anything (window icon, page builder, sidebar icons) reads them.
static void registerResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace AppEnvironment {

void prepareBeforeApplication()
{
    registerResources();
    // The web engine's sandbox refuses to start for root; only then is it switched off.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Without a display (offscreen tests, CI) there is no GPU to use.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("offscreen") || platform.startsWith("minimal")) {
        QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        if (!flags.contains("--disable-gpu"))
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --disable-gpu").trimmed());
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setOrganizationName(QStringLiteral("Brimvale"));
    QCoreApplication::setApplicationName(QStringLiteral("Brimvale"));
}

void configureApplication(bool withWindowIcon)
{
    registerResources();
    QCoreApplication::setOrganizationName(QStringLiteral("Brimvale"));
    QCoreApplication::setApplicationName(QStringLiteral("Brimvale"));
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QGuiApplication::setDesktopFileName(QStringLiteral("brimvale"));
        if (withWindowIcon)
            setWindowIcon();
    }
}

void setWindowIcon()
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/brimvale.svg")));
}

} // namespace AppEnvironment
