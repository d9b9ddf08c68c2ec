#pragma once

#include <QStringList>

#include <optional>

// The command line of the application binary: inspection (--info), export (--export-html),
// --version, --help and --lang. Runs without a window.
namespace CommandLine {
// When the arguments ask for a command-line mode, creates the QCoreApplication it needs, runs
// the mode and returns the exit status; otherwise returns nothing (before creating any
// application object) and the window starts.
std::optional<int> runIfRequested(int argc, char *argv[]);
} // namespace CommandLine
