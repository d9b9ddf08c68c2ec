// The sidebar: the outline of headings and the folder's files.
#include "editor/EditorWindowController.h"

void EditorWindowController::scheduleOutlineRefresh() {}
void EditorWindowController::sidebarDidSelectFile(const QString &) {}
void EditorWindowController::sidebarDidSelectHeading(const OutlineHeading &) {}
void EditorWindowController::sidebarDidRequestOpenFolder() {}
void EditorWindowController::sidebarDidRequestCreateFile(const QString &) {}
void EditorWindowController::updateSidebarForLoad() {}
void EditorWindowController::updateSidebarActiveFile() {}
void EditorWindowController::reloadSidebarFolder() {}
void EditorWindowController::showSidebarContent(bool, std::optional<SidebarTab>) {}
void EditorWindowController::openFolder(const QString &)
{
    setSidebarVisible(true, SidebarTab::files);
}
