#include "editor/MarkdownTextView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QWheelEvent>

#include <algorithm>
#include <memory>
#include <utility>

#include "editor/LineNumberGutter.h"
#include "editor/MarkdownTintHighlighter.h"
#include "editor/SpacedDocumentLayout.h"
#include "editor/SpellingMarks.h"
#include "editor/TextViewEditing.h"
#include "editor/TextViewTyping.h"
#include "editor/TextWidthPreparation.h"
#include "panels/EditContextMenu.h"
#include "text/TextLines.h"

namespace {
constexpr char16_t paragraphSeparator = 0x2029;

bool hasLocalFiles(const QMimeData *mime)
{
    if (!mime || !mime->hasUrls())
        return false;
    for (const QUrl &url : mime->urls())
        if (url.isLocalFile())
            return true;
    return false;
}

// The view's document stores line breaks as paragraph separators.
QString fromDocumentText(QString text)
{
    return TextLines::paragraphSeparatorsToLineFeeds(std::move(text));
}
} // namespace

// The column of line numbers beside the viewport: it paints and clicks through its view.
class LineNumberArea : public QWidget {
public:
    explicit LineNumberArea(MarkdownTextView *view) : QWidget(view), m_view(view)
    {
        setObjectName(QStringLiteral("lineNumberArea"));
        setCursor(Qt::ArrowCursor);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        m_view->paintLineNumbers(painter, event->rect());
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_view->selectLineAt(int(event->position().y()));
    }

private:
    MarkdownTextView *m_view;
};

MarkdownTextView::MarkdownTextView(QWidget *parent) : QPlainTextEdit(parent), m_caretColor(Qt::black)
{
    // A document of its own until it is given its document's (setTextDocument).
    showTextDocument(new QTextDocument(this));
    // The caret is drawn by paintEvent in the insertion point colour.
    setCursorWidth(0);
    // Every change of the selection is reported, also one that leaves the caret where it was
    // (Select All with the caret already at the end moves only the anchor).
    auto reported = std::make_shared<std::pair<int, int>>(0, 0);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this, reported] {
        restartCaretBlink();
        const QTextCursor cursor = textCursor();
        *reported = {cursor.anchor(), cursor.position()};
        emit selectionDidChange();
    });
    connect(this, &QPlainTextEdit::selectionChanged, this, [this, reported] {
        viewport()->update();
        const QTextCursor cursor = textCursor();
        const std::pair<int, int> now{cursor.anchor(), cursor.position()};
        if (now == *reported)
            return;
        *reported = now;
        emit selectionDidChange();
    });
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    keepReadableLayoutWidth();
    connect(this, &QPlainTextEdit::updateRequest, this, [this] {
        if (m_lineNumberArea)
            m_lineNumberArea->update();
    });
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        if (m_lineNumberArea)
            m_lineNumberArea->update();
    });
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] {
        if (m_lineNumberArea && LineNumberGutter::width(font(), blockCount()) != m_lineNumberWidth)
            updateViewportMargins();
    });
    m_caretBlink.setSingleShot(false);
    connect(&m_caretBlink, &QTimer::timeout, this, [this] {
        m_caretShown = !m_caretShown;
        viewport()->update(cursorRect().adjusted(-2, -2, 4, 2));
    });
}

MarkdownTextView::~MarkdownTextView() = default;

void MarkdownTextView::setTextDocument(QTextDocument *document)
{
    if (!document || document == this->document())
        return;
    QTextDocument *own = this->document()->parent() == this ? this->document() : nullptr;
    showTextDocument(document);
    delete own;
}

