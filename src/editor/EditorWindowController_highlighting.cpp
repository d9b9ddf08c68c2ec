// The light tint of the Markdown source: one pass over the whole text, 0.15 s after typing
// pauses, shown as formats of the view that are never saved, never undone and never mark the
// document modified.
#include <QEvent>
#include <QPointer>

#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "editor/MarkdownTintHighlighter.h"
#include "editor/TextViewEditing.h"
#include "text/MarkdownHighlighting.h"

namespace {

constexpr int highlightDelayMs = 150;

// A change of theme gives the view a new palette: the tint follows it at once.
class PaletteWatcher : public QObject {
public:
    PaletteWatcher(MarkdownTextView *view, EditorWindowController *controller) : QObject(view), m_controller(controller)
    {
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange && m_controller)
            m_controller->applySubtleMarkdownHighlighting();
        return false;
    }

private:
    QPointer<EditorWindowController> m_controller;
};

// The tint of the view's document: the one made for it before (a child of the document, so it
// goes with it), or a new one.
MarkdownTintHighlighter *tintOf(MarkdownTextView &view, EditorWindowController *controller,
                                QPointer<MarkdownTintHighlighter> &made)
{
    QTextDocument *document = view.document();
    if (made && made->parent() == document)
        return made;
    new PaletteWatcher(&view, controller);
    made = new MarkdownTintHighlighter(document);
    return made;
}

} // namespace

bool EditorWindowController::isMarkdownDocument() const
{
    return MarkdownHighlighting::isMarkdownDocument(m_document->filePath().value_or(QString()));
}

void EditorWindowController::scheduleSyntaxHighlight()
{
    QPointer<EditorWindowController> self(this);
    pendingHighlightWork.schedule(highlightDelayMs, [self, claim = m_document->claimText()] {
        if (self)
            self->applySubtleMarkdownHighlighting();
    });
}

void EditorWindowController::applySubtleMarkdownHighlighting()
{
    if (!textView || TextViewEditing::hasMarkedText(*textView))
        return; // the next change schedules a new pass
    const qsizetype length = textView->length();
    if (length < 1 || length > MarkdownHighlighting::maximumLength)
        return; // larger documents keep the look of their last pass
    // The reading view paints no tint: the text view behind it holds nothing to tint.
    const QString text = documentView() == textView ? sharedText() : QString();
    std::optional<std::vector<MarkdownHighlighting::Run>> runs =
        MarkdownHighlighting::highlight(text, isMarkdownDocument());
    if (!runs)
        return;
    if (textView->isProtected()) {
        // A protected document is shown in pieces: its runs move to the view's positions.
        for (MarkdownHighlighting::Run &run : *runs) {
            const qsizetype start = textView->viewPosition(run.start);
            run.length = textView->viewPosition(run.start + run.length) - start;
            run.start = start;
        }
    }
    tintOf(*textView, this, m_markdownTint)->setRuns(*runs, TintPalette::fromPalette(textView->palette()));
}
