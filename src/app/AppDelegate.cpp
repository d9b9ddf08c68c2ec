#include "app/AppDelegate.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>

#include <utility>

#include "app/MenuBar.h"
#include "app/TabHostWindow.h"
#include "l10n/AppLanguage.h"
#include "l10n/L10n.h"
#include "panels/EditContextMenu.h"
#include "platform/Alert.h"
#include "platform/FilePanels.h"
#include "services/UpdateManager.h"

namespace {

AppDelegate *sharedDelegate = nullptr;

// Two spellings of one file ("a/../b.md", a link) are the same document.
QString canonicalKey(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// The 65 extensions the Open panel offers.
const QStringList &openPanelExtensions()
{
    static const QStringList extensions = {
        "md",    "markdown", "mdown", "mkdn",  "mdx",        "rst",   "adoc",  "org",     "txt",   "text", "log",
        "conf",  "cfg",      "ini",   "env",   "properties", "tsv",   "csv",   "diff",    "patch", "html", "htm",
        "xhtml", "svg",      "xml",   "plist", "json",       "jsonc", "jsonl", "yaml",    "yml",   "toml", "css",
        "scss",  "less",     "js",    "mjs",   "cjs",        "jsx",   "ts",    "tsx",     "py",    "rb",   "go",
        "rs",    "java",     "kt",    "swift", "c",          "h",     "cpp",   "hpp",     "m",     "mm",   "cs",
        "php",   "lua",      "sh",    "bash",  "zsh",        "fish",  "sql",   "graphql", "tex",   "bib"};
    return extensions;
}

} // namespace

AppDelegate::AppDelegate(QObject *parent) : QObject(parent)
{
    sharedDelegate = this;
    quitApplication = [] { QCoreApplication::quit(); };
    EditorWindowController::setRouter(this);
    qApp->installEventFilter(this);
    EditContextMenu::installForFields();
    connect(&m_recentDocuments, &RecentDocumentsUpdater::pathsChanged, this, [this] {
        if (m_shownRecentMenu && m_shownRecentMenu->isVisible())
            fillRecentFilesMenu(m_shownRecentMenu);
    });
}

AppDelegate::~AppDelegate()
{
    noteHeldRecentDocuments();
    qApp->removeEventFilter(this);
    if (EditorWindowController::router() == this)
        EditorWindowController::setRouter(nullptr);
    m_quitting = true;
    const QList<EditorWindowController *> controllers = m_windowControllers;
    m_windowControllers.clear();
    for (EditorWindowController *controller : controllers)
        delete controller; // and its page with it
    qDeleteAll(m_hosts);
    m_hosts.clear();
    if (sharedDelegate == this)
        sharedDelegate = nullptr;
}

AppDelegate *AppDelegate::shared()
{
    return sharedDelegate;
}

// ---- Start-up

void AppDelegate::applicationDidFinishLaunching(const QStringList &launchPaths)
{
    // The last window closing ends the program (there is no dock to bring one back), but only
    // once its documents have been asked about: the shell decides, not the toolkit.
    QApplication::setQuitOnLastWindowClosed(false);
    connect(&L10n::shared(), &L10n::languageChanged, this, &AppDelegate::retitleMenus, Qt::UniqueConnection);
    m_launched = true;
    // A window made before the launch gets its menu bar now; each one keeps it for good.
    for (TabHostWindow *host : m_hosts)
        if (!qobject_cast<MenuBar *>(host->menuWidget()))
            giveMenuBar(host);
    // The silent check for a newer release, once per launch: it speaks only when there is one.
    if (checkForUpdatesAtLaunch)
        QTimer::singleShot(3000, this, [] { UpdateManager::shared().checkForUpdates(false); });
    // The list is read once the window is up, so the recent-files menu is ready when first opened.
    runAfterFirstFrame([this] { m_recentDocuments.refresh(); });
    // The last session comes back first; files given at the start open beside it.
    restoreSession();
    if (!launchPaths.isEmpty()) {
        m_holdRecentNotes = true;
        runAfterFirstFrame([this] { noteHeldRecentDocuments(); });
        applicationOpenFiles(launchPaths);
        m_holdRecentNotes = false;
    }
    if (m_windowControllers.isEmpty()) {
        // An untitled start puts its window up before the document is made: the desktop maps it
        // while the page is being built, and nothing is painted before the page is in it. (A
        // start with files shows its window once they are loaded.)
        if (m_hosts.isEmpty()) {
            TabHostWindow *host = createHost();
            host->show();
            m_frontHost = host;
        }
        newDocument();
    }
    runAfterFirstFrame([this] { offerRecoveredCopies(); });
}

// ---- Unsaved work of a program that ended

void AppDelegate::offerRecoveredCopies()
{
    if (m_quitting)
        return;
    // A question already open (a file that could not be opened) is answered first.
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(250, this, &AppDelegate::offerRecoveredCopies);
        return;
    }
    RecoveryStore *store = RecoveryStore::current();
    if (!store || !store->isOpen())
        return;
    const QLocale locale(AppLanguages::rawValue(L10n::shared().currentLanguage()));
    const QList<RecoveryCopy> copies = store->orphanedCopies();
    for (const RecoveryCopy &copy : copies) {
        if (m_quitting)
            return;
        Alert alert;
        QString name = copy.header.documentPath ? QFileInfo(*copy.header.documentPath).fileName()
                                                : tr_(QStringLiteral("untitled_doc_name"));
        // Two copies of files of the same name (in different folders): the folder tells them
        // apart, as the windows' titles do.
        if (copy.header.documentPath) {
            const QFileInfo file(*copy.header.documentPath);
            const bool nameShared = std::any_of(copies.begin(), copies.end(), [&](const RecoveryCopy &other) {
                return other.header.documentPath && other.header.documentPath != copy.header.documentPath &&
                       QFileInfo(*other.header.documentPath).fileName() == file.fileName();
            });
            if (nameShared)
                name += QStringLiteral(" \u2014 ") + QDir::toNativeSeparators(file.absolutePath());
        }
        alert.messageText = tr_(QStringLiteral("recovery_offer_title")).replace(QStringLiteral("%@"), name);
        alert.informativeText = tr_(QStringLiteral("recovery_offer_msg"))
                                    .replace(QStringLiteral("%@"),
                                             locale.toString(copy.header.written.toLocalTime(), QLocale::ShortFormat));
        alert.buttons = {tr_(QStringLiteral("recovery_recover")), tr_(QStringLiteral("recovery_discard")),
                         tr_(QStringLiteral("recovery_later"))};
        EditorWindowController *anchor = activeController();
        if (!anchor)
            if (TabHostWindow *front = frontHost())
                anchor = front->currentController();
        switch (alert.runModal(anchor ? anchor->page() : nullptr)) {
        case Alert::firstButton:
            recoverCopy(copy);
            break;
        case Alert::secondButton:
            store->removeCopy(copy.copyPath);
            break;
        default:
            break; // kept: offered again after this program ends
        }
    }
}

