/*
 * Shows a large text for reading, selecting and copying without laying out the whole of it. A
 * LineStartIndex holds the text and its division into lines, and the vertical scroll bar counts
 * those lines, not pixels. From the first visible line, shownLines() lays out just enough lines to
 * fill the viewport, and painting, hit testing, line numbers and character rectangles work from
 * that result. The selection runs between m_anchor and m_position, the caret; keys and mouse turn
 * into a position that moveCursor() stores, scrolls to and announces. Changes to text, font,
 * spacing, insets, wrapping or size must call updateScrollRange(), because the bars' ranges are
 * measured from real layouts.
 */
#include "editor/LineIndexedTextView.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <limits>
#include <memory>

#include "editor/LineIndexedTextViewAccessible.h"
#include "editor/LineNumberGutter.h"
#include "editor/SearchHighlights.h"
#include "l10n/L10n.h"
#include "text/TextLines.h"

namespace {

// Wider than any screen: the width a line is laid out in while lines do not wrap.
constexpr qreal unwrappedWidth = 1e7;

} // namespace

LineIndexedTextView::LineIndexedTextView(QWidget *parent) : QAbstractScrollArea(parent), m_font(font())
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    viewport()->setCursor(Qt::IBeamCursor);
    // paintEvent() fills the whole viewport with the base colour itself, so a background fill by
    // Qt would be painted over.
    viewport()->setAutoFillBackground(false);
    // The bar's value is a line index, so a step of 1 is one line; the horizontal bar counts
    // pixels, hence its larger step.
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(20);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Screen readers read the text, caret, selection and lines through the view's own interface.
    static const bool factoryInstalled = [] {
        // The initializer of a function's static runs once, for the first view built, so further
        // views do not install the factory again.
        QAccessible::installFactory(&LineIndexedTextViewAccessible::factory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    // Tying the announcement to the signal means code that changes the selection has only to emit
    // it for screen readers to be told.
    connect(this, &LineIndexedTextView::selectionDidChange, this, &LineIndexedTextView::announceCaret);
}

LineIndexedTextView::~LineIndexedTextView() = default;

// Sends the caret first and the selection second. Without an active accessibility client it
// returns before building either event, which keeps caret movement cheap. Positions are narrowed
// to int because the accessibility events take int.
void LineIndexedTextView::announceCaret()
{
    if (!QAccessible::isActive())
        return;
    QAccessibleTextCursorEvent caret(this, int(m_position));
    QAccessible::updateAccessibility(&caret);
    const TextRange selection = selectedRange();
    QAccessibleTextSelectionEvent selected(this, int(selection.location), int(selection.end()));
    QAccessible::updateAccessibility(&selected);
}

// Gives the rectangle in viewport coordinates, found among the lines now on screen; a position
// scrolled out of view gets an empty rectangle.
QRectF LineIndexedTextView::characterRect(qsizetype position) const
{
    for (const ShownLine &shown : shownLines()) {
        if (position < shown.range.location || position > shown.range.end())
            continue;
        const int offset = int(position - shown.range.location);
        const QTextLine row = shown.layout->lineForTextPosition(offset);
        if (!row.isValid())
            return {};
        const qreal x = row.cursorToX(offset);
        // At the line's end there is no next character, so next equals x and the floor of 1 below
        // gives a rectangle one pixel wide instead of an empty one.
        const qreal next = offset < shown.range.length ? row.cursorToX(offset + 1) : x;
        const qreal width = std::max<qreal>(1, next - x);
        return {textLeft() + x, shown.top + row.y(), width, row.height()};
    }
    return {};
}

// ---- The text

void LineIndexedTextView::setText(const QString &text, qsizetype pieceLength)
{
    setLines(std::make_shared<const LineStartIndex>(text, pieceLength));
}

// Replaces the text and drops whatever referred to positions in the old one: caret, anchor, search
// matches and measured width. The signal goes out even when the caret was already at 0, since the
// text under it is different.
void LineIndexedTextView::setLines(std::shared_ptr<const LineStartIndex> lines)
{
    // A null index becomes an empty one, so the rest of the class can use m_lines without checking
    // it.
    m_lines = lines ? std::move(lines) : std::make_shared<const LineStartIndex>();
    m_anchor = m_position = 0;
    m_goalX = -1;
    m_matches.clear();
    m_currentMatch = -1;
    // Cleared before updateScrollRange(), which sizes the horizontal bar from it; the old text's
    // width would otherwise carry over.
    m_widest = 0;
    horizontalScrollBar()->setValue(0);
    updateScrollRange();
    verticalScrollBar()->setValue(0);
    viewport()->update();
    emit selectionDidChange();
}

// Keeps the current piece length, so a view emptied and filled again by the same index settings
// divides long lines alike.
void LineIndexedTextView::clear()
{
    setText(QString(), m_lines->pieceLength());
}

// Cuts the range to the text instead of failing. With 10 characters, {8, 5} becomes start 8 and
// end 10, giving two characters; a range wholly past the end gives an empty string.
QString LineIndexedTextView::substring(TextRange range) const
{
    const qsizetype size = length();
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, size);
    const qsizetype end = std::clamp<qsizetype>(range.end(), start, size);
    return m_lines->text().mid(start, end - start);
}

