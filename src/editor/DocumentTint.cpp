// The light tint of the Markdown source: one pass over the whole text, 0.15 s after typing
// pauses, shown as formats of the view that are never saved, never undone and never mark the
// document modified.
#include "editor/DocumentTint.h"

#include <QEvent>
#include <QPointer>

#include "document/Document.h"
#include "editor/DocumentView.h"
#include "editor/MarkdownTextView.h"
#include "editor/MarkdownTintHighlighter.h"
#include "editor/TextViewEditing.h"
#include "text/MarkdownHighlighting.h"

namespace {
constexpr int highlightDelayMs = 150;
}

DocumentTint::DocumentTint(Context context, QObject *parent)
    : QObject(parent), m_context(std::move(context)), m_textView(m_context.textView)
{
}

DocumentTint::~DocumentTint()
{
    m_pendingRefresh.cancel();
}

bool DocumentTint::eventFilter(QObject *, QEvent *event)
{
    // A change of theme gives the view a new palette: the tint follows it at once.
    if (event->type() == QEvent::PaletteChange)
        applyNow();
    return false;
}

MarkdownTintHighlighter *DocumentTint::tint()
{
    QTextDocument *document = m_textView->document();
    if (m_tint && m_tint->parent() == document)
        return m_tint;
    if (!m_tint)
        m_textView->installEventFilter(this);
    m_tint = new MarkdownTintHighlighter(document);
    return m_tint;
}

void DocumentTint::scheduleRefresh()
{
    QPointer<DocumentTint> self(this);
    // The waiting pass holds a claim on the text, shared with the other passes that wait.
    m_pendingRefresh.schedule(highlightDelayMs, [self, claim = m_context.document->claimText()] {
        if (self)
            self->applyNow();
    });
}

void DocumentTint::applyNow()
{
    if (!m_textView || TextViewEditing::hasMarkedText(*m_textView))
        return; // the next change schedules a new pass
    const qsizetype length = m_textView->length();
    if (length < 1 || length > MarkdownHighlighting::maximumLength)
        return; // larger documents keep the look of their last pass
    // The reading view paints no tint: the text view behind it holds nothing to tint. A claim of
    // its own, dropped at once: the copy stays only while a postponed pass holds one.
    const bool shown = m_context.shownView() == static_cast<DocumentView *>(m_textView.data());
    const QString text = shown ? m_context.document->claimText().text() : QString();
    const bool markdown = MarkdownHighlighting::isMarkdownDocument(m_context.document->filePath().value_or(QString()));
    std::optional<std::vector<MarkdownHighlighting::Run>> runs = MarkdownHighlighting::highlight(text, markdown);
    if (!runs)
        return;
    if (m_textView->isProtected()) {
        // A protected document is shown in pieces: its runs move to the view's positions.
        for (MarkdownHighlighting::Run &run : *runs) {
            const qsizetype start = m_textView->viewPosition(run.start);
            run.length = m_textView->viewPosition(run.start + run.length) - start;
            run.start = start;
        }
    }
    tint()->setRuns(*runs, TintPalette::fromPalette(m_textView->palette()));
}