void MarkdownTextView::showTextDocument(QTextDocument *document)
{
    if (QTextDocument *previous = this->document())
        disconnect(previous, &QTextDocument::contentsChange, this, &MarkdownTextView::onContentsChange);
    // Laid out with room between lines.
    const qreal lineSpacing = m_layout ? m_layout->lineSpacing() : 0;
    const qreal paragraphSpacing = m_layout ? m_layout->paragraphSpacing() : 0;
    m_layout = new SpacedDocumentLayout(document);
    m_layout->setSpacing(lineSpacing, paragraphSpacing);
    document->setDocumentLayout(m_layout);
    setDocument(document);
    connect(document, &QTextDocument::contentsChange, this, &MarkdownTextView::onContentsChange);
}

// ---- Text

QString MarkdownTextView::string() const
{
    if (m_isProtected)
        return m_exactText;
    return fromDocumentText(document()->toRawText());
}

qsizetype MarkdownTextView::length() const
{
    if (m_isProtected)
        return m_exactText.size();
    return std::max(0, document()->characterCount() - 1);
}

QString MarkdownTextView::substring(TextRange range) const
{
    const qsizetype size = length();
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, size);
    const qsizetype end = std::clamp<qsizetype>(range.end(), start, size);
    if (m_isProtected)
        return m_exactText.mid(start, end - start);
    if (start == end)
        return {};
    QTextCursor cursor(document());
    cursor.setPosition(int(start));
    cursor.setPosition(int(end), QTextCursor::KeepAnchor);
    return fromDocumentText(cursor.selectedText());
}

TextRange MarkdownTextView::lineRange(qsizetype position) const
{
    const qsizetype size = length();
    position = std::clamp<qsizetype>(position, 0, size);
    if (m_isProtected) {
        qsizetype start = position;
        while (start > 0 && !TextLines::isBreakCharacter(m_exactText[start - 1].unicode()))
            --start;
        qsizetype end = position;
        while (end < size && !TextLines::isBreakCharacter(m_exactText[end].unicode()))
            ++end;
        end += TextLines::breakLengthAt(m_exactText, end);
        return {start, end - start};
    }
    // A block is one line of the view; U+2028 and U+0085 end lines inside it.
    const QTextBlock block = document()->findBlock(int(position));
    const qsizetype blockStart = block.position();
    const QString text = block.text();
    const qsizetype offset = position - blockStart;
    qsizetype start = 0;
    for (qsizetype i = std::min<qsizetype>(offset, text.size()) - 1; i >= 0; --i) {
        if (text[i] == QChar(0x2028) || text[i] == QChar(0x0085)) {
            start = i + 1;
            break;
        }
    }
    qsizetype end = offset;
    while (end < text.size() && text[end] != QChar(0x2028) && text[end] != QChar(0x0085))
        ++end;
    if (end < text.size())
        ++end; // the separator inside the block
    else if (blockStart + end < size)
        ++end; // the block's own break
    return {blockStart + start, end - start};
}

qsizetype MarkdownTextView::longestUnbrokenRun(QStringView text)
{
    qsizetype longest = 0;
    qsizetype run = 0;
    for (QChar c : text) {
        if (c.isSpace()) {
            longest = std::max(longest, run);
            run = 0;
        } else {
            ++run;
        }
    }
    return std::max(longest, run);
}

void MarkdownTextView::chooseWrapping(qsizetype longestRun)
{
    const QTextOption::WrapMode mode =
        longestRun > unbrokenRunLimit ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere;
    if (wordWrapMode() != mode)
        setWordWrapMode(mode);
}

void MarkdownTextView::setString(const QString &text)
{
    setLineFeedString(TextLines::withLineFeeds(text));
}

void MarkdownTextView::setLineFeedString(QString normalized)
{
    ++m_silentChanges;
    m_isProtected = false;
    m_exactText.clear();
    m_insertedBreaks.clear();
    setReadOnly(false);
    chooseWrapping(longestUnbrokenRun(normalized));
    m_replacingWholeText = true;
    m_laidOutWidth = -1; // the new text is laid out afresh
    const qsizetype lineCount = normalized.count(u'\n') + 1;
    TextWidthPreparation::setWholeText(*this, std::move(normalized), lineCount);
    m_replacingWholeText = false;
    --m_silentChanges;
    emit textReplaced();
}

