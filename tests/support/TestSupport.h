#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <optional>
#include <string>

// Small helpers shared by the tests: real files in a private folder, and waiting on the event
// loop for a condition (never a fixed sleep).
namespace TestSupport {
// The exit status of a test program in which a case was skipped and none failed (CTest's
// SKIP_RETURN_CODE, so that it shows as skipped).
inline constexpr int skippedExitCode = 77;

void setTestHome(const QString &path);
QString testHome(); // the private folder the test main set up (XDG_* live below it)

QByteArray readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &bytes);

// Runs the event loop until `condition` holds or `timeoutMs` passes; returns the condition.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 10000);

bool isRoot();

// Whether this process is refused what file modes refuse: true for an ordinary user, false for
// root (or a process whose capabilities override the modes).
bool permissionsApply();

// Runs `body` where file permissions apply and returns what it reported: empty when all its
// checks held. A process of an ordinary user runs it itself; root runs it in a forked child that
// has given up root. Nothing when neither can be done here (the caller then skips, saying
// `unprivilegedSkipReason`).
std::optional<std::string> inUnprivilegedChild(const std::function<std::string()> &body);
inline constexpr const char *unprivilegedSkipReason =
    "file permissions do not apply to this process, and it cannot start a child without privileges";

// Whether a file whose path contains `part` (a library, a module) is mapped into this process.
bool mappedInProcess(const QByteArray &part);

// A small tmpfs of its own for one test (a full or a read-only disk), which can be remounted
// read-only or larger. Mounting needs root with the right to mount: when there is none,
// `unavailable` says why, for the test's skip.
class ScratchMount {
public:
    explicit ScratchMount(const char *options);
    ~ScratchMount();
    ScratchMount(const ScratchMount &) = delete;
    ScratchMount &operator=(const ScratchMount &) = delete;
    bool remount(unsigned long flags, const char *options);
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    QString path() const { return m_dir.path(); }
    bool mounted = false;
    std::string unavailable;

private:
    QTemporaryDir m_dir;
};
} // namespace TestSupport