// The anchor may lie after the caret when the selection was made backwards: anchor 9 and caret 4
// give {4, 5}. Callers that need the direction must read the two members themselves.
TextRange LineIndexedTextView::selectedRange() const
{
    const qsizetype start = std::min(m_anchor, m_position);
    return {start, std::max(m_anchor, m_position) - start};
}

// Puts the anchor at the start and the caret at the end, both cut to the text, so extending the
// selection later moves its end. The goal column is dropped because this is not a vertical move.
void LineIndexedTextView::setSelectedRange(TextRange range)
{
    const qsizetype size = length();
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, size);
    const qsizetype end = std::clamp<qsizetype>(range.end(), start, size);
    m_anchor = start;
    m_goalX = -1;
    moveCursor(end, true);
}

// The end is brought into view first and the start second, so when the range does not fit the
// viewport it is the start that stays visible.
void LineIndexedTextView::scrollRangeToVisible(TextRange range)
{
    const qsizetype size = length();
    ensurePositionVisible(std::clamp<qsizetype>(range.end(), 0, size));
    ensurePositionVisible(std::clamp<qsizetype>(range.location, 0, size));
}

// The matches must be ascending and must not overlap, because paintEvent() finds a line's first
// match by binary search. The current match is an index into the same list; -1 marks none.
void LineIndexedTextView::setSearchHighlights(const QList<TextRange> &matches, qsizetype current)
{
    m_matches = matches;
    m_currentMatch = current;
    viewport()->update();
}

void LineIndexedTextView::clearSearchHighlights()
{
    if (m_matches.isEmpty())
        return;
    m_matches.clear();
    m_currentMatch = -1;
    viewport()->update();
}

// With nothing selected the clipboard keeps what it had.
void LineIndexedTextView::copy()
{
    const TextRange selection = selectedRange();
    if (selection.length > 0)
        QApplication::clipboard()->setText(substring(selection));
}

// Sets the two ends directly instead of calling moveCursor(), which would scroll the view to the
// end of the text.
void LineIndexedTextView::selectAll()
{
    m_anchor = 0;
    m_position = length();
    m_goalX = -1;
    viewport()->update();
    emit selectionDidChange();
}

// ---- The look

void LineIndexedTextView::setTextFont(const QFont &font, qreal tabStopDistance)
{
    m_font = font;
    m_tabStop = tabStopDistance;
    setFont(font);
    // The widest line was measured in the old font, so the measurement starts again.
    m_widest = 0;
    updateScrollRange();
    viewport()->update();
}

// Spacing alters heights but not widths, so m_widest stays valid here, unlike in setTextFont().
void LineIndexedTextView::setLineSpacing(qreal lineSpacing, qreal paragraphSpacing)
{
    m_lineSpacing = lineSpacing;
    m_paragraphSpacing = paragraphSpacing;
    updateScrollRange();
    viewport()->update();
}

void LineIndexedTextView::setTextInsets(int horizontal, int vertical)
{
    m_horizontalInset = horizontal;
    m_verticalInset = vertical;
    updateScrollRange();
    viewport()->update();
}

// Setting the mode already in use returns early, which keeps the sideways scroll position. A real
// change resets it and the measured width, since neither carries over to the other mode.
void LineIndexedTextView::setWordWrap(bool wrap)
{
    if (m_wrap == wrap)
        return;
    m_wrap = wrap;
    m_widest = 0;
    horizontalScrollBar()->setValue(0);
    setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    updateScrollRange();
    viewport()->update();
}

void LineIndexedTextView::setInsertionPointColor(const QColor &color)
{
    m_caretColor = color;
    viewport()->update();
}

// ---- Layout of the visible lines

qreal LineIndexedTextView::layoutWidth() const
{
    // Wrapped text gets the viewport less both side insets and the gutter: 300 wide with insets of
    // 20 and a gutter of 30 leaves 230. The floor of 40 keeps the width positive in a very narrow
    // viewport.
    return m_wrap ? std::max<qreal>(40, viewport()->width() - 2 * m_horizontalInset - lineNumberWidth())
                  : unwrappedWidth;
}

