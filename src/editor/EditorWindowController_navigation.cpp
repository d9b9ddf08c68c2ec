// Navigation and statistics: the status bar's counts and cursor position, Go to Line.
#include "editor/EditorWindowController.h"

void EditorWindowController::updateStats() {}

std::pair<qsizetype, qsizetype> EditorWindowController::lineAndColumn(qsizetype position, QStringView)
{
    return {1, position + 1};
}

void EditorWindowController::showGoToLinePrompt() {}

void EditorWindowController::jumpToLine(qsizetype) {}

void EditorWindowController::statusBarDidToggleWordWrap()
{
    toggleWordWrap();
}

void EditorWindowController::statusBarDidRequestGoToLine()
{
    showGoToLinePrompt();
}

void EditorWindowController::notifyStatusBarOfWordWrap() {}