EditorWindowController *AppDelegate::recoverCopy(const RecoveryCopy &copy)
{
    RecoveryCopy restored = copy;
    EditorWindowController *target = nullptr;
    if (copy.header.documentPath) {
        const QString key = canonicalKey(*copy.header.documentPath);
        for (EditorWindowController *controller : m_windowControllers) {
            if (!controller->document().filePath() || canonicalKey(*controller->document().filePath()) != key)
                continue;
            if (controller->document().isModified()) {
                // That file already has unsaved edits here: the copy comes back untitled beside
                // them, so that neither overwrites the other unasked.
                restored.header.documentPath.reset();
                restored.header.documentPathBytes.clear();
            } else {
                target = controller;
            }
            break;
        }
    }
    if (!target && m_windowControllers.size() == 1) {
        EditorWindowController *only = m_windowControllers.first();
        if (!only->document().filePath() && !only->document().isModified() && only->document().length() == 0)
            target = only;
    }
    if (!target) {
        target = new EditorWindowController();
        adopt(target);
        target->restoreRecoveredCopy(restored);
        addTabbedWindow(target, activeController());
    } else {
        target->restoreRecoveredCopy(restored);
    }
    showWindow(target);
    return target;
}

void AppDelegate::runAfterFirstFrame(std::function<void()> work)
{
    if (m_firstFrameShown) {
        work();
        return;
    }
    if (m_afterFirstFrame.isEmpty()) {
        // Should no window ever paint (started hidden, no display), the work still gets done.
        QTimer::singleShot(2000, this, &AppDelegate::firstFrameShown);
    }
    m_afterFirstFrame.append(std::move(work));
}

