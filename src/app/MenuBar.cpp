#include "app/MenuBar.h"

#include <QActionGroup>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QPointer>
#include <QUrl>

#include "app/AppDelegate.h"
#include "app/TabHostWindow.h"
#include "editor/EditorWindowController.h"
#include "editor/PrintSettings.h"
#include "editor/SpellCheck.h"
#include "editor/WebPreview.h"
#include "l10n/L10n.h"
#include "l10n/PlatformKeys.h"
#include "platform/Alert.h"
#include "platform/BuildSettings.h"
#include "services/SpellDictionaries.h"
#include "services/UpdateManager.h"

namespace {

QKeySequence chord(QKeyCombination combination)
{
    return QKeySequence(combination);
}
constexpr Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
constexpr Qt::KeyboardModifiers ctrlAltShift = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;

// The focused widget's own command (its slot of that name), or the preview's page action.
void runEditCommand(const char *slot)
{
    QWidget *focus = QApplication::focusWidget();
    // No preview exists before the engine's module is loaded.
    if (WebPreview *engine = WebPreview::loaded()) {
        const QByteArray name(slot);
        const WebPreview::PageAction action = name == "copy"        ? WebPreview::PageAction::copy
                                              : name == "selectAll" ? WebPreview::PageAction::selectAll
                                                                    : WebPreview::PageAction::none;
        if (engine->triggerPageAction(focus, action))
            return;
    }
    if (!focus)
        return;
    const int index = focus->metaObject()->indexOfMethod(QByteArray(slot) + "()");
    if (index >= 0)
        focus->metaObject()->method(index).invoke(focus, Qt::DirectConnection);
}

// The text fields know many chords of their own (Ctrl+K deletes to the end of the line, Ctrl+E goes
// there, ...) and claim them before any shortcut is looked up. Set on each field of the window that
// takes the keys, this leaves the window's chords to its commands, so a chord does the same
// wherever the keys are; the edit chords (undo, copy, ...) stay the fields' own.
class ChordPriority : public QObject {
public:
    explicit ChordPriority(MenuBar *bar) : QObject(bar), m_bar(bar) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ShortcutOverride)
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        // A page moved to another window takes that window's chords.
        if (!widget || widget->window() != m_bar->window())
            return false;
        return m_bar->claimsChord(static_cast<QKeyEvent *>(event)->keyCombination()); // unaccepted: the shortcut runs
    }

private:
    MenuBar *m_bar;
};

} // namespace

MenuBar::MenuBar(AppDelegate &delegate, QWidget *window) : QMenuBar(window), m_delegate(delegate)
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

    for (QMenu *menu : findChildren<QMenu *>()) {
        connect(menu, &QMenu::aboutToShow, &m_delegate, [this, menu] { m_delegate.menuNeedsUpdate(menu); });
        for (QAction *item : menu->actions())
            if (!m_editItems.contains(item))
                for (const QKeySequence &keys : item->shortcuts())
                    if (!keys.isEmpty())
                        m_chords.append(keys[0].toCombined());
    }

    auto *priority = new ChordPriority(this);
    auto watch = [this, priority](QWidget *focus) {
        if (focus && focus->window() == this->window())
            focus->installEventFilter(priority);
    };
    watch(QApplication::focusWidget());
    connect(qApp, &QApplication::focusChanged, this, [watch](QWidget *, QWidget *now) { watch(now); });
}

QString MenuBar::menuText(const QString &text)
{
    QString shown = text;
    return shown.replace(u'&', QStringLiteral("&&"));
}

void MenuBar::retitle()
{
    for (const Titled &titled : m_titled)
        titled.action->setText(menuText(tr_(QLatin1String(titled.titleKey))));
    markSelectedLanguage();
}

MenuBar::Role MenuBar::roleOf(const QMenu *menu) const
{
    for (const auto &[holder, role] : m_roles)
        if (holder == menu)
            return role;
    return Role::plain;
}

