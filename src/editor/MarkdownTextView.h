#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QInputMethodEvent>
#include <QList>
#include <QMimeData>
#include <QPointer>
#include <QString>
#include <QTextLayout>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "editor/DocumentView.h"
#include "editor/SearchHighlights.h"
#include "text/TextBuffer.h"
#include "text/TextRange.h"

class QMenu;

// The document's source text, shown and edited over the document's TextBuffer. Its cost is that of
// the lines on screen: each visible line is laid out on its own (QTextLayout, wrapped at the
// viewport's width or not), a line longer than `pieceLength` in pieces of that length, so that any
// text the loader accepts opens at once and a keystroke relays only the line it changed. The
// vertical scroll bar counts lines (its value is the first line shown).
//
// Positions and lengths everywhere are UTF-16 code units of the buffer's text (every line break
// "\n"). Every change the program makes goes through the edit sequence shouldChangeText,
// replaceCharacters, didChangeText, setSelectedRange (applyEdit does all four); each is one undo
// step and reports textDidChange like typing does. Replacing the whole text (setString) is not an
// edit: it clears the undo history and reports textReplaced only.
//
// A protected view (setProtectedString) is read-only: a text whose characters the editor must not
// touch (U+2029, U+FDD0, U+FDD1); it shows those characters as stand-ins, while string(), the
// selection, copying and every position still refer to the exact text.
class MarkdownTextView : public QAbstractScrollArea, public DocumentView {
    Q_OBJECT
public:
    // A line longer than this shows as rows of pieces this long (never splitting a surrogate pair);
    // an edit changes the piece it lands in, cut again once it has grown to twice this.
    static constexpr qsizetype pieceLength = 4096;

    explicit MarkdownTextView(QWidget *parent = nullptr);
    ~MarkdownTextView() override;

    // ---- The text
    // Shows and edits `buffer` (its document's, which keeps it and outlives the view) in place of
    // the view's own. Given once, before any text goes in.
    void setBuffer(TextBuffer *buffer);
    TextBuffer &buffer() { return *m_buffer; }
    const TextBuffer &buffer() const { return *m_buffer; }
    TextSnapshot snapshot() const { return m_buffer->snapshot(); }

    // The whole text (TextSnapshot::toString: shared, a copy only the first time after a change).
    QString string() const;
    qsizetype length() const override;
    QString substring(TextRange range) const override;
    // The range of the line holding `position`, its "\n" included.
    TextRange lineRange(qsizetype position) const;
    // The piece of its line that `position` falls in, without the line's break (the whole line
    // when it is no longer than pieceLength): what shows as one unwrapped row.
    TextRange pieceRangeAt(qsizetype position) const;

    void setString(const QString &text);
    // setString for a text whose breaks are all "\n" already (a loaded document's): taken as is.
    void setLineFeedString(QString text);
    // The read-only form (see above).
    void setProtectedString(const QString &exactText);
    bool isProtected() const { return m_isProtected; }
    void setReadOnly(bool readOnly);
    bool isReadOnly() const;

    // ---- The edit sequence
    bool shouldChangeText(TextRange range, const QString &replacement) const;
    void replaceCharacters(TextRange range, const QString &replacement);
    void didChangeText();
    TextRange selectedRange() const override;
    void setSelectedRange(TextRange range) override;
    // The caret's end of the selection (the other is its anchor).
    qsizetype cursorPosition() const;
    // Selects from `anchor` to `position` (the caret), scrolling the caret into view.
    void setSelection(qsizetype anchor, qsizetype position);
    // The four steps for one edit; false (and nothing changed) when the view refuses it.
    bool applyEdit(const TextEdit &edit);
    // Several non-overlapping edits (ranges in the text before any of them) as one undo step and
    // one change report, then `selectionAfter`.
    bool applyEdits(const QList<TextEdit> &edits, TextRange selectionAfter);
    // Typing at the caret: replaces the selection by `text` as the user's typing (it joins the
    // typing step before it, see TextBuffer::EditKind), reported as textDidChange.
    void insertTyped(const QString &text);

    bool isUndoAvailable() const;
    bool isRedoAvailable() const;

    // ---- Where things are
    void scrollRangeToVisible(TextRange range) override;
    void ensureCursorVisible();
    qsizetype firstVisibleLine() const;
    // The first and the last line on screen (whole or in part).
    std::pair<qsizetype, qsizetype> visibleLineRange() const;
    // Where the character at `position` shows (viewport coordinates); empty when off screen.
    QRectF characterRect(qsizetype position) const;
    // The caret's rectangle in viewport coordinates (for input methods and tests).
    QRect cursorRect() const;
    // Where a point of the viewport falls in the text.
    qsizetype positionAt(const QPointF &point) const;
    // The ranges of the rows line `line` shows as (wrapped, or in pieces), laid out if need be.
    QList<TextRange> rowRanges(qsizetype line) const;
    // The width the lines are laid out in (wrapped at, while they wrap).
    qreal textWidth() const { return layoutWidth(); }

