#pragma once

#include <QList>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

#include "editor/DocumentView.h"
#include "editor/SearchHighlights.h"
#include "text/TextRange.h"

class QMenu;
class SpacedDocumentLayout;

// The document's source text. Positions and lengths everywhere are UTF-16 code units of string(),
// the document text with every line break as "\n". Every change the program makes goes through
// the edit sequence shouldChangeText, replaceCharacters, didChangeText, setSelectedRange (applyEdit
// does all four); each is one undo step and reports textDidChange like typing does. Replacing the
// whole text (setString) is not an edit: it clears the undo history and reports nothing.
//
// A protected document (setProtectedString) is read-only and may be shown differently from its
// text: long lines in pieces, characters the view cannot hold shown as stand-ins. string(), the
// selection, copying and every position still refer to the exact text.
class MarkdownTextView : public QPlainTextEdit, public DocumentView {
    Q_OBJECT
public:
    explicit MarkdownTextView(QWidget *parent = nullptr);
    ~MarkdownTextView() override;

    // While the window's find bar shows, Escape in the text closes it (findBarCloseRequested)
    // instead of going on to the view's parents.
    void setFindBarShown(bool shown) { m_findBarShown = shown; }
    bool isFindBarShown() const { return m_findBarShown; }

    QWidget *documentWidget() override { return this; }
    QScrollBar *documentScrollBar() const override { return verticalScrollBar(); }

    // The whole text. O(length): for a keystroke's work read only the lines it needs.
    QString string() const;
    qsizetype length() const override;
    QString substring(TextRange range) const override;
    // The range of the line holding `position`, its break included (like the line rule of
    // TextLines), found through the view's blocks without copying the text.
    TextRange lineRange(qsizetype position) const;

    // Shows and edits `document` (its document's, which keeps it) in place of the view's own.
    // Given once, before any text goes in.
    void setTextDocument(QTextDocument *document);

    void setString(const QString &text);
    // setString for a text whose breaks are all "\n" already (a loaded document's).
    void setLineFeedString(QString text);
    void setProtectedString(const QString &exactText, qsizetype pieceLength);
    bool isProtected() const { return m_isProtected; }

    // The edit sequence.
    bool shouldChangeText(TextRange range, const QString &replacement) const;
    void replaceCharacters(TextRange range, const QString &replacement);
    void didChangeText();
    TextRange selectedRange() const override;
    void setSelectedRange(TextRange range) override;
    // The four steps for one edit; false (and nothing changed) when the view refuses it.
    bool applyEdit(const TextEdit &edit);
    // Several non-overlapping edits (ranges in the text before any of them) as one undo step and
    // one change report, then `selectionAfter`.
    bool applyEdits(const QList<TextEdit> &edits, TextRange selectionAfter);

    void scrollRangeToVisible(TextRange range) override;

    // Positions between the exact text and the view's own document (identical unless protected).
    qsizetype viewPosition(qsizetype textPosition) const;
    qsizetype textPosition(qsizetype viewPosition) const;

    // Space around the text: `horizontal` at each side, `vertical` above the first line and below
    // the last (scrolling with the text).
    void setTextInsets(int horizontal, int vertical);
    // While the view is not on screen its viewport is a sliver; the text is then laid out for a
    // readable width instead, so that a long line never costs a line per character. Called on
    // every resize and after the wrap mode changes.
    void keepReadableLayoutWidth();
    // Lines wrap at word boundaries, or anywhere once the text holds a run of more than this many
    // characters without white space (wrapping such a run at word boundaries costs time that
    // grows with the square of its length).
    static constexpr qsizetype unbrokenRunLimit = 5000;
    static qsizetype longestUnbrokenRun(QStringView text);
    // Room below every line and, in addition, below each paragraph.
    void setLineSpacing(qreal lineSpacing, qreal paragraphSpacing);
    qreal lineSpacing() const;
    qreal paragraphSpacing() const;

    // The painted search matches (positions of string()); never part of the text or the undo
    // history. Only the visible ones are drawn.
    void setSearchHighlights(const QList<TextRange> &matches, qsizetype current) override;
    void clearSearchHighlights() override;
    const SearchHighlights &searchHighlights() const { return m_searchHighlights; }
    SearchHighlights::ViewState searchPaintState() const;

    QColor insertionPointColor() const { return m_caretColor; }
    void setInsertionPointColor(const QColor &color);

    // The column of line numbers at the left (the document's lines, not the wrapped rows).
    void setLineNumbersShown(bool shown);
    bool lineNumbersShown() const { return m_lineNumberArea != nullptr; }
    int lineNumberWidth() const; // 0 while hidden
    // The numbers the column shows now, each with the top of its row in the viewport.
    QList<std::pair<qsizetype, int>> shownLineNumbers() const;

    // The wavy marks under misspelled words, from the SpellingMarks of the lines on screen whose
    // generation is this one; 0 shows none. Painted only: never part of the text.
    void setSpellingGeneration(unsigned generation);
    unsigned spellingGeneration() const { return m_spellingGeneration; }
    // The first and the last block (line of the view) on screen.
    std::pair<int, int> visibleBlockRange() const;
    // Paints the blocks from `first` to `last` again, where they are on screen.
    void updateBlocks(int first, int last);

signals:
    // After every change of the text: typing, deleting, paste, undo, redo, the edit sequence.
    // Never for setString, setProtectedString or a change of formatting (highlighting).
    void textDidChange();
    void selectionDidChange();
    // After setString, setLineFeedString and setProtectedString: the text was replaced whole.
    void textReplaced();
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

public:
    // Where the undo steps of TextViewEditing leave the selection they ask for; a child of the
    // view, made with its first edit.
    QPointer<QObject> undoSelectionKeeper;

private:
    int m_zoomWheelRest = 0; // a touchpad's part of a notch, kept for the next event

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    QMimeData *createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    friend class LineNumberArea;
    void onContentsChange(int position, int charsRemoved, int charsAdded);
    void showTextDocument(QTextDocument *document);
    void updateViewportMargins();
    void placeLineNumberArea();
    void paintLineNumbers(QPainter &painter, const QRect &rect);
    void selectLineAt(int y);
    // The document's line number of a block, 0 for a piece that goes on from the one above.
    qsizetype lineNumberOf(const QTextBlock &block) const;
    void paintSpellingMarks(QPainter &painter, const QRect &rect);
    // Each block on screen with the point its layout is drawn at, as the view paints them.
    void forEachVisibleBlock(const std::function<void(const QTextBlock &, QPointF)> &visit) const;
    QWidget *m_lineNumberArea = nullptr;
    int m_sideInset = 0;
    int m_lineNumberWidth = 0;
    unsigned m_spellingGeneration = 0;
    int m_laidOutWidth = -1; // the viewport width of the last relayout on a resize
    bool m_framePainted = false;
    bool m_layoutOwed = false; // a width change before the first frame, laid out when it paints
    void restartCaretBlink();
    void chooseWrapping(qsizetype longestRun);

    bool m_isProtected = false;
    QString m_exactText;                     // protected documents only
    std::vector<qsizetype> m_insertedBreaks; // view positions of the breaks between pieces
    bool m_replacingWholeText = false;
    int m_silentChanges = 0; // > 0 while a change must not be reported
    SpacedDocumentLayout *m_layout = nullptr;
    QColor m_caretColor;
    QTimer m_caretBlink;
    bool m_caretShown = true;
    SearchHighlights m_searchHighlights;
    bool m_findBarShown = false;
};
