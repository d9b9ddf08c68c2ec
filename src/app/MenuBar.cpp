#include "app/MenuBar.h"

#include <QActionGroup>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QUrl>

#include "app/AppDelegate.h"
#include "app/TabHostWindow.h"
#include "editor/WebPreview.h"
#include "l10n/L10n.h"
#include "l10n/PlatformKeys.h"
#include "platform/Alert.h"
#include "platform/BuildSettings.h"
#include "platform/PrintSettings.h"
#include "services/UpdateManager.h"

namespace {

const char *const roleProperty = "brimvaleMenuRole";
const char *const editProperty = "brimvaleEditCommand";
const char *const chordsProperty = "brimvaleMenuChords";

QKeySequence chord(QKeyCombination combination)
{
    return QKeySequence(combination);
}
constexpr Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
constexpr Qt::KeyboardModifiers ctrlAltShift = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;

QMenu *addMenu(QMenuBar *bar, const QString &title, const char *name)
{
    QMenu *menu = bar->addMenu(MenuBar::menuText(title));
    menu->setObjectName(QLatin1String(name));
    return menu;
}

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

} // namespace

namespace MenuBar {

QString menuText(const QString &text)
{
    QString shown = text;
    return shown.replace(u'&', QStringLiteral("&&"));
}

QAction *addCommand(QMenu *menu, const char *titleKey, const char *actionName, const QKeySequence &keys,
                    std::function<void()> action)
{
    QAction *item = menu->addAction(menuText(tr_(QLatin1String(titleKey))));
    item->setObjectName(QLatin1String(actionName));
    item->setProperty("brimvaleTitleKey", QLatin1String(titleKey));
    if (!keys.isEmpty())
        item->setShortcut(keys);
    QObject::connect(item, &QAction::triggered, item, [action = std::move(action)] {
        if (action)
            action();
    });
    return item;
}

QAction *addDocumentCommand(QMenu *menu, AppDelegate &delegate, const char *titleKey, const char *actionName,
                            const QKeySequence &keys, std::function<void(EditorWindowController &)> action)
{
    return addCommand(menu, titleKey, actionName, keys, [&delegate, action = std::move(action)] {
        if (EditorWindowController *controller = delegate.activeController())
            action(*controller);
    });
}

QAction *addEditCommand(QMenu *menu, const char *titleKey, const char *actionName, const QKeySequence &keys,
                        const char *slot)
{
    QAction *item = addCommand(menu, titleKey, actionName, keys, [slot] { runEditCommand(slot); });
    item->setProperty(editProperty, true);
    return item;
}

void addApplicationMenu(QMenuBar *bar, AppDelegate &delegate)
{
    // Its title is the program's name in every language.
    QMenu *menu = addMenu(bar, QStringLiteral("Brimvale"), "applicationMenu");
    addCommand(menu, "about", "showAboutBox", {}, [&delegate] { delegate.showAboutBox(); });
    addCommand(menu, "check_updates", "checkForUpdates", {}, [&delegate] { delegate.checkForUpdates(); });
    menu->addSeparator();

    QMenu *languages = menu->addMenu(menuText(tr_(QStringLiteral("language"))));
    languages->setObjectName(QStringLiteral("languageMenu"));
    auto *group = new QActionGroup(languages);
    const QString selected = AppLanguages::rawValue(L10n::shared().selectedPreference());
    auto addLanguage = [&](const QString &title, AppLanguage language) {
        const QString code = AppLanguages::rawValue(language);
        QAction *item = languages->addAction(menuText(title));
        item->setObjectName(QStringLiteral("selectLanguageItem"));
        item->setData(code);
        item->setCheckable(true);
        item->setChecked(code == selected);
        group->addAction(item);
        QObject::connect(item, &QAction::triggered, &delegate, [&delegate, code] {
            // Queued: the rebuild that follows replaces this very menu.
            QMetaObject::invokeMethod(
                &delegate, [&delegate, code] { delegate.selectLanguageItem(code); }, Qt::QueuedConnection);
        });
    };
    addLanguage(tr_(QStringLiteral("lang_system")), AppLanguage::system);
    languages->addSeparator();
    for (AppLanguage language : AppLanguages::explicitCases())
        addLanguage(AppLanguages::displayName(language), language);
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

void addFileMenu(QMenuBar *bar, AppDelegate &delegate)
{
    QMenu *menu = addMenu(bar, tr_(QStringLiteral("file")), "fileMenu");
    addCommand(menu, "new_tab", "newTab", chord(ctrl | Qt::Key_T), [&delegate] { delegate.newTab(); });
    addCommand(menu, "new", "newDocument", chord(ctrl | Qt::Key_N), [&delegate] { delegate.newDocument(); });
    addCommand(menu, "open", "openDocument", chord(ctrl | Qt::Key_O), [&delegate] { delegate.openDocument(); });
    addCommand(menu, "open_folder", "openFolderDocument", chord(ctrlShift | Qt::Key_O),
               [&delegate] { delegate.openFolderDocument(); });
    QMenu *recent = menu->addMenu(menuText(tr_(QStringLiteral("open_recent"))));
    recent->setObjectName(QStringLiteral("recentFilesMenu"));
    recent->setProperty(roleProperty, QStringLiteral("recent"));
    delegate.recentFilesMenu = recent;
    menu->addSeparator();
    addDocumentCommand(menu, delegate, "save", "saveDocument", chord(ctrl | Qt::Key_S),
                       &EditorWindowController::saveDocument);
    addDocumentCommand(menu, delegate, "save_as", "saveDocumentAs", chord(ctrlShift | Qt::Key_S),
                       &EditorWindowController::saveDocumentAs);
    addDocumentCommand(menu, delegate, "export_html", "exportHTML", chord(ctrlShift | Qt::Key_E),
                       &EditorWindowController::exportHTML);
    addCommand(menu, PlatformKeys::revealInFileManager, "revealInFinder", {},
               [&delegate] { delegate.revealInFinder(); });
    addDocumentCommand(menu, delegate, "reload", "reloadDocument", chord(ctrl | Qt::Key_R),
                       &EditorWindowController::reloadFromDisk);
    menu->addSeparator();
    addCommand(menu, "page_setup", "pageSetup", chord(ctrlShift | Qt::Key_P), [&delegate] { delegate.pageSetup(); });
    addDocumentCommand(menu, delegate, "print", "printDocument", chord(ctrl | Qt::Key_P),
                       &EditorWindowController::printDocument);
    menu->addSeparator();
    addCommand(menu, "close_window", "performClose", chord(ctrl | Qt::Key_W), [&delegate] {
        QMetaObject::invokeMethod(
            &delegate, [&delegate] { delegate.performClose(); }, Qt::QueuedConnection);
    });
}

void addEditMenu(QMenuBar *bar, AppDelegate &delegate)
{
    QMenu *menu = addMenu(bar, tr_(QStringLiteral("edit")), "editMenu");
    addEditCommand(menu, "undo", "undo", chord(ctrl | Qt::Key_Z), "undo");
    addEditCommand(menu, "redo", "redo", chord(ctrlShift | Qt::Key_Z), "redo");
    menu->addSeparator();
    addEditCommand(menu, "cut", "cut", chord(ctrl | Qt::Key_X), "cut");
    addEditCommand(menu, "copy", "copy", chord(ctrl | Qt::Key_C), "copy");
    addDocumentCommand(menu, delegate, "copy_rich", "copyRichText", chord(ctrlAlt | Qt::Key_C),
                       &EditorWindowController::copyRichText);
    addEditCommand(menu, "paste", "paste", chord(ctrl | Qt::Key_V), "paste");
    addDocumentCommand(menu, delegate, "paste_plain", "pasteAsPlainText", chord(ctrlShift | Qt::Key_V),
                       &EditorWindowController::pasteAsPlainText);
    addEditCommand(menu, "select_all", "selectAll", chord(ctrl | Qt::Key_A), "selectAll");
    menu->addSeparator();
    addDocumentCommand(menu, delegate, "insert_datetime", "insertDateTime", chord(ctrlShift | Qt::Key_D),
                       &EditorWindowController::insertDateTime);
    addDocumentCommand(menu, delegate, "goto_line", "goToLine", chord(ctrl | Qt::Key_L),
                       &EditorWindowController::showGoToLinePrompt);
    menu->addSeparator();
    addDocumentCommand(menu, delegate, "find", "findAction", chord(ctrl | Qt::Key_F),
                       [](EditorWindowController &c) { c.showFindBar(false); });
    addDocumentCommand(menu, delegate, "find_next", "findNextAction", chord(ctrl | Qt::Key_G),
                       &EditorWindowController::performFindNext);
    addDocumentCommand(menu, delegate, "find_prev", "findPreviousAction", chord(ctrlShift | Qt::Key_G),
                       &EditorWindowController::performFindPrevious);
    addDocumentCommand(menu, delegate, "replace", "replaceAction", chord(ctrlAlt | Qt::Key_F),
                       [](EditorWindowController &c) { c.showFindBar(true); });
}

void addFormatMenu(QMenuBar *bar, AppDelegate &delegate)
{
    // Each item runs the window's own command, which holds its markers: the menu keeps no copy.
    QMenu *menu = addMenu(bar, tr_(QStringLiteral("format")), "formatMenu");
    addDocumentCommand(menu, delegate, "bold", "toggleBoldAction", chord(ctrl | Qt::Key_B),
                       &EditorWindowController::toggleBold);
    addDocumentCommand(menu, delegate, "italic", "toggleItalicAction", chord(ctrl | Qt::Key_I),
                       &EditorWindowController::toggleItalic);
    addDocumentCommand(menu, delegate, "strikethrough", "toggleStrikethroughAction", chord(ctrlShift | Qt::Key_X),
                       &EditorWindowController::toggleStrikethrough);
    addDocumentCommand(menu, delegate, "inline_code", "toggleInlineCodeAction", chord(ctrlShift | Qt::Key_C),
                       &EditorWindowController::toggleInlineCode);
    addDocumentCommand(menu, delegate, "code_block", "insertCodeBlockAction", chord(ctrlShift | Qt::Key_K),
                       &EditorWindowController::insertCodeBlock);
    addDocumentCommand(menu, delegate, "insert_link", "insertLinkAction", chord(ctrl | Qt::Key_K),
                       &EditorWindowController::insertLink);
    menu->addSeparator();
    addDocumentCommand(menu, delegate, "task_list", "toggleTaskListAction", chord(ctrlShift | Qt::Key_T),
                       &EditorWindowController::toggleTaskList);
    addDocumentCommand(menu, delegate, "bullet_list", "toggleBulletListAction", chord(ctrlShift | Qt::Key_L),
                       &EditorWindowController::toggleBulletList);
    addDocumentCommand(menu, delegate, "numbered_list", "toggleNumberListAction", chord(ctrlAltShift | Qt::Key_O),
                       &EditorWindowController::toggleNumberList);
    addDocumentCommand(menu, delegate, "blockquote", "toggleBlockquoteAction", chord(ctrlShift | Qt::Key_U),
                       &EditorWindowController::toggleBlockquote);
}

void addViewMenu(QMenuBar *bar, AppDelegate &delegate)
{
    QMenu *menu = addMenu(bar, tr_(QStringLiteral("view")), "viewMenu");
    menu->setProperty(roleProperty, QStringLiteral("view"));
    delegate.viewMenu = menu;
    auto stateful = [](QAction *item, const AppDelegate::MenuState &state) {
        item->setCheckable(true);
        item->setData(QVariant::fromValue(state));
        return item;
    };
    auto mode = [](EditorViewMode mode) { return [mode](EditorWindowController &c) { c.setViewMode(mode); }; };
    stateful(addDocumentCommand(menu, delegate, "mode_edit", "setModeEdit", chord(ctrl | Qt::Key_1),
                                mode(EditorViewMode::edit)),
             AppDelegate::MenuState::mode(EditorViewMode::edit));
    stateful(addDocumentCommand(menu, delegate, "mode_split", "setModeSplit", chord(ctrl | Qt::Key_2),
                                mode(EditorViewMode::split)),
             AppDelegate::MenuState::mode(EditorViewMode::split));
    stateful(addDocumentCommand(menu, delegate, "mode_preview", "setModePreview", chord(ctrl | Qt::Key_3),
                                mode(EditorViewMode::preview)),
             AppDelegate::MenuState::mode(EditorViewMode::preview));
    addDocumentCommand(menu, delegate, "toggle_preview", "togglePreview", chord(ctrl | Qt::Key_E),
                       &EditorWindowController::togglePreview);
    menu->addSeparator();
    stateful(addDocumentCommand(menu, delegate, "toggle_sidebar", "toggleSidebar", chord(ctrl | Qt::Key_Backslash),
                                &EditorWindowController::toggleSidebarAction),
             AppDelegate::MenuState::sidebar());
    // Option alone, as the chord is on the other desktop: Alt+Z.
    stateful(addDocumentCommand(menu, delegate, "word_wrap", "toggleWordWrap", chord(Qt::AltModifier | Qt::Key_Z),
                                &EditorWindowController::toggleWordWrap),
             AppDelegate::MenuState::wordWrap());
    menu->addSeparator();
    QAction *zoomIn = addDocumentCommand(menu, delegate, "zoom_in", "zoomIn", chord(ctrl | Qt::Key_Plus),
                                         &EditorWindowController::zoomIn);
    // On most keyboards "+" needs Shift: Ctrl+= zooms in as well.
    zoomIn->setShortcuts({chord(ctrl | Qt::Key_Plus), chord(ctrl | Qt::Key_Equal)});
    addDocumentCommand(menu, delegate, "zoom_out", "zoomOut", chord(ctrl | Qt::Key_Minus),
                       &EditorWindowController::zoomOut);
    addDocumentCommand(menu, delegate, "zoom_reset", "resetZoom", chord(ctrl | Qt::Key_0),
                       &EditorWindowController::resetZoom);
}

void addKeepAwakeMenu(QMenuBar *bar, AppDelegate &delegate)
{
    QMenu *menu = addMenu(bar, tr_(QStringLiteral("keep_awake")), "awakeMenu");
    menu->setProperty(roleProperty, QStringLiteral("awake"));
    delegate.awakeMenu = menu;
    int position = 0;
    for (const auto &[key, state] : AppDelegate::MenuState::awakeChoices()) {
        if (position++ == 2)
            menu->addSeparator();
        QAction *item = addCommand(menu, key, "setAwakeMode", {}, {});
        item->setCheckable(true);
        item->setData(QVariant::fromValue(state));
        QObject::connect(item, &QAction::triggered, &delegate,
                         [&delegate, state = state] { delegate.setAwakeMode(state); });
    }
}

void addWindowMenu(QMenuBar *bar, AppDelegate &delegate)
{
    QMenu *menu = addMenu(bar, tr_(QStringLiteral("window")), "windowMenu");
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
    QMenu *moveTo = menu->addMenu(menuText(tr_(QStringLiteral("move_tab_to_other_window"))));
    moveTo->setObjectName(QStringLiteral("moveTabToWindowMenu"));
    moveTo->menuAction()->setObjectName(QStringLiteral("moveTabToWindow"));
    addCommand(menu, "bring_all_front", "arrangeInFront", {}, [&delegate] { delegate.bringAllToFront(); });
    // The list of open windows follows, built each time the menu opens.
    QAction *listStart = menu->addSeparator();
    listStart->setObjectName(QStringLiteral("windowListStart"));
    menu->setProperty(roleProperty, QStringLiteral("window"));
}

void addHelpMenu(QMenuBar *bar, AppDelegate &delegate)
{
    QMenu *menu = addMenu(bar, tr_(QStringLiteral("help")), "helpMenu");
    addCommand(menu, "website", "openOfficialSite", {}, [&delegate] { delegate.openOfficialSite(); });
    addCommand(menu, "check_updates", "checkForUpdates", {}, [&delegate] { delegate.checkForUpdates(); });
}

} // namespace MenuBar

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
    auto *bar = new QMenuBar(window);
    bar->setObjectName(QStringLiteral("mainMenu"));
    MenuBar::addApplicationMenu(bar, *this);
    MenuBar::addFileMenu(bar, *this);
    MenuBar::addEditMenu(bar, *this);
    MenuBar::addFormatMenu(bar, *this);
    MenuBar::addViewMenu(bar, *this);
    MenuBar::addKeepAwakeMenu(bar, *this);
    MenuBar::addWindowMenu(bar, *this);
    MenuBar::addHelpMenu(bar, *this);

