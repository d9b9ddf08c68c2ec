// The text view's caret, keys, mouse, input methods, drag and drop, context menu and focus.
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QWheelEvent>

#include <algorithm>

#include "editor/MarkdownTextView.h"
#include "editor/TextViewTyping.h"
#include "panels/EditContextMenu.h"
#include "text/TextLines.h"

namespace {

// Tells a drag of files from a drag of text. One local file among the addresses is enough, while
// web links alone count as no files, so they can still be dropped as text. A null mime gives
// false, which is why the drag handlers can ask this before their own null check.
bool hasLocalFiles(const QMimeData *mime)
{
    if (!mime || !mime->hasUrls())
        return false;
    for (const QUrl &url : mime->urls())
        if (url.isLocalFile())
            return true;
    return false;
}

// How much of the text around the caret an input method is shown.
constexpr qsizetype surroundingReach = 1000;
// A selection longer than this is not handed to input methods (they ask on every change).
constexpr qsizetype selectionReach = 65536;

} // namespace

// ---- The caret

void MarkdownTextView::moveCursor(qsizetype position, bool keepAnchor)
{
    const qsizetype size = length();
    // Callers may pass a position past either end: in a text of 50 characters, 60 becomes 50 and
    // -1 becomes 0.
    position = std::clamp<qsizetype>(position, 0, size);
    const qsizetype oldPosition = m_position;
    const qsizetype oldAnchor = m_anchor;
    const QRect oldCaret = cursorRect(); // painted over where it stood, once it has moved
    // The scroll place is kept so that a scroll made by ensurePositionVisible can be noticed
    // below. After one, repainting the caret's old and new places is not enough.
    const qsizetype oldTop = m_topBlock;
    const qreal oldOffset = m_topOffset;
    // A caller that sets m_typing, as deleteTowards does, moves the caret as part of the typing
    // itself and keeps the undo step open.
    if (position != m_position && !m_typing)
        m_buffer->breakTypingStep(); // typing elsewhere is a step of its own
    m_position = position;
    if (!keepAnchor)
        m_anchor = position;
    ensurePositionVisible(position);
    // True when there was a selection before the move or there is one after it, so a selection
    // that vanishes is repainted as well as one that appears.
    if (oldAnchor != oldPosition || m_anchor != m_position) {
        // The selection's rows change colour: paint from the first to the last row it touched.
        const qsizetype from = std::min({oldAnchor, oldPosition, m_anchor, m_position});
        // The span covers both the old and the new selection. With anchor 10 and the caret going
        // from 20 to 14, it runs from 10 to 20, so the rows between 14 and 20 lose their selection
        // colour too.
        const qsizetype to = std::max({oldAnchor, oldPosition, m_anchor, m_position});
        QRectF area;
        for (const QRectF &rect : rangeRects({from, to - from}))
            area |= rect;
        // The rows are painted over the full width with two pixels to spare above and below. When
        // no rectangle comes back there is nothing to narrow the repaint to, so the whole viewport
        // is painted.
        if (!area.isEmpty())
            viewport()->update(QRectF(0, area.top() - 2, viewport()->width(), area.height() + 4).toAlignedRect());
        else
            viewport()->update();
    }
    if (!oldCaret.isNull() && (m_topBlock != oldTop || m_topOffset != oldOffset))
        viewport()->update(); // scrolled: everything moved
    else if (!oldCaret.isNull())
        viewport()->update(oldCaret.adjusted(-3, -2, 4, 2));
    if (m_lineNumbers && m_buffer->lineAt(oldPosition) != m_buffer->lineAt(m_position)) {
        // The caret's line number is drawn stronger: the old one and the new one change.
        updateCaretArea();
        viewport()->update(
            QRect(0, int(oldCaret.top()) - 2, m_horizontalInset + lineNumberWidth(), oldCaret.height() + 4));
    }
    restartCaretBlink();
    reportSelection();
    QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle | Qt::ImCursorPosition | Qt::ImAnchorPosition |
                                           Qt::ImSurroundingText | Qt::ImCurrentSelection);
}

// Shows the caret at once and begins a new blink period, so that it doesn't vanish while keys are
// being pressed. Without focus, or with a flash time of zero or less, the timer stops and the
// caret stays in its shown state.
void MarkdownTextView::restartCaretBlink()
{
    updateCaretArea(); // where it was
    m_caretShown = true;
    // The flash time is a full cycle of shown and hidden, so the timer runs at half of it: 1000 ms
    // gives a change every 500 ms.
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash > 0)
        m_caretBlink.start(flash / 2);
    else
        m_caretBlink.stop();
    updateCaretArea();
}

// The caret's x within its block's layout, without the view's left inset. verticalStep takes its x
// in the same measure, whereas a point for positionAt needs textLeft() added first.
qreal MarkdownTextView::caretX(qsizetype position) const
{
    const LaidOutBlock &laid = laidOut(blockAt(position));
    const int offset = layoutPosition(laid, position);
    const QTextLine row = laid.layout->lineForTextPosition(offset);
    return row.isValid() ? row.cursorToX(offset) : 0;
}