void MarkdownTextView::setProtectedString(const QString &exactText, qsizetype pieceLength)
{
    pieceLength = std::max<qsizetype>(pieceLength, 16);
    QString shown;
    shown.reserve(exactText.size() + exactText.size() / pieceLength + 1);
    std::vector<qsizetype> inserted;
    qsizetype lineLength = 0;
    for (qsizetype i = 0; i < exactText.size(); ++i) {
        char16_t c = exactText[i].unicode();
        if (lineLength >= pieceLength && !QChar::isLowSurrogate(c) && c != u'\n' && c != paragraphSeparator) {
            inserted.push_back(i);
            shown.append(u'\n');
            lineLength = 0;
        }
        switch (c) {
        case u'\n':
        case u'\r':
        case paragraphSeparator:
            // The view keeps every break as its own; the exact character stays in m_exactText.
            shown.append(QChar(paragraphSeparator));
            lineLength = 0;
            continue;
        case 0xFDD0:
        case 0xFDD1:
            c = 0xFFFD; // the view would take these for breaks
            break;
        default:
            break;
        }
        shown.append(QChar(c));
        ++lineLength;
    }
    ++m_silentChanges;
    chooseWrapping(longestUnbrokenRun(shown));
    m_replacingWholeText = true;
    m_laidOutWidth = -1;
    TextWidthPreparation::setWholeText(*this, shown, shown.count(QChar(paragraphSeparator)) + 1);
    m_replacingWholeText = false;
    --m_silentChanges;
    m_isProtected = true;
    m_exactText = exactText;
    m_insertedBreaks = std::move(inserted);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    moveCursor(QTextCursor::Start);
    emit textReplaced();
}

qsizetype MarkdownTextView::viewPosition(qsizetype textPosition) const
{
    if (m_insertedBreaks.empty())
        return textPosition;
    const auto before = std::upper_bound(m_insertedBreaks.begin(), m_insertedBreaks.end(), textPosition);
    return textPosition + (before - m_insertedBreaks.begin());
}

qsizetype MarkdownTextView::textPosition(qsizetype viewPosition) const
{
    if (m_insertedBreaks.empty())
        return viewPosition;
    // The i-th inserted break sits at view position m_insertedBreaks[i] + i.
    qsizetype lo = 0, hi = qsizetype(m_insertedBreaks.size());
    while (lo < hi) {
        const qsizetype mid = (lo + hi) / 2;
        if (m_insertedBreaks[mid] + mid < viewPosition)
            lo = mid + 1;
        else
            hi = mid;
    }
    return viewPosition - lo;
}

// ---- The edit sequence

bool MarkdownTextView::shouldChangeText(TextRange range, const QString &) const
{
    if (isReadOnly() || m_isProtected)
        return false;
    return range.location >= 0 && range.length >= 0 && range.end() <= length();
}

void MarkdownTextView::replaceCharacters(TextRange range, const QString &replacement)
{
    if (m_isProtected)
        return;
    const qsizetype size = length();
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, size);
    const qsizetype end = std::clamp<qsizetype>(range.end(), start, size);
    ++m_silentChanges;
    QTextCursor cursor(document());
    cursor.setPosition(int(start));
    cursor.setPosition(int(end), QTextCursor::KeepAnchor);
    const QString text = TextLines::withLineFeeds(replacement);
    if (text.isEmpty())
        cursor.removeSelectedText();
    else
        cursor.insertText(text);
    --m_silentChanges;
}

void MarkdownTextView::didChangeText()
{
    emit textDidChange();
}

TextRange MarkdownTextView::selectedRange() const
{
    const QTextCursor cursor = textCursor();
    const qsizetype start = textPosition(cursor.selectionStart());
    const qsizetype end = textPosition(cursor.selectionEnd());
    return {start, end - start};
}

