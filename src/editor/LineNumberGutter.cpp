#include "editor/LineNumberGutter.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>

#include <cmath>

#include "editor/MarkdownTextView.h"
#include "editor/MarkdownTintHighlighter.h"

namespace LineNumberGutter {

int width(const QFont &font, qsizetype lineCount)
{
    int digits = 1;
    for (qsizetype n = std::max<qsizetype>(lineCount, 1); n >= 10; n /= 10)
        ++digits;
    const QFontMetricsF metrics(font);
    const qreal digit = metrics.horizontalAdvance(QLatin1Char('9'));
    // Room for two digits at least, so that the text does not jump at line 10.
    return int(std::ceil(digit * std::max(digits, 2) + 2 * digit));
}

QColor numberColour(const QPalette &palette, bool current)
{
    const TintPalette tint = TintPalette::fromPalette(palette);
    return current ? tint.text : tint.secondary;
}

void paintNumber(QPainter &painter, const QRectF &row, qsizetype number, bool current, const QPalette &palette)
{
    painter.setPen(numberColour(palette, current));
    const qreal digit = QFontMetricsF(painter.font()).horizontalAdvance(QLatin1Char('9'));
    painter.drawText(row.adjusted(0, 0, -digit, 0), Qt::AlignRight | Qt::AlignTop, QString::number(number));
}

} // namespace LineNumberGutter

LineNumberColumn::LineNumberColumn(MarkdownTextView *view, QWidget *parent) : QWidget(parent), m_view(view)
{
    setObjectName(QStringLiteral("lineNumberArea"));
    setCursor(Qt::ArrowCursor);
}

int LineNumberColumn::viewportY(int y) const
{
    return m_view->viewport()->mapFromGlobal(mapToGlobal(QPoint(0, y))).y();
}

void LineNumberColumn::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QPalette &colours = m_view->palette();
    painter.fillRect(event->rect(), colours.color(QPalette::Base));
    const QFont font = m_view->textFont();
    painter.setFont(font);
    const qsizetype current = m_view->buffer().lineAt(m_view->cursorPosition()) + 1;
    const qreal rowHeight = QFontMetricsF(font).height();
    // The view's rows are measured in its viewport; this column may stand beside it.
    const int shift = viewportY(0);
    for (const auto &[number, top] : m_view->shownLineNumbers()) {
        const QRectF row(0, top - shift, width(), rowHeight);
        if (row.bottom() < event->rect().top() || row.top() > event->rect().bottom())
            continue;
        LineNumberGutter::paintNumber(painter, row, number, number == current, colours);
    }
}

std::pair<qsizetype, qsizetype> LineNumberColumn::lineAt(int y) const
{
    // Any point of the line's rows will do: the text's left edge at that height.
    const QPoint inViewport = m_view->viewport()->mapFromGlobal(mapToGlobal(QPoint(width(), y)));
    const qsizetype position = m_view->positionAt(QPointF(std::max(0, inViewport.x()), inViewport.y()));
    const TextSnapshot text = m_view->snapshot();
    const TextRange line = text.lineRange(text.lineAt(position));
    return {line.location, std::min(line.end() + 1, text.length())};
}

void LineNumberColumn::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_view->setFocus(Qt::MouseFocusReason);
    const auto [start, end] = lineAt(int(event->position().y()));
    if (event->modifiers() & Qt::ShiftModifier) {
        // Shift extends the selection to the whole line clicked.
        const TextRange selected = m_view->selectedRange();
        const qsizetype from = std::min(selected.location, start);
        const qsizetype to = std::max(selected.end(), end);
        m_pressedLine = {from, to};
        m_view->setSelectedRange({from, to - from});
        return;
    }
    m_pressedLine = {start, end};
    m_view->setSelectedRange({start, end - start});
}

void LineNumberColumn::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || m_pressedLine.first < 0)
        return;
    const auto [start, end] = lineAt(int(event->position().y()));
    if (start >= m_pressedLine.first)
        m_view->setSelection(m_pressedLine.first, end);
    else
        m_view->setSelection(m_pressedLine.second, start);
}
