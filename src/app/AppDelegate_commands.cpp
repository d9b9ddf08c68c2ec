/*
 * Fills menus at the moment they open and carries out commands that belong to the shell, not to
 * one document. An opening menu comes in through menuNeedsUpdate, which looks up its role and then
 * rebuilds its items or sets its check marks from the current windows, active tab and power
 * service. A click on a rebuilt item leads back to the shell, to move a tab, open a recent path or
 * clear the list, or raises the chosen window. Since windows and tabs can go while a menu stands
 * open, window items hold guarded pointers and recent items hold a copy of their path. Web and
 * folder addresses go through openUrl when it is set, otherwise to the desktop.
 */
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QUrl>

#include "app/AppDelegate.h"
#include "app/MenuBar.h"
#include "app/TabHostWindow.h"
#include "editor/PrintSettings.h"
#include "l10n/AppLanguage.h"
#include "l10n/L10n.h"
#include "l10n/PlatformKeys.h"
#include "platform/Alert.h"
#include "platform/BuildSettings.h"
#include "services/UpdateManager.h"

// The shell's side of the menus: building each window's bar, keeping the menus whose contents
// follow state up to date as they open, and the commands that are the application's own.

MenuBar *AppDelegate::buildMenuBar(QWidget *window)
{
    return new MenuBar(*this, window);
}

void AppDelegate::retitleMenus()
{
    // Every window has a menu bar of its own: each one takes the current language in place.
    for (TabHostWindow *host : m_hosts)
        if (auto *bar = qobject_cast<MenuBar *>(host->menuWidget()))
            bar->retitle();
    // Sent after the loop, so a listener that adds or reads items finds the new titles in every
    // bar.
    emit menusRetitled();
}

void AppDelegate::menuNeedsUpdate(QMenu *menu)
{
    const MenuBar *bar = MenuBar::holding(menu);
    // A menu that no bar holds counts as plain and is left as it is.
    const MenuBar::Role role = bar ? bar->roleOf(menu) : MenuBar::Role::plain;
    if (role == MenuBar::Role::recent) {
        rebuildRecentFilesMenu(menu);
        return;
    }
    if (role == MenuBar::Role::window) {
        // Everything after the windowListStart item is the list from the last opening. The flag is
        // set after the check, so the marker itself stays: with Zoom, marker, A, B, only A and B
        // are removed. The loop runs over the copy that actions() returns, so removing items does
        // not disturb it.
        bool inList = false;
        for (QAction *item : menu->actions()) {
            if (inList)
                item->deleteLater(), menu->removeAction(item);
            inList |= item->objectName() == QLatin1String("windowListStart");
        }
        // Null when the active window is not a tab host, such as a dialog; then no window in the
        // list is checked.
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
                // The window or the tab may close between filling the menu and the click; both
                // pointers then turn null and the click does nothing.
                QPointer<TabHostWindow> target(host);
                QPointer<EditorWindowController> moving(current);
                connect(item, &QAction::triggered, this, [this, target, moving] {
                    if (target && moving)
                        moveTabToWindow(moving, target);
                });
            }
            // With a single window the loop skips the only host and the submenu stays empty, so it
            // is disabled. It is also disabled when no tab is current, although every window is
            // then listed.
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
        // canConvert alone would also accept data of another type that can be converted; the type
        // comparison lets through only items that really carry a MenuState.
        if (!item->data().canConvert<MenuState>() || item->data().userType() != qMetaTypeId<MenuState>())
            continue;
        const MenuState state = item->data().value<MenuState>();
        switch (state.kind) {
        case MenuState::Kind::awake:
            item->setChecked(power().currentMode() == state.awakeMode);
            break;
        // The marks that depend on a document are cleared when no controller is active.
        case MenuState::Kind::viewMode:
            item->setChecked(controller && controller->currentViewMode() == state.viewMode);
            break;
        case MenuState::Kind::sidebar:
            item->setChecked(controller && controller->sidebarShown());
            break;
        case MenuState::Kind::wordWrap:
            item->setChecked(controller && controller->wordWrapEnabled());
            break;
        // A preference shared by all windows, so its mark is right even with no document open.
        case MenuState::Kind::lineNumbers:
            item->setChecked(EditorWindowController::lineNumbersPreferred());
            break;
        }
    }
}

