/*
 * Builds the menu bar of a window and connects its items to the application's commands, to the
 * document in front, or to the widget with the focus. The constructor adds the menus first, then
 * gathers their chords and hooks their opening, so an item added later would have neither. Titles
 * are stored with their translation keys, which lets retitle change the language in place. What
 * depends on the document is looked up when an item is used or a menu opens, not when the bar is
 * built. An event filter on the focused widget keeps the window's chords from being taken by text
 * fields.
 */
#include "app/MenuBar.h"

#include <QActionGroup>
#include <QApplication>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QPointer>

#include <tuple>

#include "app/ApplicationCommands.h"
#include "app/Session.h"
#include "app/TabHostWindow.h"
#include "codec/TextFileEncoding.h"
#include "document/Document.h"
#include "editor/EditorWindowController.h"
#include "editor/SpellCheck.h"
#include "editor/WebPreview.h"
#include "l10n/L10n.h"
#include "l10n/PlatformKeys.h"
#include "platform/Preferences.h"
#include "services/SpellDictionaries.h"

namespace {

QKeySequence chord(QKeyCombination combination)
{
    return QKeySequence(combination);
}
constexpr Qt::KeyboardModifiers ctrl = Qt::ControlModifier;

// A key of the table kept exactly on macOS, and this desktop's meaning elsewhere.
template <class T> T onMac(T mac, T elsewhere = T())
{
#ifdef Q_OS_MACOS
    // Both values are passed on every platform; this marks the other one as used on purpose, to
    // avoid a warning.
    Q_UNUSED(elsewhere);
    return mac;
#else
    Q_UNUSED(mac);
    // With no second argument this is an empty T. For a key sequence that means no shortcut, since
    // addCommand sets none for an empty one.
    return elsewhere;
#endif
}
// The table's key, and beside it elsewhere the key this desktop's editors use for the same.
QList<QKeySequence> withDesktopKey(const QKeySequence &table, const QKeySequence &desktop)
{
    // Find Next, for example, gets Ctrl+G and F3, and on macOS the first alone.
    return onMac(QList<QKeySequence>{table}, QList<QKeySequence>{table, desktop});
}

// A language's name in English: where its own name has no Latin letter, its key comes from this.
QString englishName(AppLanguage language)
{
    switch (language) {
    case AppLanguage::zhHans:
        return QStringLiteral("Simplified Chinese");
    case AppLanguage::zhHant:
        return QStringLiteral("Traditional Chinese");
    case AppLanguage::ja:
        return QStringLiteral("Japanese");
    case AppLanguage::ko:
        return QStringLiteral("Korean");
    default:
        // Empty for the languages whose own name already offers a Latin letter.
        return {};
    }
}
constexpr Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
constexpr Qt::KeyboardModifiers ctrlAltShift = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;

// The focused widget's own command (its slot of that name), or the preview's page action.
void runEditCommand(const char *slot)
{
    // May be null when no widget of the program has the focus; the loop below then does nothing.
    QWidget *focus = QApplication::focusWidget();
    // No preview exists before the engine's module is loaded.
    if (WebPreview *engine = WebPreview::loaded()) {
        const QByteArray name(slot);
        // Slots other than copy and selectAll are passed on as none, so the engine is still asked
        // about the focus widget, and a true answer ends the command here.
        const WebPreview::PageAction action = name == "copy"        ? WebPreview::PageAction::copy
                                              : name == "selectAll" ? WebPreview::PageAction::selectAll
                                                                    : WebPreview::PageAction::none;
        if (engine->triggerPageAction(focus, action))
            return;
    }
    // The command of the widget holding the keys. Undo and Redo go on to the nearest widget above
    // it that has them (a button of the find bar undoes in the text through the bar), as from a
    // field with nothing of its own to undo or redo.
    const QByteArray name(slot);
    // Cut, copy, paste and select all are tried on the focused widget alone. Undo and redo climb
    // from parent to parent until a widget has the slot, and stop at the window at the latest.
    for (QWidget *widget = focus; widget; widget = widget->parentWidget()) {
        if (auto *field = qobject_cast<QLineEdit *>(widget)) {
            // Passes over a field with nothing to undo or redo, though it does have the slot. The
            // event filter below makes the same test; the two must agree, or the chord would come
            // back to a field that cannot use it.
            if ((name == "undo" && !field->isUndoAvailable()) || (name == "redo" && !field->isRedoAvailable()))
                continue;
        }
        // Looked up by signature at run time, so widgets of unrelated classes can answer without a
        // common base. It needs a slot or invokable method without parameters.
        const int index = widget->metaObject()->indexOfMethod(name + "()");
        if (index >= 0) {
            widget->metaObject()->method(index).invoke(widget, Qt::DirectConnection);
            return;
        }
        if (widget->isWindow() || (name != "undo" && name != "redo"))
            return;
    }
}

// The text fields know many chords of their own (Ctrl+K deletes to the end of the line, Ctrl+E goes
// there, ...) and claim them before any shortcut is looked up. Set on each field of the window that
// takes the keys, this leaves the window's chords to its commands, so a chord does the same
// wherever the keys are; the edit chords (undo, copy, ...) stay the fields' own.
class ChordPriority : public QObject {
public:
    // Owned by the bar, so m_bar stays valid for as long as the filter exists.
    explicit ChordPriority(MenuBar *bar) : QObject(bar), m_bar(bar) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt sends this event to the focused widget before it looks for a shortcut. A widget that
        // accepts it gets the key as ordinary input, and the shortcut does not run.
        if (event->type() != QEvent::ShortcutOverride)
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        // A page moved to another window takes that window's chords.
        if (!widget || widget->window() != m_bar->window())
            return false;
        const QKeyCombination combination = static_cast<QKeyEvent *>(event)->keyCombination();
        // A field with nothing of its own to undo or redo leaves Undo and Redo to the menu, which
        // takes them to the text (from the find bar's fields, say).
        if (auto *field = qobject_cast<QLineEdit *>(widget)) {
            // The edit chords are kept out of the bar's list, so claimsChord would leave these two
            // to the field. Returning true hides the event from it, and the menu's Undo or Redo
            // runs. The keys must match those given in addEditMenu.
            if ((combination == QKeyCombination(Qt::ControlModifier, Qt::Key_Z) && !field->isUndoAvailable()) ||
                (combination == QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z) &&
                 !field->isRedoAvailable()))
                return true;
        }
        // True stops the event before the field can accept it; false lets the field decide as
        // usual.
        return m_bar->claimsChord(combination); // unaccepted: the shortcut runs
    }

