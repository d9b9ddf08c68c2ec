// The window's side of the Markdown tint (DocumentTint's): made here, run at once on request.
#include "editor/DocumentTint.h"
#include "editor/EditorWindowController.h"
#include "text/MarkdownHighlighting.h"

void EditorWindowController::setupTint()
{
    DocumentTint::Context context;
    context.document = m_document;
    context.textView = textView;
    m_tint = std::make_unique<DocumentTint>(std::move(context));
}

bool EditorWindowController::isMarkdownDocument() const
{
    return MarkdownHighlighting::isMarkdownDocument(m_document->filePath().value_or(QString()));
}

void EditorWindowController::applySubtleMarkdownHighlighting()
{
    m_tint->applyNow();
}
