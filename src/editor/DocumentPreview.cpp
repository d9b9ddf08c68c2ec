// The live preview beside or instead of the source, and its scroll position.
#include "editor/DocumentPreview.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QScrollBar>
#include <QSplitter>

#include <algorithm>

#include "document/Document.h"
#include "editor/DocumentView.h"
#include "editor/MarkdownTextView.h"
#include "editor/WebPreview.h"
#include "l10n/L10n.h"
#include "render/MarkdownRenderer.h"

namespace {
constexpr int previewRefreshDelayMs = 180;
}

DocumentPreview::DocumentPreview(Context context, QObject *parent)
    : QObject(parent), m_context(std::move(context)), m_textView(m_context.textView), m_splitView(m_context.splitView)
{
}

DocumentPreview::~DocumentPreview()
{
    m_pendingRefresh.cancel();
}

QWidget *DocumentPreview::view() const
{
    return m_view;
}

QWidget *DocumentPreview::ensureView()
{
    if (m_view)
        return m_view;
    WebPreview *engine = WebPreview::shared();
    if (!engine)
        return nullptr;
    // A refreshed page lands where the editor is, not at the top.
    QPointer<DocumentPreview> self(this);
    m_view = engine->createView([self] {
        if (self)
            self->syncScroll();
    });
    // Every scroll of the text view, the caret's too (typing, arrow keys, Go to Line), moves its
    // scroll bar, which the window follows (editorDidScroll).
    m_view->hide();
    if (m_splitView)
        m_splitView->addWidget(m_view);
    return m_view;
}

void DocumentPreview::refreshNow()
{
    QWidget *view = ensureView();
    WebPreview *engine = WebPreview::loaded();
    if (!view || !engine)
        return;
    const std::optional<QString> &filePath = m_context.document->filePath();
    const QString extension = filePath ? QFileInfo(*filePath).suffix() : QStringLiteral("md");
    const QString title = filePath ? QFileInfo(*filePath).fileName() : tr_(QStringLiteral("untitled_doc"));
    const QString folder = filePath ? QFileInfo(*filePath).absolutePath() : QDir::homePath();
    // A claim of its own, dropped at once: the copy stays only while a postponed pass holds one.
    const QString text = m_context.document->claimText().text();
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

void DocumentPreview::scheduleRefresh()
{
    if (m_context.viewMode() == EditorViewMode::edit)
        return;
    QPointer<DocumentPreview> self(this);
    // Each waiting pass holds a claim on the text: they share one copy of it, which goes with the last.
    m_pendingRefresh.schedule(previewRefreshDelayMs, [self, claim = m_context.document->claimText()] {
        if (self)
            self->refreshNow();
    });
}

void DocumentPreview::syncScroll()
{
    WebPreview *engine = WebPreview::loaded();
    if (m_context.viewMode() != EditorViewMode::split || !m_view || !m_textView || !engine)
        return;
    // The editor scrolls in whole lines: its range is the scroll bar's, at least one step.
    const QScrollBar *bar = m_context.shownView()->documentScrollBar();
    const double range = std::max(1.0, double(bar->maximum()) - double(bar->minimum()));
    double ratio = (double(bar->value()) - double(bar->minimum())) / range;
    if (!(ratio >= 0.0))
        ratio = 0.0;
    if (ratio > 1.0)
        ratio = 1.0;
    engine->scrollToRatio(m_view, ratio);
}

// ---- Printing

bool DocumentPreview::canPrint() const
{
    return m_view && WebPreview::loaded();
}

bool DocumentPreview::isPrinting() const
{
    return !m_printing.isNull();
}

void DocumentPreview::print(QPrinter &printer)
{
    // The rendered page, with its print style and footer, laid out by the engine after this
    // returns.
    QPointer<QWidget> view = m_view;
    m_printing = view;
    WebPreview::loaded()->print(view, printer, [self = QPointer<DocumentPreview>(this), view] {
        if (self && self->m_printing == view)
            self->m_printing = nullptr;
    });
}

void DocumentPreview::releaseWhilePrinting()
{
    if (m_printing && WebPreview::loaded())
        WebPreview::loaded()->release(m_printing);
}