MenuBar *MenuBar::holding(const QMenu *menu)
{
    for (QObject *up = menu ? menu->parent() : nullptr; up; up = up->parent())
        if (auto *bar = qobject_cast<MenuBar *>(up))
            return bar;
    return nullptr;
}

bool MenuBar::claimsChord(QKeyCombination combination) const
{
    return m_chords.contains(combination.toCombined());
}

QAction *MenuBar::addCommand(QMenu *menu, const char *titleKey, const char *actionName, const QKeySequence &keys,
                             std::function<void()> action)
{
    QAction *item = menu->addAction(menuText(tr_(QLatin1String(titleKey))));
    item->setObjectName(QLatin1String(actionName));
    m_titled.append({item, titleKey});
    if (!keys.isEmpty())
        item->setShortcut(keys);
    connect(item, &QAction::triggered, item, [action = std::move(action)] {
        if (action)
            action();
    });
    return item;
}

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
        return m_delegate.windowControllers().contains(current) ? current : nullptr;
    }
    return m_delegate.activeController();
}

QAction *MenuBar::addEditCommand(QMenu *menu, const char *titleKey, const char *actionName, const QKeySequence &keys,
                                 const char *slot)
{
    QAction *item = addCommand(menu, titleKey, actionName, keys, [slot] { runEditCommand(slot); });
    m_editItems.append(item);
    return item;
}

QMenu *MenuBar::addTopMenu(const char *titleKey, const char *name, Role role)
{
    QMenu *menu = addMenu(menuText(tr_(QLatin1String(titleKey))));
    menu->setObjectName(QLatin1String(name));
    m_titled.append({menu->menuAction(), titleKey});
    if (role != Role::plain)
        m_roles.append({menu, role});
    return menu;
}

QMenu *MenuBar::addSubmenu(QMenu *menu, const char *titleKey, const char *name)
{
    QMenu *submenu = menu->addMenu(menuText(tr_(QLatin1String(titleKey))));
    submenu->setObjectName(QLatin1String(name));
    m_titled.append({submenu->menuAction(), titleKey});
    return submenu;
}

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
    AppDelegate &delegate = m_delegate;
    addCommand(menu, "about", "showAboutBox", {}, [&delegate] { delegate.showAboutBox(); });
    addCommand(menu, "check_updates", "checkForUpdates", {}, [&delegate] { delegate.checkForUpdates(); });
    menu->addSeparator();

    QMenu *languages = addSubmenu(menu, "language", "languageMenu");
    auto *group = new QActionGroup(languages);
    auto addLanguage = [&](const QString &title, AppLanguage language) {
        const QString code = AppLanguages::rawValue(language);
        QAction *item = languages->addAction(menuText(title));
        item->setObjectName(QStringLiteral("selectLanguageItem"));
        item->setData(code);
        item->setCheckable(true);
        group->addAction(item);
        m_languageItems.append(item);
        connect(item, &QAction::triggered, &delegate, [&delegate, code] { delegate.selectLanguageItem(code); });
        return item;
    };
    m_titled.append({addLanguage(tr_(QStringLiteral("lang_system")), AppLanguage::system), "lang_system"});
    languages->addSeparator();
    // Each language is named in its own words, the same in every language.
    for (AppLanguage language : AppLanguages::explicitCases())
        addLanguage(AppLanguages::displayName(language), language);
    markSelectedLanguage();
    menu->addSeparator();

    // No desktop here hides one application's windows as a group: Hide minimises ours, and the
    // two items about other applications have nothing to act on.
    addCommand(menu, "hide", "hide", chord(ctrl | Qt::Key_H), [] {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (qobject_cast<TabHostWindow *>(window) && window->isVisible())
                window->showMinimized();
    });
    addCommand(menu, "hide_others", "hideOtherApplications", chord(ctrlAlt | Qt::Key_H), {})->setEnabled(false);
    addCommand(menu, "show_all", "unhideAllApplications", {}, {})->setEnabled(false);
    menu->addSeparator();
    QAction *quit = addCommand(menu, "quit", "terminate", chord(ctrl | Qt::Key_Q), [&delegate] {
        QMetaObject::invokeMethod(
            &delegate, [&delegate] { delegate.terminate(); }, Qt::QueuedConnection);
    });
    quit->setMenuRole(QAction::QuitRole);
}

