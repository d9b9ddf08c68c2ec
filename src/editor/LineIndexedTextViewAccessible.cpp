/*
 * Answers a screen reader's questions about a LineIndexedTextView by asking the view afresh each
 * time, so no copy of the text, caret or selection is held here that could go stale. The queries
 * by unit meet in unitAt(), which turns an offset into a half-open range. The texts before and
 * after an offset are found by stepping over an edge of that range and asking textAtOffset() for
 * the neighbour. Changes of caret and selection go back through the view's setSelectedRange().
 */
#include "editor/LineIndexedTextViewAccessible.h"

#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>

#include "editor/LineIndexedTextView.h"

LineIndexedTextViewAccessible::LineIndexedTextViewAccessible(LineIndexedTextView *view)
    : QAccessibleWidget(view, QAccessible::EditableText)
{
}

QAccessibleInterface *LineIndexedTextViewAccessible::factory(const QString &className, QObject *object)
{
    // The static_cast is sound only because the class name was compared first. A null result tells
    // Qt that this factory has no interface for the object.
    if (className == QLatin1String("LineIndexedTextView") && object && object->isWidgetType())
        return new LineIndexedTextViewAccessible(static_cast<LineIndexedTextView *>(object));
    return nullptr;
}

LineIndexedTextView *LineIndexedTextViewAccessible::view() const
{
    return static_cast<LineIndexedTextView *>(widget());
}

void *LineIndexedTextViewAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The text interface is the second base class, so its address differs from that of the object.
    // The cast to that base must come before the pointer turns into void *, or the toolkit would
    // call through the wrong table.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State LineIndexedTextViewAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    // The constructor gives the role of an editable text, so the state has to say that this one
    // can be selected but not edited.
    state.readOnly = true;
    state.editable = false;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

void LineIndexedTextViewAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    const TextRange range = view()->selectedRange();
    // There is one selection, with index 0. Another index or a bare caret gives the empty range 0
    // to 0, in step with selectionCount().
    if (selectionIndex != 0 || range.length == 0) {
        *startOffset = *endOffset = 0;
        return;
    }
    *startOffset = int(range.location);
    *endOffset = int(range.end());
}

int LineIndexedTextViewAccessible::selectionCount() const
{
    return view()->selectedRange().length > 0 ? 1 : 0;
}

void LineIndexedTextViewAccessible::addSelection(int startOffset, int endOffset)
{
    // The view holds a single selection, so adding one replaces what was selected.
    setSelection(0, startOffset, endOffset);
}

void LineIndexedTextViewAccessible::removeSelection(int selectionIndex)
{
    // Collapses the selection onto the caret's end, so the caret stays where the reader last heard
    // it.
    if (selectionIndex == 0)
        view()->setSelectedRange({view()->cursorPosition(), 0});
}

void LineIndexedTextViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    // The ends may come in either order: 9 and 4 give location 4 and length 5.
    const qsizetype start = std::min(startOffset, endOffset);
    view()->setSelectedRange({start, qsizetype(std::max(startOffset, endOffset)) - start});
}

int LineIndexedTextViewAccessible::cursorPosition() const
{
    return int(view()->cursorPosition());
}

void LineIndexedTextViewAccessible::setCursorPosition(int position)
{
    view()->setSelectedRange({position, 0});
}

QString LineIndexedTextViewAccessible::text(int startOffset, int endOffset) const
{
    // A negative end stands for the end of the text.
    if (endOffset < 0)
        endOffset = characterCount();
    return view()->substring({startOffset, qsizetype(endOffset) - startOffset});
}

int LineIndexedTextViewAccessible::characterCount() const
{
    // The toolkit counts in int. A longer text reports the largest int instead of a number wrapped
    // to a negative one.
    return int(std::min<qsizetype>(view()->length(), std::numeric_limits<int>::max()));
}

