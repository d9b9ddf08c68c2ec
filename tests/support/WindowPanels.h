#pragma once

#include <QWidget>

#include "editor/EditorWindowController.h"
#include "panels/FindReplaceBarView.h"
#include "panels/SidebarView.h"

// The panels of a document window, found on its page as a user finds them (null before the
// window has made them).
inline FindReplaceBarView *findBarOf(const EditorWindowController &window)
{
    return window.window() ? window.window()->findChild<FindReplaceBarView *>() : nullptr;
}

inline SidebarView *sidebarOf(const EditorWindowController &window)
{
    return window.window() ? window.window()->findChild<SidebarView *>() : nullptr;
}
