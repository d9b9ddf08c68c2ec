#include "platform/AppEnvironment.h"

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QIcon>
#include <QOpenGLContext>

#include <unistd.h>

#include "platform/ApplicationStyle.h"

// The compiled-in resources live in a static library: they must be registered explicitly,
// once, before anything (window icon, page builder, sidebar icons) reads them.
static void registerResources()
{
    Q_INIT_RESOURCE(resources);
}

// The toolkit's own setter of the context that all others share with (what setting
// Qt::AA_ShareOpenGLContexts before the application object exists makes it call at start-up).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace {

void appendEngineFlag(const QByteArray &flag)
{
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.split(' ').contains(flag))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + ' ' + flag).trimmed());
}

} // namespace

namespace AppEnvironment {

void prepareBeforeApplication()
{
    registerResources();
    // The web engine's sandbox refuses to start for root; only then is it switched off.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Without the sandbox the engine's pre-started helper processes (which exist to start pages
    // inside it) only wait, for as long as the program runs: each page's process is started on
    // its own instead, so none is left once the preview's engine has ended.
    if (qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") ||
        qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--no-sandbox"))
        appendEngineFlag("--no-zygote");
    // On a Wayland session the program is a Wayland client of its own (the toolkit would pick the
    // X server's stand-in on some desktops); the X server serves when the Wayland one does not.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "wayland;xcb");
    // Without a display (offscreen tests, CI) there is no GPU to use.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("offscreen") || platform.startsWith("minimal"))
        appendEngineFlag("--disable-gpu");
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
        ApplicationStyle::install();
        if (withWindowIcon)
            setWindowIcon();
    }
}

void prepareOpenGLForWebEngine()
{
    // A program that links the engine (the tests) has had it made before its application object.
    if (QOpenGLContext::globalShareContext() || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    // The engine finds the context itself. (Qt::AA_ShareOpenGLContexts would make the toolkit do
    // the same, but only from before the application object exists; it is not needed after.)
    auto *context = new QOpenGLContext;
    context->setFormat(QSurfaceFormat::defaultFormat());
    // Left unmade: the engine draws in software (see the preview module), so it only reads the
    // context's format. Making it would load the OpenGL driver, whose threads stay in the process
    // for good. It lives as long as the process: the engine reads it until the very end.
    qt_gl_set_global_share_context(context);
}

void setWindowIcon()
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/brimvale.svg")));
}

} // namespace AppEnvironment
