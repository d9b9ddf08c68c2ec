// The Markdown commands of the Format and Edit menus.
#include "editor/EditorWindowController.h"

void EditorWindowController::applyMarkdownWrap(const QString &, const QString &) {}
void EditorWindowController::toggleLinePrefix(const QString &) {}
void EditorWindowController::toggleBold() {}
void EditorWindowController::toggleItalic() {}
void EditorWindowController::toggleStrikethrough() {}
void EditorWindowController::toggleInlineCode() {}
void EditorWindowController::insertLink() {}
void EditorWindowController::insertCodeBlock() {}
void EditorWindowController::toggleBlockquote() {}
void EditorWindowController::toggleBulletList() {}
void EditorWindowController::toggleNumberList() {}
void EditorWindowController::toggleTaskList() {}
void EditorWindowController::insertDateTime() {}
void EditorWindowController::pasteAsPlainText() {}