    QList<int> chords;
    for (QMenu *menu : bar->findChildren<QMenu *>()) {
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { menuNeedsUpdate(menu); });
        for (QAction *item : menu->actions())
            if (!item->property(editProperty).toBool())
                for (const QKeySequence &keys : item->shortcuts())
                    if (!keys.isEmpty())
                        chords.append(keys[0].toCombined());
    }
    bar->setProperty(chordsProperty, QVariant::fromValue(chords));
    return bar;
}

void AppDelegate::rebuildMenu()
{
    // Every window has a menu bar of its own: each one is made afresh in the current language.
    for (TabHostWindow *host : m_hosts)
        host->setMenuBar(buildMenuBar(host));
    emit menusRebuilt();
}

void AppDelegate::menuNeedsUpdate(QMenu *menu)
{
    const QString role = menu->property(roleProperty).toString();
    if (role == QLatin1String("recent")) {
        rebuildRecentFilesMenu(menu);
        return;
    }
    if (role == QLatin1String("window")) {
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
    if (role != QLatin1String("awake") && role != QLatin1String("view"))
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
            item->setChecked(controller && controller->viewMode == state.viewMode);
            break;
        case MenuState::Kind::sidebar:
            item->setChecked(controller && controller->isSidebarVisible);
            break;
        case MenuState::Kind::wordWrap:
            item->setChecked(controller && controller->wordWrapEnabled());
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
    if (!controller || !controller->fileURL)
        return;
    const QString path = *controller->fileURL;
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