void MenuBar::addFileMenu()
{
    AppDelegate &delegate = m_delegate;
    QMenu *menu = addTopMenu("file", "fileMenu");
    addCommand(menu, "new_tab", "newTab", chord(ctrl | Qt::Key_T), [&delegate] { delegate.newTab(); });
    addCommand(menu, "new", "newDocument", chord(ctrl | Qt::Key_N), [&delegate] { delegate.newDocument(); });
    addCommand(menu, "open", "openDocument", chord(ctrl | Qt::Key_O), [&delegate] { delegate.openDocument(); });
    addCommand(menu, "open_folder", "openFolderDocument", chord(ctrlShift | Qt::Key_O),
               [&delegate] { delegate.openFolderDocument(); });
    QMenu *recent = addSubmenu(menu, "open_recent", "recentFilesMenu");
    m_roles.append({recent, Role::recent});
    delegate.recentFilesMenu = recent;
    menu->addSeparator();
    addDocumentCommand(menu, "save", "saveDocument", chord(ctrl | Qt::Key_S), &EditorWindowController::saveDocument);
    addDocumentCommand(menu, "save_as", "saveDocumentAs", chord(ctrlShift | Qt::Key_S),
                       &EditorWindowController::saveDocumentAs);
    addDocumentCommand(menu, "export_html", "exportHTML", chord(ctrlShift | Qt::Key_E),
                       &EditorWindowController::exportHTML);
    addCommand(menu, PlatformKeys::revealInFileManager, "revealInFinder", {},
               [&delegate] { delegate.revealInFinder(); });
    addDocumentCommand(menu, "reload", "reloadDocument", chord(ctrl | Qt::Key_R),
                       &EditorWindowController::reloadFromDisk);
    menu->addSeparator();
    addCommand(menu, "page_setup", "pageSetup", chord(ctrlShift | Qt::Key_P), [&delegate] { delegate.pageSetup(); });
    addDocumentCommand(menu, "print", "printDocument", chord(ctrl | Qt::Key_P), &EditorWindowController::printDocument);
    menu->addSeparator();
    addCommand(menu, "close_window", "performClose", chord(ctrl | Qt::Key_W), [&delegate] {
        QMetaObject::invokeMethod(
            &delegate, [&delegate] { delegate.performClose(); }, Qt::QueuedConnection);
    });
}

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
    addDocumentCommand(menu, "find", "findAction", chord(ctrl | Qt::Key_F),
                       [](EditorWindowController &c) { c.showFindBar(false); });
    addDocumentCommand(menu, "find_next", "findNextAction", chord(ctrl | Qt::Key_G),
                       &EditorWindowController::performFindNext);
    addDocumentCommand(menu, "find_prev", "findPreviousAction", chord(ctrlShift | Qt::Key_G),
                       &EditorWindowController::performFindPrevious);
    addDocumentCommand(menu, "replace", "replaceAction", chord(ctrlAlt | Qt::Key_F),
                       [](EditorWindowController &c) { c.showFindBar(true); });
    menu->addSeparator();
    addSpellingMenu(menu);
}

