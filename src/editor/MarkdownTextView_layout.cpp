// The text view's layout of the lines on screen, its layout cache, scrolling and painting.
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextCharFormat>

#include <algorithm>
#include <cmath>
#include <limits>

#include "editor/LineNumberGutter.h"
#include "editor/MarkdownTextView.h"
#include "editor/MarkdownTintHighlighter.h"

namespace {

constexpr qsizetype piece = MarkdownTextView::pieceLength;

// Cached layouts beyond these are let go, the least recently used first.
constexpr size_t cacheBlocks = 3000;
constexpr qsizetype cacheCodeUnits = 2'000'000;

// The stand-ins of characters a layout must not see as they are: the two the text layout takes
// for the ends of frames, and, in a protected text, the breaks the buffer does not count.
void putStandIns(QString &text, bool isProtected)
{
    const qsizetype size = text.size();
    QChar *c = text.data();
    for (qsizetype i = 0; i < size; ++i) {
        switch (c[i].unicode()) {
        case 0xFDD0:
        case 0xFDD1:
            c[i] = QChar(0xFFFD);
            break;
        case 0x2029:
            if (isProtected)
                c[i] = QChar(0x2028); // shown as the line break it is
            break;
        case u'\r':
            if (isProtected)
                c[i] = (i + 1 < size && c[i + 1] == u'\n') ? QChar(0x200B) : QChar(0x2028);
            break;
        default:
            break;
        }
    }
}

} // namespace

// ---- Blocks: the pieces of the lines

qsizetype MarkdownTextView::pieceCountOf(qsizetype line) const
{
    const auto it = m_longLines.find(line);
    return it == m_longLines.end() ? 1 : qsizetype(it->second.size());
}

TextRange MarkdownTextView::pieceRange(qsizetype line, qsizetype index) const
{
    const TextRange whole = m_buffer->lineRange(line);
    const auto it = m_longLines.find(line);
    if (it == m_longLines.end())
        return whole;
    const std::vector<qsizetype> &starts = it->second;
    index = std::clamp<qsizetype>(index, 0, qsizetype(starts.size()) - 1);
    const qsizetype start = whole.location + starts[size_t(index)];
    const qsizetype end =
        index + 1 < qsizetype(starts.size()) ? whole.location + starts[size_t(index) + 1] : whole.end();
    return {start, end - start};
}

std::vector<qsizetype> MarkdownTextView::pieceStarts(qsizetype lineStart, qsizetype from, qsizetype to) const
{
    // A piece about every pieceLength from `from` on: after the last space shortly before, so
    // that a wrapped line does not break inside a word where one piece ends; without one, at
    // the length itself, one earlier where that would split a surrogate pair.
    constexpr qsizetype reach = 256;
    std::vector<qsizetype> starts;
    const TextSnapshot text = m_buffer->snapshot();
    for (qsizetype previous = from; previous + piece < to;) {
        qsizetype cut = previous + piece;
        const qsizetype space = text.text({lineStart + cut - reach, reach}).lastIndexOf(u' ');
        if (space >= 0)
            cut = cut - reach + space + 1;
        else if (text.at(lineStart + cut).isLowSurrogate() && text.at(lineStart + cut - 1).isHighSurrogate())
            --cut;
        starts.push_back(cut);
        previous = cut;
    }
    return starts;
}

void MarkdownTextView::noteLongLine(qsizetype line, qsizetype lineStart, qsizetype size)
{
    std::vector<qsizetype> starts{0};
    const std::vector<qsizetype> cuts = pieceStarts(lineStart, 0, size);
    starts.insert(starts.end(), cuts.begin(), cuts.end());
    m_longLines[line] = std::move(starts);
}

TextRange MarkdownTextView::pieceRangeAt(qsizetype position) const
{
    const Block block = blockAt(position);
    return pieceRange(block.line, block.piece);
}

MarkdownTextView::Block MarkdownTextView::blockAt(qsizetype position) const
{
    position = std::clamp<qsizetype>(position, 0, length());
    const qsizetype line = m_buffer->lineAt(position);
    const auto it = m_longLines.find(line);
    if (it == m_longLines.end())
        return {line, 0};
    // The last piece starting at or before the position.
    const std::vector<qsizetype> &starts = it->second;
    const qsizetype offset = position - m_buffer->lineStart(line);
    const auto after = std::upper_bound(starts.begin(), starts.end(), offset);
    return {line, std::max<qsizetype>(0, (after - starts.begin()) - 1)};
}

qsizetype MarkdownTextView::blockIndex(Block block) const
{
    qsizetype extra = 0;
    for (const auto &[line, starts] : m_longLines) {
        if (line >= block.line)
            break;
        extra += qsizetype(starts.size()) - 1;
    }
    return block.line + extra + block.piece;
}

MarkdownTextView::Block MarkdownTextView::blockOfIndex(qsizetype index) const
{
    index = std::clamp<qsizetype>(index, 0, blockCount() - 1);
    qsizetype extra = 0;
    for (const auto &[line, starts] : m_longLines) {
        const qsizetype first = line + extra;
        if (index < first)
            break;
        const qsizetype pieces = qsizetype(starts.size());
        if (index < first + pieces)
            return {line, index - first};
        extra += pieces - 1;
    }
    return {index - extra, 0};
}

qsizetype MarkdownTextView::blockCount() const
{
    qsizetype count = m_buffer->lineCount();
    for (const auto &[line, starts] : m_longLines)
        count += qsizetype(starts.size()) - 1;
    return count;
}

