#pragma once

#include <QString>

#include "text/MarkdownCommands.h"
#include "text/TextRange.h"

class MarkdownTextView;

// How the Markdown commands and the typing aids read the text view and change it.
namespace TextViewEditing {

// The whole lines of the view's text that `range` touches (and the line at its end), with their
// line breaks: all an edit planner needs, read without copying the rest of the document.
struct Lines {
    QString text;
    qsizetype offset = 0;
    TextSlice slice() const { return TextSlice(QStringView(text), offset); }
};
Lines linesAround(const MarkdownTextView &view, TextRange range);

// Makes `edit` through the view's edit sequence as one undo step; undoing it brings back the
// selection from before the edit, redoing it the selection after. False when the view refuses.
bool applyEdit(MarkdownTextView &view, const TextEdit &edit);

// Puts the selection that an undo or redo of such a step left behind in place at once (the
// view's key handling calls it right after undo and redo; otherwise it follows on the next turn
// of the event loop).
void settleSelection(MarkdownTextView &view);

// True while an input method composes text in the view (its marked text is on the caret's line).
bool hasMarkedText(const MarkdownTextView &view);

} // namespace TextViewEditing
