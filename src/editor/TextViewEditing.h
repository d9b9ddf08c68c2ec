#pragma once

#include <QString>

#include "text/MarkdownCommands.h"
#include "text/TextRange.h"

class MarkdownTextView;

// How the Markdown commands and the typing aids read the text view and change it.
namespace TextViewEditing {

// The whole lines of the view's text that `range` touches (and the line at its end), with their
// line breaks: all an edit planner needs, read from the buffer's snapshot without copying the
// rest of the document.
struct Lines {
    QString text;
    qsizetype offset = 0;
    TextSlice slice() const { return TextSlice(QStringView(text), offset); }
};
Lines linesAround(const MarkdownTextView &view, TextRange range);
// The characters of `range` and `context` code units either side of it (clipped to the text):
// all the planners that read only what is next to the caret or the selection need, so that a key
// typed in a line of megabytes copies a few characters, not the line.
Lines charactersAround(const MarkdownTextView &view, TextRange range, qsizetype context = 2);

// Makes `edit` through the view's edit sequence as one undo step of its own (never joined with
// the typing before or after it); undoing it brings back the selection from before the edit,
// redoing it the selection after. False, and nothing changed, when the view refuses.
bool applyEdit(MarkdownTextView &view, const TextEdit &edit);

// True while an input method composes text in the view (its preedit shows at the caret).
bool hasMarkedText(const MarkdownTextView &view);

} // namespace TextViewEditing
