#include "editor/EditorWindowController.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QWidget>

#include "codec/EncodingHelper.h"
#include "document/DiskWatch.h"
#include "editor/DocumentPreview.h"
#include "editor/DocumentRouter.h"
#include "editor/DocumentSearch.h"
#include "editor/DocumentSidebar.h"
#include "editor/DocumentTint.h"
#include "editor/MarkdownTextView.h"
#include "l10n/L10n.h"
#include "panels/StatusBarView.h"
#include "services/RecoveryKeeper.h"

namespace {
DocumentRouter *g_router = nullptr;
}

EditorWindowController::EditorWindowController(std::optional<QString> filePath, std::optional<QString> folderPath)
{
    m_document->setFilePath(filePath);
    connect(m_document, &Document::modifiedAssigned, this, &EditorWindowController::documentDidAssignModified);
    setupUI();
    setupSearch();
    setupPreview();
    setupSidebar();
    setupTint();
    // A whole new text of the document is laid out by the views that show it.
    m_document->setTextPresenter([this](QString text) { showLoadedText(std::move(text)); });
    // A text put into the text view directly, not laid out for the document, is the document's
    // text from now on (the view holds it in the document's buffer).
    connect(textView, &MarkdownTextView::textReplaced, m_document, &Document::noteTextReplaced);
    followDocument();
    watchFileOnDisk();
    showDocumentState();
    registerNotifications();
    if (folderPath)
        openFolder(QFileInfo(*folderPath).absoluteFilePath());
    if (m_document->filePath()) {
        const QString path = *m_document->filePath();
        if (loadFile(path))
            return;
        // A file that exists but could not be read stays untouched: the window does not bind to it,
        // so no later save can overwrite it. A path with nothing there keeps its name, and the first
        // save creates the file; unless the name only stands for one that is not UTF-8 on disk,
        // where that save would make a second file beside the one meant.
        if (QFileInfo::exists(path) || EncodingHelper::hasUndecodableName(path))
            m_document->setFilePath(std::nullopt);
    }
    finishUntitledSetup();
}

EditorWindowController::~EditorWindowController()
{
    // The page goes first, while everything it may still tell the controller about is alive.
    if (m_page) {
        m_page->removeEventFilter(this);
        // A preview the engine still prints leaves the page first and goes once it is printed.
        m_preview->releaseWhilePrinting();
        delete m_page.data();
    }
    // A document that goes without being settled (the program ends) keeps its copy.
    m_recoveryKeeper.reset();
    m_search->pendingRefresh().cancel();
    m_preview->pendingRefresh().cancel();
    m_sidebar->pendingRefresh().cancel();
    m_tint->pendingRefresh().cancel();
}

void EditorWindowController::finishUntitledSetup()
{
    m_sidebar->refreshOutline();
}

// The document as it is when the page is made; its signals tell every change after.
void EditorWindowController::showDocumentState()
{
    updateTitle();
    if (statusBar)
        statusBar->updateEncoding(m_document->fileEncoding());
    updateStats();
    updateAlternativeCodesNotice();
    m_sidebar->followActiveFile();
}

void EditorWindowController::setupSearch()
{
    DocumentSearch::Context context;
    context.textView = textView;
    context.barParent = workAreaView;
    m_search = std::make_unique<DocumentSearch>(std::move(context));
    connect(m_search.get(), &DocumentSearch::barNeedsPlacing, this, &EditorWindowController::layoutFindBar);
    connect(m_search.get(), &DocumentSearch::barClosed, this, &EditorWindowController::focusDocumentView);
}

// What the page shows of the document follows its signals, whoever changed it (a command, a
// load, a save, a recovered copy): connected here once, so no change can leave one of them behind.
void EditorWindowController::followDocument()
{
    connect(m_document, &Document::pathChanged, this, [this] {
        updateTitle();
        m_sidebar->followActiveFile();
    });
    // The counts count a break as the line ending writes it, so they follow the encoding too.
    connect(m_document, &Document::encodingChanged, this, [this] {
        if (statusBar)
            statusBar->updateEncoding(m_document->fileEncoding());
        updateStats();
        updateAlternativeCodesNotice();
    });
    connect(m_document, &Document::alternativeCodesChanged, this,
            &EditorWindowController::updateAlternativeCodesNotice);
    connect(m_document, &Document::textChanged, this, &EditorWindowController::updateStats);
}

QWidget *EditorWindowController::page() const
{
    return m_page;
}

void EditorWindowController::setRouter(DocumentRouter *router)
{
    g_router = router;
}
DocumentRouter *EditorWindowController::router()
{
    return g_router;
}

// ---- Title

QString EditorWindowController::displayName() const
{
    const std::optional<QString> &filePath = m_document->filePath();
    return filePath ? QFileInfo(*filePath).fileName() : tr_(QStringLiteral("untitled_doc"));
}

QString EditorWindowController::windowTitle() const
{
    const std::optional<QString> &filePath = m_document->filePath();
    if (!filePath)
        return displayName();
    const QString folder = QFileInfo(*filePath).absoluteDir().dirName();
    return folder.isEmpty() ? displayName() : displayName() + QStringLiteral(" \u2014 ") + folder;
}

QString EditorWindowController::tabToolTip() const
{
    const std::optional<QString> &filePath = m_document->filePath();
    return filePath ? QDir::toNativeSeparators(*filePath) : displayName();
}

