/*
 * Turns the open windows and tabs into indented JSON and back, and keeps that JSON in one file per
 * user. On the way out, write passes the state through serialize and replaces the file in one
 * step. On the way in, take reads the file, hands the bytes to parse and removes the file whatever
 * came of it, so a second call finds nothing until write has run again. The two directions share
 * key names, mode names and the format version, so a change to one side needs the same change on
 * the other.
 */
#include "app/Session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>

#include "platform/Preferences.h"

namespace Session {

namespace {

constexpr int formatVersion = 1;
// A session file is a few kilobytes; anything far larger is not one.
constexpr qint64 largestFile = 4 * 1024 * 1024;

// Must stay the mirror of modeOf: 1 and 2 have names of their own, and every other number is
// written as "edit", which reads back as 0.
const char *modeName(int mode)
{
    switch (mode) {
    case 1:
        return "split";
    case 2:
        return "preview";
    default:
        return "edit";
    }
}

int modeOf(const QString &name)
{
    if (name == QLatin1String("split"))
        return 1;
    if (name == QLatin1String("preview"))
        return 2;
    return 0;
}

// JSON numbers are doubles. The bound of 1e15 lies below 2^53, where doubles still hold every
// whole number, and keeps the cast in range. A missing, non-numeric or negative value gives 0, and
// 12.7 gives 12.
qsizetype position(const QJsonValue &value)
{
    const double number = value.toDouble(0);
    return number > 0 && number < 1e15 ? qsizetype(number) : 0;
}

} // namespace

bool reopensAtStart()
{
    return Preferences::shared().boolValue(QLatin1String(restoreSettingsKey), true);
}

QByteArray serialize(const State &state)
{
    QJsonArray windows;
    for (const Window &window : state.windows) {
        QJsonArray tabs;
        for (const Tab &tab : window.tabs) {
            const EditorViewState &view = tab.view;
            tabs.append(QJsonObject{
                {"path", tab.path},
                {"selectionStart", double(view.selection.location)},
                {"selectionLength", double(view.selection.length)},
                {"top", double(view.topPosition)},
                {"mode", QLatin1String(modeName(view.choices.viewMode))},
                {"sidebar", view.choices.sidebarVisible},
                {"sidebarTab", view.sidebarTab == SidebarTab::files ? "files" : "outline"},
                {"sidebarFolder", view.sidebarFolder},
                {"fontSize", view.choices.fontSize},
                {"wordWrap", view.choices.wordWrap},
            });
        }
        QJsonObject entry{{"tabs", tabs}, {"current", window.current}, {"maximized", window.maximized}};
        // An empty frame is left out altogether; parse then finds no array of four and leaves the
        // window's frame empty.
        if (!window.frame.isEmpty())
            entry.insert("frame",
                         QJsonArray{window.frame.x(), window.frame.y(), window.frame.width(), window.frame.height()});
        windows.append(entry);
    }
    return QJsonDocument(QJsonObject{{"version", formatVersion}, {"windows", windows}, {"front", state.front}})
        .toJson(QJsonDocument::Indented);
}

std::optional<State> parse(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    // A missing or non-numeric version becomes -1, which never equals formatVersion, so such a
    // file is rejected as a whole.
    if (root.value("version").toInt(-1) != formatVersion || !root.value("windows").isArray())
        return std::nullopt;
    State state;
    for (const QJsonValue &windowValue : root.value("windows").toArray()) {
        const QJsonObject entry = windowValue.toObject();
        Window window;
        for (const QJsonValue &tabValue : entry.value("tabs").toArray()) {
            const QJsonObject object = tabValue.toObject();
            Tab tab;
            tab.path = object.value("path").toString();
            // One bad tab is skipped without losing its neighbours.
            if (tab.path.isEmpty() || !QDir::isAbsolutePath(tab.path))
                continue;
            EditorViewState &view = tab.view;
            view.selection = {position(object.value("selectionStart")), position(object.value("selectionLength"))};
            view.topPosition = position(object.value("top"));
            view.choices.viewMode = modeOf(object.value("mode").toString());
            view.choices.sidebarVisible = object.value("sidebar").toBool(false);
            view.sidebarTab = object.value("sidebarTab").toString() == QLatin1String("files") ? SidebarTab::files
                                                                                              : SidebarTab::outline;
            const QString folder = object.value("sidebarFolder").toString();
            if (QDir::isAbsolutePath(folder))
                view.sidebarFolder = folder;
            // A missing size becomes 14, while 6 is raised to 10 and 72 lowered to 48.
            view.choices.fontSize = std::clamp(object.value("fontSize").toDouble(14.0), 10.0, 48.0);
            view.choices.wordWrap = object.value("wordWrap").toBool(true);
            window.tabs.append(tab);
        }
        if (window.tabs.isEmpty())
            continue;
        const int current = entry.value("current").toInt(0);
        // Checked against the tabs kept, not those in the file: if one of three was skipped, an
        // index of 2 is out of range and becomes 0.
        window.current = current >= 0 && current < window.tabs.size() ? current : 0;
        window.maximized = entry.value("maximized").toBool(false);
        const QJsonArray frame = entry.value("frame").toArray();
        if (frame.size() == 4) {
            // Position and size, not two corners, in the order serialize writes them. A non-number
            // counts as 0, so a bad width or height fails the check below; x and y may be
            // negative.
            const QRect rect(frame[0].toInt(), frame[1].toInt(), frame[2].toInt(), frame[3].toInt());
            if (rect.width() > 0 && rect.height() > 0 && rect.width() < 100000 && rect.height() < 100000)
                window.frame = rect;
        }
        state.windows.append(window);
    }
    const int front = root.value("front").toInt(0);
    // With no windows kept this is 0 and names no window, so callers must check the list before
    // using it.
    state.front = front >= 0 && front < state.windows.size() ? front : 0;
    return state;
}

QString defaultPath()
{
    QString folder = qEnvironmentVariable("XDG_STATE_HOME");
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
        folder = QDir::homePath() + QStringLiteral("/.local/state");
    return folder + QStringLiteral("/Brimvale/session.json");
}

bool write(const State &state, const QString &path)
{
    if (state.windows.isEmpty()) {
        QFile::remove(path);
        return true;
    }
    // The file names a user's documents: the folder and the file are the user's alone.
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    QFile::setPermissions(info.absolutePath(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // QSaveFile writes to a temporary file and puts it in place only at commit, so each early
    // return below leaves the previous session file untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = serialize(state);
    if (file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

std::optional<State> take(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    std::optional<State> state;
    // The size is checked before anything is read into memory. An oversized or unopenable file
    // leaves the state empty but is still removed below.
    if (file.size() <= largestFile && file.open(QIODevice::ReadOnly))
        state = parse(file.readAll());
    file.close();
    QFile::remove(path);
    return state;
}

} // namespace Session
