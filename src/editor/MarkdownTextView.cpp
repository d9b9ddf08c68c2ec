// The text view's text, its edit sequence, the selection, the clipboard commands and the look.
// Layout and painting are in MarkdownTextView_layout.cpp, keys and the mouse in
// MarkdownTextView_input.cpp.
#include "editor/MarkdownTextView.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QScrollBar>

#include <algorithm>
#include <utility>

#include "editor/MarkdownTextViewAccessible.h"
#include "text/TextLines.h"

namespace {

// The end is clamped against the clamped start, so the length is never negative. With a size of
// 10, location 8 and length 5 become 8 and 2, and a range starting at 12 becomes an empty one at
// 10.
TextRange clamped(TextRange range, qsizetype size)
{
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, size);
    const qsizetype end = std::clamp<qsizetype>(range.end(), start, size);
    return {start, end - start};
}

// U+2028 and U+0085 end a line inside the buffer's line (the editor's line rule).
bool isInnerBreak(QChar c)
{
    return c.unicode() == 0x2028 || c.unicode() == 0x0085;
}

bool holdsInnerBreak(QStringView text)
{
    return text.contains(QChar(0x2028)) || text.contains(QChar(0x0085));
}

} // namespace

MarkdownTextView::MarkdownTextView(QWidget *parent) : QAbstractScrollArea(parent), m_font(font())
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    // Only the area that changed is painted; the view paints its whole background itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, true);
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(20);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The handle is kept because removing the listener needs it, both when the buffer is exchanged
    // and when the view goes.
    m_listener = m_buffer->addChangeListener([this](const TextChange &change) { onBufferChange(change); });
    m_caretBlink.setSingleShot(false);
    connect(&m_caretBlink, &QTimer::timeout, this, [this] {
        m_caretShown = !m_caretShown;
        updateCaretArea();
    });
    m_autoScroll.setInterval(50);
    connect(&m_autoScroll, &QTimer::timeout, this, [this] {
        // Dragging past the top or the bottom takes the view along, faster the further away.
        const qreal y = m_lastMouse.y();
        const qreal height = viewport()->height();
        // The signed distance outside the viewport: with a height of 400, y 460 gives 60 and y -20
        // gives -20. It is the scroll step as well, held to 300 either way.
        const qreal beyond = y < 0 ? y : (y > height ? y - height : 0);
        if (beyond == 0) {
            m_autoScroll.stop();
            return;
        }
        scrollByPixels(std::clamp<qreal>(beyond, -300, 300));
        // A mouse held still outside the view sends no moves, so one is made up at its last place
        // with the left button down. This lets the selection follow the text that has just
        // scrolled.
        QMouseEvent move(QEvent::MouseMove, m_lastMouse, viewport()->mapToGlobal(m_lastMouse), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        mouseMoveEvent(&move);
    });
    m_tripleClick.setSingleShot(true);
    m_selectionClipboard.setSingleShot(true);
    m_selectionClipboard.setInterval(300);
    // The selection is read when the timer fires, not when it was started, so the latest one
    // reaches the selection clipboard.
    connect(&m_selectionClipboard, &QTimer::timeout, this, [this] {
        if (selectedRange().length > 0)
            QApplication::clipboard()->setText(substring(selectedRange()), QClipboard::Selection);
    });
    // Screen readers read the text, caret, selection and lines through the view's own interface.
    MarkdownTextViewAccessible::install();
    keepReadableLayoutWidth();
    updateScrollRange();
}

MarkdownTextView::~MarkdownTextView()
{
    // The listener captures this view, and a buffer handed in through setBuffer() may live longer
    // than the view. It must not call into a view that is gone.
    m_buffer->removeChangeListener(m_listener);
}

void MarkdownTextView::setBuffer(TextBuffer *buffer)
{
    // Setting the same buffer again must leave caret and scroll position alone, which
    // takeWholeText() would reset.
    if (!buffer || buffer == m_buffer)
        return;
    // The handle belongs to the old buffer, so it is given back before m_buffer points to the new
    // one. The old buffer is not deleted here.
    m_buffer->removeChangeListener(m_listener);
    m_buffer = buffer;
    m_listener = m_buffer->addChangeListener([this](const TextChange &change) { onBufferChange(change); });
    takeWholeText();
}

