#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

#include "editor/DocumentView.h"
#include "text/LineStartIndex.h"

class QTextLayout;

// A read-only view of a text with more lines than the text view can hold, whose cost is that of
// the lines on screen: it keeps the exact text and a LineStartIndex over it, and lays out and
// paints only the visible lines. The vertical scroll bar counts lines (its value is the first
// line shown). One caret and selection, in positions of the exact text, moved with the mouse and
// the usual keys; copying gives the text's own characters.
class LineIndexedTextView : public QAbstractScrollArea, public DocumentView {
    Q_OBJECT
public:
    explicit LineIndexedTextView(QWidget *parent = nullptr);
    ~LineIndexedTextView() override;

    // Shows `text`, caret at its start, scrolled to the top. Lines longer than `pieceLength` are
    // shown in pieces of that many code units.
    void setText(const QString &text, qsizetype pieceLength);
    // Shows the text of `lines` (its document's index, shared, never copied).
    void setLines(std::shared_ptr<const LineStartIndex> lines);
    // Lets the text go (the window shows its document in the text view again).
    void clear();
    const LineStartIndex &lines() const { return *m_lines; }

    // ---- DocumentView
    QWidget *documentWidget() override { return this; }
    QScrollBar *documentScrollBar() const override { return verticalScrollBar(); }
    qsizetype length() const override { return m_lines->text().size(); }
    QString substring(TextRange range) const override;
    TextRange selectedRange() const override;
    void setSelectedRange(TextRange range) override;
    void scrollRangeToVisible(TextRange range) override;
    void setSearchHighlights(const QList<TextRange> &matches, qsizetype current) override;
    void clearSearchHighlights() override;

    // The caret's end of the selection.
    qsizetype cursorPosition() const { return m_position; }
    qsizetype firstVisibleLine() const;
    // The lines that show, whole or in part, in the viewport as it is now.
    qsizetype visibleLineCount() const;
    // Where the character at `position` shows, in viewport coordinates; empty when off screen.
    QRectF characterRect(qsizetype position) const;

    // The look, as the text view has it.
    void setTextFont(const QFont &font, qreal tabStopDistance);
    void setLineSpacing(qreal lineSpacing, qreal paragraphSpacing);
    void setTextInsets(int horizontal, int vertical);
    void setWordWrap(bool wrap);
    bool wordWrap() const { return m_wrap; }
    void setInsertionPointColor(const QColor &color);
    // The column of the document's line numbers at the left (a line shown in pieces has one).
    void setLineNumbersShown(bool shown);
    bool lineNumbersShown() const { return m_lineNumbers; }
    int lineNumberWidth() const;
    // The numbers the column shows now, each with the top of its row in the viewport.
    QList<std::pair<qsizetype, int>> shownLineNumbers() const;

public slots:
    // The edit menu's commands (invoked by name on the focused widget).
    void copy();
    void selectAll();

signals:
    void selectionDidChange();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool event(QEvent *event) override;

private:
    friend class LineIndexedTextViewAccessible; // reads where a point falls
    void announceCaret();
    // One line on screen: its range of the text, its layout and where it is drawn.
    struct ShownLine {
        qsizetype line = 0;
        TextRange range;
        std::shared_ptr<QTextLayout> layout;
        qreal top = 0; // in viewport coordinates
        qreal height = 0;
    };
    std::shared_ptr<QTextLayout> layOut(TextRange range) const;
    qreal heightOf(const QTextLayout &layout, qsizetype line) const;
    qreal lineHeight(qsizetype line) const;
    std::vector<ShownLine> shownLines() const;
    qreal layoutWidth() const;
    qreal textLeft() const;
    void updateScrollRange();
    void setFirstLine(qsizetype line);
    // Where a point of the viewport falls in the text.
    qsizetype positionAt(const QPointF &point) const;
    qreal caretX(qsizetype position) const;
    void moveCursor(qsizetype position, bool keepAnchor);
    void ensurePositionVisible(qsizetype position);
    qsizetype verticalStep(qsizetype from, qsizetype rows) const;
    qsizetype horizontalStep(qsizetype from, bool forward, bool byWord) const;
    void selectWordAt(qsizetype position);

    std::shared_ptr<const LineStartIndex> m_lines = std::make_shared<const LineStartIndex>();
    qsizetype m_anchor = 0;
    qsizetype m_position = 0;
    qreal m_goalX = -1; // where up and down aim, while they repeat
    QList<TextRange> m_matches;
    qsizetype m_currentMatch = -1;
    QFont m_font;
    qreal m_tabStop = 32;
    qreal m_lineSpacing = 0;
    qreal m_paragraphSpacing = 0;
    int m_horizontalInset = 0;
    int m_verticalInset = 0;
    bool m_wrap = true;
    qreal m_widest = 0; // the widest line painted so far, for the horizontal scroll bar
    QColor m_caretColor = Qt::black;
    bool m_selecting = false;
    bool m_lineNumbers = false;
};
