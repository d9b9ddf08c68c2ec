#include "editor/SearchHighlights.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextLayout>

#include <algorithm>

#include "platform/AccentColour.h"

QColor SearchHighlights::matchColor()
{
    return QColor::fromRgbF(1.0f, 0.85f, 0.30f, 0.45f);
}

QColor SearchHighlights::currentMatchColor()
{
    return accentColour(0.88f);
}

QColor SearchHighlights::currentMatchTextColor()
{
    return Qt::white;
}

void SearchHighlights::set(const QList<TextRange> &matches, qsizetype current)
{
    m_matches = matches; // shared, not copied
    m_current = current >= 0 && current < matches.size() ? current : -1;
}

void SearchHighlights::clear()
{
    m_matches.clear();
    m_current = -1;
}

namespace {

qsizetype mapped(const std::function<qsizetype(qsizetype)> &map, qsizetype position)
{
    return map ? map(position) : position;
}

// Calls `visit(block, topLeft)` for each block painted in `area`, top to bottom.
template <class Visit>
void forEachPaintedBlock(const SearchHighlights::ViewState &state, const QRect &area, Visit &&visit)
{
    if (!state.view)
        return;
    const QAbstractTextDocumentLayout *layout = state.view->document()->documentLayout();
    QPointF offset = state.contentOffset;
    for (QTextBlock block = state.firstVisibleBlock; block.isValid(); block = block.next()) {
        if (!block.isVisible())
            continue;
        const QRectF r = layout->blockBoundingRect(block).translated(offset);
        if (r.top() > area.bottom())
            break;
        const QPointF topLeft = offset;
        offset.ry() += r.height();
        if (r.bottom() < area.top())
            continue;
        visit(block, topLeft);
    }
}

// The pieces of the block's lines that [start, end) of the block covers, in viewport
// coordinates.
void appendLineRects(const QTextBlock &block, const QPointF &topLeft, qsizetype start, qsizetype end,
                     QList<QRectF> &rects)
{
    const QTextLayout *layout = block.layout();
    if (!layout)
        return;
    const qsizetype textLength = block.length() - 1;
    const bool coversBreak = end > textLength;
    start = std::clamp<qsizetype>(start, 0, textLength);
    end = std::clamp<qsizetype>(end, 0, textLength);
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        const qsizetype lineStart = line.textStart();
        const qsizetype lineEnd = lineStart + line.textLength();
        const bool lastLine = i == layout->lineCount() - 1;
        const qsizetype from = std::max(start, lineStart);
        const qsizetype to = std::min(end, lineEnd);
        if (from > to || (from == to && !(coversBreak && lastLine)))
            continue;
        qreal x1 = line.cursorToX(int(from));
        qreal x2 = line.cursorToX(int(to));
        if (x1 > x2)
            std::swap(x1, x2);
        if (coversBreak && lastLine)
            x2 += 4; // a match that takes the line break along shows a sliver past the line's end
        rects.append(QRectF(x1, line.y(), x2 - x1, line.height()).translated(topLeft));
    }
}

} // namespace

template <class Visit>
void SearchHighlights::forEachVisibleMatch(const ViewState &state, const QRect &area, Visit &&visit) const
{
    if (m_matches.isEmpty())
        return;
    forEachPaintedBlock(state, area, [&](const QTextBlock &block, const QPointF &topLeft) {
        const qsizetype blockStart = block.position();
        const qsizetype blockEnd = blockStart + block.length();
        const qsizetype textStart = mapped(state.textPosition, blockStart);
        auto it = std::lower_bound(m_matches.begin(), m_matches.end(), textStart,
                                   [](const TextRange &match, qsizetype p) { return match.end() <= p; });
        for (; it != m_matches.end(); ++it) {
            const qsizetype viewStart = mapped(state.viewPosition, it->location);
            if (viewStart >= blockEnd)
                break;
            const qsizetype viewEnd = mapped(state.viewPosition, it->end());
            if (viewEnd <= blockStart || it->length <= 0)
                continue;
            visit(qsizetype(it - m_matches.begin()), block, topLeft, viewStart - blockStart, viewEnd - blockStart);
        }
    });
}

void SearchHighlights::paintBelowText(QPainter &painter, const ViewState &state, const QRect &area) const
{
    QList<QRectF> rects;
    forEachVisibleMatch(
        state, area,
        [&](qsizetype index, const QTextBlock &block, const QPointF &topLeft, qsizetype start, qsizetype end) {
            if (index != m_current)
                appendLineRects(block, topLeft, start, end, rects);
        });
    const QColor color = matchColor();
    for (const QRectF &rect : rects)
        painter.fillRect(rect, color);
}

void SearchHighlights::paintAboveText(QPainter &painter, const ViewState &state, const QRect &area) const
{
    if (m_current < 0 || m_current >= m_matches.size() || !state.view)
        return;
    const TextRange match = m_matches.at(m_current);
    const qsizetype viewStart = mapped(state.viewPosition, match.location);
    const qsizetype viewEnd = mapped(state.viewPosition, match.end());
    QTextCharFormat format;
    format.setBackground(currentMatchColor());
    format.setForeground(currentMatchTextColor());
    const QColor base = state.view->palette().color(QPalette::Base);
    forEachPaintedBlock(state, area, [&](const QTextBlock &block, const QPointF &topLeft) {
        const qsizetype blockStart = block.position();
        if (viewEnd <= blockStart || viewStart >= blockStart + block.length())
            return;
        QList<QRectF> rects;
        appendLineRects(block, topLeft, viewStart - blockStart, viewEnd - blockStart, rects);
        if (rects.isEmpty())
            return;
        QPainterPath clip;
        for (const QRectF &rect : rects)
            clip.addRect(rect);
        painter.save();
        painter.setClipPath(clip);
        for (const QRectF &rect : rects)
            painter.fillRect(rect, base); // the text drawn before goes, the white text comes
        QTextLayout::FormatRange range;
        range.start = int(std::max<qsizetype>(0, viewStart - blockStart));
        range.length = int(std::min<qsizetype>(block.length(), viewEnd - blockStart) - range.start);
        range.format = format;
        painter.setPen(state.view->palette().color(QPalette::Text));
        block.layout()->draw(&painter, topLeft, {range});
        painter.restore();
    });
}

QList<QRectF> SearchHighlights::rangeRects(const ViewState &state, qsizetype viewStart, qsizetype viewEnd)
{
    QList<QRectF> rects;
    if (!state.view)
        return rects;
    forEachPaintedBlock(state, state.view->viewport()->rect(), [&](const QTextBlock &block, const QPointF &topLeft) {
        const qsizetype blockStart = block.position();
        if (viewEnd > blockStart && viewStart < blockStart + block.length())
            appendLineRects(block, topLeft, viewStart - blockStart, viewEnd - blockStart, rects);
    });
    return rects;
}