void MarkdownTextView::setSelectedRange(TextRange range)
{
    const qsizetype size = length();
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, size);
    const qsizetype end = std::clamp<qsizetype>(range.end(), start, size);
    QTextCursor cursor = textCursor();
    cursor.setPosition(int(viewPosition(start)));
    cursor.setPosition(int(viewPosition(end)), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

bool MarkdownTextView::applyEdit(const TextEdit &edit)
{
    if (!shouldChangeText(edit.range, edit.replacement))
        return false;
    ++m_silentChanges;
    QTextCursor block(document());
    block.beginEditBlock();
    replaceCharacters(edit.range, edit.replacement);
    block.endEditBlock();
    --m_silentChanges;
    didChangeText();
    setSelectedRange(edit.selectionAfter);
    return true;
}

bool MarkdownTextView::applyEdits(const QList<TextEdit> &edits, TextRange selectionAfter)
{
    if (edits.isEmpty())
        return false;
    QList<TextEdit> ordered = edits;
    std::sort(ordered.begin(), ordered.end(),
              [](const TextEdit &a, const TextEdit &b) { return a.range.location > b.range.location; });
    for (qsizetype i = 1; i < ordered.size(); ++i)
        if (ordered[i].range.end() > ordered[i - 1].range.location)
            return false; // overlapping edits have no single meaning
    for (const TextEdit &edit : ordered)
        if (!shouldChangeText(edit.range, edit.replacement))
            return false;
    ++m_silentChanges;
    QTextCursor block(document());
    block.beginEditBlock();
    // From the end backwards, so the earlier ranges still hold.
    for (const TextEdit &edit : ordered)
        replaceCharacters(edit.range, edit.replacement);
    block.endEditBlock();
    --m_silentChanges;
    didChangeText();
    setSelectedRange(selectionAfter);
    return true;
}

void MarkdownTextView::scrollRangeToVisible(TextRange range)
{
    const qsizetype size = length();
    QTextCursor target(document());
    target.setPosition(int(viewPosition(std::clamp<qsizetype>(range.end(), 0, size))));
    target.setPosition(int(viewPosition(std::clamp<qsizetype>(range.location, 0, size))), QTextCursor::KeepAnchor);
    const QTextCursor saved = textCursor();
    if (saved.position() == target.position() && saved.anchor() == target.anchor()) {
        ensureCursorVisible();
        return;
    }
    // Scroll as if the range were selected, then put the user's selection back where it was,
    // quietly: the selection never changed.
    const bool blocked = blockSignals(true);
    setTextCursor(target);
    ensureCursorVisible();
    const int vertical = verticalScrollBar()->value();
    const int horizontal = horizontalScrollBar()->value();
    setTextCursor(saved);
    blockSignals(blocked);
    verticalScrollBar()->setValue(vertical);
    horizontalScrollBar()->setValue(horizontal);
}

void MarkdownTextView::onContentsChange(int position, int, int charsAdded)
{
    if (m_replacingWholeText)
        return; // the whole text chose its wrapping itself
    // New text may bring a long run without spaces: look at the lines it touched, never more.
    if (charsAdded > 0 && !m_isProtected && wordWrapMode() != QTextOption::WrapAnywhere) {
        QTextBlock block = document()->findBlock(position);
        const QTextBlock last = document()->findBlock(position + charsAdded);
        for (; block.isValid(); block = block.next()) {
            if (block.length() > unbrokenRunLimit && longestUnbrokenRun(block.text()) > unbrokenRunLimit) {
                chooseWrapping(unbrokenRunLimit + 1);
                break;
            }
            if (block == last)
                break;
        }
    }
    // A protected document's text is m_exactText; its view never reports an edit.
    if (m_silentChanges > 0 || m_isProtected)
        return;
    emit textDidChange();
}

// ---- Keys, focus and the caret

void MarkdownTextView::wheelEvent(QWheelEvent *event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        m_zoomWheelRest = 0;
        QPlainTextEdit::wheelEvent(event);
        return;
    }
    // One notch is 120; a touchpad sends parts of one, which add up.
    m_zoomWheelRest += event->angleDelta().y();
    while (m_zoomWheelRest >= 120) {
        m_zoomWheelRest -= 120;
        emit zoomRequested(1);
    }
    while (m_zoomWheelRest <= -120) {
        m_zoomWheelRest += 120;
        emit zoomRequested(-1);
    }
    event->accept();
}