private:
    MenuBar *m_bar;
};

} // namespace

// The order matters: the menus come first, since the loop below walks the finished items, and the
// access keys are marked once the menus are there. The focus filter comes last and reads the
// chords gathered by then.
MenuBar::MenuBar(ApplicationCommands &commands, QWidget *window) : QMenuBar(window), m_commands(commands)
{
    setObjectName(QStringLiteral("mainMenu"));
    addApplicationMenu();
    addFileMenu();
    addEditMenu();
    addFormatMenu();
    addViewMenu();
    addKeepAwakeMenu();
    addWindowMenu();
    addHelpMenu();

    // The search is recursive, so submenus such as Open Recent and Spelling are hooked too.
    for (QMenu *menu : findChildren<QMenu *>()) {
        // Slots run in the order they were connected. The handlers made while the menus were
        // built, such as the one refilling the spelling languages, therefore run before this one,
        // and the access keys are marked on the refilled list.
        connect(menu, &QMenu::aboutToShow, m_commands.commandsReceiver(), [this, menu] {
            m_commands.menuNeedsUpdate(menu);
            markAccessKeys(menu->actions()); // after a refill: the recent files, the windows
        });
        // Takes each key an item has, so both Ctrl+G and F3 are claimed for Find Next. The items
        // from addEditCommand are left out, which keeps copying and undoing in a field its own.
        // Copy as rich text and paste as plain text are not among those, so their chords do belong
        // to the window.
        for (QAction *item : menu->actions())
            if (!m_editItems.contains(item))
                for (const QKeySequence &keys : item->shortcuts())
                    if (!keys.isEmpty())
                        m_chords.append(keys[0].toCombined());
    }

    markAllAccessKeys();
#ifndef Q_OS_MACOS
    // F10 opens the first menu, whatever holds the keys; the arrows then walk the bar.
    auto *openFirst = new QAction(this);
    openFirst->setObjectName(QStringLiteral("openFirstMenu"));
    openFirst->setShortcut(QKeySequence(Qt::Key_F10));
    openFirst->setShortcutContext(Qt::WindowShortcut);
    // A shortcut works through the widget its action is added to; on the window it answers
    // wherever the focus is inside it.
    window->addAction(openFirst);
    connect(openFirst, &QAction::triggered, this, [this] {
        if (!actions().isEmpty())
            setActiveAction(actions().first());
    });
#endif

    auto *priority = new ChordPriority(this);
    auto watch = [this, priority](QWidget *focus) {
        // Installing the same filter again on a widget does not double it: Qt moves it to the
        // front. The focus can therefore come back to a field any number of times.
        if (focus && focus->window() == this->window())
            focus->installEventFilter(priority);
    };
    // focusChanged tells of later changes alone, so a widget that already has the focus is handled
    // here.
    watch(QApplication::focusWidget());
    connect(qApp, &QApplication::focusChanged, this, [watch](QWidget *, QWidget *now) { watch(now); });
}

QString MenuBar::menuText(const QString &text)
{
    // A single "&" in a menu title marks the next letter as its access key. Doubled it is shown as
    // itself: "Save & Close" becomes "Save && Close".
    QString shown = text;
    return shown.replace(u'&', QStringLiteral("&&"));
}

// Applies the current language to the existing actions, so their checks, shortcuts and connections
// stay. Items made anew when a menu opens are not listed here; they get their text at that moment.
void MenuBar::retitle()
{
    for (const Titled &titled : m_titled)
        titled.action->setText(menuText(tr_(QLatin1String(titled.titleKey))));
    markSelectedLanguage();
    // Must follow the loop: setText replaces the whole title, with the access key marked in it.
    markAllAccessKeys();
}

// Finds the kind of a menu by its address, so titles and languages play no part. Menus that were
// not registered, and null, count as plain.
MenuBar::Role MenuBar::roleOf(const QMenu *menu) const
{
    for (const auto &[holder, role] : m_roles)
        if (holder == menu)
            return role;
    return Role::plain;
}

MenuBar *MenuBar::holding(const QMenu *menu)
{
    // Starts at the parent and climbs, so a submenu is found through the menu that holds it. A
    // null menu, or one outside a menu bar, gives null.
    for (QObject *up = menu ? menu->parent() : nullptr; up; up = up->parent())
        if (auto *bar = qobject_cast<MenuBar *>(up))
            return bar;
    return nullptr;
}

bool MenuBar::claimsChord(QKeyCombination combination) const
{
    // Compares a single chord as a number with modifiers and key in it, the form the constructor
    // stored.
    return m_chords.contains(combination.toCombined());
}