void AppDelegate::firstFrameShown()
{
    m_firstFrameShown = true;
    const QList<std::function<void()>> work = std::exchange(m_afterFirstFrame, {});
    for (const std::function<void()> &item : work)
        item();
}

void AppDelegate::noteHeldRecentDocuments()
{
    const QStringList held = std::exchange(m_heldRecentNotes, {});
    for (const QString &path : held)
        m_recentDocuments.note(path);
}

void AppDelegate::receiveHandedOverFiles(const QStringList &paths)
{
    if (m_quitting)
        return;
    // While a question is open (a save prompt, the quit sequence) nothing new is opened under
    // it: the files wait until the question has been answered.
    if (QApplication::activeModalWidget() || !pendingTerminateControllers.isEmpty()) {
        QTimer::singleShot(250, this, [this, paths] { receiveHandedOverFiles(paths); });
        return;
    }
    if (paths.isEmpty())
        reopenFromSecondStart();
    else
        applicationOpenFiles(paths);
}

void AppDelegate::refuseNames(const QStringList &names)
{
    if (m_quitting)
        return;
    for (const QString &name : names) {
        EditorWindowController *front = activeController();
        if (!front) {
            front = new EditorWindowController(std::nullopt, std::nullopt);
            adopt(front);
            showWindow(front);
        }
        front->showOpenFailure(FileError::nameNotUTF8(name));
    }
}

void AppDelegate::applicationOpenFiles(const QStringList &paths)
{
    for (const QString &path : paths) {
        const QFileInfo info(path);
        EditorWindowController *active = activeController();
        if (info.exists() && info.isDir()) {
            if (active) {
                active->openFolder(info.absoluteFilePath());
                showWindow(active);
            } else {
                auto *controller = new EditorWindowController(std::nullopt, info.absoluteFilePath());
                adopt(controller);
                showWindow(controller);
            }
        } else {
            openFileInTab(info.absoluteFilePath(), active);
        }
    }
}

void AppDelegate::openFolder(const QString &folderPath)
{
    if (EditorWindowController *active = activeController()) {
        active->openFolder(folderPath);
        showWindow(active);
        return;
    }
    auto *controller = new EditorWindowController(std::nullopt, folderPath);
    adopt(controller);
    showWindow(controller);
}

EditorWindowController *AppDelegate::activeController() const
{
    if (QWidget *key = QApplication::activeWindow()) {
        // A window that belongs to no document (a dialog, a panel) is key: no document is active.
        auto *host = qobject_cast<TabHostWindow *>(key);
        if (!host || !m_hosts.contains(host))
            return nullptr;
        EditorWindowController *current = host->currentController();
        return m_windowControllers.contains(current) ? current : nullptr;
    }
    // No window is key: the program is in the background, or the window manager has not yet
    // activated the window just raised (activation arrives later here). The tab in front of the
    // window brought forward last is the one the user sees, so files handed over in a row line
    // up after each other rather than all after the first document.
    if (TabHostWindow *front = frontHost())
        if (EditorWindowController *current = front->currentController(); m_windowControllers.contains(current))
            return current;
    return m_windowControllers.isEmpty() ? nullptr : m_windowControllers.first();
}

void AppDelegate::newDocument()
{
    auto *controller = new EditorWindowController();
    adopt(controller);
    showWindow(controller);
}

void AppDelegate::newTab()
{
    auto *controller = new EditorWindowController();
    adopt(controller);
    EditorWindowController *active = activeController();
    if (active && hostOf(active))
        insertAfter(controller, active);
    else
        showWindow(controller);
}

void AppDelegate::newWindow()
{
    auto *controller = new EditorWindowController();
    adopt(controller);
    TabHostWindow *host = createHost();
    host->insertController(controller);
    host->showAndRaise(controller);
    m_frontHost = host;
    emit windowsChanged();
}

void AppDelegate::selectNeighbouringTab(bool forward)
{
    EditorWindowController *active = activeController();
    TabHostWindow *host = hostOf(active);
    if (!host || host->count() < 2)
        return;
    const QList<EditorWindowController *> tabs = host->controllers();
    const qsizetype at = tabs.indexOf(active);
    const qsizetype count = tabs.size();
    host->setCurrentController(tabs[(at + (forward ? 1 : count - 1)) % count]);
}

