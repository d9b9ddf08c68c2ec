#pragma once

#include <QPlainTextDocumentLayout>

// The text view's layout with room between lines: `lineSpacing` below every line and
// `paragraphSpacing` more below the last line of each paragraph, so the text breathes without
// changing the font. Lines are laid out by the plain layout and then moved apart.
class SpacedDocumentLayout : public QPlainTextDocumentLayout {
    Q_OBJECT
public:
    explicit SpacedDocumentLayout(QTextDocument *document);

    void setSpacing(qreal lineSpacing, qreal paragraphSpacing);
    qreal lineSpacing() const { return m_lineSpacing; }
    qreal paragraphSpacing() const { return m_paragraphSpacing; }

    QRectF blockBoundingRect(const QTextBlock &block) const override;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    void spaceLines(const QTextBlock &block) const;
    bool layOutEditedBlock(int from, int charsRemoved, int charsAdded);

    qreal m_lineSpacing = 0;
    qreal m_paragraphSpacing = 0;
    mutable qreal m_lineWidth = -1; // the width of the lines laid out since the last relayout
    int m_blockCount = 1;
};