    // ---- The look
    // The font of the text (zoom changes it) and the distance between tab stops.
    void setTextFont(const QFont &font, qreal tabStopDistance);
    QFont textFont() const { return m_font; }
    // Space around the text: `horizontal` at each side, `vertical` above the first line and below
    // the last (scrolling with the text).
    void setTextInsets(int horizontal, int vertical);
    // Room below every row and, in addition, below each line.
    void setLineSpacing(qreal lineSpacing, qreal paragraphSpacing);
    qreal lineSpacing() const { return m_lineSpacing; }
    qreal paragraphSpacing() const { return m_paragraphSpacing; }
    // Lines wrap at the viewport's width (at word boundaries; anywhere within a run without white
    // space longer than a piece), or run on with a horizontal scroll bar.
    void setWordWrap(bool wrap);
    bool wordWrap() const { return m_wrap; }
    QColor insertionPointColor() const { return m_caretColor; }
    void setInsertionPointColor(const QColor &color);

    // The formats a line is laid out with (the Markdown tint): asked for each line as it is laid
    // out, with the line's range; positions in the answer are those of the text. Never part of the
    // text, the undo history or the modified state. After the provider's answers change for some
    // lines, updateLines() lays them out again.
    using LineFormats = std::function<QList<QTextLayout::FormatRange>(TextRange line)>;
    void setLineFormats(LineFormats provider);
    // The wavy marks under misspelled words: the misspelled ranges (text positions) of a line on
    // screen, asked for as it is painted. Painted only.
    using LineMarks = std::function<std::vector<TextRange>(qsizetype line, TextRange range)>;
    void setSpellingMarks(LineMarks provider);
    // Lays out and paints the lines from `first` to `last` again, where they are on screen.
    void updateLines(qsizetype first, qsizetype last);

    // The painted search matches (positions of the text); never part of the text or the undo
    // history. Only the visible ones are drawn.
    void setSearchHighlights(const QList<TextRange> &matches, qsizetype current) override;
    void clearSearchHighlights() override;
    const SearchHighlights &searchHighlights() const { return m_searchHighlights; }
    // The viewport rectangles `range` covers (one per row it meets on screen).
    QList<QRectF> rangeRects(TextRange range) const;

    // The column of line numbers at the left (the document's lines, not the wrapped rows).
    void setLineNumbersShown(bool shown);
    bool lineNumbersShown() const { return m_lineNumbers; }
    int lineNumberWidth() const; // 0 while hidden
    // The numbers the column shows now, each with the top of its row in the viewport.
    QList<std::pair<qsizetype, int>> shownLineNumbers() const;

    // While the window's find bar shows, Escape in the text closes it (findBarCloseRequested)
    // instead of going on to the view's parents.
    void setFindBarShown(bool shown) { m_findBarShown = shown; }
    bool isFindBarShown() const { return m_findBarShown; }

    // What the input method is told of the text around the caret (public, as for any widget).
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // True while an input method composes text in the view (its preedit shows at the caret).
    bool hasMarkedText() const { return !m_preedit.isEmpty(); }
    QString markedText() const { return m_preedit; }

    // How many pieces of lines the view has laid out since it was made: what a keystroke or a
    // first frame cost (for tests and benchmarks).
    qsizetype layoutCount() const { return m_layoutsMade; }

    // ---- DocumentView
    QWidget *documentWidget() override { return this; }
    QScrollBar *documentScrollBar() const override;

public slots:
    // The edit commands (the menu bar invokes them by name on the focused widget).
    void undo();
    void redo();
    void cut();
    void copy();
    void paste();
    void selectAll();

signals:
    // After every change of the text: typing, deleting, paste, undo, redo, the edit sequence.
    // Never for setString, setProtectedString or a change of formats.
    void textDidChange();
    void selectionDidChange();
    // After setString, setLineFeedString and setProtectedString: the text was replaced whole.
    void textReplaced();
    void undoAvailable(bool available);
    void redoAvailable(bool available);
    void copyAvailable(bool available);
    // Files dragged onto the text: handed to the controller instead of being inserted as text.
    void filesDragEntered(const QMimeData *mime, bool *accept);
    void filesDropped(const QMimeData *mime, bool *accepted);
    // F5: the window inserts the date and time.
    void dateTimeRequested();
    // Escape while the find bar shows (setFindBarShown).
    void findBarCloseRequested();
    // Ctrl with the wheel: one notch up (1) zooms in, one down (-1) out, as Zoom In and Zoom Out.
    void zoomRequested(int steps);
    // The context menu with the edit entries, before it shows, for the text at `position` (where
    // the mouse was, or the caret for the Menu key): the window adds its commands, the spelling
    // check its suggestions first.
    void contextMenuAboutToShow(QMenu *menu, qsizetype position);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    // Tab and Shift+Tab are the text's (indenting) while it can be edited, not a move of the focus.
    bool focusNextPrevChild(bool next) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    friend class MarkdownTextViewAccessible; // reads where a point falls and the rows of the text
    friend class MarkdownTextViewLineNumbers;