// The base of the other add methods: creates the item, names it, and records its title key so that
// retitle can find it. The action may be empty, for items that are disabled or get their
// connection from the caller.
QAction *MenuBar::addCommand(QMenu *menu, const char *titleKey, const char *actionName, const QKeySequence &keys,
                             std::function<void()> action)
{
    QAction *item = menu->addAction(menuText(tr_(QLatin1String(titleKey))));
    item->setObjectName(QLatin1String(actionName));
    m_titled.append({item, titleKey});
    if (!keys.isEmpty())
        item->setShortcut(keys);
    // The item is the context of its own connection, so both go together when the menu is deleted.
    connect(item, &QAction::triggered, item, [action = std::move(action)] {
        // Calling an empty std::function throws, and items such as the Keep Awake choices pass
        // one.
        if (action)
            action();
    });
    return item;
}

// The document is looked up when the item is triggered, so one item serves whichever tab is in
// front at that time. With no document it does nothing. The action may be a member function of the
// controller or a lambda taking it.
QAction *MenuBar::addDocumentCommand(QMenu *menu, const char *titleKey, const char *actionName,
                                     const QKeySequence &keys, std::function<void(EditorWindowController &)> action)
{
    return addCommand(menu, titleKey, actionName, keys, [this, action = std::move(action)] {
        if (EditorWindowController *controller = documentInFront())
            action(*controller);
    });
}

EditorWindowController *MenuBar::documentInFront() const
{
    // The bar's window is the active one whenever its menu or key is used, but a click on its
    // toolbar can come before the window manager has made it so: the command goes to the document
    // in front in this window, the one whose toolbar it is.
    if (auto *host = qobject_cast<TabHostWindow *>(window())) {
        EditorWindowController *current = host->currentController();
        // The list of the application decides: a controller that is not in it, or null, is not
        // handed a command.
        return m_commands.windowControllers().contains(current) ? current : nullptr;
    }
    return m_commands.activeController();
}

// Adds a command for the focused widget rather than the document. The slot is kept as a bare
// pointer, so it has to be a string literal or something that lives as long as the item.
QAction *MenuBar::addEditCommand(QMenu *menu, const char *titleKey, const char *actionName, const QKeySequence &keys,
                                 const char *slot)
{
    QAction *item = addCommand(menu, titleKey, actionName, keys, [slot] { runEditCommand(slot); });
    // This list is what keeps the chord out of m_chords in the constructor.
    m_editItems.append(item);
    return item;
}

QMenu *MenuBar::addTopMenu(const char *titleKey, const char *name, Role role)
{
    QMenu *menu = addMenu(menuText(tr_(QLatin1String(titleKey))));
    menu->setObjectName(QLatin1String(name));
    // The title of a menu belongs to its menuAction, so that is what retitle has to change.
    m_titled.append({menu->menuAction(), titleKey});
    if (role != Role::plain)
        m_roles.append({menu, role});
    return menu;
}

// Registers no role; a submenu that needs one, like Open Recent, is added to m_roles by its
// caller.
QMenu *MenuBar::addSubmenu(QMenu *menu, const char *titleKey, const char *name)
{
    QMenu *submenu = menu->addMenu(menuText(tr_(QLatin1String(titleKey))));
    submenu->setObjectName(QLatin1String(name));
    m_titled.append({submenu->menuAction(), titleKey});
    return submenu;
}

// Sets the marks from the stored preference, not from the last click. setChecked does not emit
// triggered, so this cannot start another change of language.
void MenuBar::markSelectedLanguage()
{
    const QString selected = AppLanguages::rawValue(L10n::shared().selectedPreference());
    for (QAction *item : m_languageItems)
        item->setChecked(item->data().toString() == selected);
}

