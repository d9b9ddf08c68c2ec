#include "platform/ModuleLoader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ModuleIdentity.h"

namespace {

bool isInside(const QString &path, const QString &folder)
{
    return !folder.isEmpty() && path.startsWith(folder.endsWith(u'/') ? folder : folder + u'/');
}

// Whether the one owning `info` is the user or root.
bool ownedByUserOrRoot(const struct stat &info)
{
    return info.st_uid == ::geteuid() || info.st_uid == 0;
}

QString folderRefusal(const QByteArray &folder)
{
    struct stat info {};
    if (::stat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return QStringLiteral("%1 is not a folder").arg(QFile::decodeName(folder));
    if (!ownedByUserOrRoot(info))
        return QStringLiteral("the folder %1 belongs to another user").arg(QFile::decodeName(folder));
    const bool stickyOfRoot = (info.st_mode & S_ISVTX) && info.st_uid == 0;
    if ((info.st_mode & S_IWOTH) && !stickyOfRoot)
        return QStringLiteral("the folder %1 is writable by others").arg(QFile::decodeName(folder));
    return {};
}

// The module's identity, or nullptr when it has none.
const BrimvaleModuleIdentity *identity(void *handle)
{
    const auto answer = reinterpret_cast<BrimvaleModuleIdentityEntry>(::dlsym(handle, moduleIdentityEntryName));
    return answer ? answer() : nullptr;
}

// The executable this process runs, with every link resolved.
QString executablePath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

} // namespace

QStringList ModuleLoader::candidatePaths(const Module &module, const QString &executable, const QString &buildTree)
{
    const QString fromEnvironment = qEnvironmentVariable(module.environmentVariable);
    if (!fromEnvironment.isEmpty())
        return {fromEnvironment};
    QStringList paths;
    if (!executable.isEmpty()) {
        // bin/brimvale → lib/brimvale/…: the installation the executable belongs to.
        const QDir programFolder = QFileInfo(executable).dir();
        paths << QDir::cleanPath(programFolder.absoluteFilePath(QStringLiteral("../") + module.installedPath));
    }
    // A build folder can be gone and made again by anyone who may write where it was: its module
    // is only for the program that runs from it. Compared as written, never looked up: a program
    // elsewhere does not so much as touch the build path.
    const QString tree = QDir::cleanPath(buildTree);
    if (isInside(executable, tree) && isInside(QDir::cleanPath(module.builtPath), tree))
        paths << module.builtPath;
    return paths;
}

QString ModuleLoader::refusal(const QString &path)
{
    const QString real = QFileInfo(path).canonicalFilePath();
    if (real.isEmpty())
        return QStringLiteral("%1 does not exist").arg(path);
    const QByteArray file = QFile::encodeName(real);
    struct stat info {};
    if (::stat(file.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return QStringLiteral("%1 is not a regular file").arg(real);
    if (!ownedByUserOrRoot(info))
        return QStringLiteral("%1 belongs to another user").arg(real);
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("%1 is writable by others").arg(real);
    // Every folder from the file's own up to the root.
    for (qsizetype slash = file.lastIndexOf('/'); slash >= 0; slash = file.lastIndexOf('/', slash - 1)) {
        const QString problem = folderRefusal(slash == 0 ? QByteArray("/") : file.left(slash));
        if (!problem.isEmpty())
            return problem;
        if (slash == 0)
            break;
    }
    return {};
}

void *ModuleLoader::entry(const Module &module)
{
    void *entry = ::dlsym(RTLD_DEFAULT, module.entryName);
    QByteArray problems;
    const QStringList paths =
        entry ? QStringList() : candidatePaths(module, executablePath(), QStringLiteral(BRIMVALE_BUILD_TREE));
    for (const QString &path : paths) {
        if (!QFileInfo::exists(path))
            continue;
        if (const QString problem = refusal(path); !problem.isEmpty()) {
            problems += problem.toLocal8Bit() + '\n';
            continue;
        }
        // Loaded by its real path, the one whose folders were checked. The module's symbols stay
        // its own; it reaches nothing of the program but its identity and this entry.
        const QString real = QFileInfo(path).canonicalFilePath();
        void *handle = ::dlopen(QFile::encodeName(real).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            problems += ::dlerror();
            problems += '\n';
            continue;
        }
        const BrimvaleModuleIdentity *answer = identity(handle);
        if (!answer || qstrcmp(answer->version, BRIMVALE_VERSION) != 0 ||
            answer->interfaceNumber != module.interfaceNumber) {
            problems += QStringLiteral("%1 is not the module of this version (%2, interface %3)")
                            .arg(real, QStringLiteral(BRIMVALE_VERSION))
                            .arg(module.interfaceNumber)
                            .toLocal8Bit() +
                        '\n';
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
