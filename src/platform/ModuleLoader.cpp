/*
 * Finds a module's entry point by asking the symbols already visible in the process, then opening
 * the candidate files in order until one yields the entry. Load errors are collected along the way
 * and printed only when nothing is found.
 */
#include "platform/ModuleLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <dlfcn.h>

namespace ModuleLoader {

namespace {

QStringList paths(const Module &module)
{
    const QString fromEnvironment = qEnvironmentVariable(module.environmentVariable);
    if (!fromEnvironment.isEmpty())
        return {fromEnvironment};
    const QDir programFolder(QCoreApplication::applicationDirPath());
    // With the program in /opt/a/bin, an installed value of "lib/x.so" gives
    // /opt/a/bin/../lib/x.so.
    return {programFolder.absoluteFilePath(QStringLiteral("../") + QString::fromUtf8(module.installed)),
            QString::fromUtf8(module.built)};
}

} // namespace

void *entry(const Module &module)
{
    void *found = ::dlsym(RTLD_DEFAULT, module.entryName);
    QByteArray problems;
    for (const QString &path : found ? QStringList() : paths(module)) {
        if (!QFile::exists(path))
            continue;
        void *loaded = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!loaded) {
            // Taken at once, as a later dl call may replace the message.
            problems += ::dlerror();
            problems += '\n';
            continue;
        }
        found = ::dlsym(loaded, module.entryName);
        if (found)
            break;
    }
    if (!found)
        std::fprintf(stderr, "brimvale: the %s module could not be loaded%s%s", module.what,
                     problems.isEmpty() ? "\n" : ":\n", problems.constData());
    return found;
}

} // namespace ModuleLoader
