#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QTextLayout>

#include <functional>

#include "text/TextRange.h"

// The painted search matches of a text view. They are drawn over the view, never stored in the
// document, so they do not enter the undo history, the text or the saved file. Only the matches
// on the lines being painted are visited, so 100,000 matches cost what the visible ones cost: the
// view asks for the formats of each laid-out piece it paints.
class SearchHighlights {
public:
    static QColor matchColor();        // every match but the current one, behind the text
    static QColor currentMatchColor(); // the current match, behind white text
    static QColor currentMatchTextColor();

    // `matches` are ascending positions of the document text; `current` is an index or -1.
    void set(const QList<TextRange> &matches, qsizetype current);
    void clear();
    bool isEmpty() const { return m_matches.isEmpty(); }
    const QList<TextRange> &matches() const { return m_matches; }
    qsizetype current() const { return m_current; }

    // The formats that paint the matches meeting [start, end) of the text, for a layout of that
    // range: `layoutPosition` maps a text position to one of the layout (the identity from
    // `start` unless the layout shows more than the text, an input method's preedit).
    void appendFormats(qsizetype start, qsizetype end, const std::function<int(qsizetype)> &layoutPosition,
                       QList<QTextLayout::FormatRange> &formats) const;

    // The rectangles that layout positions [from, to) of `layout` (drawn at `origin`) cover, one
    // per row they meet; `coversBreak` adds a sliver past the last row for a range that takes
    // the line break along.
    static void appendRangeRects(const QTextLayout &layout, const QPointF &origin, int from, int to, bool coversBreak,
                                 QList<QRectF> &rects);

private:
    QList<TextRange> m_matches;
    qsizetype m_current = -1;
};