void MarkdownTextView::keyPressEvent(QKeyEvent *event)
{
    // A selection still owed by an undo from the menu lands before the key acts on it.
    TextViewEditing::settleSelection(*this);
    // Typing aids decide first; whatever they leave is the platform's own editing.
    if (!TextViewTyping::handleKey(*this, event))
        QPlainTextEdit::keyPressEvent(event);
    // An undo or redo of a Markdown edit brings its selection back at once.
    TextViewEditing::settleSelection(*this);
    restartCaretBlink();
}

void MarkdownTextView::setLineSpacing(qreal lineSpacing, qreal paragraphSpacing)
{
    m_layout->setSpacing(lineSpacing, paragraphSpacing);
    viewport()->update();
}

qreal MarkdownTextView::lineSpacing() const
{
    return m_layout->lineSpacing();
}
qreal MarkdownTextView::paragraphSpacing() const
{
    return m_layout->paragraphSpacing();
}

void MarkdownTextView::keepReadableLayoutWidth()
{
    constexpr int offScreenWidth = 800;
    constexpr int offScreenHeight = 600;
    constexpr int sliverWidth = 200; // the size of a view no layout has placed yet
    if (isVisible() || width() >= sliverWidth)
        return;
    // A hidden view gets no resize events of its own: send the one its new size would bring, so
    // the viewport and the text's layout width follow. Once shown, its place in the page decides.
    const QSize old = size();
    resize(offScreenWidth, std::max(height(), offScreenHeight));
    QResizeEvent event(size(), old);
    QCoreApplication::sendEvent(this, &event);
}

void MarkdownTextView::resizeEvent(QResizeEvent *event)
{
    // Laying the text out again at the width it already has would change nothing, yet give every
    // paragraph a layout object; the scroll bars still follow the new size.
    const bool widthChanged = event->oldSize().width() != event->size().width();
    // A long text shown for the first time passes through widths while its window settles (the
    // page placed in the window, then the window's own size), each of which would lay every
    // paragraph out anew. Until its first frame it is laid out once, at the width that frame has.
    const bool beforeFirstFrame =
        isVisible() && !m_framePainted && document()->blockCount() > TextWidthPreparation::longTextLines;
    if (widthChanged && beforeFirstFrame)
        m_layoutOwed = true;
    if (widthChanged && (beforeFirstFrame || m_laidOutWidth == viewport()->width())) {
        QResizeEvent sameWidth(event->size(), QSize(event->size().width(), event->oldSize().height()));
        QPlainTextEdit::resizeEvent(&sameWidth);
        keepReadableLayoutWidth();
        placeLineNumberArea();
        return;
    }
    QPlainTextEdit::resizeEvent(event);
    if (widthChanged)
        m_laidOutWidth = viewport()->width(); // the width the text was just laid out at
    keepReadableLayoutWidth();
    placeLineNumberArea();
}

void MarkdownTextView::setTextInsets(int horizontal, int vertical)
{
    document()->setDocumentMargin(vertical);
    m_sideInset = std::max(0, horizontal - vertical);
    updateViewportMargins();
}

void MarkdownTextView::updateViewportMargins()
{
    m_lineNumberWidth = m_lineNumberArea ? LineNumberGutter::width(font(), blockCount()) : 0;
    setViewportMargins(m_sideInset + m_lineNumberWidth, 0, m_sideInset, 0);
    placeLineNumberArea();
}

// ---- Line numbers

