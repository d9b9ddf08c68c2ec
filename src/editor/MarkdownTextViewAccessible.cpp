/*
 * Lets screen readers and other assistive tools read, select and edit the Markdown text view
 * through Qt's accessibility interfaces. A factory registered with Qt wraps a view on request, and
 * the wrapper asks that view afresh for text, selection and geometry at each call. Questions about
 * a character, line, word or sentence go through unitAt(), which the at, before and after queries
 * share. Deleting, inserting and replacing all end in edit(), which hands the view a single edit.
 */
#include "editor/MarkdownTextViewAccessible.h"

#include <QAccessible>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <limits>

#include "editor/MarkdownTextView.h"
#include "editor/TextViewEditing.h"
#include "text/TextBuffer.h"
#include "text/TextLines.h"

namespace {

// Words and sentences are looked for within this many code units each side of the offset, and
// within its line: a reader's question costs the same in a line of twenty megabytes.
constexpr qsizetype boundaryWindow = 2048;

// The toolkit's offsets are ints; a text longer than that is read as far as they reach.
int clampedOffset(qsizetype offset)
{
    // Caps the upper end only: 3,000,000,000 becomes 2,147,483,647, while a negative offset passes
    // through unchanged.
    return int(std::min<qsizetype>(offset, std::numeric_limits<int>::max()));
}

} // namespace

MarkdownTextViewAccessible::MarkdownTextViewAccessible(MarkdownTextView *view)
    : QAccessibleWidget(view, QAccessible::EditableText)
{
}

void MarkdownTextViewAccessible::install()
{
    // The static initializer runs once however often install() is called, so the factory is
    // registered a single time. It has to run before Qt first asks for a view's interface, because
    // Qt keeps the interface it gets for an object.
    static const bool installed = [] {
        QAccessible::installFactory(&MarkdownTextViewAccessible::factory);
        return true;
    }();
    Q_UNUSED(installed);
}

QAccessibleInterface *MarkdownTextViewAccessible::factory(const QString &className, QObject *object)
{
    // The static_cast is unchecked, so the class name and the widget test must both hold first. Qt
    // takes ownership of the returned interface.
    if (className == QLatin1String("MarkdownTextView") && object && object->isWidgetType())
        return new MarkdownTextViewAccessible(static_cast<MarkdownTextView *>(object));
    // Null tells Qt to go on to its other factories.
    return nullptr;
}

MarkdownTextView *MarkdownTextViewAccessible::view() const
{
    return static_cast<MarkdownTextView *>(widget());
}

void *MarkdownTextViewAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The result travels as a void pointer, so it must be cast to the exact base asked for: with
    // several base classes, each base may lie at a different address inside the object.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State MarkdownTextViewAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    // The same test as in edit(), so a reader is told the text is editable only when an edit would
    // be accepted.
    const bool readOnly = view()->isReadOnly() || view()->isProtected();
    state.readOnly = readOnly;
    state.editable = !readOnly;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

// ---- Caret and selection

void MarkdownTextViewAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    const TextRange range = view()->selectedRange();
    // Index 0 is the only selection there is. A bare caret counts as none and yields 0, 0 rather
    // than the caret's offset.
    if (selectionIndex != 0 || range.length == 0) {
        *startOffset = *endOffset = 0;
        return;
    }
    *startOffset = clampedOffset(range.location);
    *endOffset = clampedOffset(range.end());
}

int MarkdownTextViewAccessible::selectionCount() const
{
    return view()->selectedRange().length > 0 ? 1 : 0;
}

void MarkdownTextViewAccessible::addSelection(int startOffset, int endOffset)
{
    // The view holds one selection, so adding one replaces what was selected.
    setSelection(0, startOffset, endOffset);
}

void MarkdownTextViewAccessible::removeSelection(int selectionIndex)
{
    // Collapses to the caret's end of the selection, so the caret stays where it was.
    if (selectionIndex == 0)
        view()->setSelectedRange({view()->cursorPosition(), 0});
}

void MarkdownTextViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    const qsizetype size = view()->length();
    // The ends may come in either order and out of range: 9 and 4 in a text of 6 units select from
    // 4 to 6.
    const qsizetype start = std::clamp<qsizetype>(std::min(startOffset, endOffset), 0, size);
    const qsizetype end = std::clamp<qsizetype>(std::max(startOffset, endOffset), 0, size);
    view()->setSelectedRange({start, end - start});
}

int MarkdownTextViewAccessible::cursorPosition() const
{
    return clampedOffset(view()->cursorPosition());
}

void MarkdownTextViewAccessible::setCursorPosition(int position)
{
    view()->setSelectedRange({std::clamp<qsizetype>(position, 0, view()->length()), 0});
}

// ---- The text

QString MarkdownTextViewAccessible::text(int startOffset, int endOffset) const
{
    // A negative end means up to the end of the text.
    if (endOffset < 0)
        endOffset = characterCount();
    if (endOffset <= startOffset)
        return {};
    return view()->substring({startOffset, qsizetype(endOffset) - startOffset});
}

int MarkdownTextViewAccessible::characterCount() const
{
    return clampedOffset(view()->length());
}

std::pair<qsizetype, qsizetype> MarkdownTextViewAccessible::unitAt(qsizetype offset,
                                                                   QAccessible::TextBoundaryType boundary) const
{
    const TextSnapshot text = view()->snapshot();
    const qsizetype size = text.length();
    offset = std::clamp<qsizetype>(offset, 0, size);
    switch (boundary) {
    case QAccessible::NoBoundary:
        return {0, size};
    case QAccessible::CharBoundary: {
        if (offset >= size)
            return {size, size};
        // A surrogate pair is one character of two units: a pair at 5 gives 5 to 7.
        const qsizetype length = text.at(offset).isHighSurrogate() && offset + 1 < size ? 2 : 1;
        return {offset, offset + length};
    }
    case QAccessible::LineBoundary:
    case QAccessible::ParagraphBoundary: {
        // A line with its break, as the readers count lines; a line longer than a piece is read
        // a piece at a time, as it shows unwrapped, so that a reader following the caret through
        // a line of megabytes is not handed all of it at every step.
        const TextRange line = text.lineRange(text.lineAt(offset));
        const TextRange piece = line.length > MarkdownTextView::pieceLength ? view()->pieceRangeAt(offset) : line;
        // Only the last piece of a line takes the line break, and the text's last line has none to
        // take. In "ab\ncd", offset 1 gives 0 to 3, while offset 4 gives 3 to 5, the 6 being
        // capped at the text's size.
        const qsizetype end = piece.end() == line.end() ? std::min(line.end() + 1, size) : piece.end();
        return {piece.location, end};
    }
    case QAccessible::WordBoundary:
    case QAccessible::SentenceBoundary: {
        const TextRange line = text.lineRange(text.lineAt(offset));
        // For offset 10,000 in a line from 0 to 50,000, the part searched runs from 7,952 to
        // 12,048. A word or sentence reaching past it is cut there.
        const qsizetype from = std::max(line.location, offset - boundaryWindow);
        const qsizetype to = std::min(line.end(), offset + boundaryWindow);
        const QString part = text.text({from, to - from});
        QTextBoundaryFinder finder(
            boundary == QAccessible::WordBoundary ? QTextBoundaryFinder::Word : QTextBoundaryFinder::Sentence, part);
        const qsizetype at = std::clamp<qsizetype>(offset - from, 0, part.size());
        finder.setPosition(at);
        // An offset on a boundary belongs to the unit it opens. In "one two", offset 5 goes back
        // to 4 and on to 7, offset 4 gives the same word, and offset 3 gives the space alone.
        qsizetype start = finder.isAtBoundary() ? at : finder.toPreviousBoundary();
        // Looking backwards may have moved the finder, so it is put back before looking ahead.
        finder.setPosition(at);
        qsizetype end = finder.toNextBoundary();
        // The finder answers -1 when it has no further boundary; the edge of the searched part
        // then serves instead.
        if (start < 0)
            start = 0;
        if (end < 0)
            end = part.size();
        return {from + start, from + end};
    }
    }
    return {offset, offset};
}