// The viewport x at which the text begins, which goes negative when scrolled: inset 20, gutter 30
// and a scroll of 100 give -50. Painting and hit testing both use it and so stay in step.
qreal LineIndexedTextView::textLeft() const
{
    return m_horizontalInset + lineNumberWidth() - (m_wrap ? 0 : horizontalScrollBar()->value());
}

// ---- Line numbers

void LineIndexedTextView::setLineNumbersShown(bool shown)
{
    if (shown == m_lineNumbers)
        return;
    m_lineNumbers = shown;
    updateScrollRange();
    viewport()->update();
}

// Sized for the highest number, one more than the count of breaks, so the gutter does not change
// width while scrolling. It is 0 with numbers off, which lets the width and left edge include it
// without a test.
int LineIndexedTextView::lineNumberWidth() const
{
    // The numbers stand in the side inset, which gives them room from the text.
    return m_lineNumbers ? LineNumberGutter::width(m_font, m_lines->breakCount() + 1) : 0;
}

// Pairs a line number with the top of its line in viewport pixels, for the lines now on screen. It
// calls shownLines() and so lays them out afresh.
QList<std::pair<qsizetype, int>> LineIndexedTextView::shownLineNumbers() const
{
    QList<std::pair<qsizetype, int>> numbers;
    const QString &text = m_lines->text();
    for (const ShownLine &shown : shownLines()) {
        // A piece that goes on from the one above has no number of its own.
        const qsizetype start = shown.range.location;
        if (start > 0 && !TextLines::isBreakCharacter(text[start - 1].unicode()))
            continue;
        numbers.append({m_lines->lineColumn(start).line, int(shown.top)});
    }
    return numbers;
}

