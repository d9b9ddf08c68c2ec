/*
 * Gives tests a private folder path, small file fixtures, an event-loop wait, and ways to meet
 * file permissions and full or read-only disks even as root. Permission tests go through
 * inUnprivilegedChild, which asks permissionsApply first and forks only when modes do not bind
 * this process. ScratchMount ties a tmpfs to the life of its object. The home path is a plain
 * global, so it reads empty until setTestHome has run.
 */
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport {
namespace {
QString g_home;
}

void setTestHome(const QString &path)
{
    g_home = path;
}
QString testHome()
{
    return g_home;
}

// A file that cannot be opened and an empty file both give an empty array, so a test that must
// tell them apart has to check existence itself.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write test fixture " + path.toStdString());
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        // The condition gets one last look after the deadline, since the events just processed may
        // have fulfilled it.
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents leaves deleteLater objects alive when no event loop is running, so their
        // deletion is sent by hand; otherwise a wait for an object to vanish would time out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

bool mappedInProcess(const QByteArray &part)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(part);
}

bool isRoot()
{
    return ::geteuid() == 0;
}

bool permissionsApply()
{
    // A file of our own with no permission at all: only a process above the modes can open it.
    static const bool apply = [] {
        // mkstemp writes the chosen name over the X's, so the array must be writable and keeps the
        // real path for the later calls.
        QByteArray probe = QFile::encodeName(QDir::tempPath() + QStringLiteral("/brimvale-permission-XXXXXX"));
        const int created = ::mkstemp(probe.data());
        if (created < 0)
            return false;
        ::close(created);
        ::chmod(probe.constData(), 0);
        const int opened = ::open(probe.constData(), O_RDONLY);
        if (opened >= 0)
            ::close(opened);
        ::unlink(probe.constData());
        return opened < 0;
    }();
    return apply;
}

std::optional<std::string> inUnprivilegedChild(const std::function<std::string()> &body)
{
    if (permissionsApply())
        return body();
    if (!TestSupport::isRoot())
        return std::nullopt;
    int report[2];
    if (::pipe(report) != 0)
        return std::nullopt;
    // The child inherits a copy of memory, so what body changes there never reaches the parent;
    // only the text sent through the pipe does.
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        ::close(report[0]);
        // The group goes first: after setuid the process no longer has the right to change it.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(77);
        const std::string failures = body();
        (void)!::write(report[1], failures.data(), failures.size());
        ::_exit(0);
    }
    ::close(report[1]);
    std::string failures;
    char buffer[512];
    // Reading to the end before waitpid matters, because a child with more text than the pipe
    // holds would block in write and never exit.
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        failures.append(buffer, size_t(n));
    }
    ::close(report[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return std::string("the child did not finish");
    if (WEXITSTATUS(status) == 77)
        return std::nullopt;
    return failures;
}

ScratchMount::ScratchMount(const char *options)
{
    if (!isRoot()) {
        unavailable = "mounting a disk of its own needs root; this test runs as user " + std::to_string(::geteuid());
        return;
    }
    mounted = ::mount("tmpfs", QFile::encodeName(path()).constData(), "tmpfs", 0, options) == 0;
    if (!mounted)
        unavailable = std::string("this system refused to mount a tmpfs: ") + std::strerror(errno);
}

ScratchMount::~ScratchMount()
{
    // This runs before m_dir is destroyed, so the folder is no longer a mount point when
    // QTemporaryDir removes it. MNT_DETACH lets the unmount succeed even while a file on it is
    // open.
    if (mounted)
        ::umount2(QFile::encodeName(path()).constData(), MNT_DETACH);
}

bool ScratchMount::remount(unsigned long flags, const char *options)
{
    return ::mount("tmpfs", QFile::encodeName(path()).constData(), "tmpfs", MS_REMOUNT | flags, options) == 0;
}

} // namespace TestSupport