// Moves by visual rows, not lines: a wrapped line counts once for each of its rows. The row number
// is counted from the starting block and carried over block borders until it falls inside one.
// Beyond the first row the answer is 0, beyond the last it is length().
qsizetype MarkdownTextView::verticalStep(qsizetype from, qsizetype rows, qreal x) const
{
    Block block = blockAt(from);
    const LaidOutBlock *laid = &laidOut(block);
    const QTextLine here = laid->layout->lineForTextPosition(layoutPosition(*laid, from));
    qsizetype row = (here.isValid() ? here.lineNumber() : 0) + rows;
    // Row 0 with one step up gives -1; if the block above has 3 rows, this becomes 2, its last
    // row.
    while (row < 0) {
        if (!previousBlock(block))
            return 0;
        laid = &laidOut(block);
        row += laid->layout->lineCount();
    }
    // The count of the block being left is taken off before moving on. From row 1 of a block with
    // 2 rows, one step down gives 2, which becomes row 0 of the next block.
    while (row >= laid->layout->lineCount()) {
        row -= laid->layout->lineCount();
        if (!nextBlock(block))
            return length();
        laid = &laidOut(block);
    }
    return textPositionOf(*laid, laid->layout->lineAt(int(row)).xToCursor(x));
}

// One step by character or by word in text order; which way an arrow key points is settled by the
// caller. The layout finds the stops within a block, so a combined character is crossed as a
// whole. At the block's edge the step goes over the line break or into the neighbouring piece. At
// the ends of the text it returns 0 or length(), which can equal the starting position.
qsizetype MarkdownTextView::horizontalStep(qsizetype from, bool forward, bool byWord) const
{
    const QTextLayout::CursorMode mode = byWord ? QTextLayout::SkipWords : QTextLayout::SkipCharacters;
    const Block block = blockAt(from);
    const LaidOutBlock &laid = laidOut(block);
    const TextRange range = laid.range;
    const int offset = int(from - range.location);
    if (forward) {
        // At offset == length the layout has no further stop, so that case goes on to the next
        // block.
        if (offset < range.length)
            return range.location + laid.layout->nextCursorPosition(offset, mode);
        Block next = block;
        if (!nextBlock(next))
            return length();
        if (next.line != block.line)
            return from + 1; // over the line break
        // Into the next piece of a long line, which begins where this one ends.
        const LaidOutBlock &after = laidOut(next);
        // This piece's start is the very position the step came from, so the step is taken from
        // its offset 0. Returning its start would leave the caret where it was.
        return after.range.location + after.layout->nextCursorPosition(0, mode);
    }
    if (offset > 0)
        return range.location + laid.layout->previousCursorPosition(offset, mode);
    Block previous = block;
    if (!previousBlock(previous))
        return 0;
    if (previous.line != block.line)
        return from - 1; // over the line break
    // The mirror of the forward case: the end of the previous piece is the same position as the
    // start of this one, so the step back is counted from its full length.
    const LaidOutBlock &before = laidOut(previous);
    return before.range.location + before.layout->previousCursorPosition(int(before.range.length), mode);
}

// The start or end of the visual row that holds the position. handleMovementKey compares the
// answer with the caret to learn whether it stands at that edge already.
qsizetype MarkdownTextView::rowEdge(qsizetype from, bool end) const
{
    const Block block = blockAt(from);
    const LaidOutBlock &laid = laidOut(block);
    const QTextLine row = laid.layout->lineForTextPosition(layoutPosition(laid, from));
    if (!row.isValid())
        return from;
    // The line's own last row: its end. Any other row ends where the next begins (the next row
    // of the piece, or the next piece of a long line), so the caret stops before the row's last
    // character (a whole one: a surrogate pair is never split).
    const bool lastRow =
        row.lineNumber() == laid.layout->lineCount() - 1 && block.piece + 1 >= pieceCountOf(block.line);
    if (!end)
        return laid.range.location + row.textStart();
    // Only here may the caret stand after the last character, because no further row begins at
    // that position.
    if (lastRow)
        return laid.range.end();
    // For a row of 10 characters starting at 0, position 10 belongs to the next row, so End lands
    // on 9.
    return laid.range.location + laid.layout->previousCursorPosition(row.textStart() + row.textLength());
}

// The word around a position, looked for within its block, so a word never reaches over a line
// break. In "foo bar", position 5 gives the range from 4 to 7, and position 3 gives the single
// space. At the end of the block the range is empty.
TextRange MarkdownTextView::wordAt(qsizetype position) const
{
    const LaidOutBlock &laid = laidOut(blockAt(position));
    const TextRange range = laid.range;
    const QString text = m_buffer->text(range);
    const qsizetype offset = std::clamp<qsizetype>(position - range.location, 0, range.length);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(offset);
    qsizetype start = finder.isAtBoundary() ? offset : finder.toPreviousBoundary();
    // The search backwards may have moved the finder, so it's put back before looking forward.
    // Otherwise the next boundary could be one that lies before the position.
    finder.setPosition(offset);
    qsizetype end = finder.toNextBoundary();
    // The finder answers -1 when it has no boundary in that direction; the block's own edge stands
    // in for it.
    if (start < 0)
        start = 0;
    if (end < 0)
        end = range.length;
    return {range.location + start, end - start};
}

// Offers the selected text for pasting with the middle button, on platforms that have such a
// clipboard. An empty selection leaves what was offered before in place, so a plain click doesn't
// clear it.
void MarkdownTextView::setSelectionClipboard()
{
    QClipboard *clipboard = QApplication::clipboard();
    if (!clipboard->supportsSelection() || selectedRange().length == 0)
        return;
    // A long selection is handed over once it rests: extending it key by key copies it once.
    constexpr qsizetype atOnce = 1 << 18;
    if (selectedRange().length <= atOnce) {
        // A hand-over still waiting from an earlier, longer selection is called off, as this one
        // takes its place now.
        m_selectionClipboard.stop();
        clipboard->setText(substring(selectedRange()), QClipboard::Selection);
        return;
    }
    // Starting a running timer begins its wait again, so while the selection keeps growing nothing
    // is copied.
    m_selectionClipboard.start();
}