// Builds a new layout for one indexed line or piece. Offsets in it count from range.location, so
// callers subtract that on the way in and add it to what comes back.
std::shared_ptr<QTextLayout> LineIndexedTextView::layOut(TextRange range) const
{
    // The replacements below are made in this copy and swap one code unit for one, so the text
    // itself is untouched and offsets still match.
    QString shown = m_lines->text().mid(range.location, range.length);
    // The text layout would take these two for the ends of frames.
    for (QChar &c : shown)
        if (c.unicode() == 0xFDD0 || c.unicode() == 0xFDD1)
            c = QChar(0xFFFD);
    auto layout = std::make_shared<QTextLayout>(shown, m_font);
    QTextOption option;
    option.setTabStopDistance(m_tabStop);
    option.setWrapMode(m_wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    const qreal width = layoutWidth();
    // Rows are stacked with the line spacing beneath them: rows 20 high with a spacing of 4 stand
    // at 0, 24 and 48.
    qreal y = 0;
    layout->beginLayout();
    for (QTextLine row = layout->createLine(); row.isValid(); row = layout->createLine()) {
        row.setLineWidth(width);
        row.setPosition(QPointF(0, y));
        y += row.height() + m_lineSpacing;
    }
    layout->endLayout();
    return layout;
}

// Like the text view: room below every row and below each line, and the inset below the last
// line (the one above the first is added where the first line is placed).
qreal LineIndexedTextView::heightOf(const QTextLayout &layout, qsizetype line) const
{
    // With paragraph spacing 6, line spacing 4 and two rows 20 high, the last row stands at 24, so
    // the height is 6 + 24 + 20 + 4 = 54, before any inset.
    qreal height = m_paragraphSpacing;
    if (const int rows = layout.lineCount(); rows > 0) {
        const QTextLine last = layout.lineAt(rows - 1);
        height += last.y() + last.height() + m_lineSpacing;
    }
    if (line == m_lines->lineCount() - 1)
        height += m_verticalInset;
    return height;
}

qreal LineIndexedTextView::lineHeight(qsizetype line) const
{
    return heightOf(*layOut(m_lines->line(line)), line) + (line == 0 ? m_verticalInset : 0);
}

// The clamp covers a bar value left from a longer text until updateScrollRange() runs. It needs an
// index with at least one line, as the upper bound would otherwise be -1.
qsizetype LineIndexedTextView::firstVisibleLine() const
{
    return std::clamp<qsizetype>(verticalScrollBar()->value(), 0, m_lines->lineCount() - 1);
}

// Lays out lines from the first visible one until the viewport is full. At least one is returned
// even when the viewport has no height, and the last may reach below the bottom edge. Tops are in
// viewport coordinates.
std::vector<LineIndexedTextView::ShownLine> LineIndexedTextView::shownLines() const
{
    std::vector<ShownLine> shown;
    const qreal bottom = viewport()->height();
    const qsizetype first = firstVisibleLine();
    TextRange range = m_lines->line(first);
    qreal y = 0;
    for (qsizetype line = first; line < m_lines->lineCount() && (y < bottom || shown.empty()); ++line) {
        if (line > first) {
            // Steps on from the previous line instead of looking the next up by number. The first
            // call finds where the new line starts; the second is made for the end of its content.
            // In "ab\ncd", {0, 2} leads to start 3 and end 5, so {3, 2}.
            qsizetype contentEnd = 0;
            const qsizetype start = m_lines->nextLineStart(range.location, &contentEnd);
            m_lines->nextLineStart(start, &contentEnd);
            range = {start, contentEnd - start};
        }
        ShownLine item;
        item.line = line;
        item.range = range;
        item.layout = layOut(range);
        if (line == 0)
            y += m_verticalInset;
        item.top = y;
        item.height = heightOf(*item.layout, line);
        y += item.height;
        shown.push_back(std::move(item));
    }
    return shown;
}

qsizetype LineIndexedTextView::visibleLineCount() const
{
    return qsizetype(shownLines().size());
}

void LineIndexedTextView::updateScrollRange()
{
    // The largest first line from which the lines to the end still fill the viewport.
    const qreal height = std::max(1, viewport()->height());
    qsizetype last = m_lines->lineCount() - 1;
    qreal filled = lineHeight(last);
    while (last > 0) {
        const qreal above = lineHeight(last - 1);
        if (filled + above > height)
            break;
        filled += above;
        --last;
    }
    QScrollBar *bar = verticalScrollBar();
    // A scroll bar holds int values, so a larger line index is capped here.
    bar->setRange(0, int(std::min<qsizetype>(last, std::numeric_limits<int>::max())));
    // A page is the rows that fit less one, which keeps a row in sight across the jump: 100 / 20
    // gives 5, so the step is 4. The floors guard against a division by zero and a step of 0.
    const qreal rowHeight = std::max<qreal>(1, QFontMetricsF(m_font).height() + m_lineSpacing);
    bar->setPageStep(std::max(1, int(height / rowHeight) - 1));
    QScrollBar *across = horizontalScrollBar();
    across->setRange(0, m_wrap ? 0 : std::max(0, int(m_widest) + 2 * m_horizontalInset - viewport()->width()));
    across->setPageStep(std::max(1, viewport()->width()));
}

// Asking for a line near the end stops at the bar's maximum, so the range must be up to date
// before this is called. The change of value brings the repaint, through scrollContentsBy().
void LineIndexedTextView::setFirstLine(qsizetype line)
{
    verticalScrollBar()->setValue(int(std::clamp<qsizetype>(line, 0, verticalScrollBar()->maximum())));
}

// ---- Painting

void LineIndexedTextView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    const QPalette colors = palette();
    painter.fillRect(viewport()->rect(), colors.color(QPalette::Base));
    painter.setPen(colors.color(QPalette::Text));
    painter.setFont(m_font);
    const TextRange selection = selectedRange();
    // Without focus this is -1, which matches no line, so no caret is drawn.
    const qsizetype caretLine = hasFocus() ? m_lines->lineAt(m_position) : -1;
    const qreal left = textLeft();
    QTextCharFormat matchFormat;
    matchFormat.setBackground(SearchHighlights::matchColor());
    QTextCharFormat currentFormat;
    currentFormat.setBackground(SearchHighlights::currentMatchColor());
    currentFormat.setForeground(SearchHighlights::currentMatchTextColor());
    QTextCharFormat selectedFormat;
    selectedFormat.setBackground(colors.brush(QPalette::Highlight));
    selectedFormat.setForeground(colors.brush(QPalette::HighlightedText));
    const qreal space = QFontMetricsF(m_font).horizontalAdvance(QLatin1Char(' '));
    // Gathered in a local while painting; m_widest and the scroll range change only after the
    // lines are drawn.
    qreal widest = m_widest;

    for (const ShownLine &shown : shownLines()) {
        const QTextLayout &layout = *shown.layout;
        const qsizetype start = shown.range.location;
        const qsizetype end = shown.range.end();
        QList<QTextLayout::FormatRange> formats;
        // The matches on this line (they are ascending and never overlap).
        auto match = std::partition_point(m_matches.cbegin(), m_matches.cend(),
                                          [start](const TextRange &m) { return m.end() <= start; });
        for (; match != m_matches.cend() && match->location < end; ++match) {
            // Cuts the match to this line and makes it relative to the line's start. For a line
            // from 100 to 120, a match from 115 to 125 gives {15, 5}, and the rest is coloured on
            // the next piece if it runs on there.
            const qsizetype from = std::max(match->location, start);
            const qsizetype to = std::min(match->end(), end);
            if (to <= from)
                continue;
            // The iterator's distance from the start of the whole list is the match's index, which
            // is what m_currentMatch holds.
            const bool current = match - m_matches.cbegin() == m_currentMatch;
            formats.append({int(from - start), int(to - from), current ? currentFormat : matchFormat});
        }
        // Added after the matches so that the selection is drawn over them where they meet.
        if (selection.length > 0 && selection.location < end && selection.end() > start) {
            const qsizetype from = std::max(selection.location, start);
            const qsizetype to = std::min(selection.end(), end);
            formats.append({int(from - start), int(to - from), selectedFormat});
        }
        const QPointF origin(left, shown.top);
        layout.draw(&painter, origin, formats);
        // A selected line break shows as a little room after the line's text.
        if (selection.length > 0 && selection.location <= end && selection.end() > end && layout.lineCount() > 0 &&
            m_lines->nextLineStart(start) > end) {
            // The next line starts beyond this one's end only where a break lies between, so a
            // piece that runs on into the next gets no such mark. The mark is one space wide and
            // follows the last row.
            const QTextLine row = layout.lineAt(layout.lineCount() - 1);
            painter.fillRect(QRectF(origin.x() + row.naturalTextWidth(), origin.y() + row.y(), space, row.height()),
                             colors.brush(QPalette::Highlight));
        }
        if (shown.line == caretLine) {
            // drawCursor() uses the painter's pen, so the caret colour is set for it and the text
            // colour put back for the lines that follow.
            painter.setPen(m_caretColor);
            layout.drawCursor(&painter, origin, int(m_position - start), 2);
            painter.setPen(colors.color(QPalette::Text));
        }
        for (int i = 0; i < layout.lineCount(); ++i)
            widest = std::max(widest, layout.lineAt(i).naturalTextWidth());
    }
    if (m_lineNumbers) {
        // Over the text that scrolls beneath it sideways.
        const int gutter = lineNumberWidth();
        const QRectF column(m_horizontalInset - 0.0, 0, gutter, viewport()->height());
        painter.fillRect(QRectF(0, 0, m_horizontalInset + gutter, viewport()->height()), colors.color(QPalette::Base));
        const qsizetype current = m_lines->lineColumn(m_position).line;
        const qreal rowHeight = QFontMetricsF(m_font).height();
        for (const auto &[number, top] : shownLineNumbers())
            LineNumberGutter::paintNumber(painter, QRectF(column.left(), top, gutter, rowHeight), number,
                                          number == current, colors);
    }
    if (!m_wrap && widest > m_widest + 0.5) {
        // The horizontal range grows with the widest line seen (measuring every line would cost
        // what this view exists to avoid).
        m_widest = widest;
        // Queued because new ranges can make the horizontal bar appear and resize the viewport,
        // which must not happen in the middle of painting. With the view as context, the call is
        // dropped if the view is destroyed first.
        QMetaObject::invokeMethod(
            this, [this] { updateScrollRange(); }, Qt::QueuedConnection);
    }
}