void MarkdownTextView::setLineNumbersShown(bool shown)
{
    if (shown == lineNumbersShown())
        return;
    if (shown) {
        m_lineNumberArea = new LineNumberArea(this);
        m_lineNumberArea->show();
    } else {
        delete m_lineNumberArea;
        m_lineNumberArea = nullptr;
    }
    updateViewportMargins();
}

int MarkdownTextView::lineNumberWidth() const
{
    return m_lineNumberArea ? m_lineNumberWidth : 0;
}

void MarkdownTextView::placeLineNumberArea()
{
    if (!m_lineNumberArea)
        return;
    const QRect contents = contentsRect();
    m_lineNumberArea->setGeometry(contents.left() + m_sideInset, contents.top(), m_lineNumberWidth,
                                  viewport()->height());
}

void MarkdownTextView::forEachVisibleBlock(const std::function<void(const QTextBlock &, QPointF)> &visit) const
{
    // Blocks are measured one after the other from the first one on screen, as painting does.
    QPointF offset = contentOffset();
    const qreal bottom = viewport()->height();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF bounds = blockBoundingRect(block).translated(offset);
        if (bounds.top() > bottom)
            break;
        if (block.isVisible() && block.layout())
            visit(block, offset);
        offset.ry() += bounds.height();
    }
}

qsizetype MarkdownTextView::lineNumberOf(const QTextBlock &block) const
{
    if (m_insertedBreaks.empty())
        return block.blockNumber() + 1;
    // A protected document's long lines are shown in pieces: a piece that goes on from the one
    // above has no number, and the pieces above a line do not count.
    const qsizetype start = textPosition(block.position());
    const auto before = std::lower_bound(m_insertedBreaks.begin(), m_insertedBreaks.end(), start);
    if (before != m_insertedBreaks.end() && *before == start)
        return 0;
    return block.blockNumber() + 1 - (before - m_insertedBreaks.begin());
}

QList<std::pair<qsizetype, int>> MarkdownTextView::shownLineNumbers() const
{
    QList<std::pair<qsizetype, int>> shown;
    if (!m_lineNumberArea)
        return shown;
    forEachVisibleBlock([&](const QTextBlock &block, QPointF origin) {
        const QTextLayout *layout = block.layout();
        const qsizetype number = lineNumberOf(block);
        if (layout->lineCount() == 0 || number == 0)
            return;
        const qreal top = origin.y() + layout->position().y() + layout->lineAt(0).y();
        shown.append({number, int(top)});
    });
    return shown;
}

void MarkdownTextView::paintLineNumbers(QPainter &painter, const QRect &rect)
{
    painter.fillRect(rect, palette().color(QPalette::Base));
    painter.setFont(font());
    QTextBlock caretLine = textCursor().block();
    while (caretLine.isValid() && lineNumberOf(caretLine) == 0)
        caretLine = caretLine.previous();
    const qsizetype current = caretLine.isValid() ? lineNumberOf(caretLine) : 0;
    forEachVisibleBlock([&](const QTextBlock &block, QPointF origin) {
        const QTextLayout *layout = block.layout();
        const qsizetype number = lineNumberOf(block);
        if (layout->lineCount() == 0 || number == 0)
            return;
        const QTextLine row = layout->lineAt(0);
        const qreal top = origin.y() + layout->position().y() + row.y();
        if (top + row.height() < rect.top() || top > rect.bottom())
            return;
        LineNumberGutter::paintNumber(painter, QRectF(0, top, m_lineNumberWidth, row.height()), number,
                                      number == current, palette());
    });
}

void MarkdownTextView::selectLineAt(int y)
{
    // The number stands on its line's first row: the whole line, its break included, is selected.
    QTextBlock line;
    forEachVisibleBlock([&](const QTextBlock &block, QPointF origin) {
        if (origin.y() <= y)
            line = block;
    });
    if (!line.isValid())
        return;
    const qsizetype start = textPosition(line.position());
    setSelectedRange(lineRange(start));
    setFocus(Qt::MouseFocusReason);
}

