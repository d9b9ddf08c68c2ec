// The live preview beside or instead of the source, and its scroll position.
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QScrollBar>
#include <QSplitter>

#include <cmath>

#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "editor/WebPreview.h"
#include "l10n/L10n.h"
#include "render/MarkdownRenderer.h"

namespace {
constexpr int previewRefreshDelayMs = 180;
}

QWidget *EditorWindowController::ensureWebView()
{
    if (webView)
        return webView;
    WebPreview *engine = WebPreview::shared();
    if (!engine)
        return nullptr;
    // A refreshed page lands where the editor is, not at the top.
    QPointer<EditorWindowController> self(this);
    webView = engine->createView([self] {
        if (self)
            self->syncPreviewScroll();
    });
    // The text view moves its scroll bar without a signal when the caret takes it along (typing,
    // arrow keys, Go to Line); the viewport's own scroll report covers those too.
    if (textView) {
        connect(textView, &QPlainTextEdit::updateRequest, this, [this](const QRect &, int dy) {
            if (dy != 0)
                editorDidScroll();
        });
    }
    webView->hide();
    if (splitView)
        splitView->addWidget(webView);
    return webView;
}

void EditorWindowController::refreshPreviewNow()
{
    QWidget *view = ensureWebView();
    WebPreview *engine = WebPreview::loaded();
    if (!view || !engine)
        return;
    const std::optional<QString> &filePath = m_document->filePath();
    const QString extension = filePath ? QFileInfo(*filePath).suffix() : QStringLiteral("md");
    const QString title = filePath ? QFileInfo(*filePath).fileName() : tr_(QStringLiteral("untitled_doc"));
    const QString folder = filePath ? QFileInfo(*filePath).absolutePath() : QDir::homePath();
    const QString text = sharedText();
    // Kept by the page for a later load, so it holds its own copies.
    auto wholePage = [text, extension, title] {
        return MarkdownRenderer::shared().renderForPreview(text, extension, title);
    };
    // The Markdown page already shown for this document takes the new text and converts only
    // what changed; any other page is loaded whole.
    if (MarkdownRenderer::pageKind(extension) != MarkdownRenderer::PageKind::markdown) {
        engine->showPage(view, wholePage(), folder, QString());
        return;
    }
    if (!engine->showText(view, text, folder, title, wholePage))
        engine->showPage(view, wholePage(), folder, title);
}

void EditorWindowController::schedulePreviewRefresh()
{
    if (viewMode == EditorViewMode::edit)
        return;
    QPointer<EditorWindowController> self(this);
    // Each waiting pass holds a claim on the text: they share one copy of it, which goes with the last.
    pendingPreviewWork.schedule(previewRefreshDelayMs, [self, claim = m_document->claimText()] {
        if (self)
            self->refreshPreviewNow();
    });
}

void EditorWindowController::editorDidScroll()
{
    syncPreviewScroll();
}

void EditorWindowController::syncPreviewScroll()
{
    WebPreview *engine = WebPreview::loaded();
    if (viewMode != EditorViewMode::split || !webView || !textView || !engine)
        return;
    // The editor scrolls in whole lines: its range is the scroll bar's, at least one step.
    const QScrollBar *bar = documentView()->documentScrollBar();
    const double range = std::max(1.0, double(bar->maximum()) - double(bar->minimum()));
    double ratio = (double(bar->value()) - double(bar->minimum())) / range;
    if (!(ratio >= 0.0))
        ratio = 0.0;
    if (ratio > 1.0)
        ratio = 1.0;
    engine->scrollToRatio(webView, ratio);
}