void MenuBar::addApplicationMenu()
{
    // Its title is the program's name in every language.
    QMenu *menu = addMenu(menuText(QStringLiteral("Brimvale")));
    menu->setObjectName(QStringLiteral("applicationMenu"));
    // The lambdas capture this by reference, which binds to the application's object and not to
    // the local name, so they stay valid after the method returns.
    ApplicationCommands &commands = m_commands;
    addCommand(menu, "about", "showAboutBox", {}, [&commands] { commands.showAboutBox(); });
    addCommand(menu, "check_updates", "checkForUpdates", {}, [&commands] { commands.checkForUpdates(); });
    menu->addSeparator();

    QMenu *languages = addSubmenu(menu, "language", "languageMenu");
    // The group is exclusive, so choosing a language clears the mark of the one before.
    auto *group = new QActionGroup(languages);
    auto addLanguage = [&](const QString &title, AppLanguage language) {
        const QString code = AppLanguages::rawValue(language);
        QAction *item = languages->addAction(menuText(title));
        item->setObjectName(QStringLiteral("selectLanguageItem"));
        // The code is kept as data because the title is translated or in the language's own
        // script; markSelectedLanguage compares this.
        item->setData(code);
        item->setCheckable(true);
        group->addAction(item);
        m_languageItems.append(item);
        connect(item, &QAction::triggered, commands.commandsReceiver(),
                [&commands, code] { commands.selectLanguageItem(code); });
        return item;
    };
    // The system entry is the one language item with a translated title, so it alone joins the
    // titles that retitle changes.
    m_titled.append({addLanguage(tr_(QStringLiteral("lang_system")), AppLanguage::system), "lang_system"});
    languages->addSeparator();
    // Each language is named in its own words, the same in every language.
    for (AppLanguage language : AppLanguages::explicitCases())
        m_accessKeyHints.insert(addLanguage(AppLanguages::displayName(language), language), englishName(language));
    markSelectedLanguage();
    // Whether the next start opens the windows and tabs of this one again (kept for good).
    QAction *reopen = addCommand(menu, "reopen_last_session", "toggleReopenLastSession", {}, {});
    reopen->setCheckable(true);
    // Set before toggled is connected, so building a menu does not write the preference.
    reopen->setChecked(Session::reopensAtStart());
    // The item itself is the context in both connections. Preferences is shared and may outlive
    // this window, and its signal must not reach an item that is gone.
    connect(reopen, &QAction::toggled, reopen,
            [](bool on) { Preferences::shared().setValue(QLatin1String(Session::restoreSettingsKey), on); });
    connect(&Preferences::shared(), &Preferences::changed, reopen, [reopen](const QString &key) {
        // Keeps the items of several windows alike. Setting a mark to the state it already has
        // emits no toggled, so the write above does not go round in a circle.
        if (key == QLatin1String(Session::restoreSettingsKey))
            reopen->setChecked(Session::reopensAtStart());
    });
    menu->addSeparator();

    // No desktop here hides one application's windows as a group: Hide minimises ours, and the
    // two items about other applications have nothing to act on.
    // Ctrl+H is Find and Replace in the editors of this desktop: Hide has no key here.
    addCommand(menu, "hide", "hide", onMac(chord(ctrl | Qt::Key_H)), [] {
        // The top-level widgets include menus and dialogs, hence the cast. Hidden windows are
        // passed over because showMinimized would make them visible again.
        for (QWidget *window : QApplication::topLevelWidgets())
            if (qobject_cast<TabHostWindow *>(window) && window->isVisible())
                window->showMinimized();
    });
    // Disabled, so the empty action is not reached.
    addCommand(menu, "hide_others", "hideOtherApplications", chord(ctrlAlt | Qt::Key_H), {})->setEnabled(false);
    addCommand(menu, "show_all", "unhideAllApplications", {}, {})->setEnabled(false);
    menu->addSeparator();
    QAction *quit = addCommand(menu, "quit", "terminate", chord(ctrl | Qt::Key_Q), [&commands] {
        // Queued, so that the menu and this signal have finished before the program starts to
        // close. Ending it directly could delete the item while its own handler is still running.
        QMetaObject::invokeMethod(
            commands.commandsReceiver(), [&commands] { commands.terminate(); }, Qt::QueuedConnection);
    });
    // Names the role outright, because Qt otherwise guesses it on macOS from the item's text,
    // which is translated here.
    quit->setMenuRole(QAction::QuitRole);
}

// Mixes two kinds of item: those for the application, which work without a document, and those
// added with addDocumentCommand, which do nothing when none is in front.
void MenuBar::addFileMenu()
{
    ApplicationCommands &commands = m_commands;
    QMenu *menu = addTopMenu("file", "fileMenu");
    addCommand(menu, "new_tab", "newTab", chord(ctrl | Qt::Key_T), [&commands] { commands.newTab(); });
    addCommand(menu, "new", "newDocument", chord(ctrl | Qt::Key_N), [&commands] { commands.newDocument(); });
    addCommand(menu, "new_window", "newWindow", chord(ctrlShift | Qt::Key_N), [&commands] { commands.newWindow(); });
    addCommand(menu, "open", "openDocument", chord(ctrl | Qt::Key_O), [&commands] { commands.openDocument(); });
    addCommand(menu, "open_folder", "openFolderDocument", chord(ctrlShift | Qt::Key_O),
               [&commands] { commands.openFolderDocument(); });
    QMenu *recent = addSubmenu(menu, "open_recent", "recentFilesMenu");
    // Starts empty. The role lets the code that handles an opening menu recognise it through
    // roleOf.
    m_roles.append({recent, Role::recent});
    menu->addSeparator();
    addDocumentCommand(menu, "save", "saveDocument", chord(ctrl | Qt::Key_S), &EditorWindowController::saveDocument);
    addDocumentCommand(menu, "save_as", "saveDocumentAs", chord(ctrlShift | Qt::Key_S),
                       &EditorWindowController::saveDocumentAs);
    addDocumentCommand(menu, "export_html", "exportHTML", chord(ctrlShift | Qt::Key_E),
                       &EditorWindowController::exportHTML);
    addCommand(menu, PlatformKeys::revealInFileManager, "revealInFinder", {},
               [&commands] { commands.revealInFinder(); });
    addDocumentCommand(menu, "reload", "reloadDocument", chord(ctrl | Qt::Key_R),
                       &EditorWindowController::reloadFromDisk);
    menu->addSeparator();
    addCommand(menu, "page_setup", "pageSetup", chord(ctrlShift | Qt::Key_P), [&commands] { commands.pageSetup(); });
    addDocumentCommand(menu, "print", "printDocument", chord(ctrl | Qt::Key_P), &EditorWindowController::printDocument);
    menu->addSeparator();
    addCommand(menu, "close_window", "performClose", chord(ctrl | Qt::Key_W), [&commands] {
        // Queued for the same reason as Quit: closing can take this bar and its window with it.
        QMetaObject::invokeMethod(
            commands.commandsReceiver(), [&commands] { commands.performClose(); }, Qt::QueuedConnection);
    });
}