void MenuBar::addSpellingMenu(QMenu *edit)
{
    QMenu *menu = addSubmenu(edit, "spelling", "spellingMenu");
    AppDelegate &delegate = m_delegate;
    QAction *whileTyping =
        addCommand(menu, "check_spelling_while_typing", "toggleContinuousSpellChecking", {}, [&delegate] {
            const bool enabled = !EditorWindowController::spellingPreferred();
            EditorWindowController::setSpellingPreferred(enabled);
            for (EditorWindowController *controller : delegate.windowControllers())
                controller->setCheckSpellingWhileTyping(enabled);
        });
    whileTyping->setCheckable(true);
    QAction *languagesStart = menu->addSeparator();
    // The languages are the dictionaries the desktop has, read when the menu opens (not at start).
    connect(menu, &QMenu::aboutToShow, menu, [this, menu, whileTyping, languagesStart] {
        whileTyping->setChecked(EditorWindowController::spellingPreferred());
        bool after = false;
        for (QAction *item : menu->actions()) {
            if (after)
                menu->removeAction(item), item->deleteLater();
            after |= item == languagesStart;
        }
        EditorWindowController *controller = documentInFront();
        const QString chosen = controller ? controller->spellCheck().chosenLanguage() : QString();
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
            QPointer<EditorWindowController> target(controller);
            connect(item, &QAction::triggered, item, [target, code] {
                if (target)
                    target->chooseSpellingLanguage(code);
            });
        };
        addLanguage(tr_(QStringLiteral("spelling_language_automatic")), QString());
        for (const QString &code : SpellDictionaries::shared().languages()) {
            QString name = QLocale(code).nativeLanguageName();
            if (!name.isEmpty())
                name[0] = name[0].toUpper();
            addLanguage(name.isEmpty() ? code : name, code);
        }
        if (controller && !controller->spellCheck().hasDictionary()) {
            QAction *none = menu->addAction(menuText(tr_(QStringLiteral("spelling_no_dictionary"))));
            none->setObjectName(QStringLiteral("spellingNoDictionary"));
            none->setEnabled(false);
        }
    });
}

void MenuBar::addFormatMenu()
{
    // Each item runs the window's own command, which holds its markers: the menu keeps no copy.
    QMenu *menu = addTopMenu("format", "formatMenu");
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
}

void MenuBar::addViewMenu()
{
    QMenu *menu = addTopMenu("view", "viewMenu", Role::view);
    m_delegate.viewMenu = menu;
    auto stateful = [](QAction *item, const AppDelegate::MenuState &state) {
        item->setCheckable(true);
        item->setData(QVariant::fromValue(state));
        return item;
    };
    auto mode = [](EditorViewMode mode) { return [mode](EditorWindowController &c) { c.setViewMode(mode); }; };
    stateful(addDocumentCommand(menu, "mode_edit", "setModeEdit", chord(ctrl | Qt::Key_1), mode(EditorViewMode::edit)),
             AppDelegate::MenuState::mode(EditorViewMode::edit));
    stateful(
        addDocumentCommand(menu, "mode_split", "setModeSplit", chord(ctrl | Qt::Key_2), mode(EditorViewMode::split)),
        AppDelegate::MenuState::mode(EditorViewMode::split));
    stateful(addDocumentCommand(menu, "mode_preview", "setModePreview", chord(ctrl | Qt::Key_3),
                                mode(EditorViewMode::preview)),
             AppDelegate::MenuState::mode(EditorViewMode::preview));
    addDocumentCommand(menu, "toggle_preview", "togglePreview", chord(ctrl | Qt::Key_E),
                       &EditorWindowController::togglePreview);
    menu->addSeparator();
    stateful(addDocumentCommand(menu, "toggle_sidebar", "toggleSidebar", chord(ctrl | Qt::Key_Backslash),
                                &EditorWindowController::toggleSidebarAction),
             AppDelegate::MenuState::sidebar());
    // Option alone, as the chord is on the other desktop: Alt+Z.
    stateful(addDocumentCommand(menu, "word_wrap", "toggleWordWrap", chord(Qt::AltModifier | Qt::Key_Z),
                                &EditorWindowController::toggleWordWrap),
             AppDelegate::MenuState::wordWrap());
    // Every window follows, and so does the next run.
    AppDelegate &delegate = m_delegate;
    stateful(addCommand(menu, "show_line_numbers", "toggleLineNumbers", {},
                        [&delegate] {
                            const bool shown = !EditorWindowController::lineNumbersPreferred();
                            EditorWindowController::setLineNumbersPreferred(shown);
                            for (EditorWindowController *controller : delegate.windowControllers())
                                controller->setLineNumbersShown(shown);
                        }),
             AppDelegate::MenuState::lineNumbers());
    menu->addSeparator();
    QAction *zoomIn =
        addDocumentCommand(menu, "zoom_in", "zoomIn", chord(ctrl | Qt::Key_Plus), &EditorWindowController::zoomIn);
    // On most keyboards "+" needs Shift: Ctrl+= zooms in as well.
    zoomIn->setShortcuts({chord(ctrl | Qt::Key_Plus), chord(ctrl | Qt::Key_Equal)});
    addDocumentCommand(menu, "zoom_out", "zoomOut", chord(ctrl | Qt::Key_Minus), &EditorWindowController::zoomOut);
    addDocumentCommand(menu, "zoom_reset", "resetZoom", chord(ctrl | Qt::Key_0), &EditorWindowController::resetZoom);
}