bool MarkdownTextView::nextBlock(Block &block) const
{
    if (block.piece + 1 < pieceCountOf(block.line)) {
        ++block.piece;
        return true;
    }
    if (block.line + 1 >= m_buffer->lineCount())
        return false;
    block = {block.line + 1, 0};
    return true;
}

bool MarkdownTextView::previousBlock(Block &block) const
{
    if (block.piece > 0) {
        --block.piece;
        return true;
    }
    if (block.line == 0)
        return false;
    block = {block.line - 1, pieceCountOf(block.line - 1) - 1};
    return true;
}

void MarkdownTextView::noteLongLines(qsizetype firstLine, qsizetype lastLine)
{
    const qsizetype lines = m_buffer->lineCount();
    firstLine = std::clamp<qsizetype>(firstLine, 0, lines - 1);
    lastLine = std::clamp<qsizetype>(lastLine, firstLine, lines - 1);
    m_longLines.erase(m_longLines.lower_bound(firstLine), m_longLines.upper_bound(lastLine));
    if (lastLine - firstLine < 64) {
        for (qsizetype line = firstLine; line <= lastLine; ++line)
            if (const TextRange range = m_buffer->lineRange(line); range.length > piece)
                noteLongLine(line, range.location, range.length);
        return;
    }
    // Many lines (a whole text): one pass over their characters, from break to break.
    const qsizetype start = m_buffer->lineStart(firstLine);
    const TextRange last = m_buffer->lineRange(lastLine);
    qsizetype line = firstLine;
    qsizetype lineStart = start;
    std::vector<std::pair<qsizetype, TextRange>> found;
    m_buffer->snapshot().forEachPiece({start, last.end() - start}, [&](QStringView part, qsizetype partStart) {
        qsizetype from = 0;
        while (true) {
            const qsizetype at = part.indexOf(u'\n', from);
            if (at < 0)
                break;
            const qsizetype end = partStart + at;
            if (end - lineStart > piece)
                found.push_back({line, {lineStart, end - lineStart}});
            ++line;
            lineStart = end + 1;
            from = at + 1;
        }
        return true;
    });
    if (last.end() - lineStart > piece)
        found.push_back({line, {lineStart, last.end() - lineStart}});
    for (const auto &[longLine, range] : found)
        noteLongLine(longLine, range.location, range.length);
}

int MarkdownTextView::followLongLine(const TextChange &change)
{
    // An edit inside one line moves the piece starts after it; the piece it lands in grows or
    // shrinks and is cut again only when it has grown to twice a piece, or joins the next one
    // when it has shrunk to little: the other pieces keep their text, so their layouts hold.
    const qsizetype line = change.firstLine;
    const auto it = m_longLines.find(line);
    const TextRange whole = m_buffer->lineRange(line);
    if (whole.length <= piece) {
        if (it != m_longLines.end())
            m_longLines.erase(it);
        return -1; // short again (or still): the line is laid out whole
    }
    if (it == m_longLines.end()) {
        noteLongLine(line, whole.location, whole.length);
        return -1;
    }
    std::vector<qsizetype> &starts = it->second;
    const qsizetype at = change.position - whole.location;
    const qsizetype delta = change.added - change.removed;
    const size_t countBefore = starts.size();
    for (size_t k = 1; k < starts.size(); ++k) {
        if (starts[k] > at + change.removed)
            starts[k] += delta;
        else if (starts[k] > at)
            starts[k] = at + change.added; // inside the removed text: the piece after begins after it
    }
    // Pieces emptied by a removal go; a start never splits a surrogate pair.
    std::vector<qsizetype> kept{0};
    const TextSnapshot text = m_buffer->snapshot();
    for (size_t k = 1; k < starts.size(); ++k) {
        qsizetype start = starts[k];
        if (start > 0 && start < whole.length && text.at(whole.location + start).isLowSurrogate() &&
            text.at(whole.location + start - 1).isHighSurrogate())
            --start;
        if (start > kept.back() && start < whole.length)
            kept.push_back(start);
    }
    starts = std::move(kept);
    const auto edited =
        size_t(std::max<qsizetype>(0, (std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) - 1));
    const qsizetype end = edited + 1 < starts.size() ? starts[edited + 1] : whole.length;
    bool reshaped = starts.size() != countBefore;
    if (end - starts[edited] > 2 * piece) {
        const std::vector<qsizetype> cuts = pieceStarts(whole.location, starts[edited], end);
        starts.insert(starts.begin() + qsizetype(edited) + 1, cuts.begin(), cuts.end());
        reshaped = true;
    } else if (end - starts[edited] < piece / 8 && edited + 1 < starts.size()) {
        starts.erase(starts.begin() + qsizetype(edited) + 1);
        reshaped = true;
    }
    return reshaped ? -1 : int(edited);
}

// ---- The layout cache

void MarkdownTextView::forgetLayouts()
{
    m_layouts.clear();
    m_cachedLength = 0;
}

qreal MarkdownTextView::layoutWidth() const
{
    return std::max<qreal>(40, viewport()->width() - 2 * m_horizontalInset - lineNumberWidth());
}

qreal MarkdownTextView::textLeft() const
{
    return m_horizontalInset + lineNumberWidth() - (m_wrap ? 0 : horizontalScrollBar()->value());
}

int MarkdownTextView::lineNumberColumnLeft() const
{
    // The numbers stand where the inset begins, as far from the text as from the edge.
    return std::max(0, m_horizontalInset - m_verticalInset);
}

