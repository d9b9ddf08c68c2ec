// The light tint of the Markdown source: one pass over the whole text, 0.15 s after typing
// pauses, shown as formats of the view that are never saved, never undone and never mark the
// document modified.
#include "editor/DocumentTint.h"

#include <QEvent>
#include <QPointer>

#include "document/Document.h"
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
    // The runs travel with every edit between passes, before the view lays the lines out again.
    m_follower.follow(m_textView->buffer(), [this](const TextChange &change) {
        if (m_tint)
            m_tint->textChanged(change);
    });
}

DocumentTint::~DocumentTint()
{
    m_pendingRefresh.cancel();
    // The view's buffer lives at least as long as the view.
    m_follower.stop(!m_textView.isNull());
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
    if (m_tint)
        return m_tint;
    m_textView->installEventFilter(this);
    QPointer<MarkdownTextView> view = m_textView;
    m_tint = new MarkdownTintHighlighter(
        m_textView->buffer(),
        [view](qsizetype first, qsizetype last) {
            if (view)
                view->updateLines(first, last);
        },
        m_textView);
    m_textView->setLineFormats(
        [tint = m_tint](TextRange line) { return tint ? tint->formats(line) : QList<QTextLayout::FormatRange>(); });
    return m_tint;
}

void DocumentTint::scheduleRefresh()
{
    QPointer<DocumentTint> self(this);
    m_pendingRefresh.schedule(highlightDelayMs, [self] {
        if (self)
            self->applyNow();
    });
}

void DocumentTint::applyNow()
{
    if (!m_textView || TextViewEditing::hasMarkedText(*m_textView))
        return; // the next change schedules a new pass
    const TextSnapshot snapshot = m_textView->snapshot();
    if (snapshot.length() < 1 || snapshot.length() > MarkdownHighlighting::maximumLength)
        return; // larger documents keep the look of their last pass
    const bool markdown = MarkdownHighlighting::isMarkdownDocument(m_context.document->filePath().value_or(QString()));
    // The snapshot's one flat string, shared with every other reader of this state of the text.
    std::optional<std::vector<MarkdownHighlighting::Run>> runs =
        MarkdownHighlighting::highlight(snapshot.toString(), markdown);
    if (!runs)
        return;
    tint()->setRuns(*runs, TintPalette::fromPalette(m_textView->palette()));
}