// ---- Spelling marks

void MarkdownTextView::setSpellingGeneration(unsigned generation)
{
    if (generation == m_spellingGeneration)
        return;
    m_spellingGeneration = generation;
    viewport()->update();
}

std::pair<int, int> MarkdownTextView::visibleBlockRange() const
{
    std::pair<int, int> range{0, -1};
    bool first = true;
    forEachVisibleBlock([&](const QTextBlock &block, QPointF) {
        if (first)
            range.first = block.blockNumber();
        first = false;
        range.second = block.blockNumber();
    });
    return range;
}

void MarkdownTextView::updateBlocks(int first, int last)
{
    QRectF area;
    forEachVisibleBlock([&](const QTextBlock &block, QPointF origin) {
        if (block.blockNumber() >= first && block.blockNumber() <= last)
            area |= blockBoundingRect(block).translated(origin);
    });
    if (!area.isEmpty())
        viewport()->update(area.toAlignedRect().adjusted(0, -2, 0, 4)); // the waves reach below
}

void MarkdownTextView::paintSpellingMarks(QPainter &painter, const QRect &rect)
{
    const QColor colour = readableOn(QColor(0xd0, 0x24, 0x24), palette().color(QPalette::Base), 3.0);
    QPen pen(colour, 1.0);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.setRenderHint(QPainter::Antialiasing, true);
    forEachVisibleBlock([&](const QTextBlock &block, QPointF offset) {
        const QTextLayout *layout = block.layout();
        const auto *marks = dynamic_cast<const SpellingMarks *>(block.userData());
        if (!marks || marks->generation != m_spellingGeneration || marks->revision != block.revision())
            return;
        const QPointF origin = offset + layout->position();
        if (origin.y() + layout->boundingRect().bottom() < rect.top() || origin.y() > rect.bottom())
            return;
        for (const TextRange &word : marks->misspelled) {
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine row = layout->lineAt(i);
                const qsizetype from = std::max<qsizetype>(word.location, row.textStart());
                const qsizetype to = std::min<qsizetype>(word.end(), row.textStart() + row.textLength());
                if (to <= from)
                    continue;
                const qreal left = origin.x() + row.cursorToX(int(from));
                const qreal right = origin.x() + row.cursorToX(int(to));
                const qreal base = origin.y() + row.y() + row.ascent() + 2.0;
                // A gentle wave, three pixels high, a period every four pixels.
                QPainterPath wave(QPointF(left, base));
                constexpr qreal half = 2.0;
                bool up = true;
                for (qreal x = left; x < right; x += half, up = !up)
                    wave.quadTo(QPointF(x + half / 2, base + (up ? -1.5 : 1.5)), QPointF(x + half, base));
                painter.drawPath(wave);
            }
        }
    });
}

void MarkdownTextView::contextMenuEvent(QContextMenuEvent *event)
{
    const bool byKey = event->reason() != QContextMenuEvent::Mouse;
    const int viewPos = byKey ? textCursor().position() : cursorForPosition(event->pos()).position();
    QMenu *menu = EditContextMenu::create(this, this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    emit contextMenuAboutToShow(menu, textPosition(viewPos));
    // By the Menu key the menu opens at the caret.
    const QPoint at = byKey ? viewport()->mapToGlobal(cursorRect().bottomLeft()) : event->globalPos();
    menu->popup(at);
}

void MarkdownTextView::setInsertionPointColor(const QColor &color)
{
    m_caretColor = color;
    viewport()->update();
}

void MarkdownTextView::restartCaretBlink()
{
    m_caretShown = true;
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash > 0)
        m_caretBlink.start(flash / 2);
    else
        m_caretBlink.stop();
    viewport()->update();
}

void MarkdownTextView::focusInEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusInEvent(event);
    restartCaretBlink();
}

void MarkdownTextView::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    m_caretBlink.stop();
    viewport()->update();
}

// ---- Painted search matches