// ---- The text

QString MarkdownTextView::string() const
{
    return m_buffer->toString();
}

qsizetype MarkdownTextView::length() const
{
    return m_buffer->length();
}

QString MarkdownTextView::substring(TextRange range) const
{
    return m_buffer->text(clamped(range, length()));
}

// Takes the buffer's line, then narrows it to the piece between inner separators. If a buffer line
// at 100 holds five characters with U+2028 at 102 and a line feed after them, position 104 gives
// start 103 and length 3, the line feed included.
TextRange MarkdownTextView::lineRange(qsizetype position) const
{
    const qsizetype size = length();
    position = std::clamp<qsizetype>(position, 0, size);
    const qsizetype line = m_buffer->lineAt(position);
    const TextRange whole = m_buffer->lineRange(line);
    // A line that ends before the text does is followed by a line feed, which is counted in; the
    // last line has none.
    const qsizetype withBreak = whole.end() < size ? whole.length + 1 : whole.length;
    // Most of the cost is saved here: without inner separators no text is read at all.
    if (!m_hasInnerBreaks)
        return {whole.location, withBreak};
    // The separators inside the line end lines of their own: look a piece at a time, outwards
    // from the position, so a long line costs what lies up to the nearest separator.
    constexpr qsizetype step = 4096;
    qsizetype start = whole.location;
    // Looks only at characters before the position, so a position right after a separator is
    // itself the start of a line, and one on a separator still belongs to the line it ends.
    for (qsizetype to = position; to > whole.location;) {
        const qsizetype from = std::max(whole.location, to - step);
        const QString part = m_buffer->text({from, to - from});
        qsizetype i = part.size() - 1;
        while (i >= 0 && !isInnerBreak(part[i]))
            --i;
        if (i >= 0) {
            start = from + i + 1;
            break;
        }
        to = from;
    }
    qsizetype end = whole.end();
    for (qsizetype from = position; from < whole.end();) {
        const qsizetype to = std::min(whole.end(), from + step);
        const QString part = m_buffer->text({from, to - from});
        qsizetype i = 0;
        while (i < part.size() && !isInnerBreak(part[i]))
            ++i;
        if (i < part.size()) {
            end = from + i + 1; // the separator belongs to the line it ends
            return {start, end - start};
        }
        from = to;
    }
    // No separator follows, so the piece runs to the end of the buffer's line with its line feed,
    // if it has one.
    return {start, whole.location + withBreak - start};
}

void MarkdownTextView::setString(const QString &text)
{
    // Line breaks are made line feeds here, while setProtectedString() stores the text exactly as
    // given.
    setLineFeedString(TextLines::withLineFeeds(text));
}

void MarkdownTextView::setLineFeedString(QString text)
{
    // An ordinary text lifts both the protection and the read-only state, so a caller who wants it
    // read-only has to call setReadOnly() afterwards.
    m_isProtected = false;
    m_readOnly = false;
    setAttribute(Qt::WA_InputMethodEnabled, true);
    // Both marks are up only while setText() runs, so code reached from it can tell a whole
    // replacement from an edit. They are down again before takeWholeText() starts.
    ++m_editDepth;
    m_replacingWhole = true;
    m_buffer->setText(std::move(text));
    m_replacingWhole = false;
    --m_editDepth;
    // Caret, layouts and scroll range are renewed before the signal, so its receivers find the
    // view in step with the new text.
    takeWholeText();
    emit textReplaced();
}

void MarkdownTextView::setProtectedString(const QString &exactText)
{
    ++m_editDepth;
    m_replacingWhole = true;
    m_buffer->setText(exactText);
    m_replacingWhole = false;
    --m_editDepth;
    // Protection is set together with read-only, and setReadOnly(false) cannot lift it. The text
    // itself went straight to the buffer, past the checks that edits go through.
    m_isProtected = true;
    m_readOnly = true;
    setAttribute(Qt::WA_InputMethodEnabled, false);
    takeWholeText();
    emit textReplaced();
}

