#include "editor/SpacedDocumentLayout.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

SpacedDocumentLayout::SpacedDocumentLayout(QTextDocument *document) : QPlainTextDocumentLayout(document) {}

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
    // The base rectangle already spans the moved lines; add the space below the last one.
    const QRectF lines = layout->boundingRect();
    qreal height = lines.bottom() + m_lineSpacing + m_paragraphSpacing;
    if (!block.next().isValid())
        height += document()->documentMargin();
    rect.setHeight(qMax(rect.height(), height));
    return rect;
}

void SpacedDocumentLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
    // Only a change inside one block is laid out at once; every other block is laid out when first
    // measured (blockBoundingRect). Asking a block for its layout creates one, so no other block is
    // touched here.
    const QTextBlock block = document()->findBlock(from);
    if (block.isValid() && block == document()->findBlock(from + charsAdded) && block.lineCount() > 1)
        spaceLines(block);
}
