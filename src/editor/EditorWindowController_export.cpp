// Export as a page, rich copy and printing.
#include "editor/EditorWindowController.h"

void EditorWindowController::exportHTML() {}
void EditorWindowController::copyRichText() {}
void EditorWindowController::printDocument() {}
void EditorWindowController::pageSetup() {}