// The items made with addEditCommand follow the focus, so they work in the find bar as well as in
// the text. The others go to the document in front even while a field has the keys.
void MenuBar::addEditMenu()
{
    QMenu *menu = addTopMenu("edit", "editMenu");
    addEditCommand(menu, "undo", "undo", chord(ctrl | Qt::Key_Z), "undo");
    addEditCommand(menu, "redo", "redo", chord(ctrlShift | Qt::Key_Z), "redo");
    menu->addSeparator();
    addEditCommand(menu, "cut", "cut", chord(ctrl | Qt::Key_X), "cut");
    addEditCommand(menu, "copy", "copy", chord(ctrl | Qt::Key_C), "copy");
    addDocumentCommand(menu, "copy_rich", "copyRichText", chord(ctrlAlt | Qt::Key_C),
                       &EditorWindowController::copyRichText);
    addEditCommand(menu, "paste", "paste", chord(ctrl | Qt::Key_V), "paste");
    addDocumentCommand(menu, "paste_plain", "pasteAsPlainText", chord(ctrlShift | Qt::Key_V),
                       &EditorWindowController::pasteAsPlainText);
    addEditCommand(menu, "select_all", "selectAll", chord(ctrl | Qt::Key_A), "selectAll");
    menu->addSeparator();
    addDocumentCommand(menu, "insert_datetime", "insertDateTime", chord(ctrlShift | Qt::Key_D),
                       &EditorWindowController::insertDateTime);
    addDocumentCommand(menu, "goto_line", "goToLine", chord(ctrl | Qt::Key_L),
                       &EditorWindowController::showGoToLinePrompt);
    menu->addSeparator();
    // Kept so that the toolbar can use the same action, with its title and shortcut, instead of a
    // second one.
    m_toolbarActions.find = addDocumentCommand(menu, "find", "findAction", chord(ctrl | Qt::Key_F),
                                               [](EditorWindowController &c) { c.showFindBar(false); });
    // F3 and Shift+F3 find again as well, as in the editors of this desktop.
    addDocumentCommand(menu, "find_next", "findNextAction", chord(ctrl | Qt::Key_G),
                       &EditorWindowController::performFindNext)
        ->setShortcuts(withDesktopKey(chord(ctrl | Qt::Key_G), QKeySequence(Qt::Key_F3)));
    // setShortcuts replaces the key given to addDocumentCommand, so the list has to name that key
    // again.
    addDocumentCommand(menu, "find_prev", "findPreviousAction", chord(ctrlShift | Qt::Key_G),
                       &EditorWindowController::performFindPrevious)
        ->setShortcuts(withDesktopKey(chord(ctrlShift | Qt::Key_G), QKeySequence(Qt::SHIFT | Qt::Key_F3)));
    // Ctrl+H here (it hides the program on the other desktop); the chord of the table stays too.
    addDocumentCommand(menu, "replace", "replaceAction", chord(ctrlAlt | Qt::Key_F),
                       [](EditorWindowController &c) { c.showFindBar(true); })
        ->setShortcuts(onMac(QList<QKeySequence>{chord(ctrlAlt | Qt::Key_F)},
                             QList<QKeySequence>{chord(ctrl | Qt::Key_H), chord(ctrlAlt | Qt::Key_F)}));
    menu->addSeparator();
    addSpellingMenu(menu);
}

namespace {

// A language of the dictionaries in its own words, without a region ("English", not the
// region's English the locale data would name).
QString languageName(const QString &code)
{
    // Checked before the locale data; keys are bare language codes, so a code with a region goes
    // to the fallback below.
    static const QHash<QString, QString> own = {
        {QStringLiteral("en"), QStringLiteral("English")},   {QStringLiteral("de"), QStringLiteral("Deutsch")},
        {QStringLiteral("fr"), QStringLiteral("Français")},  {QStringLiteral("es"), QStringLiteral("Español")},
        {QStringLiteral("it"), QStringLiteral("Italiano")},  {QStringLiteral("pt"), QStringLiteral("Português")},
        {QStringLiteral("nl"), QStringLiteral("Nederlands")}};
    if (const auto found = own.constFind(code); found != own.constEnd())
        return *found;
    QString name = QLocale(code).nativeLanguageName();
    // Falls back to the code, so the menu entry is not blank. It also guards the access to the
    // first character below.
    if (name.isEmpty())
        return code;
    // Many languages write their own name in lower case, "svenska" for instance, which would look
    // out of place among the names above.
    name[0] = name[0].toUpper();
    return name;
}

} // namespace

