// The keys from one part of the window to the next: F6 and Shift+F6 walk the text, the sidebar,
// the find bar and the status bar, whichever are shown; the sidebar has a key of its own.

#include <QAction>
#include <QApplication>
#include <QLineEdit>

#include <functional>

#include "editor/DocumentSearch.h"
#include "editor/DocumentSidebar.h"
#include "editor/EditorWindowController.h"
#include "panels/FindReplaceBarView.h"
#include "panels/SidebarView.h"
#include "panels/StatusBarView.h"

void EditorWindowController::setupPaneKeys()
{
    auto addKey = [this](const QKeySequence &keys, bool backwards) {
        auto *action = new QAction(containerView);
        action->setShortcut(keys);
        // The page's own: a page in a tab behind another never takes them.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        containerView->addAction(action);
        connect(action, &QAction::triggered, this, [this, backwards] { cycleKeyPanes(backwards); });
    };
    addKey(QKeySequence(Qt::Key_F6), false);
    addKey(QKeySequence(Qt::SHIFT | Qt::Key_F6), true);
}

void EditorWindowController::focusSidebar()
{
    if (!sidebarShown())
        setSidebarVisible(true);
    if (SidebarView *sidebar = m_sidebar ? m_sidebar->ensureView() : nullptr)
        sidebar->takeKeys();
}

void EditorWindowController::cycleKeyPanes(bool backwards)
{
    struct Pane {
        QWidget *area;
        std::function<void()> enter;
    };
    QList<Pane> panes = {{workAreaView, [this] { focusDocumentView(); }}};
    if (SidebarView *sidebar = m_sidebar ? m_sidebar->view() : nullptr;
        sidebarShown() && sidebar && sidebar->isVisible())
        panes.append({sidebar, [sidebar] { sidebar->takeKeys(); }});
    if (FindReplaceBarView *bar = m_search ? m_search->bar() : nullptr; bar && bar->isVisible())
        panes.append({bar, [bar] { bar->searchField()->setFocus(Qt::ShortcutFocusReason); }});
    if (statusBar && statusBar->isVisible())
        panes.append({statusBar, [this] { statusBar->takeKeys(); }});

    // The find bar floats inside the text's area: the innermost part holding the keys counts.
    QWidget *focus = QApplication::focusWidget();
    qsizetype current = 0;
    for (qsizetype i = panes.size() - 1; i >= 0; --i)
        if (focus && (focus == panes[i].area || panes[i].area->isAncestorOf(focus))) {
            current = i;
            break;
        }
    const qsizetype count = panes.size();
    panes[(current + (backwards ? count - 1 : 1)) % count].enter();
}
