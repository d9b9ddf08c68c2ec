#include "platform/ModuleLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <dlfcn.h>

namespace {

// Where the module may be: beside an installed program (lib/brimvale next to bin), then where
// the build put it; a module named by the environment is the only one tried.
QStringList modulePaths(const ModuleLoader::Module &module)
{
    const QString fromEnvironment = qEnvironmentVariable(module.environmentVariable);
    if (!fromEnvironment.isEmpty())
        return {fromEnvironment};
    const QDir programFolder(QCoreApplication::applicationDirPath());
    return {programFolder.absoluteFilePath(QStringLiteral("../") + module.installedPath), module.builtPath};
}

} // namespace

void *ModuleLoader::entry(const Module &module)
{
    void *entry = ::dlsym(RTLD_DEFAULT, module.entryName);
    QByteArray problems;
    for (const QString &path : entry ? QStringList() : modulePaths(module)) {
        if (!QFile::exists(path))
            continue;
        // The module's symbols stay its own; it reaches nothing of the program but this entry.
        void *handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            problems += ::dlerror();
            problems += '\n';
            continue;
        }
        entry = ::dlsym(handle, module.entryName);
        if (entry)
            break;
    }
    if (!entry)
        std::fprintf(stderr, "brimvale: the %s module could not be loaded%s%s", module.name,
                     problems.isEmpty() ? "\n" : ":\n", problems.constData());
    return entry;
}
