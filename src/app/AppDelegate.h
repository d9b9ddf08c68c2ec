#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

#include "app/ApplicationCommands.h"
#include "app/RecentDocumentsUpdater.h"
#include "app/Session.h"
#include "editor/DocumentRouter.h"
#include "editor/EditorWindowController.h"
#include "services/PowerManager.h"
#include "services/RecoveryStore.h"

class QMenu;
class MenuBar;
class QMenuBar;
class TabHostWindow;

// The application shell: it lives for the whole process, owns every document window it made
// (in creation order), decides where each opened file or folder goes, and runs the orderly quit
// that asks about every modified document one at a time. Everything happens on the main thread.
class AppDelegate : public QObject, public DocumentRouter, public ApplicationCommands {
    Q_OBJECT
public:
    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;
    // The one shell of the process (the last one created), or null.
    static AppDelegate *shared();

    // ---- Start-up and routing
    // Menus, language observer, the silent update check, then the files given at launch, and an
    // untitled window when they opened none.
    void applicationDidFinishLaunching(const QStringList &launchPaths = {});
    // Names that are not UTF-8 (shown with U+FFFD), from the command line or a second start:
    // each refused with its message in the front window, none opened.
    void refuseNames(const QStringList &names);
    // Files and folders handed over from outside (command line, a second start, the file manager).
    void applicationOpenFiles(const QStringList &paths);
    void openFolder(const QString &folderPath);
    EditorWindowController *activeController() const override;
    void newDocument() override;
    void newTab() override;
    void newWindow() override;
    void selectNeighbouringTab(bool forward) override;
    void openDocument() override;
    void openFolderDocument() override;
    // A start without files while running: a window comes forward, a new one when none shows.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    void reopenFromSecondStart();
    // What a later start handed over: its files, or (empty) a request to come forward.
    void receiveHandedOverFiles(const QStringList &paths);

    // ---- DocumentRouter
    void openFiles(const QStringList &paths, EditorWindowController *from) override;
    void openFileInTab(const QString &path, EditorWindowController *preferredWindow) override;
    void addTabbedWindow(EditorWindowController *newController, EditorWindowController *after) override;
    QList<EditorWindowController *> windowControllers() const override { return m_windowControllers; }
    void presentOpenFailure(QWidget *page, const Alert &alert) override;

    // ---- Quitting and closing
    // True when the application may end now (every modified document answered).
    bool applicationShouldTerminate();
    // The Quit command: asks, then closes every window and ends the event loop.
    void terminate() override;
    // The system or the terminal asks the program to end: the same as Quit, unless a question is
    // already open, whose answer comes first (the request is then dropped: Quit again to end).
    void terminationRequested();
    // The desktop session is ending: true when it may (the same questions, if we may ask).
    bool commitData(bool interactionAllowed);
    // The Close command: the current tab of the active window (after its own question).
    void performClose() override;
    bool closeTab(EditorWindowController *controller);
    bool closeHost(TabHostWindow *host);
    // Runs `work` once the first window has painted (at once when it has): what the first frame
    // does not show waits until the user sees the window.
    void runAfterFirstFrame(std::function<void()> work);
    // Tests leave the network alone.
    bool checkForUpdatesAtLaunch = true;
    // Once the first window shows: for each recovery copy a program that ended left, one
    // question (recover, discard, decide later).
    void offerRecoveredCopies();
    // Opens the copy's text as a modified document (a tab), bound to its file and encoding.
    EditorWindowController *recoverCopy(const RecoveryCopy &copy);
    // Tests and the session replace how the event loop is ended.
    std::function<void()> quitApplication;

    // ---- The last session (AppDelegate_session.cpp)
    // Where the session is kept; empty (as in tests that do not ask for one): no session is kept
    // or opened. The program sets the user's.
    QString sessionPath;
    // The windows and tabs with a file, as they are now.
    Session::State captureSession() const;
    // Keeps the state for the next start, unless the user turned reopening off.
    void saveSession(const Session::State &state);
    // Opens the windows and tabs of the last session (the files that still exist); false when
    // there was none to open.
    bool restoreSession();
    // Whether a tab shows the file at `path` already.
    bool isOpen(const QString &path) const;