// The first item and the separator stay for the life of the menu; what follows the separator is
// thrown away and built again at each opening.
void MenuBar::addSpellingMenu(QMenu *edit)
{
    QMenu *menu = addSubmenu(edit, "spelling", "spellingMenu");
    ApplicationCommands &commands = m_commands;
    QAction *whileTyping =
        addCommand(menu, "check_spelling_while_typing", "toggleContinuousSpellChecking", {}, [&commands] {
            // The new value comes from the stored preference, not from the item's mark, which a
            // change made in another window may have left behind.
            const bool enabled = !EditorWindowController::spellingPreferred();
            EditorWindowController::setSpellingPreferred(enabled);
            // The preference alone does not reach documents that are already open, so they are
            // told one by one.
            for (EditorWindowController *controller : commands.windowControllers())
                controller->setCheckSpellingWhileTyping(enabled);
        });
    whileTyping->setCheckable(true);
    // Marks where the rebuilt part starts; an item added after it would be removed at the next
    // opening.
    QAction *languagesStart = menu->addSeparator();
    // The languages are the dictionaries the desktop has, read when the menu opens (not at start).
    connect(menu, &QMenu::aboutToShow, menu, [this, menu, whileTyping, languagesStart] {
        whileTyping->setChecked(EditorWindowController::spellingPreferred());
        bool after = false;
        // actions() returns a copy of the list, so removing items from the menu does not disturb
        // the walk.
        for (QAction *item : menu->actions()) {
            if (after)
                menu->removeAction(item), item->deleteLater();
            // Set after the test, so the separator itself is kept and removal starts with the item
            // behind it.
            after |= item == languagesStart;
        }
        EditorWindowController *controller = documentInFront();
        // Empty when there is no document. The automatic entry, whose code is empty too, then has
        // the mark, but is disabled like the rest.
        const QString chosen = controller ? controller->spellCheck().chosenLanguage() : QString();
        // The group of the previous opening. The first time there is none, and deleting null does
        // nothing.
        delete menu->findChild<QActionGroup *>(QStringLiteral("spellingLanguages"), Qt::FindDirectChildrenOnly);
        auto *group = new QActionGroup(menu);
        group->setObjectName(QStringLiteral("spellingLanguages"));
        auto addLanguage = [&](const QString &title, const QString &code) {
            QAction *item = menu->addAction(menuText(title));
            item->setObjectName(QStringLiteral("spellingLanguageItem"));
            item->setData(code);
            item->setCheckable(true);
            item->setChecked(code == chosen);
            item->setEnabled(controller != nullptr);
            group->addAction(item);
            // The items live on until the next opening, and the document may be closed by then;
            // the guarded pointer turns null instead of dangling. The choice goes to the document
            // that was in front when the menu opened.
            QPointer<EditorWindowController> target(controller);
            connect(item, &QAction::triggered, item, [target, code] {
                if (target)
                    target->chooseSpellingLanguage(code);
            });
        };
        addLanguage(tr_(QStringLiteral("spelling_language_automatic")), QString());
        // Asked at each opening, so a dictionary installed while the program runs can appear if
        // the list has it by then.
        for (const QString &code : SpellDictionaries::shared().languages())
            addLanguage(languageName(code), code);
        if (controller && !controller->spellCheck().hasDictionary()) {
            QAction *none = menu->addAction(menuText(tr_(QStringLiteral("spelling_no_dictionary"))));
            none->setObjectName(QStringLiteral("spellingNoDictionary"));
            // A plain notice: disabled, and outside the group, so it cannot be chosen as a
            // language.
            none->setEnabled(false);
        }
    });
}

void MenuBar::addFormatMenu()
{
    // Each item runs the window's own command, which holds its markers: the menu keeps no copy.
    QMenu *menu = addTopMenu("format", "formatMenu");
    // The item has a member function as its action, called on the document in front. Chords given
    // here are claimed by the constructor, so Ctrl+B reaches the document even while a search
    // field has the keys.
    addDocumentCommand(menu, "bold", "toggleBoldAction", chord(ctrl | Qt::Key_B), &EditorWindowController::toggleBold);
    addDocumentCommand(menu, "italic", "toggleItalicAction", chord(ctrl | Qt::Key_I),
                       &EditorWindowController::toggleItalic);
    addDocumentCommand(menu, "strikethrough", "toggleStrikethroughAction", chord(ctrlShift | Qt::Key_X),
                       &EditorWindowController::toggleStrikethrough);
    addDocumentCommand(menu, "inline_code", "toggleInlineCodeAction", chord(ctrlShift | Qt::Key_C),
                       &EditorWindowController::toggleInlineCode);
    addDocumentCommand(menu, "code_block", "insertCodeBlockAction", chord(ctrlShift | Qt::Key_K),
                       &EditorWindowController::insertCodeBlock);
    addDocumentCommand(menu, "insert_link", "insertLinkAction", chord(ctrl | Qt::Key_K),
                       &EditorWindowController::insertLink);
    menu->addSeparator();
    addDocumentCommand(menu, "task_list", "toggleTaskListAction", chord(ctrlShift | Qt::Key_T),
                       &EditorWindowController::toggleTaskList);
    addDocumentCommand(menu, "bullet_list", "toggleBulletListAction", chord(ctrlShift | Qt::Key_L),
                       &EditorWindowController::toggleBulletList);
    addDocumentCommand(menu, "numbered_list", "toggleNumberListAction", chord(ctrlAltShift | Qt::Key_O),
                       &EditorWindowController::toggleNumberList);
    addDocumentCommand(menu, "blockquote", "toggleBlockquoteAction", chord(ctrlShift | Qt::Key_U),
                       &EditorWindowController::toggleBlockquote);

    menu->addSeparator();
    // Called at the end, so the encodings and line endings stand last in this menu.
    addEncodingMenus(menu);
}