// ---- Keys

bool MarkdownTextView::event(QEvent *event)
{
    // The editing and moving keys are the text's own while it has the keyboard, before any
    // shortcut of the window's menus.
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting this event only claims the key: Qt then sends it as an ordinary key press
        // instead of running a shortcut, and keyPressEvent does the work. A key handled there but
        // not claimed here can be taken by a menu with the same shortcut.
        auto *key = static_cast<QKeyEvent *>(event);
        static const QKeySequence::StandardKey own[] = {
            QKeySequence::Undo,
            QKeySequence::Redo,
            QKeySequence::Cut,
            QKeySequence::Copy,
            QKeySequence::Paste,
            QKeySequence::SelectAll,
            QKeySequence::Delete,
            QKeySequence::DeleteStartOfWord,
            QKeySequence::DeleteEndOfWord,
            QKeySequence::MoveToPreviousChar,
            QKeySequence::MoveToNextChar,
            QKeySequence::MoveToPreviousWord,
            QKeySequence::MoveToNextWord,
            QKeySequence::MoveToPreviousLine,
            QKeySequence::MoveToNextLine,
            QKeySequence::MoveToPreviousPage,
            QKeySequence::MoveToNextPage,
            QKeySequence::MoveToStartOfLine,
            QKeySequence::MoveToEndOfLine,
            QKeySequence::MoveToStartOfBlock,
            QKeySequence::MoveToEndOfBlock,
            QKeySequence::MoveToStartOfDocument,
            QKeySequence::MoveToEndOfDocument,
            QKeySequence::SelectPreviousChar,
            QKeySequence::SelectNextChar,
            QKeySequence::SelectPreviousWord,
            QKeySequence::SelectNextWord,
            QKeySequence::SelectPreviousLine,
            QKeySequence::SelectNextLine,
            QKeySequence::SelectPreviousPage,
            QKeySequence::SelectNextPage,
            QKeySequence::SelectStartOfLine,
            QKeySequence::SelectEndOfLine,
            QKeySequence::SelectStartOfBlock,
            QKeySequence::SelectEndOfBlock,
            QKeySequence::SelectStartOfDocument,
            QKeySequence::SelectEndOfDocument,
        };
        for (const QKeySequence::StandardKey standard : own) {
            if (key->matches(standard)) {
                event->accept();
                return true;
            }
        }
        // Shift and the keypad flag don't turn a character into a command, so they are left out
        // before comparing.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
        // Ctrl+Y is claimed by hand because not every platform counts it among its Redo keys;
        // handleEditingKey does the same.
        if (key->key() == Qt::Key_Y && modifiers == Qt::ControlModifier) {
            event->accept();
            return true;
        }
        // Plain characters are claimed too, or a shortcut made of a single letter would swallow
        // that letter while typing. GroupSwitch stands for the AltGr level of a keyboard.
        const QString text = key->text();
        if (!text.isEmpty() && text[0].isPrint() &&
            (modifiers == Qt::NoModifier || modifiers == Qt::GroupSwitchModifier)) {
            event->accept();
            return true;
        }
    }
    // Tab and Shift+Tab indent in an editable text instead of moving the focus on.
    if (event->type() == QEvent::KeyPress && !isReadOnly()) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            keyPressEvent(key);
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

// Answering false says that no focus move took place, which keeps Tab in an editable text. A
// read-only text has no use for Tab and lets the focus go on.
bool MarkdownTextView::focusNextPrevChild(bool next)
{
    if (!isReadOnly())
        return false;
    return QAbstractScrollArea::focusNextPrevChild(next);
}

// Three handlers are tried in turn and the first to return true has the key: the typing aids, then
// editing, then movement. A key none of them takes is ignored, so that Qt offers it to the parent
// widget.
void MarkdownTextView::keyPressEvent(QKeyEvent *event)
{
    // Typing aids decide first; whatever they leave is the view's own editing.
    if (!TextViewTyping::handleKey(*this, event)) {
        if (!handleEditingKey(event) && !handleMovementKey(event)) {
            event->ignore();
            return;
        }
    }
    event->accept();
    restartCaretBlink();
}

// Deletes the selection if there is one, otherwise the text between the caret and the next stop in
// the given direction. It doesn't ask whether the view is read-only: handleEditingKey has done so
// before calling.
void MarkdownTextView::deleteTowards(bool forward, bool byWord)
{
    TextRange range = selectedRange();
    if (range.length == 0) {
        // The stop may lie on either side of the caret. With the caret at 12 and the word starting
        // at 8, the range is 8 with length 4.
        const qsizetype other = horizontalStep(m_position, forward, byWord);
        range = {std::min(other, m_position), std::abs(other - m_position)};
    }
    // Nothing lies that way: the caret is at the start or the end of the text. Returning here
    // avoids an empty undo step and a change notice for no change.
    if (range.length == 0)
        return;
    // Deleting joins the typing step (Backspace after Backspace is one undo).
    m_buffer->setSelectionsForNextStep(selectedRange(), {range.location, 0});
    replaceInBuffer(range, QString(), TextBuffer::EditKind::typing);
    m_anchor = range.location;
    // The flag has to be up while the caret moves, since moveCursor would otherwise close the
    // typing step just extended.
    m_typing = true;
    moveCursor(range.location, false);
    m_typing = false;
    didChangeText();
}

