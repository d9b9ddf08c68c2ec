// The preview module's side of WebPreview: web views holding a PreviewPage.
#include <QPrinter>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "editor/WebPreview.h"
#include "preview/PreviewPage.h"

namespace {

PreviewPage *pageOf(QWidget *view)
{
    auto *web = qobject_cast<QWebEngineView *>(view);
    return web ? qobject_cast<PreviewPage *>(web->page()) : nullptr;
}

class WebPreviewEngine final : public WebPreview {
public:
    QWidget *createView(std::function<void()> refreshed) override
    {
        auto *view = new QWebEngineView();
        auto *page = new PreviewPage(view);
        view->setPage(page);
        view->setContextMenuPolicy(Qt::NoContextMenu);
        QObject::connect(page, &PreviewPage::refreshFinished, view, std::move(refreshed));
        view->hide();
        return view;
    }

    bool showText(QWidget *view, const QString &text, const QString &folder, const QString &title,
                  const std::function<QString()> &wholePage) override
    {
        PreviewPage *page = pageOf(view);
        return page && page->showText(text, folder, title, wholePage);
    }

    void showPage(QWidget *view, const QString &html, const QString &folder, const QString &markdownTitle) override
    {
        if (PreviewPage *page = pageOf(view))
            page->showPage(html, folder, markdownTitle);
    }

    void scrollToRatio(QWidget *view, double ratio) override
    {
        if (PreviewPage *page = pageOf(view))
            page->scrollToRatio(ratio);
    }

    void print(QWidget *view, QPrinter &printer, std::function<void()> finished) override
    {
        auto *web = qobject_cast<QWebEngineView *>(view);
        if (!web) {
            finished();
            return;
        }
        // Printing to a PDF file writes the engine's own PDF, which keeps the text as text; a
        // printer gets the pages as the engine draws them.
        auto done = [finished](auto...) { finished(); };
        if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
            QObject::connect(web->page(), &QWebEnginePage::pdfPrintingFinished, web, done, Qt::SingleShotConnection);
            web->page()->printToPdf(printer.outputFileName(), printer.pageLayout(), printer.pageRanges());
        } else {
            QObject::connect(web, &QWebEngineView::printFinished, web, done, Qt::SingleShotConnection);
            web->print(&printer);
        }
    }

    bool triggerPageAction(QWidget *widget, PageAction action) override
    {
        for (; widget; widget = widget->parentWidget()) {
            if (auto *web = qobject_cast<QWebEngineView *>(widget)) {
                if (action == PageAction::copy)
                    web->triggerPageAction(QWebEnginePage::Copy);
                else if (action == PageAction::selectAll)
                    web->triggerPageAction(QWebEnginePage::SelectAll);
                return true;
            }
        }
        return false;
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) WebPreview *brimvale_web_preview()
{
    static WebPreviewEngine engine;
    return &engine;
}