void AppDelegate::rebuildRecentFilesMenu(QMenu *menu)
{
    // Must come before the fill, so that files opened at launch are already noted when the list is
    // shown.
    noteHeldRecentDocuments();
    // Remembered before the refresh, so its result can find the menu to fill again; the guarded
    // pointer turns null if the menu is destroyed first.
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
    // At most the first ten paths; a shorter list is shown whole.
    for (const QString &path : paths.mid(0, 10)) {
        const QFileInfo info(path);
        // "notes.md — /tmp/work": the name, then the folder that holds it, without a trailing slash.
        QString folder = info.absolutePath();
        // The root folder is itself a single slash: for "/notes.md" the folder is "/", and the
        // length test keeps it from becoming empty.
        if (folder.size() > 1 && folder.endsWith(u'/'))
            folder.chop(1);
        QAction *item = menu->addAction(MenuBar::menuText(info.fileName() + QStringLiteral(" \u2014 ") + folder));
        item->setObjectName(QStringLiteral("openRecentItem"));
        item->setData(path);
        connect(item, &QAction::triggered, this, [this, path] {
            // Queued, so the file opens only after the menu has finished handling the click. The
            // path is captured by value because a refill may delete the item before then.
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
    // The version goes in after translation, so each language can place the %@ where its sentence
    // needs it.
    alert.informativeText = tr_(QLatin1String(PlatformKeys::aboutBody))
                                .replace(QStringLiteral("%@"), UpdateManager::shared().currentVersion());
    // The order matters: the website button comes first, and the firstButton answer below is what
    // opens the site.
    alert.buttons = {tr_(QStringLiteral("website")), tr_(QStringLiteral("ok"))};
    EditorWindowController *active = activeController();
    if (alert.runModal(active ? active->page()->window() : nullptr) == Alert::firstButton)
        openOfficialSite();
}

void AppDelegate::openOfficialSite()
{
    // Strict parsing makes a malformed address invalid instead of quietly correcting it, so the
    // check below turns it away.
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
    // An untitled document has no path, so there is nothing to show.
    if (!controller || !controller->document().filePath())
        return;
    const QString path = *controller->document().filePath();
    const QUrl fileUrl = QUrl::fromLocalFile(path);
    const QUrl folderUrl = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    // The fallback when the file manager cannot be asked. It holds its own copy of the folder
    // address, since it may run after this method has returned.
    auto openFolder = [this, folderUrl] {
        if (openUrl)
            openUrl(folderUrl);
        else
            QDesktopServices::openUrl(folderUrl);
    };
    // A given name refers to a connection already opened under that name; if there is none, it is
    // not connected and the folder is opened instead.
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
    // Runs once, on a reply, an error or after 5000 ms without an answer, so the window keeps
    // responding meanwhile.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, openFolder] {
        if (watcher->isError())
            openFolder();
        // Deleted later because the watcher is still sending its own signal here.
        watcher->deleteLater();
    });
}

void AppDelegate::selectLanguageItem(const QString &code)
{
    // A code that matches no language leaves the current one in place.
    if (const std::optional<AppLanguage> language = AppLanguages::fromRawValue(code))
        L10n::shared().setLanguage(*language);
}

void AppDelegate::setAwakeMode(const MenuState &state)
{
    // A state of another kind is ignored. The check mark is not set here: menuNeedsUpdate reads
    // the mode from the service at the next opening.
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
    PrintSettings::runPageSetup(controller ? controller->page() : nullptr);
}
