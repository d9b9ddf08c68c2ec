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

bool applyEdit(MarkdownTextView &view, const TextEdit &edit)
{
    if (!view.shouldChangeText(edit.range, edit.replacement))
        return false;
    // The group makes the step and records both selections, whatever the view's own sequence
    // does inside it (groups nest: the outermost one is the step).
    TextBuffer &buffer = view.buffer();
    buffer.beginEditGroup(view.selectedRange());
    const bool applied = view.applyEdit(edit);
    buffer.endEditGroup(applied ? edit.selectionAfter : view.selectedRange());
    return applied;
}

bool hasMarkedText(const MarkdownTextView &view)
{
    return view.hasMarkedText();
}

} // namespace TextViewEditing