// The vertical distance is in lines, which differ in height, so the existing pixels cannot simply
// be shifted and the viewport is repainted.
void LineIndexedTextView::scrollContentsBy(int, int)
{
    viewport()->update();
}

// The width decides how lines wrap and the height how many fit, so both affect the last possible
// first line.
void LineIndexedTextView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

// ---- Where things are

qsizetype LineIndexedTextView::positionAt(const QPointF &point) const
{
    // A point above the first line resolves to that line's first row, and one below the last shown
    // line to its last row, so dragging outside the viewport still yields a position.
    const std::vector<ShownLine> shown = shownLines();
    for (size_t i = 0; i < shown.size(); ++i) {
        const ShownLine &item = shown[i];
        if (point.y() >= item.top + item.height && i + 1 < shown.size())
            continue;
        const QTextLayout &layout = *item.layout;
        if (layout.lineCount() == 0)
            return item.range.location;
        // A row lasts until the next row's top, so the spacing beneath belongs to the row above:
        // with rows at 0 and 24, a y of 22 is in row 0.
        const qreal y = point.y() - item.top;
        int row = 0;
        while (row + 1 < layout.lineCount() && y >= layout.lineAt(row + 1).y())
            ++row;
        return item.range.location + layout.lineAt(row).xToCursor(point.x() - textLeft());
    }
    return 0;
}

