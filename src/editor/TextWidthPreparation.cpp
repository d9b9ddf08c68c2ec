#include "editor/TextWidthPreparation.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QLayout>
#include <QList>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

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

void TextWidthPreparation::insertConsuming(QTextDocument &document, QString &&text, qsizetype pieceLength)
{
    QTextCursor cursor(&document);
    if (!text.isDetached()) {
        cursor.insertText(text);
        text.clear();
        return;
    }
    pieceLength = std::max<qsizetype>(pieceLength, 1);
    cursor.beginEditBlock();
    while (!text.isEmpty()) {
        // The piece starts after a line break and holds at least pieceLength characters, so the
        // rest ends with a break and the two join as they were; a text with no break before its
        // last pieceLength characters goes in whole.
        const qsizetype cut =
            text.size() > pieceLength ? text.lastIndexOf(u'\n', text.size() - 1 - pieceLength) + 1 : 0;
        cursor.setPosition(0);
        cursor.insertText(QStringView(text).sliced(cut).toString());
        text.truncate(cut);
        text.squeeze();
    }
    cursor.endEditBlock();
}

void TextWidthPreparation::setWholeText(QPlainTextEdit &view, QString text, qsizetype lineCount)
{
    if (lineCount <= longTextLines) {
        view.setPlainText(text);
        return;
    }
    // The old text would be laid out anew at the new width: it goes first.
    view.setPlainText(QString());
    placeWhileHidden(view);
    const bool holdBarUp = view.verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded &&
                           !view.verticalScrollBar()->isVisibleTo(&view) &&
                           overflows(lineCount, view.fontMetrics().lineSpacing(), view.viewport()->height());
    if (holdBarUp)
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A resize event at the view's own size places the viewport beside the bar; one to the
    // viewport, with no old width, lays the empty document out at the viewport's width. A hidden
    // view would get neither before it shows.
    QResizeEvent placed(view.size(), QSize());
    QCoreApplication::sendEvent(&view, &placed);
    QResizeEvent laidOut(view.viewport()->size(), QSize());
    QCoreApplication::sendEvent(view.viewport(), &laidOut);

    QTextDocument *document = view.document();
    // The empty line measured now is the widest the layout has seen; the first line measured
    // after the text is in would otherwise narrow it and have every paragraph measured.
    document->documentLayout()->blockBoundingRect(document->firstBlock());
    const bool undoable = document->isUndoRedoEnabled();
    document->setUndoRedoEnabled(false);
    insertConsuming(*document, std::move(text));
    document->setUndoRedoEnabled(undoable);
    document->setModified(false);
    view.setTextCursor(QTextCursor(document));
    // The text needs the bar now, so handing the choice back leaves it up.
    if (holdBarUp)
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

bool TextWidthPreparation::overflows(qsizetype lineCount, qreal lineHeight, int viewportHeight)
{
    return lineHeight > 0 && qreal(lineCount) * lineHeight > qreal(viewportHeight);
}
