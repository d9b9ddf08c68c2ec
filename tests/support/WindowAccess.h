#pragma once

// How the window tests and benchmarks find the views of a document window: on its page, by type
// or by object name, as a user finds them on screen. The controller keeps its own fields to
// itself; only these lookups know where a view is kept.
#include <QFrame>
#include <QLabel>
#include <QSplitter>
#include <QString>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "panels/FindReplaceBarView.h"
#include "panels/SidebarView.h"
#include "panels/StatusBarView.h"
#include "platform/SegmentedControl.h"

namespace TestSupport {

template <typename View> View *viewOnPage(const EditorWindowController &controller, const char *name = nullptr)
{
    QWidget *page = controller.page();
    if (!page)
        return nullptr;
    return name ? page->findChild<View *>(QLatin1String(name)) : page->findChild<View *>();
}

// The text view (there is one per page).
inline MarkdownTextView *textViewOf(const EditorWindowController &controller)
{
    return viewOnPage<MarkdownTextView>(controller);
}

// The splitter of the source pane and the preview.
inline QSplitter *splitViewOf(const EditorWindowController &controller)
{
    return viewOnPage<QSplitter>(controller);
}

// The source pane: the notices above the text view and the text view.
inline QWidget *sourcePaneOf(const EditorWindowController &controller)
{
    return viewOnPage<QWidget>(controller, "sourcePane");
}

// The work area: the splitter, with the find bar floating over it.
inline QWidget *workAreaOf(const EditorWindowController &controller)
{
    return viewOnPage<QWidget>(controller, "workArea");
}

// The row of sidebar space, divider and work area.
inline QWidget *mainRowOf(const EditorWindowController &controller)
{
    return viewOnPage<QWidget>(controller, "mainRow");
}

// The notice above the text saying why the document is read-only.
inline QLabel *protectedNoticeOf(const EditorWindowController &controller)
{
    return viewOnPage<QLabel>(controller, "protectedNotice");
}

// The notice above the text about characters under alternative codes of the file's encoding.
inline QLabel *alternativeCodesNoticeOf(const EditorWindowController &controller)
{
    return viewOnPage<QLabel>(controller, "alternativeCodesNotice");
}

// The find bar and the sidebar (null before the window has made them).
inline FindReplaceBarView *findBarOf(const EditorWindowController &controller)
{
    return viewOnPage<FindReplaceBarView>(controller);
}

inline SidebarView *sidebarOf(const EditorWindowController &controller)
{
    return viewOnPage<SidebarView>(controller);
}

// The status bar along the page's foot.
inline StatusBarView *statusBarOf(const EditorWindowController &controller)
{
    return viewOnPage<StatusBarView>(controller);
}

// The sidebar's space (224 wide while the sidebar shows, else 0) and the line beside it.
inline QWidget *sidebarSpaceOf(const EditorWindowController &controller)
{
    return viewOnPage<QWidget>(controller, "sidebarSpace");
}

inline QFrame *sidebarDividerOf(const EditorWindowController &controller)
{
    return viewOnPage<QFrame>(controller, "sidebarDivider");
}

// The page's toolbar and its controls: the sidebar button, the mode control, the find button.
inline QToolBar *toolbarOf(const EditorWindowController &controller)
{
    return viewOnPage<QToolBar>(controller, EditorWindowController::toolbarIdentifier);
}

inline QToolButton *sidebarButtonOf(const EditorWindowController &controller)
{
    return viewOnPage<QToolButton>(controller, EditorWindowController::sidebarID);
}

inline SegmentedControl *modeControlOf(const EditorWindowController &controller)
{
    return viewOnPage<SegmentedControl>(controller, EditorWindowController::modeID);
}

inline QToolButton *findButtonOf(const EditorWindowController &controller)
{
    return viewOnPage<QToolButton>(controller, EditorWindowController::findID);
}

} // namespace TestSupport
