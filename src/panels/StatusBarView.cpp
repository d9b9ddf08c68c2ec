#include "panels/StatusBarView.h"

#include <QHBoxLayout>

StatusBarView::StatusBarView(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    m_statusLabel = new QLabel(this);
    m_encodingLabel = new QLabel(this);
    layout->addWidget(m_statusLabel);
    layout->addStretch();
    layout->addWidget(m_encodingLabel);
    setFixedHeight(26);
}

void StatusBarView::setStatusMessage(const QString &text) { m_statusLabel->setText(text); }
QString StatusBarView::statusMessage() const { return m_statusLabel->text(); }
void StatusBarView::updateEncoding(const TextFileEncoding &encoding) { m_encodingLabel->setText(encoding.name); }