// ---- Modified state and the text

void EditorWindowController::documentDidAssignModified(bool modified, bool changed)
{
    // A note about recovery copies stays until the document's state changes.
    if (changed)
        recoveryNoteShown = false;
    if (statusBar && !recoveryNoteShown)
        statusBar->setStatusMessage(tr_(modified ? QStringLiteral("status_modified") : QStringLiteral("status_saved")));
    // Unsaved edits are kept in a recovery copy; once there are none (saved, reloaded) it goes.
    if (modified)
        recoveryKeeper().noteChanged();
    else if (m_recoveryKeeper)
        m_recoveryKeeper->discard();
    if (changed)
        emit documentStateChanged();
}

RecoveryKeeper &EditorWindowController::recoveryKeeper()
{
    if (!m_recoveryKeeper) {
        // What the copy says about the document is read when its text is complete.
        const auto describe = [this](RecoverySnapshot &snapshot) {
            snapshot.path = m_document->filePath();
            snapshot.encoding = m_document->fileEncoding();
            snapshot.fileStamp = m_document->fileStamp();
        };
        m_recoveryKeeper = std::make_unique<RecoveryKeeper>(
            [this, describe](RecoveryKeeper::Ready ready) {
                RecoverySnapshot snapshot;
                // A read-only (protected) view is never edited: the file holds its text.
                if (isProtectedView() || !textView)
                    snapshot.exclusion = RecoverySnapshot::Exclusion::protectedView;
                else if (m_document->length() > RecoveryKeeper::lengthBudget)
                    snapshot.exclusion = RecoverySnapshot::Exclusion::tooLarge;
                describe(snapshot);
                // The buffer's snapshot costs nothing to take; the writer's thread reads it.
                if (snapshot.exclusion == RecoverySnapshot::Exclusion::none)
                    snapshot.snapshot = m_document->snapshot();
                ready(std::move(snapshot));
            },
            [this](const QString &key) {
                if (!statusBar)
                    return;
                statusBar->setStatusMessage(tr_(key));
                recoveryNoteShown = true;
            },
            nullptr);
    }
    return *m_recoveryKeeper;
}

DocumentView *EditorWindowController::documentView() const
{
    return textView;
}

bool EditorWindowController::isProtectedView() const
{
    return textView && textView->isProtected();
}

double EditorWindowController::fontSize() const
{
    return currentFontSize;
}

bool EditorWindowController::wordWrapEnabled() const
{
    return isWordWrapEnabled;
}

QString EditorWindowController::protectedReasonKey() const
{
    return protectedNoticeKey;
}

const DelayedTask &EditorWindowController::postponed(PostponedRefresh kind) const
{
    // In the order of PostponedRefresh.
    const DelayedTask *const tasks[] = {&m_search->pendingRefresh(), &m_preview->pendingRefresh(),
                                        &m_sidebar->pendingRefresh(), &m_tint->pendingRefresh()};
    return *tasks[static_cast<int>(kind)];
}

bool EditorWindowController::isRefreshPending(PostponedRefresh kind) const
{
    return postponed(kind).isPending();
}

int EditorWindowController::refreshDelayMs(PostponedRefresh kind) const
{
    return postponed(kind).delayMs();
}

bool EditorWindowController::runPendingRefresh(PostponedRefresh kind)
{
    // The task is this window's own (postponed() only picks it out), so it may run here.
    return const_cast<DelayedTask &>(postponed(kind)).fireNow();
}

// ---- The text-change handler

void EditorWindowController::textDidChange()
{
    m_document->noteTextEdited(); // the counts and the modified state follow
    m_search->scheduleRefresh();
    m_preview->scheduleRefresh();
    m_tint->scheduleRefresh();
    m_sidebar->scheduleOutlineRefresh();
}

void EditorWindowController::textViewDidChangeSelection()
{
    updateStats();
}

// ---- Closing

bool EditorWindowController::windowShouldClose()
{
    return settleUnsavedChanges();
}

bool EditorWindowController::settleUnsavedChanges()
{
    if (!m_document->isModified())
        return true;
    switch (runCloseConfirmation()) {
    case Alert::firstButton:
        saveDocument();
        return !m_document->isModified();
    case Alert::secondButton:
        return true;
    default:
        return false;
    }
}

void EditorWindowController::windowWillCloseNow()
{
    if (m_closed)
        return;
    m_closed = true;
    // The document was settled (saved, given up or unmodified): no copy of it is left.
    if (m_recoveryKeeper)
        m_recoveryKeeper->discard();
    m_search->pendingRefresh().cancel();
    m_preview->pendingRefresh().cancel();
    m_sidebar->pendingRefresh().cancel();
    m_tint->pendingRefresh().cancel();
    emit windowWillClose(this);
}

bool EditorWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_page) {
        switch (event->type()) {
        case QEvent::Close:
            // Only a page shown on its own gets here; a host window asks windowShouldClose itself.
            if (!windowShouldClose()) {
                event->ignore();
                return true;
            }
            windowWillCloseNow();
            return false;
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return handlePageDrag(event);
        default:
            break;
        }
    }
    if (watched == workAreaView && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        layoutFindBar();
    return QObject::eventFilter(watched, event);
}