// Drops everything that refers to positions or lines of the previous text. Both ways of setting a
// text and a change of buffer end here, so a new member that holds such positions must be reset
// here too.
void MarkdownTextView::takeWholeText()
{
    m_preedit.clear();
    m_preeditAttributes.clear();
    m_anchor = m_position = 0;
    m_goalX = -1;
    m_pendingVisible = -1;
    m_searchHighlights.clear();
    m_hasInnerBreaks = false;
    const TextSnapshot text = m_buffer->snapshot();
    text.forEachPiece({0, text.length()}, [this](QStringView piece, qsizetype) {
        // Returning false ends the walk at the first piece with a separator. Were it to go on, a
        // later piece without one would set the mark back to false.
        m_hasInnerBreaks = holdsInnerBreak(piece);
        return !m_hasInnerBreaks;
    });
    m_longLines.clear();
    noteLongLines(0, m_buffer->lineCount() - 1);
    forgetLayouts();
    m_widest = 0;
    m_topBlock = 0;
    m_topOffset = 0;
    // The top was set directly above, so the scroll bars are moved to match under this mark, which
    // tells such a move from a scroll by the user.
    m_settingScroll = true;
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    m_settingScroll = false;
    updateScrollRange();
    viewport()->update();
    if (QAccessible::isActive()) {
        // The text is new as a whole: readers read it again through the interface. A text event
        // must be of its own class (the bus bridge reads the texts it carries); both texts are
        // left out, as either may be megabytes.
        QAccessibleTextUpdateEvent replaced(this, 0, QString(), QString());
        QAccessible::updateAccessibility(&replaced);
    }
    // Only differences are reported: if an empty selection at 0 was the last one told, no
    // selection signal comes from here.
    reportSelection();
    reportAvailability();
}

void MarkdownTextView::setReadOnly(bool readOnly)
{
    // A protected text stays read-only whatever is asked for. Input methods follow the resulting
    // state, not the argument.
    m_readOnly = readOnly || m_isProtected;
    setAttribute(Qt::WA_InputMethodEnabled, !m_readOnly);
    reportAvailability();
    viewport()->update();
}

bool MarkdownTextView::isReadOnly() const
{
    return m_readOnly || m_isProtected;
}

// ---- The edit sequence

bool MarkdownTextView::shouldChangeText(TextRange range, const QString &) const
{
    if (isReadOnly())
        return false;
    // A range that does not fit is refused, not clamped, so an edit worked out for another state
    // of the text is dropped instead of landing elsewhere.
    return range.location >= 0 && range.length >= 0 && range.end() <= length();
}

void MarkdownTextView::replaceCharacters(TextRange range, const QString &replacement)
{
    // Only protection stops this call. The read-only state is tested in shouldChangeText(), which
    // callers ask first, and they also call didChangeText() afterwards, as applyEdit() does.
    if (m_isProtected)
        return;
    replaceInBuffer(clamped(range, length()), TextLines::withLineFeeds(replacement), TextBuffer::EditKind::command);
}

void MarkdownTextView::replaceInBuffer(TextRange range, const QString &replacement, TextBuffer::EditKind kind)
{
    // What a screen reader is told went away and came (read only while one listens; the
    // replacement shared, not copied).
    m_accessibilityTextKnown = QAccessible::isActive();
    if (m_accessibilityTextKnown) {
        // The removed text has to be read before the replacement, after which the buffer's range
        // holds something else. announceTextChange() takes both texts over.
        m_removedForAccessibility = m_buffer->text(range);
        m_addedForAccessibility = replacement;
    }
    ++m_editDepth;
    m_buffer->replace(range, replacement, kind);
    --m_editDepth;
    // The mark is only raised here. Deleting the last separator leaves it up, which costs
    // lineRange() a search but keeps it right when undo brings the separator back.
    if (!m_hasInnerBreaks && holdsInnerBreak(replacement))
        m_hasInnerBreaks = true;
}

void MarkdownTextView::didChangeText()
{
    emit textDidChange();
    reportAvailability();
}

TextRange MarkdownTextView::selectedRange() const
{
    // The anchor may lie on either side of the caret: anchor 9 and caret 4 give location 4 and
    // length 5. The direction is lost in the range.
    const qsizetype start = std::min(m_anchor, m_position);
    return {start, std::max(m_anchor, m_position) - start};
}

void MarkdownTextView::setSelectedRange(TextRange range)
{
    const TextRange r = clamped(range, length());
    // The anchor goes to the start and the caret to the end of the range.
    setSelection(r.location, r.end());
}

