#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QTextBlock>

#include <functional>

#include "text/TextRange.h"

class QPainter;
class QPlainTextEdit;

// The painted search matches of a text view. They are drawn over the view, never stored in the
// document, so they do not enter the undo history, the text or the saved file. Only the matches
// on the lines being painted are visited, so 100,000 matches cost what the visible ones cost.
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

    // What the painter needs of the view: its first visible block and the offset of the
    // content (both protected in the view's class), and the mapping from document text
    // positions to positions of the view's own document (the identity unless the view shows
    // the text differently).
    struct ViewState {
        const QPlainTextEdit *view = nullptr;
        QTextBlock firstVisibleBlock;
        QPointF contentOffset;
        std::function<qsizetype(qsizetype)> viewPosition;
        std::function<qsizetype(qsizetype)> textPosition;
    };

    // Backgrounds of the matches in `area`, painted before the text.
    void paintBelowText(QPainter &painter, const ViewState &state, const QRect &area) const;
    // The current match drawn again in white on its colour, painted after the text.
    void paintAboveText(QPainter &painter, const ViewState &state, const QRect &area) const;

    // The viewport rectangles a range of the view's document covers (one per line piece).
    static QList<QRectF> rangeRects(const ViewState &state, qsizetype viewStart, qsizetype viewEnd);

private:
    template <class Visit> void forEachVisibleMatch(const ViewState &state, const QRect &area, Visit &&visit) const;

    QList<TextRange> m_matches;
    qsizetype m_current = -1;
};
