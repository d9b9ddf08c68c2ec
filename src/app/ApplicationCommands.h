#pragma once

#include <QList>
#include <QMetaType>
#include <QPoint>
#include <QString>

#include <optional>
#include <utility>

#include "editor/EditorWindowController.h"
#include "services/PowerManager.h"

class QMenu;
class QObject;

// What the menu bar asks of the application: the commands that are the application's own (not
// one document's), and the document in front for those that are. The shell carries them out; the
// menu bar only builds the menus and names which command each item runs.
class ApplicationCommands {
public:
    // What the check mark of a menu item follows.
    struct MenuState {
        enum class Kind { awake, viewMode, sidebar, wordWrap, lineNumbers };
        Kind kind = Kind::sidebar;
        AwakeMode awakeMode = AwakeMode::off();
        EditorViewMode viewMode = EditorViewMode::edit;
        bool operator==(const MenuState &) const = default;

        static MenuState awake(AwakeMode mode) { return {Kind::awake, mode, EditorViewMode::edit}; }
        static MenuState mode(EditorViewMode mode) { return {Kind::viewMode, AwakeMode::off(), mode}; }
        static MenuState sidebar() { return {Kind::sidebar, AwakeMode::off(), EditorViewMode::edit}; }
        static MenuState wordWrap() { return {Kind::wordWrap, AwakeMode::off(), EditorViewMode::edit}; }
        static MenuState lineNumbers() { return {Kind::lineNumbers, AwakeMode::off(), EditorViewMode::edit}; }
        // The Keep Awake menu, in order: (translation key, state).
        static const QList<std::pair<const char *, MenuState>> &awakeChoices();
    };

    virtual ~ApplicationCommands() = default;

    // The object the commands' connections live as long as: a command queued from a menu item
    // runs after the item (or its window) may be gone, never after the application's side.
    virtual QObject *commandsReceiver() = 0;

    // The document windows, and the one whose tab is in front of the active window.
    virtual QList<EditorWindowController *> windowControllers() const = 0;
    virtual EditorWindowController *activeController() const = 0;
    // A menu is about to open: its items follow the state (check marks, lists of windows, files).
    virtual void menuNeedsUpdate(QMenu *menu) = 0;

    // ---- The application menu
    virtual void showAboutBox() = 0;
    virtual void checkForUpdates() = 0;
    virtual void selectLanguageItem(const QString &code) = 0;
    virtual void terminate() = 0;
    // ---- The File menu
    virtual void newTab() = 0;
    virtual void newDocument() = 0;
    // An untitled document in a window of its own.
    virtual void newWindow() = 0;
    virtual void openDocument() = 0;
    virtual void openFolderDocument() = 0;
    virtual void revealInFinder() = 0;
    // The tab after (before) the one in front of the active window, round its ends.
    virtual void selectNeighbouringTab(bool forward) = 0;
    virtual void pageSetup() = 0;
    virtual void performClose() = 0;
    // ---- Keep Awake
    virtual void setAwakeMode(const MenuState &state) = 0;
    // ---- The Window menu
    virtual void minimizeWindow() = 0;
    virtual void zoomWindow() = 0;
    virtual void mergeAllWindows() = 0;
    virtual void moveTabToNewWindow(EditorWindowController *controller, std::optional<QPoint> where = std::nullopt) = 0;
    virtual void bringAllToFront() = 0;
    // ---- Help
    virtual void openOfficialSite() = 0;
};

Q_DECLARE_METATYPE(ApplicationCommands::MenuState)