void MarkdownTextView::setSearchHighlights(const QList<TextRange> &matches, qsizetype current)
{
    m_searchHighlights.set(matches, current);
    viewport()->update();
}

void MarkdownTextView::clearSearchHighlights()
{
    if (m_searchHighlights.isEmpty())
        return;
    m_searchHighlights.clear();
    viewport()->update();
}

SearchHighlights::ViewState MarkdownTextView::searchPaintState() const
{
    SearchHighlights::ViewState state;
    state.view = this;
    state.firstVisibleBlock = firstVisibleBlock();
    state.contentOffset = contentOffset();
    if (m_isProtected) {
        state.viewPosition = [this](qsizetype position) { return viewPosition(position); };
        state.textPosition = [this](qsizetype position) { return textPosition(position); };
    }
    return state;
}

void MarkdownTextView::paintEvent(QPaintEvent *event)
{
    if (!m_framePainted) {
        m_framePainted = true;
        if (m_layoutOwed && m_laidOutWidth != viewport()->width()) {
            QResizeEvent owed(viewport()->size(), QSize());
            resizeEvent(&owed);
        }
        m_layoutOwed = false;
    }
    if (!m_searchHighlights.isEmpty()) {
        QPainter painter(viewport());
        m_searchHighlights.paintBelowText(painter, searchPaintState(), event->rect());
    }
    QPlainTextEdit::paintEvent(event);
    if (m_lineNumberArea && LineNumberGutter::width(font(), blockCount()) != m_lineNumberWidth)
        QMetaObject::invokeMethod(
            this, [this] { updateViewportMargins(); }, Qt::QueuedConnection); // a new font size
    if (m_spellingGeneration != 0) {
        QPainter painter(viewport());
        paintSpellingMarks(painter, event->rect());
    }
    if (!m_searchHighlights.isEmpty()) {
        QPainter painter(viewport());
        m_searchHighlights.paintAboveText(painter, searchPaintState(), event->rect());
    }
    if (!hasFocus() || !m_caretShown || isReadOnly() || textCursor().hasSelection())
        return;
    QRect caret = cursorRect();
    caret.setWidth(2);
    QPainter painter(viewport());
    painter.fillRect(caret, m_caretColor);
}

// ---- Files dragged in, copying and pasting

void MarkdownTextView::dragEnterEvent(QDragEnterEvent *event)
{
    if (hasLocalFiles(event->mimeData())) {
        bool accept = false;
        emit filesDragEntered(event->mimeData(), &accept);
        if (accept)
            event->acceptProposedAction();
        else
            event->ignore();
        return;
    }
    QPlainTextEdit::dragEnterEvent(event);
}

void MarkdownTextView::dragMoveEvent(QDragMoveEvent *event)
{
    if (hasLocalFiles(event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    QPlainTextEdit::dragMoveEvent(event);
}

void MarkdownTextView::dropEvent(QDropEvent *event)
{
    if (hasLocalFiles(event->mimeData())) {
        bool accepted = false;
        emit filesDropped(event->mimeData(), &accepted);
        if (accepted)
            event->acceptProposedAction();
        else
            event->ignore();
        return;
    }
    QPlainTextEdit::dropEvent(event);
}

QMimeData *MarkdownTextView::createMimeDataFromSelection() const
{
    // The document's own characters (no-break spaces stay, a protected file's exact text).
    auto *mime = new QMimeData;
    mime->setText(substring(selectedRange()));
    return mime;
}

bool MarkdownTextView::canInsertFromMimeData(const QMimeData *source) const
{
    return source && source->hasText() && !isReadOnly();
}

void MarkdownTextView::insertFromMimeData(const QMimeData *source)
{
    if (!canInsertFromMimeData(source))
        return;
    QTextCursor cursor = textCursor();
    cursor.insertText(TextLines::withLineFeeds(source->text()));
    setTextCursor(cursor);
    ensureCursorVisible();
}