QString MarkdownTextViewAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                                 int *startOffset, int *endOffset) const
{
    const auto [start, end] = unitAt(offset, boundaryType);
    *startOffset = clampedOffset(start);
    *endOffset = clampedOffset(end);
    return view()->substring({start, end - start});
}

QString MarkdownTextViewAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                                     int *startOffset, int *endOffset) const
{
    const qsizetype start = unitAt(offset, boundaryType).first;
    if (start <= 0) {
        *startOffset = *endOffset = 0;
        return {};
    }
    // The offset just before a unit lies in the one preceding it. For lines that is the previous
    // line's break, which unitAt() counts as part of that line.
    return textAtOffset(int(start - 1), boundaryType, startOffset, endOffset);
}

QString MarkdownTextViewAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                                    int *startOffset, int *endOffset) const
{
    const qsizetype end = unitAt(offset, boundaryType).second;
    // A unit's end is exclusive, so it is also where the next one starts; at the text's end there
    // is no next one, and both offsets report that end.
    if (end >= view()->length()) {
        *startOffset = *endOffset = characterCount();
        return {};
    }
    return textAtOffset(int(end), boundaryType, startOffset, endOffset);
}

// ---- Where the text shows

QRect MarkdownTextViewAccessible::characterRect(int offset) const
{
    const QRectF rect = view()->characterRect(offset);
    // A character off screen has an empty rectangle, which must not be mapped to a place on the
    // screen.
    if (rect.isEmpty())
        return {};
    return QRect(view()->viewport()->mapToGlobal(rect.topLeft().toPoint()), rect.size().toSize());
}

int MarkdownTextViewAccessible::offsetAtPoint(const QPoint &point) const
{
    const QPoint inside = view()->viewport()->mapFromGlobal(point);
    // Points over the scroll bars or outside the widget hit no text and give -1.
    if (!view()->viewport()->rect().contains(inside))
        return -1;
    return clampedOffset(view()->positionAt(inside));
}

void MarkdownTextViewAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    // An end before the start gives an empty range at the start: 8 and 3 scroll to position 8.
    view()->scrollRangeToVisible({startIndex, qsizetype(std::max(startIndex, endIndex)) - startIndex});
}

QString MarkdownTextViewAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    // One run of plain text: the tint is the view's look, not the text's.
    *startOffset = 0;
    *endOffset = characterCount();
    Q_UNUSED(offset);
    return {};
}

// ---- Editing

void MarkdownTextViewAccessible::edit(int startOffset, int endOffset, const QString &text)
{
    MarkdownTextView *view = this->view();
    if (view->isReadOnly() || view->isProtected())
        return;
    const qsizetype size = view->length();
    const qsizetype start = std::clamp<qsizetype>(std::min(startOffset, endOffset), 0, size);
    const qsizetype end = std::clamp<qsizetype>(std::max(startOffset, endOffset), 0, size);
    // The text holds every line break as a line feed, whatever the reader hands in.
    const QString replacement = TextLines::withLineFeeds(text);
    // Stops a request that changes nothing before it enters the edit sequence and counts as an
    // undo step.
    if (end == start && replacement.isEmpty())
        return;
    // The caret goes after the inserted text, measured once its breaks are converted: "a\r\nb" put
    // in at 10 is three units long by then, so the caret lands at 13.
    TextViewEditing::applyEdit(*view, TextEdit{{start, end - start}, replacement, {start + replacement.size(), 0}});
}

void MarkdownTextViewAccessible::deleteText(int startOffset, int endOffset)
{
    edit(startOffset, endOffset, QString());
}

void MarkdownTextViewAccessible::insertText(int offset, const QString &text)
{
    // An empty range replaces nothing; an offset past the end is clamped in edit(), so the text is
    // appended.
    edit(offset, offset, text);
}

void MarkdownTextViewAccessible::replaceText(int startOffset, int endOffset, const QString &text)
{
    edit(startOffset, endOffset, text);
}
