#include "editor/TextViewEditing.h"

#include <algorithm>

#include "editor/MarkdownTextView.h"
#include "text/TextBuffer.h"

namespace TextViewEditing {

Lines linesAround(const MarkdownTextView &view, TextRange range)
{
    const TextSnapshot text = view.snapshot();
    const qsizetype firstLine = text.lineAt(range.location);
    const qsizetype lastLine = range.length > 0 ? text.lineAt(range.end()) : firstLine;
    const qsizetype start = text.lineStart(firstLine);
    // The last line's break belongs to the lines handed out (a planner reads where it ends).
    const qsizetype end = std::min(text.lineRange(lastLine).end() + 1, text.length());
    return {text.text({start, end - start}), start};
}

Lines charactersAround(const MarkdownTextView &view, TextRange range, qsizetype context)
{
    const TextSnapshot text = view.snapshot();
    const qsizetype start = std::clamp<qsizetype>(range.location - context, 0, text.length());
    const qsizetype end = std::clamp<qsizetype>(range.end() + context, start, text.length());
    return {text.text({start, end - start}), start};
}

bool applyEdit(MarkdownTextView &view, const TextEdit &edit)
{
    // The view's edit sequence makes the edit one step of the buffer's that records the selection
    // before it and `selectionAfter`, and reports the change once that step is complete (the
    // document's modified state reads the finished step).
    return view.applyEdit(edit);
}

bool hasMarkedText(const MarkdownTextView &view)
{
    return view.hasMarkedText();
}

} // namespace TextViewEditing