void MenuBar::addKeepAwakeMenu()
{
    QMenu *menu = addTopMenu("keep_awake", "awakeMenu", Role::awake);
    m_delegate.awakeMenu = menu;
    AppDelegate &delegate = m_delegate;
    int position = 0;
    for (const auto &[key, state] : AppDelegate::MenuState::awakeChoices()) {
        if (position++ == 2)
            menu->addSeparator();
        QAction *item = addCommand(menu, key, "setAwakeMode", {}, {});
        item->setCheckable(true);
        item->setData(QVariant::fromValue(state));
        connect(item, &QAction::triggered, &delegate, [&delegate, state = state] { delegate.setAwakeMode(state); });
    }
}

void MenuBar::addWindowMenu()
{
    AppDelegate &delegate = m_delegate;
    QMenu *menu = addTopMenu("window", "windowMenu", Role::window);
    addCommand(menu, "minimize", "performMiniaturize", chord(ctrl | Qt::Key_M),
               [&delegate] { delegate.minimizeWindow(); });
    addCommand(menu, "zoom", "performZoom", {}, [&delegate] { delegate.zoomWindow(); });
    menu->addSeparator();
    addCommand(menu, "merge_windows", "mergeAllWindows", {}, [&delegate] { delegate.mergeAllWindows(); });
    addCommand(menu, "move_tab_to_window", "moveTabToNewWindow", {}, [&delegate] {
        if (EditorWindowController *controller = delegate.activeController())
            delegate.moveTabToNewWindow(controller);
    });
    // Filled with the other windows each time the Window menu opens.
    QMenu *moveTo = addSubmenu(menu, "move_tab_to_other_window", "moveTabToWindowMenu");
    moveTo->menuAction()->setObjectName(QStringLiteral("moveTabToWindow"));
    addCommand(menu, "bring_all_front", "arrangeInFront", {}, [&delegate] { delegate.bringAllToFront(); });
    // The list of open windows follows, built each time the menu opens.
    QAction *listStart = menu->addSeparator();
    listStart->setObjectName(QStringLiteral("windowListStart"));
}

void MenuBar::addHelpMenu()
{
    AppDelegate &delegate = m_delegate;
    QMenu *menu = addTopMenu("help", "helpMenu");
    addCommand(menu, "website", "openOfficialSite", {}, [&delegate] { delegate.openOfficialSite(); });
    addCommand(menu, "check_updates", "checkForUpdates", {}, [&delegate] { delegate.checkForUpdates(); });
}

// ---- The shell's side of the menus

const QList<std::pair<const char *, AppDelegate::MenuState>> &AppDelegate::MenuState::awakeChoices()
{
    static const QList<std::pair<const char *, MenuState>> choices = {
        {"awake_off", awake(AwakeMode::off())},     {"awake_indefinite", awake(AwakeMode::indefinite())},
        {"awake_15m", awake(AwakeMode::timer(15))}, {"awake_30m", awake(AwakeMode::timer(30))},
        {"awake_1h", awake(AwakeMode::timer(60))},  {"awake_2h", awake(AwakeMode::timer(120))},
    };
    return choices;
}

