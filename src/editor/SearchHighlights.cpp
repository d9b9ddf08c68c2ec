/*
 * Turns a list of search matches into what a text view paints. The stored matches and current
 * index feed the format path, which clips each match meeting a piece of text and translates it to
 * layout positions. The rectangle path uses none of that state: it measures a range row by row in
 * a layout whose lines already exist. Both append to the caller's list and keep what it holds.
 */
#include "editor/SearchHighlights.h"

#include <QTextCharFormat>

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
    // An index outside the list, such as 3 with three matches, becomes -1, which equals no match's
    // index.
    m_current = current >= 0 && current < matches.size() ? current : -1;
}

void SearchHighlights::clear()
{
    m_matches.clear();
    m_current = -1;
}

void SearchHighlights::appendFormats(qsizetype start, qsizetype end,
                                     const std::function<int(qsizetype)> &layoutPosition,
                                     QList<QTextLayout::FormatRange> &formats) const
{
    if (m_matches.isEmpty())
        return;
    QTextCharFormat match;
    match.setBackground(matchColor());
    QTextCharFormat current;
    current.setBackground(currentMatchColor());
    current.setForeground(currentMatchTextColor());
    // The matches are ascending and never overlap: the first one ending past `start` and on.
    auto it = std::partition_point(m_matches.cbegin(), m_matches.cend(),
                                   [start](const TextRange &m) { return m.end() <= start; });
    for (; it != m_matches.cend() && it->location < end; ++it) {
        // For the piece [10, 20), a match covering [8, 13) is cut to [10, 13).
        const qsizetype from = std::max(it->location, start);
        const qsizetype to = std::min(it->end(), end);
        if (to <= from)
            continue;
        // Both ends are mapped, since the layout may hold extra text between them that lengthens
        // the range.
        const int layoutFrom = layoutPosition(from);
        const int layoutTo = layoutPosition(to);
        const bool isCurrent = it - m_matches.cbegin() == m_current;
        formats.append({layoutFrom, layoutTo - layoutFrom, isCurrent ? current : match});
    }
}

void SearchHighlights::appendRangeRects(const QTextLayout &layout, const QPointF &origin, int from, int to,
                                        bool coversBreak, QList<QRectF> &rects)
{
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine row = layout.lineAt(i);
        const int rowStart = row.textStart();
        const int rowEnd = rowStart + row.textLength();
        const bool lastRow = i == layout.lineCount() - 1;
        const int start = std::max(from, rowStart);
        const int end = std::min(to, rowEnd);
        // An empty overlap counts only where the break is shown: an empty line with from = to = 0
        // still gets its sliver.
        if (start > end || (start == end && !(coversBreak && lastRow)))
            continue;
        qreal x1 = row.cursorToX(start);
        qreal x2 = row.cursorToX(end);
        // In right-to-left text the end can lie left of the start; swapping keeps the width
        // positive.
        if (x1 > x2)
            std::swap(x1, x2);
        if (coversBreak && lastRow)
            x2 += 4; // a range that takes the line break along shows a sliver past the line's end
        rects.append(QRectF(x1, row.y(), x2 - x1, row.height()).translated(origin));
    }
}