    // ---- The layout of the lines on screen (MarkdownTextView_layout.cpp)
    // A block is one piece of a line (a line no longer than pieceLength is one block); blocks
    // stack top to bottom, each laid out on its own. Blocks are numbered through the text: the
    // vertical scroll bar counts them.
    struct Block {
        qsizetype line = 0;
        qsizetype piece = 0;
        bool operator==(const Block &) const = default;
    };
    struct LaidOutBlock {
        TextRange range; // of the text
        std::shared_ptr<QTextLayout> layout;
        qreal top = 0;    // where the layout is drawn, from the block's top
        qreal height = 0; // the block's room, the spacing and insets below it included
        quint64 used = 0; // the paint that last needed it
        // The preedit shown in this layout (at `preeditAt` of the text): the layout's positions
        // past it are shifted by the preedit's length.
        qsizetype preeditAt = -1;
        qsizetype preeditLength = 0;
    };
    // One block on screen, with the viewport y of its top.
    struct ShownBlock {
        Block block;
        std::shared_ptr<LaidOutBlock> laidOut;
        qreal y = 0;
    };
    qsizetype pieceCountOf(qsizetype line) const;
    TextRange pieceRange(qsizetype line, qsizetype piece) const;
    Block blockAt(qsizetype position) const;
    qsizetype blockIndex(Block block) const;
    Block blockOfIndex(qsizetype index) const;
    qsizetype blockCount() const;
    bool nextBlock(Block &block) const;
    bool previousBlock(Block &block) const;
    const LaidOutBlock &laidOut(Block block) const;
    std::shared_ptr<LaidOutBlock> cachedBlock(Block block) const;
    std::shared_ptr<LaidOutBlock> layOut(Block block) const;
    std::vector<ShownBlock> shownBlocks() const;
    void forgetLayouts();
    void dropLayout(Block block);
    void trimLayoutCache() const;
    void noteLongLines(qsizetype firstLine, qsizetype lastLine);
    void noteLongLine(qsizetype line, qsizetype lineStart, qsizetype size);
    std::vector<qsizetype> pieceStarts(qsizetype lineStart, qsizetype from, qsizetype to) const;
    int followLongLine(const TextChange &change);
    void onBufferChange(const TextChange &change);
    qreal layoutWidth() const;
    qreal textLeft() const;
    int lineNumberColumnLeft() const;
    void updateScrollRange();
    void keepReadableLayoutWidth();
    void finishDeferredRefresh();
    // The view's top: block `index` (the scroll bar's value), `offset` pixels of it scrolled away.
    void setTop(qsizetype index, qreal offset);
    void scrollByPixels(qreal dy);
    void ensurePositionVisible(qsizetype position);
    // The layout position of text position `position` in `block` (the preedit skipped).
    static int layoutPosition(const LaidOutBlock &block, qsizetype position);
    static qsizetype textPositionOf(const LaidOutBlock &block, int layoutPosition);
    QRectF blockRect(const ShownBlock &shown) const;
    void updateCaretArea();
    QList<QTextLayout::FormatRange> paintFormats(const LaidOutBlock &block) const;
    void paintSpellingMarks(QPainter &painter, const ShownBlock &shown, const QPointF &origin);
    void paintLineNumbers(QPainter &painter, const std::vector<ShownBlock> &shown);

    // ---- The caret and the keys (MarkdownTextView_input.cpp)
    void moveCursor(qsizetype position, bool keepAnchor);
    qreal caretX(qsizetype position) const;
    qsizetype verticalStep(qsizetype from, qsizetype rows, qreal x) const;
    qsizetype horizontalStep(qsizetype from, bool forward, bool byWord) const;
    qsizetype rowEdge(qsizetype from, bool end) const;
    TextRange wordAt(qsizetype position) const;
    bool handleEditingKey(QKeyEvent *event);
    bool handleMovementKey(QKeyEvent *event);
    void deleteTowards(bool forward, bool byWord);
    // True where the text runs right to left (the arrow keys go the other way).
    bool layoutDirectionAt(qsizetype position) const;
    void restartCaretBlink();
    void setSelectionClipboard();
    void reportSelection();
    void reportAvailability();
    void announceTextChange(const TextChange &change);

