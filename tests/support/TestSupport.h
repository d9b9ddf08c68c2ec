#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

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
} // namespace TestSupport