    // ---- Windows and tabs
    QList<TabHostWindow *> hostWindows() const;
    TabHostWindow *hostOf(const EditorWindowController *controller) const;
    TabHostWindow *frontHost() const;
    // Brings the controller's tab forward, placing it in a window first when it has none.
    void showWindow(EditorWindowController *controller);
    void moveTabToNewWindow(EditorWindowController *controller, std::optional<QPoint> where = std::nullopt) override;
    // Moves the tab to the end of another window's tab bar (a window left empty goes away).
    void moveTabToWindow(EditorWindowController *controller, TabHostWindow *target);
    void mergeAllWindows() override;
    void bringAllToFront() override;
    void minimizeWindow() override;
    void zoomWindow() override;

    // ---- Menus and the commands the shell carries out itself (AppDelegate_commands.cpp)
    // A language switch: every window's menus take the new language's titles in place.
    void retitleMenus();
    void menuNeedsUpdate(QMenu *menu) override;
    QObject *commandsReceiver() override { return this; }
    MenuBar *buildMenuBar(QWidget *window);
    RecentDocumentsUpdater &recentDocuments() { return m_recentDocuments; }
    // Fills the submenu from the copy of the list at hand and has the list read again; should
    // that find something else while the submenu is still open, it is filled again.
    void rebuildRecentFilesMenu(QMenu *menu);
    // Writes the files opened at launch into the recent list, if that still waits for the first
    // frame (the list is read, or the shell goes, before then).
    void noteHeldRecentDocuments();
    void openRecentItem(const QString &path);
    void clearRecentDocumentsMenu();

    void showAboutBox() override;
    void openOfficialSite() override;
    void revealInFinder() override;
    void selectLanguageItem(const QString &code) override;
    void setAwakeMode(const MenuState &state) override;
    void checkForUpdates() override;
    void pageSetup() override;
    // How a web address or folder is opened (tests record instead).
    std::function<bool(const QUrl &)> openUrl;
    // The session bus the file manager is asked over (tests start their own).
    QString fileManagerBusName;
    // The keep-awake service the menu drives (tests give their own; null: the shared one).
    PowerManager *powerManager = nullptr;
    PowerManager &power() const { return powerManager ? *powerManager : PowerManager::shared(); }

signals:
    // After the menu bars took a new language (tests, and anyone adding items).
    void menusRetitled();
    // A tab was added, moved, brought forward or closed.
    void windowsChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void adopt(EditorWindowController *controller);
    void controllerWillClose(EditorWindowController *controller);
    TabHostWindow *createHost();
    // The window's menu bar, whose actions its pages' toolbar buttons show.
    void giveMenuBar(TabHostWindow *host);
    void retireHost(TabHostWindow *host);
    bool drainTerminateQueue();
    void insertAfter(EditorWindowController *controller, EditorWindowController *after);
    EditorWindowController *routeFile(const QString &path, EditorWindowController *preferredWindow);

    QList<EditorWindowController *> m_windowControllers;
    QList<EditorWindowController *> pendingTerminateControllers;
    QList<TabHostWindow *> m_hosts;
    QPointer<TabHostWindow> m_frontHost;
    RecentDocumentsUpdater m_recentDocuments;
    QPointer<QMenu> m_shownRecentMenu;
    void fillRecentFilesMenu(QMenu *menu);
    bool m_quitting = false;
    bool m_launched = false;
    // The files opened at launch are noted in the recent list once the first window has painted
    // (or before anything else is noted): writing the list waits for the disk, and the user
    // waits for the window.
    bool m_holdRecentNotes = false;
    QStringList m_heldRecentNotes;
    void firstFrameShown();
    bool m_firstFramePainted = false;
    bool m_firstFrameShown = false;
    QList<std::function<void()>> m_afterFirstFrame;
    // Alerts of files that could not be opened while the first window was still going on screen.
    // They are shown one after the other, each once the one before it is answered: a modal alert
    // runs the event loop, which must not open the next one on top of it.
    struct LaunchAlert {
        Alert alert;
        QPointer<QWidget> page;
    };
    QList<LaunchAlert> m_launchAlerts;
    bool m_showingLaunchAlerts = false;
    void showLaunchAlerts();
};