// Returns true when it took the key. The standard keys are compared before the plain key codes, so
// a platform's own binding, such as a Delete chord for Cut, wins over the switch below.
bool MarkdownTextView::handleEditingKey(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (event->matches(QKeySequence::Undo)) {
        undo();
        return true;
    }
    if (event->matches(QKeySequence::Redo) || (event->key() == Qt::Key_Y && modifiers == Qt::ControlModifier)) {
        redo();
        return true;
    }
    if (event->matches(QKeySequence::Copy)) {
        copy();
        setSelectionClipboard();
        return true;
    }
    if (event->matches(QKeySequence::Cut)) {
        cut();
        return true;
    }
    if (event->matches(QKeySequence::Paste)) {
        paste();
        return true;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return true;
    }
    // What follows changes the text. In a read-only view the answer is false, so that
    // keyPressEvent can still try the key as a movement.
    if (isReadOnly())
        return false;
    if (event->matches(QKeySequence::DeleteStartOfWord)) {
        deleteTowards(false, true);
        return true;
    }
    if (event->matches(QKeySequence::DeleteEndOfWord)) {
        deleteTowards(true, true);
        return true;
    }
    switch (event->key()) {
    // Shift+Backspace deletes like Backspace, as Shift is easily still held after a capital
    // letter. Delete accepts no modifier, since with Shift it is a Cut key on some platforms.
    case Qt::Key_Backspace:
        if (modifiers & ~Qt::ShiftModifier)
            return false;
        deleteTowards(false, false);
        return true;
    case Qt::Key_Delete:
        if (modifiers != Qt::NoModifier)
            return false;
        deleteTowards(true, false);
        return true;
    // The key's own text would be a carriage return; the view's lines are broken by a line feed,
    // so that is what goes in.
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (modifiers & ~Qt::ShiftModifier)
            return false;
        insertTyped(QStringLiteral("\n"));
        return true;
    case Qt::Key_Tab:
        if (modifiers != Qt::NoModifier)
            return false;
        insertTyped(QStringLiteral("\t"));
        return true;
    default:
        break;
    }
    const QString text = event->text();
    // A chord is a command, not typing; Ctrl+Alt together is how some keyboards reach "[" or "{".
    const Qt::KeyboardModifiers chord = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (text.isEmpty() || (chord != Qt::NoModifier && chord != (Qt::ControlModifier | Qt::AltModifier)))
        return false;
    // Keys such as Escape carry a control character as their text. They are refused here as a
    // whole, so that they reach the parent instead of the document.
    for (QChar c : text)
        if (!c.isPrint() && c != u'\t')
            return false;
    insertTyped(text);
    return true;
}

// Finds the first table row whose plain or selecting key matches, works out a target position and
// moves there once. The selecting form differs only in keeping the anchor and in offering the
// selection afterwards. Returns false when no row matches.
bool MarkdownTextView::handleMovementKey(QKeyEvent *event)
{
    enum class Kind {
        left,
        right,
        previousWord,
        nextWord,
        up,
        down,
        pageUp,
        pageDown,
        home,
        end,
        lineStart,
        lineEnd,
        top,
        bottom
    };
    struct Move {
        Kind kind;
        QKeySequence::StandardKey move;
        QKeySequence::StandardKey select;
    };
    static const Move moves[] = {
        {Kind::left, QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar},
        {Kind::right, QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar},
        {Kind::previousWord, QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord},
        {Kind::nextWord, QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord},
        {Kind::up, QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine},
        {Kind::down, QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine},
        {Kind::pageUp, QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage},
        {Kind::pageDown, QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage},
        {Kind::home, QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine},
        {Kind::end, QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine},
        {Kind::lineStart, QKeySequence::MoveToStartOfBlock, QKeySequence::SelectStartOfBlock},
        {Kind::lineEnd, QKeySequence::MoveToEndOfBlock, QKeySequence::SelectEndOfBlock},
        {Kind::top, QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument},
        {Kind::bottom, QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument},
    };
    for (const Move &move : moves) {
        const bool select = event->matches(move.select);
        if (!select && !event->matches(move.move))
            continue;
        const Kind kind = move.kind;
        const bool vertical = kind == Kind::up || kind == Kind::down || kind == Kind::pageUp || kind == Kind::pageDown;
        // The x that a run of vertical moves aims for, with -1 meaning none is kept. From x 200,
        // Down through a row only 80 wide puts the caret at 80, yet the next Down aims for 200
        // again.
        const qreal goal = vertical ? (m_goalX >= 0 ? m_goalX : caretX(m_position)) : -1;
        qsizetype target = m_position;
        switch (kind) {
        case Kind::left:
        case Kind::right: {
            // layoutDirectionAt is true for right-to-left text, so the comparison swaps the keys
            // there: Right gives true != true, which is a step back in the text.
            const bool forward = (kind == Kind::right) != layoutDirectionAt(m_position);
            // A selection collapses to its own end first.
            if (!select && m_anchor != m_position) {
                // With 5 to 9 selected, the key that goes forward lands on 9 and the other on 5,
                // with no further step.
                const TextRange range = selectedRange();
                target = forward ? range.end() : range.location;
            } else {
                target = horizontalStep(m_position, forward, false);
            }
            break;
        }
        case Kind::previousWord:
        case Kind::nextWord:
            target = horizontalStep(m_position, (kind == Kind::nextWord) != layoutDirectionAt(m_position), true);
            break;
        case Kind::up:
        case Kind::down:
            target = verticalStep(m_position, kind == Kind::down ? 1 : -1, goal);
            break;
        case Kind::pageUp:
        case Kind::pageDown: {
            // The view moves a page and the caret keeps its place on screen.
            const QRect caret = cursorRect();
            // One row less than the viewport, so that a row stays in sight from page to page: 600
            // pixels with a 20 pixel font give 580. A viewport lower than two rows still moves by
            // a font height.
            const qreal page =
                std::max<qreal>(QFontMetricsF(m_font).height(), viewport()->height() - QFontMetricsF(m_font).height());
            // Read before scrolling, because the caret's rectangle moves with the text. If the
            // caret isn't on screen, the middle of the viewport is used.
            const qreal y = caret.isNull() ? viewport()->height() / 2.0 : caret.center().y();
            const qsizetype topBefore = m_topBlock;
            const qreal offsetBefore = m_topOffset;
            scrollByPixels(kind == Kind::pageDown ? page : -page);
            // The view didn't move, so the caret goes to the end of the text instead. One is added
            // to both offsets because qFuzzyCompare works by proportion and is of no use near
            // zero.
            if (topBefore == m_topBlock && qFuzzyCompare(offsetBefore + 1, m_topOffset + 1))
                target = kind == Kind::pageDown ? length() : 0; // the view is at its end already
            else
                target = positionAt(QPointF(textLeft() + goal, y));
            break;
        }
        case Kind::home:
        case Kind::end: {
            // The visual row's edge first; pressed again there, the line's.
            const bool toEnd = kind == Kind::end;
            target = rowEdge(m_position, toEnd);
            if (target == m_position) {
                const TextRange line = m_buffer->lineRange(m_buffer->lineAt(m_position));
                target = toEnd ? line.end() : line.location;
            }
            break;
        }
        case Kind::lineStart:
            target = m_buffer->lineStart(m_buffer->lineAt(m_position));
            break;
        case Kind::lineEnd:
            target = m_buffer->lineRange(m_buffer->lineAt(m_position)).end();
            break;
        case Kind::top:
            target = 0;
            break;
        case Kind::bottom:
            target = length();
            break;
        }
        moveCursor(target, select);
        // Kept from one vertical move to the next; any other movement key forgets it, so the next
        // Up or Down starts from where the caret then stands.
        m_goalX = vertical ? goal : -1;
        if (select)
            setSelectionClipboard();
        return true;
    }
    return false;
}