void AppDelegate::openDocument()
{
    OpenPanelRequest request;
    request.title = dialogTitle(tr_(QStringLiteral("open")));
    request.allowedExtensions = openPanelExtensions();
    request.allowedName = tr_(QStringLiteral("text_documents"));
    request.canChooseFiles = true;
    request.canChooseDirectories = false;
    request.allowsMultipleSelection = true;
    EditorWindowController *active = activeController();
    const QStringList chosen = FilePanels::current().runOpenPanel(request, active ? active->page() : nullptr);
    // Each file goes after the one before it, so a multiple selection lands as tabs of one
    // window in the panel's order.
    EditorWindowController *after = activeController();
    for (const QString &path : chosen)
        after = routeFile(path, after);
}

void AppDelegate::openFolderDocument()
{
    OpenPanelRequest request;
    request.title = dialogTitle(tr_(QStringLiteral("open_folder")));
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = false;
    EditorWindowController *active = activeController();
    const QStringList chosen = FilePanels::current().runOpenPanel(request, active ? active->page() : nullptr);
    if (!chosen.isEmpty() && !chosen.first().isEmpty())
        openFolder(chosen.first());
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    if (!hasVisibleWindows)
        newDocument();
    return true;
}

void AppDelegate::reopenFromSecondStart()
{
    bool visible = false;
    for (TabHostWindow *host : m_hosts)
        visible |= host->isVisible() && !host->isMinimized();
    applicationShouldHandleReopen(visible);
    // The user started the program again: show them the window they would have got.
    if (TabHostWindow *host = frontHost())
        host->showAndRaise();
}

// ---- Routing

void AppDelegate::openFiles(const QStringList &paths, EditorWindowController *from)
{
    EditorWindowController *after = from;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (info.exists() && info.isDir())
            openFolder(info.absoluteFilePath());
        else
            after = routeFile(info.absoluteFilePath(), after ? after : activeController());
    }
}

void AppDelegate::openFileInTab(const QString &path, EditorWindowController *preferredWindow)
{
    routeFile(path, preferredWindow);
}

bool AppDelegate::isOpen(const QString &path) const
{
    const QString key = canonicalKey(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    for (const EditorWindowController *controller : m_windowControllers)
        if (controller->document().filePath() && canonicalKey(*controller->document().filePath()) == key)
            return true;
    return false;
}

EditorWindowController *AppDelegate::routeFile(const QString &path, EditorWindowController *preferredWindow)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (m_holdRecentNotes) {
        m_heldRecentNotes.append(absolute);
    } else {
        noteHeldRecentDocuments(); // the launch files first, so the newest stays on top
        m_recentDocuments.note(absolute);
    }

    const QString key = canonicalKey(absolute);
    for (EditorWindowController *controller : m_windowControllers) {
        if (controller->document().filePath() && canonicalKey(*controller->document().filePath()) == key) {
            showWindow(controller);
            return controller;
        }
    }

    if (m_windowControllers.size() == 1) {
        EditorWindowController *only = m_windowControllers.first();
        if (!only->document().filePath() && !only->document().isModified()) {
            only->loadFile(absolute);
            showWindow(only);
            return only;
        }
    }

    auto *controller = new EditorWindowController(absolute, std::nullopt);
    adopt(controller);
    EditorWindowController *host =
        preferredWindow && m_windowControllers.contains(preferredWindow) ? preferredWindow : activeController();
    if (host && hostOf(host))
        insertAfter(controller, host);
    else
        showWindow(controller);
    return controller;
}

void AppDelegate::addTabbedWindow(EditorWindowController *newController, EditorWindowController *after)
{
    if (!newController)
        return;
    if (!m_windowControllers.contains(newController))
        adopt(newController);
    EditorWindowController *host = after && m_windowControllers.contains(after) ? after : activeController();
    if (host && host != newController && hostOf(host))
        insertAfter(newController, host);
    else
        showWindow(newController);
}