qsizetype MarkdownTextView::cursorPosition() const
{
    return m_position;
}

void MarkdownTextView::setSelection(qsizetype anchor, qsizetype position)
{
    const qsizetype size = length();
    // Noted before the anchor changes, as the old selection's rows are needed for repainting
    // below.
    const TextRange before = selectedRange();
    m_anchor = std::clamp<qsizetype>(anchor, 0, size);
    m_goalX = -1;
    moveCursor(position, true);
    // The caret's move paints from the old caret to the new selection; the old selection's rows
    // on the far side of its anchor (a line number clicked elsewhere, the next match found) lose
    // their colour as well.
    if (before.length == 0)
        return;
    QRectF area;
    for (const QRectF &rect : rangeRects(before))
        area |= rect;
    // The strip spans the whole width of the viewport, with two pixels more above and below the
    // old selection's rectangles.
    if (!area.isEmpty())
        viewport()->update(QRectF(0, area.top() - 2, viewport()->width(), area.height() + 4).toAlignedRect());
}

bool MarkdownTextView::applyEdit(const TextEdit &edit)
{
    if (!shouldChangeText(edit.range, edit.replacement))
        return false;
    const TextRange before = selectedRange();
    // The group carries the selections on either side of the edit for undo and redo. It is closed
    // before didChangeText(), so receivers of the signal see a finished step, and the new
    // selection is set last, when the text it refers to is there.
    m_buffer->beginEditGroup(before);
    replaceCharacters(edit.range, edit.replacement);
    m_buffer->endEditGroup(edit.selectionAfter);
    didChangeText();
    setSelectedRange(edit.selectionAfter);
    return true;
}

bool MarkdownTextView::applyEdits(const QList<TextEdit> &edits, TextRange selectionAfter)
{
    if (edits.isEmpty())
        return false;
    QList<TextEdit> ordered = edits;
    // Sorted by start, last one first, which both the overlap test and the order of replacing rely
    // on.
    std::sort(ordered.begin(), ordered.end(),
              [](const TextEdit &a, const TextEdit &b) { return a.range.location > b.range.location; });
    // Once sorted, comparing neighbours is enough. Beside an edit at 10, one at 3 of length 7 ends
    // at 10 and may stay, while length 8 reaches 11 and the whole call is refused.
    for (qsizetype i = 1; i < ordered.size(); ++i)
        if (ordered[i].range.end() > ordered[i - 1].range.location)
            return false; // overlapping edits have no single meaning
    // Every edit is checked before the first is made, so a refusal leaves the text untouched.
    for (const TextEdit &edit : ordered)
        if (!shouldChangeText(edit.range, edit.replacement))
            return false;
    m_buffer->beginEditGroup(selectedRange());
    // From the end backwards, so the earlier ranges still hold; measured and painted once.
    m_deferredRefresh = ordered.size() > 1;
    for (const TextEdit &edit : ordered)
        replaceCharacters(edit.range, edit.replacement);
    if (m_deferredRefresh) {
        // Lowered before the refresh, so that the work put off during the loop is no longer held
        // back.
        m_deferredRefresh = false;
        finishDeferredRefresh();
    }
    m_buffer->endEditGroup(selectionAfter);
    didChangeText();
    setSelectedRange(selectionAfter);
    return true;
}

void MarkdownTextView::insertTyped(const QString &text)
{
    if (isReadOnly())
        return;
    // Converted first, because the conversion can change the length and the caret is counted from
    // what is really inserted.
    const QString typed = TextLines::withLineFeeds(text);
    const TextRange selection = selectedRange();
    const qsizetype caret = selection.location + typed.size();
    // Must come before the replacement, since it names the selections for the next step the buffer
    // records.
    m_buffer->setSelectionsForNextStep(selection, {caret, 0});
    replaceInBuffer(selection, typed, TextBuffer::EditKind::typing);
    // The anchor goes to the new caret, so nothing is selected after typing. The typing mark is up
    // just for this move of the caret.
    m_anchor = caret;
    m_typing = true;
    moveCursor(caret, false);
    m_typing = false;
    didChangeText();
}

