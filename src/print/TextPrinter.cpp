/*
 * Puts text on a printer's pages in two ways: a text document is cloned and paginated by Qt, while
 * plain text is laid out line by line with a running height deciding the page breaks. Both measure
 * in the printer's device pixels, so its margins and resolution must be set beforehand.
 */
#include "print/TextPrinter.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>

#include <memory>

namespace TextPrinter {

void printDocument(QPrinter &printer, const QTextDocument &source)
{
    std::unique_ptr<QTextDocument> document(source.clone());
    document->setDefaultFont(source.defaultFont());
    document->documentLayout()->setPaintDevice(&printer);
    // A document with a page size prints as paginated here; otherwise Qt would add its own margins
    // and page numbers.
    document->setPageSize(printer.pageRect(QPrinter::DevicePixel).size());
    QTextFrameFormat frame = document->rootFrame()->frameFormat();
    frame.setMargin(0);
    document->rootFrame()->setFrameFormat(frame);
    document->print(&printer);
}

void printLines(QPrinter &printer, const QString &text, const Printing::NextLineStart &nextLineStart, const QFont &font)
{
    QPainter painter;
    if (!painter.begin(&printer))
        return;
    const QFont printed(font, &printer);
    const QRectF page = printer.pageRect(QPrinter::DevicePixel);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Tab stops every four spaces, as in the editor.
    option.setTabStopDistance(QFontMetricsF(printed, &printer).horizontalAdvance(QLatin1Char(' ')) * 4);
    qreal y = 0;
    // `<=` gives empty text, or the end after a last newline, its own empty row. nextLineStart
    // must finally return more than text.size().
    for (qsizetype start = 0; start <= text.size();) {
        qsizetype contentEnd = start;
        const qsizetype next = nextLineStart(start, &contentEnd);
        QTextLayout layout(text.mid(start, contentEnd - start), printed, &printer);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine())
            row.setLineWidth(page.width());
        layout.endLayout();
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine row = layout.lineAt(i);
            // The test on `y` keeps a row taller than the page from leaving a blank page before
            // it.
            if (y > 0 && y + row.height() > page.height()) {
                printer.newPage();
                y = 0;
            }
            // Subtracting row.y() cancels the row's offset within its layout.
            row.draw(&painter, QPointF(0, y - row.y()));
            y += row.height();
        }
        start = next;
    }
    painter.end();
}

} // namespace TextPrinter
