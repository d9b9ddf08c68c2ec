// Search and replace over the document, and the floating find bar.
#include "editor/EditorWindowController.h"

void EditorWindowController::performSearch(const QString &, bool) {}
void EditorWindowController::performFindNext() {}
void EditorWindowController::performFindPrevious() {}
void EditorWindowController::applyHighlightsAndFocus() {}
void EditorWindowController::clearSearchHighlights() {}
void EditorWindowController::replaceCurrentMatch(const QString &) {}
void EditorWindowController::replaceAllMatches(const QString &) {}
void EditorWindowController::scheduleSearchRefresh() {}
void EditorWindowController::showFindBar(bool) {}
void EditorWindowController::hideFindBar() {}
QWidget *EditorWindowController::findBarWidget() const
{
    return nullptr;
}
