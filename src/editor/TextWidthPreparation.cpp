#include "editor/TextWidthPreparation.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollBar>

TextWidthPreparation::TextWidthPreparation(QPlainTextEdit &view, qsizetype lineCount) : m_view(view)
{
    const bool barShown = view.verticalScrollBar()->isVisibleTo(&view);
    if (view.verticalScrollBarPolicy() != Qt::ScrollBarAsNeeded || barShown ||
        !overflows(lineCount, view.fontMetrics().lineSpacing(), view.viewport()->height()))
        return;
    // The old text is laid out anew at the narrower width: let it go first.
    view.clear();
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_barHeldUp = true;
    // A resize event at the view's own size places the viewport beside the bar and, with no old
    // width, lays the (empty) document out at the viewport's width; a hidden view gets none itself.
    QResizeEvent event(view.size(), QSize());
    QCoreApplication::sendEvent(&view, &event);
}

TextWidthPreparation::~TextWidthPreparation()
{
    // The text needs the bar now, so handing the choice back leaves it up.
    if (m_barHeldUp)
        m_view.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

bool TextWidthPreparation::overflows(qsizetype lineCount, qreal lineHeight, int viewportHeight)
{
    return lineHeight > 0 && qreal(lineCount) * lineHeight > qreal(viewportHeight);
}