void AppDelegate::insertAfter(EditorWindowController *controller, EditorWindowController *after)
{
    TabHostWindow *host = hostOf(after);
    if (TabHostWindow *old = hostOf(controller))
        old->removeController(controller);
    host->insertController(controller, host->indexOf(after) + 1);
    host->showAndRaise(controller);
    m_frontHost = host;
    emit windowsChanged();
}

void AppDelegate::showWindow(EditorWindowController *controller)
{
    if (!controller)
        return;
    TabHostWindow *host = hostOf(controller);
    if (!host) {
        // Where the window would be gathered into the front window's tab group: a tab at the
        // end of the front window, or a window of its own when none is open.
        host = frontHost();
        if (!host)
            host = createHost();
        host->insertController(controller);
    }
    host->showAndRaise(controller);
    m_frontHost = host;
    emit windowsChanged();
}

void AppDelegate::adopt(EditorWindowController *controller)
{
    // A new document takes the view the user chose last; a sidebar shown for a folder stays.
    EditorViewChoices choices = EditorWindowController::lastViewChoices();
    choices.sidebarVisible = choices.sidebarVisible || controller->sidebarShown();
    controller->applyViewChoices(choices);
    controller->setRemembersViewChoices(true);
    m_windowControllers.append(controller);
    connect(controller, &EditorWindowController::windowWillClose, this, &AppDelegate::controllerWillClose,
            Qt::UniqueConnection);
}

void AppDelegate::controllerWillClose(EditorWindowController *controller)
{
    // Identity, not equality: only this very controller leaves the list.
    m_windowControllers.removeAll(controller);
    pendingTerminateControllers.removeAll(controller);
    TabHostWindow *host = hostOf(controller);
    if (host)
        host->removeController(controller);
    controller->deleteLater(); // and its page with it
    if (host && host->count() == 0)
        retireHost(host);
    emit windowsChanged();
}

// ---- Windows

TabHostWindow *AppDelegate::createHost()
{
    auto *host = new TabHostWindow();
    // Later windows step down and right from the front one, so none hides another exactly.
    if (TabHostWindow *front = frontHost()) {
        QRect frame = front->geometry().translated(28, 28);
        if (const QScreen *screen = front->screen(); screen && !screen->availableGeometry().contains(frame))
            frame.moveTopLeft(screen->availableGeometry().topLeft());
        host->setGeometry(frame);
    }
    host->closeTabHandler = [this](EditorWindowController *controller) { return closeTab(controller); };
    host->closeWindowHandler = [this](TabHostWindow *window) { return closeHost(window); };
    host->moveTabToNewWindowHandler = [this](EditorWindowController *controller, std::optional<QPoint> where) {
        moveTabToNewWindow(controller, where);
    };
    connect(host, &TabHostWindow::activated, this, [this](TabHostWindow *window) { m_frontHost = window; });
    m_hosts.append(host);
    if (m_launched)
        giveMenuBar(host);
    return host;
}

void AppDelegate::giveMenuBar(TabHostWindow *host)
{
    MenuBar *bar = buildMenuBar(host);
    host->setMenuBar(bar);
    host->setToolbarActions(bar->toolbarActions());
}

void AppDelegate::retireHost(TabHostWindow *host)
{
    if (!m_hosts.removeAll(host))
        return;
    host->closingForGood = true;
    host->saveFrame();
    host->hide();
    host->deleteLater();
    // On this desktop there is no dock icon to bring a window back: the last one closing quits.
    if (m_hosts.isEmpty() && m_windowControllers.isEmpty() && !m_quitting) {
        m_quitting = true;
        if (quitApplication)
            quitApplication();
    }
}

QList<TabHostWindow *> AppDelegate::hostWindows() const
{
    return m_hosts;
}

TabHostWindow *AppDelegate::hostOf(const EditorWindowController *controller) const
{
    for (TabHostWindow *host : m_hosts)
        if (host->indexOf(controller) >= 0)
            return host;
    return nullptr;
}

TabHostWindow *AppDelegate::frontHost() const
{
    if (m_frontHost && m_hosts.contains(m_frontHost.data()))
        return m_frontHost;
    if (auto *active = qobject_cast<TabHostWindow *>(QApplication::activeWindow()); active && m_hosts.contains(active))
        return active;
    return m_hosts.isEmpty() ? nullptr : m_hosts.last();
}