// True means right to left. The text of the whole block decides, not the character at the
// position, so foreign words inside a line don't turn the arrow keys round.
bool MarkdownTextView::layoutDirectionAt(qsizetype position) const
{
    // A right-to-left line runs the other way under the arrow keys.
    const LaidOutBlock &laid = laidOut(blockAt(position));
    return laid.layout->text().isRightToLeft();
}

// ---- Input methods

void MarkdownTextView::inputMethodEvent(QInputMethodEvent *event)
{
    if (isReadOnly()) {
        event->ignore();
        return;
    }
    // The block is noted before anything changes, because committed text can carry the caret into
    // another one. Its layout still holds the old preedit and has to be made anew before positions
    // are read from it.
    const Block before = blockAt(m_position);
    const bool hadPreedit = !m_preedit.isEmpty();
    m_preedit.clear();
    m_preeditAttributes.clear();
    if (hadPreedit)
        dropLayout(before);
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        if (event->replacementLength() > 0 || event->replacementStart() != 0) {
            // The replacement is given relative to the caret. With the caret at 20, start -3 and
            // length 3 mark 17 to 20, which becomes the selection that the committed text
            // replaces. Both ends are kept within the text.
            const qsizetype from = std::clamp<qsizetype>(m_position + event->replacementStart(), 0, length());
            const qsizetype to = std::clamp<qsizetype>(from + event->replacementLength(), from, length());
            m_anchor = from;
            m_position = to;
        }
        // The composed text goes in as typing: one undo step with what was typed around it.
        insertTyped(event->commitString());
    }
    m_preedit = event->preeditString();
    m_preeditAttributes = event->attributes();
    // Unless an attribute says otherwise, the caret stands after the composed text and is shown. A
    // cursor attribute of length 0 hides it.
    m_preeditCursor = int(m_preedit.size());
    m_preeditCaretShown = true;
    for (const QInputMethodEvent::Attribute &attribute : m_preeditAttributes) {
        if (attribute.type == QInputMethodEvent::Cursor) {
            m_preeditCursor = std::clamp(attribute.start, 0, int(m_preedit.size()));
            m_preeditCaretShown = attribute.length != 0;
        } else if (attribute.type == QInputMethodEvent::Selection && m_preedit.isEmpty()) {
            // Without a preedit, the input method may select text of the view.
            const qsizetype anchor = std::clamp<qsizetype>(attribute.start, 0, length());
            const qsizetype position = std::clamp<qsizetype>(anchor + attribute.length, 0, length());
            setSelection(anchor, position);
        }
    }
    // Looked up again, since a commit may have moved the caret to another block. Its layout is
    // dropped so that the next one takes in the new preedit, or goes without one.
    const Block now = blockAt(m_position);
    dropLayout(now);
    if (!m_preedit.isEmpty() || hadPreedit) {
        // The caret's row grows or shrinks: from there down it is painted again.
        const QRect caret = cursorRect();
        const int top = caret.isNull() ? 0 : std::max(0, caret.top() - 2);
        viewport()->update(QRect(0, top, viewport()->width(), viewport()->height() - top));
        ensurePositionVisible(m_position);
    }
    event->accept();
    QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle | Qt::ImCursorPosition | Qt::ImSurroundingText |
                                           Qt::ImAnchorPosition | Qt::ImCurrentSelection);
}

