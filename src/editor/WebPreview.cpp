#include "editor/WebPreview.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <dlfcn.h>

#include "platform/AppEnvironment.h"

namespace {

WebPreview *g_engine = nullptr;

// Where the module may be: beside an installed program (lib/brimvale next to bin), then where
// the build put it. A program that links the module already finds its entry among its own.
QStringList modulePaths()
{
    // A module named by the environment is the only one tried.
    const QString fromEnvironment = qEnvironmentVariable("BRIMVALE_PREVIEW_MODULE");
    if (!fromEnvironment.isEmpty())
        return {fromEnvironment};
    QStringList paths;
    const QDir programFolder(QCoreApplication::applicationDirPath());
    paths << programFolder.absoluteFilePath(QStringLiteral("../" BRIMVALE_PREVIEW_MODULE_INSTALLED));
    paths << QStringLiteral(BRIMVALE_PREVIEW_MODULE_BUILT);
    return paths;
}

} // namespace

WebPreview *WebPreview::loaded()
{
    return g_engine;
}

WebPreview *WebPreview::shared()
{
    static bool tried = false;
    if (g_engine || tried)
        return g_engine;
    tried = true;
    AppEnvironment::prepareOpenGLForWebEngine();
    auto entry = reinterpret_cast<BrimvaleWebPreviewEntry>(::dlsym(RTLD_DEFAULT, webPreviewEntryName));
    QByteArray problems;
    for (const QString &path : entry ? QStringList() : modulePaths()) {
        if (!QFile::exists(path))
            continue;
        // The module's symbols stay its own; it reaches nothing of the program but this entry.
        void *module = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            problems += ::dlerror();
            problems += '\n';
            continue;
        }
        entry = reinterpret_cast<BrimvaleWebPreviewEntry>(::dlsym(module, webPreviewEntryName));
        if (entry)
            break;
    }
    if (entry)
        g_engine = entry();
    else
        std::fprintf(stderr, "brimvale: the preview module could not be loaded%s%s", problems.isEmpty() ? "\n" : ":\n",
                     problems.constData());
    return g_engine;
}