std::shared_ptr<MarkdownTextView::LaidOutBlock> MarkdownTextView::layOut(Block block) const
{
    auto result = std::make_shared<LaidOutBlock>();
    result->range = pieceRange(block.line, block.piece);
    const TextRange range = result->range;
    QString shown = m_buffer->text(range);
    putStandIns(shown, m_isProtected);

    QList<QTextLayout::FormatRange> formats;
    if (m_lineFormats) {
        // A line in pieces is asked for piece by piece: a long line's tint costs what shows.
        for (QTextLayout::FormatRange format : m_lineFormats(range)) {
            const qsizetype from = std::max<qsizetype>(format.start, range.location);
            const qsizetype to = std::min<qsizetype>(qsizetype(format.start) + format.length, range.end());
            if (to <= from)
                continue;
            format.start = int(from - range.location);
            format.length = int(to - from);
            formats.append(format);
        }
    }
    // An input method's preedit shows at the caret, in the layout only.
    if (!m_preedit.isEmpty() && m_position >= range.location && m_position <= range.end() &&
        blockAt(m_position) == block) {
        const int at = int(m_position - range.location);
        const int size = int(m_preedit.size());
        shown.insert(at, m_preedit);
        result->preeditAt = m_position;
        result->preeditLength = size;
        for (QTextLayout::FormatRange &format : formats) {
            if (format.start >= at)
                format.start += size;
            else if (format.start + format.length > at)
                format.length += size;
        }
        bool styled = false;
        for (const QInputMethodEvent::Attribute &attribute : m_preeditAttributes) {
            if (attribute.type != QInputMethodEvent::TextFormat)
                continue;
            const QTextCharFormat style = qvariant_cast<QTextFormat>(attribute.value).toCharFormat();
            if (!style.isValid())
                continue;
            formats.append({at + attribute.start, attribute.length, style});
            styled = true;
        }
        if (!styled) {
            QTextCharFormat underlined;
            underlined.setUnderlineStyle(QTextCharFormat::SingleUnderline);
            formats.append({at, size, underlined});
        }
    }

    auto layout = std::make_shared<QTextLayout>(shown, m_font);
    QTextOption option;
    // Each line runs the way its own text does: a Hebrew line from the right, as in a document.
    const bool rightToLeft = shown.isRightToLeft();
    option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    option.setAlignment(rightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    option.setTabStopDistance(m_tabStop);
    option.setWrapMode(m_wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->setFormats(formats);
    const qreal width = layoutWidth();
    result->top = block.line == 0 && block.piece == 0 ? m_verticalInset : 0;
    qreal y = result->top;
    layout->beginLayout();
    for (QTextLine row = layout->createLine(); row.isValid(); row = layout->createLine()) {
        row.setLeadingIncluded(true);
        row.setLineWidth(width);
        if (!m_wrap && rightToLeft && row.naturalTextWidth() > width)
            row.setLineWidth(row.naturalTextWidth()); // a long row starts where the text does
        row.setPosition(QPointF(0, y));
        y += row.height() + m_lineSpacing;
    }
    layout->endLayout();
    // Room below every row, below each line and, after the last line, the inset.
    const bool lastPiece = block.piece + 1 >= pieceCountOf(block.line);
    if (lastPiece)
        y += m_paragraphSpacing;
    if (lastPiece && block.line + 1 >= m_buffer->lineCount())
        y += m_verticalInset;
    result->height = y;
    result->layout = std::move(layout);
    return result;
}

const MarkdownTextView::LaidOutBlock &MarkdownTextView::laidOut(Block block) const
{
    return *cachedBlock(block);
}

std::shared_ptr<MarkdownTextView::LaidOutBlock> MarkdownTextView::cachedBlock(Block block) const
{
    const qreal width = layoutWidth();
    if (width != m_laidOutWidth) {
        m_layouts.clear();
        m_cachedLength = 0;
        m_laidOutWidth = width;
    }
    const std::pair<qsizetype, qsizetype> key{block.line, block.piece};
    auto it = m_layouts.find(key);
    if (it == m_layouts.end()) {
        it = m_layouts.emplace(key, layOut(block)).first;
        m_cachedLength += it->second->range.length;
        ++m_layoutsMade;
    }
    it->second->used = m_paintGeneration;
    return it->second;
}

void MarkdownTextView::dropLayout(Block block)
{
    const auto it = m_layouts.find({block.line, block.piece});
    if (it == m_layouts.end())
        return;
    m_cachedLength -= it->second->range.length;
    m_layouts.erase(it);
}

void MarkdownTextView::trimLayoutCache() const
{
    if (m_layouts.size() <= cacheBlocks && m_cachedLength <= cacheCodeUnits)
        return;
    std::vector<std::pair<quint64, std::pair<qsizetype, qsizetype>>> byUse;
    byUse.reserve(m_layouts.size());
    for (const auto &[key, block] : m_layouts)
        byUse.push_back({block->used, key});
    std::sort(byUse.begin(), byUse.end());
    for (const auto &[used, key] : byUse) {
        if (used == m_paintGeneration)
            break; // on screen now
        if (m_layouts.size() <= cacheBlocks / 2 && m_cachedLength <= cacheCodeUnits / 2)
            break;
        const auto it = m_layouts.find(key);
        m_cachedLength -= it->second->range.length;
        m_layouts.erase(it);
    }
}

void MarkdownTextView::onBufferChange(const TextChange &change)
{
    const qsizetype delta = change.added - change.removed;
    // The caret and the anchor follow the text around them.
    const auto follow = [&](qsizetype p) {
        if (p >= change.position + change.removed)
            return p + delta;
        if (p > change.position)
            return change.position;
        return p;
    };
    m_anchor = std::clamp<qsizetype>(follow(m_anchor), 0, length());
    m_position = std::clamp<qsizetype>(follow(m_position), 0, length());
    if (m_dropCaret >= 0)
        m_dropCaret = std::clamp<qsizetype>(follow(m_dropCaret), 0, length());
    if (m_replacingWhole) {
        m_longLines.clear();
        forgetLayouts();
        return; // takeWholeText does the rest
    }

    // The lines the change touched: before it from firstLine to lastOld, after it to lastNew.
    qsizetype addedBreaks = 0;
    if (change.added > 0)
        m_buffer->snapshot().forEachPiece({change.position, change.added}, [&](QStringView part, qsizetype) {
            addedBreaks += part.count(u'\n');
            // Text from anywhere (a reload, an undo) may bring separators the line rule counts.
            if (!m_hasInnerBreaks)
                m_hasInnerBreaks = part.contains(QChar(0x2028)) || part.contains(QChar(0x0085));
            return true;
        });
    const qsizetype removedBreaks = addedBreaks - change.lineDelta;
    const qsizetype firstLine = change.firstLine;
    const qsizetype lastOld = firstLine + removedBreaks;
    const qsizetype lastNew = firstLine + addedBreaks;
    const qsizetype lineCount = m_buffer->lineCount();
    const qsizetype oldLineCount = lineCount - change.lineDelta;

    // Where the view's top was, in lines of the text before the change.
    Block top = m_deferredRefresh ? Block{} : blockOfIndex(m_topBlock);
    if (m_deferredRefresh && !m_deferredTop) {
        m_deferredTop = blockOfIndex(m_topBlock); // the top before the first edit of the batch
        top = *m_deferredTop;
    } else if (m_deferredRefresh) {
        top = *m_deferredTop;
    }

    // An edit within a line of pieces changes the piece it lands in only (the others keep their
    // text; -1: the line was cut anew, all of it changed). The long lines after the change move.
    qsizetype editedPiece = -1;
    if (removedBreaks == 0 && addedBreaks == 0) {
        editedPiece = followLongLine(change);
    } else {
        std::map<qsizetype, std::vector<qsizetype>> longLines;
        for (auto &[line, starts] : m_longLines) {
            if (line < firstLine)
                longLines.emplace(line, std::move(starts));
            else if (line > lastOld)
                longLines.emplace(line + change.lineDelta, std::move(starts));
        }
        m_longLines = std::move(longLines);
        noteLongLines(firstLine, lastNew);
    }
    const auto changed = [&](Block block, qsizetype last) {
        return block.line >= firstLine && block.line <= last && (editedPiece < 0 || block.piece == editedPiece);
    };
    // The heights the changed blocks had on screen, to know whether the blocks below move.
    std::vector<qreal> heightsBefore;
    if (!m_deferredRefresh)
        for (const Block &block : m_lastShown)
            if (changed(block, lastOld))
                if (const auto it = m_layouts.find({block.line, block.piece}); it != m_layouts.end())
                    heightsBefore.push_back(it->second->height);

    // The cache: the changed blocks go, the lines after them move by the lines gained, and the
    // last line's bottom inset moves along.
    std::map<std::pair<qsizetype, qsizetype>, std::shared_ptr<LaidOutBlock>> moved;
    for (auto it = m_layouts.begin(); it != m_layouts.end();) {
        const auto [line, index] = it->first;
        const bool touched = changed({line, index}, lastOld);
        const bool wasLast = line == oldLineCount - 1 && change.lineDelta != 0; // its bottom inset
        if (touched || wasLast) {
            m_cachedLength -= it->second->range.length;
            it = m_layouts.erase(it);
            continue;
        }
        if (line > lastOld && change.lineDelta != 0) {
            moved.emplace(std::pair{line + change.lineDelta, index}, it->second);
            it = m_layouts.erase(it);
            continue;
        }
        ++it;
    }
    for (auto &entry : moved)
        m_layouts.insert(std::move(entry));
    if (change.lineDelta != 0 || delta != 0) {
        // Positions after the change moved: the cached ranges with them.
        for (auto &[key, block] : m_layouts)
            if (block->range.location >= change.position + change.removed)
                block->range.location += delta;
    }

    // The top stays on the same text.
    if (top.line > lastOld)
        top.line += change.lineDelta;
    else if (top.line > lastNew)
        top = {lastNew, 0};
    top.line = std::clamp<qsizetype>(top.line, 0, lineCount - 1);
    top.piece = std::clamp<qsizetype>(top.piece, 0, pieceCountOf(top.line) - 1);
    if (m_deferredRefresh) {
        // One edit of many (Replace All): the view is measured and painted once, after them all.
        m_deferredTop = top;
        announceTextChange(change);
        return;
    }
    m_topBlock = blockIndex(top);
    updateScrollRange();

    // Only what changed is painted again: the touched lines, or everything from them down when
    // lines below moved.
    std::vector<qreal> heightsAfter;
    qreal changedTop = -1;
    qreal changedBottom = -1;
    for (const ShownBlock &shown : shownBlocks()) {
        if (!changed(shown.block, lastNew))
            continue;
        if (changedTop < 0)
            changedTop = shown.y;
        changedBottom = shown.y + shown.laidOut->height;
        heightsAfter.push_back(shown.laidOut->height);
    }
    const int width = viewport()->width();
    if (change.lineDelta != 0 || heightsAfter != heightsBefore || changedTop < 0) {
        const int from = changedTop < 0 ? 0 : std::max(0, int(changedTop) - 2);
        viewport()->update(QRect(0, from, width, viewport()->height() - from));
    } else {
        viewport()->update(QRect(0, int(changedTop) - 2, width, int(changedBottom - changedTop) + 6));
    }
    if (m_lineNumbers && lineNumberWidth() != m_lineNumberWidthShown) {
        forgetLayouts(); // more digits: the text moves over
        viewport()->update();
    }
    announceTextChange(change);
}

void MarkdownTextView::finishDeferredRefresh()
{
    if (m_deferredTop) {
        m_topBlock = blockIndex(*m_deferredTop);
        m_deferredTop.reset();
    }
    updateScrollRange();
    viewport()->update();
}

void MarkdownTextView::updateLines(qsizetype first, qsizetype last)
{
    std::vector<qreal> heightsBefore;
    for (const ShownBlock &shown : shownBlocks())
        if (shown.block.line >= first && shown.block.line <= last)
            heightsBefore.push_back(shown.laidOut->height);
    for (auto it = m_layouts.begin(); it != m_layouts.end();) {
        if (it->first.first >= first && it->first.first <= last) {
            m_cachedLength -= it->second->range.length;
            it = m_layouts.erase(it);
        } else {
            ++it;
        }
    }
    std::vector<qreal> heightsAfter;
    qreal top = -1;
    qreal bottom = -1;
    for (const ShownBlock &shown : shownBlocks()) {
        if (shown.block.line < first || shown.block.line > last)
            continue;
        if (top < 0)
            top = shown.y;
        bottom = shown.y + shown.laidOut->height;
        heightsAfter.push_back(shown.laidOut->height);
    }
    if (top < 0)
        return; // not on screen: laid out when it shows
    const int width = viewport()->width();
    if (heightsAfter != heightsBefore) {
        updateScrollRange();
        viewport()->update(QRect(0, int(top) - 2, width, viewport()->height()));
    } else {
        viewport()->update(QRect(0, int(top) - 2, width, int(bottom - top) + 6)); // waves reach below
    }
}

// ---- The blocks on screen

std::vector<MarkdownTextView::ShownBlock> MarkdownTextView::shownBlocks() const
{
    std::vector<ShownBlock> shown;
    const qreal height = viewport()->height();
    Block block = blockOfIndex(m_topBlock);
    qreal y = -m_topOffset;
    while (true) {
        std::shared_ptr<LaidOutBlock> laid = cachedBlock(block);
        const qreal blockHeight = laid->height;
        shown.push_back({block, std::move(laid), y});
        y += blockHeight;
        if (y >= height || !nextBlock(block))
            break;
    }
    return shown;
}

QRectF MarkdownTextView::blockRect(const ShownBlock &shown) const
{
    return QRectF(0, shown.y, viewport()->width(), shown.laidOut->height);
}

int MarkdownTextView::layoutPosition(const LaidOutBlock &block, qsizetype position)
{
    qsizetype offset = std::clamp<qsizetype>(position - block.range.location, 0, block.range.length);
    if (block.preeditAt >= 0 && position > block.preeditAt)
        offset += block.preeditLength;
    return int(offset);
}

qsizetype MarkdownTextView::textPositionOf(const LaidOutBlock &block, int layoutPosition)
{
    qsizetype offset = layoutPosition;
    if (block.preeditAt >= 0) {
        const qsizetype at = block.preeditAt - block.range.location;
        if (offset > at + block.preeditLength)
            offset -= block.preeditLength;
        else if (offset > at)
            offset = at;
    }
    return block.range.location + std::clamp<qsizetype>(offset, 0, block.range.length);
}

qsizetype MarkdownTextView::firstVisibleLine() const
{
    return blockOfIndex(m_topBlock).line;
}

std::pair<qsizetype, qsizetype> MarkdownTextView::visibleLineRange() const
{
    const std::vector<ShownBlock> shown = shownBlocks();
    return {shown.front().block.line, shown.back().block.line};
}

QRectF MarkdownTextView::characterRect(qsizetype position) const
{
    position = std::clamp<qsizetype>(position, 0, length());
    const Block block = blockAt(position);
    for (const ShownBlock &shown : shownBlocks()) {
        if (!(shown.block == block))
            continue;
        const LaidOutBlock &laid = *shown.laidOut;
        const int offset = layoutPosition(laid, position);
        const QTextLine row = laid.layout->lineForTextPosition(offset);
        if (!row.isValid())
            return {};
        const qreal x = row.cursorToX(offset);
        const qreal next = position < laid.range.end() ? row.cursorToX(layoutPosition(laid, position + 1)) : x;
        const qreal width = std::max<qreal>(1, std::abs(next - x));
        return {textLeft() + std::min(x, next), shown.y + row.y(), width, row.height()};
    }
    return {};
}

QRect MarkdownTextView::cursorRect() const
{
    const Block block = blockAt(m_position);
    for (const ShownBlock &shown : shownBlocks()) {
        if (!(shown.block == block))
            continue;
        const LaidOutBlock &laid = *shown.laidOut;
        int offset = layoutPosition(laid, m_position);
        if (!m_preedit.isEmpty())
            offset += m_preeditCursor;
        const QTextLine row = laid.layout->lineForTextPosition(offset);
        if (!row.isValid())
            return {};
        const int x = int(std::floor(textLeft() + row.cursorToX(offset)));
        return QRectF(x, shown.y + row.y(), 1, row.height()).toAlignedRect();
    }
    return {};
}

qsizetype MarkdownTextView::positionAt(const QPointF &point) const
{
    const std::vector<ShownBlock> shown = shownBlocks();
    for (size_t i = 0; i < shown.size(); ++i) {
        const ShownBlock &item = shown[i];
        if (point.y() >= item.y + item.laidOut->height && i + 1 < shown.size())
            continue;
        const QTextLayout &layout = *item.laidOut->layout;
        if (layout.lineCount() == 0)
            return item.laidOut->range.location;
        const qreal y = point.y() - item.y;
        int row = 0;
        while (row + 1 < layout.lineCount() && y >= layout.lineAt(row + 1).y())
            ++row;
        return textPositionOf(*item.laidOut, layout.lineAt(row).xToCursor(point.x() - textLeft()));
    }
    return 0;
}

QList<TextRange> MarkdownTextView::rowRanges(qsizetype line) const
{
    QList<TextRange> rows;
    line = std::clamp<qsizetype>(line, 0, m_buffer->lineCount() - 1);
    for (qsizetype index = 0; index < pieceCountOf(line); ++index) {
        const LaidOutBlock &laid = laidOut({line, index});
        for (int i = 0; i < laid.layout->lineCount(); ++i) {
            const QTextLine row = laid.layout->lineAt(i);
            const qsizetype from = textPositionOf(laid, row.textStart());
            const qsizetype to = textPositionOf(laid, row.textStart() + row.textLength());
            rows.append({from, to - from});
        }
    }
    return rows;
}

QList<QRectF> MarkdownTextView::rangeRects(TextRange range) const
{
    QList<QRectF> rects;
    for (const ShownBlock &shown : shownBlocks()) {
        const LaidOutBlock &laid = *shown.laidOut;
        const TextRange block = laid.range;
        const bool endsLine = block.end() < length() && shown.block.piece + 1 >= pieceCountOf(shown.block.line);
        const qsizetype blockEnd = block.end() + (endsLine ? 1 : 0);
        if (range.end() <= block.location || range.location >= blockEnd)
            continue;
        if (range.length == 0 && range.location == blockEnd)
            continue;
        const qsizetype from = std::max(range.location, block.location);
        const qsizetype to = std::min(range.end(), block.end());
        const bool coversBreak = endsLine && range.end() > block.end();
        SearchHighlights::appendRangeRects(*laid.layout, QPointF(textLeft(), shown.y), layoutPosition(laid, from),
                                           layoutPosition(laid, to), coversBreak, rects);
    }
    return rects;
}

// ---- Scrolling

void MarkdownTextView::updateScrollRange()
{
    // The last top block: the first one from the end up from which the text fills the viewport;
    // scrolled down within it as far as the text's end (a long piece may be taller than the view).
    const qreal height = std::max(1, viewport()->height());
    Block last = blockOfIndex(blockCount() - 1);
    qreal filled = laidOut(last).height;
    qsizetype lastIndex = blockCount() - 1;
    while (filled < height) {
        Block above = last;
        if (!previousBlock(above))
            break;
        filled += laidOut(above).height;
        last = above;
        --lastIndex;
    }
    m_maxTopOffset = std::max<qreal>(0, filled - height);
    QScrollBar *bar = verticalScrollBar();
    m_settingScroll = true;
    bar->setRange(0, int(std::min<qsizetype>(lastIndex, std::numeric_limits<int>::max())));
    const qreal rowHeight = std::max<qreal>(1, QFontMetricsF(m_font).height() + m_lineSpacing);
    bar->setPageStep(std::max(1, int(height / rowHeight) - 1));
    if (m_topBlock >= bar->maximum()) {
        m_topBlock = bar->maximum();
        m_topOffset = std::min(m_topOffset, m_maxTopOffset);
    }
    bar->setValue(int(m_topBlock));
    QScrollBar *across = horizontalScrollBar();
    across->setRange(
        0, m_wrap ? 0 : std::max(0, int(m_widest) + 2 * m_horizontalInset + lineNumberWidth() - viewport()->width()));
    across->setPageStep(std::max(1, viewport()->width()));
    m_settingScroll = false;
}

void MarkdownTextView::setTop(qsizetype index, qreal offset)
{
    const qsizetype maximum = verticalScrollBar()->maximum();
    index = std::clamp<qsizetype>(index, 0, blockCount() - 1);
    Block block = blockOfIndex(index);
    while (offset < 0 && index > 0) {
        previousBlock(block);
        --index;
        offset += laidOut(block).height;
    }
    while (index < maximum) {
        const qreal height = laidOut(block).height;
        if (offset < height)
            break;
        offset -= height;
        nextBlock(block);
        ++index;
    }
    if (index >= maximum) {
        // The last top block scrolls as far as the text's end.
        index = maximum;
        offset = std::min(offset, m_maxTopOffset);
    }
    offset = std::max<qreal>(0, offset);
    if (index == m_topBlock && qFuzzyCompare(offset + 1, m_topOffset + 1))
        return;
    m_topBlock = index;
    m_topOffset = offset;
    m_settingScroll = true;
    verticalScrollBar()->setValue(int(index));
    m_settingScroll = false;
    viewport()->update();
}

void MarkdownTextView::scrollByPixels(qreal dy)
{
    setTop(m_topBlock, m_topOffset + dy);
}

void MarkdownTextView::scrollContentsBy(int, int dy)
{
    if (!m_settingScroll && dy != 0) {
        // The user moved a scroll bar: its value is the top block, shown from its top.
        m_topBlock = verticalScrollBar()->value();
        m_topOffset = m_topBlock >= verticalScrollBar()->maximum() ? m_maxTopOffset : 0;
    }
    viewport()->update();
}

void MarkdownTextView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    keepReadableLayoutWidth();
    updateScrollRange();
}

void MarkdownTextView::keepReadableLayoutWidth()
{
    constexpr int offScreenWidth = 800;
    constexpr int offScreenHeight = 600;
    constexpr int sliverWidth = 200; // the size of a view no layout has placed yet
    if (isVisible() || width() >= sliverWidth)
        return;
    // A hidden view gets no resize events of its own: send the one its new size would bring, so
    // that what is asked of it before it shows (where a line is, how many rows it takes) is
    // answered at a readable width, never a row per character. Once shown, its place decides.
    const QSize old = size();
    resize(offScreenWidth, std::max(height(), offScreenHeight));
    QResizeEvent event(size(), old);
    QCoreApplication::sendEvent(this, &event);
}

void MarkdownTextView::ensureCursorVisible()
{
    ensurePositionVisible(m_position);
}

void MarkdownTextView::scrollRangeToVisible(TextRange range)
{
    const qsizetype size = length();
    ensurePositionVisible(std::clamp<qsizetype>(range.end(), 0, size));
    ensurePositionVisible(std::clamp<qsizetype>(range.location, 0, size));
}

void MarkdownTextView::ensurePositionVisible(qsizetype position)
{
    if (!isVisible() || viewport()->height() < 3 * QFontMetricsF(m_font).height()) {
        // A hidden view's size, or that of a view its window has not placed yet, is not the one
        // it will show at: scrolled when it is painted.
        m_pendingVisible = position;
        return;
    }
    const Block block = blockAt(position);
    const std::shared_ptr<LaidOutBlock> laid = cachedBlock(block);
    const int offset = layoutPosition(*laid, position);
    const QTextLine row = laid->layout->lineForTextPosition(offset);
    // The first row shows with its block's top (the top inset above the first line).
    const qreal rowTop = row.isValid() && row.lineNumber() > 0 ? row.y() : 0;
    const qreal rowBottom = row.isValid() ? row.y() + row.height() : laid->height;
    const qreal height = viewport()->height();
    const std::vector<ShownBlock> shown = shownBlocks();
    const qsizetype index = blockIndex(block);
    bool near = false;
    for (const ShownBlock &item : shown) {
        if (!(item.block == block))
            continue;
        near = true;
        if (item.y + rowTop >= 0 && item.y + rowBottom <= height)
            break; // already in view
        if (item.y + rowTop < 0)
            setTop(index, rowTop);
        else
            setTop(index, rowBottom - height);
        break;
    }
    if (!near) {
        if (index < m_topBlock) {
            setTop(index, rowTop);
        } else {
            // Just below: the row becomes the last one shown; further away: it comes to the middle.
            const qsizetype lastShown = blockIndex(shown.back().block);
            setTop(index, index <= lastShown + 2 ? rowBottom - height : rowBottom - height / 2);
        }
    }
    if (!m_wrap && row.isValid()) {
        const qreal x = row.cursorToX(offset);
        QScrollBar *across = horizontalScrollBar();
        const int shownWidth = std::max(1, int(viewport()->width() - 2 * m_horizontalInset - lineNumberWidth()));
        if (x + 4 > m_widest) {
            m_widest = x + 4; // the caret's room past the text
            updateScrollRange();
        }
        // Past an edge the text moves by a third of the view, not by a character: typing along
        // a long row repaints the view once in many keys instead of at each.
        if (x < across->value())
            across->setValue(std::max(0, int(x) - shownWidth / 3));
        else if (x > across->value() + shownWidth - 4)
            across->setValue(int(x) - shownWidth * 2 / 3);
    }
}

// ---- Line numbers

int MarkdownTextView::lineNumberWidth() const
{
    return m_lineNumbers ? LineNumberGutter::width(m_font, m_buffer->lineCount()) : 0;
}

QList<std::pair<qsizetype, int>> MarkdownTextView::shownLineNumbers() const
{
    QList<std::pair<qsizetype, int>> numbers;
    if (!m_lineNumbers)
        return numbers;
    for (const ShownBlock &shown : shownBlocks()) {
        // A piece that goes on from the one above has no number of its own.
        if (shown.block.piece != 0 || shown.laidOut->layout->lineCount() == 0)
            continue;
        numbers.append({shown.block.line + 1, int(shown.y + shown.laidOut->layout->lineAt(0).y())});
    }
    return numbers;
}

void MarkdownTextView::paintLineNumbers(QPainter &painter, const std::vector<ShownBlock> &shown)
{
    const int gutter = lineNumberWidth();
    m_lineNumberWidthShown = gutter;
    const QPalette colors = palette();
    // Over the text that scrolls beneath it sideways.
    painter.fillRect(QRectF(0, 0, m_horizontalInset + gutter, viewport()->height()), colors.color(QPalette::Base));
    painter.setFont(m_font);
    const qsizetype current = m_buffer->lineAt(m_position) + 1;
    const qreal left = lineNumberColumnLeft();
    for (const ShownBlock &item : shown) {
        if (item.block.piece != 0 || item.laidOut->layout->lineCount() == 0)
            continue;
        const QTextLine row = item.laidOut->layout->lineAt(0);
        LineNumberGutter::paintNumber(painter, QRectF(left, item.y + row.y(), gutter, row.height()),
                                      item.block.line + 1, item.block.line + 1 == current, colors);
    }
}

// ---- Painting

QList<QTextLayout::FormatRange> MarkdownTextView::paintFormats(const LaidOutBlock &block) const
{
    QList<QTextLayout::FormatRange> formats;
    const TextRange range = block.range;
    m_searchHighlights.appendFormats(
        range.location, range.end(), [&block](qsizetype p) { return layoutPosition(block, p); }, formats);
    const TextRange selection = selectedRange();
    if (selection.length > 0 && selection.location < range.end() && selection.end() > range.location) {
        QTextCharFormat selected;
        const QPalette colors = palette();
        selected.setBackground(colors.brush(QPalette::Highlight));
        selected.setForeground(colors.brush(QPalette::HighlightedText));
        const int from = layoutPosition(block, std::max(selection.location, range.location));
        const int to = layoutPosition(block, std::min(selection.end(), range.end()));
        formats.append({from, to - from, selected});
    }
    return formats;
}

void MarkdownTextView::paintSpellingMarks(QPainter &painter, const ShownBlock &shown, const QPointF &origin)
{
    const LaidOutBlock &laid = *shown.laidOut;
    const std::vector<TextRange> marks = m_spellingMarks(shown.block.line, m_buffer->lineRange(shown.block.line));
    if (marks.empty())
        return;
    const QColor colour = readableOn(QColor(0xd0, 0x24, 0x24), palette().color(QPalette::Base), 3.0);
    QPen pen(colour, 1.0);
    pen.setCapStyle(Qt::RoundCap);
    painter.save();
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QTextLayout &layout = *laid.layout;
    for (const TextRange &word : marks) {
        if (word.end() <= laid.range.location || word.location >= laid.range.end())
            continue;
        const int wordFrom = layoutPosition(laid, std::max(word.location, laid.range.location));
        const int wordTo = layoutPosition(laid, std::min(word.end(), laid.range.end()));
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine row = layout.lineAt(i);
            const int from = std::max(wordFrom, row.textStart());
            const int to = std::min(wordTo, row.textStart() + row.textLength());
            if (to <= from)
                continue;
            qreal left = origin.x() + row.cursorToX(from);
            qreal right = origin.x() + row.cursorToX(to);
            if (left > right)
                std::swap(left, right);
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
    painter.restore();
}

void MarkdownTextView::paintEvent(QPaintEvent *event)
{
    if (m_pendingVisible >= 0) {
        const qsizetype position = std::min(m_pendingVisible, length());
        m_pendingVisible = -1;
        ensurePositionVisible(position);
    }
    ++m_paintGeneration;
    QPainter painter(viewport());
    const QPalette colors = palette();
    const QRect area = event->rect();
    painter.fillRect(area, colors.color(QPalette::Base));
    painter.setPen(colors.color(QPalette::Text));
    painter.setFont(m_font);
    const TextRange selection = selectedRange();
    const bool caretShown = hasFocus() && m_caretShown && !isReadOnly() && selection.length == 0;
    const Block caretBlock = blockAt(m_position);
    const qreal left = textLeft();
    const qreal space = QFontMetricsF(m_font).horizontalAdvance(QLatin1Char(' '));
    qreal widest = m_widest;

    const std::vector<ShownBlock> shown = shownBlocks();
    m_lastShown.clear();
    for (const ShownBlock &item : shown)
        m_lastShown.push_back(item.block);
    for (const ShownBlock &item : shown) {
        const LaidOutBlock &laid = *item.laidOut;
        const QTextLayout &layout = *laid.layout;
        for (int i = 0; i < layout.lineCount(); ++i)
            widest = std::max(widest, layout.lineAt(i).naturalTextWidth());
        if (!blockRect(item).intersects(area))
            continue;
        const QPointF origin(left, item.y);
        layout.draw(&painter, origin, paintFormats(laid), area);
        // A selected line break shows as a little room after the line's text.
        const TextRange range = laid.range;
        const bool endsLine = item.block.piece + 1 >= pieceCountOf(item.block.line) && range.end() < length();
        if (endsLine && selection.location <= range.end() && selection.end() > range.end() && layout.lineCount() > 0) {
            // Where the line's text ends: at its left for a line running right to left.
            const QTextLine row = layout.lineAt(layout.lineCount() - 1);
            const qreal end = row.cursorToX(row.textStart() + row.textLength());
            const bool leftward = layout.textOption().textDirection() == Qt::RightToLeft;
            painter.fillRect(
                QRectF(origin.x() + (leftward ? end - space : end), origin.y() + row.y(), space, row.height()),
                colors.brush(QPalette::Highlight));
        }
        if (m_spellingMarks)
            paintSpellingMarks(painter, item, origin);
        if (item.block == caretBlock && (caretShown || (!m_preedit.isEmpty() && hasFocus()))) {
            const bool hidden = !m_preedit.isEmpty() && !m_preeditCaretShown;
            if (!hidden) {
                int offset = layoutPosition(laid, m_position);
                if (!m_preedit.isEmpty())
                    offset += m_preeditCursor;
                // Two pixels from the caret's own column (cursorRect), the row's height.
                const QTextLine row = layout.lineForTextPosition(offset);
                if (row.isValid()) {
                    const int x = int(std::floor(origin.x() + row.cursorToX(offset)));
                    painter.fillRect(QRectF(x, origin.y() + row.y(), 2, row.height()), m_caretColor);
                }
            }
        }
        if (m_dropCaret >= 0 && blockAt(m_dropCaret) == item.block) {
            painter.setPen(colors.color(QPalette::Text));
            layout.drawCursor(&painter, origin, layoutPosition(laid, m_dropCaret), 1);
        }
    }
    if (m_lineNumbers)
        paintLineNumbers(painter, shown);
    if (!m_wrap && widest > m_widest + 0.5) {
        // The horizontal range grows with the widest line seen (measuring every line would cost
        // what this view exists to avoid).
        m_widest = widest;
        QMetaObject::invokeMethod(
            this, [this] { updateScrollRange(); }, Qt::QueuedConnection);
    }
    trimLayoutCache();
}

void MarkdownTextView::updateCaretArea()
{
    const QRect caret = cursorRect();
    if (caret.isNull()) {
        return;
    }
    viewport()->update(caret.adjusted(-3, -2, 4, 2));
    if (m_lineNumbers)
        viewport()->update(QRect(0, caret.top() - 2, m_horizontalInset + lineNumberWidth(), caret.height() + 4));
}
