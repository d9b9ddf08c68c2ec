#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QString>

#include <optional>

#include "editor/EditorViewState.h"

// The last session: the windows and tabs that were open at a normal quit, to be opened again at
// the next start. Only documents with a file are kept (an untitled one has nothing to reopen),
// each with how it was shown. It is written at the quit and taken (read and removed) at the
// start, so a program that crashed later never brings back an older session: its recovery copies
// are what comes back then.
namespace Session {

// Whether the next start opens the last session again (the application menu's item; on by default).
constexpr const char *restoreSettingsKey = "session/reopenAtStart";
bool reopensAtStart();

struct Tab {
    QString path; // absolute
    EditorViewState view;
    bool operator==(const Tab &) const = default;
};

struct Window {
    QList<Tab> tabs;
    int current = 0; // the tab in front
    QRect frame;     // empty: where a new window goes
    bool maximized = false;
    bool operator==(const Window &) const = default;
};

struct State {
    QList<Window> windows; // in the order they were made
    int front = 0;         // the window in front
    bool operator==(const State &) const = default;
};

QByteArray serialize(const State &state);
// Nothing for bytes that are not a session of this program; values out of range are made safe
// (a window without tabs is dropped, a current tab past the end is the first).
std::optional<State> parse(const QByteArray &bytes);

// $XDG_STATE_HOME/Brimvale/session.json, else ~/.local/state/Brimvale/session.json.
QString defaultPath();
// Writes the state (readable by the user alone); false when it could not be written. An empty
// state removes the file.
bool write(const State &state, const QString &path = defaultPath());
// Reads the state and removes the file.
std::optional<State> take(const QString &path = defaultPath());

} // namespace Session