// Measured from the text's left edge, without inset, gutter or scrolling. The line is laid out
// here, so this also works for a position off screen.
qreal LineIndexedTextView::caretX(qsizetype position) const
{
    const TextRange range = m_lines->line(m_lines->lineAt(position));
    const auto layout = layOut(range);
    const int offset = int(std::clamp<qsizetype>(position - range.location, 0, range.length));
    const QTextLine row = layout->lineForTextPosition(offset);
    return row.isValid() ? row.cursorToX(offset) : 0;
}

// Scrolls as little as the position needs. A line counts as visible when it fits above the bottom
// edge, or when it is the first one, since a line taller than the viewport could never fit.
void LineIndexedTextView::ensurePositionVisible(qsizetype position)
{
    const qsizetype line = m_lines->lineAt(position);
    const std::vector<ShownLine> shown = shownLines();
    const qreal height = viewport()->height();
    const qsizetype first = firstVisibleLine();
    bool visible = false;
    for (const ShownLine &item : shown)
        visible = visible || (item.line == line && (item.top + item.height <= height || item.line == first));
    if (!visible) {
        const qsizetype lastWhole = shown.empty() ? first : shown.back().line - 1;
        if (line < first) {
            setFirstLine(line);
        } else {
            // Just below: the line becomes the last one shown; further away: it comes to the middle.
            const qreal room = line <= lastWhole + 2 ? height : height / 2;
            qsizetype top = line;
            qreal filled = lineHeight(line);
            while (top > 0) {
                const qreal above = lineHeight(top - 1);
                if (filled + above > room)
                    break;
                filled += above;
                --top;
            }
            setFirstLine(top);
        }
    }
    if (!m_wrap) {
        const qreal x = caretX(position);
        QScrollBar *across = horizontalScrollBar();
        const int shownWidth = std::max(1, viewport()->width() - 2 * m_horizontalInset);
        // The range must grow before the value is set, because the bar would otherwise hold the
        // value at its old maximum.
        if (x > m_widest) {
            m_widest = x;
            updateScrollRange();
        }
        // Moves sideways just far enough. The 4 pixels leave room for the caret at the right: with
        // 400 shown and x at 1000 the value becomes 604, which puts the caret 396 from the left.
        if (x < across->value())
            across->setValue(int(x));
        else if (x > across->value() + shownWidth - 4)
            across->setValue(int(x) - shownWidth + 4);
    }
}

// ---- The caret

void LineIndexedTextView::moveCursor(qsizetype position, bool keepAnchor)
{
    const qsizetype size = length();
    position = std::clamp<qsizetype>(position, 0, size);
    // Collapsing a selection counts as a change even when the caret stays: with anchor 3 and caret
    // 7, moving to 7 without keeping the anchor still signals.
    const bool changed = position != m_position || (!keepAnchor && m_anchor != position);
    m_position = position;
    if (!keepAnchor)
        m_anchor = position;
    ensurePositionVisible(position);
    viewport()->update();
    if (changed)
        emit selectionDidChange();
}

// Counts in rows as laid out, not in lines, so a wrapped line takes several steps. Running off the
// top gives 0 and off the bottom gives the text's length. The goal column, if set, replaces the
// caret's own x.
qsizetype LineIndexedTextView::verticalStep(qsizetype from, qsizetype rows) const
{
    qsizetype line = m_lines->lineAt(from);
    TextRange range = m_lines->line(line);
    auto layout = layOut(range);
    const int offset = int(std::clamp<qsizetype>(from - range.location, 0, range.length));
    const QTextLine here = layout->lineForTextPosition(offset);
    const qreal x = m_goalX >= 0 ? m_goalX : (here.isValid() ? here.cursorToX(offset) : 0);
    qsizetype row = (here.isValid() ? here.lineNumber() : 0) + rows;
    // A negative row counts from the end of the line above: one step up from row 0 gives -1, and a
    // line of 3 rows above turns that into row 2, its last.
    while (row < 0) {
        if (line == 0)
            return 0;
        --line;
        range = m_lines->line(line);
        layout = layOut(range);
        row += layout->lineCount();
    }
    // Going down mirrors this: row 3 in a line of 3 rows becomes row 0 of the next line.
    while (row >= layout->lineCount()) {
        if (line == m_lines->lineCount() - 1)
            return length();
        row -= layout->lineCount();
        ++line;
        range = m_lines->line(line);
        layout = layOut(range);
    }
    return range.location + layout->lineAt(int(row)).xToCursor(x);
}

