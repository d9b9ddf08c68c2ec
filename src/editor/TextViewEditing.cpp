/*
 * Reads the lines around a range for an edit planner and makes planned edits whose undo step also
 * carries the selection. applyEdit joins a SelectionStep to the step the edit has just made. When
 * undo or redo runs that item, it hands a selection to the SelectionKeeper held by the view, which
 * sets it from a zero timer, or at once when settleSelection is called first.
 */
#include "editor/TextViewEditing.h"

#include <QAbstractUndoItem>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <optional>

#include "editor/MarkdownTextView.h"

namespace TextViewEditing {

namespace {

// Per view: the selection an undo or redo asked for, applied once the document has finished
// moving the caret to the edit (which it does after every undo item has run).
class SelectionKeeper : public QObject {
public:
    explicit SelectionKeeper(MarkdownTextView *view) : QObject(view), m_view(view) {}

    // The view holds no other kind of keeper.
    static SelectionKeeper *existing(MarkdownTextView &view)
    {
        return static_cast<SelectionKeeper *>(view.undoSelectionKeeper.data());
    }
    static SelectionKeeper *of(MarkdownTextView &view)
    {
        if (SelectionKeeper *keeper = existing(view))
            return keeper;
        auto *keeper = new SelectionKeeper(&view);
        view.undoSelectionKeeper = keeper;
        return keeper;
    }

    void request(TextRange selection)
    {
        // A newer request replaces one still waiting, so after several undo items in a row only
        // the last selection is set.
        m_pending = selection;
        QTimer::singleShot(0, this, [this] { settle(); });
    }

    void settle()
    {
        if (!m_pending || !m_view)
            return;
        const TextRange selection = *m_pending;
        // Cleared before the view is touched: the timer still queued after an early settle finds
        // nothing and cannot move a caret placed since.
        m_pending.reset();
        m_view->setSelectedRange(selection);
    }

private:
    QPointer<MarkdownTextView> m_view;
    std::optional<TextRange> m_pending;
};

class SelectionStep : public QAbstractUndoItem {
public:
    SelectionStep(SelectionKeeper *keeper, TextRange before, TextRange after)
        : m_keeper(keeper), m_before(before), m_after(after)
    {
    }
    void undo() override
    {
        if (m_keeper)
            m_keeper->request(m_before);
    }
    void redo() override
    {
        if (m_keeper)
            m_keeper->request(m_after);
    }

private:
    // The document's undo stack owns the step and may outlive the keeper, a child of the view; the
    // pointer then turns null and the step does nothing.
    QPointer<SelectionKeeper> m_keeper;
    TextRange m_before;
    TextRange m_after;
};

} // namespace

Lines linesAround(const MarkdownTextView &view, TextRange range)
{
    const TextRange first = view.lineRange(range.location);
    // For "ab\ncd\n" and a range from 1 to 4, the first line starts at 0 and the last ends at 6,
    // so all six characters are returned with offset 0.
    const TextRange last = range.length > 0 ? view.lineRange(range.end()) : first;
    const qsizetype end = std::max(first.end(), last.end());
    return {view.substring({first.location, end - first.location}), first.location};
}

bool applyEdit(MarkdownTextView &view, const TextEdit &edit)
{
    const TextRange before = view.selectedRange();
    if (!view.applyEdit(edit))
        return false;
    // Joined to the edit's own undo step, so one undo takes both back.
    QTextCursor join(view.document());
    // Reached only after a successful edit; joining after a refused one would tie the selection to
    // an older, unrelated step.
    join.joinPreviousEditBlock();
    view.document()->appendUndoItem(new SelectionStep(SelectionKeeper::of(view), before, edit.selectionAfter));
    join.endEditBlock();
    return true;
}

void settleSelection(MarkdownTextView &view)
{
    if (SelectionKeeper *keeper = SelectionKeeper::existing(view))
        keeper->settle();
}

bool hasMarkedText(const MarkdownTextView &view)
{
    const QTextBlock block = view.textCursor().block();
    return block.isValid() && block.layout() && !block.layout()->preeditAreaText().isEmpty();
}

} // namespace TextViewEditing
