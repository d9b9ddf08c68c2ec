// The window's side of the live preview: making it and following the source's scrolling; the
// preview itself is DocumentPreview's.
#include "editor/DocumentPreview.h"
#include "editor/EditorWindowController.h"

void EditorWindowController::setupPreview()
{
    DocumentPreview::Context context;
    context.document = m_document;
    context.textView = textView;
    context.shownView = [this] { return documentView(); };
    context.splitView = splitView;
    context.viewMode = [this] { return viewMode; };
    m_preview = std::make_unique<DocumentPreview>(std::move(context));
}

void EditorWindowController::refreshPreviewNow()
{
    m_preview->refreshNow();
}

void EditorWindowController::syncPreviewScroll()
{
    m_preview->syncScroll();
}

void EditorWindowController::editorDidScroll()
{
    m_preview->syncScroll();
}

bool EditorWindowController::isPrintingPreview() const
{
    return m_preview->isPrinting();
}

QWidget *EditorWindowController::previewView() const
{
    return m_preview->view();
}