// The text layout chooses the stops, so a step does not end inside a character made of several
// code units. Crossing a line break is a step of its own, by word too.
qsizetype LineIndexedTextView::horizontalStep(qsizetype from, bool forward, bool byWord) const
{
    const QTextLayout::CursorMode mode = byWord ? QTextLayout::SkipWords : QTextLayout::SkipCharacters;
    const qsizetype line = m_lines->lineAt(from);
    const TextRange range = m_lines->line(line);
    const auto layout = layOut(range);
    const int offset = int(std::clamp<qsizetype>(from - range.location, 0, range.length));
    if (forward) {
        if (offset < range.length)
            return range.location + layout->nextCursorPosition(offset, mode);
        const qsizetype next = m_lines->nextLineStart(range.location);
        if (next > length())
            return length();
        if (next > range.end())
            return next;                           // over the line break
        return horizontalStep(next, true, byWord); // into the next piece of a long line
    }
    if (offset > 0)
        return range.location + layout->previousCursorPosition(offset, mode);
    if (line == 0)
        return 0;
    // A gap between the previous end and this start means a break. In "ab\ncd", stepping back from
    // 3 gives 2, the end of the first line.
    const TextRange previous = m_lines->line(line - 1);
    if (previous.end() < range.location)
        return previous.end(); // over the line break
    // Pieces of one long line touch, so the previous piece's end is the position already held; the
    // step has to be taken inside that piece for the caret to move.
    return previous.location + layOut(previous)->previousCursorPosition(int(previous.length), mode);
}

void LineIndexedTextView::selectWordAt(qsizetype position)
{
    const TextRange range = m_lines->line(m_lines->lineAt(position));
    const QString text = m_lines->text().mid(range.location, range.length);
    const qsizetype offset = std::clamp<qsizetype>(position - range.location, 0, range.length);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(offset);
    // On a boundary the word starts right there; elsewhere the finder looks back. In "one two",
    // offset 5 gives 4 to 7, and offset 3 selects the space, 3 to 4.
    qsizetype start = finder.isAtBoundary() ? offset : finder.toPreviousBoundary();
    // toPreviousBoundary() may have moved the finder, so it is put back before looking forward.
    finder.setPosition(offset);
    qsizetype end = finder.toNextBoundary();
    // The finder answers -1 when there is no boundary that way, as at the line's end; the piece's
    // own limits stand in.
    if (start < 0)
        start = 0;
    if (end < 0)
        end = range.length;
    m_anchor = range.location + start;
    m_goalX = -1;
    moveCursor(range.location + end, true);
}

// ---- Keys and the mouse

bool LineIndexedTextView::event(QEvent *event)
{
    // Copy and Select All are this view's own while it has the keyboard.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) {
            // Accepting the override makes Qt deliver the key to keyPressEvent() instead of
            // triggering a window shortcut bound to the same keys.
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void LineIndexedTextView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    struct Move {
        QKeySequence::StandardKey move;
        QKeySequence::StandardKey select;
    };
    enum class Kind {
        previousChar,
        nextChar,
        previousWord,
        nextWord,
        up,
        down,
        pageUp,
        pageDown,
        home,
        end,
        top,
        bottom
    };
    // Standard keys are used so that the platform's own bindings apply. The first entry that
    // matches decides the move, and its select form extends from the anchor.
    const std::pair<Kind, Move> moves[] = {
        {Kind::previousChar, {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar}},
        {Kind::nextChar, {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar}},
        {Kind::previousWord, {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord}},
        {Kind::nextWord, {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord}},
        {Kind::up, {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine}},
        {Kind::down, {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine}},
        {Kind::pageUp, {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage}},
        {Kind::pageDown, {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage}},
        {Kind::home, {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine}},
        {Kind::end, {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine}},
        {Kind::top, {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument}},
        {Kind::bottom, {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument}},
    };
    for (const auto &[kind, keys] : moves) {
        const bool select = event->matches(keys.select);
        if (!select && !event->matches(keys.move))
            continue;
        const bool vertical = kind == Kind::up || kind == Kind::down || kind == Kind::pageUp || kind == Kind::pageDown;
        // The first vertical move takes the caret's x and later ones keep it, so passing through a
        // short line does not lose the column. Other moves use -1, which means no goal.
        const qreal goal = vertical ? (m_goalX >= 0 ? m_goalX : caretX(m_position)) : -1;
        qsizetype target = m_position;
        const int page = std::max(1, int(visibleLineCount()) - 1);
        switch (kind) {
        case Kind::previousChar:
        case Kind::nextChar:
            // A selection collapses to its own end first, as in the text view.
            if (!select && m_anchor != m_position) {
                // With 3 to 7 selected, Right goes to 7 and Left to 3, not to 8 or 2.
                const TextRange range = selectedRange();
                target = kind == Kind::nextChar ? range.end() : range.location;
            } else {
                target = horizontalStep(m_position, kind == Kind::nextChar, false);
            }
            break;
        case Kind::previousWord:
        case Kind::nextWord:
            target = horizontalStep(m_position, kind == Kind::nextWord, true);
            break;
        case Kind::up:
        case Kind::down:
            // Set before verticalStep(), which reads the goal from the member.
            m_goalX = goal;
            target = verticalStep(m_position, kind == Kind::down ? 1 : -1);
            break;
        case Kind::pageUp:
        case Kind::pageDown: {
            m_goalX = goal;
            // Remembered so that the view can scroll by as many lines as the caret crosses;
            // moveCursor() then corrects the scroll if the caret is still out of view.
            const qsizetype before = m_lines->lineAt(m_position);
            target = verticalStep(m_position, kind == Kind::pageDown ? page : -page);
            // The view moves with the caret, so the caret keeps its place on screen.
            setFirstLine(firstVisibleLine() + (m_lines->lineAt(target) - before));
            break;
        }
        case Kind::home:
        case Kind::end: {
            const TextRange range = m_lines->line(m_lines->lineAt(m_position));
            const auto layout = layOut(range);
            // Home and End act on the row as wrapped, not on the whole line. If no row is found,
            // the target stays at the caret.
            const QTextLine row = layout->lineForTextPosition(int(m_position - range.location));
            if (!row.isValid())
                break;
            const bool lastRow = row.lineNumber() == layout->lineCount() - 1;
            // A wrapped row's end is the next row's start, so the caret stops before the row's
            // last character (a whole one: a surrogate pair is never split).
            target = kind == Kind::home ? range.location + row.textStart()
                     : lastRow          ? range.end()
                               : range.location + layout->previousCursorPosition(row.textStart() + row.textLength());
            break;
        }
        case Kind::top:
            target = 0;
            break;
        case Kind::bottom:
            target = length();
            break;
        }
        if (!vertical)
            m_goalX = -1;
        moveCursor(target, select);
        // Stored again after moveCursor(), because a slot of selectionDidChange that calls
        // setSelectedRange() would have cleared it.
        m_goalX = vertical ? goal : -1;
        return;
    }
    // Nothing is typed into this view.
    event->ignore();
}