std::pair<qsizetype, qsizetype> LineIndexedTextViewAccessible::unitAt(qsizetype offset,
                                                                      QAccessible::TextBoundaryType boundary) const
{
    const LineStartIndex &lines = view()->lines();
    const qsizetype size = view()->length();
    // The end of the text is a valid offset, as the caret can stand there, so each case below must
    // cope with an offset that has no character.
    offset = std::clamp<qsizetype>(offset, 0, size);
    switch (boundary) {
    case QAccessible::NoBoundary:
        return {0, size};
    case QAccessible::CharBoundary: {
        if (offset >= size)
            return {size, size};
        const QString &text = lines.text();
        // A surrogate pair is read as one character: a high surrogate at 5 gives 5 to 7. One that
        // is the last unit of the text stands alone, so the range never passes the end.
        const qsizetype length = text[offset].isHighSurrogate() && offset + 1 < size ? 2 : 1;
        return {offset, offset + length};
    }
    case QAccessible::LineBoundary:
    case QAccessible::ParagraphBoundary: {
        // A line with its break, as the readers count lines.
        const TextRange line = lines.line(lines.lineAt(offset));
        return {line.location, std::min(lines.nextLineStart(line.location), size)};
    }
    case QAccessible::WordBoundary:
    case QAccessible::SentenceBoundary: {
        // Words and sentences are looked for within the line, which bounds the cost.
        const TextRange line = lines.line(lines.lineAt(offset));
        const QString text = lines.text().mid(line.location, line.length);
        QTextBoundaryFinder finder(
            boundary == QAccessible::WordBoundary ? QTextBoundaryFinder::Word : QTextBoundaryFinder::Sentence, text);
        // An offset on the line's break lies past the text cut out here, and the clamp brings it
        // back to the end of the line.
        const qsizetype at = std::clamp<qsizetype>(offset - line.location, 0, text.size());
        finder.setPosition(at);
        // A unit that begins exactly at the offset is kept, since toPreviousBoundary() would step
        // back into the one before. In a line "one two" starting at 100, offset 105 gives at 5,
        // start 4 and end 7, so 104 to 107 is returned.
        qsizetype start = finder.isAtBoundary() ? at : finder.toPreviousBoundary();
        // The search backwards may have moved the finder, so it is set again before looking
        // forwards.
        finder.setPosition(at);
        qsizetype end = finder.toNextBoundary();
        // The finder answers -1 when there is no boundary in that direction; the line's own edges
        // then serve.
        if (start < 0)
            start = 0;
        if (end < 0)
            end = text.size();
        return {line.location + start, line.location + end};
    }
    }
    return {offset, offset};
}

QString LineIndexedTextViewAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                                    int *startOffset, int *endOffset) const
{
    const auto [start, end] = unitAt(offset, boundaryType);
    *startOffset = int(start);
    *endOffset = int(end);
    return view()->substring({start, end - start});
}

QString LineIndexedTextViewAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                                        int *startOffset, int *endOffset) const
{
    const qsizetype start = unitAt(offset, boundaryType).first;
    // The first unit has nothing before it, which is told as an empty text at 0.
    if (start <= 0) {
        *startOffset = *endOffset = 0;
        return {};
    }
    return textAtOffset(int(start - 1), boundaryType, startOffset, endOffset);
}

QString LineIndexedTextViewAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                                       int *startOffset, int *endOffset) const
{
    const qsizetype end = unitAt(offset, boundaryType).second;
    // A unit that reaches the end of the text has no follower; both offsets then stand at the end.
    if (end >= view()->length()) {
        *startOffset = *endOffset = characterCount();
        return {};
    }
    return textAtOffset(int(end), boundaryType, startOffset, endOffset);
}

QRect LineIndexedTextViewAccessible::characterRect(int offset) const
{
    const QRectF rect = view()->characterRect(offset);
    if (rect.isEmpty())
        return {};
    // The view answers in viewport coordinates, while the toolkit works in those of the screen.
    return QRect(view()->viewport()->mapToGlobal(rect.topLeft().toPoint()), rect.size().toSize());
}

int LineIndexedTextViewAccessible::offsetAtPoint(const QPoint &point) const
{
    const QPoint inside = view()->viewport()->mapFromGlobal(point);
    // A point on the scroll bars or outside the view has no character, so it is turned away before
    // positionAt() is asked.
    if (!view()->viewport()->rect().contains(inside))
        return -1;
    return int(view()->positionAt(inside));
}

void LineIndexedTextViewAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    // An end before the start gives an empty range at the start, not a negative length.
    view()->scrollRangeToVisible({startIndex, qsizetype(std::max(startIndex, endIndex)) - startIndex});
}

QString LineIndexedTextViewAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    // One run of plain text: the view shows no formatting of its own.
    *startOffset = 0;
    *endOffset = characterCount();
    Q_UNUSED(offset);
    return {};
}