void AppDelegate::moveTabToNewWindow(EditorWindowController *controller, std::optional<QPoint> where)
{
    TabHostWindow *old = hostOf(controller);
    if (!old || old->count() < 2)
        return;
    old->removeController(controller);
    TabHostWindow *host = createHost();
    if (where)
        host->move(*where);
    host->insertController(controller);
    host->showAndRaise(controller);
    m_frontHost = host;
    emit windowsChanged();
}

void AppDelegate::moveTabToWindow(EditorWindowController *controller, TabHostWindow *target)
{
    TabHostWindow *old = hostOf(controller);
    if (!old || !target || old == target || !m_hosts.contains(target))
        return;
    old->removeController(controller);
    target->insertController(controller);
    target->showAndRaise(controller);
    m_frontHost = target;
    if (old->count() == 0) {
        // Its only tab moved: the empty window goes without asking anything.
        m_hosts.removeAll(old);
        old->closingForGood = true;
        old->hide();
        old->deleteLater();
    }
    emit windowsChanged();
}

void AppDelegate::mergeAllWindows()
{
    TabHostWindow *target = frontHost();
    if (!target || m_hosts.size() < 2)
        return;
    EditorWindowController *current = target->currentController();
    for (TabHostWindow *host : QList<TabHostWindow *>(m_hosts)) {
        if (host == target)
            continue;
        for (EditorWindowController *controller : host->controllers()) {
            host->removeController(controller);
            target->insertController(controller);
        }
        // Its tabs moved: the empty window goes without asking anything.
        m_hosts.removeAll(host);
        host->closingForGood = true;
        host->hide();
        host->deleteLater();
    }
    target->showAndRaise(current);
    emit windowsChanged();
}

void AppDelegate::bringAllToFront()
{
    TabHostWindow *front = frontHost();
    for (TabHostWindow *host : m_hosts)
        if (host != front)
            host->showAndRaise();
    if (front)
        front->showAndRaise();
}

void AppDelegate::minimizeWindow()
{
    if (auto *host = qobject_cast<TabHostWindow *>(QApplication::activeWindow()))
        host->showMinimized();
}

void AppDelegate::zoomWindow()
{
    if (auto *host = qobject_cast<TabHostWindow *>(QApplication::activeWindow()))
        host->isMaximized() ? host->showNormal() : host->showMaximized();
}

// ---- Closing and quitting

bool AppDelegate::closeTab(EditorWindowController *controller)
{
    if (!controller || !m_windowControllers.contains(controller))
        return false;
    if (TabHostWindow *host = hostOf(controller))
        host->setCurrentController(controller);
    if (!controller->windowShouldClose())
        return false;
    controller->windowWillCloseNow();
    // A controller that did not report its closing is let go here, so no tab is left orphaned.
    if (m_windowControllers.contains(controller))
        controllerWillClose(controller);
    return true;
}

bool AppDelegate::closeHost(TabHostWindow *host)
{
    // Closing the last window ends the program: what it showed is the session to come back.
    const std::optional<Session::State> session =
        m_hosts.size() == 1 && m_hosts.first() == host ? std::optional(captureSession()) : std::nullopt;
    // Each document answers its own question, left to right; a cancel keeps the rest open.
    for (EditorWindowController *controller : host->controllers())
        if (!closeTab(controller))
            return false;
    if (session && host->count() == 0)
        saveSession(*session);
    // A tab that arrived while a question was open stays, and so does its window.
    return host->count() == 0;
}

void AppDelegate::performClose()
{
    if (EditorWindowController *active = activeController())
        closeTab(active);
}

bool AppDelegate::applicationShouldTerminate()
{
    pendingTerminateControllers.clear();
    for (EditorWindowController *controller : m_windowControllers)
        if (controller->document().isModified())
            pendingTerminateControllers.append(controller);
    if (pendingTerminateControllers.isEmpty())
        return true;
    return drainTerminateQueue();
}

bool AppDelegate::drainTerminateQueue()
{
    while (!pendingTerminateControllers.isEmpty()) {
        EditorWindowController *controller = pendingTerminateControllers.first();
        showWindow(controller);
        const int response = controller->runCloseConfirmation();
        if (response == Alert::secondButton) {
            pendingTerminateControllers.removeFirst();
            continue;
        }
        if (response == Alert::firstButton) {
            controller->saveDocument();
            if (!controller->document().isModified()) {
                pendingTerminateControllers.removeAll(controller);
                continue;
            }
        }
        pendingTerminateControllers.clear();
        return false;
    }
    return true;
}

