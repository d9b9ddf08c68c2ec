// The live preview beside or instead of the source, and its scroll position.
#include "editor/EditorWindowController.h"

QWebEngineView *EditorWindowController::ensureWebView()
{
    return webView;
}
void EditorWindowController::refreshPreviewNow() {}
void EditorWindowController::schedulePreviewRefresh() {}
void EditorWindowController::editorDidScroll() {}
void EditorWindowController::syncPreviewScroll() {}
