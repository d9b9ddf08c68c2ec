#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <string>

// Small helpers shared by the tests: real files in a private folder, and waiting on the event
// loop for a condition (never a fixed sleep).
namespace TestSupport {
void setTestHome(const QString &path);
QString testHome(); // the private folder the test main set up (XDG_* live below it)

QByteArray readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &bytes);

// Runs the event loop until `condition` holds or `timeoutMs` passes; returns the condition.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 10000);

bool isRoot();

// Runs `body` in a forked child that has given up root (root ignores permissions), and returns
// what it reported: empty when all its checks held. Nothing when the test does not run as root or
// this system does not let a child switch users (the caller then skips).
std::optional<std::string> inUnprivilegedChild(const std::function<std::string()> &body);
} // namespace TestSupport