// Answers what an input method asks about the caret and its text. Positions other than the
// absolute one are counted from the start of the surrounding text and must agree with the string
// given for it, so they all use the same range.
QVariant MarkdownTextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // The text around the caret, within its line, as far as an input method needs to look.
    const auto surrounding = [this] {
        const TextRange line = m_buffer->lineRange(m_buffer->lineAt(m_position));
        const qsizetype from = std::max(line.location, m_position - surroundingReach);
        const qsizetype to = std::min(line.end(), m_position + surroundingReach);
        return TextRange{from, to - from};
    };
    // The rectangles are in the viewport's coordinates, while an input method expects the
    // widget's, so the viewport's place is added.
    const QPoint origin = viewport()->pos();
    switch (query) {
    case Qt::ImEnabled:
        return !isReadOnly();
    case Qt::ImReadOnly:
        return isReadOnly();
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    case Qt::ImFont:
        return m_font;
    case Qt::ImCursorRectangle: {
        QRect caret = cursorRect();
        if (caret.isNull())
            caret = QRect(0, 0, 1, QFontMetricsF(m_font).height());
        return caret.translated(origin);
    }
    case Qt::ImAnchorRectangle: {
        QRectF anchor = characterRect(m_anchor);
        if (anchor.isNull())
            return cursorRect().translated(origin);
        anchor.setWidth(1);
        return anchor.toAlignedRect().translated(origin);
    }
    case Qt::ImAbsolutePosition:
        return qlonglong(m_position);
    case Qt::ImCursorPosition:
        // With a line starting at 5000 and the caret at 7500, the surrounding text starts at 6500,
        // so the answer is 1000.
        return int(m_position - surrounding().location);
    case Qt::ImAnchorPosition:
        // The anchor may lie on another line or beyond the reach; it is then reported at the
        // nearer edge. In the example above, an anchor at 4000 would be -2500 and is given as 0.
        return int(std::clamp<qsizetype>(m_anchor - surrounding().location, 0, surrounding().length));
    case Qt::ImSurroundingText:
        return m_buffer->text(surrounding());
    case Qt::ImTextBeforeCursor: {
        const TextRange around = surrounding();
        return m_buffer->text({around.location, m_position - around.location});
    }
    case Qt::ImTextAfterCursor: {
        const TextRange around = surrounding();
        return m_buffer->text({m_position, around.end() - m_position});
    }
    case Qt::ImCurrentSelection: {
        const TextRange selection = selectedRange();
        return selection.length <= selectionReach ? m_buffer->text(selection) : QString();
    }
    case Qt::ImMaximumTextLength:
        // An invalid value means that the length has no limit.
        return QVariant();
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// ---- The mouse

void MarkdownTextView::mousePressEvent(QMouseEvent *event)
{
    const QPointF point = event->position();
    if (event->button() == Qt::MiddleButton) {
        // The primary selection of the desktop goes in where the middle button is pressed.
        QClipboard *clipboard = QApplication::clipboard();
        if (!isReadOnly() && clipboard->supportsSelection()) {
            const QString text = clipboard->text(QClipboard::Selection);
            if (!text.isEmpty()) {
                setFocus(Qt::MouseFocusReason);
                const qsizetype at = positionAt(point);
                // Caret and anchor are joined first, so the text is put in at the pointer and
                // whatever was selected elsewhere isn't replaced.
                m_anchor = m_position = at;
                replaceSelectionAsCommand(text);
            }
        }
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // A click while an input method composes takes what it composed as it stands.
    if (hasMarkedText())
        QGuiApplication::inputMethod()->commit();
    setFocus(Qt::MouseFocusReason);
    m_pressPoint = point;
    m_lastMouse = point;
    m_goalX = -1;
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    if (m_lineNumbers && point.x() < m_horizontalInset + lineNumberWidth()) {
        // A click on a number selects its line, the break included.
        const qsizetype at = positionAt(QPointF(textLeft(), point.y()));
        const qsizetype line = m_buffer->lineAt(at);
        const TextRange range = m_buffer->lineRange(line);
        // For a line from 100 to 120 this selects up to 121, taking the break. The last line has
        // no break after it, and the limit to length() keeps the range inside the text.
        m_selectionOrigin = {range.location, std::min(range.end() + 1, length()) - range.location};
        m_selecting = Selecting::lines;
        setSelection(m_selectionOrigin.location, m_selectionOrigin.end());
        setSelectionClipboard();
        return;
    }
    const qsizetype at = positionAt(point);
    // Qt has no event for a third click: it comes as an ordinary press. It counts as one while the
    // timer started by the double click runs and the pointer has hardly moved.
    if (m_tripleClick.isActive() &&
        (point - m_tripleClickPoint).manhattanLength() < QApplication::startDragDistance()) {
        // The third click selects the line.
        m_tripleClick.stop();
        m_selectionOrigin = lineRange(at);
        m_selecting = Selecting::lines;
        setSelection(m_selectionOrigin.location, m_selectionOrigin.end());
        setSelectionClipboard();
        return;
    }
    const TextRange selection = selectedRange();
    // The edges don't count as inside. With 10 to 20 selected, a press at 10 or 20 begins a new
    // selection, and one at 11 may become a drag. m_selecting is left alone, so small movements
    // don't change the selection.
    if (!extend && selection.length > 0 && at > selection.location && at < selection.end()) {
        m_mayDrag = true; // a drag may carry the selection; a click without one places the caret
        return;
    }
    m_selecting = Selecting::characters;
    // The origin is kept as an empty range. With Shift the old anchor stays and the selection
    // reaches to the click.
    m_selectionOrigin = {at, 0};
    moveCursor(at, extend);
    if (extend)
        setSelectionClipboard();
}

// With the left button held this either starts the drag that a press inside the selection has
// prepared, or extends the selection by the unit chosen at the press.
void MarkdownTextView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPointF point = event->position();
    m_lastMouse = point;
    if (m_mayDrag) {
        if ((point - m_pressPoint).manhattanLength() < QApplication::startDragDistance())
            return;
        m_mayDrag = false;
        const TextRange dragged = selectedRange();
        auto *mime = new QMimeData;
        mime->setText(substring(dragged));
        auto *drag = new QDrag(this);
        drag->setMimeData(mime);
        // exec below doesn't return until the drag is over. If the text lands in this same view,
        // dropEvent runs in the meantime; it reads the range from here and reports back through
        // m_dragMovedInside.
        m_dragSource = dragged;
        m_dragMovedInside = false;
        // Out of a read-only text a drag only copies.
        const Qt::DropAction action =
            isReadOnly() ? drag->exec(Qt::CopyAction) : drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
        // After a drop within this view dropEvent has already taken the text out. Removing the
        // range a second time would delete whatever stands there now.
        if (action == Qt::MoveAction && !m_dragMovedInside && !isReadOnly()) {
            // Moved to another place: the text leaves this one.
            m_buffer->setSelectionsForNextStep(dragged, {dragged.location, 0});
            replaceInBuffer(dragged, QString(), TextBuffer::EditKind::command);
            m_anchor = dragged.location;
            moveCursor(dragged.location, false);
            didChangeText();
        }
        m_dragSource = {};
        return;
    }
    if (m_selecting == Selecting::none)
        return;
    // Beyond the top or bottom edge a timer takes over, as a pointer held still sends no more
    // moves. It isn't restarted while running, since each restart would put off its next tick.
    if (point.y() < 0 || point.y() > viewport()->height()) {
        if (!m_autoScroll.isActive())
            m_autoScroll.start();
    }
    const qsizetype at = positionAt(point);
    m_goalX = -1;
    switch (m_selecting) {
    case Selecting::none:
        break;
    case Selecting::characters:
        moveCursor(at, true);
        break;
    case Selecting::words:
    case Selecting::lines: {
        // Suppose the word at 10 to 15 was double-clicked. Over a word at 2 to 6 the selection
        // runs from 15 back to 2; over one at 20 to 23 it runs from 10 to 23. The first word stays
        // selected whole either way.
        const TextRange unit = m_selecting == Selecting::words ? wordAt(at) : lineRange(at);
        if (at < m_selectionOrigin.location)
            setSelection(m_selectionOrigin.end(), unit.location);
        else
            setSelection(m_selectionOrigin.location, std::max(unit.end(), m_selectionOrigin.end()));
        break;
    }
    }
}

void MarkdownTextView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    m_autoScroll.stop();
    // The press was inside the selection and no drag came of it, so it was a plain click and now
    // places the caret.
    if (m_mayDrag) {
        m_mayDrag = false;
        moveCursor(positionAt(event->position()), false);
    }
    if (m_selecting != Selecting::none)
        setSelectionClipboard();
    m_selecting = Selecting::none;
}

void MarkdownTextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    m_mayDrag = false;
    const QPointF point = event->position();
    // The word is kept as the origin, so that moving on with the button held extends the selection
    // word by word around it.
    m_selectionOrigin = wordAt(positionAt(point));
    m_selecting = Selecting::words;
    setSelection(m_selectionOrigin.location, m_selectionOrigin.end());
    setSelectionClipboard();
    m_tripleClickPoint = point;
    m_tripleClick.start(QApplication::doubleClickInterval());
}

// Ctrl turns the wheel into zooming, sideways movement is left to the base class, and the rest
// scrolls by pixels.
void MarkdownTextView::wheelEvent(QWheelEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        // One notch is 120; a touchpad sends parts of one, which add up.
        m_zoomWheelRest += event->angleDelta().y();
        // Three parts of 50 add up to 150: one zoom step is asked for and 30 is kept for the next
        // event. Turning back uses up that rest first.
        while (m_zoomWheelRest >= 120) {
            m_zoomWheelRest -= 120;
            emit zoomRequested(1);
        }
        while (m_zoomWheelRest <= -120) {
            m_zoomWheelRest += 120;
            emit zoomRequested(-1);
        }
        event->accept();
        return;
    }
    // Scrolling ends a zoom gesture, so a leftover part doesn't count towards a later one.
    m_zoomWheelRest = 0;
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    const bool across = event->modifiers() & Qt::ShiftModifier || std::abs(angle.x()) > std::abs(angle.y());
    if (across) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    qreal dy = 0;
    // Pixel distances are exact and are preferred where the device sends them. The sign is turned
    // because a positive delta means towards the top of the text.
    if (!pixels.isNull()) {
        dy = -pixels.y();
    } else {
        const qreal row = QFontMetricsF(m_font).height() + m_lineSpacing;
        // One notch down is -120; with 3 lines per notch and rows of 22 pixels this scrolls by 66.
        dy = -angle.y() / 120.0 * QApplication::wheelScrollLines() * row;
    }
    scrollByPixels(dy);
    event->accept();
}

// ---- The context menu

