#include "editor/SpacedDocumentLayout.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtMath>

SpacedDocumentLayout::SpacedDocumentLayout(QTextDocument *document) : QPlainTextDocumentLayout(document)
{
    // Every relayout (a new width, new spacing) announces itself so: the width lines were laid
    // out at is learnt again from the next block measured.
    connect(this, &QAbstractTextDocumentLayout::update, this, [this] { m_lineWidth = -1; });
}

void SpacedDocumentLayout::setSpacing(qreal lineSpacing, qreal paragraphSpacing)
{
    m_lineSpacing = lineSpacing;
    m_paragraphSpacing = paragraphSpacing;
    requestUpdate();
}

// Moves the lines of a freshly laid out block apart; a block already spaced is left alone.
void SpacedDocumentLayout::spaceLines(const QTextBlock &block) const
{
    QTextLayout *layout = block.layout();
    const int count = layout ? layout->lineCount() : 0;
    if (count < 2 || m_lineSpacing <= 0)
        return;
    QTextLine first = layout->lineAt(0);
    QTextLine second = layout->lineAt(1);
    const qreal expected = first.y() + first.height() + m_lineSpacing;
    if (qAbs(second.y() - expected) < 0.01)
        return;
    qreal y = first.y();
    for (int i = 0; i < count; ++i) {
        QTextLine line = layout->lineAt(i);
        line.setPosition(QPointF(line.x(), y));
        y += line.height() + m_lineSpacing;
    }
}

QRectF SpacedDocumentLayout::blockBoundingRect(const QTextBlock &block) const
{
    QRectF rect = QPlainTextDocumentLayout::blockBoundingRect(block); // lays the block out if needed
    if (rect.isNull() || !block.isVisible())
        return rect;
    spaceLines(block);
    QTextLayout *layout = block.layout();
    const int count = layout->lineCount();
    if (count == 0)
        return rect;
    m_lineWidth = layout->lineAt(0).width();
    // The base rectangle already spans the moved lines; add the space below the last one.
    const QRectF lines = layout->boundingRect();
    qreal height = lines.bottom() + m_lineSpacing + m_paragraphSpacing;
    if (!block.next().isValid())
        height += document()->documentMargin();
    rect.setHeight(qMax(rect.height(), height));
    return rect;
}

// An edit inside one paragraph of wrapped text lays out that paragraph only. The plain layout
// would also keep its record of the widest line (which only a text that does not wrap needs): when
// the widest line narrows it measures every paragraph, giving each a layout object, so that the
// first such keystroke in a long text costs tens of milliseconds and a hundred megabytes.
bool SpacedDocumentLayout::layOutEditedBlock(int from, int charsRemoved, int charsAdded)
{
    QTextDocument *doc = document();
    const int blockCount = doc->blockCount();
    const bool sameBlocks = blockCount == m_blockCount;
    m_blockCount = blockCount;
    if (!sameBlocks || m_lineWidth <= 0 || doc->defaultTextOption().wrapMode() == QTextOption::NoWrap ||
        (doc->defaultTextOption().flags() & QTextOption::AddSpaceForLineAndParagraphSeparators))
        return false;
    QTextBlock block = doc->findBlock(from);
    if (!block.isValid() || !block.length() || !block.isVisible() ||
        block != doc->findBlock(qMax(0, from + charsRemoved + charsAdded - 1)))
        return false;
    const qreal oldHeight = blockBoundingRect(block).height();
    const qreal lineWidth = m_lineWidth; // measuring above may have laid a block out anew
    if (lineWidth <= 0)
        return false;
    const qreal margin = doc->documentMargin();
    QTextLayout *layout = block.layout();
    layout->setTextOption(doc->defaultTextOption());
    layout->beginLayout();
    qreal height = 0;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(margin, height));
        height += line.height();
        if (line.leading() < 0)
            height += qCeil(line.leading());
    }
    layout->endLayout();
    const int linesBefore = doc->lineCount();
    block.setLineCount(layout->lineCount());
    if (layout->lineCount() > 1)
        spaceLines(block);
    if (doc->lineCount() != linesBefore)
        emit documentSizeChanged(documentSize());
    if (blockBoundingRect(block).height() == oldHeight)
        emit updateBlock(block);
    else
        emit update(QRectF(0., -margin, 1000000000., 1000000000.));
    return true;
}

void SpacedDocumentLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    if (layOutEditedBlock(from, charsRemoved, charsAdded))
        return;
    QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
    // Only a change inside one block is laid out at once; every other block is laid out when first
    // measured (blockBoundingRect). Asking a block for its layout creates one, so no other block is
    // touched here.
    const QTextBlock block = document()->findBlock(from);
    if (block.isValid() && block == document()->findBlock(from + charsAdded) && block.lineCount() > 1)
        spaceLines(block);
}
