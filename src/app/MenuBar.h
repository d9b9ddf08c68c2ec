#pragma once

#include <QKeySequence>
#include <QString>

#include <functional>

class AppDelegate;
class EditorWindowController;
class QAction;
class QMenu;
class QMenuBar;

// The menu bar of one window, built from the string table, one function per menu in the order
// they stand. To add an item, add one line to its menu's function; a document command names the
// window's own command, `addDocumentCommand(menu, delegate, "key", "actionName", chord,
// &EditorWindowController::toggleBold)`, so the menu, its key and the tests run one and the same code.
namespace MenuBar {

// Menu items are named after their action (objectName), so tests and later additions find them.
QAction *addCommand(QMenu *menu, const char *titleKey, const char *actionName, const QKeySequence &chord,
                    std::function<void()> action);
// A command forwarded to the active document; without one it does nothing.
QAction *addDocumentCommand(QMenu *menu, AppDelegate &delegate, const char *titleKey, const char *actionName,
                            const QKeySequence &chord, std::function<void(EditorWindowController &)> action);
// An item whose work the focused text field (or the preview) does itself: undo, copy, ...
QAction *addEditCommand(QMenu *menu, const char *titleKey, const char *actionName, const QKeySequence &chord,
                        const char *slot);

void addApplicationMenu(QMenuBar *bar, AppDelegate &delegate);
void addFileMenu(QMenuBar *bar, AppDelegate &delegate);
void addEditMenu(QMenuBar *bar, AppDelegate &delegate);
void addFormatMenu(QMenuBar *bar, AppDelegate &delegate);
void addViewMenu(QMenuBar *bar, AppDelegate &delegate);
void addKeepAwakeMenu(QMenuBar *bar, AppDelegate &delegate);
void addWindowMenu(QMenuBar *bar, AppDelegate &delegate);
void addHelpMenu(QMenuBar *bar, AppDelegate &delegate);

// A menu title or item text as shown: '&' is a literal ampersand, never a mnemonic.
QString menuText(const QString &text);

} // namespace MenuBar
