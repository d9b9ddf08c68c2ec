#pragma once

#include <QStringList>

#include <optional>

#include "l10n/AppLanguage.h"

// The command line of the application binary: inspection (--info), export (--export-html),
// --version, --help and --lang. Runs without a window.
//
// Options may stand anywhere among the paths ("--lang de --info a.md" and "--info a.md --lang=de"
// alike); "--" ends the options, so that everything after it is a path, even "--lang". Without
// --info, --export-html, --version, --help or --lang the window starts, and arguments of one dash
// (-platform, -style ...) and Qt's own options of two are left to the window system layer.
namespace CommandLine {

// What the arguments (without the program's name) ask for, read by the rules above.
struct Request {
    enum class Mode { window, info, exportHtml, version, help };
    Mode mode = Mode::window;
    QString modeOption;                  // as written, for messages: "--info"
    std::optional<AppLanguage> language; // the last valid --lang
    bool languageGiven = false;
    QStringList paths;                    // the arguments that are not options, in order
    QList<qsizetype> pathArgumentIndexes; // where each of them stands among the arguments
    // The first mistake: a string key with one "%@", and what to put there.
    struct Mistake {
        QString key;
        QString argument;
    };
    std::optional<Mistake> mistake;

    // A command-line run rather than the window.
    bool runsWithoutWindow() const { return mode != Mode::window || languageGiven || mistake.has_value(); }
};
Request parse(const QStringList &arguments);

// When the arguments ask for a command-line mode, creates the QCoreApplication it needs, runs
// the mode and returns the exit status; otherwise returns nothing (before creating any
// application object) and the window starts.
std::optional<int> runIfRequested(int argc, char *argv[]);

// The window's share of the arguments: Qt reads its own options only from the first
// `systemArgumentCount` (the program and what stands before "--"); `rest` is that "--" and what
// follows it, files whatever they look like, kept from Qt.
struct WindowArguments {
    int systemArgumentCount = 0;
    QStringList rest;
    QList<QByteArray> restBytes; // the same, as the command line spelled them
};
WindowArguments splitForWindow(int argc, char *argv[]);

} // namespace CommandLine