void MarkdownTextView::replaceSelectionAsCommand(const QString &text, qsizetype at)
{
    // One step of its own (a paste, a cut, a drop): the selection before comes back on undo.
    const TextRange selection = at >= 0 ? TextRange{at, 0} : selectedRange();
    const QString replacement = TextLines::withLineFeeds(text);
    const qsizetype caret = selection.location + replacement.size();
    m_buffer->setSelectionsForNextStep(selectedRange(), {caret, 0});
    replaceInBuffer(selection, replacement, TextBuffer::EditKind::command);
    m_anchor = caret;
    moveCursor(caret, false);
    didChangeText();
}

bool MarkdownTextView::isUndoAvailable() const
{
    // A read-only view offers no undo even if its buffer has steps to take back.
    return !isReadOnly() && m_buffer->canUndo();
}

bool MarkdownTextView::isRedoAvailable() const
{
    return !isReadOnly() && m_buffer->canRedo();
}

void MarkdownTextView::undo()
{
    if (!isUndoAvailable())
        return;
    std::optional<TextRange> selection;
    {
        ++m_editDepth;
        // The buffer returns the selection kept with the step, if there is one. It is set only
        // after didChangeText(), and without one the caret is left as the change left it.
        selection = m_buffer->undo();
        --m_editDepth;
    }
    didChangeText();
    if (selection)
        setSelectedRange(*selection);
}

void MarkdownTextView::redo()
{
    if (!isRedoAvailable())
        return;
    std::optional<TextRange> selection;
    {
        ++m_editDepth;
        selection = m_buffer->redo();
        --m_editDepth;
    }
    didChangeText();
    if (selection)
        setSelectedRange(*selection);
}

// ---- The clipboard

void MarkdownTextView::copy()
{
    const TextRange selection = selectedRange();
    // With nothing selected the clipboard keeps what it holds.
    if (selection.length > 0)
        QApplication::clipboard()->setText(substring(selection)); // the text's own characters
}

void MarkdownTextView::cut()
{
    const TextRange selection = selectedRange();
    // Tested before copying, so a cut that cannot remove anything leaves the clipboard alone too.
    if (selection.length == 0 || isReadOnly())
        return;
    copy();
    replaceSelectionAsCommand(QString());
}

void MarkdownTextView::paste()
{
    if (isReadOnly())
        return;
    const QMimeData *mime = QApplication::clipboard()->mimeData();
    if (!mime || !mime->hasText())
        return;
    const QString text = mime->text();
    // An empty text would otherwise replace the selection, and so delete it.
    if (text.isEmpty())
        return;
    replaceSelectionAsCommand(text);
    ensureCursorVisible();
}

void MarkdownTextView::selectAll()
{
    // Sets both ends directly instead of through setSelection(), so the repaint, the report and
    // the selection clipboard are seen to here.
    m_anchor = 0;
    m_position = length();
    m_goalX = -1;
    viewport()->update();
    reportSelection();
    setSelectionClipboard();
}

// ---- Reports

void MarkdownTextView::reportSelection()
{
    const std::pair<qsizetype, qsizetype> now{m_anchor, m_position};
    // Anchor and caret are compared, not the range, so a selection that only changes direction is
    // reported as well.
    if (now == m_reportedSelection)
        return;
    const bool caretMoved = now.second != m_reportedSelection.second;
    // Stored before anything is emitted, so a receiver that leads back here with the same
    // selection finds nothing new to report.
    m_reportedSelection = now;
    const bool hasSelection = m_anchor != m_position;
    if (hasSelection != m_reportedCopy) {
        m_reportedCopy = hasSelection;
        emit copyAvailable(hasSelection);
    }
    if (QAccessible::isActive()) {
        if (caretMoved) {
            QAccessibleTextCursorEvent caret(this, int(m_position));
            QAccessible::updateAccessibility(&caret);
        }
        const TextRange selection = selectedRange();
        QAccessibleTextSelectionEvent selected(this, int(selection.location), int(selection.end()));
        QAccessible::updateAccessibility(&selected);
    }
    emit selectionDidChange();
}

void MarkdownTextView::reportAvailability()
{
    // Compared with what was last told, so this can be called after every edit and signals only a
    // real change.
    const bool undoable = isUndoAvailable();
    const bool redoable = isRedoAvailable();
    if (undoable != m_reportedUndo) {
        m_reportedUndo = undoable;
        emit undoAvailable(undoable);
    }
    if (redoable != m_reportedRedo) {
        m_reportedRedo = redoable;
        emit redoAvailable(redoable);
    }
}