// Adds two submenus with the same list but a different command, then the two line endings straight
// into the given menu. The marks are worked out at opening, because the document in front can
// change in between.
void MenuBar::addEncodingMenus(QMenu *menu)
{
    // The status bar's encoding menu and line-ending button, here too: a keyboard reaches them.
    const QList<TextFileEncoding> presets = TextFileEncoding::supportedPresets();
    // The third parameter is a member function of the controller, which lets one body serve both
    // reopening and converting.
    auto addPresets = [&](const char *titleKey, const char *name,
                          void (EditorWindowController::*picked)(const TextFileEncoding &)) {
        QMenu *submenu = addSubmenu(menu, titleKey, name);
        auto *group = new QActionGroup(submenu);
        for (const TextFileEncoding &preset : presets) {
            QAction *item = submenu->addAction(menuText(preset.name));
            item->setObjectName(QLatin1String(name) + QStringLiteral("Item"));
            item->setCheckable(true);
            group->addAction(item);
            // The preset is captured by value, as the local list is gone when the item is used.
            connect(item, &QAction::triggered, this, [this, preset, picked] {
                if (EditorWindowController *controller = documentInFront())
                    (controller->*picked)(preset);
            });
        }
        // The mark on the document's encoding, as in the status bar's menu.
        connect(submenu, &QMenu::aboutToShow, this, [this, submenu, presets] {
            EditorWindowController *controller = documentInFront();
            const QList<QAction *> items = submenu->actions();
            // Item and preset are paired by position, so this submenu must hold the presets in
            // their order with nothing in front of them. An encoding that matches no preset, or no
            // document, leaves the submenu without a mark.
            for (qsizetype i = 0; i < items.size() && i < presets.size(); ++i)
                items[i]->setChecked(controller && controller->document().fileEncoding().name == presets[i].name);
        });
    };
    addPresets("encoding_reopen", "reopenEncodingMenu", &EditorWindowController::reopenWithEncoding);
    addPresets("encoding_convert", "convertEncodingMenu", &EditorWindowController::convertToEncoding);

    menu->addSeparator();
    auto *endings = new QActionGroup(menu);
    for (const auto &[key, name, choice] : {std::tuple{"eol_lf", "setLineEndingLF", LineEnding::lf},
                                            std::tuple{"eol_crlf", "setLineEndingCRLF", LineEnding::crlf}}) {
        // A named copy: a lambda cannot capture a structured binding in every compiler we build with.
        const LineEnding ending = choice;
        QAction *item =
            addDocumentCommand(menu, key, name, {}, [ending](EditorWindowController &c) { c.setLineEnding(ending); });
        item->setCheckable(true);
        // The value the handler below compares with the document's line ending.
        item->setData(int(ending));
        endings->addAction(item);
    }
    // Connected to the menu that holds the items themselves, unlike the presets, which have a
    // submenu each.
    connect(menu, &QMenu::aboutToShow, this, [this, endings] {
        EditorWindowController *controller = documentInFront();
        for (QAction *item : endings->actions())
            item->setChecked(controller &&
                             int(controller->document().fileEncoding().lineEnding) == item->data().toInt());
    });
}

// Fills the part of m_toolbarActions that shows modes and the sidebar. The items carry a MenuState
// and get no mark here: the marks follow when the menu opens and is handed to menuNeedsUpdate.
void MenuBar::addViewMenu()
{
    QMenu *menu = addTopMenu("view", "viewMenu", Role::view);
    auto stateful = [](QAction *item, const ApplicationCommands::MenuState &state) {
        item->setCheckable(true);
        // The state travels with the item, so the code that sets the mark can tell what it stands
        // for without knowing titles or names.
        item->setData(QVariant::fromValue(state));
        return item;
    };
    auto mode = [](EditorViewMode mode) { return [mode](EditorWindowController &c) { c.setViewMode(mode); }; };
    // An array indexed by the number of the mode, so a new EditorViewMode also needs room there.
    QAction **modes = m_toolbarActions.modes;
    modes[int(EditorViewMode::edit)] = stateful(
        addDocumentCommand(menu, "mode_edit", "setModeEdit", chord(ctrl | Qt::Key_1), mode(EditorViewMode::edit)),
        ApplicationCommands::MenuState::mode(EditorViewMode::edit));
    modes[int(EditorViewMode::split)] = stateful(
        addDocumentCommand(menu, "mode_split", "setModeSplit", chord(ctrl | Qt::Key_2), mode(EditorViewMode::split)),
        ApplicationCommands::MenuState::mode(EditorViewMode::split));
    modes[int(EditorViewMode::preview)] =
        stateful(addDocumentCommand(menu, "mode_preview", "setModePreview", chord(ctrl | Qt::Key_3),
                                    mode(EditorViewMode::preview)),
                 ApplicationCommands::MenuState::mode(EditorViewMode::preview));
    addDocumentCommand(menu, "toggle_preview", "togglePreview", chord(ctrl | Qt::Key_E),
                       &EditorWindowController::togglePreview);
    menu->addSeparator();
    // Shared with the toolbar, like the three modes above.
    m_toolbarActions.toggleSidebar =
        stateful(addDocumentCommand(menu, "toggle_sidebar", "toggleSidebar", chord(ctrl | Qt::Key_Backslash),
                                    &EditorWindowController::toggleSidebarAction),
                 ApplicationCommands::MenuState::sidebar());
    // The keys to the sidebar, shown first if hidden; F6 then walks on to the other parts.
    addDocumentCommand(menu, "focus_sidebar", "focusSidebar", chord(Qt::NoModifier | Qt::Key_F9),
                       &EditorWindowController::focusSidebar);
    // Option alone, as the chord is on the other desktop: Alt+Z.
    stateful(addDocumentCommand(menu, "word_wrap", "toggleWordWrap", chord(Qt::AltModifier | Qt::Key_Z),
                                &EditorWindowController::toggleWordWrap),
             ApplicationCommands::MenuState::wordWrap());
    // Every window follows, and so does the next run.
    ApplicationCommands &commands = m_commands;
    stateful(addCommand(menu, "show_line_numbers", "toggleLineNumbers", {},
                        [&commands] {
                            // Flips the stored preference rather than the item's mark, then tells
                            // the open documents, as spelling while typing does.
                            const bool shown = !EditorWindowController::lineNumbersPreferred();
                            EditorWindowController::setLineNumbersPreferred(shown);
                            for (EditorWindowController *controller : commands.windowControllers())
                                controller->setLineNumbersShown(shown);
                        }),
             ApplicationCommands::MenuState::lineNumbers());
    menu->addSeparator();
    QAction *zoomIn =
        addDocumentCommand(menu, "zoom_in", "zoomIn", chord(ctrl | Qt::Key_Plus), &EditorWindowController::zoomIn);
    // On most keyboards "+" needs Shift: Ctrl+= zooms in as well.
    zoomIn->setShortcuts({chord(ctrl | Qt::Key_Plus), chord(ctrl | Qt::Key_Equal)});
    // Has a single key, since "-" needs no second form with Shift.
    addDocumentCommand(menu, "zoom_out", "zoomOut", chord(ctrl | Qt::Key_Minus), &EditorWindowController::zoomOut);
    addDocumentCommand(menu, "zoom_reset", "resetZoom", chord(ctrl | Qt::Key_0), &EditorWindowController::resetZoom);
}