void MarkdownTextView::contextMenuEvent(QContextMenuEvent *event)
{
    const bool byKey = event->reason() != QContextMenuEvent::Mouse;
    const QPointF at = viewport()->mapFrom(this, event->pos());
    const qsizetype position = byKey ? m_position : positionAt(at);
    EditContextMenu::TextViewState state;
    state.editable = !isReadOnly();
    state.undoAvailable = isUndoAvailable();
    state.redoAvailable = isRedoAvailable();
    state.hasSelection = selectedRange().length > 0;
    state.hasText = length() > 0;
    // popup returns at once, so an entry may be chosen long after this method has ended. The
    // guarded pointer turns the command into nothing if the view is gone by then.
    QPointer<MarkdownTextView> self(this);
    const auto command = [self](void (MarkdownTextView::*slot)()) {
        return [self, slot] {
            if (self)
                (self.data()->*slot)();
        };
    };
    state.undo = command(&MarkdownTextView::undo);
    state.redo = command(&MarkdownTextView::redo);
    state.cut = command(&MarkdownTextView::cut);
    state.copy = command(&MarkdownTextView::copy);
    state.paste = command(&MarkdownTextView::paste);
    state.selectAll = command(&MarkdownTextView::selectAll);
    QMenu *menu = EditContextMenu::create(state, this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Sent before the menu opens, so that a listener can still add entries suited to this
    // position.
    emit contextMenuAboutToShow(menu, position);
    // By the Menu key the menu opens at the caret.
    const QPoint where = byKey ? viewport()->mapToGlobal(cursorRect().bottomLeft()) : event->globalPos();
    menu->popup(where);
}

// ---- Focus

void MarkdownTextView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    restartCaretBlink();
    viewport()->update();
}

void MarkdownTextView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    m_buffer->breakTypingStep(); // the window lost the keys: the next typing is a step of its own
    m_caretBlink.stop();
    viewport()->update();
}

// ---- Drag and drop

void MarkdownTextView::dragEnterEvent(QDragEnterEvent *event)
{
    // Files are looked at before text, because a drag of files may carry text as well. The
    // listener answers through the pointer, which is read right after the signal, so it has to be
    // connected directly. With no listener the files are refused.
    const QMimeData *mime = event->mimeData();
    if (hasLocalFiles(mime)) {
        bool accept = false;
        emit filesDragEntered(mime, &accept);
        if (accept)
            event->acceptProposedAction();
        else
            event->ignore();
        return;
    }
    if (mime && mime->hasText() && !isReadOnly()) {
        event->acceptProposedAction();
        return;
    }
    event->ignore();
}

void MarkdownTextView::dragMoveEvent(QDragMoveEvent *event)
{
    const QMimeData *mime = event->mimeData();
    if (hasLocalFiles(mime)) {
        // The listener isn't asked again for each move: a drag it refused on entering sends none.
        event->acceptProposedAction();
        return;
    }
    if (!mime || !mime->hasText() || isReadOnly()) {
        event->ignore();
        return;
    }
    const qsizetype at = positionAt(event->position());
    // Repainted only when the place changes, as many moves fall on the same position.
    if (at != m_dropCaret) {
        m_dropCaret = at;
        viewport()->update();
    }
    // Within the view a drag moves the text; with Ctrl it copies.
    if (event->source() == this && !(event->modifiers() & Qt::ControlModifier))
        event->setDropAction(Qt::MoveAction);
    else if (event->source() == this)
        event->setDropAction(Qt::CopyAction);
    else
        event->acceptProposedAction();
    event->accept();
}

void MarkdownTextView::dragLeaveEvent(QDragLeaveEvent *event)
{
    // -1 means that no drop place is shown.
    m_dropCaret = -1;
    viewport()->update();
    event->accept();
}

void MarkdownTextView::dropEvent(QDropEvent *event)
{
    m_dropCaret = -1;
    viewport()->update();
    const QMimeData *mime = event->mimeData();
    if (hasLocalFiles(mime)) {
        bool accepted = false;
        emit filesDropped(mime, &accepted);
        if (accepted)
            event->acceptProposedAction();
        else
            event->ignore();
        return;
    }
    if (!mime || !mime->hasText() || isReadOnly()) {
        event->ignore();
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const qsizetype at = positionAt(event->position());
    // The same test as in dragMoveEvent, so that what happens agrees with the action shown during
    // the drag.
    const bool moving = event->source() == this && !(event->modifiers() & Qt::ControlModifier);
    if (moving) {
        const TextRange source = m_dragSource;
        // Both edges count as well: put down at its own start or end, the text would be just where
        // it was.
        if (at >= source.location && at <= source.end()) {
            // Dropped onto itself: nothing moves.
            event->setDropAction(Qt::MoveAction);
            // Tells mouseMoveEvent, still waiting in exec, not to delete the text although the
            // action is a move.
            m_dragMovedInside = true;
            event->accept();
            setSelection(source.location, source.end());
            return;
        }
        // One undo step takes the text out and puts it in at its new place.
        const QString text = substring(source);
        // The place is given in the text as it was, but the insertion comes after the removal.
        // With the source at 10 to 15, a drop at 30 becomes 25, while a drop at 4 stays 4.
        const qsizetype target = at > source.end() ? at - source.length : at;
        m_buffer->beginEditGroup(source);
        replaceInBuffer(source, QString(), TextBuffer::EditKind::command);
        replaceInBuffer({target, 0}, text, TextBuffer::EditKind::command);
        m_buffer->endEditGroup({target, text.size()});
        m_dragMovedInside = true;
        didChangeText();
        setSelection(target, target + text.size());
        event->setDropAction(Qt::MoveAction);
        event->accept();
        return;
    }
    // Converted before it is inserted, because the selection below is measured by the size of this
    // very string.
    const QString text = TextLines::withLineFeeds(mime->text());
    m_anchor = m_position = at;
    replaceSelectionAsCommand(text);
    setSelection(at, at + text.size());
    // A copy within the view has to be reported as one, or mouseMoveEvent would see a move and
    // take the dragged text out.
    event->setDropAction(event->source() == this ? Qt::CopyAction : event->proposedAction());
    event->accept();
}
