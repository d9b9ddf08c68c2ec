#pragma once

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QRect>

#include <functional>
#include <optional>

#include "editor/EditorWindowController.h"
#include "platform/DelayedTask.h"

class EditorWindowController;
class QTabWidget;

// A top-level window holding one or more document pages as tabs. The tab bar shows only while
// there are two or more; the window title is the current document's "name — folder"; a tab
// carries the document's edited marker and its full path as tooltip. The host decides nothing
// about documents: closing asks its owner (the application shell) through the callbacks.
class TabHostWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr const char *frameSettingsKey = "NSWindow Frame ZestraEditorWindow";
    // How long a moved or resized window must rest before its frame is written to the settings.
    static constexpr int frameSaveDelayMs = 400;

    explicit TabHostWindow(QWidget *parent = nullptr);
    ~TabHostWindow() override;

    // The tab's position in the tab bar, or -1.
    int indexOf(const EditorWindowController *controller) const;
    int count() const;
    EditorWindowController *controllerAt(int index) const;
    QList<EditorWindowController *> controllers() const;
    EditorWindowController *currentController() const;

    // Puts the controller's page in a tab at `index` (-1: at the end) and makes it current.
    void insertController(EditorWindowController *controller, int index = -1);
    // Takes the page out of its tab without deleting it (it moves elsewhere or is closed).
    void removeController(EditorWindowController *controller);
    void setCurrentController(EditorWindowController *controller);
    // The window's actions that its pages' toolbar buttons show (from its menu bar); every page
    // here shows them, and a page taken out shows its own again.
    void setToolbarActions(const EditorWindowController::ToolbarActions &actions);

    // Brings the window forward, selecting the tab of `controller` when given; that document then
    // takes the keys.
    void showAndRaise(EditorWindowController *controller = nullptr);
    // The current document's view takes the keys: always when `always`, else only where nothing
    // of the current page holds them (the window's focus is nowhere, or outside the page).
    void focusCurrentDocument(bool always = true);

    // The frame a new window takes: the one saved last, when it still lies on a screen, else
    // 960 × 660 centred on the primary screen.
    static QRect initialFrame();
    static std::optional<QRect> savedFrame();
    void saveFrame() const;

    // Asked before a tab or the window closes; wired by the shell. closeTab: true when the
    // document may go (its own question answered). closeWindow: true when every tab went.
    std::function<bool(EditorWindowController *)> closeTabHandler;
    std::function<bool(TabHostWindow *)> closeWindowHandler;
    // Moves a tab to a window of its own, placed at `where` (top-left, global) when given.
    std::function<void(EditorWindowController *, std::optional<QPoint>)> moveTabToNewWindowHandler;
    // Set on the host that is closing for good so its closeEvent asks nothing more.
    bool closingForGood = false;

    QTabWidget *tabWidget() const { return m_tabs; }

signals:
    void activated(TabHostWindow *host);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    EditorWindowController *controllerOfPage(const QWidget *page) const;
    void refreshTab(EditorWindowController *controller);
    void scheduleFrameSave();
    void refreshTitle();
    void showTabMenu(const QPoint &position);

    QTabWidget *m_tabs = nullptr;
    // The controller of each page in a tab. The page is its controller's (see
    // EditorWindowController::page()); the tab widget only parents it while it shows here.
    QHash<const QWidget *, QPointer<EditorWindowController>> m_controllerOfPage;
    bool m_frameReady = false;
    // Moving or resizing saves the frame once the window has come to rest, not at every step.
    DelayedTask m_pendingFrameSave;
    int m_pressedTab = -1; // the tab the mouse went down on, while it may be dragged out
    EditorWindowController::ToolbarActions m_toolbarActions;
};