void LineIndexedTextView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    if (m_lineNumbers && event->position().x() < m_horizontalInset + lineNumberWidth()) {
        // A click on a number selects its line, the break included.
        const qsizetype position = positionAt(QPointF(textLeft(), event->position().y()));
        const QString &text = m_lines->text();
        // The search runs over the text itself, not the index, so a long line held in pieces is
        // selected whole. In "ab\ncd", a click on the first number gives start 0 and end 2, then 3
        // with the break. It returns without starting a drag.
        qsizetype start = std::min<qsizetype>(position, text.size());
        while (start > 0 && !TextLines::isBreakCharacter(text[start - 1].unicode()))
            --start;
        qsizetype end = start;
        while (end < text.size() && !TextLines::isBreakCharacter(text[end].unicode()))
            ++end;
        end += TextLines::breakLengthAt(text, end);
        setSelectedRange({start, std::min<qsizetype>(end, text.size()) - start});
        return;
    }
    m_selecting = true;
    m_goalX = -1;
    // Shift keeps the anchor, so the click extends the selection; a plain click moves both ends to
    // the point.
    moveCursor(positionAt(event->position()), event->modifiers() & Qt::ShiftModifier);
}

void LineIndexedTextView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_selecting || !(event->buttons() & Qt::LeftButton))
        return;
    // Dragging past the top or the bottom takes the view along a line at a time.
    if (event->position().y() < 0)
        setFirstLine(firstVisibleLine() - 1);
    else if (event->position().y() > viewport()->height())
        setFirstLine(firstVisibleLine() + 1);
    // The position is worked out after any scrolling above, so it refers to the lines now in view.
    m_goalX = -1;
    moveCursor(positionAt(event->position()), true);
}

void LineIndexedTextView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_selecting = false;
    QAbstractScrollArea::mouseReleaseEvent(event);
}

// Does not turn m_selecting on, so moving the mouse before the button is released leaves the
// chosen word selected.
void LineIndexedTextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    selectWordAt(positionAt(event->position()));
}

void LineIndexedTextView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *copyItem = menu.addAction(tr_(QStringLiteral("copy")), this, &LineIndexedTextView::copy);
    // Follows the selection as the menu opens, which matches copy() doing nothing without one.
    copyItem->setEnabled(selectedRange().length > 0);
    menu.addAction(tr_(QStringLiteral("select_all")), this, &LineIndexedTextView::selectAll);
    menu.exec(event->globalPos());
}

// The caret is drawn only while the view has focus, so gaining or losing it needs a repaint.
void LineIndexedTextView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void LineIndexedTextView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}
