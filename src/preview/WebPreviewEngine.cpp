// The preview module's side of WebPreview: web views holding a PreviewPage.
#include <QCoreApplication>
#include <QEvent>
#include <QPageLayout>
#include <QPageRanges>
#include <QPointer>
#include <QPrinter>
#include <QQuickWindow>
#include <QSaveFile>
#include <QSet>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "editor/WebPreview.h"
#include "platform/ModuleIdentity.h"
#include "preview/PreviewPage.h"
#include "preview/PreviewSchemeHandler.h"

namespace {

// Writes `bytes` to `path` as a program's new file: the permissions the file creation mask
// leaves (or those of the file it replaces), and the old file kept whole should writing fail.
bool writeNewFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

PreviewPage *pageOf(QWidget *view)
{
    auto *web = qobject_cast<QWebEngineView *>(view);
    return web ? qobject_cast<PreviewPage *>(web->page()) : nullptr;
}

// Hands every palette the view takes on to its page.
class PaletteFollower : public QObject {
public:
    PaletteFollower(PreviewPage *page, QObject *parent) : QObject(parent), m_page(page) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange && m_page)
            m_page->followPalette(static_cast<QWidget *>(watched)->palette());
        return false;
    }

private:
    QPointer<PreviewPage> m_page;
};

class WebPreviewEngine final : public WebPreview {
public:
    QWidget *createView(std::function<void()> refreshed) override
    {
        m_endWanted = false;
        auto *view = new QWebEngineView();
        auto *page = new PreviewPage(view);
        view->setPage(page);
        view->setContextMenuPolicy(Qt::NoContextMenu);
        QObject::connect(page, &PreviewPage::refreshFinished, view, std::move(refreshed));
        // The page's colours follow the window's palette, also when it changes (a dark theme
        // chosen while the program runs).
        page->followPalette(view->palette());
        view->installEventFilter(new PaletteFollower(page, view));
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

    void readScrollPlace(QWidget *view, std::function<void(const QVariant &)> read) override
    {
        if (PreviewPage *page = pageOf(view))
            page->readScrollPlace(std::move(read));
    }

    void scrollToPlace(QWidget *view, const QVariant &place) override
    {
        if (PreviewPage *page = pageOf(view))
            page->scrollToPlace(place);
    }

    bool endEngine() override
    {
        // A page still printed, or any page left, keeps the profile (it would fail under them).
        if (!m_printing.isEmpty()) {
            m_endWanted = true;
            return false;
        }
        if (PreviewPage::liveCount() > 0)
            return false;
        m_endWanted = false;
        PreviewSchemeHandler::endProfile();
        return true;
    }

    bool isRunning() const override { return PreviewSchemeHandler::hasProfile(); }

    void print(QWidget *view, QPrinter &printer, std::function<void()> finished) override
    {
        auto *web = qobject_cast<QWebEngineView *>(view);
        PreviewPage *page = pageOf(view);
        if (!web || !page) {
            finished();
            return;
        }
        // What the dialog chose, as it stands now: the shared printer may change before the
        // engine is done.
        const QString pdfFile = printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName() : QString();
        const QPageLayout layout = printer.pageLayout();
        const QPageRanges ranges = printer.pageRanges();
        QPointer<QWebEngineView> guard(web);
        QPointer<PreviewPage> pageGuard(page);
        m_printing.insert(view);
        // The caller hears first; a view whose window went meanwhile goes after.
        auto done = [this, view, guard, finished = std::move(finished)] {
            m_printing.remove(view);
            const bool released = m_released.remove(view);
            finished();
            if (released && guard) {
                // The engine was to end while this page printed: it ends once the page has gone.
                if (m_endWanted)
                    QObject::connect(guard, &QObject::destroyed, QCoreApplication::instance(), [this] {
                        QTimer::singleShot(0, QCoreApplication::instance(), [this] {
                            if (m_endWanted)
                                endEngine();
                        });
                    });
                guard->deleteLater();
            }
        };
        // Whatever happens to the print, the page goes back to the screen and the caller hears;
        // on the next turn, so that a page that ended the print by going away is gone by then.
        auto backToScreen = [pageGuard, finished = std::move(done)] {
            QTimer::singleShot(0, QCoreApplication::instance(), [pageGuard, finished] {
                if (pageGuard)
                    pageGuard->setOnPaper(false, finished);
                else
                    finished();
            });
        };
        page->setOnPaper(true, [guard, pageGuard, &printer, pdfFile, layout, ranges, backToScreen] {
            if (!guard || !pageGuard) {
                backToScreen();
                return;
            }
            if (!pdfFile.isEmpty()) {
                // Printing to a PDF file writes the engine's own PDF, which keeps the text as text;
                // it is written here like any new file, with the permissions the user's file
                // creation mask leaves.
                pageGuard->printToPdf(
                    [pdfFile, backToScreen](const QByteArray &pdf) {
                        if (!pdf.isEmpty())
                            writeNewFile(pdfFile, pdf);
                        backToScreen();
                    },
                    layout, ranges);
            } else {
                // A printer gets the pages as the engine draws them.
                QObject::connect(
                    guard, &QWebEngineView::printFinished, guard, [backToScreen](bool) { backToScreen(); },
                    Qt::SingleShotConnection);
                guard->print(&printer);
            }
        });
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

    void release(QWidget *view) override
    {
        if (!view)
            return;
        if (!m_printing.contains(view)) {
            delete view;
            return;
        }
        view->hide();
        view->setParent(nullptr);
        m_released.insert(view);
    }

private:
    // The views the engine is printing, and of those the ones whose window has gone.
    QSet<QWidget *> m_printing;
    QSet<QWidget *> m_released;
    bool m_endWanted = false; // endEngine() was refused for a print
};

} // namespace

BRIMVALE_MODULE_IDENTITY(webPreviewInterface)

extern "C" __attribute__((visibility("default"))) WebPreview *brimvale_web_preview()
{
    // The engine draws its pages in software, as it does where there is no OpenGL: a context
    // would load the OpenGL driver, whose render threads (one a core with a software driver)
    // never leave the process, not even once no preview is left. The pages look the same.
    static const bool drawn = [] {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        // Nor does the engine's look at whether OpenGL may run on its threads make a context for
        // that: the toolkit's check would, and the driver's threads would stay all the same.
        if (qEnvironmentVariableIsEmpty("QT_OPENGL_NO_SANITY_CHECK"))
            qputenv("QT_OPENGL_NO_SANITY_CHECK", "1");
        return true;
    }();
    Q_UNUSED(drawn);
    static WebPreviewEngine engine;
    return &engine;
}
