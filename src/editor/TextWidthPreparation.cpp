#include "editor/TextWidthPreparation.h"

#include <QCoreApplication>
#include <QLayout>
#include <QList>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollBar>

namespace {

// A view whose window is not on screen yet has no place in it: the page's layouts have not run and
// its widgets wait for their first resize events until the window shows. They are placed now, top
// down, as showing the window would, so that the text goes in at the width it is first shown at.
void placeWhileHidden(QWidget &view)
{
    QList<QWidget *> chain;
    for (QWidget *widget = &view; widget; widget = widget->isWindow() ? nullptr : widget->parentWidget())
        chain.prepend(widget);
    if (chain.first()->isVisible())
        return;
    for (QWidget *widget : chain) {
        if (QLayout *layout = widget->layout())
            layout->activate();
        if (widget->testAttribute(Qt::WA_PendingResizeEvent)) {
            widget->setAttribute(Qt::WA_PendingResizeEvent, false);
            QResizeEvent event(widget->size(), QSize());
            QCoreApplication::sendEvent(widget, &event);
        }
    }
}

} // namespace

TextWidthPreparation::TextWidthPreparation(QPlainTextEdit &view, qsizetype lineCount) : m_view(view)
{
    placeWhileHidden(view);
    const bool barShown = view.verticalScrollBar()->isVisibleTo(&view);
    if (view.verticalScrollBarPolicy() != Qt::ScrollBarAsNeeded || barShown ||
        !overflows(lineCount, view.fontMetrics().lineSpacing(), view.viewport()->height()))
        return;
    // The old text is laid out anew at the narrower width: let it go first.
    view.clear();
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_barHeldUp = true;
    // A resize event at the view's own size places the viewport beside the bar; one to the
    // viewport, with no old width, lays the (empty) document out at the viewport's width. A hidden
    // view would get neither before it shows.
    QResizeEvent placed(view.size(), QSize());
    QCoreApplication::sendEvent(&view, &placed);
    QResizeEvent laidOut(view.viewport()->size(), QSize());
    QCoreApplication::sendEvent(view.viewport(), &laidOut);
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
