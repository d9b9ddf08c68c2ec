#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QWidget>
#include <QtGlobal>

class MarkdownTextView;
class QPainter;
class QPalette;

// The column of line numbers at the left of a text: the document's lines (a wrapped line has one
// number, on its first row), in the tint's dimmed colour, the caret's line in the text colour. Its
// width follows the largest number of the document.
namespace LineNumberGutter {

// The room for numbers up to `lineCount` in `font`, with a margin on each side.
int width(const QFont &font, qsizetype lineCount);
// Draws `number` right-aligned in `row` (the first row of its line, in the gutter's coordinates).
void paintNumber(QPainter &painter, const QRectF &row, qsizetype number, bool current, const QPalette &palette);
// The gutter's colours: numbers dimmed, the current one stronger.
QColor numberColour(const QPalette &palette, bool current);

} // namespace LineNumberGutter

// The column itself, beside the text of a MarkdownTextView (which places it, sizes it to
// lineNumberWidth() and repaints it with the text): it paints the numbers the view shows
// (shownLineNumbers) in the view's font, and a click on it selects the line there, its break
// included, a drag the lines from the one pressed to the one under the pointer.
class LineNumberColumn : public QWidget {
public:
    explicit LineNumberColumn(MarkdownTextView *view, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    // The whole line at height `y` of the column, its break included.
    std::pair<qsizetype, qsizetype> lineAt(int y) const;
    // From the column's coordinates to the viewport's, where the view measures its rows.
    int viewportY(int y) const;

    MarkdownTextView *m_view;
    std::pair<qsizetype, qsizetype> m_pressedLine{-1, -1};
};
