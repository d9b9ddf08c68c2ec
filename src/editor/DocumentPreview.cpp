// The live preview beside or instead of the source, and its scroll position.
#include "editor/DocumentPreview.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>

#include <algorithm>
#include <utility>

#include "document/Document.h"
#include "editor/DocumentView.h"
#include "editor/MarkdownTextView.h"
#include "editor/WebPreview.h"
#include "l10n/L10n.h"
#include "render/MarkdownRenderer.h"

namespace {
constexpr int previewRefreshDelayMs = 180;
constexpr int defaultEngineIdleDelayMs = 60 * 1000;

// Every window's preview, to tell whether any shows one or still waits to end the engine.
QList<DocumentPreview *> &previews()
{
    static QList<DocumentPreview *> all;
    return all;
}

std::function<QByteArray()> &memoryReport()
{
    static std::function<QByteArray()> report;
    return report;
}

QByteArray readMemoryReport()
{
    if (memoryReport())
        return memoryReport()();
    QFile file(QStringLiteral("/proc/meminfo"));
    return file.open(QIODevice::ReadOnly) ? file.read(4096) : QByteArray();
}

// The figure in kB of the line `name` of a memory report, or -1.
qint64 memoryFigure(const QByteArray &report, QByteArrayView name)
{
    for (const QByteArray &line : report.split('\n')) {
        if (!line.startsWith(name) || line.size() <= name.size() || line.at(name.size()) != ':')
            continue;
        bool ok = false;
        const QByteArray number = line.mid(name.size() + 1).trimmed().split(' ').value(0);
        const qint64 value = number.toLongLong(&ok);
        return ok ? value : -1;
    }
    return -1;
}

} // namespace

DocumentPreview::DocumentPreview(Context context, QObject *parent)
    : QObject(parent), m_context(std::move(context)), m_textView(m_context.textView), m_splitView(m_context.splitView)
{
    previews().append(this);
}

DocumentPreview::~DocumentPreview()
{
    // The window's view has gone with its page (or is left to the engine while it prints): the
    // last window that had a preview takes the engine with it, unless another still waits.
    const bool heldEngine = m_shown || m_view || m_engineEnd.isPending();
    m_pendingRefresh.cancel();
    m_engineEnd.cancel();
    m_memoryCheck.cancel();
    previews().removeOne(this);
    if (heldEngine)
        endEngineIfIdle(false);
}

int DocumentPreview::engineIdleDelayMs()
{
    bool ok = false;
    const double seconds = qEnvironmentVariable("BRIMVALE_PREVIEW_IDLE_SECONDS").toDouble(&ok);
    if (ok && seconds >= 0 && seconds <= 24 * 3600)
        return int(seconds * 1000);
    return defaultEngineIdleDelayMs;
}

bool DocumentPreview::memoryIsShort(const QByteArray &meminfo)
{
    const qint64 total = memoryFigure(meminfo, "MemTotal");
    const qint64 available = memoryFigure(meminfo, "MemAvailable");
    if (total <= 0 || available < 0)
        return false;
    return available < total / 10;
}

void DocumentPreview::setMemoryReport(std::function<QByteArray()> report)
{
    memoryReport() = std::move(report);
}

bool DocumentPreview::eventFilter(QObject *watched, QEvent *event)
{
    // The window shows or hides its preview by showing or hiding the view itself; a view hidden
    // with its window or behind another tab still counts as shown.
    if (watched == m_view && event->type() == QEvent::ShowToParent)
        setShown(true);
    else if (watched == m_view && event->type() == QEvent::HideToParent)
        setShown(false);
    return false;
}

void DocumentPreview::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    if (shown) {
        m_engineEnd.cancel();
        m_memoryCheck.cancel();
        return;
    }
    QPointer<DocumentPreview> self(this);
    // Where the page stood as it was hidden, for the view made again should the engine end.
    m_hiddenPlace = QVariant();
    if (WebPreview *engine = WebPreview::loaded(); engine && m_view) {
        engine->readScrollPlace(m_view, [self](const QVariant &place) {
            if (self)
                self->m_hiddenPlace = place;
        });
    }
    m_engineEnd.schedule(engineIdleDelayMs(), [self] {
        if (self) {
            self->m_memoryCheck.cancel();
            endEngineIfIdle(false);
        }
    });
    // The first look on the next turn: the view is being hidden now, and cannot go under it.
    QTimer::singleShot(0, this, [this] { checkMemory(); });
}

void DocumentPreview::checkMemory()
{
    if (!m_engineEnd.isPending())
        return;
    if (memoryIsShort(readMemoryReport())) {
        endEngineIfIdle(true);
        return;
    }
    QPointer<DocumentPreview> self(this);
    m_memoryCheck.schedule(memoryCheckMs, [self] {
        if (self)
            self->checkMemory();
    });
}

void DocumentPreview::endEngineIfIdle(bool memoryShort)
{
    WebPreview *engine = WebPreview::loaded();
    if (!engine)
        return;
    for (const DocumentPreview *preview : std::as_const(previews())) {
        if (preview->m_shown || (!memoryShort && preview->m_engineEnd.isPending()))
            return;
    }
    for (DocumentPreview *preview : std::as_const(previews())) {
        preview->m_engineEnd.cancel();
        preview->m_memoryCheck.cancel();
        preview->dropView();
    }
    // A page still printed keeps it; the engine ends once that print is done.
    engine->endEngine();
}