    // ---- The text (MarkdownTextView.cpp)
    void takeWholeText();
    void replaceInBuffer(TextRange range, const QString &replacement, TextBuffer::EditKind kind);
    // Replaces the selection (or inserts at `at`) as one step of its own, the caret after it.
    void replaceSelectionAsCommand(const QString &text, qsizetype at = -1);

    TextBuffer m_ownBuffer;
    TextBuffer *m_buffer = &m_ownBuffer;
    int m_listener = 0;
    bool m_isProtected = false;
    bool m_readOnly = false;
    int m_editDepth = 0; // > 0 while the view itself changes the buffer
    bool m_replacingWhole = false;
    bool m_deferredRefresh = false;     // several edits at once: measured after the last
    std::optional<Block> m_deferredTop; // the top block those edits keep in view
    bool m_typing = false;              // the caret moves with the typing (the typing step goes on)
    bool m_hasInnerBreaks = false;      // the text may hold U+2028 or U+0085 (lineRange looks for them)
    QString m_removedForAccessibility;
    QString m_addedForAccessibility;
    bool m_accessibilityTextKnown = false;
    // Lines longer than pieceLength (the only lines of more than one block), each with where
    // its pieces start (from the line's start, the first at 0).
    std::map<qsizetype, std::vector<qsizetype>> m_longLines;

    // ---- The caret and selection
    qsizetype m_anchor = 0;
    qsizetype m_position = 0;
    qreal m_goalX = -1; // where up and down aim, while they repeat
    std::pair<qsizetype, qsizetype> m_reportedSelection{0, 0};
    bool m_reportedCopy = false;
    bool m_reportedUndo = false;
    bool m_reportedRedo = false;
    QTimer m_caretBlink;
    bool m_caretShown = true;
    QString m_preedit;
    int m_preeditCursor = 0;
    bool m_preeditCaretShown = true;
    QList<QInputMethodEvent::Attribute> m_preeditAttributes;

    // ---- The look
    QFont m_font;
    qreal m_tabStop = 32;
    qreal m_lineSpacing = 0;
    qreal m_paragraphSpacing = 0;
    int m_horizontalInset = 0;
    int m_verticalInset = 0;
    bool m_wrap = true;
    bool m_lineNumbers = false;
    bool m_findBarShown = false;
    QColor m_caretColor = Qt::black;
    LineFormats m_lineFormats;
    LineMarks m_spellingMarks;
    SearchHighlights m_searchHighlights;

    // ---- The layout cache and the scroll position
    mutable std::map<std::pair<qsizetype, qsizetype>, std::shared_ptr<LaidOutBlock>> m_layouts;
    mutable quint64 m_paintGeneration = 0;
    mutable qreal m_laidOutWidth = -1;    // the width the cached layouts were made for
    mutable qsizetype m_cachedLength = 0; // the code units the cached layouts hold
    mutable qsizetype m_layoutsMade = 0;
    std::vector<Block> m_lastShown; // the blocks of the last paint
    int m_lineNumberWidthShown = 0;
    qsizetype m_topBlock = 0; // the scroll bar's value
    qreal m_topOffset = 0;    // pixels of the top block above the viewport
    qreal m_maxTopOffset = 0; // how far the last top block scrolls: the text's end at the bottom
    qreal m_widest = 0;       // the widest row laid out so far, for the horizontal scroll bar
    bool m_settingScroll = false;
    qsizetype m_pendingVisible = -1; // to be scrolled into view once the view shows

    // ---- The mouse
    enum class Selecting { none, characters, words, lines };
    Selecting m_selecting = Selecting::none;
    TextRange m_selectionOrigin; // the word or line the drag began on
    QPointF m_pressPoint;
    bool m_mayDrag = false; // pressed inside the selection: a drag may carry it
    QTimer m_autoScroll;
    QPointF m_lastMouse;
    QTimer m_tripleClick;
    QPointF m_tripleClickPoint;
    QTimer m_selectionClipboard; // hands a long selection to the desktop once it rests
    int m_zoomWheelRest = 0;     // a touchpad's part of a notch, kept for the next event
    qsizetype m_dropCaret = -1;  // where a drag over the view would drop
    TextRange m_dragSource;      // the text this view's own drag carries
    bool m_dragMovedInside = false;
};