QMenuBar *AppDelegate::buildMenuBar(QWidget *window)
{
    return new MenuBar(*this, window);
}

void AppDelegate::retitleMenus()
{
    // Every window has a menu bar of its own: each one takes the current language in place.
    for (TabHostWindow *host : m_hosts)
        if (auto *bar = qobject_cast<MenuBar *>(host->menuWidget()))
            bar->retitle();
    emit menusRetitled();
}

void AppDelegate::menuNeedsUpdate(QMenu *menu)
{
    const MenuBar *bar = MenuBar::holding(menu);
    const MenuBar::Role role = bar ? bar->roleOf(menu) : MenuBar::Role::plain;
    if (role == MenuBar::Role::recent) {
        rebuildRecentFilesMenu(menu);
        return;
    }
    if (role == MenuBar::Role::window) {
        bool inList = false;
        for (QAction *item : menu->actions()) {
            if (inList)
                item->deleteLater(), menu->removeAction(item);
            inList |= item->objectName() == QLatin1String("windowListStart");
        }
        TabHostWindow *active = qobject_cast<TabHostWindow *>(QApplication::activeWindow());
        EditorWindowController *current = activeController();
        TabHostWindow *currentHost = hostOf(current);
        if (QMenu *moveTo = menu->findChild<QMenu *>(QStringLiteral("moveTabToWindowMenu"))) {
            moveTo->clear();
            for (TabHostWindow *host : m_hosts) {
                if (host == currentHost)
                    continue;
                QAction *item = moveTo->addAction(MenuBar::menuText(host->windowTitle()));
                item->setObjectName(QStringLiteral("moveTabToWindowItem"));
                QPointer<TabHostWindow> target(host);
                QPointer<EditorWindowController> moving(current);
                connect(item, &QAction::triggered, this, [this, target, moving] {
                    if (target && moving)
                        moveTabToWindow(moving, target);
                });
            }
            moveTo->menuAction()->setEnabled(currentHost && !moveTo->isEmpty());
        }
        for (TabHostWindow *host : m_hosts) {
            QAction *item = menu->addAction(MenuBar::menuText(host->windowTitle()));
            item->setObjectName(QStringLiteral("windowListItem"));
            item->setCheckable(true);
            item->setChecked(host == active);
            QPointer<TabHostWindow> target(host);
            connect(item, &QAction::triggered, this, [target] {
                if (target)
                    target->showAndRaise();
            });
        }
        return;
    }
    if (role != MenuBar::Role::awake && role != MenuBar::Role::view)
        return;
    EditorWindowController *controller = activeController();
    for (QAction *item : menu->actions()) {
        if (!item->data().canConvert<MenuState>() || item->data().userType() != qMetaTypeId<MenuState>())
            continue;
        const MenuState state = item->data().value<MenuState>();
        switch (state.kind) {
        case MenuState::Kind::awake:
            item->setChecked(power().currentMode() == state.awakeMode);
            break;
        case MenuState::Kind::viewMode:
            item->setChecked(controller && controller->currentViewMode() == state.viewMode);
            break;
        case MenuState::Kind::sidebar:
            item->setChecked(controller && controller->sidebarShown());
            break;
        case MenuState::Kind::wordWrap:
            item->setChecked(controller && controller->wordWrapEnabled());
            break;
        case MenuState::Kind::lineNumbers:
            item->setChecked(EditorWindowController::lineNumbersPreferred());
            break;
        }
    }
}

void AppDelegate::rebuildRecentFilesMenu(QMenu *menu)
{
    noteHeldRecentDocuments();
    m_shownRecentMenu = menu;
    fillRecentFilesMenu(menu);
    m_recentDocuments.refresh();
}

