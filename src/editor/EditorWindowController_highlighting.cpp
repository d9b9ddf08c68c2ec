// Subtle colouring of the Markdown source.
#include "editor/EditorWindowController.h"

bool EditorWindowController::isMarkdownDocument() const
{
    return false;
}
void EditorWindowController::scheduleSyntaxHighlight() {}
void EditorWindowController::applySubtleMarkdownHighlighting() {}