void MenuBar::addKeepAwakeMenu()
{
    // The role is what tells this menu from the others when it opens.
    QMenu *menu = addTopMenu("keep_awake", "awakeMenu", Role::awake);
    ApplicationCommands &commands = m_commands;
    int position = 0;
    for (const auto &[key, state] : ApplicationCommands::MenuState::awakeChoices()) {
        // The test reads the position before raising it. "awake_off" is 0 and "awake_indefinite"
        // 1, so the line goes in at 2, before "awake_15m", and parts the timers from the rest. A
        // new choice among the first two would move it.
        if (position++ == 2)
            menu->addSeparator();
        QAction *item = addCommand(menu, key, "setAwakeMode", {}, {});
        item->setCheckable(true);
        item->setData(QVariant::fromValue(state));
        // Connected here with the application's receiver as context, so the connection ends with
        // that object as well as with the item. The state is copied by name because it is a
        // structured binding.
        connect(item, &QAction::triggered, commands.commandsReceiver(),
                [&commands, state = state] { commands.setAwakeMode(state); });
    }
}

void MenuBar::addWindowMenu()
{
    ApplicationCommands &commands = m_commands;
    QMenu *menu = addTopMenu("window", "windowMenu", Role::window);
    addCommand(menu, "minimize", "performMiniaturize", chord(ctrl | Qt::Key_M),
               [&commands] { commands.minimizeWindow(); });
    addCommand(menu, "zoom", "performZoom", {}, [&commands] { commands.zoomWindow(); });
    menu->addSeparator();
    addCommand(menu, "merge_windows", "mergeAllWindows", {}, [&commands] { commands.mergeAllWindows(); });
    // Asks for the active document at the time of the click and does nothing without one. No
    // position is passed, so the default of moveTabToNewWindow applies.
    addCommand(menu, "move_tab_to_window", "moveTabToNewWindow", {}, [&commands] {
        if (EditorWindowController *controller = commands.activeController())
            commands.moveTabToNewWindow(controller);
    });
    // Filled with the other windows each time the Window menu opens.
    QMenu *moveTo = addSubmenu(menu, "move_tab_to_other_window", "moveTabToWindowMenu");
    // The submenu and the action that opens it are separate objects. The action gets a name of its
    // own, so that it can be found and changed apart from the menu.
    moveTo->menuAction()->setObjectName(QStringLiteral("moveTabToWindow"));
    addCommand(menu, "bring_all_front", "arrangeInFront", {}, [&commands] { commands.bringAllToFront(); });
    menu->addSeparator();
    // PageDown goes forward and PageUp back; both share one command and differ in the flag.
    addCommand(menu, "next_tab", "selectNextTab", chord(ctrl | Qt::Key_PageDown),
               [&commands] { commands.selectNeighbouringTab(true); });
    addCommand(menu, "previous_tab", "selectPreviousTab", chord(ctrl | Qt::Key_PageUp),
               [&commands] { commands.selectNeighbouringTab(false); });
    // The list of open windows follows, built each time the menu opens.
    QAction *listStart = menu->addSeparator();
    // The name lets the code that fills the list find where it begins, whatever the language.
    listStart->setObjectName(QStringLiteral("windowListStart"));
}

void MenuBar::addHelpMenu()
{
    ApplicationCommands &commands = m_commands;
    QMenu *menu = addTopMenu("help", "helpMenu");
    addCommand(menu, "website", "openOfficialSite", {}, [&commands] { commands.openOfficialSite(); });
    // Runs the same command as the item in the application menu and has the same object name, so a
    // search by that name finds two items in a bar.
    addCommand(menu, "check_updates", "checkForUpdates", {}, [&commands] { commands.checkForUpdates(); });
}

// ---- What the Keep Awake menu offers

const QList<std::pair<const char *, ApplicationCommands::MenuState>> &ApplicationCommands::MenuState::awakeChoices()
{
    // Built on first use and kept for the whole run, so the reference stays valid. The timers are
    // in minutes, 60 for "awake_1h" and 120 for "awake_2h". addKeepAwakeMenu counts on the first
    // two entries being the ones without a timer.
    static const QList<std::pair<const char *, MenuState>> choices = {
        {"awake_off", awake(AwakeMode::off())},     {"awake_indefinite", awake(AwakeMode::indefinite())},
        {"awake_15m", awake(AwakeMode::timer(15))}, {"awake_30m", awake(AwakeMode::timer(30))},
        {"awake_1h", awake(AwakeMode::timer(60))},  {"awake_2h", awake(AwakeMode::timer(120))},
    };
    return choices;
}