void AppDelegate::terminate()
{
    if (m_quitting)
        return;
    // The questions bring their documents forward; the session keeps the tabs the user had in
    // front.
    QList<std::pair<QPointer<TabHostWindow>, QPointer<EditorWindowController>>> inFront;
    for (TabHostWindow *host : m_hosts)
        inFront.append({host, host->currentController()});
    const QPointer<TabHostWindow> front = frontHost();
    if (!applicationShouldTerminate())
        return;
    m_quitting = true;
    for (const auto &[host, current] : inFront)
        if (host && current && host->indexOf(current) >= 0)
            host->setCurrentController(current);
    if (front)
        m_frontHost = front;
    saveSession(captureSession());
    for (EditorWindowController *controller : QList<EditorWindowController *>(m_windowControllers)) {
        controller->windowWillCloseNow();
        if (m_windowControllers.contains(controller))
            controllerWillClose(controller);
    }
    for (TabHostWindow *host : QList<TabHostWindow *>(m_hosts))
        retireHost(host);
    if (quitApplication)
        quitApplication();
}

void AppDelegate::terminationRequested()
{
    if (QWidget *question = QApplication::activeModalWidget()) {
        question->raise();
        question->activateWindow();
        return;
    }
    terminate();
}

bool AppDelegate::commitData(bool interactionAllowed)
{
    bool anyModified = false;
    for (EditorWindowController *controller : m_windowControllers)
        anyModified |= controller->document().isModified();
    // The desktop session ends: the windows are what the next start opens again.
    if (!anyModified) {
        saveSession(captureSession());
        return true;
    }
    // Unsaved work is never dropped silently: without leave to ask, the session waits.
    if (!interactionAllowed)
        return false;
    if (!applicationShouldTerminate())
        return false;
    saveSession(captureSession());
    return true;
}

bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // Where the platform hands files over as events (a dock, a file manager), they take the
    // same road as the command line's.
    if (event->type() == QEvent::FileOpen && watched == qApp) {
        const QString file = static_cast<QFileOpenEvent *>(event)->file();
        if (!file.isEmpty())
            receiveHandedOverFiles({file});
        return true;
    }
    // The first window has begun to paint: what waited for it goes once the frame is done and on
    // screen. The rest of the window (the text, the bars) paints in this same pass, and the frame
    // goes out at its end, so the work waits for the turn of the event loop after the next one.
    if (!m_firstFramePainted && event->type() == QEvent::Paint && qobject_cast<TabHostWindow *>(watched)) {
        m_firstFramePainted = true;
        QTimer::singleShot(0, this, [this] { QTimer::singleShot(0, this, &AppDelegate::firstFrameShown); });
    }
    return QObject::eventFilter(watched, event);
}

// ---- Alerts of files that could not be opened

void AppDelegate::presentOpenFailure(QWidget *page, const Alert &alert)
{
    bool anyWindowShown = false;
    for (const EditorWindowController *controller : m_windowControllers)
        anyWindowShown = anyWindowShown || (controller->page() && controller->page()->window()->isVisible());
    const bool pageShown = page && page->window()->isVisible();
    // While one such alert waits or shows, every later one queues behind it.
    if ((page && !pageShown && !anyWindowShown) || m_showingLaunchAlerts || !m_launchAlerts.isEmpty()) {
        // The program is still putting its first window on screen (a file named at start-up):
        // the alert waits until the window it belongs to can be seen.
        m_launchAlerts.append({alert, page});
        QTimer::singleShot(0, this, [this] { showLaunchAlerts(); });
        return;
    }
    Alert shown = alert;
    shown.runModal(page);
}

void AppDelegate::showLaunchAlerts()
{
    if (m_showingLaunchAlerts)
        return;
    m_showingLaunchAlerts = true;
    while (!m_launchAlerts.isEmpty()) {
        LaunchAlert next = m_launchAlerts.takeFirst();
        if (next.page)
            next.alert.runModal(next.page);
    }
    m_showingLaunchAlerts = false;
}
