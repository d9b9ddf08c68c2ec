#pragma once

#include <QHash>
#include <QKeyCombination>
#include <QKeySequence>
#include <QList>
#include <QMenuBar>
#include <QString>

#include <functional>

#include "editor/EditorWindowController.h"

class ApplicationCommands;
class QAction;
class QMenu;

// The menu bar of one window and that window's one set of commands: every item is a QAction made
// once with the window, its key the action's own shortcut, and a language switch retitles the
// same actions and menus in place. The menus stand in the order of their functions below; to add
// an item, add one line to its menu's function. A document command names the window's own
// command, `addDocumentCommand(menu, "key", "actionName", chord, &EditorWindowController::toggleBold)`,
// so the menu, its key and the tests run one and the same code. The application's own commands
// (About, Open, Keep Awake, the Window menu, ...) are asked of ApplicationCommands, which the shell
// carries out: the bar builds menus and holds no command of its own.
class MenuBar : public QMenuBar {
    Q_OBJECT
public:
    // The menus whose contents follow state: they are brought up to date as they open.
    enum class Role { plain, recent, window, awake, view };

    MenuBar(ApplicationCommands &commands, QWidget *window);

    // Every title and item text again from the string table; keys and check marks stay.
    void retitle();
    Role roleOf(const QMenu *menu) const;
    // The bar that holds `menu` (at any depth), or null.
    static MenuBar *holding(const QMenu *menu);

    // True when one of this window's commands (other than the edit ones the focused field does
    // itself: undo, copy, paste, ...) has this chord: it then wins over the field's own meaning.
    bool claimsChord(QKeyCombination combination) const;

    // A menu title or item text as shown: '&' is a literal ampersand, never a mnemonic.
    static QString menuText(const QString &text);

    // The actions the window's toolbar buttons show: the sidebar item, Find and the three modes.
    const EditorWindowController::ToolbarActions &toolbarActions() const { return m_toolbarActions; }

    // Gives each of these items (one menu's, or the bar's titles) its access key, by the rule of
    // AccessKeys over the texts they show now; a menu whose items change calls it as it opens.
    void markAccessKeys(const QList<QAction *> &actions);

private:
    // Menu items are named after their action (objectName), so tests and later additions find them.
    QAction *addCommand(QMenu *menu, const char *titleKey, const char *actionName, const QKeySequence &chord,
                        std::function<void()> action);
    // A command forwarded to the document in front in this bar's window; without one it does nothing.
    QAction *addDocumentCommand(QMenu *menu, const char *titleKey, const char *actionName, const QKeySequence &chord,
                                std::function<void(EditorWindowController &)> action);
    // An item whose work the focused text field (or the preview) does itself: undo, copy, ...
    QAction *addEditCommand(QMenu *menu, const char *titleKey, const char *actionName, const QKeySequence &chord,
                            const char *slot);
    EditorWindowController *documentInFront() const;
    QMenu *addTopMenu(const char *titleKey, const char *name, Role role = Role::plain);
    QMenu *addSubmenu(QMenu *menu, const char *titleKey, const char *name);
    void markSelectedLanguage();
    void markAllAccessKeys();

    void addApplicationMenu();
    void addFileMenu();
    void addEditMenu();
    void addSpellingMenu(QMenu *edit);
    void addFormatMenu();
    void addEncodingMenus(QMenu *menu);
    void addViewMenu();
    void addKeepAwakeMenu();
    void addWindowMenu();
    void addHelpMenu();

    ApplicationCommands &m_commands;
    // What a language switch sets again: each action (an item, or a menu's own) and its key.
    struct Titled {
        QAction *action;
        const char *titleKey;
    };
    QList<Titled> m_titled;
    QList<std::pair<const QMenu *, Role>> m_roles;
    QList<QAction *> m_editItems;
    QList<QAction *> m_languageItems;
    // Items with no English text in the table (the languages' names): the words their key comes from.
    QHash<const QAction *, QString> m_accessKeyHints;
    // The chords of every item but the edit ones, as keys combine them.
    QList<int> m_chords;
    EditorWindowController::ToolbarActions m_toolbarActions;
};