void MarkdownTextView::announceTextChange(const TextChange &change)
{
    // Taken and lowered at once, so the texts noted for one replacement are not used for the next
    // change. Undo and redo do not pass through replaceInBuffer(): for them the added text is read
    // from the buffer, and the removed one, already gone, is left empty.
    const bool known = m_accessibilityTextKnown;
    m_accessibilityTextKnown = false;
    if (!QAccessible::isActive())
        return; // nobody listens: no text is read for it
    const QString removed = known ? std::exchange(m_removedForAccessibility, QString()) : QString();
    const QString added =
        known ? std::exchange(m_addedForAccessibility, QString()) : m_buffer->text({change.position, change.added});
    // One event for each kind of change: 3 removed and 2 added is an update, while a change with
    // only one of the two is a removal or an insertion.
    if (change.removed > 0 && change.added > 0) {
        QAccessibleTextUpdateEvent updated(this, int(change.position), removed, added);
        QAccessible::updateAccessibility(&updated);
    } else if (change.removed > 0) {
        QAccessibleTextRemoveEvent gone(this, int(change.position), removed);
        QAccessible::updateAccessibility(&gone);
    } else if (change.added > 0) {
        QAccessibleTextInsertEvent inserted(this, int(change.position), added);
        QAccessible::updateAccessibility(&inserted);
    }
}

// ---- The look

void MarkdownTextView::setTextFont(const QFont &font, qreal tabStopDistance)
{
    m_font = font;
    m_tabStop = tabStopDistance;
    setFont(font);
    // The widest line was measured in the old font. Layouts are forgotten before the scroll range
    // is worked out, so that it does not rest on old measures.
    m_widest = 0;
    forgetLayouts();
    updateScrollRange();
    viewport()->update();
}

void MarkdownTextView::setTextInsets(int horizontal, int vertical)
{
    m_horizontalInset = horizontal;
    m_verticalInset = vertical;
    forgetLayouts();
    updateScrollRange();
    viewport()->update();
}

void MarkdownTextView::setLineSpacing(qreal lineSpacing, qreal paragraphSpacing)
{
    m_lineSpacing = lineSpacing;
    m_paragraphSpacing = paragraphSpacing;
    forgetLayouts();
    updateScrollRange();
    viewport()->update();
}

void MarkdownTextView::setWordWrap(bool wrap)
{
    if (m_wrap == wrap)
        return;
    m_wrap = wrap;
    m_widest = 0;
    // Wrapped lines need no sideways scrolling, so the view goes back to the left edge before the
    // bar is switched off. The mark is up as in takeWholeText().
    m_settingScroll = true;
    horizontalScrollBar()->setValue(0);
    m_settingScroll = false;
    setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    forgetLayouts();
    updateScrollRange();
    viewport()->update();
}

void MarkdownTextView::setInsertionPointColor(const QColor &color)
{
    m_caretColor = color;
    updateCaretArea();
}

void MarkdownTextView::setLineFormats(LineFormats provider)
{
    m_lineFormats = std::move(provider);
    // Formats can change the size of the text, so the layouts go as well; spelling marks and
    // search highlights need only a repaint.
    forgetLayouts();
    viewport()->update();
}

void MarkdownTextView::setSpellingMarks(LineMarks provider)
{
    m_spellingMarks = std::move(provider);
    viewport()->update();
}

void MarkdownTextView::setSearchHighlights(const QList<TextRange> &matches, qsizetype current)
{
    m_searchHighlights.set(matches, current);
    viewport()->update();
}

void MarkdownTextView::clearSearchHighlights()
{
    // Saves a repaint when there is nothing to clear.
    if (m_searchHighlights.isEmpty())
        return;
    m_searchHighlights.clear();
    viewport()->update();
}

void MarkdownTextView::setLineNumbersShown(bool shown)
{
    if (shown == m_lineNumbers)
        return;
    m_lineNumbers = shown;
    // The column takes its room from the text's width, so the lines have to be laid out again.
    forgetLayouts();
    updateScrollRange();
    viewport()->update();
}

QScrollBar *MarkdownTextView::documentScrollBar() const
{
    return verticalScrollBar();
}