void AppDelegate::fillRecentFilesMenu(QMenu *menu)
{
    menu->clear();
    const QStringList paths = m_recentDocuments.paths();
    if (paths.isEmpty()) {
        QAction *empty = menu->addAction(MenuBar::menuText(tr_(QStringLiteral("no_recent"))));
        empty->setObjectName(QStringLiteral("noRecent"));
        empty->setEnabled(false);
        return;
    }
    for (const QString &path : paths.mid(0, 10)) {
        const QFileInfo info(path);
        // "notes.md — /tmp/work": the name, then the folder that holds it, without a trailing slash.
        QString folder = info.absolutePath();
        if (folder.size() > 1 && folder.endsWith(u'/'))
            folder.chop(1);
        QAction *item = menu->addAction(MenuBar::menuText(info.fileName() + QStringLiteral(" \u2014 ") + folder));
        item->setObjectName(QStringLiteral("openRecentItem"));
        item->setData(path);
        connect(item, &QAction::triggered, this, [this, path] {
            QMetaObject::invokeMethod(
                this, [this, path] { openRecentItem(path); }, Qt::QueuedConnection);
        });
    }
    menu->addSeparator();
    QAction *clear = menu->addAction(MenuBar::menuText(tr_(QStringLiteral("clear_recent"))));
    clear->setObjectName(QStringLiteral("clearRecentDocumentsMenu"));
    connect(clear, &QAction::triggered, this, [this] { clearRecentDocumentsMenu(); });
}

void AppDelegate::openRecentItem(const QString &path)
{
    if (path.isEmpty())
        return;
    openFileInTab(path, activeController());
}

void AppDelegate::clearRecentDocumentsMenu()
{
    m_recentDocuments.clear();
}

void AppDelegate::showAboutBox()
{
    Alert alert;
    alert.style = Alert::Style::informational;
    alert.messageText = tr_(QStringLiteral("app_name"));
    alert.informativeText = tr_(QLatin1String(PlatformKeys::aboutBody))
                                .replace(QStringLiteral("%@"), UpdateManager::shared().currentVersion());
    alert.buttons = {tr_(QStringLiteral("website")), tr_(QStringLiteral("ok"))};
    EditorWindowController *active = activeController();
    if (alert.runModal(active ? active->window()->window() : nullptr) == Alert::firstButton)
        openOfficialSite();
}

void AppDelegate::openOfficialSite()
{
    const QUrl url(BuildSettings::websiteURL(), QUrl::StrictMode);
    // Only a real web address is handed to the desktop.
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) ||
        url.host().isEmpty())
        return;
    if (openUrl)
        openUrl(url);
    else
        QDesktopServices::openUrl(url);
}

void AppDelegate::revealInFinder()
{
    EditorWindowController *controller = activeController();
    if (!controller || !controller->document().fileURL())
        return;
    const QString path = *controller->document().fileURL();
    const QUrl fileUrl = QUrl::fromLocalFile(path);
    const QUrl folderUrl = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    auto openFolder = [this, folderUrl] {
        if (openUrl)
            openUrl(folderUrl);
        else
            QDesktopServices::openUrl(folderUrl);
    };
    QDBusConnection bus =
        fileManagerBusName.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(fileManagerBusName);
    if (!bus.isConnected()) {
        openFolder();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QString::fromUtf8(fileUrl.toEncoded())} << QString();
    // The file manager may need a moment to start; a missing one falls back to the folder.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, openFolder] {
        if (watcher->isError())
            openFolder();
        watcher->deleteLater();
    });
}

void AppDelegate::selectLanguageItem(const QString &code)
{
    if (const std::optional<AppLanguage> language = AppLanguages::fromRawValue(code))
        L10n::shared().setLanguage(*language);
}

void AppDelegate::setAwakeMode(const MenuState &state)
{
    if (state.kind == MenuState::Kind::awake)
        power().setMode(state.awakeMode);
}

void AppDelegate::checkForUpdates()
{
    UpdateManager::shared().checkForUpdates(true);
}

void AppDelegate::pageSetup()
{
    // The print settings are shared: Page Setup works with or without a document window.
    EditorWindowController *controller = activeController();
    PrintSettings::runPageSetup(controller ? controller->window() : nullptr);
}