void DocumentPreview::dropView()
{
    WebPreview *engine = WebPreview::loaded();
    if (!m_view || !engine)
        return;
    m_restorePlace = m_hiddenPlace;
    m_hiddenPlace = QVariant();
    m_view->removeEventFilter(this);
    // Out of the splitter at once (the window's layout stays as it is: the view was hidden); a
    // view being printed goes once it is printed.
    engine->release(m_view);
    m_view = nullptr;
}

QWidget *DocumentPreview::view() const
{
    return m_view;
}

QWidget *DocumentPreview::ensureView()
{
    if (m_view)
        return m_view;
    WebPreview *engine = WebPreview::shared();
    if (!engine)
        return nullptr;
    // A refreshed page lands where the editor is, not at the top.
    QPointer<DocumentPreview> self(this);
    m_view = engine->createView([self] {
        if (!self)
            return;
        // The first page of a view made again, after the engine ended, stands where the last
        // one stood (the same line at its top, whatever the view's height while it is laid out);
        // while the source shows beside it, it follows the source as always.
        const QVariant place = std::exchange(self->m_restorePlace, QVariant());
        if (place.isValid() && self->m_context.viewMode() != EditorViewMode::split) {
            if (WebPreview *loaded = WebPreview::loaded(); loaded && self->m_view)
                loaded->scrollToPlace(self->m_view, place);
            return;
        }
        self->syncScroll();
    });
    // Every scroll of the text view, the caret's too (typing, arrow keys, Go to Line), moves its
    // scroll bar, which the window follows (editorDidScroll).
    m_view->hide();
    m_view->installEventFilter(this);
    if (m_splitView)
        m_splitView->addWidget(m_view);
    return m_view;
}

void DocumentPreview::refreshNow()
{
    QWidget *view = ensureView();
    WebPreview *engine = WebPreview::loaded();
    if (!view || !engine)
        return;
    const std::optional<QString> &filePath = m_context.document->filePath();
    const QString extension = filePath ? QFileInfo(*filePath).suffix() : QStringLiteral("md");
    const QString title = filePath ? QFileInfo(*filePath).fileName() : tr_(QStringLiteral("untitled_doc"));
    const QString folder = filePath ? QFileInfo(*filePath).absolutePath() : QDir::homePath();
    // A claim of its own, dropped at once: the copy stays only while a postponed pass holds one.
    const QString text = m_context.document->claimText().text();
    // Kept by the page for a later load, so it holds its own copies.
    auto wholePage = [text, extension, title] {
        return MarkdownRenderer::shared().renderForPreview(text, extension, title);
    };
    // The Markdown page already shown for this document takes the new text and converts only
    // what changed; any other page is loaded whole.
    if (MarkdownRenderer::pageKind(extension) != MarkdownRenderer::PageKind::markdown) {
        engine->showPage(view, wholePage(), folder, QString());
        return;
    }
    if (!engine->showText(view, text, folder, title, wholePage))
        engine->showPage(view, wholePage(), folder, title);
}

void DocumentPreview::scheduleRefresh()
{
    if (m_context.viewMode() == EditorViewMode::edit)
        return;
    QPointer<DocumentPreview> self(this);
    // Each waiting pass holds a claim on the text: they share one copy of it, which goes with the last.
    m_pendingRefresh.schedule(previewRefreshDelayMs, [self, claim = m_context.document->claimText()] {
        if (self)
            self->refreshNow();
    });
}

void DocumentPreview::syncScroll()
{
    WebPreview *engine = WebPreview::loaded();
    if (m_context.viewMode() != EditorViewMode::split || !m_view || !m_textView || !engine)
        return;
    // The editor scrolls in whole lines: its range is the scroll bar's, at least one step.
    const QScrollBar *bar = m_context.shownView()->documentScrollBar();
    const double range = std::max(1.0, double(bar->maximum()) - double(bar->minimum()));
    double ratio = (double(bar->value()) - double(bar->minimum())) / range;
    if (!(ratio >= 0.0))
        ratio = 0.0;
    if (ratio > 1.0)
        ratio = 1.0;
    engine->scrollToRatio(m_view, ratio);
}

// ---- Printing

bool DocumentPreview::canPrint() const
{
    return m_view && WebPreview::loaded();
}

bool DocumentPreview::isPrinting() const
{
    return !m_printing.isNull();
}

void DocumentPreview::print(QPrinter &printer)
{
    // The rendered page, with its print style and footer, laid out by the engine after this
    // returns.
    QPointer<QWidget> view = m_view;
    m_printing = view;
    WebPreview::loaded()->print(view, printer, [self = QPointer<DocumentPreview>(this), view] {
        if (self && self->m_printing == view)
            self->m_printing = nullptr;
    });
}

void DocumentPreview::releaseWhilePrinting()
{
    if (m_printing && WebPreview::loaded())
        WebPreview::loaded()->release(m_printing);
}
